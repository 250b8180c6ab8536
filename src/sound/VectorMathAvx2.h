/*
 * Evaluates elementary functions in three stages: each argument is brought into a short interval,
 * a polynomial or rational approximation is evaluated there, and the result is rebuilt from the
 * exponent, octant or sign set aside earlier. Lanes cannot branch separately, so alternatives are
 * computed for all four and comparison masks pick between them. exp and exp2 share the series and
 * scaling helpers in detail, tanh builds on exp, and log, atan2 and sincos do their own reduction.
 * There is no shared state, so calls may come in any order. A changed constant or grouping must be
 * matched in VectorMath.h, or the two widths stop agreeing.
 */
#pragma once

// exp, exp2, log, tanh, atan2 and sin/cos of four doubles at once in AVX2 registers: the operations of VectorMath.h lane
// by lane, so that a wide path gives the same bits as the two-lane one. Include only in a
// file compiled for AVX2 (between a target ("avx2") push and pop); no fused multiply-adds.

#include <immintrin.h>

namespace zembrit::vec4
{
inline __m256d splat (double x) noexcept { return _mm256_set1_pd (x); }

namespace detail
{
/** The all-ones lanes where bits is zero. */
inline __m256d zeroMask (__m256i bits) noexcept
{
    // The compare covers 64 bits, so a lane comes out as all ones or all zeros and can select a
    // whole double through and/andnot.
    return _mm256_castsi256_pd (_mm256_cmpeq_epi64 (bits, _mm256_setzero_si256()));
}

/** a + b·x of one coefficient pair. */
inline __m256d term (double a, double b, __m256d x) noexcept
{
    return _mm256_add_pd (splat (a), _mm256_mul_pd (splat (b), x));
}

// Needs |r| <= ln 2 / 2, because the series stops at r^13. Neighbouring coefficients are paired
// first, then joined by r^2, r^4 and r^8; regrouping the sums would change the rounding.
inline __m256d expReduced (__m256d r) noexcept
{
    const __m256d r2 = _mm256_mul_pd (r, r), r4 = _mm256_mul_pd (r2, r2), r8 = _mm256_mul_pd (r4, r4);
    const __m256d q0 = detail::term (1.0, 1.0, r), q1 = detail::term (0.5, 1.0 / 6.0, r), q2 = detail::term (1.0 / 24.0, 1.0 / 120.0, r),
                  q3 = detail::term (1.0 / 720.0, 1.0 / 5040.0, r), q4 = detail::term (1.0 / 40320.0, 1.0 / 362880.0, r),
                  q5 = detail::term (1.0 / 3628800.0, 1.0 / 39916800.0, r), q6 = detail::term (1.0 / 479001600.0, 1.0 / 6227020800.0, r);
    const __m256d s0 = _mm256_add_pd (q0, _mm256_mul_pd (q1, r2)), s1 = _mm256_add_pd (q2, _mm256_mul_pd (q3, r2)),
                  s2 = _mm256_add_pd (q4, _mm256_mul_pd (q5, r2));
    const __m256d u0 = _mm256_add_pd (s0, _mm256_mul_pd (s1, r4)), u1 = _mm256_add_pd (s2, _mm256_mul_pd (q6, r4));
    return _mm256_add_pd (u0, _mm256_mul_pd (u1, r8));
}

// n must be whole and within -1022..1023. For n = 3 the sum holds 1026 in its low bits; the shift
// pushes out the bits above and leaves 1026 as the exponent field, which reads as 2^(1026 - 1023)
// = 8.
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
    // Taken from x before the clamp, since afterwards a lane below the limit looks the same as one
    // exactly on it.
    const __m256d tooSmall = _mm256_cmp_pd (x, splat (lowest), _CMP_LT_OS);
    const __m256d xc = _mm256_min_pd (_mm256_max_pd (x, splat (lowest)), splat (highest));
    // n is the nearest power of two and r the rest. For x = 1, n = 1 and r = 0.3069, so the result
    // is 1.3591 x 2 = 2.7183.
    const __m256d n = detail::roundNearest (_mm256_mul_pd (xc, splat (1.4426950408889634)));
    // The large part of ln 2 goes first and the small one then corrects it; a single rounded
    // product would leave an error in r that grows with n.
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (xc, _mm256_mul_pd (n, splat (6.93147180369123816490e-01))),
                                     _mm256_mul_pd (n, splat (1.90821492927058770002e-10)));
    const __m256d y = _mm256_mul_pd (detail::expReduced (r), detail::powerOfTwo (_mm256_min_pd (n, splat (1023.0))));
    return _mm256_andnot_pd (tooSmall, y);
}

/** 2^x; 0 below -1022. */
inline __m256d exp2 (__m256d x) noexcept
{
    const __m256d tooSmall = _mm256_cmp_pd (x, splat (-1022.0), _CMP_LT_OS);
    // Both limits are whole, so n stays within what powerOfTwo accepts. For x = 3.5, n = 4 and f =
    // -0.5, giving 0.7071 x 16 = 11.3137. Anything above 1023 yields 2^1023.
    const __m256d xc = _mm256_min_pd (_mm256_max_pd (x, splat (-1022.0)), splat (1023.0));
    const __m256d n = detail::roundNearest (xc);
    const __m256d f = _mm256_sub_pd (xc, n);
    const __m256d y = _mm256_mul_pd (detail::expReduced (_mm256_mul_pd (f, splat (0.6931471805599453))), detail::powerOfTwo (n));
    return _mm256_andnot_pd (tooSmall, y);
}

/** The natural logarithm of positive, normal x. */
inline __m256d log (__m256d x) noexcept
{
    const __m256i bits = _mm256_castpd_si256 (x);
    // AVX2 has no conversion from 64-bit integers to double, so the exponent field is placed in
    // the low bits of 2^52 and the offset subtracted. For x = 12 the field is 1026 and the result
    // 3. A set sign bit would be shifted in too, hence the need for positive x.
    const __m256d exponentField = _mm256_sub_pd (
        _mm256_castsi256_pd (_mm256_or_si256 (_mm256_srli_epi64 (bits, 52), _mm256_castpd_si256 (splat (4503599627370496.0)))),
        splat (4503599627370496.0 + 1023.0));
    __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffLL)),
                                                      _mm256_castpd_si256 (splat (1.0))));
    const __m256d high = _mm256_cmp_pd (m, splat (1.4142135623730951), _CMP_GT_OS);
    // Centres m around 1: for 12, m = 1.5 becomes 0.75 and e goes from 3 to 4. Without this, an x
    // just below 1 would have m near 2 and e = -1, and two nearly equal terms would cancel.
    m = _mm256_sub_pd (m, _mm256_and_pd (high, _mm256_mul_pd (m, splat (0.5))));
    const __m256d e = _mm256_add_pd (exponentField, _mm256_and_pd (high, splat (1.0)));

    const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, splat (1.0)), _mm256_add_pd (m, splat (1.0)));
    const __m256d z = _mm256_mul_pd (s, s);
    const __m256d z2 = _mm256_mul_pd (z, z), z4 = _mm256_mul_pd (z2, z2), z8 = _mm256_mul_pd (z4, z4);
    const __m256d t0 = detail::term (2.0 / 3.0, 2.0 / 5.0, z), t1 = detail::term (2.0 / 7.0, 2.0 / 9.0, z), t2 = detail::term (2.0 / 11.0, 2.0 / 13.0, z),
                  t3 = detail::term (2.0 / 15.0, 2.0 / 17.0, z), t4 = detail::term (2.0 / 19.0, 2.0 / 21.0, z);
    const __m256d p = _mm256_add_pd (_mm256_add_pd (_mm256_add_pd (t0, _mm256_mul_pd (t1, z2)),
                                                    _mm256_mul_pd (_mm256_add_pd (t2, _mm256_mul_pd (t3, z2)), z4)),
                                     _mm256_mul_pd (t4, z8));
    const __m256d logM = _mm256_add_pd (_mm256_add_pd (s, s), _mm256_mul_pd (_mm256_mul_pd (s, z), p));
    // The small part of e ln 2 joins logM before the large part is added, so its bits are not
    // rounded away on their own.
    return _mm256_add_pd (_mm256_mul_pd (e, splat (6.93147180369123816490e-01)),
                          _mm256_add_pd (logM, _mm256_mul_pd (e, splat (1.90821492927058770002e-10))));
}

/** tanh (x), as the two-lane one. */
inline __m256d tanh (__m256d x) noexcept
{
    const __m256d signBit = splat (-0.0);
    const __m256d a = _mm256_andnot_pd (signBit, x);
    // For x = 1 this is 1 - 2 / (7.389 + 1) = 0.7616. exp clamps its argument, so a huge a still
    // gives a finite divisor and the result settles at 1.
    const __m256d far = _mm256_sub_pd (splat (1.0), _mm256_div_pd (splat (2.0), _mm256_add_pd (exp (_mm256_add_pd (a, a)), splat (1.0))));
    const __m256d s = _mm256_mul_pd (a, a);
    // Near 0 the far form subtracts two almost equal numbers and loses digits, so small lanes use
    // this series in a^2 instead.
    __m256d p = splat (-1382.0 / 155925.0);
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (62.0 / 2835.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (-17.0 / 315.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (2.0 / 15.0));
    p = _mm256_add_pd (_mm256_mul_pd (p, s), splat (-1.0 / 3.0));
    const __m256d near = _mm256_add_pd (a, _mm256_mul_pd (_mm256_mul_pd (a, s), p));
    const __m256d useNear = _mm256_cmp_pd (a, splat (0.0625), _CMP_LT_OS);
    const __m256d y = _mm256_or_pd (_mm256_and_pd (useNear, near), _mm256_andnot_pd (useNear, far));
    return _mm256_or_pd (y, _mm256_and_pd (x, signBit));
}

/** atan2 (y, x), as the two-lane one. */
inline __m256d atan2 (__m256d y, __m256d x) noexcept
{
    const __m256d signBit = splat (-0.0);
    const __m256d ax = _mm256_andnot_pd (signBit, x), ay = _mm256_andnot_pd (signBit, y);
    const __m256d largest = _mm256_max_pd (ax, ay), smallest = _mm256_min_pd (ax, ay);
    // The quotient lies in 0..1 because the smaller magnitude is on top. The mask clears the NaN
    // of 0/0 to a zero ratio.
    const __m256d t = _mm256_and_pd (_mm256_div_pd (smallest, largest), _mm256_cmp_pd (largest, _mm256_setzero_pd(), _CMP_GT_OS));

    const __m256d upper = _mm256_cmp_pd (t, splat (0.66), _CMP_GT_OS);
    // Lanes at or below 0.66 keep t / 1, while the others get (t - 1) / (t + 1); t = 1 gives r =
    // 0, and the angle then comes wholly from the π/4 added below.
    const __m256d num = _mm256_sub_pd (t, _mm256_and_pd (upper, splat (1.0)));
    const __m256d den = _mm256_add_pd (splat (1.0), _mm256_and_pd (upper, t));
    const __m256d r = _mm256_div_pd (num, den);
    const __m256d z = _mm256_mul_pd (r, r);
    __m256d p = splat (-8.750608600031904122785e-01);
    p = _mm256_add_pd (_mm256_mul_pd (p, z), splat (-1.615753718733365076637e+01));
    p = _mm256_add_pd (_mm256_mul_pd (p, z), splat (-7.500855792314704667340e+01));
    p = _mm256_add_pd (_mm256_mul_pd (p, z), splat (-1.228866684490136173410e+02));
    p = _mm256_add_pd (_mm256_mul_pd (p, z), splat (-6.485021904942025371773e+01));
    // The leading coefficient of q is 1, so its first step is a plain addition.
    __m256d q = _mm256_add_pd (z, splat (2.485846490142306297962e+01));
    q = _mm256_add_pd (_mm256_mul_pd (q, z), splat (1.650270098316988542046e+02));
    q = _mm256_add_pd (_mm256_mul_pd (q, z), splat (4.328810604912902668951e+02));
    q = _mm256_add_pd (_mm256_mul_pd (q, z), splat (4.853903996359136964868e+02));
    q = _mm256_add_pd (_mm256_mul_pd (q, z), splat (1.945506571482613964425e+02));
    const __m256d moreBits = splat (6.123233995736765886130e-17);
    __m256d a = _mm256_add_pd (_mm256_mul_pd (r, _mm256_div_pd (_mm256_mul_pd (z, p), q)), r);
    // Adds π/4 along with the tail its double cannot hold, the tail going to the small term first.
    a = _mm256_add_pd (_mm256_and_pd (upper, splat (0.78539816339744830962)),
                       _mm256_add_pd (a, _mm256_and_pd (upper, splat (0.5 * 6.123233995736765886130e-17))));

    // Undoes the folding, and the swap must come before the reflection. For y = 2, x = -1, t = 0.5
    // gives 0.4636, the swap 1.1071 and the reflection 2.0344.
    const __m256d swapped = _mm256_cmp_pd (ay, ax, _CMP_GT_OS);
    const __m256d fromHalfPi = _mm256_add_pd (_mm256_sub_pd (splat (1.57079632679489661923), a), moreBits);
    a = _mm256_or_pd (_mm256_and_pd (swapped, fromHalfPi), _mm256_andnot_pd (swapped, a));
    // A negative zero x does not compare below zero, so it is treated as positive.
    const __m256d negativeX = _mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_LT_OS);
    const __m256d fromPi = _mm256_add_pd (_mm256_sub_pd (splat (3.14159265358979323846), a), splat (2.0 * 6.123233995736765886130e-17));
    a = _mm256_or_pd (_mm256_and_pd (negativeX, fromPi), _mm256_andnot_pd (negativeX, a));
    return _mm256_or_pd (a, _mm256_and_pd (y, signBit));
}

/** sin x and cos x of four values with |x| < 2^30, as the two-lane one. */
inline void sincos (__m256d x, __m256d& sine, __m256d& cosine) noexcept
{
    const __m256d signBit = splat (-0.0);
    const __m256d ax = _mm256_andnot_pd (signBit, x);
    // The bound on |x| keeps this product below 2^31, so it fits the 32-bit conversion.
    __m128i j = _mm256_cvttpd_epi32 (_mm256_mul_pd (ax, splat (1.27323954473516268615)));
    // For x = 2 the product 2.546 truncates to 2, and adding 1 and clearing the low bit leaves 2.
    // Then r = 2 - π/2 = 0.4292 and q = 1, so sin x = cos r = 0.9093 and cos x = -sin r = -0.4161.
    j = _mm_and_si128 (_mm_add_epi32 (j, _mm_set1_epi32 (1)), _mm_set1_epi32 (~1));
    const __m256d y = _mm256_cvtepi32_pd (j);
    // π/4 is split into three parts, subtracted from largest to smallest, so that the cancellation
    // happens before the fine corrections are applied.
    const __m256d r = _mm256_sub_pd (_mm256_sub_pd (_mm256_sub_pd (ax, _mm256_mul_pd (y, splat (7.85398125648498535156e-1))),
                                                    _mm256_mul_pd (y, splat (3.77489470793079817668e-8))),
                                     _mm256_mul_pd (y, splat (2.69515142907905952645e-15)));
    const __m256d z = _mm256_mul_pd (r, r);

    __m256d ps = splat (1.58962301576546568060e-10);
    ps = _mm256_add_pd (_mm256_mul_pd (ps, z), splat (-2.50507477628578072866e-8));
    ps = _mm256_add_pd (_mm256_mul_pd (ps, z), splat (2.75573136213857245213e-6));
    ps = _mm256_add_pd (_mm256_mul_pd (ps, z), splat (-1.98412698295895385996e-4));
    ps = _mm256_add_pd (_mm256_mul_pd (ps, z), splat (8.33333333332211858878e-3));
    ps = _mm256_add_pd (_mm256_mul_pd (ps, z), splat (-1.66666666666666307295e-1));
    const __m256d s = _mm256_add_pd (r, _mm256_mul_pd (_mm256_mul_pd (r, z), ps));

    __m256d pc = splat (-1.13585365213876817300e-11);
    pc = _mm256_add_pd (_mm256_mul_pd (pc, z), splat (2.08757008419747316778e-9));
    pc = _mm256_add_pd (_mm256_mul_pd (pc, z), splat (-2.75573141792967388112e-7));
    pc = _mm256_add_pd (_mm256_mul_pd (pc, z), splat (2.48015872888517045348e-5));
    pc = _mm256_add_pd (_mm256_mul_pd (pc, z), splat (-1.38888888888730564116e-3));
    pc = _mm256_add_pd (_mm256_mul_pd (pc, z), splat (4.16666666666665929218e-2));
    const __m256d c = _mm256_add_pd (_mm256_sub_pd (splat (1.0), _mm256_mul_pd (splat (0.5), z)), _mm256_mul_pd (_mm256_mul_pd (z, z), pc));

    // quadrant q = j / 2 in 64-bit lanes: sin is s, c, -s, -c and cos is c, -s, -c, s
    const __m256i q = _mm256_cvtepi32_epi64 (_mm_srli_epi32 (j, 1));
    const __m256d even = detail::zeroMask (_mm256_and_si256 (q, _mm256_set1_epi64x (1)));
    const __m256d sinPositive = detail::zeroMask (_mm256_and_si256 (q, _mm256_set1_epi64x (2)));
    // Adding 1 moves the sign pattern by one quadrant: q = 0 and 3 leave bit 1 clear and stay
    // positive, q = 1 and 2 set it.
    const __m256d cosPositive = detail::zeroMask (_mm256_and_si256 (_mm256_add_epi64 (q, _mm256_set1_epi64x (1)), _mm256_set1_epi64x (2)));
    const __m256d sinPart = _mm256_or_pd (_mm256_and_pd (even, s), _mm256_andnot_pd (even, c));
    const __m256d cosPart = _mm256_or_pd (_mm256_and_pd (even, c), _mm256_andnot_pd (even, s));
    // Sine is odd, so the sign of x flips it once more; cosine is even and ignores that sign.
    sine = _mm256_xor_pd (_mm256_xor_pd (sinPart, _mm256_andnot_pd (sinPositive, signBit)), _mm256_and_pd (x, signBit));
    cosine = _mm256_xor_pd (cosPart, _mm256_andnot_pd (cosPositive, signBit));
}
} // namespace zembrit::vec4
