#pragma once

#include <juce_graphics/juce_graphics.h>

/** The five typefaces shared by every editor of the process. */
enum class EmbeddedFont { rubikRegular, rubikItalic, rubikBold, plexSansBold, geistBlack };

/** The shared typeface, made on first use (message thread). */
juce::Typeface::Ptr getEmbeddedTypeface (EmbeddedFont font);

/** Empties the five process-wide references; each typeface goes with its last reference. */
void releaseEmbeddedTypefaces();

/** How many of the five shared references are held. */
int heldEmbeddedTypefaceCount();
