/*
 * Drives a real editor and processor in one thread of control: a hand-moved clock and inlined jobs
 * let each fixture test decide when time passes and when the editor's timer runs. A test puts a
 * buffer, a status and parameters in place, then acts through clicks, keys, view callbacks or a
 * tick. It reads the outcome back from the places that have to agree, namely the parameters, the
 * processor's step masks and locks, and the editor's own views. The last fixture test also loads a
 * file and measures rendered audio, and a separate test paints the page in a window and needs a
 * display.
 */
#include "engine/EngineTestHelpers.h"
#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"
#include "gui/views/GestureCounter.h"
#include "support/ProcessorRunner.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

// The sample page's modes through the real editor on a real processor: the mode squares and the
// slice prompt, the tick's mode check after a load, trims, zoom, the playhead, the envelope
// switch and STRETCH's render hold; and a loop sliced from the squares that plays its slices.

namespace
{
using zbtest::Buffer;
// The sample counts written out below assume this rate: 240 samples are 5 ms, 144000 are exactly 3
// s and 6000 are a sixteenth at 120 bpm.
constexpr double rate = 48000.0;
// Counted from zero. The same number is the bit in the chromatic mask, the index into the per-slot
// arrays and the suffix of parameter names such as sliceMode6.
constexpr int slot = 6;

/** A loop of four clicks, one 5 ms into each quarter (clear of the fade a slice's very first
    samples get), of amplitudes 1, 0.9, 0.8 and 0.7, so that each slice is told by its level. */
Buffer::Ptr fourClicks (double seconds = 2.0)
{
    // With the default 2 s, a quarter is 24000 samples. Sample 24240 gives k = 240 - 240 = 0 and i
    // / every = 1, so the second click starts there at 0.9. The sign flips on every sample and the
    // level decays by e every 40 samples, so at the cut after 480 samples almost nothing is left.
    return zbtest::makeBuffer (1, (int) std::lround (seconds * rate), rate, [seconds] (int, int i) {
        const int every = (int) std::lround (seconds * rate / 4.0);
        const int k = i % every - 240;
        const float amplitude = 1.0f - 0.1f * (float) (i / every);
        return k >= 0 && k < 480 ? amplitude * std::exp (-(float) k / 40.0f) * (k % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
    });
}

class EditorSampleModes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The editor gets a plain pointer to the fixture's clock, so the clock has to outlive it.
        // Inlined jobs finish inside the call that starts them, which lets a test check results
        // without waiting.
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
        select (slot);
    }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    juce::String id (const char* base, int s = slot) { return base + juce::String (s); }
    float parameter (const juce::String& pid) { return readParameter (home.parameters(), pid); }
    void setParameter (const juce::String& pid, float v) { setParameterWithGesture (home.parameters(), pid, v); }
    // Moves the parameter and the editor's selection together, so that the two agree at once and
    // no tick is needed in between.
    void select (int s)
    {
        setParameter ("instrumentType", (float) s);
        e().selectTrack (s);
    }
    // Puts a finished buffer into the slot without any file. Tests that depend on the load status
    // set it after this call, so that theirs is the value the next tick reads.
    void give (Buffer::Ptr b, int s = slot) { zbtest::publishLoadedBuffer (proc(), s, std::move (b)); }
    // One timer step by hand. The clock moves first, so the callback already sees the new time.
    void tick()
    {
        clock.advance (0.033);
        e().timerCallback();
    }
    // Writes the status past the loader. The cases below use 1 for loading, 2 for ready and 4 for
    // failed.
    void setStatus (int s, int status) { proc().slotStatuses[(size_t) s].store (status); }
    juce::Point<float> square (int index) { return ModeSquares::squareBounds (index).getCentre(); }
    /** YES on the first card, then the two seconds of the second. */
    void answerYesAndWait()
    {
        // A failed assertion leaves this helper only, not the test that called it, so callers
        // check slice mode themselves afterwards. The manual clock stands still here: the
        // countdown is measured in callbacks, and the sixtieth one ends it.
        ASSERT_EQ (e().slicePrompt.kind, 1);
        zbgui::key (e().slicePrompt, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_EQ (e().slicePrompt.kind, 2);
        for (int i = 0; i < 60; ++i)
            e().slicePrompt.timerCallback();
    }

    // Members are destroyed in reverse order, so the editor goes before the clock and the
    // processor it points to, even when TearDown has not reset it. Keep the editor last.
    zbgui::ProcessorHome home;
    ManualClock clock;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

// A pending mark of 2 means that the slot held a sample before, and 1 that it held an FM sound.
// Only 2 together with a finished FM sound switches chromatic on. The mark is used up once the
// load is done and stays at 2 while the status is still loading.
TEST_F (EditorSampleModes, TheTickTurnsChromaticOnForANewFmSoundOnly)
{
    const auto fm = zbtest::realtimeFmBuffer ({});
    struct Case
    {
        const char* name;
        int pending, status;
        bool fmSound, bitBefore, bitAfter;
        int pendingAfter;
    } cases[] = {
        { "a sample became FM", 2, 2, true, false, true, 0 },
        { "FM replaced FM: the user's choice", 1, 2, true, false, false, 0 },
        { "FM replaced FM, chromatic kept", 1, 2, true, true, true, 0 },
        { "a sample replaced a sample", 2, 2, false, false, false, 0 },
        { "still loading", 2, 1, true, false, false, 2 },
        { "nothing asked", 0, 2, true, false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        give (c.fmSound ? fm : zbtest::constantBuffer (4800));
        setStatus (slot, c.status);
        // Sets the whole mask: for slot 6 the bit is 64, and the other slots are cleared. Both the
        // editor's answer and the processor's bit are checked after the tick, since either could
        // lag behind the other.
        proc().setChromaticMask (c.bitBefore ? 1 << slot : 0);
        e().pendingChromatic[(size_t) slot] = c.pending;
        tick();
        EXPECT_EQ (e().isChromatic (slot), c.bitAfter);
        EXPECT_EQ ((proc().chromaticMask.load() >> slot) & 1, c.bitAfter ? 1 : 0);
        EXPECT_EQ (e().pendingChromatic[(size_t) slot], c.pendingAfter);
    }
    // The squares ask the same question of the selected slot.
    proc().setChromaticMask (1 << slot);
    // The last case of the loop left an FM sound in the slot, so both answers are expected to be
    // yes.
    EXPECT_TRUE (e().modeSquares.isChromatic());
    EXPECT_TRUE (e().modeSquares.isFmSound());
}

// The limit is strict: 144000 samples at 48 kHz are 3.00 s and stay one-shot, while 144480 are
// 3.01 s and turn the gate on. A sliced slot is left alone. A failed load uses up the check as a
// finished one does; only a slot still loading keeps it for a later tick.
TEST_F (EditorSampleModes, ANewSampleLongerThanThreeSecondsPlaysGatedOnce)
{
    struct Case
    {
        const char* name;
        int samples, status;
        bool sliced, gateBefore, gateAfter, pendingAfter;
    } cases[] = {
        { "exactly 3 s", 144000, 2, false, false, false, false },
        { "3.01 s", 144480, 2, false, false, true, false },
        { "3.01 s, sliced", 144480, 2, true, false, false, false },
        { "3.01 s, still loading", 144480, 1, false, false, false, true },
        { "3.01 s, failed", 144480, 4, false, false, false, false },
        { "3.01 s, gated already", 144480, 2, false, true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        give (zbtest::constantBuffer (c.samples));
        setStatus (slot, c.status);
        setParameter (id ("sliceMode"), c.sliced ? 1.0f : 0.0f);
        setParameter (id ("gate"), c.gateBefore ? 1.0f : 0.0f);
        e().pendingGateCheck[(size_t) slot] = true;
        tick();
        EXPECT_EQ (parameter (id ("gate")) > 0.5f, c.gateAfter);
        EXPECT_EQ (e().pendingGateCheck[(size_t) slot], c.pendingAfter);
    }

    // Consumed once: the user's one-shot choice stands afterwards.
    e().pendingGateCheck[(size_t) slot] = true;
    // The loop's last buffer, 3.01 s long, is still in the slot, so only status, slice mode and
    // gate need resetting to make the check fire once more.
    setStatus (slot, 2);
    setParameter (id ("sliceMode"), 0.0f);
    setParameter (id ("gate"), 0.0f);
    tick();
    EXPECT_GT (parameter (id ("gate")), 0.5f);
    // The first tick has cleared the mark, so this second one has to leave the gate where the user
    // put it, although the sample is still too long.
    setParameter (id ("gate"), 0.0f);
    tick();
    EXPECT_LT (parameter (id ("gate")), 0.5f);

    // An FM sound on a sliced slot leaves slice mode within one tick.
    give (zbtest::realtimeFmBuffer ({}));
    setParameter (id ("sliceMode"), 1.0f);
    tick();
    EXPECT_LT (parameter (id ("sliceMode")), 0.5f);
}

TEST_F (EditorSampleModes, TheSliceSquareAsksFirstAndASecondClickOnlyTakesTheQuestionBack)
{
    give (fourClicks());
    e().refreshTrackPage();
    auto& prompt = e().slicePrompt;

    // Kind 2, the countdown, is not in this list. For the three others the click closes the card
    // and must not count as a yes, so slice mode stays off.
    for (int kind : { 1, 3, 4 })
    {
        prompt.show (kind, slot);
        zbgui::click (e().modeSquares, square (1));
        EXPECT_EQ (prompt.kind, 0) << kind;
        EXPECT_FALSE (prompt.isVisible());
        EXPECT_LT (parameter (id ("sliceMode")), 0.5f);
    }

    // From another page the SAMPLE page comes back for the question.
    e().setPageMode (2);
    // The same square now opens the question, because the clicks above left no card showing. The
    // prompt remembers the slot it was asked for, which the track change below relies on.
    zbgui::click (e().modeSquares, square (1));
    EXPECT_EQ (e().pageMode, 0);
    EXPECT_EQ (prompt.kind, 1);
    EXPECT_EQ (prompt.slot, slot);

    // CALCULATING lasts two seconds and nothing happens before it ends.
    zbgui::key (prompt, juce::KeyPress (juce::KeyPress::returnKey));
    // One callback short of the sixty that end the countdown, so the last one can be sent after
    // the selection has moved.
    for (int i = 0; i < 59; ++i)
        prompt.timerCallback();
    EXPECT_EQ (prompt.kind, 2);
    EXPECT_LT (parameter (id ("sliceMode")), 0.5f);

    // The track changed during the countdown: neither track enters slice mode.
    select (7);
    // The sixtieth callback finds that the selected track is no longer the prompt's slot. It
    // closes the card and drops the request instead of slicing either track.
    prompt.timerCallback();
    EXPECT_EQ (prompt.kind, 0);
    EXPECT_LT (parameter (id ("sliceMode")), 0.5f);
    EXPECT_LT (parameter (id ("sliceMode", 7)), 0.5f);

    // An FM sound has no slice mode: the square does nothing.
    give (zbtest::realtimeFmBuffer ({}), 7);
    zbgui::click (e().modeSquares, square (1));
    EXPECT_EQ (prompt.kind, 0);
}

// Entering starts from nothing: hand edits, old steps, old locks and the gate all have to give way
// to a fresh detection and mapping. Leaving clears the pattern again but keeps the slices.
TEST_F (EditorSampleModes, EnteringSlicesAfreshAndLeavingClearsThePatternButNotTheSlices)
{
    give (fourClicks());
    auto& slices = proc().slotSlices[(size_t) slot];
    // Leftovers that entering must sweep away: two hand-placed slices, steps 0 and 1 switched on,
    // a pitch lock on step 1 and the gate on.
    slices.edited.exchange (true);
    slices.count.exchange (2);
    slices.positions[1].exchange (0.6f);
    setParameter (id ("gate"), 1.0f);
    proc().activeSteps[(size_t) slot].store (0x3u);
    proc().setStepLock (StepLockKind::pitch, slot, 1, 3.0f);
    e().refreshTrackPage();

    zbgui::click (e().modeSquares, square (1));
    answerYesAndWait();
    EXPECT_GT (parameter (id ("sliceMode")), 0.5f);
    EXPECT_FALSE (slices.edited.load());
    EXPECT_EQ (copySlicePoints (slices).size(), 4u); // the hand-placed pair is gone
    // Bits 0, 4, 8 and so on up to 28: the four slices fall on every fourth step, and the row of
    // sixteen is repeated to fill all 32.
    EXPECT_EQ (proc().activeSteps[(size_t) slot].load(), 0x11111111u);
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::pitch, slot, 1)));
    EXPECT_LT (parameter (id ("gate")), 0.5f);
    EXPECT_GT (parameter (id ("mono")), 0.5f);

    // GATE in slice mode maps again only when no step has a slice.
    proc().activeSteps[(size_t) slot].store (0x1u);
    zbgui::click (e().modeSquares, square (0));
    EXPECT_EQ (proc().activeSteps[(size_t) slot].load(), 0x1u);
    // With the slice lock gone from all 32 steps nothing is mapped any longer, and the next click
    // on GATE lays the slices out afresh.
    for (int step = 0; step < 32; ++step)
        proc().setStepLock (StepLockKind::slice, slot, step, zembrit::noLock());
    zbgui::click (e().modeSquares, square (0));
    EXPECT_EQ (proc().activeSteps[(size_t) slot].load(), 0x11111111u);

    // Leaving: every step and lock of the track goes, the shared rows and the slices stay.
    proc().setShuffleLock (4, 0.3f);
    proc().setStepLock (StepLockKind::pitch, slot, 4, 2.0f);
    // Step 4 is bit 4, or 0x10. The selection is set so that the checks below can see it dropped
    // along with the pattern.
    e().selectedSteps = 0x10u;
    e().anchorStep = 4;
    zbgui::click (e().modeSquares, square (1));
    ASSERT_EQ (e().slicePrompt.kind, 3);
    zbgui::key (e().slicePrompt, juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_LT (parameter (id ("sliceMode")), 0.5f);
    EXPECT_EQ (proc().activeSteps[(size_t) slot].load(), 0u);
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::slice, slot, 4)));
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::pitch, slot, 4)));
    EXPECT_FLOAT_EQ (proc().getShuffleLock (4), 0.3f);
    EXPECT_EQ (copySlicePoints (slices).size(), 4u);
    EXPECT_TRUE (e().autoMapped[(size_t) slot]);
    EXPECT_EQ (e().selectedSteps, 0u);
    EXPECT_EQ (e().stepGrid.getSelectedSteps(), 0u);
}

TEST_F (EditorSampleModes, RemapIsTightAndDroppedFilesForAnotherTrackAreDiscarded)
{
    give (fourClicks());
    setParameter (id ("sliceMode"), 1.0f);
    // Calls the detection directly, so that there are slices to map without going through the
    // prompt.
    e().detectSlices (slot, false);
    auto& slices = proc().slotSlices[(size_t) slot];
    // Neither a groove of 0.4 nor a lone step 1 can come from a tight mapping, so both checks show
    // that onRemap really wrote its own values.
    slices.groove.exchange (0.4f);
    proc().activeSteps[(size_t) slot].store (0x2u);
    e().infoStrip.onRemap();
    EXPECT_FLOAT_EQ (slices.groove.load(), 1.0f);
    EXPECT_EQ (proc().activeSteps[(size_t) slot].load(), 0x11111111u);

    // The files were dropped while slot 6 was selected and the confirmation names slot 3. On that
    // mismatch the list has to be emptied, or a later confirmation could load stale files.
    e().droppedFiles = { "/tmp/a.wav", "/tmp/b.wav" };
    e().slicePrompt.onFilesConfirm (3);
    EXPECT_TRUE (e().droppedFiles.isEmpty());
}

TEST_F (EditorSampleModes, TrimsMakeOneGesturePerDragOrLockTheSelectedSteps)
{
    auto* start = home.parameters().getParameter (id ("trimStart"));
    auto* end = home.parameters().getParameter (id ("trimEnd"));
    // Counts gestures and value changes apart, because a host records a drag as one move only if
    // its begin and end enclose all the changes.
    zbgui::GestureCounter startCount (start), endCount (end);
    auto& view = e().sampleEditor;

    view.onTrimDragStart();
    // The first argument names the handle, 0 for the start and 1 for the end; both positions are
    // passed each time.
    for (float v : { 0.1f, 0.15f, 0.2f })
        view.onTrimChange (0, v, 0.9f);
    view.onTrimDragEnd();
    EXPECT_EQ (startCount.begins, 1);
    EXPECT_EQ (startCount.ends, 1);
    // Both parameters open and close a gesture, though only one handle moves. The 0.9 passed for
    // the end is not written, so its change count stays at 0.
    EXPECT_EQ (endCount.begins, 1);
    EXPECT_EQ (endCount.ends, 1);
    EXPECT_EQ (startCount.changes, 3);
    EXPECT_EQ (endCount.changes, 0);
    EXPECT_NEAR (parameter (id ("trimStart")), 0.2f, 1.0e-6f);

    // 0x5 selects steps 0 and 2. With steps selected, the drag writes locks for the moved handle
    // only: no new gesture opens, the end parameter keeps its value, and step 1 and the trimStart
    // locks stay empty.
    e().selectedSteps = 0x5u;
    view.onTrimDragStart();
    view.onTrimChange (1, 0.2f, 0.7f);
    view.onTrimDragEnd();
    EXPECT_EQ (startCount.begins, 1);
    EXPECT_EQ (endCount.ends, 1);
    EXPECT_EQ (endCount.changes, 0);
    EXPECT_FLOAT_EQ (proc().getStepLock (StepLockKind::trimEnd, slot, 0), 0.7f);
    EXPECT_FLOAT_EQ (proc().getStepLock (StepLockKind::trimEnd, slot, 2), 0.7f);
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::trimEnd, slot, 1)));
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::trimStart, slot, 0)));

    // A new sound's trims go back to the whole sample, each in a gesture of its own.
    e().resetTrim (slot);
    EXPECT_EQ (startCount.begins, 2);
    EXPECT_EQ (endCount.begins, 2);
    EXPECT_FLOAT_EQ (parameter (id ("trimStart")), 0.0f);
    EXPECT_FLOAT_EQ (parameter (id ("trimEnd")), 1.0f);

    view.onLoopChange (0.25f, 0.5f);
    EXPECT_NEAR (parameter (id ("loopStart")), 0.25f, 1.0e-6f);
    EXPECT_NEAR (parameter (id ("loopEnd")), 0.5f, 1.0e-6f);
}

// The second argument is a place in the whole sample, not in the view. The view's width is 1 /
// zoom, and its start is chosen so that this place keeps its relative position on screen.
TEST_F (EditorSampleModes, ZoomKeepsThePointUnderTheMouseWithinItsLimits)
{
    give (fourClicks());
    e().refreshTrackPage();
    auto& view = e().sampleEditor;
    ASSERT_FLOAT_EQ (view.viewWidth, 1.0f);

    view.onZoom (2.0f, 0.5f);
    EXPECT_FLOAT_EQ (e().viewZoom[(size_t) slot], 2.0f);
    EXPECT_FLOAT_EQ (view.viewStart, 0.25f);
    EXPECT_FLOAT_EQ (view.viewWidth, 0.5f);
    // The place 0.3 lies (0.3 - 0.25) / 0.5 = 0.1 of the way into the old view. The new width is
    // 0.25, so the start becomes 0.3 - 0.1 * 0.25 = 0.275.
    view.onZoom (2.0f, 0.3f);
    EXPECT_FLOAT_EQ (view.viewStart, 0.275f);
    EXPECT_FLOAT_EQ (view.viewWidth, 0.25f);
    // 4 times 1000 is far over the limit, so the zoom stops at 32.
    view.onZoom (1000.0f, 0.3f);
    EXPECT_FLOAT_EQ (e().viewZoom[(size_t) slot], 32.0f);
    // Out it stops at the whole sample; near the end the view stops at the sample's end.
    view.onZoom (0.001f, 0.5f);
    EXPECT_FLOAT_EQ (e().viewZoom[(size_t) slot], 1.0f);
    EXPECT_FLOAT_EQ (view.viewStart, 0.0f);
    EXPECT_FLOAT_EQ (view.viewWidth, 1.0f);
    view.onZoom (2.0f, 1.0f);
    EXPECT_FLOAT_EQ (view.viewStart, 0.5f);
    // Zoom 2 times 0.75 is 1.5 and the width 2/3. Keeping 0.9 in place would put the start at 0.9
    // - 0.8 * 2/3 = 0.367, but then the view would run past the end, so it is held at 1 - 2/3 =
    // 1/3.
    view.onZoom (0.75f, 0.9f);
    EXPECT_FLOAT_EQ (e().viewZoom[(size_t) slot], 1.5f);
    EXPECT_NEAR (view.viewWidth, 2.0f / 3.0f, 1.0e-6f);
    EXPECT_NEAR (view.viewStart, 1.0f / 3.0f, 1.0e-6f);
}

// The position is carried on by speed times the time since it was published. That time is held
// between 0 and 1.5 blocks: 100 ms with 10 ms blocks counts as 15 ms, so 0.5 + 0.1 * 0.015 =
// 0.5015. The result stops at 1, and -1 means that no playhead is drawn.
TEST_F (EditorSampleModes, ThePlayheadRunsOnFromItsLastPublishedPlace)
{
    struct Case
    {
        const char* name;
        int looperStep;
        float position, speed, blockSeconds;
        double msSincePublished;
        float expected;
    } cases[] = {
        { "the looper replays", 3, 0.5f, 0.1f, 0.01f, 5.0, -1.0f },
        { "nothing plays", -1, -1.0f, 0.1f, 0.01f, 5.0, -1.0f },
        { "5 ms on", -1, 0.5f, 0.1f, 0.01f, 5.0, 0.5005f },
        { "at most 1.5 blocks on", -1, 0.5f, 0.1f, 0.01f, 100.0, 0.5015f },
        { "published after now", -1, 0.5f, 0.1f, 0.01f, -5.0, 0.5f },
        { "never past the end", -1, 0.999f, 1.0f, 0.01f, 10.0, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        proc().looperSteps[slot] = c.looperStep;
        proc().playheadPosition = c.position;
        proc().playheadSpeed = c.speed;
        proc().playheadBlockSeconds = c.blockSeconds;
        // Published last and counted back from the manual clock, which does not move before the
        // read below, so the elapsed time is exactly the case's.
        proc().playheadTimeMs = clock.nowMs() - c.msSincePublished;
        EXPECT_NEAR (e().sampleEditor.getPlayPosition(), c.expected, 1.0e-5f);
    }
}

TEST_F (EditorSampleModes, TheEnvelopeSwitchMovesTheCounterOnlyOnAChange)
{
    auto& amp = proc().ampEnvelopes[(size_t) slot];
    auto& pitch = proc().pitchEnvelopes[(size_t) slot];
    const auto ampBefore = amp.changeCounter.get(), pitchBefore = pitch.changeCounter.get();
    const bool ampOn = amp.enabled.load();

    // Index 0 is the amplitude envelope and 1 the pitch envelope. Switching to the state it
    // already has must not count as a change; only a real flip moves the counter, by one.
    e().envToggle.onToggle (0, ampOn);
    EXPECT_EQ (amp.changeCounter.get(), ampBefore);
    e().envToggle.onToggle (0, ! ampOn);
    EXPECT_EQ (amp.enabled.load(), ! ampOn);
    EXPECT_EQ (amp.changeCounter.get(), ampBefore + 1);
    e().envToggle.onToggle (1, ! pitch.enabled.load());
    EXPECT_EQ (pitch.changeCounter.get(), pitchBefore + 1);

    e().envToggle.onViewChange (1);
    EXPECT_EQ (e().sampleEditor.shownEnvelope, 1);

    // STRETCH holds the renderer while it is dragged.
    e().stretchKnob.onDragStart();
    EXPECT_TRUE (proc().renderHold.load());
    e().stretchKnob.onDragEnd();
    EXPECT_FALSE (proc().renderHold.load());
}

TEST_F (EditorSampleModes, ALoopDroppedAndSlicedFromTheSquaresPlaysItsSlicesOnTheirSteps)
{
    // Silences all eight tracks, so that each onset in the render comes from the sliced loop.
    for (int s = 0; s < 8; ++s)
        proc().activeSteps[(size_t) s].store (0);

    // The loop arrives as a user brings it: a WAV file dropped on the window.
    const auto file = home.root().getChildFile ("In/four clicks.wav");
    {
        // The inner scope matters: the writer finishes the WAV header and closes the file when it
        // is destroyed, which must happen before the file is dropped.
        file.getParentDirectory().createDirectory();
        const auto loop = fourClicks();
        juce::WavAudioFormat wav;
        auto out = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        // A writer that was created owns the stream from here on, so the unique_ptr has to let go
        // of it. After a failed creation the assertion above returns first and the stream is still
        // freed here.
        out.release();
        writer->writeFromAudioSampleBuffer (loop->audio, 0, loop->numSamples);
    }
    // Lets earlier loads end first, so that the wait after the drop is about the dropped file.
    proc().loaderIdleEvent.wait (10000);
    e().filesDropped ({ file.getFullPathName() }, 0, 0);
    ASSERT_TRUE (proc().loaderIdleEvent.wait (10000));
    ASSERT_EQ (proc().getSlotStatus (slot), 2);
    ASSERT_EQ (proc().getSlotSource (slot).path, file.getFullPathName());
    tick();
    EXPECT_EQ (proc().slotSlices[(size_t) slot].bars.load(), 1);

    zbgui::click (e().modeSquares, square (1));
    answerYesAndWait();
    ASSERT_GT (parameter (id ("sliceMode")), 0.5f);
    const int steps[] = { 0, 4, 8, 12, 16, 20, 24, 28 };
    juce::uint32 expected = 0;
    // Eight onsets for four slices: the pattern plays the loop twice. At i = 5, for example, step
    // 20 holds slice 1.
    for (int i = 0; i < 8; ++i)
    {
        expected |= 1u << steps[i];
        EXPECT_FLOAT_EQ (proc().getStepLock (StepLockKind::slice, slot, steps[i]), (float) (i % 4));
    }
    ASSERT_EQ (proc().activeSteps[(size_t) slot].load(), expected);
    tick();
    EXPECT_EQ (e().stepGrid.getActiveSteps(), expected);

    // Four seconds at 120 bpm: 32 sixteenths of 6000 samples, an onset on every fourth.
    zbtest::ProcessorRunner runner (proc());
    runner.playHead.bpm = 120.0;
    const auto out = runner.render (32 * 6000, 512);
    const float peak = out.getMagnitude (0, 0, out.getNumSamples());
    ASSERT_GT (peak, 0.0f);
    // A tenth of the peak lies well under the quietest click, at 0.7 of the loudest, and above the
    // end of a click's decay.
    const float limit = 0.1f * peak;
    std::vector<int> onsets;
    int quietSince = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const float x = juce::jmax (std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i)));
        if (x >= limit)
        {
            // quietSince holds the last sample that reached the limit. A new onset therefore needs
            // more than 50 ms of quiet before it, while the clicks are 24000 samples apart. The
            // empty() test admits the very first click, which comes only about 240 samples in.
            if (i - quietSince > 2400 || onsets.empty())
                onsets.push_back (i);
            quietSince = i;
        }
    }
    ASSERT_EQ (onsets.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        // The click sits 240 samples into its slice, and 120 either way are allowed. For step 4
        // the onset must fall between 24120 and 24360.
        EXPECT_GE (onsets[(size_t) i], steps[i] * 6000 + 120) << i;
        EXPECT_LE (onsets[(size_t) i], steps[i] * 6000 + 360) << i;
        // Each step plays its own slice: the onsets' levels follow the clicks'.
        const float level = out.getMagnitude (0, onsets[(size_t) i], 480) / out.getMagnitude (0, onsets[0], 480);
        EXPECT_NEAR (level, 1.0f - 0.1f * (float) (i % 4), 0.03f) << i;
    }

    // Right steps the shown slice and auditions it; zoomed in, the view follows it.
    e().viewZoom[(size_t) slot] = 4.0f;
    e().refreshTrackPage();
    // The first press shows slice 0, not 1, since no slice was shown before. The audition request
    // packs both numbers into one: slot 6 and slice 2 give 6 * 256 + 2 = 1538.
    for (int shown : { 0, 1, 2 })
    {
        EXPECT_TRUE (e().keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        EXPECT_EQ (e().currentSlice[(size_t) slot], shown);
        EXPECT_EQ (proc().sliceAuditionRequest.load(), slot * 256 + shown);
    }
    // At zoom 4 only a quarter of the sample is visible. Slice 2 begins about halfway through the
    // loop, so the view has to move there to show it.
    EXPECT_NEAR (e().sampleEditor.viewStart, 0.5f, 0.01f);
}

// The sample page in a real window, sliced and in the slice layout, then unsliced with the
// amplitude envelope shown; both captured as PNGs (into $ZEMBRIT_GUI_PICTURES when set).
TEST (EditorSamplePageOnScreen, TheSliceLayoutAndTheEnvelopeViewPaintInAWindow)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    zbgui::ProcessorHome home;
    auto& p = home.processor();
    for (int s = 0; s < 8; ++s)
        p.activeSteps[(size_t) s].store (0);
    setParameterWithGesture (p.parameterTree, "instrumentType", (float) slot);
    zbtest::publishLoadedBuffer (p, slot, fourClicks());
    // Without the variable the pictures go into the test's own folder.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_PICTURES", {});
    const auto pictures = folder.isNotEmpty() ? juce::File (folder) : home.root();
    pictures.createDirectory();
    {
        // The caller owns the editor that is returned. The scope ends its life before the
        // processor's home goes.
        std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditorIfNeeded());
        auto* e = dynamic_cast<ZembritEditor*> (window.get());
        ASSERT_NE (e, nullptr);
        window->setTopLeftPosition (40, 40);
        window->addToDesktop (juce::ComponentPeer::windowIsResizable);
        window->setVisible (true);
        zbgui::dispatchMessages (200);
        ASSERT_NE (window->getPeer(), nullptr);

        // Lays the page out again and refreshes it before the snapshot, since the mode was changed
        // by direct calls. The messages are dispatched so that posted updates arrive first.
        auto capture = [&] (const char* name) {
            e->resized();
            e->refreshTrackPage();
            zbgui::dispatchMessages (100);
            const auto picture = window->createComponentSnapshot (window->getLocalBounds());
            EXPECT_TRUE (zbgui::writePng (picture, pictures.getChildFile (name)));
            return picture;
        };

        // Enters slice mode without the prompt and sets the fade to its end value, so that the
        // picture does not show the layout halfway through its change.
        e->enterSliceMode (slot);
        e->sliceLayoutFade = 1.0f;
        ASSERT_GT (readParameter (p.parameterTree, "sliceMode" + juce::String (slot)), 0.5f);
        const auto sliced = capture ("editor-sample-page-slices-on-screen.png");

        e->leaveSliceMode (slot);
        e->sliceLayoutFade = 0.0f;
        e->setEnvelopeEnabled (0, true);
        e->setEnvelopeView (0);
        const auto envelope = capture ("editor-sample-page-envelope-on-screen.png");
        EXPECT_EQ (e->sampleEditor.shownEnvelope, 0);
        EXPECT_TRUE (e->envToggle.isVisible());

        // The grid's slice rows are gone with slice mode: the two pictures differ there.
        const auto grid = e->stepGrid.getBounds().toFloat().getCentre() * (window->getWidth() / (float) ZembritEditor::designWidth);
        bool differs = false;
        // Compares up to 101 points along one row through the grid's centre and stops at the first
        // difference. A single pixel could happen to have the same colour in both pictures.
        for (int dx = -200; dx <= 200 && ! differs; dx += 4)
            differs = sliced.getPixelAt ((int) grid.x + dx, (int) grid.y) != envelope.getPixelAt ((int) grid.x + dx, (int) grid.y);
        EXPECT_TRUE (differs);
        window->removeFromDesktop();
    }
    makeEmbeddedTypefaces();
}
