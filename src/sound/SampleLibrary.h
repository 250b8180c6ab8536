#pragma once

#include "sound/SampleRef.h"

#include <array>

/** The sample history in memory: per slot the remembered sources with their times, and the
    recorded folder moves. */
struct SampleLibrary
{
    static constexpr int numSlots = 8;

    std::array<juce::Array<SampleRef>, numSlots> entries;  // per slot, in file order
    std::array<juce::Array<juce::int64>, numSlots> times;  // ms since 1970, parallel to entries
    juce::Array<SampleMove> moves;                         // in file order, newest first
};

/** Documents + "Zembrit Presets": the folder file references are made relative to. Empty
    when the Documents folder is unknown. */
juce::File libraryFolder();

/** The factory folder name of slot 0..5 ("Kick", "Closed hh", "Open hh", "Snare", "Clap",
    "FM"); empty for any other slot. */
juce::String slotFactoryFolderName (int slot);

/** Library folder + "Factory Sounds" + the slot's folder name; empty for slots outside 0..5. */
juce::File slotFactorySoundsFolder (int slot);

/** Application data + "Zembrit" + "sample-library.xml". Empty when that folder is unknown. */
juce::File sampleLibraryFile();

/** Reads the history file afresh; a missing, unreadable or malformed file gives an empty
    history and bad elements are skipped. Nothing is capped or sorted. */
SampleLibrary loadSampleLibrary();

/** The folder move implied when ref's missing file is found again at newPath (a path written
    the platform's way): the folders above the longest run of trailing names both paths share. */
SampleMove computeSampleMove (const SampleRef& ref, const juce::String& newPath);

namespace zembrit
{
/** Reads an integer the way C's conversions do: leading white space, an optional sign, the
    digits up to the first other character; 0 without digits. Saturates instead of wrapping. */
juce::int64 parseLeadingInteger (const juce::String& text);
} // namespace zembrit
