#pragma once

#include "core/Relaxed.h"

#include <juce_core/juce_core.h>

/** The mono ring that feeds the spectrum analyser: the audio thread writes one slot's signal
    after its equaliser, or the master's after the master equaliser; the editor picks the source
    and reads the ring without a lock (a torn read costs one frame of display). */
struct AnalyserRing
{
    static constexpr int size = 8192;
    static constexpr int masterSource = 8;
    static constexpr int noSource = -1;

    zembrit::Relaxed<juce::int32> source { noSource };
    zembrit::Relaxed<float> sampleRate { 48000.0f };
    zembrit::Relaxed<float> samples[size];
    zembrit::Relaxed<juce::int32> writeIndex { 0 };
    zembrit::Relaxed<bool> writtenThisBlock { false };

    /** Zeroes the samples and leaves the write index, as the editor does on a source change. */
    void clearSamples() noexcept;
};

/** Writes the mean of the two channels (or the left one alone); NaN and infinities become 0. */
void pushAnalyserSamples (AnalyserRing& ring, const float* left, const float* right, int count) noexcept;

/** Writes zeros, so the ring keeps time while its slot is silent. */
void pushAnalyserSilence (AnalyserRing& ring, int count) noexcept;
