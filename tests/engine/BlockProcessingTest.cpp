// The block callback as a whole: the wait for the background threads on the first offline
// block, and a steady state with all eight slots playing that allocates nothing.
#include "ClockTestHelpers.h"

#include "support/AllocationGuard.h"

#include <chrono>
#include <random>

using namespace zbtest;

namespace
{
class OfflineWait : public ::testing::Test
{
protected:
    ZembritProcessor p;
    juce::AudioBuffer<float> block { 2, 256 };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        p.prepareToPlay (48000.0, 256);
        // The requests the constructor made are served before the test begins.
        for (int i = 0; i < 500 && ! p.isLoaderIdle(); ++i)
            juce::Thread::sleep (2);
        ASSERT_TRUE (p.isLoaderIdle());
        p.offlineWaitLimits = { 30, 30, 2 };
    }

    void TearDown() override { p.loaderIdleEvent.signal(); }

    /** Runs one block and returns how long it took, in milliseconds. */
    double timedBlock()
    {
        const auto start = std::chrono::steady_clock::now();
        p.processBlock (block, midi);
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
};
} // namespace

TEST_F (OfflineWait, NothingPendingMeansTwoQuickRendererPassesAndNoWait)
{
    p.offlineWaitLimits = {}; // the real limits: this must not come near them
    EXPECT_LT (timedBlock(), 20.0);
    EXPECT_FALSE (p.offlineWaitDone);

    p.setNonRealtime (true);
    const int passes = p.renderPassCounter.load();
    EXPECT_LT (timedBlock(), 1000.0);
    EXPECT_TRUE (p.offlineWaitDone);
    EXPECT_GE (p.renderPassCounter.load(), passes + 2);
}

TEST_F (OfflineWait, ABusyLoaderIsWaitedForOnceWithinTheLimit)
{
    p.setNonRealtime (true);
    p.loaderIdleEvent.reset(); // as while a load is running

    const double first = timedBlock();
    EXPECT_GE (first, 28.0);
    EXPECT_LT (first, 1000.0);
    EXPECT_TRUE (p.offlineWaitDone);

    // Only the first offline block waits.
    EXPECT_LT (timedBlock(), 20.0);

    // A real-time block re-arms the wait for the next offline render.
    p.setNonRealtime (false);
    EXPECT_LT (timedBlock(), 20.0);
    EXPECT_FALSE (p.offlineWaitDone);
    p.setNonRealtime (true);
    EXPECT_GE (timedBlock(), 28.0);
}

TEST_F (OfflineWait, AStoppedRendererEndsTheWait)
{
    p.offlineWaitLimits = {};
    p.slotRenderer.signalThreadShouldExit();
    p.rendererWakeEvent.signal();
    ASSERT_TRUE (p.slotRenderer.stopThread (5000));

    p.setNonRealtime (true);
    EXPECT_LT (timedBlock(), 100.0);
    EXPECT_TRUE (p.offlineWaitDone);
}

//==============================================================================
namespace
{
/** Every slot busy: its own sound, a full pattern with ratchets, gates and locks of every kind
    the chain takes, and its effects on; slot 5 repeats, slot 6 loops, slot 7 tape-stops. */
void configureBusyKit (ZembritProcessor& p)
{
    std::mt19937 generator (5);
    auto uniform = [&] { return (float) (generator() / 4294967296.0); };

    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        const int channels = s % 2 == 0 ? 1 : 2;
        const int length = 6000 + 9000 * s;
        publishLoadedBuffer (p, s, makeBuffer (channels, length, 48000.0, [&] (int, int) { return uniform() - 0.5f; }));

        auto slotParameter = [&] (const char* id, float v) { setParameter (p, zembrit::slotParamId (id, s), v); };
        slotParameter ("eq", 1.0f);
        slotParameter ("drive", 0.4f);
        slotParameter ("delay", 0.3f);
        slotParameter ("reverb", 0.3f);
        slotParameter ("trkPan", s % 3 == 0 ? -0.4f : 0.3f);
        p.eqBlocks[(size_t) s].bandCount = 2;
        p.eqBlocks[(size_t) s].gain[0] = 3.0f;
        p.eqBlocks[(size_t) s].changeCounter.increment();
        p.driveBlocks[(size_t) s].trackWidth = 1.3f;

        p.activeSteps[(size_t) s] = 0xffffffffu;
        for (int j = 0; j < ZembritProcessor::numSteps; ++j)
        {
            p.stepRatchets[s][j] = 1 + (j + s) % 3;
            p.stepGates[s][j] = 1 + j % 2;
            p.stepPans[s][j] = uniform() - 0.5f;
            if (j % 4 == 1)
            {
                p.stepLocks[(int) StepLockKind::lp][s][j] = 3000.0f;
                p.stepLocks[(int) StepLockKind::level][s][j] = -10.0f;
                p.stepLocks[(int) StepLockKind::delay][s][j] = 0.8f;
                p.stepLocks[(int) StepLockKind::pitch][s][j] = 5.0f;
                p.stepLocks[(int) StepLockKind::time][s][j] = 7.0f;
                p.eqStepLocks[s][zembrit::eqLockBell1Gain][j] = -6.0f;
            }
            if (j % 8 == 2)
                p.stepCycles[s][j] = (3 << zembrit::cycleCountShift) | 0b011 | zembrit::cycleAutomationBit;
        }
    }

    setParameter (p, "shuffle", 0.4f);
    for (int s : { 5, 7 })
        setParameter (p, zembrit::slotParamId ("sliceMode", s), 1.0f);
    p.slotSlices[5].count = 8;
    for (int i = 0; i < 8; ++i)
        p.slotSlices[5].positions[i] = (float) i / 8.0f;
    setParameter (p, zembrit::slotParamId ("repeat", 5), 0.3f);
    setParameter (p, zembrit::slotParamId ("loopOn", 6), 1.0f);
    setParameter (p, zembrit::slotParamId ("loopEnd", 6), 0.5f);
    p.stepLocks[(int) StepLockKind::tapeStop][7][8] = 1.0f;
}
} // namespace

TEST (BlockProcessing, AllEightSlotsPlayWithoutAllocating)
{
    ZembritProcessor p;
    configureBusyKit (p);
    ProcessorRunner runner (p, 48000.0, 1024);

    // Warm-up: the first blocks take the buffers into the history and settle the units.
    runner.render (48000, 512);

    runner.guardAllocations = true;
    const auto out = runner.render (4 * 48000, std::vector<int> { 1024, 64, 1, 333, 512, 17 });
    runner.guardAllocations = false;

    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.05f);
    bool finite = true;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            finite = finite && std::isfinite (out.getSample (ch, i));
    EXPECT_TRUE (finite);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
        EXPECT_GT (p.triggerCounts[(size_t) s].load(), 0) << s;
}

TEST (BlockProcessing, RealtimeFmSlotsPlayWithoutAllocating)
{
    // FM notes overlapping on two slots, ratchets and gates, with envelopes on one: the block
    // renderer of the FM voice takes no memory either.
    ZembritProcessor p;
    configureBusyKit (p);
    for (const int s : { 2, 3 })
    {
        FmSettings settings;
        settings.index[1] = 2.0;
        settings.drop = 1.0;
        settings.coreWidth = s == 3 ? 0.5 : 0.0;
        publishLoadedBuffer (p, s, realtimeFmBuffer (settings));
    }
    for (auto* e : { &p.ampEnvelopes[3], &p.pitchEnvelopes[3] })
    {
        e->x[0].exchange (0.0f);
        e->y[0].exchange (0.3f);
        e->x[1].exchange (1.0f);
        e->y[1].exchange (0.8f);
        e->pointCount.exchange (2);
        e->enabled.exchange (true);
        e->changeCounter.increment();
    }
    ProcessorRunner runner (p, 48000.0, 1024);
    runner.render (48000, 512);

    runner.guardAllocations = true;
    const auto out = runner.render (2 * 48000, std::vector<int> { 1024, 64, 1, 333, 512, 17 });
    runner.guardAllocations = false;

    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.05f);
    EXPECT_GT (p.triggerCounts[2].load(), 0);
    EXPECT_GT (p.triggerCounts[3].load(), 0);
}

TEST (BlockProcessing, StepLocksReachTheChainStagesAtTheirStep)
{
    // A held 5 kHz tone from step 0; step 1 (sample 6,000) carries one lock, the empty step 2
    // (12,000) none. Step 1 plays a silent hit, so that the sends, which follow only steps
    // that play, take its lock too, and keep it past the empty step.
    struct Case
    {
        const char* name;
        StepLockKind kind;
        float lock;
        bool plainPass;
        bool silencedDuringStep;
        bool silencedAfterEmptyStep;
    };
    const Case cases[] {
        { "level", StepLockKind::level, -60.0f, false, true, false },
        { "low-pass", StepLockKind::lp, 100.0f, false, true, false },
        { "delay send takes the dry part", StepLockKind::delay, 1.0f, false, true, true },
        { "a plain pass ignores its locks", StepLockKind::level, -60.0f, true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZembritProcessor p;
        clearPatterns (p);
        publishLoadedBuffer (p, 0, sineBuffer (48000, 5000.0));
        p.activeSteps[0] = 0b11u;
        for (auto& v : p.stepVelocities[0][1])
            v = 0.0f;
        p.stepLocks[(int) c.kind][0][1] = c.lock;
        if (c.plainPass)
            p.stepCycles[0][1] = (2 << zembrit::cycleCountShift) | 0b10 | zembrit::cycleAutomationBit;

        ProcessorRunner runner (p, 48000.0, 512);
        const auto out = runner.render (18000, 512);
        const float before = peak (out, 3000, 2000);
        ASSERT_GT (before, 0.05f);
        const float during = peak (out, 7000, 4000) / before;
        if (c.silencedDuringStep)
            EXPECT_LT (during, 1e-3f);
        else
            EXPECT_NEAR (during, 1.0f, 0.01f);
        const float after = peak (out, 14000, 2000) / before;
        if (c.silencedAfterEmptyStep)
            EXPECT_LT (after, 1e-3f);
        else
            EXPECT_NEAR (after, 1.0f, 0.01f);
    }
}
