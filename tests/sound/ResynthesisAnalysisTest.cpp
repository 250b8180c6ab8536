#include "sound/ResynthesisAnalysis.h"

#include "ResynthesisFixtures.h"

#include <gtest/gtest.h>

using namespace zbtest::resynth;

namespace
{
int ms (double milliseconds) { return (int) std::lround (milliseconds * 0.001 * sampleRate); }
} // namespace

TEST (DetectOnsets, FindsTheAttacksOfTheFixture)
{
    struct Case
    {
        const char* name;
        std::vector<float> sound;
        std::vector<double> expectedSeconds;
    };

    auto clicks = [] (std::initializer_list<double> times, double seconds)
    {
        auto x = noise (seconds, 0.0005f, 1);
        addClicks (x, times);
        return x;
    };
    auto toneThenClick = []
    {
        auto x = voicedTone (1.0, 200.0, 800.0, 0.05f);
        addClicks (x, { 0.5 });
        return x;
    };

    const std::vector<Case> cases {
        { "clicks on near silence", clicks ({ 0.25, 0.75, 1.4 }, 2.0), { 0.25, 0.75, 1.4 } },
        // two attacks 30 ms apart count once
        { "close pair", clicks ({ 0.3, 0.33 }, 1.0), { 0.3 } },
        // a sound that starts long before its first attack gets its start as an onset
        { "late first attack", toneThenClick(), { 0.0, 0.5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto onsets = detectOnsets (c.sound.data(), (int) c.sound.size(), sampleRate);
        ASSERT_EQ (onsets.size(), c.expectedSeconds.size());
        for (size_t i = 0; i < onsets.size(); ++i)
        {
            // an onset lies a little before the attack (2 ms of lead), never after it
            const int expected = (int) (c.expectedSeconds[i] * sampleRate);
            EXPECT_LE (onsets[i], expected + ms (0.5)) << i;
            EXPECT_GE (onsets[i], expected - ms (4.0)) << i;
        }
    }

    const std::vector<float> silence ((size_t) sampleRate, 0.0f);
    EXPECT_TRUE (detectOnsets (silence.data(), (int) silence.size(), sampleRate).empty());
}

TEST (StretchWeights, SteadyPartsStretchAndAttacksDoNot)
{
    auto x = voicedTone (1.0, 200.0, 800.0, 0.05f);
    addClicks (x, { 0.5 });
    const auto onsets = detectOnsets (x.data(), (int) x.size(), sampleRate);
    ASSERT_EQ (onsets.size(), 2u);
    const auto w = stretchWeights (x.data(), (int) x.size(), onsets, sampleRate);
    ASSERT_EQ (w.size(), x.size());

    for (const int h : onsets)
    {
        // nothing from 1 ms before to 6 ms after an attack; the ramp back ends at 16 ms
        for (int i = std::max (h - ms (1.0) + 1, 0); i < h + ms (6.0); ++i)
            ASSERT_EQ (w[(size_t) i], 0.0) << "sample " << i << " of onset " << h;
        EXPECT_GT (w[(size_t) (h + ms (12.0))], 0.0);
    }

    // the steady tone between the attacks takes the stretch
    double steady = 0.0;
    for (int i = ms (150); i < ms (400); ++i)
        steady += w[(size_t) i];
    EXPECT_GT (steady / (ms (400) - ms (150)), 0.5);
    // the click itself is a change: just after its protected span the weight is low
    EXPECT_LT (w[(size_t) (onsets[1] + ms (8.0))], w[(size_t) ms (300)]);
}

TEST (BuildTimeMap, EverySegmentLastsStretchTimesAsLong)
{
    const int n = 4000;
    std::vector<double> ramp ((size_t) n);
    for (int i = 0; i < n; ++i)
        ramp[(size_t) i] = (i % 500) / 500.0; // includes weights of 0
    const std::vector<double> ones ((size_t) n, 1.0), zeros ((size_t) n, 0.0);

    struct Case
    {
        const char* name;
        const std::vector<double>& weights;
        std::vector<int> onsets;
        double stretch;
    };
    const std::vector<Case> cases {
        { "identity", ones, { 0, 1000 }, 1.0 },
        { "uniform double", ones, { 0, 1000, 3000 }, 2.0 },
        { "weighted double", ramp, { 0, 1000, 3000 }, 2.0 },
        { "weighted shrink", ramp, { 1700 }, 0.5 },
        { "weighted x10", ramp, {}, 10.0 },
        // rates cannot fall below 0.05 nor move where the weight is 0: the plain factor holds
        { "frozen shrink", zeros, { 2000 }, 0.25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto map = buildTimeMap (c.weights, c.onsets, n, c.stretch);
        ASSERT_EQ (map.forward.size(), (size_t) n + 1);
        EXPECT_EQ (map.outputLength(), (int) std::ceil (map.forward[(size_t) n]));
        EXPECT_NEAR (map.forward[(size_t) n], c.stretch * n, 1.0 * (c.onsets.size() + 1));

        std::vector<int> bounds { 0 };
        for (const int o : c.onsets)
            if (o > 0)
                bounds.push_back (o);
        bounds.push_back (n);
        for (size_t s = 0; s + 1 < bounds.size(); ++s)
            EXPECT_NEAR (map.forward[(size_t) bounds[s + 1]] - map.forward[(size_t) bounds[s]],
                         c.stretch * (bounds[s + 1] - bounds[s]), 1.0) << "segment " << s;

        // the inverse undoes the forward map
        for (int j = 0; j < map.outputLength(); j += 97)
        {
            const double in = map.inverse[(size_t) j];
            const int i = std::min ((int) in, n - 1);
            const double back = map.forward[(size_t) i] + (in - i) * (map.forward[(size_t) i + 1] - map.forward[(size_t) i]);
            ASSERT_NEAR (back, j, 1e-6) << "output sample " << j;
        }
    }

    const auto identity = buildTimeMap (ones, { 0 }, n, 1.0);
    for (int j = 0; j <= n; j += 250)
        EXPECT_DOUBLE_EQ (identity.inverse[(size_t) j], (double) j);

    // With weights the stretch goes to the weighty samples and the 0-weight ones keep speed 1.
    const auto weighted = buildTimeMap (ramp, {}, n, 2.0);
    EXPECT_DOUBLE_EQ (weighted.forward[1] - weighted.forward[0], 1.0);
    EXPECT_GT (weighted.forward[400] - weighted.forward[399], 2.0);

    const auto frozen = buildTimeMap (zeros, { 2000 }, n, 0.25);
    EXPECT_DOUBLE_EQ (frozen.forward[11] - frozen.forward[10], 0.25);
}
