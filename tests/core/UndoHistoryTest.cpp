// The undo history: steps from settled edits, automation folded in, the cap, and what undo
// takes back.
#include "core/StateTestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace zbtest;

// SetUp's checkpoint gives the history its starting point, so the first edit in a test has a state
// to be compared with and to go back to.
class UndoHistory : public ::testing::Test
{
protected:
    void SetUp() override { p.checkpointUndo (true); }

    /** The editor's checkpoints after an edit: the first sees it move, the second commits. */
    void settle (bool userActed = true)
    {
        // With userActed false, the same two calls take the change into the starting point and add
        // no step.
        p.checkpointUndo (userActed);
        p.checkpointUndo (userActed);
    }

    /** A parameter change from another thread, as host automation makes it. */
    void automate (const juce::String& id, float value)
    {
        // The calling thread is what marks a change as automation, so it can't be made directly
        // here. The join makes sure it has landed before the next checkpoint.
        std::thread host ([this, id, value] { setParameter (p, id, value); });
        host.join();
    }

    // Must stay declared before p, which is bound to *owner when the members are initialised in
    // order.
    std::unique_ptr<ZembritProcessor> owner = freshProcessor();
    ZembritProcessor& p = *owner;
};

TEST_F (UndoHistory, ADragIsOneStepCommittedOnceTheValueStops)
{
    for (int i = 1; i <= 10; ++i)
    {
        setParameter (p, "decay3", 1.0f - 0.05f * (float) i);
        p.checkpointUndo (true);
        EXPECT_FALSE (p.canUndo()) << "still moving at checkpoint " << i;
    }
    // The ten moves took decay3 from 0.95 down to 0.5, a new value at each checkpoint. This one
    // finds 0.5 again and commits the whole drag, so undo goes to 1.0 and not to 0.55.
    p.checkpointUndo (true);
    EXPECT_EQ (p.undoHistory.size(), 1u);

    EXPECT_EQ (p.undo(), 0);
    EXPECT_FLOAT_EQ (plainValue (p, "decay3"), 1.0f);
    EXPECT_FALSE (p.canUndo());
    EXPECT_EQ (p.undo(), -1);
}

TEST_F (UndoHistory, SelectionPerformanceControlsAndEditorWidthMakeNoStep)
{
    selectSlot (p, 4);
    setParameter (p, "repeat3", 0.5f);
    setParameter (p, "tapeStop5", 1.0f);
    p.parameters.state.setProperty ("editorWidth", 640, nullptr);
    settle();
    EXPECT_FALSE (p.canUndo());

    // Nor are they taken back by undoing another edit.
    p.setPatternLength (2, 5);
    settle();
    setParameter (p, "repeat3", 0.25f);
    p.parameters.state.setProperty ("editorWidth", 700, nullptr);
    // An unsettled edit would be undone first, but the new repeat and width don't count as one, so
    // the step taken back is the pattern length. The 4 is the selected slot.
    EXPECT_EQ (p.undo(), 4);
    EXPECT_EQ (p.getPatternLength (2), 32);
    EXPECT_EQ (p.selectedSlot(), 4);
    EXPECT_FLOAT_EQ (plainValue (p, "repeat3"), 0.25f);
    EXPECT_EQ ((int) p.parameters.state["editorWidth"], 700);
}

TEST_F (UndoHistory, AutomationFromTheAudioThreadSurvivesUndo)
{
    setParameter (p, "decay3", 0.5f);          // the user, on the message thread
    p.writeStep (1, 7, {});                    // and a step edit
    // Lands between the user's edits and the checkpoints, so one step has to be built from a state
    // in which all three values differ.
    automate ("decay4", 0.3f);                 // the host, meanwhile
    settle();
    ASSERT_EQ (p.undoHistory.size(), 1u);

    p.undo();
    EXPECT_FLOAT_EQ (plainValue (p, "decay3"), 1.0f);
    EXPECT_EQ (p.activeSteps[1].load(), 0x44444444u);
    EXPECT_FLOAT_EQ (plainValue (p, "decay4"), 0.3f) << "automation is never undone";

    // Automation alone makes no step.
    automate ("decay5", 0.2f);
    // userActed is true here, so it is the thread of the change, not a lack of user input, that
    // prevents a step.
    settle();
    EXPECT_FALSE (p.canUndo());
}

TEST_F (UndoHistory, ChangesWithoutUserInputBecomeTheStartingPointAndStay)
{
    p.activeSteps[1].store (0x1u);
    settle();
    ASSERT_EQ (p.undoHistory.size(), 1u);

    // A state restored by the host while the user was idle: no step of its own.
    auto restored = freshProcessor();
    restored->activeSteps[4].store (0xf0u);
    setParameter (*restored, "decay3", 0.125f);
    restored->activeSteps[1].store (0x3u);
    loadState (p, saveState (*restored));
    settle (false);
    EXPECT_EQ (p.undoHistory.size(), 1u);

    // The step took track 1 from 0x44444444 to 0x1, and the restore then made it 0x3. Undo writes
    // the step's old value over that, but leaves track 4 and decay3, which the step never touched.
    p.undo();
    EXPECT_EQ (p.activeSteps[1].load(), 0x44444444u) << "what the step changed goes back";
    EXPECT_EQ (p.activeSteps[4].load(), 0xf0u) << "what changed since, elsewhere, stays";
    EXPECT_FLOAT_EQ (plainValue (p, "decay3"), 0.125f);
}

TEST_F (UndoHistory, UndoRightAfterAnEditUndoesThatEdit)
{
    p.setStepLock (StepLockKind::pitch, 0, 0, 5.0f);
    settle();
    p.setStepLock (StepLockKind::pitch, 0, 1, 7.0f);   // not yet settled

    // The pending lock becomes a step of its own before anything is taken back, so this call
    // removes only the 7 and the next one the settled 5.
    p.undo();
    EXPECT_TRUE (isNoLock (p.getStepLock (StepLockKind::pitch, 0, 1)));
    EXPECT_EQ (p.getStepLock (StepLockKind::pitch, 0, 0), 5.0f);
    p.undo();
    EXPECT_TRUE (isNoLock (p.getStepLock (StepLockKind::pitch, 0, 0)));
}

TEST_F (UndoHistory, UndoesNamesFillsEffectsAndSources)
{
    SampleRef source;
    source.path = "/loops/a.wav";
    p.setSlotName (6, "Shaker");
    p.toggleFill (2);
    p.eqBlocks[3].bandCount.exchange (2);
    p.requestSlotLoad (5, source, true);
    // All the edits above fall between the same two checkpoints, so they form one step and a
    // single undo reverts them together.
    settle();

    p.undo();
    EXPECT_EQ (p.getSlotName (6), "User");
    EXPECT_FALSE (p.isFillOn (2));
    EXPECT_EQ (p.activeSteps[2].load(), 0u);
    EXPECT_EQ (p.eqBlocks[3].bandCount.load(), 0);
    const juce::ScopedLock sl (p.loaderLock);
    EXPECT_TRUE (p.slotSources[5].isEmpty());
}

TEST_F (UndoHistory, KeepsTheNewest100Steps)
{
    for (juce::uint32 i = 1; i <= 101; ++i)
    {
        p.activeSteps[4].store (i);
        settle();
    }
    EXPECT_EQ (p.undoHistory.size(), 100u);

    // The steps left run from 1 to 2 up to 100 to 101, so the hundredth undo ends at 1. The step
    // that first set 1 was dropped, and nothing leads further back.
    for (int i = 0; i < 100; ++i)
        ASSERT_NE (p.undo(), -1) << i;
    EXPECT_EQ (p.activeSteps[4].load(), 1u) << "the oldest step went";
    EXPECT_EQ (p.undo(), -1);
}

TEST_F (UndoHistory, ReturnsTheSlotSelectedWhenTheStepWasCommitted)
{
    selectSlot (p, 2);
    p.activeSteps[5].store (0x5u);
    selectSlot (p, 6);
    settle();

    // The edit was made with slot 2 selected, but slot 6 was selected by the time it settled.
    EXPECT_EQ (p.undo(), 6);
    EXPECT_EQ (p.activeSteps[5].load(), 0u);
}

TEST_F (UndoHistory, TreesCompareByIdWhateverTheirChildOrder)
{
    auto a = p.takeUndoSnapshot();
    auto b = a.createCopy();
    EXPECT_TRUE (ZembritProcessor::treesEquivalent (a, b));

    // The same children in another order are the same state.
    auto moved = b.getChild (0);
    // A tree node can have only one parent, so it is removed before being appended; moved keeps it
    // alive in between.
    b.removeChild (0, nullptr);
    b.appendChild (moved, nullptr);
    EXPECT_TRUE (ZembritProcessor::treesEquivalent (a, b));

    b.getChild (3).setProperty ("value", 0.123, nullptr);
    EXPECT_FALSE (ZembritProcessor::treesEquivalent (a, b));
    // A new copy, so that the extra root property is the only difference left to find.
    b = a.createCopy();
    b.setProperty ("extra", 1, nullptr);
    EXPECT_FALSE (ZembritProcessor::treesEquivalent (a, b));

    EXPECT_EQ (ZembritProcessor::findChildById (a, "decay3", 0)["id"].toString(), "decay3");
    EXPECT_FALSE (ZembritProcessor::findChildById (a, "nothing", 0).isValid());
}
} // namespace
