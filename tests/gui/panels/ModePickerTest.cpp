#include "gui/panels/PanelProbes.h"

#include "ui/look/Palette.h"
#include "ui/panels/ModePicker.h"

namespace
{
struct ModePickerFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    ModePicker picker;

    ModePickerFixture()
    {
        editor.hold (picker, { 508, 72, 82, 96 });
        picker.onModeChange = editor.log.recorder<int> ("onModeChange");
    }

    /** The most opaque pixel of a page's row. */
    static int rowInk (const juce::Image& image, int row)
    {
        int most = 0;
        for (int y = row * 24 * 2; y < (row + 1) * 24 * 2; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());
        return most;
    }
};
} // namespace

TEST_F (ModePickerFixture, ClicksPickTheRowsPageAndNeverTheCurrentOne)
{
    struct Case
    {
        float y;
        int current, fired; // -1: no callback
    };
    const Case cases[] = {
        { 10.0f, 1, 0 },  // SAMPLE
        { 30.0f, 0, 2 },  // RESYNTHESIS, second row
        { 60.0f, 0, 1 },  // EFFECTS, third row
        { 95.9f, 0, 3 },  // MASTER
        { 60.0f, 1, -1 }, // already the page
        { 96.0f, 0, -1 }, // below the rows
        { -1.0f, 2, -1 }, // above them
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.y);
        editor.log.clear();
        picker.currentPage = c.current;
        zbgui::click (picker, { 41.0f, c.y });
        if (c.fired < 0)
        {
            EXPECT_EQ (editor.log.count ("onModeChange"), 0) << editor.log.describe();
            EXPECT_EQ (picker.currentPage, c.current);
        }
        else
        {
            ASSERT_EQ (editor.log.count ("onModeChange"), 1);
            EXPECT_EQ ((int) editor.log.last ("onModeChange")->args[0], c.fired);
            EXPECT_EQ (picker.currentPage, c.fired);
        }
    }

    // Outside the column's width nothing is picked either.
    EXPECT_EQ (picker.modeAt ({ 82.0f, 30.0f }), -1);
    EXPECT_EQ (picker.modeAt ({ -0.5f, 30.0f }), -1);

    // Without a callback a pick still moves the current page.
    picker.onModeChange = nullptr;
    picker.currentPage = 0;
    zbgui::click (picker, { 41.0f, 80.0f });
    EXPECT_EQ (picker.currentPage, 3);
}

TEST_F (ModePickerFixture, TheRowsReadSampleResynthesisEffectsMasterAndTheHoveredOneIsBrighter)
{
    constexpr float scale = 2.0f;
    const char* words[] = { "SAMPLE", "RESYNTHESIS", "EFFECTS", "MASTER" };
    const auto image = zbgui::snapshot (picker, scale);
    // Each word centred in its row, the outer rows drawn 3 units in from the column's ends and
    // the inner ones 1 unit down.
    const juce::Rectangle<float> rows[] = { { 0.0f, 3.0f, 82.0f, 21.0f }, { 0.0f, 25.0f, 82.0f, 23.0f },
                                            { 0.0f, 49.0f, 82.0f, 23.0f }, { 0.0f, 73.0f, 82.0f, 20.0f } };
    for (int row = 0; row < 4; ++row)
        EXPECT_GT (zbgui::textMatch (image, scale, rows[row], words[row], uiFont (10.0f), juce::Justification::centred), 0.9f)
            << words[row];

    // The current page is drawn like any other; the hovered one brighter.
    picker.currentPage = 1;
    const auto current = zbgui::snapshot (picker, scale);
    zbgui::mouseMove (picker, { 41.0f, 60.0f });
    EXPECT_EQ (picker.getHoveredPage(), 1);
    const auto hovered = zbgui::snapshot (picker, scale);
    EXPECT_EQ (rowInk (current, 2), rowInk (image, 2));
    EXPECT_GT (rowInk (hovered, 2), rowInk (current, 2));
    EXPECT_EQ (rowInk (hovered, 0), rowInk (current, 0));

    zbgui::mouseExit (picker, { 41.0f, 60.0f });
    EXPECT_EQ (picker.getHoveredPage(), -1);
    EXPECT_EQ (rowInk (zbgui::snapshot (picker, scale), 2), rowInk (current, 2));
}
