// The action bar under the step grid acts on the shown track's whole pattern: clear, fill,
// random velocities, velocity level and ramp, random pan spread and the grid's pan editing;
// the sample page's CHROM square calls the bar's chromatic callback. Every gesture that drags
// blends from what it took at its own press, so a drag never compounds its earlier steps.
//
// Chance comes from the editor's own generator (seeded from Services::randomSeed), so a test
// that seeds it sees the same draws each run.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

#include <cmath>

namespace
{
// Velocities travel as one flat array, three per step: index = step * 3 + hit, so k / 3 gives the
// step back and k % 3 the hit. Index 17 is step 5, hit 2.
constexpr int numHits = ZembritProcessor::numSteps * 3;
}

// The callbacks capture this, so none may fire once the editor is gone. The Start callbacks belong
// to the press and fill the arrays that the matching drag callback reads; a drag without its press
// would blend from an older gesture's values.
void ZembritEditor::wireActionBar()
{
    midiActionBar.onClearTrack = [this] { clearTrackSteps(); };
    midiActionBar.onFillToggle = [this] { toggleFill(); };
    midiActionBar.onVelocityRandomStart = [this] { prepareVelocityRandomise(); };
    midiActionBar.onVelocityRandom = [this] (float amount) { blendRandomVelocities (amount); };
    midiActionBar.onVelocityShapeStart = [this] { snapshotVelocities(); };
    midiActionBar.onVelocityShape = [this] (float level, float ramp) { shapeVelocities (level, ramp); };
    midiActionBar.onPanRandomStart = [this] { drawRandomPanSpread(); };
    midiActionBar.onPanSpread = [this] (float amount) { applyPanSpread (amount); };
    midiActionBar.onPanModeToggle = [this] (bool on) { setPanEditMode (on); };
    midiActionBar.onChromaticToggle = [this] { toggleChromatic(); };

    // Taken by reference, so the handler is set on the dot itself and not on a copy.
    for (auto& dot : lockDots)
        dot.onClick = [this] (LockDot& d) { lockDotClicked (d); };
    cycleBox.onClearLocks = [this] (bool allSteps) { clearAutomationFromCycleBox (allSteps); };
    fxDrawer.onLocksChanged = [this] {
        refreshLockMarks();
        refreshLockDots();
    };
}

float ZembritEditor::nextRandomFloat()
{
    // 24 bits of the 32 give every float in 0..1 with the same step and never 1 itself.
    return (float) (random() >> 8) * (1.0f / 16777216.0f);
}

bool ZembritEditor::nextRandomBool()
{
    return (random() >> 31) != 0;
}

// The processor is changed first and the grid pushed afterwards, so the grid is redrawn from the
// cleared steps. The two fill flags are mirrors for the display and have to be dropped by hand.
void ZembritEditor::clearTrackSteps()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    p->clearPattern();
    p->clearFill (p->selectedSlot());
    actionBarFill = false;
    midiActionBar.fillOn = false;
    pushStepGridPattern();
    midiActionBar.repaint();
}

// Switching off merely flips the state, while switching on also makes a fill when the track had
// none. Either way the whole step display is then rebuilt, since another pattern is now showing.
void ZembritEditor::toggleFill()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (p->isFillOn (t))
    {
        p->toggleFill (t);
    }
    else
    {
        // Asked before the toggle, so the answer describes the track as it was. The toggle still
        // has to come before generateFill, which returns at once unless the fill is on.
        const bool hadFill = p->hasFillPattern (t);
        p->toggleFill (t);
        if (! hadFill)
        {
            if (onHandOff)
                onHandOff ("generateFill", t, 0);
            generateFill();
        }
    }

    // Read back from the processor rather than inverted here, so the button shows the state that
    // really resulted.
    actionBarFill = p->isFillOn (t);
    midiActionBar.fillOn = actionBarFill;
    pushStepGridPattern();
    stepGrid.setNumSteps (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots)
                              ? juce::jlimit (1, 32, p->getPatternLength (t))
                              : 32);

    // The selection belonged to the pattern just replaced; the dots, the slice and RECORD stay.
    selectedSteps = 0;
    anchorStep = -1;
    stepGrid.setSelection (0, -1);
    stepGrid.repaint();
    cycleBox.setVisible (false);
    refreshTrackPage();
    refreshTrackKnobs();
    refreshLockMarks();

    refreshLockMarks();
    refreshStepLocks();
    refreshLockDots();
    refreshTrackPage();
    midiActionBar.repaint();
}

// Flips one bit of the mask kept in the state tree, one bit per track. With mask 5 (tracks 0 and
// 2) and t = 2 the result is 1, and the bar shows chromatic off.
void ZembritEditor::toggleChromatic()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;
    // A property that was never stored comes back void and counts as no chromatic track.
    const auto stored = p->parameterTree.state.getProperty ("chromaticMask");
    const juce::int32 mask = stored.isVoid() ? 0 : (juce::int32) (int) stored;
    const juce::int32 flipped = mask ^ (juce::int32) (1 << t);
    p->setChromaticMask (flipped);
    actionBarChromatic = (flipped & (1 << t)) != 0;
    midiActionBar.repaint();
}

void ZembritEditor::prepareVelocityRandomise()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    std::array<float, numHits> velocities {};
    p->getStepVelocities (velocities);
    for (int k = 0; k < numHits; ++k)
    {
        randomVelocitySnapshot[(size_t) k] = velocities[(size_t) k];
        // Spans 1 up to 127. Every hit gets a target, whether or not its step is on, so a press
        // always uses the same number of draws.
        randomVelocityTargets[(size_t) k] = nextRandomFloat() * 126.0f + 1.0f;
    }
}

// Works from the values taken at the press: amount 0 gives them back and 1 gives the targets. From
// 100 towards 20, an amount of 0.25 gives 80, however often the drag has been called before.
void ZembritEditor::blendRandomVelocities (float amount)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;
    for (int k = 0; k < numHits; ++k)
    {
        const float from = randomVelocitySnapshot[(size_t) k];
        const float v = from + amount * (randomVelocityTargets[(size_t) k] - from);
        p->stepVelocities[t][k / 3][k % 3] = juce::jlimit (1.0f, 127.0f, v);
    }
    pushStepGridPattern();
}

// Kept in its own array, apart from the one for random velocities, so neither gesture can disturb
// the other's starting point.
void ZembritEditor::snapshotVelocities()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    std::array<float, numHits> velocities {};
    p->getStepVelocities (velocities);
    std::copy (velocities.begin(), velocities.end(), shapeVelocitySnapshot.begin());
}

// Level pulls each hit towards 127 or 1, then ramp scales the result along the range. Steps
// outside stepsUnderConsideration keep their present velocity.
void ZembritEditor::shapeVelocities (float level, float ramp)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;

    int lo = 0, hi = 0;
    if (selectedSteps != 0)
    {
        lo = lowestStepOf (selectedSteps);
        hi = highestStepOf (selectedSteps);
    }
    else
    {
        // At least two steps are assumed, so hi is 1 or more and a one-step pattern still has a
        // ramp range.
        hi = juce::jmax (p->getPatternLength (t), 2) - 1;
    }
    // Never below 1, which keeps the division for pos valid when a single step is selected.
    const float span = (float) juce::jmax (hi - lo, 1);
    const float target = level >= 0.0f ? 127.0f : 1.0f;
    const juce::uint32 steps = stepsUnderConsideration();

    for (int s = 0; s < ZembritProcessor::numSteps; ++s)
    {
        if ((steps & (1u << s)) == 0)
            continue;
        const float pos = juce::jlimit (0.0f, 1.0f, (float) (s - lo) / span);
        float factor = 1.0f;
        // A positive ramp lowers the start and a negative one the end. At 0.5 the first step gets
        // factor 0.5 and the last 1; at -0.5 the first gets 1 and the last 0.5. A single step has
        // no direction and keeps factor 1.
        if (lo != hi)
            factor = ramp >= 0.0f ? 1.0f - (1.0f - pos) * ramp : 1.0f + pos * ramp;
        for (int h = 0; h < 3; ++h)
        {
            const float base = shapeVelocitySnapshot[(size_t) (s * 3 + h)];
            // Base 100 at level 0.5 becomes 113.5, and a factor of 0.5 then makes it 56.75. The
            // clamp below stops a full ramp from reaching 0.
            const float v = (base + (target - base) * std::abs (level)) * factor;
            p->stepVelocities[t][s][h] = juce::jlimit (1.0f, 127.0f, v);
        }
    }
    pushStepGridPattern();
}

void ZembritEditor::drawRandomPanSpread()
{
    for (auto& factor : panSpreadFactors)
    {
        // Between 0.4 and 1 before the sign, so no step stays near the centre at full spread. The
        // size is drawn before the sign; swapping them would change what a given seed produces.
        const float magnitude = nextRandomFloat() * 0.6f + 0.4f;
        factor = nextRandomBool() ? magnitude : -magnitude;
    }
}

void ZembritEditor::applyPanSpread (float amount)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    // setStepPan is called with steps counted from 1, the factors are indexed from 0. Earlier pans
    // are replaced, not blended: factor -0.8 at amount 0.5 gives -0.4, and amount 0 centres every
    // step.
    for (int n = 1; n <= ZembritProcessor::numSteps; ++n)
        p->setStepPan (n, amount * panSpreadFactors[(size_t) (n - 1)]);
    refreshStepPans();
}

void ZembritEditor::setPanEditMode (bool on)
{
    panEditMode = on;
    refreshStepPans();
}
