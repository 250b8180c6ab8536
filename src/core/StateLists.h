#pragma once

#include "core/EffectCache.h"
#include "core/SlotEnvelope.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

// The text forms of the number lists kept as properties of the state tree: numbers separated
// by exactly one blank, no blank at either end. Readers split at every single blank, so two
// blanks in a row give an empty entry, and they never fail: a bad entry reads as 0.

namespace zembrit
{
/** Calls fn (index, entry) for every blank-separated entry of text, empty entries included;
    an empty text has no entries. The entry is a null-terminated copy, valid during the call. */
template <typename Fn>
void forEachListEntry (const juce::String& text, Fn&& fn)
{
    if (text.isEmpty())
        return;

    const char* p = text.toRawUTF8();
    juce::HeapBlock<char> longEntry;
    int index = 0;

    for (;;)
    {
        const char* end = p;
        while (*end != 0 && *end != ' ')
            ++end;

        const auto length = (size_t) (end - p);
        char shortEntry[64];
        char* entry = shortEntry;
        if (length >= sizeof (shortEntry))
        {
            longEntry.realloc (length + 1);
            entry = longEntry.get();
        }
        std::memcpy (entry, p, length);
        entry[length] = 0;

        fn (index++, (const char*) entry);

        if (*end == 0)
            return;
        p = end + 1;
    }
}

/** The framework's decimal conversion (leading white space, sign, digits, fraction, exponent;
    no number gives 0). A result that is not finite ("nan", "inf", 1e999) also gives 0: such a
    value would reach the audio engine as it stands. */
double readDecimal (const char* text) noexcept;

/** readDecimal held to the float range. */
float readFloat (const char* text) noexcept;

/** A C-style integer conversion: leading white space, an optional sign, then the digits up to
    the first other character; no digits give 0. Saturates at the 64-bit range. */
juce::int64 readCInteger (const char* text) noexcept;

/** A number to a whole number toward zero, saturated at the 32-bit range; NaN gives 0. */
juce::int32 truncateToInt (double value) noexcept;

/** A property value of any kind as a 64-bit integer: texts with readCInteger, numbers
    truncated and saturated, booleans 0 or 1, anything else 0. */
juce::int64 varToInt64 (const juce::var& value) noexcept;

/** A property value of any kind as a finite number: texts with readDecimal, anything else
    with the framework's conversion (non-finite results give 0). */
double varToDouble (const juce::var& value) noexcept;

/** Integer list entries read with readCInteger. */
std::vector<juce::int64> parseIntegerList (const juce::var& value);

/** Lock list entries: exactly "n" is no lock (NaN), anything else its decimal value. */
std::vector<float> parseLockList (const juce::var& value);

/** Fixed notation with the given decimals, rounded half away from zero, one blank between. */
juce::String formatNumberList (const float* values, int count, int decimals);
} // namespace zembrit

/** Every value with 4 decimals, one blank between. */
juce::String formatFloatList (const float* values, int count);
inline juce::String formatFloatList (std::initializer_list<float> values)
{
    return formatFloatList (values.begin(), (int) values.size());
}

/** Every entry of a property value of any kind as a 32-bit float (a bad entry reads 0). */
std::vector<float> parseFloatList (const juce::var& value);

/** 32 entries: "n" for no lock, otherwise the value with 5 decimals. */
juce::String formatLockList (const float* values32);

/** "n" for NaN (no lock), otherwise the value with five decimals. */
juce::String formatLockValue (float value);

/** The default when the index is past the end of the tokens, NaN (no lock) for the token
    "n", else the token's decimal value (not a number: 0). */
float parseLockToken (const juce::StringArray& tokens, int index, float defaultValue);

/** The equaliser block's nine numbers: corners, band count, then each bell's frequency, gain
    and Q, 4 decimals each. */
juce::String formatEqList (const EqCache& block);

/** Reads the nine numbers back (missing ones take the block's defaults, nothing is clamped)
    and steps the block's change counter. */
void readEqList (EqCache& block, const juce::var& value);

/** The envelope's points as x, y pairs, 4 decimals each (2..32 points). */
juce::String formatEnvelopeList (const SlotEnvelope& envelope);

/** Takes up to 32 points from the pairs of the list; fewer than two whole pairs give the flat
    line at flatValue. The enabled flag is left alone; the change counter steps last. */
void readEnvelopeList (SlotEnvelope& envelope, const juce::var& value, float flatValue);
