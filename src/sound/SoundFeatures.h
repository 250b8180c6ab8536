#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// What a rendered drum sound is measured by, and how far a measurement lies from the ranges
// of good sounds of its kind. The random designer keeps the candidate of the lowest distance.
// Everything here is a pure function of its arguments, safe on any thread.

/** Number of features of a kick measurement and of a spectrum measurement. */
constexpr int kickFeatureCount = 11;
constexpr int spectrumFeatureCount = 17;

/** Kind 0 (kick): start pitch, fundamental, sweep time, four levels and four brightness
    figures (11 values). Any other kind: measureSpectrumFeatures. Empty for fewer than 64
    samples. */
std::vector<double> measureRecipeFeatures (int kind, const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Six levels, six band shares, centroid, flatness, strongest low bin and its peakiness,
    and the burst count (17 values); empty for fewer than 64 samples or a silent sound. */
std::vector<double> measureSpectrumFeatures (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Sum over the features of how far each lies outside its range plus a margin, in range
    widths; 0 for a vector inside every range (or an empty one against empty ranges), 1e9
    when the vector's length is not the ranges'. */
double featureDistance (const std::vector<double>& low, const std::vector<double>& high,
                        const std::vector<double>& features);

//==============================================================================
// The measuring steps, for tests and for tools that look at one figure alone.

/** The channels averaged into one signal: each sample divided by the channel count in
    single precision, the sum in double. */
std::vector<double> featureMonoSignal (const juce::AudioBuffer<float>& buffer);

/** Frequency in Hz from the rising zero crossings of x in [start, end): crossings minus
    one over the span from the first to the last; 0 with fewer than two crossings. */
double zeroCrossingFrequency (const double* x, int length, double sampleRate, int start, int end);

/** RMS of signal over [start, start + length) clipped to the signal; 0 when that is empty. */
double rmsOfRange (const std::vector<double>& signal, int start, int length);

/** Share of the energy in [start, end) that lies above cutOff: the signal minus its
    fourth-order low-pass, run from sample 0 so the earlier samples warm the filter up. */
double highBandEnergyShare (const std::vector<double>& signal, double sampleRate, double cutOff, int start, int end);
