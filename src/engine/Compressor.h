#pragma once

#include "core/Relaxed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

/** The master compressor with one amount 0..1: the threshold (0 to -30 dB), the 4:1 ratio's
    make-up and the meter all follow it. Peak detection with a 10 ms hold. */
struct Compressor
{
    /** dB; the editor's frame update reads it while the audio thread writes it. */
    zembrit::Relaxed<float> reductionMeter { 0.0f };
    float meterFall = 0.0f;
    float meterRise = 0.0f;
    float reductionAttack = 0.0f;
    float reductionRelease = 0.0f;
    float peakRelease = 0.0f;
    float reduction = 0.0f;
    float peak = 0.0f;
    juce::int32 holdLength = 0;
    juce::int32 holdCount = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> amount;

    // Values that change only with their inputs, kept with the inputs they came from.
    int meterPowersFor = -1; // the block length of the two meter powers
    float meterRisePower = 0.0f, meterFallPower = 0.0f;

    void prepare (double sampleRate) noexcept;

    /** In place; an amount that has settled below 0.001 leaves the block untouched. */
    void process (float* left, float* right, int count, float newAmount) noexcept;
};

/** The compressor's make-up table: decibels at the amounts 0, 0.1, ..., 1.0. */
const float* compressorMakeupTable() noexcept;

/** The static curve's gain reduction in dB for a level in dB: threshold -30 x amount dB, a
    4:1 ratio above it and no knee. The detector and the master page's curve both use it. */
inline float compressorReductionDb (float levelDb, float amount) noexcept
{
    const float threshold = -30.0f * amount;
    const float out = levelDb <= threshold ? levelDb : threshold + (levelDb - threshold) / 4.0f;
    return std::max (levelDb - out, 0.0f);
}
