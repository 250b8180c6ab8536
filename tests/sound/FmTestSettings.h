#pragma once

#include "sound/FmSettings.h"

namespace zbtest
{
/** FM settings with every part of the voice in use; the algorithm, width and feedback as
    given. */
inline FmSettings busyFmSettings (int algo, double width, double feedback)
{
    FmSettings s;
    s.enabled = true;
    s.pitch = 140.0;
    s.drop = 1.5;
    s.sweep = 0.02;
    s.modDrop = 0.6;
    s.algo = algo;
    s.ratio[1] = 1.41; s.ratio[2] = 2.3; s.ratio[3] = 3.7;
    s.index[1] = 3.0; s.index[2] = 2.0; s.index[3] = 1.2;
    s.decayTime[1] = 0.15; s.decayTime[2] = 0.3; s.decayTime[3] = 0.08;
    s.indexSus = 0.1;
    s.feedback = feedback;
    s.c2Lvl = 0.7;
    s.decay = 0.5;
    s.shape = 0.6;
    s.click = 0.4;
    s.clickHz = 3000.0;
    s.clickDecay = 0.004;
    s.drive = 0.5;
    s.lp = 9000.0;
    s.coreWidth = width;
    s.seed = 99.0f;
    return s;
}
} // namespace zbtest
