// The looper and the tape stop of sliced slots, through the block callback at 120 bpm and
// 48 kHz: what is repeated, where, how loud, and how a tape stop slows a step to a halt.
#include "ClockTestHelpers.h"

#include <random>

using namespace zbtest;

namespace
{
class Looper : public ClockFixture
{
protected:
    /** Slot 0 sliced (one slice, the whole sound) playing two seconds of noise from step 0;
        hits on beats 2 and 3 that a running repeat must hold back. */
    void SetUp() override
    {
        ClockFixture::SetUp();
        std::mt19937 generator (11);
        auto noise = makeBuffer (1, 96000, rate, [&] (int, int)
        {
            return (float) (generator() / 4294967296.0 - 0.5);
        });
        publishLoadedBuffer (p, 0, noise);
        set ("sliceMode", 0, 1.0f);
        setSteps (0, 1u | 1u << 8 | 1u << 12);
    }

    /** Every sample of [from, from + length) equals gain times the sample `back` earlier. */
    static void expectReplay (const juce::AudioBuffer<float>& out, int from, int length, int back, float gain)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < from + length; ++i)
                ASSERT_NEAR (out.getSample (ch, i), gain * out.getSample (ch, i - back), 1e-6f) << "sample " << i;
    }
};
} // namespace

TEST_F (Looper, HalfNoteRepeatsKeepToTheirGridAndReplayTheWindow)
{
    // Switched on at beat 1.3: it engages at the next sixteenth, beat 1.5, on the window of
    // the half note that holds it, beats 0 to 2, and replays that from beat 2.
    auto& r = start (480);
    r.beforeBlock = [&] (juce::int64 first, int)
    {
        if (first == 31200)
            set ("repeat", 0, 0.03f);
        if (first == 98400) // beat 4.1: off at beat 4.25
            set ("repeat", 0, 0.0f);
    };
    const auto out = r.render (5 * samplesPerBeat, 480);

    ASSERT_GT (peak (out, 40000, 8000), 0.05f);
    expectReplay (out, 48000, 48000 - 64, 48000, 1.0f);
    expectReplay (out, 96000, 6000, 48000, 1.0f);
    // Replay ends at beat 4.25; the hits on beats 2 and 3 were held back, so silence follows.
    EXPECT_LT (peak (out, 102000 + 10, 18000), 1e-6f);
    EXPECT_EQ (p.triggerCounts[0].load(), 1);
}

TEST_F (Looper, ShortRepeatsReplayQuieterAndCrossfadeIntoTheirStart)
{
    // Division 22 from beat 0: one repeat is 4/22 beat = 4,364 samples, replayed at
    // (16/22)^0.25, its last 64 samples fading toward what came before the window (nothing
    // recorded yet: the ring is read across its start).
    set ("repeat", 0, 0.2f);
    auto& r = start (480);
    const auto out = r.render (3 * 4364, 480);

    const float gain = (float) std::pow (16.0 / 22.0, 0.25);
    EXPECT_NEAR (gain, 0.923f, 0.001f);
    expectReplay (out, 4364, 4364 - 64, 4364, gain);
    for (int l = 4364 - 64; l < 4364; ++l)
    {
        const float t = (float) (l + 64 - 4364 + 1) / 64.0f;
        EXPECT_NEAR (out.getSample (0, 4364 + l), (1.0f - t) * gain * out.getSample (0, l), 1e-6f) << l;
    }
    expectReplay (out, 2 * 4364, 4364 - 64, 4364, 1.0f);

    EXPECT_EQ (p.looperSteps[0].load(), 0);
    EXPECT_NEAR (p.looperBeats[0].load(), 4364.0f / 24000.0f, 1e-6f);
}

TEST_F (Looper, ALockedRepeatPlaysOnlyOnItsStep)
{
    // Step 4 (beat 1) repeats by its own lock until the next sixteenth, beat 1.25.
    p.stepLocks[(int) StepLockKind::repeat][0][4] = 0.2f;
    auto& r = start (480);
    const auto before = r.render (29280, 480); // to beat 1.22
    EXPECT_EQ (p.looperSteps[0].load(), 4);
    const auto after = r.render (2400, 480);    // to beat 1.32
    EXPECT_EQ (p.looperSteps[0].load(), -1);

    juce::AudioBuffer<float> out (2, 29280 + 2400);
    for (int ch = 0; ch < 2; ++ch)
    {
        out.copyFrom (ch, 0, before, ch, 0, 29280);
        out.copyFrom (ch, 29280, after, ch, 0, 2400);
    }
    const float gain = (float) std::pow (16.0 / 22.0, 0.25);
    expectReplay (out, 24000 + 4364, 30000 - 28364, 4364, gain);
    EXPECT_GT (peak (out, 24000 + 4364, 1000), 0.02f);
}

TEST_F (Looper, OnlySlicedSlotsRepeat)
{
    set ("sliceMode", 0, 0.0f);
    set ("repeat", 0, 0.2f);
    set ("tapeStop", 0, 1.0f);
    auto& r = start (480);
    const auto out = r.render (3 * 4364, 480);

    float largestDifference = 0.0f;
    for (int i = 4364; i < 2 * 4364; ++i)
        largestDifference = std::max (largestDifference, std::abs (out.getSample (0, i) - out.getSample (0, i - 4364)));
    EXPECT_GT (largestDifference, 0.05f);
    EXPECT_EQ (p.looperSteps[0].load(), -1);
    EXPECT_EQ (p.triggerCounts[0].load(), 1);
}

//==============================================================================
namespace
{
/** Zero crossings of the left channel in [from, from + length). */
int zeroCrossings (const juce::AudioBuffer<float>& out, int from, int length)
{
    int n = 0;
    for (int i = from + 1; i < from + length; ++i)
        n += (out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f) ? 1 : 0;
    return n;
}
} // namespace

TEST_F (Looper, ATapeStopSlowsItsStepToAHaltAndEndsWithTheSwitch)
{
    // A one-second 2 kHz tone: 3.5 x its length is more than 800 ms, so the stop lasts 800 ms.
    publishLoadedBuffer (p, 0, sineBuffer (48000, 2000.0));
    set ("hpCutoff", 0, 200.0f);
    set ("tapeStop", 0, 1.0f);
    auto& r = start (480);
    r.beforeBlock = [&] (juce::int64 first, int)
    {
        if (first == 4800)
        {
            EXPECT_EQ (p.looperSteps[0].load(), 0);
            EXPECT_EQ (p.looperBeats[0].load(), -1.0f);
        }
        if (first == 26400) // beat 1.1: the tape stop ends at beat 1.25, the hit on beat 2 plays
            set ("tapeStop", 0, 0.0f);
    };
    const auto out = r.render (48000, 480);

    // The step's hit is replayed by the tape stop (not counted as a sequencer hit) and slows
    // down to a halt.
    const int early = zeroCrossings (out, 0, 4800);
    const int late = zeroCrossings (out, 19200, 4800);
    // 2 kHz slowing by (1 - t / 800 ms)^2.5: 341 crossings in the first 100 ms, 51 from 400 ms.
    EXPECT_NEAR (early, 341, 10);
    EXPECT_NEAR (late, 51, 8);

    // Silent from 800 ms on, apart from the hit on beat 2 (sample 48,000, past the render).
    EXPECT_LT (peak (out, 38400 + 1000, 48000 - 39400), 1e-6f);
    EXPECT_EQ (p.triggerCounts[0].load(), 0);
    EXPECT_EQ (p.looperSteps[0].load(), -1);

    const auto next = r.render (4800, 480);
    EXPECT_EQ (hitSamples (next), (std::vector<int> { 0 }));
    EXPECT_EQ (p.triggerCounts[0].load(), 1);
}
