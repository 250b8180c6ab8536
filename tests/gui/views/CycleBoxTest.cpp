/*
 * Tests the box that edits on which passes of a cycle the selected steps play. Each step keeps its
 * rule in one integer word inside the processor, and the box reads the rule from one step, applies
 * an edit and stores the whole word in every selected step. The tests set the words and the
 * selection directly, click or drag in the box, and read the words back. Others cover the sentence
 * that explains the rule, the two-press clearing of automation, and what is painted.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "core/TextConstants.h"
#include "ui/look/Palette.h"
#include "ui/views/CycleBox.h"

namespace
{
// The box where the editor shows it, over a real processor; the selection is what each test
// sets, as the editor's step selection would be.
struct CycleBoxFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    CycleBox box;
    // One bit for each step, bit 0 being step 0. An anchor of -1 means there is none.
    juce::uint32 selection = 0;
    int anchor = -1;
    int track = 2;

    CycleBoxFixture()
    {
        editor.hold (box, { 12, 188, 192, 66 });
        box.processor = &editor.processor();
        // The callbacks read the fixture's fields at each call, so a test can change track,
        // selection or anchor without wiring the box again.
        box.getTrack = [this] { return track; };
        box.getSelectedSteps = [this] { return selection; };
        box.getAnchorStep = [this] { return anchor; };
        box.onClearLocks = editor.log.recorder<bool> ("clearLocks");
    }

    // Without a track argument this reads the current one.
    juce::int32 word (int step, int t = -1) { return editor.processor().stepCycles[t < 0 ? track : t][step].load(); }
    void setWord (int step, juce::int32 w) { editor.processor().stepCycles[track][step].store (w); }
    // Counts from 0, so cell (2) is the one for cycle 3, at x = 100.
    static juce::Point<float> cell (int k) { return { 70.0f + 15.0f * (float) k, 25.0f }; }
};

// A fixed width for each character makes the fitting cases independent of the font.
float stubWidth (const juce::String& s) { return 4.0f * (float) s.length(); }
} // namespace

TEST_F (CycleBoxFixture, EditsStoreWholeWordsInEverySelectedStep)
{
    struct Case { const char* name; juce::int32 before; juce::Point<float> at; juce::int32 after; bool writes = true; };
    // The low byte holds the passes, with cycle 1 in bit 0, bits 8 to 11 hold the count and bit 12
    // marks automation. So 0x0403 is cycles 1 and 2 of 4, and pressing cell 6 gives 0x0623: count
    // 6 with cycles 1, 2 and 6. At count 1 the lone pass moves instead of gaining a second, which
    // is why 0x0101 turns into 0x0510 with cycle 1 gone.
    const Case cases[] = {
        { "cell 3 on a plain step", 0, cell (2), 0x0304 },
        { "cell 2 clears cycle 2", 0x0403, cell (1), 0x0401 },
        { "cell 6 lengthens the cycle", 0x0403, cell (5), 0x0623 },
        { "cell 1 at count 1", 0, cell (0), 0x0101 },
        { "a lone pass at count 1 moves", 0x0101, cell (4), 0x0510 },
        { "AUTOMATION", 0x0405, { 150.0f, 8.0f }, 0x1405 },
        { "STEP", 0x1405, { 100.0f, 8.0f }, 0x0405 },
        { "a stored 15 reads as 8", 0x0f81, cell (1), 0x0883 },
        { "bits above 12 are not written back", 0x7e000203, cell (0), 0x0202 },
        { "the title changes nothing", 0x0403, { 20.0f, 8.0f }, 0x0403, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        selection = (1u << 3) | (1u << 4) | (1u << 31); // past any pattern length too
        anchor = 3;
        // The other steps get a different word, so the test can tell a copy of the anchor's edited
        // word from an edit made to each step's own.
        for (int s = 0; s < 32; ++s)
            setWord (s, s == 3 ? c.before : 0x0777);
        // The same step on another track shows whether a write lands on the wrong track.
        editor.processor().stepCycles[5][3].store (0x0555);
        zbgui::click (box, c.at);
        for (int s = 0; s < 32; ++s)
        {
            const juce::int32 untouched = s == 3 ? c.before : 0x0777;
            // Steps 4 and 31 must end with the same word as step 3, even though they began with
            // 0x0777. When the press changes nothing, each step keeps what it had.
            EXPECT_EQ (word (s), c.writes && ((selection >> s) & 1u) ? c.after : untouched) << "step " << s;
        }
        EXPECT_EQ (word (3, 5), 0x0555); // another track is never touched
    }
}

TEST_F (CycleBoxFixture, TheRuleIsReadFromTheAnchorElseTheLowestSelectedStep)
{
    setWord (0, 0x0201);
    setWord (5, 0x0302);
    setWord (9, 0x0403);
    selection = (1u << 5) | (1u << 9);
    anchor = 9;
    // Steps 0, 5 and 9 have counts 2, 3 and 4, so the count alone tells which step was read.
    EXPECT_EQ (box.readRule().count, 4);
    anchor = -1;
    EXPECT_EQ (box.readRule().count, 3);
    selection = 0;
    // With nothing selected the rule comes from step 0, but only for reading.
    EXPECT_EQ (box.readRule().count, 2);
    // Nothing selected: edits have no step to write.
    zbgui::click (box, cell (6));
    EXPECT_EQ (word (0), 0x0201);
    // The first edit gives every selected step the anchor's rule with the edit applied.
    selection = (1u << 5) | (1u << 9);
    anchor = 5;
    EXPECT_TRUE (box.selectionIsMixed());
    zbgui::click (box, cell (0));
    // Step 5 holds 0x0302, and adding cycle 1 gives 0x0303. Step 9 takes that whole word, so its
    // own count of 4 is lost.
    EXPECT_EQ (word (5), 0x0303);
    EXPECT_EQ (word (9), 0x0303);
    EXPECT_FALSE (box.selectionIsMixed());
}

TEST_F (CycleBoxFixture, TheCountFollowsDragsWheelAndDoubleClick)
{
    selection = 1u << 7;
    anchor = 7;
    struct Case { juce::int32 before; float dx, dy; int count; };
    // Right and up both raise the count, one for each 16 units, rounded to the nearest: 32 right
    // and 16 up is 48 units, so 2 becomes 5. 7 units round to no change and 9 to one. Long drags
    // stop at 8 and at 1.
    for (auto c : { Case { 0x0203, 32.0f, -16.0f, 5 }, Case { 0x0203, 400.0f, 0.0f, 8 }, Case { 0x0603, -400.0f, 0.0f, 1 },
                    Case { 0x0203, 7.0f, 0.0f, 2 }, Case { 0x0203, 9.0f, 0.0f, 3 } })
    {
        setWord (7, c.before);
        zbgui::drag (box, { 20.0f, 25.0f }, { 20.0f + c.dx, 25.0f + c.dy }, 6);
        EXPECT_EQ (box.readRule().count, c.count) << c.dx << ", " << c.dy;
        // The release has to end the drag, or the next case would begin in the middle of one.
        EXPECT_FALSE (box.countDrag);
    }
    setWord (7, 0x0803);
    zbgui::wheel (box, { 100.0f, 40.0f }, 0.5f);
    // A turn up at the highest count leaves it there.
    EXPECT_EQ (box.readRule().count, 8);
    zbgui::wheel (box, { 100.0f, 40.0f }, -0.5f);
    EXPECT_EQ (box.readRule().count, 7);
    // A wheel event without vertical movement must not count as a turn down.
    zbgui::wheel (box, { 100.0f, 40.0f }, 0.0f);
    EXPECT_EQ (box.readRule().count, 7);
    zbgui::doubleClick (box, { 20.0f, 25.0f });
    // Double-clicking the count sets it to 1 and keeps the pass bits: 0x0703 becomes 0x0103.
    EXPECT_EQ (word (7), 0x0103);
}

TEST_F (CycleBoxFixture, TheSentenceListsCyclesWithRunsAndFallsBack)
{
    auto rule = [] (int count, std::initializer_list<int> cycles, bool automation = false) {
        CycleBox::Rule r { count, 0, automation };
        // Cycles count from 1 and bits from 0, so { 1, 3 } gives the mask 0b101.
        for (int c : cycles)
            r.mask |= 1 << (c - 1);
        return r;
    };
    const auto dash = zembrit::text::enDash();
    EXPECT_EQ (CycleBox::cycleList (rule (4, { 1, 3 })), "cycles 1 and 3:4");
    // Three or more cycles in a row are joined by a dash, while two are listed one by one.
    EXPECT_EQ (CycleBox::cycleList (rule (8, { 1, 2, 3, 5 })), "cycles 1" + dash + "3 and 5:8");
    EXPECT_EQ (CycleBox::cycleList (rule (3, { 3 })), "cycle 3:3");
    EXPECT_EQ (CycleBox::cycleList (rule (8, { 1, 2, 4, 5, 6 })), "cycles 1, 2 and 4" + dash + "6:8");
    EXPECT_EQ (CycleBox::cycleList (rule (4, { 1, 2, 6 })), "cycles 1 and 2:4"); // passes beyond the count are not listed

    // With zero width the first wording fits. With huge none does, and the shortest is used all
    // the same.
    auto zero = [] (const juce::String&) { return 0.0f; };
    auto huge = [] (const juce::String&) { return 1000.0f; };
    struct Case { CycleBox::Rule r; int selected; std::function<float (const juce::String&)> measure; juce::String expected; };
    // A count of 1 gives the hint and an empty mask gives the warning, before any fitting matters.
    // The measures that make only texts starting with "The" too wide force the second wording. The
    // number of selected steps picks singular or plural.
    const Case cases[] = {
        { rule (1, { 1 }), 1, zero, "Drag CYCLES, then select the ones that play" },
        { rule (4, {}), 1, zero, "No selection: the step never plays" },
        { rule (4, {}), 3, zero, "No selection: the steps never play" },
        { rule (4, {}, true), 3, zero, "No selection: no automation" },
        { rule (4, { 2 }), 1, zero, "The step will play on cycle 2:4" },
        { rule (4, { 2 }), 2, zero, "The steps will play on cycle 2:4" },
        { rule (4, { 2 }, true), 2, zero, "The automation will apply on cycle 2:4" },
        { rule (4, { 2 }), 1, [] (const juce::String& s) { return s.startsWith ("The") ? 500.0f : 10.0f; }, "Plays on cycle 2:4" },
        { rule (4, { 2 }), 2, [] (const juce::String& s) { return s.startsWith ("The") ? 500.0f : 10.0f; }, "Play on cycle 2:4" },
        { rule (4, { 2 }, true), 2, [] (const juce::String& s) { return s.startsWith ("The") ? 500.0f : 10.0f; }, "Automation on cycle 2:4" },
        { rule (4, { 2 }), 1, huge, "On cycle 2:4" },
        { rule (4, { 2 }), 1, stubWidth, "The step will play on cycle 2:4" }, // 31 characters, 124 units
    };
    for (auto& c : cases)
        EXPECT_EQ (CycleBox::sentence (c.r, c.selected, c.measure), c.expected);

    // With the real font a long list no longer fits its first wording and falls back.
    const auto f10 = uiFont (10.0f);
    auto real = [&f10] (const juce::String& s) { return textWidth (f10, s); };
    auto longRule = rule (8, { 1, 3, 5, 7 }, true);
    const auto first = "The automation will apply on " + CycleBox::cycleList (longRule);
    // If the first wording did fit, the checks below would say nothing about falling back, so the
    // test stops here.
    ASSERT_GT (real (first), 176.0f);
    const auto chosen = CycleBox::sentence (longRule, 3, real);
    EXPECT_NE (chosen, first);
    // Falling back shortens the words in front and keeps the list of cycles whole.
    EXPECT_TRUE (chosen.endsWith (CycleBox::cycleList (longRule)));
    EXPECT_LE (real (chosen), 176.0f);
}

TEST_F (CycleBoxFixture, ClearingAutomationAsksFirst)
{
    const juce::Point<float> selectedWord { 139.0f, 57.0f }, allWord { 174.0f, 57.0f };
    struct Case { const char* name; std::vector<juce::Point<float>> presses; int fired; bool allSteps; };
    // The first press on a word arms it and a second press on the same word fires. Pressing the
    // other word moves the arming there, so SELECTED, ALL, ALL fires once, for all steps. A press
    // on a cell disarms, and the ALL after it only arms again.
    const Case cases[] = {
        { "ALL twice", { allWord, allWord }, 1, true },
        { "SELECTED twice", { selectedWord, selectedWord }, 1, false },
        { "SELECTED, ALL, ALL", { selectedWord, allWord, allWord }, 1, true },
        { "ALL, a cell, ALL", { allWord, cell (0), allWord }, 0, false },
        { "ALL once", { allWord }, 0, false },
    };
    selection = 1;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.log.clear();
        // One box serves every case. The fourth case ends with ALL armed, so without this reset
        // the single press of the fifth would fire.
        box.armedClear = -1;
        for (auto p : c.presses)
            zbgui::click (box, p);
        ASSERT_EQ (editor.log.count ("clearLocks"), c.fired);
        // When nothing fired, the log has no last entry to read.
        if (c.fired > 0)
            EXPECT_EQ ((bool) editor.log.last ("clearLocks")->args[0], c.allSteps);
    }
}

TEST_F (CycleBoxFixture, WithoutAProcessorNothingIsDrawnOrWritten)
{
    box.processor = nullptr;
    selection = 1;
    zbgui::click (box, cell (3));
    zbgui::wheel (box, { 50.0f, 40.0f }, 1.0f);
    // word reads the editor's own processor, which still exists, so a write that reached it would
    // show.
    EXPECT_EQ (word (0), 0);
    // Without a processor the rule falls back to a count of 1.
    EXPECT_EQ (box.readRule().count, 1);
    auto image = zbgui::snapshot (box, 1.0f);
    // Every fifth pixel each way is sampled, and zero alpha means that nothing was painted there,
    // not even a background.
    for (int y = 0; y < image.getHeight(); y += 5)
        for (int x = 0; x < image.getWidth(); x += 5)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (CycleBoxFixture, MixedShowsWhenTheSelectedStepsDiffer)
{
    auto mixedDrawn = [&] {
        auto image = zbgui::snapshot (box, 2.0f);
        // The label would start right after the title, so its place is measured with the title's
        // font.
        const float x = 8.0f + textWidth (uiFont (10.0f), "CYCLE MODE ");
        int lit = 0;
        // Half a unit is one pixel at scale 2. More than three bright samples count as text, so a
        // stray bright pixel or two does not.
        for (float px = x; px < x + 20.0f; px += 0.5f)
            for (float py = 6.0f; py < 12.0f; py += 0.5f)
                lit += zbgui::probe (image, 2.0f, { px, py }).getBrightness() > 0.25f ? 1 : 0;
        return lit > 3;
    };
    selection = 0b11;
    anchor = 0;
    setWord (0, 0x0301);
    setWord (1, 0x0302);
    EXPECT_TRUE (box.selectionIsMixed());
    EXPECT_TRUE (mixedDrawn());
    // Passes beyond the count and one-pass cycles read alike.
    setWord (0, 0x0381);
    // 0x0381 differs only in pass 8, which lies beyond its count of 3, so both words read as cycle
    // 1 of 3.
    setWord (1, 0x0301);
    EXPECT_FALSE (box.selectionIsMixed());
    setWord (0, 0x0101);
    // A word of 0 reads as a count of 1, the same as 0x0101.
    setWord (1, 0);
    EXPECT_FALSE (box.selectionIsMixed());
    EXPECT_FALSE (mixedDrawn());
}

TEST_F (CycleBoxFixture, ThePlayingCycleBlinksWithTheBeat)
{
    auto& p = editor.processor();
    // A parameter takes a value from 0 to 1, so the track number goes through the parameter's own
    // range first.
    p.parameterTree.getParameter ("instrumentType")->setValueNotifyingHost (
        p.parameterTree.getParameterRange ("instrumentType").convertTo0to1 ((float) track));
    selection = 1;
    anchor = 0;
    // Count 4 with no cycle chosen, so a brighter third cell comes from playing and not from being
    // chosen.
    setWord (0, 0x0400);
    p.loopIndices[track] = 6; // pass 6 of a 4-pass cycle: cycle 3 plays
    // 6 modulo 4 is 2, counted from 0, so this is the third cell: two steps of 15 units from x =
    // 64.
    const juce::Rectangle<float> playingCell (64.0f + 30.0f, 19.0f, 13.0f, 12.0f);
    auto cellBrightness = [&] (int step) {
        p.playingSteps[track] = step;
        auto image = zbgui::snapshot (box, 2.0f);
        float sum = 0.0f;
        // The samples stay clear of the cell's edges, and each call covers the same area, so the
        // sums can be compared directly.
        for (float x = playingCell.getX() + 3.0f; x < playingCell.getRight() - 3.0f; x += 0.5f)
            for (float y = playingCell.getY() + 2.0f; y < playingCell.getBottom() - 2.0f; y += 0.5f)
                sum += zbgui::probe (image, 2.0f, { x, y }).getBrightness();
        return sum;
    };
    // Step 4 falls on a beat of four steps, step 6 lies between two beats, and -1 means stopped.
    const float onBeat = cellBrightness (4), offBeat = cellBrightness (6), stopped = cellBrightness (-1);
    EXPECT_GT (onBeat, offBeat * 1.5f);
    EXPECT_GT (onBeat, stopped); // bright ink while it plays, dimmer ink when stopped
}

TEST_F (CycleBoxFixture, AFullPaintFitsItsShareOfTheFrame)
{
    selection = 0b111;
    // Automation with cycles 1 and 3 of 5, while the other two selected steps hold another rule,
    // so the mixed label is part of the measured paint as well.
    setWord (0, 0x1505);
    // The median of repeated paints keeps one slow paint from deciding the result.
    const double ms = zbgui::medianPaintMs (box, zbgui::largestScale, 15);
    // The time is recorded before the check, so it is reported even in builds that skip the limit.
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, 0.4 * 3.0); // its share of the 10 ms budget, with room for a busy machine
}
