#pragma once

// Signals and measurements shared by the effect-unit tests.

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace enginetest
{
constexpr double pi = 3.14159265358979323846;
constexpr int blockSize = 64;

using StereoProcess = std::function<void (float* left, float* right, int count)>;

/** Uniform noise in [-1, 1) from the project's uniform draw, fixed seed. */
inline std::vector<float> noise (int length, std::uint32_t seed = 1234)
{
    std::mt19937 generator (seed);
    std::vector<float> out ((size_t) length);

    for (auto& x : out)
    {
        const double a = generator();
        const double b = generator();
        const auto u = (b * 2097152.0 + std::floor (a / 2048.0)) * std::ldexp (1.0, -53);
        x = (float) (2.0 * u - 1.0);
    }

    return out;
}

inline std::vector<float> sine (int length, double sampleRate, double frequency, double amplitude)
{
    std::vector<float> out ((size_t) length);

    for (int i = 0; i < length; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * i / sampleRate));

    return out;
}

/** Runs a stereo signal through a unit in blocks of 64, the same signal on both channels. */
inline void runStereo (const StereoProcess& process, std::vector<float>& left, std::vector<float>& right)
{
    const auto length = (int) left.size();

    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);
        process (left.data() + start, right.data() + start, n);
    }
}

/** The unit's left-channel response to a unit impulse, in blocks of 64. */
inline std::vector<float> impulseResponse (const StereoProcess& process, int length)
{
    std::vector<float> left ((size_t) length, 0.0f), right ((size_t) length, 0.0f);
    left[0] = right[0] = 1.0f;
    runStereo (process, left, right);
    return left;
}

/** Magnitude in dB of a response at a frequency, from a JUCE FFT of the (zero-padded)
    response, interpolated between the neighbouring bins. */
inline double responseDb (const std::vector<float>& response, double sampleRate, double frequency)
{
    int order = 1;

    while ((1 << order) < (int) response.size())
        ++order;

    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    std::copy (response.begin(), response.end(), data.begin());
    fft.performFrequencyOnlyForwardTransform (data.data());

    const auto bin = frequency * n / sampleRate;
    const auto i = std::min ((int) std::floor (bin), n / 2 - 1);
    const auto f = bin - i;
    const auto magnitude = data[(size_t) i] + (data[(size_t) i + 1] - data[(size_t) i]) * f;
    return 20.0 * std::log10 (std::max (magnitude, 1e-30));
}

inline double rms (const std::vector<float>& x, int start, int length)
{
    double sum = 0.0;

    for (int i = start; i < start + length; ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];

    return std::sqrt (sum / length);
}

/** Amplitude of one frequency in a window (a single-bin DFT; use whole periods). */
inline double toneAmplitude (const std::vector<float>& x, int start, int length, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto w = 2.0 * pi * frequency * (start + i) / sampleRate;
        re += x[(size_t) (start + i)] * std::cos (w);
        im -= x[(size_t) (start + i)] * std::sin (w);
    }

    return 2.0 * std::sqrt (re * re + im * im) / length;
}

inline double energy (const std::vector<float>& x, int start, int length)
{
    double sum = 0.0;

    for (int i = start; i < std::min (start + length, (int) x.size()); ++i)
        sum += (double) x[(size_t) i] * x[(size_t) i];

    return sum;
}

inline double toDb (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1e-30));
}

/** The level of a - b relative to b over a window, in dB. */
inline double residualDb (const std::vector<float>& a, const std::vector<float>& b, int start, int length)
{
    double diff = 0.0, ref = 0.0;

    for (int i = start; i < start + length; ++i)
    {
        const double d = (double) a[(size_t) i] - b[(size_t) i];
        diff += d * d;
        ref += (double) b[(size_t) i] * b[(size_t) i];
    }

    return 10.0 * std::log10 (std::max (diff, 1e-300) / std::max (ref, 1e-300));
}

inline int firstNonZero (const std::vector<float>& x, int from = 0)
{
    for (int i = from; i < (int) x.size(); ++i)
        if (x[(size_t) i] != 0.0f)
            return i;

    return -1;
}

/** The first sample whose magnitude exceeds a threshold, or -1. */
inline int firstAbove (const std::vector<float>& x, float threshold, int from = 0)
{
    for (int i = from; i < (int) x.size(); ++i)
        if (std::abs (x[(size_t) i]) > threshold)
            return i;

    return -1;
}

/** The textbook response of a bilinear-transformed Butterworth filter of the given order. */
inline double butterworthDb (double frequency, double corner, double sampleRate, int order, bool highPass)
{
    auto ratio = std::tan (pi * frequency / sampleRate) / std::tan (pi * corner / sampleRate);

    if (highPass)
        ratio = 1.0 / ratio;

    return -10.0 * std::log10 (1.0 + std::pow (ratio, 2 * order));
}

inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace enginetest
