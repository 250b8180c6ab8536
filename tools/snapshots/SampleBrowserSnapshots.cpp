/*
 * Puts the sample browser into five states by writing small files and saved lists to disk and then
 * letting a real browser read them. The order matters: files and lists come first, then the
 * browser is opened, and the pointer is placed last, over a finished listing. The folders are
 * asked from the platform layer, which the runner redirects to a temporary home. That home lasts
 * for the whole run, so files made for one picture are still there for the next, while the saved
 * lists are written anew by each state.
 */
#include "platform/PlatformFolders.h"
#include "sound/SampleLibrary.h"
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/views/SampleBrowser.h"

namespace
{
// Creates missing parent folders too, so callers can pass nested paths. The content is four
// letters, enough for a file to be listed but not to be decoded as sound.
juce::File makeFile (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("RIFF");
    return f;
}

juce::File factoryFolder() { return libraryFolder().getChildFile ("Factory Sounds"); }
juce::File userFolder (const juce::String& name) { return zembrit::platform::homeFolder().getChildFile (name); }

// Replaces both lists whole, so no folder or favourite is carried over from the state before.
void writeLists (const juce::StringArray& folders, const juce::StringArray& favourites)
{
    BrowserSavedLists lists;
    lists.folders = folders;
    lists.favourites = favourites;
    lists.save();
}

/** The browser at its editor bounds, its jobs run at once so the picture shows the listing. */
std::unique_ptr<SampleBrowser> makeBrowser()
{
    auto b = std::make_unique<SampleBrowser> (JobRunner::Mode::inlined);
    b->setBounds (0, 0, 600, 520);
    return b;
}

// Calls the handler directly with a made-up event, so no window or real pointer is needed. The
// point is in the browser's own coordinates, as it is both target and originator.
void hover (SampleBrowser& b, juce::Point<float> p)
{
    b.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                   &b, &b, juce::Time(), p, juce::Time(), 0, false));
}

// The first folder is created and the second is only a path that nothing here makes, which gives
// the offline state its subject. Their order matters, as that state picks the second by index.
juce::StringArray standardFolders()
{
    userFolder ("Drum Breaks").createDirectory();
    return { userFolder ("Drum Breaks").getFullPathName(), "/media/usb-stick/Field Recordings" };
}

std::unique_ptr<juce::Component> factoryState (SnapshotContext&)
{
    const auto kick = factoryFolder().getChildFile ("Kick");
    kick.getChildFile ("Acoustic").createDirectory();
    kick.getChildFile ("Layered").createDirectory();
    // "Deep sub 10" makes the sort order visible: comparing by character puts it before "Deep sub
    // 2", comparing by number after it.
    const char* names[] = { "Boom 808 long", "Boom 808 short", "Club kick", "Deep sub 1", "Deep sub 2", "Deep sub 10",
                            "Dusty vinyl kick", "Felt kick", "Hard techno", "House punch", "Lo-fi thump", "Round kick",
                            "Tight kick", "Tape kick", "Zembrit kick" };
    for (auto* n : names)
        makeFile (kick.getChildFile (juce::String (n) + ".wav"));
    makeFile (kick.getChildFile ("Synth kick.zbdrum"));
    writeLists (standardFolders(), { kick.getChildFile ("Club kick.wav").getFullPathName() });

    auto b = makeBrowser();
    b->open (0, "1", "Kick", kick.getChildFile ("Deep sub 2.wav").getFullPathName());
    hover (*b, { 300.0f, 137.0f + 24.0f * 7.0f });
    return b;
}

std::unique_ptr<juce::Component> favouritesState (SnapshotContext&)
{
    const auto breaks = userFolder ("Drum Breaks");
    // Covers different origins: a listed user folder, the factory folder, a path that is never
    // created, and a folder outside the saved list.
    juce::StringArray favourites {
        makeFile (breaks.getChildFile ("Amen break 170.wav")).getFullPathName(),
        makeFile (factoryFolder().getChildFile ("Snare/Crack snare.wav")).getFullPathName(),
        "/media/usb-stick/Field Recordings/Thunder far.wav",
        makeFile (factoryFolder().getChildFile ("Clap/Room clap.aiff")).getFullPathName(),
        makeFile (userFolder ("Downloads/Packs/Vintage").getChildFile ("Rim shot 3.wav")).getFullPathName(),
    };
    writeLists (standardFolders(), favourites);

    auto b = makeBrowser();
    b->open (3, "2", "Snare", favourites[1]);
    // Set after open, so that open cannot replace it; rescan then builds the listing for the new
    // category.
    b->category = browserCategory::favourites;
    b->rescan();
    hover (*b, { 520.0f, 137.0f + 24.0f * 3.0f });
    return b;
}

std::unique_ptr<juce::Component> favouritesEmptyState (SnapshotContext&)
{
    // The empty list has to be saved, because in a full run the favourites picture comes earlier
    // and leaves five entries in the same home.
    writeLists (standardFolders(), {});
    auto b = makeBrowser();
    b->open (6, "7", "User", "");
    b->category = browserCategory::favourites;
    b->rescan();
    hover (*b, { 80.0f, 161.0f });
    return b;
}

std::unique_ptr<juce::Component> userFolderOfflineState (SnapshotContext&)
{
    writeLists (standardFolders(), {});
    auto b = makeBrowser();
    b->open (4, "5", "Clap", "");
    // Index 1 after the first folder is the USB path from standardFolders.
    b->category = browserCategory::firstFolder + 1;
    b->subPath.clear();
    b->rescan();
    return b;
}

std::unique_ptr<juce::Component> userFolderState (SnapshotContext&)
{
    const auto breaks = userFolder ("Drum Breaks");
    for (auto n : { "Chopped", "Funk", "Soul" })
        breaks.getChildFile ("Jungle").getChildFile (n).createDirectory();
    for (int i = 1; i <= 22; ++i)
        makeFile (breaks.getChildFile ("Jungle/Break " + juce::String (i) + " 170bpm.wav"));
    // The favourite, number 4, and the opened file, number 9, both have to lie within the 1 to 22
    // made above.
    writeLists (standardFolders(), { breaks.getChildFile ("Jungle/Break 4 170bpm.wav").getFullPathName() });

    auto b = makeBrowser();
    // No category or subPath is set by hand here; open gets the file's full path instead.
    b->open (5, "6", "FM", breaks.getChildFile ("Jungle/Break 9 170bpm.wav").getFullPathName());
    hover (*b, { 160.0f, 235.0f });
    return b;
}
} // namespace

ZEMBRIT_SNAPSHOT ("sample-browser", "factory", factoryState);
ZEMBRIT_SNAPSHOT ("sample-browser", "favorites", favouritesState);
ZEMBRIT_SNAPSHOT ("sample-browser", "favorites-empty", favouritesEmptyState);
ZEMBRIT_SNAPSHOT ("sample-browser", "user-folder-offline", userFolderOfflineState);
ZEMBRIT_SNAPSHOT ("sample-browser", "user-folder", userFolderState);
