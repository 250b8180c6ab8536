#pragma once

#include "engine/FilterSections.h"

#include <emmintrin.h>

namespace zembrit::eqsections
{
/** A section's coefficients, each on both channels. */
struct Coefficients
{
    __m128d a1, a2, a3, m0, m1, m2;

    void set (const TptSection& s) noexcept
    {
        a1 = _mm_set1_pd (s.a1); a2 = _mm_set1_pd (s.a2); a3 = _mm_set1_pd (s.a3);
        m0 = _mm_set1_pd (s.m0); m1 = _mm_set1_pd (s.m1); m2 = _mm_set1_pd (s.m2);
    }
};

/** A stretch of the stereo equaliser worked out ahead of its audio: the coefficients of each
    chunk and the blends of each sample, for a run in which the same sections are on. The
    sections are two high-pass, two low-pass and two bells, in that order. */
struct Plan
{
    static constexpr int maxSamples = 64;
    static constexpr int maxSnapshots = 8;

    Coefficients snapshots[maxSnapshots][6];
    const Coefficients* coefficients[maxSamples]; // per sample, its chunk's six sections
    __m128d hp[maxSamples], lp[maxSamples], enabled[maxSamples];
    int samples = 0, snapshotCount = 0;

    /** Which sections run: bit 0 high-pass, 1 low-pass, 2 and 3 the bells, 4 two sections per
        pass (a single section otherwise). */
    int kind = 0;
};

/** Two units' chunks of one length and one kind, run sample by sample side by side: per unit
    its sections, its channels and, per sample, its blends as the one-unit run steps them. */
struct DirectPair
{
    static constexpr int maxSamples = 16;

    struct Unit
    {
        TptSection* sections;
        float* left;
        float* right;
        double hp[maxSamples], lp[maxSamples], enabled[maxSamples];
    };

    Unit units[2];
    int samples = 0;
    int kind = 0; // as Plan::kind
};

/** Runs both units' chunks in place, carrying their sections' states: the same bits as each
    unit's chunk run on its own. */
void runDirectPair (const DirectPair& pair) noexcept;

/** The same with both units in one AVX register; false where the build has no such path. */
bool runDirectPairAvx2 (const DirectPair& pair) noexcept;

/** Two units' plans over stretches of one length: each unit's sections and channels. */
struct PlanPair
{
    const Plan* plans[2];
    TptSection* sections[2];
    float* left[2];
    float* right[2];
};

/** Whether runPlanPairAvx2 takes the two plans: one kind, one length, and one set of
    coefficients each for the whole stretch. */
inline bool canRunAsPair (const Plan& a, const Plan& b) noexcept
{
    return a.samples > 0 && a.samples == b.samples && a.kind == b.kind && a.snapshotCount == 1 && b.snapshotCount == 1;
}

/** Both plans with each section of both units in one AVX register, the sections' recursions
    skewed as in the one-unit run: the same bits as each plan run on its own. False where the
    build has no such path (the caller then runs the plans one by one). */
bool runPlanPairAvx2 (const PlanPair& pair) noexcept;

/** Runs the plan over both channels in place, carrying the sections' states. */
void runPlan (TptSection* sections, float* left, float* right, const Plan& plan) noexcept;

/** The same with two sections' recursions in each AVX register; the same bits. Returns false
    where the build has no such path. */
bool runPlanAvx2 (TptSection* sections, float* left, float* right, const Plan& plan) noexcept;
} // namespace zembrit::eqsections
