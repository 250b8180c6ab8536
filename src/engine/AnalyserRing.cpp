/*
 * Writes a block into the analyser's ring, as a mono mix or as zeros, and stores the new index
 * once, after its samples are in.
 */
#include "engine/AnalyserRing.h"

#include <cmath>

void pushAnalyserSamples (AnalyserRing& ring, const float* left, const float* right, int count) noexcept
{
    auto index = ring.writeIndex.load();

    for (int i = 0; i < count; ++i)
    {
        auto x = right != nullptr ? (left[i] + right[i]) * 0.5f : left[i];

        if (! std::isfinite (x))
            x = 0.0f;

        ring.samples[index] = x;
        // The mask wraps the index only because size is a power of two.
        index = (index + 1) & (AnalyserRing::size - 1);
    }

    ring.writeIndex = index;
    ring.writtenThisBlock = true;
}

void pushAnalyserSilence (AnalyserRing& ring, int count) noexcept
{
    auto index = ring.writeIndex.load();

    for (int i = 0; i < count; ++i)
    {
        ring.samples[index] = 0.0f;
        index = (index + 1) & (AnalyserRing::size - 1);
    }

    ring.writeIndex = index;
    ring.writtenThisBlock = true;
}

