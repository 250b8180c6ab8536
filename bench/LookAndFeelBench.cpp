#include "ui/look/BrastovelLookAndFeel.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <benchmark/benchmark.h>

namespace
{
// The editor's busiest control: a 34-unit knob with a parameter lock (amber glow and lock range
// arc) and a value arc, painted as the window does at its largest scale (5/3) with the software
// renderer. Every knob on screen pays this on each repaint; the budget is 40 us.
void lockedKnobPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    BrastovelLookAndFeel look;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&look);
    knob.setRange (0.0, 1.0);
    knob.setValue (0.62, juce::dontSendNotification);
    knob.setSize (34, 34);
    auto& props = knob.getProperties();
    props.set ("hover", 0.4);
    props.set ("lockLit", 1.0);
    props.set ("lockBreath", 0.85);
    props.set ("lockLo", 0.2);
    props.set ("lockHi", 0.8);
    props.set ("lockNow", 0.55);

    constexpr float scale = 5.0f / 3.0f;
    const int px = (int) std::ceil (34.0f * scale);
    juce::Image image (juce::Image::ARGB, px, px, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        image.clear (image.getBounds());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        knob.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    knob.setLookAndFeel (nullptr);
    releaseEmbeddedTypefaces();
}
BENCHMARK (lockedKnobPaint)->Unit (benchmark::kMicrosecond);
} // namespace
