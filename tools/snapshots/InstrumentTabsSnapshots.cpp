/*
 * Pictures the instrument tabs by setting their fields or by driving their own mouse handlers and
 * tick(). backdrop() builds the row, applies one picture's set-up and returns it. Time is
 * simulated: presses advance the manual clock and hovering is run through ticks, so no picture has
 * to wait.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/InstrumentTabs.h"

namespace
{
// The row on a plain dark ground, as it sits under the header, with its hint below it.
struct TabsBackdrop : juce::Component
{
    InstrumentTabs tabs;
    TabHint hint;

    explicit TabsBackdrop (ManualClock& clock)
    {
        setSize (600, 40);
        addAndMakeVisible (tabs);
        // Added without being made visible, so the hint stays out of the pictures unless something
        // shows it.
        addChildComponent (hint);
        tabs.setBounds (6, 4, 588, 16);
        tabs.hint = &hint;
        tabs.clock = &clock;
        tabs.gesturesUsed = 0;
        const char* names[] = { "Kick", "Closed HH", "Open HH", "Snare", "Clap", "FM", "Tambourine", "User" };
        // Names are stored by slot. The order on screen is a separate matter, so the mouse helpers
        // below go through positionOfSlot() first.
        for (int s = 0; s < 8; ++s)
            tabs.names[(size_t) s] = names[s];
        tabs.currentSlot = 3;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1c1d)); }

    // Sends a press and release to the middle of the slot's tab; y = 8 is half of the row's 16
    // units. Each event reports a single click, and the clock then moves on, so two calls in a row
    // are two presses 0.1 seconds apart.
    void press (int slot, ManualClock& clock)
    {
        const int p = InstrumentTabs::positionOfSlot (slot);
        const juce::Point<float> at ((InstrumentTabs::tabLeft (p) + InstrumentTabs::tabRight (p)) / 2.0f, 8.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier);
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &tabs, &tabs, now, at, now, 1, false);
        tabs.mouseDown (e);
        tabs.mouseUp (e);
        clock.advance (0.1);
    }

    void restOn (int slot)
    {
        const int p = InstrumentTabs::positionOfSlot (slot);
        const juce::Point<float> at ((InstrumentTabs::tabLeft (p) + InstrumentTabs::tabRight (p)) / 2.0f, 8.0f);
        const auto now = juce::Time::getCurrentTime();
        tabs.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f,
                                          0.0f, 0.0f, &tabs, &tabs, now, at, now, 0, false));
        // 90 ticks of 1/60 second run 1.5 seconds of hovering at once.
        for (int i = 0; i < 90; ++i)
            tabs.tick (1.0f / 60.0f);
    }
};

// The set-up runs here, before the function returns, so it may capture the context by reference.
std::unique_ptr<juce::Component> backdrop (SnapshotContext& ctx, std::function<void (TabsBackdrop&)> setUp)
{
    auto b = std::make_unique<TabsBackdrop> (ctx.clock);
    setUp (*b);
    return b;
}
} // namespace

ZEMBRIT_SNAPSHOT ("tabs", "plain", [] (SnapshotContext& ctx) {
    return backdrop (ctx, [] (TabsBackdrop& b) { b.tabs.flash[0] = 0.8f; b.tabs.hoverGlow[4] = 1.0f; });
});
ZEMBRIT_SNAPSHOT ("tabs", "mute", [] (SnapshotContext& ctx) {
    return backdrop (ctx, [] (TabsBackdrop& b) { b.tabs.muted[3] = true; b.tabs.muted[1] = true; });
});
ZEMBRIT_SNAPSHOT ("tabs", "solo", [] (SnapshotContext& ctx) {
    return backdrop (ctx, [] (TabsBackdrop& b) { b.tabs.soloed[2] = true; b.tabs.muted[2] = true; b.tabs.muted[4] = true; });
});
ZEMBRIT_SNAPSHOT ("tabs", "problem", [] (SnapshotContext& ctx) {
    return backdrop (ctx, [] (TabsBackdrop& b) { b.tabs.problem[3] = true; b.tabs.problem[5] = true; });
});
ZEMBRIT_SNAPSHOT ("tabs", "rename", [] (SnapshotContext& ctx) {
    return backdrop (ctx, [&ctx] (TabsBackdrop& b) {
        // The slot is made current first, so both presses land on the tab that is already
        // selected.
        b.tabs.currentSlot = 6;
        b.press (6, ctx.clock);
        b.press (6, ctx.clock);
    });
});
ZEMBRIT_SNAPSHOT ("tabs", "hint", [] (SnapshotContext& ctx) {
    return backdrop (ctx, [] (TabsBackdrop& b) { b.restOn (7); });
});
