// From the slot sums to the host's output: the kick side chain, broken voice output and a broken
// track filter, the analyser feed, the master volume and the previews that follow it, and the
// output peak meter.
#include "ClockTestHelpers.h"
#include "EngineTestSignals.h"
#include "engine/EngineMath.h"

#include <cmath>

using namespace zbtest;

namespace
{
float decibels (float gain) { return 20.0f * std::log10 (gain); }

/** Slot 0 (the kick) and slot 2, each a 1 kHz tone hit at step 0 when given; one slot ducks
    with amount sc. Renders the first sixteenth (6,000 samples at 120 bpm). */
juce::AudioBuffer<float> renderTones (bool kick, bool other, bool kickMuted, int duckingSlot, float sc)
{
    ZembritProcessor p;
    clearPatterns (p);
    if (kick)
        publishLoadedBuffer (p, 0, sineBuffer (48000, 1000.0));
    if (other)
        publishLoadedBuffer (p, 2, sineBuffer (48000, 1000.0));
    p.activeSteps[0] = kick ? 1u : 0u;
    p.activeSteps[2] = other ? 1u : 0u;
    p.driveBlocks[(size_t) duckingSlot].sidechain = sc;
    ProcessorRunner runner (p, 48000.0, 512);
    // Muted from the second block; the switch waits for the next sixteenth (sample 6,000),
    // and the kick's voices run to the end of the block in which its ramp reaches 0.
    if (kickMuted)
        runner.beforeBlock = [&p] (juce::int64 first, int) {
            if (first == 512)
                setParameter (p, zembrit::slotParamId ("mute", 0), 1.0f);
        };
    return runner.render (6400, 128);
}

/** The left peak over the first sixteenth after the voices' start ramps. */
float firstSixteenthPeak (const juce::AudioBuffer<float>& out) { return peak (out, 1000, 5000); }
} // namespace

TEST (MixingRoadSideChain, DucksByTheLevelOverItsThreshold)
{
    struct Case
    {
        float amount;
        float expectedDb; // at a kick envelope of -11.5 dB
    };
    // Threshold -3 - 37 x sc; 0.95 dB of reduction per dB over it.
    const Case cases[] { { 0.5f, -9.5f }, { 1.0f, -0.95f * 28.5f }, { 0.2f, 0.0f }, { 0.001f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        ZembritProcessor p;
        p.prepareToPlay (48000.0, 256);
        p.sidechainSource.setSize (2, 256, false, false, true);
        p.kickEnvelopeDb.setSize (1, 256, false, false, true);
        p.slotSum.setSize (2, 256, false, false, true);

        // A kick that has held its level: the follower sits on it.
        const float kick = std::pow (10.0f, -11.5f / 20.0f);
        p.kickFollower.state = kick;
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::FloatVectorOperations::fill (p.sidechainSource.getWritePointer (ch), kick, 256);
            juce::FloatVectorOperations::fill (p.slotSum.getWritePointer (ch), 1.0f, 256);
        }
        p.computeKickEnvelope (256);
        EXPECT_NEAR (p.kickEnvelopeDb.getSample (0, 255), -11.5f, 1.0e-3f);

        p.driveBlocks[3].sidechain = c.amount;
        p.applySidechainDucking (3, 256);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (decibels (p.slotSum.getSample (ch, 200)), c.expectedDb, 1.0e-3f);
    }
}

TEST (MixingRoadSideChain, DuckingGainFollowsTheDecibelLawAtEverySample)
{
    // Kick envelopes from below the threshold to far above it, an odd count for the last
    // sample; every gain as 10^(-0.95 over / 20) to float precision.
    constexpr int n = 257;
    ZembritProcessor p;
    p.prepareToPlay (48000.0, n);
    p.kickEnvelopeDb.setSize (1, n, false, false, true);
    p.slotSum.setSize (2, n, false, false, true);
    p.slotSum.clear();
    for (int i = 0; i < n; ++i)
    {
        p.kickEnvelopeDb.setSample (0, i, -40.0f + 0.19f * (float) i);
        p.slotSum.setSample (0, i, 1.0f);
        p.slotSum.setSample (1, i, -0.5f);
    }
    p.driveBlocks[4].sidechain = 0.6f;
    p.applySidechainDucking (4, n);

    const float threshold = -3.0f - 37.0f * 0.6f;
    for (int i = 0; i < n; ++i)
    {
        const float over = p.kickEnvelopeDb.getSample (0, i) - threshold;
        const float g = over > 0.0f ? (float) std::pow (10.0, -0.95 * (double) over / 20.0) : 1.0f;
        EXPECT_NEAR (p.slotSum.getSample (0, i), g, 1.0e-6f * g) << i;
        EXPECT_NEAR (p.slotSum.getSample (1, i), -0.5f * g, 1.0e-6f * g) << i;
    }
}

TEST (MixingRoadSideChain, SlotsDuckingAlikeGetTheBitsOfDuckingInPlace)
{
    // Slots by one amount share the block's gains; another amount, or a new envelope, must not
    // reuse them. Each slot's result against ducking its own copy in place.
    constexpr int n = 131;
    ZembritProcessor p;
    p.prepareToPlay (48000.0, n);
    p.sidechainSource.setSize (2, n, false, false, true);
    p.slotSum.setSize (2, n, false, false, true);
    const auto source = enginetest::noise (n, 21);

    const struct { int slot; float amount; bool newKick; } cases[] {
        { 1, 0.5f, true }, { 2, 0.5f, false }, { 3, 0.9f, false }, { 4, 0.5f, false }, { 5, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        if (c.newKick)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    p.sidechainSource.setSample (ch, i, (c.slot == 1 ? 0.9f : 0.3f) * source[(size_t) i]);
            p.computeKickEnvelope (n);
        }

        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = 1.0f - 0.01f * (float) i;
            right[(size_t) i] = -0.5f * left[(size_t) i];
            p.slotSum.setSample (0, i, left[(size_t) i]);
            p.slotSum.setSample (1, i, right[(size_t) i]);
        }
        p.driveBlocks[(size_t) c.slot].sidechain = c.amount;
        p.applySidechainDucking (c.slot, n);
        zembrit::duckUnderKick (left.data(), right.data(), p.kickEnvelopeDb.getReadPointer (0), n,
                                -3.0f - 37.0f * c.amount);

        int differing = 0, ducked = 0;
        for (int i = 0; i < n; ++i)
        {
            differing += (p.slotSum.getSample (0, i) != left[(size_t) i] || p.slotSum.getSample (1, i) != right[(size_t) i]) ? 1 : 0;
            ducked += left[(size_t) i] != 1.0f - 0.01f * (float) i ? 1 : 0;
        }
        EXPECT_EQ (differing, 0);
        EXPECT_GT (ducked, 0);
    }
}

TEST (MixingRoadSideChain, FollowerCoefficientsAfterPreparation)
{
    ZembritProcessor p;
    p.kickFollower.state = 0.7;
    p.prepareToPlay (48000.0, 512);
    EXPECT_NEAR (p.kickFollower.attack, 1.0 - std::exp (-1.0 / 24.0), 1.0e-12);
    EXPECT_NEAR (p.kickFollower.attack, 0.0408, 1.0e-4);
    EXPECT_NEAR (p.kickFollower.release, 0.000417, 1.0e-6);
    EXPECT_EQ (p.kickFollower.state, 0.0);
    EXPECT_EQ (p.looperRings[0].getNumSamples(), 192000);
}

TEST (MixingRoadSideChain, AMutedKickStillDucksButNeverItself)
{
    // The kick is ramped out over 3 ms from sample 6,000: after that the output is slot 2
    // alone, while the kick's voices still run to the end of the block.
    const float plain = peak (renderTones (true, true, true, 2, 0.0f), 6200, 200);
    const float ducked = peak (renderTones (true, true, true, 2, 1.0f), 6200, 200);
    EXPECT_GT (plain, 0.1f);
    EXPECT_LT (plain, 0.3f); // one tone, not two
    // The kick's tone sits about 34 dB over the threshold of amount 1.
    EXPECT_LT (ducked, plain * 0.1f);
    EXPECT_GT (ducked, 0.0f);

    const auto kickAlone = renderTones (true, false, false, 0, 0.0f);
    const auto kickDucking = renderTones (true, false, false, 0, 1.0f);
    EXPECT_GT (firstSixteenthPeak (kickAlone), 0.1f);
    for (int i = 0; i < kickAlone.getNumSamples(); ++i)
        ASSERT_EQ (kickDucking.getSample (0, i), kickAlone.getSample (0, i)) << i;
}

TEST (MixingRoadSafety, BrokenVoiceSamplesBecomeSilence)
{
    ZembritProcessor p;
    clearPatterns (p);
    auto set = [&] (const char* id, int slot, float v) { setParameter (p, zembrit::slotParamId (id, slot), v); };
    // A tone with runaway samples and NaNs scattered through it.
    publishLoadedBuffer (p, 2, makeBuffer (1, 48000, 48000.0, [] (int, int i) {
        if (i % 97 == 0)
            return std::numeric_limits<float>::quiet_NaN();
        if (i % 89 == 0)
            return i % 2 == 0 ? 100.0f : -1.0e30f;
        return 0.5f * (float) std::sin (i * 0.13);
    }));
    p.activeSteps[2] = 1u;
    set ("delay", 2, 0.5f);
    set ("reverb", 2, 0.5f);
    ProcessorRunner runner (p, 48000.0, 512);
    const auto out = runner.render (24000, 512);

    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << i;
            largest = juce::jmax (largest, std::abs (out.getSample (ch, i)));
        }
    EXPECT_GT (largest, 0.05f);
    EXPECT_LT (largest, 2.0f);
}

namespace
{
/** A one-second 1 kHz tone on slot 2, hit by its first step; every other slot is empty. */
void playLongToneOnSlotTwo (ZembritProcessor& p)
{
    clearPatterns (p);
    publishLoadedBuffer (p, 2, sineBuffer (48000, 1000.0));
    p.activeSteps[2] = 1u;
}
} // namespace

TEST (MixingRoadSafety, ABrokenTrackFilterSilencesItsSlotForOneBlockWhileItsVoicesPlayOn)
{
    constexpr int block = 512, brokenAt = 2 * block, length = 8 * block;

    // Broken: an infinite sample is pushed through the slot's track filter before the third
    // block. Reset by hand: the filter is prepared afresh after the third block instead, which
    // is where the broken run's own reset leaves it.
    auto render = [] (bool broken)
    {
        ZembritProcessor p;
        playLongToneOnSlotTwo (p);
        ProcessorRunner runner (p, 48000.0, block);
        runner.beforeBlock = [&p, broken] (juce::int64 first, int)
        {
            auto& filter = p.trackFilters[2];
            if (broken && first == brokenAt)
            {
                float l[] { std::numeric_limits<float>::infinity() }, r[] { 0.0f };
                applyTrackFilter (filter, l, r, 1, TrackFilterLockEvents {}, 20000.0f, 20.0f);
                ASSERT_FALSE (filter.hasFiniteState());
            }
            if (! broken && first == brokenAt + block)
                filter.prepare (20000.0f, 20.0f, 48000.0);
        };
        return runner.render (length, block);
    };
    const auto out = render (true);
    const auto reference = render (false);

    ASSERT_GT (peak (reference, brokenAt, block), 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const bool inBrokenBlock = i >= brokenAt && i < brokenAt + block;
            // Silent for exactly that block; before and after it the voice sounds where it
            // would have, so it went on playing through the silent block.
            ASSERT_NEAR (out.getSample (ch, i), inBrokenBlock ? 0.0f : reference.getSample (ch, i), 1e-6f)
                << "channel " << ch << " sample " << i;
        }
}

TEST (MixingRoadAnalyser, FollowsItsSourceAndKeepsTimeWhileThatSlotIsSilent)
{
    struct Case
    {
        const char* name;
        int source;
        bool sounding;
    };
    const Case cases[] {
        { "the sounding slot", 2, true },
        { "a slot without a sound", 5, false },
        { "the master", AnalyserRing::masterSource, true },
        { "nothing", AnalyserRing::noSource, false },
    };
    constexpr int length = 4096;
    constexpr float untouched = 0.7f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZembritProcessor p;
        playLongToneOnSlotTwo (p);
        p.analyserRing.source = c.source;
        for (auto& s : p.analyserRing.samples)
            s = untouched;
        ProcessorRunner runner (p, 48000.0, 512);
        runner.render (length, std::vector<int> { 512, 64, 300 });

        const auto& ring = p.analyserRing;
        const bool written = c.source != AnalyserRing::noSource;
        EXPECT_EQ (ring.writeIndex.load(), written ? length : 0);
        float largest = 0.0f;
        for (int i = 0; i < length; ++i)
            largest = juce::jmax (largest, std::abs (ring.samples[i].load()));
        if (! written)
            EXPECT_EQ (largest, untouched);
        else if (c.sounding)
            EXPECT_GT (largest, 0.05f);
        else
            EXPECT_EQ (largest, 0.0f);
        for (int i = length; i < AnalyserRing::size; ++i)
            ASSERT_EQ (ring.samples[i].load(), untouched) << i;
    }
}

//==============================================================================
namespace
{
/** One processor with a 1 kHz tone on slot 2 or as a preview, master settings applied before
    preparation; renders 12,000 samples in 256-sample blocks. */
juce::AudioBuffer<float> renderMaster (float volumeDb, bool preview, bool busy, bool transportPlaying = true)
{
    ZembritProcessor p;
    clearPatterns (p);
    setParameter (p, "masterVolume", volumeDb);
    if (busy)
    {
        setParameter (p, "compOn", 1.0f);
        setParameter (p, "comp", 1.0f);
        setParameter (p, "masterFdbk", 0.9f);
        setParameter (p, "masterDrive", 0.8f);
    }
    if (preview)
        p.setPreviewBuffer (makeBuffer (1, 2000, 48000.0, [] (int, int i) { return 0.5f * (float) std::sin (i * 0.13); }));
    else
    {
        publishLoadedBuffer (p, 2, sineBuffer (2000, 1000.0));
        p.activeSteps[2] = 1u;
    }

    ProcessorRunner runner (p, 48000.0, 256);
    runner.playHead.playing = transportPlaying;
    return runner.render (12000, 256);
}
} // namespace

TEST (MixingRoadMaster, VolumeScalesTheBusAndStartsWithoutARamp)
{
    for (bool busy : { false, true })
    {
        SCOPED_TRACE (busy);
        const auto unity = renderMaster (0.0f, false, busy);
        const auto quiet = renderMaster (-20.0f, false, busy);
        EXPECT_GT (unity.getMagnitude (0, 0, 12000), 0.1f);
        for (int i = 0; i < 12000; ++i)
            ASSERT_NEAR (quiet.getSample (0, i), 0.1f * unity.getSample (0, i), 1.0e-6f) << i;
    }

    ZembritProcessor p;
    setParameter (p, "masterVolume", -20.0f);
    p.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (p.masterGainSmoother.isSmoothing());
    EXPECT_NEAR (p.masterGainSmoother.getCurrentValue(), 0.1f, 1.0e-6f);
}

TEST (MixingRoadMaster, AVolumeChangeRampsOverTwentyMilliseconds)
{
    ZembritProcessor p;
    clearPatterns (p);
    ProcessorRunner runner (p, 48000.0, 2048);
    runner.render (512, 512);
    setParameter (p, "masterVolume", -20.0f);
    runner.render (2048, 2048);
    // floor (0.02 x 48,000) = 960 samples from 1 to 0.1.
    EXPECT_NEAR (p.masterGainRamp[479], 1.0f - 0.9f * 480.0f / 960.0f, 1.0e-4f);
    EXPECT_NEAR (p.masterGainRamp[959], 0.1f, 1.0e-5f);
    EXPECT_NEAR (p.masterGainRamp[2047], 0.1f, 1.0e-6f);
}

TEST (MixingRoadMaster, PreviewsFollowTheVolumeButBypassCompressorAndFeedback)
{
    for (bool playing : { false, true })
    {
        SCOPED_TRACE (playing);
        const auto plain = renderMaster (0.0f, true, false, playing);
        const auto busyQuiet = renderMaster (-20.0f, true, true, playing);
        EXPECT_GT (plain.getMagnitude (0, 0, 2000), 0.3f);
        for (int i = 0; i < 12000; ++i)
            ASSERT_NEAR (busyQuiet.getSample (0, i), 0.1f * plain.getSample (0, i), 1.0e-6f) << i;
        // Nothing of the preview comes back from the feedback stage once it has ended.
        // (The drive stage idles around 1e-11 on silence.)
        EXPECT_LT (busyQuiet.getMagnitude (0, 2100, 9900), 1.0e-9f);
    }

    // The same sound through a slot does come back from the feedback stage.
    const auto slot = renderMaster (0.0f, false, true);
    EXPECT_GT (slot.getMagnitude (0, 4000, 8000), 1.0e-3f);
}

TEST (MixingRoadMaster, ThePeakMeterHoldsTheBlockPeakAndDecaysByEPerThreeTenths)
{
    ZembritProcessor p;
    clearPatterns (p);
    ProcessorRunner runner (p, 48000.0, 480);
    runner.render (480, 480);
    EXPECT_EQ (p.outputPeak.load(), 0.0f);

    p.outputPeak = 0.8f;
    runner.render (14400, 480); // 0.3 s of silence
    EXPECT_NEAR (p.outputPeak.load(), 0.8f * std::exp (-1.0f), 1.0e-4f);

    p.setPreviewBuffer (constantBuffer (4800, 0.5f));
    const auto out = runner.render (480, 480);
    EXPECT_NEAR (p.outputPeak.load(), out.getMagnitude (0, 480), 1.0e-6f);
    EXPECT_GT (p.outputPeak.load(), 0.3f);
}

TEST (MixingRoadMaster, TheWholeMasterBusRunsWithoutAllocating)
{
    ZembritProcessor p;
    clearPatterns (p);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        publishLoadedBuffer (p, s, sineBuffer (9000, 200.0 + 100.0 * s));
        p.activeSteps[(size_t) s] = 0xffffffffu;
        p.driveBlocks[(size_t) s].sidechain = 0.5f;
    }
    setParameter (p, "compOn", 1.0f);
    setParameter (p, "comp", 0.8f);
    setParameter (p, "masterFdbk", 0.6f);
    setParameter (p, "masterDrive", 0.6f);
    setParameter (p, "masterVolume", -6.0f);
    p.analyserRing.source = 8;
    p.setPreviewBuffer (constantBuffer (48000, 0.2f));

    ProcessorRunner runner (p, 48000.0, 512);
    runner.render (12000, 512); // takes the buffers and the preview
    runner.guardAllocations = true;
    setParameter (p, "masterVolume", -12.0f); // a volume ramp inside the guarded blocks
    const auto out = runner.render (48000, std::vector<int> { 512, 64, 1, 300 });
    runner.guardAllocations = false;
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.05f);
    EXPECT_GT (p.outputPeak.load(), 0.0f);
}

TEST (MixingRoadMaster, TheEqualiserIsAtFullStrengthInTheFirstBlockAfterPrepare)
{
    // A 1 kHz tone through a master low-pass at 100 Hz (24 dB an octave, about -80 dB at the
    // tone): from the first block on, only the tone's onset gets through.
    auto firstBlock = [] (bool lowPass)
    {
        ZembritProcessor p;
        clearPatterns (p);
        publishLoadedBuffer (p, 2, sineBuffer (48000, 1000.0));
        p.activeSteps[2] = 1u;
        if (lowPass)
            setParameter (p, "masterEqLp", 100.0f);
        ProcessorRunner runner (p, 48000.0, 512);
        return runner.render (512, 512);
    };

    const auto open = firstBlock (false);
    const auto filtered = firstBlock (true);
    ASSERT_GT (peak (open, 128, 384), 0.1f);
    EXPECT_LT (peak (filtered, 128, 384), 0.01f * peak (open, 128, 384));
}
