#pragma once

// The skewed-step driver of the files compiled for AVX2 (EngineMath's runSkewedSteps serves the
// others), included after their target pragma so that it is compiled for AVX2 with the steps it
// runs. It has internal linkage: each such file keeps its own copy, so no function compiled
// with AVX instructions can be picked by the linker for a file built for older processors.

namespace
{
struct CheckedStep
{
    static constexpr bool value = true;
};

struct UncheckedStep
{
    static constexpr bool value = false;
};

/** step (t, tag) for t = 0 .. length + depth - 1, section k of the chain on sample t - k: only
    the first and the last depth steps reach past the run and get CheckedStep, so that the
    others compile without bounds tests. */
template <int depth, class Step>
inline __attribute__ ((always_inline)) void runSkewedStepsWide (int length, Step&& step) noexcept
{
    int t = 0;

    for (; t < depth; ++t)
        step (t, CheckedStep {});

    for (; t < length; ++t)
        step (t, UncheckedStep {});

    for (; t < length + depth; ++t)
        step (t, CheckedStep {});
}
} // namespace
