#pragma once

#include <algorithm>
#include <cmath>

namespace zembrit
{
/** A gain in decibels as a linear factor; -100 dB and below is treated as silence. */
inline float decibelsToGainOrZero (double decibels) noexcept
{
    return decibels <= -100.0 ? 0.0f : (float) std::pow (10.0, decibels / 20.0);
}

/** Reads a make-up table of eleven decibel values for the amounts 0, 0.1, ..., 1.0,
    interpolating linearly between neighbours; the amount is clamped to 0..1. */
inline double interpolateDecibelTable (const float* table, double amount) noexcept
{
    const auto a = std::clamp (amount, 0.0, 1.0);
    const auto index = std::min ((int) std::floor (10.0 * a), 9);
    const auto fraction = 10.0 * a - index;
    return table[index] + ((double) table[index + 1] - table[index]) * fraction;
}

/** Moves a blend toward its target by at most one step, stopping on the target. */
inline float stepToward (float value, float target, float step) noexcept
{
    return value < target ? std::min (value + step, target)
                          : std::max (value - step, target);
}

/** A NaN, infinite or runaway sample: such values are never fed back into a ring. */
inline bool isRunaway (float x, float limit) noexcept
{
    return ! std::isfinite (x) || std::abs (x) >= limit;
}
} // namespace zembrit
