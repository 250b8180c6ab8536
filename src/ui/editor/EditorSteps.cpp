// The step grid's side in the editor: the step selection (which steps the track controls, the
// cycle box, the lock dots and the keys act on) and the handlers of every grid edit, each of
// which writes the selected track's pattern in the processor and refreshes what it changed.
//
// The grid numbers steps 1..32 on its toggle and whole-step velocity callbacks, the numbering of
// the processor's setStepActive / setStepVelocity / setStepPan; everything else is 0..31. The
// arrays written here are read by the audio thread, so an index outside its range is dropped
// before it reaches them.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

#include <cmath>

namespace
{
bool isStepIndex (int step) { return juce::isPositiveAndBelow (step, ZembritProcessor::numSteps); }
bool isStepNumber (int stepNumber) { return stepNumber >= 1 && stepNumber <= ZembritProcessor::numSteps; }
} // namespace

//==============================================================================
void ZembritEditor::wireStepGrid()
{
    stepGrid.onStepToggle = [this] (int stepNumber, bool on) { toggleStep (stepNumber, on); };
    stepGrid.onStepVelocity = [this] (int stepNumber, float v) { setStepVelocity (stepNumber, v); };
    stepGrid.onSubStepVelocity = [this] (int step, int hit, float v) { setSubStepVelocity (step, hit, v); };
    stepGrid.onRatchetCycle = [this] (int step) { cycleStepRatchet (step); };
    stepGrid.onGateLength = [this] (int step, int length) { setStepGateLength (step, length); };
    stepGrid.onPatternLength = [this] (int length) { setPatternLength (length); };
    stepGrid.onSelectionChange = [this] (juce::uint32 mask, int anchor) { setStepSelection (mask, anchor); };
    // The nudges act on the whole selection; the step the grid reports is not needed.
    stepGrid.onNudge = [this] (int, float delta) { nudgeStepTiming (delta); };
    stepGrid.onNudgeReset = [this] (int) { resetStepTiming(); };
    stepGrid.onStepPan = [this] (int step, float pan) { setStepPan (step, pan); };
    stepGrid.onPitchLock = [this] (int step, float semitones) { setStepPitchLock (step, semitones); };
    stepGrid.onStepMove = [this] (int from, int to, bool copy) { moveOrCopyStep (from, to, copy); };

    // A press on empty surface, the grid's or action bar's empty area, the tab strip's
    // background or the header ends the selection.
    stepGrid.onDismiss = [this] { leaveStepSelection(); };
    midiActionBar.onDismiss = [this] { leaveStepSelection(); };
    instrumentTabs.onDismiss = [this] { leaveStepSelection(); };
    header.onClick = [this] { leaveStepSelection(); };
    backgroundCatcher.onClick = [this] { leaveStepSelection(); };
}

//==============================================================================
void ZembritEditor::setStepSelection (juce::uint32 mask, int anchor)
{
    if (anchor < -1 || anchor >= ZembritProcessor::numSteps)
        return;

    // The step keys reach the editor once it holds the focus.
    if (mask != 0 && isShowing() && ! sampleBrowser.isVisible())
        grabKeyboardFocus();

    selectedSteps = mask;
    anchorStep = anchor;
    stepGrid.setSelection (mask, anchor);

    if (mask != 0 && sliceLayoutFade > 0.0f)
    {
        // The slice layout gives way at once, not by easing, so the cycle box has its room.
        sliceLayoutFade = 0.0f;
        layoutPages();
        refreshLockDots();
        repaint();
        cycleBox.setVisible (true);
    }
    else
    {
        cycleBox.setVisible (mask != 0);
    }

    if (mask != 0)
    {
        cycleBox.toFront (false);
        cycleBox.repaint();
    }

    if (auto* p = findProcessor())
    {
        const int t = p->selectedSlot();
        if (anchor >= 0 && isSliceMode (t) && sliceOfStep (anchor) >= 0)
            showSlice (t, sliceOfStep (anchor));
    }

    refreshTrackPage();
    if (mask == 0)
        refreshTrackKnobs();
    else
        showSelectionOnKnobs();
    refreshLockMarks();
}

void ZembritEditor::leaveStepSelection()
{
    disarmLockDots();

    if (selectedSteps != 0)
    {
        selectedSteps = 0;
        anchorStep = -1;
        stepGrid.setSelection (0, -1);
        cycleBox.setVisible (false);
        refreshTrackPage();
        refreshTrackKnobs();
        refreshLockMarks();
    }

    if (auto* p = findProcessor())
    {
        const int t = p->selectedSlot();
        if (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots) && currentSlice[(size_t) t] >= 0)
        {
            currentSlice[(size_t) t] = -1;
            refreshTrackPage();
        }
    }

    if (recordOn)
    {
        recordButton.setToggleState (false, juce::dontSendNotification);
        recordToggled();
    }
}

//==============================================================================
void ZembritEditor::toggleStep (int stepNumber, bool on)
{
    auto* p = findProcessor();
    if (p == nullptr || ! isStepNumber (stepNumber))
        return;
    const int t = p->selectedSlot();

    p->setStepActive (stepNumber, on);
    stepGrid.setActiveSteps (p->getActiveSteps());

    // Outside slice mode the grid follows a switch-on with its own velocity of 127.
    if (! isSliceMode (t))
        return;

    autoMapped[(size_t) t] = false;
    const int s = stepNumber - 1;
    if (on)
    {
        for (int hit = 0; hit < 3; ++hit)
            p->stepVelocities[t][s][hit] = 127.0f;
        p->clearStepLocks (t, s);
        p->setStepLock (StepLockKind::slice, t, s, 0.0f);
        // The new step alone is selected, so the sample view shows its slice.
        setStepSelection (1u << s, s);
    }
    else
    {
        p->clearStepLocks (t, s);
        if ((selectedSteps >> s) & 1u)
            setStepSelection (selectedSteps & ~(1u << s), -1);
    }
    refreshLockMarks();
}

void ZembritEditor::setStepVelocity (int stepNumber, float velocity)
{
    auto* p = findProcessor();
    if (p == nullptr || ! isStepNumber (stepNumber))
        return;
    for (int hit = 0; hit < 3; ++hit)
        p->setStepVelocity (stepNumber, hit, velocity);
}

void ZembritEditor::setSubStepVelocity (int step, int hit, float velocity)
{
    auto* p = findProcessor();
    if (p == nullptr || ! isStepIndex (step))
        return;
    p->stepVelocities[p->selectedSlot()][step][juce::jlimit (0, 2, hit)] = juce::jlimit (1.0f, 127.0f, velocity);
}

void ZembritEditor::cycleStepRatchet (int step)
{
    auto* p = findProcessor();
    if (p == nullptr || ! isStepIndex (step))
        return;
    const int t = p->selectedSlot();

    const int r = juce::jlimit (1, 3, p->stepRatchets[t][step].load());
    const int n = r % 3 + 1;
    // New hits start at the first hit's velocity; hits dropped on the way back to 1 keep theirs.
    const float first = p->stepVelocities[t][step][0];
    for (int h = r; h < n; ++h)
        p->stepVelocities[t][step][h] = first;
    p->stepRatchets[t][step] = n;

    std::array<float, StepGrid::numGridSteps * StepGrid::hitsPerStep> velocities {};
    std::array<int, StepGrid::numGridSteps> ratchets {}, gates {};
    p->getStepVelocities (velocities);
    p->getStepRatchets (ratchets);
    p->getStepGates (gates);
    for (auto& g : gates)
        g = juce::jlimit (1, 32, g);
    stepGrid.setRatchets (ratchets);
    stepGrid.setStepLengths (gates);
    stepGrid.setVelocities (velocities);
}

void ZembritEditor::setStepGateLength (int step, int length)
{
    auto* p = findProcessor();
    if (p == nullptr || ! isStepIndex (step))
        return;
    p->stepGates[p->selectedSlot()][step] = juce::jlimit (1, 32, length);
}

void ZembritEditor::setPatternLength (int length)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        p->patternLengths[t] = juce::jlimit (1, 32, length);
}

void ZembritEditor::nudgeStepTiming (float delta)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    // The grid sends 20 per click for 10 ms; the processor holds each nudge within 98 % of a
    // sixteenth at the tempo (20 bpm at least) and drops a nudge that comes back to 0.
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        if ((selectedSteps >> i) & 1u)
            p->nudgeStepTime (t, i, delta * 0.5);
    refreshStepLocks();
    refreshLockMarks();
}

void ZembritEditor::resetStepTiming()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        if ((selectedSteps >> i) & 1u)
            p->clearTimeLock (t, i);
    refreshStepLocks();
    refreshLockMarks();
}

void ZembritEditor::setStepPan (int step, float pan)
{
    auto* p = findProcessor();
    if (p == nullptr || ! isStepIndex (step))
        return;
    p->setStepPan (step + 1, pan);
}

void ZembritEditor::setStepPitchLock (int step, float semitones)
{
    auto* p = findProcessor();
    if (p == nullptr || ! isStepIndex (step))
        return;
    p->setStepLock (StepLockKind::pitch, p->selectedSlot(), step, semitones);
    refreshLockMarks();
    refreshLockDots();
}

void ZembritEditor::moveOrCopyStep (int from, int to, bool copy)
{
    auto* p = findProcessor();
    // A move onto itself would clear the step it meant to keep.
    if (p == nullptr || ! isStepIndex (from) || ! isStepIndex (to) || from == to)
        return;
    const int t = p->selectedSlot();

    auto src = p->readStep (t, from);
    const auto dst = p->readStep (t, to);
    // The shared rows belong to the step position, not to the step.
    src.shuffleLock = dst.shuffleLock;
    src.feedbackLock = dst.feedbackLock;
    p->writeStep (t, to, src);

    if (! copy)
    {
        p->writeStep (t, from, p->readStep (t, from).vacated());
    }

    if (isSliceMode (t) && juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        autoMapped[(size_t) t] = false;

    juce::uint32 mask = selectedSteps;
    if (! copy && ((mask >> from) & 1u))
        mask = (mask & ~(1u << from)) | (1u << to);

    pushStepGridPattern();
    refreshStepPans();
    refreshStepLocks();
    refreshLockMarks();

    int anchor = anchorStep;
    if (mask == 0)
        anchor = -1;
    else if (! copy && from == anchorStep)
        anchor = to;

    if (mask != selectedSteps || anchor != anchorStep)
        setStepSelection (mask, anchor);

    refreshLockDots();
    refreshTrackPage();
    stepGrid.repaint();
}

//==============================================================================
juce::uint32 ZembritEditor::lockMarkMask (ZembritProcessor& p, int track) const
{
    if (! juce::isPositiveAndBelow (track, ZembritProcessor::numSlots))
        return 0;
    juce::uint32 mask = p.lockedStepsMask (track);
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        if (zembrit::cycleCount (p.stepCycles[track][i].load()) >= 2)
            mask |= 1u << i;
    return mask;
}

void ZembritEditor::refreshLockMarks()
{
    if (auto* p = findProcessor())
        stepGrid.setLockedSteps (lockMarkMask (*p, p->selectedSlot()));
}
