#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>
#include <type_traits>

#include "sound/VectorMath.h"

namespace zembrit
{
/** Whether units whose settings and input make them silent skip their sample loops. Always on
    in use: the tests turn it off to check that the skipped blocks give the very bits the worked
    ones do. */
inline std::atomic<bool> idleUnitsSkip { true };

inline bool skipsIdleUnits() noexcept
{
    return idleUnitsSkip.load (std::memory_order_relaxed);
}

/** A slot's sum this loud has blown up: the block callback silences every sample at or above
    it (and a NaN), so a sound file holding such samples is refused when it loads. */
constexpr float loudestVoiceSum = 64.0f;

/** Flushes denormals to zero for its scope, like juce::ScopedNoDenormals, but leaves the
    control register alone when the caller already flushes: writing it stalls the pipeline,
    and the block callback sets it once for every unit it runs. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept : saved (_mm_getcsr())
    {
        if ((saved & flushBits) != flushBits)
        {
            _mm_setcsr (saved | flushBits);
            restore = true;
        }
    }

    ~ScopedFlushDenormals() noexcept
    {
        if (restore)
            _mm_setcsr (saved);
    }

    ScopedFlushDenormals (const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator= (const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned int flushBits = 0x8040u; // flush-to-zero and denormals-are-zero
    unsigned int saved;
    bool restore = false;
};

/** A gain in decibels as a linear factor; -100 dB and below is treated as silence. */
inline float decibelsToGainOrZero (double decibels) noexcept
{
    return decibels <= -100.0 ? 0.0f : (float) std::pow (10.0, decibels / 20.0);
}

/** Reads a make-up table of eleven decibel values for the amounts 0, 0.1, ..., 1.0,
    interpolating linearly between neighbours; the amount is clamped to 0..1. */
inline double interpolateDecibelTable (const float* table, double amount) noexcept
{
    const auto a = std::clamp (amount, 0.0, 1.0);
    const auto index = std::min ((int) std::floor (10.0 * a), 9);
    const auto fraction = 10.0 * a - index;
    return table[index] + ((double) table[index + 1] - table[index]) * fraction;
}

/** True when every sample of the channel (null: none) is +0. Negative zeros count as sound:
    a unit that skips its work on silence must give exactly what the work would have given. */
inline bool isSilent (const float* data, int count) noexcept
{
    if (data == nullptr)
        return true;

    std::uint32_t bits = 0;

    for (int i = 0; i < count; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, data + i, sizeof (b));
        bits |= b;
    }

    return bits == 0;
}

/** A filter state too small to matter: recursions that only ever round toward such values
    can hang there for good instead of reaching zero, so a silent unit clears them. */
template <typename T>
inline bool isNegligible (T x) noexcept
{
    return std::abs (x) < T (1e-30);
}

/** Moves a blend toward its target by at most one step, stopping on the target. */
inline float stepToward (float value, float target, float step) noexcept
{
    return value < target ? std::min (value + step, target)
                          : std::max (value - step, target);
}

/** tanh within 3 ulp of the library's, about three times faster: an odd series near zero
    (where 1 - e^-2x would cancel) and the exponential form elsewhere. */
inline float fastTanh (float x) noexcept
{
    const auto a = std::abs (x);
    float r;

    if (a < 0.25f)
    {
        const auto x2 = x * x;
        r = a * (1.0f + x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f)))));
    }
    else
    {
        const auto e = std::exp (-2.0f * a);
        r = (1.0f - e) / (1.0f + e);
    }

    return std::copysign (r, x);
}

/** e^x of four floats in single precision, within 2 units in the last place of the library's
    expf: x = n ln 2 + r with |r| <= ln 2 / 2, e^r from its series to r^7 (the first term left
    out is below 5e-9), and 2^n put into the exponent bits. Arguments are held to -87..88, where
    the result stays a normal float. */
inline __m128 expOfFloats (__m128 x) noexcept
{
    const auto xc = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-87.0f)), _mm_set1_ps (88.0f));
    const auto n = _mm_cvtepi32_ps (_mm_cvtps_epi32 (_mm_mul_ps (xc, _mm_set1_ps (1.44269504f))));
    // ln 2 in two parts: n times the first is exact for every n here.
    const auto r = _mm_sub_ps (_mm_sub_ps (xc, _mm_mul_ps (n, _mm_set1_ps (0.693145752f))),
                               _mm_mul_ps (n, _mm_set1_ps (1.42860677e-6f)));
    auto p = _mm_set1_ps (1.0f / 5040.0f);
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.0f / 720.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.0f / 120.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.0f / 24.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.0f / 6.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (0.5f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.0f));
    p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.0f));
    const auto scale = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (_mm_cvtps_epi32 (n), _mm_set1_epi32 (127)), 23));
    return _mm_mul_ps (p, scale);
}

/** fastTanh over an array in place, four at a time: the same float operations in the same
    order, with the exponential from expOfFloats (so within a few units in the last place). */
inline void fastTanhBlock (float* x, int count) noexcept
{
    const auto signBit = _mm_set1_ps (-0.0f);
    const auto one = _mm_set1_ps (1.0f);
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        const auto v = _mm_loadu_ps (x + i);
        const auto a = _mm_andnot_ps (signBit, v);
        const auto x2 = _mm_mul_ps (v, v);
        auto p = _mm_add_ps (_mm_set1_ps (-17.0f / 315.0f), _mm_mul_ps (x2, _mm_set1_ps (62.0f / 2835.0f)));
        p = _mm_add_ps (_mm_set1_ps (2.0f / 15.0f), _mm_mul_ps (x2, p));
        p = _mm_add_ps (_mm_set1_ps (-1.0f / 3.0f), _mm_mul_ps (x2, p));
        const auto nearZero = _mm_mul_ps (a, _mm_add_ps (one, _mm_mul_ps (x2, p)));
        const auto e = expOfFloats (_mm_mul_ps (_mm_set1_ps (-2.0f), a));
        const auto far = _mm_div_ps (_mm_sub_ps (one, e), _mm_add_ps (one, e));
        const auto useNear = _mm_cmplt_ps (a, _mm_set1_ps (0.25f));
        const auto r = _mm_or_ps (_mm_and_ps (useNear, nearZero), _mm_andnot_ps (useNear, far));
        _mm_storeu_ps (x + i, _mm_or_ps (r, _mm_and_ps (v, signBit)));
    }

    for (; i < count; ++i)
        x[i] = fastTanh (x[i]);
}

/** 20 log10 (x) of levels as floats, bit for bit what (float) (20.0 * std::log10 (x)) gives,
    several times cheaper: two at a time through the vector logarithm. Both it and the
    library's log10 are within a few units in the last place of a double, far below a float's
    spacing, so where the result stays one float when moved by a margin well beyond both
    errors, the library's result rounds to that float too; a value that lands too near the
    edge between two floats, or that is not a finite positive level, takes the library's own. */
inline void decibelsOfLevels (const double* x, float* out, int count) noexcept
{
    const auto scale = _mm_set1_pd (20.0 / 2.302585092994045684);
    const auto below = _mm_set1_pd (1.0 - 1.0e-12), above = _mm_set1_pd (1.0 + 1.0e-12);
    const auto smallest = _mm_set1_pd (1.0e-300), largest = _mm_set1_pd (1.0e300);
    int i = 0;

    for (; i + 2 <= count; i += 2)
    {
        const auto v = _mm_loadu_pd (x + i);
        const auto y = _mm_mul_pd (zembrit::vec::log (_mm_max_pd (v, smallest)), scale);
        const auto low = _mm_cvtpd_ps (_mm_mul_pd (y, below)), high = _mm_cvtpd_ps (_mm_mul_pd (y, above));
        const auto inRange = _mm_and_pd (_mm_cmpge_pd (v, smallest), _mm_cmple_pd (v, largest));

        if ((_mm_movemask_ps (_mm_cmpeq_ps (low, high)) & 3) == 3 && _mm_movemask_pd (inRange) == 3)
        {
            _mm_storel_pi (reinterpret_cast<__m64*> (out + i), low);
        }
        else
        {
            out[i] = (float) (20.0 * std::log10 (x[i]));
            out[i + 1] = (float) (20.0 * std::log10 (x[i + 1]));
        }
    }

    for (; i < count; ++i)
        out[i] = (float) (20.0 * std::log10 (x[i]));
}

/** Ducks a stereo block under the kick: every sample whose kick envelope (dB) is over the
    threshold is scaled by 10^(-0.95 over / 20), computed as e^(over k) two samples at a time,
    the same gain to float precision and several times cheaper than pow at every sample. */
inline void duckUnderKick (float* left, float* right, const float* kickDb, int count, float threshold) noexcept
{
    const auto k = _mm_set1_pd (-0.95 / 20.0 * 2.302585092994045684);
    int i = 0;

    for (; i + 2 <= count; i += 2)
    {
        const float over0 = kickDb[i] - threshold, over1 = kickDb[i + 1] - threshold;

        if (! (over0 > 0.0f || over1 > 0.0f))
            continue;

        alignas (16) double g[2];
        _mm_store_pd (g, zembrit::vec::exp (_mm_mul_pd (_mm_setr_pd ((double) over0, (double) over1), k)));

        if (over0 > 0.0f)
        {
            left[i] *= (float) g[0];
            right[i] *= (float) g[0];
        }

        if (over1 > 0.0f)
        {
            left[i + 1] *= (float) g[1];
            right[i + 1] *= (float) g[1];
        }
    }

    for (; i < count; ++i)
    {
        const float over = kickDb[i] - threshold;

        if (over > 0.0f)
        {
            const auto g = (float) std::pow (10.0, -0.95 * (double) over / 20.0);
            left[i] *= g;
            right[i] *= g;
        }
    }
}

/** The gains duckUnderKick applies, 1 where the kick is not over the threshold: the same
    values, so a slot multiplied by them comes out bit for bit as ducked in place. */
inline void kickDuckGains (float* gains, const float* kickDb, int count, float threshold) noexcept
{
    const auto k = _mm_set1_pd (-0.95 / 20.0 * 2.302585092994045684);
    int i = 0;

    for (; i + 2 <= count; i += 2)
    {
        const float over0 = kickDb[i] - threshold, over1 = kickDb[i + 1] - threshold;
        gains[i] = gains[i + 1] = 1.0f;

        if (! (over0 > 0.0f || over1 > 0.0f))
            continue;

        alignas (16) double g[2];
        _mm_store_pd (g, zembrit::vec::exp (_mm_mul_pd (_mm_setr_pd ((double) over0, (double) over1), k)));

        if (over0 > 0.0f)
            gains[i] = (float) g[0];

        if (over1 > 0.0f)
            gains[i + 1] = (float) g[1];
    }

    for (; i < count; ++i)
    {
        const float over = kickDb[i] - threshold;
        gains[i] = over > 0.0f ? (float) std::pow (10.0, -0.95 * (double) over / 20.0) : 1.0f;
    }
}

/** A NaN, infinite or runaway sample: such values are never fed back into a ring. */
inline bool isRunaway (float x, float limit) noexcept
{
    return ! std::isfinite (x) || std::abs (x) >= limit;
}

/** One direct-form biquad step on every lane of x, b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 summed
    in that order; the histories move on and the output is returned. */
inline __m128 biquadLanesStep (__m128 x, __m128 b0, __m128 b1, __m128 b2, __m128 a1, __m128 a2,
                               __m128& x1, __m128& x2, __m128& y1, __m128& y2) noexcept
{
    const auto y = _mm_sub_ps (_mm_sub_ps (_mm_add_ps (_mm_add_ps (_mm_mul_ps (b0, x), _mm_mul_ps (b1, x1)), _mm_mul_ps (b2, x2)),
                                           _mm_mul_ps (a1, y1)),
                               _mm_mul_ps (a2, y2));
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

/** The steps of a chain of depth + 1 recursions run skewed, section k on sample t - k while the
    first takes sample t, so that their recursions overlap: step (t, tag) for t = 0 ..
    length + depth - 1. Only the first and the last depth steps reach past the run and get
    std::true_type, so that the others compile without bounds tests. */
template <int depth, class Step>
inline __attribute__ ((always_inline)) void runSkewedSteps (int length, Step&& step) noexcept
{
    const std::integral_constant<bool, true> checked;
    const std::integral_constant<bool, false> unchecked;
    int t = 0;

    for (; t < depth; ++t)
        step (t, checked);

    for (; t < length; ++t)
        step (t, unchecked);

    for (; t < length + depth; ++t)
        step (t, checked);
}
} // namespace zembrit
