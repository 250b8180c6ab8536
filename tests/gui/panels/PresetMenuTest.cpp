#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "ui/look/Palette.h"
#include "ui/panels/PresetMenu.h"

namespace
{
using Item = PresetMenu::Item;

// Ids run from 1, since a result of 0 means "nothing reported" in the click cases below. ticked is
// an index from 0: ticked 1 marks "Preset 2", whose id is 2, and -1 marks no row.
std::vector<Item> presetRows (int n, int ticked)
{
    std::vector<Item> rows;
    for (int i = 0; i < n; ++i)
        rows.push_back ({ "Preset " + juce::String (i + 1), i + 1, i == ticked, true });
    return rows;
}

// The editor's action rows: save, save as new, a separator, init, open folder.
std::vector<Item> actionRows()
{
    // The four rows take 24 + 24 + 11 + 24 = 83 units, the number that the card heights below use.
    return { { "SAVE (OVERWRITE \"Preset 2\")", 1000, false, true },
             { "SAVE AS NEW", 1001, false, true },
             { "", 0, false, true },
             { "INIT (RESET TO DEFAULT)", 1002, false, true } };
}

struct PresetMenuFixture : ::testing::Test
{
    // Declared before the menu so that it is destroyed after it: the menu's callback writes to
    // this editor's log.
    zbgui::EditorStandIn editor;
    PresetMenu menu;
    // What isVisible() returned at the moment of a report; the log alone could not tell whether
    // the menu hid before or after reporting.
    std::vector<bool> visibleWhenReported;

    PresetMenuFixture()
    {
        editor.hold (menu, { 0, 0, 600, 520 });
        menu.setVisible (false);
        auto record = editor.log.recorder<int> ("result");
        menu.onResult = [this, record] (int id) {
            visibleWhenReported.push_back (menu.isVisible());
            record (id);
        };
    }

    // Counts from the top of the visible list, not from the first preset: at scroll 12, index 2 is
    // row 14 of the items.
    juce::Point<float> rowCentre (int visibleIndex) const { return { 300.0f, 58.0f + 24.0f * (float) visibleIndex + 12.0f }; }
};
} // namespace

TEST_F (PresetMenuFixture, CardGeometryAndOpeningScroll)
{
    struct Case { int n, ticked; float height; int scroll; };
    // A height is the list (24 a row, at most 168), 28 units above it and 8 below the actions, a
    // gap of 11, and 83 for the actions. The opening scroll is the ticked row less 3, held between
    // 0 and the row count less 7: 15 gives 12, 19 gives 16 and is cut to 20 - 7 = 13, 2 gives -1
    // and becomes 0.
    const Case cases[] = {
        { 3, 1, 72 + 36 + 11 + 24 + 24 + 11 + 24, 0 },    // the card of three presets and four actions
        { 20, 15, 168 + 36 + 11 + 83, 12 },               // the ticked row shows as the fourth
        { 20, 19, 168 + 36 + 11 + 83, 13 },               // clamped at the end
        { 20, 2, 168 + 36 + 11 + 83, 0 },
        { 20, -1, 168 + 36 + 11 + 83, 0 },
        { 6, 5, 144 + 36 + 11 + 83, 0 },                  // no scrolling with seven rows or fewer
        { 0, -1, 36 + 11 + 83, 0 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (juce::String (c.n) + " presets, ticked " + juce::String (c.ticked));
        // Stale values, as an earlier opening could leave them: setItems has to replace both.
        menu.scroll = 5;
        menu.hoverRow = 3;
        menu.setItems (presetRows (c.n, c.ticked), actionRows());
        EXPECT_TRUE (menu.isVisible());
        EXPECT_EQ (menu.card, juce::Rectangle<float> (180, 30, 240, c.height));
        EXPECT_EQ (menu.list, juce::Rectangle<float> (184, 58, 232, 24.0f * (float) juce::jmin (c.n, 7)));
        EXPECT_EQ (menu.scroll, c.scroll);
        EXPECT_EQ (menu.hoverRow, -1);
    }
}

TEST_F (PresetMenuFixture, ClicksChooseRowsAndCloseTheMenu)
{
    auto presets = presetRows (3, 1);
    presets.push_back ({ "(no presets saved)", -1, false, false });
    auto actions = actionRows();
    actions.push_back ({ "OPEN PRESETS FOLDER", 1003, false, false });

    struct Case { const char* what; juce::Point<float> at; bool staysOpen; int result; };
    const float y0 = 58.0f + 24.0f * 4.0f + 11.0f; // the first action row's top
    // The actions span y0 to y0 + 107: rows at 0 and 24, the separator from 48 to 59, then rows at
    // 59 and 83. The card ends 8 units lower, so + 7 is still inside and + 9 is outside. A press
    // inside the card that hits no enabled row leaves the menu open; one outside closes it without
    // a result.
    const Case cases[] = {
        { "a preset row", rowCentre (1), false, 2 },
        { "a disabled preset row", rowCentre (3), true, 0 },
        { "the first action", { 300.0f, y0 + 12.0f }, false, 1000 },
        { "the separator", { 300.0f, y0 + 48.0f + 5.0f }, true, 0 },
        { "the action after the separator", { 300.0f, y0 + 59.0f + 12.0f }, false, 1002 },
        { "a disabled action", { 300.0f, y0 + 83.0f + 12.0f }, true, 0 },
        { "the title inside the card", { 200.0f, 40.0f }, true, 0 },
        { "beside an action row, inside the card", { 182.0f, y0 + 12.0f }, true, 0 },
        { "just inside the card's foot", { 300.0f, y0 + 107.0f + 7.0f }, true, 0 },
        { "below the card", { 300.0f, y0 + 107.0f + 9.0f }, false, 0 },
        { "left of the card", { 100.0f, 60.0f }, false, 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Repeated for each case, because the one before may have closed the menu.
        menu.setItems (presets, actions);
        editor.log.clear();
        visibleWhenReported.clear();
        zbgui::mouseDown (menu, c.at);
        EXPECT_EQ (menu.isVisible(), c.staysOpen);
        if (c.result != 0)
        {
            // Stops here if the report is missing, since the next line reads it.
            ASSERT_EQ (editor.log.count ("result"), 1) << editor.log.describe();
            EXPECT_EQ ((int) editor.log.last ("result")->args[0], c.result);
            EXPECT_EQ (visibleWhenReported, std::vector<bool> { false }); // reported after hiding
        }
        else
        {
            EXPECT_EQ (editor.log.count ("result"), 0) << editor.log.describe();
        }
    }

    // A disabled row highlights nothing.
    menu.setItems (presets, actions);
    zbgui::mouseMove (menu, rowCentre (3));
    EXPECT_EQ (menu.hoverList, -1);
    zbgui::mouseMove (menu, rowCentre (0));
    EXPECT_EQ (std::make_pair (menu.hoverList, menu.hoverRow), std::make_pair (0, 0));
    zbgui::mouseExit (menu, { 0.0f, 0.0f });
    EXPECT_EQ (menu.hoverList, -1);
}

TEST_F (PresetMenuFixture, WheelAndKeys)
{
    // Opens one row short of the end at 13, so the list can move both ways.
    menu.setItems (presetRows (20, 15), actionRows());
    ASSERT_EQ (menu.scroll, 12);

    // Small deltas accumulate: -0.6, then -1.2 gives one row toward the top, -0.2 left over.
    zbgui::wheel (menu, rowCentre (2), 0.1f);
    EXPECT_EQ (menu.scroll, 12);
    EXPECT_NEAR (menu.wheelAccum, -0.6f, 1e-5f);
    zbgui::wheel (menu, rowCentre (2), 0.1f);
    EXPECT_EQ (menu.scroll, 11);
    EXPECT_NEAR (menu.wheelAccum, -0.2f, 1e-5f);
    EXPECT_EQ (menu.hoverRow, 13); // the hover follows the rows under the still mouse

    // A whole unit is six rows, held to the list; outside the list the wheel does nothing.
    zbgui::wheel (menu, rowCentre (2), -1.0f);
    // The left-over -0.2 plus 6 makes five whole rows, from 11 to 16, which is cut to 13.
    EXPECT_EQ (menu.scroll, 13);
    // y 40 is on the title: inside the card but above the list.
    zbgui::wheel (menu, { 300.0f, 40.0f }, 1.0f);
    EXPECT_EQ (menu.scroll, 13);
    zbgui::wheel (menu, rowCentre (2), 5.0f);
    EXPECT_EQ (menu.scroll, 0);

    // With seven rows or fewer the wheel does nothing at all.
    menu.setItems (presetRows (7, 6), actionRows());
    zbgui::wheel (menu, rowCentre (2), -1.0f);
    EXPECT_EQ (menu.scroll, 0);
    EXPECT_EQ (menu.wheelAccum, 0.0f);

    // Escape hides; with a modifier, or another key, nothing is used.
    EXPECT_FALSE (zbgui::key (menu, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (zbgui::key (menu, juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (menu.isVisible());
    // Comes last because it hides the menu; the unused keys have to meet a visible one.
    EXPECT_TRUE (zbgui::key (menu, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (menu.isVisible());
    EXPECT_EQ (editor.log.count ("result"), 0);
}

TEST_F (PresetMenuFixture, TickScrollBarAndDivider)
{
    const float scale = zbgui::defaultScale;
    auto picture = [&] {
        juce::Image image (juce::Image::ARGB, 800, 694, true);
        juce::Graphics g (image);
        // An opaque ground, so that translucent menu colours blend to a known result; the expected
        // card colour is blended over the same black.
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (scale));
        menu.paintEntireComponent (g, true);
        return image;
    };
    const auto card = juce::Colours::black.overlaidWith (cardColour());
    // 3.5 units in from the list's right edge and 6 below its top, where the thumb lies at scroll
    // 0.
    const juce::Point<float> thumbAt (184.0f + 232.0f - 3.5f, 58.0f + 6.0f);

    menu.setItems (presetRows (3, 1), actionRows());
    auto image = picture();
    // The tick of the current preset, in its row (the second).
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 184.0f + 14.0f, 58.0f + 24.0f + 12.0f }, accentColour(), 30, "preset-menu-tick"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, thumbAt, card, 3, "preset-menu-no-bar"));
    // The card ends at y 232 here. Tolerance 0 means that the menu may not tint its surroundings
    // at all.
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 300.0f, 500.0f }, juce::Colours::black, 0, "preset-menu-outside"));

    // Ticking row 0 opens the list at scroll 0, which brings the thumb onto the probed point.
    menu.setItems (presetRows (20, 0), actionRows());
    image = picture();
    EXPECT_TRUE (zbgui::pixelNear (image, scale, thumbAt, card.overlaidWith (withAlphaByte (juce::Colours::white, 13)).overlaidWith (withAlphaByte (juce::Colours::white, 64)), 4, "preset-menu-bar"));
}

TEST_F (PresetMenuFixture, PaintBudget)
{
    menu.setItems (presetRows (20, 15), actionRows());
    // Lights row 12 + 4 = 16 and not the ticked row 15, so the timed paint has a highlight and a
    // tick on separate rows.
    zbgui::mouseMove (menu, rowCentre (4));
    const double ms = zbgui::medianPaintMs (menu, zbgui::largestScale, 21);
    // The card is 240 x 298 of the 600 x 520 space: a share of 2.3 ms.
    std::cout << "[ figure ] preset menu paint at 5/3: " << ms << " ms\n";
    // The figure is printed in any case but judged only where timings mean something; the limit is
    // then 6.9 ms.
    if (zbgui::paintTimesAreMeaningful()) // with room for a busy machine
        EXPECT_LT (ms, 2.3 * 3.0);
}
