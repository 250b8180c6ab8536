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

/** Writes the whole history as the file above, creating its folders; the framework's XML
    writer goes through a temporary file beside the target and then replaces it, so a reader
    sees the old or the new file, never a part. A failed write is silent. Entries are written
    slot by slot in stored order, then the moves. */
void saveSampleLibrary (const SampleLibrary& library);

/** Records that the slot was given ref: any equal entry of that slot is replaced by a new one
    at the end with the time now, and only the 50 newest entries over all slots are kept. A
    missing or unreadable history starts empty. Message thread. */
void addToSampleLibrary (int slot, const SampleRef& ref);

/** The user found the slot's missing source oldRef at chosenFile: the slot's entries equal to
    oldRef become newRef (times kept) and the folder move between the two paths is recorded
    first among the moves, at most 20 kept. Saved even when nothing changed. Message thread. */
void relocateInSampleLibrary (int slot, const SampleRef& oldRef, const SampleRef& newRef,
                              const juce::File& chosenFile);

/** The folder move implied when ref's missing file is found again at newPath (a path written
    the platform's way): the folders above the longest run of trailing names both paths share. */
SampleMove computeSampleMove (const SampleRef& ref, const juce::String& newPath);

namespace zembrit
{
constexpr int maxSampleLibraryEntries = 50;
constexpr int maxSampleLibraryMoves = 20;

/** Drops the oldest entries (by time, over all slots) until at most maxEntries remain; at
    equal times an entry added later to its slot is kept first. */
void capSampleLibraryEntries (SampleLibrary& library, int maxEntries);

/** Reads an integer the way C's conversions do: leading white space, an optional sign, the
    digits up to the first other character; 0 without digits. Saturates instead of wrapping. */
juce::int64 parseLeadingInteger (const juce::String& text);
} // namespace zembrit
