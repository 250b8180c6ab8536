#pragma once

#include "engine/AllpassDiffuser.h"
#include "engine/EqUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What the delay reads of its slot's delay record at every block. */
struct DelaySettings
{
    bool sync = true;             // the time follows the tempo
    float divisionFactor = 0.75f; // synced length in beats
    float timeMs = 375.0f;        // free time, milliseconds
    float feedback = 0.52f;       // 0..0.99
    float hpHz = 100.0f;          // band of the echoes
    float lpHz = 6000.0f;
};

/** The fixed conditioner in front of the delay: a 120 Hz lift, a level follower that tames
    loud sends, and a soft asymmetric saturation with its make-up. */
struct DelayInputSaturator
{
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    double sampleRate = 48000.0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float state[2][4] {}; // x1, x2, y1, y2
    float envelope[2] {};
    float attack = 0.0f, release = 0.0f;
    float lastMakeup = 1.0f;
    Ramp drive, mix;
    // The drive curve and make-up of the amount last asked for: the amount rarely changes.
    float cachedAmount = -1.0f, cachedDrive = 0.0f, cachedMakeup = 1.0f;
};

void prepareDelayInputSaturator (DelayInputSaturator& saturator, double sampleRate, float amount) noexcept;

/** In place on every channel (at most two) of the buffer. */
void processDelayInputSaturator (DelayInputSaturator& saturator, juce::AudioBuffer<float>& buffer, float amount) noexcept;

/** Two saturators over buffers of one length at once, with the same samples and states as two
    calls: their serial lift and level follower run side by side. */
void processDelayInputSaturatorPair (DelayInputSaturator& a, juce::AudioBuffer<float>& bufferA,
                                     DelayInputSaturator& b, juce::AudioBuffer<float>& bufferB, float amount) noexcept;

/** A slot's tempo-synced send delay: two cross-coupled lines per channel (the echoes alternate
    between them, so the left favours the odd and the right the even repeats), tanh-bounded
    feedback, a band limiter and a short diffusion. */
struct DelayUnit
{
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct DcBlocker
    {
        float x1 = 0.0f, y1 = 0.0f;
    };

    static constexpr float inputDrive = 0.45f;

    AllpassDiffuser diffusers[2][4];
    double sampleRate = 44100.0;
    std::vector<float> lineA[2], lineB[2];
    int lineLength = 0;
    int writePos = 0;
    float dcCoefficient = 0.0f;
    EqSettings band;
    EqUnit bandFilter;
    juce::AudioBuffer<float> wet;
    DcBlocker dcState[2][2]; // per channel: line A, line B
    DelayInputSaturator saturator;
    juce::AudioBuffer<float> input;
    Ramp time, mix;
    float gainsMix = -1.0f, gainsDry = 1.0f, gainsWet = 0.0f; // the dry and wet gains of the mix last met
    int quietSamples = 0; // samples since anything but negligible values went into the lines
    int quietChannels = 0; // channel count of that quiet run
    bool atRest = false;  // lines, filters and diffusers all empty and nothing gliding
    bool restedThisBlock = false; // the last block met the unit at rest: the send was left as it came
    bool sendKnownSilent = false; // set by the caller for one block: the send is +0 throughout, unread

    DelayUnit();

    /** Sizes the lines (2 s) and work buffers; initialMix is the slot's "delay" send. */
    void prepare (double newSampleRate, float initialMix, double bpm);

    /** In place on the delay send (one or two channels), which ends up holding the echoes. */
    void process (juce::AudioBuffer<float>& buffer, float mixAmount, double bpm, const DelaySettings& cache) noexcept;

    /** Two units at once, each on its own send: the same samples and states as a.process (...)
        followed by b.process (...). Their saturators' and band limiters' serial recursions run
        side by side, so that the two overlap. */
    static void processPair (DelayUnit& a, juce::AudioBuffer<float>& bufferA, const DelaySettings& cacheA,
                             DelayUnit& b, juce::AudioBuffer<float>& bufferB, const DelaySettings& cacheB,
                             float mixAmount, double bpm) noexcept;

    /** The block's settings, work buffers and input; false when there is nothing more to do
        (no samples, or a unit at rest fed silence, which only moves its positions on). */
    bool beginBlock (juce::AudioBuffer<float>& buffer, float mixAmount, double bpm, const DelaySettings& cache,
                     bool& inputSilent) noexcept;
    /** The lines over the saturated input: the echoes into the wet buffer and the send's dry
        part scaled; true when anything but negligible values went into the lines. */
    bool runLines (juce::AudioBuffer<float>& buffer, const DelaySettings& cache) noexcept;
    /** The diffusion, the wet echoes added to the send and the rest test. */
    void finishBlock (juce::AudioBuffer<float>& buffer, bool inputSilent, bool wroteSound) noexcept;

    /** Every state that could still sound is negligible (the lines are known to be empty). */
    bool statesAreEmpty() const noexcept;
    void clearStates() noexcept;
};
