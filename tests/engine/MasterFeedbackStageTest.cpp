#include "engine/MasterFeedbackStage.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace enginetest;

namespace
{
/** Runs the stage in chunks of 32 with constant settings; mono when right is null. */
void runStage (MasterFeedbackStage& stage, std::vector<float>& left, std::vector<float>* right,
               float drive, float feedback, float buffer, int from = 0, int to = -1)
{
    if (to < 0)
        to = (int) left.size();

    for (int start = from; start < to; start += MasterFeedbackStage::maxChunk)
    {
        const auto n = std::min (MasterFeedbackStage::maxChunk, to - start);
        stage.process (left.data() + start, right != nullptr ? right->data() + start : nullptr, n, drive, feedback, buffer);
    }
}
} // namespace

TEST (MasterFeedbackStage, EchoComesBackAfterTheBufferTime)
{
    struct Case { double sampleRate; float buffer; int expected; };
    const Case cases[] = {
        { 48000.0, 0.0f, 48 },     // 1 ms
        { 22050.0, 0.0f, 32 },     // 22 samples is below the 32-sample minimum
        { 48000.0, 0.5f, 1073 },   // 500^0.5 ms = 1073.3 samples
        { 192000.0, 1.0f, 96000 }, // 500 ms
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "buffer " << c.buffer << " at " << c.sampleRate);
        auto stage = std::make_unique<MasterFeedbackStage>();
        stage->prepare (c.sampleRate, 0.0f);
        std::vector<float> l ((size_t) c.expected + 256, 0.0f), r = l;
        l[0] = r[0] = 1.0f;
        runStage (*stage, l, &r, 0.0f, 1.0f, c.buffer);
        EXPECT_EQ (firstNonZero (l, 1), c.expected);
        EXPECT_EQ (firstNonZero (r, 1), c.expected);
    }
}

TEST (MasterFeedbackStage, EchoGainIsTheFeedbackScaledBy028)
{
    auto stage = std::make_unique<MasterFeedbackStage>();
    stage->prepare (48000.0, 0.0f);
    std::vector<float> l (48000 + 256, 0.0f), r = l;
    l[48000] = r[48000] = 1.0f;
    runStage (*stage, l, &r, 0.0f, 0.5f, 0.0f); // one second for the gain to settle first

    // The float one-pole stalls a few parts in 1e5 short of its target.
    EXPECT_NEAR (l[48000 + 48] / 0.14f, 1.0f, 1e-4f);
    EXPECT_NEAR (l[48000 + 96] / 0.0196f, 1.0f, 2e-4f);
    EXPECT_NEAR (r[48000 + 144] / 0.002744f, 1.0f, 3e-4f);
}

TEST (MasterFeedbackStage, RingsAreWrittenWhileFeedbackIsOff)
{
    auto stage = std::make_unique<MasterFeedbackStage>();
    stage->prepare (48000.0, 0.0f);
    std::vector<float> l (2048, 0.0f), r = l;
    l[0] = r[0] = 1.0f;
    const auto input = l;

    runStage (*stage, l, &r, 0.0f, 0.0f, 0.5f, 0, 512);
    EXPECT_TRUE (sameBits (std::vector<float> (l.begin(), l.begin() + 512), std::vector<float> (input.begin(), input.begin() + 512)));

    runStage (*stage, l, &r, 0.0f, 1.0f, 0.5f, 512, 2048);
    EXPECT_EQ (firstNonZero (l, 1), 1073);
}

TEST (MasterFeedbackStage, BrokenSamplesActAsSilence)
{
    const auto reference = [] (float value)
    {
        auto stage = std::make_unique<MasterFeedbackStage>();
        stage->prepare (48000.0, 0.5f);
        auto l = noise (9600, 2), r = noise (9600, 3);

        for (auto& x : l) x *= 0.2f;
        for (auto& x : r) x *= 0.2f;

        l[100] = value;
        r[200] = value;
        runStage (*stage, l, &r, 0.5f, 0.7f, 0.2f);
        return std::make_pair (l, r);
    };

    const auto clean = reference (0.0f);

    for (float broken : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (broken);
        const auto out = reference (broken);
        EXPECT_TRUE (sameBits (out.first, clean.first));
        EXPECT_TRUE (sameBits (out.second, clean.second));
    }

    // A runaway sample passes once but is not fed back.
    auto stage = std::make_unique<MasterFeedbackStage>();
    stage->prepare (48000.0, 0.0f);
    std::vector<float> l (256, 0.0f);
    l[0] = 100.0f;
    runStage (*stage, l, nullptr, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ (l[0], 100.0f);
    EXPECT_EQ (firstNonZero (l, 1), -1);
}

TEST (MasterFeedbackStage, SaturatorSmallSignalGainFollowsTheDrive)
{
    // For a quiet tone the biased tanh has slope 1 - tanh(0.12)^2; the input gain 10^drive
    // over 10^0.3 and the output trim give 20 x drive - 6 + 2.86 dB below drive 0.3 and half of
    // the drive's rise above it; the anti-aliasing average costs cos(pi f / fs).
    struct Case { float drive; double expectedDb; };
    const Case cases[] = { { 0.0f, 0.0 }, { 0.3f, 2.8566 }, { 0.6f, 5.8566 }, { 1.0f, 9.8566 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "drive " << c.drive);
        auto stage = std::make_unique<MasterFeedbackStage>();
        stage->prepare (48000.0, c.drive);
        auto l = sine (48000, 48000.0, 1000.0, 0.001), r = l;
        const auto input = l;
        runStage (*stage, l, &r, c.drive, 0.0f, 0.0f);
        EXPECT_NEAR (toDb (toneAmplitude (l, 24000, 24000, 1000.0, 48000.0) / 0.001), c.expectedDb, 0.02);

        if (c.drive == 0.0f)
        {
            EXPECT_TRUE (sameBits (l, input));
        }
    }
}
