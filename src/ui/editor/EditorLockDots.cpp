// Lock dots beside the lockable controls show that some step under consideration (the
// selected steps, or the whole track when none is selected) holds a lock of the control's kind.
// The first click arms a dot and raises the "DELETE AUTOMATION?" pill over it; the second
// removes that kind of lock. The cycle box's "CLEAR AUTOMATION?" clears every kind at once.
//
// The shuffle (6) and master feedback (10) rows are shared by every track: their dots read and
// clear the shared row whichever track is shown.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

#include <cmath>
#include <optional>

namespace
{
constexpr int shuffleDot = 6, trimDot = 7, feedbackDot = 10;

/** The track's own lock row a dot stands for; none for the shared rows and the two trims. */
std::optional<StepLockKind> ownRowOfDot (int dot)
{
    switch (dot)
    {
        case 0: return StepLockKind::pitch;
        case 1: return StepLockKind::attack;
        case 2: return StepLockKind::decay;
        case 3: return StepLockKind::reverse;
        case 4: return StepLockKind::hp;
        case 5: return StepLockKind::lp;
        case 8: return StepLockKind::delay;
        case 9: return StepLockKind::level;
        case 11: return StepLockKind::reverb;
        case 12: return StepLockKind::bright;
        case 13: return StepLockKind::tapeStop;
        case 14: return StepLockKind::repeat;
        case 15: return StepLockKind::sliceStretch;
        // Callers test the shuffle, trim and feedback dots before they use the row, so an empty
        // result here leads to no access at all.
        default: return std::nullopt;
    }
}

constexpr int pillWidth = 118, pillHeight = 18;
// At the right limit the pill ends at 478 + 118 = 596, which leaves the same margin of 4 as on the
// left of the 600-wide surface.
constexpr int pillMinX = 4, pillMaxX = 478;
} // namespace

juce::uint32 ZembritEditor::stepsUnderConsideration() const
{
    // An empty selection becomes all 32 bits, so the callers' loops need no separate case for the
    // whole track.
    return selectedSteps != 0 ? selectedSteps : 0xffffffffu;
}

// For the bits of steps 2 and 4 this gives 2 and highestStepOf() gives 4. An empty mask gives 0,
// the same as step 0, so a caller that must tell them apart has to test the mask first.
int ZembritEditor::lowestStepOf (juce::uint32 mask)
{
    for (int i = 0; i < 32; ++i)
        if ((mask & (1u << i)) != 0)
            return i;
    return 0;
}

int ZembritEditor::highestStepOf (juce::uint32 mask)
{
    for (int i = 31; i >= 0; --i)
        if ((mask & (1u << i)) != 0)
            return i;
    return 0;
}

// A lock can exist while its control is hidden; this keeps the dot from showing beside nothing.
// Dots 3 and 12 share one place and exclude each other through the timbre knob.
bool ZembritEditor::lockDotConditionHolds (int kind) const
{
    switch (kind)
    {
        case 1: case 2: case trimDot: return attackKnob.isVisible();
        case 3: return ! timbreKnob.isVisible();
        case 12: return timbreKnob.isVisible();
        case 13: case 14: case 15: return looperControlsShown;
        default: return true;
    }
}

// NaN marks a step without a lock, so any number counts as one, even 0. A missing processor or an
// invalid slot gives false, for the shared rows too.
bool ZembritEditor::hasLockOfKind (int kind) const
{
    auto* p = findProcessor();
    if (p == nullptr)
        return false;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return false;

    const auto steps = stepsUnderConsideration();
    const auto row = ownRowOfDot (kind);
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
    {
        if ((steps & (1u << i)) == 0)
            continue;
        bool locked = false;
        if (kind == shuffleDot)
            locked = ! std::isnan (p->shuffleStepLocks[i].load());
        else if (kind == feedbackDot)
            locked = ! std::isnan (p->feedbackStepLocks[i].load());
        else if (kind == trimDot)
            locked = ! std::isnan (p->stepLocks[(int) StepLockKind::trimStart][t][i].load())
                  || ! std::isnan (p->stepLocks[(int) StepLockKind::trimEnd][t][i].load());
        else if (row.has_value())
            locked = ! std::isnan (p->stepLocks[(int) *row][t][i].load());
        if (locked)
            return true;
    }
    return false;
}

void ZembritEditor::refreshLockDots()
{
    LockDot* armedDot = nullptr;
    for (auto& dot : lockDots)
    {
        const bool show = hasLockOfKind (dot.index) && lockDotConditionHolds (dot.index);
        // A dot that is about to vanish is disarmed before the armed one is looked up; otherwise
        // the pill would stay up with no dot beneath it.
        if (! show && dot.armed)
        {
            dot.armed = false;
            dot.repaint();
        }
        if (show != dot.isVisible())
            dot.setVisible (show);
        if (dot.armed)
            armedDot = &dot;
    }

    if (armedDot != nullptr)
    {
        // The dots of the effects and master pages sit inside the sliding strip: the pill goes
        // where the dot is on the surface.
        const auto area = content.getLocalArea (armedDot->getParentComponent(), armedDot->getBounds());
        // The pill is centred on the dot and kept within its limits: a dot at x 341, 12 wide,
        // gives 288, while one at 540 would give 487 and is held at 478. The pill ends 3 above the
        // dot.
        const int x = juce::jlimit (pillMinX, pillMaxX, area.getX() + area.getWidth() / 2 - pillWidth / 2);
        deleteAutomationPill.setBounds (x, area.getY() - 21, pillWidth, pillHeight);
        deleteAutomationPill.toFront (false);
    }
    if (deleteAutomationPill.isVisible() != (armedDot != nullptr))
        deleteAutomationPill.setVisible (armedDot != nullptr);
}

// The refresh, which also hides the pill, runs only if some dot was armed, so calling this on
// every press costs little.
void ZembritEditor::disarmLockDots()
{
    bool any = false;
    for (auto& dot : lockDots)
    {
        if (! dot.armed)
            continue;
        dot.armed = false;
        dot.repaint();
        any = true;
    }
    if (any)
        refreshLockDots();
}

void ZembritEditor::lockDotClicked (LockDot& dot)
{
    if (! dot.armed)
    {
        // The others are disarmed first, so at most one dot is armed and the single pill has one
        // owner.
        disarmLockDots();
        dot.armed = true;
        dot.repaint();
        refreshLockDots();
        return;
    }

    clearLocksOfKind (dot.index);
    // This is needed even though clearing refreshes the dots: without a processor
    // clearLocksOfKind() returns early and the dot would stay armed.
    disarmLockDots();
}

void ZembritEditor::clearLocksOfKind (int kind)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
    {
        // The same marker that hasLockOfKind() looks for with isnan. Writing 0 would leave a lock
        // with the value 0.
        const float none = std::numeric_limits<float>::quiet_NaN();
        const auto steps = stepsUnderConsideration();
        const auto row = ownRowOfDot (kind);
        for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        {
            if ((steps & (1u << i)) == 0)
                continue;
            if (kind == shuffleDot)
                p->shuffleStepLocks[i] = none;
            else if (kind == feedbackDot)
                p->feedbackStepLocks[i] = none;
            else if (kind == trimDot)
            {
                // One dot stands for both ends of the trim, so both go together; a remaining one
                // would keep the dot lit.
                p->stepLocks[(int) StepLockKind::trimStart][t][i] = none;
                p->stepLocks[(int) StepLockKind::trimEnd][t][i] = none;
            }
            else if (row.has_value())
                p->stepLocks[(int) *row][t][i] = none;
        }
    }

    refreshLockMarks();
    if (selectedSteps != 0)
        setStepSelection (selectedSteps, anchorStep);
    refreshTrackPage();
    refreshLockDots();
}

void ZembritEditor::clearAutomation()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
    {
        const auto steps = stepsUnderConsideration();
        for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        {
            if ((steps & (1u << i)) == 0)
                continue;
            p->clearStepLocks (t, i);
            // The step's cycle entry is reset as well, which the removal of a single kind leaves
            // alone.
            p->stepCycles[t][i] = 0;
        }
    }

    refreshLockMarks();
    refreshStepLocks();
    if (selectedSteps != 0)
        setStepSelection (selectedSteps, anchorStep);
    refreshLockDots();
    refreshTrackPage();
}

// With allSteps the selection is emptied for the duration, so clearAutomation() takes the whole
// track, and is then restored. With steps 1 and 2 selected, every step is cleared and those two
// are selected again.
void ZembritEditor::clearAutomationFromCycleBox (bool allSteps)
{
    const auto kept = selectedSteps;
    if (allSteps)
        selectedSteps = 0;
    clearAutomation();
    selectedSteps = kept;
    if (selectedSteps != 0)
        setStepSelection (selectedSteps, anchorStep);
}
