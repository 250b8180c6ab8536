/*
 * Compares display texts and parameter mappings with fixed expected results. The text functions
 * share one signature, so a single table holds their inputs and outputs and one loop calls them
 * through a function pointer. The division lookups and the logarithmic range mappings return
 * numbers, so they have tests of their own, which cover the limits, the thresholds and the round
 * trips. These are plain function calls: no processor is built and no result depends on an earlier
 * one.
 */
#include "core/ParameterTexts.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace
{
struct TextCase
{
    juce::String (*function) (float);
    const char* name;
    float value;
    const char* expected;
};

// Several rows sit on rounding ties, which go to the even number: 0.125 is 12.5% and shows 12%,
// 2.5 semitones show +2, and a balance of 0.25 splits 37.5 to 62.5 and shows 38/62. The hertz unit
// is chosen before rounding, so 999.6 shows 1000 Hz and not 1.0 kHz.
const TextCase textCases[] = {
    { percentText, "percent", 0.52f, "52%" },
    { percentText, "percent", 0.125f, "12%" },
    { percentText, "percent", 1.0f, "100%" },
    { offsetPercentText, "offsetPercent", 1.0f, "0%" },
    { offsetPercentText, "offsetPercent", 2.0f, "+100%" },
    { offsetPercentText, "offsetPercent", 0.0f, "-100%" },
    { semitoneText, "semitone", 0.0f, "0 ST" },
    { semitoneText, "semitone", 3.4f, "+3 ST" },
    { semitoneText, "semitone", -12.0f, "-12 ST" },
    { semitoneText, "semitone", 2.5f, "+2 ST" },
    { balanceText, "balance", -1.0f, "100/0" },
    { balanceText, "balance", 0.0f, "50/50" },
    { balanceText, "balance", 1.0f, "0/100" },
    { balanceText, "balance", 0.25f, "38/62" },
    { hertzText, "hertz", 20.0f, "20 Hz" },
    { hertzText, "hertz", 999.4f, "999 Hz" },
    { hertzText, "hertz", 999.6f, "1000 Hz" },
    { hertzText, "hertz", 1000.0f, "1.0 kHz" },
    { hertzText, "hertz", 20000.0f, "20.0 kHz" },
    { hertzText, "hertz", 6000.0f, "6.0 kHz" },
    { millisecondsText, "milliseconds", 375.0f, "375 ms" },
    { millisecondsText, "milliseconds", 0.0f, "0 ms" },
    { toneText, "tone", 0.004f, "Full" },
    { toneText, "tone", -0.25f, "Dark 25%" },
    { toneText, "tone", 1.0f, "Bright 100%" },
    { gainText, "gain", 0.0f, "0.0 dB" },
    { gainText, "gain", 3.0f, "+3.0 dB" },
    { gainText, "gain", -6.0f, "-6.0 dB" },
    { gainText, "gain", 0.05f, "0.1 dB" },
    { qText, "q", 1.0f, "Q 1.00" },
    { qText, "q", 0.3f, "Q 0.30" },
    { panText, "pan", 0.0f, "C" },
    { panText, "pan", 0.004f, "C" },
    { panText, "pan", -0.5f, "L50" },
    { panText, "pan", 1.0f, "R100" },
    { panText, "pan", -0.015f, "L2" },
    { repeatText, "repeat", 0.0f, "OFF" },
    { repeatText, "repeat", 0.0005f, "OFF" },
    { repeatText, "repeat", 0.01f, "1/2" },
    { repeatText, "repeat", 0.07f, "1/4" },
    { repeatText, "repeat", 0.12f, "1/8" },
    { repeatText, "repeat", 0.15f, "1/16" },
    { repeatText, "repeat", 1.0f, "1/128" },
    { stretchFactorText, "stretchFactor", 0.0f, "1.00\xc3\x97" },
    { stretchFactorText, "stretchFactor", 0.5f, "1.50\xc3\x97" },
    { stretchFactorText, "stretchFactor", 1.0f, "2.00\xc3\x97" },
    { stretchFactorText, "stretchFactor", 2.0f, "2.00\xc3\x97" },
    { stretchFactorText, "stretchFactor", -1.0f, "1.00\xc3\x97" },
};
} // namespace

TEST (ParameterTexts, ValueTextsMatchTheirTable)
{
    // The multiplication sign is stored as two UTF-8 bytes, so the expected text has to be decoded
    // as UTF-8 before the comparison.
    for (const auto& c : textCases)
        EXPECT_EQ (c.function (c.value), juce::String (juce::CharPointer_UTF8 (c.expected)))
            << c.name << "(" << c.value << ")";
}

TEST (ParameterTexts, RepeatDivisionBoundsAndSteps)
{
    // Inputs beyond either end stay at 2 and 128. The low bands hold one value up to their limit:
    // 0.149 still gives 8, while 0.15 gives 16.
    const std::pair<float, int> cases[] = {
        { -1.0f, 2 }, { 0.0f, 2 }, { 0.049f, 2 }, { 0.05f, 4 }, { 0.1f, 8 }, { 0.149f, 8 },
        { 0.15f, 16 }, { 0.2f, 22 }, { 0.5f, 62 }, { 0.9f, 115 }, { 1.0f, 128 }, { 1.5f, 128 },
    };
    for (auto [v, n] : cases)
        EXPECT_EQ (repeatDivision (v), n) << v;
}

TEST (ParameterTexts, NearestDelayDivision)
{
    // Indexes do not follow the size of the factors: 1.0 gives 2, 0.7 gives 3 and 0.75 gives 4.
    // Zero, negative and NaN ratios fall back to index 0.
    const std::pair<float, int> cases[] = {
        { 0.75f, 4 }, { 1.0f, 2 }, { 0.7f, 3 }, { 0.3f, 6 }, { 0.4f, 7 }, { 1.25f, 1 },
        { 10.0f, 0 }, { 0.01f, 8 }, { 0.0f, 0 }, { -1.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (auto [ratio, index] : cases)
        EXPECT_EQ (nearestDelayDivision (ratio), index) << ratio;

    // Every division maps back to itself.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (nearestDelayDivision (delayDivisionFactors()[(size_t) i].factor), i);
}

TEST (ParameterTexts, LogRangeMappingsAreInverse)
{
    // Halfway is the geometric mean, about 632 for 20 to 20000, not the arithmetic 10010.
    EXPECT_FLOAT_EQ (logRangeFrom0To1 (20.0f, 20000.0f, 0.0f), 20.0f);
    EXPECT_NEAR (logRangeFrom0To1 (20.0f, 20000.0f, 1.0f), 20000.0f, 0.05f);
    EXPECT_NEAR (logRangeFrom0To1 (20.0f, 20000.0f, 0.5f), std::sqrt (20.0f * 20000.0f), 0.01f);
    for (float p : { 0.1f, 0.37f, 0.8f })
        EXPECT_NEAR (logRangeTo0To1 (10.0f, 2000.0f, logRangeFrom0To1 (10.0f, 2000.0f, p)), p, 1e-5f);
}
