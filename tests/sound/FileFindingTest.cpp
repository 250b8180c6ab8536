/*
 * Tests how the path stored in a sample reference is turned back into a file, one stage at a time.
 * Some tests cover plain string work: splitting a Windows or Linux path into parts, folding names
 * and comparing them without case. The FileWalk tests create files of chosen sizes under a
 * temporary root and expect either one exact file or an empty juce::File, which means not found.
 * There, locate is given a library folder and the known moves, while find also gets folders to
 * search and accepts a file there by its size.
 */
#include "core/TextConstants.h"
#include "sound/FileFinding.h"
#include "sound/SampleRef.h"
#include "sound/SoundTestFiles.h"

#include <gtest/gtest.h>

using zembrit::text::utf8;

namespace
{
// The bytes are UTF-8, so they go through utf8 rather than the plain conversion from char
// pointers.
juce::StringArray parts (std::initializer_list<const char*> list)
{
    juce::StringArray a;
    for (auto* p : list)
        a.add (utf8 (p));
    return a;
}

// A size of 0 means not recorded: a move then accepts any size, while a search finds nothing.
SampleRef fileRef (const juce::String& path, juce::int64 size = 0, const juce::String& rel = {})
{
    SampleRef r;
    r.path = path;
    r.size = size;
    r.rel = rel;
    return r;
}
} // namespace

TEST (FileFinding, NormalisesAndSplitsPaths)
{
    struct Case { const char* path; const char* normalised; juce::StringArray parts; };
    // Backslashes become slashes where the path starts with a drive letter or two backslashes;
    // elsewhere they can be part of a Linux name and stay. The parts drop the drive and empty
    // pieces: /home/u//Samples/k.wav/ gives home, u, Samples, k.wav.
    const Case cases[] = {
        { "C:\\Samples\\Kick.wav", "C:/Samples/Kick.wav", { "Samples", "Kick.wav" } },
        { "C:/Samples/", "C:/Samples", { "Samples" } },
        { "X:/A/B/c.wav", "X:/A/B/c.wav", { "A", "B", "c.wav" } },
        { "A/B/c.wav", "A/B/c.wav", { "A", "B", "c.wav" } },
        { "Samples\\Kick.wav", "Samples\\Kick.wav", { "Samples\\Kick.wav" } },
        { "\\\\server\\share\\k.wav", "//server/share/k.wav", { "server", "share", "k.wav" } },
        { "/home/u//Samples/k.wav/", "/home/u//Samples/k.wav", { "home", "u", "Samples", "k.wav" } },
        { "/", "", {} },
        { "", "", {} },
        { "D:", "D:", {} },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (normaliseSamplePath (c.path), c.normalised) << c.path;
        EXPECT_EQ (samplePathParts (c.path), c.parts) << c.path;
    }
}

TEST (FileFinding, FoldsCaseAndAccents)
{
    struct Case { const char* name; const char* folded; };
    // Accents that are separate marks on a letter are removed, composed or not, so both spellings
    // of é give e. Letters such as ø have no such split and keep their form.
    const Case cases[] = {
        { "Kick 01.WAV", "kick 01.wav" },
        { "CAF\xc3\x89", "cafe" },                 // É
        { "caf\xc3\xa9", "cafe" },                 // é precomposed
        { "cafe\xcc\x81", "cafe" },                // e + combining acute
        { "\xc5\xbd\xc3\xbdvot", "zyvot" },        // Ž ý
        { "\xc3\xb8l \xc3\x9f \xc5\x82", "\xc3\xb8l \xc3\x9f \xc5\x82" }, // ø ß ł stay
        { "\xc3\x98", "\xc3\xb8" },                // Ø lower-cases to ø and stays
        { "\xd0\x91\xd0\xb0\xd1\x81", "\xd0\xb1\xd0\xb0\xd1\x81" }, // Cyrillic lower-cased
        { "\xf0\x9f\xa5\x81.wav", "\xf0\x9f\xa5\x81.wav" },         // beyond 16 bits kept
    };
    for (const auto& c : cases)
        EXPECT_EQ (foldFileName (utf8 (c.name)), utf8 (c.folded)) << c.name;

    EXPECT_TRUE (zembrit::isPlainFileName ("Kick (01) [x] #&+,'!~@$%^=;.wav"));
    EXPECT_FALSE (zembrit::isPlainFileName (utf8 ("caf\xc3\xa9")));
    EXPECT_FALSE (zembrit::isPlainFileName ("a*b"));
}

class FileWalk : public zbtest::RedirectedFolders {};

TEST_F (FileWalk, ResolvesPartsWithCaseAndAccentFallbacks)
{
    const auto kick = fileOfSize ("Lib/Kicks/K1.wav", 10);
    const auto accented = fileOfSize (utf8 ("Lib/CAF\xc3\x89/cafe\xcc\x81 01.wav"), 10);
    // Its name has an accent, so asking for the plain "cafe plain" must miss it.
    fileOfSize (utf8 ("Lib/caf\xc3\xa9 plain/x.wav"), 1);
    const auto lib = root.getChildFile ("Lib");

    // first is the index of the first part to walk, so a caller can skip leading parts that lead
    // nowhere.
    struct Case { juce::StringArray parts; int first; juce::File expected; const char* why; };
    const Case cases[] = {
        { parts ({ "Lib", "Kicks", "K1.wav" }), 0, kick, "literal" },
        { parts ({ "LIB", "kicks", "k1.WAV" }), 0, kick, "plain names ignore case" },
        { parts ({ "Lib", "", "Kicks", "", "K1.wav" }), 0, kick, "empty parts change nothing" },
        { parts ({ "Lib", "caf\xc3\xa9", "caf\xc3\xa9 01.wav" }), 0, accented, "precomposed finds combining, folder CAFE matches cafe" },
        { parts ({ "Lib", "cafe plain", "x.wav" }), 0, {}, "plain names are never accent-folded" },
        { parts ({ "Lib", "..", "Lib", "Kicks", "K1.wav" }), 0, {}, "dot-dot refused" },
        { parts ({ "Lib", ".", "Kicks", "K1.wav" }), 0, {}, "dot refused" },
        { parts ({ "Lib", "Kicks", ".." }), 0, {}, "dot-dot at the end refused" },
        { parts ({ "..", "Kicks", "K1.wav" }), 1, {}, "skipped part is not walked, but Kicks is not in root" },
        { parts ({ "..", "Lib", "Kicks", "K1.wav" }), 1, kick, "a tail after dot-dot can be found" },
        { parts ({ "Lib", "Snares", "K1.wav" }), 0, {}, "missing folder" },
        { parts ({ "Lib", "Kicks", "K1.wav", "more" }), 0, {}, "a file has no children" },
        { parts ({ "Lib" }), 1, root, "first beyond the end gives the folder" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolvePathParts (root, c.parts, c.first), c.expected) << c.why;

    EXPECT_EQ (resolvePathParts (juce::File(), parts ({ "Lib" }), 0), juce::File());
    EXPECT_EQ (resolvePathParts (lib, parts ({ "~", "Kicks" }), 0), juce::File()) << "no home expansion";
}

TEST_F (FileWalk, LocateTriesRelThenPathThenMoves)
{
    const auto library = folder ("Documents/Zembrit Presets");
    const auto inLibrary = fileOfSize ("Documents/Zembrit Presets/Kicks/k1.wav", 100);
    const auto elsewhere = fileOfSize ("Elsewhere/k1.wav", 100);
    const auto moved = fileOfSize ("New/Kicks/k1.wav", 100);
    fileOfSize ("New/k1.wav", 100);
    fileOfSize ("k1.wav", 100);        // what New/../k1.wav would reach
    fileOfSize ("New/er/k1.wav", 100); // what D:/Older/k1.wav would reach by a bare prefix match
    const juce::Array<SampleMove> noMoves;

    // Both files exist, so this shows that the relative part wins; the next line shows the full
    // path as the second choice.
    EXPECT_EQ (fileRef (elsewhere.getFullPathName(), 0, "Kicks/k1.wav").locate (library, noMoves), inLibrary);
    EXPECT_EQ (fileRef (elsewhere.getFullPathName(), 0, "Gone/k1.wav").locate (library, noMoves), elsewhere);
    EXPECT_EQ (fileRef ("C:\\Anything\\k1.wav", 0, "kicks/K1.wav").locate (library, noMoves), inLibrary)
        << "a Windows state's relative part still resolves, case ignored";

    const auto upper = elsewhere.getFullPathName().replace ("Elsewhere", "ELSEWHERE");
    EXPECT_EQ (fileRef (upper).locate (library, noMoves), elsewhere) << "case fallback on the full path";
    // Dot-dot is accepted in the full path itself, unlike in the parts joined to a moved folder
    // further down.
    EXPECT_EQ (fileRef (root.getFullPathName() + "/Elsewhere/../Elsewhere/k1.wav").locate (library, noMoves), elsewhere);

    const juce::String newFolder = root.getChildFile ("New").getFullPathName();
    juce::Array<SampleMove> moves;
    // As a bare prefix, an empty from would match any path and send it to the new folder.
    moves.add ({ "", newFolder });          // empty from: ignored
    moves.add ({ "D:/Old", "E:\\New" });    // a target that cannot exist here: ignored
    // Same from as the entry before, whose target is no use here, so the search must go on to
    // later entries.
    moves.add ({ "D:/Old", newFolder });
    // Slashes and case differ from the move's from, yet it matches; the rest, Kicks/k1.wav, is
    // looked up below New.
    EXPECT_EQ (fileRef ("d:\\old\\Kicks\\k1.wav").locate (library, moves), moved);
    EXPECT_EQ (fileRef ("D:/Old/Kicks/k1.wav", 100).locate (library, moves), moved);
    EXPECT_EQ (fileRef ("D:/Old/Kicks/k1.wav", 99).locate (library, moves), juce::File()) << "size must match";
    EXPECT_EQ (fileRef ("D:/Older/k1.wav").locate (library, moves), juce::File()) << "D:/Old is not D:/Older";
    EXPECT_EQ (fileRef ("D:/Old/../k1.wav").locate (library, moves), juce::File()) << "dot-dot refused in a move";
    EXPECT_EQ (fileRef ("D:/Old").locate (library, moves), juce::File()) << "the folder itself is not below itself";

    // A Linux folder moved to another place.
    juce::Array<SampleMove> linuxMove;
    linuxMove.add ({ "/home/old/Samples", newFolder });
    EXPECT_EQ (fileRef ("/home/old/Samples/kicks/k1.wav").locate (library, linuxMove), moved);
}

TEST_F (FileWalk, FindSearchesLongestTailsFirstBySize)
{
    const auto drive = folder ("media/usb");
    const auto longTail = fileOfSize ("media/usb/Lib/Kicks/k1.wav", 500);
    const auto shortTail = fileOfSize ("media/usb/Kicks/k1.wav", 500);
    fileOfSize ("Music/k1.wav", 499);
    const auto library = folder ("Documents/Zembrit Presets");
    // Asked for after the folders are made, as the list is expected to contain the new drive.
    const auto searchFolders = defaultSearchFolders();
    ASSERT_TRUE (searchFolders.contains (drive));

    // Lib/Kicks/k1.wav and Kicks/k1.wav are both there with 500 bytes; the longer tail is tried
    // first and decides.
    EXPECT_EQ (fileRef ("E:\\Lib\\Kicks\\k1.wav", 500).find (library, {}, searchFolders), longTail);
    EXPECT_EQ (fileRef ("E:\\Other\\Kicks\\k1.wav", 500).find (library, {}, searchFolders), shortTail);
    // The bare name is the last tail; the file in Music has the right 499 bytes.
    EXPECT_EQ (fileRef ("E:\\x\\k1.wav", 499).find (library, {}, searchFolders), root.getChildFile ("Music/k1.wav"));
    EXPECT_EQ (fileRef ("E:\\Lib\\Kicks\\k1.wav", 501).find (library, {}, searchFolders), juce::File())
        << "a file of another size is never accepted";
    EXPECT_EQ (fileRef ("E:\\Lib\\Kicks\\k1.wav", 0).find (library, {}, searchFolders), juce::File())
        << "an unrecorded size is never searched for";
    // Tails holding the dot-dot are refused, so the longest one left is Kicks/k1.wav.
    EXPECT_EQ (fileRef ("E:\\Lib\\..\\Kicks\\k1.wav", 500).find (library, {}, searchFolders), shortTail)
        << "the tail after dot-dot is still searched";
    EXPECT_EQ (fileRef ("/home/someone/Lib/Kicks/k1.wav", 500).find (library, {}, searchFolders), longTail)
        << "a path from another Linux home";
}

TEST_F (FileWalk, DefaultSearchFoldersComeInOrderWithoutRepeats)
{
    folder ("media/alice/STICK");
    folder ("mnt/data");

    // A folder below media is listed itself and then its own subfolder, as a drive may be mounted
    // at either depth.
    const juce::Array<juce::File> expected {
        root, root.getChildFile ("Documents"), root.getChildFile ("Music"), root.getChildFile ("Desktop"),
        root.getChildFile ("media/alice"), root.getChildFile ("media/alice/STICK"), root.getChildFile ("mnt/data"),
    };
    EXPECT_EQ (defaultSearchFolders(), expected);
}

TEST (FileFinding, CaseHelpersIgnoreTheLocale)
{
    EXPECT_TRUE (zembrit::equalsIgnoringCase (utf8 ("\xc3\x89t\xc3\xa9"), utf8 ("\xc3\xa9T\xc3\x89")));
    EXPECT_FALSE (zembrit::equalsIgnoringCase ("abc", "abcd"));
    // Accents still count here, unlike in foldFileName.
    EXPECT_FALSE (zembrit::equalsIgnoringCase ("abc", utf8 ("\xc3\xa1""bc")));
    // By bytes, B (66) would come before a (97).
    EXPECT_LT (zembrit::compareIgnoringCase ("apple", "Banana"), 0);
    EXPECT_GT (zembrit::compareIgnoringCase ("b", "A"), 0);
    // Without a tie-break, names differing in case alone would have no fixed order when sorted.
    EXPECT_NE (zembrit::compareIgnoringCase ("a", "A"), 0) << "a tie is broken exactly";
}
