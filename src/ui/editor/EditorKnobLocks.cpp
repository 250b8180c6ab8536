// Knob edits into step locks, and RECORD. While steps are selected the lockable controls are
// unbound from their parameters: they show the anchor step's locks and write every selected
// step's lock. With RECORD on and the host playing, each tick writes the controls being
// dragged into the step that plays, and the audition pad's hits are written by the audio thread.
//
// Locks are single floats in the parameter's own units, replaced whole; the audio thread reads
// them without a lock. The shuffle and master feedback rows are shared by all tracks.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

#include <cmath>

namespace
{
// Per-track parameters carry the slot number at the end of their id: "repeat" and slot 2 give
// "repeat2".
juce::String slotParameterId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }
} // namespace

//==============================================================================
void ZembritEditor::wireKnobLocks()
{
    reverseButton.onClick = [this] { writeStepReverse(); };
    tapeStopButton.onClick = [this] { writeStepTapeStop(); };
    recordButton.onClick = [this] { recordToggled(); };
    masterBox.getFeedbackValue = [this] { return masterFeedbackValue(); };
    masterBox.onFeedbackChange = [this] (float v) { setMasterFeedback (v); };
    auditionPad.onPress = [this] { startAudition(); };
    auditionPad.onRelease = [this] { stopAudition(); };
}

// Knobs are recognised by address, so the argument must be the editor's own member and not a copy.
// A new lockable knob needs a line here, or its edits write no lock.
int ZembritEditor::lockRowOf (const juce::Slider& knob) const
{
    if (&knob == &levelKnob) return (int) StepLockKind::level;
    if (&knob == &delayKnob) return (int) StepLockKind::delay;
    if (&knob == &reverbKnob) return (int) StepLockKind::reverb;
    if (&knob == &pitchKnob) return (int) StepLockKind::pitch;
    if (&knob == &hpKnob) return (int) StepLockKind::hp;
    if (&knob == &lpKnob) return (int) StepLockKind::lp;
    // Shuffle has a row number of its own outside StepLockKind, so the result must not be cast to
    // that type before shuffle has been ruled out, as writeKnobLock does.
    if (&knob == &shuffleKnob) return shuffleLockRow;
    if (&knob == &attackKnob) return (int) StepLockKind::attack;
    if (&knob == &decayKnob) return (int) StepLockKind::decay;
    if (&knob == &looperKnob) return (int) StepLockKind::repeat;
    if (&knob == &sliceStretchKnob) return (int) StepLockKind::sliceStretch;
    if (&knob == &timbreKnob) return (int) StepLockKind::bright;
    return -1; // PAN and DRIVE always edit their parameters
}

// Takes a row from lockRowOf. The shuffle row ignores the track, and a knob without a row writes
// nothing.
void ZembritEditor::writeKnobLock (ZembritProcessor& p, int row, int track, int step, float value)
{
    if (row == shuffleLockRow)
        p.setShuffleLock (step, value);
    else if (row >= 0)
        p.setStepLock ((StepLockKind) row, track, step, value);
}

//==============================================================================
void ZembritEditor::showSelectionOnKnobs()
{
    {
        // Unbinding changes no parameter: from here these controls edit locks.
        const juce::ScopedValueSetter<bool> binding (bindingControls, true);
        // PAN and DRIVE are missing from this list because they have no lock row and stay bound.
        // refreshTrackKnobs makes these attachments again when the selection ends.
        pitchAttachment.reset();
        shuffleAttachment.reset();
        hpAttachment.reset();
        lpAttachment.reset();
        attackAttachment.reset();
        decayAttachment.reset();
        reverseAttachment.reset();
        tapeStopAttachment.reset();
        looperAttachment.reset();
        sliceStretchAttachment.reset();
        delayAttachment.reset();
        reverbAttachment.reset();
        levelAttachment.reset();
        timbreAttachment.reset();
    }

    auto* p = findProcessor();
    if (anchorStep >= 0 && p != nullptr)
    {
        const int t = p->selectedSlot();
        const int a = anchorStep;
        auto& tree = p->parameterTree;
        auto lock = [p, t, a] (StepLockKind kind) { return p->getStepLock (kind, t, a); };

        // Switches and the looper pair fall back to the track's value; the others stay where
        // they are when the step has no lock of theirs.
        auto showSwitch = [&] (juce::Button& b, StepLockKind kind, const char* id) {
            // A lock of 0 is a real "off" and overrides a track switch that is on; only NaN falls
            // back to the parameter. Both readings count as on above 0.5.
            const float v = lock (kind);
            const bool on = std::isnan (v) ? readParameter (tree, slotParameterId (id, t)) > 0.5f : v > 0.5f;
            b.setToggleState (on, juce::dontSendNotification);
        };
        auto showOrTrack = [&] (juce::Slider& s, StepLockKind kind, const char* id) {
            const float v = lock (kind);
            // Set without notification, so showing a lock does not run the knob's value handler
            // and is not taken for an edit.
            s.setValue (std::isnan (v) ? readParameter (tree, slotParameterId (id, t)) : v, juce::dontSendNotification);
        };
        auto showIfLocked = [] (juce::Slider& s, float v) {
            if (! std::isnan (v))
                s.setValue (v, juce::dontSendNotification);
        };

        showSwitch (tapeStopButton, StepLockKind::tapeStop, "tapeStop");
        showSwitch (reverseButton, StepLockKind::reverse, "reverse");
        showOrTrack (sliceStretchKnob, StepLockKind::sliceStretch, "slStretch");
        showOrTrack (looperKnob, StepLockKind::repeat, "repeat");
        showIfLocked (timbreKnob, lock (StepLockKind::bright));
        showIfLocked (levelKnob, lock (StepLockKind::level));
        showIfLocked (delayKnob, lock (StepLockKind::delay));
        showIfLocked (reverbKnob, lock (StepLockKind::reverb));
        showIfLocked (pitchKnob, lock (StepLockKind::pitch));
        // Shuffle is read by step alone, as its lock belongs to no single track.
        showIfLocked (shuffleKnob, p->getShuffleLock (a));
        showIfLocked (hpKnob, lock (StepLockKind::hp));
        showIfLocked (lpKnob, lock (StepLockKind::lp));
        showIfLocked (attackKnob, lock (StepLockKind::attack));
        showIfLocked (decayKnob, lock (StepLockKind::decay));
    }

    // These captions go back to the knob names, in case one still shows a value from a drag.
    updateKnobLabel (pitchKnob, false);
    updateKnobLabel (shuffleKnob, false);
    updateKnobLabel (hpKnob, false);
    updateKnobLabel (lpKnob, false);
}

//==============================================================================
void ZembritEditor::writeStepReverse()
{
    // The attachment's own toggling (binding, host, undo, preset) runs this handler too.
    if (reverseButton.isUserClick())
        writeStepSwitchLock (StepLockKind::reverse, reverseButton.getToggleState());
}

void ZembritEditor::writeStepTapeStop()
{
    if (tapeStopButton.isUserClick())
        writeStepSwitchLock (StepLockKind::tapeStop, tapeStopButton.getToggleState());
}

// Applies a user's click on a switch to the selected steps, or to the playing step while
// recording. Switching off stores 0 and does not remove the lock, so the step stays off even if
// the track's switch is turned on later.
void ZembritEditor::writeStepSwitchLock (StepLockKind kind, bool on)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    const float v = on ? 1.0f : 0.0f;

    // The anchor tells whether the buttons are bound: it is -1 without a selection. The attachment
    // has then already changed the parameter, and without RECORD nothing more is to be done.
    if (anchorStep < 0)
    {
        // Bound: the click has switched the parameter; RECORD also locks the playing step.
        if (! recordOn)
            return;
        // Negative when no step is playing; the click then changes the track's parameter only.
        const int s = p->playingStepOfSelectedSlot();
        if (s < 0)
            return;
        p->setStepLock (kind, t, s, v);
    }
    else
    {
        for (int i = 0; i < ZembritProcessor::numSteps; ++i)
            if ((selectedSteps >> i) & 1u)
                p->setStepLock (kind, t, i, v);
    }
    refreshLockMarks();
    refreshLockDots();
}

//==============================================================================
void ZembritEditor::recordToggled()
{
    recordOn = recordButton.getToggleState();
    auto* p = findProcessor();
    // The processor keeps its own copy of the switch, which has to follow the editor's.
    if (p != nullptr)
        p->recordEnabled = recordOn;

    // Recording writes the playing step: the knobs go back to the track's parameters.
    if (recordOn && selectedSteps != 0)
    {
        // The selection is emptied before refreshTrackKnobs rebinds the controls. Were it still
        // set, the next drag would change the parameter and also write locks into the old steps.
        selectedSteps = 0;
        anchorStep = -1;
        stepGrid.setSelection (0, -1);
        cycleBox.setVisible (false);
        refreshTrackPage();
        refreshTrackKnobs();
        refreshLockMarks();
    }
    refreshTrackPage();
}

// Writes the present value of each dragged control into the step now playing, so a drag held
// across several steps leaves a lock in each one it is called on. RECORD itself is not tested
// here: the caller has to do that.
void ZembritEditor::recordKnobMovesAtPlayStep()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;
    // Read once and used for all the writes below, so that one pass cannot spread over two steps
    // if playback moves on meanwhile.
    const int s = p->playingSteps[t].load();
    if (! juce::isPositiveAndBelow (s, ZembritProcessor::numSteps))
        return;

    bool wrote = false;
    auto record = [&] (juce::Slider& knob, bool dragging) {
        if (! dragging)
            return;
        // The knob's value is taken as it stands, so a knob held still during a drag keeps writing
        // to each new step.
        writeKnobLock (*p, lockRowOf (knob), t, s, (float) knob.getValue());
        wrote = true;
    };
    record (pitchKnob, pitchDragging);
    record (hpKnob, hpDragging);
    record (lpKnob, lpDragging);
    record (shuffleKnob, shuffleDragging);
    record (attackKnob, attackDragging);
    record (decayKnob, decayDragging);
    record (delayKnob, delayDragging);
    record (reverbKnob, reverbDragging);
    record (levelKnob, levelDragging);
    record (timbreKnob, timbreDragging);

    // The master feedback is a control of masterBox, not one of the knobs, so its drag is found by
    // code and its value comes from the box. The lock takes no track.
    if (masterBox.dragControl() == MasterBox::feedbackCode)
    {
        p->setFeedbackLock (s, masterBox.feedbackDragValue);
        wrote = true;
    }

    if (selectedSteps == 0)
    {
        // Tape stop is a switch and has no drag. While it is shown and on, every step that plays
        // gets a lock of 1; switching it off writes 0 once, through writeStepSwitchLock.
        if (looperControlsShown && tapeStopButton.getToggleState())
        {
            p->setStepLock (StepLockKind::tapeStop, t, s, 1.0f);
            wrote = true;
        }
        record (looperKnob, looperDragging);
        record (sliceStretchKnob, sliceStretchDragging);

        const int c = fxDrawer.dragControl();
        // Only handles 0 to 3 of the EQ page have lock rows; a negative code means no drag.
        if (fxDrawer.page == FxDrawer::eqPage && c >= 0 && c <= 3)
        {
            // The values come from the track's EQ block and not from the drawer, so the lock holds
            // what the EQ itself is set to at this moment.
            const auto& eq = p->eqBlocks[(size_t) t];
            auto put = [p, t, s] (int row, float v) { p->eqStepLocks[t][row][s] = v; };
            if (c == 0)
                put (zembrit::eqLockHp, eq.hpHz.load());
            else if (c == 1)
                put (zembrit::eqLockLp, eq.lpHz.load());
            else if (c == 2)
            {
                // A bell handle stands for frequency and gain together, so both are locked even if
                // only one has moved.
                put (zembrit::eqLockBell1Freq, eq.freq[0].load());
                put (zembrit::eqLockBell1Gain, eq.gain[0].load());
            }
            else
            {
                put (zembrit::eqLockBell2Freq, eq.freq[1].load());
                put (zembrit::eqLockBell2Gain, eq.gain[1].load());
            }
            wrote = true;
        }
    }

    // A trim handle records with or without a selection; the left handle is the end while
    // the view shows the sound reversed.
    int h = sampleEditor.dragTrimHandle;
    if (h >= 0)
    {
        // Handles are numbered 0 for the start and 1 for the end. In the reversed view, dragging
        // handle 0 becomes 1 - 0 = 1 and records the end.
        if (sampleEditor.reversed)
            h = 1 - h;
        if (h == 0)
            p->setStepLock (StepLockKind::trimStart, t, s, sampleEditor.trimStart);
        else
            p->setStepLock (StepLockKind::trimEnd, t, s, sampleEditor.trimEnd);
        wrote = true;
    }

    if (wrote)
    {
        // Left untouched on a pass that wrote nothing, so it keeps naming the last step that
        // received a lock.
        lastRecordedStep = s;
        refreshLockMarks();
    }
}

//==============================================================================
float ZembritEditor::masterFeedbackValue()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return 0.0f;
    int s = anchorStep;
    if (s < 0)
        s = p->playingStepOfSelectedSlot();
    if (s >= 0)
    {
        const float lock = p->getFeedbackLock (s);
        if (! std::isnan (lock))
            return lock;
    }
    return readParameter (p->parameterTree, "masterFdbk");
}

// With steps selected, the change goes to their locks and leaves the parameter alone; without a
// selection it goes to the parameter, whose id has no slot number because all tracks share it.
void ZembritEditor::setMasterFeedback (float v)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    if (selectedSteps != 0)
    {
        for (int i = 0; i < ZembritProcessor::numSteps; ++i)
            if ((selectedSteps >> i) & 1u)
                p->setFeedbackLock (i, v);
        refreshLockMarks();
        refreshLockDots();
    }
    else
    {
        setParameterWithGesture (p->parameterTree, "masterFdbk", v);
    }
    masterBox.repaint();
}

// Only leaves a request holding the slot number; the sound is not started on this thread.
void ZembritEditor::startAudition()
{
    if (auto* p = findProcessor())
        p->hitRequest = p->selectedSlot();
}

void ZembritEditor::stopAudition()
{
    // A plain flag without a slot, so the release does not depend on which track is selected by
    // the time the pad is let go.
    if (auto* p = findProcessor())
        p->releaseRequest = true;
}
