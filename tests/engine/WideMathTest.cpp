#include "core/CpuFeatures.h"
#include "engine/EngineMath.h"
#include "engine/WideMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** Values across every branch of the tanh and the exponential: near zero either side of the
    series' edge, signed zeros, the saturated ends and the clamps of the exponent. */
std::vector<float> probeValues()
{
    std::vector<float> v { 0.0f, -0.0f, 0.2499999f, 0.25f, -0.25f, 1e-20f, -1e-20f, 9.0f, -9.0f, 50.0f, -50.0f,
                           87.0f, -87.0f, 88.5f, -100.0f, 0.6931472f, -0.6931472f };
    std::mt19937 generator (17);

    for (int i = 0; i < 4000; ++i)
    {
        const auto u = (float) (generator() * (1.0 / 4294967296.0));
        const float scales[] { 0.3f, 3.0f, 30.0f, 120.0f };
        v.push_back ((2.0f * u - 1.0f) * scales[i % 4]);
    }

    v.resize (v.size() - v.size() % 8 + 5); // a tail the wide path leaves to the narrow one
    return v;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (WideMath, EightWideBlocksGiveTheFourWideBits)
{
    if (! zembrit::processorHasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";

    const auto input = probeValues();
    const int count = (int) input.size();

    auto narrowTanh = input, wideTanh = input;
    zembrit::fastTanhBlock (narrowTanh.data(), count);
    const int done = zembrit::widemath::tanhBlockAvx2 (wideTanh.data(), count);
    zembrit::fastTanhBlock (wideTanh.data() + done, count - done);
    EXPECT_EQ (done, count - count % 8);
    EXPECT_TRUE (sameBits (narrowTanh, wideTanh));

    std::vector<float> narrowExp (input.size()), wideExp (input.size());
    for (int i = 0; i + 4 <= count; i += 4)
        _mm_storeu_ps (narrowExp.data() + i, zembrit::expOfFloats (_mm_loadu_ps (input.data() + i)));
    const int wideDone = zembrit::widemath::expBlockAvx2 (input.data(), wideExp.data(), count);
    for (int i = wideDone; i + 4 <= count; i += 4)
        _mm_storeu_ps (wideExp.data() + i, zembrit::expOfFloats (_mm_loadu_ps (input.data() + i)));
    EXPECT_EQ (wideDone, count - count % 8);
    EXPECT_TRUE (sameBits (narrowExp, wideExp));
}

TEST (WideMath, LevelDecibelsGiveTheLibraryBits)
{
    std::vector<double> levels { 1.0, 1.0e-9, 1.0e-9 + 1.0e-17, 0.1, 10.0, 2.0, 0.5, 1.0 + 1.0e-15, 1.0 - 1.0e-16,
                                 0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                 1.0e-320 };
    std::mt19937 generator (23);

    // Levels across the follower's range, a logarithm apart.
    for (int i = 0; i < 20000; ++i)
        levels.push_back (std::pow (10.0, -9.0 + 10.0 * (generator() * (1.0 / 4294967296.0))));

    // Levels whose decibels fall as near as a double allows to the edge between two floats,
    // where a result off by a unit in the last place of a double would round the other way.
    for (int i = 0; i < 2000; ++i)
    {
        const auto f = (float) (-180.0 + 186.0 * (generator() * (1.0 / 4294967296.0)));
        const auto edge = 0.5 * ((double) f + (double) std::nextafter (f, 1000.0f));
        levels.push_back (std::pow (10.0, edge / 20.0));
    }

    levels.push_back (0.3); // an odd count: the last one alone

    std::vector<float> expected (levels.size()), got (levels.size());
    for (size_t i = 0; i < levels.size(); ++i)
        expected[i] = (float) (20.0 * std::log10 (levels[i]));

    zembrit::decibelsOfLevels (levels.data(), got.data(), (int) levels.size());

    for (size_t i = 0; i < levels.size(); ++i)
        ASSERT_EQ (std::memcmp (&expected[i], &got[i], sizeof (float)), 0) << i << " " << levels[i] << " " << expected[i] << " " << got[i];
}

TEST (WideMath, DriveShapeGivesTheFourWideBits)
{
    if (! zembrit::processorHasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";

    // Signals of both signs and every size, drives off, fading in and full, several mixes.
    const int count = 203;
    std::mt19937 generator (29);
    const auto uniform = [&generator] { return (float) (generator() * (1.0 / 4294967296.0)); };
    std::vector<float> emphasised (count), gainsPositive (count), gainsNegative (count), normsPositive (count),
        normsNegative (count), drives (count), mixes (count), reference (count);
    const float driveValues[] { 0.0f, 0.0005f, 0.001f, 0.01f, 0.0199f, 0.02f, 0.4f, 1.0f };

    for (int i = 0; i < count; ++i)
    {
        emphasised[(size_t) i] = (2.0f * uniform() - 1.0f) * (i % 3 == 0 ? 0.1f : 1.5f);
        const float d = driveValues[(i / 3) % 8];
        drives[(size_t) i] = d;
        gainsPositive[(size_t) i] = 1.0f + 18.0f * d * d;
        gainsNegative[(size_t) i] = 1.0f + 54.0f * d * d;
        normsPositive[(size_t) i] = 1.0f / std::tanh (gainsPositive[(size_t) i]);
        normsNegative[(size_t) i] = 1.0f / std::tanh (gainsNegative[(size_t) i]);
        mixes[(size_t) i] = i % 5 == 0 ? 1.0f : uniform();
        reference[(size_t) i] = 2.0f * uniform() - 1.0f;
    }

    // The four-wide form: the gain by sign, the block tanh, then the selections one by one.
    std::vector<float> shaped (count), expected (count);
    for (int i = 0; i < count; ++i)
        shaped[(size_t) i] = (emphasised[(size_t) i] >= 0.0f ? gainsPositive[(size_t) i] : gainsNegative[(size_t) i]) * emphasised[(size_t) i];
    zembrit::fastTanhBlock (shaped.data(), count - count % 4);
    for (int i = 0; i < count; ++i)
    {
        const auto y = emphasised[(size_t) i], d = drives[(size_t) i], r = reference[(size_t) i];
        const auto full = shaped[(size_t) i] * (y >= 0.0f ? normsPositive[(size_t) i] : normsNegative[(size_t) i]);
        const auto faded = y + (full - y) * (d - 0.001f) / 0.019f;
        const auto out = d >= 0.001f ? (d < 0.02f ? faded : full) : y;
        expected[(size_t) i] = r + (out - r) * mixes[(size_t) i];
    }

    std::vector<float> got (count, 0.0f);
    const int done = zembrit::widemath::driveShapeAvx2 ({ emphasised.data(), gainsPositive.data(), gainsNegative.data(),
                                                          normsPositive.data(), normsNegative.data(), drives.data(),
                                                          mixes.data(), reference.data(), got.data(), count });
    ASSERT_EQ (done, count - count % 8);
    expected.resize ((size_t) done);
    got.resize ((size_t) done);
    EXPECT_TRUE (sameBits (expected, got));
}

TEST (WideMath, SaturatorShapeGivesTheFourWideBits)
{
    if (! zembrit::processorHasAvx2())
        GTEST_SKIP() << "no AVX2 on this processor";

    // Samples of both signs, arguments across the exponential's range, drives off and on; once
    // with ramps that move at every sample and no make-up, once settled with a make-up gain,
    // where only the tables' first entries count and the rest hold values that would show if
    // they were read.
    const int count = 141;

    for (const bool settled : { false, true })
    {
        std::mt19937 generator (31);
        const auto uniform = [&generator] { return (float) (generator() * (1.0 / 4294967296.0)); };
        std::vector<float> lifted (count), arguments (count), drives (count), shapes (count), norms (count), mixes (count), samples (count);

        for (int i = 0; i < count; ++i)
        {
            lifted[(size_t) i] = 2.0f * uniform() - 1.0f;
            drives[(size_t) i] = i % 7 == 0 ? 0.0005f : uniform();
            shapes[(size_t) i] = 14.0f * drives[(size_t) i] + 1.0f;
            norms[(size_t) i] = 2.0f / std::max (0.001f, 1.0f - std::exp (-shapes[(size_t) i]));
            mixes[(size_t) i] = i % 4 == 0 ? 1.0f : uniform();
            samples[(size_t) i] = 2.0f * uniform() - 1.0f;
        }

        const auto at = [settled] (const std::vector<float>& table, int i) { return table[(size_t) (settled ? 0 : i)]; };
        const float makeup = settled ? 0.63f : 1.0f;
        if (settled)
            drives[0] = 0.6f, shapes[0] = 14.0f * 0.6f + 1.0f, norms[0] = 2.0f / (1.0f - std::exp (-shapes[0])), mixes[0] = 0.7f;

        for (int i = 0; i < count; ++i)
        {
            const auto z = at (shapes, i) * lifted[(size_t) i];
            arguments[(size_t) i] = z >= 0.0f ? -z : 1.3f * z;
        }

        std::vector<float> exponentials (count), expected = samples;
        for (int i = 0; i + 4 <= count; i += 4)
            _mm_storeu_ps (exponentials.data() + i, zembrit::expOfFloats (_mm_loadu_ps (arguments.data() + i)));
        for (int i = 0; i < count; ++i)
        {
            auto y = lifted[(size_t) i];
            const auto e = at (drives, i);
            if (e >= 0.001f)
            {
                const auto z = at (shapes, i) * y;
                const auto shaped = z >= 0.0f ? 1.0f - exponentials[(size_t) i] : -0.7f * (1.0f - exponentials[(size_t) i]);
                y = y + e * (at (norms, i) * shaped - y);
            }
            expected[(size_t) i] = (expected[(size_t) i] + (y - expected[(size_t) i]) * at (mixes, i)) * makeup;
        }

        auto got = samples;
        const int done = zembrit::widemath::saturatorShapeAvx2 ({ lifted.data(), arguments.data(), drives.data(), shapes.data(),
                                                                  norms.data(), mixes.data(), got.data(), count, settled, makeup });
        ASSERT_EQ (done, count - count % 8);
        expected.resize ((size_t) done);
        got.resize ((size_t) done);
        EXPECT_TRUE (sameBits (expected, got)) << (settled ? "settled" : "moving");
    }
}
