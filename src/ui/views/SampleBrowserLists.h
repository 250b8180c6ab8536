#pragma once

#include <juce_core/juce_core.h>

/** Application data + "Zembrit" + "browser.xml": the sample browser's lists, shared by every
    instance on the machine. Empty when the application-data folder is unknown. */
juce::File browserStateFile();

/** The sample browser's three remembered lists of full paths: the folders added as categories,
    the starred files and the files used last. Paths are compared exactly (case-sensitive): two
    spellings are two entries. Every change is written whole at once; the last writer among the
    instances wins, and each instance sees the others' changes when its browser opens again.
    Message thread only. */
struct BrowserSavedLists
{
    juce::StringArray folders;     // in the order they were added
    juce::StringArray favourites;  // oldest star first
    juce::StringArray recents;     // most recent first, at most maxRecents after an addition

    static constexpr int maxRecents = 30;

    /** Replaces the three lists with the file's content: tags compared ignoring case, the root's
        name not tested, empty paths and repeated paths left out, no limit applied. A missing,
        unreadable or malformed file gives three empty lists. */
    void load();

    /** Writes the three lists (folders, then favourites, then recents), creating the folder.
        The framework writes a temporary file and then replaces the target, so a reader sees
        either file whole; a failed write is silent and the lists in memory stay as they are. */
    void save() const;

    /** Records path as used last (moved to the front, never twice), keeps the 30 newest, saves. */
    void addRecent (const juce::String& path);

    /** Stars or unstars path (every equal entry goes), then saves. */
    void toggleFavourite (const juce::String& path);

    bool isFavourite (const juce::String& path) const { return favourites.contains (path); }
};
