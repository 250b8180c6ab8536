/*
 * Pictures the effects drawer's pages, the equaliser display and the page picker in fixed states.
 * The drawer pictures first write parameters on the shared processor and then open a drawer that
 * points to it. The equaliser picture needs no processor: it fills its own state, feeds a
 * synthetic signal through a real analyser and draws both.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"
#include "ui/panels/FxDrawer.h"
#include "ui/panels/ModePicker.h"
#include "ui/panels/SpectrumAnalyser.h"

#include <cmath>

namespace
{
// Takes the value in the parameter's own units and converts it to the 0 to 1 range that the host
// call expects. An id that doesn't exist is passed over silently, so a misspelt one leaves the
// picture at the old value.
void setParam (SnapshotContext& ctx, const juce::String& id, float value)
{
    if (auto* p = ctx.parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** The drawer open on a page for a slot, with the slot's effect values set first. */
std::unique_ptr<juce::Component> drawer (SnapshotContext& ctx, int page, int slot,
                                         std::initializer_list<std::pair<const char*, float>> values)
{
    // Selects the slot, then builds each id from the base name and the slot number: "dlyTime" with
    // slot 3 sets "dlyTime3".
    setParam (ctx, "instrumentType", (float) slot);
    for (auto& [base, value] : values)
        setParam (ctx, base + juce::String (slot), value);

    auto d = std::make_unique<FxDrawer>();
    d->setSize (192, 86);
    d->processor = &ctx.processor;
    d->page = page;
    // Set directly to its end value, so the drawer is drawn open without running an animation.
    d->openAmount = 1.0f;
    return d;
}

/** An equaliser display as the drawer's EQ page lays it out, over a live spectrum. */
struct EqDisplayPicture : juce::Component
{
    EqState state;
    SpectrumAnalyser analyser;
    int hot = 3;

    EqDisplayPicture()
    {
        setSize (192, 86);
        state.hpHz = 60.0f;
        state.lpHz = 12000.0f;
        // Two bands are in use, so just the entries 0 and 1 are filled below.
        state.bandCount = 2;
        state.bandHz[0] = 250.0f;
        state.bandGainDb[0] = -5.0f;
        state.bandQ[0] = 1.4f;
        state.bandHz[1] = 2800.0f;
        state.bandGainDb[1] = 7.0f;
        state.bandQ[1] = 2.0f;

        // A drum-like mix: a falling noise floor and a few partials, shown after a second of frames.
        AnalyserRing ring;
        // The fixed seed makes the noise, and with it the picture, the same on each run.
        juce::Random random (11);
        float low = 0.0f;
        for (int i = 0; i < AnalyserRing::size; ++i)
        {
            // A one-pole low-pass: low moves 5 percent of the way to each new noise value, which
            // takes the level down towards the high frequencies. A little unfiltered noise is
            // added after it, so the top of the spectrum isn't empty.
            low += 0.05f * (random.nextFloat() * 2.0f - 1.0f - low);
            double s = 0.6 * low + 0.02 * (random.nextFloat() * 2.0f - 1.0f);
            for (const auto& [hz, level] : { std::pair<double, double> { 80.0, 0.4 }, { 220.0, 0.15 }, { 3100.0, 0.05 } })
                s += level * std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0);
            ring.samples[i] = (float) s;
        }
        for (int frame = 0; frame < 4; ++frame)
            analyser.update (ring, eqArea(), 1.0 / 60.0);
    }

    // Shared by the analyser's update and the drawing, so the spectrum's bins are made for the
    // same area the curve is drawn in.
    static juce::Rectangle<float> eqArea() { return { 12.0f, 18.0f, 168.0f, 44.0f }; }

    void paint (juce::Graphics& g) override
    {
        // The ink lasts until the end of paint(), so it has to be set before the panel is drawn.
        const ScopedPanelInk ink (amberColour());
        drawPanelDivider (g, 0.0f, (float) getWidth());
        drawPanelTitle (g, { 12.0f, 4.0f, 40.0f, 13.0f }, "EQ", 1.0f);
        drawEqDisplay (g, state, eqArea(), hot, -1, 1.0f, 12.0f, analyser.active ? &analyser.bins : nullptr);
    }
};
} // namespace

ZEMBRIT_SNAPSHOT ("fx-drawer", "delay", [] (SnapshotContext& ctx) {
    // With dlySync at 0 the picture gives dlyTime a value; the synced one below sets dlySync to 1
    // and gives dlyDiv instead.
    return drawer (ctx, FxDrawer::delayPage, 3, { { "dlySync", 0.0f }, { "dlyTime", 290.0f }, { "dlyFdbk", 0.55f },
                                                  { "dlyHp", 180.0f }, { "dlyLp", 5200.0f } });
});
ZEMBRIT_SNAPSHOT ("fx-drawer", "delay-synced", [] (SnapshotContext& ctx) {
    return drawer (ctx, FxDrawer::delayPage, 3, { { "dlySync", 1.0f }, { "dlyDiv", 2.0f }, { "dlyFdbk", 0.3f },
                                                  { "dlyHp", 100.0f }, { "dlyLp", 6000.0f } });
});
ZEMBRIT_SNAPSHOT ("fx-drawer", "reverb", [] (SnapshotContext& ctx) {
    return drawer (ctx, FxDrawer::reverbPage, 3, { { "rvbPre", 60.0f }, { "rvbSize", 0.7f }, { "rvbHp", 250.0f }, { "rvbLp", 7000.0f } });
});
ZEMBRIT_SNAPSHOT ("fx-drawer", "drive", [] (SnapshotContext& ctx) {
    return drawer (ctx, FxDrawer::drivePage, 3, { { "drvTone", -0.45f }, { "trkWidth", 1.3f }, { "sc", 0.45f } });
});
ZEMBRIT_SNAPSHOT ("fx-drawer", "drive-flat-key", [] (SnapshotContext& ctx) {
    return drawer (ctx, FxDrawer::drivePage, 0, { { "drvTone", 0.0f }, { "trkWidth", 1.0f }, { "sc", 0.0f } });
});
ZEMBRIT_SNAPSHOT ("eq-display", "bands", [] (SnapshotContext&) { return std::make_unique<EqDisplayPicture>(); });
ZEMBRIT_SNAPSHOT ("page-picker", "effects", [] (SnapshotContext&) {
    auto picker = std::make_unique<ModePicker>();
    picker->setSize (82, 96);
    picker->currentPage = 1;
    return picker;
});
