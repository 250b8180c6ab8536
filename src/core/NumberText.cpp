#include "core/NumberText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zembrit
{
juce::String fixedDecimals (double value, int decimals)
{
    if (! std::isfinite (value))
        return std::isnan (value) ? "nan" : (value > 0 ? "inf" : "-inf");

    decimals = juce::jlimit (0, 12, decimals);

    // Round the shortest decimal text that reads back as this double, so that 0.125 counts
    // as the tie it is and 2.675 (stored as 2.67499999...) rounds the way it reads.
    char text[400];
    const auto written = std::to_chars (text, text + sizeof (text), std::abs (value), std::chars_format::fixed);
    std::string digits (text, written.ptr);

    const auto dot = digits.find ('.');
    std::string whole = dot == std::string::npos ? digits : digits.substr (0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : digits.substr (dot + 1);

    const bool roundUp = fraction.size() > (size_t) decimals && fraction[(size_t) decimals] >= '5';
    fraction.resize ((size_t) decimals, '0');

    std::string all = whole + fraction;
    if (roundUp)
    {
        int i = (int) all.size() - 1;
        for (; i >= 0 && all[(size_t) i] == '9'; --i)
            all[(size_t) i] = '0';
        if (i < 0)
            all.insert (all.begin(), '1');
        else
            ++all[(size_t) i];
    }

    const auto wholeDigits = all.size() - (size_t) decimals;
    std::string result = all.substr (0, wholeDigits);
    if (decimals > 0)
        result += "." + all.substr (wholeDigits);

    const bool isZero = all.find_first_not_of ('0') == std::string::npos;
    return juce::String ((value < 0 && ! isZero) ? "-" + result : result);
}
} // namespace zembrit
