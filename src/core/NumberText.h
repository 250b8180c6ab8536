#pragma once

#include <juce_core/juce_core.h>

namespace zembrit
{
/** Room for any text writeFixedDecimals makes (a sign, 309 whole digits, a point, 12 decimals). */
constexpr size_t maxFixedDecimalsLength = 340;

/** Fixed-decimal text of a number, rounding halves away from zero. JUCE's own
    String (double, n) rounds exact binary ties to even, which changes stored lists and
    shown values between versions. A result that rounds to zero never shows a minus sign. */
juce::String fixedDecimals (double value, int decimals);

/** fixedDecimals appended to a text, without a text of its own in between (for long lists). */
void appendFixedDecimals (juce::String& text, double value, int decimals);

/** fixedDecimals into a buffer of at least maxFixedDecimalsLength characters, not
    terminated; returns the length. */
size_t writeFixedDecimals (double value, int decimals, char* out) noexcept;
} // namespace zembrit
