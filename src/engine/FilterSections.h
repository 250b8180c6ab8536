#pragma once

/** The two 2-pole filter forms every filter of the engine is built from. Samples are floats;
    coefficients and states are doubles, so low corners at high rates keep their shape. */

/** A transposed direct form II biquad for up to two channels; new sections pass audio. */
struct BiquadSection
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[2] {}, z2[2] {};

    void clear() noexcept;
};

/** Filters in place; with no right channel only the left state is used. */
void processBiquad (BiquadSection& section, float* left, float* right, int count) noexcept;

/** Cookbook low-pass and high-pass coefficients; the corner is clamped to 10 Hz .. 0.45 x rate
    and the states are left as they are. */
void lowPassCoefficients (BiquadSection& section, double sampleRate, double frequency, double q) noexcept;
void highPassCoefficients (BiquadSection& section, double sampleRate, double frequency, double q) noexcept;

/** A state-variable section in the topology-preserving form. The output is the mix
    m0 x input + m1 x band + m2 x low, which gives high-pass, low-pass and bell alike. */
struct TptSection
{
    double a1 = 1.0, a2 = 0.0, a3 = 0.0;
    double m0 = 1.0, m1 = 0.0, m2 = 0.0;
    double ic1[2] {}, ic2[2] {};

    void clear() noexcept;

    inline double tick (int channel, double x) noexcept
    {
        const auto t = x - ic2[channel];
        const auto band = a1 * ic1[channel] + a2 * t;
        const auto low = ic2[channel] + a2 * ic1[channel] + a3 * t;
        ic1[channel] = 2.0 * band - ic1[channel];
        ic2[channel] = 2.0 * low - ic2[channel];
        return m0 * x + m1 * band + m2 * low;
    }
};

/** Sets a1..a3 for the frequency (clamped to 10 Hz .. 0.45 x rate) and damping k, and returns
    k; the caller sets the output mix. */
double tptCoefficients (TptSection& section, double sampleRate, double frequency, double k) noexcept;
