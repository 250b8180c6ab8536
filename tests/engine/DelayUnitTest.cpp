#include "engine/DelayUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <memory>

using namespace enginetest;

namespace
{
struct DelayRun
{
    std::vector<float> left, right;
};

/** Runs a delay that has settled on silence (its time glide is 250 ms) over an input that
    starts at sample 0; mono when right is empty. */
DelayRun runDelay (double fs, double bpm, const DelaySettings& settings, std::vector<float> left, std::vector<float> right)
{
    DelayUnit delay;
    delay.prepare (fs, 1.0f, bpm);
    const int channels = right.empty() ? 1 : 2;
    const auto whole = (left.size() + blockSize - 1) / blockSize * blockSize;
    left.resize (whole, 0.0f);

    if (channels > 1)
        right.resize (whole, 0.0f);

    juce::AudioBuffer<float> block (channels, blockSize);

    for (int b = 0; b < (int) (0.3 * fs) / blockSize; ++b)
    {
        block.clear();
        delay.process (block, 1.0f, bpm, settings);
    }

    for (int start = 0; start < (int) left.size(); start += blockSize)
    {
        std::vector<float>* io[2] = { &left, &right };

        for (int c = 0; c < channels; ++c)
            block.copyFrom (c, 0, io[c]->data() + start, blockSize);

        delay.process (block, 1.0f, bpm, settings);

        for (int c = 0; c < channels; ++c)
            std::copy (block.getReadPointer (c), block.getReadPointer (c) + blockSize, io[c]->begin() + start);
    }

    return { left, right };
}

std::vector<float> click (int length, float level = 0.01f)
{
    std::vector<float> x ((size_t) length, 0.0f);
    x[0] = level;
    return x;
}

DelaySettings wideBand (float feedback)
{
    DelaySettings s;
    s.feedback = feedback;
    s.hpHz = 20.0f;
    s.lpHz = 20000.0f;
    return s;
}
} // namespace

TEST (DelayUnit, FirstEchoLandsOnTheDelayTime)
{
    struct Case { double sampleRate, bpm; bool sync; float division, timeMs; int expected; };
    const Case cases[] = {
        { 48000.0, 120.0, true, 0.75f, 0.0f, 18000 },    // "1/8." at 120 bpm: 0.375 s
        { 48000.0, 10.0, true, 0.25f, 0.0f, 36000 },     // 10 bpm counts as 20
        { 48000.0, 1200.0, true, 0.75f, 0.0f, 2162 },    // 1200 bpm counts as 999: 2162.16 samples
        { 48000.0, 120.0, false, 0.75f, 2000.0f, 96000 }, // the longest the lines allow
        { 48000.0, 120.0, false, 0.75f, 5000.0f, 96000 },
        { 44100.0, 120.0, false, 0.75f, 375.0f, 16537 },  // 16537.5 samples
        { 48000.0, 120.0, false, 0.75f, 0.01f, 1 },       // never below one sample
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sync " << c.sync << " division " << c.division << " bpm " << c.bpm << " time " << c.timeMs);
        DelaySettings s;
        s.sync = c.sync;
        s.divisionFactor = c.division;
        s.timeMs = c.timeMs;
        s.feedback = 0.0f;
        const auto length = c.expected + 2048;
        const auto run = runDelay (c.sampleRate, c.bpm, s, click (length), click (length));
        // The dry part is scaled by cos (pi / 2), which is not exactly 0 in floating point.
        EXPECT_EQ (firstAbove (run.left, 1e-12f), c.expected);
        EXPECT_EQ (firstAbove (run.right, 1e-12f), c.expected);
    }
}

TEST (DelayUnit, EchoesAlternateBetweenTheChannels)
{
    // The first echo comes from line A (left 1, right 0.8), the second from line B
    // (left 0.8, right 1) at the feedback gain.
    const int t = 18000, window = 1500;
    const auto run = runDelay (48000.0, 120.0, wideBand (0.5f), click (3 * t), click (3 * t));

    const auto firstL = energy (run.left, t, window), firstR = energy (run.right, t, window);
    const auto secondL = energy (run.left, 2 * t, window), secondR = energy (run.right, 2 * t, window);
    EXPECT_NEAR (firstR / firstL, 0.64, 0.01);
    EXPECT_NEAR (secondL / secondR, 0.64, 0.01);
    EXPECT_NEAR (secondR / firstL, 0.25, 0.01);
}

TEST (DelayUnit, MonoSendTakesBothLinesAtNinetyPercent)
{
    const int t = 18000, window = 1500;
    const auto stereo = runDelay (48000.0, 120.0, wideBand (0.5f), click (3 * t), click (3 * t));
    const auto mono = runDelay (48000.0, 120.0, wideBand (0.5f), click (3 * t), {});

    EXPECT_NEAR (energy (mono.left, t, window) / energy (stereo.left, t, window), 0.81, 0.01);
    // The second echo: 0.9 x b against 0.8 x b on the left.
    EXPECT_NEAR (energy (mono.left, 2 * t, window) / energy (stereo.left, 2 * t, window), 0.81 / 0.64, 0.02);
}

TEST (DelayUnit, BandLimitsTheEchoes)
{
    DelaySettings s;
    s.feedback = 0.0f;
    s.hpHz = 1000.0f;
    s.lpHz = 2000.0f;
    const int t = 18000;
    const auto run = runDelay (48000.0, 120.0, s, click (t + 16384, 0.001f), click (t + 16384, 0.001f));
    const std::vector<float> echo (run.left.begin() + t, run.left.end());

    const auto inBand = responseDb (echo, 48000.0, 1400.0);
    EXPECT_LT (responseDb (echo, 48000.0, 120.0), inBand - 60.0);
    EXPECT_LT (responseDb (echo, 48000.0, 10000.0), inBand - 60.0);
}

TEST (DelayUnit, FeedbackStaysBoundedAndAboveOneActsAsTheMaximum)
{
    const double fs = 48000.0;
    auto loud = noise (96000, 17);
    loud.resize (96000 + 192000, 0.0f); // 2 s of full-scale noise, then 4 s of silence
    auto s = wideBand (1.2f);
    const auto over = runDelay (fs, 120.0, s, loud, loud);
    s.feedback = 0.99f;
    const auto most = runDelay (fs, 120.0, s, loud, loud);

    EXPECT_TRUE (sameBits (over.left, most.left));
    EXPECT_TRUE (sameBits (over.right, most.right));

    float peak = 0.0f;

    for (auto x : over.left)
    {
        ASSERT_TRUE (std::isfinite (x));
        peak = std::max (peak, std::abs (x));
    }

    EXPECT_LT (peak, 8.0f);
    // After the input stops, the tail fades instead of building up.
    EXPECT_LT (energy (over.left, 96000 + 144000, 48000), energy (over.left, 96000, 48000));
}

TEST (DelayUnit, EmptiedDelayRestsAndAnswersLikeAFreshOne)
{
    // After a burst and enough silence for every state to die away, the delay skips its work;
    // what it then gives for a click must be what a fresh delay gives.
    const double fs = 48000.0;
    DelaySettings s;
    s.feedback = 0.0f;
    auto resting = std::make_unique<DelayUnit>(), fresh = std::make_unique<DelayUnit>();
    resting->prepare (fs, 1.0f, 120.0);
    fresh->prepare (fs, 1.0f, 120.0);
    juce::AudioBuffer<float> block (2, blockSize);
    const auto burst = noise (4800, 9);

    for (int b = 0; b < (int) (7.0 * fs) / blockSize; ++b)
    {
        block.clear();

        if (b < 4800 / blockSize)
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, burst.data() + b * blockSize, blockSize);

        resting->process (block, 1.0f, 120.0, s);

        if (b < 5)
        {
            block.clear();
            fresh->process (block, 1.0f, 120.0, s);
        }
    }

    EXPECT_TRUE (resting->atRest);

    std::vector<float> restingOut, freshOut;

    for (int b = 0; b < 20000 / blockSize; ++b)
    {
        for (auto* unit : { resting.get(), fresh.get() })
        {
            block.clear();

            if (b == 0)
                block.setSample (0, 0, 0.5f), block.setSample (1, 0, 0.5f);

            unit->process (block, 1.0f, 120.0, s);
            auto& out = unit == resting.get() ? restingOut : freshOut;
            out.insert (out.end(), block.getReadPointer (1), block.getReadPointer (1) + blockSize);
        }
    }

    EXPECT_FALSE (resting->atRest);
    EXPECT_EQ (firstAbove (restingOut, 1e-12f), 18000);
    // Only the values below 1e-30 that the rest cleared may differ.
    EXPECT_LT (residualDb (restingOut, freshOut, 0, (int) freshOut.size()), -300.0);
}
