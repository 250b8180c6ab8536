/*
 * Turns live numbers into the text lists held by state properties, and turns those lists back into
 * numbers. Reading splits a text into entries, converts each one on its own, and then either
 * returns a vector or stores the values in an equaliser or envelope block. The converters replace
 * non-finite or oversized input with 0 or a range limit, so NaN enters a list only through the
 * lock marker "n". Writing uses fixed decimals, so a saved value comes back rounded to four or
 * five places.
 */
#include "core/StateLists.h"
#include "core/NumberText.h"
#include "core/StepData.h"

#include <cmath>
#include <limits>

namespace zembrit
{
double readDecimal (const char* text) noexcept
{
    const double v = juce::CharacterFunctions::getDoubleValue (juce::CharPointer_UTF8 (text));
    return std::isfinite (v) ? v : 0.0;
}

float readFloat (const char* text) noexcept
{
    // A finite double beyond the float range would still become infinite.
    constexpr double largest = std::numeric_limits<float>::max();
    // The clamp works on the double, before the cast: 1e39 is finite there and becomes the largest
    // float.
    return (float) juce::jlimit (-largest, largest, readDecimal (text));
}

juce::int64 readCInteger (const char* text) noexcept
{
    constexpr auto maxValue = std::numeric_limits<juce::int64>::max();

    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    bool negative = false;
    // The sign is stepped over whichever it is, and only one is taken, so "--5" has no digits
    // after its sign and gives 0.
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';

    juce::uint64 magnitude = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (juce::uint64) (*p - '0');
        // Tests for overflow before multiplying. With 922337203685477580 read so far, a next digit
        // 7 still fits exactly, while 8 saturates. The flag stays set, so later digits no longer
        // matter.
        if (magnitude > ((juce::uint64) maxValue - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }

    if (saturated)
        return negative ? std::numeric_limits<juce::int64>::min() : maxValue;
    // The magnitude is at most maxValue here, so neither the cast nor the negation can overflow.
    return negative ? -(juce::int64) magnitude : (juce::int64) magnitude;
}

juce::int32 truncateToInt (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    // Both limits are handled before the cast, because converting an out-of-range double to an
    // integer is undefined.
    if (value >= 2147483647.0)
        return std::numeric_limits<juce::int32>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<juce::int32>::min();
    return (juce::int32) value;
}

juce::int64 varToInt64 (const juce::var& value) noexcept
{
    if (value.isString())
        return readCInteger (value.toString().toRawUTF8());
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;
    if (value.isDouble())
    {
        const double d = value;
        if (std::isnan (d))
            return 0;
        // The bound lies a little below 2^63, which keeps the final cast in range; doubles from
        // 9.2e18 up all give the maximum.
        if (d >= 9.2e18)
            return std::numeric_limits<juce::int64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<juce::int64>::min();
        return (juce::int64) d;
    }
    return 0;
}

double varToDouble (const juce::var& value) noexcept
{
    if (value.isString())
        return readDecimal (value.toString().toRawUTF8());

    const double d = value;
    return std::isfinite (d) ? d : 0.0;
}

std::vector<juce::int64> parseIntegerList (const juce::var& value)
{
    std::vector<juce::int64> result;
    forEachListEntry (value.toString(), [&result] (int, const char* entry) { result.push_back (readCInteger (entry)); });
    return result;
}

std::vector<float> parseLockList (const juce::var& value)
{
    std::vector<float> result;
    forEachListEntry (value.toString(), [&result] (int, const char* entry)
    {
        // The whole entry must match, so "nan" goes to readFloat and becomes 0, not a missing
        // lock.
        result.push_back (std::strcmp (entry, "n") == 0 ? noLock() : readFloat (entry));
    });
    return result;
}

juce::String formatNumberList (const float* values, int count, int decimals)
{
    juce::String text;
    // Only a reservation: "0.5000" and its blank take 7 of the 8 bytes allowed per value at four
    // decimals, and longer numbers make the text grow.
    text.preallocateBytes ((size_t) (count * (decimals + 4)));
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text << ' ';
        appendFixedDecimals (text, (double) values[i], decimals);
    }
    return text;
}
} // namespace zembrit

//==============================================================================
juce::String formatFloatList (const float* values, int count)
{
    return zembrit::formatNumberList (values, count, 4);
}

std::vector<float> parseFloatList (const juce::var& value)
{
    std::vector<float> result;
    zembrit::forEachListEntry (value.toString(), [&result] (int, const char* entry)
    {
        result.push_back (zembrit::readFloat (entry));
    });
    return result;
}

juce::String formatLockValue (float value)
{
    return std::isnan (value) ? juce::String ("n") : zembrit::fixedDecimals ((double) value, 5);
}

float parseLockToken (const juce::StringArray& tokens, int index, float defaultValue)
{
    // A negative index also gives the default.
    if (! juce::isPositiveAndBelow (index, tokens.size()))
        return defaultValue;

    const auto& token = tokens.getReference (index);
    if (token == "n")
        return zembrit::noLock();
    return zembrit::readFloat (token.toRawUTF8());
}

juce::String formatLockList (const float* values32)
{
    juce::String text;
    text.preallocateBytes (32 * 12);
    for (int i = 0; i < 32; ++i)
    {
        if (i > 0)
            text << ' ';
        if (std::isnan (values32[i]))
            text << 'n';
        else
            zembrit::appendFixedDecimals (text, (double) values32[i], 5);
    }
    return text;
}

//==============================================================================
juce::String formatEqList (const EqCache& b)
{
    return formatFloatList ({ b.hpHz, b.lpHz, (float) b.bandCount.load(),
                              b.freq[0], b.gain[0], b.width[0],
                              b.freq[1], b.gain[1], b.width[1] });
}

void readEqList (EqCache& b, const juce::var& value)
{
    const auto v = parseFloatList (value);
    // The default stands in only for an absent entry; one that is present but unreadable stays 0.
    auto entry = [&v] (size_t k, float missing) { return k < v.size() ? v[k] : missing; };

    b.hpHz.exchange (entry (0, 20.0f));
    b.lpHz.exchange (entry (1, 20000.0f));
    // The fraction is dropped before the clamp, so 1.9 counts as 1 band.
    b.bandCount.exchange (juce::jlimit (0, EqCache::numBells, zembrit::truncateToInt (entry (2, 0.0f))));
    for (int bell = 0; bell < EqCache::numBells; ++bell)
    {
        // Entries 0 to 2 are the corners and the band count, so bell 0 starts at entry 3 and bell
        // 1 at entry 6.
        const auto first = (size_t) (3 + bell * 3);
        b.freq[bell].exchange (entry (first, 1000.0f));
        b.gain[bell].exchange (entry (first + 1, 0.0f));
        b.width[bell].exchange (entry (first + 2, 1.0f));
    }
    b.changeCounter.increment();
}

juce::String formatEnvelopeList (const SlotEnvelope& e)
{
    // The count is loaded once and clamped, so the loop stays inside the arrays even if the stored
    // count changes meanwhile.
    const int points = juce::jlimit (2, SlotEnvelope::maxPoints, (int) e.pointCount.load());
    float pairs[SlotEnvelope::maxPoints * 2];
    for (int i = 0; i < points; ++i)
    {
        pairs[i * 2] = e.x[i];
        pairs[i * 2 + 1] = e.y[i];
    }
    return formatFloatList (pairs, points * 2);
}

void readEnvelopeList (SlotEnvelope& e, const juce::var& value, float flatValue)
{
    const auto v = parseFloatList (value);

    if (v.size() >= 4)
    {
        // An unpaired last number is dropped: 7 numbers give 3 points, and 70 give 32.
        const int points = juce::jmin ((int) v.size() / 2, SlotEnvelope::maxPoints);
        for (int i = 0; i < points; ++i)
        {
            e.x[i].exchange (v[(size_t) (i * 2)]);
            e.y[i].exchange (v[(size_t) (i * 2 + 1)]);
        }
        e.pointCount.exchange (points);
    }
    else
    {
        // Written out because reset() would also clear the enabled flag.
        e.x[0].exchange (0.0f);
        e.y[0].exchange (flatValue);
        e.x[1].exchange (1.0f);
        e.y[1].exchange (flatValue);
        e.pointCount.exchange (2);
    }
    e.changeCounter.increment();
}
