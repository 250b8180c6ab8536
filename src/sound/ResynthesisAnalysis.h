#pragma once

#include "sound/SpectralTransforms.h"

#include <vector>

/** For every input sample where it starts in the output, and for every output sample which
    input position it plays. Attacks (onsetPositions) bound the analysis frames. */
struct TimeMap
{
    std::vector<double> forward;        // n + 1 entries, forward[0] = 0
    std::vector<double> inverse;        // outputLength() + 1 entries
    std::vector<double> onsetPositions; // the onsets above 0

    int outputLength() const noexcept { return inverse.empty() ? 0 : (int) inverse.size() - 1; }
};

/** Fills `frame` (fftSize values) with the windowed samples around centre x, leaving zeros
    beyond the signal and beyond the onsets nearest to x on either side. */
void windowedFrame (const float* signal, int numSamples, double x, const double* window, int fftSize,
                    const std::vector<double>* onsetPositions, double* frame);

/** The forward transform of one windowed frame around x (fftSize complex values); with onset
    positions the frame never reaches across an attack. */
ComplexArray analysisFrame (const float* signal, int numSamples, double x, const std::vector<double>& window,
                            int fftSize, const std::vector<double>* onsetPositions);

/** Attacks of a mono signal (sample positions, increasing) from its spectral flux, confirmed by
    a jump in energy; the start of the sound is added when the first attack comes late. */
std::vector<int> detectOnsets (const float* mono, int numSamples, double sampleRate);

/** How much of the stretch each input sample may take (0..1): high where the sound is steady,
    0 from 1 ms before each attack to 6 ms after it. */
std::vector<double> stretchWeights (const float* mono, int numSamples, const std::vector<int>& onsets,
                                    double sampleRate);

/** The time map that stretches each segment between onsets by exactly `stretch`, spending the
    stretch where the weights are high; empty when the render's cancel check reports true. */
TimeMap buildTimeMap (const std::vector<double>& weights, const std::vector<int>& onsets, int numSamples,
                      double stretch);

/** The centred moving mean of x² over int(0.005·sr)/2 samples each side. */
std::vector<double> meanSquareEnvelope (const float* x, int numSamples, double sampleRate);
std::vector<double> meanSquareEnvelope (const double* x, int numSamples, double sampleRate);

/** A second-order 2.5 kHz low pass run forward then backward (no phase shift). */
std::vector<double> zeroPhaseLowPass (const float* x, int numSamples, double sampleRate);
