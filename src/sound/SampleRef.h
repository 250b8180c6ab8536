#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** A folder move recorded in the sample history: files that lay below from now lie below to. */
struct SampleMove
{
    juce::String from; // the old location, normalised, "/" between parts
    juce::String to;   // the full path of what replaced it, as the platform writes it
};

/** A slot's sound source: an audio file (full path, path relative to the library folder,
    size, optional crop start) or a sound recipe text. A plain copyable value. */
struct SampleRef
{
    juce::String path;
    juce::String rel;          // relative to the library folder, "/" between parts; empty outside it
    juce::int64 size = 0;      // bytes; 0 = not recorded
    double cropStart = -1.0;   // seconds into the file; -1 = no crop
    juce::String recipeText;   // set for a synthesized sound, empty for a file

    bool isEmpty() const { return path.isEmpty() && rel.isEmpty() && recipeText.isEmpty(); }

    /** Recipes compare by their text alone; files by rel when both have one, else by path, and
        then by crop start within a millisecond. Sizes are never compared. */
    bool operator== (const SampleRef& other) const;
    bool operator!= (const SampleRef& other) const { return ! operator== (other); }

    /** A reference to file: its full path, current size (0 when missing) and, when the file lies
        anywhere inside baseFolder, its path relative to that folder. */
    static SampleRef fromFile (const juce::File& file, const juce::File& baseFolder, double cropStart);

    /** The referenced file through the relative path, the full path, or the recorded folder
        moves; an empty file when none of them names an existing file. */
    juce::File locate (const juce::File& libraryFolder, const juce::Array<SampleMove>& moves) const;

    /** locate, then, for a reference with a recorded size, a search of searchFolders for the
        path's trailing parts, longest first, accepting only a file of exactly that size. */
    juce::File find (const juce::File& libraryFolder, const juce::Array<SampleMove>& moves,
                     const juce::Array<juce::File>& searchFolders) const;

    /** The last part of rel (or of path when rel is empty). */
    juce::String getFileName() const;

    /** The recipe's "name=" line, else the file name without its extension, with " @m:ss" added
        for a crop start. */
    juce::String getDisplayName() const;
};

/** Sets the slot's five source properties ("samplePath" ... "sampleRecipe" with the slot index
    appended) in the state tree, without an undo manager. */
void writeSlotSourceToState (const SampleRef& ref, juce::ValueTree& state, int slot);

/** Reads the slot's source back from the state tree; missing properties keep the empty
    reference's values, and an invalid tree gives the empty reference. */
SampleRef readSlotSourceFromState (const juce::ValueTree& state, int slot);
