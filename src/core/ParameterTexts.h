#pragma once

#include <juce_core/juce_core.h>
#include <array>

// Value texts of the host parameters and the shared range and division mappings. Each text
// function takes the parameter's plain value and keeps no state.

juce::String percentText (float v);
juce::String offsetPercentText (float v);
juce::String semitoneText (float v);
juce::String balanceText (float v);
juce::String hertzText (float v);
juce::String millisecondsText (float v);
juce::String toneText (float v);
juce::String gainText (float v);
juce::String qText (float v);
juce::String panText (float v);
juce::String repeatText (float v);
juce::String stretchFactorText (float v);

float logRangeFrom0To1 (float start, float end, float proportion);
float logRangeTo0To1 (float start, float end, float value);

/** The note division (2, 4, 8 or 16..128) of a slot's looper value 0..1. */
int repeatDivision (float v);

struct DelayDivision
{
    const char* text;
    float factor; // length in beats
};

/** The nine delay divisions, in the item order of the "dlyDiv" parameters. */
const std::array<DelayDivision, 9>& delayDivisionFactors();

/** The index of the delay division nearest to a length in beats (0 for ratios <= 0 or NaN). */
int nearestDelayDivision (float ratio);
