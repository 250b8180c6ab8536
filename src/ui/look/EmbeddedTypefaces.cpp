#include "ui/look/EmbeddedTypefaces.h"

#include <array>

namespace
{
std::array<juce::Typeface::Ptr, 5>& sharedTypefaces()
{
    static std::array<juce::Typeface::Ptr, 5> typefaces;
    return typefaces;
}
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface (EmbeddedFont font)
{
    auto& slot = sharedTypefaces()[(size_t) font];
    if (slot == nullptr)
    {
        // The embedded font files come with the look and feel; until then the system sans.
        juce::Font fallback (juce::Font::getDefaultSansSerifFontName(), 14.0f,
                             font == EmbeddedFont::rubikRegular || font == EmbeddedFont::rubikItalic
                                 ? juce::Font::plain : juce::Font::bold);
        slot = fallback.getTypefacePtr();
    }
    return slot;
}

void releaseEmbeddedTypefaces()
{
    for (auto& t : sharedTypefaces())
        t = nullptr;
}

int heldEmbeddedTypefaceCount()
{
    int n = 0;
    for (auto& t : sharedTypefaces())
        n += t != nullptr ? 1 : 0;
    return n;
}
