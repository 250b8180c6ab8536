/*
 * Tests how a sampler slot's voice turns settings and a trigger into audio. The curve and envelope
 * tests call their functions directly; the others apply settings, build a synthetic buffer, start
 * a voice, render it and measure the output. The buffer decides what can be measured: a ramp shows
 * the read position and speed, a constant shows gain and length, and a sine shows jumps and pitch.
 * Settings made through set and p stay in force for the rest of a test, so the order of its
 * sections matters and later ones reset what they don't want.
 */
#include "engine/EngineTestHelpers.h"

#include <cmath>

namespace
{
using namespace zbtest;
// Square root of one half, the gain of a mono buffer on either side at centre pan. Tests divide
// the output by it to get back to buffer values.
constexpr float monoCentre = 0.70710677f;
constexpr float tight = 1.0e-4f;

//==============================================================================
TEST (VoiceCurves, AttackDecayAndTrimFollowTheirCurves)
{
    // Seconds (R = 1).
    EXPECT_EQ (attackLengthSamples (0.0, 1.0), 0.0);
    // A negative attack counts as no attack, not as a very short one.
    EXPECT_EQ (attackLengthSamples (-0.2, 1.0), 0.0);
    // The curve is 0.0015 * (2 / 0.0015)^attack seconds, so the smallest attack above zero jumps
    // straight to 1.5 ms. An attack of 1 gives 2 s, which is 96000 samples at 48 kHz.
    EXPECT_NEAR (attackLengthSamples (1.0e-9, 1.0), 0.0015, 1.0e-6);
    EXPECT_NEAR (attackLengthSamples (0.5, 1.0), std::sqrt (0.0015 * 2.0), 1.0e-9);
    EXPECT_NEAR (attackLengthSamples (1.0, 48000.0), 96000.0, 1.0e-6);

    EXPECT_EQ (voiceAttackGain (0.0, 100.0), 0.0);
    // The gain is (e^(3x) - 1) / (e^3 - 1) for the fraction x of the attack. Half way that is 3.48
    // / 19.09, about 0.182, so the rise is slow at first and steep at the end.
    EXPECT_NEAR (voiceAttackGain (50.0, 100.0), (std::exp (1.5) - 1.0) / (std::exp (3.0) - 1.0), 1.0e-12);
    EXPECT_EQ (voiceAttackGain (100.0, 100.0), 1.0);
    // With a zero length the gain must be full at once instead of dividing by the length.
    EXPECT_EQ (voiceAttackGain (5.0, 0.0), 1.0);

    EXPECT_NEAR (decayTimeConstant (0.0, 48000.0), 480.0, 1.0e-9); // 10 ms
    EXPECT_EQ (decayTimeConstant (0.9995, 48000.0), 0.0);          // above 0.999: no decay
    EXPECT_EQ (decayTimeConstant (1.0, 48000.0), 0.0);
    EXPECT_GT (decayTimeConstant (0.99, 1.0), decayTimeConstant (0.5, 1.0));
    // Just under the cutoff the time constant is still finite and below 2 s, so reaching "no
    // decay" is a jump and not a gradual approach.
    EXPECT_LT (decayTimeConstant (0.998, 1.0), 2.0);

    EXPECT_EQ (decayFadeLength (0.0, 1000.0), 1000.0);
    EXPECT_EQ (decayFadeLength (1.0, 1000.0), 0.0);
    EXPECT_EQ (decayFadeLength (0.3, 0.0), 0.0);
    // The fade takes the whole range at decay 0, nothing at decay 1, and about 683 of 1000 samples
    // at 0.5.
    EXPECT_NEAR (decayFadeLength (0.5, 1000.0), 1000.0 * std::pow (0.5, 0.55), 1.0e-9);

    struct Trim { int n; double a, b; int start, end; };
    // The start is rounded down and the end up, then both are held so that at least one sample
    // remains. For 0.255 and 0.5 of 100 samples that gives 25 and 50; a start of 1.0 is pulled
    // back to 99.
    const Trim trims[] {
        { 100, 0.0, 1.0, 0, 100 },
        { 100, 0.255, 0.5, 25, 50 },
        { 100, 0.2501, 0.2502, 25, 26 },  // ceil
        { 100, 1.0, 1.0, 99, 100 },       // never empty
        { 100, 0.5, 0.2, 50, 51 },        // end before start
        { 1, 0.7, 0.1, 0, 1 },
    };
    for (const auto& t : trims)
    {
        const auto r = trimRange (t.n, t.a, t.b);
        EXPECT_EQ (r.start, t.start) << t.n << " " << t.a << " " << t.b;
        EXPECT_EQ (r.end, t.end) << t.n << " " << t.a << " " << t.b;
    }
}

TEST (VoiceCurves, EnvelopeLookupFollowsItsCursorAndHoldsTheEnds)
{
    SlotEnvelope source;
    source.reset (0.0f);
    // Writes the points to the shared source and returns a fresh copy of it. Since seen starts at
    // 0 on each call, the changes counted so far are new to the copy, and afterwards seen has to
    // match the source's counter.
    auto copyOf = [&source] (std::initializer_list<std::pair<float, float>> points)
    {
        zbtest::setEnvelopePoints (source, points);

        VoiceEnvelope copy;
        juce::int32 seen = 0;
        syncSlotEnvelope (copy, source, seen, 0.0f);
        EXPECT_EQ (seen, source.changeCounter.get());
        return copy;
    };

    // The first point lies at 0.1, not 0, so positions before it have to hold its value. The
    // points are unevenly spaced, which shows that values are interpolated by position and not by
    // index.
    auto e = copyOf ({ { 0.1f, 0.0f }, { 0.5f, 1.0f }, { 1.0f, 0.5f } });
    EXPECT_FALSE (e.flat);

    // One cursor through forward and backward steps, as a looping or reversed voice moves.
    struct Look { double position; float value; };
    // Values between points are linear: 0.3 is half way from 0.1 to 0.5 and gives 0.5, and 0.75 is
    // half way from 1.0 down to 0.5 and gives 0.75. The order counts, because the cursor left by
    // one lookup is where the next one begins.
    const Look looks[] {
        { 0.0, 0.0f }, { 0.3, 0.5f }, { 0.75, 0.75f }, { 1.5, 0.5f }, { 0.2, 0.25f }, { 0.5, 1.0f }, { -1.0, 0.0f },
    };
    int cursor = 1;
    for (const auto& l : looks)
        EXPECT_NEAR (envelopeValueAt (e, l.position, cursor), l.value, 1.0e-6f) << l.position;

    int wild = 7; // a cursor out of range starts again
    EXPECT_NEAR (envelopeValueAt (e, 0.75, wild), 0.75f, 1.0e-6f);

    // Two points at the same place step at once.
    e = copyOf ({ { 0.1f, 0.0f }, { 0.1f, 1.0f }, { 1.0f, 0.5f } });
    cursor = 1;
    // Exactly on the doubled position the later point wins, so the value is 1 and not 0. From
    // there the line falls to 0.5, giving 0.75 at the middle, 0.55.
    EXPECT_NEAR (envelopeValueAt (e, 0.1, cursor), 1.0f, 1.0e-6f);
    EXPECT_NEAR (envelopeValueAt (e, 0.55, cursor), 0.75f, 1.0e-6f);

    // A disabled envelope is the flat default; a point count out of range is held to 2..32.
    source.enabled.exchange (false);
    // Switching an envelope on or off is also a change that the counter has to announce, or the
    // copy would keep its old state.
    source.changeCounter.increment();
    juce::int32 seen = 0;
    syncSlotEnvelope (e, source, seen, 1.0f);
    EXPECT_TRUE (e.flat);
    // The 1.0 is the default passed to the sync, not one of the stored points.
    EXPECT_EQ (envelopeValueAt (e, 0.3, cursor), 1.0f);
    source.enabled.exchange (true);
    source.pointCount.exchange (99);
    source.changeCounter.increment();
    syncSlotEnvelope (e, source, seen, 1.0f);
    EXPECT_EQ (e.pointCount, 32);
}

//==============================================================================
using Voices = EngineFixture;

// The read increment is bufferRate / 48000 * 2^((pitch - renderPitch + offset) / 12). A buffer
// already rendered 12 semitones up therefore plays at 1.0 with the knob at 12, and a 96 kHz buffer
// at -12 gives 2 * 0.5 = 1.
TEST_F (Voices, RateFollowsPitchBufferRateAndRenderedPitch)
{
    struct Case { double bufferRate; float pitch; float renderPitch; float offset; double increment; };
    const Case cases[] {
        { 48000.0, 0.0f, 0.0f, 0.0f, 1.0 },
        { 44100.0, 0.0f, 0.0f, 0.0f, 44100.0 / 48000.0 },
        { 48000.0, 12.0f, 0.0f, 0.0f, 2.0 },
        { 48000.0, 12.0f, 12.0f, 0.0f, 1.0 },   // the renderer already raised it
        { 48000.0, 0.0f, -7.0f, 0.0f, std::exp2 (7.0 / 12.0) },
        { 48000.0, 0.0f, 0.0f, -12.0f, 0.5 },   // MIDI chromatic offset
        { 96000.0, -12.0f, 0.0f, 0.0f, 1.0 },
    };

    for (const auto& c : cases)
    {
        set ("pitch", 2, c.pitch);
        const int length = 20000;
        // Sample i of the ramp holds i / length, so an output value tells which source position
        // was read.
        auto b = rampBuffer (length, c.bufferRate);
        b->renderPitch = c.renderPitch;
        TriggerInfo info;
        info.pitchOffset = c.offset;

        SlotVoice v;
        ASSERT_TRUE (start (v, 2, b, info));
        const auto out = renderFor (v, b.get(), 1200);
        // The rise over 100 output samples, with the pan gain and the ramp's own slope divided
        // out, is the number of source samples read per output sample. By sample 1000 the start
        // ramp is long over, and even at increment 2 the voice is far from the buffer's end.
        const double slope = (out.left[1100] - out.left[1000]) / 100.0 / monoCentre * length;
        EXPECT_NEAR (slope, c.increment, 1.0e-3) << c.bufferRate << " " << c.pitch << " " << c.renderPitch << " " << c.offset;
    }
}

TEST_F (Voices, TrimAndReverseChooseWhereReadingStartsAndEnds)
{
    const int slot = 1;
    set ("trimStart", slot, 0.25f);
    set ("trimEnd", slot, 0.75f);
    auto b = rampBuffer (1000);

    SlotVoice forward;
    ASSERT_TRUE (start (forward, slot, b));
    auto out = renderFor (forward, b.get(), 800);
    // The trimmed range is 250 to 750, so output sample 40 reads source sample 250 + 40. Sample 40
    // is used because the start ramp would still scale the first 32.
    EXPECT_NEAR (out.left[40] / monoCentre, 290.0f / 1000.0f, tight);
    EXPECT_EQ (soundingLength (out.left), 500);

    // Reverse starts at the last sample of the range and runs down to its start.
    set ("reverse", slot, 1.0f);
    SlotVoice backward;
    ASSERT_TRUE (start (backward, slot, b));
    out = renderFor (backward, b.get(), 800);
    // The last sample of the range is 749, and 40 steps down from it is 709.
    EXPECT_NEAR (out.left[40] / monoCentre, 709.0f / 1000.0f, tight);
    EXPECT_NEAR (soundingLength (out.left), 500, 1);

    // A step's locks replace the knobs; a plain trigger ignores them.
    set ("reverse", slot, 0.0f);
    p.stepLocks[(int) StepLockKind::reverse][slot][6] = 1.0f;
    // The trimEnd knob has no lock here and stays at 0.75, so the locked voice reads 749 down to
    // 500. Its start matches the unlocked reverse case; the sounding length of 250 is what shows
    // that the trimStart lock was used.
    p.stepLocks[(int) StepLockKind::trimStart][slot][6] = 0.5f;
    SlotVoice locked;
    ASSERT_TRUE (start (locked, slot, b, {}, 6));
    out = renderFor (locked, b.get(), 800);
    EXPECT_NEAR (out.left[40] / monoCentre, 709.0f / 1000.0f, tight);
    EXPECT_NEAR (soundingLength (out.left), 250, 1);

    TriggerInfo plain;
    plain.plain = true;
    // The same voice object is started again, and on the same step 6, so the plain flag alone
    // accounts for reading forward from 250 again.
    ASSERT_TRUE (start (locked, slot, b, plain, 6));
    out = renderFor (locked, b.get(), 100);
    EXPECT_NEAR (out.left[40] / monoCentre, 290.0f / 1000.0f, tight);
}

TEST_F (Voices, MonoBuffersPanAtConstantPowerAndStereoBuffersByBalance)
{
    struct Case { int channels; float pan; float left, right; };
    // A mono pan p turns into the angle (p + 1) * pi / 4, with the cosine on the left and the sine
    // on the right; 0.5 gives 0.375 pi, or about 0.38 and 0.92. A stereo buffer keeps the near
    // side at 1 and lowers the other by the pan amount, so -0.25 leaves 0.75 on the right.
    const Case cases[] {
        { 1, 0.0f, monoCentre, monoCentre },
        { 1, 1.0f, 0.0f, 1.0f },
        { 1, -1.0f, 1.0f, 0.0f },
        { 1, 0.5f, (float) std::cos (0.375 * juce::MathConstants<double>::pi), (float) std::sin (0.375 * juce::MathConstants<double>::pi) },
        { 2, 0.0f, 1.0f, 1.0f },
        { 2, 0.5f, 0.5f, 1.0f },
        { 2, -0.25f, 1.0f, 0.75f },
    };
    const int slot = 5;
    for (const auto& c : cases)
    {
        p.stepPans[slot][3] = c.pan;
        auto b = constantBuffer (4000, 0.5f, rate, c.channels);
        SlotVoice v;
        ASSERT_TRUE (start (v, slot, b, {}, 3));
        const auto out = renderFor (v, b.get(), 200);
        EXPECT_NEAR (out.left[100] / 0.5f, c.left, tight) << c.channels << " " << c.pan;
        EXPECT_NEAR (out.right[100] / 0.5f, c.right, tight) << c.channels << " " << c.pan;
    }

    // Without a step there is no step pan.
    p.stepPans[slot][3] = 1.0f;
    auto b = constantBuffer (4000, 0.5f, rate, 1);
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, b));
    EXPECT_NEAR (renderFor (v, b.get(), 200).left[100] / 0.5f, monoCentre, tight);
}

TEST_F (Voices, AttackDecayEndFadeAndPhaseShapeTheLevel)
{
    const int slot = 3;
    auto b = constantBuffer (96000, 1.0f);
    auto level = [&] (const Stereo& out, int i) { return out.left[(size_t) i] / monoCentre; };

    // Neither attack nor decay: full level right after the start ramp, to the last samples.
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, b));
    auto out = renderFor (v, b.get(), 96100, 512);
    EXPECT_EQ (level (out, 0), 0.0f);   // the start ramp begins at 0
    // The start ramp is linear over 32 samples, so sample 16 is half way up.
    EXPECT_NEAR (level (out, 16), 0.5f, tight);
    EXPECT_NEAR (level (out, 40), 1.0f, tight);
    EXPECT_NEAR (level (out, 90000), 1.0f, tight);
    EXPECT_NEAR (level (out, 96000 - 16), 0.5f, 0.04f); // the end de-click
    EXPECT_EQ (soundingLength (out.left), 96000);

    // Attack 0.5: about 55 ms on an exponential curve.
    set ("attack", slot, 0.5f);
    ASSERT_TRUE (start (v, slot, b));
    out = renderFor (v, b.get(), 3000);
    // 72 samples times the square root of 1333 is about 2629 samples. The attack curve is at
    // 0.1824 at half of that.
    const double attack = 0.0015 * rate * std::sqrt (2.0 / 0.0015);
    EXPECT_NEAR (level (out, (int) std::lround (attack / 2.0)), 0.1824f, 0.002f);
    EXPECT_NEAR (level (out, (int) std::ceil (attack)), 1.0f, tight);

    // Decay 0: a 10 ms time constant; the voice ends once the decay is below 0.0003.
    set ("attack", slot, 0.0f);
    set ("decay", slot, 0.0f);
    ASSERT_TRUE (start (v, slot, b));
    out = renderFor (v, b.get(), 6000);
    // Comparing two samples 440 apart cancels what the decay lost before sample 40 and stays clear
    // of the start ramp.
    EXPECT_NEAR (level (out, 480) / level (out, 40), std::exp (-440.0 / 480.0), 0.001);
    // The decay falls to 0.0003 after ln(3333), about 8.11 time constants, which is 3894 samples.
    // The buffer is far longer, so it is the decay that ends the voice.
    EXPECT_NEAR (soundingLength (out.left), 480.0 * std::log (1.0 / 0.0003), 2.0);
    EXPECT_FALSE (v.active);

    // Decay 0.9 on a short range: the raised-cosine end fade reaches zero at the end.
    set ("decay", slot, 0.9f);
    auto shortSound = constantBuffer (4800, 1.0f);
    ASSERT_TRUE (start (v, slot, shortSound));
    out = renderFor (v, shortSound.get(), 4900);
    // At sample 4000 the range has 800 samples left, which lies inside the end fade. The expected
    // level is the exponential decay multiplied by the fade, since both act at once.
    const float decayed = (float) std::exp (-4000.0 / decayTimeConstant (0.9, rate));
    const double fade = decayFadeLength (0.9, 4800.0);
    const double fadeGain = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * 800.0 / fade);
    EXPECT_NEAR (level (out, 4000), decayed * (float) fadeGain, 1.0e-3f);
    EXPECT_LT (level (out, 4790), 0.01f);

    // Phase turns the polarity; velocity scales.
    set ("decay", slot, 1.0f);
    set ("phase", slot, 1.0f);
    // Decay is back at 1, so nothing but the velocity of 0.25 and the turned polarity is left in
    // the level.
    ASSERT_TRUE (start (v, slot, b, {}, -1, 0.25f));
    EXPECT_NEAR (level (renderFor (v, b.get(), 100), 50), -0.25f, tight);
}

TEST_F (Voices, EnvelopesFollowTheSoundsTimelineInBothDirections)
{
    const int slot = 6;
    auto& env = p.ampEnvelopes[slot];

    auto b = constantBuffer (48000, 1.0f);
    auto level = [&] (const Stereo& out, int i) { return out.left[(size_t) i] / monoCentre; };

    setEnvelopePoints (env, { { 0.0f, 1.0f }, { 0.5f, 0.0f }, { 1.0f, 1.0f } });
    // Voices follow the envelope copies, so new points have no effect until this sync has run.
    p.syncEnvelopeCopies();
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, b));
    auto out = renderFor (v, b.get(), 40000);
    // Sample 12000 of 48000 is position 0.25, half way down from 1 to 0.
    EXPECT_NEAR (level (out, 12000), 0.5f, 1.0e-3f);
    EXPECT_NEAR (level (out, 24000), 0.0f, 1.0e-3f);
    EXPECT_NEAR (level (out, 36000), 0.5f, 1.0e-3f);

    // A reversed voice runs the envelope from the end of the buffer.
    setEnvelopePoints (env, { { 0.0f, 1.0f }, { 1.0f, 0.0f } });
    p.syncEnvelopeCopies();
    set ("reverse", slot, 1.0f);
    ASSERT_TRUE (start (v, slot, b));
    // After 12000 samples a quarter of the sound has played, so the falling envelope is at 0.75.
    // Had it followed the source position, near 36000, it would be at 0.25. The forward voice
    // below must give the same level.
    EXPECT_NEAR (level (renderFor (v, b.get(), 13000), 12000), 0.75f, 1.0e-3f);
    set ("reverse", slot, 0.0f);
    ASSERT_TRUE (start (v, slot, b));
    EXPECT_NEAR (level (renderFor (v, b.get(), 13000), 12000), 0.75f, 1.0e-3f);

    // Below zero is silence.
    setEnvelopePoints (env, { { 0.0f, -0.5f }, { 1.0f, -0.5f } });
    p.syncEnvelopeCopies();
    ASSERT_TRUE (start (v, slot, b));
    EXPECT_EQ (soundingLength (renderFor (v, b.get(), 2000).left), 0);

    // Points changed without the counter are not taken; an enabled envelope at the default is
    // flat and leaves the level alone.
    env.y[0].exchange (1.0f);
    env.y[1].exchange (1.0f);
    p.syncEnvelopeCopies();
    ASSERT_TRUE (start (v, slot, b));
    EXPECT_EQ (soundingLength (renderFor (v, b.get(), 2000).left), 0);
    env.changeCounter.increment();
    p.syncEnvelopeCopies();
    EXPECT_TRUE (p.ampEnvelopeCopies[slot].flat);
    ASSERT_TRUE (start (v, slot, b));
    EXPECT_NEAR (level (renderFor (v, b.get(), 2000), 1000), 1.0f, tight);

    // Pitch: 0.5 is an octave up, 1 two octaves.
    auto ramp = rampBuffer (20000);
    // The increment is 2^(2 * value), which makes a full step of the envelope 24 semitones in
    // either direction. The amp envelope was left flat above, so it doesn't bend the measured
    // slope.
    for (const auto& [value, increment] : { std::pair { 0.5f, 2.0 }, std::pair { 1.0f, 4.0 }, std::pair { -0.5f, 0.5 } })
    {
        setEnvelopePoints (p.pitchEnvelopes[slot], { { 0.0f, value }, { 1.0f, value } });
        p.syncEnvelopeCopies();
        ASSERT_TRUE (start (v, slot, ramp));
        out = renderFor (v, ramp.get(), 1200);
        EXPECT_NEAR ((out.left[1100] - out.left[1000]) / 100.0 / monoCentre * 20000.0, increment, 1.0e-3) << value;
    }
}

TEST_F (Voices, LoopsWrapBounceAndOpenAfterTheirPasses)
{
    const int slot = 2;
    const int length = 10000;
    auto b = rampBuffer (length);
    set ("loopOn", slot, 1.0f);
    set ("loopStart", slot, 0.1f);
    set ("loopEnd", slot, 0.2f);

    struct Case { const char* what; float loopEnd; bool pingPong; bool gated; int expectedLength; };
    // The loop spans samples 1000 to 2000. A voice first reaches 2000, repeats the region 8 times,
    // then plays the remaining 8000: 18000 samples. Sixteen bounces are 8 trips back and forth of
    // 2000 samples each, 26000 in total. A gate replaces the pass count, so that voice stops at
    // 30000 plus its 240-sample release.
    const Case cases[] {
        { "8 wraps, then to the end", 0.2f, false, false, 2000 + 8 * 1000 + 8000 },
        { "16 bounces, then to the end", 0.2f, true, false, 2000 + 8 * 2000 + 8000 },
        { "a gated loop loops until its gate ends", 0.2f, false, true, 30000 + 240 },
        { "15 samples are no loop", 0.1015f, false, false, length },
        { "16 samples loop", 0.1016f, false, false, length + 8 * 16 },
    };
    for (const auto& c : cases)
    {
        set ("loopEnd", slot, c.loopEnd);
        set ("loopPing", slot, c.pingPong ? 1.0f : 0.0f);
        TriggerInfo info;
        info.gated = c.gated;
        // Given to the ungated cases as well, where it has no effect.
        info.lengthSamples = 30000;
        SlotVoice v;
        ASSERT_TRUE (start (v, slot, b, info));
        const auto out = renderFor (v, b.get(), 40000, 512);
        EXPECT_EQ (soundingLength (out.left), c.expectedLength) << c.what;
    }

    // Reversed, the loop region is mirrored: 0.1..0.2 of the source becomes 0.8..0.9.
    set ("loopEnd", slot, 0.2f);
    set ("loopPing", slot, 0.0f);
    set ("reverse", slot, 1.0f);
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, b));
    const auto out = renderFor (v, b.get(), 20000);
    // The reversed voice reaches 0.8 after 2000 samples and loops for 8000 more, so from 2100 to
    // 9900 it must stay inside the mirrored region. A stride of 97 doesn't divide the loop length,
    // so different places in the loop are sampled.
    for (int i = 2100; i < 9900; i += 97)
    {
        const float value = out.left[(size_t) i] / monoCentre;
        EXPECT_TRUE (value >= 0.8f && value < 0.9f) << i << ": " << value;
    }
    EXPECT_NEAR (soundingLength (out.left), 2000 + 8 * 1000 + 8000, 2);
}

TEST_F (Voices, LoopCrossfadeRemovesTheJumpAtTheSeam)
{
    const int slot = 2;
    // 160 Hz: 300 samples a period, so a 1000-sample loop seam cuts the wave mid-period.
    auto b = sineBuffer (10000, 160.0);
    set ("loopOn", slot, 1.0f);
    set ("loopStart", slot, 0.1f);
    set ("loopEnd", slot, 0.2f);

    // From before the voice enters the loop until after it leaves it for good, forwards and
    // reversed (the reversed voice loops the mirrored region).
    auto largestStep = [&] (float crossfade, bool reversed)
    {
        set ("loopXfade", slot, crossfade);
        set ("reverse", slot, reversed ? 1.0f : 0.0f);
        SlotVoice v;
        // ASSERT_TRUE returns without a value on failure, so it can't be used in a lambda that
        // returns a float.
        EXPECT_TRUE (start (v, slot, b));
        const auto out = renderFor (v, b.get(), 12000);
        float largest = 0.0f;
        for (size_t i = 500; i < 11000; ++i)
            largest = juce::jmax (largest, std::abs (out.left[i] - out.left[i - 1]));
        return largest;
    };

    // The steepest step of a clean sine of amplitude 0.5 at centre pan, about 0.0074 per sample. A
    // hard seam must exceed 20 times that, and a crossfaded one must stay within 1.5 times.
    const float smoothSine = (float) (0.5 * monoCentre * 2.0 * juce::MathConstants<double>::pi * 160.0 / rate);
    for (const bool reversed : { false, true })
    {
        EXPECT_GT (largestStep (0.0f, reversed), 20.0f * smoothSine) << reversed;
        EXPECT_LT (largestStep (0.5f, reversed), 1.5f * smoothSine) << reversed;
    }
}

TEST_F (Voices, SlicesPlayTheChosenSliceWithItsFades)
{
    const int slot = 4;
    const int length = 16000;
    auto ramp = rampBuffer (length);
    set ("sliceMode", slot, 1.0f);
    auto& slices = p.slotSlices[slot];
    // Sixteen slices over 16000 samples, so slice n starts at sample n * 1000.
    slices.count = 16;
    for (int i = 0; i < 16; ++i)
        slices.positions[i] = (float) i / 16.0f;

    auto& sliceLocks = p.stepLocks[(int) StepLockKind::slice][slot];
    struct Case { int slice; int step; float lock; bool plain; int expectedSlice; };
    const float none = zembrit::noLock();
    // The trigger's slice comes first, then the step's lock rounded to the nearest whole number,
    // then slice 0. An index outside 0 to 15 makes the start fail instead of being clamped.
    const Case cases[] {
        { -1, -1, 3.0f, false, 0 },   // no step: the first slice
        { -1, 2, none, false, 0 },    // a step without a lock: the first slice
        { -1, 2, 3.0f, false, 3 },
        { -1, 2, 3.0f, true, 3 },     // the slice lock holds on plain passes too
        { -1, 2, 2.5f, false, 2 },    // halves to even
        { -1, 2, 3.5f, false, 4 },
        { 5, 2, 3.0f, false, 5 },     // the trigger's slice wins
        { 15, -1, none, false, 15 },
        { -1, 2, 70.0f, false, -1 },  // beyond the slices: nothing starts
        { 16, -1, none, false, -1 },
        { -1, 2, -1.0f, false, -1 },
    };
    for (const auto& c : cases)
    {
        sliceLocks[2] = c.lock;
        TriggerInfo info;
        info.slice = c.slice;
        info.plain = c.plain;
        SlotVoice v;
        // A marker value, used to tell whether a failed start wrote to the voice.
        v.note = 77;
        const bool started = start (v, slot, ramp, info, c.step);
        EXPECT_EQ (started, c.expectedSlice >= 0) << c.slice << " " << c.step << " " << c.lock;
        if (! started)
        {
            EXPECT_EQ (v.note, 77) << "a failed start leaves the voice untouched";
            continue;
        }
        const auto out = renderFor (v, ramp.get(), 100);
        // Output sample 40 reads 40 samples into the chosen slice, so slice 3 gives 3040 / 16000.
        EXPECT_NEAR (out.left[40] / monoCentre, (c.expectedSlice * 1000 + 40) / (float) length, tight)
            << c.slice << " " << c.step << " " << c.lock;
    }

    // Without fades a forward slice reads on up to 32 samples past its end.
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, ramp));
    auto out = renderFor (v, ramp.get(), 2000);
    // The 1000 samples of the slice plus a tail of 32.
    EXPECT_EQ (soundingLength (out.left), 1032);
    // The ramp's highest output bounds the furthest position read: the tail stays below source
    // sample 1032.
    EXPECT_LT (*std::max_element (out.left.begin(), out.left.end()), 1032.0f / length * monoCentre);

    // Fade-in 0.6 and fade-out 0.7 leave 0.4 for the fade-out, both squared.
    auto flat = constantBuffer (length, 1.0f);
    // On a 1000-sample slice the fade-in takes 600 samples and the fade-out is cut to the
    // remaining 400. Sample 300 is half way in and 800 half way out, so both give 0.5 squared,
    // 0.25; at 600 the two meet at full level.
    slices.fadeIn[0] = 0.6f;
    slices.fadeOut[0] = 0.7f;
    ASSERT_TRUE (start (v, slot, flat));
    out = renderFor (v, flat.get(), 2000);
    // The lambda holds out by reference, so it reads whichever render was assigned last, including
    // the whole-sample one further down.
    auto level = [&] (int i) { return out.left[(size_t) i] / monoCentre; };
    EXPECT_NEAR (level (300), 0.25f, 1.0e-3f);
    EXPECT_NEAR (level (600), 1.0f, 1.0e-3f);
    EXPECT_NEAR (level (800), 0.25f, 1.0e-3f);
    // With a fade-out the slice stops at its own end, without the 32-sample tail.
    EXPECT_EQ (soundingLength (out.left), 1000);

    // A whole-sample trigger ignores slices and fades.
    TriggerInfo whole;
    whole.wholeSample = true;
    ASSERT_TRUE (start (v, slot, flat, whole));
    out = renderFor (v, flat.get(), 17000, 512);
    EXPECT_NEAR (level (100), 1.0f, tight);
    EXPECT_EQ (soundingLength (out.left), length);
}

TEST_F (Voices, SliceStretchPlaysLongerAtTheSamePitch)
{
    const int slot = 4;
    set ("sliceMode", slot, 1.0f);
    auto b = sineBuffer (48000, 1000.0);

    // Correlates n samples with a sine and cosine at hz; a steady sine of amplitude A at that
    // pitch gives A / 2. The 4800-sample window holds a whole number of cycles of 500, 1000 and
    // 2000 Hz, so the three don't leak into each other.
    auto magnitudeAt = [] (const std::vector<float>& x, size_t from, size_t n, double hz)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = 2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate;
            re += x[from + i] * std::cos (w);
            im += x[from + i] * std::sin (w);
        }
        return std::hypot (re, im) / (double) n;
    };

    // Factor 1 plays plainly.
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, b));
    auto out = renderFor (v, b.get(), 100000, 512);
    EXPECT_EQ (soundingLength (out.left), 48000);

    // Factor 2: 15 ms plainly, then grains at half the pace with the source's pitch.
    set ("slStretch", slot, 1.0f);
    ASSERT_TRUE (start (v, slot, b));
    out = renderFor (v, b.get(), 100000, 512);
    // Twice the source would be 96000 samples; the bounds leave room for the plain start and the
    // grains at the end.
    EXPECT_GT (soundingLength (out.left), 90000);
    EXPECT_LT (soundingLength (out.left), 97000);
    // Sample 400 lies inside the first 15 ms, 720 samples, and must still equal the source sine.
    EXPECT_NEAR (out.left[400] / monoCentre, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * 400.0 / rate), 1.0e-3f);
    const double atPitch = magnitudeAt (out.left, 40000, 4800, 1000.0);
    EXPECT_GT (atPitch, 0.1);
    // Merely reading at half speed would move the tone to 500 Hz, so that pitch has to be nearly
    // absent.
    EXPECT_GT (atPitch, 10.0 * magnitudeAt (out.left, 40000, 4800, 500.0));
    EXPECT_GT (atPitch, 10.0 * magnitudeAt (out.left, 40000, 4800, 2000.0));
}

TEST_F (Voices, AMonoSliceFlowsOnIntoASilentNextStep)
{
    const int slot = 7;
    const int length = 16000;
    auto b = constantBuffer (length, 1.0f);
    set ("sliceMode", slot, 1.0f);
    set ("mono", slot, 1.0f);
    auto& slices = p.slotSlices[slot];
    // Four slices of 4000 samples; a slice that doesn't flow on ends at 4032, including the
    // 32-sample tail.
    slices.count = 4;
    for (int i = 0; i < 4; ++i)
        slices.positions[i] = (float) i / 4.0f;
    p.stepLocks[(int) StepLockKind::slice][slot][0] = 0.0f;

    struct Case { int nextStepPlays; juce::uint32 mask; int expectedLength; };
    // Bit n of the mask marks step n as active. In the first two cases the trigger's nextStepPlays
    // contradicts the mask, which shows that 0 or 1 is taken as given and -1 makes the voice look
    // at the mask. When the next step is silent, the voice plays on to the buffer's end.
    const Case cases[] {
        { 0, 0x3u, length },
        { 1, 0x1u, 4032 },
        { -1, 0x3u, 4032 },   // looked up: step 1 is active
        { -1, 0x1u, length }, // looked up: step 1 is silent
    };
    for (const auto& c : cases)
    {
        p.activeSteps[slot].store (c.mask);
        TriggerInfo info;
        info.nextStepPlays = c.nextStepPlays;
        SlotVoice v;
        ASSERT_TRUE (start (v, slot, b, info, 0));
        EXPECT_EQ (soundingLength (renderFor (v, b.get(), 20000, 512).left), c.expectedLength)
            << c.nextStepPlays << " " << c.mask;
    }

    // A flowing slice is released quickly.
    p.activeSteps[slot].store (0x1u);
    SlotVoiceBank bank;
    ASSERT_TRUE (start (bank[0], slot, b, {}, 0));
    releaseSlotVoices (bank, 5000);
    // The voice is still sounding at 5000, past its slice's end at 4000, and then fades in 32
    // samples instead of the usual 240.
    EXPECT_EQ (soundingLength (renderFor (bank[0], b.get(), 20000, 512).left), 5000 + 32);
}

TEST_F (Voices, GatesHoldNotesAndReleaseOver240Samples)
{
    const int slot = 0;
    auto b = constantBuffer (48000, 1.0f);

    struct Case { bool slotGate; int note; bool gated; int length; int expectedLength; };
    // The expected length is the gate length plus a 240-sample release, or the whole 48000-sample
    // buffer when no gate applies.
    const Case cases[] {
        { true, -1, false, -1, 1 + 240 },     // no length: releases after one sample
        { true, -1, false, 1000, 1000 + 240 },
        { true, 60, false, -1, 48000 },       // a note is held until its note-off
        { false, -1, true, 500, 500 + 240 },  // gated without the slot's gate
        { false, -1, false, 500, 48000 },     // not gated: plays out
    };
    for (const auto& c : cases)
    {
        set ("gate", slot, c.slotGate ? 1.0f : 0.0f);
        TriggerInfo info;
        info.note = c.note;
        info.gated = c.gated;
        info.lengthSamples = c.length;
        SlotVoice v;
        ASSERT_TRUE (start (v, slot, b, info));
        EXPECT_EQ (soundingLength (renderFor (v, b.get(), 50000, 512).left), c.expectedLength)
            << c.slotGate << " " << c.note << " " << c.gated << " " << c.length;
    }

    // A release at an offset of the block; an earlier gate end wins.
    set ("gate", slot, 0.0f);
    SlotVoiceBank bank;
    TriggerInfo held;
    held.gated = true;
    held.lengthSamples = 300;
    ASSERT_TRUE (start (bank[0], slot, b, held));
    // This voice starts 100 samples into the block and has no gate of its own, so the release is
    // what ends it.
    ASSERT_TRUE (start (bank[1], slot, b, {}, -1, 1.0f, 100));
    releaseSlotVoices (bank, 500);
    auto first = renderFor (bank[0], b.get(), 2000, 1024);
    auto second = renderFor (bank[1], b.get(), 2000, 1024);
    // Its gate ends at 300, and the later release at 500 must not prolong it.
    EXPECT_EQ (soundingLength (first.left), 300 + 240);
    // The release offset counts from the start of the block and not from the voice's own start, so
    // the sound ends at 740, not 840.
    EXPECT_EQ (soundingLength (second.left), 500 + 240);
}

TEST_F (Voices, AVoiceStartedInsideABlockBeginsAtItsOffset)
{
    const int slot = 3;
    auto b = rampBuffer (4000);
    SlotVoice late, early;
    ASSERT_TRUE (start (late, slot, b, {}, -1, 1.0f, 100));
    ASSERT_TRUE (start (early, slot, b));

    const auto shifted = renderFor (late, b.get(), 1000, 256);
    const auto plain = renderFor (early, b.get(), 900, 256);
    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ (shifted.left[i], 0.0f) << i;
    // Compared exactly and not within a tolerance: a start offset may delay the output but not
    // change a single sample.
    for (size_t i = 0; i < 900; ++i)
        ASSERT_EQ (shifted.left[i + 100], plain.left[i]) << i;
}

TEST_F (Voices, ATapeStopSlowsTheVoiceToAHalt)
{
    const int slot = 3;
    const int length = 10000;
    auto b = rampBuffer (length);
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, b));
    // The stop is set on the running voice: speed falls as (1 - t)^2.5 while t goes from 0 to 1
    // over 4800 samples.
    v.tapeStopLength = 4800;
    v.tapeStopCounter = 0;
    v.tapeStopCurve = 2.5f;

    const auto out = renderFor (v, b.get(), 6000);
    // The position covers the integral of (1 - t)^2.5: a 3.5th of the length.
    EXPECT_NEAR (out.left[4700] / monoCentre, 4800.0f / 3.5f / length, 3.0e-4f);
    // The last 96 samples also fade out linearly. The position hardly moves by then, so the ratio
    // to sample 4700, just before the fade, is the fade gain itself: 39 / 96, about 0.41.
    EXPECT_NEAR (out.left[4760] / out.left[4700], (4800.0f - 4760.0f - 1.0f) / 96.0f, 0.01f);
    // The fade gain at sample 4799 is exactly 0, so 4798 is the last sample heard.
    EXPECT_EQ (soundingLength (out.left), 4799);
    EXPECT_FALSE (v.active);
}

TEST_F (Voices, FmSoundsPlayOneFmNoteScaledByTheDecay)
{
    const int slot = 5;
    // The buffer is silent and just 1000 samples long, so neither the sound nor the length of the
    // note can come from it.
    auto b = constantBuffer (1000, 0.0f);
    b->realtimeFm = true;

    // The note's length follows the FM decay (0.4 s by default) shortened by the slot's decay.
    const double t = decayTimeConstant (0.0, 1.0);
    struct Case { float decay, attack; double seconds; };
    // The seconds come to 0.53, about 0.133 and about 0.585. In the second case t is 0.01 s and
    // shortens the FM decay from 0.4 to 0.0691 s; in the third the attack time is added on top.
    const Case cases[] {
        { 1.0f, 0.0f, 1.2 * 0.4 + 0.05 },
        { 0.0f, 0.0f, 1.2 * 0.4 * (6.91 * t / 0.4) + 0.05 },
        { 1.0f, 0.5f, 1.2 * 0.4 + 0.05 + std::sqrt (0.0015 * 2.0) },
    };
    for (const auto& c : cases)
    {
        set ("decay", slot, c.decay);
        set ("attack", slot, c.attack);
        SlotVoice v;
        ASSERT_TRUE (start (v, slot, b));
        EXPECT_TRUE (v.isFm);
        const int expected = (int) (c.seconds * rate);
        // Stops 50 samples before the expected end, so the 100 that follow must carry the voice
        // past it.
        renderFor (v, b.get(), expected - 50);
        EXPECT_TRUE (v.active) << c.decay << " " << c.attack;
        renderFor (v, b.get(), 100);
        EXPECT_FALSE (v.active) << c.decay << " " << c.attack;
    }

    // The note itself sounds: the default FM settings are a plain 110 Hz carrier.
    {
        set ("decay", slot, 1.0f);
        set ("attack", slot, 0.0f);
        SlotVoice v;
        ASSERT_TRUE (start (v, slot, b));
        const auto out = renderFor (v, b.get(), 4800);
        float peak = 0.0f;
        for (auto x : out.left)
        {
            ASSERT_TRUE (std::isfinite (x));
            peak = std::max (peak, std::abs (x));
        }
        EXPECT_GT (peak, 0.05f);
    }

    // Without width the FM voice pans at constant power; a resynthesized FM sound plays as a sample.
    p.stepPans[slot][0] = 0.5f;
    SlotVoice v;
    ASSERT_TRUE (start (v, slot, b, {}, 0));
    // The gain is read without rendering, so start itself must have worked out the pan.
    EXPECT_NEAR (v.gainLeft, std::cos (0.375 * juce::MathConstants<double>::pi), 1.0e-6);
    // The buffer is still marked realtimeFm; the resynthesized flag overrides it.
    b->resynthesized = true;
    ASSERT_TRUE (start (v, slot, b, {}, 0));
    EXPECT_FALSE (v.isFm);
}
} // namespace
