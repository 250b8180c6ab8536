#pragma once

#include "sound/RandomDraws.h"
#include "sound/SoundRecipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The kit every drum engine shares: random draws, one biquad form, envelope curves, the
// grit quantiser, and the three closing stages (floor layer, finishing, loudness).

//==============================================================================
/** A biquad in transposed direct form II; a fresh one passes its input through. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    void resetState() noexcept { z1 = z2 = 0.0; }
};

enum class FilterMode { lowPass = 0, bandPass = 1, highPass = 2 };

/** Sets the coefficients (states untouched); the frequency is held to 10 Hz .. 0.45 x rate. */
void filterCoefficients (Biquad& biquad, double sampleRate, double frequency, double q, FilterMode mode);

/** A band-pass whose peak gain is 0 dB. */
void bandPassCoefficients (Biquad& biquad, double sampleRate, double frequency, double q);

//==============================================================================
// Bounds for stopping a render early: an engine whose rest can no longer reach the finished
// sound leaves it zero. They are loose but never too small.

/** Sum of |y_n| over the rest of a biquad's free response from its present state. */
double biquadRingingSum (const Biquad& f) noexcept;

/** The largest |output| a biquad started from zero state can give for inputs of at most 1:
    the sum of |h_n| over its impulse response, the first samples counted (until the rest,
    bounded from the state they leave, is under a thousandth of them, or 8192) and the rest
    added as that bound. */
double biquadGain (const Biquad& f) noexcept;

/** The largest |output| a biquad can still give from its present state with no more input. */
double biquadRinging (const Biquad& f) noexcept;

/** The same, tighter: the free run over 256 samples, and beyond them the bound from the
    state they leave. */
double biquadFreePeak (const Biquad& f) noexcept;

//==============================================================================
/** tanh at a fraction of the C library's cost for the small arguments of a decaying tail
    and the large ones of a driven signal; within a few units in the last place of
    std::tanh everywhere. */
inline double fastTanh (double x) noexcept
{
    const double a = std::abs (x);
    if (a < 0.0625)
    {
        // Odd series to x^11; the first omitted term is below 2e-17 relative.
        const double s = x * x;
        return x + x * s * (-1.0 / 3.0 + s * (2.0 / 15.0 + s * (-17.0 / 315.0
                     + s * (62.0 / 2835.0 + s * (-1382.0 / 155925.0)))));
    }
    if (a < 0.5 || a != a)
        return std::tanh (x);
    if (a >= 20.0)
        return std::copysign (1.0, x); // tanh (20) rounds to 1
    return std::copysign (1.0 - 2.0 / (std::exp (2.0 * a) + 1.0), x);
}

//==============================================================================
/** A decay that reaches -60 dB at time T whatever its shape: shape 0 falls fast and then
    slowly, shape 1 holds near 1 and then falls steeply. The curve's time constant is held
    at minTime or above. */
struct ShapedDecay
{
    double power = 0.6;
    double timeConstant = 1.0e-5;

    ShapedDecay (double T, double shape, double minTime = 1.0e-5);

    double operator() (double t) const
    {
        // (t / T')^p as exp (p ln (t / T')): the same value to a few units in the last
        // place, at half the cost of pow in a per-sample loop.
        return t > 0.0 ? std::exp (-std::exp (power * std::log (t / timeConstant))) : 1.0;
    }

    /** out[j] = the curve at (double) (first + j) / sampleRate - offset for j < count, two
        samples at a time with vector exp and log (within a few units in the last place of
        operator()). Returns how many values were worked out: the curve only falls, so once
        it has reached 0 every later value is 0 and none of them is written. */
    size_t fill (double* out, size_t count, std::uint64_t first, double sampleRate, double offset) const noexcept;
};

double shapedDecay (double t, double T, double shape);

/** exp (-(t - startTime) / T) at t = i / sampleRate for i = firstIndex, firstIndex + 1...:
    one multiplication a sample, recomputed exactly every 256 samples so that rounding
    cannot drift. Past e^-700 it reads as 0: nothing that small can reach a finished
    sound, and it keeps the loops out of subnormal arithmetic. */
struct DecayingExp
{
    DecayingExp (double T, double sampleRate, std::uint64_t firstIndex = 0, double startTime = 0.0)
        : rate (sampleRate), timeConstant (std::max (T, 1.0e-12)), start (startTime),
          factor (std::exp (-1.0 / (sampleRate * timeConstant))),
          index (firstIndex), anchor (firstIndex)
    {
    }

    /** The value at the current sample; then moves on by one sample. */
    double next() noexcept
    {
        if (((index - anchor) & 255) == 0)
            value = exact (index);
        const double v = value;
        value *= factor;
        ++index;
        return v;
    }

    double exact (std::uint64_t i) const noexcept
    {
        const double x = -((double) i / rate - start) / timeConstant;
        return x > -700.0 ? std::exp (x) : 0.0;
    }

    double rate, timeConstant, start, factor, value = 1.0;
    std::uint64_t index, anchor;
};

/** The index of the first sample at sampleRate whose time i / sampleRate is not before
    the given time (0 for times at or before 0). */
inline std::uint64_t firstSampleAtOrAfter (double time, double sampleRate) noexcept
{
    if (! (time > 0.0))
        return 0;
    auto i = (std::uint64_t) std::ceil (time * sampleRate);
    while (i > 0 && (double) (i - 1) / sampleRate >= time)
        --i;
    while ((double) i / sampleRate < time)
        ++i;
    return i;
}

/** An exponential rise from 0 to 1 over A seconds; 1 when A <= 0 or t >= A. */
double attackCurve (double t, double A);

//==============================================================================
/** Bit-crushing: every k-th sample is rounded to steps of 2^-(15 - 9 grit) and held until
    the next one. grit 0 leaves the signal alone; grit 1 gives steps of 1/64 held for
    5 samples. */
void applyGrit (std::vector<double>& channel, double grit);

//==============================================================================
/** The seven values of a recipe's noise-floor and crackle layer. */
struct FloorValues
{
    float floor = 0.0f;        // level 0..1
    float floorTone = 0.0f;    // Hz, low-pass of the bed
    float floorLen = 0.0f;     // ms, length of the bed
    float crackle = 0.0f;      // impulses per second
    float crackleLvl = 0.0f;   // level 0..1
    float width = 0.0f;        // 0..1
    float crackleDecay = 0.0f; // ms

    /** The recipe's rows of these names; a name its table lacks gives 0. */
    static FloorValues fromRecipe (const SoundRecipe& recipe);
};

/** Adds a quiet bed of filtered noise and random crackle, with its own stereo width, to
    two double vectors in place. A width above 0 gives a mono signal a right channel, but
    only when there is a bed or crackle to add. */
void addFloorLayer (std::vector<double>& left, std::vector<double>& right,
                    const FloorValues& floorValues, double sampleRate, float seed);

/** The kick's variant of the floor layer: its bed covers the samples whose time lies
    before floorLen (a time test, not a sample count), and any width above 0 makes the
    kick stereo, even with no bed and no crackle. */
void addKickFloorLayer (std::vector<double>& left, std::vector<double>& right,
                        const FloorValues& floorValues, double sampleRate, float seed);

//==============================================================================
/** Peak to -1 dB, everything quiet at the end trimmed but 5 ms, a short linear fade.
    Stereo exactly when right is as long as left; empty when the peak is at most 1e-9. */
juce::AudioBuffer<float> finishRender (const std::vector<double>& left, const std::vector<double>& right,
                                       double sampleRate);

/** Perceived level of a buffer in dB: the loudest 100 ms of a high-passed signal with a
    small presence shelf. An empty buffer measures -120 dB. */
double measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Brings a finished buffer's loudness to the target: louder ones are lowered exactly,
    quieter ones raised by at most 4 dB a pass (two passes) with a soft clip that keeps the
    top under -1 dB. */
void normaliseLoudness (juce::AudioBuffer<float>& buffer, double targetDb, double sampleRate);
