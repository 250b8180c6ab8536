#pragma once

// The track filter's four sections over a planned stretch with four slots' stereo blocks in
// one AVX register: lanes 2k and 2k + 1 are slot k's left and right.

namespace zembrit::glidelanes
{
/** A stretch's coefficients, per lane. */
struct WideCoefficients
{
    alignas (32) float lpG[8], lpGK[8], lpA1[8], hpG[8], hpGK[8], hpA1[8];
};

struct WideRun
{
    float* channels[8];                       // per lane, the stretch's first sample
    const WideCoefficients* const* perSample; // per sample, its stretch's coefficients
    int length = 0;
    float (*states)[8];                       // the eight states, each per lane, advanced in place
};

/** False when this build has no such code (the caller then runs the slots in pairs). */
bool runWideSectionsAvx2 (const WideRun& run) noexcept;
} // namespace zembrit::glidelanes
