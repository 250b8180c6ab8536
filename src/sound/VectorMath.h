#pragma once

#include <emmintrin.h>

// exp, exp2, log, tanh and sin of two doubles at once (SSE2), for envelopes and oscillators
// computed a block at a time. Accurate to about one unit in the last place of the C library's
// functions over the ranges the voices use; results below 2^-1022 read as 0, which nothing
// audible can tell from the subnormal the library would give.

namespace zembrit::vec
{
inline __m128d splat (double x) noexcept { return _mm_set1_pd (x); }

namespace detail
{
/** e^r for |r| <= ln 2 / 2: the Taylor series to r^13 (the first term left out is below
    5e-18), by Estrin's scheme, whose short dependency chains let neighbouring calls
    overlap. */
inline __m128d expReduced (__m128d r) noexcept
{
    auto term = [r] (double a, double b) { return _mm_add_pd (splat (a), _mm_mul_pd (splat (b), r)); };
    const __m128d r2 = _mm_mul_pd (r, r), r4 = _mm_mul_pd (r2, r2), r8 = _mm_mul_pd (r4, r4);
    const __m128d q0 = term (1.0, 1.0), q1 = term (0.5, 1.0 / 6.0), q2 = term (1.0 / 24.0, 1.0 / 120.0),
                  q3 = term (1.0 / 720.0, 1.0 / 5040.0), q4 = term (1.0 / 40320.0, 1.0 / 362880.0),
                  q5 = term (1.0 / 3628800.0, 1.0 / 39916800.0), q6 = term (1.0 / 479001600.0, 1.0 / 6227020800.0);
    const __m128d s0 = _mm_add_pd (q0, _mm_mul_pd (q1, r2)), s1 = _mm_add_pd (q2, _mm_mul_pd (q3, r2)),
                  s2 = _mm_add_pd (q4, _mm_mul_pd (q5, r2));
    const __m128d u0 = _mm_add_pd (s0, _mm_mul_pd (s1, r4)), u1 = _mm_add_pd (s2, _mm_mul_pd (q6, r4));
    return _mm_add_pd (u0, _mm_mul_pd (u1, r8));
}

/** 2^n for whole numbers n in -1022..1023 held in double lanes. */
inline __m128d powerOfTwo (__m128d n) noexcept
{
    // n + 1023 + 2^52 has the biased exponent in its low bits; shifted up it is 2^n.
    const __m128d biased = _mm_add_pd (n, splat (1023.0 + 4503599627370496.0));
    return _mm_castsi128_pd (_mm_slli_epi64 (_mm_castpd_si128 (biased), 52));
}

/** round (x) to the nearest whole number (ties to even), for |x| < 2^51. */
inline __m128d roundNearest (__m128d x) noexcept
{
    const __m128d magic = splat (6755399441055744.0); // 1.5 x 2^52
    return _mm_sub_pd (_mm_add_pd (x, magic), magic);
}
} // namespace detail

/** e^x; 0 below -708.39 (where the result would leave the normal range). */
inline __m128d exp (__m128d x) noexcept
{
    constexpr double lowest = -708.3964185322641, highest = 709.782712893384;
    const __m128d tooSmall = _mm_cmplt_pd (x, splat (lowest));
    const __m128d xc = _mm_min_pd (_mm_max_pd (x, splat (lowest)), splat (highest));
    const __m128d n = detail::roundNearest (_mm_mul_pd (xc, splat (1.4426950408889634)));
    // ln 2 in two parts: n x the first is exact for every n here.
    const __m128d r = _mm_sub_pd (_mm_sub_pd (xc, _mm_mul_pd (n, splat (6.93147180369123816490e-01))),
                                  _mm_mul_pd (n, splat (1.90821492927058770002e-10)));
    const __m128d y = _mm_mul_pd (detail::expReduced (r), detail::powerOfTwo (_mm_min_pd (n, splat (1023.0))));
    return _mm_andnot_pd (tooSmall, y);
}

/** 2^x; 0 below -1022. */
inline __m128d exp2 (__m128d x) noexcept
{
    const __m128d tooSmall = _mm_cmplt_pd (x, splat (-1022.0));
    const __m128d xc = _mm_min_pd (_mm_max_pd (x, splat (-1022.0)), splat (1023.0));
    const __m128d n = detail::roundNearest (xc);
    const __m128d f = _mm_sub_pd (xc, n); // exact, |f| <= 1/2
    const __m128d y = _mm_mul_pd (detail::expReduced (_mm_mul_pd (f, splat (0.6931471805599453))), detail::powerOfTwo (n));
    return _mm_andnot_pd (tooSmall, y);
}

/** The natural logarithm of positive, normal x. */
inline __m128d log (__m128d x) noexcept
{
    const __m128i bits = _mm_castpd_si128 (x);
    // x = m 2^e with m in [1, 2), then moved to [sqrt 1/2, sqrt 2).
    const __m128d exponentField = _mm_sub_pd (
        _mm_castsi128_pd (_mm_or_si128 (_mm_srli_epi64 (bits, 52), _mm_castpd_si128 (splat (4503599627370496.0)))),
        splat (4503599627370496.0 + 1023.0));
    __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffLL)),
                                                 _mm_castpd_si128 (splat (1.0))));
    const __m128d high = _mm_cmpgt_pd (m, splat (1.4142135623730951));
    m = _mm_sub_pd (m, _mm_and_pd (high, _mm_mul_pd (m, splat (0.5))));
    const __m128d e = _mm_add_pd (exponentField, _mm_and_pd (high, splat (1.0)));

    // log m = 2 atanh (s), s = (m - 1) / (m + 1), |s| < 0.1716: the odd series to s^21.
    const __m128d s = _mm_div_pd (_mm_sub_pd (m, splat (1.0)), _mm_add_pd (m, splat (1.0)));
    const __m128d z = _mm_mul_pd (s, s);
    // p = 2/3 + 2/5 z + ... + 2/21 z^9, in pairs of terms (Estrin's scheme).
    auto term = [z] (double a, double b) { return _mm_add_pd (splat (a), _mm_mul_pd (splat (b), z)); };
    const __m128d z2 = _mm_mul_pd (z, z), z4 = _mm_mul_pd (z2, z2), z8 = _mm_mul_pd (z4, z4);
    const __m128d t0 = term (2.0 / 3.0, 2.0 / 5.0), t1 = term (2.0 / 7.0, 2.0 / 9.0), t2 = term (2.0 / 11.0, 2.0 / 13.0),
                  t3 = term (2.0 / 15.0, 2.0 / 17.0), t4 = term (2.0 / 19.0, 2.0 / 21.0);
    const __m128d p = _mm_add_pd (_mm_add_pd (_mm_add_pd (t0, _mm_mul_pd (t1, z2)), _mm_mul_pd (_mm_add_pd (t2, _mm_mul_pd (t3, z2)), z4)),
                                  _mm_mul_pd (t4, z8));
    const __m128d logM = _mm_add_pd (_mm_add_pd (s, s), _mm_mul_pd (_mm_mul_pd (s, z), p));
    return _mm_add_pd (_mm_mul_pd (e, splat (6.93147180369123816490e-01)),
                       _mm_add_pd (logM, _mm_mul_pd (e, splat (1.90821492927058770002e-10))));
}

/** tanh (x): the odd series near 0, 1 - 2 / (e^2|x| + 1) elsewhere; within a few units in
    the last place. */
inline __m128d tanh (__m128d x) noexcept
{
    const __m128d signBit = splat (-0.0);
    const __m128d a = _mm_andnot_pd (signBit, x);
    const __m128d far = _mm_sub_pd (splat (1.0), _mm_div_pd (splat (2.0), _mm_add_pd (exp (_mm_add_pd (a, a)), splat (1.0))));
    const __m128d s = _mm_mul_pd (a, a);
    __m128d p = splat (-1382.0 / 155925.0);
    p = _mm_add_pd (_mm_mul_pd (p, s), splat (62.0 / 2835.0));
    p = _mm_add_pd (_mm_mul_pd (p, s), splat (-17.0 / 315.0));
    p = _mm_add_pd (_mm_mul_pd (p, s), splat (2.0 / 15.0));
    p = _mm_add_pd (_mm_mul_pd (p, s), splat (-1.0 / 3.0));
    const __m128d near = _mm_add_pd (a, _mm_mul_pd (_mm_mul_pd (a, s), p));
    const __m128d useNear = _mm_cmplt_pd (a, splat (0.0625));
    const __m128d y = _mm_or_pd (_mm_and_pd (useNear, near), _mm_andnot_pd (useNear, far));
    return _mm_or_pd (y, _mm_and_pd (x, signBit));
}
/** sin (x) for |x| < 2^20 (a few thousand turns of a drum's sine are far inside): the
    quadrant's kernel of the classic C library polynomials after a three-part reduction by
    pi / 2; within about one unit in the last place of 1. */
inline __m128d sin (__m128d x) noexcept
{
    const __m128d k = detail::roundNearest (_mm_mul_pd (x, splat (6.36619772367581382433e-01)));
    // pi / 2 in three parts, the first two of 33 bits: k times each is exact for |k| < 2^20.
    __m128d r = _mm_sub_pd (x, _mm_mul_pd (k, splat (1.57079632673412561417e+00)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, splat (6.07710050630396597660e-11)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, splat (2.02226624879595063154e-21)));

    const __m128d z = _mm_mul_pd (r, r);
    __m128d ps = splat (1.58969099521155010221e-10);
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (-2.50507602534068634195e-08));
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (2.75573137070700676789e-06));
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (-1.98412698298579493134e-04));
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (8.33333333332248946124e-03));
    const __m128d sine = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (z, r), _mm_add_pd (splat (-1.66666666666666324348e-01), _mm_mul_pd (z, ps))));

    __m128d pc = splat (-1.13596475577881948265e-11);
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (2.08757232129817482790e-09));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (-2.75573143513906633035e-07));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (2.48015872894767294178e-05));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (-1.38888888888741095749e-03));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (4.16666666666666019037e-02));
    const __m128d cosine = _mm_sub_pd (splat (1.0), _mm_sub_pd (_mm_mul_pd (splat (0.5), z), _mm_mul_pd (_mm_mul_pd (z, z), pc)));

    // Quadrant k mod 4: sin, cos, -sin, -cos. Each lane's k in both halves of its 64 bits,
    // so that 32-bit compares give whole-lane masks.
    const __m128i q = _mm_shuffle_epi32 (_mm_cvtpd_epi32 (k), _MM_SHUFFLE (1, 1, 0, 0));
    const __m128d odd = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (q, _mm_set1_epi32 (1)), _mm_set1_epi32 (1)));
    const __m128d negative = _mm_castsi128_pd (_mm_cmpeq_epi32 (_mm_and_si128 (q, _mm_set1_epi32 (2)), _mm_set1_epi32 (2)));
    const __m128d y = _mm_or_pd (_mm_and_pd (odd, cosine), _mm_andnot_pd (odd, sine));
    return _mm_xor_pd (y, _mm_and_pd (negative, splat (-0.0)));
}
} // namespace zembrit::vec
