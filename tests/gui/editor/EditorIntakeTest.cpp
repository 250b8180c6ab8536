/*
 * Drives files into an editor's tracks and checks every stage between the drop and the load
 * request. A drop first goes through the acceptance check; on an empty track it is added at once,
 * on a track with a sound it waits behind the replace question. Short files become the source
 * directly, while long ones queue for the crop overlay and become the source one by one as each
 * crop is accepted. Most tests read the outcome straight after the call. Those that reopen the
 * editor with threads have to wait for the jobs and then let messages run before a result can be
 * seen.
 */
#include "gui/editor/IntakeFixture.h"
#include "gui/support/PaintBudget.h"

#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "support/ProcessorRunner.h"

// Files reaching a track from outside the window: what the drop target accepts, the question
// before a sound is replaced, batches, the crop road for long files, and the load request that
// ends every road. Files are generated WAVs in the redirected home; drops come in through
// filesDropped, as XDND would deliver them.

using zbgui::IntakeFixture;

namespace
{
// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class EditorIntake : public IntakeFixture
{
};
} // namespace

TEST_F (EditorIntake, OnlyExistingFilesOfTheRegisteredKindsOutsideOurExportFolderAreAccepted)
{
    // The expected list comes from a manager filled with the basic formats here, so it follows
    // whatever formats this build of JUCE registers. Only the recipe pattern is added by hand, and
    // it has to come last.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    EXPECT_EQ (ZembritEditor::acceptedFileWildcards(), formats.getWildcardForAllFormats() + ";*.zbdrum");
    EXPECT_TRUE (ZembritEditor::acceptedFileWildcards().endsWith ("*.zbdrum"));

    // The export-folder paths below are built on this folder, so an empty File has to stop the
    // test here, or those rows would check nothing.
    const auto temp = zembrit::platform::temporaryFolder();
    ASSERT_NE (temp, juce::File());
    // Only a loop directly inside this folder is refused. The next files each change one
    // condition: the same file name outside the temporary folder, the same folder name one level
    // deeper, and the folder name in lower case. All three are accepted.
    const auto loops = temp.getChildFile ("Zembrit Export 2026-12-28 00.00.00");
    const auto ownLoop = writeWav (loops.getChildFile ("Zembrit KICK 120bpm.wav"), 0.5);
    const auto elsewhere = writeWav (root().getChildFile ("Copies/Zembrit KICK 120bpm.wav"), 0.5);
    const auto nested = writeWav (temp.getChildFile ("sub/Zembrit Export 2026-12-28 00.00.00/loop.wav"), 0.5);
    const auto lowerCase = writeWav (temp.getChildFile ("zembrit export 2026/loop.wav"), 0.5);
    // The upper-case extension here and the mixed-case one on the recipe are both accepted, so
    // extensions are matched without regard to case.
    const auto kick = writeWav (root().getChildFile ("In/KICK.WAV"), 0.5);
    const auto recipe = writeText (root().getChildFile ("In/x.ZbDrum"), "zbdrum 1\nkind=0\n");
    const auto text = writeText (root().getChildFile ("In/a.txt"), "notes");
    // A directory that exists and has an accepted extension: only a test for a real file can
    // refuse it.
    const auto folder = root().getChildFile ("In/folder.wav");
    folder.createDirectory();

    struct Case
    {
        juce::String path;
        bool accepted;
    } cases[] = {
        { {}, false },
        { folder.getFullPathName(), false },
        { root().getChildFile ("In/missing.wav").getFullPathName(), false },
        { "relative/KICK.WAV", false },
        { kick.getFullPathName(), true },
        { recipe.getFullPathName(), true },
        { text.getFullPathName(), false },
        { ownLoop.getFullPathName(), false },
        { elsewhere.getFullPathName(), true },
        { nested.getFullPathName(), true },
        { lowerCase.getFullPathName(), true },  // the folder's name is compared exactly
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (ZembritEditor::isAcceptedDropFile (c.path), c.accepted);
        // The drag callback gets a list holding just this path, so its answer has to agree with
        // the static check for each row.
        EXPECT_EQ (editor->isInterestedInFileDrag (juce::StringArray (c.path)), c.accepted);
    }
    // A drag is wanted exactly when one of its paths is accepted.
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ text.getFullPathName(), ownLoop.getFullPathName(), folder.getFullPathName() }));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ text.getFullPathName(), kick.getFullPathName() }));
}

TEST_F (EditorIntake, TheDropHintNamesTheSelectedTrackWhileAFileIsOverTheWindow)
{
    auto& e = *editor;
    // The slot index is not the number on screen: slot 3 is shown as "2 SNARE", so the hint must
    // use the track's label and not the index plus one.
    e.selectTrack (3);
    const auto kick = writeWav (root().getChildFile ("In/kick.wav"), 0.5);
    e.fileDragEnter ({ kick.getFullPathName() }, 10, 10);
    EXPECT_TRUE (e.sampleEditor.dropHintShown);
    EXPECT_EQ (e.sampleEditor.dropHintText, "2 SNARE");
    e.fileDragExit ({ kick.getFullPathName() });
    EXPECT_FALSE (e.sampleEditor.dropHintShown);
    EXPECT_EQ (e.sampleEditor.dropHintText, "");

    // A drop also takes the hint away.
    e.fileDragEnter ({ kick.getFullPathName() }, 10, 10);
    e.filesDropped ({ kick.getFullPathName() }, 10, 10);
    EXPECT_FALSE (e.sampleEditor.dropHintShown);
}

TEST_F (EditorIntake, ADropOnAnEmptyTrackAddsAtOnceAndLeavesTheLoadMarks)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    // These values are all moved away from what a new sound should leave, so the checks after the
    // drop can only pass if the drop really reset them: trim back to 0 and 1, sensitivity from 0.2
    // to 0.5, the body parameter to its default.
    setParameter ("trimStart6", 0.3f);
    setParameter ("trimEnd6", 0.6f);
    setParameter ("bodyAir6", 0.9f);
    proc().slotSlices[userSlot].sensitivity = 0.2f;
    // Counts are compared as a difference, so requests made before this point do not matter.
    const auto before = requestCount (userSlot);
    const auto kick = writeWav (root().getChildFile ("In/Kick Deep.wav"), 0.5);

    e.filesDropped ({ kick.getFullPathName() }, 0, 0);

    EXPECT_FALSE (e.slicePrompt.isVisible());
    EXPECT_EQ (proc().getSlotSource (userSlot).path, kick.getFullPathName());
    EXPECT_EQ (requestCount (userSlot), before + 1);
    EXPECT_TRUE (e.pendingNewSound[userSlot]);
    EXPECT_TRUE (e.pendingGateCheck[userSlot]);
    EXPECT_EQ (e.pendingChromatic[userSlot], 2);   // nothing played before: not an FM sound
    // Serial 0 stands for a slot that had no buffer when the load was requested.
    EXPECT_EQ (e.bufferAtLoadRequest[userSlot], 0u);
    EXPECT_FLOAT_EQ (proc().slotSlices[userSlot].sensitivity.load(), 0.5f);
    EXPECT_FLOAT_EQ (parameter ("trimStart6"), 0.0f);
    EXPECT_FLOAT_EQ (parameter ("trimEnd6"), 1.0f);
    EXPECT_FLOAT_EQ (parameter ("bodyAir6"), defaultOf ("bodyAir6"));
    // The button shows the file name in upper case without its extension: "Kick Deep.wav" becomes
    // "KICK DEEP".
    EXPECT_EQ (e.sampleButton.getButtonText(), "KICK DEEP");
    EXPECT_TRUE (historyHolds (userSlot, kick));
    EXPECT_EQ (e.sampleBrowser.savedLists.recents[0], kick.getFullPathName());
    EXPECT_EQ (e.sampleBrowser.currentFile, kick.getFullPathName());
    // A drop counts as user input, so it stamps the time of the last input too.
    EXPECT_GT (e.lastInputMs, 0.0);

    // The marks keep the serial of what played at the next request, never the buffer: an FM
    // sound playing then is remembered as such.
    auto fm = zbtest::constantBuffer (4800, 0.5f);
    // The flag has to be set before the buffer is published and the next load requested, because
    // that request looks at what is playing and turns the mark from 2 into 1.
    fm->realtimeFm = true;
    zbtest::publishLoadedBuffer (proc(), userSlot, fm);
    e.requestTrackLoad (proc(), userSlot, SampleRef::fromFile (kick, libraryFolder(), -1.0));
    EXPECT_EQ (e.pendingChromatic[userSlot], 1);
    EXPECT_EQ (e.bufferAtLoadRequest[userSlot], fm->serial);
    // If the editor kept a reference in its marks the count would be 3, and the replaced buffer
    // would stay alive for as long as the mark did.
    EXPECT_EQ (fm->getReferenceCount(), 2);  // the test's and the slot's
}

TEST_F (EditorIntake, ADropOnATrackWithASoundAsksFirstOnTheSamplePage)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    const auto old = writeWav (root().getChildFile ("In/old.wav"), 0.5);
    const auto fresh = writeWav (root().getChildFile ("In/new.wav"), 0.5);
    // The track is still empty here, so this drop goes in without a question and gives the cases
    // below a sound to replace.
    e.filesDropped ({ old.getFullPathName() }, 0, 0);
    ASSERT_EQ (proc().getSlotSource (userSlot).path, old.getFullPathName());

    // Resynthesis changes the wording of the warning, slicing only turns on the bars hint, and the
    // last row also starts on another page to cover the card that has to wait.
    struct Case
    {
        bool resynth, sliced;
        int page;
        const char* detail;
    } cases[] = {
        { false, false, 0, "THE CURRENT SAMPLE WILL BE DISCARDED" },
        { true, false, 0, "THE CURRENT SAMPLE AND ITS RESYNTHESIS WILL BE LOST" },
        { false, true, 1, "THE CURRENT SAMPLE WILL BE DISCARDED" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.detail);
        setParameter ("resynth6", c.resynth ? 1.0f : 0.0f);
        setParameter ("sliceMode6", c.sliced ? 1.0f : 0.0f);
        e.setPageMode (c.page);
        // Set by hand to stand for a strip that is fully open. The drop switches the page to 0 at
        // once, but the strip is still at 1, which is what keeps the card hidden in the last case.
        e.panelOpen = c.page != 0 ? 1.0f : 0.0f;
        const int loads = requestCount (userSlot);
        // The missing file is in the list on purpose: one accepted path is enough to ask, and the
        // list is kept whole for the answer, refused path included.
        const juce::StringArray drop { fresh.getFullPathName(), root().getChildFile ("In/missing.wav").getFullPathName() };

        e.filesDropped (drop, 0, 0);

        EXPECT_EQ (e.slicePrompt.kind, 4);
        EXPECT_EQ (e.slicePrompt.titleText(), "REPLACE SAMPLE?");
        EXPECT_EQ (e.slicePrompt.slot, userSlot);
        EXPECT_EQ (e.slicePrompt.detail, c.detail);
        EXPECT_EQ (e.slicePrompt.showBarsHint, c.sliced);
        EXPECT_EQ (e.droppedFiles, drop);
        EXPECT_EQ (e.pageMode, 0);
        // While the page strip still slides shut the card waits hidden.
        EXPECT_EQ (e.slicePrompt.isVisible(), c.page == 0);
        // Asking changes nothing yet: no load is requested and the old source stays until the
        // question is answered.
        EXPECT_EQ (requestCount (userSlot), loads);
        EXPECT_EQ (proc().getSlotSource (userSlot).path, old.getFullPathName());
        // Takes the question away so the next case starts without one.
        e.slicePrompt.dismiss();
    }

    // Only refused paths: nothing to ask about, nothing added.
    const int loads = requestCount (userSlot);
    e.filesDropped ({ root().getChildFile ("In/missing.wav").getFullPathName() }, 0, 0);
    EXPECT_EQ (e.slicePrompt.kind, 0);
    EXPECT_EQ (requestCount (userSlot), loads);
}

TEST_F (EditorIntake, ABatchGivesOneSourceTheRestGoToTheHistoryAndFailuresFlashTogether)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    const auto a = writeWav (root().getChildFile ("In/a.wav"), 0.3);
    const auto b = writeWav (root().getChildFile ("In/b.wav"), 0.3);
    const auto c = writeWav (root().getChildFile ("In/c.wav"), 0.3);
    // Placed before the last file, so the history check on that file also shows that the batch
    // carries on past a factory sound.
    const auto factory = writeWav (libraryFolder().getChildFile ("Factory Sounds/Kick/k9.wav"), 0.3);
    const int loads = requestCount (userSlot);

    e.addFilesToTrack ({ a.getFullPathName(), b.getFullPathName(), factory.getFullPathName(), c.getFullPathName() });

    EXPECT_EQ (proc().getSlotSource (userSlot).path, a.getFullPathName());
    // Four readable files make a single load request, for the first one; the others only enter the
    // history.
    EXPECT_EQ (requestCount (userSlot), loads + 1);
    EXPECT_TRUE (historyHolds (userSlot, a));
    EXPECT_TRUE (historyHolds (userSlot, b));
    EXPECT_TRUE (historyHolds (userSlot, c));
    EXPECT_FALSE (historyHolds (userSlot, factory));   // factory sounds are no history
    // An empty first line means nothing was flashed for a batch without failures.
    EXPECT_EQ (e.sampleEditor.flashLines[0], "");

    // Both names end in .wav, so the extension raises no objection and the files fail only when
    // their content is read.
    const auto bad1 = writeText (root().getChildFile ("In/broken one.wav"), "not audio at all, only text");
    const auto bad2 = writeText (root().getChildFile ("In/bad two.wav"), "more text, still no audio");
    e.addFilesToTrack ({ bad1.getFullPathName() });
    EXPECT_EQ (e.sampleEditor.flashLines[0], zembrit::loadtext::cantRead);
    EXPECT_EQ (e.sampleEditor.flashLines[1], zembrit::loadtext::notAudio);
    EXPECT_EQ (e.sampleEditor.flashLines[2], "BROKEN ONE");

    // The readable file sits between two broken ones. The failures are gathered into one message,
    // with their count in the first line and their names joined in the third, and the readable
    // file becomes the source although it is not first.
    e.addFilesToTrack ({ bad1.getFullPathName(), b.getFullPathName(), bad2.getFullPathName() });
    EXPECT_EQ (e.sampleEditor.flashLines[0], "2 FILES NOT ADDED");
    EXPECT_EQ (e.sampleEditor.flashLines[1], zembrit::loadtext::notAudio);
    EXPECT_EQ (e.sampleEditor.flashLines[2], "BROKEN ONE, BAD TWO");
    // The readable file of the same batch still comes in.
    EXPECT_EQ (proc().getSlotSource (userSlot).path, b.getFullPathName());
}

TEST_F (EditorIntake, LongFilesQueueOpenInTurnAndEachAcceptedCropBecomesTheSource)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    // Both are longer than the 30 second window, so they take the crop road. A file of exactly 30
    // seconds is added directly in a later test, while one of 31 seconds opens the overlay. The
    // low sample rate keeps the files small: 45 s is 360,000 samples.
    const auto first = writeWav (root().getChildFile ("In/take 45.wav"), 45.0, 8000.0);
    const auto second = writeWav (root().getChildFile ("In/take 50.wav"), 50.0, 8000.0);

    e.filesDropped ({ first.getFullPathName(), second.getFullPathName() }, 0, 0);

    // The first opens at once, read and previewed; the second waits.
    EXPECT_EQ (e.cropFile, first.getFullPathName());
    EXPECT_EQ (e.cropTrack, userSlot);
    EXPECT_EQ (e.pendingFiles, juce::StringArray (second.getFullPathName()));
    EXPECT_TRUE (e.cropOverlay.isVisible());
    EXPECT_EQ (e.cropOverlay.getParentComponent(), &e.content);
    EXPECT_EQ (e.cropOverlay.fileLabel, "TAKE 45");
    EXPECT_EQ (e.cropOverlay.trackName, "7 USER");
    EXPECT_EQ ((int) e.cropOverlay.peakMin.size(), WaveformOverview::numColumns);
    EXPECT_NEAR (e.cropOverlay.durationSeconds, 45.0, 1.0e-6);
    // Opening the overlay does not touch the track; the source is set only when the crop is
    // accepted.
    EXPECT_TRUE (proc().getSlotSource (userSlot).isEmpty());
    // The preview holds the 30 second window, not the whole 45 second file.
    EXPECT_NEAR (previewSeconds(), 30.0, 1.0e-3);

    // A drag of the box ends in a preview of the new window.
    e.cropOverlay.startSeconds = 12.0;
    // The callback is called by hand in place of a mouse drag, so the test also moves the
    // overlay's own start. The serial is taken between two moves to show that the second one
    // publishes a new preview buffer.
    e.cropOverlay.onStartChange (12.0);
    const auto firstPreview = previewSerial();
    e.cropOverlay.onStartChange (15.0);
    EXPECT_NE (previewSerial(), firstPreview);
    e.cropOverlay.startSeconds = 15.0;

    // Return accepts the crop and Escape, further down, cancels it. The start of 15.0 left in the
    // overlay comes back as the source's crop start.
    ASSERT_TRUE (zbgui::key (e.cropOverlay, juce::KeyPress (juce::KeyPress::returnKey)));
    auto source = proc().getSlotSource (userSlot);
    EXPECT_EQ (source.path, first.getFullPathName());
    EXPECT_DOUBLE_EQ (source.cropStart, 15.0);
    EXPECT_FALSE (proc().stopPreviewRequest.load());   // an accepted preview plays out
    // The second opened as the first was taken.
    EXPECT_EQ (e.cropFile, second.getFullPathName());
    EXPECT_TRUE (e.pendingFiles.isEmpty());

    e.finishCrop (true);
    source = proc().getSlotSource (userSlot);
    EXPECT_EQ (source.path, second.getFullPathName());
    // The box was not moved this time, so the start is the one the overview proposed.
    EXPECT_DOUBLE_EQ (source.cropStart, 0.0);
    EXPECT_TRUE (e.cropFile.isEmpty());
    EXPECT_FALSE (e.cropOverlay.isVisible());
    // The first take is no longer the source but stays in the track's history.
    EXPECT_TRUE (historyHolds (userSlot, first));

    // Cancelling stops the preview at the next block and keeps the source.
    e.addFilesToTrack ({ first.getFullPathName() });
    ASSERT_EQ (e.cropFile, first.getFullPathName());
    ASSERT_TRUE (zbgui::key (e.cropOverlay, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (proc().stopPreviewRequest.load());
    EXPECT_TRUE (e.cropFile.isEmpty());
    EXPECT_EQ (proc().getSlotSource (userSlot).path, second.getFullPathName());
}

TEST_F (EditorIntake, TheWindowStartsAtTheFirstLoudMomentButNoLaterThanThirtySecondsBeforeTheEnd)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    // The expected start is the smaller of the first loud moment and the length minus 30. For 100
    // s loud from 80 the limit is 70, so 70 wins; loud from 10 stays at 10; for 31 s the limit is
    // 1, which comes before 5. A silent file starts at 0.
    struct Case
    {
        double length, loudFrom, start;
    } cases[] = {
        { 100.0, 80.0, 70.0 },
        { 100.0, 10.0, 10.0 },
        { 31.0, 5.0, 1.0 },
        { 40.0, -1.0, 0.0 },   // every sample 0
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + " s loud from " + juce::String (c.loudFrom));
        // The counter gives each case a file of its own. The signal is 0 up to the loud moment and
        // 0.5 from there on; a negative moment keeps it at 0 throughout.
        const auto file = writeWav (root().getChildFile ("Long/f" + juce::String (n++) + ".wav"), c.length, 8000.0,
                                    [c] (double t) { return c.loudFrom >= 0.0 && t >= c.loudFrom ? 0.5f : 0.0f; });
        e.addFilesToTrack ({ file.getFullPathName() });
        ASSERT_EQ (e.cropFile, file.getFullPathName());
        EXPECT_NEAR (e.cropOverlay.startSeconds, c.start, 0.05);
        // Cancelling closes the overlay and leaves the track empty, so the next file opens its
        // crop at once and does not queue behind this one.
        e.finishCrop (false);
    }
}

TEST_F (EditorIntake, AnUnreadableOverviewFlashesAndOpensTheNextFile)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    const auto bad = writeText (root().getChildFile ("Long/broken take.wav"), "this is no audio");
    const auto good = writeWav (root().getChildFile ("Long/good.wav"), 40.0, 8000.0);
    // The queue is filled directly because adding the files the usual way would turn the broken
    // one away first; here it has to fail while its overview is read.
    e.pendingFiles = { bad.getFullPathName(), good.getFullPathName() };
    e.readNextPendingFile();

    EXPECT_EQ (e.sampleEditor.flashLines[0], zembrit::loadtext::cantRead);
    EXPECT_EQ (e.sampleEditor.flashLines[1], zembrit::loadtext::notAudio);
    EXPECT_EQ (e.sampleEditor.flashLines[2], "BROKEN TAKE");
    EXPECT_EQ (e.cropFile, good.getFullPathName());
    EXPECT_FALSE (e.cropOverlay.isReading());

    // An accepted crop whose check fails flashes and leaves the source.
    good.replaceWithText ("gone bad meanwhile");
    // The overview was read while the file was still good, so only the check made on accepting can
    // notice that its content has changed.
    e.finishCrop (true);
    EXPECT_EQ (e.sampleEditor.flashLines[2], "GOOD");
    EXPECT_TRUE (proc().getSlotSource (userSlot).isEmpty());
    EXPECT_TRUE (e.cropFile.isEmpty());
}

TEST_F (EditorIntake, ATrackChangeEndsTheCropWithinOneTickAndDropsTheQueue)
{
    auto& e = *editor;
    e.selectTrack (userSlot);
    const auto a = writeWav (root().getChildFile ("Long/a.wav"), 40.0, 8000.0);
    const auto b = writeWav (root().getChildFile ("Long/b.wav"), 40.0, 8000.0);
    e.addFilesToTrack ({ a.getFullPathName(), b.getFullPathName() });
    ASSERT_EQ (e.cropFile, a.getFullPathName());
    // The number has to move on when the crop ends, so the request that belonged to it is no
    // longer the current one.
    const int request = e.cropRequest;

    // The track is changed through its parameter and not through selectTrack, so the editor learns
    // of it only in the tick that follows.
    setParameter ("instrumentType", 3.0f);
    e.timerCallback();

    EXPECT_TRUE (e.cropFile.isEmpty());
    EXPECT_TRUE (e.pendingFiles.isEmpty());
    EXPECT_FALSE (e.cropOverlay.isVisible());
    EXPECT_TRUE (proc().stopPreviewRequest.load());
    EXPECT_GT (e.cropRequest, request);
    // The file must not land on the newly chosen track either.
    EXPECT_TRUE (proc().getSlotSource (3).path != a.getFullPathName());
}

//==============================================================================
// With the job runner's threads, as the window runs.

TEST_F (EditorIntake, ALateOverviewAndALateCropCheckLandNowhere)
{
    reopen (JobRunner::Mode::threads);
    // The reference is taken after the reopen, so it names the editor that runs its jobs on
    // threads.
    auto& e = *editor;
    e.selectTrack (userSlot);
    // 120 s at 48 kHz is 5,760,000 samples, long enough for the cancel below to arrive while the
    // overview is still being read.
    const auto a = writeWav (root().getChildFile ("Long/a.wav"), 120.0, 48000.0);

    // Cancelled while its overview is read: the result never arrives.
    e.addFilesToTrack ({ a.getFullPathName() });
    // Waits only until the crop has begun, not until its overview is done. The second round below
    // also waits for the reading to end, because there it is the check after accepting that has to
    // come late.
    ASSERT_TRUE (deliverUntil ([&] { return e.cropFile.isNotEmpty(); }));
    e.finishCrop (false);
    // First the worker has to finish, then the messages are given time to run. Only after both
    // does an empty overlay show that the result was dropped and not merely still on its way.
    ASSERT_TRUE (e.jobRunner().waitUntilIdle (10000));
    zbgui::dispatchMessages (50);
    EXPECT_TRUE (e.cropFile.isEmpty());
    EXPECT_FALSE (e.cropOverlay.isVisible());
    EXPECT_TRUE (e.cropOverlay.peakMin.empty());

    // Accepted, then another track chosen before the check came back: nothing lands, on
    // either track.
    e.addFilesToTrack ({ a.getFullPathName() });
    ASSERT_TRUE (deliverUntil ([&] { return e.cropFile.isNotEmpty() && ! e.cropOverlay.isReading(); }));
    // The other track may have a source of its own, so it is compared with its earlier state and
    // not with an empty one.
    const auto snareBefore = proc().getSlotSource (3);
    e.finishCrop (true);
    // No messages are dispatched between accepting and this change, so the result of the check
    // cannot be delivered before the other track is selected.
    e.selectTrack (3);
    ASSERT_TRUE (e.jobRunner().waitUntilIdle (10000));
    zbgui::dispatchMessages (50);
    // The waiting state has to end even though the result itself is thrown away.
    EXPECT_FALSE (e.cropCheckPending);
    EXPECT_TRUE (proc().getSlotSource (userSlot).isEmpty());
    EXPECT_EQ (proc().getSlotSource (3), snareBefore);
}

TEST_F (EditorIntake, ADropReturnsBeforeTheFileIsReadAndTheTickKeepsItsPace)
{
    reopen (JobRunner::Mode::threads);
    auto& e = *editor;
    e.selectTrack (userSlot);
    // At 30 s the file is not too long to be added without a crop, yet its 1,323,000 stereo frames
    // give the reader real work.
    const auto file = writeWav (root().getChildFile ("In/thirty.wav"), 30.0, 44100.0, {}, 2);

    const double t0 = juce::Time::getMillisecondCounterHiRes();
    e.filesDropped ({ file.getFullPathName() }, 0, 0);
    const double dropMs = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_LT (dropMs, 50.0);
    EXPECT_TRUE (proc().getSlotSource (userSlot).isEmpty());   // not read yet

    double longestTick = 0.0;
    int ticks = 0;
    // Ticks are called directly while the job is active, so each one is timed against the running
    // read. The limit of 2000 ends the loop if the job does not.
    while (e.jobRunner().activeJobs() > 0 && ticks < 2000)
    {
        const double s = juce::Time::getMillisecondCounterHiRes();
        e.timerCallback();
        longestTick = juce::jmax (longestTick, juce::Time::getMillisecondCounterHiRes() - s);
        ++ticks;
        juce::Thread::yield();
    }
    // A sanitizer or debug build runs the tick many times slower than a user's build.
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (longestTick, (double) ZembritEditor::timerIntervalMs);
    // The source is set only once messages run, and the loop above dispatches none, so the result
    // is collected here.
    ASSERT_TRUE (deliverUntil ([&] { return ! proc().getSlotSource (userSlot).isEmpty(); }));
    EXPECT_EQ (proc().getSlotSource (userSlot).path, file.getFullPathName());
    std::cout << "[ figures ] drop returned in " << dropMs << " ms; " << ticks
              << " ticks while reading, the longest " << longestTick << " ms" << std::endl;
}

TEST_F (EditorIntake, ClosingTheWindowDuringATenMinuteOverviewStopsTheReadBetweenBlocks)
{
    reopen (JobRunner::Mode::threads);
    auto& e = *editor;
    e.selectTrack (userSlot);
    // 595 s at 48 kHz is 28,560,000 frames in two channels, so a close that waited for the whole
    // read would show clearly in the time measured.
    const auto file = writeWav (root().getChildFile ("Long/ten minutes.wav"), 595.0, 48000.0, {}, 2);
    e.pendingFiles.add (file.getFullPathName());
    e.readNextPendingFile();
    // The read must still be running, or the close below would measure nothing.
    ASSERT_GT (e.jobRunner().activeJobs(), 0);

    const double t0 = juce::Time::getMillisecondCounterHiRes();
    // This destroys the editor, so the reference taken above must not be used from here on.
    editor.reset();
    const double closeMs = juce::Time::getMillisecondCounterHiRes() - t0;
    EXPECT_LT (closeMs, 50.0);
    std::cout << "[ figures ] closed during the overview in " << closeMs << " ms" << std::endl;
}

TEST_F (EditorIntake, AWavDroppedOnAnEmptyUserTrackPlaysAtStepZero)
{
    reopen (JobRunner::Mode::threads);
    auto& e = *editor;
    e.selectTrack (userSlot);
    ASSERT_TRUE (proc().getSlotSource (userSlot).isEmpty());
    // Loud for the first 2 ms only, about 96 samples at 48 kHz, so the sound can be heard right at
    // the file's start and an onset found later would point to a delay.
    const auto file = writeWav (root().getChildFile ("In/click.wav"), 0.5, 48000.0,
                                [] (double t) { return t < 0.002 ? 0.9f : 0.0f; });

    e.filesDropped ({ file.getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return ! proc().getSlotSource (userSlot).isEmpty(); }));
    // The order matters: the source is awaited first, because until then the loader may be idle
    // simply for having nothing to do. With the source set, idle means this load is finished.
    ASSERT_TRUE (proc().loaderIdleEvent.wait (10000));
    ASSERT_EQ (proc().getSlotStatus (userSlot), 2);
    // The tick carries the slot's status to the tab and the sample page, so it has to run before
    // they are checked.
    e.timerCallback();
    EXPECT_FALSE (e.instrumentTabs.problem[userSlot]);
    EXPECT_EQ (e.sampleEditor.statusLines[0], "");

    // Bit 0 switches on step 0 for the user slot alone. The other slots get no steps, so whatever
    // is heard comes from the dropped file.
    for (int slot = 0; slot < ZembritProcessor::numSlots; ++slot)
        proc().activeSteps[slot].store (slot == userSlot ? 1u : 0u);
    zbtest::ProcessorRunner runner (proc());
    const auto out = runner.render (4096, 512);
    // Stays at -1 if both channels remain at or below 0.01, so silence fails the first check below
    // and a late start fails the second.
    int onset = -1;
    for (int i = 0; i < out.getNumSamples() && onset < 0; ++i)
        if (std::abs (out.getSample (0, i)) > 0.01f || std::abs (out.getSample (1, i)) > 0.01f)
            onset = i;
    EXPECT_GE (onset, 0);
    EXPECT_LT (onset, 64);   // step 0 starts the block at ppq 0
}
