/*
 * Checks the editor's view of a track's sound file, from status display to choosing, stepping and
 * finding files again. Some tests write real WAV files and let the loader work in the background,
 * waiting for it to go idle; others poke a path and a status straight into a slot. The editor
 * reads these from the processor on a tick or a direct update, then shows them in the sample view
 * and the tabs. Order matters between the two styles: a load still under way has to end before a
 * slot is poked.
 */
#include "gui/editor/IntakeFixture.h"

#include "core/TextConstants.h"
#include "sound/SoundFileLoading.h"

// What the window says about the selected track's sound and the ways to pick another file:
// the status card and tab marks, the browser hook-up, the arrows through a folder, and the
// search for a missing sample through the window's file-dialog seam.

using zbgui::IntakeFixture;

namespace
{
class EditorSampleStatus : public IntakeFixture
{
protected:
    // A request can sit in either of two places, so both are looked at, with the loader's lock
    // held.
    bool auditionAskedFor (int slot)
    {
        const juce::ScopedLock sl (proc().loaderLock);
        return proc().pendingAudition == slot || proc().auditionRequest.load() == slot;
    }
    // Clears both places, so that a later check sees only a request made after this call.
    void forgetAuditions()
    {
        const juce::ScopedLock sl (proc().loaderLock);
        proc().pendingAudition = -1;
        proc().auditionRequest = -1;
    }
    // Up to ten seconds for the loader to run dry. A timeout records a failure but returns from
    // this helper only.
    void settle() { ASSERT_TRUE (proc().loaderIdleEvent.wait (10000)); }
};

// The fixed parts take 3 + 4 = 7 characters, so 56 gives 49 letters. The length must be at least
// 7.
juce::String pathOfLength (int length)
{
    // "/x/" + name + ".wav"
    return "/x/" + juce::String::repeatedString ("a", length - 7) + ".wav";
}
} // namespace

TEST_F (EditorSampleStatus, TheCardFollowsTheSelectedTracksLoadStatusAndTheTabsMarkProblems)
{
    auto& e = *editor;
    e.selectTrack (7);
    // The two sides of the card's limit: 56 characters are shown whole, while 57 become an
    // ellipsis and the last 55, which is 56 again.
    const auto shortPath = pathOfLength (56), longPath = pathOfLength (57);
    ASSERT_EQ (shortPath.length(), 56);
    ASSERT_EQ (longPath.length(), 57);
    SampleRef named;
    named.path = "/samples/Deep Kick.wav";

    // A load shows its card only while the slot has no buffer; when a sound is being replaced the
    // old one stays in view and the card is blank. Missing and unreadable files show the card even
    // with a buffer, as the second case does.
    struct Case
    {
        const char* what;
        juce::String path;
        int status;
        bool buffer;
        juce::String title, detail, third;
        bool clickable, warning;
    } cases[] = {
        { "missing, 56", shortPath, 3, false, "SAMPLE NOT FOUND", "Click to find it", shortPath, true, true },
        { "missing, 57", longPath, 3, true, "SAMPLE NOT FOUND", "Click to find it",
          zembrit::text::ellipsis() + longPath.getLastCharacters (55), true, true },
        { "unreadable", named.path, 4, false, "CAN'T READ SAMPLE", zembrit::loadtext::damaged, named.path, true, true },
        { "first load", named.path, 1, false, "LOADING", "", "DEEP KICK", false, false },
        { "replacing", named.path, 1, true, "", "", "", false, false },
        { "ready", named.path, 2, true, "", "", "", false, false },
        { "empty", {}, 0, false, "", "", "", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        zbtest::publishLoadedBuffer (proc(), 7, c.buffer ? zbtest::constantBuffer (480) : nullptr);
        SampleRef ref;
        ref.path = c.path;
        // The poke comes after the buffer is published, so the case's own status is what the tick
        // reads. Only status 4 carries an error text.
        pokeSlot (7, ref, c.status, c.status == 4 ? juce::String (zembrit::loadtext::damaged) : juce::String());

        e.timerCallback();

        EXPECT_EQ (e.sampleEditor.statusLines[0], c.title);
        EXPECT_EQ (e.sampleEditor.statusLines[1], c.detail);
        EXPECT_EQ (e.sampleEditor.statusLines[2], c.third);
        // statusShown stands for a card that can be clicked, so it is false for LOADING although
        // that card has a title.
        EXPECT_EQ (e.sampleEditor.statusShown, c.clickable);
        EXPECT_EQ (e.instrumentTabs.problem[7], c.warning);
        EXPECT_LE (e.sampleEditor.statusLines[2].length(), 56);
    }

    // Another track's problem marks its tab only; the card stays with the selected track.
    pokeSlot (2, named, 4, "bad");
    // The count is taken before the update, so that exactly one repaint can be charged to slot 2's
    // new mark. Slot 7 was left empty by the last case, hence the blank card.
    const int repaints = e.statusTabRepaints;
    e.updateSampleStatus();
    EXPECT_TRUE (e.instrumentTabs.problem[2]);
    EXPECT_EQ (e.sampleEditor.statusLines[0], "");
    EXPECT_EQ (e.statusTabRepaints, repaints + 1);
    e.updateSampleStatus();
    EXPECT_EQ (e.statusTabRepaints, repaints + 1);   // nothing changed, nothing repainted

    // A user track given a new name shows it on the next tick.
    proc().setSlotName (6, "Perc");
    e.timerCallback();
    EXPECT_EQ (e.instrumentTabs.names[6], "Perc");
}

TEST_F (EditorSampleStatus, TheBrowserOpensForTheTrackAndLoadsWhatIsChosenWithoutAHistoryEntry)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    const auto earlier = writeWav (root().getChildFile ("Lib/earlier.wav"), 0.3);
    e.addFilesToTrack ({ earlier.getFullPathName() });
    settle();

    // The sample name's button opens it over the whole design space on the track's file.
    e.sampleButton.triggerClick();
    // triggerClick only posts a message, so the queue has to run before the browser can be open.
    zbgui::dispatchMessages (20);
    ASSERT_TRUE (e.sampleBrowser.isVisible());
    EXPECT_EQ (e.sampleBrowser.getBounds(), juce::Rectangle<int> (0, 0, 600, 520));
    // The badge counts tracks from one, so slot 6 shows 7.
    EXPECT_EQ (e.sampleBrowser.badgeText, "7");
    EXPECT_EQ (e.sampleBrowser.trackName, "User");
    EXPECT_EQ (e.sampleBrowser.currentFile, earlier.getFullPathName());

    // A chosen file loads and sounds on the audition voice, keeping the resynthesis settings.
    const auto chosen = writeWav (root().getChildFile ("Lib/chosen one.wav"), 0.3);
    // Two settings with opposite fates: bodyAir belongs to the resynthesis and has to survive the
    // new file, while the trim belonged to the old sample and goes back to 0.
    setParameter ("bodyAir6", 0.8f);
    setParameter ("trimStart6", 0.4f);
    // The earlier load may have left a request and has raised the count, so both are taken afresh
    // before the choice.
    forgetAuditions();
    const int loads = requestCount (userSlot);
    e.sampleBrowser.onFileChosen (chosen);
    EXPECT_EQ (proc().getSlotSource (userSlot).path, chosen.getFullPathName());
    EXPECT_EQ (requestCount (userSlot), loads + 1);
    EXPECT_TRUE (e.pendingNewSound[userSlot]);
    EXPECT_TRUE (auditionAskedFor (userSlot));
    EXPECT_FLOAT_EQ (parameter ("bodyAir6"), 0.8f);
    EXPECT_FLOAT_EQ (parameter ("trimStart6"), 0.0f);
    EXPECT_EQ (e.sampleButton.getButtonText(), "CHOSEN ONE");
    EXPECT_EQ (e.sampleBrowser.savedLists.recents[0], chosen.getFullPathName());
    EXPECT_EQ (e.sampleBrowser.currentFile, chosen.getFullPathName());
    EXPECT_FALSE (historyHolds (userSlot, chosen));
    EXPECT_TRUE (e.sampleBrowser.isVisible());

    // A file that cannot be read closes the browser directly (the selection stays) and says why.
    e.selectedSteps = 0x4;
    const auto broken = writeText (root().getChildFile ("Lib/broken.wav"), "no audio here");
    e.sampleBrowser.onFileChosen (broken);
    EXPECT_FALSE (e.sampleBrowser.isVisible());
    EXPECT_EQ (e.selectedSteps, 0x4u);
    EXPECT_EQ (e.sampleEditor.flashLines[0], zembrit::loadtext::cantRead);
    EXPECT_EQ (e.sampleEditor.flashLines[2], "BROKEN");
    EXPECT_EQ (proc().getSlotSource (userSlot).path, chosen.getFullPathName());

    // A long one closes it and opens the crop overlay.
    e.openSampleBrowser();
    // Forty seconds are long enough to need a crop, and the low rate of 8000 Hz keeps the file
    // small.
    const auto longOne = writeWav (root().getChildFile ("Lib/long one.wav"), 40.0, 8000.0);
    e.sampleBrowser.onFileChosen (longOne);
    EXPECT_FALSE (e.sampleBrowser.isVisible());
    EXPECT_EQ (e.cropFile, longOne.getFullPathName());
    e.finishCrop (false);

    // Closing the browser itself drops the step selection and the cycle box.
    e.openSampleBrowser();
    // 0x30 selects steps 4 and 5. The editor and the grid each hold a copy of the selection, so
    // both are set and both must be cleared by the Escape key.
    e.selectedSteps = 0x30;
    e.anchorStep = 5;
    e.stepGrid.setSelection (0x30, 5);
    e.cycleBox.setVisible (true);
    ASSERT_TRUE (zbgui::key (e.sampleBrowser, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (e.sampleBrowser.isVisible());
    EXPECT_EQ (e.selectedSteps, 0u);
    EXPECT_EQ (e.anchorStep, -1);
    EXPECT_EQ (e.stepGrid.getSelectedSteps(), 0u);
    EXPECT_FALSE (e.cycleBox.isVisible());
}

TEST_F (EditorSampleStatus, AClickOnAnEmptyViewOpensTheBrowser)
{
    auto& e = *editor;
    e.selectTrack (7);
    // The click opens the browser because there is no sound to act on, so the slot has to be empty
    // to begin with.
    ASSERT_EQ (proc().getSlotBuffer (7), nullptr);
    zbgui::click (e.sampleEditor, { 100.0f, 40.0f });
    EXPECT_TRUE (e.sampleBrowser.isVisible());
    EXPECT_EQ (e.sampleBrowser.badgeText, "8");
}

TEST_F (EditorSampleStatus, TheArrowsStepThroughTheFolderInNaturalOrderAndWrap)
{
    auto& e = *editor;
    const auto folder = root().getChildFile ("Kit");
    // The names mix upper and lower case in both stem and extension, and 10 would come before 2 in
    // plain text order. The hidden file and the text file must be left out of the list.
    const auto one = writeWav (folder.getChildFile ("kick 1.WAV"), 0.2);
    const auto two = writeWav (folder.getChildFile ("Kick 2.wav"), 0.2);
    const auto ten = writeWav (folder.getChildFile ("Kick 10.wav"), 0.2);
    const auto hidden = writeWav (folder.getChildFile (".hidden.wav"), 0.2);
    const auto notes = writeText (folder.getChildFile ("notes.txt"), "not a sound");

    const auto files = ZembritEditor::steppableFiles (folder);
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (files[0], one);
    EXPECT_EQ (files[1], two);
    EXPECT_EQ (files[2], ten);

    e.selectTrack (userSlot);
    struct Case
    {
        juce::File current;
        int direction;
        juce::File expected;
    } cases[] = {
        { one, 1, two }, { two, 1, ten }, { ten, 1, one }, { one, -1, ten }, { ten, -1, two },
        { hidden, 1, one }, { notes, -1, ten },   // not in the list: the first or the last
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current.getFileName() + " " + juce::String (c.direction));
        // The step of the previous case started a load, which has to end before the slot is poked,
        // or its result could overwrite the case's state.
        settle();
        // Marks the file as the ready sound without loading it. The -1.0 stands for no crop.
        pokeSlot (userSlot, SampleRef::fromFile (c.current, libraryFolder(), -1.0), 2);
        forgetAuditions();
        if (c.direction > 0)
            e.sampleNext.triggerClick();
        else
            e.samplePrev.triggerClick();
        zbgui::dispatchMessages (10);
        EXPECT_EQ (proc().getSlotSource (userSlot).path, c.expected.getFullPathName());
        EXPECT_FALSE (auditionAskedFor (userSlot));   // stepping loads without playing
    }
    EXPECT_FALSE (historyHolds (userSlot, one));

    // A sound that is not ready steps through the slot's factory folder; a user track has none.
    writeWav (slotFactorySoundsFolder (0).getChildFile ("Kick A.wav"), 0.2);
    writeWav (slotFactorySoundsFolder (0).getChildFile ("Kick B.wav"), 0.2);
    const auto factory = ZembritEditor::steppableFiles (slotFactorySoundsFolder (0));
    // The folder may hold other sounds than the two written here, so the checks below go by the
    // list's first and last entry and not by name.
    ASSERT_GE (factory.size(), 2);
    e.selectTrack (0);
    for (int direction : { 1, -1 })
    {
        settle();
        // Status 3 makes the step ignore the folder of the slot's own path, although that file
        // exists. Forward then takes the first factory sound and backward the last.
        pokeSlot (0, SampleRef::fromFile (one, libraryFolder(), -1.0), 3);
        e.stepSampleFile (direction);
        EXPECT_EQ (proc().getSlotSource (0).path,
                   (direction > 0 ? factory.getFirst() : factory.getLast()).getFullPathName());
    }
    e.selectTrack (7);
    settle();
    // Slot 7 is a user track and is still loading, so there is neither a sound's folder nor a
    // factory folder to step through, and the request count must not move.
    pokeSlot (7, SampleRef::fromFile (one, libraryFolder(), -1.0), 1);
    const int loads = requestCount (7);
    e.stepSampleFile (1);
    EXPECT_EQ (requestCount (7), loads);
}

TEST_F (EditorSampleStatus, AMissingSampleFoundAgainBringsBackTheOthersOfItsFolderAndKeepsItsCrop)
{
    auto& e = *editor;
    const auto oldFolder = root().getChildFile ("Music/Old Kit");
    const auto newFolder = root().getChildFile ("Music/New Kit");
    const int slots[] = { 5, 6, 7 };
    // The middle file is 40 s long and is loaded with a crop starting at 2 s, so that the crop can
    // be followed through the move; the others have none.
    const juce::File files[] = { writeWav (oldFolder.getChildFile ("x.wav"), 0.2),
                                 writeWav (oldFolder.getChildFile ("y.wav"), 40.0, 8000.0),
                                 writeWav (oldFolder.getChildFile ("z.wav"), 0.2) };
    for (int i = 0; i < 3; ++i)
        proc().requestSlotLoad (slots[i], SampleRef::fromFile (files[i], libraryFolder(), i == 1 ? 2.0 : -1.0), true);
    settle();
    for (int slot : slots)
        ASSERT_EQ (proc().getSlotStatus (slot), 2) << slot;

    // The folder is given a new name; reloaded, all three are missing.
    ASSERT_TRUE (oldFolder.moveFileTo (newFolder));
    // The references still hold the old paths, so the same requests now end in status 3.
    for (int i = 0; i < 3; ++i)
        proc().requestSlotLoad (slots[i], SampleRef::fromFile (files[i], libraryFolder(), i == 1 ? 2.0 : -1.0), true);
    settle();
    for (int slot : slots)
        ASSERT_EQ (proc().getSlotStatus (slot), 3) << slot;

    e.selectTrack (6);
    e.updateSampleStatus();
    ASSERT_TRUE (e.sampleEditor.statusShown);
    zbgui::click (e.sampleEditor, { 100.0f, 40.0f });
    ASSERT_EQ (chooserLaunches, 1);
    EXPECT_EQ (e.chooserTitle, "Where is y.wav?");
    EXPECT_EQ (chooserFlags, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);
    EXPECT_EQ (e.relocation.track, 6);
    EXPECT_DOUBLE_EQ (e.relocation.source.cropStart, 2.0);
    ASSERT_NE (e.fileChooser, nullptr);

    // Cancelled: nothing happens.
    const int loads = requestCount (6);
    // The chooser finishes with no file picked, which must not start a load.
    chooserDone (*e.fileChooser);
    EXPECT_EQ (requestCount (6), loads);

    // Found: the track keeps its crop, the history learns the move, the others are tried again.
    setParameter ("trimStart6", 0.25f);
    // Takes the place of a pick in the dialog and passes the relocation that was remembered when
    // it opened. That record carries the crop start, which the new path alone could not supply.
    e.relocateChosenFile (newFolder.getChildFile ("y.wav"), e.relocation);
    const auto found = proc().getSlotSource (6);
    EXPECT_EQ (found.path, newFolder.getChildFile ("y.wav").getFullPathName());
    EXPECT_DOUBLE_EQ (found.cropStart, 2.0);
    EXPECT_FLOAT_EQ (parameter ("trimStart6"), 0.25f);   // trims stay
    EXPECT_FALSE (e.pendingNewSound[6]);                 // no follow-up marks
    // Slots 5 and 7 are loading again although no file was picked for them: the new folder is
    // enough to look for their names.
    for (int slot : { 5, 7 })
        EXPECT_EQ (proc().getSlotStatus (slot), 1) << slot;
    const auto library = loadSampleLibrary();
    ASSERT_FALSE (library.moves.isEmpty());
    // The move is recorded for the folder and not for the single file, so it can serve its other
    // samples too.
    EXPECT_TRUE (library.moves[0].to.endsWith ("New Kit"));

    settle();
    for (int slot : slots)
        EXPECT_EQ (proc().getSlotStatus (slot), 2) << slot;
    EXPECT_DOUBLE_EQ (proc().getSlotSource (6).cropStart, 2.0);
    e.updateSampleStatus();
    EXPECT_FALSE (e.sampleEditor.statusShown);
}

TEST_F (EditorSampleStatus, TheSynthPageDimsTheControlsLeftBesideIt)
{
    auto& e = *editor;
    // 2 stands for an open page and -1 for none. Running -1 second shows that the dimming is also
    // undone.
    for (int open : { 2, -1 })
    {
        SCOPED_TRACE (open);
        e.synthPage.pageSlot = open;
        e.dimUnderSynthPage();
        for (auto* c : { static_cast<juce::Component*> (&e.modeSquares), static_cast<juce::Component*> (&e.envToggle) })
        {
            // Full opacity is 255, so 89 is about 0.35. Dimmed controls must refuse clicks as
            // well, which getInterceptsMouseClicks reports through its two reference arguments.
            EXPECT_FLOAT_EQ (c->getAlpha(), open >= 0 ? 89.0f / 255.0f : 1.0f);
            bool self = false, children = false;
            c->getInterceptsMouseClicks (self, children);
            EXPECT_EQ (self, open < 0);
        }
    }
}
