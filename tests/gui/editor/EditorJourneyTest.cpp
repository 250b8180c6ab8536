/*
 * Plays chains of user actions on the real editor and compares the processor's state (patterns,
 * step locks, slot sources, slice markers) with what the widgets show. Two fixtures supply the
 * window: one works through knobs, clicks and keys, the other adds sound files written during the
 * test. Time moves by hand: ticks advances a manual clock and runs the editor's timer and frame
 * code. Sounds arrive from a loader with its own lock, so tests wait for the buffer, the source or
 * the idle event before they go on. An edit that must be undone separately is marked with
 * userActed and followed by ticks before the next action.
 */
#include "gui/editor/EditorKnobsFixture.h"
#include "gui/editor/IntakeFixture.h"
#include "support/ProcessorRunner.h"

// Journeys through the real window that cross its areas: what one area leaves behind (a step
// selection, detached knobs, a waiting crop, an open page) must be what the next one finds.

namespace
{
using KP = juce::KeyPress;
using MK = juce::ModifierKeys;

class EditorJourney : public zbknobs::EditorKnobsFixture
{
protected:
    // Returns what the editor's keyPressed returns: true when the window used the key. The text
    // character is 0, so the key code and modifiers alone have to identify the key.
    bool press (int code, int mods = 0) { return e().keyPressed (KP (code, MK (mods), 0)); }
    /** Synthetic events skip the desktop's mouse listener that marks the user's input. */
    void userActed() { e().lastInputMs = clock.nowMs(); }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The clock moves first, so the timer and the frame both see the new time. ticks (12)
            // moves it by 12 x 0.033 = 0.396 in all.
            clock.advance (0.033);
            e().timerCallback();
            e().updateFrame();
        }
    }
};

/** The same window with generated sound files and the file dialog behind a seam. */
class EditorSoundJourney : public zbgui::IntakeFixture
{
protected:
    ZembritEditor& e() { return *editor; }
    /** A two-second loop of eight clicks. */
    juce::File writeLoop()
    {
        // Clicks start at 0, 0.25, 0.5 and so on up to 1.75 seconds, which makes eight. Each lasts
        // 4 ms and falls from 0.9 to about 0.04 (0.9 x e^-3.2), with silence up to the next one,
        // so the onsets are sharp.
        return writeWav (root().getChildFile ("In/loop.wav"), 2.0, 48000.0, [] (double t) {
            const double phase = std::fmod (t, 0.25);
            return phase < 0.004 ? 0.9f * (float) std::exp (-phase * 800.0) : 0.0f;
        });
    }
    // Called after an edit and before ticks, so that the frames which follow see recent input.
    void userActed() { e().lastInputMs = clock.nowMs(); }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.advance (0.033);
            e().timerCallback();
            e().updateFrame();
        }
    }
};
} // namespace

// Two edits on two tracks must come back one undo at a time. Each is marked as input and given
// twelve ticks before the next action; if they merged into one change, the first undo would also
// take back the lock on track 0.
TEST_F (EditorJourney, SelectionThenTrackSwitchThenUndo)
{
    auto& p = proc();
    e().instrumentTabs.onSelect (0);
    p.setSelectedPattern ((1u << 2) | (1u << 5));
    ticks (12);

    clickStripStep (2);
    // Shift extends the selection from step 2 through step 5, so the inactive steps 3 and 4 are
    // selected as well.
    clickStripStep (5, MK::shiftModifier);
    ASSERT_EQ (e().selectedSteps, (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5));
    // While steps are selected the knob writes level locks to them and not the track's parameter,
    // which is why the check reads the lock of step 2.
    dragKnobTo (e().levelKnob, -10.0);
    userActed();
    EXPECT_NEAR (lock (StepLockKind::level, 0, 2), -10.0f, 0.05f);
    ticks (12);

    ASSERT_TRUE (press (KP::rightKey, MK::ctrlModifier));
    // The slot is read back and not assumed to be 1, because the keys follow the order of the
    // tabs, which differs from the slot numbers.
    const int other = p.selectedSlot();
    ASSERT_NE (other, 0);
    EXPECT_EQ (e().selectedSteps, 0u);
    // The editor and the grid each hold a selection mask, and a switch that cleared just one would
    // leave marks for steps of the other track.
    EXPECT_EQ (e().stepGrid.getSelectedSteps(), 0u);
    EXPECT_EQ (e().stepGrid.getLockedSteps(), 0u) << "the new track has no locks";
    ASSERT_NE (e().levelAttachment, nullptr) << "knobs bound again on the new track";
    dragKnobTo (e().levelKnob, -6.0);
    userActed();
    EXPECT_NEAR (parameter ("level" + juce::String (other)), -6.0f, 0.05f);
    ticks (12);

    // The first undo takes back the new track's edit and stays on it.
    ASSERT_TRUE (press ('Z', MK::ctrlModifier));
    ticks (1);
    EXPECT_EQ (p.selectedSlot(), other);
    // -4 is the level the track had before the drag to -6.
    EXPECT_NEAR (parameter ("level" + juce::String (other)), -4.0f, 0.05f);
    EXPECT_EQ (e().instrumentTabs.currentSlot, other);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), p.activeSteps[(size_t) other].load());

    // The second takes back the lock: the first track shows again, its marks gone with it,
    // and its knobs are the track's, not a selection's.
    ASSERT_TRUE (press ('Z', MK::ctrlModifier));
    ticks (1);
    ASSERT_EQ (p.selectedSlot(), 0);
    EXPECT_EQ (e().instrumentTabs.currentSlot, 0);
    EXPECT_TRUE (zbknobs::isNoLock (lock (StepLockKind::level, 0, 2)));
    EXPECT_EQ (e().stepGrid.getLockedSteps(), 0u);
    // The pattern was set before the lock, so the second undo must stop short of it and leave
    // steps 2 and 5 active.
    EXPECT_EQ (e().stepGrid.getActiveSteps(), (1u << 2) | (1u << 5));
    EXPECT_EQ (e().selectedSteps, 0u);
    ASSERT_NE (e().levelAttachment, nullptr);
    // A selection left over from the undo would send this drag into step locks, and level0 would
    // not move.
    dragKnobTo (e().levelKnob, -3.0);
    EXPECT_NEAR (parameter ("level0"), -3.0f, 0.05f);
}

// The page replaces the track's sound while a design is tried out, so cancelling has to restore
// the whole source, crop start included. With the path alone restored, the track would play from
// the start of the file.
TEST_F (EditorSoundJourney, ACroppedSoundComesBackWhenTheSynthesizePageIsCancelled)
{
    e().selectTrack (userSlot);
    // 80 seconds is longer than the thirty-second crop, so the drop waits for a choice. The low
    // rate keeps the file at 640,000 samples per channel, where 48 kHz would need 3,840,000.
    const auto longFile = writeWav (root().getChildFile ("In/jam 80.wav"), 80.0, 8000.0);
    e().filesDropped ({ longFile.getFullPathName() }, 0, 0);
    ASSERT_EQ (e().cropFile, longFile.getFullPathName());
    // The overlay's start is set and its callback is then called with the same value, so that
    // overlay and editor agree on 20 seconds before Return confirms the crop.
    e().cropOverlay.startSeconds = 20.0;
    e().cropOverlay.onStartChange (20.0);
    ASSERT_TRUE (zbgui::key (e().cropOverlay, juce::KeyPress (juce::KeyPress::returnKey)));
    const auto cropped = proc().getSlotSource (userSlot);
    ASSERT_EQ (cropped.path, longFile.getFullPathName());
    ASSERT_DOUBLE_EQ (cropped.cropStart, 20.0);
    ticks (3);

    e().openSynthPage();
    e().synthPage.onMake (false);
    // A source with recipe text came from the synthesize page. Without this check the test could
    // pass with the file never having been replaced.
    ASSERT_TRUE (proc().getSlotSource (userSlot).recipeText.isNotEmpty());
    e().synthPage.onCancel();
    ticks (3);

    const auto back = proc().getSlotSource (userSlot);
    EXPECT_EQ (back.path, longFile.getFullPathName());
    EXPECT_DOUBLE_EQ (back.cropStart, 20.0) << "the same thirty seconds, not the file's start";
    // Comparing the whole source also covers the fields that the two checks above leave out.
    EXPECT_EQ (back, cropped);
}

// Builds a track whose state cannot be derived again from its sound: a marker moved by hand, a
// random pattern, pasted steps and a level lock. It is saved, wiped by init, covered by another
// sound and loaded again, and the snapshots from before and after must match exactly.
TEST_F (EditorSoundJourney, ASlicedTrackGoesThroughSaveInitAndLoadWhole)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    const auto loop = writeLoop();
    e().filesDropped ({ loop.getFullPathName() }, 0, 0);
    // Two waits are needed: the first lets the buffer reach the slot, the second lets the loader
    // finish its remaining work. Each failed wait ends the test, as the steps below need the
    // sound.
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotBuffer (userSlot) != nullptr; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (2);

    e().slicePrompt.onSliceConfirm (userSlot);
    auto& sl = p.slotSlices[(size_t) userSlot];
    // The marker at index 2 is moved next, so it has to exist and should not be the last one.
    ASSERT_GE (sl.count.load(), 4);
    // A marker moved by hand.
    sl.positions[2].exchange (sl.positions[2].load() + 0.02f);
    // The order counts: first the new position, then the flag that marks the slices as
    // hand-placed, then the call that tells the editor. slicesEdited would otherwise run on the
    // old state.
    sl.edited.exchange (true);
    e().slicesEdited();
    e().randomisePattern();

    // Copy the first four steps over steps 8..11, then lock their level.
    zbgui::click (e().stepGrid, { e().stepGrid.colX (0) + 2.0f, 24.0f });
    zbgui::click (e().stepGrid, { e().stepGrid.colX (3) + 2.0f, 24.0f }, MK::shiftModifier);
    ASSERT_TRUE (e().keyPressed (KP ('C', MK (MK::ctrlModifier), 0)));
    zbgui::click (e().stepGrid, { e().stepGrid.colX (8) + 2.0f, 24.0f });
    ASSERT_TRUE (e().keyPressed (KP ('V', MK (MK::ctrlModifier), 0)));
    // The paste leaves step 8 alone selected, so the drag that follows sets the level lock there.
    // Its exact value does not matter, only that there is one, which is checked once the snapshot
    // is taken.
    ASSERT_EQ (e().selectedSteps, 1u << 8);
    const auto centre = e().levelKnob.getLocalBounds().toFloat().getCentre();
    zbgui::drag (e().levelKnob, centre, centre.translated (0.0f, 30.0f), 6);
    e().leaveStepSelection();
    ticks (2);

    // The part of the track that has to survive the round trip. A NaN in slice or level stands for
    // a step without that lock.
    struct Kept
    {
        juce::uint32 active = 0;
        std::array<float, 32> slice {}, level {};
        std::vector<float> starts;
    };
    // Reads the live state of the processor on each call, so the same lambda serves before the
    // save and after the load.
    auto take = [&] {
        Kept k;
        k.active = p.activeSteps[(size_t) userSlot].load();
        for (int s = 0; s < 32; ++s)
        {
            k.slice[(size_t) s] = p.getStepLock (StepLockKind::slice, userSlot, s);
            k.level[(size_t) s] = p.getStepLock (StepLockKind::level, userSlot, s);
        }
        for (int i = 0; i < sl.count.load(); ++i)
            k.starts.push_back (sl.positions[i].load());
        return k;
    };
    // NaN never equals itself, so two missing locks need their own test. Other values must match
    // exactly, with no tolerance for rounding in the saved preset.
    auto same = [] (float a, float b) { return (std::isnan (a) && std::isnan (b)) || a == b; };
    const auto before = take();
    // With an empty pattern or no lock on step 8, the comparison at the end would hold without
    // proving anything.
    ASSERT_NE (before.active, 0u);
    ASSERT_FALSE (std::isnan (before.level[8]));

    const auto file = root().getChildFile ("Documents/Zembrit Presets/Loop.zembrit");
    e().savePresetToChosenFile (file);
    ASSERT_TRUE (file.existsAsFile());
    e().initPreset();
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (4);
    // Once the track is empty, whatever is found after the load can come only from the preset.
    ASSERT_TRUE (p.getSlotSource (userSlot).isEmpty());
    // Another sound plays on the track while the preset's own loads.
    const auto other = writeWav (root().getChildFile ("In/other.wav"), 1.0, 48000.0);
    // The empty track takes the drop at once. Over an existing sound the editor would first ask
    // whether to replace it.
    e().filesDropped ({ other.getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotBuffer (userSlot) != nullptr; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (4);

    {
        // Frames while the loop still loads: holding the loader's lock from before the load
        // keeps it from landing (the lock lets this thread in again for the load's requests).
        const juce::ScopedLock holdLoader (p.loaderLock);
        e().loadPresetFromFile (file);
        // The slot status is 1 while a load is pending and 2 once the sound has arrived. The 1
        // proves that the next two ticks really run in between.
        ASSERT_EQ (p.getSlotStatus (userSlot), 1);
        // These frames see the preset's pattern and markers while the other sound is still in the
        // slot. They must not cut or map the slices again from that sound.
        ticks (2);
    }
    // The lock was released at the end of the block above, so only now can the load finish.
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotStatus (userSlot) == 2; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ASSERT_EQ (p.getSlotSource (userSlot).path, loop.getFullPathName());
    ticks (4);

    const auto after = take();
    EXPECT_EQ (after.active, before.active);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), before.active);
    for (int s = 0; s < 32; ++s)
    {
        SCOPED_TRACE (s);
        EXPECT_TRUE (same (after.slice[(size_t) s], before.slice[(size_t) s])) << after.slice[(size_t) s] << " " << before.slice[(size_t) s];
        EXPECT_TRUE (same (after.level[(size_t) s], before.level[(size_t) s]));
    }
    // Comparing the vectors checks the number of slices as well as each position.
    EXPECT_EQ (after.starts, before.starts) << "the hand-moved marker stays";
    EXPECT_TRUE (sl.edited.load());
    EXPECT_NE (e().stepGrid.getLockedSteps() & (1u << 8), 0u);
}

// Holds a knob through several steps in RECORD and checks that locks appear for that time only,
// then that playing the pad disturbs neither them nor the knob. All 32 steps are active, so every
// step that passes could take a lock.
TEST_F (EditorJourney, RecordingAKnobWhilePlayingThenAuditioning)
{
    auto& p = proc();
    // The sound is published straight into slot 0, so this test needs no file and no wait for the
    // loader.
    zbtest::publishLoadedBuffer (p, 0, zbtest::constantBuffer (4800));
    e().instrumentTabs.onSelect (0);
    p.setSelectedPattern (0xffffffffu);
    zbtest::ProcessorRunner runner (p);
    // At 120 BPM a beat lasts 0.5 s and a sixteenth a quarter of that, 0.125 s, which gives 0.125
    // x 48000 = 6000 samples.
    runner.playHead.bpm = 120.0;   // a step is 6000 samples at 48 kHz
    // Audio is rendered first and the window ticks once afterwards, so the editor sees the step
    // that the processor has just reached.
    auto play = [&] (int samples) {
        runner.render (samples, 500);
        ticks (1);
    };
    // Starts 500 samples into the pattern. Each later call of 6000 then ends inside a step and not
    // on the border between two.
    play (500);

    clickButton (e().recordButton);
    ASSERT_TRUE (e().recordOn);
    holdKnobAt (e().levelKnob, -12.0);
    for (int i = 0; i < 4; ++i)
        play (6000);   // four steps go by under the held knob
    releaseKnob (e().levelKnob);
    int recorded = 0;
    for (int s = 0; s < 32; ++s)
        recorded += std::isnan (lock (StepLockKind::level, 0, s)) ? 0 : 1;
    // Four steps pass under the knob, but three are enough here, because a step at the edge of the
    // hold may not count.
    EXPECT_GE (recorded, 3);
    EXPECT_NE (e().stepGrid.getLockedSteps(), 0u);

    // Let go: the steps that follow keep their own level.
    const int after = p.playingSteps[0].load();
    for (int i = 0; i < 3; ++i)
        play (6000);
    for (int s = after + 1; s < after + 4; ++s)
        EXPECT_TRUE (zbknobs::isNoLock (lock (StepLockKind::level, 0, s % 32))) << s;

    // The pad plays the track and leaves RECORD, the knobs and the locks as they were.
    const auto centre = e().auditionPad.getLocalBounds().toFloat().getCentre();
    zbgui::mouseDown (e().auditionPad, centre);
    EXPECT_EQ (p.hitRequest.load(), 0);
    play (6000);
    zbgui::mouseUp (e().auditionPad, centre, centre);
    play (6000);
    // RECORD is kept twice, in the window and in the processor, and the pad must change neither.
    EXPECT_TRUE (e().recordOn);
    EXPECT_TRUE (p.recordEnabled.load());
    int recordedLater = 0;
    for (int s = 0; s < 32; ++s)
        recordedLater += std::isnan (lock (StepLockKind::level, 0, s)) ? 0 : 1;
    // An equal count after two more steps of playback shows that the pad neither added nor cleared
    // level locks while RECORD was on.
    EXPECT_EQ (recordedLater, recorded);
    EXPECT_NE (e().levelAttachment, nullptr);
    dragKnobTo (e().levelKnob, -3.0);
    EXPECT_NEAR (parameter ("level0"), -3.0f, 0.05f);
}

// Delete has to act on the steps whichever page is open. Each round lays down the pattern and
// locks again, because the round before deleted them.
TEST_F (EditorJourney, DeleteClearsTheSelectedStepsOnEveryPage)
{
    auto& p = proc();
    e().instrumentTabs.onSelect (0);
    for (int page : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (page);
        p.setSelectedPattern ((1u << 3) | (1u << 5) | (1u << 9));
        // Three kinds of lock are used: a level lock on step 3, and on step 5 an EQ lock and a
        // feedback lock. The grid marks both steps, so each kind has to be removed before the
        // marks can go.
        p.setStepLock (StepLockKind::level, 0, 3, -9.0f);
        p.eqStepLocks[0][zembrit::eqLockHp][5] = 300.0f;
        p.setFeedbackLock (5, 0.7f);
        ticks (2);
        ASSERT_EQ (e().stepGrid.getLockedSteps(), (1u << 3) | (1u << 5));

        clickStripStep (3);
        clickStripStep (5, MK::shiftModifier);
        e().setPageMode (page);
        ticks (12);
        ASSERT_EQ (e().pageMode, page);
        // Steps 3, 4 and 5 give 8 + 16 + 32 = 56, which is 0x38. Step 9 lies outside and must
        // survive the delete.
        ASSERT_EQ (e().selectedSteps, 0x38u);
        ASSERT_TRUE (press (KP::deleteKey));
        ticks (2);

        EXPECT_EQ (p.activeSteps[0].load(), 1u << 9);
        EXPECT_EQ (e().stepGrid.getActiveSteps(), 1u << 9);
        EXPECT_EQ (e().stepGrid.getLockedSteps(), 0u);
        EXPECT_EQ (e().selectedSteps, 0u);
        EXPECT_EQ (e().stepGrid.getSelectedSteps(), 0u);
        EXPECT_FALSE (e().cycleBox.isVisible());
        EXPECT_EQ (e().pageMode, page) << "the page stays open";
        EXPECT_NE (e().levelAttachment, nullptr);
        // The box must show the master parameter again and not the 0.7 that was locked on step 5.
        EXPECT_FLOAT_EQ (e().masterBox.getFeedbackValue(), readParameter (home.parameters(), "masterFdbk"));
        for (auto& dot : e().lockDots)
            EXPECT_FALSE (dot.isVisible()) << dot.getName();
        e().setPageMode (0);
        ticks (12);
    }
}

// A load or an init while the synthesize page is open replaces the sound under it. The page must
// then close and forget the sound it would have restored, or a later cancel would overwrite the
// loaded state.
TEST_F (EditorSoundJourney, APresetLoadedOverTheSynthesizePageKeepsItsSounds)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    const auto presetSound = writeWav (root().getChildFile ("In/preset hit.wav"), 0.5, 48000.0);
    const auto before = writeWav (root().getChildFile ("In/before.wav"), 0.5, 48000.0);
    e().filesDropped ({ presetSound.getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotSource (userSlot).path == presetSound.getFullPathName(); }));
    const auto file = root().getChildFile ("Documents/Zembrit Presets/Hit.zembrit");
    e().savePresetToChosenFile (file);
    ASSERT_TRUE (file.existsAsFile());

    // The request goes straight to the processor, so the track holds a sound that differs from the
    // preset's without the replace question coming up.
    p.requestSlotLoad (userSlot, SampleRef::fromFile (before, {}, -1.0), true);
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (2);
    e().openSynthPage();
    e().synthPage.onMake (false);
    ASSERT_TRUE (p.getSlotSource (userSlot).recipeText.isNotEmpty());

    // The two lambdas have different types, so each is wrapped in std::function to let one list
    // hold both.
    for (auto load : { std::function<void()> ([&] { e().loadPresetFromFile (file); }),
                       std::function<void()> ([&] { e().initPreset(); }) })
    {
        load();
        // Read before the ticks, so that a source put back by the frames or by the cancel shows up
        // as a difference.
        const auto loaded = p.getSlotSource (userSlot);
        ticks (2);
        // Whatever closes the page now, the state just loaded is not taken back.
        if (e().synthPage.pageSlot >= 0)
            e().synthPage.onCancel();
        EXPECT_EQ (p.getSlotSource (userSlot), loaded) << loaded.path;
        EXPECT_LT (e().synthPage.pageSlot, 0) << "the page belongs to the sound the load replaced";
        e().openSynthPage();
        e().synthPage.onMake (false);
    }
}

TEST_F (EditorJourney, APromptStaysOverTheSampleViewAtEveryWidth)
{
    // The height follows from the width by integer division: 800 x 520 / 600 gives 693, and width
    // 400 gives 346.
    e().setSize (800, 800 * 520 / 600);
    ticks (2);
    e().modeSquares.onSliceToggle (true);
    ASSERT_EQ (e().slicePrompt.kind, 1);
    ASSERT_TRUE (e().slicePrompt.isVisible());
    const auto designBounds = e().slicePrompt.getBounds();
    // Shrinks the window, enlarges it and returns to the starting width, so an error that adds up
    // with each resize would show as well.
    for (int width : { 400, 1000, 800 })
    {
        SCOPED_TRACE (width);
        e().setSize (width, width * 520 / 600);
        ticks (3);
        EXPECT_TRUE (e().slicePrompt.isVisible());
        EXPECT_EQ (e().slicePrompt.kind, 1);
        EXPECT_EQ (e().slicePrompt.getBounds(), designBounds) << "the surface scales, the prompt keeps its place";
        // The intersection equals the prompt's own bounds only when the prompt lies entirely
        // inside the sample view.
        EXPECT_EQ (e().sampleEditor.getBounds().getIntersection (e().slicePrompt.getBounds()), e().slicePrompt.getBounds());
        // Converts from the scaled surface to the window's own coordinates. The unscaled bounds
        // stay the same at each width and could not show a prompt that is cut off.
        const auto onScreen = e().getLocalArea (&e().content, e().slicePrompt.getBounds());
        EXPECT_TRUE (e().getLocalBounds().contains (onScreen));
        EXPECT_EQ ((int) proc().parameterTree.state.getProperty ("editorWidth"), width);
    }
    // The prompt still answers: its confirmation enters slice mode on the track it asked about.
    ASSERT_EQ (e().slicePrompt.slot, proc().selectedSlot());
    e().slicePrompt.onSliceConfirm (e().slicePrompt.slot);
    EXPECT_TRUE (e().isSliceMode (proc().selectedSlot()));
}

// Undo must bring back the old sound together with its hand-placed markers. Both the new sound and
// the reload pass through the slicing code, which could put detected positions in their place.
TEST_F (EditorSoundJourney, UndoingANewSoundBringsBackTheHandPlacedSlicesOfTheOldOne)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    const auto loop = writeLoop();
    e().filesDropped ({ loop.getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotBuffer (userSlot) != nullptr; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (2);
    e().slicePrompt.onSliceConfirm (userSlot);
    auto& sl = p.slotSlices[(size_t) userSlot];
    sl.positions[2].exchange (sl.positions[2].load() + 0.02f);
    sl.edited.exchange (true);
    e().slicesEdited();
    std::vector<float> handPlaced;
    for (int i = 0; i < sl.count.load(); ++i)
        handPlaced.push_back (sl.positions[i].load());
    // Closes the marker edit as a change of its own, so that the single undo below takes back just
    // the new sound.
    userActed();
    ticks (12);

    // Another sound replaces it, through the replace question; it is sliced anew.
    const auto other = writeWav (root().getChildFile ("In/other.wav"), 1.0, 48000.0, [] (double t) {
        return std::fmod (t, 0.5) < 0.004 ? 0.9f : 0.0f;
    });
    e().filesDropped ({ other.getFullPathName() }, 0, 0);
    ASSERT_EQ (e().slicePrompt.kind, 4);
    e().slicePrompt.onFilesConfirm (userSlot);
    // Neither condition is enough alone: the status is already 2 for the old sound, and the path
    // changes before the new audio has arrived.
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotStatus (userSlot) == 2 && p.getSlotSource (userSlot).path == other.getFullPathName(); }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    userActed();
    ticks (12);
    // The new sound clears the flag, so finding it set at the end proves that undo restored it.
    ASSERT_FALSE (sl.edited.load());

    {
        // Frames while the old sound loads again: the loader waits on its lock until they ran.
        const juce::ScopedLock holdLoader (p.loaderLock);
        ASSERT_TRUE (e().keyPressed (KP ('Z', MK (MK::ctrlModifier), 0)));
        // The source goes back at once, while the audio still waits for the lock. The two ticks
        // therefore run with the old sound's path and the new sound's audio.
        ASSERT_EQ (p.getSlotSource (userSlot).path, loop.getFullPathName());
        ticks (2);
    }
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotStatus (userSlot) == 2; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (4);

    std::vector<float> back;
    for (int i = 0; i < sl.count.load(); ++i)
        back.push_back (sl.positions[i].load());
    EXPECT_EQ (back, handPlaced);
    EXPECT_TRUE (sl.edited.load());
}

TEST_F (EditorJourney, ATrackChosenByTheHostBringsItsKnobsPatternAndMarks)
{
    auto& p = proc();
    e().instrumentTabs.onSelect (0);
    // Track 5 is prepared while track 0 is on screen: steps 0 to 3 and 8 to 11 are active and step
    // 2 has a level lock. The window should show this only after the host's change.
    p.activeSteps[5] = 0x0f0fu;
    p.setStepLock (StepLockKind::level, 5, 2, -8.0f);
    clickStripStep (1);
    ticks (2);

    setParameter ("instrumentType", 5.0f);
    ticks (2);
    ASSERT_EQ (p.selectedSlot(), 5);
    EXPECT_EQ (e().instrumentTabs.currentSlot, 5);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), 0x0f0fu);
    EXPECT_EQ (e().stepGrid.getLockedSteps(), 1u << 2);
    EXPECT_EQ (e().selectedSteps, 0u) << "the selection belonged to the other track";
    dragKnobTo (e().levelKnob, -5.0);
    EXPECT_NEAR (parameter ("level5"), -5.0f, 0.05f);
    // The old track's level is untouched, so the knob really moved over to track 5.
    EXPECT_NEAR (parameter ("level0"), -4.0f, 0.05f);
}

TEST_F (EditorSoundJourney, PastedSliceStepsStayWhenAMarkerMoves)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    e().filesDropped ({ writeLoop().getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotBuffer (userSlot) != nullptr; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (2);
    e().slicePrompt.onSliceConfirm (userSlot);
    // The pattern as slicing laid it out. A moved marker may lay it out again only as long as the
    // user has not changed it.
    const auto mapped = p.activeSteps[(size_t) userSlot].load();

    // Step 2's slice over step 1 by copy and paste: the pattern is the user's now.
    auto strip = [&] (int step) { zbgui::click (e().stepGrid, { e().stepGrid.colX (step) + 2.0f, 24.0f }); };
    strip (2);
    ASSERT_TRUE (e().keyPressed (KP ('C', MK (MK::ctrlModifier), 0)));
    strip (1);
    ASSERT_TRUE (e().keyPressed (KP ('V', MK (MK::ctrlModifier), 0)));
    const auto pasted = p.activeSteps[(size_t) userSlot].load();
    // Shows that the paste altered the pattern. If it had not, the final check could not tell a
    // kept pattern from one mapped again.
    ASSERT_NE (pasted, mapped);
    const float slice = p.getStepLock (StepLockKind::slice, userSlot, 1);
    // NaN would fail this comparison, so it also proves that step 1 now holds a slice lock.
    ASSERT_EQ (slice, p.getStepLock (StepLockKind::slice, userSlot, 2));
    e().leaveStepSelection();

    auto& sl = p.slotSlices[(size_t) userSlot];
    sl.positions[3].exchange (sl.positions[3].load() + 0.01f);
    sl.edited.exchange (true);
    e().slicesEdited();
    ticks (2);
    EXPECT_EQ (p.activeSteps[(size_t) userSlot].load(), pasted);
    EXPECT_EQ (p.getStepLock (StepLockKind::slice, userSlot, 1), slice);
}

TEST_F (EditorJourney, LockDotsFollowTheShownTrackAcrossPages)
{
    auto& p = proc();
    e().instrumentTabs.onSelect (0);
    p.setSelectedPattern (0xffu);
    p.setStepLock (StepLockKind::level, 0, 2, -9.0f);
    p.setStepLock (StepLockKind::delay, 0, 3, 0.5f);
    // Joins the index of each visible dot into one string, so that sets of dots can be compared
    // and an empty string means none.
    auto shown = [&] {
        juce::StringArray names;
        for (auto& dot : e().lockDots)
            if (dot.isVisible())
                names.add (juce::String (dot.index));
        return names.joinIntoString (" ");
    };
    for (int page : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (page);
        e().setPageMode (page);
        ticks (20);
        const auto here = shown();
        EXPECT_TRUE (here.isNotEmpty()) << "the level lock shows its dot";
        ASSERT_TRUE (press (KP::rightKey, MK::ctrlModifier));
        ticks (20);
        EXPECT_EQ (shown(), "") << "a track without locks shows none";
        // Left undoes the move to the right and returns to the track with the locks, whose dots
        // must be exactly those seen before.
        ASSERT_TRUE (press (KP::leftKey, MK::ctrlModifier));
        ticks (20);
        EXPECT_EQ (shown(), here);
        EXPECT_EQ (e().pageMode, page);
    }
}

TEST_F (EditorSoundJourney, UndoingSliceModeBringsTheTrackPageBack)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    e().filesDropped ({ writeLoop().getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotBuffer (userSlot) != nullptr; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    // Steps 0 and 4. The pattern is settled as a change of its own, so undoing slice mode has to
    // stop here.
    p.setSelectedPattern (0x11u);
    userActed();
    ticks (12);

    e().modeSquares.onSliceToggle (true);
    e().slicePrompt.onSliceConfirm (userSlot);
    userActed();
    ticks (12);
    ASSERT_TRUE (e().isSliceMode (userSlot));
    ASSERT_TRUE (e().looperControlsShown);
    ASSERT_TRUE (e().looperKnob.isVisible());

    ASSERT_TRUE (e().keyPressed (KP ('Z', MK (MK::ctrlModifier), 0)));
    ticks (12);
    EXPECT_FALSE (e().isSliceMode (userSlot));
    EXPECT_EQ (p.activeSteps[(size_t) userSlot].load(), 0x11u);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), 0x11u);
    EXPECT_FALSE (e().looperControlsShown);
    EXPECT_FALSE (e().looperKnob.isVisible());
    EXPECT_TRUE (e().pitchKnob.isVisible());
    EXPECT_TRUE (e().hpKnob.isVisible());
}

TEST_F (EditorSoundJourney, ASoundDroppedOverTheSynthesizePageStays)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    e().openSynthPage();
    e().synthPage.onMake (false);
    ASSERT_TRUE (p.getSlotSource (userSlot).recipeText.isNotEmpty());

    const auto hit = writeWav (root().getChildFile ("In/hit.wav"), 0.5, 48000.0);
    e().filesDropped ({ hit.getFullPathName() }, 0, 0);
    // The drop may ask before it replaces the design, so the question is answered only if it is
    // there.
    if (e().slicePrompt.kind == 4)
        e().slicePrompt.onFilesConfirm (userSlot);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotSource (userSlot).path == hit.getFullPathName(); }));
    ticks (2);
    if (e().synthPage.pageSlot >= 0)
        e().synthPage.onCancel();
    ticks (2);
    EXPECT_EQ (p.getSlotSource (userSlot).path, hit.getFullPathName()) << "CANCEL takes back the design, not the drop";

    // The same for a file picked in the sample browser.
    const auto next = writeWav (root().getChildFile ("In/hit2.wav"), 0.5, 48000.0);
    // Opened again over the dropped sound, the page would bring hit.wav back on cancel if it still
    // held on to it after the next file came in.
    e().openSynthPage();
    e().synthPage.onMake (false);
    ASSERT_TRUE (p.getSlotSource (userSlot).recipeText.isNotEmpty());
    e().loadFileIntoTrack (next, true);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotSource (userSlot).path == next.getFullPathName(); }));
    ticks (2);
    if (e().synthPage.pageSlot >= 0)
        e().synthPage.onCancel();
    ticks (2);
    EXPECT_EQ (p.getSlotSource (userSlot).path, next.getFullPathName());
}

TEST_F (EditorSoundJourney, ALoadedPresetsSlicePatternStaysWhenAMarkerMoves)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    e().filesDropped ({ writeLoop().getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotBuffer (userSlot) != nullptr; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (2);
    e().slicePrompt.onSliceConfirm (userSlot);
    e().randomisePattern();
    const auto thrown = p.activeSteps[(size_t) userSlot].load();
    const auto file = root().getChildFile ("Documents/Zembrit Presets/Groove.zembrit");
    e().savePresetToChosenFile (file);

    // RESET lays the slices out again; the preset brings the thrown pattern back.
    e().infoStrip.onSliceReset();
    // The reset must really change the pattern, or finding the thrown one after the load would
    // prove nothing.
    ASSERT_NE (p.activeSteps[(size_t) userSlot].load(), thrown);
    e().loadPresetFromFile (file);
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (4);
    ASSERT_EQ (p.activeSteps[(size_t) userSlot].load(), thrown);

    auto& sl = p.slotSlices[(size_t) userSlot];
    // Moving a marker lays the slices out afresh while the pattern still counts as automatically
    // mapped. Loading a preset has to end that state, even though the reset had just set up a
    // fresh mapping.
    sl.positions[3].exchange (sl.positions[3].load() + 0.01f);
    sl.edited.exchange (true);
    e().slicesEdited();
    ticks (2);
    EXPECT_EQ (p.activeSteps[(size_t) userSlot].load(), thrown) << "the preset's pattern is not a fresh mapping";
}

TEST_F (EditorSoundJourney, AnUndoneSlicePatternStaysWhenAMarkerMoves)
{
    auto& p = proc();
    e().selectTrack (userSlot);
    e().filesDropped ({ writeLoop().getFullPathName() }, 0, 0);
    ASSERT_TRUE (deliverUntil ([&] { return p.getSlotBuffer (userSlot) != nullptr; }));
    ASSERT_TRUE (p.loaderIdleEvent.wait (10000));
    ticks (2);
    e().slicePrompt.onSliceConfirm (userSlot);
    e().randomisePattern();
    const auto thrown = p.activeSteps[(size_t) userSlot].load();
    // Settles the thrown pattern before the reset, so that one undo takes back the reset and
    // nothing more.
    userActed();
    ticks (12);

    e().infoStrip.onSliceReset();
    userActed();
    ticks (12);
    ASSERT_NE (p.activeSteps[(size_t) userSlot].load(), thrown);
    ASSERT_TRUE (e().keyPressed (KP ('Z', MK (MK::ctrlModifier), 0)));
    ticks (2);
    ASSERT_EQ (p.activeSteps[(size_t) userSlot].load(), thrown);

    auto& sl = p.slotSlices[(size_t) userSlot];
    sl.positions[3].exchange (sl.positions[3].load() + 0.01f);
    sl.edited.exchange (true);
    // The pattern brought back by undo must count as the user's own, just as a loaded one does.
    // Otherwise this call would map the slices over it.
    e().slicesEdited();
    ticks (2);
    EXPECT_EQ (p.activeSteps[(size_t) userSlot].load(), thrown);
}
