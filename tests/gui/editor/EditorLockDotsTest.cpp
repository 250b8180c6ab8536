/*
 * Checks the editor's lock dots through three stages: locks are written into the processor's step
 * arrays, a refresh turns them into visible dots, and presses arm a dot and then delete its locks.
 * Values written straight into the arrays do not reach the dots by themselves, so a call to
 * refreshLockDots or timerCallback has to come between the write and the check. The fixture builds
 * a new editor and processor for each test, but cases looped inside one test share them and must
 * undo or avoid what earlier cases left. The later tests cover disarming, clearing from the cycle
 * box and the grid's marks.
 */
#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

#include <cmath>

// Lock dots and the cycle box's clear on the real editor: locks are written into the
// processor, dots are clicked as a user clicks them (the dot's own press, then the editor's
// press handler that sees every press on the surface), the processor's locks come out.

namespace
{
// NaN is the stored value for a step without a lock. It compares unequal even to itself, so the
// checks use std::isnan and never ==.
constexpr float noLock = std::numeric_limits<float>::quiet_NaN();

class EditorLockDots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        // The test owns the time: it moves only through clock.advance, so ticks give the same
        // result on each run.
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        s.randomSeed = 7u;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
    }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    ZembritEditor::LockDot& dot (int i) { return e().lockDots[(size_t) i]; }

    /** A press on c as the window sees it: c's own handler, then the editor's. */
    void press (juce::Component& c)
    {
        const auto centre = c.getLocalBounds().toFloat().getCentre();
        zbgui::mouseDown (c, centre);
        e().mouseDown (zbgui::mouseEvent (c, centre));
        zbgui::mouseUp (c, centre, centre);
    }

    /** Puts a lock of the dot's kind on (track, step). */
    void lockKind (int kind, int track, int step, float value = 0.5f)
    {
        // Writes straight into the processor's arrays, so the editor learns of the lock only at
        // its next refresh. Passing noLock as the value takes a lock away again.
        auto& p = proc();
        switch (kind)
        {
            // Kinds 6 and 10 have one row shared by all tracks, so the track argument is ignored
            // for them.
            case 6: p.shuffleStepLocks[step] = value; return;
            case 10: p.feedbackStepLocks[step] = value; return;
            // Kind 7 stands for two rows, trimStart and trimEnd. This writes the trimEnd one, so a
            // dot that looked only at trimStart would stay hidden.
            case 7: p.stepLocks[(int) StepLockKind::trimEnd][track][step] = value; return;
            default: break;
        }
        // Indexed by dot kind, for example 4 gives hp and 12 gives bright. The entries at 6, 7 and
        // 10 only keep the positions right, because the switch has returned before they could be
        // read. A kind outside 0 to 15 would read past the table.
        static constexpr StepLockKind rows[16] = {
            StepLockKind::pitch, StepLockKind::attack, StepLockKind::decay, StepLockKind::reverse,
            StepLockKind::hp, StepLockKind::lp, StepLockKind::time, StepLockKind::trimStart,
            StepLockKind::delay, StepLockKind::level, StepLockKind::time, StepLockKind::reverb,
            StepLockKind::bright, StepLockKind::tapeStop, StepLockKind::repeat, StepLockKind::sliceStretch,
        };
        p.stepLocks[(int) rows[kind]][track][step] = value;
    }

    // Members are destroyed in reverse order, so the editor has to stay declared after the clock
    // and the processor's home, both of which it refers to.
    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

//==============================================================================
TEST_F (EditorLockDots, EachDotShowsWhileItsKindIsLockedOnTheStepsInQuestionAndItsControlShows)
{
    // Each row pairs a kind with the state of the controls and the expected result for a locked
    // step. Kinds 1, 2 and 7 need the attack knob, 3 needs it without the timbre knob, 12 needs
    // the timbre knob and 13 to 15 need the looper controls. The other kinds show even where the
    // attack knob is hidden.
    struct Case
    {
        int kind;
        bool attackShown, timbreShown, looperShown;
        bool shown;
    } cases[] = {
        { 0, true, false, false, true },   { 0, false, true, true, true },
        { 1, true, false, false, true },   { 1, false, false, false, false },
        { 2, true, false, false, true },   { 2, false, false, false, false },
        { 3, true, false, false, true },   { 3, true, true, false, false },
        { 4, false, true, true, true },    { 5, false, true, true, true },
        { 6, false, true, true, true },    { 6, true, false, false, true },
        { 7, true, false, false, true },   { 7, false, false, false, false },
        { 8, false, false, false, true },  { 9, false, false, false, true },
        { 10, false, false, false, true }, { 11, false, false, false, true },
        { 12, true, true, false, true },   { 12, true, false, false, false },
        { 13, true, false, true, true },   { 13, true, false, false, false },
        { 14, true, false, true, true },   { 14, true, false, false, false },
        { 15, true, false, true, true },   { 15, true, false, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("kind ") + juce::String (c.kind) + " attack " + juce::String ((int) c.attackShown)
                      + " timbre " + juce::String ((int) c.timbreShown) + " looper " + juce::String ((int) c.looperShown));
        // The controls as a sound would show them; the track page follows the sound, so they
        // are set again after each selection change.
        auto refresh = [this, &c] {
            e().attackKnob.setVisible (c.attackShown);
            e().timbreKnob.setVisible (c.timbreShown);
            e().looperControlsShown = c.looperShown;
            e().refreshLockDots();
        };

        refresh();
        EXPECT_FALSE (dot (c.kind).isVisible()) << "no lock yet";

        // Step 9 is locked while nothing is selected, and an empty selection puts every step in
        // question. The selections below first leave step 9 out and then take it in.
        lockKind (c.kind, 0, 9);
        refresh();
        EXPECT_EQ (dot (c.kind).isVisible(), c.shown);
        for (int other = 0; other < 16; ++other)
            if (other != c.kind)
                EXPECT_FALSE (dot (other).isVisible()) << "dot " << other;

        // Only the steps in question count: a selection without step 9 hides the dot.
        e().setStepSelection (1u << 4, 4);
        refresh();
        EXPECT_FALSE (dot (c.kind).isVisible());
        // One locked step among the selected ones is enough: step 4 has no lock, step 9 has.
        e().setStepSelection ((1u << 4) | (1u << 9), 4);
        refresh();
        EXPECT_EQ (dot (c.kind).isVisible(), c.shown);

        // Mask 0 with anchor -1 means no selection. The lock must go as well, since the next case
        // starts by expecting its dot hidden and would otherwise also find this kind's lock among
        // the other dots.
        e().setStepSelection (0, -1);
        lockKind (c.kind, 0, 9, noLock);
        refresh();
        EXPECT_FALSE (dot (c.kind).isVisible());
    }
}

TEST_F (EditorLockDots, SharedShuffleAndFeedbackDotsShowOnEveryTrack)
{
    proc().shuffleStepLocks[3] = 0.7f;
    proc().feedbackStepLocks[20] = 0.2f;
    // Lies on the same step as the shuffle lock but belongs to track 0, so it shows whether the
    // dots read the shown track's row.
    proc().stepLocks[(int) StepLockKind::pitch][0][3] = 2.0f;
    e().instrumentTabs.onSelect (5);
    e().refreshLockDots();
    EXPECT_TRUE (dot (6).isVisible());
    EXPECT_TRUE (dot (10).isVisible());
    EXPECT_FALSE (dot (0).isVisible()) << "track 0's own pitch lock is not track 5's";
}

TEST_F (EditorLockDots, ThePillStandsAboveTheArmedDotHeldInsideTheSurface)
{
    lockKind (0, 0, 1);
    // The pill is 118 wide and centred on the 10 wide dot, so its left edge is dotX + 5 - 59, held
    // between 4 and 478. A dot at 200 gives 146, one at 40 gives -14 and is held at 4, one at 532
    // lands exactly on 478, and one at 590 gives 536 and is held at 478, where the pill ends at
    // 596.
    struct Case
    {
        int dotX;
        int pillX;
    } cases[] = { { 200, 200 + 5 - 59 }, { 0, 4 }, { 40, 4 }, { 532, 478 }, { 590, 478 } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.dotX);
        dot (0).setBounds (c.dotX, 120, 10, 10);
        // The dot stays armed from one case to the next, and a second press would delete the lock
        // instead of arming. Later cases therefore only move the dot and let the refresh bring the
        // pill along.
        if (! dot (0).armed)
            press (dot (0));
        e().refreshLockDots();
        ASSERT_TRUE (dot (0).armed);
        EXPECT_TRUE (e().deleteAutomationPill.isVisible());
        // The top follows from the dot's: the pill covers 99 to 117, which leaves a gap of 3 above
        // the dot at 120.
        EXPECT_EQ (e().deleteAutomationPill.getBounds(), juce::Rectangle<int> (c.pillX, 99, 118, 18));
        EXPECT_EQ (e().deleteAutomationPill.getText(), "DELETE AUTOMATION?");
    }
    // The pill is the front-most child, over the knobs and the grid.
    EXPECT_EQ (e().content.getChildComponent (e().content.getNumChildComponents() - 1), &e().deleteAutomationPill);
}

TEST_F (EditorLockDots, TheSecondClickRemovesTheKindFromTheStepsInQuestion)
{
    // Each case locks steps inside and outside the deletion's reach, and its check looks at both.
    // The cases use different kinds, so locks that survive one case do not disturb the next.
    struct Case
    {
        const char* what;
        int kind;
        juce::uint32 selection;
        std::function<void (ZembritProcessor&)> lock;
        std::function<void (ZembritProcessor&)> check;
    } cases[] = {
        { "trim: both trims of every step", 7, 0,
          [] (ZembritProcessor& p) {
              p.stepLocks[(int) StepLockKind::trimStart][0][2] = 0.1f;
              p.stepLocks[(int) StepLockKind::trimEnd][0][9] = 0.8f;
              p.stepLocks[(int) StepLockKind::trimStart][1][2] = 0.3f;
          },
          [] (ZembritProcessor& p) {
              EXPECT_TRUE (std::isnan (p.stepLocks[(int) StepLockKind::trimStart][0][2].load()));
              EXPECT_TRUE (std::isnan (p.stepLocks[(int) StepLockKind::trimEnd][0][9].load()));
              EXPECT_EQ (p.stepLocks[(int) StepLockKind::trimStart][1][2].load(), 0.3f) << "another track's trims stay";
          } },
        { "shuffle: the shared row", 6, 0,
          [] (ZembritProcessor& p) { p.shuffleStepLocks[4] = 0.6f; p.shuffleStepLocks[30] = 0.2f; },
          [] (ZembritProcessor& p) {
              EXPECT_TRUE (std::isnan (p.shuffleStepLocks[4].load()));
              EXPECT_TRUE (std::isnan (p.shuffleStepLocks[30].load()));
          } },
        { "feedback: the shared row, selected steps only", 10, 1u << 4,
          [] (ZembritProcessor& p) { p.feedbackStepLocks[4] = 0.6f; p.feedbackStepLocks[5] = 0.2f; },
          [] (ZembritProcessor& p) {
              EXPECT_TRUE (std::isnan (p.feedbackStepLocks[4].load()));
              EXPECT_EQ (p.feedbackStepLocks[5].load(), 0.2f);
          } },
        { "pitch: the selected steps of the shown track", 0, (1u << 2) | (1u << 3),
          [] (ZembritProcessor& p) {
              // Step 2 is the only one of these that is both selected and on the shown track. Step
              // 7 is outside the selection, and selected step 3 has no pitch lock, so the deletion
              // must also cope with an empty step.
              p.stepLocks[(int) StepLockKind::pitch][0][2] = 5.0f;
              p.stepLocks[(int) StepLockKind::pitch][0][7] = -3.0f;
              p.stepLocks[(int) StepLockKind::pitch][1][2] = 1.0f;
              p.stepLocks[(int) StepLockKind::hp][0][2] = 900.0f;
          },
          [] (ZembritProcessor& p) {
              EXPECT_TRUE (std::isnan (p.stepLocks[(int) StepLockKind::pitch][0][2].load()));
              EXPECT_EQ (p.stepLocks[(int) StepLockKind::pitch][0][7].load(), -3.0f);
              EXPECT_EQ (p.stepLocks[(int) StepLockKind::pitch][1][2].load(), 1.0f);
              EXPECT_EQ (p.stepLocks[(int) StepLockKind::hp][0][2].load(), 900.0f) << "other kinds stay";
          } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.lock (proc());
        e().setStepSelection (c.selection, c.selection != 0 ? ZembritEditor::lowestStepOf (c.selection) : -1);
        e().refreshLockDots();
        ASSERT_TRUE (dot (c.kind).isVisible());

        press (dot (c.kind));
        EXPECT_TRUE (dot (c.kind).armed);
        EXPECT_TRUE (e().deleteAutomationPill.isVisible());
        press (dot (c.kind));

        c.check (proc());
        EXPECT_FALSE (dot (c.kind).armed);
        // The dot goes even where locks of its kind remain, such as feedback on step 5 or pitch on
        // step 7, because those steps are not selected.
        EXPECT_FALSE (dot (c.kind).isVisible());
        EXPECT_FALSE (e().deleteAutomationPill.isVisible());
        EXPECT_EQ (e().selectedSteps, c.selection) << "the selection stays";
        e().setStepSelection (0, -1);
    }
}

TEST_F (EditorLockDots, OneDotIsArmedAtATimeAndAPressElsewhereDisarmsIt)
{
    lockKind (0, 0, 1);
    lockKind (4, 0, 1);
    e().refreshLockDots();

    press (dot (0));
    ASSERT_TRUE (dot (0).armed);
    // The editor's handler sees this press too. It has to disarm dot 0 without disarming dot 4,
    // which its own handler has just armed.
    press (dot (4));
    EXPECT_FALSE (dot (0).armed);
    EXPECT_TRUE (dot (4).armed);
    EXPECT_FALSE (std::isnan (proc().stepLocks[(int) StepLockKind::pitch][0][1].load())) << "arming another dot clears nothing";

    press (e().stepGrid);
    EXPECT_FALSE (dot (4).armed);
    EXPECT_FALSE (e().deleteAutomationPill.isVisible());
    // Pressing elsewhere only withdraws the question; the hp lock behind dot 4 must survive.
    EXPECT_FALSE (std::isnan (proc().stepLocks[(int) StepLockKind::hp][0][1].load()));

    // Leaving the selection disarms too.
    press (dot (4));
    ASSERT_TRUE (dot (4).armed);
    e().leaveStepSelection();
    EXPECT_FALSE (dot (4).armed);
}

TEST_F (EditorLockDots, AnArmedTimbreDotLosesItsArmingWhenTheSoundHidesTimbre)
{
    lockKind (12, 0, 6);
    // Kind 12 shows only beside a visible timbre knob, so the knob is forced on before the
    // refresh. The tick below decides its visibility anew from the track's sound.
    e().timbreKnob.setVisible (true);
    e().refreshLockDots();
    press (dot (12));
    ASSERT_TRUE (dot (12).armed);
    ASSERT_TRUE (e().deleteAutomationPill.isVisible());

    // The track's sound is no live FM sound: the tick puts REV back in TIMBRE's place.
    clock.advance (0.033);
    e().timerCallback();
    EXPECT_FALSE (e().timbreKnob.isVisible());
    EXPECT_FALSE (dot (12).isVisible());
    EXPECT_FALSE (dot (12).armed);
    EXPECT_FALSE (e().deleteAutomationPill.isVisible());
    EXPECT_EQ (proc().stepLocks[(int) StepLockKind::bright][0][6].load(), 0.5f) << "hiding clears nothing";
}

TEST_F (EditorLockDots, ClearingAutomationKeepsSliceShuffleAndFeedbackLocksAndGivesTheSelectionBack)
{
    auto& p = proc();
    // Puts every sort of lock on steps 1, 2 and 5 of track 0, plus one pitch lock on track 1 as a
    // control. It runs again before the second clear, because the first has emptied steps 2 and 5.
    auto lockUp = [&p] {
        for (int step : { 1, 2, 5 })
        {
            p.stepLocks[(int) StepLockKind::pitch][0][step] = 4.0f;
            p.stepLocks[(int) StepLockKind::slice][0][step] = 3.0f;
            p.eqStepLocks[0][zembrit::eqLockBell1Gain][step] = 6.0f;
            // Unlike the float locks, a cycle is cleared to 0 and not to NaN.
            p.stepCycles[0][step] = 0x201;
            p.shuffleStepLocks[step] = 0.4f;
            p.feedbackStepLocks[step] = 0.3f;
        }
        p.stepLocks[(int) StepLockKind::pitch][1][2] = 4.0f;
    };
    auto cleared = [&p] (int step) {
        return std::isnan (p.stepLocks[(int) StepLockKind::pitch][0][step].load())
            && std::isnan (p.eqStepLocks[0][zembrit::eqLockBell1Gain][step].load())
            && p.stepCycles[0][step].load() == 0;
    };
    auto keeps = [&p] (int step) {
        return p.stepLocks[(int) StepLockKind::slice][0][step].load() == 3.0f
            && p.shuffleStepLocks[step].load() == 0.4f && p.feedbackStepLocks[step].load() == 0.3f;
    };
    ASSERT_TRUE (e().cycleBox.onClearLocks);

    lockUp();
    // The anchor is 5, not the lowest selected step 2, so the final checks can tell an anchor that
    // was given back from one worked out again from the mask.
    e().setStepSelection ((1u << 2) | (1u << 5), 5);
    e().cycleBox.onClearLocks (false); // SELECTED
    EXPECT_TRUE (cleared (2));
    EXPECT_TRUE (cleared (5));
    EXPECT_FALSE (cleared (1));
    for (int step : { 1, 2, 5 })
        EXPECT_TRUE (keeps (step)) << step;
    EXPECT_EQ (p.stepLocks[(int) StepLockKind::pitch][1][2].load(), 4.0f) << "another track's locks stay";

    lockUp();
    // ALL reaches step 1 as well, although the selection still holds only steps 2 and 5.
    e().cycleBox.onClearLocks (true); // ALL
    for (int step : { 1, 2, 5 })
    {
        EXPECT_TRUE (cleared (step)) << step;
        EXPECT_TRUE (keeps (step)) << step;
    }
    EXPECT_EQ (e().selectedSteps, (1u << 2) | (1u << 5));
    EXPECT_EQ (e().anchorStep, 5);
    EXPECT_EQ (e().stepGrid.getSelectedSteps(), (1u << 2) | (1u << 5));
}

TEST_F (EditorLockDots, TwoClicksOnADotRemoveItsKindAndTheGridsMarksFollow)
{
    // Only the HP lock of step 5 and the pitch lock of step 11: the grid marks both steps.
    for (int i = 0; i < 32; ++i)
        proc().shuffleStepLocks[i] = noLock;
    proc().setStepLock (StepLockKind::hp, 0, 5, 800.0f);
    proc().setStepLock (StepLockKind::pitch, 0, 11, 2.0f);
    clock.advance (0.033);
    e().timerCallback();
    ASSERT_EQ (e().stepGrid.getLockedSteps(), (1u << 5) | (1u << 11));
    ASSERT_TRUE (dot (4).isVisible());

    press (dot (4));
    press (dot (4));
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::hp, 0, 5)));
    EXPECT_EQ (e().stepGrid.getLockedSteps(), 1u << 11) << "at once, not at the next tick";
    EXPECT_FALSE (dot (4).isVisible());
    // Step 11 keeps its pitch lock and nothing is selected, so the pitch dot stays while the hp
    // dot goes.
    EXPECT_TRUE (dot (0).isVisible());
}
