#include "engine/GlideFilter.h"

#include "engine/EngineMath.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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

namespace
{
/** The track filter as it was, one sample of each channel at a time through the sections. */
void referenceTrackFilter (GlideFilter& filter, float* left, float* right, int count,
                       const TrackFilterLockEvents& events, float lpTarget, float hpTarget) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // Works on a copy: the sample stores could otherwise alias the filter's float fields and
    // force them to be reloaded at every sample.
    auto f = filter;
    int nextEvent = 0;

    // Silence through empty sections stays silence: only the cutoffs keep gliding.
    const bool silent = zembrit::isSilent (left, count) && zembrit::isSilent (right, count) && f.stateIsEmpty();

    if (silent)
        for (auto& channel : f.state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    for (int j = 0; j < count; ++j)
    {
        // A lock takes over at its own sample, not at the next 16-sample step.
        for (; nextEvent < events.count && events.events[nextEvent].offset <= j; ++nextEvent)
        {
            f.lpLock = events.events[nextEvent].values[0];
            f.hpLock = events.events[nextEvent].values[1];
            f.retargetCountdown = 0;
        }

        if (f.retargetCountdown-- <= 1)
        {
            f.retargetCountdown = 16;

            if (f.glide (f.lpHz, f.clampCutoff (std::isnan (f.lpLock) ? lpTarget : f.lpLock)))
                f.updateLowPass();

            if (f.glide (f.hpHz, f.clampCutoff (std::isnan (f.hpLock) ? hpTarget : f.hpLock)))
                f.updateHighPass();
        }

        if (silent)
            continue;

        left[j] = f.tick (f.state[0], left[j]);

        if (right != nullptr)
            right[j] = f.tick (f.state[1], right[j]);
    }

    filter = f;
}
} // namespace

TEST (GlideFilter, StereoStretchesMatchThePerSampleFilter)
{
    // Locks at odd offsets (two in one block, one at sample 0), gliding cutoffs, a mono block,
    // silent blocks and block lengths that cut the 16-sample steps anywhere.
    const auto input = noise (30000, 8);
    GlideFilter a, b;
    a.prepare (9000.0f, 40.0f, 48000.0);
    b.prepare (9000.0f, 40.0f, 48000.0);
    const float none = GlideFilter::noLock;
    struct Step { int length; int lockAt; float lp, hp; int lockAt2; bool mono, silent; };
    const Step steps[] {
        { 64, -1, none, none, -1, false, false }, { 1, 0, 3000.0f, none, -1, false, false },
        { 700, 17, none, 400.0f, 333, false, false }, { 33, -1, none, none, -1, true, false },
        { 4096, 0, none, none, 2000, false, false }, { 512, -1, none, none, -1, false, true },
        { 129, 5, 200.0f, 5000.0f, -1, false, false }, { 2000, 1999, none, none, -1, false, false },
    };
    int read = 0;
    float worst = 0.0f, peak = 0.0f;
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& step : steps)
        {
            TrackFilterLockEvents events;
            if (step.lockAt >= 0)
                events.add (step.lockAt, { step.lp, step.hp });
            if (step.lockAt2 >= 0)
                events.add (step.lockAt2, { 12000.0f, none });
            std::vector<float> l ((size_t) step.length), r ((size_t) step.length);
            for (size_t i = 0; i < l.size(); ++i, ++read)
            {
                l[i] = step.silent ? 0.0f : input[(size_t) (read % 30000)];
                r[i] = step.silent ? 0.0f : 0.7f * input[(size_t) ((read + 5) % 30000)];
            }
            auto l2 = l, r2 = r;
            applyTrackFilter (a, l.data(), step.mono ? nullptr : r.data(), step.length, events, 7000.0f, 60.0f);
            referenceTrackFilter (b, l2.data(), step.mono ? nullptr : r2.data(), step.length, events, 7000.0f, 60.0f);
            for (size_t i = 0; i < l.size(); ++i)
            {
                peak = std::max ({ peak, std::abs (l2[i]), std::abs (r2[i]) });
                worst = std::max ({ worst, std::abs (l[i] - l2[i]), std::abs (r[i] - r2[i]) });
            }
            ASSERT_EQ (a.lpHz, b.lpHz);
            ASSERT_EQ (a.hpHz, b.hpHz);
            ASSERT_EQ (a.retargetCountdown, b.retargetCountdown);
        }
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (worst, 1.0e-6f * peak);
}

TEST (GlideFilter, TwoSlotsTogetherGiveTheBitsOfTwoSeparateRuns)
{
    // Two filters with different targets, locks at different offsets (so that their stretches
    // change at different samples), blocks that cut the plans anywhere, and blocks where one
    // slot is silent.
    const auto input = noise (30000, 9);
    GlideFilter together[2], alone[2];
    together[0].prepare (9000.0f, 40.0f, 48000.0);
    together[1].prepare (2500.0f, 300.0f, 48000.0);
    alone[0] = together[0];
    alone[1] = together[1];
    const float none = GlideFilter::noLock;
    struct Step { int length; int lockA, lockB; float lp, hp; bool silentA, silentB; };
    const Step steps[] {
        { 64, -1, 7, 1200.0f, none, false, false }, { 1, 0, 0, none, 900.0f, false, false },
        { 700, 17, 333, none, 400.0f, false, false }, { 64, -1, -1, none, none, true, false },
        { 4096, 0, 2001, 600.0f, 80.0f, false, false }, { 128, 3, -1, none, none, false, true },
        { 129, 5, 64, 200.0f, 5000.0f, false, false }, { 63, 62, 1, none, none, false, false },
    };
    int read = 0;
    float peak = 0.0f;

    for (int pass = 0; pass < 2; ++pass)
        for (const auto& step : steps)
        {
            TrackFilterLockEvents events[2];
            if (step.lockA >= 0)
                events[0].add (step.lockA, { step.lp, step.hp });
            if (step.lockB >= 0)
                events[1].add (step.lockB, { step.hp * 2.0f, step.lp });

            std::array<std::vector<float>, 4> x;
            for (size_t c = 0; c < 4; ++c)
            {
                const bool silent = c < 2 ? step.silentA : step.silentB;
                x[c].resize ((size_t) step.length);
                for (int i = 0; i < step.length; ++i)
                    x[c][(size_t) i] = silent ? 0.0f : (0.4f + 0.2f * (float) c) * input[((size_t) (read + i) + 7 * c) % 30000];
            }
            read += step.length;
            auto y = x;

            const float lpB = pass == 0 ? 2500.0f : 11000.0f; // the second pass glides slot B
            applyTrackFilterPair ({ &together[0], x[0].data(), x[1].data(), &events[0], 7000.0f, 60.0f },
                                  { &together[1], x[2].data(), x[3].data(), &events[1], lpB, 300.0f }, step.length);
            applyTrackFilter (alone[0], y[0].data(), y[1].data(), step.length, events[0], 7000.0f, 60.0f);
            applyTrackFilter (alone[1], y[2].data(), y[3].data(), step.length, events[1], lpB, 300.0f);

            for (size_t c = 0; c < 4; ++c)
                for (int i = 0; i < step.length; ++i)
                {
                    ASSERT_EQ (x[c][(size_t) i], y[c][(size_t) i]) << "channel " << c << " sample " << i;
                    peak = std::max (peak, std::abs (y[c][(size_t) i]));
                }

            for (int k = 0; k < 2; ++k)
            {
                ASSERT_EQ (together[k].lpHz, alone[k].lpHz);
                ASSERT_EQ (together[k].hpHz, alone[k].hpHz);
                ASSERT_EQ (together[k].retargetCountdown, alone[k].retargetCountdown);
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 8; ++s)
                        ASSERT_EQ (together[k].state[c][s], alone[k].state[c][s]);
            }
        }

    EXPECT_GT (peak, 0.05f);
}

TEST (GlideFilter, FourSlotsTogetherGiveTheBitsOfFourSeparateRuns)
{
    // Four filters with targets and locks of their own (stretches that change at different
    // samples in each), blocks that cut the plans anywhere, and a block where one slot is silent.
    const auto input = noise (30000, 10);
    GlideFilter together[4], alone[4];
    const float starts[4][2] { { 9000.0f, 40.0f }, { 2500.0f, 300.0f }, { 15000.0f, 20.0f }, { 700.0f, 90.0f } };
    for (int k = 0; k < 4; ++k)
    {
        together[k].prepare (starts[k][0], starts[k][1], 48000.0);
        alone[k] = together[k];
    }
    struct Step { int length; int lockAt[4]; bool silentSlot2; };
    const Step steps[] {
        { 64, { -1, 7, 30, -1 }, false }, { 1, { 0, 0, -1, 0 }, false }, { 700, { 17, 333, 5, 699 }, false },
        { 64, { -1, -1, -1, -1 }, true }, { 4096, { 0, 2001, 64, 9 }, false }, { 63, { 62, 1, -1, 31 }, false },
    };
    int read = 0;

    for (int pass = 0; pass < 2; ++pass)
        for (const auto& step : steps)
        {
            TrackFilterLockEvents events[4];
            for (int k = 0; k < 4; ++k)
                if (step.lockAt[k] >= 0)
                    events[k].add (step.lockAt[k], { pass == 0 ? 1500.0f + 900.0f * (float) k : GlideFilter::noLock,
                                                     k % 2 == 0 ? 200.0f : GlideFilter::noLock });

            std::array<std::vector<float>, 8> x;
            for (size_t c = 0; c < 8; ++c)
                for (int i = 0; i < step.length; ++i)
                    x[c].push_back (step.silentSlot2 && c / 2 == 2 ? 0.0f : input[((size_t) (read + i) + 11 * c) % 30000]);
            read += step.length;
            auto y = x;

            TrackFilterBlock blocks[4];
            for (size_t k = 0; k < 4; ++k)
                blocks[k] = { &together[k], x[2 * k].data(), x[2 * k + 1].data(), &events[k], starts[k][0] * 0.8f, starts[k][1] };
            applyTrackFilterQuad (blocks, step.length);
            for (size_t k = 0; k < 4; ++k)
                applyTrackFilter (alone[k], y[2 * k].data(), y[2 * k + 1].data(), step.length, events[k], starts[k][0] * 0.8f, starts[k][1]);

            for (size_t c = 0; c < 8; ++c)
                for (size_t i = 0; i < (size_t) step.length; ++i)
                    ASSERT_EQ (x[c][i], y[c][i]) << "channel " << c << " sample " << i;
            for (int k = 0; k < 4; ++k)
            {
                ASSERT_EQ (together[k].lpHz, alone[k].lpHz);
                ASSERT_EQ (together[k].retargetCountdown, alone[k].retargetCountdown);
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 8; ++s)
                        ASSERT_EQ (together[k].state[c][s], alone[k].state[c][s]);
            }
        }
}
