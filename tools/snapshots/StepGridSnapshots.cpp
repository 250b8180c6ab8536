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
