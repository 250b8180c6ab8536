#include "engine/FilterSections.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
struct BiquadCase
{
    bool highPass;
    double sampleRate, corner, q;
    double measuredAt; // where the corner lands after clamping
};

const BiquadCase biquadCases[] = {
    { false, 48000.0, 1000.0, 0.7071, 1000.0 },
    { false, 44100.0, 5000.0, 0.7071, 5000.0 },
    { true, 96000.0, 200.0, 0.7071, 200.0 },
    { true, 48000.0, 600.0, 0.7071, 600.0 },
    { false, 48000.0, 30000.0, 0.7071, 21600.0 }, // above 0.45 x rate
    { true, 48000.0, 4.0, 0.7071, 10.0 },         // below 10 Hz
};
} // namespace

TEST (BiquadSection, ButterworthCornersAreThreeDecibelsDown)
{
    for (const auto& c : biquadCases)
    {
        BiquadSection section;

        if (c.highPass)
            highPassCoefficients (section, c.sampleRate, c.corner, c.q);
        else
            lowPassCoefficients (section, c.sampleRate, c.corner, c.q);

        const auto response = impulseResponse ([&] (float* l, float* r, int n) { processBiquad (section, l, r, n); }, 1 << 17);
        const auto passband = c.highPass ? std::min (c.measuredAt * 10.0, 0.4 * c.sampleRate) : c.measuredAt / 10.0;

        SCOPED_TRACE (testing::Message() << (c.highPass ? "high-pass " : "low-pass ") << c.corner << " Hz at " << c.sampleRate);
        EXPECT_NEAR (responseDb (response, c.sampleRate, c.measuredAt), -3.0103, 0.02);
        EXPECT_NEAR (responseDb (response, c.sampleRate, passband), 0.0, 0.1);
    }
}

TEST (BiquadSection, NewSectionAndMonoUseLeaveTheRightChannelAlone)
{
    BiquadSection identity;
    auto left = noise (256, 7), right = noise (256, 8);
    const auto leftIn = left, rightIn = right;
    processBiquad (identity, left.data(), right.data(), 256);
    EXPECT_TRUE (sameBits (left, leftIn));
    EXPECT_TRUE (sameBits (right, rightIn));

    BiquadSection low;
    lowPassCoefficients (low, 48000.0, 500.0, 0.7071);
    processBiquad (low, left.data(), nullptr, 256);
    EXPECT_FALSE (sameBits (left, leftIn));
    EXPECT_EQ (low.z1[1], 0.0);
    EXPECT_EQ (low.z2[1], 0.0);
}
