#pragma once

#include "sound/SoundDesigner.h"

/** A new FM recipe (version 1, every row set) in one of five styles, Donk, Pluck, Metal,
    Zap and Noisy, with harmonic or atonal operator ratios, made from draws alone (no
    rendering). Named "Syn FM <style>[ Atonal] <1000..9999>". */
SoundRecipe designFmRecipe (std::mt19937& generator);

/** An operator ratio in [lo, hi]: an entry of the harmonic list, or an atonal entry times
    0.97..1.03; lo after 40 draws that miss. */
double randomFmRatio (bool harmonic, DesignRandom& random, double lo, double hi);

/** Sets "op<n>Ratio", "op<n>Index" and "op<n>Dec" (n = 2..4), each limited to its row. */
void setOperatorParams (RecipeParams params, int op, double ratio, double index, double decay);
