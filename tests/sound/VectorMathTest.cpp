/*
 * Sweeps the two-lane functions of zembrit::vec over wide ranges and compares each lane with the
 * standard library's scalar result. Where a result may be judged by ratio, the worst relative
 * error is kept; angles, sines and cosines are judged by absolute error. Dense sweeps are followed
 * by hand-picked edge inputs with exact or near-exact expectations. The two lanes are given
 * different inputs nearly throughout, so a function that mixed up its lanes would show as a large
 * error.
 */
#include "sound/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace
{
/** The largest error of a two-lane function against the library's, relative to the
    library's value, over [lo, hi). */
double worstRelativeError (__m128d (*f) (__m128d), double (*reference) (double), double lo, double hi, double step)
{
    double worst = 0.0;
    for (double x = lo; x < hi; x += step)
    {
        double out[2];
        // _mm_set_pd takes the high lane first, so x lands in out[0] and x + step / 2 in out[1].
        // The sweep therefore samples at half the given step, and index i below matches the lane.
        _mm_storeu_pd (out, f (_mm_set_pd (x + 0.5 * step, x)));
        for (int i = 0; i < 2; ++i)
        {
            // A zero reference has no relative error and would divide by zero, so such a point is
            // left out, for example log at exactly 1.
            const double at = x + 0.5 * step * i, expected = reference (at);
            if (expected != 0.0)
                worst = std::max (worst, std::abs (out[i] - expected) / std::abs (expected));
        }
    }
    return worst;
}
} // namespace

TEST (VectorMath, AgreesWithTheLibrary)
{
    constexpr double ulp = 2.220446049250313e-16;
    struct Case
    {
        const char* name;
        __m128d (*f) (__m128d);
        double (*reference) (double);
        double lo, hi, step, tolerance;
    };
    // Exp and log get a second, finer sweep around the input where exp is 1 and log is 0. Log is
    // allowed 4 ulp there, since a small absolute error weighs heavily against a result close to
    // 0.
    const Case cases[] = {
        { "exp", zembrit::vec::exp, [] (double x) { return std::exp (x); }, -700.0, 700.0, 0.0137, 2.0 * ulp },
        { "exp near 0", zembrit::vec::exp, [] (double x) { return std::exp (x); }, -1.0, 1.0, 1.1e-4, 2.0 * ulp },
        { "exp2", zembrit::vec::exp2, [] (double x) { return std::exp2 (x); }, -1000.0, 1000.0, 0.0191, 2.0 * ulp },
        { "log", zembrit::vec::log, [] (double x) { return std::log (x); }, 1e-6, 50.0, 0.00071, 2.0 * ulp },
        { "log near 1", zembrit::vec::log, [] (double x) { return std::log (x); }, 0.5, 2.0, 1.3e-5, 4.0 * ulp },
        { "tanh", zembrit::vec::tanh, [] (double x) { return std::tanh (x); }, -30.0, 30.0, 0.00113, 20.0 * ulp },
    };
    for (const auto& c : cases)
        EXPECT_LT (worstRelativeError (c.f, c.reference, c.lo, c.hi, c.step), c.tolerance) << c.name;

    // The edges: far below the normal range exp and exp2 read 0; tanh keeps its sign.
    double out[2];
    // Lane 1 holds -800, whose exponential is below the smallest denormal. Lane 0 holds -708,
    // whose result of about 3.3e-308 is still a normal number, so it must not be flushed; the
    // bound of 1e-320 is about 3e-13 of it.
    _mm_storeu_pd (out, zembrit::vec::exp (_mm_set_pd (-800.0, -708.0)));
    EXPECT_EQ (out[1], 0.0);
    EXPECT_NEAR (out[0], std::exp (-708.0), 1e-320);
    _mm_storeu_pd (out, zembrit::vec::exp2 (_mm_set_pd (-1100.0, 0.0)));
    EXPECT_EQ (out[0], 1.0);
    EXPECT_EQ (out[1], 0.0);
    _mm_storeu_pd (out, zembrit::vec::tanh (_mm_set_pd (-500.0, 500.0)));
    EXPECT_EQ (out[0], 1.0);
    EXPECT_EQ (out[1], -1.0);
}

TEST (VectorMath, AngleAndRotationAgreeWithTheLibrary)
{
    // Angles are compared absolutely (they are phases); every quadrant, the octant edges,
    // the axes, signed zeros and tiny and huge magnitudes.
    constexpr double tolerance = 4.0 * 2.220446049250313e-16 * 3.14159265358979323846;
    // Pairs are (y, x), the argument order of atan2: { 0.0, -1.0 } is +pi, while { -0.0, -1.0 } is
    // -pi, so losing the sign of zero would cost a whole turn.
    std::vector<std::pair<double, double>> points { { 0.0, 1.0 }, { 0.0, -1.0 }, { 1.0, 0.0 }, { -1.0, 0.0 },
                                                    { -0.0, -1.0 }, { 1.0, 1.0 }, { -1.0, 1.0 }, { 1e-300, 3e-300 },
                                                    { 1e300, -2e299 }, { 0.66, 1.0 }, { -1.0, -0.6600001 } };
    for (int i = 0; i < 20000; ++i)
    {
        // The angle runs a little past pi on both sides, and the radius cycles through 13 powers
        // of ten from 1e-6 to 1e6, so neighbouring points differ in scale.
        const double angle = -3.2 + 6.4 * i / 20000.0, radius = std::pow (10.0, (i % 13) - 6.0);
        points.emplace_back (radius * std::sin (angle), radius * std::cos (angle));
    }
    double worstAngle = 0.0;
    // Points are taken two at a time, one per lane; the bound on i + 1 keeps the second lane
    // inside the vector when the count is odd.
    for (size_t i = 0; i + 1 < points.size(); i += 2)
    {
        double out[2];
        _mm_storeu_pd (out, zembrit::vec::atan2 (_mm_set_pd (points[i + 1].first, points[i].first),
                                                 _mm_set_pd (points[i + 1].second, points[i].second)));
        for (size_t l = 0; l < 2; ++l)
            worstAngle = std::max (worstAngle, std::abs (out[l] - std::atan2 (points[i + l].first, points[i + l].second)));
    }
    EXPECT_LE (worstAngle, tolerance);

    double zero[2];
    _mm_storeu_pd (zero, zembrit::vec::atan2 (_mm_setzero_pd(), _mm_setzero_pd()));
    EXPECT_EQ (zero[0], 0.0);

    double worstSine = 0.0;
    for (double x = -60.0; x < 60.0; x += 0.00137)
    {
        __m128d s, c;
        zembrit::vec::sincos (_mm_set_pd (x * 0.5, x), s, c);
        double so[2], co[2];
        _mm_storeu_pd (so, s);
        _mm_storeu_pd (co, c);
        // Same lane order as the input: x is in lane 0 and its half in lane 1.
        const double at[2] = { x, x * 0.5 };
        for (int l = 0; l < 2; ++l)
            worstSine = std::max ({ worstSine, std::abs (so[l] - std::sin (at[l])), std::abs (co[l] - std::cos (at[l])) });
    }
    EXPECT_LE (worstSine, 4.0 * 2.220446049250313e-16);
}

TEST (VectorMath, SineAgreesWithTheLibraryOverThousandsOfTurns)
{
    // Absolute error: sin crosses 0, where a relative figure means nothing. The range covers
    // a 2.5 s sine at 700 Hz; the step walks through every quadrant and its edges.
    constexpr double ulp = 2.220446049250313e-16;
    double worst = 0.0;
    // The high lane gets -x, so both signs go through the function together. 12000 radians is
    // about 1910 turns, and the sine mentioned above ends near 10996.
    for (double x = -12000.0; x < 12000.0; x += 0.00731)
    {
        double out[2];
        _mm_storeu_pd (out, zembrit::vec::sin (_mm_set_pd (-x, x)));
        worst = std::max ({ worst, std::abs (out[0] - std::sin (x)), std::abs (out[1] - std::sin (-x)) });
    }
    EXPECT_LT (worst, 2.0 * ulp);

    double out[2];
    // The double nearest pi has a sine of about 1.2e-16 rather than 0, so the library's value is
    // the reference here too.
    for (double x : { 0.0, 1.5707963267948966, 3.141592653589793, 1.0e-300 })
    {
        _mm_storeu_pd (out, zembrit::vec::sin (_mm_set_pd (-x, x)));
        EXPECT_NEAR (out[0], std::sin (x), ulp) << x;
        EXPECT_NEAR (out[1], std::sin (-x), ulp) << x;
    }
}
