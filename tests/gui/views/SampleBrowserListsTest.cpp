/*
 * Tests how the browser's folder, favourite and recent lists travel between memory and
 * browser.xml. The fixture redirects the platform folders to a temporary home, so a test can write
 * raw XML there, load it, change the lists and then read the file or a second BrowserSavedLists
 * back. Pushing straight into a list's array changes memory only, while addRecent and
 * toggleFavourite also write the file.
 */
#include "gui/support/GuiHarness.h"
#include "support/TestEnvironment.h"

#include "platform/PlatformFolders.h"
#include "ui/views/SampleBrowserLists.h"

namespace
{
struct BrowserListsFixture : ::testing::Test
{
    // Declaration order matters: the redirect is built from home, and lists comes after it. The
    // destructor body runs before the members are destroyed, so the folder is deleted while the
    // redirect is still in force.
    juce::File home = zbtest::makeTemporaryFolder ("browser-lists");
    zembrit::platform::ScopedFolderRedirect redirect { home };
    BrowserSavedLists lists;

    ~BrowserListsFixture() override { home.deleteRecursively(); }

    void writeFile (const juce::String& text)
    {
        // The parent folder has to be made here because loading creates nothing. A failed ASSERT
        // leaves only this helper, not the test that called it.
        auto f = browserStateFile();
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (f.replaceWithText (text));
    }

    static juce::String xml (const juce::String& children, const juce::String& root = "SampleBrowser")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + children + "</" + root + ">";
    }

    /** The tags and paths of the file's children, "Tag:path" in file order. */
    static juce::StringArray fileChildren()
    {
        juce::StringArray out;
        auto root = juce::XmlDocument::parse (browserStateFile());
        // A missing or malformed file parses to null and gives an empty array, so the caller's
        // comparison fails instead of the test crashing.
        if (root != nullptr)
            for (auto* c : root->getChildIterator())
                out.add (c->getTagName() + ":" + c->getStringAttribute ("path"));
        return out;
    }
};
} // namespace

TEST_F (BrowserListsFixture, TheFileLivesInTheApplicationDataFolderAndReadingCreatesNothing)
{
    EXPECT_EQ (browserStateFile(), home.getChildFile (".config/Zembrit/browser.xml"));
    lists.load();
    EXPECT_FALSE (home.getChildFile (".config/Zembrit").exists());
}

TEST_F (BrowserListsFixture, LoadingKeepsEachPathOnceSkipsEmptyOnesAndAcceptsAnyCase)
{
    struct Case
    {
        const char* what;
        juce::String text;
        juce::StringArray folders, favourites, recents;
    };
    // Only direct children of the root count, so the Recent nested inside a Folder is dropped, as
    // is the unknown tag Favourite. Malformed text must give three empty lists, not the entries
    // read before the error.
    const Case cases[] = {
        { "two favourites with one path", xml ("<Favorite path=\"/a.wav\"/><Favorite path=\"/a.wav\"/>"), {}, { "/a.wav" }, {} },
        { "case matters in paths", xml ("<Favorite path=\"/a.wav\"/><Favorite path=\"/A.wav\"/>"), {}, { "/a.wav", "/A.wav" }, {} },
        { "empty or absent path", xml ("<Recent path=\"\"/><Recent/><Recent path=\"/r.wav\"/>"), {}, {}, { "/r.wav" } },
        { "tags in other cases, any root", xml ("<folder path=\"/f\"/><FAVORITE path=\"/s.wav\"/><rEcEnT path=\"/r.wav\"/>", "Whatever"),
          { "/f" }, { "/s.wav" }, { "/r.wav" } },
        { "other tags ignored", xml ("<Favourite path=\"/x.wav\"/><Folder path=\"/f\"><Recent path=\"/inner.wav\"/></Folder>"), { "/f" }, {}, {} },
        { "read in any order", xml ("<Recent path=\"/r1\"/><Folder path=\"/f\"/><Recent path=\"/r2\"/><Favorite path=\"/s\"/>"),
          { "/f" }, { "/s" }, { "/r1", "/r2" } },
        { "malformed", "<SampleBrowser><Folder path=\"/f\"/>", {}, {}, {} },
        { "not XML at all", "folders: /f", {}, {}, {} },
        { "empty file", "", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeFile (c.text);
        // Load has to replace the lists, not append to them. The stale folder, and whatever the
        // previous case left in the other two lists, would show up otherwise.
        lists.folders = { "/stale" };
        lists.load();
        EXPECT_EQ (lists.folders, c.folders);
        EXPECT_EQ (lists.favourites, c.favourites);
        EXPECT_EQ (lists.recents, c.recents);
    }

    browserStateFile().deleteFile();
    lists.load();
    EXPECT_TRUE (lists.folders.isEmpty() && lists.favourites.isEmpty() && lists.recents.isEmpty());
}

TEST_F (BrowserListsFixture, FortyRecentsLoadWholeAndOneAdditionCutsThemToThirty)
{
    juce::String children;
    for (int i = 0; i < 40; ++i)
        children << "<Recent path=\"/r" << i << ".wav\"/>";
    writeFile (xml (children));
    lists.load();
    ASSERT_EQ (lists.recents.size(), 40);

    // Loading applies no limit; adding does. The new path takes index 0 and pushes /r0 to index 1,
    // so index 29, the last one kept, holds /r28.
    lists.addRecent ("/new.wav");
    ASSERT_EQ (lists.recents.size(), 30);
    EXPECT_EQ (lists.recents[0], "/new.wav");
    EXPECT_EQ (lists.recents[29], "/r28.wav");

    // There is no save() call before this, so the second object proves that addRecent wrote the
    // shortened list itself.
    BrowserSavedLists reread;
    reread.load();
    EXPECT_EQ (reread.recents, lists.recents);
}

TEST_F (BrowserListsFixture, AddingARecentMovesItToTheFrontOnceAndDropsTheOldest)
{
    for (int i = 0; i < 30; ++i)
        lists.addRecent ("/r" + juce::String (i));
    ASSERT_EQ (lists.recents.size(), 30);
    EXPECT_EQ (lists.recents[0], "/r29");

    // Newest first, /r5 already sits at index 24, and this makes a second copy at index 30. Adding
    // it again must remove both, leaving 29, before the front insert brings the size back to 30.
    lists.recents.add ("/r5");  // a duplicate that only a hand-edited list could hold
    lists.addRecent ("/r5");
    EXPECT_EQ (lists.recents.size(), 30);
    EXPECT_EQ (lists.recents[0], "/r5");
    EXPECT_EQ (lists.recents.indexOf ("/r5", false, 1), -1);

    lists.addRecent ("/thirty-first");
    EXPECT_EQ (lists.recents.size(), 30);
    EXPECT_EQ (lists.recents[0], "/thirty-first");
    EXPECT_FALSE (lists.recents.contains ("/r0"));
}

TEST_F (BrowserListsFixture, TheFileListsFoldersThenFavouritesThenRecentsWrittenByTheFrameworksWriter)
{
    writeFile (xml ("<Recent path=\"/r.wav\"/><Favorite path=\"/s &amp; t.wav\"/><Folder path=\"/f\"/>"));
    lists.load();
    lists.toggleFavourite ("/u.wav");
    lists.folders.add ("/g");
    // The folder was added directly to the array, so it needs this explicit save. The input had
    // the tags in reverse order; the output is grouped by list.
    lists.save();

    EXPECT_EQ (fileChildren(), juce::StringArray ({ "Folder:/f", "Folder:/g", "Favorite:/s & t.wav", "Favorite:/u.wav", "Recent:/r.wav" }));

    const auto text = browserStateFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // The xml() helper puts the children right after the root tag, so a line break there can only
    // come from the save.
    EXPECT_TRUE (text.contains ("<SampleBrowser>\r\n"));
    EXPECT_TRUE (text.contains ("&amp;"));

    // Unstarring removes every copy.
    lists.favourites.add ("/u.wav");
    lists.toggleFavourite ("/u.wav");
    EXPECT_EQ (lists.favourites, juce::StringArray ({ "/s & t.wav" }));
}

TEST_F (BrowserListsFixture, AFailedWriteIsSilentAndKeepsTheListsInMemory)
{
    // The folder the file goes in is a file: nothing can be written there, even as root.
    auto appData = home.getChildFile (".config");
    appData.createDirectory();
    ASSERT_TRUE (appData.getChildFile ("Zembrit").replaceWithText ("in the way"));

    lists.favourites.add ("/a.wav");
    lists.addRecent ("/b.wav");
    lists.save();
    EXPECT_EQ (lists.favourites, juce::StringArray ({ "/a.wav" }));
    EXPECT_EQ (lists.recents, juce::StringArray ({ "/b.wav" }));
    EXPECT_EQ (appData.getChildFile ("Zembrit").loadFileAsString(), "in the way");

    // Once the way is clear the next change writes everything.
    appData.getChildFile ("Zembrit").deleteFile();
    // This change is a recent, yet /a.wav, starred while writing was blocked, reaches the file
    // too: a write covers all three lists.
    lists.addRecent ("/c.wav");
    EXPECT_EQ (fileChildren(), juce::StringArray ({ "Favorite:/a.wav", "Recent:/c.wav", "Recent:/b.wav" }));
}

TEST_F (BrowserListsFixture, NonAsciiPathsSurviveTheRoundTrip)
{
    // The bytes are UTF-8 and must be wrapped as such, since a plain char pointer is taken as
    // ASCII. A hex escape runs on through any hex digit, so the letter after one must not be 0-9
    // or a-f.
    const auto path = juce::String (juce::CharPointer_UTF8 ("/home/u/Caf\xc3\xa9 \xe2\x80\x93 Kl\xc3\xa4nge/\xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf.wav"));
    lists.toggleFavourite (path);
    BrowserSavedLists reread;
    reread.load();
    EXPECT_EQ (reread.favourites, juce::StringArray (path));
}
