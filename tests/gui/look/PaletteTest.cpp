/*
 * Holds the palette's colours, fonts, text measuring and play triangle to fixed values, some
 * compared as numbers and some by painting into a PaintBox and probing the pixels. The font tests
 * share the set of embedded typefaces, which their fixture makes anew before each test. Two of
 * them release that set on purpose, so a font test must not count on what an earlier one left
 * behind. Expected text widths are measured with textWidth rather than written down, so those
 * checks compare the helpers with each other.
 */
#include "LookTestSupport.h"

#include "core/TextConstants.h"

#include <cmath>

using namespace zblook;

TEST (Palette, ColoursAreTheInstrumentsOwn)
{
    const struct { juce::Colour colour; juce::uint32 argb; const char* name; } table[] = {
        { accentColour(), 0xff3aaebf, "accent" },
        { inkColour(), 0xffdddddd, "ink" },
        { brightInkColour(), 0xffececec, "bright ink" },
        { amberColour(), 0xffffa000, "amber" },
        { sandColour(), 0xffe8d4a8, "sand" },
        { dimSandColour(), 0x63e4d7ba, "dim sand: sand mixed toward ink by 0.35 at alpha 0.39" },
        { cardColour(), 0xff151515, "card" },
        { controlColour(), 0xff222222, "control" },
        { alertColour(), 0xffff3d5a, "alert" },
        { lightAccentColour(), 0xff67c0cd, "light accent" },
        { darkInkColour(), 0xff0e0e0e, "dark ink" },
    };
    for (const auto& row : table)
        EXPECT_EQ (row.colour.getARGB(), row.argb) << row.name;
}

TEST (Palette, AlphaFractionIsTheNearestByteClamped)
{
    // The byte is the fraction times 255, rounded: 0.001 gives 0.255 and so 0, 0.002 gives 0.51
    // and so 1, and 0.5 gives 127.5 and so 128. Fractions outside 0 to 1 stop at the ends, and NaN
    // counts as 0.
    const struct { float f; int byte; } table[] = {
        { -1.0f, 0 }, { 0.0f, 0 }, { 0.001f, 0 }, { 0.002f, 1 }, { 0.39f, 99 }, { 0.5f, 128 },
        { 0.62f, 158 }, { 0.999f, 255 }, { 1.0f, 255 }, { 7.0f, 255 }, { std::nanf (""), 0 },
    };
    for (const auto& row : table)
    {
        const auto c = withAlphaFraction (sandColour(), row.f);
        EXPECT_EQ ((int) c.getAlpha(), row.byte) << "f = " << row.f;
        // Sand is opaque, so putting the alpha back to 255 must give the very same colour.
        EXPECT_EQ (c.withAlpha ((juce::uint8) 255), sandColour()) << "only the alpha changes";
    }
    EXPECT_EQ ((int) withAlphaByte (inkColour(), 300).getAlpha(), 255);
    EXPECT_EQ ((int) withAlphaByte (inkColour(), -3).getAlpha(), 0);
    EXPECT_EQ ((int) withAlphaByte (inkColour(), 140).getAlpha(), 140);
}

using Fonts = WithTypefaces;

TEST_F (Fonts, EachFontIsItsEmbeddedTypefaceAtTheHeight)
{
    // Kerning is a share of the font height, so the title's 0.02 adds 0.24 units between
    // characters at height 12.
    const struct { juce::Font font; EmbeddedFont typeface; float kerning; const char* name; } table[] = {
        { uiFont (12.0f), EmbeddedFont::rubikRegular, 0.0f, "uiFont" },
        { uiFontItalic (12.0f), EmbeddedFont::rubikItalic, 0.0f, "uiFontItalic" },
        { uiFontBold (12.0f), EmbeddedFont::rubikBold, 0.0f, "uiFontBold" },
        { titleFont (12.0f), EmbeddedFont::geistBlack, 0.02f, "titleFont" },
        { plexFontBold (12.0f), EmbeddedFont::plexSansBold, 0.0f, "plexFontBold" },
    };
    for (const auto& row : table)
    {
        // Stops here when a typeface is missing, since the comparisons below would mean little
        // without it.
        ASSERT_NE (getEmbeddedTypeface (row.typeface), nullptr) << row.name;
        EXPECT_EQ (row.font.getTypefacePtr(), getEmbeddedTypeface (row.typeface)) << row.name;
        EXPECT_FLOAT_EQ (row.font.getHeight(), 12.0f) << row.name;
        EXPECT_FLOAT_EQ (row.font.getExtraKerningFactor(), row.kerning) << row.name;
    }
    EXPECT_EQ (uiFont (12.0f).getTypefaceName(), "Rubik");
    EXPECT_EQ (uiFontItalic (12.0f).getTypefaceStyle(), "Italic");
    EXPECT_EQ (uiFontBold (12.0f).getTypefaceStyle(), "Bold");
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 5);
}

TEST_F (Fonts, EmptyReferencesFallBackToTheFamiliesAndStillDraw)
{
    // Undoes what the fixture has just made, so each font function below has to take its fallback.
    releaseEmbeddedTypefaces();

    const auto regular = uiFont (12.0f);
    EXPECT_EQ (regular.getTypefaceName(), "Rubik");
    EXPECT_FALSE (regular.isBold());
    EXPECT_FALSE (regular.isItalic());
    EXPECT_TRUE (uiFontItalic (12.0f).isItalic());
    EXPECT_EQ (uiFontItalic (12.0f).getTypefaceName(), "Rubik");
    EXPECT_TRUE (uiFontBold (12.0f).isBold());
    const auto title = titleFont (13.0f);
    // The title falls back to another family than the rest, and drops the 0.02 kerning it has with
    // its own typeface.
    EXPECT_EQ (title.getTypefaceName(), "Arial");
    EXPECT_TRUE (title.isBold());
    EXPECT_FLOAT_EQ (title.getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (title.getHeight(), 13.0f);

    // Whatever the system substitutes, the text is drawn.
    const auto image = paintAt2x (60, 20, [] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (uiFont (14.0f));
        g.drawText ("MMMM", juce::Rectangle<float> (0, 0, 60, 20), juce::Justification::centred, false);
    });
    // Counts image pixels, not units: the 60 x 20 box is 120 x 40 pixels at the probes' scale.
    EXPECT_GT (inkedPixels (image), 60);
    EXPECT_GT (textWidth (regular, "MMMM"), 0.0f);
}

TEST_F (Fonts, FontsMadeEarlierKeepTheirTypefaceWhenTheReferencesChange)
{
    const auto before = uiFont (20.0f);
    const auto firstTypeface = getEmbeddedTypeface (EmbeddedFont::rubikRegular);

    // A second editor makes new typefaces; the first editor's fonts keep theirs.
    makeEmbeddedTypefaces();
    EXPECT_NE (getEmbeddedTypeface (EmbeddedFont::rubikRegular), firstTypeface);
    EXPECT_EQ (before.getTypefacePtr(), firstTypeface);

    // One editor closes: the references go, but the font made earlier still draws with Rubik.
    releaseEmbeddedTypefaces();
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 0);
    EXPECT_EQ (before.getTypefacePtr(), firstTypeface);
    const auto image = paintAt2x (60, 24, [before] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (before);
        g.drawText ("HH", juce::Rectangle<float> (0, 0, 60, 24), juce::Justification::centred, false);
    });
    // The text is centred in 60 units, so it starts half its width left of 30.
    const float hx = 30.0f - textWidth (before, "HH") / 2.0f;
    bool inked = false;
    // The stem begins a little after the text's left edge, by an amount that depends on the
    // typeface. Eight probes one pixel apart look for it at mid-height.
    for (float x = hx; x < hx + 4.0f; x += 0.5f)
        inked = inked || zbgui::probe (image, scale, { x, 12.0f }).getBrightness() > 0.7f;
    EXPECT_TRUE (inked) << "the first stem of H is drawn";
}

TEST_F (Fonts, TextWidthScalesWithHeightAndIsZeroForNoText)
{
    EXPECT_EQ (textWidth (uiFont (12.0f), ""), 0.0f);
    const float w12 = textWidth (uiFont (12.0f), "CLOSED HH");
    const float w24 = textWidth (uiFont (24.0f), "CLOSED HH");
    EXPECT_GT (w12, 0.0f);
    // Glyph widths need not scale exactly, so 2 % of the smaller width is allowed.
    EXPECT_NEAR (w24, 2.0f * w12, 0.02f * w12);
    EXPECT_GT (textWidth (uiFont (12.0f), "CLOSED HH"), textWidth (uiFont (12.0f), "CLOSED"));
}

TEST_F (Fonts, TipCardSizeFollowsTheWidestLine)
{
    // The card is 18 units plus 14 for each line high, and the text width plus 18 rounded up wide:
    // 100.2 with two lines gives 118.2, so 119, by 46.
    EXPECT_EQ (tipCardSize ({}), juce::Point<int> (18, 18));
    EXPECT_EQ (tipCardSizeFor (100.2f, 2), juce::Point<int> (119, 46));
    EXPECT_EQ (tipCardSizeFor (100.0f, 1), juce::Point<int> (118, 32));

    const juce::StringArray lines { "Shift-drag to copy", "Alt-click resets", "x" };
    const auto f = uiFont (11.0f);
    const float widest = juce::jmax (textWidth (f, lines[0]), textWidth (f, lines[1]), textWidth (f, lines[2]));
    EXPECT_EQ (tipCardSize (lines), juce::Point<int> ((int) std::ceil (widest + 18.0f), 60));
}

TEST_F (Fonts, FitWithEllipsisCutsToTheLongestPrefixThatFits)
{
    const auto font = uiFont (12.0f);
    const auto ellipsis = zembrit::text::ellipsis();
    const juce::String text = "FACTORY KIT 09 BRIGHT";
    const float whole = textWidth (font, text);

    EXPECT_EQ (fitWithEllipsis (font, text, whole), text) << "a text that fits exactly is kept";
    EXPECT_EQ (fitWithEllipsis (font, text, whole + 50.0f), text);
    EXPECT_EQ (fitWithEllipsis (font, "", 0.0f), "");
    // The first character is kept even when it is too wide, so here the result may exceed the
    // width asked for.
    EXPECT_EQ (fitWithEllipsis (font, text, 1.0f), "F" + ellipsis) << "not even one character fits";

    for (float maxWidth : { 30.0f, 55.0f, whole - 1.0f })
    {
        const auto fitted = fitWithEllipsis (font, text, maxWidth);
        ASSERT_TRUE (fitted.endsWith (ellipsis)) << maxWidth;
        // Counts on the ellipsis being a single character.
        const auto kept = fitted.dropLastCharacters (1);
        EXPECT_TRUE (text.startsWith (kept));
        EXPECT_LE (textWidth (font, fitted), maxWidth);
        // One character more must be too wide, otherwise a shorter cut than necessary would pass.
        const auto oneMore = text.substring (0, kept.length() + 1) + ellipsis;
        EXPECT_GT (textWidth (font, oneMore), maxWidth) << "the longest prefix that fits";
    }
}

TEST (PlayTriangle, PointsRightInItsBox)
{
    const auto image = paintAt2x (20, 20, [] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        fillPlayTriangle (g, { 2, 2, 16, 16 });
    });
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 4, 10 }, juce::Colours::white, 2, "play-triangle"));
    // Close to the tip the shape is only a few pixels high and its edges blend with the ground,
    // hence the wide tolerance.
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 16.5f, 10 }, juce::Colours::white, 60, "play-triangle"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 16, 3 }, ground, 2, "play-triangle"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 16, 17 }, ground, 2, "play-triangle"));
}
