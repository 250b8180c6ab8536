#include "core/TextConstants.h"
#include "sound/FileFinding.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundTestFiles.h"

#include <gtest/gtest.h>

class SampleLibraryFolders : public zbtest::RedirectedFolders
{
protected:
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
    for (int s : { -1, 6, 7, 100 })
    {
        EXPECT_EQ (slotFactorySoundsFolder (s), juce::File()) << s;
        EXPECT_TRUE (slotFactoryFolderName (s).isEmpty()) << s;
    }
    EXPECT_FALSE (libraryFolder().exists()) << "nothing is created here";
}

TEST_F (SampleLibraryFolders, MissingOrMalformedHistoryIsEmpty)
{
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
    EXPECT_EQ (h.times[2], (juce::Array<juce::int64> { 2001, 2002 }));

    EXPECT_TRUE (h.entries[3].isEmpty()) << "no path and no rel";
    EXPECT_TRUE (h.entries[1].isEmpty());
    ASSERT_EQ (h.entries[4].size(), 1);
    EXPECT_EQ (h.entries[4][0].rel, "lower/tag.wav");
    EXPECT_EQ (h.times[4][0], 1700000000123LL);
    ASSERT_EQ (h.entries[5].size(), 1);
    EXPECT_EQ (h.entries[5][0].size, 12);
    EXPECT_EQ (h.times[5][0], -7);

    ASSERT_EQ (h.moves.size(), 2);
    EXPECT_EQ (h.moves[0].from, "D:/Old");
    EXPECT_EQ (h.moves[0].to, "E:\\New");
    EXPECT_TRUE (h.moves[1].from.isEmpty());
    EXPECT_TRUE (h.moves[1].to.isEmpty());

    for (int s : { 0, 6, 7 })
        EXPECT_TRUE (h.entries[(size_t) s].isEmpty());
}

TEST (SampleLibrary, LeadingIntegersReadLikeC)
{
    struct Case { const char* text; juce::int64 value; };
    const Case cases[] = {
        { "42", 42 }, { "  -3x", -3 }, { "+7", 7 }, { "x7", 0 }, { "", 0 }, { "-", 0 },
        { "99999999999999999999999", std::numeric_limits<juce::int64>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (zembrit::parseLeadingInteger (c.text), c.value) << c.text;
}

TEST (SampleLibrary, DisplayNames)
{
    struct Case { const char* path; const char* rel; double crop; const char* recipe; const char* shown; };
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
    nothing.cropStart = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE (nothing.getDisplayName().isEmpty());
}

TEST_F (SampleLibraryFolders, SampleMovesUseThePlatformSeparator)
{
    SampleRef ref;
    ref.path = "D:/Samples/Kicks/k1.wav";

    struct Case { const char* newPath; const char* from; const char* to; };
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
    SampleRef sibling;
    sibling.path = "/home/old/Samples/Kicks/k2.wav";
    EXPECT_EQ (sibling.locate (libraryFolder(), { m }), root.getChildFile ("Lib/Kicks/k2.wav"));
}
