/*
 * Keeps a history of the sample sources given to each slot, and of folder moves, in one XML file.
 * Each change is a full round: the file is read into a SampleLibrary, edited in memory and written
 * back whole, so no state is held between calls. Within a slot, entries and times run in parallel,
 * so whatever adds to or removes from one must do the same to the other at the same index. Path
 * helpers answer an unknown folder with an empty juce::File, and callers test for that before
 * building on it.
 */
#include "sound/SampleLibrary.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "sound/FileFinding.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace
{
// The writer keeps 50 entries and 20 moves, a few kilobytes; a file far beyond that is not
// one of ours and is not read into memory.
constexpr juce::int64 maxHistoryFileBytes = 8 * 1024 * 1024;
} // namespace

namespace zembrit
{
juce::int64 parseLeadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    // Tests before multiplying, since signed overflow is undefined. With value 922337203685477580
    // a digit 7 gives exactly the limit, while a digit 8 already saturates; once at the limit,
    // further digits leave it there.
    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

void capSampleLibraryEntries (SampleLibrary& library, int maxEntries)
{
    // Ties a time to its place in the library, so that entries of all slots can be ranked in one
    // list without moving them.
    struct Stamp
    {
        juce::int64 time;
        int slot, index;
    };

    std::vector<Stamp> stamps;
    for (int s = 0; s < SampleLibrary::numSlots; ++s)
        for (int i = 0; i < library.entries[(size_t) s].size(); ++i)
            stamps.push_back ({ library.times[(size_t) s][i], s, i });

    if ((int) stamps.size() <= maxEntries)
        return;

    // Newest first. The tie-breaks on index and slot make the order total, so the unstable
    // std::sort still drops the same entries every time.
    std::sort (stamps.begin(), stamps.end(), [] (const Stamp& a, const Stamp& b) {
        if (a.time != b.time)
            return a.time > b.time;
        if (a.index != b.index)
            return a.index > b.index;
        return a.slot < b.slot;
    });

    // Everything ranked from maxEntries on goes: with 52 stamps and a cap of 50, ranks 50 and 51.
    // A negative cap counts as 0 and empties the library. Removal waits until the ranking is done
    // because the stamps refer to entries by index.
    std::array<std::vector<int>, SampleLibrary::numSlots> doomed;
    for (size_t k = (size_t) juce::jmax (0, maxEntries); k < stamps.size(); ++k)
        doomed[(size_t) stamps[k].slot].push_back (stamps[k].index);

    // Highest index first, so that the indices still to remove stay valid.
    for (int s = 0; s < SampleLibrary::numSlots; ++s)
    {
        auto& indices = doomed[(size_t) s];
        std::sort (indices.begin(), indices.end(), std::greater<int>());
        for (const int i : indices)
        {
            library.entries[(size_t) s].remove (i);
            library.times[(size_t) s].remove (i);
        }
    }
}
} // namespace zembrit

juce::File libraryFolder()
{
    const auto documents = zembrit::platform::documentsFolder();
    if (documents.getFullPathName().isEmpty())
        return {};
    return documents.getChildFile ("Zembrit Presets");
}

juce::String slotFactoryFolderName (int slot)
{
    // Six names for eight slots: slots 6 and 7 have no factory folder and get an empty string. The
    // bound in the next line must follow the length of this array.
    static const char* const names[] = { "Kick", "Closed hh", "Open hh", "Snare", "Clap", "FM" };
    return juce::isPositiveAndBelow (slot, 6) ? juce::String (names[slot]) : juce::String();
}

juce::File slotFactorySoundsFolder (int slot)
{
    const auto name = slotFactoryFolderName (slot);
    const auto library = libraryFolder();
    if (name.isEmpty() || library.getFullPathName().isEmpty())
        return {};
    return library.getChildFile ("Factory Sounds").getChildFile (name);
}

juce::File sampleLibraryFile()
{
    const auto appData = zembrit::platform::applicationDataFolder();
    if (appData.getFullPathName().isEmpty())
        return {};
    return appData.getChildFile ("Zembrit").getChildFile ("sample-library.xml");
}

SampleLibrary loadSampleLibrary()
{
    SampleLibrary library;

    juce::String text;
    if (! zembrit::platform::readWholeTextFile (sampleLibraryFile(), maxHistoryFileBytes, text))
        return library;

    // Parsed from text, so that a document type in the file cannot make the parser read
    // other files.
    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr)
        return library;

    for (auto* element : root->getChildIterator())
    {
        const auto tag = element->getTagName();
        if (tag.equalsIgnoreCase ("Sample"))
        {
            // Without this test a missing slot would parse as 0 and the entry would land in slot
            // 0.
            if (! element->hasAttribute ("slot"))
                continue;
            // Compared as a 64-bit number, so a huge value is rejected rather than narrowed into a
            // valid slot.
            const auto slot = zembrit::parseLeadingInteger (element->getStringAttribute ("slot"));
            if (slot < 0 || slot >= SampleLibrary::numSlots)
                continue;

            SampleRef ref;
            ref.path = element->getStringAttribute ("path");
            ref.rel = element->getStringAttribute ("rel");
            ref.size = zembrit::parseLeadingInteger (element->getStringAttribute ("size"));
            ref.cropStart = element->getDoubleAttribute ("crop", -1.0);
            // An entry with neither path could not be found again, so it is skipped before either
            // array grows.
            if (ref.path.isEmpty() && ref.rel.isEmpty())
                continue;

            auto& entries = library.entries[(size_t) slot];
            auto& times = library.times[(size_t) slot];
            entries.add (ref);
            // An entry without a time gets a small made-up one that keeps file order within its
            // slot: the third entry of slot 2 gets 3 + 2000 = 2003. Set against milliseconds since
            // 1970, such entries rank as the oldest and are dropped first when the history is
            // capped.
            times.add (element->hasAttribute ("t") ? zembrit::parseLeadingInteger (element->getStringAttribute ("t"))
                                                   : (juce::int64) entries.size() + 1000 * slot);
        }
        else if (tag.equalsIgnoreCase ("Move"))
        {
            library.moves.add ({ element->getStringAttribute ("from"), element->getStringAttribute ("to") });
        }
    }
    return library;
}

void saveSampleLibrary (const SampleLibrary& library)
{
    const auto file = sampleLibraryFile();
    if (file.getFullPathName().isEmpty())
        return;
    file.getParentDirectory().createDirectory();

    juce::XmlElement root ("SampleLibrary");
    for (int s = 0; s < SampleLibrary::numSlots; ++s)
    {
        const auto& entries = library.entries[(size_t) s];
        const auto& times = library.times[(size_t) s];
        for (int i = 0; i < entries.size(); ++i)
        {
            const auto& ref = entries.getReference (i);
            auto* e = root.createNewChildElement ("Sample");
            e->setAttribute ("slot", s);
            // Written as text because the numeric attribute setters take int or double, and
            // neither holds every 64-bit value exactly. The size below is treated the same way.
            e->setAttribute ("t", juce::String (times[i]));
            e->setAttribute ("path", ref.path);
            e->setAttribute ("rel", ref.rel);
            e->setAttribute ("size", juce::String (ref.size));
            e->setAttribute ("crop", ref.cropStart);
        }
    }

    for (const auto& move : library.moves)
    {
        auto* e = root.createNewChildElement ("Move");
        e->setAttribute ("from", move.from);
        e->setAttribute ("to", move.to);
    }

    // Default text format: UTF-8 declaration, wrap at 60, "\r\n"; through a temporary file.
    root.writeTo (file);
}

void addToSampleLibrary (int slot, const SampleRef& ref)
{
    if (! juce::isPositiveAndBelow (slot, SampleLibrary::numSlots))
        return;

    auto library = loadSampleLibrary();
    auto& entries = library.entries[(size_t) slot];
    auto& times = library.times[(size_t) slot];

    // Runs backwards so that a removal shifts only entries already visited.
    for (int i = entries.size(); --i >= 0;)
    {
        if (entries.getReference (i) == ref)
        {
            entries.remove (i);
            times.remove (i);
        }
    }

    entries.add (ref);
    times.add (juce::Time::currentTimeMillis());

    // Capped after the new entry is in, so the total over all slots is what counts: an addition
    // here can push out the oldest entry of another slot.
    zembrit::capSampleLibraryEntries (library, zembrit::maxSampleLibraryEntries);
    saveSampleLibrary (library);
}

void relocateInSampleLibrary (int slot, const SampleRef& oldRef, const SampleRef& newRef,
                              const juce::File& chosenFile)
{
    auto library = loadSampleLibrary();

    if (juce::isPositiveAndBelow (slot, SampleLibrary::numSlots))
        for (auto& entry : library.entries[(size_t) slot])
            if (entry == oldRef)
                entry = newRef;

    // Worked out even for a slot out of range, since the moves belong to the whole library and not
    // to one slot. An empty from means there is no folder to map, and the moves stay as they are.
    const auto move = computeSampleMove (oldRef, chosenFile.getFullPathName());
    if (move.from.isNotEmpty())
    {
        auto& moves = library.moves;
        // A folder has one recorded destination: an earlier move from the same place gives way to
        // the new one, which goes to the front. The trim below therefore cuts the oldest moves.
        for (int i = moves.size(); --i >= 0;)
            if (moves.getReference (i).from == move.from)
                moves.remove (i);

        moves.insert (0, move);
        if (moves.size() > zembrit::maxSampleLibraryMoves)
            moves.removeRange (zembrit::maxSampleLibraryMoves, moves.size() - zembrit::maxSampleLibraryMoves);
    }

    saveSampleLibrary (library);
}

// Strips equal names from the end of both paths, then returns what is left. For
// /a/old/kit/kick.wav found at /b/new/kit/kick.wav, kick.wav and kit match, so k = 2 and the move
// is /a/old to /b/new. If even the file names differ, k = 0 and the move maps one whole path to
// the other.
SampleMove computeSampleMove (const SampleRef& ref, const juce::String& newPath)
{
    const auto old = samplePathParts (ref.path);
    const int n = old.size();
    const auto separator = zembrit::platform::pathSeparator();

    auto cur = newPath;
    int k = 0;
    while (k < n)
    {
        const int i = cur.lastIndexOfChar (separator);
        // A name directly under the root has the root as its parent. At the root itself, or with
        // no separator left, the parent equals cur and the loop ends.
        const auto parent = i > 0 ? cur.substring (0, i) : (i == 0 ? juce::String::charToString (separator) : cur);
        if (zembrit::equalsIgnoringCase (parent, cur))
            break;
        if (foldFileName (old[n - 1 - k]) != foldFileName (cur.substring (i + 1)))
            break;
        cur = parent;
        ++k;
    }

    // Takes k names off the old path, which is cut at '/' here while cur keeps the platform's
    // separator. Reaching the root leaves an empty from.
    auto from = normaliseSamplePath (ref.path);
    for (int j = 0; j < k; ++j)
    {
        const int slash = from.lastIndexOfChar ('/');
        if (slash == 0)
            from = {};
        else if (slash > 0)
            from = from.substring (0, slash);
    }
    return { from, cur };
}
