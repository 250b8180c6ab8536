#pragma once

// The reverb network's per-run passes in wide registers: the modulated distances, the line
// reads and the damping of a run of samples, as ReverbUnit::process runs them with four lines
// per register. Each lane does the same IEEE operations in the same order (no fused
// multiply-adds), so the values are the same bits.

namespace zembrit::reverblines
{
struct LinePass
{
    int length = 0;              // samples in the run
    const float* gains = nullptr; // the size factor of each sample, or none where it holds at gain
    float gain = 0.0f;
    double* lfoCos = nullptr;     // eight each: the modulators' phasors, advanced in place
    double* lfoSin = nullptr;
    const double (*rotation)[2] = nullptr; // eight cos and sin pairs: the phasors' turn a sample
    const float* base = nullptr;    // eight base distances
    const float* longest = nullptr; // eight longest distances
    float depth = 0.0f;
    const float* lines = nullptr;   // eight rows of rowLength
    int rowLength = 1;
    int position = 0;               // the write position at the run's first sample
    float damp = 0.0f;
    float* state = nullptr;         // eight damping states, advanced in place
    float (*outputs)[8] = nullptr;  // the damped line outputs of each sample
};

/** The feedback writes of a run: each line's damped output less the mean of the lines, times its
    gain, plus the inputs spread over the lines, cleared when out of range, written at the write
    position. */
struct WritePass
{
    int length = 0;
    const float (*outputs)[8] = nullptr;
    const float* halves = nullptr;    // the mean term of each sample
    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    const float* gains = nullptr;     // eight line gains
    const float* injectLeft = nullptr;
    const float* injectRight = nullptr;
    float limit = 0.0f;
    float* lines = nullptr;
    int rowLength = 1;
    int position = 0;                 // advanced in place
};

/** The output sums and the feedback writes of a run together, eight samples at a time where
    they do not reach the end of the lines: the mean of the lines, the two output sums (times
    the output gain) and the writes, each as the one-sample forms give them. */
struct SumWritePass
{
    int length = 0;
    const float (*outputs)[8] = nullptr;
    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    const float* gains = nullptr;
    const float* injectLeft = nullptr;
    const float* injectRight = nullptr;
    float limit = 0.0f;
    float outputGain = 0.0f;
    float* sumsLeft = nullptr;
    float* sumsRight = nullptr;
    float* lines = nullptr;
    int rowLength = 1;
    int position = 0; // advanced in place
};

/** Returns how many samples of the run it did, from the first (none where the build has no
    such code); the caller does the rest with the passes above or its own. */
int runSumWritePassAvx2 (SumWritePass& pass) noexcept;

/** False when this build has no such code (the caller then runs its own). */
bool runLinePassesAvx2 (LinePass& pass) noexcept;
bool runWritePassAvx2 (WritePass& pass) noexcept;
} // namespace zembrit::reverblines
