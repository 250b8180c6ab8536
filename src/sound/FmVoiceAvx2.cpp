// The FM voice's lane kernel with AVX2 registers: four lanes per operation. Chosen at run
// time on processors that have AVX2; every lane gives the same bits as with SSE2, since each
// operation is the same IEEE operation lane by lane (no fused multiply-adds).
#include "sound/FmVoiceLanes.h"
// Before the wider target below: its inline functions keep the baseline instructions, which
// is what any other file that uses them may get.
#include "sound/VectorMath.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

#include "sound/FmVoiceKernel.h"
#include "sound/VectorMathAvx2.h"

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

/** fmSine of four lanes. Below 2^31 rounding down gives what the truncation and the step
    down for negative fractions give. */
inline Quad tableSine (const double* table, Quad phase) noexcept
{
    const __m256d y = _mm256_mul_pd (phase.v, _mm256_set1_pd (fmSineIndexScale));
    const __m256d below = _mm256_round_pd (y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m128i j = _mm_and_si128 (_mm256_cvttpd_epi32 (below), _mm_set1_epi32 (4095));
    auto pairAt = [table] (int index) { return _mm_load_pd (table + 2 * (std::uint32_t) index); };
    // Lanes 0 and 2, 1 and 3 side by side, then the values and the differences apart.
    const __m256d p02 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (pairAt (_mm_cvtsi128_si32 (j))), pairAt (_mm_extract_epi32 (j, 2)), 1);
    const __m256d p13 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (pairAt (_mm_extract_epi32 (j, 1))), pairAt (_mm_extract_epi32 (j, 3)), 1);
    const __m256d a = _mm256_unpacklo_pd (p02, p13);
    const __m256d d = _mm256_unpackhi_pd (p02, p13);
    return { _mm256_add_pd (a, _mm256_mul_pd (d, _mm256_sub_pd (y, below))) };
}

inline __m256d splat (double v) noexcept { return _mm256_set1_pd (v); }

inline Quad expOf (Quad x) noexcept { return { zembrit::vec4::exp (x.v) }; }
inline Quad exp2Of (Quad x) noexcept { return { zembrit::vec4::exp2 (x.v) }; }
inline Quad logOf (Quad x) noexcept { return { zembrit::vec4::log (x.v) }; }

inline Quad minOf (Quad a, Quad b) noexcept { return { _mm256_min_pd (a.v, b.v) }; }
inline Quad maxOf (Quad a, Quad b) noexcept { return { _mm256_max_pd (a.v, b.v) }; }
inline Quad negatedOf (Quad x) noexcept { return { _mm256_xor_pd (x.v, splat (-0.0)) }; }

inline Quad afterStart (Quad time, Quad y) noexcept
{
    const __m256d started = _mm256_cmp_pd (time.v, _mm256_setzero_pd(), _CMP_GT_OS);
    return { _mm256_or_pd (_mm256_and_pd (started, y.v), _mm256_andnot_pd (started, splat (1.0))) };
}

inline Quad tanhOf (Quad x) noexcept { return { zembrit::vec4::tanh (x.v) }; }

template <> struct LaneOps<Quad>
{
    static constexpr int width = 4;

    static Quad splat (double x) noexcept { return { _mm256_set1_pd (x) }; }
    static Quad at (const double* p) noexcept { return { _mm256_load_pd (p) }; }
    static void put (double* p, Quad x) noexcept { _mm256_store_pd (p, x.v); }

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

bool zembrit::fmlanes::runLanesAvx2 (int kind, const LaneData* lanes, int count, int n, const double* table) noexcept
{
    runLanesOfKind<Quad> (kind, lanes, count, n, table);
    return true;
}

bool zembrit::fmlanes::fillEnvelopesAvx2 (const FmVoice& voice, const FrameTimes& times, FmFrames& frames, int n) noexcept
{
    fillEnvelopesOfFrames<Quad> (voice, times, frames, n);
    return true;
}

#pragma GCC pop_options

#else

bool zembrit::fmlanes::runLanesAvx2 (int, const LaneData*, int, int, const double*) noexcept
{
    return false;
}

bool zembrit::fmlanes::fillEnvelopesAvx2 (const FmVoice&, const FrameTimes&, FmFrames&, int) noexcept
{
    return false;
}

#endif
