// The track filter's sections of four slots in one AVX register. Chosen at run time on
// processors that have AVX2. Nothing shared with other files is called inside the wide code, so
// no inline function of another file can be emitted here with instructions older processors lack.
#include "engine/GlideFilterLanes.h"

#include <immintrin.h>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

// Compiled for AVX2 with the rest of this file.
#include "engine/SkewedStepsWide.h"

namespace
{
using zembrit::glidelanes::WideCoefficients;

/** GlideFilter::section on every lane: the same operations in the same order. */
inline __attribute__ ((always_inline)) __m256 section (__m256& st0, __m256& st1, __m256 u, const float* g, const float* gk,
                                                       const float* a1, bool high) noexcept
{
    const auto gV = _mm256_load_ps (g);
    const auto hp = _mm256_mul_ps (_mm256_sub_ps (_mm256_sub_ps (u, _mm256_mul_ps (_mm256_load_ps (gk), st0)), st1), _mm256_load_ps (a1));
    const auto bp = _mm256_add_ps (_mm256_mul_ps (gV, hp), st0);
    const auto lp = _mm256_add_ps (_mm256_mul_ps (gV, bp), st1);
    st0 = _mm256_add_ps (_mm256_mul_ps (gV, hp), bp);
    st1 = _mm256_add_ps (_mm256_mul_ps (gV, bp), lp);
    return high ? hp : lp;
}
} // namespace

bool zembrit::glidelanes::runWideSectionsAvx2 (const WideRun& run) noexcept
{
    __m256 s[8];
    for (int i = 0; i < 8; ++i)
        s[i] = _mm256_loadu_ps (run.states[i]);

    float* const* ch = run.channels;
    const auto* const* perSample = run.perSample;
    const int length = run.length;

    // v0..v2: what sections 0..2 gave at the last step; section k takes sample t - k.
    auto v0 = _mm256_setzero_ps(), v1 = v0, v2 = v0;

    const auto step = [&] (int t, auto checkedTag) noexcept __attribute__ ((always_inline))
    {
        constexpr bool checked = decltype (checkedTag)::value;
        const auto has = [length] (int n) { return ! checked || (n >= 0 && n < length); };

        if (has (t - 3))
        {
            const auto& c = *perSample[t - 3];
            const auto y = section (s[6], s[7], v2, c.hpG, c.hpGK, c.hpA1, true);
            alignas (32) float out[8];
            _mm256_store_ps (out, y);
            for (int lane = 0; lane < 8; ++lane)
                ch[lane][t - 3] = out[lane];
        }

        if (has (t - 2))
        {
            const auto& c = *perSample[t - 2];
            v2 = section (s[4], s[5], v1, c.hpG, c.hpGK, c.hpA1, true);
        }

        if (has (t - 1))
        {
            const auto& c = *perSample[t - 1];
            v1 = section (s[2], s[3], v0, c.lpG, c.lpGK, c.lpA1, false);
        }

        if (has (t))
        {
            const auto& c = *perSample[t];
            const auto x = _mm256_setr_ps (ch[0][t], ch[1][t], ch[2][t], ch[3][t], ch[4][t], ch[5][t], ch[6][t], ch[7][t]);
            v0 = section (s[0], s[1], x, c.lpG, c.lpGK, c.lpA1, false);
        }
    };

    runSkewedStepsWide<3> (length, step);

    for (int i = 0; i < 8; ++i)
        _mm256_storeu_ps (run.states[i], s[i]);

    return true;
}

#pragma GCC pop_options

#else

bool zembrit::glidelanes::runWideSectionsAvx2 (const WideRun&) noexcept
{
    return false;
}

#endif
