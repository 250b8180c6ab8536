/*
 * Times the painting of five small views, one benchmark for each. A benchmark loads the typefaces,
 * sets its view's size and display state by hand, with no mouse or window involved, and passes the
 * view to the shared paint loop. Three of the views also get a live processor to point at.
 */
#include "BenchSupport.h"

#include "core/ZembritProcessor.h"
#include "ui/look/Palette.h"
#include "ui/views/CycleBox.h"
#include "ui/views/InfoStrip.h"
#include "ui/views/MidiActionBar.h"
#include "ui/views/ModeSquares.h"
#include "ui/views/SlicePrompt.h"


static void actionBarPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    MidiActionBar bar;
    bar.setSize (600, 64);
    // Hover and label name the same zone, with the label at full alpha, as if the pointer had
    // rested there.
    bar.hoveredZone = bar.labelZone = MidiActionBar::velocityShapeZone;
    bar.labelAlpha = 1.0f;
    bar.zoneGlow[3] = 1.0f;
    bar.fillOn = true;
    zbbench::paintLoop (state, bar);
}
BENCHMARK (actionBarPaint)->Unit (benchmark::kMicrosecond);

static void cycleBoxPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    ZembritProcessor processor;
    CycleBox box;
    box.setSize (192, 66);
    // The view holds a bare pointer, so the processor is declared first and outlives it.
    box.processor = &processor;
    box.getTrack = [] { return 0; };
    box.getSelectedSteps = [] { return 7u; };
    box.getAnchorStep = [] { return 0; };
    // Track 0, step 0: the same pair that the track and anchor callbacks return.
    processor.stepCycles[0][0].store (0x1515);
    zbbench::paintLoop (state, box);
}
BENCHMARK (cycleBoxPaint)->Unit (benchmark::kMicrosecond);

static void modeSquaresPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    ZembritProcessor processor;
    ModeSquares squares;
    squares.setSize (39, 178);
    squares.processor = &processor;
    squares.isChromatic = [] { return true; };
    squares.glow[0] = 0.5f;
    zbbench::paintLoop (state, squares);
}
BENCHMARK (modeSquaresPaint)->Unit (benchmark::kMicrosecond);

static void infoStripPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    ZembritProcessor processor;
    // The value is normalised, so 1.0 is the top of the parameter's range.
    processor.parameterTree.getParameter ("sliceMode0")->setValueNotifyingHost (1.0f);
    InfoStrip strip;
    strip.setSize (472, 12);
    strip.processor = &processor;
    strip.seconds = 2.0f;
    zbbench::paintLoop (state, strip);
}
BENCHMARK (infoStripPaint)->Unit (benchmark::kMicrosecond);

static void slicePromptPaint (benchmark::State& state)
{
    makeEmbeddedTypefaces();
    SlicePrompt prompt;
    prompt.setSize (472, 116);
    prompt.showBarsHint = true;
    prompt.detail = "THE CURRENT SAMPLE WILL BE DISCARDED";
    prompt.show (4, 0);
    // Comes after show, so that no timer is left running during the timed paints.
    prompt.stopTimer();
    zbbench::paintLoop (state, prompt);
}
BENCHMARK (slicePromptPaint)->Unit (benchmark::kMicrosecond);
