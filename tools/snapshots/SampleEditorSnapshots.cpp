// The sample editor's pictures, at its size on the sample page (429 x 116 units, 178 in slice
// mode), on the editor's dark background.

#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/views/SampleEditor.h"

#include <cmath>

namespace
{
/** The view over a plain dark background, as it sits in the editor. */
struct SampleEditorOnPage : juce::Component
{
    SampleEditorOnPage (int w, int h)
    {
        setSize (w, h);
        addAndMakeVisible (view);
        view.setBounds (getLocalBounds());
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff101010)); }

    SampleEditor view;
};

/** Two seconds of a drum loop: kicks on the beats, a snare on two and four, hats between. */
SampleEditor::BufferPtr drumLoop()
{
    // The length is 96000 samples, four beats of 24000.
    constexpr int rate = 48000, length = 2 * rate;
    SampleEditor::BufferPtr b = new ZembritProcessor::SampleBuffer();
    b->audio.setSize (2, length);
    // Seeded, so that the waveform is the same in each picture and each run.
    juce::Random random (7);
    for (int i = 0; i < length; ++i)
    {
        // Both count samples since the last beat or eighth. At i = 30000 beat is 6000, so t is
        // 0.125 s, and eighth is 6000 as well.
        const int beat = i % (rate / 2), eighth = i % (rate / 4);
        const float t = (float) beat / rate;
        // The sine starts at zero on each beat, and its frequency factor falls from 145 towards 55
        // as the level decays. After half a second the envelope is down to about 0.01, so the
        // restart makes no visible jump.
        float v = 0.9f * std::exp (-t * 9.0f) * std::sin (2.0f * juce::MathConstants<float>::pi * (55.0f + 90.0f * std::exp (-t * 30.0f)) * t);
        // The beat index runs from 0 to 3; the odd ones, 1 and 3, are beats two and four.
        if ((i / (rate / 2)) % 2 == 1)
            v += 0.5f * std::exp (-t * 18.0f) * (random.nextFloat() * 2.0f - 1.0f);
        // Restarts every 12000 samples, so a hat also sounds on the beats, under kick and snare.
        v += 0.18f * std::exp (-(float) eighth / rate * 60.0f) * (random.nextFloat() * 2.0f - 1.0f);
        b->audio.setSample (0, i, v);
        b->audio.setSample (1, i, 0.9f * v);
    }
    b->sampleRate = rate;
    b->numChannels = 2;
    b->numSamples = length;
    b->sourceSamples = length;
    return b;
}

// Shown buffer and peak source are the same object. The peaks are rebuilt last, as they are made
// from the source just set.
void showSound (SampleEditor& view, SampleEditor::BufferPtr b)
{
    view.shownBuffer = b;
    view.peakSource = b;
    view.rebuildPeaks();
}

// Stores the points before the count that covers them, and raises the change counter last. Nothing
// checks the number of points against the arrays, so callers must keep the list short; both pass
// four, in rising x.
void setEnvelope (SlotEnvelope& env, std::initializer_list<std::pair<float, float>> points)
{
    int n = 0;
    for (auto [x, y] : points)
    {
        env.x[n].exchange (x);
        env.y[n].exchange (y);
        ++n;
    }
    env.pointCount.exchange (n);
    env.enabled.exchange (true);
    env.changeCounter.increment();
}

// Takes the page over and returns it as the base type, so each lambda below hands back the same
// pointer type.
std::unique_ptr<juce::Component> done (std::unique_ptr<SampleEditorOnPage> page)
{
    return std::unique_ptr<juce::Component> (std::move (page));
}
} // namespace

// The extra parentheses keep the lambda one macro argument: the preprocessor splits at commas that
// are shielded only by braces, as in the envelope points further down.
ZEMBRIT_SNAPSHOT ("sample-editor", "empty", ([] (SnapshotContext&) {
    return done (std::make_unique<SampleEditorOnPage> (429, 116));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "loading", ([] (SnapshotContext&) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 116);
    page->view.setStatus ("LOADING", "", "Break 92 bpm.wav", false);
    return done (std::move (page));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "missing", ([] (SnapshotContext&) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 116);
    showSound (page->view, drumLoop());
    page->view.setStatus ("SAMPLE NOT FOUND", "Click to find it", "Break 92 bpm.wav", true);
    return done (std::move (page));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "flash", ([] (SnapshotContext& ctx) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 116);
    // The clock goes in before the message, so that the view already has the snapshot's own clock
    // when the flash begins.
    page->view.setClock (ctx.clock);
    showSound (page->view, drumLoop());
    page->view.flashMessage ("SAMPLE TOO LONG", "Max 10 minutes to choose from", "A whole live set recorded in one take.wav");
    // Stopped so that no timer tick can change the view between here and the painting.
    page->view.stopTimer();
    return done (std::move (page));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "loaded", ([] (SnapshotContext& ctx) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 116);
    auto& view = page->view;
    showSound (view, drumLoop());
    view.trimStart = 0.06f;
    view.trimEnd = 0.82f;
    // Shown and base values are kept equal, so neither marker is caught away from its resting
    // place.
    view.attackShown = view.attackBase = 0.12f;
    view.decayShown = view.decayBase = 0.8f;
    view.gainOverlay = 1.0f;
    auto& amp = ctx.processor.ampEnvelopes[0];
    setEnvelope (amp, { { 0.0f, 1.0f }, { 0.3f, 0.55f }, { 0.62f, 0.8f }, { 1.0f, 0.35f } });
    // The view gets only an address. It stays valid because the runner destroys the component
    // before the processor that owns the envelope.
    view.ampEnvelope = &amp;
    view.setShownEnvelope (0);
    // Counted from 0, so this is the third point, at 0.62 and 0.8. The trim handle and its glow
    // below share index 1.
    view.hoverEnvPoint = 2;
    view.hoverTrimHandle = 1;
    view.trimGlow[1] = 1.0f;
    view.lastPlayPos = 0.37f;
    return done (std::move (page));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "waveform", ([] (SnapshotContext&) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 116);
    auto& view = page->view;
    // The view range, from 0.3 to 0.65, and the stretch are set before showSound, because that
    // rebuilds the peaks at once.
    view.viewWidth = 0.35f;
    view.viewStart = 0.3f;
    view.resynthOn = true;
    view.setResynthAmount (1.0f);
    view.displayStretch = 1.5f;
    showSound (view, drumLoop());
    view.scrollHover = true;
    return done (std::move (page));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "slices", ([] (SnapshotContext& ctx) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 178);
    auto& view = page->view;
    showSound (view, drumLoop());
    auto& s = ctx.processor.slotSlices[0];
    // Fractions of the loop: 0.25 is beat two at 0.5 s, and 0.3125 is sample 30000, halfway
    // between two eighths. The ten entries, the loop limit, the stored count and sliceRows must
    // change together.
    const float starts[] { 0.0f, 0.125f, 0.25f, 0.3125f, 0.375f, 0.5f, 0.625f, 0.75f, 0.8125f, 0.875f };
    for (int i = 0; i < 10; ++i)
    {
        s.positions[i].exchange (starts[i]);
        s.fadeIn[i].exchange (0.0f);
        s.fadeOut[i].exchange (0.0f);
    }
    s.count.exchange (10);
    // Has to follow the loop, which zeroes every fade. Slice 5 is also the hovered one.
    s.fadeIn[5].exchange (0.15f);
    s.fadeOut[5].exchange (0.4f);
    view.slices = &s;
    // The second five entries repeat the first five, as the starts do half a loop later. Row 1
    // falls on 0.25 and 0.75, where the loop has its snares.
    view.sliceRows = { 0, 2, 1, 2, 2, 0, 2, 1, 2, 2 };
    view.showSliceRow = true;
    view.pickedSlice = 2;
    view.hoverSlice = 5;
    view.setSensLine (0.3f, 1.0f);
    // Lies inside slice 5, which runs from 0.5 to 0.625.
    view.lastPlayPos = 0.55f;
    return done (std::move (page));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "loop", ([] (SnapshotContext&) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 116);
    auto& view = page->view;
    showSound (view, drumLoop());
    view.trimStart = 0.0f;
    view.trimEnd = 0.9f;
    view.loopShown = true;
    // The loop region lies within the trim of 0 to 0.9, and the play position, 0.42, within the
    // loop.
    view.loopStart = 0.25f;
    view.loopEnd = 0.5f;
    view.loopXfade = 0.6f;
    view.hoverLoopHandle = 1;
    view.lastPlayPos = 0.42f;
    return done (std::move (page));
}));

ZEMBRIT_SNAPSHOT ("sample-editor", "pitch-envelope", ([] (SnapshotContext& ctx) {
    auto page = std::make_unique<SampleEditorOnPage> (429, 116);
    auto& view = page->view;
    showSound (view, drumLoop());
    view.reversed = true;
    view.trimStart = 0.1f;
    auto& pitch = ctx.processor.pitchEnvelopes[0];
    // Pitch points may go below zero, unlike the amplitude points used above. Point 0, at height
    // 0.5, is the one shown as dragged.
    setEnvelope (pitch, { { 0.0f, 0.5f }, { 0.08f, 0.0f }, { 0.5f, -0.25f }, { 1.0f, 0.0f } });
    view.pitchEnvelope = &pitch;
    view.setShownEnvelope (1);
    view.dragEnvPoint = 0;
    view.pointsFull = true;
    return done (std::move (page));
}));
