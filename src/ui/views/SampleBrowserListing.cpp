/*
 * Builds the rows of the browser's file list and tests whether folders are present.
 * scanBrowserCategory picks one of three routes: the starred paths as given, the sample history,
 * or a walk down from a root folder. Stored paths and folder roots alike pass through
 * browsableFile, so a path that names nothing here becomes an empty file before any disk test. The
 * routes work on their arguments and poll shouldStop as they go, giving back an empty result once
 * it says true. The only state kept between calls is the file pattern and its split parts, both
 * built on first use.
 */
#include "ui/views/SampleBrowserListing.h"

#include "platform/PlatformFiles.h"
#include "sound/SampleLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <utility>

namespace
{
// The null test lets callers leave shouldStop out: calling an empty std::function would throw.
bool stopped (const std::function<bool()>& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

// Split once and kept, because a folder listing matches each visible file against these parts.
const juce::StringArray& browserFilePatternParts()
{
    static const juce::StringArray parts = juce::StringArray::fromTokens (browserFilePattern(), ";", "");
    return parts;
}

// The label and the existence test are for lists that mix folders: "/a/Kicks/808.wav" gives the
// name "808" and the label "/Kicks". A folder listing has just met the file on disk, so it skips
// both.
BrowserEntry fileEntry (const juce::File& file, bool withFolderLabel)
{
    BrowserEntry e;
    e.name = file.getFileNameWithoutExtension();
    e.path = file.getFullPathName();
    if (withFolderLabel)
    {
        e.folderLabel = "/" + file.getParentDirectory().getFileName();
        e.missing = ! zembrit::platform::isExistingFile (file);
    }
    return e;
}

/** An entry for a stored path (a favourite or a history entry); nothing for a path that names no
    file here. */
bool addStoredPath (std::vector<BrowserEntry>& entries, const juce::String& path)
{
    const auto file = browsableFile (path);
    if (file == juce::File())
        return false;
    auto e = fileEntry (file, true);
    e.path = path;  // exactly as stored, so that the star and the current mark compare equal
    entries.push_back (std::move (e));
    return true;
}

void sortNaturally (std::vector<BrowserEntry>& entries)
{
    std::sort (entries.begin(), entries.end(), [] (const BrowserEntry& a, const BrowserEntry& b) {
        return compareFileNamesNaturally (a.path, b.path);
    });
}

BrowserListing listFolder (const juce::String& rootPath, const juce::StringArray& subPath,
                           const std::function<bool()>& shouldStop)
{
    BrowserListing listing;
    const auto root = browsableFile (rootPath);

    auto folder = root;
    // Once a step gives an empty file, the remaining names leave it empty.
    for (const auto& name : subPath)
        folder = folder == juce::File() ? folder : zembrit::platform::childFile (folder, name);

    if (folder == juce::File() || ! folder.isDirectory())
    {
        // A missing sub-folder under a present root is an empty folder, not a lost drive.
        listing.offline = root == juce::File() || ! root.isDirectory();
        return listing;
    }

    std::vector<BrowserEntry> folders, files;
    int seen = 0;
    for (const auto& item : juce::RangedDirectoryIterator (folder, false, "*",
                                                          juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        // Polls at the 64th, 128th and so on item; skipped items count too.
        if ((++seen & 63) == 0 && stopped (shouldStop))
            return {};

        const auto file = item.getFile();
        if (item.isHidden())
            continue;
        if (item.isDirectory())
        {
            BrowserEntry e;
            e.isFolder = true;
            // The whole name, since a folder called "Kit 1.5" would otherwise lose its ".5".
            e.name = file.getFileName();
            e.path = file.getFullPathName();
            folders.push_back (std::move (e));
        }
        else if (matchesBrowserFilePattern (file.getFileName()))
        {
            files.push_back (fileEntry (file, false));
        }
    }

    // Folders of fewer than 64 items are never polled in the loop, so this is their one check
    // before sorting.
    if (stopped (shouldStop))
        return {};
    // Sorted apart and then joined, so that all folders come before the files.
    sortNaturally (folders);
    sortNaturally (files);

    listing.entries = std::move (folders);
    listing.entries.reserve (listing.entries.size() + files.size());
    std::move (files.begin(), files.end(), std::back_inserter (listing.entries));
    return listing;
}

// Flattens the history of all slots into one list, newest first, with each path once.
BrowserListing listUserImports (const std::function<bool()>& shouldStop)
{
    const auto library = loadSampleLibrary();

    std::vector<std::pair<juce::int64, juce::String>> pairs;
    for (size_t slot = 0; slot < library.entries.size(); ++slot)
    {
        const auto& entries = library.entries[slot];
        // Times run parallel to the entries of the same slot, index by index.
        const auto& times = library.times[slot];
        for (int i = 0; i < entries.size(); ++i)
            pairs.emplace_back (times[i], entries.getReference (i).path);
    }
    // Stable, so entries with equal times keep their slot order, then their order within the slot.
    std::stable_sort (pairs.begin(), pairs.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });

    BrowserListing listing;
    juce::StringArray taken;
    for (const auto& [time, path] : pairs)
    {
        if (stopped (shouldStop))
            return {};
        if (taken.size() >= maxBrowserUserImports)
            break;
        // Newest comes first, so a repeated path keeps its latest place. Paths that name no file
        // here don't use up the limit, while files that are merely missing do and are listed as
        // such.
        if (taken.contains (path) || browsableFile (path) == juce::File())
            continue;
        taken.add (path);
        addStoredPath (listing.entries, path);
    }
    return listing;
}
} // namespace

const juce::String& browserFilePattern()
{
    // A function-local static: its construction is thread-safe, and a listing job may be the
    // first to ask.
    static const juce::String pattern = [] {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return formats.getWildcardForAllFormats() + ";*.zbdrum";
    }();
    return pattern;
}

bool matchesBrowserFilePattern (const juce::String& fileName)
{
    for (const auto& w : browserFilePatternParts())
        if (fileName.matchesWildcard (w, true))
            return true;
    return false;
}

bool compareFileNamesNaturally (const juce::String& a, const juce::String& b)
{
    const auto sep = juce::String::charToString (zembrit::platform::pathSeparator());
    const auto nameOf = [&sep] (const juce::String& p) {
        return p.containsChar (zembrit::platform::pathSeparator()) ? p.fromLastOccurrenceOf (sep, false, false) : p;
    };
    // Strictly less, as std::sort requires: equal names give false both ways. "/x/Kick 2.wav"
    // sorts before "/a/Kick 10.wav", because the folders are ignored and 2 is below 10.
    return nameOf (a).compareNatural (nameOf (b), false) < 0;
}

juce::File browsableFile (const juce::String& path)
{
    return zembrit::platform::fileFromPath (path);
}

BrowserListing scanBrowserCategory (int category, const juce::String& rootPath, const juce::StringArray& subPath,
                                    const juce::StringArray& favourites, const std::function<bool()>& shouldStop)
{
    if (category == browserCategory::favourites)
    {
        BrowserListing listing;
        for (const auto& path : favourites)
        {
            if (stopped (shouldStop))
                return {};
            // Rows keep the order of the starred paths; nothing is sorted here.
            addStoredPath (listing.entries, path);
        }
        return listing;
    }
    if (category == browserCategory::userImports)
        return listUserImports (shouldStop);
    return listFolder (rootPath, subPath, shouldStop);
}

std::vector<bool> checkFoldersOnline (const juce::StringArray& folderPaths, const std::function<bool()>& shouldStop)
{
    std::vector<bool> flags;
    flags.reserve ((size_t) folderPaths.size());
    for (const auto& p : folderPaths)
    {
        if (stopped (shouldStop))
            return {};
        // A path that names nothing here still gets a false flag, so flags and paths match by
        // position. Only a stopped run returns fewer flags than paths, namely none.
        const auto f = browsableFile (p);
        flags.push_back (f != juce::File() && f.isDirectory());
    }
    return flags;
}
