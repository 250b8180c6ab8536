#include "engine/EngineTestHelpers.h"
#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

// Choosing a track and the track page refresh, through the real editor on a real processor:
// clicks on the tabs and the page picker, the texts that name a track, and what the refresh
// takes from buffers published into the slots.

namespace
{
using zbtest::Buffer;

class EditorTrackPage : public ::testing::Test
{
protected:
    void SetUp() override { editor = open(); }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

    std::unique_ptr<ZembritEditor> open() { return std::make_unique<ZembritEditor> (home.processor()); }
    ZembritProcessor& proc() { return home.processor(); }
    void setParameter (const juce::String& id, float value)
    {
        auto* p = home.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    float parameter (const juce::String& id) { return readParameter (home.parameters(), id); }

    /** A loaded sound for the slot, as the loader publishes one. */
    Buffer::Ptr publish (int slot, int samples, double rate = 48000.0)
    {
        auto b = zbtest::constantBuffer (samples, 0.5f, rate);
        zbtest::publishLoadedBuffer (proc(), slot, b);
        return b;
    }

    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

TEST_F (EditorTrackPage, TheBarCountIsGuessedFromTheNameTheLengthAndTheHostTempo)
{
    struct Case
    {
        const char* name;
        double seconds, host;
        int bars;
    } cases[] = {
        { "Funk 95bpm", 4.0, 120.0, 2 },           // 60, 120, 240, 480 against 95
        { "Break", 2.0, 120.0, 1 },
        { "Break", 7.5, 128.0, 4 },
        { "Break", 0.0, 120.0, 2 },
        { "Break", -1.0, 120.0, 2 },
        // A number that neither starts the name nor is followed by "bpm" is the host's call:
        // read as 90 it would give one bar.
        { "Loop 90", 3.2, 150.0, 2 },
        { "Loop 90BPM", 3.2, 150.0, 2 },           // capitals are not "bpm"
        { "Beat 95 bpm", 3.2, 150.0, 1 },          // a blank before "bpm" is allowed
        { "120 Break", 5.0, 150.0, 2 },            // a number that starts the name falls back (host: 4)
        { "70 Break", 3.43, 120.0, 1 },
        { "120 Break 90bpm", 3.0, 120.0, 1 },      // "bpm" wins over the fallback (120 gives 2)
        { "250bpm", 2.0, 120.0, 1 },               // out of 60..200: the host decides (250 gives 2)
        { "Break", 4.0, 1.0, 2 },                  // host tempo 1 counts as 120
        { "Break", 4.0, 0.0, 2 },
        // A run far too long for any integer is read safely and skipped.
        { "Loop 1234567890123456789012345bpm", 4.0, 120.0, 2 },
        { "0000000000000000000000095bpm", 2.5, 200.0, 1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.seconds) + " s at " + juce::String (c.host));
        EXPECT_EQ (ZembritEditor::guessBarCount (c.name, c.seconds, c.host), c.bars);
    }

    EXPECT_EQ (ZembritEditor::fileTempoOfName ("0000000000000000000000095bpm"), 95);
    EXPECT_EQ (ZembritEditor::fileTempoOfName ("9999999999999999999999999"), 0);
    EXPECT_EQ (ZembritEditor::fileTempoOfName ("Loop 90"), 0);
    EXPECT_EQ (ZembritEditor::fileTempoOfName ("90 Loop"), 90);

    EXPECT_EQ (ZembritEditor::barCountNameOf ("C:\\Loops\\Funk 95bpm.wav"), "Funk 95bpm");
    EXPECT_EQ (ZembritEditor::barCountNameOf ("/home/a.b/Loop 90.v2.wav"), "Loop 90.v2");
    EXPECT_EQ (ZembritEditor::barCountNameOf ("Break"), "Break");
}

TEST_F (EditorTrackPage, AClickOnATabSelectsItsTrackAndResetsTheSteps)
{
    auto& e = *editor;
    e.selectedSteps = 0x30;
    e.anchorStep = 4;
    e.stepGrid.setSelection (0x30, 4);
    e.cycleBox.setVisible (true);
    e.cycleBox.armedClear = 0;

    // Tab "2" is the snare, slot 3.
    const float x = InstrumentTabs::tabLeft (1) + 6.0f;
    zbgui::click (e.instrumentTabs, { x, 8.0f });
    EXPECT_EQ (proc().selectedSlot(), 3);
    EXPECT_FLOAT_EQ (parameter ("instrumentType"), 3.0f);
    EXPECT_EQ (e.instrumentTabs.currentSlot, 3);
    EXPECT_EQ (e.selectedSteps, 0u);
    EXPECT_EQ (e.anchorStep, -1);
    EXPECT_EQ (e.stepGrid.getSelectedSteps(), 0u);
    EXPECT_EQ (e.stepGrid.getFocusStep(), -1);
    EXPECT_FALSE (e.cycleBox.isVisible());
    EXPECT_EQ (e.cycleBox.armedClear, -1);

    // The grid shows the new track's pattern.
    proc().activeSteps[3].store (0x0101u);
    proc().patternLengths[3] = 16;
    e.selectTrack (3);
    EXPECT_EQ (e.stepGrid.getActiveSteps(), 0x0101u);
    EXPECT_EQ (e.stepGrid.getNumSteps(), 16);

    // Selecting the track already selected still drops the selection and hides the cycle box.
    e.selectedSteps = 1;
    e.anchorStep = 0;
    e.cycleBox.setVisible (true);
    e.selectTrack (3);
    EXPECT_EQ (e.selectedSteps, 0u);
    EXPECT_EQ (e.anchorStep, -1);
    EXPECT_FALSE (e.cycleBox.isVisible());
}

TEST_F (EditorTrackPage, ArrowsWrapAndAChangeFromOutsideReachesTheTabs)
{
    auto& e = *editor;
    struct Case
    {
        int from, direction, to;
    } cases[] = { { 7, 1, 0 }, { 0, -1, 7 }, { 0, 1, 3 }, { 3, -1, 0 }, { 2, 1, 4 } };
    for (auto& c : cases)
    {
        setParameter ("instrumentType", (float) c.from);
        e.stepTrackByArrow (c.direction);
        EXPECT_EQ (proc().selectedSlot(), c.to) << c.from << " " << c.direction;
        EXPECT_EQ (e.instrumentTabs.currentSlot, c.to);
    }

    // The host (or undo) moves the selected track: the tick brings the tabs along.
    setParameter ("instrumentType", 5.0f);
    e.selectedTrackChanged (proc().selectedSlot());
    EXPECT_EQ (e.instrumentTabs.currentSlot, 5);
}

TEST_F (EditorTrackPage, ATrackChangeCommitsANameBeingTyped)
{
    auto& e = *editor;
    setParameter ("instrumentType", 6.0f);
    e.selectedTrackChanged (6);
    // A double click on tab "7" opens the name editor.
    const float x = InstrumentTabs::tabLeft (6) + 6.0f;
    zbgui::doubleClick (e.instrumentTabs, { x, 8.0f });
    ASSERT_EQ (e.instrumentTabs.renamingSlot, 6);
    e.instrumentTabs.renameEditor.setText ("Perc", juce::dontSendNotification);

    const double before = e.lastInputMs;
    e.selectTrack (0);
    EXPECT_EQ (proc().getSlotName (6), "Perc");
    EXPECT_GT (e.lastInputMs, before);
    EXPECT_EQ (e.trackLabel (6), "7 PERC");
    EXPECT_EQ (e.trackLabel (3), "2 SNARE");
    EXPECT_EQ (e.trackLabel (0), "1 KICK");
}

TEST_F (EditorTrackPage, MuteAndSoloToggleAsOneGesture)
{
    auto& e = *editor;
    struct Case
    {
        const char* id;
        float before, after;
    } cases[] = { { "mute2", 0.0f, 1.0f }, { "mute2", 1.0f, 0.0f }, { "solo5", 0.0f, 1.0f }, { "solo5", 1.0f, 0.0f } };
    for (auto& c : cases)
    {
        setParameter (c.id, c.before);
        // Through the tabs: a click on the current tab mutes, a right click solos.
        if (juce::String (c.id).startsWith ("mute"))
            e.instrumentTabs.onMuteToggle (2);
        else
            e.instrumentTabs.onSoloToggle (5);
        EXPECT_FLOAT_EQ (parameter (c.id), c.after) << c.id;
    }
    // A slot without such parameters changes nothing.
    e.toggleTrackMute (9);
    e.toggleTrackSolo (-1);
}

TEST_F (EditorTrackPage, TheSampleButtonNamesTheSound)
{
    auto& e = *editor;
    const int t = proc().selectedSlot();
    struct Case
    {
        const char* name;
        SampleRef source;
        juce::String text;
    } cases[] = {
        { "empty", {}, "-" },
        { "a sample", [] { SampleRef r; r.path = "/loops/Funk 95bpm.wav"; return r; }(), "FUNK 95BPM" },
        { "a recipe", [] { SampleRef r; r.recipeText = "zbdrum 1\nkind=0\nname=Deep Kick\n"; return r; }(), "DEEP KICK" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        {
            const juce::ScopedLock sl (proc().loaderLock);
            proc().slotSources[(size_t) t] = c.source;
        }
        e.refreshSampleName();
        EXPECT_EQ (e.sampleButton.getButtonText(), c.text);
    }
}

TEST_F (EditorTrackPage, TheRefreshTakesTrimsFromTheAnchorStepAndLeavesADragAlone)
{
    auto& e = *editor;
    auto& p = proc();
    const int t = p.selectedSlot();
    const auto id = [t] (const char* base) { return juce::String (base) + juce::String (t); };
    publish (t, 48000);
    setParameter (id ("trimStart"), 0.1f);
    setParameter (id ("trimEnd"), 0.9f);
    e.refreshTrackPage();
    EXPECT_NEAR (e.sampleEditor.trimStart, 0.1f, 1.0e-4f);
    EXPECT_NEAR (e.sampleEditor.trimEnd, 0.9f, 1.0e-4f);
    EXPECT_EQ (e.shownBufferSerial, p.getSlotBuffer (t)->serial);

    // A second call with nothing changed changes nothing and rebuilds no peaks.
    const int rebuilds = e.peakRebuilds, stores = e.sampleViewRepaints;
    e.refreshTrackPage();
    EXPECT_EQ (e.peakRebuilds, rebuilds);
    EXPECT_EQ (e.sampleViewRepaints, stores);

    // The anchor step's locks replace the parameters where they are set.
    p.setStepLock (StepLockKind::trimStart, t, 4, 0.3f);
    e.anchorStep = 4;
    e.refreshTrackPage();
    EXPECT_NEAR (e.sampleEditor.trimStart, 0.3f, 1.0e-6f);
    EXPECT_NEAR (e.sampleEditor.trimEnd, 0.9f, 1.0e-4f);

    // While the step plays, its locks count even with no anchor.
    e.anchorStep = -1;
    p.playingSteps[t] = 4;
    p.lastTriggeredSteps[t] = 4;
    e.refreshTrackPage();
    EXPECT_NEAR (e.sampleEditor.trimStart, 0.3f, 1.0e-6f);
    p.playingSteps[t] = -1;
    e.refreshTrackPage();
    EXPECT_NEAR (e.sampleEditor.trimStart, 0.1f, 1.0e-4f);

    // A handle being dragged keeps what the hand put there, and a loop marker likewise.
    e.sampleEditor.trimStart = 0.42f;
    e.sampleEditor.loopStart = 0.33f;
    e.sampleEditor.dragTrimHandle = 0;
    e.sampleEditor.dragLoopHandle = 1;
    setParameter (id ("trimEnd"), 0.7f);
    setParameter (id ("loopStart"), 0.2f);
    e.refreshTrackPage();
    EXPECT_FLOAT_EQ (e.sampleEditor.trimStart, 0.42f);
    EXPECT_NEAR (e.sampleEditor.trimEnd, 0.9f, 1.0e-4f);
    EXPECT_FLOAT_EQ (e.sampleEditor.loopStart, 0.33f);
    e.sampleEditor.dragTrimHandle = -1;
    e.sampleEditor.dragLoopHandle = -1;
    e.refreshTrackPage();
    EXPECT_NEAR (e.sampleEditor.trimEnd, 0.7f, 1.0e-4f);
    EXPECT_NEAR (e.sampleEditor.loopStart, 0.2f, 1.0e-4f);
}

TEST_F (EditorTrackPage, ANewSoundIsMarkedUntilItsBufferArrives)
{
    auto& e = *editor;
    auto& p = proc();
    const int t = p.selectedSlot();
    auto old = publish (t, 48000);
    {
        const juce::ScopedLock sl (p.loaderLock);
        p.slotSources[(size_t) t].path = "/loops/Funk 95bpm.wav";
    }
    p.slotSlices[(size_t) t].bars = 0;
    // The load request remembers the buffer that played then, by serial number.
    e.pendingNewSound[(size_t) t] = true;
    e.bufferAtLoadRequest[(size_t) t] = old->serial;
    e.refreshTrackPage();
    EXPECT_TRUE (e.pendingNewSound[(size_t) t]);
    EXPECT_EQ (p.slotSlices[(size_t) t].bars.load(), 0);

    // 4 s at 95 bpm in the name: two bars.
    old = nullptr;
    publish (t, 4 * 48000);
    e.refreshTrackPage();
    EXPECT_FALSE (e.pendingNewSound[(size_t) t]);
    EXPECT_EQ (p.slotSlices[(size_t) t].bars.load(), 2);
}

TEST_F (EditorTrackPage, TheEnvelopeSwitchTheZoomAndTheLooperSpanFollowTheSlot)
{
    auto& e = *editor;
    auto& p = proc();
    const int t = p.selectedSlot();
    const auto sliceModeId = "sliceMode" + juce::String (t);
    publish (t, 96000);

    e.refreshTrackPage();
    EXPECT_TRUE (e.envToggleShown);
    setParameter (sliceModeId, 1.0f);
    e.refreshTrackPage();
    EXPECT_FALSE (e.envToggleShown);
    // A sliced sample shows the looper controls in the knob row.
    EXPECT_TRUE (e.looperControlsShown);
    EXPECT_TRUE (e.looperKnob.isVisible());

    // The looper replays step 5, whose slice is 2 of four.
    auto& slices = p.slotSlices[(size_t) t];
    slices.count = 4;
    const float starts[] = { 0.0f, 0.25f, 0.5f, 0.75f };
    for (int i = 0; i < 4; ++i)
        slices.positions[i] = starts[i];
    slices.bars = 2;
    p.activeSteps[(size_t) t].store (1u << 5);
    p.setStepLock (StepLockKind::slice, t, 5, 2.0f);
    p.looperSteps[t] = 5;
    struct Case
    {
        float beats, start, end;
    } cases[] = {
        { -1.0f, 0.5f, 0.75f },   // the whole slice
        { 1.0f, 0.5f, 0.625f },   // one beat of a two-bar loop
        { 0.0f, 0.5f, 0.5f },
        { 16.0f, 0.5f, 1.0f },    // never past the end
    };
    for (auto& c : cases)
    {
        p.looperBeats[t] = c.beats;
        e.refreshTrackPage();
        EXPECT_FLOAT_EQ (e.sampleEditor.soundingStart, c.start) << c.beats;
        EXPECT_FLOAT_EQ (e.sampleEditor.soundingEnd, c.end) << c.beats;
    }
    p.setStepLock (StepLockKind::slice, t, 5, 3.0f);
    p.looperBeats[t] = -1.0f;
    e.refreshTrackPage();
    EXPECT_FLOAT_EQ (e.sampleEditor.soundingStart, 0.75f);
    EXPECT_FLOAT_EQ (e.sampleEditor.soundingEnd, 1.0f);
    p.looperSteps[t] = -1;
    e.refreshTrackPage();
    EXPECT_FLOAT_EQ (e.sampleEditor.soundingStart, -1.0f);
    EXPECT_FLOAT_EQ (e.sampleEditor.soundingEnd, -1.0f);

    setParameter (sliceModeId, 0.0f);
    e.refreshTrackPage();
    EXPECT_TRUE (e.envToggleShown);
    EXPECT_FALSE (e.looperControlsShown);
    // No span outside slice mode.
    p.looperSteps[t] = 5;
    e.refreshTrackPage();
    EXPECT_FLOAT_EQ (e.sampleEditor.soundingStart, -1.0f);
    // Any page but SAMPLE takes the switch away.
    e.setPageMode (1);
    e.refreshTrackPage();
    EXPECT_FALSE (e.envToggleShown);
    e.setPageMode (0);
    e.panelOpen = 0.0f;

    // The zoom never goes further out than the whole sound; zoomed in, the span follows it.
    e.viewZoom[(size_t) t] = 0.1f;
    e.viewStart[(size_t) t] = 0.9f;
    e.refreshTrackPage();
    EXPECT_FLOAT_EQ (e.viewZoom[(size_t) t], 1.0f);
    EXPECT_FLOAT_EQ (e.sampleEditor.viewWidth, 1.0f);
    EXPECT_FLOAT_EQ (e.sampleEditor.viewStart, 0.0f);
    e.viewZoom[(size_t) t] = 4.0f;
    e.refreshTrackPage();
    EXPECT_FLOAT_EQ (e.sampleEditor.viewWidth, 0.25f);
    EXPECT_FLOAT_EQ (e.sampleEditor.viewStart, 0.75f);
    e.viewStart[(size_t) t] = -0.5f;
    e.refreshTrackPage();
    EXPECT_FLOAT_EQ (e.sampleEditor.viewStart, 0.0f);

    // A shown envelope switched off elsewhere (undo, a preset) leaves the view.
    auto& amp = p.ampEnvelopes[(size_t) t];
    amp.enabled.exchange (true);
    e.sampleEditor.setShownEnvelope (0);
    e.refreshTrackPage();
    EXPECT_EQ (e.sampleEditor.shownEnvelope, 0);
    EXPECT_EQ (e.sampleEditor.ampEnvelope, &amp);
    amp.enabled.exchange (false);
    e.refreshTrackPage();
    EXPECT_EQ (e.sampleEditor.shownEnvelope, -1);

    // The info strip knows the sound's length: 96,000 samples at 48 kHz.
    EXPECT_FLOAT_EQ (e.infoStrip.seconds, 2.0f);
    EXPECT_TRUE (e.infoStrip.isVisible());
}

TEST_F (EditorTrackPage, APickedPageIsStoredAndTheNextWindowOpensOnIt)
{
    auto& e = *editor;
    juce::Point<float> master;
    for (float y = 0.5f; y < (float) e.modePicker.getHeight(); y += 1.0f)
        if (e.modePicker.modeAt ({ 40.0f, y }) == 3)
        {
            master = { 40.0f, y };
            break;
        }
    zbgui::click (e.modePicker, master);
    EXPECT_EQ (e.pageMode, 3);
    EXPECT_EQ (proc().pageMode, 3);

    editor.reset();
    editor = open();
    EXPECT_EQ (editor->pageMode, 3);
    EXPECT_EQ (editor->modePicker.currentPage, 3);
    EXPECT_FLOAT_EQ (editor->panelOpen, 1.0f);
    EXPECT_TRUE (editor->masterPage.isVisible());
    EXPECT_EQ (editor->panelClip.getHeight(), 244);
}
