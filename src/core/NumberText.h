#pragma once

#include <juce_core/juce_core.h>

namespace zembrit
{
/** Fixed-decimal text of a number, rounding halves away from zero. JUCE's own
    String (double, n) rounds exact binary ties to even, which changes stored lists and
    shown values between versions. A result that rounds to zero never shows a minus sign. */
juce::String fixedDecimals (double value, int decimals);
} // namespace zembrit
