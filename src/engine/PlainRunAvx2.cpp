// The plain run's mix with AVX2 registers. Chosen at run time on processors that have AVX2.
// The lanes follow the same recursions as the SSE2 form (each read position and decay moves by
// four samples' worth per operation), so the output is the same. Nothing shared with other
// files is called inside the wide code but PlainRun.h's run test, which is defined above the
// wide code's target switch, so no inline function of another file can be emitted here with
// instructions older processors lack.
#include "engine/PlainRun.h"

#include <immintrin.h>

#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

namespace
{
/** Neighbour pairs of eight read points, each pair taken with one 64-bit load: here (the sample
    at each index) and next (one step on in the reading direction). */
template <bool forwards>
inline void readPairs (const float* c, const int* k, __m256& here, __m256& next) noexcept
{
    const float* base = c + (forwards ? 0 : -1);
    auto pair = [base] (int i) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (base + i))); };
    const auto a = _mm256_set_m128 (_mm_movelh_ps (pair (k[4]), pair (k[5])), _mm_movelh_ps (pair (k[0]), pair (k[1])));
    const auto b = _mm256_set_m128 (_mm_movelh_ps (pair (k[6]), pair (k[7])), _mm_movelh_ps (pair (k[2]), pair (k[3])));
    const auto lower = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    const auto upper = _mm256_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    here = forwards ? lower : upper;
    next = forwards ? upper : lower;
}

/** The same pairs where eight read points lie within eight samples of the first (reading
    forwards at most one sample per step, as a sound at a lower rate than the output's does):
    two loads of the window and a permutation each instead of eight loads and their shuffles.
    The values picked are the very samples the loads above take. The caller keeps the window,
    nine samples from the first point, inside the buffer. */
inline void readWindowPairs (const float* c, __m256i k, __m256& here, __m256& next) noexcept
{
    const int first = _mm256_cvtsi256_si32 (k);
    const auto offsets = _mm256_sub_epi32 (k, _mm256_set1_epi32 (first));
    here = _mm256_permutevar8x32_ps (_mm256_loadu_ps (c + first), offsets);
    next = _mm256_permutevar8x32_ps (_mm256_loadu_ps (c + first + 1), offsets);
}

/** The end fade at distance from the end of the range: 1 from its length on. */
inline __m256d endFade (__m256d distance, double fadeLength) noexcept
{
    using namespace zembrit::plainrun;
    const auto t = _mm256_div_pd (distance, _mm256_set1_pd (fadeLength));
    const auto x = _mm256_mul_pd (t, _mm256_set1_pd (halfPi));
    const auto x2 = _mm256_mul_pd (x, x);
    auto s = _mm256_set1_pd (fadeSeries[7]);
    for (int i = 6; i >= 0; --i)
        s = _mm256_add_pd (_mm256_mul_pd (s, x2), _mm256_set1_pd (fadeSeries[i]));
    s = _mm256_mul_pd (s, x);
    const auto inside = _mm256_cmp_pd (t, _mm256_set1_pd (1.0), _CMP_LT_OQ);
    return _mm256_or_pd (_mm256_and_pd (inside, _mm256_mul_pd (s, s)), _mm256_andnot_pd (inside, _mm256_set1_pd (1.0)));
}

inline double endFade (double distance, double fadeLength) noexcept
{
    return _mm256_cvtsd_f64 (endFade (_mm256_set1_pd (distance), fadeLength));
}

inline __m256 toFloats (__m256d low, __m256d high) noexcept
{
    return _mm256_set_m128 (_mm256_cvtpd_ps (high), _mm256_cvtpd_ps (low));
}

/** whole: the run reads whole positions one apart (forwards, no end fade), so every fraction
    is 0 and each read is the sample itself; the gains are the same lanes either way. steady:
    no decay and no end fade, so that every sample's gain is the level itself (the lanes would
    hold 1 and multiply it by 1) and no gain lanes are kept. */
template <bool forwards, bool mono, bool fades, bool whole = false, bool steady = false>
void mix (const zembrit::plainrun::Run& run) noexcept
{
    static_assert (! whole || (forwards && ! fades));
    static_assert (! steady || ! fades);
    using zembrit::plainrun::chunkLength;
    const float* c0 = run.c0;
    const float* c1 = run.c1;
    const double start = run.start, step = run.step;
    const auto fadeEnd = _mm256_set1_pd (run.fadeEnd);
    const bool decays = ! steady && run.decayTime > 0.0;
    const double factor = decays ? std::exp (-run.speed / run.decayTime) : 1.0;
    const double factor2 = factor * factor;
    const auto factor4 = _mm256_set1_pd (factor2 * factor2);
    const auto step4 = _mm256_set1_pd (4.0 * step);
    const auto levelV = _mm256_set1_ps (run.level);
    const auto gainLeftV = _mm256_set1_ps (run.gainLeft), gainRightV = _mm256_set1_ps (run.gainRight);
    constexpr int direction = forwards ? 1 : -1;
    // Eight positions then span at most seven samples; the margin keeps the lanes' rounding
    // from ever reaching an eighth. The run stays far enough from the end of its range (the
    // de-click's 32 samples) for the ninth sample of the window.
    const bool window = forwards && ! whole && step > 0.0 && step <= 0.999;

    for (int done = 0; done < run.length; done += chunkLength)
    {
        const int n = run.length - done < chunkLength ? run.length - done : chunkLength;
        const double d = decays ? std::exp (-(run.elapsed + (double) done * run.speed) / run.decayTime) : 1.0;
        auto position = _mm256_setr_pd (start + (double) done * step, start + (double) (done + 1) * step,
                                        start + (double) (done + 2) * step, start + (double) (done + 3) * step);
        auto decay = steady ? _mm256_set1_pd (1.0) : _mm256_setr_pd (d, d * factor, d * factor2, d * factor2 * factor);
        float* outLeft = run.left + done;
        float* outRight = run.right + done;
        alignas (32) int k[8];
        int j = 0;

        for (; j + 8 <= n; j += 8)
        {
            const auto positionHigh = _mm256_add_pd (position, step4);
            const auto kLow = _mm256_cvttpd_epi32 (position);
            const auto kHigh = _mm256_cvttpd_epi32 (positionHigh);
            const auto f = toFloats (_mm256_sub_pd (position, _mm256_cvtepi32_pd (kLow)),
                                     _mm256_sub_pd (positionHigh, _mm256_cvtepi32_pd (kHigh)));
            auto g = levelV;
            if constexpr (! steady)
            {
                const auto decayHigh = _mm256_mul_pd (decay, factor4);
                auto gainLow = decay, gainHigh = decayHigh;
                if constexpr (fades)
                {
                    gainLow = _mm256_mul_pd (gainLow, endFade (forwards ? _mm256_sub_pd (fadeEnd, position) : _mm256_sub_pd (position, fadeEnd), run.fadeLength));
                    gainHigh = _mm256_mul_pd (gainHigh, endFade (forwards ? _mm256_sub_pd (fadeEnd, positionHigh) : _mm256_sub_pd (positionHigh, fadeEnd), run.fadeLength));
                }
                g = _mm256_mul_ps (levelV, toFloats (gainLow, gainHigh));
                decay = _mm256_mul_pd (decayHigh, factor4);
            }
            const auto kAll = _mm256_set_m128i (kHigh, kLow);
            if constexpr (! whole)
                position = _mm256_add_pd (positionHigh, step4);

            __m256 l, r;
            if (! whole && window)
            {
                __m256 here0, next0;
                readWindowPairs (c0, kAll, here0, next0);
                l = _mm256_mul_ps (_mm256_add_ps (here0, _mm256_mul_ps (_mm256_sub_ps (next0, here0), f)), g);
                r = l;
                if constexpr (! mono)
                {
                    __m256 here1, next1;
                    readWindowPairs (c1, kAll, here1, next1);
                    r = _mm256_mul_ps (_mm256_add_ps (here1, _mm256_mul_ps (_mm256_sub_ps (next1, here1), f)), g);
                }
            }
            else if constexpr (whole)
            {
                const int first = (int) start + done + j;
                l = _mm256_mul_ps (_mm256_loadu_ps (c0 + first), g);
                r = mono ? l : _mm256_mul_ps (_mm256_loadu_ps (c1 + first), g);
            }
            else
            {
                _mm256_store_si256 (reinterpret_cast<__m256i*> (k), kAll);
                __m256 here0, next0;
                readPairs<forwards> (c0, k, here0, next0);
                l = _mm256_mul_ps (_mm256_add_ps (here0, _mm256_mul_ps (_mm256_sub_ps (next0, here0), f)), g);
                r = l;
                if constexpr (! mono)
                {
                    __m256 here1, next1;
                    readPairs<forwards> (c1, k, here1, next1);
                    r = _mm256_mul_ps (_mm256_add_ps (here1, _mm256_mul_ps (_mm256_sub_ps (next1, here1), f)), g);
                }
            }
            _mm256_storeu_ps (outLeft + j, _mm256_add_ps (_mm256_loadu_ps (outLeft + j), _mm256_mul_ps (l, gainLeftV)));
            _mm256_storeu_ps (outRight + j, _mm256_add_ps (_mm256_loadu_ps (outRight + j), _mm256_mul_ps (r, gainRightV)));
        }

        // The rest one by one, from the lanes' own values: the same as the narrow form gives.
        // Whole positions are the run's start and the count of samples since, exactly, and a
        // steady run's lanes would all hold 1: neither needs its lanes here.
        alignas (32) double positions[8], decayLanes[8];
        if constexpr (! whole)
        {
            _mm256_store_pd (positions, position);
            _mm256_store_pd (positions + 4, _mm256_add_pd (position, step4));
        }
        if constexpr (! steady)
        {
            _mm256_store_pd (decayLanes, decay);
            _mm256_store_pd (decayLanes + 4, _mm256_mul_pd (decay, factor4));
        }
        for (int q = 0; j < n; ++j, ++q)
        {
            const int i = whole ? (int) start + done + j : (int) positions[q];
            const auto frac = whole ? 0.0f : (float) (positions[q] - i);
            double fadedDecay = steady ? 1.0 : decayLanes[q];
            if constexpr (fades)
                fadedDecay *= endFade (forwards ? run.fadeEnd - positions[q] : positions[q] - run.fadeEnd, run.fadeLength);
            const float gain = run.level * (float) fadedDecay;
            const float leftSample = whole ? c0[i] : c0[i] + (c0[i + direction] - c0[i]) * frac;
            const float rightSample = mono ? leftSample : whole ? c1[i] : c1[i] + (c1[i + direction] - c1[i]) * frac;
            outLeft[j] += leftSample * gain * run.gainLeft;
            outRight[j] += rightSample * gain * run.gainRight;
        }
    }
}
} // namespace

bool zembrit::plainrun::mixAvx2 (const Run& run) noexcept
{
    using Mix = void (*) (const Run&) noexcept;
    static constexpr Mix forms[12] { mix<false, false, false>, mix<false, false, true>, mix<false, true, false>, mix<false, true, true>,
                                     mix<true, false, false>, mix<true, false, true>, mix<true, true, false>, mix<true, true, true>,
                                     mix<false, false, false, false, true>, mix<false, true, false, false, true>,
                                     mix<true, false, false, false, true>, mix<true, true, false, false, true> };
    const bool mono = run.c0 == run.c1;
    const bool steady = ! (run.decayTime > 0.0) && ! (run.fadeLength > 0.0);
    if (zembrit::plainrun::readsWholePositions (run))
    {
        if (steady)
            (mono ? mix<true, true, false, true, true> : mix<true, false, false, true, true>) (run);
        else
            (mono ? mix<true, true, false, true> : mix<true, false, false, true>) (run);
        return true;
    }
    if (steady)
        forms[8 + (run.step > 0.0 ? 2 : 0) + (mono ? 1 : 0)] (run);
    else
        forms[(run.step > 0.0 ? 4 : 0) + (mono ? 2 : 0) + (run.fadeLength > 0.0 ? 1 : 0)] (run);
    return true;
}

#pragma GCC pop_options

#else

bool zembrit::plainrun::mixAvx2 (const Run&) noexcept
{
    return false;
}

#endif
