/*
 * Drives the sample browser with simulated mouse, wheel and key events and checks its state, the
 * calls logged by the editor, the painted pixels and the time taken. Entries come either from real
 * files, created first and then listed by open(), or from show(), which puts made-up entries
 * straight into the browser. Points are in design units: list rows are 24 high from y = 125, and
 * 13 of them fit. Tests that change the saved folders or favourites read them back through a
 * second BrowserSavedLists to prove they reached the disk. The last test uses a browser with
 * worker threads, so it must pump messages before its entries arrive.
 */
#include "gui/support/PaintBudget.h"
#include "gui/views/SampleBrowserFixture.h"

#include "platform/ExternalLauncher.h"
#include "ui/look/Palette.h"

#include <iostream>
#include <thread>

using zbgui::makeFile;

namespace
{
struct SampleBrowserView : zbgui::SampleBrowserFixture
{
    /** count files "f 1".."f count" in a Factory sub-folder, opened with no current file. */
    void openWithFiles (int count, const juce::String& sub = "Kick")
    {
        for (int i = 1; i <= count; ++i)
            makeFile (factory.getChildFile (sub).getChildFile ("f " + juce::String (i) + ".wav"));
        // The size is checked straight after open(), so this helper relies on the fixture's
        // browser finishing its scan before open() returns. The threaded browser in the last test
        // can't be used this way.
        browser.open (0, "1", "Kick", "");
        ASSERT_EQ ((int) browser.entries.size(), count);
    }

    juce::String pathOf (int i) const { return browser.entries[(size_t) i].path; }

    static BrowserEntry file (const juce::String& name, bool missing = false)
    {
        // The values follow BrowserEntry's field order: the first is true for a folder and the
        // last for a missing file. Nothing is created under /x, so these entries suit tests that
        // don't scan.
        return { false, name, "/x/" + name + ".wav", "/x", missing };
    }
    static BrowserEntry folder (const juce::String& name) { return { true, name, "/x/" + name, {}, false }; }

    void show (std::vector<BrowserEntry> list)
    {
        browser.setVisible (true);
        // Ends any listing state by hand, since no scan delivers these entries, and resets the
        // scroll so that visible row 0 is entry 0. The current file is left alone; callers set it
        // after this.
        browser.scanning = false;
        browser.entries = std::move (list);
        browser.firstRow = 0;
    }
};
/** Pixels inside rect (design units) that differ from the card's colour by more than tolerance. */
int inkIn (const juce::Image& image, float scale, juce::Rectangle<float> rect, int tolerance = 20)
{
    int n = 0;
    const auto card = cardColour();
    // Rounding the start up and the end down keeps out pixels that the rectangle covers only in
    // part, which could carry a neighbour's colour. At scale 2 a rectangle from x = 561, 3 wide,
    // covers pixels 1122 to 1127.
    for (int y = (int) std::ceil (rect.getY() * scale); y < (int) std::floor (rect.getBottom() * scale); ++y)
        for (int x = (int) std::ceil (rect.getX() * scale); x < (int) std::floor (rect.getRight() * scale); ++x)
        {
            auto c = image.getPixelAt (x, y);
            // One channel is enough, and the difference must exceed the tolerance: with 20, a
            // channel off by exactly 20 is still card. Callers pass 12 to catch fainter drawing.
            if (std::abs (c.getRed() - card.getRed()) > tolerance || std::abs (c.getGreen() - card.getGreen()) > tolerance
                || std::abs (c.getBlue() - card.getBlue()) > tolerance)
                ++n;
        }
    return n;
}
} // namespace

TEST_F (SampleBrowserView, RowAtCoversTheListRowsLeftOfTheScrollBar)
{
    openWithFiles (20);
    struct Case { int firstRow; float x, y; int row; };
    // The list spans x from 175 up to but not including 558, and y from 125 up to but not
    // including 437 (13 rows of 24). The row is the visible row plus firstRow: with firstRow 10, y
    // = 364 is visible row 9, so entry 19, while y = 436 is visible row 12, so entry 22, which 20
    // files don't have.
    const Case cases[] = {
        { 0, 175.0f, 125.0f, 0 },  { 0, 174.9f, 130.0f, -1 }, { 0, 557.9f, 148.9f, 0 }, { 0, 558.0f, 140.0f, -1 },
        { 0, 300.0f, 149.0f, 1 },  { 0, 300.0f, 436.9f, 12 }, { 0, 300.0f, 437.0f, -1 }, { 0, 300.0f, 124.9f, -1 },
        { 7, 300.0f, 125.0f, 7 },  { 7, 300.0f, 436.0f, 19 }, { 10, 300.0f, 436.0f, -1 }, { 10, 300.0f, 364.0f, 19 },
    };
    for (auto c : cases)
    {
        browser.firstRow = c.firstRow;
        EXPECT_EQ (browser.rowAt ({ c.x, c.y }), c.row) << c.firstRow << " " << c.x << "," << c.y;
    }
}

TEST_F (SampleBrowserView, HoverTakesTheFirstMatchAndRepaintsOnlyOnChange)
{
    setFolders ({ userFolder ("A").getFullPathName(), userFolder ("B").getFullPathName() });
    openWithFiles (3);
    struct Case { float x, y; int kind, index; bool remove; };
    // Kind 4 is a side row, with the category as its index, and kind 5 a list row. Category 2 has
    // no row, so the third side row reports 3. The user folders follow a gap and start at 4. Their
    // remove mark begins at x = 150, where 149 still means the row itself; a built-in row has no
    // mark, even at x = 160.
    const Case cases[] = {
        { 558, 93, 1, -1, false },  { 186, 89, 2, -1, false }, { 60, 420, 3, -1, false },
        { 80, 137, 4, 0, false },   { 160, 137, 4, 0, false }, { 80, 161, 4, 1, false }, { 80, 185, 4, 3, false },
        { 80, 210, 0, -1, false },  { 80, 235, 4, 4, false },  { 149, 259, 4, 5, false }, { 150, 259, 4, 5, true },
        { 80, 283, 0, -1, false },  { 300, 137, 5, 0, false }, { 300, 185, 5, 2, false }, { 300, 209, 0, -1, false },
        { 560, 137, 0, -1, false }, { 10, 10, 0, -1, false },
    };
    for (auto c : cases)
    {
        zbgui::mouseMove (browser, { c.x, c.y });
        EXPECT_EQ (browser.hoverKind, c.kind) << c.x << "," << c.y;
        EXPECT_EQ (browser.hoverIndex, c.index) << c.x << "," << c.y;
        EXPECT_EQ (browser.hoverOnRemove, c.remove) << c.x << "," << c.y;
    }
    zbgui::mouseExit (browser, { 0, 0 });
    EXPECT_EQ (browser.hoverKind, 0);
    EXPECT_EQ (browser.hoverIndex, -1);
}

TEST_F (SampleBrowserView, ClicksCloseOutsideTheCardPickFilesAndWalkFolders)
{
    makeFile (factory.getChildFile ("Kick/Deep/d.wav"));
    const auto f1 = makeFile (factory.getChildFile ("Kick/f 1.wav")).getFullPathName();
    const auto f2 = makeFile (factory.getChildFile ("Kick/f 2.wav")).getFullPathName();
    browser.open (0, "1", "Kick", "");
    // Folders are listed before files, so row 0 is Deep and the files start at row 1. The row
    // numbers clicked below depend on this.
    ASSERT_EQ (names(), joined ({ "[Deep]", "f 1", "f 2" }));

    zbgui::click (browser, rowPoint (1));
    EXPECT_EQ (browser.currentFile, f1);
    ASSERT_EQ (editor.log.calls.size(), 1u);
    EXPECT_EQ (editor.log.calls[0].name, "fileChosen");
    EXPECT_EQ (editor.log.calls[0].args[0].toString(), f1);

    // The card's empty parts and a single click on a folder only take the focus.
    editor.log.clear();
    // In order: a blank part of the side column, the strip above the list, a folder row and a row
    // past the last entry.
    for (auto p : { juce::Point<float> (100.0f, 380.0f), juce::Point<float> (300.0f, 112.0f), rowPoint (0), rowPoint (8) })
        zbgui::click (browser, p);
    EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
    EXPECT_TRUE (browser.isVisible());

    zbgui::doubleClick (browser, rowPoint (0));
    EXPECT_EQ (browser.subPath, zbgui::strings ({ "Kick", "Deep" }));
    EXPECT_EQ (names(), joined ({ "d" }));
    // This point is the back box, which drops the last part of subPath.
    zbgui::click (browser, { 186.0f, 89.0f });
    EXPECT_EQ (browser.subPath, zbgui::strings ({ "Kick" }));
    zbgui::click (browser, { 186.0f, 89.0f });
    zbgui::click (browser, { 186.0f, 89.0f });  // at the root the back box does nothing
    EXPECT_TRUE (browser.subPath.isEmpty());
    EXPECT_EQ (browser.category, browserCategory::factory);

    // A double click on a file picks it (its first press) and closes the browser.
    browser.subPath = { "Kick" };
    browser.rescan();
    editor.log.clear();
    zbgui::doubleClick (browser, rowPoint (2));
    EXPECT_EQ (browser.currentFile, f2);
    EXPECT_FALSE (browser.isVisible());
    ASSERT_GE (editor.log.calls.size(), 2u);
    // The order counts: the pick is reported first and the close comes last.
    EXPECT_EQ (editor.log.calls.back().name, "closed");
    EXPECT_EQ (editor.log.last ("fileChosen")->args[0].toString(), f2);

    for (auto p : { juce::Point<float> (10.0f, 10.0f), juce::Point<float> (590.0f, 300.0f), juce::Point<float> (300.0f, 450.0f),
                    juce::Point<float> (558.0f, 93.0f) })
    {
        // Each click closes the browser, so it is opened again every time. Clearing the log after
        // open() leaves only what the click caused. The first three points lie outside the card
        // and the last is the close box.
        browser.open (0, "1", "Kick", f2);
        editor.log.clear();
        zbgui::click (browser, p);
        EXPECT_FALSE (browser.isVisible()) << p.x << "," << p.y;
        EXPECT_EQ (editor.log.count ("closed"), 1);
    }
}

TEST_F (SampleBrowserView, RemovingAFolderKeepsTheListedFolderOrFallsBackToFactory)
{
    juce::StringArray paths;
    // Each folder holds one file with the folder's own name, so the listed names tell which folder
    // is shown.
    for (auto n : { "A", "B", "C" })
        paths.add (makeFile (userFolder (n).getChildFile (juce::String (n) + ".wav")).getParentDirectory().getFullPathName());
    setFolders (paths);
    browser.open (0, "1", "Kick", "");

    // The user folders are categories 4, 5 and 6 for A, B and C, so this lists C.
    zbgui::click (browser, sidePoint (6));
    ASSERT_EQ (browser.category, 6);
    ASSERT_EQ (names(), joined ({ "C" }));

    zbgui::click (browser, sidePoint (4, 160.0f));  // remove A, above the listed folder
    EXPECT_EQ (browser.savedLists.folders, zbgui::strings ({ paths[1], paths[2] }));
    // A category is a position, so removing A moves C from 6 to 5. The selection has to move with
    // it, or it would point past the last folder.
    EXPECT_EQ (browser.category, 5);
    EXPECT_EQ (browser.categoryName (browser.category), "C");
    EXPECT_EQ (names(), joined ({ "C" }));

    zbgui::click (browser, sidePoint (5, 160.0f));  // remove C, the listed one
    EXPECT_EQ (browser.category, browserCategory::factory);
    EXPECT_TRUE (browser.subPath.isEmpty());

    // Only B was left, so it is category 4 and the folder added here becomes category 5.
    browser.addChosenFolder (userFolder ("A"));
    zbgui::click (browser, sidePoint (4, 149.0f));  // left of the mark: selects B
    EXPECT_EQ (browser.category, 4);
    zbgui::click (browser, sidePoint (5, 155.0f));  // remove A, below the listed folder
    EXPECT_EQ (browser.category, 4);
    EXPECT_EQ (browser.savedLists.folders, zbgui::strings ({ paths[1] }));
    // folderOnline runs parallel to the saved folders and must shrink with them, or its entries
    // would describe the wrong folder.
    EXPECT_EQ (browser.folderOnline.size(), 1u);

    BrowserSavedLists reread;
    reread.load();
    EXPECT_EQ (reread.folders, browser.savedLists.folders);
}

TEST_F (SampleBrowserView, AMissingFavouriteCannotBePickedOrRevealedAndItsStarRemovesIt)
{
    const auto a = makeFile (userFolder ("Drums").getChildFile ("a.wav")).getFullPathName();
    // This path is only named, never created, so the favourite is missing on disk. Favourites keep
    // their saved order, which is why "gone" is listed before "a".
    const auto gone = userFolder ("Old").getChildFile ("gone.wav").getFullPathName();
    setFavourites ({ gone, a });
    browser.open (0, "1", "Kick", "");
    zbgui::click (browser, sidePoint (browserCategory::favourites));
    ASSERT_EQ (names(), joined ({ "gone", "a" }));

    const auto image = zbgui::snapshot (browser, 2.0f);
    // The two rows are centred on y = 137 and 161. The missing one has no ink in its reveal box
    // but keeps its amber star, the one control on the row that must still work.
    EXPECT_EQ (inkIn (image, 2.0f, SampleBrowser::revealBox (137.0f)), 0);  // no magnifier
    EXPECT_GT (inkIn (image, 2.0f, SampleBrowser::revealBox (161.0f), 12), 0);
    EXPECT_TRUE (zbgui::pixelNear (image, 2.0f, { 541.0f, 137.0f }, amberColour(), 8, "browser-missing-star"));

    // The recorder takes the place of the real launcher, so nothing is opened on the machine and a
    // launch would show up in its list. It is declared outside the block because it must outlive
    // the override.
    zembrit::platform::RecordingLauncher recorder;
    {
        zembrit::platform::ExternalLauncher::ScopedOverride use (recorder);
        zbgui::click (browser, rowPoint (0));
        zbgui::click (browser, rowPoint (0, 520.0f));
        zbgui::doubleClick (browser, rowPoint (0));
    }
    EXPECT_TRUE (recorder.launched.isEmpty());
    EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
    EXPECT_TRUE (browser.isVisible());

    zbgui::key (browser, juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (browser.currentFile, a);  // the arrows skip it

    // The star removes the entry and refreshes the listing at once, so "a" moves up to row 0.
    zbgui::click (browser, rowPoint (0, 541.0f));
    EXPECT_EQ (browser.savedLists.favourites, zbgui::strings ({ a }));
    EXPECT_EQ (names(), joined ({ "a" }));
    EXPECT_EQ (browser.subtitleText(), "1 file  " + zembrit::text::middleDot() + "  Starred samples, from anywhere");
    // While a listing is awaited the count is left out, as the number of files isn't known yet.
    browser.scanning = true;
    EXPECT_EQ (browser.subtitleText(), "Starred samples, from anywhere");
    browser.scanning = false;

    // Starring from a folder listing adds at the end and saves at once.
    zbgui::click (browser, sidePoint (browserCategory::factory));
    // This empties the list in memory only; the file still holds the favourite "a". The second
    // object can read just y and x only if the star clicks rewrote the file.
    browser.savedLists.favourites.clear();
    show ({ file ("x"), file ("y") });
    zbgui::click (browser, rowPoint (1, 541.0f));
    zbgui::click (browser, rowPoint (0, 541.0f));
    BrowserSavedLists reread;
    reread.load();
    // The order is that of the clicks, y then x, not that of the rows.
    EXPECT_EQ (reread.favourites, zbgui::strings ({ "/x/y.wav", "/x/x.wav" }));
}

TEST_F (SampleBrowserView, ArrowsPickTheNextPlayableFileAndEscapeClosesWithoutModifiers)
{
    browser.open (0, "1", "Kick", "");
    struct Case { const char* current; int key; const char* after; bool fired; };
    // Only b and c can be picked: F is a folder, and a and d are missing. With no current file, or
    // one that isn't among them, down takes the first (b) and up takes the last (c). At either end
    // the pick stays and nothing is reported. /X/B.WAV still matches b, so paths are compared
    // without regard to case.
    const Case cases[] = {
        { "", juce::KeyPress::downKey, "/x/b.wav", true },        { "", juce::KeyPress::upKey, "/x/c.wav", true },
        { "/x/b.wav", juce::KeyPress::downKey, "/x/c.wav", true }, { "/x/b.wav", juce::KeyPress::upKey, "/x/b.wav", false },
        { "/x/c.wav", juce::KeyPress::downKey, "/x/c.wav", false }, { "/x/c.wav", juce::KeyPress::upKey, "/x/b.wav", true },
        { "/X/B.WAV", juce::KeyPress::downKey, "/x/c.wav", true }, { "/x/F", juce::KeyPress::downKey, "/x/b.wav", true },
        { "/x/elsewhere.wav", juce::KeyPress::upKey, "/x/c.wav", true },
    };
    for (auto c : cases)
    {
        // The entries are rebuilt for each case, and the current file is set afterwards because
        // show() doesn't touch it.
        show ({ folder ("F"), file ("a", true), file ("b"), file ("c"), file ("d", true) });
        browser.currentFile = c.current;
        editor.log.clear();
        // Shift is held in every case, so the arrows work with a modifier, unlike Escape below.
        // The key counts as handled even when the pick doesn't move.
        EXPECT_TRUE (zbgui::key (browser, juce::KeyPress (c.key, juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_EQ (browser.currentFile, juce::String (c.after)) << c.current << " " << c.key;
        EXPECT_EQ (editor.log.count ("fileChosen"), c.fired ? 1 : 0) << c.current;
        if (c.fired)
            EXPECT_EQ (editor.log.calls[0].args[0].toString(), c.after);
    }

    // The list follows a pick that leaves the visible rows.
    std::vector<BrowserEntry> many;
    for (int i = 0; i < 30; ++i)
        many.push_back (file ("n" + juce::String (i)));
    show (many);
    // Rows 0 to 12 are visible, so n12 is on the last one. Moving to n13 scrolls just far enough
    // to show it: 13 - 12 = 1.
    browser.currentFile = "/x/n12.wav";
    zbgui::key (browser, juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (browser.firstRow, 1);
    // The other direction: n0 lies above the visible rows, so it becomes the first one.
    browser.firstRow = 5;
    browser.currentFile = "/x/n1.wav";
    zbgui::key (browser, juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (browser.firstRow, 0);

    struct KeyCase { juce::KeyPress key; bool handled, open; };
    // A key that returns false is left for others to handle, so Escape with Shift, Ctrl or Alt
    // must neither close the browser nor be swallowed.
    const KeyCase keys[] = {
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0), false, true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0), false, true },
        { juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::altModifier, 0), false, true },
        { juce::KeyPress (juce::KeyPress::returnKey), false, true },
        { juce::KeyPress ('a'), false, true },
        { juce::KeyPress (juce::KeyPress::escapeKey), true, false },
    };
    for (auto& k : keys)
    {
        browser.setVisible (true);
        editor.log.clear();
        EXPECT_EQ (zbgui::key (browser, k.key), k.handled) << k.key.getTextDescription();
        EXPECT_EQ (browser.isVisible(), k.open) << k.key.getTextDescription();
        EXPECT_EQ (editor.log.count ("closed"), k.open ? 0 : 1);
    }
}

TEST_F (SampleBrowserView, TheWheelScrollsOneRowPerStepWithinTheListAndTheThumbFollows)
{
    openWithFiles (20);
    // The track runs from y = 129 to 433, 304 high. With 13 of 20 rows visible the thumb takes 304
    // * 13 / 20 = 197.6.
    EXPECT_FLOAT_EQ (browser.scrollThumb().getHeight(), 197.6f);
    EXPECT_FLOAT_EQ (browser.scrollThumb().getY(), 129.0f);

    // Each event moves one row whatever its size, so ten events of 0.1 would reach row 10; the
    // limit is 20 - 13 = 7. There the thumb touches the end of the track.
    for (int i = 0; i < 10; ++i)
        zbgui::wheel (browser, rowPoint (0), -0.1f);
    EXPECT_EQ (browser.firstRow, 7);
    EXPECT_FLOAT_EQ (browser.scrollThumb().getBottom(), 433.0f);
    EXPECT_EQ (browser.hoverIndex, 7);  // the hover follows the rows under the mouse

    // A large delta also moves only one row, from 7 to 6.
    zbgui::wheel (browser, rowPoint (0), 3.0f);
    EXPECT_EQ (browser.firstRow, 6);
    // None of these may scroll: a zero delta, a point in the side column, one just right of the
    // scroll bar and one just below the list. The points used next, at x = 565 and y = 436, are
    // the last whole units inside.
    zbgui::wheel (browser, rowPoint (3), 0.0f);
    zbgui::wheel (browser, { 100.0f, 300.0f }, 1.0f);
    zbgui::wheel (browser, { 566.0f, 300.0f }, 1.0f);
    zbgui::wheel (browser, { 300.0f, 437.0f }, 1.0f);
    EXPECT_EQ (browser.firstRow, 6);
    for (int i = 0; i < 10; ++i)
        zbgui::wheel (browser, { 565.0f, 436.0f }, 1.0f);
    EXPECT_EQ (browser.firstRow, 0);

    const auto image = zbgui::snapshot (browser, 2.0f);
    // Back at row 0 the thumb covers y = 129 to 326.6, so the pixel at 200 is on it and the strip
    // from 340 to 430 is below it.
    EXPECT_TRUE (zbgui::pixelDiffers (image, 2.0f, { 562.5f, 200.0f }, cardColour(), 30, "browser-thumb"));
    EXPECT_EQ (inkIn (image, 2.0f, { 561.0f, 340.0f, 3.0f, 90.0f }, 30), 0);  // the track only

    // Thirteen entries fit exactly, so there is no thumb and the wheel has nothing to scroll.
    browser.entries.resize (13);
    EXPECT_TRUE (browser.scrollThumb().isEmpty());
    zbgui::wheel (browser, rowPoint (3), -1.0f);
    EXPECT_EQ (browser.firstRow, 0);
}

TEST_F (SampleBrowserView, TheHeaderNamesTheCategoryAndItsPlace)
{
    makeFile (factory.getChildFile ("Kick/Deep/d.wav"));
    const auto samples = userFolder ("My Samples");
    makeFile (samples.getChildFile ("sub/s.wav"));
    makeFile (samples.getChildFile ("sub/t.wav"));
    // The folder is saved with a slash at its end. The subtitle shows the path as stored and adds
    // "/sub", hence the double slash, while the name is still "My Samples".
    setFolders ({ samples.getFullPathName() + "/" });

    struct Case { int slot; juce::String file; juce::String title, subtitle; };
    const auto dot = "  " + zembrit::text::middleDot() + "  ";
    // With a current file, its location decides the category and sub-folder: in the factory
    // folder, in a saved folder, or in neither, which gives the imports. Slot 6 without a file
    // opens the factory root, where the count is 0 because the Kick folder isn't a file.
    const Case cases[] = {
        { 0, factory.getFullPathName() + "/Kick/Deep/d.wav", "FACTORY  /  KICK  /  DEEP", "1 file" + dot + "Zembrit factory sounds/Kick/Deep" },
        { 6, "", "FACTORY", "0 files" + dot + "Zembrit factory sounds" },
        { 0, samples.getFullPathName() + "/sub/s.wav", "MY SAMPLES  /  SUB", "2 files" + dot + samples.getFullPathName() + "//sub" },
        { 0, "/elsewhere/x.wav", "USER IMPORTS", "0 files" + dot + "The last 50 samples you dropped in" },
    };
    for (const auto& c : cases)
    {
        browser.open (c.slot, "1", "Kick", c.file);
        EXPECT_EQ (browser.titleText(), c.title);
        EXPECT_EQ (browser.subtitleText(), c.subtitle);
    }
    // Names keep their case here; only the title is in capitals. Category 5 lies past the single
    // saved folder and 2 is unused, so both give an empty name.
    EXPECT_EQ (browser.categoryName (4), "My Samples");
    EXPECT_EQ (browser.categoryName (5), "");
    EXPECT_EQ (browser.categoryName (2), "");
}

TEST_F (SampleBrowserView, PaintShowsTheDimmedEditorTheHolderDotAndTheEmptyTexts)
{
    const auto current = makeFile (factory.getChildFile ("Kick/k.wav")).getFullPathName();
    browser.open (0, "1", "Kick", current);

    auto image = zbgui::snapshot (browser, 2.0f);
    // The point is outside the card, where the browser paints only translucent black. The snapshot
    // keeps the alpha, so the veil itself is compared and not a blend with an editor behind it.
    EXPECT_TRUE (zbgui::pixelNear (image, 2.0f, { 10.0f, 10.0f }, juce::Colours::black.withAlpha ((juce::uint8) 140), 2, "browser-dim"));
    // The dot sits on the first side row because the current file is in the factory folder.
    EXPECT_TRUE (zbgui::pixelNear (image, 2.0f, { 38.0f, 137.0f }, accentColour(), 40, "browser-holder-dot"));
    // The listed row's fill (white at 0.08 over the card), and the card left of it.
    EXPECT_TRUE (zbgui::pixelNear (image, 2.0f, { 160.0f, 137.0f }, cardColour().interpolatedWith (juce::Colours::white, 0.08f), 4, "browser-side-row"));
    EXPECT_TRUE (zbgui::pixelNear (image, 2.0f, { 26.0f, 137.0f }, cardColour(), 4, "browser-side-row"));
    EXPECT_GT (inkIn (image, 2.0f, { 175.0f, 125.0f, 391.0f, 24.0f }), 0);

    zbgui::click (browser, sidePoint (browserCategory::favourites));
    image = zbgui::snapshot (browser, 2.0f);
    EXPECT_GT (inkIn (image, 2.0f, { 175.0f, 263.0f, 391.0f, 16.0f }), 0);  // "NO FAVORITES YET"
    // The second line of text is checked with the lower tolerance, so fainter letters count as
    // ink.
    EXPECT_GT (inkIn (image, 2.0f, { 175.0f, 282.0f, 391.0f, 14.0f }, 12), 0);

    browser.scanning = true;  // while a listing is awaited the list area stays empty
    image = zbgui::snapshot (browser, 2.0f);
    EXPECT_EQ (inkIn (image, 2.0f, { 175.0f, 125.0f, 390.0f, 312.0f }, 12), 0);
}

TEST_F (SampleBrowserView, AFullPaintAtTheLargestScaleFitsTheWindowsBudget)
{
    // The browser covers the whole design space, so its share is the whole 10 ms; it is painted
    // on changes only, never at the editor's frame rate.
    juce::StringArray favourites;
    for (int i = 0; i < 20; ++i)
        favourites.add (makeFile (userFolder ("Folder " + juce::String (i % 4)).getChildFile ("sample number " + juce::String (i) + ".wav")).getFullPathName());
    setFavourites (favourites);
    setFolders ({ userFolder ("Folder 0").getFullPathName(), userFolder ("Gone").getFullPathName(), userFolder ("Folder 1").getFullPathName() });
    browser.open (0, "1", "Kick", favourites[3]);
    zbgui::click (browser, sidePoint (browserCategory::favourites));
    zbgui::mouseMove (browser, rowPoint (2));

    const double ms = zbgui::medianPaintMs (browser, zbgui::largestScale);
    std::cout << "[ figures  ] sample browser full paint at 5/3: " << ms << " ms\n";
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    // The figure is printed and recorded on every run, but the limit applies only where the timing
    // can be relied on.
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, 10.0);
}

TEST_F (SampleBrowserView, FiveThousandFilesListOffTheMessageThreadAndDeliverOpenAndPaintQuickly)
{
    auto big = factory.getChildFile ("Kick");
    auto thousand = factory.getChildFile ("Snare");
    for (int i = 0; i < 5000; ++i)
        makeFile (big.getChildFile ("hit " + juce::String (i) + ".wav"));
    for (int i = 0; i < 1000; ++i)
        makeFile (thousand.getChildFile ("hit " + juce::String (i) + ".wav"));

    // The runner is declared first so that it is destroyed last: the browser holds a pointer to
    // it.
    JobRunner runner (JobRunner::Mode::threads, 2);
    SampleBrowser threaded (&runner);
    editor.hold (threaded, { 0, 0, 600, 520 });

    struct Figures { double open, listed; };
    // Returns two times: how long open() blocked its caller, and how long until the listing had
    // arrived. Results are delivered on the message thread, so the loop has to dispatch messages
    // while it waits. It gives up after 2000 rounds, so a lost result fails the size check below
    // instead of hanging the test.
    const auto openAndWait = [&] (int slot, const juce::String& current) {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        threaded.open (slot, "1", "Kick", current);
        const double t1 = juce::Time::getMillisecondCounterHiRes();
        for (int i = 0; i < 2000 && threaded.scanning; ++i)
            zbgui::dispatchMessages (2);
        return Figures { t1 - t0, juce::Time::getMillisecondCounterHiRes() - t0 };
    };

    const auto snare = openAndWait (3, "");
    ASSERT_EQ (threaded.entries.size(), 1000u);
    const auto kick = openAndWait (0, big.getChildFile ("hit 2500.wav").getFullPathName());
    ASSERT_EQ (threaded.entries.size(), 5000u);
    // Numbers in names sort by value, so "hit 2500" is entry 2500; plain text order would put it
    // elsewhere.
    EXPECT_EQ (threaded.entries[2500].name, "hit 2500");
    // The current file is centred on opening: with 13 visible rows there are 6 above it, and 2500
    // - 6 = 2494.
    EXPECT_EQ (threaded.firstRow, 2494);

    // The job alone, as it runs off the message thread.
    double jobMs = 0.0, job1000Ms = 0.0;
    // Runs the scan on a plain thread without a browser, which gives its cost free of queueing and
    // delivery. The lambda writes to locals by reference, so the join has to come before they are
    // read.
    std::thread job ([&] {
        double t0 = juce::Time::getMillisecondCounterHiRes();
        auto l = scanBrowserCategory (0, factory.getFullPathName(), { "Kick" }, {});
        jobMs = juce::Time::getMillisecondCounterHiRes() - t0;
        EXPECT_EQ (l.entries.size(), 5000u);
        t0 = juce::Time::getMillisecondCounterHiRes();
        l = scanBrowserCategory (0, factory.getFullPathName(), { "Snare" }, {});
        job1000Ms = juce::Time::getMillisecondCounterHiRes() - t0;
        EXPECT_EQ (l.entries.size(), 1000u);
    });
    job.join();

    // Delivery of a 5,000-entry result on the message thread.
    auto listing = scanBrowserCategory (0, factory.getFullPathName(), { "Kick" }, {});
    // Set by hand because no open() comes before this delivery. Passing the present value of
    // listingRequest makes the result count as the answer to the latest request. The listing is
    // moved in and must not be used afterwards.
    threaded.scrollToCurrent = true;
    const double d0 = juce::Time::getMillisecondCounterHiRes();
    threaded.deliverBrowserScan (threaded.listingRequest.load(), std::move (listing));
    const double deliverMs = juce::Time::getMillisecondCounterHiRes() - d0;
    const double paintMs = zbgui::medianPaintMs (threaded, zbgui::largestScale, 7);

    std::cout << "[ figures  ] listing 1,000 files: open " << snare.open << " ms, open to delivered " << snare.listed
              << " ms, the job alone " << job1000Ms << " ms\n"
              << "[ figures  ] listing 5,000 files: open " << kick.open << " ms, open to delivered " << kick.listed
              << " ms, the job alone " << jobMs << " ms, delivery " << deliverMs << " ms, paint at 5/3 " << paintMs << " ms\n";
    // The limits cover the work that holds up the message thread: opening, delivering and
    // painting. The time until the listing arrives is only printed, since it depends on the disk.
    if (zbgui::paintTimesAreMeaningful())
    {
        EXPECT_LT (kick.open, 50.0);
        EXPECT_LT (deliverMs, 50.0);
        EXPECT_LT (paintMs, 50.0);
    }
}
