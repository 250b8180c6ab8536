#pragma once

#include "sound/SoundRecipe.h"

#include <vector>

/** Renders a valid kick recipe of any engine version into double vectors, 2.5 s long,
    before finishing: a swept sine with a rising sub body, a filtered noise click and (from
    version 2 on) a noise body, driven through tanh and two low-passes, then (version 3)
    the floor layer and the grit quantiser. The right vector stays empty for a mono kick.
    From version 2 on the engine stops once what is left can no longer reach the finished
    sound (the rest stays 0); `mayStopEarly` false computes every sample, for comparison. */
void renderKickDrum (const SoundRecipe& recipe, double sampleRate,
                     std::vector<double>& left, std::vector<double>& right, bool mayStopEarly = true);
