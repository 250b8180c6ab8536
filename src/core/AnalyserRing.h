#pragma once

#include "core/Relaxed.h"

#include <juce_core/juce_core.h>

/** The mono ring that feeds the spectrum analysers: the audio thread writes one slot's
    post-equaliser signal (or the master's), the analysers read the newest samples on the
    message thread without a lock; a torn read costs one frame of display. The editor sets the
    source and, when it changes it, zeroes the samples without moving the write index. */
struct AnalyserRing
{
    static constexpr int size = 8192;
    static constexpr int masterSource = 8;
    static constexpr int noSource = -1;

    zembrit::Relaxed<juce::int32> source { noSource }; // -1 none, 0..7 a slot, 8 the master
    zembrit::Relaxed<float> sampleRate { 48000.0f };   // stored by prepare
    zembrit::Relaxed<float> samples[size] {};
    zembrit::Relaxed<juce::int32> writeIndex { 0 };    // next write position 0..8191
    zembrit::Relaxed<bool> writtenThisBlock { false };

    /** Zeroes the samples and leaves the write index, as the editor does on a source change. */
    void clearSamples() noexcept
    {
        for (auto& s : samples)
            s = 0.0f;
    }
};
