#pragma once

// exp and log of four doubles at once in AVX2 registers: the operations of VectorMath.h lane
// by lane, so that a wide path gives the same bits as the two-lane one. Include only in a
// file compiled for AVX2 (between a target ("avx2") push and pop); no fused multiply-adds.

#include <immintrin.h>

namespace zembrit::vec4
{
inline __m256d splat (double x) noexcept { return _mm256_set1_pd (x); }

namespace detail
{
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
    const __m256d magic = splat (6755399441055744.0); // 1.5 x 2^52
    return _mm256_sub_pd (_mm256_add_pd (x, magic), magic);
}
} // namespace detail

/** e^x; 0 below -708.39. */
inline __m256d exp (__m256d x) noexcept
{
    constexpr double lowest = -708.3964185322641, highest = 709.782712893384;
    const __m256d tooSmall = _mm256_cmp_pd (x, splat (lowest), _CMP_LT_OS);
    const __m256d xc = _mm256_min_pd (_mm256_max_pd (x, splat (lowest)), splat (highest));
    const __m256d n = detail::roundNearest (_mm256_mul_pd (xc, splat (1.4426950408889634)));
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (xc, _mm256_mul_pd (n, splat (6.93147180369123816490e-01))),
                                     _mm256_mul_pd (n, splat (1.90821492927058770002e-10)));
    const __m256d y = _mm256_mul_pd (detail::expReduced (r), detail::powerOfTwo (_mm256_min_pd (n, splat (1023.0))));
    return _mm256_andnot_pd (tooSmall, y);
}

/** The natural logarithm of positive, normal x. */
inline __m256d log (__m256d x) noexcept
{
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
    return _mm256_add_pd (_mm256_mul_pd (e, splat (6.93147180369123816490e-01)),
                          _mm256_add_pd (logM, _mm256_mul_pd (e, splat (1.90821492927058770002e-10))));
}
} // namespace zembrit::vec4
