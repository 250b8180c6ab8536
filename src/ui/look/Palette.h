#pragma once

#include <juce_graphics/juce_graphics.h>

// The instrument's colours, fonts and text measuring. Sizes and font heights are design units
// of the editor's 600 x 520 grid. Everything here runs on the message thread.

// Palette: each returns a constant colour.
juce::Colour accentColour();     // 0xff3aaebf teal: on states, ticked rows, meter's low segments
juce::Colour inkColour();        // 0xffdddddd ordinary text and lines
juce::Colour brightInkColour();  // 0xffececec titles, highlighted menu text, knob words
juce::Colour amberColour();      // 0xffffa000 parameter locks, the record button while on
juce::Colour sandColour();       // 0xffe8d4a8 knob value arcs, lit round toggles, annotations
juce::Colour dimSandColour();    // sand mixed toward ink by 0.35 at alpha 0.39 (0x63e4d7ba)

// Literal colours written inline by the components.
inline constexpr juce::uint32 cardColourArgb = 0xff151515;
inline constexpr juce::uint32 controlColourArgb = 0xff222222;
inline constexpr juce::uint32 alertColourArgb = 0xffff3d5a;
inline constexpr juce::uint32 lightAccentColourArgb = 0xff67c0cd;
inline constexpr juce::uint32 darkInkColourArgb = 0xff0e0e0e;
inline juce::Colour cardColour()        { return juce::Colour (cardColourArgb); }
inline juce::Colour controlColour()     { return juce::Colour (controlColourArgb); }
inline juce::Colour alertColour()       { return juce::Colour (alertColourArgb); }
inline juce::Colour lightAccentColour() { return juce::Colour (lightAccentColourArgb); }
inline juce::Colour darkInkColour()     { return juce::Colour (darkInkColourArgb); }

/** Colour c with its alpha byte replaced by a fraction f (nearest byte, clamped to 0..255). */
juce::Colour withAlphaFraction (juce::Colour c, float f);
/** Colour c with its alpha byte replaced by a (0..255). */
juce::Colour withAlphaByte (juce::Colour c, int a);

// Fonts: each call builds a new font at height h from the shared typeface, or from the
// fallback family while the typeface is not made (see makeRubikRegularTypeface).
juce::Font uiFont (float h);        // Rubik Regular; fallback "Rubik" plain
juce::Font uiFontItalic (float h);  // Rubik Italic; fallback uiFont italic
juce::Font uiFontBold (float h);    // Rubik Bold; fallback uiFont bold
juce::Font titleFont (float h);     // Geist Black, kerning 0.02; fallback "Arial" bold
juce::Font plexFontBold (float h);  // IBM Plex Sans Bold (the editor's dice words and header)

// The five shared typefaces. Each maker builds its typeface anew from the embedded font file and
// replaces the one held before; fonts made earlier keep their own typeface alive.
void makeRubikRegularTypeface();
void makeRubikItalicTypeface();
void makeRubikBoldTypeface();
void makeGeistBlackTypeface();
void makePlexSansBoldTypeface();
/** All five makers: what every editor does when it is built. */
void makeEmbeddedTypefaces();
// releaseEmbeddedTypefaces() lives in EmbeddedTypefaces.h.

/** The one text measure: the width of the bounding box of the text laid out on one line. Every
    component and every test measures text with this function, never with pixel constants. */
float textWidth (const juce::Font& font, const juce::String& text);

/** A tip card's size for its lines: width ceil(W + 18) with W the widest line in uiFont 11,
    height round(14 n + 18). */
juce::Point<int> tipCardSize (const juce::StringArray& lines);
/** The same size from the widest line's width and the number of lines. */
juce::Point<int> tipCardSizeFor (float widestLineWidth, int lineCount);

/** The text, or as much of it as fits followed by an ellipsis (at least one character). */
juce::String fitWithEllipsis (const juce::Font& font, const juce::String& text, float maxWidth);

/** A right-pointing filled triangle in the box: what the UI draws where a text would show a
    play sign, since Rubik has no such glyph. */
void fillPlayTriangle (juce::Graphics& g, juce::Rectangle<float> box);
