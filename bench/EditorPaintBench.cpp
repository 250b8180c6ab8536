#include "BenchSupport.h"

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/AnimatedBackdrop.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

// A full paint of the whole window (the editor and every child) on the software renderer, at
// the default (800 x 693) and the largest (1000 x 866) size: the window repaints whole every
// UI tick, so the budget is 8 ms and 10 ms (aim 4 ms at 800). And one idle frame update (the
// transport stopped, nothing hovered, nothing moving): budget 0.5 ms. And one drift step of the
// rim, which the frame update takes at most 20 times a second while playing.

namespace
{
void paintLoop (benchmark::State& state, int width)
{
    makeEmbeddedTypefaces();
    {
        ZembritProcessor processor;
        ZembritEditor editor (processor, ZembritEditor::Services {});
        editor.stopTimer();
        editor.setSize (width, width * ZembritEditor::designHeight / ZembritEditor::designWidth);
        juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true); // the first paint makes the cached layers
        }
        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paintEntireComponent (g, true);
            benchmark::DoNotOptimize (image.getPixelData());
        }
    }
    releaseEmbeddedTypefaces();
}

void frameLoop (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    {
        ZembritProcessor processor;
        ManualClock clock;
        ZembritEditor::Services s;
        s.clock = &clock;
        s.isHovered = [] (const juce::Component&) { return false; };
        ZembritEditor editor (processor, std::move (s));
        editor.stopTimer();
        editor.setSize (800, 693);
        for (int i = 0; i < 200; ++i) // let every eased value settle
        {
            clock.advance (0.01);
            editor.updateFrame();
        }
        for (auto _ : state)
        {
            clock.advance (0.01);
            editor.updateFrame();
        }
    }
    releaseEmbeddedTypefaces();
}
/** One drift step of the rim while playing (at most 20 a second). */
void backdropLoop (benchmark::State& state)
{
    AnimatedBackdrop backdrop;
    double t = 0.0;
    for (auto _ : state)
    {
        t += 0.05;
        backdrop.advance (t);
    }
}
} // namespace

static void editorBackdropAdvance (benchmark::State& state) { backdropLoop (state); }
BENCHMARK (editorBackdropAdvance)->Unit (benchmark::kMicrosecond);
static void editorPaint800 (benchmark::State& state) { paintLoop (state, 800); }
static void editorPaint1000 (benchmark::State& state) { paintLoop (state, 1000); }
static void editorFrameIdle (benchmark::State& state) { frameLoop (state); }
BENCHMARK (editorPaint800)->Unit (benchmark::kMillisecond);
BENCHMARK (editorPaint1000)->Unit (benchmark::kMillisecond);
BENCHMARK (editorFrameIdle)->Unit (benchmark::kMicrosecond);
