/*
 * Calls the editor's timer callback by hand and checks what each tick does to the undo history,
 * the undo button, the level meter, the visible knobs and the lock marks. A test changes
 * parameters or writes processor fields directly, runs some ticks, then reads the editor's state.
 * Tests that count undo entries first run 12 ticks, so the baseline is set and earlier changes are
 * settled. The last test leaves the fixture and ticks an editor while a second thread renders
 * audio from the same processor.
 */
#include "engine/EngineTestHelpers.h"
#include "gui/support/GuiHarness.h"
#include "support/ProcessorRunner.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// The editor's 33 ms tick on a real processor: ticks are driven by hand with the editor's
// injected clock and the global modifier keys standing in for a held mouse button; nothing
// sleeps. The Concurrency case runs under ThreadSanitizer as well.

namespace
{
// NaN in a lock row means the step has no lock. Being unequal to itself, it can't be found with a
// plain comparison.
constexpr float noLock = std::numeric_limits<float>::quiet_NaN();

class EditorTick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
    }
    void TearDown() override
    {
        // The modifier state is global to the process. A test that ended early while holding the
        // button would otherwise leave it held for the next one.
        juce::ModifierKeys::currentModifiers = {};
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    // Takes the value in the parameter's own units and normalises it. A failed assertion returns
    // from this helper only, which avoids the null pointer, but the calling test goes on.
    void setParameter (const juce::String& id, float value)
    {
        auto* p = home.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    float parameter (const juce::String& id) { return readParameter (home.parameters(), id); }

    /** n ticks, 33 ms apart on the editor's clock. */
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // The clock moves before the callback, so a tick sees the new time. It advances in
            // seconds, while nowMs and lastInputMs are in milliseconds.
            clock.advance (0.033);
            e().timerCallback();
        }
    }
    /** The user's last input, ms before now on the editor's clock. */
    void userActed (double msAgo = 0.0) { e().lastInputMs = clock.nowMs() - msAgo; }
    /** A change of a saved parameter on the message thread, as the editor's controls make. */
    void edit (float shuffle)
    {
        setParameter ("shuffle", shuffle);
        userActed();
    }
    size_t entries() { return proc().undoHistory.size(); }

    // A missing property converts to 0.0, the same as a real mark at zero. Tests that care about
    // the difference also ask whether the property exists.
    static double prop (juce::Component& c, const char* id) { return (double) c.getProperties()[id]; }

    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

//==============================================================================
TEST_F (EditorTick, TheTimerRunsAtThirtyThreeMilliseconds)
{
    EXPECT_TRUE (e().isTimerRunning());
    EXPECT_EQ (e().getTimerInterval(), 33);
}

TEST_F (EditorTick, UndoCheckpointsWaitForAReleasedButtonAClosedSynthPageAndRecentInput)
{
    // With the count at zero, checkpoints fall on ticks 6 and 12. Input 3,001 ms back does not
    // stop them, it only stops the change from becoming an entry; a held button or an open page
    // holds back the checkpoints themselves.
    struct Case
    {
        const char* what;
        bool holdButton, synthPageOpen;
        double inputAgoMs;
        bool entry;
    } cases[] = {
        { "plain edit", false, false, 0.0, true },
        { "input 3,001 ms back", false, false, 3001.0, false },
        { "button held 30 ticks", true, false, 0.0, true },
        { "synthesize page open 30 ticks", false, true, 0.0, true },
    };
    float shuffle = 0.1f;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ticks (12); // a settled start: nothing pending
        const auto before = entries();
        const int checkpointsBefore = e().undoCheckpoints;
        // Starts the count afresh, so the checks after 5 and 12 ticks fall at known places between
        // checkpoints.
        e().undoTickCount = 0;

        // Shuffle rises with each case, from 0.2 to 0.5, so there is a real change to record each
        // time.
        shuffle += 0.1f;
        setParameter ("shuffle", shuffle);
        // The 12 ticks below span 0.4 s: an input that old still counts; one 3,001 ms back never.
        userActed (c.inputAgoMs);
        if (c.holdButton || c.synthPageOpen)
        {
            if (c.holdButton)
                juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
            // Setting the slot alone is enough to stand for an open page; -1 closes it again.
            if (c.synthPageOpen)
                e().synthPage.pageSlot = 0;
            ticks (30);
            EXPECT_EQ (e().undoCheckpoints, checkpointsBefore);
            EXPECT_EQ (entries(), before);
            juce::ModifierKeys::currentModifiers = {};
            e().synthPage.pageSlot = -1;
            userActed();
            // The count kept growing: the first tick after the release checkpoints at once.
            ticks (1);
            EXPECT_EQ (e().undoCheckpoints, checkpointsBefore + 1);
            // After these six ticks, a full checkpoint interval, the entry must be in the history.
            ticks (6);
        }
        else
        {
            ticks (5);
            EXPECT_EQ (e().undoCheckpoints, checkpointsBefore);
            ticks (7);
            EXPECT_EQ (e().undoCheckpoints, checkpointsBefore + 2);
        }
        EXPECT_EQ (entries(), before + (c.entry ? 1u : 0u));
    }
}

TEST_F (EditorTick, TheUndoButtonFollowsTheHistory)
{
    ticks (12); // the history's first checkpoint is its baseline
    EXPECT_FALSE (e().undoButtonEnabled);
    edit (0.4f);
    ticks (12);
    ASSERT_EQ (entries(), 1u);
    EXPECT_TRUE (e().undoButtonEnabled);
    // Undoing the only entry leaves nothing to undo. The button follows on the very next tick,
    // without waiting for a checkpoint.
    proc().undo();
    ticks (1);
    EXPECT_FALSE (e().undoButtonEnabled);
}

TEST_F (EditorTick, TheMeterLightsTruncatedNinths)
{
    // The level is the peak held to 0..1, and the segments are the whole ninths in it: 0.5 gives
    // 4.5 and lights 4, 0.999 gives 8.991 and lights 8. A peak of 1.5 lights all 9, while negative
    // and NaN peaks light none.
    struct Case
    {
        float peak, level;
        int segments;
    } cases[] = {
        { 1.0f / 9.0f, 1.0f / 9.0f, 1 }, { 0.5f, 0.5f, 4 }, { -0.5f, 0.0f, 0 },
        { 1.5f, 1.0f, 9 }, { noLock, 0.0f, 0 }, { 0.0f, 0.0f, 0 }, { 0.999f, 0.999f, 8 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        proc().outputPeak = c.peak;
        ticks (1);
        EXPECT_FLOAT_EQ (e().levelMeter.level, c.level);
        EXPECT_EQ (ZembritEditor::meterSegmentsFor (e().levelMeter.level), c.segments);
        // The raw peak must give the same count, so the function has to cope with values outside
        // 0..1 and NaN without the meter's help.
        EXPECT_EQ (ZembritEditor::meterSegmentsFor (c.peak), c.segments);
    }
}

TEST_F (EditorTick, TimbreShowsForAPlainFmSoundAndRevForEverythingElse)
{
    // Two FM buffers built alike, so the resynthesized flag is the only difference the test sets
    // between them.
    auto plainFm = zbtest::realtimeFmBuffer ({});
    auto resynthFm = zbtest::realtimeFmBuffer ({});
    resynthFm->resynthesized = true;
    // The plain FM buffer comes back after the resynthesized one to show that the controls switch
    // both ways. A slot without a buffer counts as not FM and shows reverse.
    struct Case
    {
        const char* what;
        ZembritProcessor::SampleBuffer::Ptr buffer;
        bool timbre;
    } cases[] = {
        { "plain FM", plainFm, true },
        { "FM with resynthesis", resynthFm, false },
        { "plain FM again", plainFm, true },
        { "a sample", zbtest::constantBuffer (4800), false },
        { "no buffer", nullptr, false },
    };
    setParameter ("instrumentType", 5.0f);
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Published to track 5, the one selected above, because the tick shows the selected
        // track's buffer.
        zbtest::publishLoadedBuffer (proc(), 5, c.buffer);
        ticks (1);
        EXPECT_EQ (e().timbreKnob.isVisible(), c.timbre);
        EXPECT_EQ (e().timbreLabel.isVisible(), c.timbre);
        EXPECT_EQ (e().reverseButton.isVisible(), ! c.timbre);
        EXPECT_EQ (e().reverseLabel.isVisible(), ! c.timbre);
    }
}

TEST_F (EditorTick, SoundingControlsReadTheTriggeredStepAndPlayingOnesTheSequencerStep)
{
    const int t = 2;
    setParameter ("instrumentType", (float) t);
    setParameter ("pitch2", 0.0f);
    setParameter ("hpCutoff2", 100.0f);
    // Steps 4 and 5 hold different values, both unlike the base value, so the number shown tells
    // which step was read.
    proc().stepLocks[(int) StepLockKind::pitch][t][4] = 4.0f;
    proc().stepLocks[(int) StepLockKind::pitch][t][5] = 5.0f;
    proc().stepLocks[(int) StepLockKind::hp][t][4] = 400.0f;
    proc().stepLocks[(int) StepLockKind::hp][t][5] = 500.0f;
    proc().stepLocks[(int) StepLockKind::attack][t][4] = 0.25f;
    proc().stepLocks[(int) StepLockKind::reverse][t][4] = 0.7f;
    proc().stepLocks[(int) StepLockKind::tapeStop][t][5] = 0.5f;

    // With step 5 playing and step 4 triggered, pitch shows 4 from the triggered step and the
    // high-pass shows 500 from the playing one. When stopped, the old triggered step is ignored
    // and the base values return. With nothing triggered, pitch falls back to 0 while the
    // high-pass still follows step 5.
    struct Case
    {
        const char* what;
        int playing, triggered;
        double pitchNow, hpNow, tapeNow;
        bool reverse;
    } cases[] = {
        { "playing 5, triggered 4", 5, 4, 4.0, 500.0, 0.0, true },
        { "stopped", -1, 4, 0.0, 100.0, 0.0, false },
        { "playing, nothing triggered", 5, -1, 0.0, 500.0, 0.0, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        proc().playingSteps[t] = c.playing;
        proc().lastTriggeredSteps[t] = c.triggered;
        ticks (1);
        EXPECT_DOUBLE_EQ (prop (e().pitchKnob, "lockNow"), c.pitchNow);
        EXPECT_DOUBLE_EQ (prop (e().hpKnob, "lockNow"), c.hpNow);
        EXPECT_DOUBLE_EQ (prop (e().tapeStopButton, "lockNow"), c.tapeNow);
        EXPECT_EQ (e().soundingReverse, c.reverse);
        // The attack lock of 0.25 counts only while the sequencer runs and a step has been
        // triggered; otherwise the parameter's value is used.
        EXPECT_FLOAT_EQ (e().soundingAttack, c.triggered >= 0 && c.playing >= 0 ? 0.25f : parameter ("attack2"));
    }
    // The switches see 0 or 1 only: a reverse lock of 0.7 is on, so the range is 0..1.
    EXPECT_DOUBLE_EQ (prop (e().reverseButton, "lockLo"), 0.0);
    EXPECT_DOUBLE_EQ (prop (e().reverseButton, "lockHi"), 1.0);
    // The tape stop lock of 0.5 is not above the halfway point, so it reads as off and the top of
    // the range stays at 0.
    EXPECT_DOUBLE_EQ (prop (e().tapeStopButton, "lockHi"), 0.0);
    // Controls without locks carry no marks.
    EXPECT_FALSE (e().delayKnob.getProperties().contains ("lockLo"));
}

TEST_F (EditorTick, ShuffleShowsItsSharedRowOnEveryTrackAndSelectedStepsKeepTheMarks)
{
    // This row is indexed by step alone, with no track, which is why one lock must give the same
    // marks on tracks 0, 3 and 7.
    proc().shuffleStepLocks[3] = 0.6f;
    for (int t : { 0, 3, 7 })
    {
        SCOPED_TRACE (t);
        setParameter ("instrumentType", (float) t);
        ticks (1);
        EXPECT_DOUBLE_EQ (prop (e().shuffleKnob, "lockLo"), parameter ("shuffle"));
        // The lock is a float widened to double, so the expected value is widened the same way;
        // the double literal 0.6 would differ slightly.
        EXPECT_DOUBLE_EQ (prop (e().shuffleKnob, "lockHi"), (double) 0.6f);
    }
    // With a step selected the knobs show that step's locks: the marks stay as they were.
    e().anchorStep = 3;
    // The lock is removed while step 3 is selected. The marks outlive it until the selection is
    // cleared and a tick runs.
    proc().shuffleStepLocks[3] = noLock;
    ticks (1);
    EXPECT_TRUE (e().shuffleKnob.getProperties().contains ("lockLo"));
    e().anchorStep = -1;
    ticks (1);
    EXPECT_FALSE (e().shuffleKnob.getProperties().contains ("lockLo"));
}

TEST_F (EditorTick, LockRangesSpanTheLocksInsideThePatternAndTheValue)
{
    // One component serves all the cases, so marks left by one case must be updated or removed by
    // the next.
    juce::Component knob;
    std::array<float, 32> row {};
    // Captures the row by reference, so each case only has to refill the array.
    auto lockAt = [&row] (int i) { return row[(size_t) i]; };
    // Returns a copy of the property set, which makes it a snapshot to compare with after the
    // second call.
    auto props = [&knob] { return knob.getProperties(); };

    // The range covers the value and the locks at steps below n. With value 0 and a lock of +5 at
    // step 3, it runs from 0 to 5; the current value is 5 at step 3 and 0 at step 4. With n at 16,
    // a lock at step 16 is ignored even when that step is asked for. The lo, hi and now columns
    // count only where marks are expected.
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> locks;
        int n, step;
        float value;
        bool marks;
        float lo, hi, now, result;
    } cases[] = {
        { "no lock", {}, 32, 3, 0.0f, false, 0, 0, 0, 0.0f },
        { "pitch 0, step 3 at +5, at step 3", { { 3, 5.0f } }, 32, 3, 0.0f, true, 0, 5, 5, 5.0f },
        { "pitch 0, step 3 at +5, at step 4", { { 3, 5.0f } }, 32, 4, 0.0f, true, 0, 5, 0, 0.0f },
        { "all locks equal the value", { { 1, 2.0f }, { 9, 2.0f } }, 32, 9, 2.0f, true, 2, 2, 2, 2.0f },
        { "stopped", { { 1, -3.0f }, { 9, 7.0f } }, 32, -1, 1.0f, true, -3, 7, 1, 1.0f },
        { "a lock only at or past n", { { 16, 9.0f } }, 16, 16, 1.0f, false, 0, 0, 0, 1.0f },
        { "switch locks as their reader gives them", { { 2, 1.0f }, { 5, 0.0f } }, 32, 2, 0.0f, true, 0, 1, 1, 1.0f },
        { "a NaN lock is no lock", { { 4, noLock } }, 32, 4, 0.5f, false, 0, 0, 0, 0.5f },
        { "one lock again", { { 0, -1.0f } }, 32, 0, 0.5f, true, -1, 0.5f, -1, -1.0f },
        { "the last lock cleared", {}, 32, 0, 0.5f, false, 0, 0, 0, 0.5f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        row.fill (noLock);
        for (auto [i, v] : c.locks)
            row[(size_t) i] = v;
        const float result = e().updateLockRange (c.n, knob, c.value, c.step, lockAt);
        EXPECT_FLOAT_EQ (result, c.result);
        ASSERT_EQ (knob.getProperties().contains ("lockLo"), c.marks);
        EXPECT_EQ (knob.getProperties().contains ("lockHi"), c.marks);
        EXPECT_EQ (knob.getProperties().contains ("lockNow"), c.marks);
        if (c.marks)
        {
            // Checks the stored type itself, since the cast in prop would also accept an integer.
            EXPECT_TRUE (knob.getProperties()["lockLo"].isDouble());
            EXPECT_DOUBLE_EQ (prop (knob, "lockLo"), (double) c.lo);
            EXPECT_DOUBLE_EQ (prop (knob, "lockHi"), (double) c.hi);
            EXPECT_DOUBLE_EQ (prop (knob, "lockNow"), (double) c.now);
        }
        // A second call with nothing changed leaves the set as it is.
        const auto first = props();
        e().updateLockRange (c.n, knob, c.value, c.step, lockAt);
        EXPECT_TRUE (props() == first);
    }
}

//==============================================================================
TEST_F (EditorTick, AnEditThroughTheWindowBecomesOneUndoEntryAfterTwelveTicks)
{
    ticks (12);
    ASSERT_EQ (entries(), 0u);
    auto& knob = e().shuffleKnob;
    // A knob without a size would give the drag no distance to work with, so the test stops here
    // instead of failing later for an unclear reason.
    ASSERT_FALSE (knob.getLocalBounds().isEmpty());
    const float before = parameter ("shuffle");
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    // The y axis points down, so -40 drags upwards, which must raise the value.
    zbgui::drag (knob, centre, centre.translated (0.0f, -40.0f));
    userActed(); // the window's input watch stamps every press; synthetic events skip it
    ASSERT_GT (parameter ("shuffle"), before);

    // Nothing is recorded through tick 11 and the entry appears on tick 12. Another 24 ticks, two
    // more such rounds, must not add a duplicate.
    ticks (11);
    EXPECT_EQ (entries(), 0u);
    ticks (1);
    EXPECT_EQ (entries(), 1u);
    ticks (24);
    EXPECT_EQ (entries(), 1u);
    proc().undo();
    EXPECT_FLOAT_EQ (parameter ("shuffle"), before);
}

TEST_F (EditorTick, AParameterSetFromAnotherThreadMakesNoUndoEntry)
{
    setParameter ("instrumentType", 2.0f);
    ticks (12);
    const auto before = entries();
    userActed(); // even right after the user's own input
    // Joined before any tick runs, so the test is about which thread made the change, not about
    // timing.
    std::thread other ([this] { setParameter ("pitch2", 7.0f); });
    other.join();
    zbgui::dispatchMessages(); // the attachments' asynchronous update
    // Twice the 12 ticks an edit needs to become an entry, so a late one would be seen too.
    ticks (24);
    EXPECT_FLOAT_EQ (parameter ("pitch2"), 7.0f);
    EXPECT_EQ (entries(), before);
}

//==============================================================================
TEST (ConcurrencyEditorTick, TheEditorTicksWhileTheDefaultBeatPlays)
{
    zbgui::ProcessorHome home;
    auto& p = home.processor();
    ManualClock clock;
    ZembritEditor::Services s;
    s.clock = &clock;
    s.jobMode = JobRunner::Mode::inlined;
    auto editor = std::make_unique<ZembritEditor> (p, std::move (s));
    zbtest::ProcessorRunner runner (p);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Renders one 512-sample block at a time and checks the flag between blocks, so the thread
    // ends soon after it is set.
    std::thread audio ([&] {
        while (! stop.load())
        {
            runner.render (512, 512);
            ++blocks;
        }
    });

    // Bounded in wall time, so a slow sanitizer build stays quick; both sides must have run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (2000);
    int ticks = 0, playingTicks = 0;
    // Goes on until the two seconds are over and both sides have reached 20, so a slow start of
    // either thread only makes the test longer.
    while (std::chrono::steady_clock::now() < end || blocks.load() < 20 || ticks < 20)
    {
        clock.advance (0.033);
        // Keeps the input recent, so changes made during the run are not passed over by the undo
        // checkpoints as too old.
        editor->lastInputMs = clock.nowMs();
        editor->timerCallback();
        ++ticks;
        if (p.playingStepOfSelectedSlot() >= 0)
            ++playingTicks;
        // Changes track on every fifth tick, running through 1 to 7 and back to 0 at tick 40, so
        // the ticks read different slots while audio renders.
        if (ticks % 5 == 0)
            setParameterWithGesture (p.parameterTree, "instrumentType", (float) (ticks / 5 % 8));
    }
    stop = true;
    // The thread uses the runner and the counters by reference, so it must end before they do.
    // Leaving the scope with it unjoined would also terminate the program.
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (playingTicks, 0); // the ticks saw the sequencer run
    editor.reset();
    makeEmbeddedTypefaces();
}
