/*
 * Poses the preset menu on a dark backdrop with a short list, a list of twelve with a hovered row,
 * and no presets at all. The preset rows and the command rows are built separately and handed over
 * in one setItems call; hover state is written afterwards. The backdrop holds the menu as a
 * member, so the one returned pointer keeps both alive until the picture is painted.
 */
#include "core/TextConstants.h"
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/panels/PresetMenu.h"

namespace
{
// The menu over the whole design space, as the editor fills it, on the dark ground.
struct MenuBackdrop : juce::Component
{
    PresetMenu menu;

    MenuBackdrop()
    {
        setSize (600, 520);
        addChildComponent (menu);
        // Needs the size set above; before it the local bounds are empty.
        menu.setBounds (getLocalBounds());
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1c1d)); }
};

// The overwrite row appears only when a preset is current. Command ids start at 1000, clear of the
// preset ids, which run from 1 to count.
std::vector<PresetMenu::Item> editorActions (const juce::String& current)
{
    std::vector<PresetMenu::Item> actions;
    if (current.isNotEmpty())
        actions.push_back ({ "SAVE (OVERWRITE \"" + current + "\")", 1000, false, true });
    actions.push_back ({ "SAVE AS NEW" + zembrit::text::ellipsis(), 1001, false, true });
    actions.push_back ({ "", 0, false, true });
    actions.push_back ({ "INIT (RESET TO DEFAULT)", 1002, false, true });
    actions.push_back ({ "OPEN PRESETS FOLDER", 1003, false, true });
    return actions;
}

std::unique_ptr<juce::Component> menuWith (int count, int ticked, int hoverVisibleRow)
{
    auto b = std::make_unique<MenuBackdrop>();
    const char* names[] = { "Basement Thump", "Broken Radio", "Dusty Swing", "Four Floors", "Glass Rain", "Half Step",
                            "Iron Lung Groove With A Very Long Name", "Low Tide", "Metal Hands", "Night Bus",
                            "Paper Snare", "Quiet Storm" };
    std::vector<PresetMenu::Item> presets;
    for (int i = 0; i < count; ++i)
        presets.push_back ({ names[i % 12], i + 1, i == ticked, true });
    // The placeholder keeps the list from being empty; its id of -1 matches no preset or command.
    if (count == 0)
        presets.push_back ({ "(no presets saved)", -1, false, false });
    b->menu.setItems (presets, editorActions (ticked >= 0 ? juce::String (names[ticked % 12]) : juce::String()));
    if (hoverVisibleRow >= 0)
    {
        b->menu.hoverList = 0;
        // hoverRow counts from the top of the list, so the scroll is added after setItems: visible
        // row 1 at a scroll of 4 is row 5.
        b->menu.hoverRow = b->menu.scroll + hoverVisibleRow;
    }
    return b;
}
} // namespace

ZEMBRIT_SNAPSHOT ("preset-menu", "short", [] (SnapshotContext&) { return menuWith (3, 1, -1); });
ZEMBRIT_SNAPSHOT ("preset-menu", "scrolled", [] (SnapshotContext&) { return menuWith (12, 9, 1); });
ZEMBRIT_SNAPSHOT ("preset-menu", "empty", [] (SnapshotContext&) { return menuWith (0, -1, -1); });
