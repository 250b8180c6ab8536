#pragma once

#include <juce_core/juce_core.h>

#include <limits>

// Small per-slot records of the sequencer clock and of the mixing stages of a slot's chain.
// Plain records owned by the audio thread (the loop export builds its own).

/** A sixteenth of a slot whose time falls into the current block, whether its step is active
    or not: each stage of the slot chain decides from it which of the step's locks it holds
    from that offset on. */
struct StepEvent
{
    int sampleOffset = 0; // 0..block length - 1
    int step = 0;         // 0..31
    bool plain = false;   // the step plays without its locks on this pass
    bool skipped = false; // the step does not play on this pass
};

/** One slot's looper and tape-stop timing, written by the clock and read by the looper ring.
    Sample positions are absolute output samples counted from the last prepare. */
struct SlotLooper
{
    static constexpr juce::int64 repeatingForever = std::numeric_limits<juce::int64>::max();

    bool active = false;            // the slot repeats
    bool tapeStop = false;          // a tape stop holds the slot
    int repeatStep = -1;            // step at which the repeat began
    int tapeStep = -1;              // step replayed by the tape stop
    double repeatEndBeat = 1e18;    // where the recorded window ends and replay begins
    juce::int64 windowStart = 0;
    juce::int64 windowEnd = -1;
    juce::int64 releaseSample = -1; // replay stops here
    int sliceLength = 0;            // windowEnd - windowStart, at most half the ring
    int repeatLength = 0;           // one repeat in samples, 1..sliceLength
    float latchedRepeat = -1.0f;    // the "plRep" lock that started the running repeat; -1 none
    float targetGain = 1.0f;
    float currentGain = 1.0f;

    /** The values of a stopped transport. */
    void stop() noexcept { *this = SlotLooper(); }
};

/** A slot's split into dry signal, delay send and reverb send, with 32-sample glides. */
struct TrackSendState
{
    static constexpr float noLock = std::numeric_limits<float>::quiet_NaN();

    float dry = 1.0f, delaySend = 0.0f, reverbSend = 0.0f;
    float dryTarget = 1.0f, delayTarget = 0.0f, reverbTarget = 0.0f;
    float dryStep = 0.0f, delayStep = 0.0f, reverbStep = 0.0f; // 0 = no glide running
    float delayLock = noLock, reverbLock = noLock;             // the current step's send locks
    float dryFor[2] { noLock, noLock };                        // the sends of dryOfSends
    float dryOfSends = 1.0f;
};

/** A slot's level stage: the smoothed gain and the current step's level lock (dB). */
struct TrackLevelState
{
    float gain = 1.0f;
    float levelLock = std::numeric_limits<float>::quiet_NaN();
    float gainFor = std::numeric_limits<float>::quiet_NaN(); // the level (dB) of gainOfLevel
    float gainOfLevel = 0.0f;
    double smoothingFor = 0.0; // the sample rate of smoothing
    float smoothing = 0.0f;
};
