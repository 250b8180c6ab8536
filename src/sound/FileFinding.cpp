/*
 * Takes apart paths saved on this or another system and finds the file they mean on this one,
 * where letter case counts. Paths are normalised and split into parts, and resolvePathParts walks
 * those parts down from a folder, falling back to looser name matching where the literal name is
 * missing. SampleRef::locate tries the places the reference itself and the recorded moves point
 * to. SampleRef::find calls it first and only then searches the given folders, which needs a
 * recorded size and is bounded in time. The character and comparison functions use fixed ranges,
 * so results do not depend on the process locale.
 */
#include "sound/FileFinding.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "sound/SampleRef.h"

#include <array>

namespace
{
/** Base letters of the accented lower-case Latin letters, indexed by code point. Every letter
    that folds lies below U+0180. */
using FoldingMap = std::array<juce::juce_wchar, 0x180>;

FoldingMap buildFoldingMap()
{
    // The longest list, that of 'u', has 10 letters, which leaves one zero in the array. A list
    // that filled all 11 places would send the loop below past its end.
    struct Group { char base; int letters[11]; }; // zero ends each list
    static const Group groups[] = {
        { 'a', { 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0x101, 0x103, 0x105 } },
        { 'c', { 0xE7, 0x107, 0x109, 0x10B, 0x10D } },
        { 'd', { 0x10F } },
        { 'e', { 0xE8, 0xE9, 0xEA, 0xEB, 0x113, 0x115, 0x117, 0x119, 0x11B } },
        { 'g', { 0x11D, 0x11F, 0x121, 0x123 } },
        { 'h', { 0x125 } },
        { 'i', { 0xEC, 0xED, 0xEE, 0xEF, 0x129, 0x12B, 0x12D, 0x12F } },
        { 'j', { 0x135 } },
        { 'k', { 0x137 } },
        { 'l', { 0x13A, 0x13C, 0x13E } },
        { 'n', { 0xF1, 0x144, 0x146, 0x148 } },
        { 'o', { 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0x14D, 0x14F, 0x151 } },
        { 'r', { 0x155, 0x157, 0x159 } },
        { 's', { 0x15B, 0x15D, 0x15F, 0x161 } },
        { 't', { 0x163, 0x165 } },
        { 'u', { 0xF9, 0xFA, 0xFB, 0xFC, 0x169, 0x16B, 0x16D, 0x16F, 0x171, 0x173 } },
        { 'w', { 0x175 } },
        { 'y', { 0xFD, 0xFF, 0x177 } },
        { 'z', { 0x17A, 0x17C, 0x17E } },
    };

    // Zero stays for every code point without a base letter, and foldFileName reads it as "keep
    // the character".
    FoldingMap map {};
    for (const auto& g : groups)
        for (int i = 0; g.letters[i] != 0; ++i)
            map[(size_t) g.letters[i]] = (juce::juce_wchar) g.base;
    return map;
}

const FoldingMap& foldingMap()
{
    static const FoldingMap map = buildFoldingMap();
    return map;
}

/** Splits at every "/", keeping empty parts. */
juce::StringArray splitKeepingEmpty (const juce::String& text)
{
    // "/Kick//a.wav" gives "", "Kick", "", "a.wav"; an empty text gives one empty part.
    juce::StringArray parts;
    int start = 0;
    for (;;)
    {
        const int slash = text.indexOfChar (start, '/');
        if (slash < 0)
        {
            parts.add (text.substring (start));
            return parts;
        }
        parts.add (text.substring (start, slash));
        start = slash + 1;
    }
}

/** n begins with from followed by "/", ignoring letter case. */
bool startsWithFolder (const juce::String& n, const juce::String& from)
{
    // When n is the shorter text, its terminating zero differs from the next character of from, so
    // the loop returns before reading past the end.
    auto a = n.getCharPointer();
    auto b = from.getCharPointer();
    while (! b.isEmpty())
    {
        if (zembrit::lowerCaseCharacter (a.getAndAdvance()) != zembrit::lowerCaseCharacter (b.getAndAdvance()))
            return false;
    }
    // Without this test "C:/AB/x.wav" would count as lying in "C:/A". It also means that from must
    // not end in "/" itself.
    return *a == '/';
}

bool hasSize (const juce::File& f, juce::int64 size)
{
    return zembrit::platform::isExistingFile (f) && zembrit::platform::fileSize (f) == size;
}
} // namespace

namespace zembrit
{
juce::juce_wchar lowerCaseCharacter (juce::juce_wchar c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;

    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;

    if (c >= 0x100 && c <= 0x17F)
    {
        // These two break the pair pattern below: 0x130 would become 0x131, the dotless i, and the
        // lower case of 0x178 lies back in Latin-1.
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        // Capital and small letter are neighbours here, but which of them is even changes along
        // the block: 0x100 goes to 0x101, while 0x139 goes to 0x13A.
        const bool evenCapitals = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if ((evenCapitals && (c % 2) == 0) || (oddCapitals && (c % 2) == 1))
            return c + 1;
        return c;
    }

    if (c >= 0x370 && c <= 0x3FF)
    {
        // The accented Greek capitals lie at irregular distances from their small letters, such as
        // 0x388 + 37 = 0x3AD; the plain ones are 32 apart, with 0x3A2 unassigned.
        if (c == 0x386) return 0x3AC;
        if (c >= 0x388 && c <= 0x38A) return c + 37;
        if (c == 0x38C) return 0x3CC;
        if (c == 0x38E || c == 0x38F) return c + 63;
        if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
        return c;
    }

    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

bool equalsIgnoringCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    for (;;)
    {
        const auto x = p.getAndAdvance();
        const auto y = q.getAndAdvance();
        if (lowerCaseCharacter (x) != lowerCaseCharacter (y))
            return false;
        // Both texts end here, since only zero lower-cases to zero. Texts of different length have
        // already differed at the shorter one's end.
        if (x == 0)
            return true;
    }
}

int compareIgnoringCase (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    for (;;)
    {
        const auto x = lowerCaseCharacter (p.getAndAdvance());
        const auto y = lowerCaseCharacter (q.getAndAdvance());
        if (x != y)
            return x < y ? -1 : 1;
        // Names equal but for case, such as "Kick" and "kick", still get a fixed order; the result
        // is 0 only for identical texts.
        if (x == 0)
            return a.compare (b);
    }
}

bool isPlainFileName (const juce::String& name)
{
    return name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ._-()[]#&+,'!~@$%^=;");
}
} // namespace zembrit

//==============================================================================
juce::String normaliseSamplePath (const juce::String& path)
{
    auto p = path;
    // Only drive and network paths are converted, because a backslash is a legal character in a
    // file name on this system.
    if ((p.length() > 1 && p[1] == ':') || p.startsWith ("\\\\"))
        p = p.replaceCharacter ('\\', '/');

    while (p.endsWithChar ('/'))
        p = p.dropLastCharacters (1);
    return p;
}

juce::StringArray samplePathParts (const juce::String& path)
{
    auto parts = splitKeepingEmpty (normaliseSamplePath (path));
    // False keeps names made only of blanks, which are valid; only truly empty parts go.
    parts.removeEmptyStrings (false);

    if (! parts.isEmpty() && parts[0].length() == 2 && parts[0][1] == ':')
        parts.remove (0);
    return parts;
}

juce::String foldFileName (const juce::String& name)
{
    const auto& map = foldingMap();
    juce::String folded;
    folded.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        if (c <= 0xFFFF)
        {
            // Lower-casing has to come first, as the map holds small letters only: 0xC9 becomes
            // 0xE9, then 'e'.
            c = zembrit::lowerCaseCharacter (c);
            // An "e" followed by the mark U+0301 thus folds to the same text as the single
            // character U+00E9.
            if (c >= 0x300 && c <= 0x36F)
                continue;
            if (c < (juce::juce_wchar) map.size() && map[(size_t) c] != 0)
                c = map[(size_t) c];
        }
        folded << juce::String::charToString (c);
    }
    return folded;
}

juce::File resolvePathParts (const juce::File& folder, const juce::StringArray& parts, int first)
{
    using namespace zembrit::platform;

    if (folder.getFullPathName().isEmpty())
        return {};

    auto current = folder;
    for (int i = juce::jmax (0, first); i < parts.size(); ++i)
    {
        const auto& part = parts[i];
        // Refusing these keeps the walk from climbing out of the starting folder by name.
        if (part == "." || part == "..")
            return {};
        if (part.isEmpty())
            continue;

        // The literal name is tried first, so an exact match wins over a similar one and the
        // folder need not be listed.
        const auto child = childFile (current, part);
        if (pathExists (child))
        {
            current = child;
            continue;
        }

        // A plain name is not folded, so "Cafe" matches "CAFE" but not an accented spelling.
        const bool plain = zembrit::isPlainFileName (part);
        const auto key = plain ? part : foldFileName (part);
        juce::File match;
        for (const auto& entry : listEntries (current))
        {
            const auto name = entry.getFileName();
            if (plain ? zembrit::equalsIgnoringCase (name, key) : foldFileName (name) == key)
            {
                // The first matching entry is final: if a later part is missing below it, the walk
                // fails without trying another match.
                match = entry;
                break;
            }
        }

        if (match == juce::File())
            return {};
        current = match;
    }
    return current;
}

juce::Array<juce::File> defaultSearchFolders()
{
    using namespace zembrit::platform;

    juce::Array<juce::File> candidates { homeFolder(), documentsFolder(), musicFolder(), desktopFolder() };
    candidates.addArray (driveRoots());

    // Paths here are case-sensitive, so only the same path is the same folder.
    juce::Array<juce::File> folders;
    for (const auto& f : candidates)
        if (f.getFullPathName().isNotEmpty() && ! folders.contains (f))
            folders.add (f);
    return folders;
}

//==============================================================================
juce::File SampleRef::locate (const juce::File& libraryFolder, const juce::Array<SampleMove>& moves) const
{
    using namespace zembrit::platform;

    if (rel.isNotEmpty())
    {
        // The place relative to the library comes first, so a library that has moved as a whole
        // still yields its own file. Size is not compared here or for the absolute path below.
        const auto f = resolvePathParts (libraryFolder, samplePathParts (rel), 0);
        if (isExistingFile (f))
            return f;
    }

    if (isAbsolutePath (path))
    {
        const auto f = fileFromPath (path);
        if (isExistingFile (f))
            return f;

        // Names that differ only in letter case are the same file where the path was saved.
        if (f != juce::File())
        {
            const auto g = resolvePathParts (juce::File ("/"), samplePathParts (path), 0);
            if (isExistingFile (g))
                return g;
        }
    }

    const auto n = normaliseSamplePath (path);
    for (const auto& move : moves)
    {
        if (move.from.isEmpty() || ! isAbsolutePath (move.to) || ! startsWithFolder (n, move.from))
            continue;

        // The cut is exact because startsWithFolder compares one character with one. With from
        // "C:/Old", "C:/Old/Kick/a.wav" leaves "/Kick/a.wav", whose empty first part
        // resolvePathParts skips.
        const auto rest = n.substring (move.from.length());
        const auto f = resolvePathParts (fileFromPath (move.to), splitKeepingEmpty (rest), 0);
        // A known size must agree, otherwise the next move is tried; a size of 0 or less accepts
        // the file by name alone.
        if (isExistingFile (f) && (size <= 0 || fileSize (f) == size))
            return f;
    }
    return {};
}

juce::File SampleRef::find (const juce::File& libraryFolder, const juce::Array<SampleMove>& moves,
                            const juce::Array<juce::File>& searchFolders) const
{
    const auto located = locate (libraryFolder, moves);
    if (located != juce::File())
        return located;

    // A file whose size was never recorded could match any file of that name.
    if (size < 1)
        return {};

    const auto parts = samplePathParts (path);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + fileSearchTimeLimitMs;

    // Each round drops one more leading folder, and all search folders are tried before the next
    // round. For "C:/Kits/A/a.wav" that is "Kits/A/a.wav", then "A/a.wav", then "a.wav", so the
    // match that keeps the most folder names wins.
    for (int start = 0; start < parts.size(); ++start)
    {
        for (const auto& folder : searchFolders)
        {
            const auto f = resolvePathParts (folder, parts, start);
            if (hasSize (f, size))
                return f;
            // The clock is read between lookups only, so one slow folder can overrun the limit,
            // and a file found late is still returned.
            if (juce::Time::getMillisecondCounterHiRes() > deadline)
                return {};
        }
    }
    return {};
}
