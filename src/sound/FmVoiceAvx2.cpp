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

// zembrit::vec's exp, exp2, log and tanh of four lanes, operation for operation, so that
// every lane gives the bits of the SSE2 forms.

inline __m256d expReduced (__m256d r) noexcept
{
    auto term = [r] (double a, double b) { return _mm256_add_pd (splat (a), _mm256_mul_pd (splat (b), r)); };
    const __m256d r2 = _mm256_mul_pd (r, r), r4 = _mm256_mul_pd (r2, r2), r8 = _mm256_mul_pd (r4, r4);
    const __m256d q0 = term (1.0, 1.0), q1 = term (0.5, 1.0 / 6.0), q2 = term (1.0 / 24.0, 1.0 / 120.0),
                  q3 = term (1.0 / 720.0, 1.0 / 5040.0), q4 = term (1.0 / 40320.0, 1.0 / 362880.0),
                  q5 = term (1.0 / 3628800.0, 1.0 / 39916800.0), q6 = term (1.0 / 479001600.0, 1.0 / 6227020800.0);
    const __m256d s0 = _mm256_add_pd (q0, _mm256_mul_pd (q1, r2)), s1 = _mm256_add_pd (q2, _mm256_mul_pd (q3, r2)),
                  s2 = _mm256_add_pd (q4, _mm256_mul_pd (q5, r2));
    const __m256d u0 = _mm256_add_pd (s0, _mm256_mul_pd (s1, r4)), u1 = _mm256_add_pd (s2, _mm256_mul_pd (q6, r4));
    return _mm256_add_pd (u0, _mm256_mul_pd (u1, r8));
}

inline __m256d powerOfTwo (__m256d n) noexcept
{
    const __m256d biased = _mm256_add_pd (n, splat (1023.0 + 4503599627370496.0));
    return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_castpd_si256 (biased), 52));
}

inline __m256d roundNearest (__m256d x) noexcept
{
    const __m256d magic = splat (6755399441055744.0);
    return _mm256_sub_pd (_mm256_add_pd (x, magic), magic);
}

inline __m256d exp4 (__m256d x) noexcept
{
    constexpr double lowest = -708.3964185322641, highest = 709.782712893384;
    const __m256d tooSmall = _mm256_cmp_pd (x, splat (lowest), _CMP_LT_OS);
    const __m256d xc = _mm256_min_pd (_mm256_max_pd (x, splat (lowest)), splat (highest));
    const __m256d n = roundNearest (_mm256_mul_pd (xc, splat (1.4426950408889634)));
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (xc, _mm256_mul_pd (n, splat (6.93147180369123816490e-01))),
                                     _mm256_mul_pd (n, splat (1.90821492927058770002e-10)));
    const __m256d y = _mm256_mul_pd (expReduced (r), powerOfTwo (_mm256_min_pd (n, splat (1023.0))));
    return _mm256_andnot_pd (tooSmall, y);
}

inline Quad expOf (Quad x) noexcept { return { exp4 (x.v) }; }

inline Quad exp2Of (Quad q) noexcept
{
    const __m256d x = q.v;
    const __m256d tooSmall = _mm256_cmp_pd (x, splat (-1022.0), _CMP_LT_OS);
    const __m256d xc = _mm256_min_pd (_mm256_max_pd (x, splat (-1022.0)), splat (1023.0));
    const __m256d n = roundNearest (xc);
    const __m256d f = _mm256_sub_pd (xc, n);
    const __m256d y = _mm256_mul_pd (expReduced (_mm256_mul_pd (f, splat (0.6931471805599453))), powerOfTwo (n));
    return { _mm256_andnot_pd (tooSmall, y) };
}

inline Quad logOf (Quad q) noexcept
{
    const __m256d x = q.v;
    const __m256i bits = _mm256_castpd_si256 (x);
    const __m256d exponentField = _mm256_sub_pd (
        _mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52), _mm256_castpd_si256 (splat (4503599627370496.0)))),
        splat (4503599627370496.0 + 1023.0));
    __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffLL)),
                                                       _mm256_castpd_si256 (splat (1.0))));
    const __m256d high = _mm256_cmp_pd (m, splat (1.4142135623730951), _CMP_GT_OS);
    m = _mm256_sub_pd (m, _mm256_and_pd (high, _mm256_mul_pd (m, splat (0.5))));
    const __m256d e = _mm256_add_pd (exponentField, _mm256_and_pd (high, splat (1.0)));

    const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, splat (1.0)), _mm256_add_pd (m, splat (1.0)));
    const __m256d z = _mm256_mul_pd (s, s);
    auto term = [z] (double a, double b) { return _mm256_add_pd (splat (a), _mm256_mul_pd (splat (b), z)); };
    const __m256d z2 = _mm256_mul_pd (z, z), z4 = _mm256_mul_pd (z2, z2), z8 = _mm256_mul_pd (z4, z4);
    const __m256d t0 = term (2.0 / 3.0, 2.0 / 5.0), t1 = term (2.0 / 7.0, 2.0 / 9.0), t2 = term (2.0 / 11.0, 2.0 / 13.0),
                  t3 = term (2.0 / 15.0, 2.0 / 17.0), t4 = term (2.0 / 19.0, 2.0 / 21.0);
    const __m256d p = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (t0, _mm256_mul_pd (t1, z2)),
                                                    _mm256_mul_pd (_mm256_add_pd (t2, _mm256_mul_pd (t3, z2)), z4)),
                                     _mm256_mul_pd (t4, z8));
    const __m256d logM = _mm256_add_pd (_mm256_add_pd (s, s), _mm256_mul_pd (_mm256_mul_pd (s, z), p));
    return { _mm256_add_pd (_mm256_mul_pd (e, splat (6.93147180369123816490e-01)),
                            _mm256_add_pd (logM, _mm256_mul_pd (e, splat (1.90821492927058770002e-10)))) };
}

inline Quad minOf (Quad a, Quad b) noexcept { return { _mm256_min_pd (a.v, b.v) }; }
inline Quad maxOf (Quad a, Quad b) noexcept { return { _mm256_max_pd (a.v, b.v) }; }
inline Quad negatedOf (Quad x) noexcept { return { _mm256_xor_pd (x.v, splat (-0.0)) }; }

inline Quad afterStart (Quad time, Quad y) noexcept
{
    const __m256d started = _mm256_cmp_pd (time.v, _mm256_setzero_pd(), _CMP_GT_OS);
    return { _mm256_or_pd (_mm256_and_pd (started, y.v), _mm256_andnot_pd (started, splat (1.0))) };
}

/** zembrit::vec::tanh of four lanes, operation for operation. */
inline Quad tanhOf (Quad q) noexcept
{
    const __m256d x = q.v;
    const __m256d signBit = splat (-0.0);
    const __m256d a = _mm256_andnot_pd (signBit, x);
    const __m256d far = _mm256_sub_pd (splat (1.0), _mm256_div_pd (splat (2.0), _mm256_add_pd (exp4 (_mm256_add_pd (a, a)), splat (1.0))));
    const __m256d s = _mm256_mul_pd (a, a);
    __m256d p = splat (-1382.0 / 155925.0);
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (62.0 / 2835.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (-17.0 / 315.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (2.0 / 15.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (-1.0 / 3.0));
    const __m256d near = _mm256_add_pd (a, _mm256_mul_pd (_mm256_mul_pd (a, s), p));
    const __m256d useNear = _mm256_cmp_pd (a, splat (0.0625), _CMP_LT_OS);
    const __m256d y = _mm256_or_pd (_mm256_and_pd (useNear, near), _mm256_andnot_pd (useNear, far));
    return { _mm256_or_pd (y, _mm256_and_pd (x, signBit)) };
}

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
