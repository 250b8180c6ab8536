#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "core/TextConstants.h"
#include "ui/look/Palette.h"
#include "ui/views/StepGrid.h"

#include <cmath>

namespace
{
using P = juce::Point<float>;
using Floats = std::array<float, StepGrid::numGridSteps>;
using Ints = std::array<int, StepGrid::numGridSteps>;
using Velocities = std::array<float, StepGrid::numGridSteps * StepGrid::hitsPerStep>;

// Marks an absent value, such as a step without a pitch lock. NaN is not equal to itself, so a
// plain == between two such values would see a change each time.
constexpr float noValue = std::numeric_limits<float>::quiet_NaN();
const juce::ModifierKeys none;
const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);
const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
const juce::ModifierKeys alt (juce::ModifierKeys::altModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

// Bit s stands for step s, counted from 0: steps 2 and 5 give 4 + 32 = 36. The shifted 1 is
// unsigned so that step 31 can use the top bit.
juce::uint32 maskOf (std::initializer_list<int> steps)
{
    juce::uint32 m = 0;
    for (int s : steps)
        m |= juce::uint32 (1) << s;
    return m;
}

// Fills the flat array of hits, in which hit h of step s sits at s * hitsPerStep + h. Slots of
// hits that a step does not use get the value too.
Velocities velocitiesOf (float v)
{
    Velocities out;
    out.fill (v);
    return out;
}

Ints intsOf (int v)
{
    Ints out;
    out.fill (v);
    return out;
}

/** The recorded calls on one line: ints as they are, floats with two decimals, NaN by name. */
juce::String calls (const zbgui::CallLog& log)
{
    juce::StringArray out;
    for (auto& r : log.calls)
    {
        juce::StringArray args;
        for (auto& v : r.args)
        {
            // Masks come through as signed ints, so a selection with step 31 in it prints as a
            // negative number. NaN is spelled out because its printed form is not the same on
            // every platform.
            if (v.isBool())
                args.add ((bool) v ? "true" : "false");
            else if (v.isDouble())
                args.add (std::isnan ((double) v) ? juce::String ("NaN") : juce::String ((double) v, 2));
            else
                args.add (v.toString());
        }
        out.add (r.name + "(" + args.joinIntoString (", ") + ")");
    }
    return out.joinIntoString (" ");
}

// The grid at its place in the editor, every callback recorded. The stand-in echoes only the
// selection back, as the editor does: the anchor of the next shift-click depends on it.
struct GridFixture
{
    // Declared before the grid, so that the grid is destroyed first, while the editor holding it
    // still exists.
    zbgui::EditorStandIn editor;
    StepGrid grid;

    GridFixture()
    {
        editor.hold (grid, { 4, 338, 592, 112 });
        auto& log = editor.log;
        grid.onStepToggle = log.recorder<int, bool> ("onStepToggle");
        grid.onStepVelocity = log.recorder<int, float> ("onStepVelocity");
        grid.onSubStepVelocity = log.recorder<int, int, float> ("onSubStepVelocity");
        grid.onRatchetCycle = log.recorder<int> ("onRatchetCycle");
        grid.onGateLength = log.recorder<int, int> ("onGateLength");
        grid.onPatternLength = log.recorder<int> ("onPatternLength");
        // One recorder is made up front and kept in the lambda. Calling setSelection from here
        // relies on that setter not firing onSelectionChange itself, or the two would call each
        // other without end.
        grid.onSelectionChange = [this, record = log.recorder<juce::uint32, int> ("onSelectionChange")] (juce::uint32 mask, int focus) {
            record (mask, focus);
            grid.setSelection (mask, focus);
        };
        grid.onNudge = log.recorder<int, float> ("onNudge");
        grid.onNudgeReset = log.recorder<int> ("onNudgeReset");
        grid.onStepPan = log.recorder<int, float> ("onStepPan");
        grid.onDismiss = log.recorder<> ("onDismiss");
        grid.onPitchLock = log.recorder<int, float> ("onPitchLock");
        grid.onStepMove = log.recorder<int, int, bool> ("onStepMove");
        grid.onSliceStepEdit = log.recorder<int, int, bool> ("onSliceStepEdit");
        grid.onStepsMove = log.recorder<juce::uint32, int, bool> ("onStepsMove");
        grid.onStepSlicePick = log.recorder<int> ("onStepSlicePick");
        grid.setRatchets (intsOf (1));
        grid.setStepLengths (intsOf (1));
        grid.setVelocities (velocitiesOf (127.0f));
    }

    /** The middle of a step's column at height y (whole pixels, as mouse events carry them). */
    P at (int step, float y) const
    {
        return { (float) juce::roundToInt (grid.colX (step) + grid.columnWidth() / 2.0f), y };
    }
    /** The middle of one ratchet hit of a step. */
    P atHit (int step, int hit, int hits, float y) const
    {
        // The hits share the column less 2 px on each side. With three hits each is (15.8125 - 4)
        // / 3 = 3.9375 wide, so hit 1 of step 0 has its middle at 12 + 2 + 5.906, rounded to 20.
        const float hitW = (grid.columnWidth() - 4.0f) / (float) hits;
        return { (float) juce::roundToInt (grid.colX (step) + 2.0f + hitW * ((float) hit + 0.5f)), y };
    }
    // The height of 95 lies on a knob when the pitch lane is open and inside the step area when it
    // is closed, so the same point can test which of the two takes a press.
    P knob (int step) const
    {
        return { (float) juce::roundToInt (grid.colX (step) + grid.columnWidth() / 2.0f), 95.0f };
    }

    // Puts the given steps on one slice and leaves the others at -1, no slice. The rows are
    // indexed by slice: with slice 0 and rows { 1 } the active steps lie in row 1.
    void sliceMode (std::initializer_list<int> activeSteps, int slice, std::vector<int> rows)
    {
        Ints slices = intsOf (-1);
        for (int s : activeSteps)
            slices[(size_t) s] = slice;
        grid.setActiveSteps (maskOf (activeSteps));
        grid.setSliceData (true, slices, rows);
    }
    /** A y inside a slice row of the step area (row 0 is the bottom one). */
    float rowY (int row) const { return std::round (grid.sliceCellBounds (0, row).getCentreY()); }
};

constexpr float stepY = 60.0f;  // inside the step area
constexpr float stripY = 24.0f; // selection strip
constexpr float topY = 8.0f;    // nudge strip
} // namespace

//==============================================================================

TEST (StepGridGeometry, FollowsTheSizeItIsLaidOutAt)
{
    GridFixture f;
    auto& g = f.grid;
    const float cw = g.columnWidth();

    // Of the 592 px, 12 are left free on each side and the 31 gaps take 2 each: (592 - 24 - 62) /
    // 32 = 15.8125. A column and its gap make 17.8125.
    EXPECT_FLOAT_EQ (cw, 15.8125f);
    EXPECT_FLOAT_EQ (g.colX (0), 12.0f);
    EXPECT_FLOAT_EQ (g.colX (1) - g.colX (0), 17.8125f);
    EXPECT_NEAR (g.colX (31), 564.19f, 0.01f);
    // The step area runs from y 32 to 102. The inner height leaves out 1 px at the top and the
    // bottom, so velocities are measured between 33 and 101.
    EXPECT_FLOAT_EQ (g.areaHeight(), 70.0f);
    EXPECT_FLOAT_EQ (g.innerHeight(), 68.0f);
    EXPECT_EQ (g.columnBounds (3), juce::Rectangle<float> (g.colX (3), 32.0f, cw, 70.0f));

    struct HitCase
    {
        const char* what;
        P point;
        int step;
    };
    // stepAt widens each column by 1 px on every side, with the low edge included and the high
    // edge not. Columns 0 and 1 therefore meet at x 28.8125 without overlap, and y 31 hits while
    // 103 misses.
    const HitCase hits[] = {
        { "first column", { 12.0f, 40.0f }, 0 },
        { "1 px slack left of column 1", { g.colX (1) - 1.0f, 40.0f }, 1 },
        { "1 px slack right of column 0", { g.colX (1) - 1.5f, 40.0f }, 0 },
        { "left of the grid", { 10.5f, 40.0f }, -1 },
        { "last column's slack", { g.colX (31) + cw + 0.5f, 40.0f }, 31 },
        { "past the last column", { g.colX (31) + cw + 1.0f, 40.0f }, -1 },
        { "top slack", { 20.0f, 31.0f }, 0 },
        { "above the area", { 20.0f, 30.9f }, -1 },
        { "bottom slack", { 20.0f, 102.9f }, 0 },
        { "below the area", { 20.0f, 103.0f }, -1 },
    };
    for (auto& h : hits)
        EXPECT_EQ (g.stepAt (h.point), h.step) << h.what;

    // stepAtX has no slack: the 2 px between columns belong to no step.
    EXPECT_EQ (g.stepAtX (g.colX (1)), 1);
    EXPECT_EQ (g.stepAtX (g.colX (1) - 1.0f), -1);
    EXPECT_EQ (g.stepAtX (g.colX (0) + cw - 0.01f), 0);
    EXPECT_EQ (g.stepAtX (g.colX (0) + cw), -1);

    struct ValueCase
    {
        const char* what;
        float got, expected;
    };
    Ints ratchets = intsOf (1);
    ratchets[5] = 3;
    ratchets[6] = 2;
    ratchets[7] = 7; // drawn and hit as three
    g.setRatchets (ratchets);
    const float third = (cw - 4.0f) / 3.0f, x5 = g.colX (5) + 2.0f;
    // Velocity is (101 - y) / 68 * 127, held between 1 and 127: y 67 gives 34 / 68 * 127 = 63.5,
    // and the bottom gives 1, not 0. Pan is (67 - y) / 33. A ratchet hit is looked up within a
    // step that is already known, so points left or right of the hits take the nearest one.
    const ValueCase values[] = {
        { "velocity at the top", g.velocityAtY (33.0f), 127.0f },
        { "velocity above the top", g.velocityAtY (20.0f), 127.0f },
        { "velocity at the bottom", g.velocityAtY (101.0f), 1.0f },
        { "velocity halfway", g.velocityAtY (67.0f), 63.5f },
        { "pan at the top", g.panAtY (34.0f), 1.0f },
        { "pan at the middle", g.panAtY (67.0f), 0.0f },
        { "pan at the bottom", g.panAtY (100.0f), -1.0f },
        { "first third", (float) g.ratchetHitAtX (5, x5 + 0.5f * third), 0.0f },
        { "second third", (float) g.ratchetHitAtX (5, x5 + 1.5f * third), 1.0f },
        { "last third", (float) g.ratchetHitAtX (5, x5 + 2.5f * third), 2.0f },
        { "left of the hits", (float) g.ratchetHitAtX (5, x5 - 3.0f), 0.0f },
        { "right of the hits", (float) g.ratchetHitAtX (5, x5 + 20.0f), 2.0f },
        { "second half of two", (float) g.ratchetHitAtX (6, g.colX (6) + 2.0f + 0.75f * (cw - 4.0f)), 1.0f },
        { "one hit", (float) g.ratchetHitAtX (4, g.colX (4) + cw - 1.0f), 0.0f },
        { "ratchet 7 as 3", (float) g.ratchetHitAtX (7, g.colX (7) + cw - 3.0f), 2.0f },
    };
    for (auto& v : values)
        EXPECT_NEAR (v.got, v.expected, 1.0e-4f) << v.what;
}

TEST (StepGridGeometry, SoundingLengthsStopAtTheNextStepAndThePatternEnd)
{
    GridFixture f;
    auto& g = f.grid;
    Ints gates = intsOf (1);
    gates[1] = 4;
    gates[10] = 8;
    gates[20] = 40; // beyond any pattern
    gates[30] = -3;
    g.setStepLengths (gates);
    g.setActiveSteps (maskOf ({ 1, 3, 10, 20, 30 }));

    struct Case
    {
        int numSteps, step, gap, sounding;
    };
    // The gap counts columns up to the next active step or the pattern end, whichever is nearer,
    // and the sounding length is the gate held between 1 and that gap. Step 20 with 24 steps: step
    // 30 lies beyond the end, so the gap is 24 - 20 = 4 and the gate of 40 sounds 4.
    const Case cases[] = {
        { 32, 1, 2, 2 },   // step 3 cuts the gate of 4
        { 32, 3, 7, 1 },
        { 32, 10, 10, 8 },
        { 32, 20, 10, 10 }, // the next active step (30) cuts 40 down
        { 32, 30, 2, 1 },   // a negative gate sounds one column
        { 24, 20, 4, 4 },   // the pattern end cuts it
        { 12, 10, 2, 2 },
    };
    for (auto& c : cases)
    {
        g.setNumSteps (c.numSteps);
        EXPECT_EQ (g.gapToNextStep (c.step), c.gap) << c.numSteps << " steps, step " << c.step;
        EXPECT_EQ (g.soundingLength (c.step), c.sounding) << c.numSteps << " steps, step " << c.step;
    }

    g.setNumSteps (32);
    const auto handle = g.lengthHandleBounds (10);
    // Step 10 sounds 8 columns, so its last one is 17. The handle sits by that column's right
    // edge, not by that of step 10, and is centred on the inner height.
    EXPECT_FLOAT_EQ (handle.getX(), g.colX (17) + g.columnWidth() - 3.5f);
    EXPECT_FLOAT_EQ (handle.getWidth(), 3.0f);
    EXPECT_FLOAT_EQ (handle.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (handle.getCentreY(), 33.0f + 34.0f);
}

TEST (StepGridGeometry, PitchLaneAndPatternEnd)
{
    GridFixture f;
    auto& g = f.grid;

    // The lane takes 22 units of the step area; its knobs are hit only once half shown.
    struct Case
    {
        float lane, areaH;
        int cell;
    };
    // The area shrinks by 22 * lane: at 0.3 it is 70 - 6.6 = 63.4. The rows at 0.49 and 0.5
    // enclose the point from which the knobs take presses.
    const Case cases[] = { { 0.0f, 70.0f, -1 }, { 0.3f, 63.4f, -1 }, { 0.49f, 59.22f, -1 }, { 0.5f, 59.0f, 7 }, { 1.0f, 48.0f, 7 } };
    for (auto& c : cases)
    {
        g.setPitchLaneAmount (c.lane);
        EXPECT_NEAR (g.areaHeight(), c.areaH, 1.0e-3f) << c.lane;
        EXPECT_EQ (g.pitchCellAt (f.knob (7)), c.cell) << c.lane;
    }
    // Knobs beyond the pattern are hit too; the lane's hit squares are c + 4 wide.
    g.setNumSteps (4);
    EXPECT_EQ (g.pitchCellAt (f.knob (30)), 30);
    // The knob is 13 px wide and its hit square 17, from y 87 to 104 around a centre of 95.5. This
    // point at 86.5 is half a pixel too high.
    EXPECT_EQ (g.pitchCellAt ({ f.knob (7).x, 112.0f - 12.0f - 13.0f - 0.5f }), -1);

    // The end handle is found from the last step inside the pattern, here step 3, and not from the
    // grid's right edge. The points at 13.5 and 14 px enclose the end of its reach to the right.
    const float endX = g.colX (3) + g.columnWidth();
    EXPECT_TRUE (g.hitsPatternEnd ({ endX, 106.0f }));
    EXPECT_TRUE (g.hitsPatternEnd ({ endX + 13.5f, 112.0f }));
    EXPECT_FALSE (g.hitsPatternEnd ({ endX + 14.0f, 106.0f }));
    EXPECT_FALSE (g.hitsPatternEnd ({ endX, 101.5f }));
    // Lengths are held between 1 and 32, so the pattern is never empty and never longer than the
    // step arrays.
    g.setNumSteps (0);
    EXPECT_EQ (g.getNumSteps(), 1);
    g.setNumSteps (33);
    EXPECT_EQ (g.getNumSteps(), 32);
}

TEST (StepGridGeometry, AGridWithoutAreaHitsAndPaintsNothing)
{
    GridFixture f;
    auto& g = f.grid;
    // The open lane takes height away from an area that has none, and the full mask gives paint a
    // hit for each step, so that a missing check of the size would show.
    g.setPitchLaneAmount (1.0f);
    g.setActiveSteps (0xffffffffu);
    g.setSize (0, 0);
    const P points[] = { { 0.0f, 0.0f }, { -1.0f, -5.0f }, { 5.0f, -8.0f }, { -2.7f, -1.0f } };
    for (auto p : points)
    {
        EXPECT_EQ (g.stepAt (p), -1);
        EXPECT_EQ (g.stepAtX (p.x), -1);
        EXPECT_EQ (g.pitchCellAt (p), -1);
        EXPECT_FALSE (g.hitsPatternEnd (p));
    }
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    {
        juce::Graphics gr (image);
        g.paint (gr);
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    // Every gesture on it is harmless and reports only that it hit nothing.
    zbgui::click (g, { 0.0f, 0.0f });
    zbgui::drag (g, { 0.0f, 0.0f }, { 5.0f, 5.0f });
    EXPECT_EQ (f.editor.log.count ("onStepToggle"), 0) << calls (f.editor.log);
}

namespace
{
// Counts the grid's repaint requests: the framework hands every repaint of a component with a
// cached image to that image first, peer or no peer. Nothing is painted through it.
struct RepaintCounter : juce::CachedComponentImage
{
    int& count;
    explicit RepaintCounter (int& c) : count (c) {}
    void paint (juce::Graphics&) override {}
    // Returning false keeps the repaint from going on to the parent or the peer, so a request is
    // counted here and ends here.
    bool invalidateAll() override { ++count; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++count; return false; }
    void releaseResources() override {}
};
} // namespace

TEST (StepGridSetters, RepaintOnlyWhenSomethingChanged)
{
    GridFixture f;
    auto& g = f.grid;
    int repaints = 0;
    g.setCachedComponentImage (new RepaintCounter (repaints));

    // These arrays hold a NaN to show whether a setter treats NaN and NaN as the same value. One
    // that compares with == would repaint at every call.
    Velocities withGap = velocitiesOf (90.0f);
    withGap[4] = noValue;
    Floats nudges {}, locks;
    nudges[3] = noValue;
    locks.fill (noValue);
    Ints slices = intsOf (-1);
    slices[2] = 4;

    struct Case
    {
        const char* what;
        std::function<void()> call;
        bool repaints;
    };
    // The rows run in order on one grid and build on each other: a row that repeats a value is a
    // repeat only because an earlier row, or the fixture, set it. Sorting the rows or putting a
    // change between such a pair breaks them. Changes to something that is not drawn, like locks
    // in a closed lane, must not repaint.
    const Case cases[] = {
        { "new active mask", [&] { g.setActiveSteps (5); }, true },
        { "same active mask", [&] { g.setActiveSteps (5); }, false },
        { "new velocities with a NaN", [&] { g.setVelocities (withGap); }, true },
        { "the same, NaN and all", [&] { g.setVelocities (withGap); }, false },
        { "same ratchets", [&] { g.setRatchets (intsOf (1)); }, false },
        { "new gates", [&] { g.setStepLengths (intsOf (2)); }, true },
        { "same gates", [&] { g.setStepLengths (intsOf (2)); }, false },
        { "a length clamped to the one held", [&] { g.setNumSteps (40); }, false },
        { "new length", [&] { g.setNumSteps (16); }, true },
        { "new play step", [&] { g.setPlayStep (3); }, true },
        { "same play step", [&] { g.setPlayStep (3); }, false },
        { "new nudges with a NaN", [&] { g.setNudges (nudges); }, true },
        { "the same nudges", [&] { g.setNudges (nudges); }, false },
        { "pitch locks while the lane is hidden", [&] { locks[2] = 3.0f; g.setPitchLocks (locks, 1.0f); }, false },
        { "the lane shows", [&] { g.setPitchLaneAmount (0.4f); }, true },
        { "the same lane", [&] { g.setPitchLaneAmount (0.4f); }, false },
        { "new pitch locks while it shows", [&] { locks[2] = 4.0f; g.setPitchLocks (locks, 1.0f); }, true },
        { "the same pitch locks", [&] { g.setPitchLocks (locks, 1.0f); }, false },
        { "new slice data", [&] { g.setSliceData (false, slices, { 0, 1 }); }, true },
        { "the same slice data", [&] { g.setSliceData (false, slices, { 0, 1 }); }, false },
        { "new lock mask", [&] { g.setLockedSteps (9); }, true },
        { "same lock mask", [&] { g.setLockedSteps (9); }, false },
        { "new move target", [&] { g.setMoveTarget (3, 1); }, true },
        { "same move target", [&] { g.setMoveTarget (3, 1); }, false },
        { "no hint limit, again", [&] { g.setHintRightLimit (-1.0f); }, false },
        { "a NaN hint limit", [&] { g.setHintRightLimit (noValue); }, true },
        { "the NaN hint limit again", [&] { g.setHintRightLimit (noValue); }, false },
        { "the same selection still repaints", [&] { g.setSelection (0, -1); }, true },
        { "the same pans still repaint", [&] { g.setPans ({}, false); }, true },
        { "a settled tick", [&] { EXPECT_FALSE (g.tick (1.0f / 60.0f)); }, false },
    };
    for (auto& c : cases)
    {
        repaints = 0;
        c.call();
        EXPECT_EQ (repaints > 0, c.repaints) << c.what;
    }
}

//==============================================================================

TEST (StepGridGestures, EachGestureFiresItsCallbacks)
{
    // The log is cleared after setUp, so only act can add to what is compared with expected. The
    // whole log is compared as text, which also fixes the order of the calls and rules out extra
    // ones.
    struct Case
    {
        const char* gesture;
        std::function<void (GridFixture&)> setUp;
        std::function<void (GridFixture&)> act;
        const char* expected;
    };

    using F = GridFixture;
    const Case cases[] = {
        { "press on an empty step turns it on at 127",
          [] (F&) {},
          [] (F& f) { zbgui::click (f.grid, f.at (0, stepY)); },
          "onStepToggle(1, true) onStepVelocity(1, 127.00)" },
        { "the last step is number 32",
          [] (F&) {},
          [] (F& f) { zbgui::click (f.grid, f.at (31, stepY)); },
          "onStepToggle(32, true) onStepVelocity(32, 127.00)" },
        { "click on an active step turns it off",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 5 })); },
          [] (F& f) { zbgui::click (f.grid, f.at (5, stepY)); },
          "onStepToggle(6, false)" },
        { "a press dragged up 8 px only raises the pressed hit",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 5 })); f.grid.setVelocities (velocitiesOf (100.0f)); },
          [] (F& f) {
              // On an active step a vertical drag is relative: 80 px cover the full range of 127,
              // so 8 px up add 12.7 to the 100 held. Such a drag also cancels the click that would
              // have turned the step off on release.
              zbgui::mouseDown (f.grid, f.at (5, 80.0f));
              zbgui::mouseDrag (f.grid, f.at (5, 80.0f), f.at (5, 72.0f));
              zbgui::mouseUp (f.grid, f.at (5, 80.0f), f.at (5, 72.0f));
          },
          "onSubStepVelocity(5, 0, 112.70)" },
        { "a drag of under 4 px is still a click",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 5 })); },
          [] (F& f) { zbgui::drag (f.grid, f.at (5, 80.0f), f.at (5, 76.0f), 2); },
          "onStepToggle(6, false)" },
        { "a stroke from an empty step turns six steps on at the mouse height",
          [] (F&) {},
          [] (F& f) { zbgui::drag (f.grid, f.at (2, 84.0f), f.at (7, 84.0f), 5); },
          "onStepToggle(3, true) onStepVelocity(3, 127.00) "
          "onStepVelocity(3, 31.75) onStepToggle(4, true) onStepVelocity(4, 31.75) "
          "onStepVelocity(4, 31.75) onStepToggle(5, true) onStepVelocity(5, 31.75) "
          "onStepVelocity(5, 31.75) onStepToggle(6, true) onStepVelocity(6, 31.75) "
          "onStepVelocity(6, 31.75) onStepToggle(7, true) onStepVelocity(7, 31.75) "
          "onStepVelocity(7, 31.75) onStepToggle(8, true) onStepVelocity(8, 31.75)" },
        { "a later stroke re-levels the steps that were on",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 2, 3, 4 })); },
          [] (F& f) { zbgui::drag (f.grid, f.at (1, 67.0f), f.at (4, 50.0f), 1); },
          "onStepToggle(2, true) onStepVelocity(2, 127.00) "
          "onStepVelocity(2, 95.25) onStepVelocity(3, 95.25) onStepVelocity(4, 95.25) onStepVelocity(5, 95.25)" },
        { "a stroke jumps the gaps between columns",
          [] (F&) {},
          [] (F& f) {
              // A press on an empty step turns it on at 127 at once. Only when the stroke reaches
              // another column does it write levels by mouse height, first to the step it came
              // from: (101 - 84) / 68 * 127 = 31.75.
              zbgui::mouseDown (f.grid, f.at (2, 84.0f));
              zbgui::mouseDrag (f.grid, f.at (2, 84.0f), { f.grid.colX (3) - 1.0f, 84.0f }); // a gap: nothing
              zbgui::mouseDrag (f.grid, f.at (2, 84.0f), f.at (3, 84.0f));
              zbgui::mouseUp (f.grid, f.at (2, 84.0f), f.at (3, 84.0f));
          },
          "onStepToggle(3, true) onStepVelocity(3, 127.00) onStepVelocity(3, 31.75) onStepToggle(4, true) onStepVelocity(4, 31.75)" },
        { "a sideways drag from an active step erases",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 2, 3, 4, 5, 7 })); },
          [] (F& f) { zbgui::drag (f.grid, f.at (2, stepY), f.at (7, stepY + 3.0f), 5); },
          "onStepToggle(3, false) onStepToggle(4, false) onStepToggle(5, false) onStepToggle(6, false) onStepToggle(8, false)" },
        { "a press on a step under a gate grabs the gate; the next step stops it",
          [] (F& f) {
              // Step 1 with a gate of 4 covers steps 1 to 4, so a press on step 3 takes hold of
              // the gate instead of turning step 3 on. Dragging to step 7 asks for 7 columns, but
              // step 6 leaves room for only 6 - 1 = 5.
              f.grid.setActiveSteps (maskOf ({ 1, 6 }));
              Ints gates = intsOf (1);
              gates[1] = 4;
              f.grid.setStepLengths (gates);
          },
          [] (F& f) { zbgui::drag (f.grid, f.at (3, stepY), f.at (7, stepY), 1); },
          "onGateLength(1, 5)" },
        { "a gate drag back to the sounding length fires nothing",
          [] (F& f) {
              f.grid.setActiveSteps (maskOf ({ 1 }));
              Ints gates = intsOf (1);
              gates[1] = 4;
              f.grid.setStepLengths (gates);
          },
          [] (F& f) {
              // The drag to step 4 gives a length of 4, which already sounds, so nothing is
              // reported. Step 2 then gives 2, and a point left of the grid gives the minimum of
              // 1. The release reports nothing more.
              zbgui::mouseDown (f.grid, f.at (2, stepY));
              zbgui::mouseDrag (f.grid, f.at (2, stepY), f.at (4, stepY));
              zbgui::mouseDrag (f.grid, f.at (2, stepY), f.at (2, stepY));
              zbgui::mouseDrag (f.grid, f.at (2, stepY), { 2.0f, stepY });
              zbgui::mouseUp (f.grid, f.at (2, stepY), { 2.0f, stepY });
          },
          "onGateLength(1, 2) onGateLength(1, 1)" },
        { "right clicks cycle the ratchets of an active step",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 4, 31 })); },
          [] (F& f) {
              for (int i = 0; i < 3; ++i)
                  zbgui::click (f.grid, f.at (4, stepY), right);
              zbgui::click (f.grid, f.at (31, stepY), right);
              zbgui::click (f.grid, f.at (5, stepY), right); // inactive: nothing
          },
          "onRatchetCycle(4) onRatchetCycle(4) onRatchetCycle(4) onRatchetCycle(31)" },
        { "nudge arrows over selected steps; elsewhere the strip dismisses",
          [] (F& f) { f.grid.setSelection (maskOf ({ 2, 9 }), 9); },
          [] (F& f) {
              // The nudge goes to the focus, here step 9, even when the arrow over selected step 2
              // is clicked. The left side of a step sends -20 and the right side +20. A right
              // click resets the focus step although step 5 under the mouse is not selected.
              zbgui::click (f.grid, { f.grid.colX (2) + 2.0f, topY });
              zbgui::click (f.grid, { f.grid.colX (9) + f.grid.columnWidth() - 2.0f, topY });
              zbgui::click (f.grid, f.at (5, topY));
              zbgui::click (f.grid, f.at (5, topY), right);
          },
          "onNudge(9, -20.00) onNudge(9, 20.00) onDismiss() onNudgeReset(9)" },
        { "the top strip with nothing selected dismisses",
          [] (F&) {},
          [] (F& f) { zbgui::click (f.grid, f.at (2, topY), right); },
          "onDismiss()" },
        { "shift ranges follow the anchor the editor moves",
          [] (F&) {},
          [] (F& f) {
              // The first click selects step 4, mask 16. Steps 4 to 10 are 2048 - 16 = 2032, with
              // the focus now on 10. The next range starts there and replaces the old one: steps
              // 10 to 12 are 1024 + 2048 + 4096 = 7168.
              zbgui::click (f.grid, f.at (4, stripY));
              zbgui::click (f.grid, f.at (10, stripY), shift);
              zbgui::click (f.grid, f.at (12, stripY), shift);
          },
          "onSelectionChange(16, 4) onSelectionChange(2032, 10) onSelectionChange(7168, 12)" },
        { "ctrl toggles; the focus is -1 only once nothing is left",
          [] (F& f) { f.grid.setSelection (maskOf ({ 3, 6 }), 6); },
          [] (F& f) {
              // Starting from 8 + 64 = 72, adding step 9 gives 584 and moves the focus there.
              // Taking steps away leaves the focus where it is, even on step 9 after that step
              // itself has gone, until the mask is 0.
              zbgui::click (f.grid, f.at (9, stripY), ctrl);
              zbgui::click (f.grid, f.at (3, stripY), ctrl);
              zbgui::click (f.grid, f.at (9, stripY), ctrl);
              zbgui::click (f.grid, f.at (6, stripY), ctrl);
          },
          "onSelectionChange(584, 9) onSelectionChange(576, 9) onSelectionChange(64, 9) onSelectionChange(0, -1)" },
        { "a plain click on the only selected step clears the selection",
          [] (F& f) { f.grid.setSelection (maskOf ({ 0 }), 0); },
          [] (F& f) {
              zbgui::click (f.grid, f.at (0, stripY));
              zbgui::click (f.grid, f.at (31, stripY));
          },
          "onSelectionChange(0, -1) onSelectionChange(-2147483648, 31)" },
        { "an active step's strip bar selects on release",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 3 })); },
          [] (F& f) {
              zbgui::mouseDown (f.grid, f.at (3, stripY));
              // A marker written between press and release. It must come first in the log, which
              // proves that the press alone selects nothing: it could still become a drag that
              // moves the step.
              f.editor.log.recorder<> ("(released)") ();
              zbgui::mouseUp (f.grid, f.at (3, stripY), f.at (3, stripY));
          },
          "(released)() onSelectionChange(8, 3)" },
        { "a strip bar dragged with alt copies the step",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 3 })); },
          [] (F& f) { zbgui::drag (f.grid, f.at (3, stripY), f.at (8, stripY), 4, alt); },
          "onStepMove(3, 8, true)" },
        { "a strip bar dragged and released over its own step fires nothing",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 3 })); },
          [] (F& f) {
              // Once the bar has been dragged away, coming back to its own step neither moves it
              // nor counts as the click that would select it.
              zbgui::mouseDown (f.grid, f.at (3, stripY));
              zbgui::mouseDrag (f.grid, f.at (3, stripY), f.at (5, stripY));
              zbgui::mouseDrag (f.grid, f.at (3, stripY), f.at (3, stripY));
              zbgui::mouseUp (f.grid, f.at (3, stripY), f.at (3, stripY));
          },
          "" },
        { "a strip bar released beyond the pattern fires nothing",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 3 })); f.grid.setNumSteps (8); },
          [] (F& f) { zbgui::drag (f.grid, f.at (3, stripY), f.at (12, stripY), 3); },
          "" },
        { "the strip beyond the pattern and a step beyond it dismiss",
          [] (F& f) { f.grid.setNumSteps (8); },
          [] (F& f) {
              // With 8 steps the last one is step 7, so column 8 is the first beyond the pattern.
              // A click there selects nothing and turns nothing on.
              zbgui::click (f.grid, f.at (8, stripY));
              zbgui::click (f.grid, f.at (8, stepY));
          },
          "onDismiss() onDismiss()" },
        { "the pattern end follows the drag column by column",
          [] (F&) {},
          [] (F& f) { zbgui::drag (f.grid, { f.grid.colX (31) + f.grid.columnWidth(), 107.0f }, f.at (4, 107.0f), 1); },
          "onPatternLength(5)" },
        { "a multi-step velocity drag moves every selected active step",
          [] (F& f) {
              // Only steps that are both selected and active follow: 5 is selected but off, and 6
              // is on but not selected. Step 4 has two hits and reports both. The 20 px up add 20
              // / 80 * 127 = 31.75 to each 50.
              f.grid.setActiveSteps (maskOf ({ 2, 4, 6 }));
              Ints ratchets = intsOf (1);
              ratchets[4] = 2;
              f.grid.setRatchets (ratchets);
              f.grid.setVelocities (velocitiesOf (50.0f));
              f.grid.setSelection (maskOf ({ 2, 4, 5 }), 2);
          },
          [] (F& f) { zbgui::drag (f.grid, f.at (2, 80.0f), f.at (4, 60.0f), 1); },
          "onSubStepVelocity(2, 0, 81.75) onSubStepVelocity(4, 0, 81.75) onSubStepVelocity(4, 1, 81.75)" },
        { "a sweep walks hit by hit, from a quarter to all of the way",
          [] (F& f) {
              f.grid.setActiveSteps (maskOf ({ 0, 1 }));
              f.grid.setRatchets (intsOf (3));
              f.grid.setVelocities (velocitiesOf (60.0f));
          },
          [] (F& f) {
              // The sweep goes from the pressed hit's own velocity of 60 to the level at the
              // mouse, (101 - 40) / 68 * 127 = 113.93. Four hits follow the start, so each adds a
              // quarter of 53.93, the first giving 73.48. The start itself is not written.
              const P from = f.atHit (0, 0, 3, 80.0f);
              zbgui::drag (f.grid, from, f.atHit (1, 1, 3, 40.0f), 1);
          },
          "onSubStepVelocity(0, 1, 73.48) onSubStepVelocity(0, 2, 86.96) onSubStepVelocity(1, 0, 100.44) onSubStepVelocity(1, 1, 113.93)" },
        { "a sweep back over its start writes the hits in between only",
          [] (F& f) {
              f.grid.setActiveSteps (maskOf ({ 2, 4 }));
              f.grid.setVelocities (velocitiesOf (60.0f));
          },
          [] (F& f) {
              zbgui::mouseDown (f.grid, f.at (4, 80.0f));
              // Climbing 30 px over about 36 px sideways still counts as a sweep, while the nearly
              // level drag in the erase case turns steps off.
              zbgui::mouseDrag (f.grid, f.at (4, 80.0f), f.at (2, 50.0f)); // 3 skipped: inactive
              zbgui::mouseUp (f.grid, f.at (4, 80.0f), f.at (2, 50.0f));
          },
          "onSubStepVelocity(2, 0, 95.25)" },
        { "pan mode: clicks between steps and on the strips do nothing",
          [] (F& f) {
              // Step 4 is active and selected, so outside pan mode its strips would react to a
              // click. Here they must stay silent.
              f.grid.setActiveSteps (maskOf ({ 4 }));
              f.grid.setSelection (maskOf ({ 4 }), 4);
              f.grid.setPans ({}, true);
          },
          [] (F& f) {
              zbgui::click (f.grid, { f.grid.colX (5) - 1.0f, stepY });
              zbgui::click (f.grid, f.at (4, stripY));
              zbgui::click (f.grid, f.at (4, topY));
              zbgui::click (f.grid, f.at (6, stepY));
              // The one press that lands on an active step sets its pan, even with the right
              // button, which otherwise cycles ratchets: (67 - 60) / 33 = 0.21.
              zbgui::click (f.grid, f.at (4, stepY), right);
          },
          "onStepPan(4, 0.21)" },
        { "pan mode: a press paints pans across active steps",
          [] (F& f) { f.grid.setActiveSteps (maskOf ({ 0, 1, 3 })); f.grid.setPans ({}, true); },
          [] (F& f) { zbgui::drag (f.grid, f.at (0, 40.0f), f.at (3, 100.0f), 3); },
          "onStepPan(0, 0.82) onStepPan(1, 0.21) onStepPan(3, -1.00)" },
        { "a 12 px pitch drag up from 0 gives +2; the wheel stops at 24; a double-click removes",
          [] (F& f) {
              f.grid.setPitchLaneAmount (1.0f);
              Floats locks;
              locks.fill (noValue);
              locks[9] = 24.0f;
              f.grid.setPitchLocks (locks, 0.0f);
          },
          [] (F& f) {
              // Six px make one semitone, and a step without a lock starts from the track's pitch
              // of 0. A wheel movement of 0.5 changes a lock by a whole semitone; at the limit it
              // still reports the unchanged 24. NaN reports that the lock was removed.
              zbgui::drag (f.grid, f.knob (5), f.knob (5) - P (0.0f, 12.0f), 1);
              zbgui::wheel (f.grid, f.knob (9), 0.5f);
              zbgui::wheel (f.grid, f.knob (9), -0.5f);
              zbgui::doubleClick (f.grid, f.knob (9));
          },
          "onPitchLock(5, 2.00) onPitchLock(9, 24.00) onPitchLock(9, 23.00) onPitchLock(9, NaN)" },
        { "slice mode: a press in another row moves the step there",
          [] (F& f) { f.sliceMode ({ 5 }, 0, { 1 }); },
          [] (F& f) { zbgui::click (f.grid, f.at (5, f.rowY (2))); },
          "onSliceStepEdit(5, 2, false) onStepSlicePick(5)" },
        { "slice mode: a stroke from an empty step adds steps in its row",
          [] (F& f) { f.sliceMode ({ 5 }, 0, { 1 }); },
          [] (F& f) { zbgui::drag (f.grid, f.at (3, f.rowY (0)), f.at (6, f.rowY (2)), 3); },
          "onSliceStepEdit(3, 0, false) onStepSlicePick(3) onSliceStepEdit(4, 0, true) onSliceStepEdit(6, 0, true)" },
        { "slice mode: a click on an active step selects it",
          [] (F& f) { f.sliceMode ({ 5, 8 }, 0, { 1 }); },
          [] (F& f) {
              // The selection is reported first and then the picked step. Ctrl adds step 8 to step
              // 5: 32 + 256 = 288.
              zbgui::click (f.grid, f.at (5, f.rowY (1)));
              zbgui::click (f.grid, f.at (8, f.rowY (1)), ctrl);
          },
          "onSelectionChange(32, 5) onStepSlicePick(5) onSelectionChange(288, 8) onStepSlicePick(8)" },
        { "slice mode: shift takes the active steps of the row in between",
          [] (F& f) {
              // Steps 2, 6 and 9 share slice 0 and so lie in row 1. Step 4 lies in row 2 and is
              // left out of the range, which makes the mask 4 + 64 + 512 = 580.
              Ints slices = intsOf (-1);
              slices[2] = 0;
              slices[4] = 1; // another row
              slices[6] = 0;
              slices[9] = 0;
              f.grid.setActiveSteps (maskOf ({ 2, 4, 6, 9 }));
              f.grid.setSliceData (true, slices, { 1, 2 });
              f.grid.setSelection (maskOf ({ 2 }), 2);
          },
          [] (F& f) { zbgui::click (f.grid, f.at (9, f.rowY (1)), shift); },
          "onSelectionChange(580, 9) onStepSlicePick(9)" },
        { "slice mode: a right click turns a step off",
          [] (F& f) { f.sliceMode ({ 5 }, 0, { 1 }); },
          [] (F& f) { zbgui::click (f.grid, f.at (5, f.rowY (1)), right); },
          "onStepToggle(6, false)" },
        { "slice mode: a slide stops at the pattern's last step",
          [] (F& f) {
              // Selected steps move as a block. The mouse goes 18 columns, but step 5 can only
              // reach step 7 in a pattern of 8, so the whole block moves by 2. The mask 36 names
              // steps 2 and 5, where they began.
              f.sliceMode ({ 2, 5 }, 0, { 1 });
              f.grid.setNumSteps (8);
              f.grid.setSelection (maskOf ({ 2, 5 }), 5);
          },
          [] (F& f) { zbgui::drag (f.grid, f.at (2, f.rowY (1)), f.at (20, f.rowY (1)), 3); },
          "onStepsMove(36, 2, false)" },
        { "slice mode: a slide stops at the first step, alt copies",
          [] (F& f) {
              // To the left the lowest step sets the limit: step 2 can go back by 2, however far
              // the mouse goes.
              f.sliceMode ({ 2, 5 }, 0, { 1 });
              f.grid.setSelection (maskOf ({ 2, 5 }), 5);
          },
          [] (F& f) { zbgui::drag (f.grid, f.at (5, f.rowY (1)), { 0.0f, f.rowY (1) }, 3, alt); },
          "onStepsMove(36, -2, true)" },
        { "slice mode: an unselected step slides alone",
          [] (F& f) {
              // The dragged step 2 is not in the selection, so the mask is 4 alone and the
              // selected step 5 stays where it is.
              f.sliceMode ({ 2, 5 }, 0, { 1 });
              f.grid.setSelection (maskOf ({ 5 }), 5);
          },
          [] (F& f) { zbgui::drag (f.grid, f.at (2, f.rowY (1)), f.at (3, f.rowY (1)), 2); },
          "onStepsMove(4, 1, false)" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        GridFixture f;
        c.setUp (f);
        f.editor.log.clear();
        c.act (f);
        EXPECT_EQ (calls (f.editor.log), juce::String (c.expected));
    }
}

TEST (StepGridGestures, EditsChangeTheGridsOwnCopyBeforeTheyAreReported)
{
    GridFixture f;
    auto& g = f.grid;

    // What the grid holds when each callback arrives: the drawing already follows the mouse.
    g.onStepToggle = [&g] (int stepNumber, bool on) {
        EXPECT_EQ ((g.getActiveSteps() >> (stepNumber - 1) & 1) != 0, on);
    };
    // Holds for the first cycle only, from 1 to 2. The callback is removed below before the count
    // goes on to 3.
    g.onRatchetCycle = [&g] (int step) { EXPECT_EQ (g.getRatchet (step), 2); };
    g.onGateLength = [&g] (int step, int length) { EXPECT_EQ (g.getStepLength (step), length); };
    g.onPatternLength = [&g] (int length) { EXPECT_EQ (g.getNumSteps(), length); };
    g.onSubStepVelocity = [&g] (int step, int hit, float v) { EXPECT_EQ (g.getVelocity (step, hit), v); };
    // The second half lets a removed lock pass, since NaN == NaN is false.
    g.onPitchLock = [&g] (int step, float v) { EXPECT_TRUE (g.getPitchLock (step) == v || (std::isnan (v) && std::isnan (g.getPitchLock (step)))); };

    zbgui::click (g, f.at (3, stepY));
    zbgui::click (g, f.at (3, stepY));
    // The second click turned step 3 off again, and a right click cycles ratchets on active steps
    // only.
    g.setActiveSteps (maskOf ({ 3 }));
    Velocities v = velocitiesOf (127.0f);
    // Hit 0 of step 3, at three hits per step. The other hits stay at 127, so a new hit that
    // copies 80 can be told from one that keeps its old value.
    v[3 * 3] = 80.0f;
    g.setVelocities (v);
    zbgui::click (g, f.at (3, stepY), right);
    EXPECT_EQ (g.getRatchet (3), 2);
    EXPECT_EQ (g.getVelocity (3, 1), 80.0f) << "the new hit takes hit 0's velocity";
    g.onRatchetCycle = nullptr;
    zbgui::click (g, f.at (3, stepY), right);
    EXPECT_EQ (g.getRatchet (3), 3);
    EXPECT_EQ (g.getVelocity (3, 2), 80.0f);
    zbgui::click (g, f.at (3, stepY), right);
    EXPECT_EQ (g.getRatchet (3), 1);

    Ints gates = intsOf (1);
    gates[3] = 2;
    g.setStepLengths (gates);
    zbgui::drag (g, f.at (4, stepY), f.at (6, stepY), 1); // gate grab from the covered step
    EXPECT_EQ (g.getStepLength (3), 4);
    zbgui::drag (g, { g.colX (31) + g.columnWidth(), 107.0f }, f.at (9, 107.0f), 1);
    EXPECT_EQ (g.getNumSteps(), 10);
    // The ratchet count is back at 1, so the drag writes hit 0: 10 / 80 * 127 = 15.875.
    zbgui::drag (g, f.at (3, 80.0f), f.at (3, 70.0f), 1);
    EXPECT_NEAR (g.getVelocity (3, 0), 80.0f + 15.875f, 1.0e-3f);

    g.setPitchLaneAmount (1.0f);
    zbgui::drag (g, f.knob (2), f.knob (2) + P (0.0f, 200.0f), 1);
    EXPECT_EQ (g.getPitchLock (2), -24.0f) << "a drag never passes -24";
    zbgui::doubleClick (g, f.knob (2));
    EXPECT_TRUE (std::isnan (g.getPitchLock (2)));

    // An empty callback member is skipped and the gesture goes on.
    GridFixture quiet;
    quiet.grid.onStepToggle = nullptr;
    quiet.grid.onStepVelocity = nullptr;
    zbgui::drag (quiet.grid, quiet.at (0, stepY), quiet.at (3, stepY), 3);
    EXPECT_EQ (quiet.grid.getActiveSteps(), maskOf ({ 0, 1, 2, 3 }));
}

//==============================================================================

TEST (StepGridAnimation, GlowsHintsTipAndHandleEaseThenSettle)
{
    GridFixture f;
    auto& g = f.grid;
    // Ticks 60 times per second and returns the result of the last tick only, so it tells whether
    // something still moves at the end of the time and not whether it moved on the way.
    const auto run = [&g] (float seconds) {
        bool moved = false;
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f)
            moved = g.tick (1.0f / 60.0f);
        return moved;
    };

    EXPECT_FALSE (g.tick (1.0f / 60.0f)) << "nothing hovered: nothing moves";

    // The strip bar glows and the selection hint rises over a step with nothing selected.
    zbgui::mouseMove (g, f.at (6, stripY));
    run (0.5f);
    // The glow has to arrive at its end value and not just come close, or tick would go on
    // returning true below.
    EXPECT_FLOAT_EQ (g.getStripGlow (6), 1.0f);
    EXPECT_EQ (g.getHintStep(), 6);
    EXPECT_FLOAT_EQ (g.getHintAlpha(), 1.0f);
    EXPECT_FALSE (g.tick (1.0f / 60.0f)) << "settled while hovered";

    // A nudged step shows its tip instead, after a rest of a second.
    Floats nudges {};
    nudges[6] = -12.6f;
    g.setNudges (nudges);
    run (0.6f);
    EXPECT_FLOAT_EQ (g.getHintAlpha(), 0.0f);
    EXPECT_EQ (g.getTipStep(), 6);
    run (0.5f);
    EXPECT_FLOAT_EQ (g.getTipAlpha(), 1.0f);
    EXPECT_EQ (g.nudgeTipText (6), "NUDGED " + zembrit::text::minusSign() + "13 MS");
    nudges[6] = 4.0f;
    g.setNudges (nudges);
    EXPECT_EQ (g.nudgeTipText (6), juce::String ("NUDGED +4 MS"));

    // The length handle comes after a rest on an active step with room after it, and pulses.
    g.setActiveSteps (maskOf ({ 10, 14 }));
    zbgui::mouseMove (g, f.at (10, stepY));
    // The runs of 0.9 s and then 0.2 s enclose the full second of rest after which the handle
    // appears.
    run (0.9f);
    EXPECT_EQ (g.getHandleStep(), -1) << "not before a second's rest";
    run (0.2f);
    EXPECT_EQ (g.getHandleStep(), 10);
    // While the handle shows, tick keeps returning true, so its result cannot be used to wait for
    // the grid to settle.
    EXPECT_TRUE (g.tick (1.0f / 60.0f)) << "the handle pulses";

    // It stays while the mouse moves over the columns the step covers.
    Ints gates = intsOf (1);
    gates[10] = 3;
    g.setStepLengths (gates);
    // Step 12 is covered by step 10's gate of 3, so the handle remains that of step 10.
    zbgui::mouseMove (g, f.at (12, stepY));
    g.tick (1.0f / 60.0f);
    EXPECT_EQ (g.getHandleStep(), 10);

    // A handle grabbed and dragged.
    run (0.2f);
    const auto h = g.lengthHandleBounds (10);
    zbgui::mouseDown (g, h.getCentre().roundToInt().toFloat());
    zbgui::mouseDrag (g, h.getCentre(), f.at (13, stepY));
    EXPECT_EQ (g.getStepLength (10), 4) << "up to the next active step";
    zbgui::mouseUp (g, h.getCentre(), f.at (13, stepY));
    EXPECT_EQ (f.editor.log.count ("onGateLength"), 1) << calls (f.editor.log);

    // A ratcheted step, slice mode, pan mode and a step right before another get no handle.
    Ints ratchets = intsOf (1);
    ratchets[10] = 2;
    g.setRatchets (ratchets);
    g.tick (1.0f / 60.0f);
    EXPECT_EQ (g.getHandleStep(), -1);

    // Leaving settles everything, and tick says so.
    zbgui::mouseExit (g, { -10.0f, -10.0f });
    run (1.0f);
    EXPECT_FLOAT_EQ (g.getStripGlow (6), 0.0f);
    EXPECT_FLOAT_EQ (g.getHandleGlow(), 0.0f);
    EXPECT_FLOAT_EQ (g.getTipAlpha(), 0.0f);
    EXPECT_FALSE (g.tick (1.0f / 60.0f));

    // The end handle glows while hovered.
    zbgui::mouseMove (g, { g.colX (31) + g.columnWidth(), 107.0f });
    run (0.5f);
    EXPECT_FLOAT_EQ (g.getEndGlow(), 1.0f);
}

TEST (StepGridAnimation, PitchValueTexts)
{
    GridFixture f;
    auto& g = f.grid;
    Floats locks;
    locks.fill (noValue);
    locks[1] = 3.0f;
    locks[2] = -5.0f;
    locks[3] = 0.4f;
    locks[4] = 99.0f;
    // The text rounds and clamps: 0.4 becomes 0 and shows the word PITCH, 99 becomes +24.
    g.setPitchLocks (locks, -7.0f);
    EXPECT_EQ (g.pitchValueText (0), juce::String ("-7 ST")) << "no lock: the track's pitch";
    EXPECT_EQ (g.pitchValueText (1), juce::String ("+3 ST"));
    EXPECT_EQ (g.pitchValueText (2), juce::String ("-5 ST"));
    EXPECT_EQ (g.pitchValueText (3), juce::String ("PITCH"));
    EXPECT_EQ (g.pitchValueText (4), juce::String ("+24 ST"));
}

//==============================================================================
// Pictures

namespace
{
constexpr float scale = zbgui::defaultScale;
juce::Colour over (juce::Colour top, juce::Colour bottom) { return bottom.overlaidWith (top); }
const juce::Colour transparent (0x00000000u);
// The cell backgrounds, as the grid lays them over nothing.
const juce::Colour evenInside = juce::Colour (0xff000000u).withAlpha (0.62f);
// Even and odd refer to groups of four steps, not to single columns: steps 0 to 3 are even, 4 to 7
// odd and 8 to 11 even again.
const juce::Colour evenBeyond = juce::Colour (0xff000000u).withAlpha (0.25f);
const juce::Colour oddInside = juce::Colour (71, 67, 58).withAlpha ((juce::uint8) 98);
const juce::Colour oddBeyond = juce::Colour (59, 55, 48).withAlpha ((juce::uint8) 40);
} // namespace

TEST (StepGridPictures, StepsBeyondThePatternTakeTheirOwnColours)
{
    GridFixture f;
    auto& g = f.grid;
    g.setNumSteps (5);
    g.setActiveSteps (maskOf ({ 0, 2, 6, 9 }));
    const auto image = zbgui::snapshot (g, scale);
    const float bottom = 99.0f;
    const float endX = g.colX (4) + g.columnWidth();

    struct Probe
    {
        const char* what;
        P at;
        juce::Colour expected;
    };
    // The active steps 6 and 9 lie beyond the end and must look like plain cells there, one from
    // an odd group and one from an even group.
    const Probe probes[] = {
        { "even cell inside", f.at (1, 50.0f), evenInside },
        { "odd cell inside", f.at (4, 50.0f), oddInside },
        { "odd cell beyond", f.at (5, 50.0f), oddBeyond },
        { "an active step beyond draws no hit", f.at (6, bottom), oddBeyond },
        { "even cell beyond", f.at (8, 50.0f), evenBeyond },
        { "active step beyond, even group", f.at (9, bottom), evenBeyond },
        { "active step inside", f.at (2, bottom), over (inkColour().withAlpha (0.78f), evenInside) },
        { "no strip bar beyond", f.at (6, stripY), transparent },
        { "the end handle at step 4's right edge", { endX, 108.0f }, inkColour().withAlpha (0.45f) },
        { "no end handle at the last step", { g.colX (31) + g.columnWidth(), 108.0f }, transparent },
    };
    for (auto& p : probes)
        EXPECT_TRUE (zbgui::pixelNear (image, scale, p.at, p.expected, 4, "step-grid-length-5.png")) << p.what;
    // Step 4 is inactive, yet it has a bar in the strip because it lies inside the pattern. Only a
    // difference from nothing is tested, not the exact colour.
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, f.at (4, stripY), transparent, 3, "step-grid-length-5.png")) << "strip bar inside";
}

TEST (StepGridPictures, PitchLaneShowsFromTwoHundredthsAndTakesPressesFromHalf)
{
    struct Case
    {
        float lane;
        bool drawn, hit;
    };
    // Drawing and hitting have separate thresholds: at 0.3 the knob is visible, but presses still
    // go through to the step area.
    const Case cases[] = { { 0.01f, false, false }, { 0.3f, true, false }, { 0.5f, true, true } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.lane);
        GridFixture f;
        auto& g = f.grid;
        Floats locks;
        locks.fill (noValue);
        locks[6] = 24.0f; // the value arc passes the knob's right-hand point
        g.setPitchLaneAmount (c.lane);
        g.setPitchLocks (locks, 0.0f);
        const auto image = zbgui::snapshot (g, scale);
        // Halfway along the pointer, which +24 turns toward half past four.
        const float c13 = juce::jmin (13.0f, g.columnWidth());
        // For a 13 px knob this is 0.5 * 5.5 * 0.707 = 1.94. It is added to both x and y, as +24
        // points down and to the right at 45 degrees.
        const float along = 0.5f * (c13 / 2.0f - 1.0f) * std::sqrt (0.5f);
        const P arcPoint { g.colX (6) + g.columnWidth() / 2.0f + along, 112.0f - 10.0f - c13 / 2.0f + along };
        if (c.drawn)
            EXPECT_TRUE (zbgui::pixelDiffers (image, scale, arcPoint, transparent, 8, "step-grid-lane.png"));
        else
            EXPECT_TRUE (zbgui::pixelNear (image, scale, arcPoint, oddInside, 3, "step-grid-lane.png")) << "only the cell below";

        f.editor.log.clear();
        zbgui::click (g, f.knob (6));
        // Step 6 is inactive, so a press that the lane does not take turns it on. A press on the
        // knob must not reach the step.
        EXPECT_EQ (f.editor.log.count ("onStepToggle"), c.hit ? 0 : 1) << calls (f.editor.log);
        zbgui::wheel (g, f.knob (6), -1.0f);
        EXPECT_EQ (f.editor.log.count ("onPitchLock"), c.hit ? 1 : 0) << calls (f.editor.log);
    }
}

TEST (StepGridPictures, PitchKnobsFollowEveryChangeAfterAPaint)
{
    // The knobs' outlines are kept between paints: a grid painted before each change must draw
    // what a grid given the same state for the first time draws.
    struct State
    {
        Floats locks;
        float pitch = 0.0f;
        int width = 592;
        float scale = 4.0f / 3.0f;
    };
    const auto apply = [] (StepGrid& g, const State& st) {
        g.setSize (st.width, 112);
        g.setPitchLaneAmount (1.0f);
        g.setNumSteps (20);
        g.setPitchLocks (st.locks, st.pitch);
    };
    State st;
    st.locks.fill (noValue);
    st.locks[3] = 12.0f;
    st.locks[25] = -5.0f; // beyond the pattern
    struct Change
    {
        const char* what;
        std::function<void()> make;
    };
    // The changes add up, as each one edits the shared state. A lock of 0 has to differ from no
    // lock, because the track's pitch is 7 by then. At 420 px a column is (420 - 24 - 62) / 32 =
    // 10.4375 wide, less than 13, so the knobs shrink as well.
    const Change changes[] = {
        { "first paint", [] {} },
        { "a lock's value", [&] { st.locks[3] = -20.0f; } },
        { "a new lock", [&] { st.locks[8] = 24.0f; } },
        { "a lock removed", [&] { st.locks[3] = noValue; } },
        { "the track's pitch", [&] { st.pitch = 7.0f; } },
        { "a lock of 0", [&] { st.locks[8] = 0.0f; } },
        { "a narrower grid", [&] { st.width = 420; } },
        { "another scale", [&] { st.scale = zbgui::largestScale; } },
    };

    // Lives through the whole loop and so keeps what earlier paints stored, while the fresh grid
    // is new in each round.
    GridFixture kept;
    for (auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.make();
        apply (kept.grid, st);
        const auto image = zbgui::snapshot (kept.grid, st.scale);
        GridFixture fresh;
        apply (fresh.grid, st);
        const auto expected = zbgui::snapshot (fresh.grid, st.scale);
        // Stops the test on a size mismatch, as the pixel loops below use one image's size for
        // both.
        ASSERT_EQ (image.getBounds(), expected.getBounds());
        int differing = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                differing += image.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
        if (differing != 0)
            zbgui::writePng (image, zbgui::failureImageFolder().getChildFile ("step-grid-kept-knobs.png"));
    }
}

TEST (StepGridPictures, ANudgeMovesTheHitsAtMostSevenPixels)
{
    GridFixture f;
    auto& g = f.grid;
    g.setActiveSteps (maskOf ({ 4 }));
    Floats nudges {};
    nudges[4] = 500.0f; // 35 px at 0.07 px per ms: drawn 7 px off
    g.setNudges (nudges);
    const auto image = zbgui::snapshot (g, scale);
    // Unmoved, the hit fills x to x + w; moved by 7 it fills x + 7 to x + w + 7. The probes at 6
    // and 8 enclose its new left edge, and the last one at w + 8.5 lies past its right edge.
    const float x = g.colX (4) + 2.0f, w = g.columnWidth() - 4.0f;
    const auto hit = over (inkColour().withAlpha (0.78f), oddInside);
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { x + 6.0f, 70.0f }, oddInside, 4, "step-grid-nudge.png")) << "the column's start is empty";
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { x + 8.0f, 70.0f }, hit, 4, "step-grid-nudge.png")) << "the hit starts 7 px in";
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { x + w + 5.0f, 70.0f }, inkColour().withAlpha (0.78f), 4, "step-grid-nudge.png"))
        << "and reaches into the gap after the column";
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { x + w + 8.5f, 70.0f }, oddInside, 4, "step-grid-nudge.png")) << "but no further";
}

TEST (StepGridPictures, ThePlayingStepIsLit)
{
    GridFixture f;
    auto& g = f.grid;
    g.setActiveSteps (maskOf ({ 2, 3 }));
    g.setPlayStep (3);
    auto image = zbgui::snapshot (g, scale);
    // A playing hit shows the bright colour alone, with no cell mixed in, while step 2 keeps the
    // normal ink at 0.78 over its cell.
    EXPECT_TRUE (zbgui::pixelNear (image, scale, f.at (3, 90.0f), brightInkColour(), 3, "step-grid-playing.png"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, f.at (2, 90.0f), over (inkColour().withAlpha (0.78f), evenInside), 4, "step-grid-playing.png"));

    g.setPlayStep (8); // inactive: a faint white over its cell
    image = zbgui::snapshot (g, scale);
    EXPECT_TRUE (zbgui::pixelNear (image, scale, f.at (8, 50.0f), over (juce::Colours::white.withAlpha (0.1f), evenInside), 4, "step-grid-playing.png"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, f.at (3, 90.0f), over (inkColour().withAlpha (0.78f), evenInside), 4, "step-grid-playing.png"));
}

TEST (StepGridPictures, BadInputDrawsClampedValuesInsideTheGrid)
{
    GridFixture f;
    auto& g = f.grid;
    Velocities v = velocitiesOf (64.0f);
    // At three hits per step these are the first hits of steps 0, 1 and 2: one below the range,
    // one above it and one without a number.
    v[0] = 0.0f;
    v[3] = 200.0f;
    v[6] = noValue;
    g.setVelocities (v);
    g.setRatchets (intsOf (5));
    g.setStepLengths (intsOf (40));
    g.setActiveSteps (maskOf ({ 0, 1, 2, 29, 31 }));
    g.setNumSteps (33);
    Floats pans;
    pans.fill (noValue);
    g.setPans (pans, false);
    Ints slices = intsOf (-1);
    slices[1] = 1000;
    g.setSelection (maskOf ({ 31 }), 40);
    g.setSliceData (false, slices, { 0, 7 });
    g.setPlayStep (99);
    // The play step, the move target's first value and the focus of 40 lie beyond step 31, so
    // painting must not use them as an index as they stand.
    g.setMoveTarget (57, 3);

    // Step 31 cuts the 40 of step 29 down to 2, and step 31 itself has one column left before the
    // end at 32.
    EXPECT_EQ (g.soundingLength (29), 2);
    EXPECT_EQ (g.soundingLength (31), 1);
    EXPECT_EQ (g.sliceRowOfStep (1), 1) << "a slice beyond the rows draws in row 1";
    EXPECT_EQ (g.ratchetHitAtX (0, 500.0f), 2);

    auto image = zbgui::snapshot (g, scale);
    // Step 1's velocity of 200 draws as 127: its first hit reaches the top.
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, f.atHit (1, 0, 3, 36.0f), evenInside, 10, "step-grid-bad.png"));
    // Step 0's 0 and step 2's NaN draw the 6-unit minimum, no more. Step 2's gate of 40 runs
    // to the next active step (29) over an opaque backing.
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, f.atHit (0, 0, 3, 98.5f), evenInside, 10, "step-grid-bad.png"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, f.atHit (0, 0, 3, 92.0f), evenInside, 4, "step-grid-bad.png"));
    // A hit longer than one column gets its own dark backing, so where its ink ends the backing
    // shows and not the bare cell.
    const auto backing = juce::Colour (20, 20, 20).overlaidWith (evenInside);
    const P longHit { g.colX (2) + 5.0f, 0.0f };
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, longHit.withY (98.5f), backing, 10, "step-grid-bad.png"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, longHit.withY (92.0f), backing, 4, "step-grid-bad.png"));

    // A shift range from an anchor outside the grid stays inside it.
    zbgui::click (g, f.at (28, stripY), shift);
    // The focus of 40 counts as step 31, so the range runs from 28 to 31.
    EXPECT_EQ (g.getSelectedSteps(), maskOf ({ 28, 29, 30, 31 }));

    g.setSliceData (true, slices, { 0, 7 });
    g.setPans (pans, true);
    // These snapshots are not compared. They only have to finish with NaN pans in slice mode, with
    // pan mode on and then off.
    image = zbgui::snapshot (g, scale);
    g.setPans (pans, false);
    image = zbgui::snapshot (g, scale);
    Floats locks;
    locks.fill (std::numeric_limits<float>::infinity());
    Floats nudges;
    nudges.fill (noValue);
    g.setNudges (nudges);
    g.setPitchLocks (locks, noValue);
    g.setPitchLaneAmount (noValue);
    g.setPitchLaneAmount (2.0f);
    // An infinite lock is held at 24, and a NaN nudge reads as 0 without a sign.
    EXPECT_EQ (g.pitchValueText (3), juce::String ("+24 ST"));
    EXPECT_EQ (g.nudgeTipText (3), juce::String ("NUDGED 0 MS"));
    image = zbgui::snapshot (g, scale);
}

TEST (StepGridPictures, BusyGridPaintsWithinItsShareOfTheFrame)
{
    GridFixture f;
    auto& g = f.grid;
    Velocities v;
    // Spreads the levels between 20 and 126 in a mixed but repeatable order: i = 3 gives 111 % 107
    // = 4, so 24.
    for (int i = 0; i < (int) v.size(); ++i)
        v[(size_t) i] = 20.0f + (float) ((i * 37) % 107);
    Ints ratchets = intsOf (1), gates = intsOf (1);
    for (int s = 0; s < 32; s += 5)
        ratchets[(size_t) s] = 3;
    gates[3] = 3;
    gates[12] = 4;
    Floats nudges {}, locks;
    locks.fill (noValue);
    // Every third step gets a nudge and a lock: step 3 has 39 % 50 - 25 = 14 and a lock of 0,
    // which is not the same as no lock.
    for (int s = 0; s < 32; s += 3)
    {
        nudges[(size_t) s] = (float) (s * 13 % 50) - 25.0f;
        locks[(size_t) s] = (float) (s % 7) - 3.0f;
    }
    Ints slices = intsOf (-1);
    for (int s = 0; s < 32; s += 2)
        slices[(size_t) s] = s % 9;
    // Leaves out step 2, each third step after it and step 31, so 21 steps are on.
    g.setActiveSteps (0x5b6db6dbu);
    g.setVelocities (v);
    g.setRatchets (ratchets);
    g.setStepLengths (gates);
    g.setNudges (nudges);
    g.setLockedSteps (0x12481248u);
    g.setSelection (maskOf ({ 3, 4, 9, 21 }), 21);
    g.setSliceData (false, slices, { 0, 1, 2 });
    g.setPitchLaneAmount (1.0f);
    g.setPitchLocks (locks, 1.0f);
    // Two steps lie beyond the end, so their cell colours and the end handle are part of the
    // measured paint.
    g.setNumSteps (30);
    g.setPlayStep (9);

    const double ms = zbgui::medianPaintMs (g, zbgui::largestScale, 25);
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    std::cout << "[ step grid ] busy paint at 5/3: " << ms << " ms\n";
    // 592 x 112 of 600 x 520 is 21 % of the 10 ms frame: 2.1 ms, with room for a busy machine.
    if (zbgui::paintTimesAreMeaningful())
    {
        EXPECT_LT (ms, 2.1 * 3.0);
    }
}

TEST (StepGridPictures, SliceStepsDrawInTheRowOfTheirSlice)
{
    struct Case
    {
        const char* what;
        int slice;
        int row;
        juce::Colour colour;
    };
    // The rows { 0, 2, 1 } swap slices 1 and 2, so a slice index used as a row would fail. In
    // these cases the colour goes with the row: 0 is sand, 1 amber and 2 accent. Slice 1000 has no
    // entry and falls back to row 1.
    const Case cases[] = {
        { "slice 0 in row 0", 0, 0, sandColour() },
        { "slice 1 in row 2", 1, 2, accentColour() },
        { "slice 2 in row 1", 2, 1, amberColour() },
        { "a slice beyond the rows in row 1", 1000, 1, amberColour() },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GridFixture f;
        auto& g = f.grid;
        Ints slices = intsOf (-1);
        slices[1] = c.slice;
        g.setActiveSteps (maskOf ({ 1 }));
        g.setSliceData (true, slices, { 0, 2, 1 });
        const auto image = zbgui::snapshot (g, scale);
        // All three rows are probed, so a step drawn in a second row fails as well as one that is
        // missing.
        for (int row = 0; row < 3; ++row)
        {
            const auto cell = g.sliceCellBounds (1, row);
            const P probe { cell.getCentreX(), cell.getBottom() - 2.5f };
            const auto expected = row == c.row ? over (c.colour.withAlpha (0.6f), evenInside) : evenInside;
            EXPECT_TRUE (zbgui::pixelNear (image, scale, probe, expected, 4, "step-grid-slice-rows.png")) << "row " << row;
        }
    }
}
