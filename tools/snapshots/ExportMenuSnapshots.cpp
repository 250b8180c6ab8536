/*
 * Holds the export menu still in three states by writing its rows and flags directly, with no
 * export run. Each registration builds its own backdrop, which the menu fills completely.
 */
#include "core/TextConstants.h"
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/panels/ExportMenu.h"

namespace
{
// The menu over the design space on the dark ground, its rows as a refresh fills them.
struct ExportBackdrop : juce::Component
{
    ExportMenu menu;

    // With nothingPlays the master and all-tracks rows change their text and their flag turns
    // false, while the single track's row stays as it is. The hover argument is a row index: 2
    // marks ALL TRACKS and -1 marks none.
    ExportBackdrop (bool ready, bool nothingPlays, int hover)
    {
        setSize (600, 520);
        addAndMakeVisible (menu);
        menu.setBounds (getLocalBounds());
        const auto dot = zembrit::text::spacedMiddleDot();
        menu.rows[0] = { "TRACK 2" + dot + "Snare", "16" + zembrit::text::spacedTimes() + "4 CYCLES", true, { "a" } };
        menu.rows[1] = { "MASTER MIX", nothingPlays ? juce::String ("NOTHING PLAYS") : juce::String ("64 STEPS"), ! nothingPlays, { "b" } };
        menu.rows[2] = { "ALL TRACKS", nothingPlays ? juce::String ("0 FILES") : juce::String ("5 FILES"), ! nothingPlays, { "c" } };
        menu.ready = ready;
        menu.hoverRow = hover;
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1c1d)); }
};
} // namespace

ZEMBRIT_SNAPSHOT ("export-menu", "rendering", [] (SnapshotContext&) { return std::make_unique<ExportBackdrop> (false, false, -1); });
ZEMBRIT_SNAPSHOT ("export-menu", "ready", [] (SnapshotContext&) { return std::make_unique<ExportBackdrop> (true, false, 2); });
ZEMBRIT_SNAPSHOT ("export-menu", "nothing-plays", [] (SnapshotContext&) { return std::make_unique<ExportBackdrop> (true, true, -1); });
