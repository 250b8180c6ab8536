/*
 * Checks the step data of all eight slots and the rules for storing and reading it: defaults,
 * whole steps, locks, cycles, pattern lengths, slot names and request words. Each fixture test
 * starts with a fresh processor, then writes its fields directly or through its calls and reads
 * the result back by another route. Most data is indexed by slot and step, both from 0, but
 * shuffle and feedback locks sit in rows shared by all slots, so one write shows everywhere. No
 * lock is stored as NaN, which equals nothing, so the tests look for it with isnan or isNoLock.
 */
#include "core/CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class SequencerModel : public ::testing::Test
{
protected:
    std::unique_ptr<ZembritProcessor> owner = std::make_unique<ZembritProcessor>();
    // Bound to the object owner holds, so it has to stay declared after owner.
    ZembritProcessor& p = *owner;

    // Packs a cycle word: the count above the shift, and below it one bit per pass that plays.
    // With a shift of 8, a count of 3 and the default passes give 0x301, which plays the first
    // pass of every three.
    void setCycleCount (int slot, int step, int count, juce::int32 passes = 1)
    {
        p.stepCycles[slot][step] = (count << zembrit::cycleCountShift) | passes;
    }
};

TEST_F (SequencerModel, FreshInstanceHoldsTheDefaultPatterns)
{
    // One mask per slot, bit n for step n: slot 0 plays steps 0, 4, 8 and so on, slot 1 steps 2,
    // 6, 10 and so on, slot 3 steps 4, 12, 20 and 28.
    const juce::uint32 expected[] { 0x11111111u, 0x44444444u, 0u, 0x10101010u, 0u, 0u, 0u, 0u };
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        EXPECT_EQ (p.activeSteps[(size_t) s].load(), expected[s]) << "slot " << s;
        EXPECT_EQ (p.getPatternLength (s), 32);
        EXPECT_EQ (p.lockedStepsMask (s), 0u);
        EXPECT_EQ (p.cycleProduct (s), 1);
        EXPECT_EQ (p.playingSteps[s].load(), -1);
        EXPECT_EQ (p.lastTriggeredSteps[s].load(), -1);
        // The lowest value there is, so the key of any hit is higher and none counts as fired yet.
        EXPECT_EQ (p.lastFiredHits[s].load(), std::numeric_limits<juce::int64>::min());

        for (int n = 0; n < ZembritProcessor::numSteps; ++n)
        {
            const auto d = p.readStep (s, n);
            EXPECT_EQ (d.velocity[0], 127.0f);
            EXPECT_EQ (d.velocity[2], 127.0f);
            EXPECT_EQ (d.ratchet, 1);
            EXPECT_EQ (d.gateSteps, 1);
            EXPECT_EQ (d.pan, 0.0f);
            EXPECT_EQ (d.cycle, 0);
            for (float lock : d.locks)
                EXPECT_TRUE (zbtest::isNoLock (lock));
            for (float lock : d.eqLocks)
                EXPECT_TRUE (zbtest::isNoLock (lock));
            EXPECT_TRUE (zbtest::isNoLock (d.shuffleLock));
            EXPECT_TRUE (zbtest::isNoLock (d.feedbackLock));
        }
    }

    // Tempo in hundredths: 12000 is 120 bpm.
    EXPECT_EQ (p.tempoTimes100.load(), 12000);
    // Requests use -1 for none, because 0 is a valid slot.
    EXPECT_EQ (p.hitRequest.load(), -1);
    EXPECT_EQ (p.auditionRequest.load(), -1);
    EXPECT_EQ (p.sliceAuditionRequest.load(), -1);
    EXPECT_FALSE (p.releaseRequest.load());
    EXPECT_FALSE (p.recordEnabled.load());
    EXPECT_FALSE (p.transportPlaying.load());
    EXPECT_EQ (p.selectedSlot(), 0);
}

TEST_F (SequencerModel, WholeStepWriteReadsBackEveryField)
{
    // Every field gets a value unlike its default and each lock a value of its own, so swapped
    // rows would be noticed.
    StepData d;
    d.active = true;
    d.velocity[0] = 10.0f;
    d.velocity[1] = 20.0f;
    d.velocity[2] = 30.0f;
    d.ratchet = 7;     // stored as given; readers clamp
    d.gateSteps = 40;
    d.pan = -0.25f;
    for (int k = 0; k < zembrit::numStepLockKinds; ++k)
        d.locks[k] = (float) (k + 1);
    for (int r = 0; r < zembrit::numEqLockRows; ++r)
        d.eqLocks[r] = 100.0f + (float) r;
    d.shuffleLock = 0.5f;
    d.feedbackLock = 0.75f;
    // Holds a count of 2, passes 0 and 1, and the automation bit 0x1000; the word must come back
    // whole.
    d.cycle = 0x1203;

    p.writeStep (6, 9, d);
    const auto back = p.readStep (6, 9);

    EXPECT_TRUE (back.active);
    EXPECT_EQ (p.activeSteps[6].load(), 1u << 9);
    for (int h = 0; h < 3; ++h)
        EXPECT_EQ (back.velocity[h], d.velocity[h]);
    EXPECT_EQ (back.ratchet, 7);
    EXPECT_EQ (back.gateSteps, 40);
    EXPECT_EQ (back.pan, -0.25f);
    for (int k = 0; k < zembrit::numStepLockKinds; ++k)
        EXPECT_EQ (back.locks[k], d.locks[k]);
    for (int r = 0; r < zembrit::numEqLockRows; ++r)
        EXPECT_EQ (back.eqLocks[r], d.eqLocks[r]);
    EXPECT_EQ (back.cycle, 0x1203);

    // The shuffle and feedback locks are one row shared by every slot.
    EXPECT_EQ (p.readStep (2, 9).shuffleLock, 0.5f);
    EXPECT_EQ (p.readStep (0, 9).feedbackLock, 0.75f);

    // Clearing the bit touches no other step of the mask.
    d.active = false;
    // Slot 0 starts at 0x11111111, so clearing bit 4 leaves 0x11111101.
    p.writeStep (0, 4, d);
    EXPECT_EQ (p.activeSteps[0].load(), 0x11111101u);
}

TEST_F (SequencerModel, NudgeStaysWithinASixteenthAndZeroMeansNoLock)
{
    // The limit is 98 % of a sixteenth in milliseconds. At 120 bpm that is 60000 / 120 / 4 = 125,
    // so 122.5; at 20 bpm it is 750, so 735. The delta is added to the lock, with no lock taken as
    // 0, and then limited: 100 + 30 gives 122.5, not 130.
    struct Case { int tempoTimes100; float start; double delta; float expected; };
    const float none = zembrit::noLock();
    const Case cases[] {
        { 12000, none, 10.0, 10.0f },
        { 12000, none, 500.0, 122.5f },     // 98 % of a sixteenth at 120 bpm
        { 12000, none, -500.0, -122.5f },
        { 1000, none, 5000.0, 735.0f },     // tempo below 20 counts as 20
        { 12000, 5.0f, -5.0, none },        // back to exactly 0: no lock
        { 12000, 100.0f, 30.0, 122.5f },
        { 6000, -20.0f, 5.0, -15.0f },
    };

    for (const auto& c : cases)
    {
        p.tempoTimes100 = c.tempoTimes100;
        p.setStepLock (StepLockKind::time, 2, 7, c.start);
        p.nudgeStepTime (2, 7, c.delta);
        const float got = p.getStepLock (StepLockKind::time, 2, 7);

        // A comparison with NaN is always false, so the cases that expect no lock need their own
        // check.
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (got)) << "start " << c.start << " delta " << c.delta;
        else
            EXPECT_FLOAT_EQ (got, c.expected) << "start " << c.start << " delta " << c.delta;
    }

    p.clearTimeLock (2, 7);
    EXPECT_TRUE (std::isnan (p.getStepLock (StepLockKind::time, 2, 7)));
}

TEST_F (SequencerModel, CycleProductAndPatternLengthWithCycles)
{
    // The product is really the least common multiple of the counts: 3, 4 and 8 give 24, not 96.
    // The length with cycles is length times that, limited to as many whole patterns as fit in 512
    // steps: 24 * 24 = 576 is too long, so 21 patterns of 24 make 504.
    struct Case { int length; std::vector<int> counts; int product; int withCycles; };
    const Case cases[] {
        { 32, {}, 1, 32 },
        { 32, { 3, 4, 8 }, 24, 512 },
        { 16, { 3, 4, 8 }, 24, 384 },
        { 32, { 15 }, 8, 256 },            // above 8 counts as 8
        { 32, { 1, 0 }, 1, 32 },           // 1 and 0 mean every pass
        { 24, { 3, 8 }, 24, 504 },         // 576 exceeds 512: whole patterns only
        { 32, { 5, 7, 8, 3 }, 840, 512 },
        { 7, { 2, 2, 6 }, 6, 42 },
    };

    for (const auto& c : cases)
    {
        // All steps are reset, not just those within the length, because a count left anywhere
        // would enter the next product.
        for (int n = 0; n < ZembritProcessor::numSteps; ++n)
            p.stepCycles[4][n] = 0;
        // Counts on inactive steps and beyond the pattern's end count too.
        int step = 31;
        // The counts go on steps 31, 30, 29 and down. Slot 4 has no active steps, and in the
        // 7-step case all of these lie past the end.
        for (int count : c.counts)
            setCycleCount (4, step--, count);

        p.setPatternLength (4, c.length);
        EXPECT_EQ (p.cycleProduct (4), c.product) << "length " << c.length;
        EXPECT_EQ (p.patternLengthWithCycles (4), c.withCycles) << "length " << c.length;
    }
}

TEST_F (SequencerModel, PatternLengthIsClampedAndOutsideSlotsAreIgnored)
{
    const std::pair<int, int> cases[] { { 0, 1 }, { 12, 12 }, { 40, 32 }, { -3, 1 } };
    for (const auto& [given, stored] : cases)
    {
        p.setPatternLength (1, given);
        EXPECT_EQ (p.getPatternLength (1), stored);
    }

    // Slots run from 0 to 7. A write to slot 8 is dropped, and reading a slot outside gives the
    // full 32.
    p.setPatternLength (8, 5);
    EXPECT_EQ (p.getPatternLength (8), 32);
    EXPECT_EQ (p.getPatternLength (-1), 32);
}

TEST (CycleWord, MatchesPassesOfItsCycle)
{
    // A word matches when the bit for pass modulo count is set. With a count of 4 and bit 3, pass
    // 7 matches as 7 % 4 = 3, while pass 6 gives 2 and does not. Negative passes must wrap
    // upwards: -1 with a count of 3 is 2, where the plain % operator would give -1.
    struct Case { juce::int32 word; juce::int64 pass; bool matches; };
    const Case cases[] {
        { 0, 5, true },                              // no cycle: every pass
        { (1 << 8) | 0, 3, true },                   // n = 1 also means every pass
        { (2 << 8) | 0b01, 0, true },
        { (2 << 8) | 0b01, 1, false },
        { (2 << 8) | 0b01, 2, true },
        { (4 << 8) | 0b1000, 3, true },
        { (4 << 8) | 0b1000, 7, true },
        { (4 << 8) | 0b1000, 6, false },
        { (15 << 8) | 0x80, 7, true },               // n above 8 counts as 8
        { (15 << 8) | 0x80, 15, true },
        { (3 << 8) | 0b100, -1, true },              // before the song start: pass -1 is pass 2
    };
    for (const auto& c : cases)
        EXPECT_EQ (zembrit::cycleMatches (c.word, c.pass), c.matches) << std::hex << c.word << std::dec << " pass " << c.pass;

    // The two words differ only in bit 12, which is what marks an automation cycle.
    EXPECT_TRUE (zembrit::isAutomationCycle (0x1201));
    EXPECT_FALSE (zembrit::isAutomationCycle (0x0201));
}

TEST_F (SequencerModel, LockedStepsMaskIgnoresSliceLocks)
{
    // A slice lock picks what the step plays and does not mark the step as locked.
    p.setStepLock (StepLockKind::slice, 3, 1, 2.0f);
    EXPECT_EQ (p.lockedStepsMask (3), 0u);

    p.setStepLock (StepLockKind::pitch, 3, 2, 0.0f);       // a lock of 0 is still a lock
    // Slice stretch does count, in spite of its name; only the slice lock itself is left out.
    p.setStepLock (StepLockKind::sliceStretch, 3, 31, 1.5f);
    p.eqStepLocks[3][zembrit::eqLockBell2Gain][10] = 3.0f;
    EXPECT_EQ (p.lockedStepsMask (3), (1u << 2) | (1u << 10) | (1u << 31));
    // Looks at the EQ rows alone, so step 2 with its pitch lock gives false.
    EXPECT_TRUE (p.hasEqLock (3, 10));
    EXPECT_FALSE (p.hasEqLock (3, 2));

    // The shared rows mark the step in every slot.
    p.setShuffleLock (5, 0.3f);
    p.setFeedbackLock (6, 0.2f);
    // 0x60 is bits 5 and 6, the two steps locked just above.
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
        EXPECT_EQ (p.lockedStepsMask (s) & 0x60u, 0x60u) << "slot " << s;
}

TEST_F (SequencerModel, ClearingLocksKeepsSliceLocks)
{
    // Both slots get the same locks, so slot 4 shows whether clearing slot 1 reaches further than
    // it should.
    for (int s : { 1, 4 })
    {
        for (int k = 0; k < zembrit::numStepLockKinds; ++k)
            p.setStepLock ((StepLockKind) k, s, 8, 1.0f);
        for (int r = 0; r < zembrit::numEqLockRows; ++r)
            p.eqStepLocks[s][r][8] = 500.0f;
        // A lock on the neighbouring step, which clearing step 8 must leave alone.
        p.setStepLock (StepLockKind::level, s, 9, -3.0f);
    }
    p.setShuffleLock (8, 0.5f);
    p.setFeedbackLock (8, 0.5f);

    p.clearStepLocks (1, 8);
    // Bit 8 now comes only from the shuffle and feedback rows: the slot's own locks are gone, and
    // the slice lock that stays is not counted.
    EXPECT_EQ (p.lockedStepsMask (1), (1u << 8) | (1u << 9)) << "step 8 keeps the shared locks";
    EXPECT_EQ (p.getStepLock (StepLockKind::slice, 1, 8), 1.0f);
    EXPECT_EQ (p.getShuffleLock (8), 0.5f) << "one slot's clear leaves the shared rows";
    EXPECT_FALSE (p.hasEqLock (1, 8));
    EXPECT_TRUE (p.hasEqLock (4, 8));

    // Unlike the clear for one slot, this also empties the shared rows; slice locks stay here too.
    p.clearStepLocksInAllSlots (8);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
        EXPECT_EQ (p.lockedStepsMask (s) & (1u << 8), 0u);
    EXPECT_EQ (p.getStepLock (StepLockKind::slice, 4, 8), 1.0f);
    EXPECT_TRUE (std::isnan (p.getShuffleLock (8)));
    EXPECT_TRUE (std::isnan (p.getFeedbackLock (8)));
    EXPECT_EQ (p.getStepLock (StepLockKind::level, 4, 9), -3.0f);
}

TEST_F (SequencerModel, RemovingABellKeepsTheOtherBellsLocks)
{
    auto fill = [this]
    {
        // Each value tells where it came from: row 4 at step 7 holds 407. Steps stay below 100, so
        // no two places share a value.
        for (int n = 0; n < ZembritProcessor::numSteps; ++n)
            for (int r = 0; r < zembrit::numEqLockRows; ++r)
                p.eqStepLocks[2][r][n] = (float) (r * 100 + n);
    };
    auto row = [this] (int r, int n) { return p.eqStepLocks[2][r][n].load(); };

    fill();
    // Bell 0 has rows 2 and 3, bell 1 rows 4 and 5. With the first gone, the second becomes bell
    // 0, so its locks must move down two rows or they would act on a bell that is no longer there.
    p.removeEqBandLocks (2, 0);
    for (int n = 0; n < ZembritProcessor::numSteps; ++n)
    {
        EXPECT_EQ (row (0, n), (float) n);
        EXPECT_EQ (row (1, n), (float) (100 + n));
        EXPECT_EQ (row (2, n), (float) (400 + n)) << "the second bell moves down";
        EXPECT_EQ (row (3, n), (float) (500 + n));
        EXPECT_TRUE (std::isnan (row (4, n)));
        EXPECT_TRUE (std::isnan (row (5, n)));
    }

    // Filled again, because the first removal moved rows and emptied others.
    fill();
    // The last bell has none after it, so nothing moves and only its own rows are emptied.
    p.removeEqBandLocks (2, 1);
    for (int n = 0; n < ZembritProcessor::numSteps; ++n)
    {
        EXPECT_EQ (row (2, n), (float) (200 + n));
        EXPECT_EQ (row (3, n), (float) (300 + n));
        EXPECT_TRUE (std::isnan (row (4, n)));
        EXPECT_TRUE (std::isnan (row (5, n)));
    }
}

TEST_F (SequencerModel, SlotNames)
{
    struct Case { int slot; const char* set; const char* expected; bool hasProperty; };
    // The order matters: the first row stores a custom name, and the second must remove that
    // property again, not merely read as the default. Names are trimmed before they are compared
    // and stored.
    const Case cases[] {
        { 6, "  Perc  ", "Perc", true },
        { 6, "  User ", "User", false },    // the default name is no custom name
        { 7, "", "User", false },
        { 7, "user", "user", true },        // compared case-sensitively
        { 2, "Shaker", "Open HH", false },  // fixed slots keep their names
        { 5, "Bell", "FM", false },
    };
    for (const auto& c : cases)
    {
        p.setSlotName (c.slot, c.set);
        EXPECT_EQ (p.getSlotName (c.slot), juce::String (c.expected)) << "slot " << c.slot << " '" << c.set << "'";
        EXPECT_EQ (p.parameters.state.hasProperty ("slotName" + juce::String (c.slot)), c.hasProperty);
    }

    // A stray property on a fixed slot is removed by any rename.
    p.parameters.state.setProperty ("slotName2", "Stray", nullptr);
    // The new name is refused, yet the call still removes the property.
    p.setSlotName (2, "Anything");
    EXPECT_FALSE (p.parameters.state.hasProperty ("slotName2"));

    p.parameters.state.setProperty ("slotName7", "", nullptr);
    // An empty stored name counts as none, so the default is given.
    EXPECT_EQ (p.getSlotName (7), "User");
    EXPECT_EQ (p.getSlotName (-1), "");
    EXPECT_EQ (p.getSlotName (8), "");
    EXPECT_EQ (ZembritProcessor::defaultSlotName (1), "Closed HH");
    EXPECT_EQ (ZembritProcessor::defaultSlotName (8), "");
}

TEST_F (SequencerModel, RequestWordsAndPublishedValues)
{
    // The word is slot * 256 + slice, with the slice held to 0 to 255: slot 3 with slice 300 gives
    // 768 + 255 = 1023, and with -2 gives 768.
    const std::tuple<int, int, int> slices[] { { 3, 300, 1023 }, { 3, -2, 768 }, { 0, 5, 5 }, { 7, 255, 2047 } };
    for (const auto& [slot, slice, word] : slices)
    {
        p.requestSliceAudition (slot, slice);
        // Takes the word and puts back -1 in one step, so each request is seen once and the next
        // case starts with none waiting.
        EXPECT_EQ (p.sliceAuditionRequest.exchange (-1), word);
    }

    p.setChromaticMask (0x24);
    // The mask is kept twice, in the atomic and as a property of the state, and one call has to
    // update both.
    EXPECT_EQ (p.chromaticMask.load(), 0x24);
    EXPECT_EQ ((int) p.parameters.state.getProperty ("chromaticMask"), 0x24);

    p.triggerCounts[4].fetch_add (3);
    EXPECT_EQ (p.getSlotTriggerCount (4), 3);

    zbtest::selectSlot (p, 3);
    EXPECT_EQ (p.selectedSlot(), 3);
    // Set by hand on slot 3; the call finds it through the selection, so it must follow
    // selectSlot.
    p.playingSteps[3] = 17;
    EXPECT_EQ (p.playingStepOfSelectedSlot(), 17);
}
} // namespace
