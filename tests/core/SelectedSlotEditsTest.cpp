/*
 * Checks edits to the selected slot and what the sequencer derives from step data: effective
 * gates, shuffled step times and live-recorded hits. The fixture makes a fresh processor for each
 * test and selects slot 3 before the body runs; calls without a slot argument edit that slot,
 * apart from the shared shuffle row. Step numbers differ by call: velocity, ratchet, pan and
 * active-step calls count from 1, while gate calls, locks, masks and the arrays count from 0.
 */
#include "core/CoreTestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class SelectedSlotEdits : public ::testing::Test
{
protected:
    // Must be declared before p, since members are initialized in order of declaration and p binds
    // to the object owned here.
    std::unique_ptr<ZembritProcessor> owner = std::make_unique<ZembritProcessor>();
    ZembritProcessor& p = *owner;

    void SetUp() override { zbtest::selectSlot (p, shown); }

    // Declared after SetUp but initialized with the fixture, so it has its value when SetUp runs.
    const int shown = 3;

    // Picks one step out of a flat array of three hits per step: step 5 starts at (5 - 1) * 3 = 12
    // and gives entries 12 to 14. The number must be at least 1, as 0 would become a huge index.
    std::array<float, 3> velocities (int stepNumber) const
    {
        std::array<float, ZembritProcessor::numSteps * 3> all {};
        p.getStepVelocities (all);
        const auto i = (size_t) (stepNumber - 1) * 3;
        return { all[i], all[i + 1], all[i + 2] };
    }
};

TEST_F (SelectedSlotEdits, RatchetCyclesAndNewHitsTakeTheFirstVelocity)
{
    p.stepVelocities[shown][4][0] = 90.0f;
    p.stepVelocities[shown][4][1] = 40.0f;
    p.stepVelocities[shown][4][2] = 40.0f;

    struct Expect { int ratchet; std::array<float, 3> velocities; };
    // The rows build on each other. From one hit to two, hit 0's 90 is copied to hit 1 and hit 2
    // keeps its 40; the next step copies it to hit 2 as well.
    const Expect cycle[] {
        { 2, { 90.0f, 90.0f, 40.0f } },
        { 3, { 90.0f, 90.0f, 90.0f } },
        { 1, { 90.0f, 90.0f, 90.0f } },   // back to one hit copies nothing
    };
    for (const auto& e : cycle)
    {
        p.cycleStepRatchet (5);
        EXPECT_EQ (p.getStepRatchet (5), e.ratchet);
        EXPECT_EQ (velocities (5), e.velocities);
    }

    // A stored 0 reads as 1 and cycles to 2.
    p.stepRatchets[shown][0] = 0;
    EXPECT_EQ (p.getStepRatchet (1), 1);
    p.cycleStepRatchet (1);
    EXPECT_EQ (p.getStepRatchet (1), 2);

    // Written straight to the field to get past any clamping on the way in; the bulk read must cut
    // 9 to 3 by itself.
    p.stepRatchets[shown][1] = 9;
    std::array<int, ZembritProcessor::numSteps> ratchets {};
    p.getStepRatchets (ratchets);
    EXPECT_EQ (ratchets[0], 2);
    EXPECT_EQ (ratchets[1], 3);
    EXPECT_EQ (ratchets[4], 1);

    // Other slots are untouched.
    EXPECT_EQ (p.stepRatchets[0][4].load(), 1);
}

TEST_F (SelectedSlotEdits, SettersClampAndIgnoreStepsOutsideThePattern)
{
    p.setStepVelocity (2, 5, 64.0f);     // hit 5 is hit 2
    p.setStepVelocity (2, 0, 0.0f);      // 0 is stored as 1
    p.setStepVelocity (2, -1, 300.0f);   // hit -1 is hit 0
    // Hit 0 shows the last call's 300 cut to 127, hit 1 its default, and hit 2 the 64 meant for
    // hit 5.
    EXPECT_EQ (velocities (2), (std::array<float, 3> { 127.0f, 127.0f, 64.0f }));

    // Gate steps count from 0, so 31 is the last step and 32 lies outside. The lengths are held to
    // 1 to 32: 50 becomes 32 and 0 becomes 1.
    p.setStepGate (31, 50);
    p.setStepGate (0, 0);
    p.setStepGate (32, 5);
    p.setStepGate (-1, 5);
    std::array<int, ZembritProcessor::numSteps> gates {};
    p.getStepGates (gates);
    EXPECT_EQ (gates[31], 32);
    EXPECT_EQ (gates[0], 1);
    // Had step 32 or -1 been moved into range instead of ignored, a 5 would show up in one of the
    // gates.
    for (int n = 1; n < 31; ++n)
        EXPECT_EQ (gates[(size_t) n], 1);

    // Pan steps count from 1, so these are the first and last entries; -3 is cut to -1, full range
    // on that side.
    p.setStepPan (1, -3.0f);
    p.setStepPan (32, 0.4f);
    std::array<float, ZembritProcessor::numSteps> pans {};
    p.getStepPans (pans);
    EXPECT_EQ (pans[0], -1.0f);
    EXPECT_EQ (pans[31], 0.4f);

    // The selected slot is the one edited.
    EXPECT_EQ (p.stepGates[shown][31].load(), 32);
    EXPECT_EQ (p.stepGates[0][31].load(), 1);
}

TEST_F (SelectedSlotEdits, ActiveStepsAndWholePatterns)
{
    EXPECT_EQ (p.getActiveSteps(), 0x10101010u);
    p.setStepActive (1, true);
    p.setStepActive (32, true);
    p.setStepActive (5, false);
    p.setStepActive (33, true);
    p.setStepActive (0, true);
    // From 0x10101010, step 1 sets bit 0, step 32 sets bit 31 and step 5 clears bit 4; steps 33
    // and 0 change nothing.
    EXPECT_EQ (p.getActiveSteps(), 0x90101001u);

    // Gives step 3 values other than the defaults, to tell apart what a new pattern resets and
    // what it keeps.
    p.stepRatchets[shown][3] = 3;
    p.stepGates[shown][3] = 4;
    p.stepVelocities[shown][3][1] = 5.0f;
    p.stepPans[shown][3] = 0.5f;
    p.setStepLock (StepLockKind::pitch, shown, 3, 2.0f);
    p.stepCycles[shown][3] = 0x201;
    p.setPatternLength (shown, 12);

    // Replaces the mask and puts ratchets, gates and velocities back to their defaults.
    p.setSelectedPattern (0xffu);
    EXPECT_EQ (p.getActiveSteps(), 0xffu);
    auto d = p.readStep (shown, 3);
    EXPECT_EQ (d.ratchet, 1);
    EXPECT_EQ (d.gateSteps, 1);
    EXPECT_EQ (d.velocity[1], 127.0f);
    EXPECT_EQ (d.pan, 0.5f) << "pans, locks, cycles and length stay";
    EXPECT_EQ (d.lock (StepLockKind::pitch), 2.0f);
    EXPECT_EQ (d.cycle, 0x201);
    EXPECT_EQ (p.getPatternLength (shown), 12);

    p.setStepLock (StepLockKind::slice, shown, 3, 1.0f);
    p.eqStepLocks[shown][0][3] = 200.0f;
    p.setShuffleLock (3, 0.5f);
    // Clearing goes further than setting a pattern: pans, locks, cycles and length are reset too,
    // but only for the selected slot.
    p.clearPattern();
    d = p.readStep (shown, 3);
    EXPECT_EQ (p.getActiveSteps(), 0u);
    EXPECT_EQ (p.getPatternLength (shown), 32);
    EXPECT_EQ (d.pan, 0.0f);
    EXPECT_EQ (d.cycle, 0);
    EXPECT_TRUE (std::isnan (d.lock (StepLockKind::slice))) << "a cleared pattern loses its slice locks too";
    EXPECT_TRUE (std::isnan (d.lock (StepLockKind::pitch)));
    EXPECT_TRUE (std::isnan (d.eqLocks[0]));
    EXPECT_EQ (d.shuffleLock, 0.5f) << "the shared rows belong to every slot";
    EXPECT_EQ (p.activeSteps[0].load(), 0x11111111u);
}

TEST_F (SelectedSlotEdits, EffectiveGateEndsAtPatternEndOrNextActiveStep)
{
    // The result is the smallest of three: the gate held to 1 to 32, the distance to the next
    // active step and the distance to the pattern's end. With steps 0 and 3 active, a gate of 8 on
    // step 0 lasts 3; on step 10 of 12, a gate of 5 lasts 2.
    struct Case { int length; juce::uint32 mask; int step; int gate; int expected; };
    const Case cases[] {
        { 32, 1u << 30, 30, 8, 2 },                  // the pattern ends after step 31
        { 32, (1u << 30) | (1u << 31), 30, 8, 1 },   // the next step plays
        { 16, 1u << 20, 20, 4, 1 },                  // a step beyond the pattern's end
        { 32, 1u, 0, 4, 4 },
        { 32, 1u | (1u << 3), 0, 8, 3 },
        { 32, 1u, 0, 0, 1 },                         // stored gates below 1 are 1
        { 32, 1u, 0, 99, 32 },                       // and above 32 are 32
        { 12, 1u << 10, 10, 5, 2 },
    };
    for (const auto& c : cases)
    {
        p.activeSteps[5].store (c.mask);
        p.setPatternLength (5, c.length);
        // Stored directly, because the setter would clamp 0 and 99 before effectiveGateSteps could
        // see them.
        p.stepGates[5][c.step] = c.gate;
        EXPECT_EQ (p.effectiveGateSteps (5, c.step), c.expected)
            << "length " << c.length << " step " << c.step << " gate " << c.gate;
        p.stepGates[5][c.step] = 1;
    }
}

TEST_F (SelectedSlotEdits, ShuffleDelaysOddStepsByTheLockOrThePublishedAmount)
{
    // Times are in beats with 0.25 per step; an odd step is late by up to half a step, 0.125. Step
    // 3 at half shuffle falls at 0.75 + 0.0625 = 0.8125. Oddness and lock follow the step within
    // the pattern, while the time follows n itself.
    struct Case { juce::int64 n; int length; double shuffle; float lock; double expected; };
    const float none = zembrit::noLock();
    const Case cases[] {
        { 0, 32, 1.0, none, 0.0 },
        { 1, 32, 1.0, none, 0.375 },      // a thirty-second late
        { 2, 32, 1.0, none, 0.5 },
        { 3, 32, 0.5, none, 0.8125 },
        { 1, 32, 1.0, 0.0f, 0.25 },       // step 1's lock overrides the amount
        { 33, 32, 0.0, 1.0f, 8.375 },     // step 33 uses the lock of step 1
        { 13, 12, 0.0, 1.0f, 3.375 },     // in a 12-step pattern step 13 is step 1
        { -1, 32, 1.0, none, -0.125 },
    };
    for (const auto& c : cases)
    {
        p.publishedShuffle = c.shuffle;
        // A case without a lock stores NaN here, which also removes the lock of the case before.
        p.setShuffleLock (1, c.lock);
        EXPECT_DOUBLE_EQ (p.stepTimeWithShuffle (c.n, c.length, 0.25), c.expected) << "n " << c.n;
    }
}

TEST_F (SelectedSlotEdits, LiveRecordWritesTheNearestStep)
{
    struct Case
    {
        double position;
        int length;
        double shuffle;
        bool sliceMode;
        int expectedStep;
        // The key is n * 4 + 3, with n counted on through the passes; 3 is above the hit indices 0
        // to 2, so it covers the whole step. Position 7.99 rounds to n = 32, giving 131, though
        // the step written is 0.
        juce::int64 expectedFiredKey; // lowest value: nothing marked
    };
    const auto unmarked = std::numeric_limits<juce::int64>::min();
    const Case cases[] {
        { 3.49, 32, 0.0, false, 14, 14 * 4 + 3 },   // step 14 at 3.5 lies ahead: its hits are done
        { 3.55, 32, 0.0, false, 14, unmarked },
        { 5.0, 12, 0.0, false, 8, unmarked },       // sixteenth 20 of a 12-step pattern
        { 0.30, 32, 1.0, false, 1, 1 * 4 + 3 },     // step 1 shuffled to 0.375 is nearest
        { 0.10, 32, 0.0, true, 0, unmarked },
        { 7.99, 32, 0.0, false, 0, 32 * 4 + 3 },    // the next pass's first step
    };

    const int slot = 4;
    p.recordEnabled = true;
    p.transportPlaying = true;

    for (const auto& c : cases)
    {
        p.activeSteps[slot].store (0);
        p.setPatternLength (slot, c.length);
        p.publishedShuffle = c.shuffle;
        p.playPositionBeats = c.position;
        // Has to be reset for each case, since recording does not lower a key that is already
        // higher.
        p.lastFiredHits[slot] = unmarked;
        zbtest::setParameter (p, "sliceMode" + juce::String (slot), c.sliceMode ? 1.0f : 0.0f);

        auto& step = c.expectedStep;
        // Fills the step with leftovers: recording must reset velocity, ratchet and gate, but keep
        // the pan.
        p.stepVelocities[slot][step][1] = 3.0f;
        p.stepRatchets[slot][step] = 3;
        p.stepGates[slot][step] = 6;
        p.stepPans[slot][step] = 0.25f;
        // The slice-mode case leaves a lock of 0 on step 0, and the last case uses the same step
        // and expects none.
        p.setStepLock (StepLockKind::slice, slot, step, zembrit::noLock());

        p.recordHitAtPlayPosition (slot);

        const auto d = p.readStep (slot, step);
        EXPECT_EQ (p.activeSteps[slot].load(), 1u << step) << "at " << c.position;
        EXPECT_EQ (d.velocity[1], 127.0f);
        EXPECT_EQ (d.ratchet, 1);
        EXPECT_EQ (d.gateSteps, 1);
        EXPECT_EQ (d.pan, 0.25f) << "the step's pan stays";
        EXPECT_EQ (p.lastFiredHits[slot].load(), c.expectedFiredKey) << "at " << c.position;
        // In slice mode a recorded step without a slice lock gets slice 0; otherwise it stays
        // without one.
        if (c.sliceMode)
            EXPECT_EQ (d.lock (StepLockKind::slice), 0.0f);
        else
            EXPECT_TRUE (std::isnan (d.lock (StepLockKind::slice)));
    }

    // A slice lock already there stays; a higher fired key is not lowered.
    p.setPatternLength (slot, 32);
    p.setStepLock (StepLockKind::slice, slot, 0, 5.0f);
    p.playPositionBeats = 0.0;
    // Position 0.0 is n = 0, whose key would be 3, far below this one.
    p.lastFiredHits[slot] = 1000;
    p.recordHitAtPlayPosition (slot);
    EXPECT_EQ (p.getStepLock (StepLockKind::slice, slot, 0), 5.0f);
    EXPECT_EQ (p.lastFiredHits[slot].load(), 1000);
}

TEST_F (SelectedSlotEdits, LiveRecordNeedsRecordAndTransport)
{
    // Each pair has at least one of the two switches off. Slot 2 starts with an empty pattern, so
    // any hit written would show as a set bit.
    const std::pair<bool, bool> offCases[] { { false, true }, { true, false }, { false, false } };
    for (const auto& [record, playing] : offCases)
    {
        p.recordEnabled = record;
        p.transportPlaying = playing;
        p.playPositionBeats = 1.0;
        p.recordHitAtPlayPosition (2);
        EXPECT_EQ (p.activeSteps[2].load(), 0u);
    }
}
} // namespace
