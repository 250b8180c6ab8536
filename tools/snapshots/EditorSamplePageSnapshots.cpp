#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

// The window's sample page on a synthetic drum loop: sliced, in the slice layout the frame
// update eases into, and unsliced with the amplitude envelope shown over the waveform.

namespace
{
using Buffer = ZembritProcessor::SampleBuffer;
constexpr int track = 6;
constexpr double rate = 48000.0;

/** Two seconds at 120 bpm: kicks on the beats 1 and 3 (and an off-beat), snares on 2 and 4,
    closed hats on the eighths between. */
Buffer::Ptr drumLoop()
{
    const int n = (int) (2.0 * rate);
    Buffer::Ptr b (new Buffer());
    b->audio.setSize (1, n);
    b->audio.clear();
    juce::Random random (3);
    auto add = [&] (double at, int kind) {
        const int start = (int) std::lround (at * rate);
        for (int i = 0; start + i < n && i < (int) (0.24 * rate); ++i)
        {
            const double t = i / rate;
            float x = 0.0f;
            if (kind == 0)
                x = (float) (0.9 * std::exp (-t * 14.0) * std::sin (2.0 * juce::MathConstants<double>::pi * (48.0 * t + 6.0 * (1.0 - std::exp (-t * 40.0)))));
            else if (kind == 1)
                x = (float) (std::exp (-t * 22.0) * (0.35 * (random.nextFloat() * 2.0f - 1.0f) + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 190.0 * t)));
            else
                x = (float) (0.25 * std::exp (-t * 90.0) * (random.nextFloat() * 2.0f - 1.0f));
            b->audio.addSample (0, start + i, x);
        }
    };
    for (double at : { 0.0, 0.75, 1.0 })
        add (at, 0);
    for (double at : { 0.5, 1.5 })
        add (at, 1);
    for (double at : { 0.25, 1.25, 1.75 })
        add (at, 2);
    b->numChannels = 1;
    b->numSamples = n;
    b->sampleRate = rate;
    return b;
}

/** Gives the track the buffer as the loader publishes one, after the loader's own first pass. */
void publish (ZembritProcessor& p, Buffer::Ptr buffer)
{
    p.loaderIdleEvent.wait (10000);
    Buffer::Ptr replaced;
    {
        const juce::SpinLock::ScopedLockType sl (p.bufferLock);
        replaced = std::exchange (p.sourceBuffers[(size_t) track], std::move (buffer));
    }
    if (replaced != nullptr)
    {
        const juce::ScopedLock sl (p.loaderLock);
        p.keepList.add (std::move (replaced));
    }
}

class SamplePagePicture : public juce::Component
{
public:
    SamplePagePicture (ZembritProcessor& p, bool sliced) : processor (p)
    {
        saved = p.buildStateTree();
        setParameterWithGesture (p.parameterTree, "instrumentType", (float) track);
        publish (p, drumLoop());
        editor = std::make_unique<ZembritEditor> (p);
        editor->setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
        auto& e = *editor;
        if (sliced)
        {
            e.enterSliceMode (track);
            // Where the frame update's easing ends while no step is selected.
            e.sliceLayoutFade = 1.0f;
        }
        else
        {
            auto& amp = p.ampEnvelopes[(size_t) track];
            const float xs[] = { 0.0f, 0.04f, 0.3f, 0.62f, 1.0f }, ys[] = { 0.2f, 1.0f, 0.55f, 0.8f, 0.1f };
            for (int i = 0; i < 5; ++i)
            {
                amp.x[i].exchange (xs[i]);
                amp.y[i].exchange (ys[i]);
            }
            amp.pointCount.exchange (5);
            amp.changeCounter.increment();
            e.setEnvelopeEnabled (0, true);
            e.setEnvelopeView (0);
        }
        e.resized();
        e.refreshTrackPage();
        addAndMakeVisible (e);
        setSize (e.getWidth(), e.getHeight());
    }

    ~SamplePagePicture() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
        // The pictures after this one find the processor as it was.
        publish (processor, nullptr);
        processor.loadStateTree (saved);
    }

private:
    ZembritProcessor& processor;
    juce::ValueTree saved;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

ZEMBRIT_SNAPSHOT ("editor-sample-page", "slices", [] (SnapshotContext& c) {
    return std::unique_ptr<juce::Component> (std::make_unique<SamplePagePicture> (c.processor, true));
});

ZEMBRIT_SNAPSHOT ("editor-sample-page", "envelope", [] (SnapshotContext& c) {
    return std::unique_ptr<juce::Component> (std::make_unique<SamplePagePicture> (c.processor, false));
});
