#include "engine/EngineTestHelpers.h"
#include "gui/support/GuiHarness.h"
#include "support/ProcessorRunner.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <bitset>

// The random pattern dice as properties over many seeds, never a draw order: what each throw
// may change, the tables' bounds and the memory of recent throws. One throw end to end: a click
// on the dice, and the audio thread plays the new pattern.

namespace
{
int bits (juce::uint32 m) { return (int) std::bitset<32> (m).count(); }

/** Seed s spread over the generator's state: neighbouring seeds of the framework's generator
    start with nearly equal draws. */
juce::int64 spreadSeed (int s) { return (juce::int64) ((juce::uint64) s * 0x9E3779B97F4A7C15ull >> 8); }

class EditorDice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        s.randomSeed = 4711;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
    }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }
    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    void seed (int s) { e().seededDiceRandom = std::make_unique<juce::Random> (spreadSeed (s)); }
    void throwDice() { zbgui::click (e().diceIcon, { 8.0f, 8.0f }); }

    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

TEST (DiceMasks, FirstBarIsEvenlySpreadAndTheSecondVariesItWithTheSameCount)
{
    std::array<int, 8> counts {};
    for (int s = 1; s <= 1000; ++s)
    {
        juce::Random rng (spreadSeed (s));
        const auto m = ZembritEditor::randomStepMask (rng);
        const juce::uint32 first = m & 0xffffu, second = m >> 16;
        const int a = bits (first);
        ASSERT_GE (a, 2) << s;
        ASSERT_LE (a, 7) << s;
        ++counts[(size_t) a];
        EXPECT_NE (first, second) << s;
        EXPECT_EQ (bits (second), a) << s;

        // Evenly spread: every circular gap between hits is 16 / a rounded down or up.
        std::vector<int> hits;
        for (int k = 0; k < 16; ++k)
            if ((first >> k) & 1u)
                hits.push_back (k);
        for (size_t i = 0; i < hits.size(); ++i)
        {
            const int gap = (hits[(i + 1) % hits.size()] - hits[i] + 16) % 16;
            EXPECT_GE (gap, 16 / a) << s;
            EXPECT_LE (gap, (16 + a - 1) / a) << s;
        }
    }
    // A count of 4 survives a quarter of its draws: rarer than 3 though listed twice.
    EXPECT_LT (counts[4], counts[3]);
    EXPECT_GT (counts[4], 0);
}

TEST_F (EditorDice, ThrowsNeverRepeatTheTracksLastFiftyMasksAndResetTheSteps)
{
    auto& p = proc();
    p.stepRatchets[0][3] = 3;
    p.stepGates[0][5] = 4;
    p.setStepLock (StepLockKind::pitch, 0, 6, 5.0f);
    std::vector<juce::uint32> seen { p.activeSteps[0].load() };
    for (int i = 0; i < 60; ++i)
    {
        throwDice();
        const auto m = p.activeSteps[0].load();
        const auto from = seen.size() > 50 ? seen.end() - 50 : seen.begin();
        EXPECT_EQ (std::find (from, seen.end(), m), seen.end()) << "throw " << i;
        seen.push_back (m);
        ASSERT_EQ (e().stepGrid.getActiveSteps(), m);
    }
    EXPECT_EQ (e().recentDiceMasks[0].size(), 50u);
    EXPECT_EQ (p.stepRatchets[0][3].load(), 1);
    EXPECT_EQ (p.stepGates[0][5].load(), 1);
    EXPECT_EQ (p.getStepLock (StepLockKind::pitch, 0, 6), 5.0f);  // locks stay
    EXPECT_TRUE (e().recentDiceMasks[1].empty());
}

TEST (DiceNotes, ValuesStayInRangeAndAnchorsKeepTheirGaps)
{
    for (int s = 1; s <= 1000; ++s)
    {
        juce::Random rng (spreadSeed (s));
        const auto mask = (juce::uint32) rng.nextInt() | 1u;
        const std::array<int, 3> previous { 0, 10, 20 };
        std::array<int, 3> anchors {};
        const auto values = ZembritEditor::generateNoteValues (rng, mask, previous, anchors);
        for (int v : values)
        {
            ASSERT_GE (v, -24) << s;
            ASSERT_LE (v, 24) << s;
        }
        EXPECT_NE (anchors, previous) << s;
        EXPECT_TRUE (std::is_sorted (anchors.begin(), anchors.end())) << s;
        for (int i = 0; i < 3; ++i)
        {
            const int gap = (anchors[(size_t) ((i + 1) % 3)] - anchors[(size_t) i] + 32) % 32;
            EXPECT_GE (gap, 5) << s;
            EXPECT_NE (gap, 16) << s;
        }
        EXPECT_EQ (values[(size_t) anchors[0]], values[(size_t) anchors[1]]);
        EXPECT_EQ (values[(size_t) anchors[0]], values[(size_t) anchors[2]]);
    }
}

TEST_F (EditorDice, NotesThrowPitchLocksOnActiveStepsOnlyWhileChosen)
{
    auto& p = proc();
    p.setChromaticMask (1);
    p.activeSteps[0] = 0x0f0fu;
    e().refreshDiceWords();
    EXPECT_FALSE (e().diceCaption.isVisible());

    // The NOTES word sets the target for this track only.
    e().notesWord.onClick();
    ASSERT_EQ (p.diceTargetMask, 1);
    std::vector<juce::String> seen;
    for (int i = 0; i < 60; ++i)
    {
        throwDice();
        const auto key = e().formatStepLocks (0x0f0fu, 0, 0.0f);
        const auto from = seen.size() > 50 ? seen.end() - 50 : seen.begin();
        EXPECT_EQ (std::find (from, seen.end(), key), seen.end()) << i;
        seen.push_back (key);
    }
    EXPECT_EQ (p.activeSteps[0].load(), 0x0f0fu);
    EXPECT_TRUE (std::isnan (p.getStepLock (StepLockKind::pitch, 0, 4)));   // inactive: untouched
    EXPECT_FALSE (std::isnan (p.getStepLock (StepLockKind::pitch, 0, 0)));

    // PATTERN again: the dice throws masks.
    e().patternWord.onClick();
    EXPECT_EQ (p.diceTargetMask, 0);
    throwDice();
    EXPECT_NE (p.activeSteps[0].load(), 0x0f0fu);

    // A track that is not chromatic offers no words and their clicks pass through.
    p.setChromaticMask (0);
    e().refreshDiceWords();
    EXPECT_TRUE (e().diceCaption.isVisible());
    bool intercepts = true, children = true;
    e().notesWord.getInterceptsMouseClicks (intercepts, children);
    EXPECT_FALSE (intercepts);
}

TEST_F (EditorDice, FillsChangeOnlyTheirEndAndTheEditsAndKeepStepsZeroAndSixteen)
{
    auto& p = proc();
    struct Case
    {
        int length;
        int fillFrom;      // template steps from here to the end
        int editsTo;       // random edits land in 1..editsTo
    };
    for (const auto c : { Case { 12, 8, 7 }, Case { 32, 24, 23 } })
    {
        p.clearFill (0);
        p.setPatternLength (0, c.length);
        p.activeSteps[0] = 0x11111111u;
        p.toggleFill (0);
        ASSERT_TRUE (p.isFillOn (0));
        const auto mainText = p.getFillMainText (0);
        ASSERT_TRUE (mainText.startsWith ("p1 "));
        ZembritProcessor::PatternSteps main;
        int mainLength = 0;
        ASSERT_TRUE (ZembritProcessor::parsePatternSteps (mainText, main, mainLength));

        std::array<int, 32> changedAt {};
        for (int s = 1; s <= 1000; ++s)
        {
            seed (s);
            e().generateFill();
            ASSERT_EQ (p.getPatternLength (0), c.length);
            for (int i = 0; i < 32; ++i)
            {
                const auto d = p.readStep (0, i);
                const auto& m = main[(size_t) i];
                const bool changed = d.active != m.active || (d.active && (d.ratchet != m.ratchet || d.gateSteps != m.gateSteps));
                if (changed)
                    ++changedAt[(size_t) i];
            }
        }
        SCOPED_TRACE (c.length);
        EXPECT_EQ (changedAt[0], 0);
        EXPECT_EQ (changedAt[16], 0);
        for (int i = c.length; i < 32; ++i)
            EXPECT_EQ (changedAt[(size_t) i], 0) << i;
        if (c.length == 12)
        {
            for (int i = 8; i < 12; ++i)
                EXPECT_GT (changedAt[(size_t) i], 0) << i;
        }
        else
        {
            // Only the mid-pattern fill (12..15), the end fill and the edits change steps.
            for (int i = 1; i < 32; ++i)
                if (i != 16)
                    EXPECT_TRUE (changedAt[(size_t) i] == 0 || i <= c.editsTo || i >= c.fillFrom) << i;
        }
        EXPECT_LE (e().recentFills[0].size(), 50u);
    }
}

TEST_F (EditorDice, ADiceClickChangesTheSlotsPatternAndTheAudioThreadPlaysIt)
{
    auto& p = proc();
    zbtest::publishLoadedBuffer (p, 0, zbtest::constantBuffer (2400));
    const auto before = p.activeSteps[0].load();
    throwDice();
    const auto mask = p.activeSteps[0].load();
    ASSERT_NE (mask, before);

    zbtest::ProcessorRunner runner (p);
    const int countBefore = p.getSlotTriggerCount (0);
    runner.render (48000 * 4, 512);   // two bars at 120 bpm: all 32 steps once
    EXPECT_EQ (p.getSlotTriggerCount (0) - countBefore, bits (mask));
}

TEST (DiceGrooves, GroovesUseOnlyTheClassesATrackHas)
{
    for (int s = 1; s <= 1000; ++s)
    {
        juce::Random rng (spreadSeed (s));
        const std::array<bool, 3> onlyHigh { false, false, true };
        const auto groove = ZembritEditor::generateGroove (rng, 16, onlyHigh);
        int hits = 0;
        for (const auto& g : groove)
        {
            EXPECT_TRUE (g.sliceClass == -1 || g.sliceClass == 2) << s;
            EXPECT_EQ (g.velocity, g.sliceClass >= 0 ? 127.0f : 0.0f);
            hits += g.sliceClass >= 0 ? 1 : 0;
        }
        EXPECT_GT (hits, 0) << s;   // snares map to the high class when there is no middle one
    }
}
