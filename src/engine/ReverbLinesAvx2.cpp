// The reverb's line passes with all eight lines in one AVX register. Chosen at run time on
// processors that have AVX2. Nothing shared with other files is called inside the wide code, so
// no inline function of another file can be emitted here with instructions older processors lack.
#include "engine/ReverbLines.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

bool zembrit::reverblines::runLinePassesAvx2 (LinePass& pass) noexcept
{
    const int n = pass.length;
    const auto oneV = _mm256_set1_ps (1.0f);
    const auto depthV = _mm256_set1_ps (pass.depth);
    const auto baseV = _mm256_loadu_ps (pass.base);
    const auto longestV = _mm256_loadu_ps (pass.longest);
    // The turns' cosines and sines, each in line order: the pairs of four lines split apart.
    const auto splitPairs = [&pass] (int first, __m256d& cosines, __m256d& sines) noexcept
    {
        const auto a = _mm256_loadu_pd (pass.rotation[first]), b = _mm256_loadu_pd (pass.rotation[first + 2]);
        cosines = _mm256_permute4x64_pd (_mm256_unpacklo_pd (a, b), _MM_SHUFFLE (3, 1, 2, 0));
        sines = _mm256_permute4x64_pd (_mm256_unpackhi_pd (a, b), _MM_SHUFFLE (3, 1, 2, 0));
    };
    __m256d r0Low, r0High, r1Low, r1High;
    splitPairs (0, r0Low, r1Low);
    splitPairs (4, r0High, r1High);
    auto cLow = _mm256_loadu_pd (pass.lfoCos), cHigh = _mm256_loadu_pd (pass.lfoCos + 4);
    auto sLow = _mm256_loadu_pd (pass.lfoSin), sHigh = _mm256_loadu_pd (pass.lfoSin + 4);
    float (*out)[8] = pass.outputs;

    // The distances: the phasors turn, and each line's distance follows its sine.
    const auto distances = [&] (auto gainAt) noexcept
    {
        for (int j = 0; j < n; ++j)
        {
            const auto g = gainAt (j);
            const auto nextCosLow = _mm256_sub_pd (_mm256_mul_pd (cLow, r0Low), _mm256_mul_pd (sLow, r1Low));
            const auto nextCosHigh = _mm256_sub_pd (_mm256_mul_pd (cHigh, r0High), _mm256_mul_pd (sHigh, r1High));
            sLow = _mm256_add_pd (_mm256_mul_pd (sLow, r0Low), _mm256_mul_pd (cLow, r1Low));
            sHigh = _mm256_add_pd (_mm256_mul_pd (sHigh, r0High), _mm256_mul_pd (cHigh, r1High));
            cLow = nextCosLow;
            cHigh = nextCosHigh;
            const auto sines = _mm256_set_m128 (_mm256_cvtpd_ps (sHigh), _mm256_cvtpd_ps (sLow));
            const auto d = _mm256_add_ps (_mm256_mul_ps (g, baseV), _mm256_mul_ps (depthV, _mm256_add_ps (oneV, sines)));
            const auto below = _mm256_cmp_ps (d, oneV, _CMP_LT_OQ);
            const auto capped = _mm256_min_ps (d, longestV);
            _mm256_storeu_ps (out[j], _mm256_or_ps (_mm256_and_ps (below, oneV), _mm256_andnot_ps (below, capped)));
        }
    };

    // A settled size has one factor for the whole run.
    if (pass.gains == nullptr)
    {
        const auto settled = _mm256_set1_ps (pass.gain);
        distances ([settled] (int) noexcept { return settled; });
    }
    else
    {
        distances ([&pass] (int j) noexcept { return _mm256_set1_ps (pass.gains[j]); });
    }

    _mm256_storeu_pd (pass.lfoCos, cLow);
    _mm256_storeu_pd (pass.lfoCos + 4, cHigh);
    _mm256_storeu_pd (pass.lfoSin, sLow);
    _mm256_storeu_pd (pass.lfoSin + 4, sHigh);

    // The reads, over the distances in place.
    const int rowLength = pass.rowLength;
    const auto wrapV = _mm256_set1_ps ((float) rowLength);
    const auto zeroV = _mm256_setzero_ps();
    const auto lastIndex = _mm256_set1_epi32 (rowLength - 1);
    const auto rowStarts = _mm256_mullo_epi32 (_mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32 (rowLength));
    const float* lines = pass.lines;
    int position = pass.position;
    const auto dampV = _mm256_set1_ps (pass.damp);
    auto state = _mm256_loadu_ps (pass.state);

    for (int j = 0; j < n; ++j)
    {
        auto q = _mm256_sub_ps (_mm256_set1_ps ((float) position), _mm256_loadu_ps (out[j]));
        q = _mm256_add_ps (q, _mm256_and_ps (_mm256_cmp_ps (q, zeroV, _CMP_LT_OQ), wrapV));
        // A read a hair behind the write position wraps to the full row length in float: that is
        // the row's start, not the element past its end.
        q = _mm256_sub_ps (q, _mm256_and_ps (_mm256_cmp_ps (q, wrapV, _CMP_GE_OQ), wrapV));
        const auto k = _mm256_cvttps_epi32 (q);
        const auto fraction = _mm256_sub_ps (q, _mm256_cvtepi32_ps (k));
        const auto wraps = _mm256_cmpgt_epi32 (_mm256_add_epi32 (k, _mm256_set1_epi32 (1)), lastIndex);
        const auto next = _mm256_andnot_si256 (wraps, _mm256_add_epi32 (k, _mm256_set1_epi32 (1)));
        alignas (32) int a[8];
        _mm256_store_si256 ((__m256i*) a, _mm256_add_epi32 (rowStarts, k));
        __m256 here, after;

        if (_mm256_testz_si256 (wraps, wraps))
        {
            // No line wraps here: each line's two neighbours lie side by side, one load each.
            const auto pairOf = [lines] (int index) noexcept
            {
                std::int64_t bits;
                std::memcpy (&bits, lines + index, sizeof (bits));
                return bits;
            };
            const auto v01 = _mm_castsi128_ps (_mm_set_epi64x (pairOf (a[1]), pairOf (a[0])));
            const auto v23 = _mm_castsi128_ps (_mm_set_epi64x (pairOf (a[3]), pairOf (a[2])));
            const auto v45 = _mm_castsi128_ps (_mm_set_epi64x (pairOf (a[5]), pairOf (a[4])));
            const auto v67 = _mm_castsi128_ps (_mm_set_epi64x (pairOf (a[7]), pairOf (a[6])));
            here = _mm256_set_m128 (_mm_shuffle_ps (v45, v67, _MM_SHUFFLE (2, 0, 2, 0)), _mm_shuffle_ps (v01, v23, _MM_SHUFFLE (2, 0, 2, 0)));
            after = _mm256_set_m128 (_mm_shuffle_ps (v45, v67, _MM_SHUFFLE (3, 1, 3, 1)), _mm_shuffle_ps (v01, v23, _MM_SHUFFLE (3, 1, 3, 1)));
        }
        else
        {
            alignas (32) int b[8];
            _mm256_store_si256 ((__m256i*) b, _mm256_add_epi32 (rowStarts, next));
            here = _mm256_setr_ps (lines[a[0]], lines[a[1]], lines[a[2]], lines[a[3]], lines[a[4]], lines[a[5]], lines[a[6]], lines[a[7]]);
            after = _mm256_setr_ps (lines[b[0]], lines[b[1]], lines[b[2]], lines[b[3]], lines[b[4]], lines[b[5]], lines[b[6]], lines[b[7]]);
        }
        // The damping in the same loop: its recursion overlaps the reads.
        const auto value = _mm256_add_ps (here, _mm256_mul_ps (_mm256_sub_ps (after, here), fraction));
        state = _mm256_add_ps (state, _mm256_mul_ps (_mm256_sub_ps (value, state), dampV));
        _mm256_storeu_ps (out[j], state);

        if (++position >= rowLength)
            position = 0;
    }

    _mm256_storeu_ps (pass.state, state);
    return true;
}

namespace
{
/** Eight registers of eight turned around: out[i] lane k is in[k] lane i. */
inline __attribute__ ((always_inline)) void transpose8 (const __m256 (&r)[8], __m256 (&out)[8]) noexcept
{
    __m256 t[8], u[8];
    for (int k = 0; k < 4; ++k)
    {
        t[2 * k] = _mm256_unpacklo_ps (r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm256_unpackhi_ps (r[2 * k], r[2 * k + 1]);
    }
    for (int k = 0; k < 2; ++k)
    {
        u[4 * k] = _mm256_shuffle_ps (t[4 * k], t[4 * k + 2], 0x44);
        u[4 * k + 1] = _mm256_shuffle_ps (t[4 * k], t[4 * k + 2], 0xee);
        u[4 * k + 2] = _mm256_shuffle_ps (t[4 * k + 1], t[4 * k + 3], 0x44);
        u[4 * k + 3] = _mm256_shuffle_ps (t[4 * k + 1], t[4 * k + 3], 0xee);
    }
    for (int i = 0; i < 4; ++i)
    {
        out[i] = _mm256_permute2f128_ps (u[i], u[4 + i], 0x20);
        out[i + 4] = _mm256_permute2f128_ps (u[i], u[4 + i], 0x31);
    }
}
} // namespace

int zembrit::reverblines::runSumWritePassAvx2 (SumWritePass& pass) noexcept
{
    const auto zero = _mm256_setzero_ps(), quarter = _mm256_set1_ps (0.25f), outputGain = _mm256_set1_ps (pass.outputGain);
    const auto limitV = _mm256_set1_ps (pass.limit);
    const auto signMask = _mm256_set1_ps (-0.0f);
    const int rowLength = pass.rowLength;
    float* const lines = pass.lines;
    int position = pass.position;
    int j = 0;

    for (; j + 8 <= pass.length && position + 8 <= rowLength; j += 8, position += 8)
    {
        // Each line over the eight samples.
        __m256 r[8], y[8];
        for (int k = 0; k < 8; ++k)
            r[k] = _mm256_loadu_ps (pass.outputs[j + k]);
        transpose8 (r, y);

        // Added in line order, as one sample at a time adds them.
        auto sum = _mm256_add_ps (zero, y[0]);
        for (int i = 1; i < 8; ++i)
            sum = _mm256_add_ps (sum, y[i]);
        const auto half = _mm256_mul_ps (sum, quarter);

        auto l = _mm256_sub_ps (y[0], y[1]);
        l = _mm256_sub_ps (_mm256_add_ps (l, y[2]), y[3]);
        l = _mm256_sub_ps (_mm256_add_ps (l, y[4]), y[5]);
        l = _mm256_sub_ps (_mm256_add_ps (l, y[6]), y[7]);
        _mm256_storeu_ps (pass.sumsLeft + j, _mm256_mul_ps (l, outputGain));

        auto rt = _mm256_add_ps (y[0], y[1]);
        rt = _mm256_sub_ps (_mm256_sub_ps (rt, y[2]), y[3]);
        rt = _mm256_add_ps (_mm256_add_ps (rt, y[4]), y[5]);
        rt = _mm256_sub_ps (_mm256_sub_ps (rt, y[6]), y[7]);
        _mm256_storeu_ps (pass.sumsRight + j, _mm256_mul_ps (rt, outputGain));

        // Each line's eight new values, already side by side.
        const auto inL = _mm256_loadu_ps (pass.inLeft + j), inR = _mm256_loadu_ps (pass.inRight + j);
        for (int i = 0; i < 8; ++i)
        {
            const auto mixed = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (y[i], half), _mm256_set1_ps (pass.gains[i])),
                                                             _mm256_mul_ps (_mm256_set1_ps (pass.injectLeft[i]), inL)),
                                              _mm256_mul_ps (_mm256_set1_ps (pass.injectRight[i]), inR));
            // A numeric blow-up clears itself instead of ringing on (a NaN too).
            const auto inRange = _mm256_cmp_ps (_mm256_andnot_ps (signMask, mixed), limitV, _CMP_LT_OQ);
            _mm256_storeu_ps (lines + i * rowLength + position, _mm256_and_ps (inRange, mixed));
        }
    }

    if (position >= rowLength)
        position = 0;

    pass.position = position;
    return j;
}

bool zembrit::reverblines::runWritePassAvx2 (WritePass& pass) noexcept
{
    const auto gainV = _mm256_loadu_ps (pass.gains);
    const auto leftV = _mm256_loadu_ps (pass.injectLeft), rightV = _mm256_loadu_ps (pass.injectRight);
    const auto limitV = _mm256_set1_ps (pass.limit);
    const auto signMask = _mm256_set1_ps (-0.0f);
    const int rowLength = pass.rowLength;
    float* const lines = pass.lines;
    int position = pass.position;

    // What goes into the eight lines at sample j.
    const auto valuesAt = [&] (int j) noexcept
    {
        const auto mixed = _mm256_add_ps (_mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (pass.outputs[j]), _mm256_set1_ps (pass.halves[j])), gainV),
                                                         _mm256_mul_ps (leftV, _mm256_set1_ps (pass.inLeft[j]))),
                                          _mm256_mul_ps (rightV, _mm256_set1_ps (pass.inRight[j])));
        // A numeric blow-up clears itself instead of ringing on (a NaN too).
        const auto inRange = _mm256_cmp_ps (_mm256_andnot_ps (signMask, mixed), limitV, _CMP_LT_OQ);
        return _mm256_and_ps (inRange, mixed);
    };

    int j = 0;

    // Eight samples at a time where they do not reach the end of the lines: the 8 x 8 values
    // turned around, so that each line takes its eight samples in one store.
    for (; j + 8 <= pass.length && position + 8 <= rowLength; j += 8, position += 8)
    {
        __m256 r[8], perLine[8];
        for (int k = 0; k < 8; ++k)
            r[k] = valuesAt (j + k);

        transpose8 (r, perLine);
        for (int i = 0; i < 8; ++i)
            _mm256_storeu_ps (lines + i * rowLength + position, perLine[i]);
    }

    if (position >= rowLength)
        position = 0;

    for (; j < pass.length; ++j)
    {
        alignas (32) float v[8];
        _mm256_store_ps (v, valuesAt (j));

        for (int i = 0; i < 8; ++i)
            lines[i * rowLength + position] = v[i];

        if (++position >= rowLength)
            position = 0;
    }

    pass.position = position;
    return true;
}

#pragma GCC pop_options

#else

bool zembrit::reverblines::runLinePassesAvx2 (LinePass&) noexcept
{
    return false;
}

bool zembrit::reverblines::runWritePassAvx2 (WritePass&) noexcept
{
    return false;
}

int zembrit::reverblines::runSumWritePassAvx2 (SumWritePass&) noexcept
{
    return 0;
}

#endif
