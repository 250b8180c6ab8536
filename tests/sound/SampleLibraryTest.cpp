/*
 * Checks the history of used samples, an XML file with up to eight slots of entries and a list of
 * folder moves. Most tests put a file in place, either as raw text or through the save, add and
 * relocate functions, then read it back with loadSampleLibrary and compare; the file on disk is
 * the only state passed from step to step. Entries and their times are parallel arrays, and many
 * checks make sure that both change together. A few tests need no history: integer parsing,
 * display names and the calculation of a move from two paths.
 */
#include "core/TextConstants.h"
#include "sound/FileFinding.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundTestFiles.h"

#include <gtest/gtest.h>

// The library's paths are expected below the fixture's root, so the tests can write, replace and
// delete files there without touching the user's own.
class SampleLibraryFolders : public zbtest::RedirectedFolders
{
protected:
    // Makes the folder first, as it may not exist yet, and writes the text unchanged, so that
    // malformed histories can be put in place too.
    void writeHistory (const juce::String& text)
    {
        const auto file = sampleLibraryFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
};

TEST_F (SampleLibraryFolders, FoldersLieInDocumentsAndApplicationData)
{
    EXPECT_EQ (libraryFolder(), root.getChildFile ("Documents/Zembrit Presets"));
    EXPECT_EQ (sampleLibraryFile(), root.getChildFile (".config/Zembrit/sample-library.xml"));

    const char* names[] = { "Kick", "Closed hh", "Open hh", "Snare", "Clap", "FM" };
    for (int s = 0; s < 6; ++s)
    {
        EXPECT_EQ (slotFactoryFolderName (s), names[s]);
        EXPECT_EQ (slotFactorySoundsFolder (s), libraryFolder().getChildFile ("Factory Sounds").getChildFile (names[s]));
    }
    // The history has eight slots but only the first six have a factory folder, so 6 and 7 are
    // refused here like the numbers out of range.
    for (int s : { -1, 6, 7, 100 })
    {
        EXPECT_EQ (slotFactorySoundsFolder (s), juce::File()) << s;
        EXPECT_TRUE (slotFactoryFolderName (s).isEmpty()) << s;
    }
    EXPECT_FALSE (libraryFolder().exists()) << "nothing is created here";
}

TEST_F (SampleLibraryFolders, MissingOrMalformedHistoryIsEmpty)
{
    // The null pointer stands for no file at all. It has to come first, because each later text
    // leaves a file behind. Its cast gives the list one element type.
    for (const char* text : { (const char*) nullptr, "", "not xml at all", "<SampleLibrary><Sample slot=\"1\"" })
    {
        if (text != nullptr)
            writeHistory (text);
        const auto h = loadSampleLibrary();
        for (int s = 0; s < 8; ++s)
            EXPECT_TRUE (h.entries[(size_t) s].isEmpty());
        EXPECT_TRUE (h.moves.isEmpty());
    }
}

TEST_F (SampleLibraryFolders, ReaderKeepsGoodElementsAndSkipsBadOnes)
{
    // The root's name is not looked at, and tags match in any case while attribute names must
    // match exactly. Slots 8 and -1 and an entry without the attribute are dropped, as is one with
    // neither path nor rel. Numbers are read from the front of the text, so " 4xyz" is slot 4.
    writeHistory (R"(<?xml version="1.0"?>
<AnyRoot>
  <Sample slot="2" path="C:\S\a.wav" rel="S/a.wav" size="1234" crop="1.5"/>
  <Sample slot="2" path="C:\S\b.wav"/>
  <Sample slot="8" path="x"/>
  <Sample slot="-1" path="x"/>
  <Sample path="no slot"/>
  <Sample slot="3" size="5"/>
  <sample slot=" 4xyz" rel="lower/tag.wav" t="1700000000123"/>
  <Other slot="1" path="ignored"/>
  <Move from="D:/Old" to="E:\New"/>
  <MOVE/>
  <Sample slot="5" SLOT="1" path="names exact" size="12kB" t="-7"/>
  <Sample slot="" path="/zero.wav" crop="abc" t="9"/>
</AnyRoot>)");

    const auto h = loadSampleLibrary();
    ASSERT_EQ (h.entries[2].size(), 2);
    EXPECT_EQ (h.entries[2][0].path, "C:\\S\\a.wav");
    EXPECT_EQ (h.entries[2][0].rel, "S/a.wav");
    EXPECT_EQ (h.entries[2][0].size, 1234);
    EXPECT_DOUBLE_EQ (h.entries[2][0].cropStart, 1.5);
    EXPECT_TRUE (h.entries[2][0].recipeText.isEmpty());
    EXPECT_EQ (h.entries[2][1].cropStart, -1.0);
    EXPECT_EQ (h.entries[2][1].size, 0);
    // Entries without "t" get small times that rise in file order, which keeps their sequence and
    // puts them far below a real time in milliseconds.
    EXPECT_EQ (h.times[2], (juce::Array<juce::int64> { 2001, 2002 }));

    EXPECT_TRUE (h.entries[3].isEmpty()) << "no path and no rel";
    // The tag Other is skipped, and the SLOT="1" further down does not count as a slot.
    EXPECT_TRUE (h.entries[1].isEmpty());
    ASSERT_EQ (h.entries[4].size(), 1);
    EXPECT_EQ (h.entries[4][0].rel, "lower/tag.wav");
    EXPECT_EQ (h.times[4][0], 1700000000123LL);
    ASSERT_EQ (h.entries[5].size(), 1);
    // "12kB" is read up to its first letter; a negative time is kept as it is.
    EXPECT_EQ (h.entries[5][0].size, 12);
    EXPECT_EQ (h.times[5][0], -7);

    // A move without attributes stays in the list with both ends empty, whereas a sample without a
    // path is dropped.
    ASSERT_EQ (h.moves.size(), 2);
    EXPECT_EQ (h.moves[0].from, "D:/Old");
    EXPECT_EQ (h.moves[0].to, "E:\\New");
    EXPECT_TRUE (h.moves[1].from.isEmpty());
    EXPECT_TRUE (h.moves[1].to.isEmpty());

    // An attribute that is present but empty counts as 0, while the entry with no slot attribute
    // was skipped.
    ASSERT_EQ (h.entries[0].size(), 1) << "a slot without digits reads as 0";
    EXPECT_EQ (h.entries[0][0].cropStart, 0.0) << "a crop without a number reads as 0, not as none";

    for (int s : { 6, 7 })
        EXPECT_TRUE (h.entries[(size_t) s].isEmpty());
}

TEST (SampleLibrary, LeadingIntegersReadLikeC)
{
    struct Case { const char* text; juce::int64 value; };
    // Leading spaces and one sign are accepted, and text without digits gives 0. The long number
    // does not wrap round but stops at the largest 64-bit value.
    const Case cases[] = {
        { "42", 42 }, { "  -3x", -3 }, { "+7", 7 }, { "x7", 0 }, { "", 0 }, { "-", 0 },
        { "99999999999999999999999", std::numeric_limits<juce::int64>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zembrit::parseLeadingInteger (c.text), c.value) << c.text;
}

TEST (SampleLibrary, DisplayNames)
{
    // In the recipe the key must be "name" in lower case. Its value is trimmed and may itself hold
    // an equals sign, and both kinds of line ending work. The last case has no name line, so the
    // file's name is shown.
    struct Case { const char* path; const char* rel; double crop; const char* recipe; const char* shown; };
    // Crop starts are shown as minutes and whole seconds: 75.9 becomes 1:15 with the fraction
    // dropped, and 3605 becomes 60:05 because minutes do not turn into hours. Zero is a real crop,
    // -1 is none. Only the last extension is removed, and rel goes before path when both are set.
    const Case cases[] = {
        { "C:/Samples/Kick 01.wav", "", 75.9, "", "Kick 01 @1:15" },
        { "C:/Samples/Kick 01.wav", "", -1.0, "", "Kick 01" },
        { "C:/Samples/Kick 01.wav", "", 0.0, "", "Kick 01 @0:00" },
        { "C:/Samples/Kick 01.wav", "", 3605.0, "", "Kick 01 @60:05" },
        { "/home/u/Samples/Snare", "", -1.0, "", "Snare" },
        { "/home/u/Samples/a.b.wav", "", -1.0, "", "a.b" },
        { "/old/place/x.wav", "Kicks/Deep.aif", -1.0, "", "Deep" },
        { "", "", -1.0, "zbdrum 3\nkind=kick\nname=  Big Kick  \n", "Big Kick" },
        { "", "", -1.0, "zbdrum 3\r\nkind=kick\r\nname=Hit=1\r\n", "Hit=1" },
        { "", "", -1.0, "zbdrum 3\nkind=kick\nname=\n", "" },
        { "", "", -1.0, "zbdrum 3\nkind=kick\nName=Wrong case\n", "" },
        { "/p/File.wav", "", -1.0, "zbdrum 3\nkind=kick\n", "File" },
    };
    for (const auto& c : cases)
    {
        SampleRef r;
        r.path = c.path;
        r.rel = c.rel;
        r.cropStart = c.crop;
        r.recipeText = c.recipe;
        EXPECT_EQ (r.getDisplayName(), c.shown) << c.path << " " << c.recipe;
    }

    SampleRef nothing;
    EXPECT_TRUE (nothing.getFileName().isEmpty());
    // With no file and no recipe there is nothing to show, and a crop that is not a number must
    // not add a suffix.
    nothing.cropStart = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (nothing.getDisplayName().isEmpty());
}

TEST_F (SampleLibraryFolders, SampleMovesUseThePlatformSeparator)
{
    SampleRef ref;
    ref.path = "D:/Samples/Kicks/k1.wav";

    struct Case { const char* newPath; const char* from; const char* to; };
    // The parts that both paths share are taken off from the end, ignoring case, and the rest
    // becomes the move. In the first case Samples/Kicks/k1.wav is shared, which leaves D: and
    // /media/usb/Lib. When the file names differ nothing is shared and the whole paths are
    // recorded; when nothing is left of the new path it is written as "/".
    const Case cases[] = {
        { "/media/usb/Lib/Samples/Kicks/k1.wav", "D:", "/media/usb/Lib" },
        { "/media/usb/Lib/SAMPLES/kicks/K1.WAV", "D:", "/media/usb/Lib" },
        { "/media/usb/Other/Kicks/k1.wav", "D:/Samples", "/media/usb/Other" },
        { "/media/usb/Other/k2.wav", "D:/Samples/Kicks/k1.wav", "/media/usb/Other/k2.wav" },
        { "/Kicks/k1.wav", "D:/Samples", "/" },
        { "k1.wav", "D:/Samples/Kicks/k1.wav", "k1.wav" }, // no separator: nothing shared
    };
    for (const auto& c : cases)
    {
        const auto move = computeSampleMove (ref, c.newPath);
        EXPECT_EQ (move.from, c.from) << c.newPath;
        EXPECT_EQ (move.to, c.to) << c.newPath;
    }

    SampleRef linuxRef;
    linuxRef.path = "/home/old/Samples/Kicks/k1.wav";
    const auto m = computeSampleMove (linuxRef, root.getFullPathName() + "/Lib/Kicks/k1.wav");
    EXPECT_EQ (m.from, "/home/old/Samples");
    EXPECT_EQ (m.to, root.getFullPathName() + "/Lib");

    // The recorded move finds the folder's other files.
    fileOfSize ("Lib/Kicks/k2.wav", 3);
    // Has no rel, and its path is the old one. Replacing /home/old/Samples by the move's target
    // leads to Lib/Kicks/k2.wav below the root.
    SampleRef sibling;
    sibling.path = "/home/old/Samples/Kicks/k2.wav";
    EXPECT_EQ (sibling.locate (libraryFolder(), { m }), root.getChildFile ("Lib/Kicks/k2.wav"));
}

namespace
{
SampleRef historyRef (const juce::String& path, double crop = -1.0, const juce::String& rel = {})
{
    SampleRef r;
    r.path = path;
    r.rel = rel;
    r.cropStart = crop;
    return r;
}

int totalEntries (const SampleLibrary& h)
{
    int n = 0;
    for (const auto& e : h.entries)
        n += e.size();
    return n;
}
} // namespace

TEST_F (SampleLibraryFolders, SavedFileHasTheFixedLayoutAndReadsBack)
{
    SampleLibrary h;
    SampleRef a = historyRef ("/s/a.wav", 2.25, "Kicks/a.wav");
    // Does not fit in 32 bits, so the size must stay 64 bits wide through writing and reading.
    a.size = 5000000000LL;
    a.recipeText = "zbdrum 3\nkind=kick\n"; // not stored
    h.entries[3].add (a);
    h.times[3].add (1700000000123LL);
    h.entries[0].add (historyRef ("/s/b.wav"));
    h.times[0].add (42);
    h.entries[0].add (historyRef (""));     // written, dropped by the next read
    h.times[0].add (43);
    h.moves.add ({ "D:/Old", "/media/New" });
    h.moves.add ({ "", "" });

    saveSampleLibrary (h);

    const auto file = sampleLibraryFile();
    ASSERT_TRUE (file.existsAsFile()) << "the Zembrit folder is created";
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
        << "no temporary file is left beside the history";

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<SampleLibrary>")) << text;
    // With the CR LF pairs taken out, a line feed that remains had no carriage return before it.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    EXPECT_TRUE (text.contains ("crop=\"-1.0\""));
    EXPECT_FALSE (text.contains ("zbdrum"));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 0);
    juce::StringArray tags;
    for (auto* e : xml->getChildIterator())
        tags.add (e->getTagName() + " " + e->getStringAttribute ("slot"));
    // Slots are written in rising order, though slot 3 was filled first, and the moves come last.
    // A move has no slot attribute, hence the space with nothing after it.
    EXPECT_EQ (tags.joinIntoString (","), "Sample 0,Sample 0,Sample 3,Move ,Move ");

    // The entry of slot 3, since the two of slot 0 stand before it. The order of its attributes is
    // part of the layout.
    const auto* first = xml->getChildElement (2);
    const char* names[] = { "slot", "t", "path", "rel", "size", "crop" };
    ASSERT_EQ (first->getNumAttributes(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (first->getAttributeName (i), names[i]);
    EXPECT_EQ (first->getStringAttribute ("t"), "1700000000123");
    EXPECT_EQ (first->getStringAttribute ("size"), "5000000000");
    EXPECT_EQ (first->getStringAttribute ("crop"), "2.25");

    const auto back = loadSampleLibrary();
    ASSERT_EQ (back.entries[3].size(), 1);
    EXPECT_EQ (back.entries[3][0].path, a.path);
    EXPECT_EQ (back.entries[3][0].rel, a.rel);
    EXPECT_EQ (back.entries[3][0].size, a.size);
    EXPECT_EQ (back.entries[3][0].cropStart, 2.25);
    EXPECT_EQ (back.times[3][0], 1700000000123LL);
    // The entry with an empty path is dropped together with its time, so 42 still belongs to the
    // first entry.
    ASSERT_EQ (back.entries[0].size(), 1);
    EXPECT_EQ (back.times[0][0], 42);
    ASSERT_EQ (back.moves.size(), 2);
    EXPECT_EQ (back.moves[0].to, "/media/New");
}

TEST_F (SampleLibraryFolders, AddingReplacesEqualEntriesOfTheSlotOnly)
{
    // The clock is read before and after the calls, and each stored time must lie between the two.
    const auto before = juce::Time::currentTimeMillis();
    addToSampleLibrary (1, historyRef ("/s/a.wav", 1.0));
    addToSampleLibrary (1, historyRef ("/s/b.wav"));
    // A crop start 0.0005 away from the stored 1.0 counts as equal, and the new value is the one
    // kept.
    addToSampleLibrary (1, historyRef ("/s/a.wav", 1.0005)); // same entry, moves to the end
    addToSampleLibrary (1, historyRef ("/s/b.wav", 0.002));  // a different crop: a new entry
    addToSampleLibrary (4, historyRef ("/s/a.wav", 1.0));    // the same file in another slot
    addToSampleLibrary (1, historyRef ("/moved/b.wav", -1.0, "Lib/b.wav"));
    // The paths differ, but an equal rel is enough to make this the same entry, and the newer path
    // replaces the older.
    addToSampleLibrary (1, historyRef ("/else/b.wav", -1.0, "Lib/b.wav")); // same rel: same entry
    // Slots outside 0 to 7 are ignored without an error; the total of five below shows that
    // nothing was stored.
    addToSampleLibrary (8, historyRef ("/s/ignored.wav"));
    addToSampleLibrary (-1, historyRef ("/s/ignored.wav"));

    const auto h = loadSampleLibrary();
    juce::StringArray slot1;
    for (const auto& r : h.entries[1])
        slot1.add (r.path + "@" + juce::String (r.cropStart));
    EXPECT_EQ (slot1.joinIntoString (","), "/s/b.wav@-1,/s/a.wav@1.0005,/s/b.wav@0.002,/else/b.wav@-1");
    ASSERT_EQ (h.entries[4].size(), 1);
    EXPECT_EQ (totalEntries (h), 5);

    const auto after = juce::Time::currentTimeMillis();
    for (int s : { 1, 4 })
    {
        // An entry and its time share an index, so unequal lengths would pair entries with the
        // wrong times.
        ASSERT_EQ (h.times[(size_t) s].size(), h.entries[(size_t) s].size());
        for (int i = 0; i < h.times[(size_t) s].size(); ++i)
        {
            EXPECT_GE (h.times[(size_t) s][i], before);
            EXPECT_LE (h.times[(size_t) s][i], after);
            if (i > 0)
            {
                EXPECT_GE (h.times[(size_t) s][i], h.times[(size_t) s][i - 1]) << "kept in the order added";
            }
        }
    }
}

TEST_F (SampleLibraryFolders, AddingKeepsTheFiftyNewestOverAllSlots)
{
    // 55 entries spread over the slots with shuffled times (reading applies no cap); entries
    // without "t" count as older than any timed one.
    juce::String text ("<SampleLibrary>");
    std::vector<juce::int64> timesWritten;
    for (int k = 0; k < 55; ++k)
    {
        // 37 and 55 have no common factor, so the products run through 0 to 54 once each. The
        // times are all different, from 1000000 to 1000540, and not in the order of k.
        const juce::int64 t = 1000000 + ((k * 37) % 55) * 10;
        timesWritten.push_back (t);
        text << "<Sample slot=\"" << (k % 8) << "\" t=\"" << t << "\" path=\"/h/" << k << ".wav\"/>";
    }
    text << "<Sample slot=\"7\" path=\"/h/untimed.wav\"/><Move from=\"a\" to=\"b\"/></SampleLibrary>";
    writeHistory (text);
    ASSERT_EQ (totalEntries (loadSampleLibrary()), 56);

    // Makes 57 entries for a moment, so seven have to go.
    addToSampleLibrary (6, historyRef ("/h/new.wav"));

    const auto h = loadSampleLibrary();
    EXPECT_EQ (totalEntries (h), 50);
    EXPECT_EQ (h.moves.size(), 1) << "adding leaves the moves alone";

    // The 49 newest old entries stay, with the new one; the untimed one and the 6 oldest go.
    std::vector<juce::int64> sorted (timesWritten);
    std::sort (sorted.begin(), sorted.end(), std::greater<juce::int64>());
    // The 49th newest time. It is 1000060 here, and the six times from 1000000 to 1000050 fall
    // below it.
    const auto cut = sorted[48];
    for (int k = 0; k < 55; ++k)
    {
        const auto path = "/h/" + juce::String (k) + ".wav";
        bool found = false;
        for (const auto& r : h.entries[(size_t) (k % 8)])
            found = found || r.path == path;
        EXPECT_EQ (found, timesWritten[(size_t) k] >= cut) << path;
    }
    EXPECT_EQ (h.entries[6].getLast().path, "/h/new.wav");
    for (const auto& r : h.entries[7])
        EXPECT_NE (r.path, "/h/untimed.wav");

    // One more: the oldest remaining entry goes, whatever its slot.
    addToSampleLibrary (0, historyRef ("/h/newer.wav"));
    const auto h2 = loadSampleLibrary();
    EXPECT_EQ (totalEntries (h2), 50);
    juce::int64 oldest = std::numeric_limits<juce::int64>::max();
    for (const auto& times : h2.times)
        for (auto t : times)
            oldest = std::min (oldest, t);
    // Two new entries leave room for 48 old ones, so the oldest time has moved up one step, to
    // 1000070.
    EXPECT_EQ (oldest, sorted[47]);
}

TEST_F (SampleLibraryFolders, RelocatingReplacesEntriesAndRecordsTheMoveFirst)
{
    // Slots 2 and 5 hold the same file with the same crop, so a relocation that ignored the slot
    // would show.
    writeHistory (R"(<SampleLibrary>
  <Sample slot="2" t="100" path="/old/Lib/Kicks/k1.wav" crop="3.0"/>
  <Sample slot="2" t="200" path="/old/Lib/Kicks/k2.wav"/>
  <Sample slot="5" t="300" path="/old/Lib/Kicks/k1.wav" crop="3.0"/>
  <Move from="/elsewhere" to="/x"/>
</SampleLibrary>)");

    const auto chosen = fileOfSize ("New/Kicks/k1.wav", 7);
    const auto oldRef = historyRef ("/old/Lib/Kicks/k1.wav", 3.0);
    const auto newRef = SampleRef::fromFile (chosen, libraryFolder(), 3.0);
    relocateInSampleLibrary (2, oldRef, newRef, chosen);

    auto h = loadSampleLibrary();
    ASSERT_EQ (h.entries[2].size(), 2);
    EXPECT_EQ (h.entries[2][0].path, chosen.getFullPathName());
    EXPECT_EQ (h.entries[2][0].size, 7);
    EXPECT_EQ (h.entries[2][0].cropStart, 3.0);
    EXPECT_EQ (h.times[2][0], 100) << "the entry keeps its time";
    EXPECT_EQ (h.entries[2][1].path, "/old/Lib/Kicks/k2.wav");
    EXPECT_EQ (h.entries[5][0].path, "/old/Lib/Kicks/k1.wav") << "other slots are not touched";
    ASSERT_EQ (h.moves.size(), 2);
    // Both paths end in Kicks/k1.wav, so the move is what stands before that part. It goes ahead
    // of the move already stored.
    EXPECT_EQ (h.moves[0].from, "/old/Lib");
    EXPECT_EQ (h.moves[0].to, root.getFullPathName() + "/New");
    EXPECT_EQ (h.moves[1].from, "/elsewhere");

    // The same "from" again: one move, at the front, with the newer "to".
    const auto other = fileOfSize ("Other/Kicks/k1.wav", 7);
    // The first relocation has already replaced the entry for oldRef, so this time no entry in the
    // slot matches. The move is recorded all the same.
    relocateInSampleLibrary (2, oldRef, SampleRef::fromFile (other, libraryFolder(), 3.0), other);
    h = loadSampleLibrary();
    ASSERT_EQ (h.moves.size(), 2);
    EXPECT_EQ (h.moves[0].from, "/old/Lib");
    EXPECT_EQ (h.moves[0].to, root.getFullPathName() + "/Other");

    // 21 distinct moves: the oldest falls off the end.
    for (int i = 0; i < 21; ++i)
    {
        const auto f = fileOfSize ("M" + juce::String (i) + "/k.wav", 1);
        // Slot 0 is empty, so these calls only record moves, each from /goneN to the folder MN
        // below the root.
        relocateInSampleLibrary (0, historyRef ("/gone" + juce::String (i) + "/k.wav"), SampleRef::fromFile (f, {}, -1.0), f);
    }
    h = loadSampleLibrary();
    // With the two moves from before, 23 were recorded. The twenty newest stay, newest first, from
    // gone20 down to gone1.
    ASSERT_EQ (h.moves.size(), 20);
    EXPECT_EQ (h.moves[0].from, "/gone20");
    EXPECT_EQ (h.moves[19].from, "/gone1");
}

TEST_F (SampleLibraryFolders, RelocatingWithoutAnOldPathRecordsNoMoveButStillSaves)
{
    const auto chosen = fileOfSize ("New/k1.wav", 1);
    // Without an old path there is no "from" to record.
    SampleRef relOnly = historyRef ("", -1.0, "Kicks/k1.wav");
    relocateInSampleLibrary (0, relOnly, SampleRef::fromFile (chosen, {}, -1.0), chosen);

    // The file is written even though neither an entry nor a move has changed.
    ASSERT_TRUE (sampleLibraryFile().existsAsFile());
    const auto h = loadSampleLibrary();
    EXPECT_TRUE (h.moves.isEmpty());
    // Relocating only replaces entries that are found; it does not add the new one when there is
    // no match.
    EXPECT_EQ (totalEntries (h), 0);
}

TEST_F (SampleLibraryFolders, UnreadableHistoryIsReplacedAndUnwritableOneIsLeftAlone)
{
    // The text breaks off inside a tag, so it reads as an empty history. Adding then starts from
    // nothing, and /lost.wav is gone.
    writeHistory ("<SampleLibrary><Sample slot=\"1\" path=\"/lost.wav\"");
    addToSampleLibrary (3, historyRef ("/s/a.wav"));
    auto h = loadSampleLibrary();
    EXPECT_EQ (totalEntries (h), 1);
    EXPECT_EQ (h.entries[3].size(), 1);

    // A plain file where the folder should be: nothing can be written, and nothing fails loudly.
    sampleLibraryFile().getParentDirectory().deleteRecursively();
    // A file of the same name now stands where the folder was, so no folder can be made for the
    // history.
    sampleLibraryFile().getParentDirectory().replaceWithText ("not a folder");
    addToSampleLibrary (3, historyRef ("/s/b.wav"));
    relocateInSampleLibrary (3, historyRef ("/s/a.wav"), historyRef ("/t/a.wav"), juce::File ("/t/a.wav"));
    // Neither call may delete or overwrite what blocks the folder.
    EXPECT_EQ (sampleLibraryFile().getParentDirectory().loadFileAsString(), "not a folder");
    EXPECT_EQ (totalEntries (loadSampleLibrary()), 0);
}

TEST_F (SampleLibraryFolders, ReadersNeverSeeAHalfWrittenHistory)
{
    // Twenty entries are in place before the reader starts, and adding cannot take the number
    // below that. A read that finds fewer has met an incomplete file, because text that does not
    // parse gives no entries at all.
    for (int i = 0; i < 20; ++i)
        addToSampleLibrary (i % 8, historyRef ("/pad/" + juce::String (i) + "/" + juce::String::repeatedString ("x", 200) + ".wav"));

    std::atomic<bool> stop { false };
    std::atomic<int> badReads { 0 }, reads { 0 };
    // The thread only counts, and the checks follow after the join. No assertion that returns
    // early may stand in between, as destroying a thread that is still joinable ends the program.
    std::thread reader ([&] {
        do // at least once, however late this thread first runs
        {
            if (totalEntries (loadSampleLibrary()) < 20)
                ++badReads;
            ++reads;
        } while (! stop.load());
    });

    // Long and short names in turn, so that once the cap holds, the file grows and shrinks: a
    // reader that trusts the path's size while a shorter file replaces it cuts the old one.
    for (int i = 0; i < 150; ++i)
        addToSampleLibrary (i % 8, historyRef ("/more/" + juce::String (i) + juce::String::repeatedString ("y", (i % 2) * 300) + ".wav"));
    // Has to be set before the join, or the reader would loop for ever and the join would not
    // return.
    stop = true;
    reader.join();

    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (badReads.load(), 0);
    // 170 different entries were added, of which the cap keeps 50.
    EXPECT_EQ (totalEntries (loadSampleLibrary()), 50);
}
