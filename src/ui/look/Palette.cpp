/*
 * Supplies the colours, fonts and text measurements that the components draw with. Each font
 * function asks for its shared typeface at every call and falls back to a named family or a styled
 * uiFont while that is empty, so text can be drawn before the typefaces are made. The fitting and
 * tip card functions all rest on textWidth.
 */
#include "ui/look/Palette.h"

#include "core/TextConstants.h"
#include "ui/look/EmbeddedTypefaces.h"

#include <cmath>

juce::Colour accentColour()    { return juce::Colour (0xff3aaebfu); }
juce::Colour inkColour()       { return juce::Colour (0xffddddddu); }
juce::Colour brightInkColour() { return juce::Colour (0xffecececu); }
juce::Colour amberColour()     { return juce::Colour (0xffffa000u); }
juce::Colour sandColour()      { return juce::Colour (0xffe8d4a8u); }

juce::Colour dimSandColour()
{
    // Computed rather than written out, so that it follows sand and ink if either moves.
    return withAlphaFraction (sandColour().interpolatedWith (inkColour(), 0.35f), 0.39f);
}

juce::Colour withAlphaFraction (juce::Colour c, float f)
{
    // Written as a negated test so that NaN lands here and never reaches lround, whose result for
    // it is unspecified.
    if (! (f > 0.0f)) // also NaN
        return c.withAlpha ((juce::uint8) 0);
    if (f >= 1.0f)
        return c.withAlpha ((juce::uint8) 255);
    // 0.39 gives 99.45, which rounds to 99 (0x63). The uint8 cast selects the overload that takes
    // a byte rather than a float fraction.
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) std::lround (f * 255.0f)));
}

juce::Colour withAlphaByte (juce::Colour c, int a)
{
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, a));
}

namespace
{
// Callers check for an empty reference first; this function expects a typeface.
juce::Font fontOf (EmbeddedFont which, float h)
{
    // The font holds its own reference: it keeps drawing after the shared one is released.
    auto typeface = getEmbeddedTypeface (which);
    jassert (typeface != nullptr);
    juce::Font f (typeface);
    f.setHeight (h);
    return f;
}
} // namespace

juce::Font uiFont (float h)
{
    if (getEmbeddedTypeface (EmbeddedFont::rubikRegular) == nullptr)
        return juce::Font ("Rubik", h, juce::Font::plain);
    return fontOf (EmbeddedFont::rubikRegular, h);
}

juce::Font uiFontItalic (float h)
{
    // The fallback goes through uiFont, so it slants Rubik Regular when that typeface is held.
    if (getEmbeddedTypeface (EmbeddedFont::rubikItalic) == nullptr)
        return uiFont (h).italicised();
    return fontOf (EmbeddedFont::rubikItalic, h);
}

juce::Font uiFontBold (float h)
{
    if (getEmbeddedTypeface (EmbeddedFont::rubikBold) == nullptr)
        return uiFont (h).boldened();
    return fontOf (EmbeddedFont::rubikBold, h);
}

juce::Font titleFont (float h)
{
    if (getEmbeddedTypeface (EmbeddedFont::geistBlack) == nullptr)
        return juce::Font ("Arial", h, juce::Font::bold);
    auto f = fontOf (EmbeddedFont::geistBlack, h);
    f.setExtraKerningFactor (0.02f); // after the height, as the title is laid out
    return f;
}

juce::Font plexFontBold (float h)
{
    if (getEmbeddedTypeface (EmbeddedFont::plexSansBold) == nullptr)
        return juce::Font ("IBM Plex Sans", h, juce::Font::bold);
    return fontOf (EmbeddedFont::plexSansBold, h);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement ga;
    ga.addLineOfText (font, text, 0.0f, 0.0f);
    // The range 0, -1 covers all glyphs, and true counts white space, so trailing spaces add to
    // the width.
    return ga.getBoundingBox (0, -1, true).getWidth();
}

juce::Point<int> tipCardSize (const juce::StringArray& lines)
{
    const auto font = uiFont (11.0f);
    float widest = 0.0f;
    for (const auto& line : lines)
        widest = juce::jmax (widest, textWidth (font, line));
    return tipCardSizeFor (widest, lines.size());
}

juce::Point<int> tipCardSizeFor (float widestLineWidth, int lineCount)
{
    // A widest line of 100.2 and two lines give 119 by 46.
    return { (int) std::ceil (widestLineWidth + 18.0f), juce::roundToInt (14.0f * (float) lineCount + 18.0f) };
}

juce::String fitWithEllipsis (const juce::Font& font, const juce::String& text, float maxWidth)
{
    if (textWidth (font, text) <= maxWidth)
        return text;

    const auto ellipsis = zembrit::text::ellipsis();
    auto candidate = text;
    // Drops one character at a time until the text fits with its ellipsis. It stops at a single
    // character, so in a very narrow space the result can be wider than maxWidth.
    while (candidate.length() >= 2 && textWidth (font, candidate + ellipsis) > maxWidth)
        candidate = candidate.dropLastCharacters (1);
    return candidate + ellipsis;
}

// Fills with whatever colour or gradient the caller has set on g.
void fillPlayTriangle (juce::Graphics& g, juce::Rectangle<float> box)
{
    juce::Path p;
    p.addTriangle (box.getX(), box.getY(), box.getRight(), box.getCentreY(), box.getX(), box.getBottom());
    g.fillPath (p);
}
