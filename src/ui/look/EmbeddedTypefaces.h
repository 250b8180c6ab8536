#pragma once

#include <juce_graphics/juce_graphics.h>

/** The five typefaces shared by every editor of the process. */
enum class EmbeddedFont { rubikRegular, rubikItalic, rubikBold, plexSansBold, geistBlack };

/** The shared reference as it stands: empty until its maker ran, and again after
    releaseEmbeddedTypefaces. Never makes a typeface (message thread). */
juce::Typeface::Ptr getEmbeddedTypeface (EmbeddedFont font);

/** Builds the typeface anew from its embedded font file and stores it in its shared reference,
    releasing the one held before. Fonts made earlier keep their own typeface alive. */
void makeEmbeddedTypeface (EmbeddedFont font);

/** Empties the five process-wide references; each typeface goes with its last reference. */
void releaseEmbeddedTypefaces();

/** How many of the five shared references are held. */
int heldEmbeddedTypefaceCount();
