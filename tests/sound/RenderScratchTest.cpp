/*
 * Checks the working arrays that resynthesis keeps for each thread: they stay allocated for the
 * next render, are not shared with another thread, and do not alter the sound when reused. The
 * steps run in order on one scratch, each starting from what the step before left in it. The last
 * ones go past the byte limit, after which the memory has to be gone.
 */
#include "sound/RenderScratch.h"

#include "core/ZembritProcessor.h"
#include "sound/Resynthesis.h"
#include "ResynthesisFixtures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zbtest::resynth;

TEST (RenderScratch, KeptPerThreadBetweenRendersAndGivenBackPastItsLimit)
{
    auto x = sineTone (0.5, 300.0, 0.2f);
    addClicks (x, { 0.25 });
    const auto in = bufferOf (x, 2);
    RenderSettings s;
    s.resynth = true;
    s.stretch = 1.5;
    const RenderCancelCheck never = [] { return false; };

    auto& mine = zembrit::resynth::renderScratch();
    // Swapping with an empty vector gives up the allocation, which clear() would not do.
    std::vector<double>().swap (mine.map.inverse);
    mine.releaseIfOverLimit();

    // a render on another thread leaves this thread's scratch as it was
    const size_t before = mine.bytesHeld();
    // Written by the other thread and read only after join(), so it needs no lock.
    size_t otherHeld = 0;
    std::thread other ([&]
    {
        const auto out = resynthesise (in, in.getNumSamples(), sampleRate, s, never);
        EXPECT_GT (out.getNumSamples(), 0);
        // Has to be asked on this thread, since renderScratch() returns the calling thread's own
        // arrays.
        otherHeld = zembrit::resynth::renderScratch().bytesHeld();
    });
    other.join();
    // At least one double per input sample: 24000 samples make 192000 bytes.
    EXPECT_GT (otherHeld, (size_t) in.getNumSamples() * sizeof (double));
    EXPECT_EQ (mine.bytesHeld(), before);

    // the same sound twice renders the same, from the kept arrays the second time
    const auto first = resynthesise (in, in.getNumSamples(), sampleRate, s, never);
    const size_t held = mine.bytesHeld();
    EXPECT_GT (held, 0u);
    EXPECT_LE (held, zembrit::resynth::RenderScratch::keptBytesLimit);
    const auto second = resynthesise (in, in.getNumSamples(), sampleRate, s, never);
    EXPECT_EQ (mine.bytesHeld(), held);
    ASSERT_EQ (first.getNumSamples(), second.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < first.getNumSamples(); ++i)
            ASSERT_EQ (first.getSample (c, i), second.getSample (c, i)) << c << " " << i;

    // a shorter sound after a longer one: nothing of the longer one's arrays is read
    const auto shortIn = bufferOf (std::vector<float> (x.begin(), x.begin() + (long) x.size() / 2), 2);
    const auto afterLong = resynthesise (shortIn, shortIn.getNumSamples(), sampleRate, s, never);
    // Empties the arrays so that the next render has to build them anew and can serve as the
    // reference for the reused ones.
    std::vector<float>().swap (mine.mono);
    for (auto* v : { &mine.sumsFull, &mine.sumsHigh, &mine.weights, &mine.map.forward, &mine.map.inverse })
        std::vector<double>().swap (*v);
    const auto fresh = resynthesise (shortIn, shortIn.getNumSamples(), sampleRate, s, never);
    ASSERT_EQ (afterLong.getNumSamples(), fresh.getNumSamples());
    for (int i = 0; i < fresh.getNumSamples(); ++i)
        ASSERT_EQ (afterLong.getSample (0, i), fresh.getSample (0, i)) << i;

    // more than the limit is not kept, also where the onsets are found on their own
    {
        // Two double arrays of this length take about 16000 bytes more than the limit.
        std::vector<float> longSound (zembrit::resynth::RenderScratch::keptBytesLimit / (2 * sizeof (double)) + 1000, 0.0f);
        std::copy (x.begin(), x.end(), longSound.begin() + 5000);
        const auto onsets = detectOnsets (longSound.data(), (int) longSound.size(), sampleRate);
        EXPECT_FALSE (onsets.empty());
        EXPECT_EQ (mine.sumsFull.capacity() + mine.sumsHigh.capacity(), 0u);
    }
    // One double more than the limit can hold.
    mine.map.inverse.resize (zembrit::resynth::RenderScratch::keptBytesLimit / sizeof (double) + 1);
    mine.releaseIfOverLimit();
    EXPECT_EQ (mine.bytesHeld(), 0u);
}
