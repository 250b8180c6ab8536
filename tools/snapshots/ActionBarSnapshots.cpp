/*
 * Registers pictures of the action bar and of the cycle box. The bar pictures set the component's
 * state fields directly after construction. The cycle box pictures instead write step words into
 * the snapshot processor and answer the box's callbacks with a fixed track and selection, so no
 * editor is needed.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/views/CycleBox.h"
#include "ui/views/MidiActionBar.h"

namespace
{
std::unique_ptr<MidiActionBar> actionBar()
{
    auto bar = std::make_unique<MidiActionBar>();
    bar->setSize (600, 64);
    return bar;
}

// A box over the snapshot processor, its selection fixed; the words are written for the picture.
struct PictureCycleBox : CycleBox
{
    PictureCycleBox (ZembritProcessor& p, juce::uint32 mask, std::initializer_list<juce::int32> words)
    {
        setSize (192, 66);
        processor = &p;
        getTrack = [] { return 0; };
        // The mask is captured by value because the box calls this after the constructor has
        // returned.
        getSelectedSteps = [mask] { return mask; };
        getAnchorStep = [] { return 0; };
        // Words fill track 0, the track getTrack answers, from step 0 upwards. Steps past the end
        // of the list keep what the processor already holds.
        int s = 0;
        for (auto w : words)
            p.stepCycles[0][s++].store (w);
    }
};
} // namespace

ZEMBRIT_SNAPSHOT ("action-bar", "idle", [] (SnapshotContext&) { return actionBar(); });
ZEMBRIT_SNAPSHOT ("action-bar", "clear-armed", [] (SnapshotContext&) {
    auto bar = actionBar();
    bar->clearArmed = true;
    bar->fillOn = true;
    return bar;
});
ZEMBRIT_SNAPSHOT ("action-bar", "pan-mode", [] (SnapshotContext&) {
    auto bar = actionBar();
    bar->panToggle = true;
    bar->hoveredZone = bar->labelZone = MidiActionBar::panZone;
    bar->zoneGlow[MidiActionBar::panZone] = 1.0f;
    bar->labelAlpha = 1.0f;
    return bar;
});
ZEMBRIT_SNAPSHOT ("cycle-box", "plain", [] (SnapshotContext& c) { return std::make_unique<PictureCycleBox> (c.processor, 1u, std::initializer_list<juce::int32> { 0 }); });
ZEMBRIT_SNAPSHOT ("cycle-box", "cycles", [] (SnapshotContext& c) { return std::make_unique<PictureCycleBox> (c.processor, 1u, std::initializer_list<juce::int32> { 0x0817 }); });
// Mask 3 selects steps 0 and 1, and both get the same word, so the selection agrees.
ZEMBRIT_SNAPSHOT ("cycle-box", "automation", [] (SnapshotContext& c) {
    auto box = std::make_unique<PictureCycleBox> (c.processor, 3u, std::initializer_list<juce::int32> { 0x1405, 0x1405 });
    box->armedClear = 1;
    return box;
});
// Steps 0 and 1 are both selected but hold different words, which gives the mixed selection.
ZEMBRIT_SNAPSHOT ("cycle-box", "mixed", [] (SnapshotContext& c) { return std::make_unique<PictureCycleBox> (c.processor, 3u, std::initializer_list<juce::int32> { 0x0301, 0x0402 }); });
