#include "ui/views/StepGrid.h"

#include "core/TextConstants.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

using juce::Colour;
using juce::Rectangle;

namespace
{
constexpr float knobSweep = 2.35619f; // 135 degrees either side of twelve o'clock
constexpr float hintRiseTime = 0.07f;
constexpr float hintFallTime = 0.05f;
constexpr int maxSweepWrites = 96;

juce::uint32 bit (int step) { return juce::uint32 (1) << step; }

Colour mix (Colour a, Colour b, float t) { return a.interpolatedWith (b, t); }
Colour cellTone() { return mix (sandColour(), inkColour(), 0.35f); }
Colour white (float a) { return Colour (0xffffffffu).withAlpha (a); }
Colour black (float a) { return Colour (0xff000000u).withAlpha (a); }

/** The cell tone at alpha b laid over black at alpha a, as one colour. */
Colour blendStepColour (float a, float b)
{
    const float combined = 1.0f - (1.0f - a) * (1.0f - b);
    return cellTone().withMultipliedBrightness (b / combined).withAlpha (combined);
}

bool sameValue (float a, float b) { return a == b || (std::isnan (a) && std::isnan (b)); }

template <size_t N>
bool sameValues (const std::array<float, N>& a, const std::array<float, N>& b)
{
    for (size_t i = 0; i < N; ++i)
        if (! sameValue (a[i], b[i]))
            return false;
    return true;
}

/** The steps lo..hi (either order), kept inside the grid. */
juce::uint32 rangeMask (int a, int b)
{
    const int lo = juce::jlimit (0, StepGrid::numGridSteps - 1, juce::jmin (a, b));
    const int hi = juce::jlimit (0, StepGrid::numGridSteps - 1, juce::jmax (a, b));
    juce::uint32 m = 0;
    for (int i = lo; i <= hi; ++i)
        m |= bit (i);
    return m;
}

Colour rowColour (int row)
{
    return row == 0 ? sandColour() : row == 2 ? accentColour() : amberColour();
}

void fillRR (juce::Graphics& g, float x, float y, float w, float h, float corner)
{
    if (w > 0.0f && h > 0.0f)
        g.fillRoundedRectangle (x, y, w, h, corner);
}

void outlineRR (juce::Graphics& g, float x, float y, float w, float h, float corner, float thickness)
{
    if (w > 0.0f && h > 0.0f)
        g.drawRoundedRectangle (x, y, w, h, corner, thickness);
}

/** Confines what follows to the rows top..bottom of the component (design units, with a margin
    of 2). A path fill builds an edge table as tall as the clip, so a pass that draws in a band
    of rows costs that band's height per fill instead of the whole component's; the pixels
    inside are the same. */
void clipToRows (juce::Graphics& g, float width, float top, float bottom)
{
    g.reduceClipRegion (Rectangle<float> (0.0f, top - 2.0f, width, bottom - top + 4.0f).getSmallestIntegerContainer());
}
} // namespace

StepGrid::StepGrid()
{
    stepSlices.fill (-1);
    pitchLocks.fill (std::numeric_limits<float>::quiet_NaN());
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

StepGrid::~StepGrid() = default;

//==============================================================================
// Setters

void StepGrid::setActiveSteps (juce::uint32 mask)
{
    if (mask == activeMask)
        return;
    activeMask = mask;
    repaint();
}

void StepGrid::setVelocities (const std::array<float, numGridSteps * hitsPerStep>& values)
{
    bool changed = false;
    for (int s = 0; s < numGridSteps; ++s)
        for (int h = 0; h < hitsPerStep; ++h)
        {
            const float v = values[(size_t) (s * hitsPerStep + h)];
            if (! sameValue (velocities[(size_t) s][(size_t) h], v))
            {
                velocities[(size_t) s][(size_t) h] = v;
                changed = true;
            }
        }
    if (changed)
        repaint();
}

void StepGrid::setRatchets (const std::array<int, numGridSteps>& values)
{
    if (values == ratchets)
        return;
    ratchets = values;
    repaint();
}

void StepGrid::setStepLengths (const std::array<int, numGridSteps>& values)
{
    if (values == lengths)
        return;
    lengths = values;
    repaint();
}

void StepGrid::setPlayStep (int step)
{
    if (step == playStep)
        return;
    playStep = step;
    repaint();
}

void StepGrid::setNumSteps (int length)
{
    length = juce::jlimit (1, numGridSteps, length);
    if (length == numSteps)
        return;
    numSteps = length;
    repaint();
}

void StepGrid::setPitchLaneAmount (float amount)
{
    amount = std::isnan (amount) ? 0.0f : juce::jlimit (0.0f, 1.0f, amount);
    if (amount == laneAmount)
        return;
    laneAmount = amount;
    repaint();
}

void StepGrid::setPitchLocks (const std::array<float, numGridSteps>& locks, float pitch)
{
    if (sameValues (locks, pitchLocks) && sameValue (pitch, trackPitch))
        return;
    pitchLocks = locks;
    trackPitch = pitch;
    if (laneAmount > 0.0f)
        repaint();
}

void StepGrid::setMoveTarget (int step, int slice)
{
    if (step == moveTargetStep && slice == moveTargetSlice)
        return;
    moveTargetStep = step;
    moveTargetSlice = slice;
    repaint();
}

void StepGrid::setSelection (juce::uint32 mask, int focus)
{
    selectedMask = mask;
    focusStep = rangeAnchor = focus;
    repaint();
}

void StepGrid::setSliceData (bool newSliceMode, const std::array<int, numGridSteps>& slices,
                             const std::vector<int>& rows)
{
    if (newSliceMode == sliceMode && slices == stepSlices && rows == sliceRows)
        return;
    sliceMode = newSliceMode;
    stepSlices = slices;
    sliceRows = rows;
    repaint();
}

void StepGrid::setPans (const std::array<float, numGridSteps>& newPans, bool newPanMode)
{
    pans = newPans;
    panMode = newPanMode;
    repaint();
}

void StepGrid::setLockedSteps (juce::uint32 mask)
{
    if (mask == lockedMask)
        return;
    lockedMask = mask;
    repaint();
}

void StepGrid::setNudges (const std::array<float, numGridSteps>& ms)
{
    if (sameValues (ms, nudgeMs))
        return;
    nudgeMs = ms;
    repaint();
}

void StepGrid::setHintRightLimit (float x)
{
    if (sameValue (x, hintRightLimit))
        return;
    hintRightLimit = x;
    repaint();
}

//==============================================================================
// What the grid holds

bool StepGrid::hasArea() const { return getWidth() > 0 && getHeight() > 0 && columnWidth() > 0.0f; }
bool StepGrid::isActive (int step) const { return step >= 0 && step < numGridSteps && (activeMask & bit (step)) != 0; }
bool StepGrid::isSelected (int step) const { return step >= 0 && step < numGridSteps && (selectedMask & bit (step)) != 0; }
int StepGrid::hitCount (int step) const { return juce::jlimit (1, hitsPerStep, ratchets[(size_t) step]); }

float StepGrid::drawnVelocity (int step, int hit) const
{
    const float v = velocities[(size_t) step][(size_t) juce::jlimit (0, hitsPerStep - 1, hit)];
    return std::isnan (v) ? 1.0f : juce::jlimit (1.0f, 127.0f, v);
}

float StepGrid::nudgeOf (int step) const
{
    const float v = nudgeMs[(size_t) step];
    return std::isfinite (v) ? v : 0.0f;
}

float StepGrid::panOf (int step) const
{
    const float v = pans[(size_t) step];
    return std::isnan (v) ? 0.0f : juce::jlimit (-1.0f, 1.0f, v);
}

float StepGrid::pitchValueOf (int step) const
{
    float v = pitchLocks[(size_t) step];
    if (std::isnan (v))
        v = std::isnan (trackPitch) ? 0.0f : trackPitch;
    return juce::jlimit (-24.0f, 24.0f, v);
}

float StepGrid::getVelocity (int step, int hit) const
{
    if (step < 0 || step >= numGridSteps || hit < 0 || hit >= hitsPerStep)
        return 0.0f;
    return velocities[(size_t) step][(size_t) hit];
}

int StepGrid::getRatchet (int step) const { return step >= 0 && step < numGridSteps ? ratchets[(size_t) step] : 0; }
int StepGrid::getStepLength (int step) const { return step >= 0 && step < numGridSteps ? lengths[(size_t) step] : 0; }
float StepGrid::getPan (int step) const { return step >= 0 && step < numGridSteps ? pans[(size_t) step] : 0.0f; }
float StepGrid::getStripGlow (int step) const { return step >= 0 && step < numGridSteps ? stripGlow[(size_t) step] : 0.0f; }

float StepGrid::getPitchLock (int step) const
{
    return step >= 0 && step < numGridSteps ? pitchLocks[(size_t) step] : std::numeric_limits<float>::quiet_NaN();
}

//==============================================================================
// Geometry

float StepGrid::columnWidth() const { return ((float) getWidth() - 86.0f) / 32.0f; }
float StepGrid::colX (int step) const { return 12.0f + (float) step * (columnWidth() + 2.0f); }
float StepGrid::areaHeight() const { return (float) getHeight() - 42.0f - 22.0f * laneAmount; }
float StepGrid::innerHeight() const { return juce::jmax (areaHeight() - 2.0f, 0.0f); }

Rectangle<float> StepGrid::columnBounds (int step) const
{
    return { colX (step), 32.0f, columnWidth(), areaHeight() };
}

int StepGrid::stepAt (juce::Point<float> p) const
{
    if (! hasArea() || p.y < 31.0f || p.y >= 31.0f + juce::jmax (areaHeight() + 2.0f, 0.0f))
        return -1;
    const float width = juce::jmax (columnWidth() + 2.0f, 0.0f);
    for (int i = 0; i < numGridSteps; ++i)
    {
        const float left = colX (i) - 1.0f;
        if (p.x >= left && p.x < left + width)
            return i;
    }
    return -1;
}

int StepGrid::stepAtX (float x) const
{
    if (! hasArea())
        return -1;
    const float cw = columnWidth();
    for (int i = 0; i < numGridSteps; ++i)
        if (x >= colX (i) && x < colX (i) + cw)
            return i;
    return -1;
}

float StepGrid::velocityAtY (float y) const
{
    const float inner = innerHeight();
    if (inner <= 0.0f)
        return 127.0f;
    return juce::jlimit (1.0f, 127.0f, (inner + 33.0f - y) / inner * 127.0f);
}

float StepGrid::panAtY (float y) const
{
    const float half = areaHeight() / 2.0f;
    if (half - 2.0f <= 0.0f)
        return 0.0f;
    return juce::jlimit (-1.0f, 1.0f, (half + 32.0f - y) / (half - 2.0f));
}

int StepGrid::ratchetHitAtX (int step, float x) const
{
    if (step < 0 || step >= numGridSteps)
        return 0;
    const int n = hitCount (step);
    const float hitWidth = (columnWidth() - 4.0f) / (float) n;
    if (n == 1 || hitWidth <= 0.0f)
        return 0;
    return juce::jlimit (0, n - 1, (int) ((x - (colX (step) + 2.0f)) / hitWidth));
}

float StepGrid::sliceRowHeight() const { return (innerHeight() - 4.0f) / 3.0f; }

Rectangle<float> StepGrid::sliceCellBounds (int step, int row) const
{
    const float e = sliceRowHeight();
    return { colX (step) + 2.0f, innerHeight() + 33.0f - (float) (row + 1) * e - 2.0f * (float) row,
             juce::jmax (columnWidth() - 4.0f, 0.0f), e };
}

int StepGrid::sliceRowAtY (float y) const
{
    const float e = sliceRowHeight();
    if (e + 2.0f <= 0.0f)
        return 0;
    return juce::jlimit (0, 2, (int) ((innerHeight() + 33.0f - y) / (e + 2.0f)));
}

int StepGrid::sliceRowOfStep (int step) const
{
    if (step < 0 || step >= numGridSteps)
        return 1;
    const int s = juce::jmax (stepSlices[(size_t) step], 0);
    if (s < (int) sliceRows.size())
        return juce::jlimit (0, 2, sliceRows[(size_t) s]);
    return 1;
}

int StepGrid::gapToNextStep (int step) const
{
    if (step < 0 || step >= numGridSteps)
        return 1;
    for (int k = step + 1; k < numSteps; ++k)
        if (isActive (k))
            return k - step;
    return juce::jmax (numSteps - step, 1);
}

int StepGrid::soundingLength (int step) const
{
    if (step < 0 || step >= numGridSteps)
        return 1;
    return juce::jmin (juce::jmax (lengths[(size_t) step], 1), gapToNextStep (step));
}

Rectangle<float> StepGrid::lengthHandleBounds (int step) const
{
    float y0 = 33.0f, h = innerHeight();
    if (sliceMode)
    {
        const auto cell = sliceCellBounds (step, sliceRowOfStep (step));
        y0 = cell.getY();
        h = cell.getHeight();
    }
    const float hh = juce::jmin (h - 4.0f, 12.0f);
    const float x = colX (step + soundingLength (step) - 1) + columnWidth() - 3.5f;
    return { x, y0 + h / 2.0f - hh / 2.0f, 3.0f, hh };
}

int StepGrid::pitchCellAt (juce::Point<float> p) const
{
    if (laneAmount < 0.5f || ! hasArea())
        return -1;
    const float cw = columnWidth();
    const float c = juce::jmin (13.0f, cw);
    const float top = (float) getHeight() - 12.0f - c;
    for (int i = 0; i < numGridSteps; ++i)
    {
        const float left = colX (i) + cw / 2.0f - c / 2.0f - 2.0f;
        if (Rectangle<float> (left, top, c + 4.0f, c + 4.0f).contains (p))
            return i;
    }
    return -1;
}

bool StepGrid::hitsPatternEnd (juce::Point<float> p) const
{
    if (! hasArea())
        return false;
    const float h = (float) getHeight();
    return std::abs (p.x - (colX (numSteps - 1) + columnWidth())) < 14.0f && p.y >= h - 10.0f && p.y <= h;
}

void StepGrid::updateHover (juce::Point<float> p)
{
    hoverEnd = hitsPatternEnd (p);
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

int StepGrid::previousCoveringStep (int step) const
{
    for (int p = step - 1; p >= 0; --p)
        if (isActive (p))
            return p + soundingLength (p) - 1 >= step ? p : -1;
    return -1;
}

//==============================================================================
// Texts

juce::String StepGrid::selectionHintText() { return "CLICK TO SELECT / AUTOMATE THIS STEP"; }

juce::String StepGrid::nudgeTipText (int step) const
{
    const int n = juce::roundToInt (nudgeOf (juce::jlimit (0, numGridSteps - 1, step)));
    const juce::String sign = n > 0 ? juce::String ("+") : n < 0 ? zembrit::text::minusSign() : juce::String();
    return "NUDGED " + sign + juce::String (std::abs (n)) + " MS";
}

juce::String StepGrid::pitchValueText (int step) const
{
    const int n = juce::roundToInt (pitchValueOf (juce::jlimit (0, numGridSteps - 1, step)));
    if (n == 0)
        return "PITCH";
    return (n > 0 ? "+" : "") + juce::String (n) + " ST";
}

//==============================================================================
// Animation

bool StepGrid::tick (float dt)
{
    bool moved = false;

    for (int i = 0; i < numGridSteps; ++i)
    {
        const float target = (i == hoverStripStep && hoverStripStep < numSteps) ? 1.0f : 0.0f;
        moved |= smoothTowards (stripGlow[(size_t) i], target, dt, hoverRiseTime, hoverFallTime);
    }
    moved |= smoothTowards (endGlow, (endDrag || hoverEnd) ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime);

    holdTime += dt;

    // Bubbles over the strip step under the mouse: the hint invites a first selection, the tip
    // says how far a nudged step is moved once the mouse rests on it.
    const int s = hoverStripStep;
    float hintTarget = 0.0f;
    if (insidePattern (s) && nudgeOf (s) == 0.0f && selectedMask == 0 && ! mouseIsDown)
    {
        moved |= hintStep != s;
        hintStep = s;
        hintTarget = 1.0f;
    }
    moved |= smoothTowards (hintAlpha, hintTarget, dt, hintRiseTime, hintFallTime);

    float tipTarget = 0.0f;
    if (insidePattern (s) && nudgeOf (s) != 0.0f && ! mouseIsDown && holdTime >= 1.0f)
    {
        moved |= tipStep != s;
        tipStep = s;
        tipTarget = 1.0f;
    }
    moved |= smoothTowards (tipAlpha, tipTarget, dt, hintRiseTime, hintFallTime);

    // The length handle: offered on a hovered active step after a rest, kept while the mouse
    // stays on the columns that step covers, and held by its own drag.
    int candidate = -1;
    if (hoverStep >= 0 && hoverStep < numGridSteps)
        candidate = isActive (hoverStep) ? hoverStep : previousCoveringStep (hoverStep);

    int handle = -1;
    if (lengthDragStep >= 0)
        handle = lengthDragStep;
    else if (candidate >= 0 && candidate == handleStep)
        handle = handleStep;
    else if (candidate >= 0 && candidate == hoverStep && ! panMode && ! mouseIsDown && holdTime >= 1.0f)
        handle = candidate;

    if (handle >= 0 && ! (isActive (handle) && ! sliceMode && hitCount (handle) == 1 && gapToNextStep (handle) > 1))
        handle = -1;

    if (handle != handleStep)
    {
        handleStep = handle;
        moved = true;
    }
    moved |= smoothTowards (handleGlow, handleStep >= 0 ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime);
    if (handleStep >= 0)
    {
        handlePhase += dt;
        moved = true;
    }

    if (moved)
        repaint();
    return moved;
}

//==============================================================================
// Mouse

void StepGrid::mouseMove (const juce::MouseEvent& e)
{
    const auto pi = e.getPosition();
    const auto p = pi.toFloat();
    if (pi.getDistanceFrom (lastMouse) > 2)
        holdTime = 0.0f;
    lastMouse = pi;

    updateHover (p);
    hoverStripStep = (p.y >= 16.0f && p.y < 32.0f) ? stepAtX (p.x) : -1;

    const int oldStep = hoverStep, oldRow = hoverRow;
    hoverStep = -1;
    if (p.y >= 32.0f && ! hitsPatternEnd (p))
    {
        const int s = stepAt (p);
        if (insidePattern (s) && (! panMode || isActive (s)))
            hoverStep = s;
    }
    hoverRow = (sliceMode && hoverStep >= 0) ? sliceRowAtY (p.y) : -1;
    // The slice view lights the cell under the mouse, so a move to another column repaints too.
    if (hoverRow != oldRow || (sliceMode && hoverStep != oldStep))
        repaint();

    const int oldCell = hoverPitchCell;
    hoverPitchCell = pitchCellAt (e.position);
    if (hoverPitchCell != oldCell)
        repaint();
    if (hoverPitchCell >= 0)
        hoverStripStep = hoverStep = -1;
}

void StepGrid::mouseEnter (const juce::MouseEvent& e)
{
    updateHover (e.getPosition().toFloat());
}

void StepGrid::mouseExit (const juce::MouseEvent&)
{
    hoverEnd = false;
    hoverStripStep = hoverStep = -1;
    if (hoverPitchCell >= 0 || hoverRow >= 0)
        repaint();
    hoverPitchCell = hoverRow = -1;
    lastMouse = { -100, -100 };
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void StepGrid::setStepOn (int step, float velocity)
{
    activeMask |= bit (step);
    for (auto& v : velocities[(size_t) step])
        v = velocity;
}

void StepGrid::applySelectClick (int step, bool shift, bool ctrl)
{
    if (shift)
    {
        selectedMask = rangeAnchor >= 0 ? rangeMask (step, rangeAnchor) : bit (step);
        focusStep = step;
    }
    else if (ctrl)
    {
        selectedMask ^= bit (step);
        if (isSelected (step))
            focusStep = rangeAnchor = step;
        if (selectedMask == 0)
            focusStep = -1;
    }
    else if (selectedMask == bit (step))
    {
        selectedMask = 0;
        focusStep = rangeAnchor = -1;
    }
    else
    {
        selectedMask = bit (step);
        focusStep = rangeAnchor = step;
    }
}

void StepGrid::reportSelection()
{
    if (onSelectionChange)
        onSelectionChange (selectedMask, selectedMask == 0 ? -1 : focusStep);
}

void StepGrid::mouseDown (const juce::MouseEvent& e)
{
    resetGesture();
    holdTime = 0.0f;
    mouseIsDown = true;
    if (! hasArea())
        return;

    const auto p = e.getPosition().toFloat();
    const auto& mods = e.mods;

    // Pitch knobs take the press wherever they lie.
    if (const int cell = pitchCellAt (e.position); cell >= 0)
    {
        pitchDragCell = cell;
        pitchPressY = e.position.y;
        pitchStartValue = (float) juce::roundToInt (pitchValueOf (cell));
        repaint();
        return;
    }

    // Pan mode edits pans of active steps and nothing else.
    if (panMode)
    {
        const int s = stepAtX (p.x);
        if (insidePattern (s) && isActive (s) && p.y >= 32.0f)
        {
            panDrag = true;
            pans[(size_t) s] = panAtY (p.y);
            if (onStepPan)
                onStepPan (s, pans[(size_t) s]);
            repaint();
        }
        return;
    }

    // Top strip: nudge arrows over selected steps.
    if (p.y < 16.0f)
    {
        if (selectedMask != 0)
        {
            if (mods.isRightButtonDown())
            {
                if (onNudgeReset)
                    onNudgeReset (focusStep);
                return;
            }
            for (int i = 0; i < numGridSteps; ++i)
            {
                if (! isSelected (i) || p.x < colX (i) || p.x >= colX (i) + columnWidth())
                    continue;
                if (onNudge)
                    onNudge (focusStep, p.x < (float) (int) (colX (i) + columnWidth() / 2.0f) ? -20.0f : 20.0f);
                return;
            }
        }
        if (onDismiss)
            onDismiss();
        return;
    }

    // Selection strip.
    if (p.y < 32.0f)
    {
        const int i = stepAtX (p.x);
        if (! insidePattern (i))
        {
            if (onDismiss)
                onDismiss();
            return;
        }
        if (! mods.isShiftDown() && isActive (i))
        {
            // A bar of an active step may be dragged onto another step: release decides.
            stripStep = i;
            stripPressX = e.position.x;
            stripMoved = false;
            return;
        }
        applySelectClick (i, mods.isShiftDown(), mods.isCtrlDown());
        if (onSelectionChange)
            onSelectionChange (selectedMask, mods.isShiftDown() ? i : (selectedMask == 0 ? -1 : focusStep));
        repaint();
        return;
    }

    // Step area.
    if (hitsPatternEnd (p))
    {
        endDrag = true;
        return;
    }

    if (mods.isRightButtonDown())
    {
        const int s = stepAt (p);
        if (! insidePattern (s) || ! isActive (s))
            return;
        if (sliceMode)
        {
            activeMask &= ~bit (s);
            if (onStepToggle)
                onStepToggle (s + 1, false);
        }
        else
        {
            const int n = hitCount (s);
            const int next = n % 3 + 1;
            for (int h = n; h < next; ++h)
                velocities[(size_t) s][(size_t) h] = velocities[(size_t) s][0];
            ratchets[(size_t) s] = next;
            if (onRatchetCycle)
                onRatchetCycle (s);
        }
        repaint();
        return;
    }

    if (handleStep >= 0 && handleGlow > 0.3f
        && lengthHandleBounds (handleStep).expanded (4.0f, 3.0f).contains (p))
    {
        lengthDragStep = pressedStep = handleStep;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    pressedStep = stepAt (p);
    if (pressedStep >= numSteps)
        pressedStep = -1;

    if (! sliceMode && pressedStep >= 0 && ! isActive (pressedStep))
    {
        // A press on a step that another step's gate covers takes hold of that gate.
        if (const int owner = previousCoveringStep (pressedStep); owner >= 0)
        {
            lengthDragStep = pressedStep = owner;
            setMouseCursor (juce::MouseCursor::NormalCursor);
            return;
        }
    }

    if (pressedStep < 0)
    {
        if (onDismiss)
            onDismiss();
        return;
    }

    const int step = pressedStep;
    if (sliceMode)
    {
        const int row = sliceRowAtY (p.y);
        if (isActive (step) && sliceRowOfStep (step) != row)
        {
            if (onSliceStepEdit)
                onSliceStepEdit (step, row, false);
            if (onStepSlicePick)
                onStepSlicePick (step);
            pressedStep = -1;
            repaint();
            return;
        }
        if (! isActive (step))
        {
            paintDrag = true;
            paintMoved = false;
            downPos = e.position;
            lastPainted = step;
            paintRow = row;
            pressedWasActive = false;
            setStepOn (step, 127.0f);
            if (onSliceStepEdit)
                onSliceStepEdit (step, row, false);
            if (onStepSlicePick)
                onStepSlicePick (step);
            repaint();
            return;
        }
    }

    if (isActive (step))
    {
        pressedWasActive = true;
        pressedHit = ratchetHitAtX (step, p.x);
        pressX = p.x;
        pressY = p.y;
        pressVelocity = drawnVelocity (step, pressedHit);
        velocityDrag = eraseDrag = false;
        return;
    }

    paintDrag = true;
    paintMoved = false;
    downPos = e.position;
    lastPainted = step;
    setStepOn (step, 127.0f);
    if (onStepToggle)
        onStepToggle (step + 1, true);
    if (onStepVelocity)
        onStepVelocity (step + 1, 127.0f);
    repaint();
}

void StepGrid::mouseDrag (const juce::MouseEvent& e)
{
    holdTime = 0.0f;
    if (! hasArea())
        return;
    const auto p = e.getPosition().toFloat();

    if (stripStep >= 0)
    {
        if (! stripMoved && std::abs (e.position.x - stripPressX) < 4.0f)
            return;
        stripMoved = true;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        const int t = stepAtX (p.x);
        setMoveTarget (insidePattern (t) && t != stripStep ? t : -1, -1);
        return;
    }

    if (pitchDragCell >= 0)
    {
        const float v = juce::jlimit (-24.0f, 24.0f,
                                      (float) juce::roundToInt ((pitchPressY - e.position.y) / 5.0f) + pitchStartValue);
        if (! sameValue (v, pitchLocks[(size_t) pitchDragCell]))
        {
            pitchLocks[(size_t) pitchDragCell] = v;
            if (onPitchLock)
                onPitchLock (pitchDragCell, v);
            repaint();
        }
        return;
    }

    if (panDrag)
    {
        const int s = stepAtX (p.x);
        if (insidePattern (s) && isActive (s))
        {
            pans[(size_t) s] = panAtY (p.y);
            if (onStepPan)
                onStepPan (s, pans[(size_t) s]);
            repaint();
        }
        return;
    }

    if (lengthDragStep >= 0)
    {
        const int L = lengthDragStep;
        int u = L;
        while (u + 1 < numGridSteps && p.x >= colX (u + 1))
            ++u;
        const int gap = gapToNextStep (L);
        const int length = juce::jlimit (1, gap, u - L + 1);
        if (length == soundingLength (L) && lengths[(size_t) L] <= gap)
            return;
        lengths[(size_t) L] = length;
        if (onGateLength)
            onGateLength (L, length);
        repaint();
        return;
    }

    if (endDrag)
    {
        int end = 1;
        for (int u = numGridSteps - 1; u >= 0; --u)
            if (colX (u) <= p.x)
            {
                end = u + 1;
                break;
            }
        if (end != numSteps)
        {
            numSteps = end;
            if (onPatternLength)
                onPatternLength (end);
            repaint();
        }
        return;
    }

    if (paintDrag)
    {
        const int s = stepAtX (p.x);
        if (! paintMoved && s == lastPainted && e.position.getDistanceFrom (downPos) < 3.0f)
            return;
        paintMoved = true;
        if (! insidePattern (s))
            return;
        const int from = lastPainted >= 0 ? lastPainted : s;
        const int dir = s >= from ? 1 : -1;
        const float v = velocityAtY (p.y);
        for (int k = from;; k += dir)
        {
            if (insidePattern (k))
            {
                const bool wasOn = isActive (k);
                if (paintRow >= 0)
                {
                    if (! wasOn)
                    {
                        setStepOn (k, 127.0f);
                        if (onSliceStepEdit)
                            onSliceStepEdit (k, paintRow, true);
                    }
                }
                else
                {
                    setStepOn (k, v);
                    if (! wasOn && onStepToggle)
                        onStepToggle (k + 1, true);
                    if (onStepVelocity)
                        onStepVelocity (k + 1, v);
                }
            }
            if (k == s)
                break;
        }
        lastPainted = s;
        repaint();
        return;
    }

    if (pressedStep < 0 || ! pressedWasActive)
        return;

    const int step = pressedStep;
    const float dx = std::abs (p.x - pressX);
    const float dy = p.y - pressY;
    if (! eraseDrag && ! velocityDrag)
    {
        if (dx > 8.0f && dx > 2.0f * std::abs (dy))
        {
            if (! sliceMode)
            {
                eraseDrag = true;
                lastPainted = step;
                activeMask &= ~bit (step);
                if (onStepToggle)
                    onStepToggle (step + 1, false);
                repaint();
            }
            else
            {
                slideActive = true;
                slideMask = isSelected (step) ? (selectedMask & activeMask) : bit (step);
                velocityDrag = true;
            }
        }
        else if (std::abs (dy) > 4.0f)
        {
            velocityDrag = true;
        }
    }

    if (slideActive)
    {
        int lo = numGridSteps, hi = -1;
        for (int k = 0; k < numGridSteps; ++k)
            if ((slideMask & bit (k)) != 0)
            {
                lo = juce::jmin (lo, k);
                hi = juce::jmax (hi, k);
            }
        int c = 0;
        while (c + 1 < numGridSteps && e.position.x >= colX (c + 1))
            ++c;
        // A slide never takes a step off either end of the pattern.
        const int least = -lo, most = numSteps - 1 - hi;
        const int offset = hi < 0 || most < least ? 0 : juce::jlimit (least, most, c - step);
        if (offset != slideOffset)
        {
            slideOffset = offset;
            repaint();
        }
        return;
    }

    if (eraseDrag)
    {
        const int s = stepAtX (p.x);
        if (! insidePattern (s))
            return;
        const int from = lastPainted >= 0 ? lastPainted : s;
        const int dir = s >= from ? 1 : -1;
        for (int k = from;; k += dir)
        {
            if (isActive (k))
            {
                activeMask &= ~bit (k);
                if (onStepToggle)
                    onStepToggle (k + 1, false);
            }
            if (k == s)
                break;
        }
        lastPainted = s;
        repaint();
        return;
    }

    if (velocityDrag)
        dragVelocity (e, dy);
}

void StepGrid::setHitVelocity (int step, int hit, float v)
{
    auto& stored = velocities[(size_t) step][(size_t) hit];
    if (stored == v)
        return;
    stored = v;
    if (onSubStepVelocity)
        onSubStepVelocity (step, hit, v);
}

void StepGrid::dragVelocity (const juce::MouseEvent& e, float dy)
{
    const auto p = e.getPosition().toFloat();
    const int step = pressedStep;
    const int u = stepAtX (p.x);
    const bool multi = isSelected (step) && juce::countNumberOfBits (selectedMask) > 1;

    if (! sweepActive && (multi || sliceMode || u < 0 || u == step))
    {
        // 80 px up from the press add 127.
        const float v = juce::jlimit (1.0f, 127.0f, pressVelocity - dy * 1.5875f);
        setHitVelocity (step, pressedHit, v);
        if (multi)
            for (int k = 0; k < numSteps; ++k)
                if (k != step && isSelected (k) && isActive (k))
                    for (int h = 0; h < hitCount (k); ++h)
                        setHitVelocity (k, h, v);
        repaint();
        return;
    }

    if (! sweepActive)
    {
        sweepActive = true;
        sweepStep = step;
        sweepHit = pressedHit;
        sweepVelocity = drawnVelocity (step, pressedHit);
    }
    if (insidePattern (u))
        runSweep (u, p.x, p.y);
}

void StepGrid::runSweep (int u, float x, float y)
{
    const float vNew = velocityAtY (y);
    const int hNew = ratchetHitAtX (u, x);

    // The hits passed since the last event, in playing order either way, the start left out.
    std::array<juce::Point<int>, maxSweepWrites> walk;
    int n = 0;
    int s = sweepStep, h = juce::jlimit (0, hitCount (sweepStep) - 1, sweepHit);
    const bool forward = sweepStep < u || (sweepStep == u && h <= hNew);
    while (n < maxSweepWrites && ! (s == u && h == hNew))
    {
        if (forward)
        {
            if (h + 1 < hitCount (s))
                ++h;
            else if (++s >= numGridSteps)
                break;
            else
                h = 0;
        }
        else
        {
            if (h > 0)
                --h;
            else if (--s < 0)
                break;
            else
                h = hitCount (s) - 1;
        }
        walk[(size_t) n++] = { s, h };
    }

    if (n == 0)
    {
        if (isActive (u))
            setHitVelocity (u, hNew, vNew);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const auto pos = walk[(size_t) i];
            if (isActive (pos.x) && insidePattern (pos.x))
                setHitVelocity (pos.x, pos.y, sweepVelocity + (float) (i + 1) / (float) n * (vNew - sweepVelocity));
        }
    }
    sweepStep = u;
    sweepHit = hNew;
    sweepVelocity = vNew;
    repaint();
}

void StepGrid::mouseUp (const juce::MouseEvent& e)
{
    mouseIsDown = false;
    holdTime = 0.0f;
    const auto p = e.getPosition().toFloat();
    const auto& mods = e.mods;

    if (pitchDragCell >= 0)
    {
        pitchDragCell = -1;
        repaint();
    }
    else if (panDrag)
    {
        panDrag = false;
    }
    else if (stripStep >= 0)
    {
        const int pressed = stripStep;
        stripStep = -1;
        setMoveTarget (-1, -1);
        setMouseCursor (juce::MouseCursor::NormalCursor);
        if (stripMoved)
        {
            const int t = stepAtX (e.position.x);
            if (insidePattern (t) && t != pressed && onStepMove)
                onStepMove (pressed, t, mods.isAltDown());
        }
        else
        {
            applySelectClick (pressed, false, mods.isCtrlDown());
            reportSelection();
            repaint();
        }
    }
    else if (lengthDragStep >= 0)
    {
        lengthDragStep = pressedStep = -1;
        velocityDrag = false;
        updateHover (p);
        repaint();
    }
    else if (endDrag)
    {
        endDrag = false;
        updateHover (p);
    }
    else if (paintDrag || eraseDrag)
    {
        // Both strokes end; the editor has every step already.
    }
    else if (slideActive)
    {
        const auto mask = slideMask;
        const int offset = slideOffset;
        slideActive = false;
        slideMask = 0;
        slideOffset = 0;
        if (offset != 0 && onStepsMove)
            onStepsMove (mask, offset, mods.isAltDown());
        repaint();
    }
    else if (pressedStep < 0 || velocityDrag)
    {
        // Nothing left to decide.
    }
    else if (! sliceMode)
    {
        // A click on an active step turns it off.
        const int step = pressedStep;
        activeMask &= ~bit (step);
        if (onStepToggle)
            onStepToggle (step + 1, false);
        repaint();
    }
    else
    {
        // In slice mode a click on an active step selects it.
        const int step = pressedStep;
        if (mods.isShiftDown())
        {
            juce::uint32 mask = bit (step);
            if (rangeAnchor >= 0)
            {
                const int row = sliceRowOfStep (step);
                const auto range = rangeMask (rangeAnchor, step);
                for (int k = 0; k < numGridSteps; ++k)
                    if ((range & bit (k)) != 0 && isActive (k) && sliceRowOfStep (k) == row)
                        mask |= bit (k);
            }
            selectedMask = mask;
            focusStep = step;
        }
        else
        {
            applySelectClick (step, false, mods.isCtrlDown());
        }
        reportSelection();
        repaint();
        if (isSelected (step) && onStepSlicePick)
            onStepSlicePick (step);
    }

    resetGesture();
}

void StepGrid::resetGesture()
{
    pitchDragCell = -1;
    pitchPressY = pitchStartValue = 0.0f;
    panDrag = false;
    stripStep = -1;
    stripMoved = false;
    stripPressX = 0.0f;
    lengthDragStep = -1;
    endDrag = false;
    paintDrag = paintMoved = eraseDrag = false;
    paintRow = lastPainted = -1;
    downPos = {};
    slideActive = false;
    slideMask = 0;
    slideOffset = 0;
    pressedStep = -1;
    pressedHit = 0;
    pressY = pressVelocity = pressX = 0.0f;
    pressedWasActive = velocityDrag = sweepActive = false;
    sweepStep = -1;
    sweepHit = 0;
    sweepVelocity = 0.0f;
}

void StepGrid::mouseDoubleClick (const juce::MouseEvent& e)
{
    const int cell = pitchCellAt (e.position);
    if (cell < 0 || ! onPitchLock)
        return;
    pitchLocks[(size_t) cell] = std::numeric_limits<float>::quiet_NaN();
    onPitchLock (cell, std::numeric_limits<float>::quiet_NaN());
    repaint();
}

void StepGrid::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int cell = pitchCellAt (e.position);
    if (cell < 0 || wheel.deltaY == 0.0f)
    {
        Component::mouseWheelMove (e, wheel);
        return;
    }
    const float v = juce::jlimit (-24.0f, 24.0f, (float) juce::roundToInt (pitchValueOf (cell)) + (wheel.deltaY > 0.0f ? 1.0f : -1.0f));
    pitchLocks[(size_t) cell] = v;
    if (onPitchLock)
        onPitchLock (cell, v);
    repaint();
}

//==============================================================================
// Paint

Colour StepGrid::cellBackground (int step) const
{
    const bool odd = (step / 4) % 2 == 1;
    if (insidePattern (step))
        return odd ? blendStepColour (0.3f, 0.12f) : black (0.62f);
    return odd ? blendStepColour (0.12f, 0.04f) : black (0.25f);
}

float StepGrid::stepBarsTop() const
{
    // A bar is never drawn shorter than 6 units, even in a step area lower than that.
    const float inner = innerHeight();
    return 33.0f + inner - juce::jmax (inner, 6.0f);
}

Colour StepGrid::stepColour (int step) const
{
    if (step == playStep)
        return brightInkColour();
    if (isSelected (step))
        return amberColour();
    return inkColour().withAlpha (0.78f);
}

void StepGrid::paint (juce::Graphics& g)
{
    if (! hasArea())
        return;

    paintNudgeArrows (g);
    paintSelectionStrip (g);
    if (sliceMode && ! panMode)
    {
        paintSliceView (g);
    }
    else
    {
        paintStepCells (g);
        if (! panMode)
        {
            paintLongSteps (g);
            paintSliceNumbers (g);
        }
    }
    paintLengthHandle (g);
    paintPatternEnd (g);
    paintPitchLane (g);
    paintPitchValue (g);
    if (hintAlpha > 0.0f && hintStep >= 0 && hintStep < numGridSteps)
        drawHintBubble (g, hintStep, hintAlpha, selectionHintText());
    if (tipAlpha > 0.0f && tipStep >= 0 && tipStep < numGridSteps)
        drawHintBubble (g, tipStep, tipAlpha, nudgeTipText (tipStep));
}

void StepGrid::paintNudgeArrows (juce::Graphics& g) const
{
    if (selectedMask == 0)
        return;
    const float cw = columnWidth();
    juce::Path arrows;
    for (int i = 0; i < numGridSteps; ++i)
    {
        if (! isSelected (i))
            continue;
        const float x = colX (i);
        arrows.addTriangle (x + 1.0f, 8.0f, x + 5.0f, 5.0f, x + 5.0f, 11.0f);
        arrows.addTriangle (x + cw - 1.0f, 8.0f, x + cw - 5.0f, 5.0f, x + cw - 5.0f, 11.0f);
    }
    g.setColour (amberColour().withAlpha (0.9f));
    g.fillPath (arrows);
}

void StepGrid::paintSelectionStrip (juce::Graphics& g) const
{
    const float w = columnWidth() - 4.0f;
    const Colour tone = cellTone();
    const Colour nudgedMark = mix (amberColour(), alertColour(), 0.6f);
    juce::Graphics::ScopedSaveState state (g);
    clipToRows (g, (float) getWidth(), 21.0f, 27.0f);
    for (int i = 0; i < numSteps; ++i)
    {
        const float x = colX (i) + 2.0f;
        const Colour mark = nudgeOf (i) != 0.0f ? nudgedMark : amberColour();
        const float glow = stripGlow[(size_t) i];
        const bool playing = i == playStep;
        g.setColour (mix (tone, mark, glow).withAlpha (0.08f + 0.47f * glow));
        fillRR (g, x, 21.0f, w, 6.0f, 1.5f);
        if (playing)
        {
            g.setColour (white (0.12f));
            fillRR (g, x, 21.0f, w, 6.0f, 1.5f);
        }
        if ((lockedMask & bit (i)) != 0)
        {
            g.setColour (mark.withAlpha (0.08f));
            fillRR (g, x - 1.0f, 21.0f, w + 2.0f, 6.0f, 2.0f);
            g.setColour (mark.withAlpha (juce::jmin (0.45f + 0.5f * glow + (playing ? 0.35f : 0.0f), 1.0f)));
            fillRR (g, x, 22.0f, w, 4.0f, 1.0f);
        }
    }
}

void StepGrid::paintStepCells (juce::Graphics& g) const
{
    const float inner = innerHeight();
    const float w = juce::jmax (columnWidth() - 4.0f, 0.0f);
    juce::Graphics::ScopedSaveState state (g);
    clipToRows (g, (float) getWidth(), stepBarsTop(), 33.0f + inner);
    for (int i = 0; i < numGridSteps; ++i)
    {
        const float x = colX (i) + 2.0f;
        g.setColour (cellBackground (i));
        fillRR (g, x, 33.0f, w, inner, 4.0f);
        if (! insidePattern (i))
            continue;

        const bool playing = i == playStep;
        if (panMode)
        {
            if (isActive (i))
            {
                const float cy = 33.0f + inner / 2.0f;
                g.setColour (white (0.14f));
                g.fillRect (x, cy - 0.5f, w, 1.0f);
                g.setColour (playing ? brightInkColour() : inkColour().withAlpha (0.7f));
                const float pan = panOf (i);
                const float len = std::abs (pan) * juce::jmax (inner / 2.0f - 1.0f, 0.0f);
                if (len < 5.0f)
                    fillRR (g, x, cy - 2.5f, w, 5.0f, 2.0f);
                else if (pan >= 0.0f)
                    fillRR (g, x, cy - len, w, len, 2.0f);
                else
                    fillRR (g, x, cy, w, len, 2.0f);
            }
            else if (playing)
            {
                g.setColour (white (0.1f));
                fillRR (g, x, 33.0f, w, inner, 2.0f);
            }
            continue;
        }

        if (isActive (i))
        {
            if (soundingLength (i) != 1)
                continue; // drawn over the columns it covers in the next pass
            const int n = hitCount (i);
            const float hitW = (w - (float) (n - 1) * 1.5f) / (float) n;
            const float offset = juce::jlimit (-7.0f, 7.0f, nudgeOf (i) * 0.07f);
            g.setColour (stepColour (i));
            for (int j = 0; j < n; ++j)
            {
                const float velH = juce::jmax (drawnVelocity (i, j) / 127.0f * inner, 6.0f);
                fillRR (g, x + offset + (float) j * (hitW + 1.5f), 33.0f + inner - velH, hitW, velH, 4.0f);
            }
        }
        else if (playing)
        {
            g.setColour (white (0.1f));
            fillRR (g, x, 33.0f, w, inner, 4.0f);
        }
        else if (isSelected (i))
        {
            g.setColour (amberColour().withAlpha (0.12f));
            fillRR (g, x, 33.0f, w, inner, 4.0f);
        }
    }
}

void StepGrid::paintLongSteps (juce::Graphics& g) const
{
    const float cw = columnWidth();
    const float inner = innerHeight();
    const Colour under (20, 20, 20);
    juce::Graphics::ScopedSaveState state (g);
    clipToRows (g, (float) getWidth(), stepBarsTop(), 33.0f + inner);
    for (int i = 0; i < numSteps; ++i)
    {
        if (! isActive (i))
            continue;
        const int length = soundingLength (i);
        if (length <= 1)
            continue;
        const float x0 = colX (i) + 2.0f;
        const float barW = colX (i + length - 1) + cw - 2.0f - x0;
        const float offset = juce::jlimit (-7.0f, 7.0f, nudgeOf (i) * 0.07f);
        const int n = hitCount (i);
        const float hitW = (barW - (float) (n - 1) * 1.5f) / (float) n;
        const Colour colour = stepColour (i);
        // An opaque backing in the step's own cell colour hides the gaps between the columns.
        const Colour backing = under.overlaidWith (cellBackground (i));
        for (int j = 0; j < n; ++j)
        {
            const float hx = x0 + offset + (float) j * (hitW + 1.5f);
            const float velH = juce::jmax (drawnVelocity (i, j) / 127.0f * inner, 6.0f);
            const float top = 33.0f + inner - velH;
            g.setColour (backing);
            fillRR (g, hx, 33.0f, hitW, inner, 4.0f);
            if (n == 1)
            {
                g.setColour (colour.withMultipliedAlpha (0.3f));
                fillRR (g, hx, top, barW, velH, 4.0f);
                g.setColour (colour);
                fillRR (g, hx, top, juce::jmax (juce::jmin (cw - 4.0f, hitW), 0.0f), velH, 4.0f);
            }
            else
            {
                g.setColour (colour);
                fillRR (g, hx, top, hitW, velH, 4.0f);
            }
        }
    }
}

void StepGrid::paintSliceNumbers (juce::Graphics& g) const
{
    const float cw = columnWidth();
    const float inner = innerHeight();
    const float w = cw - 4.0f;
    g.setFont (uiFont (9.0f));
    const bool targetValid = moveTargetStep >= 0 && moveTargetStep < numGridSteps;
    for (int i = 0; i < numGridSteps; ++i)
    {
        const float x = colX (i) + 2.0f;
        if (i == moveTargetStep && moveTargetSlice >= 0)
        {
            g.setColour (amberColour());
            g.drawText (juce::String (moveTargetSlice + 1), Rectangle<float> (x - 3.0f, 33.0f + inner - 12.0f, w + 6.0f, 11.0f),
                        juce::Justification::centred, false);
            continue;
        }
        const int slice = stepSlices[(size_t) i];
        if (! insidePattern (i) || ! isActive (i) || slice < 0)
            continue;
        const float offset = juce::jlimit (-7.0f, 7.0f, nudgeOf (i) * 0.07f);
        const float firstBar = juce::jmax (drawnVelocity (i, 0) / 127.0f * inner, 6.0f);
        g.setColour (firstBar >= 13.0f ? Colour (0xff141414u).withAlpha (0.78f) : inkColour().withAlpha (0.55f));
        g.drawText (juce::String (slice + 1), Rectangle<float> (x + offset - 3.0f, 33.0f + inner - 12.0f, w + 6.0f, 11.0f),
                    juce::Justification::centred, false);
    }
    if (targetValid)
    {
        g.setColour (amberColour());
        outlineRR (g, colX (moveTargetStep) + 1.5f, 32.5f, juce::jmax (cw - 3.0f, 0.0f),
                   juce::jmax (areaHeight() - 1.0f, 0.0f), 5.0f, 1.5f);
    }
}

void StepGrid::paintSliceView (juce::Graphics& g) const
{
    const float cw = columnWidth();
    const float e = sliceRowHeight();
    const float w = juce::jmax (cw - 4.0f, 0.0f);
    const Colour under (20, 20, 20);
    const bool hoverLit = ! mouseIsDown && ! paintDrag;

    for (int i = 0; i < numGridSteps; ++i)
    {
        const bool inside = insidePattern (i);
        const bool playing = i == playStep && inside;
        const Colour background = cellBackground (i);
        for (int row = 0; row < 3; ++row)
        {
            const auto cell = sliceCellBounds (i, row);
            g.setColour (background);
            fillRR (g, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), 2.5f);
            const float lift = (playing ? 0.08f : 0.0f) + (hoverLit && hoverStep == i && hoverRow == row ? 0.06f : 0.0f);
            if (lift > 0.0f)
            {
                g.setColour (white (lift));
                fillRR (g, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), 2.5f);
            }
        }
        if (inside && ! isActive (i) && isSelected (i))
        {
            g.setColour (amberColour().withAlpha (0.5f));
            outlineRR (g, colX (i) + 1.5f, 32.5f, cw - 3.0f, areaHeight() - 1.0f, 3.5f, 1.0f);
        }
    }

    g.setFont (uiFont (9.0f));
    for (int i = 0; i < numSteps; ++i)
    {
        if (! isActive (i))
            continue;
        const int row = sliceRowOfStep (i);
        const auto cell = sliceCellBounds (i, row);
        const float rowY = cell.getY();
        Colour colour = rowColour (row);
        if (isSelected (i))
            colour = colour.brighter (0.45f).withAlpha (1.0f);
        else if (i == playStep)
            colour = mix (colour, brightInkColour(), 0.55f);
        else
            colour = colour.withAlpha (0.6f);

        const int length = soundingLength (i);
        const float x0 = colX (i) + 2.0f;
        const float barW = length > 1 ? colX (i + length - 1) + cw - 2.0f - x0 : w;
        const float offset = juce::jlimit (-7.0f, 7.0f, nudgeOf (i) * 0.07f);
        const int n = hitCount (i);
        const float hitW = (barW - (float) (n - 1) * 1.5f) / (float) n;
        const Colour backing = under.overlaidWith (cellBackground (i));
        for (int j = 0; j < n; ++j)
        {
            const float hx = x0 + offset + (float) j * (hitW + 1.5f);
            const float barH = juce::jmax (drawnVelocity (i, j) / 127.0f * e, 4.0f);
            const float top = rowY + e - barH;
            if (length > 1)
            {
                g.setColour (backing);
                fillRR (g, hx, rowY, hitW, e, 2.5f);
            }
            if (length > 1 && n == 1)
            {
                g.setColour (colour.withMultipliedAlpha (0.3f));
                fillRR (g, hx, top, barW, barH, 2.5f);
                g.setColour (colour);
                fillRR (g, hx, top, juce::jmax (juce::jmin (cw - 4.0f, hitW), 0.0f), barH, 2.5f);
            }
            else
            {
                g.setColour (colour);
                fillRR (g, hx, top, hitW, barH, 2.5f);
            }
        }

        if (isSelected (i))
        {
            g.setColour (amberColour());
            outlineRR (g, x0 + offset - 1.5f, rowY - 1.5f, barW + 3.0f, e + 3.0f, 4.0f, 1.6f);
        }

        if (const int slice = stepSlices[(size_t) i]; slice >= 0)
        {
            const float firstBar = juce::jmax (drawnVelocity (i, 0) / 127.0f * e, 4.0f);
            g.setColour (firstBar >= 0.6f * e ? Colour (0xff141414u).withAlpha (0.8f) : rowColour (row).brighter (0.4f));
            g.drawText (juce::String (slice + 1), Rectangle<float> (x0 + offset - 3.0f, rowY, cw - 4.0f + 6.0f, e),
                        juce::Justification::centred, false);
        }
    }

    if (slideActive && slideOffset != 0)
    {
        g.setColour (amberColour());
        for (int k = 0; k < numGridSteps; ++k)
        {
            const int to = k + slideOffset;
            if ((slideMask & bit (k)) == 0 || to < 0 || to >= numGridSteps)
                continue;
            const float rowY = sliceCellBounds (k, sliceRowOfStep (k)).getY();
            outlineRR (g, colX (to) + 1.0f, rowY - 1.0f, cw - 2.0f, e + 2.0f, 3.5f, 1.5f);
        }
    }

    if (moveTargetStep >= 0 && moveTargetStep < numGridSteps)
    {
        int row;
        if (moveTargetSlice >= 0 && moveTargetSlice < (int) sliceRows.size())
            row = juce::jlimit (0, 2, sliceRows[(size_t) moveTargetSlice]);
        else
            row = stepSlices[(size_t) moveTargetStep] >= 0 ? sliceRowOfStep (moveTargetStep) : 1;
        const auto cell = sliceCellBounds (moveTargetStep, row);
        g.setColour (rowColour (row));
        outlineRR (g, cell.getX() - 1.0f, cell.getY() - 1.0f, cell.getWidth() + 2.0f, cell.getHeight() + 2.0f, 3.5f, 1.5f);
        if (moveTargetSlice >= 0)
            g.drawText (juce::String (moveTargetSlice + 1), cell.withX (cell.getX() - 3.0f).withWidth (cell.getWidth() + 6.0f),
                        juce::Justification::centred, false);
    }
}

void StepGrid::paintLengthHandle (juce::Graphics& g) const
{
    if (handleGlow <= 0.0f || handleStep < 0 || handleStep >= numGridSteps || panMode)
        return;
    const auto r = lengthHandleBounds (handleStep);
    const float pulse = 0.5f + 0.5f * std::sin (handlePhase * juce::MathConstants<float>::twoPi / 1.2f);
    g.setColour (Colour (0xff141414u));
    fillRR (g, r.getX() - 1.0f, r.getY() - 1.0f, r.getWidth() + 2.0f, r.getHeight() + 2.0f, 2.5f);
    g.setColour (brightInkColour().withAlpha ((0.55f + 0.45f * pulse) * handleGlow));
    fillRR (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), 1.5f);
}

void StepGrid::paintPatternEnd (juce::Graphics& g) const
{
    g.setColour (inkColour().withAlpha (0.45f + 0.55f * endGlow));
    fillRR (g, colX (numSteps - 1) + columnWidth() - 10.0f, (float) getHeight() - 6.0f, 20.0f, 4.0f, 2.0f);
}

const StepGrid::KnobOutlines& StepGrid::knobOutlinesFor (float accuracy) const
{
    auto& k = knobOutlines;
    juce::uint32 locked = 0;
    std::array<float, numGridSteps> values;
    for (int i = 0; i < numGridSteps; ++i)
    {
        values[(size_t) i] = pitchValueOf (i);
        if (! std::isnan (pitchLocks[(size_t) i]))
            locked |= bit (i);
    }
    if (k.width == getWidth() && k.height == getHeight() && k.accuracy == accuracy && k.locked == locked && k.values == values)
        return k;

    k.width = getWidth();
    k.height = getHeight();
    k.accuracy = accuracy;
    k.locked = locked;
    k.values = values;
    const float cw = columnWidth();
    const float c = juce::jmin (13.0f, cw);
    const float radius = c / 2.0f - 1.0f;
    const float cy = (float) getHeight() - 10.0f - c / 2.0f;
    const juce::PathStrokeType thin (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const juce::PathStrokeType thick (1.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    for (int i = 0; i < numGridSteps; ++i)
    {
        auto& knob = k.knobs[(size_t) i];
        const float cx = colX (i) + cw / 2.0f;
        const float v = values[(size_t) i];
        const float angle = v / 24.0f * knobSweep;
        knob = {};
        if (radius <= 0.0f)
            continue;

        juce::Path track;
        track.addCentredArc (cx, cy, radius, radius, 0.0f, -knobSweep, knobSweep, true);
        thin.createStrokedPath (knob.track, track, {}, accuracy);

        if ((locked & bit (i)) != 0 && std::abs (v) > 0.01f)
        {
            juce::Path value;
            value.addCentredArc (cx, cy, radius, radius, 0.0f, 0.0f, angle, true);
            thick.createStrokedPath (knob.value, value, {}, accuracy);
        }

        const float sx = std::sin (angle), sy = -std::cos (angle);
        juce::Path pointer;
        pointer.startNewSubPath (cx + sx * radius * 0.15f, cy + sy * radius * 0.15f);
        pointer.lineTo (cx + sx * radius * 0.8f, cy + sy * radius * 0.8f);
        thin.createStrokedPath (knob.pointer, pointer, {}, accuracy);
        knob.bounds = Rectangle<float> (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius).expanded (3.0f).getSmallestIntegerContainer();
    }
    return k;
}

void StepGrid::paintPitchLane (juce::Graphics& g) const
{
    if (laneAmount < 0.02f)
        return;
    if (juce::jmin (13.0f, columnWidth()) / 2.0f - 1.0f <= 0.0f)
        return;

    // The outlines Graphics::strokePath would make at this scale, stroked once and kept. Each
    // knob is filled inside its own box, so that its edge tables span its rows only.
    const auto& outlines = knobOutlinesFor (g.getInternalContext().getPhysicalPixelScaleFactor());
    const Colour outside = white (laneAmount * 0.06f);
    for (int i = 0; i < numGridSteps; ++i)
    {
        const auto& knob = outlines.knobs[(size_t) i];
        const bool inside = insidePattern (i);
        const bool hot = (i == hoverPitchCell || i == pitchDragCell) && inside;
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (knob.bounds);
        g.setColour (inside ? inkColour().withAlpha (laneAmount * (hot ? 0.3f : 0.15f)) : outside);
        g.fillPath (knob.track);
        if (! knob.value.isEmpty())
        {
            g.setColour (inside ? inkColour().withAlpha (laneAmount * (hot ? 0.62f : 0.48f)) : outside);
            g.fillPath (knob.value);
        }
        g.setColour (inside ? inkColour().withAlpha (laneAmount * 0.45f) : outside);
        g.fillPath (knob.pointer);
    }
}

void StepGrid::paintPitchValue (juce::Graphics& g) const
{
    const int cell = pitchDragCell >= 0 ? pitchDragCell : hoverPitchCell;
    if (cell < 0 || cell >= numGridSteps)
        return;
    g.setFont (uiFont (9.0f));
    g.setColour (sandColour().withAlpha (0.85f));
    g.drawText (pitchValueText (cell), Rectangle<float> (colX (cell) + columnWidth() / 2.0f - 30.0f, 0.0f, 60.0f, 16.0f),
                juce::Justification::centred, false);
}

void StepGrid::drawHintBubble (juce::Graphics& g, int step, float alpha, const juce::String& text) const
{
    const auto font = uiFont (9.0f);
    const float bw = std::ceil (textWidth (font, text)) + 16.0f;
    float bx = (float) juce::roundToInt (colX (step) + columnWidth() / 2.0f - bw / 2.0f);
    const float limit = hintRightLimit >= 0.0f ? hintRightLimit : colX (31) + columnWidth() - 16.0f;
    if (bx < 12.0f)
        bx = 12.0f;
    else
        bx = juce::jmin (bx, limit - 8.0f - bw);

    g.setColour (Colour (0xff151515u).withAlpha (0.97f * alpha));
    fillRR (g, bx, 0.0f, bw, 16.0f, 3.0f);
    g.setColour (white (0.09f * alpha));
    outlineRR (g, bx + 0.5f, 0.5f, bw - 1.0f, 15.0f, 2.5f, 1.0f);
    g.setFont (font);
    g.setColour (inkColour().withAlpha (0.86f * alpha));
    g.drawText (text, Rectangle<float> (bx, 0.0f, bw, 16.0f), juce::Justification::centred, false);
}
