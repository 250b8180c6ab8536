#pragma once

// What the FM voice shares with its lane kernels. Internal to the FM voice.

#include "sound/FmVoice.h"

namespace zembrit::fmlanes
{
/** Per-frame values of one voice for one chunk of frames, made before the lanes run. */
struct alignas (32) FmFrames
{
    static constexpr int size = 32;
    double carrierAttack[size], ramp[size], click[size];
    double H[size], J[size], G[size], A[size], A2[size];
    double steps[2][4][size];
    double body[2][size];
};

/** One channel of one voice through the operators and the oversampling filters. */
struct LaneData
{
    FmVoice* voice;
    int channel;
    FmFrames* frames;
};

/** The operators and oversampling filters of `count` lanes of one kind (2 x the algorithm,
    plus 1 when operator 4 feeds back) for n frames, with the widest registers this
    processor has. */
void runLanes (int kind, const LaneData* lanes, int count, int n, const float* table) noexcept;

/** The same with AVX2 registers, four lanes at a time; false (nothing done) when this
    build has no such kernel. Call only when the processor has AVX2. */
bool runLanesAvx2 (int kind, const LaneData* lanes, int count, int n, const float* table) noexcept;
} // namespace zembrit::fmlanes
