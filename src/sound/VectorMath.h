#pragma once

#include <emmintrin.h>

// exp, exp2, log, tanh, atan2 and sin/cos of two doubles at once (SSE2), for envelopes,
// oscillators and spectra computed a block at a time. Accurate to about one unit in the last place of the C library's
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
/** atan2 (y, x) of two pairs, as the C library gives it to within a few units in the last
    place (a rational approximation on 0..tan(π/8)-ish after folding the angle into the first
    octant); atan2 (0, 0) is 0 (with the sign of y). */
inline __m128d atan2 (__m128d y, __m128d x) noexcept
{
    const __m128d signBit = splat (-0.0);
    const __m128d ax = _mm_andnot_pd (signBit, x), ay = _mm_andnot_pd (signBit, y);
    const __m128d largest = _mm_max_pd (ax, ay), smallest = _mm_min_pd (ax, ay);
    // 0/0 would be NaN: a zero vector reads as angle 0
    const __m128d t = _mm_and_pd (_mm_div_pd (smallest, largest), _mm_cmpgt_pd (largest, _mm_setzero_pd()));

    // above 0.66, atan t = π/4 + atan ((t - 1) / (t + 1))
    const __m128d upper = _mm_cmpgt_pd (t, splat (0.66));
    const __m128d num = _mm_sub_pd (t, _mm_and_pd (upper, splat (1.0)));
    const __m128d den = _mm_add_pd (splat (1.0), _mm_and_pd (upper, t));
    const __m128d r = _mm_div_pd (num, den);
    const __m128d z = _mm_mul_pd (r, r);
    __m128d p = splat (-8.750608600031904122785e-01);
    p = _mm_add_pd (_mm_mul_pd (p, z), splat (-1.615753718733365076637e+01));
    p = _mm_add_pd (_mm_mul_pd (p, z), splat (-7.500855792314704667340e+01));
    p = _mm_add_pd (_mm_mul_pd (p, z), splat (-1.228866684490136173410e+02));
    p = _mm_add_pd (_mm_mul_pd (p, z), splat (-6.485021904942025371773e+01));
    __m128d q = _mm_add_pd (z, splat (2.485846490142306297962e+01));
    q = _mm_add_pd (_mm_mul_pd (q, z), splat (1.650270098316988542046e+02));
    q = _mm_add_pd (_mm_mul_pd (q, z), splat (4.328810604912902668951e+02));
    q = _mm_add_pd (_mm_mul_pd (q, z), splat (4.853903996359136964868e+02));
    q = _mm_add_pd (_mm_mul_pd (q, z), splat (1.945506571482613964425e+02));
    const __m128d moreBits = splat (6.123233995736765886130e-17); // π/2 minus its double
    __m128d a = _mm_add_pd (_mm_mul_pd (r, _mm_div_pd (_mm_mul_pd (z, p), q)), r);
    a = _mm_add_pd (_mm_and_pd (upper, splat (0.78539816339744830962)),
                    _mm_add_pd (a, _mm_and_pd (upper, splat (0.5 * 6.123233995736765886130e-17))));

    // |y| > |x|: the angle is π/2 - a; x < 0: π - that; then the sign of y
    const __m128d swapped = _mm_cmpgt_pd (ay, ax);
    const __m128d fromHalfPi = _mm_add_pd (_mm_sub_pd (splat (1.57079632679489661923), a), moreBits);
    a = _mm_or_pd (_mm_and_pd (swapped, fromHalfPi), _mm_andnot_pd (swapped, a));
    const __m128d negativeX = _mm_cmplt_pd (x, _mm_setzero_pd());
    const __m128d fromPi = _mm_add_pd (_mm_sub_pd (splat (3.14159265358979323846), a), splat (2.0 * 6.123233995736765886130e-17));
    a = _mm_or_pd (_mm_and_pd (negativeX, fromPi), _mm_andnot_pd (negativeX, a));
    return _mm_or_pd (a, _mm_and_pd (y, signBit));
}

/** sin x and cos x of two values with |x| < 2^30, to within a unit or two in the last place
    (reduced by π/4 in three parts, then the minimax polynomials of each octant). */
inline void sincos (__m128d x, __m128d& sine, __m128d& cosine) noexcept
{
    const __m128d signBit = splat (-0.0);
    const __m128d ax = _mm_andnot_pd (signBit, x);
    // the octant, rounded up to even: the reduced angle lies in -π/4..π/4
    __m128i j = _mm_cvttpd_epi32 (_mm_mul_pd (ax, splat (1.27323954473516268615)));
    j = _mm_and_si128 (_mm_add_epi32 (j, _mm_set1_epi32 (1)), _mm_set1_epi32 (~1));
    const __m128d y = _mm_cvtepi32_pd (j);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (_mm_sub_pd (ax, _mm_mul_pd (y, splat (7.85398125648498535156e-1))),
                                              _mm_mul_pd (y, splat (3.77489470793079817668e-8))),
                                  _mm_mul_pd (y, splat (2.69515142907905952645e-15)));
    const __m128d z = _mm_mul_pd (r, r);

    __m128d ps = splat (1.58962301576546568060e-10);
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (-2.50507477628578072866e-8));
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (2.75573136213857245213e-6));
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (-1.98412698295895385996e-4));
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (8.33333333332211858878e-3));
    ps = _mm_add_pd (_mm_mul_pd (ps, z), splat (-1.66666666666666307295e-1));
    const __m128d s = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, z), ps));

    __m128d pc = splat (-1.13585365213876817300e-11);
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (2.08757008419747316778e-9));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (-2.75573141792967388112e-7));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (2.48015872888517045348e-5));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (-1.38888888888730564116e-3));
    pc = _mm_add_pd (_mm_mul_pd (pc, z), splat (4.16666666666665929218e-2));
    const __m128d c = _mm_add_pd (_mm_sub_pd (splat (1.0), _mm_mul_pd (splat (0.5), z)), _mm_mul_pd (_mm_mul_pd (z, z), pc));

    // quadrant q = j / 2: sin is s, c, -s, -c and cos is c, -s, -c, s
    const __m128i q = _mm_shuffle_epi32 (_mm_srli_epi32 (j, 1), _MM_SHUFFLE (1, 1, 0, 0));
    auto maskOf = [] (__m128i bits) { return _mm_castsi128_pd (_mm_cmpeq_epi32 (bits, _mm_set1_epi32 (0))); };
    const __m128d even = maskOf (_mm_and_si128 (q, _mm_set1_epi32 (1)));
    const __m128d sinPositive = maskOf (_mm_and_si128 (q, _mm_set1_epi32 (2)));
    const __m128d cosPositive = maskOf (_mm_and_si128 (_mm_add_epi32 (q, _mm_set1_epi32 (1)), _mm_set1_epi32 (2)));
    const __m128d sinPart = _mm_or_pd (_mm_and_pd (even, s), _mm_andnot_pd (even, c));
    const __m128d cosPart = _mm_or_pd (_mm_and_pd (even, c), _mm_andnot_pd (even, s));
    sine = _mm_xor_pd (_mm_xor_pd (sinPart, _mm_andnot_pd (sinPositive, signBit)), _mm_and_pd (x, signBit));
    cosine = _mm_xor_pd (cosPart, _mm_andnot_pd (cosPositive, signBit));
}

/** sin x of two values with |x| < 2^30 (a few thousand turns of a drum's sine are far inside). */
inline __m128d sin (__m128d x) noexcept
{
    __m128d sine, cosine;
    sincos (x, sine, cosine);
    return sine;
}
} // namespace zembrit::vec
