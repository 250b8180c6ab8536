#pragma once

#include "sound/SpectralTransforms.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>
#include <vector>

// Short synthetic sounds and spectrum measurements for the stretch and resynthesis tests.
namespace zbtest::resynth
{
constexpr double sampleRate = 48000.0;
constexpr double twoPi = 2.0 * 3.14159265358979323846;

/** Harmonics of f0 whose levels follow a resonance at formantHz (about 300 Hz wide), steady. */
inline std::vector<float> voicedTone (double seconds, double f0, double formantHz, float level = 0.3f)
{
    const int n = (int) (seconds * sampleRate);
    std::vector<float> x ((size_t) n, 0.0f);
    for (int h = 1; h * f0 < 0.45 * sampleRate; ++h)
    {
        const double f = h * f0;
        const double gain = 1.0 / (1.0 + std::pow ((f - formantHz) / 300.0, 2.0));
        for (int i = 0; i < n; ++i)
            x[(size_t) i] += (float) (level * gain * std::sin (twoPi * f * i / sampleRate));
    }
    return x;
}

inline std::vector<float> sineTone (double seconds, double freq, float level)
{
    std::vector<float> x ((size_t) (seconds * sampleRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = level * (float) std::sin (twoPi * freq * (double) i / sampleRate);
    return x;
}

/** Uniform noise in ±level, seeded. */
inline std::vector<float> noise (double seconds, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::vector<float> x ((size_t) (seconds * sampleRate));
    for (auto& v : x)
        v = level * (float) ((double) rng() / 2147483648.0 - 1.0);
    return x;
}

/** Adds a click (a 5 ms burst of noise decaying over 2 ms) at each time in seconds. */
inline void addClicks (std::vector<float>& x, std::initializer_list<double> times, float level = 0.8f)
{
    std::mt19937 rng (99);
    for (const double t : times)
    {
        const int start = (int) (t * sampleRate);
        for (int i = 0; i < (int) (0.005 * sampleRate) && start + i < (int) x.size(); ++i)
            x[(size_t) (start + i)] += level * (float) std::exp (-i / (0.002 * sampleRate))
                                     * (float) ((double) rng() / 2147483648.0 - 1.0);
    }
}

inline void addInto (std::vector<float>& x, const std::vector<float>& y)
{
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
        x[i] += y[i];
}

inline juce::AudioBuffer<float> bufferOf (const std::vector<float>& x, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) x.size());
    for (int c = 0; c < channels; ++c)
        b.copyFrom (c, 0, x.data(), (int) x.size());
    return b;
}

/** Magnitudes of an 8192-point Hann-windowed transform of x from `start` (bins 0..4096). */
inline std::vector<double> spectrumAt (const float* x, int length, int start)
{
    constexpr int size = 8192;
    ComplexArray c ((size_t) size);
    for (int i = 0; i < size; ++i)
    {
        const int s = start + i;
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / size);
        c[(size_t) i] = s >= 0 && s < length ? (double) x[s] * w : 0.0;
    }
    fftInPlace (c, false);
    std::vector<double> m (size / 2 + 1);
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = std::abs (c[k]);
    return m;
}

inline double binHz() { return sampleRate / 8192.0; }

/** The frequency of the loudest bin between loHz and hiHz. */
inline double loudestFrequency (const std::vector<double>& m, double loHz = 30.0, double hiHz = 20000.0)
{
    size_t best = 0;
    for (size_t k = (size_t) (loHz / binHz()); k < m.size() && k * binHz() < hiHz; ++k)
        if (best == 0 || m[k] > m[best])
            best = k;
    return (double) best * binHz();
}

/** The largest magnitude within ±width Hz of a frequency. */
inline double levelNear (const std::vector<double>& m, double hz, double width = 30.0)
{
    double best = 0.0;
    for (size_t k = (size_t) std::max (0.0, (hz - width) / binHz()); k < m.size() && k * binHz() <= hz + width; ++k)
        best = std::max (best, m[k]);
    return best;
}

/** The mean magnitude over a band. */
inline double meanLevel (const std::vector<double>& m, double loHz, double hiHz)
{
    double sum = 0.0;
    int count = 0;
    for (size_t k = (size_t) (loHz / binHz()); k < m.size() && k * binHz() < hiHz; ++k, ++count)
        sum += m[k];
    return count > 0 ? sum / count : 0.0;
}

inline double decibels (double ratio) { return 20.0 * std::log10 (ratio + 1e-30); }
} // namespace zbtest::resynth
