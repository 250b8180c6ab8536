#include "engine/FilterSections.h"
#include "engine/ReverbUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <memory>

using namespace enginetest;

namespace
{
ReverbSettings room (float size, float preDelayMs = 0.0f)
{
    ReverbSettings s;
    s.size = size;
    s.preDelayMs = preDelayMs;
    return s;
}

/** The left output for an input, after one silent block that puts a new unit to rest. */
std::vector<float> runReverb (ReverbUnit& reverb, const ReverbSettings& s, std::vector<float> left, std::vector<float>* right)
{
    std::vector<float> silence ((size_t) blockSize, 0.0f), silenceR = silence;
    reverb.process (silence.data(), silenceR.data(), blockSize, s);

    for (int start = 0; start + blockSize <= (int) left.size(); start += blockSize)
        reverb.process (left.data() + start, right != nullptr ? right->data() + start : nullptr, blockSize, s);

    return left;
}
} // namespace

TEST (ReverbUnit, GoesIdleOnceTheInputHasBeenSilentLongerThanItsTail)
{
    // The tail counts (0.1 x 70^size + 0.75) s of silence in whole blocks; the block that finds
    // more than that resets the unit.
    struct Case { float size; int idleBlock; };
    const Case cases[] = { { 0.0f, 639 }, { 1.0f, 5814 } }; // 0.85 s and 7.75 s at 48 kHz

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size);
        auto reverb = std::make_unique<ReverbUnit>();
        reverb->prepare (48000.0);
        const auto s = room (c.size);
        auto input = noise (12000, 4), inputR = input;
        runReverb (*reverb, s, input, &inputR);

        std::vector<float> l ((size_t) blockSize), r ((size_t) blockSize);
        int idleAt = -1;
        bool tailHeard = false;

        for (int block = 1; block <= c.idleBlock + 10 && idleAt < 0; ++block)
        {
            std::fill (l.begin(), l.end(), 0.0f);
            std::fill (r.begin(), r.end(), 0.0f);
            reverb->process (l.data(), r.data(), blockSize, s);
            tailHeard = tailHeard || rms (l, 0, blockSize) > 1e-4;

            if (reverb->idle)
                idleAt = block;
        }

        EXPECT_TRUE (tailHeard);
        EXPECT_EQ (idleAt, c.idleBlock);
        EXPECT_EQ (rms (l, 0, blockSize), 0.0);
    }
}

TEST (ReverbUnit, DecayTimeFollowsTheSize)
{
    // The level falls 60 dB in 0.1 x 70^size seconds. Measured below 500 Hz, where the damping
    // takes almost nothing per pass, on the backward-integrated energy between -5 and -35 dB.
    struct Case { float size; double seconds; };
    const Case cases[] = { { 0.2f, 0.2338 }, { 0.5f, 0.8367 }, { 0.8f, 2.9937 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "size " << c.size);
        auto reverb = std::make_unique<ReverbUnit>();
        reverb->prepare (48000.0);
        auto s = room (c.size);
        s.hpHz = 20.0f;
        s.lpHz = 20000.0f;
        const int length = (int) (c.seconds * 48000.0 * 1.5);
        std::vector<float> l ((size_t) length, 0.0f), r = l;
        l[0] = r[0] = 0.5f;
        auto out = runReverb (*reverb, s, l, &r);
        BiquadSection low[2];

        for (auto& section : low)
        {
            lowPassCoefficients (section, 48000.0, 500.0, 0.7071);
            processBiquad (section, out.data(), nullptr, (int) out.size());
        }

        std::vector<double> remaining (out.size() + 1, 0.0);

        for (int i = (int) out.size() - 1; i >= 0; --i)
            remaining[(size_t) i] = remaining[(size_t) i + 1] + (double) out[(size_t) i] * out[(size_t) i];

        auto crossing = [&] (double db)
        {
            for (size_t i = 0; i < out.size(); ++i)
                if (10.0 * std::log10 (remaining[i] / remaining[0]) < db)
                    return (double) i / 48000.0;

            return -1.0;
        };

        const auto rt60 = 2.0 * (crossing (-35.0) - crossing (-5.0));
        EXPECT_NEAR (rt60, c.seconds, 0.05 * c.seconds);
    }
}

TEST (ReverbUnit, PreDelayHoldsTheRoomBackFromItsFirstBlock)
{
    // The shortest line is 43.1 ms scaled by the size factor (0.7144 for size 0.58), about
    // 1478 samples plus up to 34 of modulation; the pre-delay adds to it. Starting from rest, the
    // pre-delay is at its target at once, so nothing comes out early.
    struct Case { float preDelayMs; int delaySamples; };
    const Case cases[] = { { 0.0f, 0 }, { 100.0f, 4800 }, { 250.0f, 12000 }, { 300.0f, 12000 } };
    std::vector<float> at250;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "pre-delay " << c.preDelayMs);
        auto reverb = std::make_unique<ReverbUnit>();
        reverb->prepare (48000.0);
        std::vector<float> l (24000, 0.0f), r = l;
        l[0] = r[0] = 0.5f;
        const auto out = runReverb (*reverb, room (0.58f, c.preDelayMs), l, &r);
        const auto onset = firstNonZero (out);
        EXPECT_GE (onset, c.delaySamples + 1470);
        EXPECT_LE (onset, c.delaySamples + 1515);

        if (c.preDelayMs == 250.0f)
        {
            at250 = out;
        }
        else if (c.preDelayMs > 250.0f)
        {
            EXPECT_TRUE (sameBits (out, at250));
        }
    }
}

TEST (ReverbUnit, MonoSendGetsTheMeanOfBothSides)
{
    auto stereo = std::make_unique<ReverbUnit>(), mono = std::make_unique<ReverbUnit>();
    stereo->prepare (48000.0);
    mono->prepare (48000.0);
    const auto input = noise (24000, 8);
    auto l = input, r = input, m = input;

    for (int start = 0; start < 24000; start += blockSize)
    {
        stereo->process (l.data() + start, r.data() + start, blockSize, room (0.58f));
        mono->process (m.data() + start, nullptr, blockSize, room (0.58f));
    }

    std::vector<float> mean (l.size());

    for (size_t i = 0; i < l.size(); ++i)
        mean[i] = 0.5f * (l[i] + r[i]);

    EXPECT_LT (residualDb (m, mean, 0, 24000), -100.0);
}
