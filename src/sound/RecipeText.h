#pragma once

#include "sound/SoundRecipe.h"

/** Reads recipe text (".zbdrum"): a "zbdrum <version>" header, then key=value lines in any
    order, any line end and any key case. Fills `result` only on success; false when the
    header or the kind is wrong. Row values never make it fail: a missing row takes its
    fallback, an unreadable one reads as 0 and is then limited to the row. */
bool parseRecipeText (const juce::String& text, SoundRecipe& result);

/** The recipe as text, every line ended by "\n", values with exactly four decimals. */
juce::String writeRecipeText (const SoundRecipe& recipe);

/** Stretches the recipe's durations by `stretch` and moves its frequencies by `semitones`.
    Values may leave their rows' ranges; the engines accept them. Invalid recipes and
    near-identity settings come back unchanged. */
SoundRecipe transformRecipe (SoundRecipe recipe, double stretch, double semitones);

namespace zembrit
{
/** A recipe value as stored in text: fixed notation, four decimals, halves away from
    zero, computed exactly (a float times 10^4 is exact in double precision). */
juce::String recipeValueText (float value);
} // namespace zembrit
