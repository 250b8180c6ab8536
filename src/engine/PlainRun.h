#pragma once

// The mix of a sample voice's plain run (interpolation and its decay, nothing else) in wide
// registers. Each lane does the same IEEE operations in the same order (no fused multiply-adds),
// so the narrow and the wide form give the same bits.

namespace zembrit::plainrun
{
/** A run of read positions start + j * step; at each one it reads the sample at the whole part
    and the one after it (forwards) or before it (backwards): the caller keeps both inside the
    buffer. */
struct Run
{
    const float* c0 = nullptr; // the two channels read; the same for a mono sound
    const float* c1 = nullptr;
    float* left = nullptr;     // mixed into
    float* right = nullptr;
    int length = 0;            // samples in the run
    double start = 0.0;        // the read position at its first sample
    double step = 0.0;         // the read position's move per sample, negative reading backwards
    double elapsed = 0.0;      // the voice's time at its first sample, in source samples
    double speed = 0.0;        // the time's move per sample
    double decayTime = 0.0;    // 0: no decay
    double fadeEnd = 0.0;      // where the end fade reaches silence: the range's end forwards, its start backwards
    double fadeLength = 0.0;   // 0: no end fade
    float level = 0.0f;        // polarity times velocity
    float gainLeft = 0.0f, gainRight = 0.0f;
};

/** The end fade 0.5 - 0.5 cos (pi t) as sin^2 (pi t / 2), with a series that the narrow and
    the wide form evaluate in the same order: to within 1e-11 for t in [0, 1]. Coefficients of
    x, x^3, ... x^15. */
constexpr double fadeSeries[8] { 1.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0,
                                 1.0 / 6227020800.0, -1.0 / 1307674368000.0 };
constexpr double halfPi = 1.5707963267948966;

/** Samples per chunk: at each chunk's first sample the lanes start again from the run's start
    in closed form, so that their rounding cannot build up over a long run. */
constexpr int chunkLength = 64;

/** A sound at the output's rate and its own pitch, before its end fade, reads whole positions
    one apart: both forms then read each sample without interpolating (every fraction is 0).
    The bound keeps the positions within an int. */
inline bool readsWholePositions (const Run& run) noexcept
{
    return run.step == 1.0 && run.fadeLength <= 0.0 && run.start >= 0.0 && run.start < 2.0e9
        && run.start == (double) (int) run.start;
}

/** Mixes the run with SSE2 registers, four samples at a time: the baseline form. */
void mixSse2 (const Run& run) noexcept;

/** Mixes the run with AVX2 registers, eight samples at a time; false (nothing done) where the
    build has no such form. */
bool mixAvx2 (const Run& run) noexcept;
} // namespace zembrit::plainrun
