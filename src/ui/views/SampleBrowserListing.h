#pragma once

#include "sound/FactorySounds.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** One row of the sample browser's file list. */
struct BrowserEntry
{
    bool isFolder = false;      // a sub-folder row (folder categories only)
    juce::String name;          // a folder's whole name, a file's name without its extension
    juce::String path;          // full path
    juce::String folderLabel;   // "/" + the parent folder's name, for favourites and user imports
    bool missing = false;       // not an existing file; always false in folder categories
};

/** What one listing found. */
struct BrowserListing
{
    std::vector<BrowserEntry> entries;
    bool offline = false;  // the category's root folder is not there
};

/** The browser's categories: 0 Factory, 1 Favorites, 3 User Imports, 4 + n the n-th added folder.
    No category lists the recents. */
namespace browserCategory
{
constexpr int factory = 0;
constexpr int favourites = 1;
constexpr int userImports = 3;
constexpr int firstFolder = 4;
} // namespace browserCategory

/** The most user imports listed. */
constexpr int maxBrowserUserImports = 50;

/** The listed file kinds: the audio formats the framework registers on this system, then
    ".zbdrum", as "*.wav;...;*.zbdrum". Built once, safely against concurrent first use. */
const juce::String& browserFilePattern();

/** True when name matches the file pattern, ignoring letter case (the system's own wildcard
    listing would compare case on this platform). */
bool matchesBrowserFilePattern (const juce::String& fileName);

/** True when path a sorts before path b: their names (the text after the last path separator)
    in natural order ignoring case, digit runs by value. */
bool compareFileNamesNaturally (const juce::String& a, const juce::String& b);

/** The file a stored path names on this system, or an empty file for a path that names none here
    (a Windows path, a relative text). Such paths are left out, never resolved against another
    folder. */
juce::File browsableFile (const juce::String& path);

/** The listing job: lists a category on the calling thread (a background job). rootPath is the
    category's root folder (Factory and added folders; empty otherwise), subPath the folder names
    below it, favourites a copy of the starred paths (Favorites only). User Imports reads the
    sample history. shouldStop is polled between entries: once it says true the job gives up and
    the partial listing is of no use. */
BrowserListing scanBrowserCategory (int category, const juce::String& rootPath, const juce::StringArray& subPath,
                                    const juce::StringArray& favourites,
                                    const std::function<bool()>& shouldStop = {});

/** The folder test job: one flag per path, true when the path is an existing folder. */
std::vector<bool> checkFoldersOnline (const juce::StringArray& folderPaths,
                                      const std::function<bool()>& shouldStop = {});
