#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/views/StepGrid.h"

#include <cmath>

namespace
{
using Floats = std::array<float, StepGrid::numGridSteps>;
using Ints = std::array<int, StepGrid::numGridSteps>;

juce::uint32 maskOf (std::initializer_list<int> steps)
{
    juce::uint32 m = 0;
    for (int s : steps)
        m |= juce::uint32 (1) << s;
    return m;
}

std::unique_ptr<StepGrid> emptyGrid()
{
    auto grid = std::make_unique<StepGrid>();
    grid->setBounds (0, 0, 592, 112);
    return grid;
}

// A worked pattern as the editor's timer would push it: a four-on-the-floor kick with fills,
// ratchets, a long gate, nudged and locked steps, a selection and the sequencer on step 9.
void feedBusy (StepGrid& grid)
{
    const auto active = maskOf ({ 0, 2, 4, 6, 8, 9, 12, 14, 16, 18, 20, 24, 26 });
    std::array<float, StepGrid::numGridSteps * StepGrid::hitsPerStep> velocities {};
    Ints ratchets, gates;
    ratchets.fill (1);
    gates.fill (1);
    for (int s = 0; s < StepGrid::numGridSteps; ++s)
        for (int h = 0; h < StepGrid::hitsPerStep; ++h)
            velocities[(size_t) (s * 3 + h)] = 40.0f + (float) ((s * 37 + h * 23) % 88);
    ratchets[6] = 2;
    ratchets[14] = 3;
    ratchets[26] = 3;
    gates[12] = 2;
    gates[20] = 4; // all four sound: 24 is the next active step
    gates[16] = 3; // cut to 2 by step 18
    gates[26] = 2;
    Floats nudges {};
    nudges[4] = 40.0f;
    nudges[8] = -60.0f;
    nudges[18] = 200.0f; // drawn 7 px off, no further

    grid.setActiveSteps (active);
    grid.setVelocities (velocities);
    grid.setRatchets (ratchets);
    grid.setStepLengths (gates);
    grid.setNumSteps (28);
    grid.setPlayStep (9);
    grid.setNudges (nudges);
    grid.setLockedSteps (maskOf ({ 2, 8, 9, 20 }));
    grid.setSelection (maskOf ({ 8, 20 }), 20);
}
} // namespace

ZEMBRIT_SNAPSHOT ("step-grid", "empty", [] (SnapshotContext&) {
    return std::unique_ptr<juce::Component> (emptyGrid());
});

ZEMBRIT_SNAPSHOT ("step-grid", "busy", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    feedBusy (*grid);
    return std::unique_ptr<juce::Component> (std::move (grid));
});

ZEMBRIT_SNAPSHOT ("step-grid", "pan", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    feedBusy (*grid);
    grid->setSelection (0, -1);
    Floats pans {};
    for (int s = 0; s < StepGrid::numGridSteps; ++s)
        pans[(size_t) s] = std::sin ((float) s * 0.7f) * (s % 3 == 0 ? 0.1f : 1.0f);
    grid->setPans (pans, true);
    return std::unique_ptr<juce::Component> (std::move (grid));
});

ZEMBRIT_SNAPSHOT ("step-grid", "pitch-lane", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    feedBusy (*grid);
    grid->setSelection (0, -1);
    Floats locks;
    locks.fill (std::numeric_limits<float>::quiet_NaN());
    locks[0] = 12.0f;
    locks[4] = -7.0f;
    locks[9] = 24.0f;
    locks[16] = -24.0f;
    locks[20] = 5.0f;
    locks[30] = 3.0f; // beyond the pattern: dimmed
    grid->setPitchLaneAmount (1.0f);
    grid->setPitchLocks (locks, 2.0f);
    return std::unique_ptr<juce::Component> (std::move (grid));
});

ZEMBRIT_SNAPSHOT ("step-grid", "slice", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    feedBusy (*grid);
    grid->setSelection (juce::uint32 (1) << 4 | juce::uint32 (1) << 12 | juce::uint32 (1) << 5, 12);
    Ints slices;
    slices.fill (-1);
    const auto active = grid->getActiveSteps();
    for (int s = 0; s < StepGrid::numGridSteps; ++s)
        if ((active & (juce::uint32 (1) << s)) != 0)
            slices[(size_t) s] = (s * 5) % 9; // slice 8 has no row: drawn in the middle row
    grid->setSliceData (true, slices, { 0, 2, 1, 0, 2, 1, 0, 1 });
    grid->setMoveTarget (22, 3);
    return std::unique_ptr<juce::Component> (std::move (grid));
});

namespace
{
// The mouse resting at a design point for a while, as the editor's frames would tick it.
void restMouse (StepGrid& grid, juce::Point<float> p, float seconds)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, {},
                              juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                              &grid, &grid, now, p, now, 0, false);
    grid.mouseEnter (e);
    grid.mouseMove (e);
    for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f)
        grid.tick (1.0f / 60.0f);
}

juce::Point<float> middleOf (const StepGrid& grid, int step, float y)
{
    return { grid.colX (step) + grid.columnWidth() / 2.0f, y };
}
} // namespace

// The selection hint over a strip bar near the right end: the bubble keeps inside the grid.
ZEMBRIT_SNAPSHOT ("step-grid", "hint", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    grid->setActiveSteps (maskOf ({ 0, 4, 8, 12 }));
    restMouse (*grid, middleOf (*grid, 29, 24.0f), 0.5f);
    return std::unique_ptr<juce::Component> (std::move (grid));
});

// The nudge tip of a nudged step after the mouse rested a second on its strip bar.
ZEMBRIT_SNAPSHOT ("step-grid", "tip", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    feedBusy (*grid);
    restMouse (*grid, middleOf (*grid, 8, 24.0f), 1.5f);
    return std::unique_ptr<juce::Component> (std::move (grid));
});

// The length handle of a gated step, offered after a rest on it.
ZEMBRIT_SNAPSHOT ("step-grid", "handle", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    feedBusy (*grid);
    grid->setSelection (0, -1);
    restMouse (*grid, middleOf (*grid, 20, 60.0f), 1.3f);
    return std::unique_ptr<juce::Component> (std::move (grid));
});

// A hovered pitch knob names its value in the top strip.
ZEMBRIT_SNAPSHOT ("step-grid", "pitch-hover", [] (SnapshotContext&) {
    auto grid = emptyGrid();
    feedBusy (*grid);
    grid->setSelection (0, -1);
    Floats locks;
    locks.fill (std::numeric_limits<float>::quiet_NaN());
    locks[9] = -5.0f;
    grid->setPitchLaneAmount (1.0f);
    grid->setPitchLocks (locks, 0.0f);
    restMouse (*grid, { middleOf (*grid, 9, 0.0f).x, 95.0f }, 0.3f);
    return std::unique_ptr<juce::Component> (std::move (grid));
});
