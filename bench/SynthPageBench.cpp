#include "BenchSupport.h"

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
    zbbench::paintLoop (state, page);
}
BENCHMARK (synthPagePaint)->Unit (benchmark::kMicrosecond);
