#include <benchmark/benchmark.h>

#include "core/ZembritProcessor.h"
#include "ui/look/Palette.h"
#include "ui/views/CycleBox.h"
#include "ui/views/MidiActionBar.h"

namespace
{
// A full paint into an image at the largest window's scale (5/3), reported as a share of the
// 10 ms frame budget: the bar eases every frame, the box blinks while the pattern plays.
void paintLoop (benchmark::State& state, juce::Component& c)
{
    const float scale = 5.0f / 3.0f;
    juce::Image image (juce::Image::ARGB, (int) std::ceil (c.getWidth() * scale), (int) std::ceil (c.getHeight() * scale), true,
                       juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    state.counters["frameShare"] = benchmark::Counter ((double) state.iterations() * 0.010,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

static void actionBarPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    MidiActionBar bar;
    bar.setSize (600, 64);
    bar.hoveredZone = bar.labelZone = MidiActionBar::velocityShapeZone;
    bar.labelAlpha = 1.0f;
    bar.zoneGlow[3] = 1.0f;
    bar.fillOn = true;
    paintLoop (state, bar);
}
BENCHMARK (actionBarPaint)->Unit (benchmark::kMicrosecond);

static void cycleBoxPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    ZembritProcessor processor;
    CycleBox box;
    box.setSize (192, 66);
    box.processor = &processor;
    box.getTrack = [] { return 0; };
    box.getSelectedSteps = [] { return 7u; };
    box.getAnchorStep = [] { return 0; };
    processor.stepCycles[0][0].store (0x1515);
    paintLoop (state, box);
}
BENCHMARK (cycleBoxPaint)->Unit (benchmark::kMicrosecond);
