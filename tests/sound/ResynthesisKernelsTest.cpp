// The frame loops with a wide path give the same bits whichever path runs: each loop over a
// whole frame (wide groups where the processor has them) against the same loop run in pieces
// too short for a wide group.
#include "sound/ResynthesisKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int count = 1025;

std::vector<double> spreadValues (unsigned seed, double lo, double hi)
{
    std::mt19937 rng (seed);
    std::vector<double> v ((size_t) count);
    for (auto& x : v)
        x = lo + (hi - lo) * (double) rng() / 4294967296.0;
    return v;
}
} // namespace

TEST (ResynthesisKernels, LogOfMagnitudesIsTheSameWholeAndInPairs)
{
    // magnitudes from silence (0, raised by 1e-12) to loud, spread over many octaves
    auto mag = spreadValues (5, -30.0, 8.0);
    for (auto& m : mag)
        m = m < -25.0 ? 0.0 : std::exp (m);
    std::vector<double> whole ((size_t) count), pieces ((size_t) count);
    zembrit::resynth::logOfMagnitudes (mag.data(), count, whole.data());
    for (int k = 0; k < count; k += 2)
        zembrit::resynth::logOfMagnitudes (mag.data() + k, std::min (2, count - k), pieces.data() + k);
    for (int k = 0; k < count; ++k)
    {
        ASSERT_EQ (whole[(size_t) k], pieces[(size_t) k]) << k;
        ASSERT_NEAR (whole[(size_t) k], std::log (mag[(size_t) k] + 1e-12), 1e-13 * (1.0 + std::abs (whole[(size_t) k]))) << k;
    }
}

TEST (ResynthesisKernels, FormantGainsAreTheSameWholeAndOneByOne)
{
    // an envelope with steep steps, so that the limits of the gain are met both ways, and taps
    // between bins, on the top bin and beyond it
    auto envelope = spreadValues (9, -12.0, 2.0);
    std::vector<zembrit::resynth::EnvelopeTap> formantTaps ((size_t) count), sourceTaps ((size_t) count);
    for (int d = 0; d < count; ++d)
    {
        auto tapAt = [] (double pos)
        {
            zembrit::resynth::EnvelopeTap t;
            t.index = std::min ((int) pos, count - 2);
            t.fraction = std::min (pos - t.index, 1.0);
            t.beyondTop = pos > count - 1 ? -0.125 * (pos - (count - 1)) : 0.0;
            return t;
        };
        formantTaps[(size_t) d] = tapAt (d / 0.8);
        sourceTaps[(size_t) d] = tapAt (d / 1.3);
    }
    std::vector<double> whole ((size_t) count, -1.0), single ((size_t) count, -1.0);
    zembrit::resynth::formantGains (envelope.data(), formantTaps.data(), sourceTaps.data(), 1, count - 2, whole.data());
    for (int d = 1; d <= count - 2; ++d)
        zembrit::resynth::formantGains (envelope.data(), formantTaps.data(), sourceTaps.data(), d, d, single.data());
    EXPECT_EQ (whole.front(), -1.0);
    EXPECT_EQ (whole.back(), -1.0);
    int limited = 0;
    for (int d = 1; d <= count - 2; ++d)
    {
        ASSERT_EQ (whole[(size_t) d], single[(size_t) d]) << d;
        ASSERT_GE (whole[(size_t) d], std::exp (-2.76) * (1.0 - 1e-15));
        ASSERT_LE (whole[(size_t) d], std::exp (2.07) * (1.0 + 1e-15));
        limited += std::abs (whole[(size_t) d] - std::exp (2.07)) < 1e-12 || std::abs (whole[(size_t) d] - std::exp (-2.76)) < 1e-12;
    }
    EXPECT_GT (limited, 0);
}
