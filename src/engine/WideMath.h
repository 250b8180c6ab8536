#pragma once

namespace zembrit::widemath
{
/** The tanh of EngineMath's fastTanhBlock over the first multiple of eight samples, eight at a
    time in AVX registers: the same float operations lane by lane, so the same bits. Returns
    how many samples it did (none where the build has no such path); the caller does the rest
    with fastTanhBlock. */
int tanhBlockAvx2 (float* x, int count) noexcept;

/** expOfFloats from EngineMath over the first multiple of eight values, from source into
    destination; the same bits. Returns how many it did. */
int expBlockAvx2 (const float* source, float* destination, int count) noexcept;
/** The drive's shaping of a run after its emphasis: each sample's gain by its sign, the tanh,
    the normaliser by its sign, the fade-in near no drive and the mix with the reference, as
    DriveUnit's four-wide loops do them. */
struct DriveShapeRun
{
    const float* emphasised;
    const float* gainsPositive;
    const float* gainsNegative;
    const float* normsPositive;
    const float* normsNegative;
    const float* drives;
    const float* mixes;
    const float* reference;
    float* out;
    int count;
};

/** The shaping over the first multiple of eight samples, eight at a time; the same bits.
    Returns how many samples it did. */
int driveShapeAvx2 (const DriveShapeRun& run) noexcept;
/** The delay input saturator's curve over one channel of a run, after the taming: the
    exponential of each argument, the curve on its side of zero, the drive, the mix into the
    samples and the make-up gain, as DelayUnit's four-wide loop does them. */
struct SaturatorShapeRun
{
    const float* lifted;
    const float* arguments;
    const float* drives;
    const float* shapes;
    const float* norms;
    const float* mixes;
    float* samples;
    int count;
    bool settled; // the drives, shapes, norms and mixes hold one value for the run, in their first entries
    float makeup; // the gain on every stored sample
};

/** The curve over the first multiple of eight samples, eight at a time; the same bits.
    Returns how many samples it did. */
int saturatorShapeAvx2 (const SaturatorShapeRun& run) noexcept;
/** One stretch of an allpass diffuser over the first multiple of eight samples, eight at a
    time: each sample reads ring[j], writes x[j] + gain ring[j] there and leaves
    ring[j] - gain times that in x[j], as AllpassDiffuser's four-wide loop does; the same bits.
    Returns how many samples it did. */
int allpassStretchAvx2 (float* ring, float* x, int count, float gain) noexcept;

/** A run of one or two channels, each through its chain of four allpass diffusers in turn, each
    diffuser in the stretches between its ring's wraps, as AllpassDiffuser::processBlock runs
    them. */
struct DiffuserChains
{
    int length = 0;
    int channelCount = 2;
    float gain = 0.0f;
    float* channels[2] {}; // the run of each channel, diffused in place
    float* rings[2][4] {};
    int ringLengths[2][4] {};
    int positions[2][4] {}; // advanced in place
};

/** The chains in one call, eight samples at a time within each stretch; the same bits. False
    where the build has no such code (nothing is done then). */
bool diffuserChainsAvx2 (DiffuserChains& chains) noexcept;
} // namespace zembrit::widemath
