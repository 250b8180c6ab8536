/*
 * Sends edits to the real editor through the grid's callbacks and simulated clicks, then reads the
 * outcome from the processor's step data, the editor's selection and the grid's own copy. The
 * callbacks use two numberings: onStepToggle and onStepVelocity count steps from 1, the others
 * take an index from 0, as do the masks and the stored arrays. Values written straight to the
 * processor reach the grid's lock marks only after a refresh. Shuffle and feedback locks belong to
 * a column shared by the tracks, so edits of one track's steps must leave them in place.
 */
#include "gui/editor/EditorKnobsFixture.h"

#include "support/ProcessorRunner.h"

// The step grid's edits through the real editor: the grid's callbacks as the grid fires them
// (and, end to end, clicks on its cells), the selection, and the steps' lock marks.

namespace
{
using zbknobs::isNoLock;

class EditorSteps : public zbknobs::EditorKnobsFixture
{
protected:
    StepGrid& grid() { return e().stepGrid; }
    // Refreshes before reading, because the tests set locks directly on the processor and the grid
    // would otherwise still hold the marks of an earlier state.
    juce::uint32 marks()
    {
        e().refreshLockMarks();
        return grid().getLockedSteps();
    }
    // Puts step 3 back to unmarked between cases that share one processor. The shuffle and
    // feedback rows have no track index and the cycle cell is not a lock, so each is reset by its
    // own call beside the loop over the tracks.
    void clearStep3Locks()
    {
        for (int t = 0; t < 8; ++t)
            proc().clearStepLocks (t, 3);
        proc().setShuffleLock (3, zembrit::noLock());
        proc().setFeedbackLock (3, zembrit::noLock());
        proc().stepCycles[0][3] = 0;
        proc().setStepLock (StepLockKind::slice, 0, 3, zembrit::noLock());
    }
};
} // namespace

TEST_F (EditorSteps, AStepIsMarkedWhenItCarriesAutomation)
{
    // A cycle cell holds its count above cycleCountShift, with a 1 in the low bits here. A count
    // of 1 therefore gives a nonzero cell that must still not mark the step, so a plain test for
    // nonzero would be wrong. A slice lock alone does not count as automation either.
    struct Case
    {
        const char* what;
        std::function<void (ZembritProcessor&)> set;
        bool marked;
    } cases[] = {
        { "nothing", [] (ZembritProcessor&) {}, false },
        { "a slice lock alone", [] (ZembritProcessor& p) { p.setStepLock (StepLockKind::slice, 0, 3, 2.0f); }, false },
        { "a pitch lock", [] (ZembritProcessor& p) { p.setStepLock (StepLockKind::pitch, 0, 3, 5.0f); }, true },
        { "an equaliser lock", [] (ZembritProcessor& p) { p.eqStepLocks[0][zembrit::eqLockBell2Gain][3] = 3.0f; }, true },
        { "a shuffle lock", [] (ZembritProcessor& p) { p.setShuffleLock (3, 0.4f); }, true },
        { "a feedback lock", [] (ZembritProcessor& p) { p.setFeedbackLock (3, 0.4f); }, true },
        { "a lock of another track", [] (ZembritProcessor& p) { p.setStepLock (StepLockKind::pitch, 2, 3, 5.0f); }, false },
        { "cycle count 2", [] (ZembritProcessor& p) { p.stepCycles[0][3] = 2 << zembrit::cycleCountShift | 1; }, true },
        { "cycle count 1", [] (ZembritProcessor& p) { p.stepCycles[0][3] = 1 << zembrit::cycleCountShift | 1; }, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearStep3Locks();
        c.set (proc());
        // The whole mask is compared, so a mark on a wrong step fails as well as a missing one.
        EXPECT_EQ (marks(), c.marked ? (1u << 3) : 0u);
    }

    // The shared rows mark the step on every track.
    clearStep3Locks();
    proc().setShuffleLock (3, 0.4f);
    e().selectTrack (6);
    // Read without marks(): selecting a track has to refresh the lock marks by itself.
    EXPECT_EQ (grid().getLockedSteps(), 1u << 3);
}

TEST_F (EditorSteps, NudgesMoveTenMillisecondsAClickWithinAlmostASixteenth)
{
    // A delta of 20 is one click of 10 ms, so 10 clicks give 100 ms. The limit is 98 % of a
    // sixteenth: at 120 bpm that is 0.98 * 125 = 122.5 ms, which 30 clicks (300 ms) run into. At
    // 10 bpm the sixteenth is taken at 20 bpm, 750 ms, and 100 clicks stop at 735 ms.
    struct Case
    {
        double bpm;
        int clicks;
        float delta;
        float expected;
    } cases[] = {
        { 120.0, 10, 20.0f, 100.0f },
        { 120.0, 30, 20.0f, 122.5f },
        { 120.0, 30, -20.0f, -122.5f },
        { 10.0, 100, 20.0f, 735.0f },   // below 20 bpm the limit is 20 bpm's
        { 10.0, 100, -20.0f, -735.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " bpm, " + juce::String (c.clicks) + " clicks of " + juce::String (c.delta));
        proc().tempoTimes100 = juce::roundToInt (c.bpm * 100.0);
        clickStripStep (2);
        clickStripStep (9, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        // Works on the selection, so it comes after the clicks. Without it the nudge of the case
        // before would be the starting point of this one.
        e().resetStepTiming();
        for (int i = 0; i < c.clicks; ++i)
            grid().onNudge (9, c.delta);
        EXPECT_NEAR (lock (StepLockKind::time, 0, 2), c.expected, 0.01f);
        EXPECT_NEAR (lock (StepLockKind::time, 0, 9), c.expected, 0.01f);
        EXPECT_TRUE (isNoLock (lock (StepLockKind::time, 0, 3)));
        EXPECT_EQ (marks(), (1u << 2) | (1u << 9));
    }

    // Back to exactly 0: the lock and with it the mark go.
    proc().tempoTimes100 = 12000;
    // Steps 2 and 9 are still selected from the last case, so the nudges of step 2 move both and
    // the empty mask below covers both.
    e().resetStepTiming();
    grid().onNudge (2, 20.0f);
    grid().onNudge (2, -20.0f);
    EXPECT_TRUE (isNoLock (lock (StepLockKind::time, 0, 2)));
    EXPECT_EQ (marks(), 0u);

    // A right click in the top strip removes the nudges of the selection.
    grid().onNudge (2, 20.0f);
    // A height of 8 lies in the top strip, above the selection strip.
    zbgui::click (grid(), { grid().colX (2) + 2.0f, 8.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (isNoLock (lock (StepLockKind::time, 0, 2)));
}

TEST_F (EditorSteps, RatchetsLengthsVelocitiesAndPans)
{
    proc().stepVelocities[0][4][0] = 90.0f;
    // Differs from hit 0, so the 90 found after the first change must have been copied.
    proc().stepVelocities[0][4][1] = 40.0f;
    grid().onRatchetCycle (4);
    EXPECT_EQ (proc().stepRatchets[0][4].load(), 2);
    EXPECT_FLOAT_EQ (proc().stepVelocities[0][4][1].load(), 90.0f) << "the new hit starts at hit 0's velocity";
    EXPECT_EQ (grid().getRatchet (4), 2);
    grid().onRatchetCycle (4);
    // Written after the second change, so that the third, which returns the count to 1, would be
    // caught if it reset the stored hits.
    proc().stepVelocities[0][4][2] = 30.0f;
    grid().onRatchetCycle (4);
    EXPECT_EQ (proc().stepRatchets[0][4].load(), 1);
    EXPECT_FLOAT_EQ (proc().stepVelocities[0][4][2].load(), 30.0f) << "back to 1 keeps what was stored";

    // Pattern and gate lengths share the range 1 to 32: 0 is raised to 1, 40 is cut to 32 and 12
    // passes unchanged.
    struct Length
    {
        int given, stored;
    } lengths[] = { { 0, 1 }, { 40, 32 }, { 12, 12 } };
    for (auto& l : lengths)
    {
        grid().onPatternLength (l.given);
        EXPECT_EQ (proc().patternLengths[0].load(), l.stored);
        grid().onGateLength (6, l.given);
        EXPECT_EQ (proc().stepGates[0][6].load(), l.stored);
    }

    // One step velocity goes to all three hits, cut from 300 to 127.
    grid().onStepVelocity (5, 300.0f); // step number 5 is step index 4
    for (int h = 0; h < 3; ++h)
        EXPECT_FLOAT_EQ (proc().stepVelocities[0][4][h].load(), 127.0f);
    // Both arguments are out of range: hit 7 becomes the last hit, 2, and velocity 0 becomes 1,
    // the lowest stored.
    grid().onSubStepVelocity (4, 7, 0.0f);
    EXPECT_FLOAT_EQ (proc().stepVelocities[0][4][2].load(), 1.0f);
    grid().onStepPan (4, -3.0f);
    EXPECT_FLOAT_EQ (proc().stepPans[0][4].load(), -1.0f);
    grid().onPitchLock (4, 7.0f);
    EXPECT_FLOAT_EQ (lock (StepLockKind::pitch, 0, 4), 7.0f);
    // Sending the no-lock value is how the grid removes a lock; there is no separate callback for
    // it here.
    grid().onPitchLock (4, zembrit::noLock());
    EXPECT_TRUE (isNoLock (lock (StepLockKind::pitch, 0, 4)));
}

TEST_F (EditorSteps, MovesAndCopiesLeaveTheSharedRowsAtTheirColumns)
{
    // Step 3 carries a pitch lock and is the anchor of a selection with step 10.
    auto& p = proc();
    // This call counts from 1 as well, so 4 switches on index 3.
    p.setStepActive (4, true);
    p.setStepLock (StepLockKind::pitch, 0, 3, 4.0f);
    p.setShuffleLock (3, 0.3f);
    // The two columns get different values, so a shuffle lock carried along by the copy would show
    // as 0.3 at column 8.
    p.setShuffleLock (8, 0.6f);
    p.stepRatchets[0][3] = 2;
    clickStripStep (10);
    clickStripStep (3, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
    ASSERT_EQ (e().anchorStep, 3);

    // The selection and the anchor stay on the source, since a copy leaves it where it was.
    grid().onStepMove (3, 8, true);
    EXPECT_TRUE (p.readStep (0, 3).active) << "a copy leaves its source";
    EXPECT_TRUE (p.readStep (0, 8).active);
    EXPECT_FLOAT_EQ (lock (StepLockKind::pitch, 0, 8), 4.0f);
    EXPECT_EQ (p.stepRatchets[0][8].load(), 2);
    EXPECT_FLOAT_EQ (p.getShuffleLock (8), 0.6f);
    EXPECT_EQ (e().selectedSteps, (1u << 3) | (1u << 10));
    EXPECT_EQ (e().anchorStep, 3);

    // Moving an unselected step must empty its old place back to the defaults, a ratchet count of
    // 1 included, without touching the selection.
    grid().onStepMove (8, 12, false); // an unselected step
    EXPECT_FALSE (p.readStep (0, 8).active);
    EXPECT_TRUE (isNoLock (lock (StepLockKind::pitch, 0, 8)));
    EXPECT_EQ (p.stepRatchets[0][8].load(), 1);
    EXPECT_FLOAT_EQ (p.getShuffleLock (8), 0.6f) << "the shared row stays with its column";
    EXPECT_TRUE (isNoLock (p.getShuffleLock (12)));
    EXPECT_TRUE (p.readStep (0, 12).active);

    // Moving the anchor carries the selection bit and the anchor along.
    grid().onStepMove (3, 5, false);
    // Only the step named in the call moves; step 10 stays although it is selected too.
    EXPECT_EQ (e().selectedSteps, (1u << 5) | (1u << 10));
    EXPECT_EQ (e().anchorStep, 5);
    EXPECT_EQ (grid().getSelectedSteps(), (1u << 5) | (1u << 10));
    EXPECT_FLOAT_EQ (p.getShuffleLock (3), 0.3f);
    EXPECT_TRUE (grid().getActiveSteps() & (1u << 5));

    // A move onto itself keeps the step.
    grid().onStepMove (5, 5, false);
    // A move clears its source, so without a special case a move onto the same index would wipe
    // the step.
    EXPECT_TRUE (p.readStep (0, 5).active);
    EXPECT_FLOAT_EQ (lock (StepLockKind::pitch, 0, 5), 4.0f);
}

TEST_F (EditorSteps, InSliceModeASwitchedOnStepStartsCleanOnTheFirstSliceAndIsSelectedAlone)
{
    setParameter ("sliceMode0", 1.0f);
    // Leftovers on a step that is off: switching it on in slice mode must not bring them back.
    proc().setStepLock (StepLockKind::level, 0, 6, -3.0f);
    proc().stepVelocities[0][6][1] = 50.0f;
    // Selects another step first, so the check below shows that the new step replaces the
    // selection instead of joining it.
    clickStripStep (2);
    e().autoMapped[0] = true;

    grid().onStepToggle (7, true);
    EXPECT_TRUE (proc().readStep (0, 6).active);
    EXPECT_FLOAT_EQ (proc().stepVelocities[0][6][1].load(), 127.0f);
    EXPECT_TRUE (isNoLock (lock (StepLockKind::level, 0, 6)));
    // A lock of 0 is a real value, the first slice, and not the same as having no lock.
    EXPECT_EQ (lock (StepLockKind::slice, 0, 6), 0.0f);
    EXPECT_EQ (e().selectedSteps, 1u << 6);
    EXPECT_EQ (e().anchorStep, 6);
    // A toggle by hand ends the automatic mapping.
    EXPECT_FALSE (e().autoMapped[0]);

    // Off: its locks go; a selected step leaves the selection.
    proc().setStepLock (StepLockKind::pitch, 0, 6, 2.0f);
    grid().onStepToggle (7, false);
    EXPECT_FALSE (proc().readStep (0, 6).active);
    EXPECT_TRUE (isNoLock (lock (StepLockKind::pitch, 0, 6)));
    EXPECT_EQ (e().selectedSteps, 0u);
}

TEST_F (EditorSteps, IndicesOutsideTheirRangeChangeNothing)
{
    clickStripStep (1);
    // The whole state is compared as text, so a write to a neighbouring step or another field is
    // caught, not just one to the field aimed at. Selection and anchor are compared separately.
    const auto before = proc().buildStateTree().toXmlString();
    const auto selection = e().selectedSteps;
    const int anchor = e().anchorStep;

    // The bad values sit just outside each range: 0 and 33 for the callbacks that count from 1, -1
    // and 32 for those that take an index. For the anchor the low one is -2, as -1 stands for no
    // anchor. A move to 32 must also leave its source alone.
    struct Case
    {
        const char* what;
        std::function<void (StepGrid&)> send;
    } cases[] = {
        { "toggle 0", [] (StepGrid& g) { g.onStepToggle (0, true); } },
        { "toggle 33", [] (StepGrid& g) { g.onStepToggle (33, true); } },
        { "velocity 0", [] (StepGrid& g) { g.onStepVelocity (0, 64.0f); } },
        { "velocity 33", [] (StepGrid& g) { g.onStepVelocity (33, 64.0f); } },
        { "sub-velocity -1", [] (StepGrid& g) { g.onSubStepVelocity (-1, 0, 64.0f); } },
        { "sub-velocity 32", [] (StepGrid& g) { g.onSubStepVelocity (32, 0, 64.0f); } },
        { "ratchet -1", [] (StepGrid& g) { g.onRatchetCycle (-1); } },
        { "ratchet 32", [] (StepGrid& g) { g.onRatchetCycle (32); } },
        { "gate -1", [] (StepGrid& g) { g.onGateLength (-1, 4); } },
        { "gate 32", [] (StepGrid& g) { g.onGateLength (32, 4); } },
        { "pan -1", [] (StepGrid& g) { g.onStepPan (-1, 0.5f); } },
        { "pan 32", [] (StepGrid& g) { g.onStepPan (32, 0.5f); } },
        { "pitch lock -1", [] (StepGrid& g) { g.onPitchLock (-1, 3.0f); } },
        { "pitch lock 32", [] (StepGrid& g) { g.onPitchLock (32, 3.0f); } },
        { "move from -1", [] (StepGrid& g) { g.onStepMove (-1, 4, false); } },
        { "move to 32", [] (StepGrid& g) { g.onStepMove (0, 32, false); } },
        { "copy to -5", [] (StepGrid& g) { g.onStepMove (0, -5, true); } },
        { "move onto itself", [] (StepGrid& g) { g.onStepMove (0, 0, false); } },
        { "selection anchor 32", [] (StepGrid& g) { g.onSelectionChange (1u << 5, 32); } },
        { "selection anchor -2", [] (StepGrid& g) { g.onSelectionChange (1u << 5, -2); } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.send (grid());
        // The reference is taken once, so a change let through by one case also fails the cases
        // after it.
        EXPECT_EQ (proc().buildStateTree().toXmlString(), before);
        EXPECT_EQ (e().selectedSteps, selection);
        EXPECT_EQ (e().anchorStep, anchor);
    }
}

TEST_F (EditorSteps, ClicksOnTheGridSwitchAStepThatThenPlaysAndSelectAStepForTheKnobs)
{
    ASSERT_FALSE (proc().readStep (0, 5).active);
    clickStepCell (5);
    ASSERT_TRUE (proc().readStep (0, 5).active);
    EXPECT_TRUE (grid().getActiveSteps() & (1u << 5));

    // The host plays from just before step 5 (a sixteenth is a quarter beat).
    zbtest::publishLoadedBuffer (proc(), 0, zbtest::constantBuffer (4800));
    zbtest::ProcessorRunner runner (proc());
    // Step 5 starts at 5 * 0.25 = 1.25 beats and playback at 1.24, so the step's start is crossed
    // during the render instead of lying exactly on its first sample.
    runner.playHead.ppq = 5 * 0.25 - 0.01;
    const int before = proc().getSlotTriggerCount (0);
    runner.render (2048, 512);
    EXPECT_GT (proc().getSlotTriggerCount (0), before);
    EXPECT_EQ (proc().lastTriggeredSteps[0].load(), 5);

    // Step 3 held in the selection strip: a LEVEL drag is its lock, not the track's level.
    clickStripStep (3);
    ASSERT_EQ (e().selectedSteps, 1u << 3);
    EXPECT_TRUE (e().cycleBox.isVisible());
    dragKnobTo (e().levelKnob, -15.0);
    EXPECT_NEAR (lock (StepLockKind::level, 0, 3), -15.0f, 0.05f);
    // With a step selected the knob writes to the lock only, so the parameter keeps its -4.
    EXPECT_FLOAT_EQ (parameter ("level0"), -4.0f);
    EXPECT_TRUE (grid().getLockedSteps() & (1u << 3));

    // A press on the header ends the selection.
    zbgui::click (e().header, { (float) e().header.getWidth() - 10.0f, 10.0f });
    EXPECT_EQ (e().selectedSteps, 0u);
    // The cycle box is there only for selected steps, so it has to go with the selection.
    EXPECT_FALSE (e().cycleBox.isVisible());
}
