#include "engine/Compressor.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
/** A square wave at a constant peak of -6.02 dB (0.5): the detector sees one steady level. */
std::vector<float> steadySquare (int length)
{
    std::vector<float> x ((size_t) length);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (i / 240) % 2 == 0 ? 0.5f : -0.5f;

    return x;
}
} // namespace

TEST (Compressor, SteadyLevelIsReducedFourToOneAboveItsThreshold)
{
    // Net gain = make-up(amount) - 3/4 of the level above -30 x amount dB, at -6.02 dB in.
    struct Case { float amount; double netDb; };
    const Case cases[] = {
        { 1.0f, 9.5 - 0.75 * (30.0 - 6.0206) },   // -8.48: the -8.5 dB of a full amount
        { 0.5f, 3.4 - 0.75 * (15.0 - 6.0206) },
        { 0.25f, 0.7 - 0.75 * (7.5 - 6.0206) },   // make-up halfway between 0.4 and 1.0
        { 0.1f, 0.0 },                             // threshold -3 dB: nothing to do
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount);
        Compressor comp;
        comp.prepare (48000.0);
        const auto input = steadySquare (96000);
        auto l = input, r = input;
        runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, c.amount); }, l, r);

        EXPECT_NEAR (toDb (std::abs (l.back() / input.back())), c.netDb, 0.01);
        EXPECT_NEAR (toDb (std::abs (r.back() / input.back())), c.netDb, 0.01);
        EXPECT_NEAR (comp.reductionMeter, comp.reduction, 0.01);
    }
}

TEST (Compressor, SettledZeroAmountLeavesTheBlockUntouched)
{
    Compressor comp;
    comp.prepare (48000.0);
    auto warm = steadySquare (9600), warmR = warm;
    runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, 1.0f); }, warm, warmR);
    EXPECT_GT (comp.reductionMeter, 1.0f);

    // The amount glides down over 30 ms; after that the compressor is out of the way.
    std::vector<float> ramp (1536, 0.5f), rampR = ramp;
    runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, 0.0f); }, ramp, rampR);

    const auto input = noise (4800);
    auto l = input, r = input;
    runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, 0.0f); }, l, r);
    EXPECT_TRUE (sameBits (l, input));
    EXPECT_TRUE (sameBits (r, input));
    EXPECT_EQ (comp.reductionMeter, 0.0f);
}

TEST (Compressor, PeakDetectorHoldsTenMillisecondsThenReleasesInTwo)
{
    const double fs = 44100.0; // 441 samples of hold
    Compressor comp;
    comp.prepare (fs);
    std::vector<float> l (2048, 0.0f);
    l[0] = 1.0f;
    comp.process (l.data(), nullptr, 1 + 441, 1.0f);
    EXPECT_EQ (comp.peak, 1.0f);

    comp.process (l.data() + 442, nullptr, 1, 1.0f);
    EXPECT_LT (comp.peak, 1.0f);

    comp.process (l.data() + 443, nullptr, 87, 1.0f); // 2 ms of release in all
    EXPECT_NEAR (comp.peak, std::exp (-88.0 / 88.2), 0.01);
}
