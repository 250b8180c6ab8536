/*
 * Writes a double as decimal text with a fixed number of places, rounding on the digits of the
 * number's shortest text instead of on the binary value. One function does the work in a caller's
 * buffer and returns a length, since it adds no terminator. The other two lend it a stack buffer
 * and make or extend a juce::String from that length.
 */
#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace zembrit
{
size_t writeFixedDecimals (double value, int decimals, char* out) noexcept
{
    if (! std::isfinite (value))
    {
        const char* text = std::isnan (value) ? "nan" : (value > 0 ? "inf" : "-inf");
        const auto length = std::strlen (text);
        std::memcpy (out, text, length);
        return length;
    }

    // This limit keeps the longest result, 309 + 12 digits with sign and point, inside
    // maxFixedDecimalsLength.
    decimals = juce::jlimit (0, 12, decimals);

    // Round the shortest decimal text that reads back as this double, so that 0.125 counts
    // as the tie it is and 2.675 (stored as 2.67499999...) rounds the way it reads.
    char text[400];
    const auto written = std::to_chars (text, text + sizeof (text), std::abs (value), std::chars_format::fixed);
    const auto textLength = (size_t) (written.ptr - text);

    const auto* dot = static_cast<const char*> (std::memchr (text, '.', textLength));
    const auto wholeLength = dot != nullptr ? (size_t) (dot - text) : textLength;
    const char* fraction = dot != nullptr ? dot + 1 : text + textLength;
    const auto fractionLength = (size_t) (text + textLength - fraction);

    // Every digit kept, the whole part then the first decimals, with room for a carry.
    char digits[420];
    char* all = digits + 1;
    std::memcpy (all, text, wholeLength);
    size_t count = wholeLength;
    for (int i = 0; i < decimals; ++i)
        all[count++] = (size_t) i < fractionLength ? fraction[i] : '0';

    // Only the first dropped digit decides: 2.675 at two places keeps 267, drops a 5 and becomes
    // 268. 9.996 keeps 999, turns to 000 and runs off the front, so the spare character takes a 1
    // and the text reads 10.00.
    if (fractionLength > (size_t) decimals && fraction[decimals] >= '5')
    {
        auto i = (std::ptrdiff_t) count - 1;
        for (; i >= 0 && all[i] == '9'; --i)
            all[i] = '0';
        if (i < 0)
        {
            *--all = '1';
            ++count;
        }
        else
        {
            ++all[i];
        }
    }

    // -0.004 at two places leaves 000, so it gets no sign.
    bool isZero = true;
    for (size_t i = 0; i < count && isZero; ++i)
        isZero = all[i] == '0';

    size_t length = 0;
    if (value < 0 && ! isZero)
        out[length++] = '-';
    // Counted from the back, so a carry lengthens the whole part and not the decimals.
    const auto wholeDigits = count - (size_t) decimals;
    std::memcpy (out + length, all, wholeDigits);
    length += wholeDigits;
    if (decimals > 0)
    {
        out[length++] = '.';
        std::memcpy (out + length, all + wholeDigits, (size_t) decimals);
        length += (size_t) decimals;
    }
    return length;
}

juce::String fixedDecimals (double value, int decimals)
{
    char text[maxFixedDecimalsLength];
    const auto length = writeFixedDecimals (value, decimals, text);
    return juce::String (text, length);
}

void appendFixedDecimals (juce::String& text, double value, int decimals)
{
    char buffer[maxFixedDecimalsLength];
    const auto length = writeFixedDecimals (value, decimals, buffer);
    text.appendCharPointer (juce::CharPointer_UTF8 (buffer), juce::CharPointer_UTF8 (buffer + length));
}
} // namespace zembrit
