// The loop export's plan: loop length from the patterns and their cycles, the tails that fold
// into the loop's start, and the bounds on tempo and rendered length.
#include "ClockTestHelpers.h"
#include "engine/LoopRender.h"

using namespace zbtest;

namespace
{
/** A processor whose slots have no sound, no effects and 16-step patterns. */
std::unique_ptr<ZembritProcessor> quietKit()
{
    auto p = std::make_unique<ZembritProcessor>();
    // The sounds the constructor asked for arrive first, then go.
    for (int i = 0; i < 1000 && ! p->isLoaderIdle(); ++i)
        juce::Thread::sleep (2);
    {
        const juce::SpinLock::ScopedLockType sl (p->bufferLock);
        for (auto& b : p->sourceBuffers)
            b = nullptr;
        for (auto& b : p->renderedBuffers)
            b = nullptr;
    }
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        p->setPatternLength (s, 16);
        setParameter (*p, zembrit::slotParamId ("delay", s), 0.0f);
        setParameter (*p, zembrit::slotParamId ("reverb", s), 0.0f);
        for (int j = 0; j < ZembritProcessor::numSteps; ++j)
        {
            p->stepCycles[s][j] = 0;
            p->stepLocks[(int) StepLockKind::delay][s][j] = std::numeric_limits<float>::quiet_NaN();
            p->stepLocks[(int) StepLockKind::reverb][s][j] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    setParameter (*p, "masterFdbk", 0.0f);
    return p;
}

LoopRenderPlan plan (const ZembritProcessor& p, std::initializer_list<int> slots, bool master = false,
                     double tempo = 120.0, double rate = 48000.0, bool* accepted = nullptr)
{
    const std::vector<int> list (slots);
    LoopRenderPlan result;
    const bool ok = planLoopRender (p, list.data(), (int) list.size(), master, tempo, rate, result);
    if (accepted != nullptr)
        *accepted = ok;
    return result;
}

juce::int32 cycleWord (int length) { return (juce::int32) (length << zembrit::cycleCountShift) | 1; }
} // namespace

TEST (LoopRenderPlan, OneSlotWithAHalfSecondSampleRendersTwoRepetitions)
{
    auto p = quietKit();
    publishLoadedBuffer (*p, 2, constantBuffer (24000));
    const auto r = plan (*p, { 2 });
    EXPECT_EQ (r.loopSteps, 16);
    EXPECT_EQ (r.loopLength, 96000);
    EXPECT_DOUBLE_EQ (r.tailSeconds, 2.0);
    EXPECT_EQ (r.repeats, 1);
    EXPECT_EQ (r.totalLength, 192000);
    EXPECT_EQ (r.keptStart, 96000);

    // Nothing rings at all: the loop is rendered once.
    const auto silent = plan (*p, { 3 });
    EXPECT_EQ (silent.repeats, 0);
    EXPECT_EQ (silent.totalLength, 96000);

    // The master feedback rings two more seconds, only when the master is rendered.
    setParameter (*p, "masterFdbk", 0.3f);
    EXPECT_DOUBLE_EQ (plan (*p, { 2 }, true).tailSeconds, 4.0);
    EXPECT_DOUBLE_EQ (plan (*p, { 2 }, false).tailSeconds, 2.0);
}

TEST (LoopRenderPlan, LoopStepsFromPatternLengthsAndCycles)
{
    struct Case
    {
        const char* name;
        int length;
        std::vector<int> cycleLengths;
        int expected;
    };
    const Case cases[] {
        { "16 steps, cycles of 3 and 4", 16, { 3, 4 }, 192 },
        { "32 steps, cycles of 3 and 4", 32, { 3, 4 }, 384 },
        { "32 steps, cycles of 8 and 3: 768 is cut", 32, { 8, 3 }, 512 },
        { "12 steps against the other slot's 16", 12, {}, 16 },
    };
    for (const auto& c : cases)
    {
        auto p = quietKit();
        p->setPatternLength (4, c.length);
        for (size_t k = 0; k < c.cycleLengths.size(); ++k)
            p->stepCycles[4][k] = cycleWord (c.cycleLengths[k]);
        EXPECT_EQ (plan (*p, { 4, 5 }).loopSteps, c.expected) << c.name;
    }
}

TEST (LoopRenderPlan, DelayAndReverbTails)
{
    auto p = quietKit();
    p->delayBlocks[1].sync = false;
    p->delayBlocks[1].timeMs = 375.0f;
    p->delayBlocks[1].feedback = 0.52f;

    // Not in use: no tail, whatever its settings.
    EXPECT_DOUBLE_EQ (plan (*p, { 1 }).tailSeconds, 0.0);

    p->stepLocks[(int) StepLockKind::delay][1][7] = 0.5f; // one lock puts it in use
    EXPECT_NEAR (plan (*p, { 1 }).tailSeconds, 0.375 * (1.0 + std::log (1000.0) / -std::log (0.52f)), 1.0e-6);
    EXPECT_NEAR (plan (*p, { 1 }).tailSeconds, 4.34, 0.01);

    // In sync the echo time follows the render tempo: three quarters of a beat at 60 bpm.
    p->delayBlocks[1].sync = true;
    p->delayBlocks[1].divisionFactor = 0.75f;
    p->delayBlocks[1].feedback = 0.0f;
    EXPECT_NEAR (plan (*p, { 1 }, false, 60.0).tailSeconds, 0.75, 1.0e-9);

    setParameter (*p, zembrit::slotParamId ("reverb", 6), 0.4f);
    p->reverbBlocks[6].size = 0.5f;
    p->reverbBlocks[6].preDelayMs = 100.0f;
    EXPECT_NEAR (plan (*p, { 6 }).tailSeconds, 0.1 * std::sqrt (70.0) + 0.1, 1.0e-6);
}

TEST (LoopRenderPlan, TempoIsHeldToTheHostRangeAndLongRendersAreRefused)
{
    auto p = quietKit();
    struct Case
    {
        double tempo, used;
    };
    for (const auto& c : { Case { 5.0, 20.0 }, Case { 0.0, 20.0 }, Case { -120.0, 20.0 }, Case { 5000.0, 999.0 },
                           Case { std::numeric_limits<double>::quiet_NaN(), 120.0 } })
    {
        bool accepted = false;
        const auto r = plan (*p, { 0 }, false, c.tempo, 48000.0, &accepted);
        EXPECT_DOUBLE_EQ (r.tempo, c.used) << c.tempo;
        EXPECT_TRUE (accepted) << c.tempo;
        EXPECT_GE (r.loopLength, 1);
    }

    // 512 steps at 20 bpm and 192 kHz would be 74 million samples: refused, not allocated.
    p->setPatternLength (0, 32);
    p->stepCycles[0][0] = cycleWord (8);
    p->stepCycles[0][1] = cycleWord (3);
    bool accepted = true;
    const auto longest = plan (*p, { 0 }, false, 1.0, 192000.0, &accepted);
    EXPECT_FALSE (accepted);
    EXPECT_GT (longest.totalLength, maxLoopRenderSamples);

    // The same loop at 120 bpm and 48 kHz fits.
    plan (*p, { 0 }, false, 120.0, 48000.0, &accepted);
    EXPECT_TRUE (accepted);

    plan (*p, {}, false, 120.0, 48000.0, &accepted);
    EXPECT_FALSE (accepted);
    plan (*p, { 0 }, false, 120.0, 0.0, &accepted);
    EXPECT_FALSE (accepted);
}
