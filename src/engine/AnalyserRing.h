#pragma once

#include "core/AnalyserRing.h"

/** Writes the mean of the two channels (or the left one alone); NaN and infinities become 0. */
void pushAnalyserSamples (AnalyserRing& ring, const float* left, const float* right, int count) noexcept;

/** Writes zeros, so the ring keeps time while its slot is silent. */
void pushAnalyserSilence (AnalyserRing& ring, int count) noexcept;
