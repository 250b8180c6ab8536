// The sequencer clock driven through the block callback by a fake host at 120 bpm and 48 kHz:
// where hits land, how cycles, jumps, starts and stops are handled, mute and solo, and what is
// published for the editor.
#include "ClockTestHelpers.h"

#include "engine/SequencerClock.h"

using namespace zbtest;

namespace
{
class ClockTiming : public ClockFixture {};
class ClockTransport : public ClockFixture {};
class ClockMute : public ClockFixture {};
class ClockStop : public ClockFixture {};

void setLock (ZembritProcessor& p, StepLockKind kind, int slot, int step, float value)
{
    p.stepLocks[(int) kind][slot][step] = value;
}

/** Six slots, each showing one timing rule. */
void configureTimingPattern (ZembritProcessor& p)
{
    clearPatterns (p);
    setParameter (p, "shuffle", 1.0f); // odd sixteenths 1/8 beat late
    for (int s = 0; s < 6; ++s)
        giveClick (p, s);

    p.activeSteps[0] = 0x11111111u;                 // every beat
    p.activeSteps[1] = 1u << 5;                     // odd: shuffled
    p.activeSteps[2] = 1u << 10;                    // even, three ratchet hits
    p.stepRatchets[2][10] = 3;
    p.activeSteps[3] = 1u << 14;
    setLock (p, StepLockKind::time, 3, 14, 10.0f);  // +10 ms = +0.02 beat
    p.activeSteps[4] = 1u << 3;
    setLock (p, StepLockKind::time, 4, 3, -5.0f);   // shuffled, then 5 ms earlier
    p.activeSteps[5] = 1u << 7;
    p.shuffleStepLocks[7] = 0.5f;                   // its own shuffle
}
} // namespace

//==============================================================================
TEST (ClockTimingAcrossBlockSizes, HitsLandOnTheSameSamplesWhateverTheBlockSize)
{
    // beat 0.75 + 1/8 - 5 ms, beat 1.25 + 1/8, beat 1.75 + 1/16, ratchets at 2.5 + 0, 1/12, 1/6,
    // beat 3.5 + 10 ms, and the kick on every beat.
    const std::vector<int> expected { 0, 20760, 24000, 33000, 43500, 48000, 60000, 62000, 64000, 72000, 84480 };
    const std::vector<std::vector<int>> blockSizes { { 512 }, { 1 }, { 64 }, { 2048 }, { 100, 1, 333, 2048, 7, 64 } };

    juce::AudioBuffer<float> reference;
    for (const auto& sizes : blockSizes)
    {
        SCOPED_TRACE (testing::PrintToString (sizes));
        ZembritProcessor p;
        configureTimingPattern (p);
        ProcessorRunner runner (p, 48000.0, 2048);
        const auto out = runner.render (4 * 24000, sizes);

        EXPECT_EQ (hitSamples (out), expected);
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (p.triggerCounts[(size_t) s].load(), s == 0 ? 4 : (s == 2 ? 3 : 1)) << "slot " << s;

        if (reference.getNumSamples() == 0)
        {
            reference.makeCopyOf (out);
            continue;
        }
        int firstDifference = -1;
        for (int i = 0; i < out.getNumSamples() && firstDifference < 0; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::abs (out.getSample (ch, i) - reference.getSample (ch, i)) > 1e-7f)
                    firstDifference = i;
        EXPECT_EQ (firstDifference, -1);
    }
}

TEST_F (ClockTiming, RatchetHitsPlayTheirOwnVelocitiesSquared)
{
    giveClick (0);
    setSteps (0, 1u);
    p.stepRatchets[0][0] = 3;
    const float velocities[3] { 127.0f, 90.0f, 45.0f };
    for (int r = 0; r < 3; ++r)
        p.stepVelocities[0][0][r] = velocities[r];

    const auto out = start().render (6000, 512);
    ASSERT_EQ (hits (out), (std::vector<int> { 0, 2000, 4000 }));

    const float first = peak (out, 0, 1000);
    ASSERT_GT (first, 1e-3f);
    for (int r = 1; r < 3; ++r)
    {
        const float v = velocities[r] / 127.0f;
        EXPECT_NEAR (peak (out, 2000 * r, 1000) / first, v * v, 1e-4) << "hit " << r;
    }
}

TEST_F (ClockTiming, TheLastHitOfALongGateIsReleasedAtTheGateEnd)
{
    struct Case
    {
        int gateSteps;
        juce::uint32 otherSteps;
        int releaseAt; // -1: plays out the whole sound
    };
    const Case cases[] {
        { 1, 0u, -1 },          // not gated: the sound plays out
        { 3, 0u, 18000 },       // three sixteenths
        { 3, 1u << 2, 12000 },  // cut short by the next active step
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gateSteps);
        ZembritProcessor q;
        clearPatterns (q);
        setParameter (q, zembrit::slotParamId ("hpCutoff", 1), 2000.0f);
        publishLoadedBuffer (q, 1, sineBuffer (30000, 5000.0));
        q.activeSteps[1] = 1u | c.otherSteps;
        q.stepGates[1][0] = c.gateSteps;
        // The other step is silent, so only the gated hit is heard.
        if (c.otherSteps != 0)
            for (auto& v : q.stepVelocities[1][2])
                v = 0.0f;

        ProcessorRunner host (q, 48000.0, 512);
        const auto out = host.render (40000, 512);
        const int end = c.releaseAt < 0 ? 30000 : c.releaseAt + ZembritProcessor::SlotVoice::defaultReleaseLength;
        EXPECT_GT (peak (out, end - 400, 300), 0.05f);
        EXPECT_GE (lastSound (out), end - 1);
        EXPECT_LT (lastSound (out), end + 1000);
    }
}

TEST_F (ClockTiming, CycleConditionsChooseThePassesAStepPlaysOn)
{
    struct Case
    {
        juce::int32 cycle;
        std::vector<int> passesHeard;
        std::vector<int> passesWithLocks;
    };
    const juce::int32 everyOtherOfFour = (4 << zembrit::cycleCountShift) | 0b0101;
    const Case cases[] {
        { 0, { 0, 1, 2, 3 }, { 0, 1, 2, 3 } },
        { everyOtherOfFour, { 0, 2 }, { 0, 2 } },
        // Automation mode: every pass plays, the non-matching ones without their locks.
        { everyOtherOfFour | zembrit::cycleAutomationBit, { 0, 1, 2, 3 }, { 0, 2 } },
        // Lengths above 8 count as 8.
        { (12 << zembrit::cycleCountShift) | 0b1000'0001, { 0 }, { 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cycle);
        ZembritProcessor q;
        clearPatterns (q);
        zbtest::giveClick (q, 0);
        q.patternLengths[0] = 16;  // one pass = 4 beats = 96,000 samples
        q.activeSteps[0] = 1u;
        q.stepCycles[0][0] = c.cycle;
        // A 2 s attack lock leaves a locked hit nearly silent; a plain one is at full level.
        setLock (q, StepLockKind::attack, 0, 0, 1.0f);

        ProcessorRunner host (q, 48000.0, 512);
        const auto out = host.render (4 * 96000, 512);

        std::vector<int> expectedHits;
        for (int pass : c.passesHeard)
            expectedHits.push_back (pass * 96000);
        EXPECT_EQ (hitSamples (out), expectedHits);

        for (int pass : c.passesHeard)
        {
            const bool locked = std::find (c.passesWithLocks.begin(), c.passesWithLocks.end(), pass) != c.passesWithLocks.end();
            const float level = peak (out, pass * 96000, 1000);
            if (locked)
                EXPECT_LT (level, 1e-5f) << "pass " << pass;
            else
                EXPECT_GT (level, 1e-3f) << "pass " << pass;
        }
    }
}

//==============================================================================
TEST_F (ClockTransport, JumpsReArmHitsAndSmallMovesDoNotRepeatThem)
{
    struct Case
    {
        const char* name;
        double jump;         // beats, at the block that starts at sample 24,480 (beat 1.02)
        std::vector<int> expected;
    };
    const Case cases[] {
        { "continuous", 0.0, { 0, 24000, 48000 } },
        { "jitter back", -0.05, { 0, 24000, 49200 } },   // beat 1 is not played twice
        { "jitter ahead", 0.05, { 0, 24000, 46800 } },
        { "jump back", -0.5, { 0, 24000, 36000 } },      // beat 1 again, from beat 0.52
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZembritProcessor q;
        clearPatterns (q);
        zbtest::giveClick (q, 0);
        q.activeSteps[0] = 0x11111111u;
        ProcessorRunner host (q, 48000.0, 480);
        host.beforeBlock = [&] (juce::int64 first, int)
        {
            if (first == 24480)
                host.playHead.ppq += c.jump;
        };
        const auto out = host.render (60000, 480);
        EXPECT_EQ (hitSamples (out), c.expected);
        EXPECT_EQ (q.triggerCounts[0].load(), (int) c.expected.size());
    }
}

TEST_F (ClockTransport, AHostLoopPlaysItsHitsOnEveryPass)
{
    giveClick (0);
    setSteps (0, 0x11111111u);
    auto& r = start (480);
    r.beforeBlock = [&] (juce::int64, int)
    {
        // Back to the loop start, on the 1/1920-beat grid hosts report positions on.
        if (r.playHead.ppq >= 2.0 - 1e-9)
            r.playHead.ppq = std::round ((r.playHead.ppq - 2.0) * 1920.0) / 1920.0;
    };
    const auto out = r.render (6 * 24000, 480);
    EXPECT_EQ (hits (out), (std::vector<int> { 0, 24000, 48000, 72000, 96000, 120000 }));
}

TEST_F (ClockTransport, AStartBeforeBeatZeroPlaysThePassBeforeIt)
{
    // A five-step pattern: sixteenth -1 is step 4 of pass -1.
    giveClick (0);
    p.patternLengths[0] = 5;
    setSteps (0, 1u | 1u << 4);
    auto& r = start (480);
    r.playHead.ppq = -0.3;

    // Beat -0.25, counted from beat -0.3.
    EXPECT_EQ (hitSamples (r.render (4800, 480)), (std::vector<int> { 1200 }));
    EXPECT_EQ (p.playingSteps[0].load(), 4);
    EXPECT_EQ (p.loopIndices[0].load(), -1);
    EXPECT_EQ (p.currentSixteenth, 31); // floor (4 x -0.12) mod 32

    // Beat 0, beat 1 (step 4 of pass 0) and beat 1.25 (step 0 of pass 1).
    EXPECT_EQ (hitSamples (r.render (36000, 480)), (std::vector<int> { 7200 - 4800, 31200 - 4800, 37200 - 4800 }));
    EXPECT_EQ (p.loopIndices[0].load(), 1);
}

TEST_F (ClockTransport, PublishesThePlayStateForTheEditor)
{
    giveClick (0);
    setSteps (0, 1u | 1u << 5);
    setGlobal ("shuffle", 0.5f);
    auto& r = start (480);
    r.playHead.bpm = 123.456;

    EXPECT_EQ (p.tempoTimes100.load(), 12000);
    r.render (4800, 480);
    EXPECT_EQ (p.tempoTimes100.load(), 12346);
    EXPECT_TRUE (p.transportPlaying.load());
    const double spb = 60.0 / 123.456 * 48000.0;
    EXPECT_NEAR (p.playPositionBeats.load(), 4320.0 / spb, 1e-9);
    EXPECT_DOUBLE_EQ (p.publishedShuffle.load(), 0.5);
    EXPECT_EQ (p.playingSteps[0].load(), 0);
    EXPECT_EQ (p.loopIndices[0].load(), 0);
    EXPECT_EQ (p.currentSixteenth, 0);
    EXPECT_EQ (p.playingSteps[1].load(), 0); // every slot walks its pattern, active or not

    // A jump two passes on, to just before step 5 (shuffled by 1/16 beat).
    r.playHead.ppq = 8.0 + 1.25 + 0.0625 - 0.0001;
    r.render (480, 480);
    EXPECT_EQ (p.playingSteps[0].load(), 5);
    EXPECT_EQ (p.loopIndices[0].load(), 1);
    EXPECT_EQ (p.triggerCounts[0].load(), 2);

    // Playing without a tempo: the sequencer stays as it is, the tempo is kept.
    r.playHead.bpm = 0.0;
    r.render (480, 480);
    EXPECT_EQ (p.playingSteps[0].load(), 5);
    EXPECT_TRUE (p.transportPlaying.load());
    EXPECT_EQ (p.tempoTimes100.load(), 12346);

    // No position at all counts as stopped.
    r.playHead.hasPosition = false;
    r.render (480, 480);
    EXPECT_FALSE (p.transportPlaying.load());
    EXPECT_EQ (p.playingSteps[0].load(), -1);
    EXPECT_EQ (p.loopIndices[0].load(), -1);
    EXPECT_EQ (p.looperSteps[0].load(), -1);
    EXPECT_EQ (p.currentSixteenth, -1);
    EXPECT_EQ (p.tempoTimes100.load(), 12346);
}

//==============================================================================
namespace
{
/** A long 1 kHz tone on slot 0, played by step 0 (and step 1 when asked). */
void configureTone (ZembritProcessor& q, juce::uint32 steps = 1u)
{
    clearPatterns (q);
    publishLoadedBuffer (q, 0, sineBuffer (48000, 1000.0));
    q.activeSteps[0] = steps;
}
} // namespace

TEST_F (ClockMute, MuteAndSoloSwitchOnTheNextSixteenthWhilePlayingAndAtOnceWhileStopped)
{
    struct Case
    {
        const char* name;
        bool playing;
        const char* parameter;
        int parameterSlot;
        int switchAt;
    };
    const Case cases[] {
        { "mute while playing", true, "mute", 0, 6000 },   // pressed at beat 0.1
        { "solo while playing", true, "solo", 1, 6000 },
        { "mute while stopped", false, "mute", 0, 2400 },
    };
    constexpr int ramp = 144; // 3 ms

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto render = [&] (bool press)
        {
            ZembritProcessor q;
            configureTone (q);
            ProcessorRunner host (q, 48000.0, 480);
            host.playHead.playing = c.playing;
            host.beforeBlock = [&] (juce::int64 first, int)
            {
                if (first == 0 && ! c.playing)
                    q.hitRequest = 0;
                if (first == 2400 && press)
                    setParameter (q, zembrit::slotParamId (c.parameter, c.parameterSlot), 1.0f);
            };
            return host.render (9600, 480);
        };
        const auto reference = render (false);
        const auto out = render (true);

        ASSERT_GT (peak (reference, c.switchAt, 2000), 0.05f);
        for (int i = 0; i < c.switchAt; ++i)
            ASSERT_EQ (out.getSample (0, i), reference.getSample (0, i)) << i;
        for (int k = 0; k < ramp; ++k)
            ASSERT_NEAR (out.getSample (0, c.switchAt + k), reference.getSample (0, c.switchAt + k) * (1.0f - (k + 1) / (float) ramp), 1e-6f) << k;
        EXPECT_EQ (peak (out, c.switchAt + ramp, 9600), 0.0f);
    }
}

TEST_F (ClockMute, AnUnmutedSlotStartsAgainWithTheHitOnTheSwitch)
{
    configureTone (p, 1u | 1u << 1);
    set ("mute", 0, 1.0f);
    auto& r = start (480);
    r.beforeBlock = [&] (juce::int64 first, int)
    {
        if (first == 2400)
            set ("mute", 0, 0.0f);
    };
    const auto out = r.render (9600, 480);
    // The hit at beat 0 was silenced for good; the one at the switch plays.
    EXPECT_EQ (hits (out), (std::vector<int> { 6000 }));
    EXPECT_EQ (p.triggerCounts[0].load(), 1);
}

//==============================================================================
TEST_F (ClockStop, StoppingEndsLoopsAndFlowingSlicesAndLetsOtherSoundsPlayOut)
{
    struct Case
    {
        const char* name;
        bool loop, slices;
        int stopAt;
        int soundEnd;  // where the sound ends after the stop
    };
    const Case cases[] {
        { "one shot plays out", false, false, 9600, 48000 },
        { "loop released", true, false, 9600, 9600 + 240 },
        { "flowing slice cut back to its end", false, true, 9600, 24000 + 32 },
        { "flowing slice past its end fades", false, true, 28800, 28800 + 7200 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZembritProcessor q;
        clearPatterns (q);
        setParameter (q, zembrit::slotParamId ("hpCutoff", 0), 2000.0f);
        publishLoadedBuffer (q, 0, sineBuffer (48000, 5000.0));
        q.activeSteps[0] = 1u;
        if (c.loop)
        {
            setParameter (q, zembrit::slotParamId ("loopOn", 0), 1.0f);
            setParameter (q, zembrit::slotParamId ("loopStart", 0), 0.25f);
            setParameter (q, zembrit::slotParamId ("loopEnd", 0), 0.75f);
        }
        if (c.slices)
        {
            // Two slices; the next step is empty, so slice 0 flows on into slice 1.
            setParameter (q, zembrit::slotParamId ("sliceMode", 0), 1.0f);
            setParameter (q, zembrit::slotParamId ("mono", 0), 1.0f);
            q.slotSlices[0].count = 2;
            q.slotSlices[0].positions[1] = 0.5f;
        }

        ProcessorRunner host (q, 48000.0, 480);
        host.beforeBlock = [&] (juce::int64 first, int)
        {
            if (first == c.stopAt)
                host.playHead.playing = false;
        };
        const auto out = host.render (60000, 480);
        EXPECT_GT (peak (out, c.stopAt, 200), 0.05f);
        EXPECT_GE (lastSound (out), c.soundEnd - 200);
        EXPECT_LT (lastSound (out), c.soundEnd + 1000);
    }
}

//==============================================================================
TEST (ClockFunctions, CycleWordsMatchTheirPasses)
{
    struct Case
    {
        juce::int32 cycle;
        juce::int64 pass;
        bool matches;
    };
    constexpr int shift = zembrit::cycleCountShift;
    const Case cases[] {
        { 0, 0, true }, { 0, -7, true },
        { (1 << shift) | 0, 3, true },                          // one pass: always
        { (4 << shift) | 0b0101, 0, true }, { (4 << shift) | 0b0101, 1, false },
        { (4 << shift) | 0b0101, 2, true }, { (4 << shift) | 0b0101, 7, false },
        { (4 << shift) | 0b0101, -1, false }, { (4 << shift) | 0b0101, -2, true },
        { (3 << shift) | 0b001, -1, false }, { (3 << shift) | 0b001, -3, true },
        { (12 << shift) | 0b1000'0001, 7, true }, { (12 << shift) | 0b1000'0001, 8, true },
        { (12 << shift) | 0b1000'0001, 9, false },              // above 8 counts as 8
        { zembrit::cycleAutomationBit | (2 << shift) | 0b10, 0, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stepCycleMatches (c.cycle, c.pass), c.matches) << c.cycle << " pass " << c.pass;
}

TEST (ClockFunctions, LoopBarsComeFromTheSliceRecordOrTheTempo)
{
    struct Case
    {
        int recordedBars;
        double seconds, bpm;
        int bars;
    };
    const Case cases[] {
        { 0, 2.0, 120.0, 1 },
        { 0, 7.0, 120.0, 4 },    // 3.5 bars: log2 1.81 gives 2^2
        { 0, 1.4, 120.0, 1 },    // less than a bar counts as one
        { 0, 4.0, 90.0, 2 },     // 1.5 bars
        { 0, 30.0, 120.0, 8 },   // at most 8
        { 0, 2.0, 0.0, 1 },      // no tempo: 120
        { 0, 8.0, 1.0, 4 },
        { 2, 30.0, 120.0, 2 },   // the record's own count
    };
    for (const auto& c : cases)
    {
        SlotSlices slices;
        slices.bars = c.recordedBars;
        EXPECT_EQ (sampleLoopBars (slices, c.seconds, c.bpm), c.bars) << c.seconds << " s at " << c.bpm;
    }
}

TEST (ClockFunctions, GrooveMovesASlicedStepTowardItsSlicesTiming)
{
    ZembritProcessor p;
    constexpr int s = 6;
    auto buffer = constantBuffer (96000, 0.5f); // two seconds: one bar at 120 bpm, 16 sixteenths
    auto& slices = p.slotSlices[s];
    slices.groove = 0.5f;
    slices.count = 4;
    // Slices 4.1, 7.8 and 12 sixteenths into the bar.
    const float positions[4] { 0.0f, 4.1f / 16.0f, 7.8f / 16.0f, 12.0f / 16.0f };
    for (int i = 0; i < 4; ++i)
        slices.positions[i] = positions[i];
    p.activeSteps[s] = 0xffffffffu;

    struct Case
    {
        int step;
        double offset;
    };
    const Case unweighted[] {
        { 4, 0.05 }, { 8, -0.1 }, { 12, 0.0 }, { 20, 0.05 }, // step 20 is step 4 of the second bar
        { 6, 0.0 },                                          // no slice on it or its beat position
        { -1, 0.0 },
    };
    for (const auto& c : unweighted)
        EXPECT_NEAR (sliceGrooveOffset (p, s, c.step, buffer.get(), 120.0), c.offset, 1e-6) << c.step;

    // With strengths, a weak slice (below 0.35) gives way to the weighted mean of the slices on
    // the same beat position, unless the step plays it by its slice lock.
    const float strengths[4] { 1.0f, 0.2f, 1.0f, 1.0f };
    for (int i = 0; i < 4; ++i)
        slices.strength[i] = strengths[i];
    slices.strengthCount = 4;
    const double mean = (0.1 * 0.04 - 0.2) / 3.04;
    EXPECT_NEAR (sliceGrooveOffset (p, s, 4, buffer.get(), 120.0), 0.5 * mean, 1e-6);
    p.stepLocks[(int) StepLockKind::slice][s][4] = 1.0f;
    EXPECT_NEAR (sliceGrooveOffset (p, s, 4, buffer.get(), 120.0), 0.05, 1e-6);

    slices.groove = 0.0f;
    EXPECT_EQ (sliceGrooveOffset (p, s, 8, buffer.get(), 120.0), 0.0);
}

TEST (ClockFunctions, StepsPlayOnPassesByTheirCycleOrTheirAutomation)
{
    ZembritProcessor p;
    p.activeSteps[1] = 1u << 3;
    p.stepCycles[1][3] = (2 << zembrit::cycleCountShift) | 0b01;
    EXPECT_TRUE (stepPlaysOnPass (p, 1, 3, 0));
    EXPECT_FALSE (stepPlaysOnPass (p, 1, 3, 1));
    EXPECT_FALSE (stepPlaysOnPass (p, 1, 4, 0)); // inactive
    p.stepCycles[1][3] = p.stepCycles[1][3].load() | zembrit::cycleAutomationBit;
    EXPECT_TRUE (stepPlaysOnPass (p, 1, 3, 1));

    p.stepLocks[(int) StepLockKind::slice][1][3] = 2.5f;
    EXPECT_EQ (stepSliceLock (p, 1, 3), 2); // half to even
    p.stepLocks[(int) StepLockKind::slice][1][3] = 3.5f;
    EXPECT_EQ (stepSliceLock (p, 1, 3), 4);
    EXPECT_EQ (stepSliceLock (p, 1, 5), 0);
}
