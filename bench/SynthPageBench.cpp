#include <benchmark/benchmark.h>

#include "ui/look/Palette.h"
#include "ui/panels/SynthPage.h"

// A full paint of the synthesize page at the sample view's bounds (472 x 116 design units) in the
// largest window (scale 5/3): its share of the 10 ms frame budget is 17.5 %, 1.75 ms. The 16 ms
// preview timer repaints the whole page while it glows.
static void synthPagePaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    SynthPage page;
    page.setSize (472, 116);
    page.pageSlot = 0;
    page.showKindPicker = true;
    page.soundName = "Glass Snare 2";
    page.previewGlow = 1.0f;
    page.setHoverZone ("use");
    const float scale = 5.0f / 3.0f;
    juce::Image image (juce::Image::ARGB, (int) std::ceil (472 * scale), (int) std::ceil (116 * scale), true,
                       juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        page.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    state.counters["frameShare"] = benchmark::Counter ((double) state.iterations() * 0.010,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (synthPagePaint)->Unit (benchmark::kMicrosecond);
