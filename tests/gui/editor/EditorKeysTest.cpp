/*
 * Sends keys to the editor and checks both the returned flag, which says whether the window used
 * the key, and the state left behind. The fixture joins a real processor to an editor with a
 * manual clock, a fixed random seed and jobs that run inline, and logs the editor's hand-offs as
 * text. A table covers single keys, with a new editor for each row. The other tests write step
 * data into the processor, select steps in the grid or through the editor, press a key and read
 * the steps back.
 */
#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

// The window's keys on the real editor over a real processor. Keys are built from the
// framework's KeyPress constants and modifier flags, as the platform delivers them, and go
// straight to keyPressed (some hosts deliver none to a plug-in window).

namespace
{
constexpr float noLock = std::numeric_limits<float>::quiet_NaN();
using KP = juce::KeyPress;
using MK = juce::ModifierKeys;

// The members are public because the table's callbacks reach them through an EditorKeys reference.
// A test body belongs to a derived class, and C++ does not let it use protected members through a
// reference to the base.
class EditorKeys : public ::testing::Test
{
public:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        // Inlined jobs run within the call that starts them, so their results are there when it
        // returns.
        s.jobMode = JobRunner::Mode::inlined;
        s.randomSeed = 3u;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
        // Turns a hand-off into one line, such as "showSlice 2 1", so that tests can compare the
        // whole log with a list of strings.
        e().onHandOff = [this] (const juce::String& routine, int a, int b) {
            handOffs.push_back (routine + " " + juce::String (a) + " " + juce::String (b));
        };
    }
    void TearDown() override
    {
        // The editor goes first and the typefaces are made again after it, the same order that
        // TheKeyTable keeps between its rows.
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    bool press (int code, int mods = 0) { return e().keyPressed (KP (code, MK (mods), 0)); }
    float parameter (const juce::String& id) { return readParameter (home.parameters(), id); }
    void setParameter (const juce::String& id, float value)
    {
        auto* p = home.parameters().getParameter (id);
        // Stops before a null parameter is used. A failed ASSERT leaves this helper only, and the
        // calling test runs on.
        ASSERT_NE (p, nullptr) << id;
        // Callers pass real units, while a JUCE parameter takes a value from 0 to 1, so the value
        // is converted first.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** A click on a step's bar in the grid's selection strip, with modifiers. */
    void clickStrip (int step, int mods = 0)
    {
        auto& grid = e().stepGrid;
        // Aims at the middle of the column, so the click stays on the step whatever the width of
        // the grid.
        const juce::Point<float> at (grid.colX (step) + grid.columnWidth() / 2.0f, 24.0f);
        zbgui::click (grid, at, MK (mods));
    }

    // Members are destroyed in reverse order. The editor uses the clock and the processor, so both
    // are declared before it and outlive it.
    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
    std::vector<juce::String> handOffs;
};
} // namespace

//==============================================================================
TEST_F (EditorKeys, TheKeyTable)
{
    // One row: before prepares the editor, the key is pressed, and after checks the outcome. The
    // used field is the value that keyPressed has to return.
    struct Case
    {
        const char* what;
        int code, mods;
        bool used;
        std::function<void (EditorKeys&)> before;
        std::function<void (EditorKeys&)> after;
    };
    // Compares the entire log, so an unexpected second hand-off fails as well as a missing undo.
    auto undoCalled = [] (bool called) {
        return [called] (EditorKeys& t) {
            EXPECT_EQ (t.handOffs, called ? std::vector<juce::String> { "undoLastChange 0 0" } : std::vector<juce::String> {});
        };
    };
    // Returns a pair for one table row: the first function opens the starting page, the second
    // checks the page reached.
    auto page = [] (int from, int to) {
        return std::make_pair (std::function<void (EditorKeys&)> ([from] (EditorKeys& t) { t.e().setPageMode (from); }),
                               std::function<void (EditorKeys&)> ([to] (EditorKeys& t) { EXPECT_EQ (t.e().pageMode, to); }));
    };
    auto slot = [] (int from, int to) {
        return std::make_pair (std::function<void (EditorKeys&)> ([from] (EditorKeys& t) { t.e().instrumentTabs.onSelect (from); }),
                               std::function<void (EditorKeys&)> ([to] (EditorKeys& t) { EXPECT_EQ (t.proc().selectedSlot(), to); }));
    };
    // Ctrl+Down visits the pages in the order 1, 3, 0, 2, which is not the order of their numbers.
    // From MASTER (3) it goes to SAMPLE (0), and from there to RESYNTHESIS (2).
    const auto up = page (0, 3), downFromMaster = page (3, 0), down = page (0, 2), upFromResynth = page (2, 0),
               downFromEffects = page (1, 3);
    // The keys follow the tabs from left to right: slot 3 comes after slot 0, and the step from
    // slot 7 wraps round to slot 0.
    const auto right = slot (0, 3), left = slot (0, 7), rightFromLast = slot (7, 0);
    auto muted = [] (const char* id, float v) {
        return [id, v] (EditorKeys& t) { EXPECT_EQ (t.parameter (id), v) << id; };
    };
    auto nothing = [] (EditorKeys&) {};

    // A digit names a tab and not a slot, so 3 mutes slot 1 while 1 mutes slot 0. Rows that remove
    // a callback expect false, because the key then has nothing to act on.
    const Case cases[] = {
        { "Ctrl+Z undoes", 'Z', MK::ctrlModifier, true, nothing, undoCalled (true) },
        { "Ctrl+z undoes", 'z', MK::ctrlModifier, true, nothing, undoCalled (true) },
        { "Ctrl+Alt+Z undoes", 'Z', MK::ctrlModifier | MK::altModifier, true, nothing, undoCalled (true) },
        { "Ctrl+Shift+Z is not undo", 'Z', MK::ctrlModifier | MK::shiftModifier, false, nothing, undoCalled (false) },
        { "3 mutes the slot at tab 3", '3', 0, true, nothing, muted ("mute1", 1.0f) },
        { "number pad 3 does as 3", KP::numberPad3, 0, true, nothing, muted ("mute1", 1.0f) },
        { "1 mutes slot 0", '1', 0, true, nothing, muted ("mute0", 1.0f) },
        { "8 mutes slot 7", KP::numberPad8, 0, true, nothing, muted ("mute7", 1.0f) },
        { "Shift+3 is not a mute", '3', MK::shiftModifier, false, nothing, muted ("mute1", 0.0f) },
        { "9 is no tab", '9', 0, false, nothing, nothing },
        { "3 without a mute callback", '3', 0, false,
          [] (EditorKeys& t) { t.e().instrumentTabs.onMuteToggle = nullptr; }, muted ("mute1", 0.0f) },
        { "Ctrl+Right on slot 0 gives 3", KP::rightKey, MK::ctrlModifier, true, right.first, right.second },
        { "Ctrl+Left on slot 0 gives 7", KP::leftKey, MK::ctrlModifier, true, left.first, left.second },
        { "Ctrl+Right wraps from 7 to 0", KP::rightKey, MK::ctrlModifier, true, rightFromLast.first, rightFromLast.second },
        { "Ctrl+Right without a select callback", KP::rightKey, MK::ctrlModifier, false,
          [] (EditorKeys& t) { t.e().instrumentTabs.onSelect = nullptr; }, nothing },
        { "Ctrl+Up on SAMPLE gives MASTER", KP::upKey, MK::ctrlModifier, true, up.first, up.second },
        { "Ctrl+Down on MASTER gives SAMPLE", KP::downKey, MK::ctrlModifier, true, downFromMaster.first, downFromMaster.second },
        { "Ctrl+Down on SAMPLE gives RESYNTHESIS", KP::downKey, MK::ctrlModifier, true, down.first, down.second },
        { "Ctrl+Up on RESYNTHESIS gives SAMPLE", KP::upKey, MK::ctrlModifier, true, upFromResynth.first, upFromResynth.second },
        { "Ctrl+Down on EFFECTS gives MASTER", KP::downKey, MK::ctrlModifier, true, downFromEffects.first, downFromEffects.second },
        { "Ctrl+C with nothing selected", 'C', MK::ctrlModifier, false, nothing, nothing },
        { "Ctrl+V with nothing selected", 'v', MK::ctrlModifier, false, nothing, nothing },
        { "another Ctrl key", 'Q', MK::ctrlModifier, false, nothing, nothing },
        { "Right outside slice mode", KP::rightKey, 0, false, nothing, [] (EditorKeys& t) { EXPECT_TRUE (t.handOffs.empty()); } },
        { "Delete with nothing selected", KP::deleteKey, 0, false, nothing, nothing },
        { "Backspace with nothing selected", KP::backspaceKey, 0, false, nothing, nothing },
        { "a plain letter", 'q', 0, false, nothing, nothing },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each row gets a new editor, so a callback removed by one row is back for the next. The
        // processor stays the same, which is why the mutes are set back by hand.
        editor.reset();
        makeEmbeddedTypefaces();
        for (int s = 0; s < 8; ++s)
            setParameter ("mute" + juce::String (s), 0.0f);
        SetUp();
        handOffs.clear();
        c.before (*this);

        // Moves the clock past the time of construction, so that lastInputMs can match it only if
        // this key press stored it.
        clock.advance (1.5);
        EXPECT_EQ (e().keyPressed (KP (c.code, MK (c.mods), 0)), c.used);
        EXPECT_EQ (e().lastInputMs, clock.nowMs()) << "every key is input, used or not";
        c.after (*this);
    }
}

TEST_F (EditorKeys, CopyAndPasteThroughTheGrid)
{
    auto& p = proc();
    p.setSelectedPattern ((1u << 4) | (1u << 6) | (1u << 30));
    // setStepVelocity counts steps from 1: the 5 here is the step with index 4, whose velocity of
    // 41 turns up in the pasted step.
    p.setStepVelocity (5, 0, 41.0f);
    p.setStepLock (StepLockKind::pitch, 0, 4, 7.0f);
    p.setStepLock (StepLockKind::pitch, 0, 6, -2.0f);
    p.shuffleStepLocks[4] = 0.9f;  // shared by every track at step 4
    p.shuffleStepLocks[30] = 0.25f; // step 30's own
    p.feedbackStepLocks[30] = 0.6f;

    clickStrip (4);
    // Ctrl adds a single step to the selection and leaves out step 5 in between, where Shift would
    // take the whole range.
    clickStrip (6, MK::ctrlModifier);
    ASSERT_EQ (e().selectedSteps, (1u << 4) | (1u << 6));
    EXPECT_TRUE (press ('C', MK::ctrlModifier));
    ASSERT_EQ (e().stepClipboard.size(), 2u);
    // Entries keep their distance from the first copied step: 6 - 4 = 2. Pasted at step 30, the
    // second entry would land on 32, beyond the last step, 31.
    EXPECT_EQ (e().stepClipboard[1].offset, 2);

    clickStrip (30);
    ASSERT_EQ (e().selectedSteps, 1u << 30);
    const auto step6Before = p.readStep (0, 6);
    EXPECT_TRUE (press ('v', MK::ctrlModifier));

    const auto pasted = p.readStep (0, 30);
    EXPECT_TRUE (pasted.active);
    EXPECT_EQ (pasted.velocity[0], 41.0f);
    EXPECT_EQ (pasted.lock (StepLockKind::pitch), 7.0f);
    EXPECT_EQ (pasted.shuffleLock, 0.25f) << "the destination keeps its shared shuffle lock";
    EXPECT_EQ (pasted.feedbackLock, 0.6f);
    EXPECT_EQ (p.shuffleStepLocks[4].load(), 0.9f);
    EXPECT_EQ (p.readStep (0, 6).lock (StepLockKind::pitch), step6Before.lock (StepLockKind::pitch))
        << "the entry past step 31 is dropped, nothing wraps";
    // A paste that wrapped round would write the second entry to step 0 (32 - 32), so this lock
    // has to be missing.
    EXPECT_TRUE (std::isnan (p.readStep (0, 0).lock (StepLockKind::pitch)));
    EXPECT_EQ (e().selectedSteps, 1u << 30) << "the selection stays";
    EXPECT_EQ (e().stepGrid.getVelocity (30, 0), 41.0f);
}

// A single copied step goes to each selected step, where several keep their spacing. With an empty
// clipboard the key is still used, but pattern and velocities stay as they were.
TEST_F (EditorKeys, OneCopiedStepFillsEverySelectedStepAnEmptyClipboardChangesNothing)
{
    auto& p = proc();
    const auto pattern = p.getActiveSteps();
    const auto step1 = p.readStep (0, 1);
    e().setStepSelection ((1u << 1) | (1u << 2), 1);
    EXPECT_TRUE (press ('V', MK::ctrlModifier)) << "an empty clipboard takes the key";
    EXPECT_EQ (p.getActiveSteps(), pattern);
    EXPECT_EQ (p.readStep (0, 1).velocity[0], step1.velocity[0]);

    p.setSelectedPattern (1u << 8);
    // Step index 8 again counted from 1, this time the second of its velocities.
    p.setStepVelocity (9, 1, 77.0f);
    p.setStepLock (StepLockKind::hp, 0, 8, 500.0f);
    e().setStepSelection (1u << 8, 8);
    ASSERT_TRUE (press ('c', MK::ctrlModifier));

    e().instrumentTabs.onSelect (2); // the clipboard is shared by every track
    e().setStepSelection ((1u << 1) | (1u << 2) | (1u << 3), 2);
    EXPECT_TRUE (press ('V', MK::ctrlModifier));
    for (int step : { 1, 2, 3 })
    {
        const auto s = p.readStep (2, step);
        EXPECT_TRUE (s.active) << step;
        EXPECT_EQ (s.velocity[1], 77.0f) << step;
        EXPECT_EQ (s.lock (StepLockKind::hp), 500.0f) << step;
    }
    EXPECT_FALSE (p.readStep (2, 4).active);
    // Steps 1, 2 and 3 give 2 + 4 + 8 = 0xe, so the paste set nothing outside the selection.
    EXPECT_EQ (e().stepGrid.getActiveSteps(), 0xeu);
}

// Delete switches the selected steps off and clears their locks and cycle, including the shuffle
// and feedback rows shared by all tracks. Slice locks are the exception and stay on the step.
TEST_F (EditorKeys, DeleteClearsSelectedStepsButTheirSliceLocks)
{
    auto& p = proc();
    p.setSelectedPattern ((1u << 2) | (1u << 5) | (1u << 9));
    for (int step : { 2, 5, 9 })
    {
        p.setStepLock (StepLockKind::pitch, 0, step, 3.0f);
        p.setStepLock (StepLockKind::slice, 0, step, 2.0f);
        p.eqStepLocks[0][zembrit::eqLockHp][step] = 100.0f;
        p.stepCycles[0][step] = 0x201;
        p.shuffleStepLocks[step] = 0.4f;
        p.feedbackStepLocks[step] = 0.5f;
    }
    // The second argument is the anchor step, which the delete sets to -1 along with emptying the
    // selection.
    e().setStepSelection ((1u << 2) | (1u << 5), 5);
    EXPECT_TRUE (press (KP::deleteKey));

    for (int step : { 2, 5 })
    {
        SCOPED_TRACE (step);
        const auto s = p.readStep (0, step);
        EXPECT_FALSE (s.active);
        EXPECT_TRUE (std::isnan (s.lock (StepLockKind::pitch)));
        EXPECT_TRUE (std::isnan (s.eqLocks[zembrit::eqLockHp]));
        EXPECT_EQ (s.cycle, 0);
        EXPECT_TRUE (std::isnan (s.shuffleLock)) << "the shared rows go, for every track";
        EXPECT_TRUE (std::isnan (s.feedbackLock));
        EXPECT_EQ (s.lock (StepLockKind::slice), 2.0f);
    }
    const auto kept = p.readStep (0, 9);
    EXPECT_TRUE (kept.active);
    EXPECT_EQ (kept.lock (StepLockKind::pitch), 3.0f);
    EXPECT_EQ (kept.shuffleLock, 0.4f);
    EXPECT_EQ (e().selectedSteps, 0u);
    EXPECT_EQ (e().anchorStep, -1);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), 1u << 9);

    e().setStepSelection (1u << 9, 9);
    EXPECT_TRUE (press (KP::backspaceKey));
    EXPECT_FALSE (p.readStep (0, 9).active);
    // With the selection gone the key is not used, so keyPressed returns false.
    EXPECT_FALSE (press (KP::backspaceKey)) << "nothing is selected any more";
}

TEST_F (EditorKeys, SliceKeysStepTheShownSliceOrTheSelectedStepsSlices)
{
    auto& p = proc();
    e().instrumentTabs.onSelect (2);
    setParameter ("sliceMode2", 1.0f);
    p.slotSlices[2].count = 5;
    e().sliceClassCache[2] = { 0, 1, 0, 1, 0 }; // the five slices as detection left them

    // The rows build on each other: each starts from the slice that the row before left. The first
    // goes from none to 0, and the repeats at 0 and at 4 check that both ends hold instead of
    // wrapping.
    struct Case
    {
        int code;
        int slice;
    } cases[] = { { KP::rightKey, 0 }, { KP::rightKey, 1 }, { KP::leftKey, 0 }, { KP::leftKey, 0 },
                  { KP::rightKey, 1 }, { KP::rightKey, 2 }, { KP::rightKey, 3 }, { KP::rightKey, 4 }, { KP::rightKey, 4 } };
    for (auto& c : cases)
    {
        handOffs.clear();
        EXPECT_TRUE (press (c.code));
        EXPECT_EQ (e().currentSlice[2], c.slice);
        // The request packs slot and slice into one number: slot 2 with slice 3 is 2 x 256 + 3 =
        // 515.
        EXPECT_EQ (p.sliceAuditionRequest.load(), 2 * 256 + c.slice);
        EXPECT_EQ (handOffs, std::vector<juce::String> { "showSlice 2 " + juce::String (c.slice) });
    }
    e().currentSlice[2] = -1;
    EXPECT_TRUE (press (KP::leftKey));
    EXPECT_EQ (e().currentSlice[2], 0) << "from no slice either key shows slice 0";

    // With a selection the active selected steps move their own slices.
    p.setSelectedPattern ((1u << 3) | (1u << 5) | (1u << 8));
    p.setStepLock (StepLockKind::slice, 2, 3, 1.0f);
    p.setStepLock (StepLockKind::slice, 2, 5, 4.0f);
    // Set by hand so that its clearing can be seen: once the user moves a step's slice, the
    // pattern no longer counts as automatically mapped.
    e().autoMapped[2] = true;
    // Four cases in one key press: step 3 moves from slice 1 to 2, step 5 is already at the last
    // slice, step 8 has no lock, and step 7 is inactive. Step 3 is the anchor and decides what is
    // heard.
    e().setStepSelection ((1u << 3) | (1u << 5) | (1u << 7) | (1u << 8), 3);
    handOffs.clear();
    EXPECT_TRUE (press (KP::rightKey));
    EXPECT_EQ (p.getStepLock (StepLockKind::slice, 2, 3), 2.0f);
    EXPECT_EQ (p.getStepLock (StepLockKind::slice, 2, 5), 4.0f) << "held at the last slice";
    EXPECT_EQ (p.getStepLock (StepLockKind::slice, 2, 8), 1.0f) << "no lock counts as slice 0";
    EXPECT_TRUE (std::isnan (p.getStepLock (StepLockKind::slice, 2, 7))) << "an inactive step keeps none";
    EXPECT_FALSE (e().autoMapped[2]);
    EXPECT_EQ (p.sliceAuditionRequest.load(), 2 * 256 + 2) << "the anchor's slice plays";
    EXPECT_EQ (handOffs, std::vector<juce::String> { "showSlice 2 2" });

    // The selection holds only inactive steps: the key is taken, nothing changes.
    e().setStepSelection (1u << 7, 7);
    handOffs.clear();
    EXPECT_TRUE (press (KP::leftKey));
    EXPECT_TRUE (handOffs.empty());
}
