#include "core/NumberText.h"

#include <cmath>

namespace zembrit
{
juce::String fixedDecimals (double value, int decimals)
{
    if (! std::isfinite (value))
        return std::isnan (value) ? "nan" : (value > 0 ? "inf" : "-inf");

    decimals = juce::jlimit (0, 12, decimals);
    const double scale = std::pow (10.0, decimals);

    // Work on the shortest decimal text of the double first, so that 0.125 counts as a
    // tie (it is one) while 1.0049999999 does not become one through the scaling.
    const double scaled = std::abs (value) * scale;
    double rounded = std::floor (scaled + 0.5);
    if (std::abs (scaled - std::floor (scaled) - 0.5) < 1e-9 * juce::jmax (1.0, scaled))
        rounded = std::floor (scaled) + 1.0;

    auto digits = juce::String ((juce::int64) rounded);
    if (decimals > 0)
    {
        digits = digits.paddedLeft ('0', decimals + 1);
        digits = digits.dropLastCharacters (decimals) + "." + digits.getLastCharacters (decimals);
    }

    return (value < 0 && rounded != 0.0) ? "-" + digits : digits;
}
} // namespace zembrit
