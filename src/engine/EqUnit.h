#pragma once

#include "engine/FilterSections.h"
#include "engine/StepLockEvents.h"

#include <limits>

/** What an equaliser reads: the fields of a slot's or the master's equaliser record, or the
    band limits of a send effect. The unit re-reads the values only when changeCounter moved
    (or a step lock changed), so a writer bumps the counter after changing any field. */
struct EqSettings
{
    float hpHz = 20.0f;
    float lpHz = 20000.0f;
    int bandCount = 0;
    float freq[2] { 1000.0f, 1000.0f };
    float gain[2] { 0.0f, 0.0f };
    float width[2] { 1.0f, 1.0f };
    int changeCounter = 0;
};

/** Per-step locks of the slot equaliser, in this order: HP Hz, LP Hz, bell 1 Hz, bell 1 dB,
    bell 2 Hz, bell 2 dB (NaN = no lock). */
using EqLockEvents = zembrit::StepLockEvents<6>;

/** The equaliser: a high-pass, a low-pass and up to two bells, all smoothed. Serves as the slot
    and master equaliser and as the band limiter of the delay and the reverb. */
struct EqUnit
{
    struct Values
    {
        double hpLog, lpLog, freqLog[2], gainDb[2], width[2];
    };

    static constexpr float noLock = std::numeric_limits<float>::quiet_NaN();

    double sampleRate = 48000.0;
    double slowSmoothing = 0.1;
    double fastSmoothing = 0.5;
    bool fastGlide = false;
    bool forceUpdate = false;
    bool fastFade = false;
    float fastFadeStep = 0.02f;
    float locks[6] { noLock, noLock, noLock, noLock, noLock, noLock };
    float slowFadeStep = 0.002f;
    float hpBlend = 0.0f, lpBlend = 0.0f, enableBlend = 0.0f;
    int lastCounter = -1;
    int stages = 2;
    bool snapPending = true;
    Values current { logOf20(), logOf20000(), { logOf1000(), logOf1000() }, { 0.0, 0.0 }, { 1.0, 1.0 } };
    bool prevHpActive = false, prevLpActive = false;
    Values target = current;
    bool hpActive = false, lpActive = false;
    TptSection sections[6]; // two high-pass, two low-pass, bell 1, bell 2
    bool coefficientsValid = false;
    bool wideSections = false; // the stereo sections in AVX registers (set in prepare where the processor has them)

    void prepare (double newSampleRate) noexcept;

    /** Clears the states of the sections only. */
    void reset() noexcept;

    /** Takes the six lock values of a step; any change makes the unit glide there in 1 ms. */
    void setLocks (const float (&values)[6]) noexcept;

    /** Filters in place. A disabled unit fades out over 10 ms and then leaves the samples
        untouched; an enabled one starts from its targets and fades in. */
    void process (float* left, float* right, int count, const EqSettings& block, bool enable) noexcept;

    /** Two units over their blocks at once: the same samples and states as a.process (...)
        followed by b.process (...); the chunks that both run sample by sample run side by
        side, so that the two units' recursions overlap. */
    static void processPair (EqUnit& a, float* leftA, float* rightA, const EqSettings& blockA, bool enableA,
                             EqUnit& b, float* leftB, float* rightB, const EqSettings& blockB, bool enableB,
                             int count) noexcept;

    void updateTargets (const EqSettings& block) noexcept
    {
        // Nearly every call finds nothing new; only a change pays for the call below.
        if (block.changeCounter != lastCounter || forceUpdate)
            takeSettings (block);
    }

    /** Nothing left to move and every state negligible: silence in gives silence out, so the
        filtering can be skipped (the states are then cleared). */
    bool isAtRest (bool enable) const noexcept;

private:
    struct ChunkFlags
    {
        bool hpOn = false, lpOn = false, bellOn[2] {};
        bool coefficientsChanged = false;
        float hpTarget = 0.0f, lpTarget = 0.0f, enableTarget = 0.0f, blendStep = 0.0f;
    };

    /** One chunk's glides: moves the smoothed values, renews the coefficients of the sections
        that moved, and says which sections and blends the chunk runs. */
    ChunkFlags planChunk (const EqSettings& block, float enableTarget) noexcept;

    // A chunk in which nothing glided leaves the unit's values as it found them: until the
    // settings, the blends or the fade move, the next chunk's flags are the same, in this
    // block or a later one. New targets, a snap and prepare drop them.
    ChunkFlags restingFlags;
    bool restingFlagsValid = false;
    float restingHp = 0.0f, restingLp = 0.0f, restingEnableTarget = 0.0f;
    bool restingFastFade = false;

    /** The targets and stage switches of new settings or locks. */
    void takeSettings (const EqSettings& block) noexcept;

    struct StereoPass;

    /** What process does before it filters: the fade-out of a disabled unit, the snap to the
        targets and the skip of a silent block at rest. False when nothing is to be filtered. */
    bool startBlock (float* left, float* right, int count, const EqSettings& block, bool enable) noexcept;

    void processMono (float* samples, int count, const EqSettings& block, float enableTarget) noexcept;
    void processStereo (float* left, float* right, int count, const EqSettings& block, float enableTarget) noexcept;

    /** One chunk of the stereo unit sample by sample, for chains too short to gain from the
        planned runs. */
    void processStereoChunk (float* left, float* right, int length, const ChunkFlags& flags) noexcept;

    static double logOf20() noexcept;
    static double logOf20000() noexcept;
    static double logOf1000() noexcept;

    void clearSections() noexcept;
    void updateCoefficients (bool highPass, bool lowPass, bool bell0, bool bell1) noexcept;
};

/** The slot equaliser over one block with its step locks: the block is cut at the events'
    offsets, and each event's locks take over from its own sample on. Events must be sorted. */
void processEqWithLocks (EqUnit& eq, float* left, float* right, int count,
                         const EqSettings& block, bool enable, const EqLockEvents& events) noexcept;

/** One slot's share of a paired equaliser run with locks. */
struct EqLockedBlock
{
    EqUnit* eq;
    float* left;
    float* right;
    const EqSettings* block;
    bool enable;
    const EqLockEvents* events;
};

/** processEqWithLocks on two slots' blocks: the same samples and states as two separate calls.
    Where both slots' events fall on the same offsets (as steps played by every slot do), the
    stretches between them run as unit pairs; otherwise each slot runs alone. */
void processEqWithLocksPair (const EqLockedBlock& a, const EqLockedBlock& b, int count) noexcept;
