/*
 * Tests where clicks lead in the header strip and on the About screen, what each draws, and how
 * long painting takes. Callbacks write names into the editor's call log, so a click is judged by
 * which name appears and how often. In the About tests a recording launcher stands in for the real
 * one, so opening the link leaves a command line to inspect and starts no browser. Mouse moves go
 * through the same helpers, and the link's hover state is read both from its flag and from the
 * painted underline.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "platform/ExternalLauncher.h"
#include "ui/look/AboutScreen.h"
#include "ui/look/BrastovelHeader.h"
#include "ui/look/Palette.h"

TEST (BrastovelHeader, TheTitleSpanOpensTheAboutCard)
{
    zbgui::EditorStandIn editor;
    BrastovelHeader header;
    editor.hold (header, { 0, 0, 600, 32 });
    header.onTitleClick = editor.log.recorder<> ("title");
    header.onClick = editor.log.recorder<> ("header");

    // x 12..112 inclusive is the title; the y position is not tested.
    const std::pair<float, const char*> cases[] = { { 11.0f, "header" }, { 12.0f, "title" }, { 60.0f, "title" },
                                                    { 112.0f, "title" }, { 112.4f, "title" }, { 113.0f, "header" },
                                                    { 400.0f, "header" } };
    // 112.4 still counts as title while 113 does not, which fits a position cut to whole units.
    // Both heights must give the same answer.
    for (auto [x, expected] : cases)
        for (float y : { 2.0f, 30.0f })
        {
            editor.log.clear();
            zbgui::click (header, { x, y });
            // Asserted, because the next line reads the first entry; it also rules out both
            // callbacks running for one click.
            ASSERT_EQ (editor.log.calls.size(), 1u);
            EXPECT_EQ (editor.log.calls[0].name, expected) << "x " << x << " y " << y;
        }

    // Empty callbacks are skipped.
    header.onTitleClick = nullptr;
    header.onClick = nullptr;
    // One click in the title span and one beside it, so both empty callbacks are reached.
    zbgui::click (header, { 50.0f, 10.0f });
    zbgui::click (header, { 500.0f, 10.0f });

    // The title is drawn where the Part places it, and nothing else.
    const auto image = zbgui::snapshot (header);
    bool titleInk = false;
    // Scans in half units for any solid pixel, so the check does not depend on the shape or exact
    // place of a letter.
    for (float x = 16.0f; x < 60.0f; x += 0.5f)
        titleInk |= zbgui::probe (image, zbgui::defaultScale, { x, 16.0f }).getAlpha() > 128;
    EXPECT_TRUE (titleInk);
    EXPECT_EQ (zbgui::probe (image, zbgui::defaultScale, { 300.0f, 16.0f }).getAlpha(), 0);
}

namespace
{
struct AboutFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    AboutScreen about;
    zembrit::platform::RecordingLauncher launcher;
    // Declared after the launcher it refers to, so the override is lifted before the launcher is
    // destroyed.
    zembrit::platform::ExternalLauncher::ScopedOverride useLauncher { launcher };

    AboutFixture()
    {
        editor.hold (about, { 0, 0, 600, 520 });
        about.onClose = editor.log.recorder<> ("close");
    }
};
} // namespace

TEST_F (AboutFixture, CardLinkAndCloseBox)
{
    // The card is centred in the window: (600 - 300) / 2 = 150 and (520 - 208) / 2 = 156.
    EXPECT_EQ (about.cardBounds(), juce::Rectangle<int> (150, 156, 300, 208));
    const float tw = textWidth (titleFont (13.0f), AboutScreen::webSiteLabel);
    EXPECT_EQ (about.linkBounds(), juce::Rectangle<float> (300.0f - tw / 2.0f, 276.0f, tw, 18.0f));

    const auto link = about.linkBounds();
    struct Case { const char* what; juce::Point<float> at; bool closes, opens; };
    // The card spans x 150 to 450 and y 156 to 364, with its right and bottom sides excluded, so y
    // = 364 is already outside. The link's hit area is 4 units larger on each side: 3.5 is in and
    // 4.5 is out.
    const Case cases[] = {
        { "inside the card, off the close box", { 200.0f, 200.0f }, false, false },
        { "the close box's top-left corner", { 422.0f, 160.0f }, true, false },
        { "the close mark", { 427.0f, 172.0f }, true, false },
        { "just past the close box", { 446.0f, 170.0f }, false, false },
        { "outside the card, left", { 149.5f, 200.0f }, true, false },
        { "outside the card, below", { 300.0f, 364.0f }, true, false },
        { "outside the card, above", { 300.0f, 155.9f }, true, false },
        { "the link", link.getCentre(), false, true },
        { "the link's grown edge", { link.getX() - 3.5f, link.getY() - 3.5f }, false, true },
        { "beside the link's grown edge", { link.getX() - 4.5f, link.getCentreY() }, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.log.clear();
        // Both records are emptied, so a close or launch from an earlier case cannot be counted
        // again.
        launcher.launched.clear();
        zbgui::click (about, c.at);
        EXPECT_EQ (editor.log.count ("close"), c.closes ? 1 : 0);
        ASSERT_EQ (launcher.launched.size(), c.opens ? 1 : 0);
        if (c.opens)
            EXPECT_EQ (launcher.launched[0], juce::StringArray ({ "xdg-open", AboutScreen::webSiteAddress }));
    }

    // The address is a constant placeholder of the reserved example domain.
    EXPECT_TRUE (juce::URL (AboutScreen::webSiteAddress).getDomain().endsWith (".example"));
}

TEST_F (AboutFixture, TheLinkLightsOnlyUnderTheMouse)
{
    const float scale = 2.0f; // the one-unit underline covers whole pixels
    const auto link = about.linkBounds();
    // The link's bottom is at 276 + 18 = 294, so the probe is at y = 292.25, on the underline.
    const juce::Point<float> underline (link.getCentreX(), link.getBottom() - 1.75f);
    // Paints afresh on each call, so the colour shows the hover state at that moment.
    auto underlineColour = [&] {
        juce::Image image (juce::Image::ARGB, 1200, 1040, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (scale));
        about.paintEntireComponent (g, true);
        return zbgui::probe (image, scale, underline);
    };
    // The unlit colour follows the order of painting: black ground, the dimming at alpha 140, then
    // the card.
    const auto card = juce::Colours::black.overlaidWith (withAlphaByte (juce::Colours::black, 140)).overlaidWith (cardColour());

    EXPECT_EQ (underlineColour(), card);
    zbgui::mouseMove (about, link.getCentre());
    EXPECT_TRUE (about.linkHovered);
    EXPECT_EQ (underlineColour(), juce::Colours::white);
    zbgui::mouseMove (about, { 10.0f, 10.0f });
    EXPECT_FALSE (about.linkHovered);
    zbgui::mouseMove (about, link.getCentre());
    // The mouse is back over the link before it leaves, so the exit itself has to clear the hover,
    // with no move outside the link to do it first.
    zbgui::mouseExit (about, { -1.0f, -1.0f });
    EXPECT_FALSE (about.linkHovered);
    EXPECT_EQ (underlineColour(), card);
}

TEST_F (AboutFixture, PaintBudget)
{
    // Hovered first, so the underline is part of the measured paint.
    zbgui::mouseMove (about, about.linkBounds().getCentre());
    const double ms = zbgui::medianPaintMs (about, zbgui::largestScale, 21);
    // It covers the whole window: the whole 10 ms.
    std::cout << "[ figure ] About card paint at 5/3: " << ms << " ms\n";
    if (zbgui::paintTimesAreMeaningful()) // with room for a busy machine
        EXPECT_LT (ms, 10.0 * 3.0);
}

TEST (BrastovelHeader, PaintBudget)
{
    BrastovelHeader header;
    header.setSize (600, 32);
    const double ms = zbgui::medianPaintMs (header, zbgui::largestScale, 21);
    // 600 x 32 of 600 x 520: a share of 0.6 ms.
    std::cout << "[ figure ] header paint at 5/3: " << ms << " ms\n";
    // The limit is three times the share, 1.8 ms; the figure is printed even where timing is not
    // checked.
    if (zbgui::paintTimesAreMeaningful()) // with room for a busy machine
        EXPECT_LT (ms, 0.6 * 3.0);
}
