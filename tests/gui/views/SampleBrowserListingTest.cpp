/*
 * Runs the sample browser over real files in a temporary home folder and checks what it lists,
 * which category it selects and what counts as offline. The browser numbers a listing request, the
 * runner does the work, and deliverBrowserScan takes the result if its number is still the newest.
 * The inherited browser runs its jobs inline, so results are in place when a call returns; the
 * threaded test has to dispatch messages first. Files have to be made before the browser opens or
 * rescans, as that is when folders are read.
 */
#include "gui/views/SampleBrowserFixture.h"

#include "platform/ExternalLauncher.h"

#include <cstdlib>

using zbgui::makeFile;

namespace
{
// The base is constructed first, so the home folder is already the temporary one when these paths
// are built from it.
struct SampleBrowserListing : zbgui::SampleBrowserFixture
{
    juce::String kickDeep = factory.getFullPathName() + "/Kick/Deep/deep kick.wav";
    juce::File samples = userFolder ("Samples");

    // Called by the test that needs it and not by a constructor, so the others begin without these
    // files.
    void makeTree()
    {
        makeFile (juce::File (kickDeep));
        makeFile (factory.getChildFile ("Snare/s.wav"));
        makeFile (samples.getChildFile ("sub/loop.wav"));
        makeFile (samples.getChildFile ("loop2.wav"));
    }
};

// The bytes have to be marked as UTF-8, because a String made from a plain char pointer expects
// ASCII.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

TEST_F (SampleBrowserListing, OpeningShowsTheFolderHoldingTheCurrentFileElseTheSlotsFactoryFolder)
{
    makeTree();
    // A user folder inside the factory folder never wins over Factory.
    setFolders ({ factory.getChildFile ("Kick").getFullPathName(), samples.getFullPathName() });

    struct Case { int slot; juce::String file; int category; juce::StringArray subPath; };
    const auto f = factory.getFullPathName();
    // An empty file leads to the slot's own factory folder, even one that does not exist such as
    // Closed hh, and slots 6 and 7 open Factory itself. Added folders begin at category 4, so
    // Samples, the second, is 5. The upper-case path still matches Factory but keeps its spelling.
    // Factory's path with an X added is a different folder, so that file falls to category 3, the
    // user imports.
    const Case cases[] = {
        { 0, kickDeep, 0, { "Kick", "Deep" } },
        { 3, "", 0, { "Snare" } },
        { 1, "", 0, { "Closed hh" } },
        { 6, "", 0, {} },
        { 7, "", 0, {} },
        { 0, samples.getFullPathName() + "/sub/loop.wav", 5, { "sub" } },
        { 0, samples.getFullPathName() + "/loop2.wav", 5, {} },
        { 4, f.toUpperCase() + "/KICK/DEEP/X.WAV", 0, { "KICK", "DEEP" } },
        { 2, f + "X/a.wav", 3, {} },
        { 2, "/elsewhere/x.wav", 3, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.slot) + " " + c.file);
        // Values that no case expects, so the results have to come from the opening itself.
        browser.category = 1;
        browser.subPath = { "stale" };
        browser.open (c.slot, "1", "Kick", c.file);
        EXPECT_EQ (browser.category, c.category);
        EXPECT_EQ (browser.subPath, c.subPath);
        EXPECT_TRUE (browser.isVisible());
        EXPECT_EQ (browser.currentFile, c.file);
        EXPECT_FALSE (browser.scanning);  // the inline runner has delivered already
    }
    browser.open (0, "1", "Kick", kickDeep);
    // Category 0 although the first added folder, Kick, holds this file as well.
    EXPECT_EQ (browser.holderOfCurrentFile(), 0);
    EXPECT_EQ (names(), joined ({ "deep kick" }));
}

TEST_F (SampleBrowserListing, OpeningScrollsTheCurrentFileToTheSeventhRowOnceAsFarAsTheListAllows)
{
    auto deep = factory.getChildFile ("Kick/Deep");
    for (int i = 1; i <= 30; ++i)
        makeFile (deep.getChildFile ("k " + juce::String (i).paddedLeft ('0', 2) + ".wav"));

    struct Case { int file; int firstRow; };
    // The seventh row has index 6. File 21 has index 20, so the first row is 14. File 29 would
    // give 22, but the list stops at 17 because 13 of the 30 rows fit. File 4 is held at 0, file 7
    // gives 0 and file 8 gives 1.
    for (auto c : { Case { 21, 14 }, Case { 29, 17 }, Case { 4, 0 }, Case { 7, 0 }, Case { 8, 1 } })
    {
        const auto path = deep.getChildFile ("k " + juce::String (c.file).paddedLeft ('0', 2) + ".wav").getFullPathName();
        browser.open (0, "1", "Kick", path.replace ("/k ", "/K "));  // the row is found ignoring case
        EXPECT_EQ (browser.firstRow, c.firstRow) << c.file;
        EXPECT_FALSE (browser.scrollToCurrent);
    }

    // Once per opening: a later listing of the same folder keeps the first row.
    browser.firstRow = 3;
    // The current file is still number 8, so scrolling to it again would set the first row to 1.
    browser.rescan();
    EXPECT_EQ (browser.firstRow, 3);
}

TEST_F (SampleBrowserListing, FoldersListSubFoldersThenPlayableFilesInNaturalOrderWithoutHiddenOnes)
{
    auto kick = factory.getChildFile ("Kick");
    // Only the last extension is cut off, so loop.final.wav shows as loop.final, and extensions
    // match in either case. The text file, the name without an extension and the names that begin
    // with a dot must not appear.
    for (auto name : { "Kick 2.wav", "kick 10.wav", "Kick 1.wav", "loop.final.wav", "UPPER.WAV", "notes.txt",
                       ".hidden.wav", "recipe.zbdrum", "x.flac", "y.Ogg", "z.aif", "no extension" })
        makeFile (kick.getChildFile (name));
    makeFile (kick.getChildFile (utf8 ("\xc3\x89t\xc3\xa9 \xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf.wav")));
    for (auto name : { "a.b", "B folder", ".git" })
        kick.getChildFile (name).createDirectory();

    browser.open (0, "1", "Kick", "");
    // Where a name of other letters sorts depends on the process locale (the framework asks the C
    // library whether a character is a letter); it is listed whole either way.
    const auto nonAscii = utf8 ("\xc3\x89t\xc3\xa9 \xe3\x82\xad\xe3\x83\x83\xe3\x82\xaf");
    auto listed = names();
    // Folders are listed first, so a separator stands before this name wherever it sorts among the
    // files.
    EXPECT_TRUE (listed.contains ("|" + nonAscii)) << listed;
    listed = listed.replace ("|" + nonAscii, "");
    EXPECT_EQ (listed, joined ({ "[a.b]", "[B folder]", "Kick 1", "Kick 2", "kick 10", "loop.final", "recipe", "UPPER", "x", "y", "z" }));
    for (auto& e : browser.entries)
    {
        EXPECT_FALSE (e.missing);
        EXPECT_TRUE (e.folderLabel.isEmpty());
        EXPECT_EQ (juce::File (e.path).getParentDirectory(), kick);
    }
    EXPECT_FALSE (browser.offline);
    EXPECT_TRUE (browserFilePattern().endsWith (";*.zbdrum"));
    EXPECT_TRUE (browserFilePattern().startsWith ("*.wav"));
}

TEST_F (SampleBrowserListing, AMissingSubFolderIsEmptyAndAMissingRootIsOffline)
{
    factory.getChildFile ("Kick").createDirectory();
    setFolders ({ samples.getFullPathName(), "D:\\Samples" });
    struct Case { const char* what; int category; juce::StringArray sub; bool empty, offline; };
    // The root decides whether a category is offline. A missing sub-folder under a present root is
    // merely empty, while a missing root is offline with or without a sub-path. Samples is not
    // created in this test.
    const Case cases[] = {
        { "factory present, sub-folder missing", 0, { "Nope" }, true, false },
        { "factory present", 0, {}, false, false },
        { "added folder missing", 4, {}, true, true },
        { "added folder missing, with a sub-folder", 4, { "sub" }, true, true },
        { "a Windows path names no folder here", 5, {}, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        browser.category = c.category;
        browser.subPath = c.sub;
        browser.rescan();
        EXPECT_EQ (browser.entries.empty(), c.empty);
        EXPECT_EQ (browser.offline, c.offline);
    }
    // The factory folder follows the same rule once it is gone.
    factory.deleteRecursively();
    browser.category = 0;
    browser.subPath = { "Kick" };
    browser.rescan();
    EXPECT_TRUE (browser.offline);
}

TEST_F (SampleBrowserListing, FavouritesKeepTheirOrderMarkMissingFilesAndLeaveOutPathsThatNameNoFileHere)
{
    auto a = makeFile (samples.getChildFile ("Drums/a.wav"));
    auto gone = samples.getChildFile ("Old/gone.wav");
    auto b = makeFile (factory.getChildFile ("Clap/b.wav"));
    // Seven paths are stored and four are listed, since the two Windows forms and the relative
    // path are left out. The last path names a folder: it exists but is no file, so it stays in
    // the list, marked missing.
    setFavourites ({ a.getFullPathName(), "C:\\Samples\\w.wav", gone.getFullPathName(), "rel/x.wav",
                     "\\\\server\\share\\s.wav", b.getFullPathName(), samples.getChildFile ("Drums").getFullPathName() });

    browser.open (0, "1", "Kick", "");
    zbgui::click (browser, sidePoint (browserCategory::favourites));
    ASSERT_EQ (browser.category, browserCategory::favourites);

    struct Row { const char* name; const char* label; bool missing; };
    const Row expected[] = { { "a", "/Drums", false }, { "gone", "/Old", true }, { "b", "/Clap", false }, { "Drums", "/Samples", true } };
    ASSERT_EQ (browser.entries.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (browser.entries[i].name, expected[i].name);
        EXPECT_EQ (browser.entries[i].folderLabel, expected[i].label);
        EXPECT_EQ (browser.entries[i].missing, expected[i].missing) << expected[i].name;
        EXPECT_FALSE (browser.entries[i].isFolder);
    }
    // The count includes the entries marked missing.
    EXPECT_EQ (browser.subtitleText(), "4 files  " + zembrit::text::middleDot() + "  Starred samples, from anywhere");
}

TEST_F (SampleBrowserListing, UserImportsListTheHistorysNewestPathsOnceAtMostFifty)
{
    const auto p = [this] (const juce::String& n) { return samples.getChildFile (n).getFullPathName(); };
    makeFile (juce::File (p ("one.wav")));
    makeFile (juce::File (p ("two.wav")));

    SampleLibrary library;
    // A slot keeps its samples and their times in two parallel lists, so both must grow together
    // or a time would belong to another sample.
    const auto add = [&library] (int slot, const juce::String& path, juce::int64 t) {
        SampleRef r;
        r.path = path;
        library.entries[(size_t) slot].add (r);
        library.times[(size_t) slot].add (t);
    };
    // one.wav is in two slots and counts with its newer time of 500, which puts it before two.wav.
    // The entries at 900 and 800 are the newest, but neither is an absolute path here, so both are
    // left out.
    add (0, p ("one.wav"), 100);
    add (0, p ("two.wav"), 300);
    add (3, p ("one.wav"), 500);
    add (3, "C:\\Drums\\w.wav", 900);
    add (3, "x.wav", 800);
    add (5, p ("three.wav"), 300);  // as new as two.wav, gathered after it
    saveSampleLibrary (library);

    // This file lies in none of the known folders, so the browser opens on the user imports.
    browser.open (2, "4", "Open HH", "/elsewhere/x.wav");
    ASSERT_EQ (browser.category, browserCategory::userImports);
    EXPECT_EQ (names(), joined ({ "one", "two", "three" }));
    EXPECT_FALSE (browser.entries[1].missing);
    EXPECT_TRUE (browser.entries[2].missing);
    EXPECT_EQ (browser.entries[2].folderLabel, "/Samples");

    SampleLibrary many;
    // The times 1 to 60 are spread over eight slots, so finding the newest 50, s60 down to s11,
    // takes a sort across the slots.
    for (int i = 1; i <= 60; ++i)
    {
        SampleRef r;
        r.path = p ("s" + juce::String (i) + ".wav");
        many.entries[(size_t) (i % 8)].add (r);
        many.times[(size_t) (i % 8)].add (i);
    }
    saveSampleLibrary (many);
    browser.rescan();
    ASSERT_EQ (browser.entries.size(), 50u);
    EXPECT_EQ (browser.entries.front().name, "s60");
    EXPECT_EQ (browser.entries.back().name, "s11");

    // A history cut off in the middle reads as an empty one and does not make the category
    // offline.
    sampleLibraryFile().replaceWithText ("<SampleLibrary><Sample");
    browser.rescan();
    EXPECT_TRUE (browser.entries.empty());
    EXPECT_FALSE (browser.offline);
}

TEST_F (SampleBrowserListing, OnlyTheNewestListingIsShownWhateverOrderTheResultsArriveIn)
{
    browser.open (0, "1", "Kick", "");
    // Builds a result with one entry named after its request, so the name on show tells which
    // result was taken.
    const auto listing = [] (const char* name) {
        BrowserListing l;
        l.entries.push_back ({ false, name, juce::String ("/x/") + name + ".wav", {}, false });
        return l;
    };

    zbgui::click (browser, sidePoint (browserCategory::favourites));
    // The inline runner has already finished this request. Its number is kept so that another
    // result can be delivered for it out of order.
    const int first = browser.listingRequest.load();
    zbgui::click (browser, sidePoint (browserCategory::userImports));
    const int second = browser.listingRequest.load();
    ASSERT_GT (second, first);

    // Set by hand because the inline runner has already cleared it, and the newest result has to
    // clear it again.
    browser.scanning = true;
    browser.deliverBrowserScan (second, listing ("second"));
    browser.deliverBrowserScan (first, listing ("first"));
    EXPECT_EQ (names(), joined ({ "second" }));
    EXPECT_FALSE (browser.scanning);

    // Takes a new number, which makes the second request an old one. The rescan itself finds no
    // history, so the list must stay empty.
    browser.rescan();
    browser.deliverBrowserScan (second, listing ("late"));
    EXPECT_TRUE (browser.entries.empty());
}

TEST_F (SampleBrowserListing, TheThreadedRunnerListsOffTheMessageThreadAndDropsSupersededListings)
{
    makeFile (factory.getChildFile ("Kick/k.wav"));
    makeFile (factory.getChildFile ("Snare/s.wav"));
    // Declared before the browsers that are given a pointer to it, so that it outlives them.
    JobRunner runner (JobRunner::Mode::threads, 2);
    SampleBrowser threaded (&runner);
    editor.hold (threaded, { 0, 0, 600, 520 });

    threaded.open (0, "1", "Kick", "");
    // Still true, because no result can arrive before this thread dispatches its messages.
    EXPECT_TRUE (threaded.scanning);
    zbgui::click (threaded, sidePoint (browserCategory::favourites));
    zbgui::click (threaded, rowPoint (0));  // nothing listed yet: nothing happens
    zbgui::click (threaded, sidePoint (browserCategory::factory));
    // Limited to 200 rounds so that a lost result fails the test instead of hanging it.
    for (int i = 0; i < 200 && threaded.scanning; ++i)
        zbgui::dispatchMessages (5);
    // Lets the superseded jobs end and their messages arrive before the checks, so a result taken
    // wrongly would show.
    runner.waitUntilIdle (2000);
    zbgui::dispatchMessages (20);

    EXPECT_FALSE (threaded.scanning);
    EXPECT_EQ (threaded.category, browserCategory::factory);
    juce::StringArray listed;
    // Folders at the factory root prove that the last click won, since the opening asked for the
    // contents of Kick and there are no favourites.
    for (auto& e : threaded.entries)
        if (e.isFolder)
            listed.add (e.name);
    EXPECT_TRUE (listed.contains ("Kick") && listed.contains ("Snare")) << listed.joinIntoString (", ");

    // A browser destroyed while its jobs are queued is never reached by them.
    {
        SampleBrowser shortLived (&runner);
        shortLived.open (0, "1", "Kick", "");
    }
    // The queued jobs end after their browser is gone, so a result sent to it would reach a
    // destroyed object here.
    runner.waitUntilIdle (2000);
    zbgui::dispatchMessages (20);
}

TEST_F (SampleBrowserListing, AFolderTestIsDroppedWhenTheFoldersChangedMeanwhile)
{
    auto present = userFolder ("Present");
    present.createDirectory();
    auto gone = userFolder ("Gone");
    setFolders ({ present.getFullPathName(), gone.getFullPathName(), samples.getFullPathName() });
    samples.createDirectory();

    browser.open (0, "1", "Kick", "");
    EXPECT_EQ (browser.folderOnline, (std::vector<bool> { true, false, true }));
    // The number of the test that has just finished, used below to deliver results by hand.
    const int request = browser.folderCheckRequest;

    // Removing a folder while the test runs makes its result belong to another list.
    zbgui::click (browser, sidePoint (browserCategory::firstFolder, 160.0f));
    // The remaining flags move up with their folders. The removal does not change the request
    // number, so the number alone is not enough: three flags for two folders are refused by their
    // count, two flags with an older number by that number, and two flags with the current number
    // are taken.
    EXPECT_EQ (browser.folderOnline, (std::vector<bool> { false, true }));
    browser.deliverFolderStatus (request, { true, true, true });
    EXPECT_EQ (browser.folderOnline, (std::vector<bool> { false, true }));
    browser.deliverFolderStatus (request - 1, { true, true });
    EXPECT_EQ (browser.folderOnline, (std::vector<bool> { false, true }));
    browser.deliverFolderStatus (request, { true, false });
    EXPECT_EQ (browser.folderOnline, (std::vector<bool> { true, false }));

    // A folder that disappears shows offline at the next opening.
    samples.deleteRecursively();
    gone.createDirectory();
    browser.open (0, "1", "Kick", "");
    EXPECT_EQ (browser.folderOnline, (std::vector<bool> { true, false }));
}

TEST_F (SampleBrowserListing, TheAddFolderChooserStartsInMusicAndItsResultSelectsTheFolder)
{
    juce::StringArray asked;
    // Takes the place of the system dialog. It notes the title and the start folder and returns
    // without a choice, which the test then supplies through addChosenFolder.
    browser.launchFolderChooser = [&asked] (const juce::String& title, const juce::File& start) {
        asked.add (title);
        asked.add (start.getFullPathName());
    };
    makeFile (samples.getChildFile ("a.wav"));
    auto other = userFolder ("Other");
    other.createDirectory();
    browser.open (0, "1", "Kick", "");

    zbgui::click (browser, { 60.0f, 420.0f });
    EXPECT_EQ (asked, zbgui::strings ({ "Add a folder of samples", zembrit::platform::musicFolder().getFullPathName() }));

    browser.addChosenFolder ({});  // cancelled
    EXPECT_TRUE (browser.savedLists.folders.isEmpty());

    // Folders are appended in this order and the last one added is selected, so Samples becomes
    // category 5.
    browser.addChosenFolder (other);
    browser.addChosenFolder (samples);
    EXPECT_EQ (browser.category, browserCategory::firstFolder + 1);
    EXPECT_EQ (names(), joined ({ "a" }));
    EXPECT_EQ (browser.folderOnline.size(), 2u);
    EXPECT_EQ (browser.categoryName (5), "Samples");

    zbgui::click (browser, sidePoint (browserCategory::factory));
    browser.addChosenFolder (other);  // already listed: only selected
    EXPECT_EQ (browser.savedLists.folders.size(), 2);
    EXPECT_EQ (browser.category, browserCategory::firstFolder);

    // A second object reads the lists from disk, which shows that adding a folder also saves them.
    BrowserSavedLists reread;
    reread.load();
    EXPECT_EQ (reread.folders, zbgui::strings ({ other.getFullPathName(), samples.getFullPathName() }));
}

TEST_F (SampleBrowserListing, RevealHandsTheFolderToTheLauncherAsOneArgumentWhateverItsName)
{
    zembrit::platform::RecordingLauncher recorder;
    // Characters a shell would act on: command substitution in both forms, quotes, a semicolon and
    // a tilde.
    const juce::String names[] = { "Drums $(touch x)", "a\"b", "`id`", "it's; rm -rf ~" };
    juce::StringArray favourites;
    for (auto& n : names)
        favourites.add (makeFile (samples.getChildFile (n).getChildFile ("hit.wav")).getFullPathName());
    setFavourites (favourites);
    browser.open (0, "1", "Kick", "");
    zbgui::click (browser, sidePoint (browserCategory::favourites));
    ASSERT_EQ (browser.entries.size(), std::size (names));

    {
        // The override ends with this block, and the recorder is declared outside it so that it
        // lives longer.
        zembrit::platform::ExternalLauncher::ScopedOverride use (recorder);
        // At x 520 a click reveals the entry's folder and does not choose the file.
        for (int r = 0; r < (int) std::size (names); ++r)
            zbgui::click (browser, { 520.0f, rowPoint (r).y });
    }
    ASSERT_EQ (recorder.launched.size(), (int) std::size (names));
    // Favourites keep their order, so row r belongs to name r. Program and folder are separate
    // items, and the folder's name is passed unquoted and unescaped.
    for (int r = 0; r < (int) std::size (names); ++r)
        EXPECT_EQ (recorder.launched[r], zbgui::strings ({ "xdg-open", samples.getChildFile (names[r]).getFullPathName() }));
    EXPECT_EQ (editor.log.count ("fileChosen"), 0);
}

TEST_F (SampleBrowserListing, TheRealLauncherRunsNoShellOverARevealedFolder)
{
    // A harmless program in place of xdg-open, first in the search path: it writes down the one
    // argument it got. A shell would have run the command substitution in the folder's name.
    auto binFolder = zembrit::platform::homeFolder().getChildFile ("bin");
    auto seen = zembrit::platform::homeFolder().getChildFile ("seen.txt");
    auto script = binFolder.getChildFile ("xdg-open");
    makeFile (script);
    // The line ending is a plain newline, since a carriage return would become part of the
    // interpreter's name. printf adds no newline of its own, so the text can be compared exactly.
    script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + seen.getFullPathName() + "'\n", false, false, "\n");
    script.setExecutePermission (true);

    // An empty folder to work in, because touch x would leave its file in the working directory.
    auto work = zembrit::platform::homeFolder().getChildFile ("cwd");
    work.createDirectory();
    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    work.setAsCurrentWorkingDirectory();
    // The search path and the working directory belong to the whole process, so the old values are
    // kept and put back before the checks.
    const auto previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    ::setenv ("PATH", (binFolder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);

    auto folder = samples.getChildFile ("Drums $(touch x)");
    setFavourites ({ makeFile (folder.getChildFile ("hit.wav")).getFullPathName() });
    browser.open (0, "1", "Kick", "");
    zbgui::click (browser, sidePoint (browserCategory::favourites));
    zbgui::click (browser, { 520.0f, rowPoint (0).y });
    // The wait comes while the changed search path is still set and before seen.txt is read, as
    // the program runs on its own.
    const bool ended = zembrit::platform::ExternalLauncher::waitForStartedPrograms (5000);

    ::setenv ("PATH", previousPath.toRawUTF8(), 1);
    previousCwd.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (ended);
    EXPECT_EQ (seen.loadFileAsString(), folder.getFullPathName());
    EXPECT_FALSE (work.getChildFile ("x").exists());
    EXPECT_FALSE (folder.getChildFile ("x").exists());
}
