/*
 * Puts one ring through stereo, mono and silent pushes in turn, each starting at the write index
 * the last one left, so their order matters.
 */
#include "engine/AnalyserRing.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

TEST (AnalyserRing, PushWritesTheChannelMeanWrapsAndDropsBrokenSamples)
{
    auto ring = std::make_unique<AnalyserRing>();
    ring->writeIndex = AnalyserRing::size - 2;
    const float inf = std::numeric_limits<float>::infinity();
    const float left[] { 1.0f, std::numeric_limits<float>::quiet_NaN(), inf, 2.0f };
    const float right[] { 3.0f, 0.0f, 1.0f, -1.0f };

    // The means are 2, NaN, infinity and 0.5. The non-finite ones are stored as 0 but still take a
    // place, so the index moves by four.
    pushAnalyserSamples (*ring, left, right, 4);
    EXPECT_EQ (ring->samples[AnalyserRing::size - 2].load(), 2.0f);
    EXPECT_EQ (ring->samples[AnalyserRing::size - 1].load(), 0.0f);
    EXPECT_EQ (ring->samples[0].load(), 0.0f);
    EXPECT_EQ (ring->samples[1].load(), 0.5f);
    EXPECT_EQ (ring->writeIndex.load(), 2);
    EXPECT_TRUE (ring->writtenThisBlock.load());

    pushAnalyserSamples (*ring, right, nullptr, 2); // mono: the left channel alone
    EXPECT_EQ (ring->samples[2].load(), 3.0f);
    EXPECT_EQ (ring->samples[3].load(), 0.0f);

    // Whole turns of the ring: the index comes back to 4 with the old samples overwritten.
    pushAnalyserSilence (*ring, 8192);
    EXPECT_EQ (ring->writeIndex.load(), 4);
    EXPECT_EQ (ring->samples[2].load(), 0.0f);
}
