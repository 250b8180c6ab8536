#include "gui/editor/EditorKnobsFixture.h"

#include "support/ProcessorRunner.h"

// Knob edits into step locks and RECORD, through the real editor: steps are selected with
// clicks in the grid's selection strip, knobs dragged and buttons clicked with synthetic mouse
// events; the processor's locks and parameters are read back.

namespace
{
using zbknobs::isNoLock;

class EditorKnobLocks : public zbknobs::EditorKnobsFixture
{
protected:
    /** Selects the steps; the last one clicked is the anchor. */
    void select (std::initializer_list<int> steps)
    {
        bool first = true;
        for (int s : steps)
        {
            clickStripStep (s, first ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
            first = false;
        }
    }
};

/** Counts every parameter change of a processor. */
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    explicit ChangeCounter (juce::AudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~ChangeCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int index, float) override { changed.add (processor.getParameters()[index]->getName (40)); }
    void parameterGestureChanged (int, bool) override { ++gestures; }

    juce::AudioProcessor& processor;
    juce::StringArray changed;
    int gestures = 0;
};
} // namespace

TEST_F (EditorKnobLocks, ALevelDragWritesExactlyTheSelectedStepsAndLeavesTheParameter)
{
    proc().setStepLock (StepLockKind::decay, 0, 8, 0.4f); // DECAY shows it, away from its default
    select ({ 0, 4, 8 });
    ASSERT_EQ (e().selectedSteps, 0x111u);
    ASSERT_EQ (e().anchorStep, 8);
    EXPECT_EQ (e().levelAttachment, nullptr) << "the lockable knobs are unbound while steps are selected";
    EXPECT_NE (e().panAttachment, nullptr);

    holdKnobAt (e().levelKnob, -10.0);
    EXPECT_EQ (e().levelLabel.getText(), "-10");
    releaseKnob (e().levelKnob);

    for (int s = 0; s < 32; ++s)
    {
        SCOPED_TRACE (s);
        if (s == 0 || s == 4 || s == 8)
            EXPECT_NEAR (lock (StepLockKind::level, 0, s), -10.0f, 0.01f);
        else
            EXPECT_TRUE (isNoLock (lock (StepLockKind::level, 0, s)));
    }
    EXPECT_FLOAT_EQ (parameter ("level0"), -4.0f);

    // LEVEL snaps to 0 dB within a decibel of it.
    dragKnobTo (e().levelKnob, 0.6);
    for (int s : { 0, 4, 8 })
        EXPECT_EQ (lock (StepLockKind::level, 0, s), 0.0f);

    // A double-click writes the default into the locks.
    zbgui::doubleClick (e().decayKnob, e().decayKnob.getLocalBounds().toFloat().getCentre());
    for (int s : { 0, 4, 8 })
        EXPECT_FLOAT_EQ (lock (StepLockKind::decay, 0, s), 1.0f);
    EXPECT_TRUE (isNoLock (lock (StepLockKind::decay, 0, 1)));

    // PAN is never a lock.
    dragKnobTo (e().panKnob, 0.5);
    EXPECT_NEAR (parameter ("trkPan0"), 0.5f, 1.0e-4f);

    // Leaving the selection binds the knobs again: the next drag is the parameter's.
    e().leaveStepSelection();
    EXPECT_NE (e().levelAttachment, nullptr);
    EXPECT_DOUBLE_EQ (e().levelKnob.getValue(), -4.0);
    dragKnobTo (e().levelKnob, -8.0);
    EXPECT_NEAR (parameter ("level0"), -8.0f, 0.05f);
    EXPECT_EQ (lock (StepLockKind::level, 0, 0), 0.0f);
}

TEST_F (EditorKnobLocks, ShuffleLocksAreSharedByEveryTrack)
{
    select ({ 1, 3 });
    dragKnobTo (e().shuffleKnob, 0.5);
    EXPECT_NEAR (proc().getShuffleLock (1), 0.5f, 0.01f);
    EXPECT_NEAR (proc().getShuffleLock (3), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (parameter ("shuffle"), 0.0f);

    // Seen from another track with step 3 selected, SHUFFLE shows the same lock.
    e().selectTrack (4);
    EXPECT_NE (e().shuffleAttachment, nullptr);
    clickStripStep (3);
    EXPECT_NEAR (e().shuffleKnob.getValue(), 0.5, 0.01);
}

TEST_F (EditorKnobLocks, TheKnobsShowTheAnchorStepsLocks)
{
    proc().setStepLock (StepLockKind::pitch, 0, 2, 5.0f);
    proc().setStepLock (StepLockKind::repeat, 0, 2, 0.4f);
    setParameter ("repeat0", 0.1f);
    clickStripStep (2);
    EXPECT_DOUBLE_EQ (e().pitchKnob.getValue(), 5.0);
    EXPECT_NEAR (e().looperKnob.getValue(), 0.4, 1.0e-6);

    // A step without a pitch lock leaves PITCH where it was; LOOPER falls back to the track.
    clickStripStep (6);
    EXPECT_DOUBLE_EQ (e().pitchKnob.getValue(), 5.0);
    EXPECT_NEAR (e().looperKnob.getValue(), 0.1, 1.0e-6);
    EXPECT_EQ (e().pitchLabel.getText(), "PITCH");
    EXPECT_FLOAT_EQ (parameter ("pitch0"), 0.0f);
}

TEST_F (EditorKnobLocks, SelectingAndLeavingStepsWritesNoParameterAndNoLock)
{
    // Step 2's locks differ from the track's values, so each selection moves the knobs.
    proc().setStepLock (StepLockKind::pitch, 0, 2, 5.0f);
    proc().setStepLock (StepLockKind::reverse, 0, 2, 1.0f);
    proc().setStepLock (StepLockKind::tapeStop, 0, 2, 1.0f);
    proc().setStepLock (StepLockKind::level, 0, 2, -20.0f);
    const auto before = proc().buildStateTree().toXmlString();

    ChangeCounter counter (proc());
    for (int round = 0; round < 10; ++round)
    {
        clickStripStep (2);
        clickStripStep (9, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        zbgui::click (e().backgroundCatcher, { 5.0f, 300.0f });
        ASSERT_EQ (e().selectedSteps, 0u);
    }
    EXPECT_TRUE (counter.changed.isEmpty()) << counter.changed.joinIntoString (", ");
    EXPECT_EQ (counter.gestures, 0);
    EXPECT_EQ (proc().buildStateTree().toXmlString(), before);
}

TEST_F (EditorKnobLocks, RevAndTapeStopLockOnlyOnTheUsersClicks)
{
    struct Case
    {
        const char* what;
        bool record;
        int playing;                 // the playing step; -1 stopped
        std::vector<int> selection;  // empty: none
        bool hostChange;             // the parameter changes through the host, not a click
        std::vector<int> locked;     // steps with a reverse lock of 1 afterwards
        bool parameterOn;
    } cases[] = {
        { "no selection, RECORD off", false, 7, {}, false, {}, true },
        { "RECORD with step 7 playing", true, 7, {}, false, { 7 }, true },
        { "RECORD, stopped", true, -1, {}, false, {}, true },
        { "a selection", false, -1, { 3, 5 }, false, { 3, 5 }, false },
        { "a host change with RECORD playing", true, 7, {}, true, {}, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int s : c.selection)
            clickStripStep (s, s == c.selection.front() ? juce::ModifierKeys() : juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        if (c.record)
            clickButton (e().recordButton);
        ASSERT_EQ (e().recordOn, c.record);
        proc().playingSteps[0] = c.playing;

        if (c.hostChange)
            setParameter ("reverse0", 1.0f);
        else
            clickButton (e().reverseButton);

        for (int s = 0; s < 32; ++s)
        {
            const bool expected = std::find (c.locked.begin(), c.locked.end(), s) != c.locked.end();
            EXPECT_EQ (lock (StepLockKind::reverse, 0, s) == 1.0f, expected) << "step " << s;
            if (! expected)
                EXPECT_TRUE (isNoLock (lock (StepLockKind::reverse, 0, s))) << "step " << s;
        }
        EXPECT_EQ (parameter ("reverse0") > 0.5f, c.parameterOn);

        // The next case starts from a track without reverse and without locks, RECORD off.
        e().leaveStepSelection();
        setParameter ("reverse0", 0.0f);
        for (int s = 0; s < 32; ++s)
            proc().setStepLock (StepLockKind::reverse, 0, s, zembrit::noLock());
        ASSERT_FALSE (e().reverseButton.getToggleState());
    }
}

TEST_F (EditorKnobLocks, BindingAnotherTrackWithStepsSelectedLocksNothing)
{
    setParameter ("reverse5", 1.0f);
    setParameter ("tapeStop5", 1.0f);
    clickStripStep (3);
    e().selectTrack (5);
    EXPECT_TRUE (e().reverseButton.getToggleState());
    for (int slot : { 0, 5 })
    {
        EXPECT_TRUE (isNoLock (lock (StepLockKind::reverse, slot, 3)));
        EXPECT_TRUE (isNoLock (lock (StepLockKind::tapeStop, slot, 3)));
    }
}

TEST_F (EditorKnobLocks, RecordDropsTheSelectionAndLeavingTheSelectionEndsRecord)
{
    select ({ 2, 6 });
    ASSERT_TRUE (e().cycleBox.isVisible());
    clickButton (e().recordButton);
    EXPECT_TRUE (e().recordOn);
    EXPECT_TRUE (proc().recordEnabled.load());
    EXPECT_EQ (e().selectedSteps, 0u);
    EXPECT_EQ (e().stepGrid.getSelectedSteps(), 0u);
    EXPECT_FALSE (e().cycleBox.isVisible());
    EXPECT_NE (e().levelAttachment, nullptr);

    // Nothing selected: a click on the empty surface still switches RECORD off.
    zbgui::click (e().backgroundCatcher, { 5.0f, 300.0f });
    EXPECT_FALSE (e().recordOn);
    EXPECT_FALSE (e().recordButton.getToggleState());
    EXPECT_FALSE (proc().recordEnabled.load());
}

TEST_F (EditorKnobLocks, TheRecorderWritesTheControlsBeingDraggedIntoThePlayingStep)
{
    clickButton (e().recordButton);

    // Stopped: the drag is the parameter's alone.
    proc().playingSteps[0] = -1;
    holdKnobAt (e().hpKnob, 400.0);
    e().recordKnobMovesAtPlayStep();
    for (int s = 0; s < 32; ++s)
        EXPECT_TRUE (isNoLock (lock (StepLockKind::hp, 0, s)));

    proc().playingSteps[0] = 5;
    e().recordKnobMovesAtPlayStep();
    releaseKnob (e().hpKnob);
    EXPECT_NEAR (lock (StepLockKind::hp, 0, 5), (float) e().hpKnob.getValue(), 0.01f);
    EXPECT_NEAR (parameter ("hpCutoff0"), (float) e().hpKnob.getValue(), 0.5f);
    EXPECT_TRUE (isNoLock (lock (StepLockKind::hp, 0, 4)));
    EXPECT_TRUE (e().stepGrid.getLockedSteps() & (1u << 5));

    // A knob let go records nothing more.
    proc().playingSteps[0] = 6;
    e().recordKnobMovesAtPlayStep();
    EXPECT_TRUE (isNoLock (lock (StepLockKind::hp, 0, 6)));

    // A trim handle: on a reversed view the left handle is the end.
    e().sampleEditor.reversed = true;
    e().sampleEditor.dragTrimHandle = 0;
    e().sampleEditor.trimStart = 0.2f;
    e().sampleEditor.trimEnd = 0.7f;
    e().recordKnobMovesAtPlayStep();
    EXPECT_FLOAT_EQ (lock (StepLockKind::trimEnd, 0, 6), 0.7f);
    EXPECT_TRUE (isNoLock (lock (StepLockKind::trimStart, 0, 6)));
    e().sampleEditor.dragTrimHandle = -1;

    // The master page's feedback control records into the shared row.
    const juce::Point<float> feedback (99.0f, 161.0f);
    zbgui::mouseDown (e().masterBox, feedback);
    zbgui::mouseDrag (e().masterBox, feedback, feedback.translated (0.0f, -60.0f));
    e().recordKnobMovesAtPlayStep();
    zbgui::mouseUp (e().masterBox, feedback, feedback.translated (0.0f, -60.0f));
    EXPECT_NEAR (proc().getFeedbackLock (6), 0.4f, 1.0e-3f);
    EXPECT_NEAR (parameter ("masterFdbk"), 0.4f, 1.0e-3f);
    e().recordKnobMovesAtPlayStep();
    EXPECT_TRUE (isNoLock (proc().getFeedbackLock (7)));

    // TAPE STOP held on while the looper row shows locks every step that plays.
    e().looperControlsShown = true;
    e().tapeStopButton.setVisible (true); // the looper row's layout shows it
    clickButton (e().tapeStopButton);
    EXPECT_EQ (lock (StepLockKind::tapeStop, 0, 6), 1.0f) << "the click itself";
    proc().playingSteps[0] = 7;
    e().recordKnobMovesAtPlayStep();
    EXPECT_EQ (lock (StepLockKind::tapeStop, 0, 7), 1.0f);
    clickButton (e().tapeStopButton);
    EXPECT_EQ (lock (StepLockKind::tapeStop, 0, 7), 0.0f);
    proc().playingSteps[0] = 8;
    e().recordKnobMovesAtPlayStep();
    EXPECT_TRUE (isNoLock (lock (StepLockKind::tapeStop, 0, 8)));
}

TEST_F (EditorKnobLocks, MasterFeedbackPrefersTheStepsLock)
{
    setParameter ("masterFdbk", 0.3f);
    proc().setFeedbackLock (4, 0.8f);
    proc().playingSteps[0] = 4;
    EXPECT_FLOAT_EQ (e().masterFeedbackValue(), 0.8f);
    proc().playingSteps[0] = 5;
    EXPECT_NEAR (e().masterFeedbackValue(), 0.3f, 1.0e-3f);
    proc().playingSteps[0] = -1;
    EXPECT_NEAR (e().masterFeedbackValue(), 0.3f, 1.0e-3f);

    // The master page's feedback edit goes to the selected steps' locks, else the parameter.
    clickStripStep (4);
    EXPECT_FLOAT_EQ (e().masterBox.getFeedbackValue(), 0.8f);
    e().masterBox.onFeedbackChange (0.1f);
    EXPECT_FLOAT_EQ (proc().getFeedbackLock (4), 0.1f);
    EXPECT_NEAR (parameter ("masterFdbk"), 0.3f, 1.0e-3f);
    e().leaveStepSelection();
    e().masterBox.onFeedbackChange (0.6f);
    EXPECT_NEAR (parameter ("masterFdbk"), 0.6f, 1.0e-3f);
    EXPECT_FLOAT_EQ (proc().getFeedbackLock (4), 0.1f);
}

TEST_F (EditorKnobLocks, TheAuditionPadPlaysTheSelectedTrack)
{
    zbtest::publishLoadedBuffer (proc(), 3, zbtest::constantBuffer (4800));
    e().selectTrack (3);
    const auto& pad = e().auditionPad;
    zbgui::mouseDown (e().auditionPad, pad.getLocalBounds().toFloat().getCentre());
    EXPECT_EQ (proc().hitRequest.load(), 3);

    zbtest::ProcessorRunner runner (proc());
    runner.playHead.playing = false;
    const auto out = runner.render (512, 512);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.01f) << "the hit sounds";
    EXPECT_EQ (proc().hitRequest.load(), -1);

    zbgui::mouseUp (e().auditionPad, pad.getLocalBounds().toFloat().getCentre(), pad.getLocalBounds().toFloat().getCentre());
    EXPECT_TRUE (proc().releaseRequest.load());
}
