// The editor's 33 ms tick: whoever changed the processor (the user, the host, the audio thread),
// the tick pulls it into the widgets: load status, undo checkpoints, the undo button, the level
// meter, the grid, the action bar's lights, the lock-range marks, the TIMBRE/REV swap and the
// track page. Every store compares first, so an unchanged processor costs no repaint but the
// track page's own.
//
// The audio thread publishes its values (playing and sounding steps, the peak) as relaxed
// atomics and the tick reads them once each; buffers are taken only through getSlotBuffer,
// whose counted reference the tick drops before it returns.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

#include <cmath>

namespace
{
juce::String slotParameterId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }

/** How long after the user's last input a change still counts as the user's. */
constexpr double userInputWindowMs = 3000.0;
/** Checkpoints come at most every sixth tick (about 200 ms). */
constexpr int ticksPerCheckpoint = 6;

bool anyMouseButtonDown()
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}

/** A switch's value as the marks see it: on above 0.5. NaN (no lock) stays NaN. */
float asSwitch (float v) { return std::isnan (v) ? v : (v > 0.5f ? 1.0f : 0.0f); }
} // namespace

int ZembritEditor::meterSegmentsFor (float peak)
{
    // NaN fails every comparison: it would pass a plain clamp untouched.
    const float v = peak > 0.0f ? juce::jmin (peak, 1.0f) : 0.0f;
    return (int) (v * 9.0f + 0.0001f);
}

void ZembritEditor::timerCallback()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;

    updateSampleStatus();
    syncChromaticState();

    // Undo: a checkpoint needs a settled state, so none is taken while a button is held (a
    // drag is one step) or the synthesize page is open; the count keeps growing meanwhile, so
    // the first tick after either ends takes it at once.
    ++undoTickCount;
    if (undoTickCount >= ticksPerCheckpoint && ! anyMouseButtonDown() && synthPage.pageSlot < 0)
    {
        undoTickCount = 0;
        ++undoCheckpoints;
        p->checkpointUndo (clock().nowMs() - lastInputMs < userInputWindowMs);
    }

    const bool canUndo = p->canUndo();
    if (canUndo != undoButtonEnabled)
    {
        undoButtonEnabled = canUndo;
        showUndoAvailable (canUndo);
    }

    const float peak = p->outputPeak.load();
    const float level = peak > 0.0f ? juce::jmin (peak, 1.0f) : 0.0f;
    const int litBefore = meterSegmentsFor (levelMeter.level);
    levelMeter.level = level;
    if (meterSegmentsFor (level) != litBefore)
        levelMeter.repaint();

    stepGrid.setPlayStep (p->playingStepOfSelectedSlot());

    if (recordOn)
        recordKnobMovesAtPlayStep();

    pushStepGridPattern();

    const int t = p->selectedSlot();
    const bool inRange = juce::isPositiveAndBelow (t, ZembritProcessor::numSlots);
    if (cropFile.isNotEmpty() && cropTrack != t)
        cancelPendingCrop();
    // A track chosen outside the window (host automation, a restored state) is switched to
    // whole: the knobs, the selection and the marks follow it, not only the tabs.
    if (inRange && instrumentTabs.currentSlot != t)
        selectTrack (t);
    else
        selectedTrackChanged (t);

    const int length = inRange ? p->patternLengths[t].load() : ZembritProcessor::numSteps;
    stepGrid.setNumSteps (length);
    if (inRange)
    {
        std::array<float, StepGrid::numGridSteps> pitchLocks {};
        for (int i = 0; i < StepGrid::numGridSteps; ++i)
            pitchLocks[(size_t) i] = p->stepLocks[(int) StepLockKind::pitch][t][i].load();
        stepGrid.setPitchLocks (pitchLocks, readParameter (p->parameterTree, slotParameterId ("pitch", t)));
    }

    const bool chromatic = inRange && (p->chromaticMask.load() & (1 << t)) != 0;
    const bool fill = inRange && p->isFillOn (t);
    if (chromatic != actionBarChromatic || fill != actionBarFill)
    {
        actionBarChromatic = chromatic;
        actionBarFill = fill;
        midiActionBar.fillOn = fill;
        midiActionBar.repaint();
    }
    refreshLockMarks();
    refreshStepLocks();
    if (panEditMode)
        refreshStepPans();
    refreshLockDots();

    if (anchorStep < 0 && inRange)
        updateLockRanges (*p, t, length);

    {
        const auto buffer = p->getSlotBuffer (t);
        const bool fmSound = buffer != nullptr && buffer->realtimeFm && ! buffer->resynthesized;
        if (fmSound != timbreKnob.isVisible())
        {
            timbreKnob.setVisible (fmSound);
            timbreLabel.setVisible (fmSound);
            reverseButton.setVisible (! fmSound);
            reverseLabel.setVisible (! fmSound);
            modeSquares.repaint();
            refreshLockDots();
        }
    }

    refreshTrackPage();
    refreshLockMarks();
}

void ZembritEditor::updateLockRanges (ZembritProcessor& p, int t, int patternLength)
{
    const int n = juce::jlimit (1, ZembritProcessor::numSteps, patternLength);
    const int playing = p.playingSteps[t].load();
    const int sounding = playing >= 0 ? p.lastTriggeredSteps[t].load() : -1;
    auto& tree = p.parameterTree;

    auto row = [&p, t] (StepLockKind kind) {
        return [&p, t, kind] (int i) { return p.stepLocks[(int) kind][t][i].load(); };
    };
    auto switchRow = [&p, t] (StepLockKind kind) {
        return [&p, t, kind] (int i) { return asSwitch (p.stepLocks[(int) kind][t][i].load()); };
    };
    auto value = [&tree, t] (const char* id) { return readParameter (tree, slotParameterId (id, t)); };
    auto switchValue = [&value] (const char* id) { return value (id) > 0.5f ? 1.0f : 0.0f; };

    updateLockRange (n, pitchKnob, value ("pitch"), sounding, row (StepLockKind::pitch));
    updateLockRange (n, shuffleKnob, readParameter (tree, "shuffle"), playing,
                     [&p] (int i) { return p.shuffleStepLocks[i].load(); });
    updateLockRange (n, levelKnob, value ("level"), playing, row (StepLockKind::level));
    updateLockRange (n, delayKnob, value ("delay"), sounding, row (StepLockKind::delay));
    updateLockRange (n, reverbKnob, value ("reverb"), sounding, row (StepLockKind::reverb));
    updateLockRange (n, hpKnob, value ("hpCutoff"), playing, row (StepLockKind::hp));
    updateLockRange (n, lpKnob, value ("lpCutoff"), playing, row (StepLockKind::lp));
    soundingAttack = updateLockRange (n, attackKnob, value ("attack"), sounding, row (StepLockKind::attack));
    soundingDecay = updateLockRange (n, decayKnob, value ("decay"), sounding, row (StepLockKind::decay));
    soundingReverse = updateLockRange (n, reverseButton, switchValue ("reverse"), sounding,
                                       switchRow (StepLockKind::reverse)) > 0.5f;
    updateLockRange (n, timbreKnob, value ("bright"), sounding, row (StepLockKind::bright));
    updateLockRange (n, looperKnob, value ("repeat"), playing, row (StepLockKind::repeat));
    updateLockRange (n, sliceStretchKnob, value ("slStretch"), sounding, row (StepLockKind::sliceStretch));
    updateLockRange (n, tapeStopButton, switchValue ("tapeStop"), playing, switchRow (StepLockKind::tapeStop));
}

float ZembritEditor::updateLockRange (int n, juce::Component& control, float value, int step,
                                      const std::function<float (int)>& lockAt)
{
    float lo = value, hi = value;
    bool any = false;
    const int count = juce::jlimit (0, ZembritProcessor::numSteps, n);
    for (int i = 0; i < count; ++i)
    {
        const float v = lockAt (i);
        if (std::isnan (v))
            continue;
        any = true;
        lo = juce::jmin (lo, v);
        hi = juce::jmax (hi, v);
    }

    auto& props = control.getProperties();
    if (! any)
    {
        // A lock at or past the pattern's end is not heard: the knob shows its own value.
        if (props.contains ("lockLo"))
        {
            props.remove ("lockLo");
            props.remove ("lockHi");
            props.remove ("lockNow");
            control.repaint();
        }
        return value;
    }

    float now = value;
    if (juce::isPositiveAndBelow (step, ZembritProcessor::numSteps))
    {
        const float v = lockAt (step);
        if (! std::isnan (v))
            now = v;
    }

    // Stored as doubles, compared in float: what was stored from a float reads back equal.
    auto stored = [&props] (const char* id) { return props.contains (id) ? (float) (double) props[id] : 0.0f; };
    if (props.contains ("lockLo") && stored ("lockLo") == lo && stored ("lockHi") == hi && stored ("lockNow") == now)
        return now;

    props.set ("lockLo", (double) lo);
    props.set ("lockHi", (double) hi);
    props.set ("lockNow", (double) now);
    control.repaint();
    return now;
}

void ZembritEditor::refreshStepLocks()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;
    std::array<float, StepGrid::numGridSteps> nudges {};
    for (int i = 0; i < StepGrid::numGridSteps; ++i)
    {
        const float ms = p->stepLocks[(int) StepLockKind::time][t][i].load();
        nudges[(size_t) i] = std::isnan (ms) ? 0.0f : ms;
    }
    stepGrid.setNudges (nudges);
}

void ZembritEditor::refreshStepPans()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    std::array<float, StepGrid::numGridSteps> pans {};
    p->getStepPans (pans);
    stepGrid.setPans (pans, panEditMode);
}

// The undo arrow follows the history.
void ZembritEditor::showUndoAvailable (bool canUndo)
{
    undoButton.enabled = canUndo;
    undoButton.repaint();
}

void ZembritEditor::pushStepGridPattern()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    std::array<float, StepGrid::numGridSteps * StepGrid::hitsPerStep> velocities {};
    std::array<int, StepGrid::numGridSteps> ratchets {}, gates {};
    p->getStepVelocities (velocities);
    p->getStepRatchets (ratchets);
    p->getStepGates (gates);
    // The grid draws one to three hits and gates of one to 32 steps, whatever a state holds.
    for (auto& r : ratchets)
        r = juce::jlimit (1, 3, r);
    for (auto& g : gates)
        g = juce::jlimit (1, 32, g);
    stepGrid.setActiveSteps (p->getActiveSteps());
    stepGrid.setVelocities (velocities);
    stepGrid.setRatchets (ratchets);
    stepGrid.setStepLengths (gates);
}
