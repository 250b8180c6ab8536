#pragma once

// Loops of the resynthesis frames that also have an AVX2 path, chosen at run time. Each lane
// of a wide path runs the same IEEE operations as the two-lane one, so both give the same bits.

namespace zembrit::resynth
{
/** Where the spectral envelope is read for one destination bin: between bins index and
    index + 1 at the fraction, plus beyondTop (the fall past the top bin). */
struct EnvelopeTap
{
    int index = 0;
    double fraction = 0.0;
    double beyondTop = 0.0;
};

/** out[k] = ln (mag[k] + 1e-12), k = 0..count-1. */
void logOfMagnitudes (const double* mag, int count, double* out) noexcept;

/** gain[d] = exp (clamp (env (formantTaps[d]) - env (sourceTaps[d]), -2.76, 2.07)) for
    d = first..last. */
void formantGains (const double* envelope, const EnvelopeTap* formantTaps, const EnvelopeTap* sourceTaps,
                   int first, int last, double* gain) noexcept;

namespace detail
{
/** The wide parts of the loops above: each does a leading run of whole groups of four and
    returns where the run ended (where it began when this build has no AVX2 code). Call only
    when the processor has AVX2. */
int logOfMagnitudesAvx2 (const double* mag, int count, double* out) noexcept;
int formantGainsAvx2 (const double* envelope, const EnvelopeTap* formantTaps, const EnvelopeTap* sourceTaps,
                      int first, int last, double* gain) noexcept;
} // namespace detail
} // namespace zembrit::resynth
