/*
 * Formats plain parameter values as short display texts, and maps normalised positions to
 * logarithmic ranges, looper divisions and delay lengths. Nothing here keeps state apart from one
 * constant table, so the functions can be called in any order. repeatText takes its number from
 * repeatDivision, which keeps the text and the division in step, and nearestDelayDivision returns
 * an index into the table from delayDivisionFactors.
 */
#include "core/ParameterTexts.h"
#include "core/NumberText.h"
#include "core/TextConstants.h"

#include <cmath>

namespace
{
juce::String signedInt (int a, bool plusWhenPositive)
{
    return (plusWhenPositive && a > 0 ? "+" : "") + juce::String (a);
}
} // namespace

juce::String percentText (float v)
{
    return juce::String (juce::roundToInt (v * 100.0f)) + "%";
}

juce::String offsetPercentText (float v)
{
    // 1.0 is the neutral value: 1.25 reads "+25%", 0.8 reads "-20%" and 1.0 reads "0%" without a
    // sign.
    return signedInt (juce::roundToInt ((v - 1.0f) * 100.0f), true) + "%";
}

juce::String semitoneText (float v)
{
    return signedInt (juce::roundToInt (v), true) + " ST";
}

juce::String balanceText (float v)
{
    // Maps -1..1 to 0..100 for the second share. The first is what remains, so the two add up to
    // 100: 0.5 gives 75 and "25/75".
    const int a = juce::roundToInt (v * 50.0f + 50.0f);
    return juce::String (100 - a) + "/" + juce::String (a);
}

juce::String hertzText (float v)
{
    // The unit is chosen before rounding, so 999.6 reads "1000 Hz".
    if (v < 1000.0f)
        return juce::String (juce::roundToInt (v)) + " Hz";
    return zembrit::fixedDecimals (v / 1000.0f, 1) + " kHz";
}

juce::String millisecondsText (float v)
{
    return juce::String (juce::roundToInt (v)) + " ms";
}

juce::String toneText (float v)
{
    // Rounding comes before the choice of word, so 0.004 reads "Full" and not "Bright 0%".
    const int a = juce::roundToInt (v * 100.0f);
    if (a == 0)
        return "Full";
    if (a < 0)
        return "Dark " + juce::String (-a) + "%";
    return "Bright " + juce::String (a) + "%";
}

juce::String gainText (float v)
{
    // The threshold goes with the single decimal shown: a gain of 0.04 rounds to zero and gets no
    // plus sign.
    return juce::String (v > 0.05f ? "+" : "") + zembrit::fixedDecimals (v, 1) + " dB";
}

juce::String qText (float v)
{
    return "Q " + zembrit::fixedDecimals (v, 2);
}

juce::String panText (float v)
{
    const int a = juce::roundToInt (v * 100.0f);
    if (a == 0)
        return "C";
    if (a < 0)
        return "L" + juce::String (-a);
    return "R" + juce::String (a);
}

juce::String repeatText (float v)
{
    // Must be tested first, because repeatDivision has no off state and returns 2 for these
    // values.
    if (v <= 0.0005f)
        return "OFF";
    return "1/" + juce::String (repeatDivision (v));
}

juce::String stretchFactorText (float v)
{
    const float c = juce::jlimit (0.0f, 1.0f, v);
    return zembrit::fixedDecimals (c + 1.0f, 2) + zembrit::text::times();
}

// Both maps work in double: their float results are then each other's inverse within the
// float grid, so a value handed through the normalised range once (as every state load
// does) comes back the same every later time instead of wandering by a few units.
float logRangeFrom0To1 (float start, float end, float proportion)
{
    // Equal steps of the proportion multiply the value by equal factors: 20 to 20000 at 0.5 gives
    // about 632. Both ends must be non-zero and have the same sign.
    return (float) ((double) start * std::pow ((double) end / (double) start, (double) proportion));
}

float logRangeTo0To1 (float start, float end, float value)
{
    // The ends must differ, or the divisor is log 1 = 0.
    return (float) (std::log ((double) value / (double) start) / std::log ((double) end / (double) start));
}

int repeatDivision (float v)
{
    const float c = v < 0.0f ? 0.0f : std::min (v, 1.0f);
    if (c < 0.05f)
        return 2;
    if (c < 0.1f)
        return 4;
    if (c < 0.15f)
        return 8;

    // Spreads 0.15..1 evenly over the 113 divisions 16..128: 0.575 gives k = 56 and division 72.
    // At 1.0 k is 113, one too many, which the limit turns into 112.
    const float k = std::floor ((c - 0.15f) / 0.85f * 113.0f);
    return 16 + juce::jlimit (0, 112, (int) k);
}

const std::array<DelayDivision, 9>& delayDivisionFactors()
{
    static const std::array<DelayDivision, 9> table { {
        { "1/2", 2.0f },
        { "1/4.", 1.5f },
        { "1/4", 1.0f },
        { "1/4T", 2.0f / 3.0f },
        { "1/8.", 0.75f },
        { "1/8", 0.5f },
        { "1/8T", 1.0f / 3.0f },
        { "1/16.", 0.375f },
        { "1/16", 0.25f },
    } };
    return table;
}

int nearestDelayDivision (float ratio)
{
    const auto& table = delayDivisionFactors();
    int best = 0;
    // Distances are compared as logarithms, so half as long and twice as long are equally far. 0.6
    // gives index 3 (2/3). Comparisons with NaN or between infinities are false, which leaves
    // index 0.
    for (int i = 1; i < (int) table.size(); ++i)
        if (std::abs (std::log (table[(size_t) i].factor / ratio))
            < std::abs (std::log (table[(size_t) best].factor / ratio)))
            best = i;
    return best;
}
