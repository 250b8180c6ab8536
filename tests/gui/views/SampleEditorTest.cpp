#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "core/TextConstants.h"
#include "engine/VoicePlayback.h"
#include "ui/look/Palette.h"
#include "ui/views/SampleEditor.h"
#include "ui/views/SamplePeakCache.h"

#include <cmath>
#include <functional>
#include <iostream>

namespace
{
using BufferPtr = SampleEditor::BufferPtr;
constexpr float pi = juce::MathConstants<float>::pi;

// Calls fn once for every channel and frame, which matters because setSize does not clear the
// memory it allocates. Both numSamples and sourceSamples get the frame count. With samples at 0
// the loops do nothing and the result is a buffer with a channel but no frames, which the
// bad-input test relies on.
BufferPtr makeBuffer (int samples, double rate, const std::function<float (int channel, int i)>& fn, int channels = 1)
{
    BufferPtr b = new ZembritProcessor::SampleBuffer();
    b->audio.setSize (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b->audio.setSample (c, i, fn (c, i));
    b->sampleRate = rate;
    b->numChannels = channels;
    b->numSamples = samples;
    b->sourceSamples = samples;
    return b;
}

/** One second of a 220 Hz tone at 48 kHz: every bar reaches the full height. */
BufferPtr toneSecond()
{
    return makeBuffer (48000, 48000.0, [] (int, int i) { return 0.8f * std::sin (2.0f * pi * 220.0f * (float) i / 48000.0f); });
}

// With silence the bars shrink to the centre line, so a playhead, a trim handle or a fade curve
// can be probed elsewhere in the view without a bar showing at the same pixel.
BufferPtr silentSecond()
{
    return makeBuffer (48000, 48000.0, [] (int, int) { return 0.0f; });
}

// Overwrites the first points of the envelope and leaves later array entries as they were; the
// point count decides how many of them matter. There is no bounds check, so a caller must pass no
// more than SlotEnvelope::maxPoints pairs, in rising x order.
void setEnvelope (SlotEnvelope& env, std::initializer_list<std::pair<float, float>> points)
{
    int n = 0;
    for (auto [x, y] : points)
    {
        env.x[n].exchange (x);
        env.y[n].exchange (y);
        ++n;
    }
    // The points are stored before the count, and the change counter is stepped last. A reader
    // that reacts to the counter therefore finds the complete new envelope, not a mix of old and
    // new points.
    env.pointCount.exchange (n);
    env.enabled.exchange (true);
    env.changeCounter.increment();
}

// The first start belongs to slice 0, so lists begin with 0. Positions beyond the new count keep
// their old values. The edited and fadeAll flags are left alone, so a test that depends on them
// has to reset them itself.
void setSlices (SlotSlices& s, std::initializer_list<float> starts)
{
    int n = 0;
    for (float v : starts)
        s.positions[n++].exchange (v);
    s.count.exchange (n);
    // Clears the fades of every possible slice, not just the ones in use. Otherwise a fade from an
    // earlier case would reappear as soon as a marker is added and a higher index comes into use.
    // Tests that want fades must set them after this call.
    for (int i = 0; i < SlotSlices::maxSlices; ++i)
    {
        s.fadeIn[i].exchange (0.0f);
        s.fadeOut[i].exchange (0.0f);
    }
}

/** The sample editor at 400 x 120 in the stand-in, every callback recorded. */
struct SampleEditorFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    SampleEditor view;
    SlotSlices slices;
    SlotEnvelope amp, pitch;
    // The callbacks wired in SetUp answer from these two shared values, so a test changes the
    // answer by writing through the pointer, without wiring the callback again. A position of -1
    // stands for no playhead.
    std::shared_ptr<float> playPosition = std::make_shared<float> (-1.0f);
    std::shared_ptr<bool> consumeClick = std::make_shared<bool> (false);

    void SetUp() override
    {
        view.setClock (editor.clock);
        editor.hold (view, { 53, 72, 400, 120 });
        auto& log = editor.log;
        view.getPlayPosition = log.answering<float> ("getPlayPosition", playPosition);
        view.onTrimDragStart = log.recorder<> ("onTrimDragStart");
        view.onTrimChange = log.recorder<int, float, float> ("onTrimChange");
        view.onTrimDragEnd = log.recorder<> ("onTrimDragEnd");
        view.onNameClick = log.recorder<> ("onNameClick");
        view.onFindMissing = log.recorder<> ("onFindMissing");
        view.onScroll = log.recorder<float> ("onScroll");
        view.onBeforeClick = log.answering<bool> ("onBeforeClick", consumeClick);
        view.onZoom = log.recorder<float, float> ("onZoom");
        view.onSliceForSteps = log.recorder<int> ("onSliceForSteps");
        view.onSlicesEdited = log.recorder<> ("onSlicesEdited");
        view.onSliceAudition = log.recorder<int> ("onSliceAudition");
        // Written by hand because the callback carries a point, which is flattened here into plain
        // numbers. The recorded order is slice, x, y, dropped, and the gesture checks read the
        // arguments by those indices: 0 for the slice, 1 for x and 3 for the drop flag.
        view.onSliceDrag = [this] (int slice, juce::Point<int> p, int dropped) {
            editor.log.calls.push_back ({ "onSliceDrag", { slice, p.x, p.y, dropped } });
        };
        view.onLoopChange = log.recorder<float, float> ("onLoopChange");
        // The neutral envelopes: full gain for amplitude and no shift for pitch. Neither is
        // attached to the view yet, so a test has to set view.ampEnvelope or view.pitchEnvelope
        // before it has an effect.
        amp.reset (1.0f);
        pitch.reset (0.0f);
    }

    /** What the editor does when a new sound is shown. */
    void show (BufferPtr b)
    {
        // Both pointers are needed: scaledLength works from shownBuffer, while the peak columns
        // are built from peakSource. rebuildPeaks has to come after them, and after any change to
        // view size, zoom or stretch, since the columns depend on those too.
        view.shownBuffer = b;
        view.peakSource = b;
        view.rebuildPeaks();
        view.repaint();
    }

    // A non-null view.slices is what puts the view in slice mode, and setting it back to null
    // leaves that mode. With rows at 0 no slice has a row; otherwise the first rows slices are all
    // given row 0.
    void sliceMode (std::initializer_list<float> starts, int rows = 0)
    {
        setSlices (slices, starts);
        view.slices = &slices;
        view.sliceRows.assign ((size_t) rows, 0);
    }

    // The host interface takes values from 0 to 1, so the plain value is converted first. A failed
    // ASSERT_NE returns from this helper only, not from the calling test, which goes on with the
    // parameter unchanged but is still reported as failed.
    void setParameter (const juce::String& id, float value)
    {
        auto* p = editor.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The x depends on the current scroll and zoom, so the point must be computed after viewStart
    // and viewWidth are set. At full view 0.5 lies at x = 200 in a 400 wide view, because the
    // waveform runs from 6 to 394.
    juce::Point<float> at (float viewPosition, float y) const { return { view.xOfView (viewPosition), y }; }
    // Amplitude 1 maps to y = 16 and amplitude 0 to the bottom of the waveform, linearly in
    // between.
    float yOfAmplitude (float value) const { return (view.waveBottom() - 16.0f) * (1.0f - value) + 16.0f; }
    // Pitch is signed: 0 lies on the centre line, 1 (24 semitones up) at the top of the waveform
    // and -1 at its bottom.
    float yOfPitch (float value) const { return view.waveCentreY() - view.waveHalfHeight() * value; }
};

juce::Colour transparent() { return juce::Colours::transparentBlack; }
} // namespace

//==============================================================================
TEST (SampleEditorFunctions, MillisecondTextsAndTheEndFade)
{
    // The unit changes at exactly 1000 ms. Below it the text is rounded to whole milliseconds, so
    // 999.4 gives "999 ms"; from there on it shows seconds with two decimals, so 12345.6 becomes
    // "12.35 s". A value that is not a number reads as zero.
    const std::pair<double, const char*> texts[] = {
        { 0.0, "0 ms" }, { 250.0, "250 ms" }, { 999.4, "999 ms" }, { 1000.0, "1.00 s" },
        { 1500.0, "1.50 s" }, { 12345.6, "12.35 s" }, { std::numeric_limits<double>::quiet_NaN(), "0 ms" },
    };
    for (auto [ms, text] : texts)
        EXPECT_EQ (formatMilliseconds (ms), juce::String (text)) << ms;

    struct Fade { double remaining, length, gain; };
    // The gain is 0.5 - 0.5 * cos (pi * remaining / length), held to 0..1 outside the fade: 2.5 of
    // 10 gives about 0.146 and 5 of 10 gives 0.5. A length of zero or less means no fade and
    // returns 1, which also avoids the division.
    const Fade fades[] = {
        { 5.0, 0.0, 1.0 }, { 5.0, -1.0, 1.0 }, { 10.0, 10.0, 1.0 }, { 11.0, 10.0, 1.0 },
        { 5.0, 10.0, 0.5 }, { 0.0, 10.0, 0.0 }, { -3.0, 10.0, 0.0 },
        { 2.5, 10.0, 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * 0.25) },
    };
    for (auto f : fades)
        EXPECT_NEAR (raisedCosineFade (f.remaining, f.length), f.gain, 1e-12) << f.remaining << " of " << f.length;
}

TEST (SampleEditorFunctions, TwoMeansThreshold)
{
    struct Case { std::vector<float> values; float fallback, low, high, expected; const char* why; };
    // The threshold is the geometric mean of the two group centres, held between low and high:
    // sqrt (0.01 * 0.5) is about 0.0707, inside 0.05..0.25 but raised to 0.18 in the case with
    // that bound. The first three cases show when the fallback is returned instead. The tolerance
    // of 1e-5 is tight enough to tell 0.0707 from the fallback 0.07.
    const Case cases[] = {
        { { 0.01f, 0.5f }, 0.07f, 0.05f, 0.25f, 0.07f, "two values" },
        { { 0.1f, 0.12f, 0.15f, 0.2f }, 0.07f, 0.05f, 0.25f, 0.07f, "centres closer than 2.5x" },
        { { 0.3f, 0.3f, 0.3f }, 0.07f, 0.05f, 0.25f, 0.07f, "one group empties" },
        { { 0.01f, 0.01f, 0.5f, 0.5f }, 0.07f, 0.05f, 0.25f, std::sqrt (0.01f * 0.5f), "two clear groups" },
        { { 0.01f, 0.01f, 0.5f, 0.5f }, 0.25f, 0.18f, 0.45f, 0.18f, "held at the low bound" },
        { { 0.0f, 0.0f, 0.9f, 0.9f, 0.8f }, 0.07f, 0.05f, 0.25f, 0.05f, "zeros read as 0.0001" },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (twoMeansThreshold (c.values, c.fallback, c.low, c.high), c.expected, 1e-5f) << c.why;

    SlotSlices s;
    setSlices (s, { 0.0f, 0.25f, 0.5f });
    EXPECT_EQ (copySlicePoints (s), (std::vector<float> { 0.0f, 0.25f, 0.5f }));
    // The stored count is not trusted as it stands: 0 still yields one slice and 99 is cut to 64,
    // so callers get a list that is never empty and never reads past the positions array.
    s.count.exchange (0);
    EXPECT_EQ (copySlicePoints (s).size(), 1u);
    s.count.exchange (99);
    EXPECT_EQ (copySlicePoints (s).size(), 64u);
}

//==============================================================================
TEST_F (SampleEditorFixture, GainAtColumnTable)
{
    show (toneSecond());
    // One second at 48 kHz over 1000 columns makes 48 samples per column, and the gain is taken at
    // the column's middle. Column 0 is therefore sample 24, and column 500 is sample 24024, which
    // is 24 samples into a slice starting at 0.5.
    constexpr int N = 1000;
    struct Case
    {
        const char* name;
        std::function<void()> setup;
        std::vector<std::pair<int, float>> expected; // column, gain
    };
    // Expected values follow from the column middles. Column 249 lies at 0.2495, just outside a
    // trim at 0.25, and 251 just inside; column 250 is left out. Reversed trims 0.1..0.5 show as
    // 0.5..0.9. A fade-in over half of a 24000 sample slice lasts 12000 samples, so column 125
    // gives (6024 / 12000) squared, about 0.252, and column 300 is already past it.
    const Case cases[] = {
        { "flat: no attack, no decay, no trims", [] {}, { { 0, 1.0f }, { 500, 1.0f }, { 999, 1.0f } } },
        { "trims cut both ends", [this] { view.trimStart = 0.25f; view.trimEnd = 0.75f; },
          { { 100, 0.0f }, { 249, 0.0f }, { 251, 1.0f }, { 749, 1.0f }, { 800, 0.0f } } },
        { "reversed trims are mirrored", [this] { view.trimStart = 0.1f; view.trimEnd = 0.5f; view.reversed = true; },
          { { 300, 0.0f }, { 499, 0.0f }, { 501, 1.0f }, { 899, 1.0f }, { 950, 0.0f } } },
        { "a linear amplitude envelope", [this] { setEnvelope (amp, { { 0.0f, 1.0f }, { 1.0f, 0.0f } }); view.ampEnvelope = &amp; },
          { { 0, 0.9995f }, { 499, 0.5005f }, { 999, 0.0005f } } },
        { "a disabled envelope is flat", [this] { setEnvelope (amp, { { 0.0f, 0.0f }, { 1.0f, 0.0f } }); amp.enabled.exchange (false); view.ampEnvelope = &amp; },
          { { 10, 1.0f }, { 990, 1.0f } } },
        { "a loop drops the end fade", [this] { view.decayShown = 0.99f; view.loopShown = true; },
          { { 999, (float) std::exp (-999.5 * 48.0 / decayTimeConstant (0.99, 48000.0)) } } },
        { "slices: each starts its own attack", [this] { sliceMode ({ 0.0f, 0.5f }); view.attackShown = 0.5f; },
          { { 0, (float) voiceAttackGain (24.0, attackLengthSamples (0.5, 48000.0)) },
            { 500, (float) voiceAttackGain (24.0, attackLengthSamples (0.5, 48000.0)) } } },
        { "slices: only the attack slice takes the shown pair", [this] { sliceMode ({ 0.0f, 0.5f }); view.attackShown = 0.5f; view.attackSlice = 1; },
          { { 0, 1.0f }, { 500, (float) voiceAttackGain (24.0, attackLengthSamples (0.5, 48000.0)) } } },
        { "slices: a fade-in squared over half the slice", [this] { sliceMode ({ 0.0f, 0.5f }); slices.fadeIn[0].exchange (0.5f); },
          { { 0, (float) std::pow (24.0 / 12000.0, 2.0) }, { 125, (float) std::pow (6024.0 / 12000.0, 2.0) }, { 300, 1.0f }, { 500, 1.0f } } },
    };
    for (const auto& c : cases)
    {
        // Everything a setup may touch goes back to neutral first, so the cases do not depend on
        // their order. An attackSlice of -1 lets every slice use the shown attack and decay; with
        // a slice chosen, the others use the base pair, which is why slice 0 stays at 1 in that
        // case.
        view.trimStart = 0.0f;
        view.trimEnd = 1.0f;
        view.reversed = false;
        view.ampEnvelope = nullptr;
        view.slices = nullptr;
        view.attackShown = view.attackBase = 0.0f;
        view.decayShown = view.decayBase = 1.0f;
        view.attackSlice = -1;
        view.loopShown = false;
        c.setup();
        for (auto [column, gain] : c.expected)
            EXPECT_NEAR (view.gainAtColumn (column, N), gain, 1e-4f) << c.name << ", column " << column;
    }
}

TEST_F (SampleEditorFixture, TheGainShapeIsWhatAVoicePlays)
{
    // A constant sound played by the engine's own voice: its output is the voice's gain. The
    // drawn gain shape must follow it, whatever the settings.
    auto dc = makeBuffer (48000, 48000.0, [] (int, int) { return 1.0f; });
    show (dc);
    auto& proc = editor.processor();
    setEnvelope (proc.ampEnvelopes[0], { { 0.0f, 1.0f }, { 0.4f, 0.2f }, { 1.0f, 0.7f } });

    // A slice of -1 means the whole sound is played; 0 or more switches both the engine and the
    // view to slice mode and plays that slice.
    struct Case { const char* name; float attack, decay, trimStart, trimEnd; bool reverse, envelope; int slice; };
    const Case cases[] = {
        { "plain", 0.0f, 1.0f, 0.0f, 1.0f, false, false, -1 },
        { "attack and decay", 0.35f, 0.55f, 0.0f, 1.0f, false, false, -1 },
        { "trimmed and decaying", 0.1f, 0.75f, 0.2f, 0.7f, false, false, -1 },
        { "reversed and trimmed", 0.2f, 0.8f, 0.1f, 0.6f, true, false, -1 },
        { "amplitude envelope", 0.0f, 0.9f, 0.0f, 1.0f, false, true, -1 },
        { "a slice with both fades", 0.15f, 0.85f, 0.0f, 1.0f, false, false, 1 },
    };
    for (const auto& c : cases)
    {
        // The same settings are given twice: to the processor's parameters, which the voice reads,
        // and to the view's fields below. If a setting were changed on one side only, the
        // comparison would fail for a reason unrelated to the drawing.
        setParameter ("attack0", c.attack);
        setParameter ("decay0", c.decay);
        setParameter ("trimStart0", c.trimStart);
        setParameter ("trimEnd0", c.trimEnd);
        setParameter ("reverse0", c.reverse ? 1.0f : 0.0f);
        setParameter ("sliceMode0", c.slice >= 0 ? 1.0f : 0.0f);
        setSlices (proc.slotSlices[0], { 0.0f, 0.3f, 0.65f });
        // The fades must follow setSlices, which clears them. They are set for every case but only
        // have an effect when slice mode is on.
        proc.slotSlices[0].fadeIn[1].exchange (0.2f);
        proc.slotSlices[0].fadeOut[1].exchange (0.3f);

        view.attackShown = view.attackBase = c.attack;
        view.decayShown = view.decayBase = c.decay;
        view.trimStart = c.trimStart;
        view.trimEnd = c.trimEnd;
        view.reversed = c.reverse;
        view.ampEnvelope = c.envelope ? &proc.ampEnvelopes[0] : nullptr;
        view.slices = c.slice >= 0 ? &proc.slotSlices[0] : nullptr;

        VoiceEnvelope ampCopy (1.0f);
        // The voice takes its own copy of the envelope, while the view reads the slot's envelope
        // directly. Both start from the same points, and cases without an envelope pass null to
        // the voice and leave the view's pointer null.
        ASSERT_TRUE (copySlotEnvelope (ampCopy, proc.ampEnvelopes[0], 1.0f));
        SlotVoice voice = newSlotVoice();
        TriggerInfo info;
        info.slice = c.slice;
        ASSERT_TRUE (startVoice (proc, voice, 0, -1, dc.get(), 48000.0, 1.0f, info, 0, 0, c.envelope ? &ampCopy : nullptr, nullptr)) << c.name;
        std::vector<float> left (48000, 0.0f), right (48000, 0.0f);
        renderVoice (voice, dc.get(), left.data(), right.data(), 48000);

        // Where the voice starts, in screen samples, and its level at full gain. A slice voice
        // plays its own slice only, while the view draws them all.
        constexpr int N = 4800; // ten samples per column
        // Positions here are samples on the screen's time axis, not in the voice's output. Slice 1
        // runs from 0.3 to 0.65, which is 14400 to 31200 samples. These limits are fixed by hand
        // because the view also draws gain for the neighbouring slices, so a search for the first
        // lit column would find slice 0.
        int from = -1, to = 48000;
        if (c.slice >= 0)
        {
            from = 14400;
            to = 31200;
        }
        // Without slices the voice starts at the first column with gain. For a trim start of 0.2
        // that is column 960, so from is 9600. Reversed trims of 0.1..0.6 show as 0.4..0.9 and
        // give 19200. A start already set for a slice skips the search.
        for (int a = 0; a < N && from < 0; ++a)
            if (view.gainAtColumn (a, N) > 0.0f)
                from = a * 10;
        ASSERT_GE (from, 0) << c.name;
        // The voice's own click-free end (a few dozen samples) is not drawn either.
        int lastLit = 0;
        for (int a = 0; a < N; ++a)
            if (view.gainAtColumn (a, N) > 0.0f && a * 10 + 5 < to)
                lastLit = a;
        // Moves the end of the comparison 64 samples before the last lit column. For the plain
        // case the last column is 4799, so to becomes 47990 - 64 = 47926.
        to = std::min (to, lastLit * 10 - 64);
        float level = 0.0f, best = 0.0f;
        for (int a = 0; a < N; ++a)
        {
            // Turns the middle of the column into an index in the voice's output, which begins at
            // 0 when the voice starts. With from at 9600, column 970 lies at 9705 and reads output
            // sample 105.
            const int k = a * 10 + 5 - from;
            const float gain = view.gainAtColumn (a, N);
            if (k > 64 && a * 10 + 5 < to && gain > best)
            {
                best = gain;
                // The voice's output also carries a constant level that the drawn shape leaves
                // out. Dividing output by drawn gain gives that level, and taking it where the
                // gain is highest keeps the rounding error of the division small.
                level = left[(size_t) k] / gain;
            }
        }
        ASSERT_GT (level, 0.1f) << c.name;

        int compared = 0;
        for (int a = 0; a < N; ++a)
        {
            const int k = a * 10 + 5 - from;
            if (k < 64 || a * 10 + 5 >= to) // the voice's click-free start ramp is not drawn
                continue;
            EXPECT_NEAR (left[(size_t) k] / level, view.gainAtColumn (a, N), 0.02f) << c.name << ", column " << a;
            ++compared;
        }
        // Guards against an empty pass: if from and to were wrong, the loop could skip nearly
        // everything and report success. The shortest case, the slice of 16800 samples, still
        // compares well over 1600 columns.
        EXPECT_GT (compared, 1000) << c.name;
    }
}

//==============================================================================
TEST (SampleEditorPeaks, EmptySoundsAndZeroWidthsLeaveNoColumns)
{
    // Both lists start with a stale value, so the checks for empty prove that the cache clears
    // them and does not just return early.
    std::vector<float> lo { 1.0f }, hi { 1.0f };
    juce::AudioBuffer<float> none (1, 0), one (1, 1);
    one.setSample (0, 0, 0.5f);
    PeakCacheRequest request;
    request.width = 400;
    buildPeakCache (none, 0, request, lo, hi);
    EXPECT_TRUE (lo.empty() && hi.empty());

    request.width = 0;
    buildPeakCache (one, 1, request, lo, hi);
    EXPECT_TRUE (lo.empty() && hi.empty());

    request.width = 400;
    buildPeakCache (one, 1, request, lo, hi);
    // A width of 400 gives 800 columns, two per unit, even though there is only one sample to
    // share among them. The values are scaled so that the loudest one reaches 1, which turns 0.5
    // into 1. The low side stays at 0 because it never rises above the centre line.
    ASSERT_EQ (lo.size(), 800u);
    EXPECT_EQ (hi.front(), 1.0f);
    EXPECT_EQ (lo.front(), 0.0f);
}

TEST (SampleEditorPeaks, TheColumnCountNeverDependsOnTheStretch)
{
    auto tone = toneSecond();
    for (float zoom : { 1.0f, 0.25f, 3.0f })
    {
        for (float stretch : { 1.0f, 0.3f, 0.8f, 2.0f, 4.0f })
        {
            for (bool transients : { false, true })
            {
                std::vector<float> lo, hi;
                // The zoom here is the visible fraction of the sound, so smaller means deeper. A
                // zoom of 0.25 needs 800 / 0.25 = 3200 columns to keep two per visible unit, while
                // 3.0 shows more than the whole sound and stays at 800.
                PeakCacheRequest request { 400, zoom, stretch, transients, 48000.0 };
                buildPeakCache (tone->audio, tone->numSamples, request, lo, hi);
                EXPECT_EQ ((int) lo.size(), (int) (800.0f / std::min (zoom, 1.0f))) << zoom << " " << stretch;
                EXPECT_EQ (lo.size(), hi.size());
            }
        }
    }
}

TEST (SampleEditorPeaks, AUniformStretchKeepsTheShapesAndTheTransientKeepingOneKeepsTheStart)
{
    // Silence with one click at 4 ms and a steady tone from 300 ms on.
    auto sound = makeBuffer (48000, 48000.0, [] (int, int i) {
        if (i == 192)
            return 1.0f;
        return i >= 14400 ? 0.5f * std::sin (2.0f * pi * 300.0f * (float) i / 48000.0f) : 0.0f;
    });
    auto build = [&] (float stretch, bool transients) {
        std::pair<std::vector<float>, std::vector<float>> r;
        buildPeakCache (sound->audio, sound->numSamples, { 400, 1.0f, stretch, transients, 48000.0 }, r.first, r.second);
        return r;
    };
    // Only the click can pass 0.9: it is the loudest sample at 1.0, so scaling changes nothing,
    // and the tone peaks at 0.5.
    auto firstLoud = [] (const std::vector<float>& hi) {
        for (size_t i = 0; i < hi.size(); ++i)
            if (hi[i] > 0.9f)
                return (int) i;
        return -1;
    };

    const auto plain = build (1.0f, false), uniform = build (4.0f, false);
    ASSERT_EQ (plain.first.size(), uniform.first.size());
    // A uniform stretch lengthens the sound and each column by the same factor, so every column
    // still covers the same part of the source and its values must not change.
    for (size_t i = 0; i < plain.first.size(); ++i)
    {
        EXPECT_NEAR (uniform.first[i], plain.first[i], 1e-6f) << i;
        EXPECT_NEAR (uniform.second[i], plain.second[i], 1e-6f) << i;
    }

    // Stretched twice with the transient-keeping look, the click (inside the first 6 ms) keeps
    // its time and so sits at half the fraction of the longer sound; a uniform stretch moves it.
    const int plainClick = firstLoud (plain.second);
    EXPECT_EQ (firstLoud (build (2.0f, false).second), plainClick);
    // There are 60 source samples per column, so the click at sample 192 falls in column 3.
    // Stretched twice, a column covers 120 samples: a uniform stretch moves the click to 384,
    // still column 3, but the transient-keeping one leaves it near 192, column 1. The tolerance of
    // one column absorbs the whole-column rounding of 3 / 2.
    EXPECT_NEAR (firstLoud (build (2.0f, true).second), plainClick / 2.0, 1.0);

    SampleEditor view;
    view.setSize (400, 120);
    view.shownBuffer = sound;
    view.displayStretch = 4.0f;
    // The length comes from the shown buffer and the stretch alone, so no peaks have to be built
    // first.
    EXPECT_EQ (view.scaledLength(), 4 * 48000);
}

TEST (SampleEditorPeaks, NonFiniteSamplesCountAsSilence)
{
    // Channel 0 gets positive and channel 1 negative infinity, so both the low and the high side
    // are tested. Sample 500 is a multiple of neither 7 nor 11, so its -0.5 survives and is the
    // largest finite magnitude.
    auto bad = makeBuffer (1000, 48000.0, [] (int c, int i) {
        if (i % 7 == 0)
            return std::numeric_limits<float>::quiet_NaN();
        if (i % 11 == 0)
            return c == 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        return i == 500 ? -0.5f : 0.25f;
    }, 2);
    for (float stretch : { 1.0f, 0.5f, 3.0f })
    {
        std::vector<float> lo, hi;
        // A zoom this deep asks for many more columns than there are samples, so neighbouring
        // columns have to share samples and none may be left without a finite value.
        buildPeakCache (bad->audio, bad->numSamples, { 400, 0.01f, stretch, true, 48000.0 }, lo, hi);
        ASSERT_FALSE (lo.empty());
        float low = 0.0f, high = 0.0f;
        for (size_t i = 0; i < lo.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (lo[i]) && std::isfinite (hi[i])) << i;
            low = std::min (low, lo[i]);
            high = std::max (high, hi[i]);
        }
        // Scaling by the finite peak of 0.5 turns -0.5 into -1 and 0.25 into 0.5. Had a non-finite
        // sample taken part in the peak search, these values could not come out.
        EXPECT_FLOAT_EQ (low, -1.0f);
        EXPECT_FLOAT_EQ (high, 0.5f);
    }
}

//==============================================================================
TEST_F (SampleEditorFixture, PaintPrecedence)
{
    // A point inside the view with no bar, text or handle: the card's fill shows there.
    const juce::Point<float> blank (30.0f, 20.0f);
    const juce::Point<float> centreText (200.0f, 60.0f);

    auto image = zbgui::snapshot (view);
    EXPECT_TRUE (zbgui::pixelNear (image, zbgui::defaultScale, blank, transparent(), 0, "sample-editor-precedence-empty"));
    bool textDrawn = false; // "NO SAMPLE" in the middle
    // Scans a strip of the centre in half-unit steps because the exact place of each glyph depends
    // on the font. One clearly covered pixel is enough.
    for (float x = 170.0f; x < 230.0f && ! textDrawn; x += 0.5f)
        textDrawn = zbgui::probe (image, zbgui::defaultScale, { x, centreText.y }).getAlpha() > 40;
    EXPECT_TRUE (textDrawn);

    show (toneSecond());
    image = zbgui::snapshot (view);
    // Bar 0 covers x from 6.55 to 7.95, so 7.2 is inside it. The same point is probed again under
    // the status card, where it must show the card's colour instead of the bar.
    EXPECT_TRUE (zbgui::pixelDiffers (image, zbgui::defaultScale, { 7.2f, 62.0f }, transparent(), 10, "sample-editor-precedence-bars"));

    view.setStatus ("SAMPLE NOT FOUND", "Click to find it", "kick.wav", true);
    image = zbgui::snapshot (view);
    const auto card = zbgui::probe (image, zbgui::defaultScale, blank);
    EXPECT_GT (card.getAlpha(), 20);
    EXPECT_GT (card.getRed(), card.getGreen());
    EXPECT_TRUE (zbgui::pixelNear (image, zbgui::defaultScale, { 7.2f, 62.0f }, card, 2, "sample-editor-precedence-status"));

    // The status is deliberately still set: the drop hint has to win over it, so the card's fill
    // disappears from the blank point and only the outline at the left edge is drawn.
    view.setDropHint (true, "Kick");
    image = zbgui::snapshot (view);
    EXPECT_TRUE (zbgui::pixelNear (image, zbgui::defaultScale, blank, transparent(), 0, "sample-editor-precedence-drop"));
    EXPECT_TRUE (zbgui::pixelDiffers (image, zbgui::defaultScale, { 0.6f, 60.0f }, transparent(), 10, "sample-editor-precedence-drop-outline"));

    // Loading without a buffer: the status title replaces "NO SAMPLE" and the card is not shown.
    view.setDropHint (false, {});
    view.shownBuffer = nullptr;
    view.setStatus ("LOADING", "", "kick.wav", false);
    image = zbgui::snapshot (view);
    EXPECT_TRUE (zbgui::pixelNear (image, zbgui::defaultScale, blank, transparent(), 0, "sample-editor-precedence-loading"));
}

TEST_F (SampleEditorFixture, TheFlashCardCoversTheStatusCardForSixSecondsAfterTheLastMessage)
{
    show (toneSecond());
    const juce::Point<float> bar (7.2f, 62.0f);
    // Times in this test count from here. The second message comes at 4 s, so its six seconds end
    // at 10 s, not at the 6 s of the first one.
    view.flashMessage ("SAMPLE TOO LONG", "Max 10 minutes to choose from", "long.wav");
    EXPECT_TRUE (view.isTimerRunning());
    auto image = zbgui::snapshot (view);
    const auto card = zbgui::probe (image, zbgui::defaultScale, bar);
    EXPECT_GT (card.getRed(), card.getGreen());

    editor.clock.advance (4.0);
    view.flashMessage ("CAN'T READ THIS FILE", "The audio data is damaged", "bad.wav"); // restarts the six seconds
    editor.clock.advance (5.0);
    view.timerCallback(); // 5 s after the last message: an early timer waits out the rest
    EXPECT_EQ (view.flashLines[0], "CAN'T READ THIS FILE");
    EXPECT_TRUE (view.isTimerRunning());

    // A status set while the flash card is up must be remembered rather than shown. At 10 s the
    // flash text is cleared and this card appears in its place.
    view.setStatus ("SAMPLE NOT FOUND", "Click to find it", "kick.wav", true);
    editor.clock.advance (1.0);
    view.timerCallback();
    EXPECT_TRUE (view.flashLines[0].isEmpty());
    EXPECT_FALSE (view.isTimerRunning());
    // The status card stays.
    image = zbgui::snapshot (view);
    EXPECT_TRUE (zbgui::pixelNear (image, zbgui::defaultScale, bar, card, 2, "sample-editor-flash-status"));

    view.setStatus ("", "", "", false);
    image = zbgui::snapshot (view);
    EXPECT_NE (zbgui::probe (image, zbgui::defaultScale, bar), card); // the bars are back
}

TEST_F (SampleEditorFixture, ThePlayheadSitsOnOneDevicePixel)
{
    show (silentSecond());
    const float scale = zbgui::defaultScale;
    struct Case { float position; bool drawn; };
    // The position 1 is still drawn, but anything past it, even by 0.0001, is treated like -1 and
    // hidden. The raw value is kept in lastPlayPos in each case, so the range check belongs to the
    // painting and not to the follower.
    for (auto c : { Case { 1.0f, true }, Case { 1.0001f, false }, Case { -1.0f, false }, Case { 0.5f, true }, Case { 0.0f, true } })
    {
        *playPosition = c.position;
        view.sampleEditorFollowPlayhead();
        EXPECT_EQ (view.lastPlayPos, c.position);
        auto image = zbgui::snapshot (view, scale);
        // Clamping gives the hidden cases a column to look at: 1.0001 checks the right edge and -1
        // the left edge, where a playhead that was wrongly clamped instead of hidden would show.
        const float p = juce::jlimit (0.0f, 1.0f, c.position);
        // The line starts at the device pixel that contains the position, found by rounding down
        // in device units. Without this a playhead between two pixels would be smeared over both,
        // which the checks on the neighbouring pixels would catch.
        const float x = std::floor (view.xOfView (p) * scale) / scale;
        const auto device = (int) std::lround (x * scale);
        const auto pixel = image.getPixelAt (device, (int) (10.0f * scale));
        EXPECT_EQ (pixel.getAlpha() > 0, c.drawn) << c.position;
        if (c.drawn)
        {
            EXPECT_EQ (image.getPixelAt (device - 1, (int) (10.0f * scale)).getAlpha(), 0) << c.position;
            EXPECT_EQ (image.getPixelAt (device + 1, (int) (10.0f * scale)).getAlpha(), 0) << c.position;
        }
    }

    // The follower repaints only when the position moved by more than 0.00001.
    *playPosition = 0.5f;
    view.sampleEditorFollowPlayhead();
    *playPosition = 0.500005f;
    view.sampleEditorFollowPlayhead();
    // The second value moved by only 0.000005, so it is ignored completely: lastPlayPos keeps 0.5,
    // and small steps are measured from the last accepted position instead of adding up unseen.
    EXPECT_EQ (view.lastPlayPos, 0.5f);
    view.getPlayPosition = nullptr;
    view.sampleEditorFollowPlayhead();
    EXPECT_EQ (view.lastPlayPos, -1.0f);
}

TEST_F (SampleEditorFixture, TrimHandlesAreMirroredWhenReversedAndHiddenInSliceMode)
{
    show (silentSecond()); // bars collapse to the centre line, so the handles stand alone at y 45
    view.trimStart = 0.25f;
    view.trimEnd = 1.0f;
    const float scale = zbgui::defaultScale, y = 45.0f;
    // Repeats the handle layout: three units outside the trim's device-pixel position, but kept at
    // least 4 units from the view's edge so that a trim at 0 or 1 stays visible. The final 0.5
    // moves the probe into the handle. k is 0 for the left handle and 1 for the right.
    auto handleX = [&] (float position, int k) {
        const float px = std::floor (view.xOfView (position) * scale) / scale;
        return (k == 0 ? std::max (4.0f, px - 3.0f) - 1.0f + 1.0f / scale : std::min (400.0f - 4.0f - 1.0f / scale, px + 3.0f)) + 0.5f;
    };

    // The trims are unequal on purpose. Unreversed, the handles are at 0.25 and 1, so 0.75 must be
    // empty; reversed, they move to 0 and 0.75, so 0.25 must be empty.
    auto image = zbgui::snapshot (view, scale);
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, { handleX (0.25f, 0), y }, transparent(), 10, "sample-editor-trim-left"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { handleX (0.75f, 1), y }, transparent(), 0, "sample-editor-trim-no-mirror"));

    view.reversed = true; // the left handle now sits at 1 - trimEnd, the right one at 1 - trimStart
    image = zbgui::snapshot (view, scale);
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, { handleX (0.75f, 1), y }, transparent(), 10, "sample-editor-trim-mirrored"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { handleX (0.25f, 0), y }, transparent(), 0, "sample-editor-trim-mirrored-gone"));

    view.reversed = false;
    sliceMode ({ 0.0f });
    image = zbgui::snapshot (view, scale);
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { handleX (0.25f, 0), y }, transparent(), 0, "sample-editor-trim-slices"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 120.0f, 112.0f }, transparent(), 0, "sample-editor-trim-times-slices"));
}

TEST_F (SampleEditorFixture, TrimGlowFollowsTheHoveredOrDraggedHandle)
{
    show (toneSecond());
    view.trimStart = 0.2f;
    view.trimEnd = 0.8f;
    zbgui::mouseMove (view, at (0.2f, 40));
    EXPECT_EQ (view.hoverTrimHandle, 0);
    // The glow approaches its target exponentially, with a time constant of 0.07 s when rising:
    // one such step reaches 1 - exp (-1), about 0.63. tick returns true while a glow is still
    // moving, and false once both have settled.
    EXPECT_TRUE (view.tick (0.07f));
    EXPECT_NEAR (view.trimGlow[0], 1.0f - std::exp (-1.0f), 1e-4f);
    EXPECT_EQ (view.trimGlow[1], 0.0f);
    for (int i = 0; i < 40; ++i)
        view.tick (0.016f);
    EXPECT_EQ (view.trimGlow[0], 1.0f); // snapped within 0.004
    EXPECT_FALSE (view.tick (0.016f));

    // While the right handle is dragged it alone is lit; the left one falls.
    zbgui::mouseDown (view, at (0.8f, 40));
    zbgui::mouseMove (view, at (0.2f, 40)); // a move during the drag changes only the hover
    // Falling is slower, with a time constant of 0.15 s, so the left glow drops to about 0.37. The
    // mouse hovers over the left handle at this moment, which shows that the dragged handle takes
    // precedence over the hovered one.
    view.tick (0.15f);
    EXPECT_NEAR (view.trimGlow[0], std::exp (-1.0f), 1e-4f);
    EXPECT_GT (view.trimGlow[1], 0.5f);
    zbgui::mouseUp (view, at (0.8f, 40), at (0.8f, 40));
    zbgui::mouseExit (view, {});
    EXPECT_EQ (view.hoverTrimHandle, -1);

    // The points-limit notice goes with an envelope switch.
    view.pointsFull = true;
    view.setShownEnvelope (0);
    EXPECT_FALSE (view.pointsFull);
}

//==============================================================================
TEST_F (SampleEditorFixture, HighlightChoice)
{
    show (toneSecond());
    sliceMode ({ 0.0f, 0.25f, 0.5f, 0.75f }, 3);
    view.sliceRows = { 0, 1, 2 }; // the fourth slice has no row
    struct Case
    {
        const char* name;
        int stepSlice, picked;
        bool stepsSelected;
        float sounding, playPos;
        bool hasRange;
        int slice;
        float from, to;
        juce::Colour colour;
    };
    // The cases fix the order of choice: the step's slice, then a sounding range, then nothing if
    // steps are selected, then the picked slice, then the slice under the playhead. A step slice
    // past the count ends the search without a range, while a picked slice past the count is
    // skipped. For the late playhead, sample 24010 less 64 is 23946, still before the marker at
    // 24000.
    const Case cases[] = {
        { "nothing: no highlight", -1, -1, false, -1.0f, -1.0f, false, -1, 0, 0, {} },
        { "a sounding range without a step slice", -1, 2, false, 0.3f, -1.0f, true, -1, 0.3f, 0.4f, amberColour() },
        { "the step's slice wins over the sounding range", 1, 2, false, 0.3f, -1.0f, true, 1, 0.25f, 0.5f, amberColour() },
        { "steps selected without a slice: none", -1, 2, true, -1.0f, 0.6f, false, -1, 0, 0, {} },
        { "the picked slice", -1, 0, false, -1.0f, 0.6f, true, 0, 0.0f, 0.25f, sandColour() },
        { "a slice beyond the rows is amber", -1, 3, false, -1.0f, -1.0f, true, 3, 0.75f, 1.0f, amberColour() },
        { "the slice under the playhead", -1, -1, false, -1.0f, 0.6f, true, 2, 0.5f, 0.75f, accentColour() },
        { "64 samples back keeps the previous slice", -1, -1, false, -1.0f, 0.5f + 10.0f / 48000.0f, true, 1, 0.25f, 0.5f, amberColour() },
        { "a step slice past the count gives no range", 7, -1, false, -1.0f, -1.0f, false, 7, 0, 0, {} },
        { "a picked slice past the count is passed over", -1, 9, false, -1.0f, 0.1f, true, 0, 0.0f, 0.25f, sandColour() },
    };
    for (const auto& c : cases)
    {
        view.stepSlice = c.stepSlice;
        view.pickedSlice = c.picked;
        view.stepsSelected = c.stepsSelected;
        view.soundingStart = c.sounding;
        // A sounding range is given by both ends, and -1 for both means that nothing sounds. Each
        // case sets every input again, so none carries over from the previous row.
        view.soundingEnd = c.sounding >= 0.0f ? c.sounding + 0.1f : -1.0f;
        view.lastPlayPos = c.playPos;
        const auto h = view.highlight();
        EXPECT_EQ (h.hasRange, c.hasRange) << c.name;
        EXPECT_EQ (h.slice, c.slice) << c.name;
        if (c.hasRange)
        {
            EXPECT_FLOAT_EQ (h.from, c.from) << c.name;
            EXPECT_FLOAT_EQ (h.to, c.to) << c.name;
            EXPECT_EQ (h.colour, c.colour) << c.name;
        }
    }

    // Drawn: the highlighted slice's fill, and the amber hover band while steps are selected.
    view.stepSlice = 2;
    view.soundingStart = view.soundingEnd = -1.0f;
    view.lastPlayPos = -1.0f;
    view.hoverSlice = 0;
    view.stepsSelected = true;
    auto image = zbgui::snapshot (view);
    // Between two bars (bar i covers 6.55 + 2.5 i .. +1.4).
    const auto band = zbgui::probe (image, zbgui::defaultScale, { 6.55f + 2.5f * 17 + 2.0f, 20.0f });
    const auto lit = zbgui::probe (image, zbgui::defaultScale, { 6.55f + 2.5f * 95 + 2.0f, 20.0f });
    EXPECT_GT (band.getRed(), band.getBlue()); // amber
    EXPECT_GT (lit.getBlue(), lit.getRed());   // accent row
}

TEST_F (SampleEditorFixture, TheFadePictureFollowsEveryChange)
{
    // The fades are kept as a picture between frames: each change to what they show redraws it.
    show (silentSecond());
    sliceMode ({ 0.0f, 0.5f });
    const juce::Point<float> inside (60.0f, 30.0f); // under slice 0's fade-in curve, clear of its handle and the bars
    // Only the shared slice data changes between calls, and nothing tells the view about it. Each
    // paint therefore has to compare what the kept picture shows with the current values.
    auto drawn = [&] { return zbgui::probe (zbgui::snapshot (view), zbgui::defaultScale, inside).getAlpha() > 0; };

    // The point is at (60 - 6) / 388, about 0.14 of the sound. A fade over half of slice 0 reaches
    // to 0.25 and covers it. With the marker at 0.1 the whole slice ends at about x = 45, left of
    // the point. Scrolled to 0.25..0.75, the same x shows about 0.32, beyond the fade.
    slices.fadeIn[0].exchange (0.5f);
    EXPECT_TRUE (drawn());
    slices.fadeIn[0].exchange (0.0f);
    EXPECT_FALSE (drawn());
    slices.fadeIn[0].exchange (0.5f);
    EXPECT_TRUE (drawn());
    slices.positions[1].exchange (0.1f); // the slice and its fade shrink to the left of the point
    EXPECT_FALSE (drawn());
    slices.positions[1].exchange (0.5f);
    view.viewStart = 0.25f;
    view.viewWidth = 0.5f; // scrolled past it
    EXPECT_FALSE (drawn());
}

TEST_F (SampleEditorFixture, LoopEmphasisAndEnvelopeLabels)
{
    view.loopShown = true;
    view.loopStart = 0.4f;
    view.loopEnd = 0.6f;
    view.loopXfade = 1.0f; // ramps 0.1 wide outside both ends
    struct Case { float s, t, cf, v; };
    // The ramp is half the loop's length times the crossfade: 0.5 * 0.2 * 1 = 0.1. A point at 0.39
    // is 0.01 outside and gets 0.9; 0.65 is halfway down and gets 0.5. The last case is divided by
    // the content fraction first: 0.25 / 0.5 = 0.5, inside the loop.
    const Case cases[] = {
        { 0.49f, 0.51f, 1.0f, 1.0f }, { 0.39f, 0.39f, 1.0f, 0.9f }, { 0.3f, 0.3f, 1.0f, 0.0f },
        { 0.65f, 0.65f, 1.0f, 0.5f }, { 0.75f, 0.75f, 1.0f, 0.0f }, { 0.25f, 0.25f, 0.5f, 1.0f },
    };
    for (auto c : cases)
    {
        view.contentFraction = c.cf;
        EXPECT_NEAR (view.loopEmphasis (c.s, c.t), c.v, 1e-5f) << c.s << " at " << c.cf;
    }
    view.loopXfade = 0.0f;
    view.contentFraction = 1.0f;
    // With no crossfade the ramp has no width, so the value drops straight to 0 just outside the
    // loop and must not divide by zero.
    EXPECT_EQ (view.loopEmphasis (0.39f, 0.39f), 0.0f);
    view.loopShown = false;
    EXPECT_EQ (view.loopEmphasis (0.5f, 0.5f), 0.0f);

    // A pitch value is multiplied by 24 and rounded to half semitones: 0.53 gives 12.72 and shows
    // 12.5, and 0.51 gives 12.24 and shows 12.0. The sign is chosen after rounding, so -0.001
    // reads "0.0 st" with neither a plus nor a minus.
    const std::pair<float, const char*> pitchLabels[] = {
        { 0.53f, "+12.5 st" }, { 0.51f, "+12.0 st" }, { 0.0f, "0.0 st" }, { -0.25f, "-6.0 st" }, { 1.0f, "+24.0 st" }, { -0.001f, "0.0 st" },
    };
    for (auto [y, text] : pitchLabels)
        EXPECT_EQ (envelopePointLabel (true, y), juce::String (text)) << y;
    EXPECT_EQ (envelopePointLabel (false, 0.456f), "46%");
    EXPECT_EQ (envelopePointLabel (false, 1.0f), "100%");
}

TEST_F (SampleEditorFixture, SliceRowTexts)
{
    show (toneSecond());
    sliceMode ({ 0.0f, 0.25f, 0.5f }, 3);
    view.showSliceRow = true;
    const auto dot = zembrit::text::middleDot();
    struct Case { int hover, picked; juce::String left; bool right; };
    // The hovered slice is named before the picked one, and "PICKED" appears only when nothing is
    // hovered, even if both are the same slice. Slice numbers are shown from 1. A picked index
    // past the count falls back to the hint instead of naming a slice that does not exist.
    const Case cases[] = {
        { -1, -1, "Drag a slice onto a step, or select a step and pick a slice.", false },
        { -1, 1, "SLICE 2 " + dot + " 250 ms " + dot + " PICKED", true },
        { 2, 1, "SLICE 3 " + dot + " 500 ms", true },
        { 1, 1, "SLICE 2 " + dot + " 250 ms", true },
        { -1, 5, "Drag a slice onto a step, or select a step and pick a slice.", false },
    };
    for (const auto& c : cases)
    {
        view.hoverSlice = c.hover;
        view.pickedSlice = c.picked;
        const auto row = view.sliceRowText();
        EXPECT_EQ (row.left, c.left);
        EXPECT_EQ (row.right, "3 SLICES " + dot + " 1.00 s");
        // The count is shown beside the hint only where both fit.
        const auto font = uiFont (9.0f);
        // The fit depends on the font's measured widths, so the expectation is computed rather
        // than written down. It allows 12 units of margin and a 28 unit gap. A slice text always
        // has the count beside it; only the long hint can push it out.
        const bool fits = 400.0f - 12.0f > textWidth (font, row.left) + 28.0f + textWidth (font, row.right);
        EXPECT_EQ (row.rightShown, c.right || fits) << c.left;
    }
    view.setSize (900, 120);
    view.hoverSlice = view.pickedSlice = -1;
    EXPECT_TRUE (view.sliceRowText().rightShown);
}

//==============================================================================
// The gestures of the editing rules on a 400 x 120 view of a generated one-second sound.

TEST_F (SampleEditorFixture, PressRulesInOrder)
{
    // No sound: a press opens the browser.
    zbgui::click (view, { 200, 60 });
    // The log is never cleared in this test, so all later counts are running totals and the order
    // of the steps matters. This first press has also already asked onBeforeClick once.
    EXPECT_EQ (editor.log.count ("onNameClick"), 1);

    // The owner may take the click first (another page covered the view).
    *consumeClick = true;
    zbgui::click (view, { 200, 60 });
    EXPECT_EQ (editor.log.count ("onBeforeClick"), 2);
    EXPECT_EQ (editor.log.count ("onNameClick"), 1);
    *consumeClick = false;

    show (toneSecond());
    view.inputBlocked = true;
    zbgui::click (view, { 200, 60 });
    zbgui::doubleClick (view, { 200, 60 });
    zbgui::wheel (view, { 200, 60 }, 1.0f);
    EXPECT_EQ (editor.log.count ("onNameClick"), 1);
    EXPECT_EQ (editor.log.count ("onZoom"), 0);
    view.inputBlocked = false;

    // A load-status card turns any press into "find it".
    view.setStatus ("SAMPLE NOT FOUND", "Click to find it", "kick.wav", true);
    zbgui::click (view, { 200, 60 });
    EXPECT_EQ (editor.log.count ("onFindMissing"), 1);
    view.setStatus ("", "", "", false);

    // Bare waveform opens the browser; with an envelope shown a press beside its points does not.
    zbgui::click (view, { 200, 60 });
    EXPECT_EQ (editor.log.count ("onNameClick"), 2);
    view.ampEnvelope = &amp;
    view.setShownEnvelope (0);
    // The count must stay at 2: with an envelope shown, a near miss on a point would otherwise
    // open the browser in the middle of an edit.
    zbgui::click (view, { 200, 60 });
    EXPECT_EQ (editor.log.count ("onNameClick"), 2);
}

TEST_F (SampleEditorFixture, GestureTable)
{
    show (toneSecond());
    // The three functions run in the order setup, act, check. The mouse positions are computed
    // inside act, after setup has fixed the zoom and the slices, because at, fadeHandleX and
    // xOfView depend on them.
    struct Gesture
    {
        const char* name;
        std::function<void()> setup, act, check;
    };
    const Gesture gestures[] = {
        { "a marker is not grabbed at zoom 1: the press is a slice drag",
          [this] { sliceMode ({ 0.0f, 0.3f, 0.6f }); },
          [this] { zbgui::drag (view, at (0.35f, 60), at (0.8f, 60)); },
          [this] {
              EXPECT_FLOAT_EQ (slices.positions[1].load(), 0.3f);
              EXPECT_FALSE (slices.edited.load());
              // One drag reports many times: first with the dropped argument at 0, and the last
              // one, on release, with 1. The slice is the one under the press, 0.35 lying between
              // 0.3 and 0.6, and not the one under the release.
              auto drags = editor.log.all ("onSliceDrag");
              ASSERT_GE (drags.size(), 2u);
              EXPECT_EQ ((int) drags.front().args[0], 1);
              EXPECT_EQ ((int) drags.front().args[3], 0);
              EXPECT_EQ ((int) drags.back().args[3], 1);
              // Screen coordinates: the view sits at 53, 72 in the stand-in.
              EXPECT_NEAR ((int) drags.back().args[1], 53 + at (0.8f, 60).x, 1);
              EXPECT_EQ (editor.log.count ("onSliceAudition"), 0);
          } },
        { "at zoom 2 a marker is grabbed and stops 0.005 before its neighbour",
          [this] { sliceMode ({ 0.0f, 0.3f, 0.6f }); view.viewWidth = 0.5f; },
          [this] { zbgui::drag (view, at (0.3f, 60), at (0.7f, 60)); },
          [this] {
              // The drag asks for 0.7, but the next marker is at 0.6, so it stops at 0.6 - 0.005 =
              // 0.595. The edit callback comes once for the whole drag, not once per step.
              EXPECT_NEAR (slices.positions[1].load(), 0.595f, 1e-6f);
              EXPECT_TRUE (slices.edited.load());
              EXPECT_EQ (editor.log.count ("onSlicesEdited"), 1);
              EXPECT_EQ (editor.log.count ("onSliceDrag"), 0);
          } },
        { "the first marker stops 0.005 after slice 0's start",
          [this] { sliceMode ({ 0.0f, 0.3f, 0.6f }); view.viewWidth = 0.5f; },
          [this] { zbgui::drag (view, at (0.3f, 60), { 0.0f, 60.0f }); },
          [this] { EXPECT_NEAR (slices.positions[1].load(), 0.005f, 1e-6f); } },
        { "a fade-in of 0.7 caps the fade-out at 0.3",
          [this] { sliceMode ({ 0.0f }); },
          [this] {
              // The slice spans all 388 units of the waveform, so moving by 0.7 * 388 gives a fade
              // of 0.7. The offset of 3 puts the press on the handle and is added to the target
              // too, so it cancels out. The second drag asks for nearly the full slice and is cut
              // to 1 - 0.7 = 0.3.
              zbgui::drag (view, { view.fadeHandleX (0, 0) + 3.0f, 19.0f }, { view.fadeHandleX (0, 0) + 3.0f + 0.7f * 388.0f, 19.0f });
              zbgui::drag (view, { view.fadeHandleX (0, 1) - 3.0f, 19.0f }, { 10.0f, 19.0f });
          },
          [this] {
              EXPECT_NEAR (slices.fadeIn[0].load(), 0.7f, 1e-4f);
              EXPECT_NEAR (slices.fadeOut[0].load(), 0.3f, 1e-4f);
              EXPECT_EQ (slices.fadeIn[1].load(), 0.0f);
          } },
        { "fades below 0.01 snap to 0; with the all-slices flag every slice takes the value",
          [this] { sliceMode ({ 0.0f, 0.5f }); slices.fadeAll.exchange (true); },
          [this] {
              const float sx = view.xOfView (0.0f), ex = view.xOfView (0.5f);
              zbgui::drag (view, { view.fadeHandleX (0, 0) + 3.0f, 19.0f }, { view.fadeHandleX (0, 0) + 3.0f + 0.4f * (ex - sx), 19.0f });
          },
          [this] {
              // The flag writes to all 64 entries, including those past the two slices in use, so
              // a slice added later has the same fade.
              for (int i : { 0, 1, 40, 63 })
                  EXPECT_NEAR (slices.fadeIn[i].load(), 0.4f, 1e-4f) << i;
              view.setSliceFade (0, 0, 0.009f);
              EXPECT_EQ (slices.fadeIn[5].load(), 0.0f);
          } },
        { "pitch points move in half semitones and keep between their neighbours",
          [this] { setEnvelope (pitch, { { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 1.0f, 0.0f } }); view.pitchEnvelope = &pitch; view.setShownEnvelope (1); },
          [this] { zbgui::drag (view, at (0.5f, yOfPitch (0.0f)), { 500.0f, yOfPitch (0.2701f) }); },
          [this] {
              // A value of 0.2701 is 6.48 semitones, rounded to 6.5, and 6.5 / 24 = 13 / 48. The x
              // is far beyond the view, so it stops 0.002 before the next point at 1 and the
              // points stay in order.
              EXPECT_NEAR (pitch.y[1].load(), 13.0f / 48.0f, 1e-6f);
              EXPECT_NEAR (pitch.x[1].load(), 0.998f, 1e-6f);
              EXPECT_EQ (pitch.x[0].load(), 0.0f);
              EXPECT_EQ (pitch.x[2].load(), 1.0f);
          } },
        { "a 33rd point is refused and shows the limit until the next press",
          [this] {
              for (int i = 0; i < 32; ++i)
              {
                  amp.x[i].exchange ((float) i / 31.0f);
                  amp.y[i].exchange (0.5f);
              }
              amp.pointCount.exchange (32);
              amp.changeCounter.increment();
              view.ampEnvelope = &amp;
              view.setShownEnvelope (0);
          },
          [this] { zbgui::doubleClick (view, at (0.5f, 30.0f)); },
          [this] {
              EXPECT_TRUE (view.pointsFull);
              EXPECT_EQ ((int) amp.pointCount.load(), 32);
              zbgui::mouseDown (view, { 200, 100 });
              EXPECT_FALSE (view.pointsFull);
              zbgui::mouseUp (view, { 200, 100 }, { 200, 100 });
          } },
        { "reversed handles edit the mirrored trims, reported in parameter terms",
          [this] { view.reversed = true; view.trimStart = 0.2f; view.trimEnd = 0.6f; },
          [this] {
              // Reversed, trims 0.2 and 0.6 show their handles at 1 - 0.6 = 0.4 and 1 - 0.2 = 0.8.
              // Moving the left one to 0.3 sets trimEnd to 0.7, and moving the right one to 0.9
              // sets trimStart to 0.1. The first argument of the callback names the trim that
              // changed, 1 for the end, and the other two carry both values.
              zbgui::drag (view, at (0.4f, 30), at (0.3f, 30)); // the left handle: 1 - trimEnd
              zbgui::drag (view, at (0.8f, 90), at (0.9f, 90)); // the right handle: 1 - trimStart
          },
          [this] {
              auto changes = editor.log.all ("onTrimChange");
              ASSERT_FALSE (changes.empty());
              EXPECT_NEAR (view.trimEnd, 0.7f, 1e-5f);
              EXPECT_NEAR (view.trimStart, 0.1f, 1e-5f);
              EXPECT_EQ ((int) editor.log.all ("onTrimChange").front().args[0], 1);
              EXPECT_EQ ((int) changes.back().args[0], 0);
              EXPECT_NEAR ((double) changes.back().args[1], 0.1, 1e-5);
              EXPECT_NEAR ((double) changes.back().args[2], 0.7, 1e-5);
              EXPECT_EQ (editor.log.count ("onTrimDragStart"), 2);
              EXPECT_EQ (editor.log.count ("onTrimDragEnd"), 2);
          } },
        { "a trim handle keeps 0.01 from the other one",
          [this] { view.trimStart = 0.2f; view.trimEnd = 0.6f; },
          [this] { zbgui::drag (view, at (0.2f, 30), at (0.9f, 30)); },
          [this] { EXPECT_NEAR (view.trimStart, 0.59f, 1e-5f); } },
        { "a slice click with steps selected assigns it; without, auditions it",
          [this] { sliceMode ({ 0.0f, 0.3f, 0.6f }); view.stepsSelected = true; },
          [this] {
              zbgui::click (view, at (0.7f, 60));
              view.stepsSelected = false;
              zbgui::click (view, at (0.1f, 60));
          },
          [this] {
              ASSERT_EQ (editor.log.count ("onSliceForSteps"), 1);
              EXPECT_EQ ((int) editor.log.last ("onSliceForSteps")->args[0], 2);
              ASSERT_EQ (editor.log.count ("onSliceAudition"), 1);
              EXPECT_EQ ((int) editor.log.last ("onSliceAudition")->args[0], 0);
          } },
        { "a wheel of 5 asks for a zoom of exp(0.9) and the view does not zoom itself",
          [] {},
          [this] { zbgui::wheel (view, at (0.25f, 60), 5.0f); zbgui::wheel (view, at (0.25f, 60), -0.5f); },
          [this] {
              // The view only reports a factor and the position to zoom around; changing the view
              // is left to the owner. The factor is exp (0.9 * delta), with a delta of 5 counted
              // as 1, so a fast wheel cannot jump too far.
              auto zooms = editor.log.all ("onZoom");
              ASSERT_EQ (zooms.size(), 2u);
              EXPECT_NEAR ((double) zooms[0].args[0], std::exp (0.9), 1e-5);
              EXPECT_NEAR ((double) zooms[0].args[1], 0.25, 1e-4);
              EXPECT_NEAR ((double) zooms[1].args[0], std::exp (-0.45), 1e-5);
              EXPECT_EQ (view.viewWidth, 1.0f);
              EXPECT_EQ (view.viewStart, 0.0f);
          } },
        { "the scroll bar's thumb jumps to a click and follows the drag",
          [this] { view.viewWidth = 0.25f; },
          [this] { zbgui::drag (view, { 6.0f + 388.0f * 0.6f, 1.0f }, { 6.0f + 388.0f * 0.7f, 1.0f }, 2); },
          [this] {
              auto scrolls = editor.log.all ("onScroll");
              // A press centres the thumb on the mouse: 0.6 less half the width of 0.25 is 0.475.
              // The press and the two drag steps each report once, and the last gives 0.7 - 0.125
              // = 0.575.
              ASSERT_EQ (scrolls.size(), 3u);
              EXPECT_NEAR ((double) scrolls[0].args[0], 0.475, 1e-4);
              EXPECT_NEAR ((double) scrolls.back().args[0], 0.575, 1e-4);
              EXPECT_FALSE (view.scrollDragging);

              // A sideways wheel scrolls by half a view per unit, and never past the end.
              juce::MouseWheelDetails sideways { 0.4f, 0.1f, false, false, false };
              view.mouseWheelMove (zbgui::mouseEvent (view, { 200, 60 }), sideways);
              // Half a view per unit: 0.4 * 0.5 * 0.25 = 0.05, so the start moves from 0.575 to
              // 0.525. The next wheel asks for much more and stops at 1 - 0.25 = 0.75, where the
              // view's right edge meets the end of the sound.
              EXPECT_NEAR (view.viewStart, 0.575f - 0.4f * 0.5f * 0.25f, 1e-5f);
              sideways.deltaX = -10.0f;
              view.mouseWheelMove (zbgui::mouseEvent (view, { 200, 60 }), sideways);
              EXPECT_EQ (view.viewStart, 0.75f);
              EXPECT_EQ (editor.log.count ("onZoom"), 0);
          } },
    };
    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        // Gestures share one view and one log, so both are put back first. The counts in each
        // check then refer to that gesture alone.
        editor.log.clear();
        view.slices = nullptr;
        view.sliceRows.clear();
        view.setShownEnvelope (-1);
        view.ampEnvelope = view.pitchEnvelope = nullptr;
        view.viewWidth = 1.0f;
        view.viewStart = 0.0f;
        view.reversed = false;
        view.trimStart = 0.0f;
        view.trimEnd = 1.0f;
        view.stepsSelected = false;
        slices.edited.exchange (false);
        slices.fadeAll.exchange (false);
        amp.reset (1.0f);
        pitch.reset (0.0f);
        gesture.setup();
        gesture.act();
        gesture.check();
    }
}

TEST_F (SampleEditorFixture, EveryEnvelopeEditStepsTheCounterOnce)
{
    show (toneSecond());
    setEnvelope (amp, { { 0.0f, 1.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    view.ampEnvelope = &amp;
    view.setShownEnvelope (0);
    auto counter = [&] { return (int) amp.changeCounter.get(); };
    auto before = counter();

    // A drag of four steps: four edits.
    zbgui::drag (view, at (0.5f, yOfAmplitude (0.5f)), at (0.4f, yOfAmplitude (0.8f)), 4);
    // Only the moves count as edits. The press that takes hold of the point and the release leave
    // the counter alone, so listeners are not told about changes that did not happen.
    EXPECT_EQ (counter(), before + 4);
    EXPECT_NEAR (amp.y[1].load(), 0.8f, 0.01f);
    EXPECT_NEAR (amp.x[1].load(), 0.4f, 0.01f);

    // Double-click beside the points inserts one (unsnapped), on a point removes it.
    before = counter();
    zbgui::doubleClick (view, at (0.7f, yOfAmplitude (0.3f)));
    // A double-click also contains ordinary presses, and none of them may step the counter as
    // well. The points are now at 0, 0.4, 0.7 and 1, so the new one has index 2 and the end point
    // has moved up to 3.
    EXPECT_EQ (counter(), before + 1);
    ASSERT_EQ ((int) amp.pointCount.load(), 4);
    EXPECT_NEAR (amp.x[2].load(), 0.7f, 0.005f);
    EXPECT_NEAR (amp.y[2].load(), 0.3f, 0.01f);
    EXPECT_EQ (amp.x[3].load(), 1.0f);

    before = counter();
    zbgui::doubleClick (view, at (amp.x[1].load(), yOfAmplitude (amp.y[1].load())));
    EXPECT_EQ (counter(), before + 1);
    EXPECT_EQ ((int) amp.pointCount.load(), 3);
    // The points after the removed one close the gap, so the point at 0.7 moves from index 2 to
    // index 1.
    EXPECT_NEAR (amp.x[1].load(), 0.7f, 0.005f);

    // End points are reset to neutral, never removed; dragging one keeps its x.
    zbgui::drag (view, at (1.0f, yOfAmplitude (1.0f)), at (0.8f, yOfAmplitude (0.2f)), 1);
    EXPECT_EQ (amp.x[2].load(), 1.0f);
    EXPECT_NEAR (amp.y[2].load(), 0.2f, 0.01f);
    before = counter();
    zbgui::doubleClick (view, at (1.0f, yOfAmplitude (0.2f)));
    EXPECT_EQ (counter(), before + 1);
    EXPECT_EQ ((int) amp.pointCount.load(), 3);
    EXPECT_EQ (amp.y[2].load(), 1.0f);
}

TEST_F (SampleEditorFixture, DoubleClicksOnSlicesAndTrims)
{
    show (toneSecond());
    sliceMode ({ 0.0f, 0.2f, 0.5f });
    slices.fadeOut[1].exchange (0.25f);
    slices.fadeIn[2].exchange (0.1f);
    slices.fadeOut[2].exchange (0.4f);

    // At zoom 1 a marker cannot be hit: a double-click on it adds nothing either (too close).
    zbgui::doubleClick (view, at (0.2f, 60));
    EXPECT_EQ ((int) slices.count.load(), 3);
    // A marker added between: the fades above it move up one slice.
    zbgui::doubleClick (view, at (0.35f, 60));
    ASSERT_EQ ((int) slices.count.load(), 4);
    // The tolerance of 0.003 is a little more than one unit of the waveform, 1 / 388 = 0.0026,
    // since the position comes from a mouse coordinate.
    EXPECT_NEAR (slices.positions[2].load(), 0.35f, 0.003f);
    EXPECT_EQ (slices.positions[3].load(), 0.5f);
    EXPECT_EQ (slices.fadeOut[3].load(), 0.4f);
    EXPECT_EQ (slices.fadeOut[2].load(), 0.4f); // the new slice keeps what slice 2 had
    EXPECT_TRUE (slices.edited.load());
    EXPECT_EQ (editor.log.count ("onSlicesEdited"), 1);

    // Within 0.005 of a marker: refused.
    zbgui::doubleClick (view, at (0.503f, 60));
    EXPECT_EQ ((int) slices.count.load(), 4);

    // At zoom 2 a marker is removed; the merged slice keeps the removed one's fade-out.
    view.viewWidth = 0.5f;
    // Two different values show which fade-out survives. Removing marker 2 joins slices 1 and 2,
    // and the joined slice ends where slice 2 ended, so it needs that slice's 0.3 and not its own
    // 0.1.
    slices.fadeOut[1].exchange (0.1f);
    slices.fadeOut[2].exchange (0.3f);
    zbgui::doubleClick (view, at (0.35f, 60));
    ASSERT_EQ ((int) slices.count.load(), 3);
    EXPECT_EQ (slices.positions[2].load(), 0.5f);
    EXPECT_EQ (slices.fadeOut[1].load(), 0.3f);
    // The press on the marker before the double-click ended a (still) drag as well.
    EXPECT_EQ (editor.log.count ("onSlicesEdited"), 3);

    // A fade handle's double-click clears that fade.
    view.viewWidth = 1.0f;
    slices.fadeIn[0].exchange (0.5f);
    zbgui::doubleClick (view, { view.fadeHandleX (0, 0) + 3.0f, 19.0f });
    EXPECT_EQ (slices.fadeIn[0].load(), 0.0f);

    // Sixty-four slices: no more markers.
    std::vector<float> many;
    // Filled directly, because the view refuses to add another marker at this limit. The
    // double-click falls halfway between two markers, 1 / 128 from each, so closeness cannot be
    // the reason for the refusal.
    for (int i = 0; i < 64; ++i)
        slices.positions[i].exchange ((float) i / 64.0f);
    slices.count.exchange (64);
    zbgui::doubleClick (view, at (0.5f + 0.5f / 64.0f, 60));
    EXPECT_EQ ((int) slices.count.load(), 64);

    // Trims: a double-click on a handle resets it as one gesture.
    view.slices = nullptr;
    view.trimStart = 0.3f;
    view.trimEnd = 0.8f;
    editor.log.clear();
    zbgui::doubleClick (view, at (0.8f, 90));
    // Resetting changes only the double-clicked trim to its full position; the callback still
    // reports both, so the start remains 0.3.
    EXPECT_EQ (view.trimEnd, 1.0f);
    auto change = editor.log.last ("onTrimChange");
    ASSERT_NE (change, nullptr);
    EXPECT_EQ ((int) change->args[0], 1);
    EXPECT_NEAR ((double) change->args[1], 0.3, 1e-6);
    EXPECT_EQ ((double) change->args[2], 1.0);
}

TEST_F (SampleEditorFixture, LoopDragsKeepTenMillisecondsInsideTheTrims)
{
    show (toneSecond());
    view.loopShown = true;
    view.loopStart = 0.3f;
    view.loopEnd = 0.5f;
    view.trimStart = 0.1f;
    view.trimEnd = 0.9f;
    const float m = 0.01f; // 10 ms of a one-second sound

    zbgui::drag (view, at (0.5f, 60), at (0.2f, 60)); // the end handle cannot pass start + 10 ms
    // The drag asks for 0.2, before the start of the loop, and the end stops at 0.3 + 0.01 = 0.31
    // so that the loop never gets empty or reversed.
    EXPECT_NEAR (view.loopEnd, 0.3f + m, 1e-5f);
    zbgui::drag (view, at (0.3f, 60), at (0.05f, 60)); // the start stops at the left trim
    EXPECT_NEAR (view.loopStart, 0.1f, 1e-5f);
    view.loopEnd = 0.5f;
    // The region is now 0.1 to 0.5, and the press at 0.3 is between the handles, so the whole loop
    // moves. The drag asks for a shift of 0.65, but the end stops at the right trim of 0.9 and the
    // start at 0.5, which keeps the length of 0.4.
    zbgui::drag (view, at (0.3f, 60), at (0.95f, 60)); // the region keeps its length inside the trims
    EXPECT_NEAR (view.loopStart, 0.5f, 1e-4f);
    EXPECT_NEAR (view.loopEnd, 0.9f, 1e-4f);
    auto last = editor.log.last ("onLoopChange");
    ASSERT_NE (last, nullptr);
    EXPECT_NEAR ((double) last->args[0], 0.5, 1e-4);
    EXPECT_EQ (view.dragLoopHandle, -1);

    // Hover: the body is dropped where a trim handle is found.
    zbgui::mouseMove (view, at (0.7f, 60));
    // Loop handle 2 is the body, 1 is the end handle and -1 is none.
    EXPECT_EQ (view.hoverLoopHandle, 2);
    zbgui::mouseMove (view, at (0.905f, 60));
    EXPECT_EQ (view.hoverLoopHandle, 1);
    zbgui::mouseExit (view, {});
    EXPECT_EQ (view.hoverLoopHandle, -1);
}

//==============================================================================
TEST_F (SampleEditorFixture, BadInputNeverCrashesOrDrawsNaN)
{
    auto nan = std::numeric_limits<float>::quiet_NaN();
    const BufferPtr sounds[] = {
        makeBuffer (0, 48000.0, [] (int, int) { return 0.0f; }),
        makeBuffer (1, 48000.0, [] (int, int) { return 0.7f; }),
        makeBuffer (3000, 48000.0, [nan] (int, int i) { return i % 3 == 0 ? nan : (i % 5 == 0 ? INFINITY : 0.3f); }, 2),
    };
    const int sliceCounts[] = { -5, 0, 1, 65, 1000 };
    const int envelopeCounts[] = { 0, 33 };
    const float widths[] = { 0.01f, 100.0f };

    // The points are spread over the areas that react differently: the left edge, the scroll bar
    // at the top, the middle of the waveform, the right edge and the height of the fade handles.
    // Each gets a hover, a drag, a double-click and a wheel turn, which leave the view changed for
    // the next point.
    auto everyGesture = [this] {
        for (juce::Point<float> p : { juce::Point<float> (6, 20), { 200, 1 }, { 200, 60 }, { 394, 100 }, { 100, 19 } })
        {
            zbgui::mouseMove (view, p);
            zbgui::drag (view, p, p + juce::Point<float> (37, 11), 3);
            zbgui::doubleClick (view, p);
            zbgui::wheel (view, p, 0.7f);
        }
        zbgui::mouseExit (view, {});
    };

    for (const auto& sound : sounds)
    {
        for (int count : sliceCounts)
        {
            for (int points : envelopeCounts)
            {
                for (float width : widths)
                {
                    SCOPED_TRACE (juce::String (sound->numSamples) + " samples, " + juce::String (count) + " slices, "
                                  + juce::String (points) + " points, width " + juce::String (width));
                    // Zoom, stretch and preview have to be set before show, because it builds the
                    // peak columns from them. They are set again in each round since the gestures
                    // of the previous round may have changed them.
                    view.viewWidth = width;
                    view.viewStart = width < 1.0f ? 0.5f : 0.0f;
                    view.displayStretch = 1.7f;
                    view.resynthOn = true;
                    show (sound);
                    setSlices (slices, { 0.0f, 0.5f });
                    // The count is overwritten after the helper has stored valid data, so the view
                    // meets a count that does not match its arrays. The envelope's count is
                    // spoiled the same way below, with 0 points and with one more than the view
                    // accepts.
                    slices.count.exchange (count);
                    slices.fadeIn[0].exchange (nan);
                    // The round with count 1 detaches the slices, so the trim handles, which slice
                    // mode hides, go through the same gestures too.
                    view.slices = count == 1 ? nullptr : &slices;
                    view.sliceRows = { 0, 1, 2 };
                    setEnvelope (amp, { { 0.0f, 1.0f }, { 1.0f, 0.5f } });
                    amp.pointCount.exchange (points);
                    view.ampEnvelope = &amp;
                    view.pitchEnvelope = &amp;
                    view.setShownEnvelope (1);
                    view.loopShown = true;
                    view.loopXfade = 1.0f;
                    view.gainOverlay = 1.0f;
                    view.showSliceRow = true;
                    *playPosition = 0.5f;
                    view.sampleEditorFollowPlayhead();

                    // Samples every 97th column to keep the many combinations quick. A sound
                    // without frames has no columns, so the loop does nothing for it.
                    for (int a = 0; a < (int) view.peakMin.size(); a += 97)
                    {
                        const float gain = view.gainAtColumn (a, (int) view.peakMin.size());
                        ASSERT_TRUE (std::isfinite (gain) && gain >= 0.0f) << a;
                        ASSERT_TRUE (std::isfinite (view.peakMin[(size_t) a]) && std::isfinite (view.peakMax[(size_t) a]));
                    }
                    zbgui::snapshot (view, zbgui::largestScale);
                    everyGesture();
                    zbgui::snapshot (view, zbgui::largestScale);
                    // An invalid count may be left as it was, but editing must not push it above
                    // both its starting value and the array size, as that would lead to writes
                    // outside the arrays.
                    EXPECT_LE ((int) amp.pointCount.load(), std::max (points, SlotEnvelope::maxPoints));
                    EXPECT_LE ((int) slices.count.load(), std::max (count, SlotSlices::maxSlices));
                    for (int i = 0; i < SlotEnvelope::maxPoints; ++i)
                        ASSERT_FALSE (std::isnan (amp.y[i].load()) || std::isnan (amp.x[i].load())) << i;
                }
            }
        }
    }
}

//==============================================================================
TEST_F (SampleEditorFixture, PaintAndPeakBudgets)
{
    // A full paint of the tallest view (472 x 178 units) at the largest scale, in slice mode with
    // 64 slices and an envelope shown: the playhead repaints it every frame while playing, so it
    // gets its 27 % share of the window's 10 ms.
    auto drums = makeBuffer (48000 * 4, 48000.0, [] (int c, int i) {
        const int hit = i % 12000;
        return (c == 0 ? 0.9f : 0.7f) * std::exp (-(float) hit / 2400.0f) * std::sin (0.05f * (float) i + 0.3f * (float) (i % 7));
    }, 2);
    // The size is set before show because the number of peak columns depends on the width.
    view.setSize (472, 178);
    show (drums);
    // The empty list is used only to clear the fades; the 64 positions and the count are written
    // directly afterwards.
    setSlices (slices, {});
    for (int i = 0; i < 64; ++i)
        slices.positions[i].exchange ((float) i / 64.0f);
    slices.count.exchange (64);
    view.slices = &slices;
    view.sliceRows.assign (64, 0);
    for (int i = 0; i < 64; ++i)
        view.sliceRows[(size_t) i] = i % 3;
    view.showSliceRow = true;
    view.pickedSlice = 5;
    view.hoverSlice = 9;
    setEnvelope (amp, { { 0.0f, 1.0f }, { 0.2f, 0.4f }, { 0.5f, 0.9f }, { 0.8f, 0.3f }, { 1.0f, 0.6f } });
    view.ampEnvelope = &amp;
    view.setShownEnvelope (0);
    view.hoverEnvPoint = 2;
    view.gainOverlay = 1.0f;
    view.setSensLine (0.4f, 1.0f);
    view.lastPlayPos = 0.4f;

    // The median of 21 paints keeps a few frames disturbed by other work on the machine from
    // deciding the result. The time is printed in any case, but it is checked only where the
    // harness says paint times mean something.
    const double paintMs = zbgui::medianPaintMs (view, zbgui::largestScale, 21);
    std::cout << "[ figure   ] sample editor full paint at 5/3, 64 slices and an envelope: " << paintMs << " ms (budget 2.7 ms)" << std::endl;
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (paintMs, 2.7);

    // The heaviest picture: every slice with both fades (as the all-slices fade flag makes it)
    // and a crossfaded loop over half the sound. The fades are kept as a picture between
    // frames; a frame that must draw them again (a fade or a slice edited) is reported too.
    for (int i = 0; i < 64; ++i)
    {
        slices.fadeIn[i].exchange (0.2f);
        slices.fadeOut[i].exchange (0.3f);
    }
    view.loopShown = true;
    view.loopStart = 0.25f;
    view.loopEnd = 0.75f;
    view.loopXfade = 0.5f;
    const double heavyMs = zbgui::medianPaintMs (view, zbgui::largestScale, 21);
    std::vector<double> redraws;
    for (int i = 0; i < 9; ++i)
    {
        // Changing one fade makes the kept picture out of date, so the snapshot that follows
        // includes drawing the fades again. The time is taken around the snapshot alone.
        slices.fadeIn[3].exchange (0.2f + 0.01f * (float) i);
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        zbgui::snapshot (view, zbgui::largestScale);
        redraws.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
    }
    std::sort (redraws.begin(), redraws.end());
    std::cout << "[ figure   ] the same with 128 fades and a crossfaded loop: " << heavyMs << " ms a frame, "
              << redraws[redraws.size() / 2] << " ms when the fades change" << std::endl;
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (heavyMs, 10.0);
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (redraws[redraws.size() / 2], 50.0);

    // The peak cache of a 30 s stereo sound at the deepest zoom with the transient-keeping
    // preview: rebuilt on the message thread at every wheel step.
    auto thirty = makeBuffer (48000 * 30, 48000.0, [] (int, int i) {
        const int hit = i % 24000;
        // Repeatable noise from the sample index: the unsigned product wraps around, which is well
        // defined, and the remainder 0..2000 becomes -1..1. Each half second it starts again at
        // full level and dies away, giving the transient-keeping stretch attacks to find.
        return std::exp (-(float) hit / 4000.0f) * ((((unsigned) i * 2654435761u) >> 8) % 2001 / 1000.0f - 1.0f);
    }, 2);
    view.peakSource = thirty;
    view.shownBuffer = thirty;
    view.viewWidth = 1.0f / 32.0f;
    view.resynthOn = true;
    std::vector<double> times;
    // The stretch alternates so that each rebuild differs from the one before and has to do the
    // full work.
    for (float stretch : { 0.5f, 2.0f, 0.5f, 2.0f, 0.5f, 2.0f })
    {
        view.displayStretch = stretch;
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        view.rebuildPeaks();
        times.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
        // Two columns per unit, 472 units and a zoom of 32 give 30208 columns at either stretch.
        // If the count changed with the stretch, the times would not be comparable.
        ASSERT_EQ ((int) view.peakMin.size(), (int) (2 * 472 * 32));
    }
    std::sort (times.begin(), times.end());
    std::cout << "[ figure   ] peak cache, 30 s stereo at zoom 32 with the stretch preview: median " << times[times.size() / 2]
              << " ms, worst " << times.back() << " ms (budget 16 ms)" << std::endl;
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (times[times.size() / 2], 16.0);
}
