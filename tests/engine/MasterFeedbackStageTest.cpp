#include "engine/MasterFeedbackStage.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST (MasterFeedbackStage, EchoesMatchTheSampleBySampleReadThroughGlidesAndRingWraps)
{
    // The echo path one sample at a time as the stage defines it (no drive): both glides step
    // every sample, each read interpolates at its own place, and the ring takes the outputs
    // after each chunk. Settled chunks take a faster form that must give the same bits.
    struct Reference
    {
        std::vector<float> ring[2] { std::vector<float> (MasterFeedbackStage::ringLength, 0.0f),
                                     std::vector<float> (MasterFeedbackStage::ringLength, 0.0f) };
        int writePos = 0;
        float gain = 0.0f, delay = 0.0f;

        void process (float* left, float* right, int count, float feedback, float target, float gainStep, float delayStep)
        {
            constexpr int mask = MasterFeedbackStage::ringLength - 1;
            if (delay <= 0.0f)
                delay = target;

            for (int i = 0; i < count; ++i)
            {
                gain += (feedback - gain) * gainStep;
                delay += (target - delay) * delayStep;
                const auto d = delay < (float) (i + 1) ? (double) (i + 1) : (double) std::min (delay, 131038.0f);
                const auto p = writePos + i - d + 4.0 * MasterFeedbackStage::ringLength;
                const auto whole = std::floor (p);
                const auto k = (int) whole & mask, next = (k + 1) & mask;
                const auto f = (float) (p - whole);
                const auto g = 0.28f * gain;
                left[i] += g * (ring[0][(size_t) k] + (ring[0][(size_t) next] - ring[0][(size_t) k]) * f);
                right[i] += g * (ring[1][(size_t) k] + (ring[1][(size_t) next] - ring[1][(size_t) k]) * f);
            }

            for (int i = 0; i < count; ++i)
            {
                const auto k = (size_t) ((writePos + i) & mask);
                ring[0][k] = std::abs (left[i]) < 64.0f ? left[i] : 0.0f;
                ring[1][k] = std::abs (right[i]) < 64.0f ? right[i] : 0.0f;
            }

            writePos = (writePos + count) & mask;
        }
    };

    constexpr double sampleRate = 48000.0;
    const int length = 3 * MasterFeedbackStage::ringLength / 2; // the ring wraps on the way
    auto stage = std::make_unique<MasterFeedbackStage>();
    stage->prepare (sampleRate, 0.0f);
    auto reference = std::make_unique<Reference>();
    const auto gainStep = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    const auto delayStep = (float) (1.0 - std::exp (-1.0 / (0.015 * sampleRate)));
    const auto targetOf = [] (float buffer) { return std::clamp ((float) (std::pow (500.0, (double) buffer) * 0.001 * sampleRate), 32.0f, 131038.0f); };

    auto l = noise (length, 41), r = noise (length, 42);
    for (auto& x : l) x *= 0.3f;
    for (auto& x : r) x *= 0.3f;
    auto refL = l, refR = r;

    // Chunks of several lengths; the buffer time and the feedback move twice and then settle.
    const int chunks[] { 32, 7, 32, 32, 19, 32, 1, 32 };
    for (int start = 0, c = 0; start < length; ++c)
    {
        const int n = std::min (chunks[c % 8], length - start);
        const float buffer = start < 20000 ? 0.37f : start < 60000 ? 0.21f : 0.29f;
        const float feedback = start < 40000 ? 0.6f : 0.45f;
        stage->process (l.data() + start, r.data() + start, n, 0.0f, feedback, buffer);
        reference->process (refL.data() + start, refR.data() + start, n, feedback, targetOf (buffer), gainStep, delayStep);
        start += n;
    }

    EXPECT_TRUE (sameBits (l, refL));
    EXPECT_TRUE (sameBits (r, refR));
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
