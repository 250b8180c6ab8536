// The mixing stages of a slot's chain (sends, pan, level, width) and the looper ring, each on
// synthetic blocks.
#include "engine/TrackStages.h"

#include "EngineTestHelpers.h"

#include <cmath>

using namespace zbtest;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int slot = 2;

// The dry channels start at value and the four send buses at zero, so what a test reads on a bus
// was put there by the stage.
struct Block
{
    explicit Block (int n, float value = 1.0f)
        : left ((size_t) n, value), right ((size_t) n, value), delayLeft ((size_t) n), delayRight ((size_t) n),
          reverbLeft ((size_t) n), reverbRight ((size_t) n)
    {
    }
    std::vector<float> left, right, delayLeft, delayRight, reverbLeft, reverbRight;
    int size() const { return (int) left.size(); }
};

class TrackStages : public EngineFixture
{
protected:
    // Both states carry glides and locks from one call to the next. A test looping over cases
    // resets what the last case left, while the tests of held locks rely on that carry-over.
    TrackSendState sends;
    TrackLevelState level;

    void runSends (Block& b, const std::vector<StepEvent>& events = {})
    {
        applyTrackSends (p, sends, b.left.data(), b.right.data(), b.delayLeft.data(), b.delayRight.data(),
                         b.reverbLeft.data(), b.reverbRight.data(), b.size(), events.data(), (int) events.size(), slot);
    }

    void runLevel (Block& b, float decibels, const std::vector<StepEvent>& events = {})
    {
        applyTrackLevel (p, level, b.left.data(), b.right.data(), b.size(), events.data(), (int) events.size(), slot,
                         decibels, rate);
    }
};
} // namespace

//==============================================================================
TEST_F (TrackStages, SendsSplitTheSlotIntoDryDelayAndReverb)
{
    struct Case
    {
        float delay, reverb;
        float delaySend, reverbSend, dry;
    };
    // The figures fit a send of min (1, 2 x setting), halved again for the reverb, and a dry
    // signal that falls as a cosine once a setting passes one half. Delay 0.75 gives a send capped
    // at 1 and a dry gain of cos (0.25 pi), about 0.707.
    const Case cases[] {
        { 0.25f, 0.25f, 0.5f, 0.25f, 1.0f },
        { 1.0f, 0.0f, 1.0f, 0.0f, 0.0f },                                  // heard only through the delay
        { 0.75f, 0.5f, 1.0f, 0.5f, (float) std::cos (0.25 * pi) },
        { 0.0f, 1.0f, 0.0f, 0.5f, 0.0f },
        { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.delay << " / " << c.reverb);
        set ("delay", slot, c.delay);
        set ("reverb", slot, c.reverb);
        // A fresh state begins a new 32-sample glide, so the values read at sample 63 have
        // settled.
        sends = TrackSendState();
        Block b (64);
        runSends (b);
        EXPECT_NEAR (b.delayLeft[63], c.delaySend, 1e-6f);
        EXPECT_NEAR (b.delayRight[63], c.delaySend, 1e-6f);
        EXPECT_NEAR (b.reverbRight[63], c.reverbSend, 1e-6f);
        EXPECT_NEAR (b.left[63], c.dry, 1e-6f);
        EXPECT_NEAR (b.right[63], c.dry, 1e-6f);
    }
}

TEST_F (TrackStages, ASendChangeGlidesOver32Samples)
{
    set ("delay", slot, 0.25f);
    Block b (64);
    runSends (b);
    // A setting of 0.25 is a send of 0.5, reached in equal steps of 0.5 / 32. The first sample
    // already takes one step, 0.015625, and sample 31 lands on 0.5.
    for (int j = 0; j < 32; ++j)
        EXPECT_NEAR (b.delayLeft[(size_t) j], 0.5f * (j + 1) / 32.0f, 1e-6f) << j;
    EXPECT_EQ (b.delayLeft[40], 0.5f);
}

TEST_F (TrackStages, SendLocksComeFromPlayingStepsAndEndTheirGlideOnTheStep)
{
    set ("delay", slot, 0.25f);
    // Just bit 3 is set, so step 4 carries a lock without being active. Its lock of 0 would pull
    // the send down to 0 if the stage took it.
    p.activeSteps[slot] = 1u << 3;
    p.stepLocks[(int) StepLockKind::delay][slot][3] = 0.5f; // send 1
    p.stepLocks[(int) StepLockKind::delay][slot][4] = 0.0f; // on an inactive step

    Block settle (64);
    runSends (settle);

    struct Case
    {
        const char* name;
        StepEvent event;
        float sendAtStep;
    };
    const Case cases[] {
        { "active step", { 100, 3, false, false }, 1.0f },
        { "inactive step", { 100, 4, false, false }, 0.5f },
        { "skipped pass", { 100, 3, false, true }, 0.5f },
        { "plain pass", { 100, 3, true, false }, 0.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first case leaves a lock and a send of 1 behind. With the lock cleared, the next
        // block glides back to 0.5 in its opening samples, well before sample 67 is read.
        sends.delayLock = TrackSendState::noLock;
        Block b (200);
        runSends (b, { c.event });
        // With the event at sample 100 the glide covers samples 68 to 99, so 67 is the last one at
        // the old value.
        EXPECT_EQ (b.delayLeft[67], 0.5f);         // the glide starts 32 samples early
        EXPECT_NEAR (b.delayLeft[99], c.sendAtStep, 1e-6f); // and ends on the step
        EXPECT_EQ (b.delayLeft[199], c.sendAtStep);
    }
}

TEST_F (TrackStages, PanIsABalanceThatGlides)
{
    struct Case
    {
        float pan, left, right;
    };
    const Case cases[] {
        { 1.0f, 0.0f, 1.0f },
        { -0.5f, 1.0f, (float) std::cos (0.25 * pi) },
        { 0.3f, (float) std::cos (0.15 * pi), 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        float pan = 0.0f;
        Block b (4800);
        applyTrackPan (pan, b.left.data(), b.right.data(), b.size(), c.pan, rate);
        // The stage moves the caller's pan towards the target. After 4800 samples, 50 time
        // constants, it must equal the target and not just be close.
        EXPECT_EQ (pan, c.pan);
        EXPECT_NEAR (b.left.back(), c.left, 1e-6f);
        EXPECT_NEAR (b.right.back(), c.right, 1e-6f);
        // A 2 ms time constant: 63 % of the way after 96 samples.
        const double gainOfFarSide = c.pan > 0.0f ? b.left[95] : b.right[95];
        // The far side's gain is cos (|pan| pi / 2); acos turns it back into a pan position, and
        // dividing by the target gives the fraction travelled. For pan 1 the gain here is about
        // 0.546, which comes back as 0.632.
        EXPECT_NEAR (std::acos (gainOfFarSide) * 2.0 / pi / std::abs (c.pan), 0.632, 0.01);
    }

    // Centre stays centre, untouched.
    float pan = 0.0f;
    Block b (64, 0.3f);
    applyTrackPan (pan, b.left.data(), b.right.data(), b.size(), 0.0f, rate);
    EXPECT_EQ (b.left, std::vector<float> (64, 0.3f));
    EXPECT_EQ (b.right, std::vector<float> (64, 0.3f));
}

TEST_F (TrackStages, LevelFollowsItsDecibelsAndItsLocksFromEveryEvent)
{
    EXPECT_NEAR (trackLevelGain (6.0f), 1.9953f, 1e-4f);
    // The bottom of the range is true silence: the decibel formula would give 0.001 at -60, and it
    // does apply again at -59.
    EXPECT_EQ (trackLevelGain (-60.0f), 0.0f);
    EXPECT_NEAR (trackLevelGain (-59.0f), 0.001122f, 1e-6f);

    for (const float decibels : { -60.0f, 6.0f, -4.0f })
    {
        SCOPED_TRACE (decibels);
        // A fresh state starts at gain 1, so (value - 1) / (target - 1) is the fraction travelled,
        // whether the level rises or falls.
        level = TrackLevelState();
        Block b (4800);
        runLevel (b, decibels);
        EXPECT_NEAR (b.left.back(), trackLevelGain (decibels), 1e-5f);
        // A 1 ms time constant.
        EXPECT_NEAR ((b.left[47] - 1.0f) / (trackLevelGain (decibels) - 1.0f), 0.632f, 0.02f);
    }

    // A lock holds from its event on, also on a skipped pass of an inactive step, and across
    // blocks until the next event; a plain event releases it.
    p.stepLocks[(int) StepLockKind::level][slot][5] = -60.0f;
    level = TrackLevelState();
    Block locked (4800);
    // A send lock would be ignored on such an event, but a level lock applies. It also starts on
    // the event itself: sample 99 is still exactly 1, with no early glide.
    runLevel (locked, 0.0f, { { 100, 5, false, true } });
    EXPECT_EQ (locked.left[99], 1.0f);
    EXPECT_LT (locked.left.back(), 1e-6f);

    Block held (4800);
    // With no event and a setting of 0 dB, the silence can come only from the lock kept in level.
    runLevel (held, 0.0f);
    EXPECT_LT (held.left.back(), 1e-6f);

    Block released (4800);
    runLevel (released, 0.0f, { { 0, 5, true, false } });
    EXPECT_NEAR (released.left.back(), 1.0f, 1e-5f);
}

TEST_F (TrackStages, WidthScalesTheSideSignal)
{
    struct Case
    {
        float width, left, right;
    };
    // L = 1, R = 0.5: mid 0.75, side 0.25.
    const Case cases[] {
        { 1.0005f, 1.0f, 0.5f },  // too close to 1 to matter
        { 0.0f, 0.75f, 0.75f },
        { 1.5f, 1.125f, 0.375f },
    };
    for (const auto& c : cases)
    {
        std::vector<float> l (8, 1.0f), r (8, 0.5f);
        applyStereoWidth (l.data(), r.data(), 8, c.width);
        // The outputs are mid plus and minus side x width: at 1.5 the side is 0.375, giving 1.125
        // and 0.375. Width 1.0005 would give 1.000125 if applied, so an exact 1 shows that it was
        // skipped.
        EXPECT_EQ (l[7], c.left) << c.width;
        EXPECT_EQ (r[7], c.right) << c.width;
    }

    std::vector<float> mono (8, 1.0f);
    applyStereoWidth (mono.data(), nullptr, 8, 0.0f);
    EXPECT_EQ (mono, std::vector<float> (8, 1.0f));
}

//==============================================================================
namespace
{
constexpr int ringLength = 1000;

// Each ring sample holds its own index, negated on the right, so an output value tells which
// position was read. The input of run() is 0.5 and -0.5, values that no position starts with, so
// recorded samples stand out.
struct Ring
{
    Ring()
    {
        ring.setSize (2, ringLength);
        for (int i = 0; i < ringLength; ++i)
        {
            ring.setSample (0, i, (float) i);
            ring.setSample (1, i, (float) -i);
        }
    }
    juce::AudioBuffer<float> ring;
    SlotLooper looper;

    std::vector<float> run (juce::int64 blockStart, int count, std::vector<float>* right = nullptr)
    {
        std::vector<float> l ((size_t) count, 0.5f), r ((size_t) count, -0.5f);
        applyLooperRing (ring, looper, blockStart, 48000.0, l.data(), r.data(), count);
        if (right != nullptr)
            *right = r;
        return l;
    }
};
} // namespace

TEST (LooperRing, RecordsAllTheTimeAroundTheRing)
{
    Ring r;
    const auto out = r.run (ringLength - 10, 20);
    EXPECT_EQ (out, std::vector<float> (20, 0.5f));
    for (int i : { ringLength - 10, ringLength - 1, 0, 9 })
    {
        EXPECT_EQ (r.ring.getSample (0, i), 0.5f) << i;
        EXPECT_EQ (r.ring.getSample (1, i), -0.5f) << i;
    }
    EXPECT_EQ (r.ring.getSample (0, 10), 10.0f);
}

TEST (LooperRing, ReplaysAWindowThatBeganBeforeTheFirstSample)
{
    // A window starting 300 samples before sample 0 lives at the ring's end: every index is
    // taken modulo the ring, the crossfade's reach before the window included.
    struct Case
    {
        int repeatLength, crossfade;
    };
    // Both cases fit a crossfade of a quarter of the repeat, capped at 64: 100 / 4 is 25, and 300
    // / 4 is 75, cut to 64.
    for (const auto& c : { Case { 100, 25 }, Case { 300, 64 } })
    {
        SCOPED_TRACE (c.repeatLength);
        Ring r;
        r.looper.windowStart = -300;
        r.looper.windowEnd = 0;
        r.looper.releaseSample = SlotLooper::repeatingForever;
        r.looper.repeatLength = c.repeatLength;

        std::vector<float> right;
        const auto out = r.run (0, 2 * c.repeatLength, &right);
        for (int i = 0; i < 2 * c.repeatLength; ++i)
        {
            // The phase counts from the window's start, and -300 modulo 1000 is ring position 700.
            const int l = (i + 300) % c.repeatLength;
            float expected = (float) (700 + l);
            if (l >= c.repeatLength - c.crossfade)
            {
                // The end of each repeat fades into the samples just before the window, so the
                // jump back is seamless. With a repeat of 100, l = 75 mixes in 1/25 of position
                // 675, and l = 99 is purely position 699, followed by 700 at the next start.
                const float t = (float) (l + c.crossfade - c.repeatLength + 1) / (float) c.crossfade;
                const int before = (700 - (c.repeatLength - l) + ringLength) % ringLength;
                expected = t * (float) before + (1.0f - t) * expected;
            }
            ASSERT_NEAR (out[(size_t) i], expected, 1e-3f) << i;
            ASSERT_NEAR (right[(size_t) i], -expected, 1e-3f) << i;
        }
        // Replay leaves the recording intact.
        EXPECT_EQ (r.ring.getSample (0, 5), 5.0f);
    }
}

TEST (LooperRing, ReplayGainSlewsAndReplayEndsAtTheReleaseSample)
{
    Ring r;
    r.looper.windowStart = 0;
    r.looper.windowEnd = 0;
    r.looper.releaseSample = 300;
    r.looper.repeatLength = 200;
    r.looper.targetGain = 0.5f;
    r.looper.currentGain = 1.0f;

    const auto out = r.run (0, 400);
    // 5 ms full scale: 1/240 per sample, so half-way down after 120 samples.
    EXPECT_NEAR (out[1], 1.0f * (1.0f - 2.0f / 240.0f), 1e-5f);
    // The gain reached 0.5 at sample 119. Position 130 is also clear of the crossfade at the end
    // of the 200-sample repeat, so the value is simply half the index.
    EXPECT_NEAR (out[130], 0.5f * 130.0f, 1e-3f);
    // From the release sample on the ring records again and the block passes unchanged.
    EXPECT_EQ (out[300], 0.5f);
    EXPECT_EQ (r.ring.getSample (0, 300), 0.5f);
    EXPECT_EQ (r.looper.currentGain, 0.5f);
}
