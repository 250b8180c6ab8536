// The FM voice's lane kernel with AVX2 registers: four lanes per operation. Chosen at run
// time on processors that have AVX2; every lane gives the same bits as with SSE2, since each
// operation is the same IEEE operation lane by lane (no fused multiply-adds).
#include "sound/FmVoiceLanes.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

#include "sound/FmVoiceKernel.h"

namespace
{
struct Quad
{
    __m256d v;
};

inline Quad operator+ (Quad a, Quad b) noexcept { return { _mm256_add_pd (a.v, b.v) }; }
inline Quad operator- (Quad a, Quad b) noexcept { return { _mm256_sub_pd (a.v, b.v) }; }
inline Quad operator* (Quad a, Quad b) noexcept { return { _mm256_mul_pd (a.v, b.v) }; }

inline Quad wrapPhase (Quad ph) noexcept
{
    const __m256d over = _mm256_cmp_pd (ph.v, _mm256_set1_pd (fmTwoPi), _CMP_GT_OQ);
    return { _mm256_sub_pd (ph.v, _mm256_and_pd (over, _mm256_set1_pd (fmTwoPi))) };
}

/** fmSine of four lanes. */
inline Quad tableSine (const float* table, Quad phase) noexcept
{
    const __m256d y = _mm256_mul_pd (phase.v, _mm256_set1_pd (fmSineIndexScale));
    const __m256d truncated = _mm256_cvtepi32_pd (_mm256_cvttpd_epi32 (y));
    const __m256d above = _mm256_cmp_pd (truncated, y, _CMP_GT_OQ);
    const __m256d below = _mm256_sub_pd (truncated, _mm256_and_pd (above, _mm256_set1_pd (1.0)));
    const __m128i j = _mm_and_si128 (_mm256_cvttpd_epi32 (below), _mm_set1_epi32 (4095));
    // Each lane's two neighbouring values in one 8-byte load; then all first values
    // together and all second values together.
    auto pairAt = [table] (int index)
    {
        return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (table + index)));
    };
    const __m128 p01 = _mm_movelh_ps (pairAt (_mm_cvtsi128_si32 (j)), pairAt (_mm_extract_epi32 (j, 1)));
    const __m128 p23 = _mm_movelh_ps (pairAt (_mm_extract_epi32 (j, 2)), pairAt (_mm_extract_epi32 (j, 3)));
    const __m256d a = _mm256_cvtps_pd (_mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0)));
    const __m256d b = _mm256_cvtps_pd (_mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1)));
    return { _mm256_add_pd (a, _mm256_mul_pd (_mm256_sub_pd (b, a), _mm256_sub_pd (y, below))) };
}

template <> struct LaneOps<Quad>
{
    static constexpr int width = 4;

    template <class Get>
    static Quad load (const LaneData* g, Get&& get) noexcept
    {
        return { _mm256_set_pd (get (g[3]), get (g[2]), get (g[1]), get (g[0])) };
    }

    template <class Ref>
    static void store (const LaneData* g, Quad x, Ref&& ref) noexcept
    {
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, x.v);
        for (int i = 0; i < 4; ++i)
            ref (g[i]) = lanes[i];
    }
};
} // namespace

bool zembrit::fmlanes::runLanesAvx2 (int kind, const LaneData* lanes, int count, int n, const float* table) noexcept
{
    runLanesOfKind<Quad> (kind, lanes, count, n, table);
    return true;
}

#pragma GCC pop_options

#else

bool zembrit::fmlanes::runLanesAvx2 (int, const LaneData*, int, int, const float*) noexcept
{
    return false;
}

#endif
