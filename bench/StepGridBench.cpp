#include "BenchSupport.h"

#include "ui/look/Palette.h"
#include "ui/views/StepGrid.h"

// The grid repaints whole every frame while its glows ease and at every played step: a busy
// pattern with every pass drawn (ratchets, gates, nudges, locks, slice numbers, a selection,
// the playing step and the pitch lane) at the largest window's scale.
static void stepGridBusyPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    StepGrid grid;
    grid.setSize (592, 112);

    std::array<float, StepGrid::numGridSteps * StepGrid::hitsPerStep> velocities;
    for (size_t i = 0; i < velocities.size(); ++i)
        velocities[i] = 20.0f + (float) ((i * 37) % 107);
    std::array<int, StepGrid::numGridSteps> ratchets, gates, slices;
    ratchets.fill (1);
    gates.fill (1);
    slices.fill (-1);
    std::array<float, StepGrid::numGridSteps> nudges {}, locks;
    locks.fill (std::numeric_limits<float>::quiet_NaN());
    for (int s = 0; s < StepGrid::numGridSteps; ++s)
    {
        if (s % 5 == 0)
            ratchets[(size_t) s] = 3;
        if (s % 3 == 0)
        {
            nudges[(size_t) s] = (float) (s * 13 % 50) - 25.0f;
            locks[(size_t) s] = (float) (s % 7) - 3.0f;
        }
        if (s % 2 == 0)
            slices[(size_t) s] = s % 9;
    }
    gates[3] = 3;
    gates[12] = 4;

    grid.setActiveSteps (0x5b6db6dbu);
    grid.setVelocities (velocities);
    grid.setRatchets (ratchets);
    grid.setStepLengths (gates);
    grid.setNudges (nudges);
    grid.setLockedSteps (0x12481248u);
    grid.setSelection (0x00200218u, 21);
    grid.setSliceData (false, slices, { 0, 1, 2 });
    grid.setPitchLaneAmount (1.0f);
    grid.setPitchLocks (locks, 1.0f);
    grid.setNumSteps (30);
    grid.setPlayStep (9);
    zbbench::paintLoop (state, grid);
}
BENCHMARK (stepGridBusyPaint)->Unit (benchmark::kMicrosecond);
