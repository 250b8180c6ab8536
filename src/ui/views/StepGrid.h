#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/** The 32 steps of the shown track: what they play and how the mouse edits them.

    The grid never reads the processor. The editor pushes the shown track's data in through the
    setters (each stores and repaints only when something changed) and calls tick once per display
    frame; every edit leaves as a callback. An edit changes the grid's own copy first, so that the
    drawing follows the mouse at once, and the editor pushes the authoritative data back later.

    Four bands, top to bottom: nudge arrows and hint bubbles (y 0..16), the selection strip
    (16..32), the step area (from 32; three rows per column in slice mode), and while the track
    plays chromatically the pitch lane of 32 small knobs. The pattern-end handle sits under the
    step area. Sizes are design units; every formula follows the component's own width and
    height, the constants being chosen for 592 x 112.

    Steps are 0..31 everywhere except onStepToggle and onStepVelocity, which carry 1..32, the
    numbering of the processor's step services. Message thread only. */
class StepGrid : public juce::Component
{
public:
    static constexpr int numGridSteps = 32;
    static constexpr int hitsPerStep = 3;

    StepGrid();
    ~StepGrid() override;

    //==============================================================================
    // Callbacks, filled by the editor; an empty one is skipped and the gesture goes on.

    /** Step 1..32 turned on or off by a press, a paint or erase stroke, a click, or (slice mode)
        a right click. */
    std::function<void (int stepNumber, bool on)> onStepToggle;
    /** Step 1..32 set to one velocity for all three hits: 127 by a press, the mouse height by a
        paint stroke. */
    std::function<void (int stepNumber, float velocity)> onStepVelocity;
    /** One hit of a step changed by a velocity drag or sweep. */
    std::function<void (int step, int hit, float velocity)> onSubStepVelocity;
    /** A right click on an active step outside slice mode: 1 -> 2 -> 3 -> 1 hits. */
    std::function<void (int step)> onRatchetCycle;
    std::function<void (int step, int length)> onGateLength;
    std::function<void (int length)> onPatternLength;
    /** Every change of the selection by a click; focus -1 = none. */
    std::function<void (juce::uint32 mask, int focusStep)> onSelectionChange;
    /** A click in the top strip over a selected step: delta -20 or +20 (half milliseconds). */
    std::function<void (int focusStep, float delta)> onNudge;
    std::function<void (int focusStep)> onNudgeReset;
    std::function<void (int step, float pan)> onStepPan;
    /** A click that hits nothing: the editor leaves the step selection. */
    std::function<void()> onDismiss;
    /** A pitch lock in semitones; NaN removes it. */
    std::function<void (int step, float semitones)> onPitchLock;
    std::function<void (int from, int to, bool copy)> onStepMove;
    std::function<void (int step, int row, bool continueStroke)> onSliceStepEdit;
    std::function<void (juce::uint32 mask, int offset, bool copy)> onStepsMove;
    std::function<void (int step)> onStepSlicePick;

    //==============================================================================
    // Setters: each stores and repaints only on a change, unless it says otherwise.

    void setActiveSteps (juce::uint32 mask);
    /** Hit h of step s at index s * 3 + h, as the processor hands them out. NaN-aware. */
    void setVelocities (const std::array<float, numGridSteps * hitsPerStep>& values);
    void setRatchets (const std::array<int, numGridSteps>& values);
    void setStepLengths (const std::array<int, numGridSteps>& values);
    void setPlayStep (int step);
    /** Clamped to 1..32. */
    void setNumSteps (int length);
    void setPitchLaneAmount (float amount);
    /** NaN = no lock. Repaints only when something changed while the lane shows. */
    void setPitchLocks (const std::array<float, numGridSteps>& locks, float trackPitch);
    void setMoveTarget (int step, int slice);
    /** The selection and its focus; the focus also becomes the anchor of shift ranges. Always
        repaints. */
    void setSelection (juce::uint32 mask, int focusStep);
    void setSliceData (bool sliceMode, const std::array<int, numGridSteps>& stepSlices,
                       const std::vector<int>& sliceRows);
    /** Always repaints. */
    void setPans (const std::array<float, numGridSteps>& pans, bool panMode);
    void setLockedSteps (juce::uint32 mask);
    /** Each step's time offset in ms, 0 for none. */
    void setNudges (const std::array<float, numGridSteps>& ms);
    /** The right limit of hint bubbles in grid coordinates; negative = none. */
    void setHintRightLimit (float x);

    /** Per-frame animation: glows, hint, nudge tip and length handle. Repaints when anything
        moved and returns whether it did; false once everything has settled. */
    bool tick (float dt);

    //==============================================================================
    // Geometry and hit tests: pure functions of the stored data and the component's size. A
    // grid without area hits nothing.

    float columnWidth() const;
    float colX (int step) const;
    /** Height of the step area (the pitch lane takes its share). */
    float areaHeight() const;
    float innerHeight() const;
    juce::Rectangle<float> columnBounds (int step) const;
    /** The step whose column, widened by 1 px on each side, holds the point; -1 for none. */
    int stepAt (juce::Point<float> p) const;
    /** The step whose column holds x (no slack); -1 for none. Also finds drop targets. */
    int stepAtX (float x) const;
    float velocityAtY (float y) const;
    float panAtY (float y) const;
    int ratchetHitAtX (int step, float x) const;
    float sliceRowHeight() const;
    juce::Rectangle<float> sliceCellBounds (int step, int row) const;
    int sliceRowAtY (float y) const;
    int sliceRowOfStep (int step) const;
    int gapToNextStep (int step) const;
    /** The columns a step covers: its gate, cut short by the next active step and the end. */
    int soundingLength (int step) const;
    juce::Rectangle<float> lengthHandleBounds (int step) const;
    /** -1 unless the lane is at least half shown. */
    int pitchCellAt (juce::Point<float> p) const;
    bool hitsPatternEnd (juce::Point<float> p) const;

    //==============================================================================
    // What the grid holds, for the editor and for tests.

    juce::uint32 getActiveSteps() const { return activeMask; }
    juce::uint32 getSelectedSteps() const { return selectedMask; }
    int getFocusStep() const { return focusStep; }
    /** The step under the mouse in the step area, and in the selection strip; -1 for none. */
    int getHoveredStep() const { return hoverStep; }
    int getHoveredStripStep() const { return hoverStripStep; }
    int getRangeAnchor() const { return rangeAnchor; }
    int getNumSteps() const { return numSteps; }
    juce::uint32 getLockedSteps() const { return lockedMask; }
    float getVelocity (int step, int hit) const;
    int getRatchet (int step) const;
    int getStepLength (int step) const;
    float getPan (int step) const;
    float getPitchLock (int step) const;
    int getHandleStep() const { return handleStep; }
    float getHandleGlow() const { return handleGlow; }
    int getHintStep() const { return hintStep; }
    float getHintAlpha() const { return hintAlpha; }
    int getTipStep() const { return tipStep; }
    float getTipAlpha() const { return tipAlpha; }
    float getEndGlow() const { return endGlow; }
    float getStripGlow (int step) const;
    int getSlideOffset() const { return slideOffset; }
    int getMoveTargetStep() const { return moveTargetStep; }

    /** The texts of the bubbles, built where they are drawn. */
    static juce::String selectionHintText();
    juce::String nudgeTipText (int step) const;
    juce::String pitchValueText (int step) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    bool hasArea() const;
    bool isActive (int step) const;
    bool isSelected (int step) const;
    bool insidePattern (int step) const { return step >= 0 && step < numSteps; }
    int hitCount (int step) const;
    float drawnVelocity (int step, int hit) const;
    float nudgeOf (int step) const;
    float panOf (int step) const;
    float pitchValueOf (int step) const;
    int previousCoveringStep (int step) const;
    void setStepOn (int step, float velocity);
    void updateHover (juce::Point<float> p);

    // Selection clicks: state first, then the one report.
    void applySelectClick (int step, bool shift, bool ctrl);
    void reportSelection();
    void resetGesture();

    // Gesture parts of mouseDrag.
    void dragVelocity (const juce::MouseEvent& e, float dy);
    void runSweep (int u, float x, float y);
    void setHitVelocity (int step, int hit, float v);

    // Paint passes.
    juce::Colour cellBackground (int step) const;
    juce::Colour stepColour (int step) const;
    /** The top of the step area's cells, or of its tallest possible bar where that is higher. */
    float stepBarsTop() const;
    void paintNudgeArrows (juce::Graphics&) const;
    void paintSelectionStrip (juce::Graphics&) const;
    void paintStepCells (juce::Graphics&) const;
    void paintLongSteps (juce::Graphics&) const;
    void paintSliceNumbers (juce::Graphics&) const;
    void paintSliceView (juce::Graphics&) const;
    void paintLengthHandle (juce::Graphics&) const;
    void paintPatternEnd (juce::Graphics&) const;
    void paintPitchLane (juce::Graphics&) const;
    /** The pitch knobs' stroked outlines: stroking 32 arcs is most of the lane's paint, and
        they change only with the size, the drawing scale and the knob values. */
    struct KnobOutlines
    {
        struct Knob
        {
            juce::Path track, value, pointer;
            juce::Rectangle<int> bounds;
        };
        int width = -1, height = -1;
        float accuracy = 0.0f;
        juce::uint32 locked = 0;
        std::array<float, numGridSteps> values {};
        std::array<Knob, numGridSteps> knobs;
    };
    /** The outlines for the current size and values at this stroke accuracy, rebuilt on a change. */
    const KnobOutlines& knobOutlinesFor (float accuracy) const;
    void paintPitchValue (juce::Graphics&) const;
    void drawHintBubble (juce::Graphics&, int step, float alpha, const juce::String& text) const;

    juce::uint32 activeMask = 0;
    std::array<std::array<float, hitsPerStep>, numGridSteps> velocities {};
    std::array<int, numGridSteps> ratchets {};
    std::array<int, numGridSteps> lengths {};
    int lengthDragStep = -1;
    int playStep = -1;
    int numSteps = numGridSteps;
    int focusStep = -1;
    int rangeAnchor = -1;
    juce::uint32 selectedMask = 0;
    juce::uint32 lockedMask = 0;
    std::array<float, numGridSteps> nudgeMs {};
    std::array<int, numGridSteps> stepSlices;
    int moveTargetStep = -1, moveTargetSlice = -1;
    bool sliceMode = false;
    std::vector<int> sliceRows;
    int paintRow = -1;
    int hoverRow = -1;
    bool slideActive = false;
    juce::uint32 slideMask = 0;
    int slideOffset = 0;
    int stripStep = -1;
    bool stripMoved = false;
    float stripPressX = 0.0f;
    bool panMode = false;
    bool panDrag = false;
    std::array<float, numGridSteps> pans {};
    float laneAmount = 0.0f;
    float hintRightLimit = -1.0f;
    std::array<float, numGridSteps> pitchLocks;
    float trackPitch = 0.0f;
    int hoverPitchCell = -1, pitchDragCell = -1;
    float pitchPressY = 0.0f, pitchStartValue = 0.0f;
    int pressedStep = -1, pressedHit = 0;
    float pressY = 0.0f, pressVelocity = 0.0f, pressX = 0.0f;
    bool pressedWasActive = false, velocityDrag = false, sweepActive = false;
    int sweepStep = -1, sweepHit = 0;
    float sweepVelocity = 0.0f;
    bool paintDrag = false, paintMoved = false, eraseDrag = false;
    juce::Point<float> downPos;
    int lastPainted = -1;
    bool endDrag = false, hoverEnd = false;
    int hoverStripStep = -1, hoverStep = -1;
    std::array<float, numGridSteps> stripGlow {};
    float endGlow = 0.0f;
    float holdTime = 0.0f;
    float hintAlpha = 0.0f;
    int hintStep = -1;
    float tipAlpha = 0.0f;
    int tipStep = -1;
    int handleStep = -1;
    float handleGlow = 0.0f, handlePhase = 0.0f;
    mutable KnobOutlines knobOutlines;
    juce::Point<int> lastMouse { -100, -100 };
    bool mouseIsDown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepGrid)
};
