#include "engine/GlideFilter.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace enginetest;

namespace
{
constexpr float none = std::numeric_limits<float>::quiet_NaN();

StereoProcess trackFilter (GlideFilter& f, float lp, float hp)
{
    return [&f, lp, hp] (float* l, float* r, int n)
    {
        TrackFilterLockEvents noEvents;
        applyTrackFilter (f, l, r, n, noEvents, lp, hp);
    };
}

/** The left output of a run with lock events at absolute sample positions. */
std::vector<float> runWithLocks (GlideFilter& f, const std::vector<float>& input, float lp, float hp,
                                 const std::vector<std::pair<int, std::pair<float, float>>>& locks)
{
    auto l = input, r = input;

    for (int start = 0; start < (int) input.size(); start += blockSize)
    {
        TrackFilterLockEvents events;

        for (auto& [at, values] : locks)
            if (at >= start && at < start + blockSize)
                events.add (at - start, { values.first, values.second });

        applyTrackFilter (f, l.data() + start, r.data() + start, blockSize, events, lp, hp);
    }

    return l;
}
} // namespace

TEST (GlideFilter, EachCutoffIsTwoButterworthSectionsSixDecibelsDown)
{
    struct Case { double sampleRate; float lp, hp; double measuredAt, expectedDb; };
    const Case cases[] = {
        { 48000.0, 1000.0f, 20.0f, 1000.0, -6.0206 },
        { 48000.0, 20000.0f, 500.0f, 500.0, -6.0206 },
        { 96000.0, 60000.0f, 20.0f, 47040.0, -6.0206 }, // 0.49 x rate
        { 48000.0, 5.0f, 5.0f, 10.0, -12.0412 },        // both run at 10 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "lp " << c.lp << " hp " << c.hp << " at " << c.sampleRate);
        GlideFilter f;
        f.prepare (c.lp, c.hp, c.sampleRate);
        const auto response = impulseResponse (trackFilter (f, c.lp, c.hp), 1 << 17);
        EXPECT_NEAR (responseDb (response, c.sampleRate, c.measuredAt), c.expectedDb, 0.05);
    }
}

TEST (GlideFilter, LockRetargetsAtItsOwnSampleThenGlidesAndPlainStepReturns)
{
    const double fs = 48000.0;
    const auto input = noise (48000, 3);
    const int lockAt = 3 * blockSize + 37, releaseAt = 24000 + 5;

    GlideFilter locked, plain, atLock;
    locked.prepare (20000.0f, 20.0f, fs);
    plain.prepare (20000.0f, 20.0f, fs);
    atLock.prepare (1000.0f, 20.0f, fs);

    const auto out = runWithLocks (locked, input, 20000.0f, 20.0f, { { lockAt, { 1000.0f, none } }, { releaseAt, { none, none } } });
    const auto plainOut = runWithLocks (plain, input, 20000.0f, 20.0f, {});
    const auto lockedRef = runWithLocks (atLock, input, 1000.0f, 20.0f, {});

    EXPECT_EQ (firstNonZero ([&] { auto d = out; for (size_t i = 0; i < d.size(); ++i) d[i] -= plainOut[i]; return d; }()), lockAt);
    // The 4 ms glide in log-frequency from 20 kHz needs about 32 ms to land on 1 kHz.
    EXPECT_GT (residualDb (out, lockedRef, lockAt + 720, 240), -40.0);
    EXPECT_LT (residualDb (out, lockedRef, lockAt + 2400, 9600), -70.0);
    EXPECT_LT (residualDb (out, plainOut, releaseAt + 2400, 9600), -70.0);
}

TEST (GlideFilter, BrokenStateIsReportedAndPrepareClearsIt)
{
    GlideFilter f;
    f.prepare (20000.0f, 20.0f, 48000.0);
    EXPECT_TRUE (f.hasFiniteState());

    std::vector<float> l { 1.0f, std::numeric_limits<float>::infinity(), 0.0f }, r (3, 0.0f);
    runStereo (trackFilter (f, 20000.0f, 20.0f), l, r);
    EXPECT_FALSE (f.hasFiniteState());

    f.prepare (20000.0f, 20.0f, 48000.0);
    EXPECT_TRUE (f.hasFiniteState());
}
