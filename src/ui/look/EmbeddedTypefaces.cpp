/*
 * Turns font data built into the binary into JUCE typefaces and shares one of each through a fixed
 * table indexed by EmbeddedFont. A make call has to fill a slot before getEmbeddedTypeface can
 * return anything but null, and releasing empties every slot again.
 */
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include "BinaryData.h"

#include <array>

namespace
{
// A function-local static: whatever is still held when the module unloads goes with it.
std::array<juce::Typeface::Ptr, 5>& sharedTypefaces()
{
    // Built on first use, so no start-up order matters. The enumerator's number is the index, so a
    // new font needs a larger array as well as a case in embeddedFile.
    static std::array<juce::Typeface::Ptr, 5> typefaces;
    return typefaces;
}

struct FontFile
{
    const char* data;
    int size;
};

FontFile embeddedFile (EmbeddedFont font)
{
    switch (font)
    {
        case EmbeddedFont::rubikRegular: return { BinaryData::RubikRegular_ttf, BinaryData::RubikRegular_ttfSize };
        case EmbeddedFont::rubikItalic:  return { BinaryData::RubikItalic_ttf, BinaryData::RubikItalic_ttfSize };
        case EmbeddedFont::rubikBold:    return { BinaryData::RubikBold_ttf, BinaryData::RubikBold_ttfSize };
        case EmbeddedFont::plexSansBold: return { BinaryData::IBMPlexSansBold_ttf, BinaryData::IBMPlexSansBold_ttfSize };
        case EmbeddedFont::geistBlack:   return { BinaryData::GeistBlack_ttf, BinaryData::GeistBlack_ttfSize };
    }
    // Reached only by a value without a case; the null data then becomes an empty slot.
    return { nullptr, 0 };
}
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface (EmbeddedFont font)
{
    // Null before the font is made, after a release or when its data could not be read, so callers
    // need a fallback.
    return sharedTypefaces()[(size_t) font];
}

void makeEmbeddedTypeface (EmbeddedFont font)
{
    const auto file = embeddedFile (font);
    auto made = file.data != nullptr
                    ? juce::Typeface::createSystemTypefaceFor (file.data, (size_t) file.size)
                    : juce::Typeface::Ptr();
    // A face the font engine could not read has no name; keep the reference empty so that the
    // font functions fall back to their families instead of drawing nothing.
    if (made != nullptr && made->getName().isEmpty())
        made = nullptr;
    // Replaces whatever the slot held, even with null after a failed load.
    sharedTypefaces()[(size_t) font] = std::move (made);
}

void releaseEmbeddedTypefaces()
{
    // Drops only the table's references; typefaces are reference counted, so one still used by a
    // font lives until that font lets go.
    for (auto& t : sharedTypefaces())
        t = nullptr;
}

int heldEmbeddedTypefaceCount()
{
    int n = 0;
    // Counts filled slots, so a failed load shows as a number below five after
    // makeEmbeddedTypefaces.
    for (auto& t : sharedTypefaces())
        n += t != nullptr ? 1 : 0;
    return n;
}

void makeRubikRegularTypeface() { makeEmbeddedTypeface (EmbeddedFont::rubikRegular); }
void makeRubikItalicTypeface()  { makeEmbeddedTypeface (EmbeddedFont::rubikItalic); }
void makeRubikBoldTypeface()    { makeEmbeddedTypeface (EmbeddedFont::rubikBold); }
void makeGeistBlackTypeface()   { makeEmbeddedTypeface (EmbeddedFont::geistBlack); }
void makePlexSansBoldTypeface() { makeEmbeddedTypeface (EmbeddedFont::plexSansBold); }

void makeEmbeddedTypefaces()
{
    makeRubikRegularTypeface();
    makeRubikItalicTypeface();
    makeRubikBoldTypeface();
    makeGeistBlackTypeface();
    makePlexSansBoldTypeface();
}
