#pragma once

// What the FM voice shares with its lane kernels. Internal to the FM voice.

#include "sound/FmVoice.h"

namespace zembrit::fmlanes
{
/** The sine table as the lane kernels read it: for each step k below 4096 the value at k
    and the difference to the value at k + 1, as fmSine forms them from the float table, so
    that one load gives a lane both. Built once on first use, read-only afterwards. */
const double* fmSinePairs() noexcept;

/** Per-frame values of one voice for one chunk of frames, made before the lanes run. */
struct alignas (32) FmFrames
{
    static constexpr int size = 32;
    double carrierAttack[size], ramp[size], click[size];
    double H[size], J[size], G[size], A[size], A2[size];
    double steps[2][4][size];
    double clickNoise[2][size]; // each channel's input to its click band-pass
    double output[2][size];
    bool bodyAsItIs = false;    // the onset ramp and the attack are 1 for every frame
};

/** The times of one voice's frames that its envelopes are worked out from, with the
    carrier's attack curve in its frames: scratch for one chunk. */
struct alignas (32) FrameTimes
{
    double times[FmFrames::size], decayTimes[FmFrames::size], indexAttack[FmFrames::size], pitchFactors[FmFrames::size];
};

/** The envelopes and phase steps of a voice's next n frames from their times, attack curves
    and pitch factors (repeated past n to a whole number of four), with the widest registers
    allowed. */
void fillEnvelopes (const FmVoice& voice, const FrameTimes& times, FmFrames& frames, int n) noexcept;

/** The same with AVX2 registers; false (nothing done) when this build has no such kernel. */
bool fillEnvelopesAvx2 (const FmVoice& voice, const FrameTimes& times, FmFrames& frames, int n) noexcept;

/** One channel of one voice through the operators and the oversampling filters. */
struct LaneData
{
    FmVoice* voice;
    int channel;
    FmFrames* frames;
};

/** The operators, the oversampling filters, the click, the drive and the output filters of
    `count` lanes of one kind (2 x the algorithm,
    plus 1 when operator 4 feeds back) for n frames, with the widest registers this
    processor has. */
void runLanes (int kind, const LaneData* lanes, int count, int n, const double* table) noexcept;

/** The same with AVX2 registers, four lanes at a time; false (nothing done) when this
    build has no such kernel. Call only when the processor has AVX2. */
bool runLanesAvx2 (int kind, const LaneData* lanes, int count, int n, const double* table) noexcept;

/** Whether runLanes may take the AVX2 kernel where the processor has it (the default). Off,
    every lane runs with SSE2 registers: the tests hold both kernels to the same bits. */
void allowWideLanes (bool allowed) noexcept;
} // namespace zembrit::fmlanes
