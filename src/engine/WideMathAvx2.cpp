// The tanh and exponential blocks, the drive's shaping, the delay saturator's curve and the
// allpass diffusers' stretches, eight floats to an AVX register. Chosen at run time on
// processors that have AVX2. Nothing shared with other files is called inside the wide code, so
// no inline function of another file can be emitted here with instructions older processors
// lack; there is no multiply-add contraction, so every lane does what the four-wide form does.
#include "engine/WideMath.h"

#include <immintrin.h>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

namespace
{
// Splits e^x into 2^n times e^r, with n the nearest whole number to x / ln 2, so that r stays
// within about 0.35 of zero and a short polynomial is enough. For x = 1, n is 1 and r about 0.307,
// giving 2 * 1.359 = 2.718.
inline __attribute__ ((always_inline)) __m256 expOf8 (__m256 x) noexcept
{
    // The clamp keeps n between -126 and 127, the exponents a normal float can hold. The maximum
    // returns its second operand for a NaN lane, so NaN is treated as -87.
    const auto xc = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-87.0f)), _mm256_set1_ps (88.0f));
    const auto n = _mm256_cvtepi32_ps (_mm256_cvtps_epi32 (_mm256_mul_ps (xc, _mm256_set1_ps (1.44269504f))));
    // ln 2 is taken off in two parts: the first has so few significant bits that n times it is
    // exact, and the second restores the small remainder.
    const auto r = _mm256_sub_ps (_mm256_sub_ps (xc, _mm256_mul_ps (n, _mm256_set1_ps (0.693145752f))),
                                  _mm256_mul_ps (n, _mm256_set1_ps (1.42860677e-6f)));
    // The Taylor series of e^r to the seventh power, from the highest term down. The order of the
    // operations decides the rounding, so regrouping them would change the bits.
    auto p = _mm256_set1_ps (1.0f / 5040.0f);
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (1.0f / 720.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (1.0f / 120.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (1.0f / 24.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (1.0f / 6.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (0.5f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (1.0f));
    p = _mm256_add_ps (_mm256_mul_ps (p, r), _mm256_set1_ps (1.0f));
    // Builds 2^n directly in the float's exponent field: n = 1 gives 128 shifted up by 23 bits,
    // which reads as 2.0.
    const auto scale = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvtps_epi32 (n), _mm256_set1_epi32 (127)), 23));
    return _mm256_mul_ps (p, scale);
}
} // namespace

namespace
{
// Works on the magnitude and puts the sign back last, choosing between a series and an exponential
// form for each lane.
inline __attribute__ ((always_inline)) __m256 tanhOf8 (__m256 v) noexcept
{
    const auto signBit = _mm256_set1_ps (-0.0f);
    const auto one = _mm256_set1_ps (1.0f);
    const auto a = _mm256_andnot_ps (signBit, v);
    // Near zero the exponential form would subtract two almost equal numbers and lose precision,
    // so magnitudes below 0.25 take the series. The comparison is false for NaN, which goes to the
    // other side.
    const auto useNear = _mm256_cmp_ps (a, _mm256_set1_ps (0.25f), _CMP_LT_OQ);
    const int nearLanes = _mm256_movemask_ps (useNear);

    // Each side only where some lane takes it: quiet signals skip the exponential.
    auto nearZero = _mm256_setzero_ps(), far = _mm256_setzero_ps();
    if (nearLanes != 0)
    {
        // The odd series of tanh with one factor taken out: a * (1 - x2/3 + 2 x2^2/15 - ...). A
        // magnitude of 0.1 gives about 0.09967.
        const auto x2 = _mm256_mul_ps (v, v);
        auto p = _mm256_add_ps (_mm256_set1_ps (-17.0f / 315.0f), _mm256_mul_ps (x2, _mm256_set1_ps (62.0f / 2835.0f)));
        p = _mm256_add_ps (_mm256_set1_ps (2.0f / 15.0f), _mm256_mul_ps (x2, p));
        p = _mm256_add_ps (_mm256_set1_ps (-1.0f / 3.0f), _mm256_mul_ps (x2, p));
        nearZero = _mm256_mul_ps (a, _mm256_add_ps (one, _mm256_mul_ps (x2, p)));
    }
    if (nearLanes != 0xff)
    {
        // tanh a = (1 - e^-2a) / (1 + e^-2a): a = 1 gives 0.8647 / 1.1353 = 0.7616. For large a
        // the exponential's clamp leaves a tiny e and the quotient rounds to 1.
        const auto e = expOf8 (_mm256_mul_ps (_mm256_set1_ps (-2.0f), a));
        far = _mm256_div_ps (_mm256_sub_ps (one, e), _mm256_add_ps (one, e));
    }
    const auto r = _mm256_or_ps (_mm256_and_ps (useNear, nearZero), _mm256_andnot_ps (useNear, far));
    // r has a clear sign bit here, so OR is enough to copy the input's sign, negative zero
    // included.
    return _mm256_or_ps (r, _mm256_and_ps (v, signBit));
}
} // namespace

int zembrit::widemath::tanhBlockAvx2 (float* x, int count) noexcept
{
    int i = 0;

    // A count of 20 does 16 samples and returns 16; a count below eight touches nothing and
    // returns 0.
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (x + i, tanhOf8 (_mm256_loadu_ps (x + i)));

    return i;
}

int zembrit::widemath::driveShapeAvx2 (const DriveShapeRun& run) noexcept
{
    const auto zero = _mm256_setzero_ps();
    int j = 0;

    for (; j + 8 <= run.count; j += 8)
    {
        const auto y = _mm256_loadu_ps (run.emphasised + j);
        // Negative zero compares equal to zero and takes the positive tables. The same mask later
        // picks the normaliser, so gain and normaliser come from the same side.
        const auto positive = _mm256_cmp_ps (y, zero, _CMP_GE_OQ);
        const auto gain = _mm256_or_ps (_mm256_and_ps (positive, _mm256_loadu_ps (run.gainsPositive + j)),
                                        _mm256_andnot_ps (positive, _mm256_loadu_ps (run.gainsNegative + j)));
        const auto shaped = tanhOf8 (_mm256_mul_ps (gain, y));
        const auto d = _mm256_loadu_ps (run.drives + j);
        const auto norm = _mm256_or_ps (_mm256_and_ps (positive, _mm256_loadu_ps (run.normsPositive + j)),
                                        _mm256_andnot_ps (positive, _mm256_loadu_ps (run.normsNegative + j)));
        const auto full = _mm256_mul_ps (shaped, norm);
        const auto driven = _mm256_cmp_ps (d, _mm256_set1_ps (0.001f), _CMP_GE_OQ);
        const auto fading = _mm256_cmp_ps (d, _mm256_set1_ps (0.02f), _CMP_LT_OQ);
        auto wet = full;

        if (_mm256_movemask_ps (fading) != 0)
        {
            // Goes linearly from the unshaped y at a drive of 0.001 to the full shaping at 0.02,
            // 0.019 being the width between them. A drive of 0.0105 lies halfway.
            const auto faded = _mm256_add_ps (y, _mm256_div_ps (_mm256_mul_ps (_mm256_sub_ps (full, y), _mm256_sub_ps (d, _mm256_set1_ps (0.001f))),
                                                                _mm256_set1_ps (0.019f)));
            wet = _mm256_or_ps (_mm256_and_ps (fading, faded), _mm256_andnot_ps (fading, full));
        }

        // Lanes with a drive below 0.001 also counted as fading; this selection discards that
        // result and passes y unchanged.
        const auto out = _mm256_or_ps (_mm256_and_ps (driven, wet), _mm256_andnot_ps (driven, y));
        const auto ref = _mm256_loadu_ps (run.reference + j);
        _mm256_storeu_ps (run.out + j, _mm256_add_ps (ref, _mm256_mul_ps (_mm256_sub_ps (out, ref), _mm256_loadu_ps (run.mixes + j))));
    }

    return j;
}

namespace
{
/** Eight values of a ramp's table from j on, or the one value of a settled run, held in a
    register (the sample stores could otherwise alias the tables and force reloads). */
template <bool settled>
inline __attribute__ ((always_inline)) __m256 rampOf8 (const float* table, __m256 held, int j) noexcept
{
    return settled ? held : _mm256_loadu_ps (table + j);
}

template <bool settled>
int saturatorShapeOf (const zembrit::widemath::SaturatorShapeRun& run) noexcept
{
    const auto one = _mm256_set1_ps (1.0f);
    // The first entries are read before the loop in both forms, so each table needs at least one
    // value even when count is zero.
    const auto drive = _mm256_set1_ps (run.drives[0]), shape = _mm256_set1_ps (run.shapes[0]);
    const auto norm = _mm256_set1_ps (run.norms[0]), mix = _mm256_set1_ps (run.mixes[0]);
    const auto makeup = _mm256_set1_ps (run.makeup);
    int j = 0;

    for (; j + 8 <= run.count; j += 8)
    {
        const auto y = _mm256_loadu_ps (run.lifted + j);
        const auto e = rampOf8<settled> (run.drives, drive, j);
        const auto z = _mm256_mul_ps (rampOf8<settled> (run.shapes, shape, j), y);
        // An argument of 0 gives 0, and increasingly negative ones approach 1. With an argument of
        // -1 rest is about 0.632, which becomes about -0.442 on the negative side.
        const auto rest = _mm256_sub_ps (one, expOf8 (_mm256_loadu_ps (run.arguments + j)));
        const auto above = _mm256_cmp_ps (z, _mm256_setzero_ps(), _CMP_GE_OQ);
        const auto shaped = _mm256_or_ps (_mm256_and_ps (above, rest), _mm256_andnot_ps (above, _mm256_mul_ps (_mm256_set1_ps (-0.7f), rest)));
        // e is the drive here, not an exponential: 0 keeps y and 1 gives the normalised curve.
        const auto saturated = _mm256_add_ps (y, _mm256_mul_ps (e, _mm256_sub_ps (_mm256_mul_ps (rampOf8<settled> (run.norms, norm, j), shaped), y)));
        const auto driven = _mm256_cmp_ps (e, _mm256_set1_ps (0.001f), _CMP_GE_OQ);
        const auto out = _mm256_or_ps (_mm256_and_ps (driven, saturated), _mm256_andnot_ps (driven, y));
        const auto in = _mm256_loadu_ps (run.samples + j);
        const auto mixed = _mm256_add_ps (in, _mm256_mul_ps (_mm256_sub_ps (out, in), rampOf8<settled> (run.mixes, mix, j)));
        // The make-up gain comes after the mix, so it scales the dry part too.
        _mm256_storeu_ps (run.samples + j, _mm256_mul_ps (mixed, makeup));
    }

    return j;
}
} // namespace

int zembrit::widemath::saturatorShapeAvx2 (const SaturatorShapeRun& run) noexcept
{
    return run.settled ? saturatorShapeOf<true> (run) : saturatorShapeOf<false> (run);
}

namespace
{
/** An allpass stretch over its first multiple of eight samples; how many it did. */
inline int allpassStretchOf8 (float* ring, float* x, int count, __m256 g) noexcept
{
    int j = 0;

    for (; j + 8 <= count; j += 8)
    {
        const auto d = _mm256_loadu_ps (ring + j);
        // The output below needs this new w as well as the old d, so both are held in registers
        // before either store. With a gain of 0.5 and an empty ring, an input of 1 stores 1 and
        // outputs -0.5.
        const auto w = _mm256_add_ps (_mm256_loadu_ps (x + j), _mm256_mul_ps (g, d));
        _mm256_storeu_ps (ring + j, w);
        _mm256_storeu_ps (x + j, _mm256_sub_ps (d, _mm256_mul_ps (g, w)));
    }

    return j;
}
} // namespace

// There is no wrap here: ring must have count entries ahead of it, so the caller splits its run at
// the ring's end.
int zembrit::widemath::allpassStretchAvx2 (float* ring, float* x, int count, float gain) noexcept
{
    return allpassStretchOf8 (ring, x, count, _mm256_set1_ps (gain));
}

bool zembrit::widemath::diffuserChainsAvx2 (DiffuserChains& pass) noexcept
{
    const float gain = pass.gain;
    const auto g = _mm256_set1_ps (gain);

    // Each diffuser runs over the whole length before the next starts, taking the previous one's
    // output from the same channel buffer.
    for (int c = 0; c < pass.channelCount; ++c)
        for (int d = 0; d < 4; ++d)
        {
            float* const ring = pass.rings[c][d];
            const int ringLength = pass.ringLengths[c][d];
            int position = pass.positions[c][d];
            float* x = pass.channels[c];

            // With a ring of 100, a position of 90 and a length of 32, the stretches are 10 and
            // then 22 samples. Ring lengths must be positive and positions inside their rings for
            // this to advance.
            for (int count = pass.length; count > 0;)
            {
                // A stretch never reaches past the ring's end, and the ring is longer than one
                // sample, so every sample of it reads a value written before it began.
                const int n = count < ringLength - position ? count : ringLength - position;
                float* const r = ring + position;
                int j = allpassStretchOf8 (r, x, n, g);

                // The last samples of a stretch, at most seven, use the same operations in the
                // same order as the wide loop.
                for (; j < n; ++j)
                {
                    const auto delayed = r[j];
                    const auto w = x[j] + gain * delayed;
                    r[j] = w;
                    x[j] = delayed - gain * w;
                }

                position += n;
                if (position >= ringLength)
                    position = 0;
                x += n;
                count -= n;
            }

            // Kept for the next call, which continues in the ring where this one stopped.
            pass.positions[c][d] = position;
        }

    return true;
}

int zembrit::widemath::expBlockAvx2 (const float* source, float* destination, int count) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (destination + i, expOf8 (_mm256_loadu_ps (source + i)));

    return i;
}

#pragma GCC pop_options

#else

// Nothing is advanced or written, so on false the caller still has the entire run to do.
bool zembrit::widemath::diffuserChainsAvx2 (DiffuserChains&) noexcept
{
    return false;
}

// Zero samples done leaves the whole block to the caller's own loop, just as a short count does in
// the wide form.
int zembrit::widemath::tanhBlockAvx2 (float*, int) noexcept
{
    return 0;
}

int zembrit::widemath::expBlockAvx2 (const float*, float*, int) noexcept
{
    return 0;
}

int zembrit::widemath::driveShapeAvx2 (const DriveShapeRun&) noexcept
{
    return 0;
}

int zembrit::widemath::saturatorShapeAvx2 (const SaturatorShapeRun&) noexcept
{
    return 0;
}

int zembrit::widemath::allpassStretchAvx2 (float*, float*, int, float) noexcept
{
    return 0;
}

#endif
