/*
 * Checks the start values of the processor's per-slot and master effect records, and the counter
 * rule by which a reader notices that a record changed. Two helpers hold the expectations for
 * equaliser blocks and envelopes; the first test applies them to a fresh processor slot by slot,
 * then looks at the master block and the analyser ring. The other two tests work on records built
 * on their own, without a processor: one plays writer and reader of an envelope in a single
 * thread, the other covers copying a block and counter overflow.
 */
#include "core/CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
void expectDefaultEq (const EqCache& eq, const char* which)
{
    SCOPED_TRACE (which);
    // The two filters start at the outer ends of their 20 to 20000 range, and no bell is counted
    // yet.
    EXPECT_EQ (eq.hpHz.load(), 20.0f);
    EXPECT_EQ (eq.lpHz.load(), 20000.0f);
    EXPECT_EQ (eq.bandCount.load(), 0);
    // The bell fields hold usable values even while the count is 0, so a bell that is counted
    // later starts from 1000 Hz, 0 dB and width 1.
    for (int b = 0; b < EqCache::numBells; ++b)
    {
        EXPECT_EQ (eq.freq[b].load(), 1000.0f);
        EXPECT_EQ (eq.gain[b].load(), 0.0f);
        EXPECT_EQ (eq.width[b].load(), 1.0f);
    }
}

void expectFlatEnvelope (const SlotEnvelope& env, float flat)
{
    EXPECT_EQ (env.pointCount.load(), 2);
    EXPECT_EQ (env.x[0].load(), 0.0f);
    EXPECT_EQ (env.x[1].load(), 1.0f);
    EXPECT_EQ (env.y[0].load(), flat);
    EXPECT_EQ (env.y[1].load(), flat);
    for (int i = 2; i < SlotEnvelope::maxPoints; ++i)
        EXPECT_EQ (env.x[i].load() + env.y[i].load(), 0.0f);
    EXPECT_FALSE (env.enabled.load());
    // An envelope built on its own starts at 0, as the hand-over test shows, so the 1 here is a
    // change made while the processor was constructed.
    EXPECT_EQ (env.changeCounter.get(), 1) << "one complete change since construction";
}

TEST (EffectRecords, NewProcessorHoldsTheDefaultsOfEveryRecord)
{
    auto owner = std::make_unique<ZembritProcessor>();
    auto& p = *owner;

    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        SCOPED_TRACE ("slot " + std::to_string (s));
        const auto& dly = p.delayBlocks[(size_t) s];
        EXPECT_TRUE (dly.sync.load());
        // Factor and time agree at 120 BPM: 0.75 of a 500 ms beat is 375 ms.
        EXPECT_EQ (dly.divisionFactor.load(), 0.75f);
        EXPECT_EQ (dly.timeMs.load(), 375.0f);
        EXPECT_EQ (dly.feedback.load(), 0.52f);
        EXPECT_EQ (dly.hpHz.load(), 100.0f);
        EXPECT_EQ (dly.lpHz.load(), 6000.0f);

        const auto& rvb = p.reverbBlocks[(size_t) s];
        EXPECT_EQ (rvb.preDelayMs.load(), 0.0f);
        EXPECT_EQ (rvb.size.load(), 0.58f);
        EXPECT_EQ (rvb.hpHz.load(), 150.0f);
        EXPECT_EQ (rvb.lpHz.load(), 8000.0f);

        const auto& drv = p.driveBlocks[(size_t) s];
        EXPECT_EQ (drv.driveTone.load(), 0.0f);
        EXPECT_EQ (drv.trackWidth.load(), 1.0f);
        EXPECT_EQ (drv.sidechain.load(), 0.0f);

        expectDefaultEq (p.eqBlocks[(size_t) s], "slot equaliser");

        const auto& sl = p.slotSlices[(size_t) s];
        EXPECT_EQ (sl.mode.load(), 0);
        EXPECT_EQ (sl.sensitivity.load(), 0.5f);
        EXPECT_EQ (sl.divisionsPerBar.load(), 16);
        EXPECT_EQ (sl.bars.load(), 0);
        EXPECT_FALSE (sl.edited.load());
        EXPECT_EQ (sl.count.load(), 1);
        EXPECT_EQ (sl.positions[0].load(), 0.0f);
        EXPECT_FALSE (sl.fadeAll.load());
        EXPECT_TRUE (sl.flow.load());
        EXPECT_EQ (sl.groove.load(), 1.0f);
        EXPECT_EQ (sl.strengthCount.load(), 0);
        // Runs over the full capacity, not just the one counted slice, so stale values behind the
        // count would show too.
        for (int i = 0; i < SlotSlices::maxSlices; ++i)
            EXPECT_EQ (sl.positions[i].load() + sl.fadeIn[i].load() + sl.fadeOut[i].load() + sl.strength[i].load(), 0.0f);

        expectFlatEnvelope (p.ampEnvelopes[(size_t) s], 1.0f);
        expectFlatEnvelope (p.pitchEnvelopes[(size_t) s], 0.0f);
    }

    // The master equaliser is one more element of the array that holds the slots' blocks.
    expectDefaultEq (p.eqBlocks[ZembritProcessor::masterEqBlock], "master equaliser");

    // The parameter cache's binding changes nothing at construction: every counter is unmoved.
    for (const auto& eq : p.eqBlocks)
        EXPECT_EQ (eq.changeCounter.get(), 0);
    EXPECT_EQ (p.parameterChangeCounter.get(), 0);

    const auto& ring = p.analyserRing;
    EXPECT_EQ (ring.source.load(), -1);
    EXPECT_EQ (ring.sampleRate.load(), 48000.0f);
    EXPECT_EQ (ring.writeIndex.load(), 0);
    EXPECT_FALSE (ring.writtenThisBlock.load());
    float sum = 0.0f;
    // Absolute values cannot cancel out, so the sum is 0 only if each sample is.
    for (const auto& x : ring.samples)
        sum += std::abs (x.load());
    EXPECT_EQ (sum, 0.0f);
}

TEST (EffectRecords, EnvelopeHandOverSeesOnlyCompleteChanges)
{
    SlotEnvelope env;
    EXPECT_EQ (env.changeCounter.get(), 0);
    EXPECT_EQ (env.pointCount.load(), 2);

    // Index 5 lies behind the two default points. The plain store leaves the counter alone; the
    // reset is what moves it to 1.
    env.x[5] = 0.5f;
    env.reset (0.0f);
    EXPECT_EQ (env.changeCounter.get(), 1);
    EXPECT_EQ (env.x[5].load(), 0.5f) << "a reset rewrites the two default points only";

    // The reader keeps a copy only when the counter did not move across it.
    auto tryCopy = [&env] (float (&ys)[SlotEnvelope::maxPoints], std::int32_t& seen, auto&& duringCopy)
    {
        const auto before = env.changeCounter.get();
        for (int i = 0; i < SlotEnvelope::maxPoints; ++i)
        {
            ys[i] = env.y[i];
            // The hook runs after element 0 was copied and before element 1, which is where a
            // change from another thread would tear the copy.
            if (i == 0)
                duringCopy();
        }
        if (env.changeCounter.get() != before)
            return false;
        // Updated on success only. After a failed copy the array may mix old and new values, and
        // the caller still knows the last good state.
        seen = before;
        return true;
    };

    float ys[SlotEnvelope::maxPoints] {};
    std::int32_t seen = 0;
    EXPECT_TRUE (tryCopy (ys, seen, [] {}));
    EXPECT_EQ (seen, 1);

    const bool kept = tryCopy (ys, seen, [&env]
    {
        // Values first, counter last. With the counter first, a reader starting between the two
        // steps would see the same count before and after its copy and keep a half-written one.
        // Here element 0 is copied as 0, element 1 as 0.5, and the count goes from 1 to 2, so the
        // copy is refused.
        env.y[0].exchange (0.5f);
        env.y[1].exchange (0.5f);
        env.changeCounter.increment();
    });
    EXPECT_FALSE (kept) << "a copy overlapping a change is dropped";
    EXPECT_TRUE (tryCopy (ys, seen, [] {}));
    EXPECT_EQ (ys[1], 0.5f);
    EXPECT_EQ (seen, 2);
}

TEST (EffectRecords, EqBlockCopiesWholeAndCountersWrap)
{
    EqCache a;
    a.freq[1] = 250.0f;
    a.bandCount = 2;
    a.changeCounter.increment();
    const EqCache b = a;
    EXPECT_EQ (b.freq[1].load(), 250.0f);
    EXPECT_EQ (b.bandCount.load(), 2);
    EXPECT_EQ (b.changeCounter.get(), 1);

    // Stepping past 2147483647 gives -2147483648, so readers have to compare counts for equality
    // and not for order.
    zembrit::ChangeCounter c (std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ (c.increment(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ (c.get(), std::numeric_limits<std::int32_t>::min());
}
} // namespace
