/*
 * Builds one SynthPage per picture through a shared helper that writes the page's state straight
 * into its fields, so the lambdas leave their context unused.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/panels/SynthPage.h"

namespace
{
// The page over the sample view, as the editor opens it.
std::unique_ptr<juce::Component> synthPage (int width, bool picker, const char* name, bool busy, bool saved, int kind)
{
    auto page = std::make_unique<SynthPage>();
    page->setSize (width, 116);
    page->pageSlot = 0;
    page->kind = kind;
    page->showKindPicker = picker;
    page->soundName = name;
    page->busy = busy;
    page->saved = saved;
    // Converts to the base pointer on return, so the lambdas below need no explicit cast.
    return page;
}
} // namespace

// Keep one registration per line: the macro names its static from __LINE__.
ZEMBRIT_SNAPSHOT ("synth-page", "kind-picker", [] (SnapshotContext&) { return synthPage (472, true, "", false, false, 0); });
ZEMBRIT_SNAPSHOT ("synth-page", "busy", [] (SnapshotContext&) { return synthPage (472, false, "Dusty Kick", true, false, 0); });
ZEMBRIT_SNAPSHOT ("synth-page", "ready", [] (SnapshotContext&) { return synthPage (472, false, "Glass Snare 2", false, false, 1); });
ZEMBRIT_SNAPSHOT ("synth-page", "saved", [] (SnapshotContext&) { return synthPage (472, false, "Tin Hat", false, true, 3); });
// At 4/3 scale, 300 units become 400 pixels.
ZEMBRIT_SNAPSHOT ("synth-page", "narrow", [] (SnapshotContext&) { return synthPage (300, false, "Tin Hat", false, false, 3); });
