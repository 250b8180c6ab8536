// The loop export's render: the kept repetition carries the tails of the one before, the
// same model renders the same samples, the kick ducks from its own pre-render, and a render
// beside the live engine touches nothing of it.
#include "ClockTestHelpers.h"
#include "engine/LoopRender.h"

#include <thread>

using namespace zbtest;

namespace
{
std::unique_ptr<ZembritProcessor> toneKit()
{
    auto p = std::make_unique<ZembritProcessor>();
    for (int i = 0; i < 1000 && ! p->isLoaderIdle(); ++i)
        juce::Thread::sleep (2);
    clearPatterns (*p);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        p->setPatternLength (s, 16);
        for (int j = 0; j < ZembritProcessor::numSteps; ++j)
            p->stepCycles[s][j] = 0;
        setParameter (*p, zembrit::slotParamId ("delay", s), 0.0f);
        setParameter (*p, zembrit::slotParamId ("reverb", s), 0.0f);
    }
    return p;
}

/** A realtime FM sound with long, overlapping notes. */
ZembritProcessor::SampleBuffer::Ptr fmBuffer()
{
    FmSettings settings;
    settings.index[1] = 2.0;
    settings.decay = 0.6;
    settings.click = 0.3;
    settings.coreWidth = 0.4;
    return realtimeFmBuffer (settings);
}

juce::AudioBuffer<float> render (const ZembritProcessor& p, std::initializer_list<int> slots, bool master = false)
{
    const std::vector<int> list (slots);
    juce::AudioBuffer<float> out;
    EXPECT_TRUE (renderLoop (p, list.data(), (int) list.size(), master, 120.0, 48000.0, out));
    return out;
}
} // namespace

TEST (LoopRender, TheKeptLoopStartsWithTheTailOfTheOneBefore)
{
    auto p = toneKit();
    // A 0.5 s tone on the last step (sample 90,000) rings 0.375 s past the loop's end.
    publishLoadedBuffer (*p, 2, sineBuffer (24000, 440.0));
    p->activeSteps[2] = 1u << 15;
    setParameter (*p, zembrit::slotParamId ("decay", 2), 1.0f);
    const auto out = render (*p, { 2 });
    ASSERT_EQ (out.getNumSamples(), 96000);
    EXPECT_GT (peak (out, 1000, 5000), 0.05f);   // the tail, wrapped round
    EXPECT_LT (peak (out, 30000, 50000), 1.0e-4f); // silence between
    EXPECT_GT (peak (out, 91000, 4000), 0.05f);  // the hit itself

    // The same model renders the same samples, with every effect and the master on.
    setParameter (*p, zembrit::slotParamId ("delay", 2), 0.5f);
    setParameter (*p, zembrit::slotParamId ("reverb", 2), 0.5f);
    setParameter (*p, "masterFdbk", 0.4f);
    setParameter (*p, "compOn", 1.0f);
    setParameter (*p, "comp", 0.7f);
    const auto a = render (*p, { 2 }, true);
    const auto b = render (*p, { 2 }, true);
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
}

TEST (LoopRender, FollowsTheSlotsEnvelopesAsTheyStand)
{
    // The render takes the envelopes from the slots' own records, not from the audio thread's
    // copies of them, which a host that has not played yet never made, and which lag behind
    // an edit until the next block.
    auto p = toneKit();
    publishLoadedBuffer (*p, 2, sineBuffer (24000, 440.0));
    p->activeSteps[2] = 1u;
    const float open = peak (render (*p, { 2 }), 0, 20000);
    ASSERT_GT (open, 0.1f);

    zbtest::setEnvelopePoints (p->ampEnvelopes[2], { { 0.0f, 0.25f }, { 1.0f, 0.25f } });
    EXPECT_NEAR (peak (render (*p, { 2 }), 0, 20000), 0.25f * open, 0.02f * open);
}

TEST (LoopRender, AnUnlistedKickStillDucks)
{
    auto p = toneKit();
    publishLoadedBuffer (*p, 0, sineBuffer (48000, 1000.0));
    publishLoadedBuffer (*p, 3, sineBuffer (48000, 1000.0));
    p->activeSteps[0] = 1u;
    p->activeSteps[3] = 1u;
    const float plain = peak (render (*p, { 3 }), 1000, 4000);
    p->driveBlocks[3].sidechain = 0.5f;
    const float ducked = peak (render (*p, { 3 }), 1000, 4000);
    EXPECT_GT (plain, 0.1f);
    EXPECT_LT (ducked, plain * 0.5f);
}

TEST (LoopRender, RendersBesideTheLiveEngine)
{
    auto p = toneKit();
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        publishLoadedBuffer (*p, s, sineBuffer (12000, 300.0 + 100.0 * s));
        p->activeSteps[(size_t) s] = 0x5555u;
        setParameter (*p, zembrit::slotParamId ("delay", s), 0.4f);
    }
    p->driveBlocks[2].sidechain = 0.6f;
    const auto before = render (*p, { 1, 2, 3 }, true);

    ProcessorRunner runner (*p, 48000.0, 256);
    juce::AudioBuffer<float> during;
    std::thread exporter ([&] {
        const int slots[] { 1, 2, 3 };
        renderLoop (*p, slots, 3, true, 120.0, 48000.0, during);
    });
    const auto live = runner.render (96000, 256);
    exporter.join();

    EXPECT_GT (live.getMagnitude (0, live.getNumSamples()), 0.01f);
    ASSERT_EQ (during.getNumSamples(), before.getNumSamples());
    for (int i = 0; i < before.getNumSamples(); ++i)
        ASSERT_EQ (during.getSample (0, i), before.getSample (0, i)) << i;
}

TEST (LoopRender, AllSlotsTogetherAreTheSumOfEachAlone)
{
    // The slots render side by side while the kick's envelope is still being made, their
    // units two slots at a time: the mix of all of them (the kick listed too) is each slot's
    // own render, every ducked slot under the same kick, added in the mix's order (the others
    // in list order, then the kick), to the bit. Every slot's chain is set apart from the
    // others', so that a unit run with its partner's settings or state shows; slot 3 is an FM
    // bank in parts.
    auto p = toneKit();
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        publishLoadedBuffer (*p, s, s == 3 ? fmBuffer() : sineBuffer (9000, 200.0 + 90.0 * s));
        p->activeSteps[(size_t) s] = s == 0 ? 0x1111u : 0x5555u << (s % 2);
        setParameter (*p, zembrit::slotParamId ("delay", s), 0.2f + 0.05f * (float) s);
        setParameter (*p, zembrit::slotParamId ("reverb", s), 0.1f + 0.06f * (float) s);
        setParameter (*p, zembrit::slotParamId ("drive", s), 0.1f * (float) s);
        setParameter (*p, zembrit::slotParamId ("eq", s), s != 6 ? 1.0f : 0.0f);
        setParameter (*p, zembrit::slotParamId ("lpCutoff", s), 3000.0f + 2000.0f * (float) s);
        setParameter (*p, zembrit::slotParamId ("hpCutoff", s), 20.0f + 30.0f * (float) s);
        setParameter (*p, zembrit::slotParamId ("trkPan", s), -0.7f + 0.2f * (float) s);
        // Echo tails between 4 and 6 s: three repetitions before the kept one, alone or not.
        p->delayBlocks[(size_t) s].feedback = 0.5f + 0.015f * (float) s;
        p->delayBlocks[(size_t) s].lpHz = 3000.0f + 500.0f * (float) s;
        p->reverbBlocks[(size_t) s].size = 0.2f + 0.08f * (float) s;
        p->reverbBlocks[(size_t) s].lpHz = 4000.0f + 700.0f * (float) s;
        auto& eq = p->eqBlocks[(size_t) s];
        eq.hpHz = 40.0f + 25.0f * (float) s;
        eq.bandCount = 1;
        eq.freq[0] = 400.0f + 300.0f * (float) s;
        eq.gain[0] = -6.0f + 2.0f * (float) s;
        eq.changeCounter.increment();
        if (s > 0)
            p->driveBlocks[(size_t) s].sidechain = 0.1f * (float) s;
    }

    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    LoopRenderPlan plan, alonePlan;
    ASSERT_TRUE (planLoopRender (*p, slots, 8, false, 120.0, 48000.0, plan));

    const auto all = render (*p, { 0, 1, 2, 3, 4, 5, 6, 7 });
    const auto again = render (*p, { 0, 1, 2, 3, 4, 5, 6, 7 });
    juce::AudioBuffer<float> sum (2, all.getNumSamples());
    sum.clear();
    for (const int s : { 1, 2, 3, 4, 5, 6, 7, 0 })
    {
        ASSERT_TRUE (planLoopRender (*p, &s, 1, false, 120.0, 48000.0, alonePlan));
        ASSERT_EQ (alonePlan.totalLength, plan.totalLength) << "slot " << s;
        const auto alone = render (*p, { s });
        ASSERT_EQ (alone.getNumSamples(), all.getNumSamples());
        EXPECT_GT (alone.getMagnitude (0, alone.getNumSamples()), 0.0f) << "slot " << s;
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::add (sum.getWritePointer (ch), alone.getReadPointer (ch), all.getNumSamples());
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < all.getNumSamples(); ++i)
        {
            ASSERT_EQ (all.getSample (ch, i), again.getSample (ch, i)) << i;
            ASSERT_EQ (all.getSample (ch, i), sum.getSample (ch, i)) << "channel " << ch << " at " << i;
        }
    EXPECT_GT (all.getMagnitude (0, all.getNumSamples()), 0.1f);
}

TEST (LoopRender, TheSameSamplesOnAnyNumberOfThreads)
{
    // Each slot's voices and chain, the sum and the master run as stages that hand blocks on;
    // with fewer threads than stages the rest run in turn on the caller's thread. Every mix of
    // the two must give the same samples, and none may stall.
    auto p = toneKit();
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        publishLoadedBuffer (*p, s, s == 1 || s == 4 ? fmBuffer() : sineBuffer (7000 + 1000 * s, 150.0 + 110.0 * s));
        p->activeSteps[(size_t) s] = s == 0 ? 0x1111u : 0x3333u << (s % 3);
        setParameter (*p, zembrit::slotParamId ("delay", s), 0.4f);
        setParameter (*p, zembrit::slotParamId ("reverb", s), 0.3f);
        if (s > 0)
            p->driveBlocks[(size_t) s].sidechain = 0.5f;
    }
    setParameter (*p, "masterFdbk", 0.3f);
    setParameter (*p, "compOn", 1.0f);
    setParameter (*p, "comp", 0.6f);

    const auto reference = render (*p, { 0, 1, 2, 3, 4, 5, 6, 7 }, true);
    ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.05f);
    // The FM banks of slots 1 and 4 render in parts that wait on each other, each bank with
    // the front of a sample slot's chain waiting on it: the reference runs every stage on a
    // thread of its own, the limits some of the parts or none.
    for (const int limit : { 0, 3, 5, 6 })
    {
        loopRenderThreadLimit = limit;
        const auto out = render (*p, { 0, 1, 2, 3, 4, 5, 6, 7 }, true);
        loopRenderThreadLimit = -1;
        ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << "threads " << limit << " at " << i;
    }
}

TEST (LoopRender, ACancelFlagStopsTheRenderWithinAFewMilliseconds)
{
    // Long loops of every slot, FM banks in parts and the kick's side chain included: a set flag
    // reaches every stage, whether it runs, waits for its input or waits for room; an unset flag
    // renders the same samples as none.
    auto p = toneKit();
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        publishLoadedBuffer (*p, s, s == 1 || s == 4 ? fmBuffer() : sineBuffer (7000 + 1000 * s, 150.0 + 110.0 * s));
        p->activeSteps[(size_t) s] = 0x5555u;
        p->setPatternLength (s, 32);
        for (int j = 0; j < ZembritProcessor::numSteps; ++j)
            p->stepCycles[s][j] = j == 0 ? (8 << 8) | 1 : 0; // 32 steps x 8 cycles: 64 s at 60 bpm
        setParameter (*p, zembrit::slotParamId ("reverb", s), 0.3f);
        if (s > 0)
            p->driveBlocks[(size_t) s].sidechain = 0.5f;
    }
    const int slots[] = { 0, 1, 2, 3, 4, 5, 6, 7 };

    // A few ms in a release build; the sanitizers' builds run many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || JUCE_DEBUG
    const double stopBoundMs = 1000.0;
#else
    const double stopBoundMs = 50.0;
#endif
    for (const int limit : { -1, 0, 3 })
    {
        SCOPED_TRACE ("threads " + juce::String (limit));
        loopRenderThreadLimit = limit;
        std::atomic<bool> cancel { false };
        juce::AudioBuffer<float> out;
        std::atomic<double> returnedAt { 0.0 };
        std::thread render ([&] {
            EXPECT_FALSE (renderLoop (*p, slots, 8, true, 60.0, 48000.0, out, &cancel));
            returnedAt = juce::Time::getMillisecondCounterHiRes();
        });
        juce::Thread::sleep (150); // well into the render, which takes seconds
        const double setAt = juce::Time::getMillisecondCounterHiRes();
        cancel = true;
        render.join();
        loopRenderThreadLimit = -1;
        EXPECT_LT (returnedAt.load() - setAt, stopBoundMs);
        EXPECT_EQ (out.getNumSamples(), 0);
    }

    // Set before the start, nothing is rendered; never set, the same samples as without a flag.
    std::atomic<bool> cancel { true };
    juce::AudioBuffer<float> out;
    EXPECT_FALSE (renderLoop (*p, slots, 3, true, 120.0, 48000.0, out, &cancel));
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
        p->stepCycles[s][0] = 0;
    cancel = false;
    ASSERT_TRUE (renderLoop (*p, slots, 3, true, 120.0, 48000.0, out, &cancel));
    const auto reference = render (*p, { 0, 1, 2 }, true);
    ASSERT_EQ (out.getNumSamples(), reference.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << i;
}
