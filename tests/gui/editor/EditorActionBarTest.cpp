/*
 * Drives the editor's action bar with synthetic mouse events and checks what reaches the
 * processor's pattern, the editor's own state and the step grid. A fixture owns one processor and
 * builds an editor over it with a fixed random seed, so draws repeat from run to run. Each test
 * prepares the processor or the selection first, then sends a press, drags and a release to a
 * zone, and reads the result back. State carries on within a test: amounts, stored fills and modes
 * left by one gesture are the starting point of the next, so the order of the gestures matters.
 */
#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <set>

// The action bar's gestures on the real editor over a real processor: presses and drags go
// into the bar as a user makes them, the processor's pattern comes out. Chance is the editor's
// own seeded generator.

namespace
{
class EditorActionBar : public ::testing::Test
{
protected:
    // Tests start with the same seed, so a test that needs other draws has to reopen the editor
    // itself.
    void SetUp() override { open (1234u); }
    void TearDown() override
    {
        // The editor is destroyed here, while the processor and the clock it points to still
        // exist.
        editor.reset();
        makeEmbeddedTypefaces();
    }

    // Replaces the editor but keeps the processor, so pattern data written earlier in a test
    // survives a reopening while the random generator starts afresh.
    void open (juce::uint32 seed)
    {
        // The old editor has to go before the new one is built; the assignment below alone would
        // construct the second while the first was still attached to the processor.
        editor.reset();
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        s.randomSeed = seed;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
        // Records each hand-off as one string, routine name and both numbers, so a test can
        // compare the whole list at once. For example, generateFill with 0 and 0 becomes
        // "generateFill 0 0".
        e().onHandOff = [this] (const juce::String& routine, int a, int b) {
            handOffs.push_back (routine + " " + juce::String (a) + " " + juce::String (b));
        };
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    MidiActionBar& bar() { return e().midiActionBar; }

    static juce::Point<float> zonePoint (int zone) { return { MidiActionBar::zoneCentre (zone), 39.0f }; }
    void clickZone (int zone) { zbgui::click (bar(), zonePoint (zone)); }
    /** A press on the zone, one drag step to the offset from the press, no release. */
    void pressAndDrag (int zone, float dx, float dy)
    {
        zbgui::mouseDown (bar(), zonePoint (zone));
        dragAgain (zone, dx, dy);
    }
    void dragAgain (int zone, float dx, float dy)
    {
        // The offset counts from the press point, not from the previous drag, so repeating a call
        // with the same offset describes a mouse that has not moved.
        zbgui::mouseDrag (bar(), zonePoint (zone), zonePoint (zone) + juce::Point<float> (dx, dy));
    }
    // Both points are the zone's centre, so the release carries no drag offset. Checks made after
    // it rely on the result of the last drag staying in place.
    void release (int zone) { zbgui::mouseUp (bar(), zonePoint (zone), zonePoint (zone)); }

    float velocity (int step, int hit) { return proc().stepVelocities[0][step][hit].load(); }
    /** Every hit of track 0 gets a velocity that tells it apart: 20 + step + 30 x hit. */
    void spreadVelocities()
    {
        for (int s = 0; s < 32; ++s)
            for (int h = 0; h < 3; ++h)
                proc().stepVelocities[0][s][h] = (float) (20 + s + 30 * h);
    }
    std::array<float, 32> pans()
    {
        std::array<float, 32> out {};
        proc().getStepPans (out);
        return out;
    }

    // Declared before the editor, as is the processor's home, because members are destroyed in
    // reverse order and the editor holds a pointer to this clock.
    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
    std::vector<juce::String> handOffs;
};
} // namespace

//==============================================================================
TEST_F (EditorActionBar, RandomVelocitiesBlendFromThePressTowardTargetsOfThatPress)
{
    spreadVelocities();
    e().setStepSelection (1u << 3, 3); // random velocities ignore the selection

    // The amount starts at 0.1; 8 px down gives 0, 72 px up 1, 32 px up 0.5.
    pressAndDrag (MidiActionBar::velocityRandomZone, 0.0f, 8.0f);
    // One index covers 32 steps of 3 hits: k / 3 is the step and k % 3 the hit. For k = 10 that is
    // step 3, hit 1, with velocity 20 + 3 + 30 = 53.
    for (int k = 0; k < 96; ++k)
        ASSERT_EQ (velocity (k / 3, k % 3), (float) (20 + k / 3 + 30 * (k % 3))) << k;

    // A travel of 80 px spans the whole amount, so 72 px up gives 0.1 + 72 / 80 = 1 and every
    // velocity lands on its target.
    dragAgain (MidiActionBar::velocityRandomZone, 0.0f, -72.0f);
    std::set<int> distinct;
    for (int k = 0; k < 96; ++k)
    {
        const float target = e().randomVelocityTargets[(size_t) k];
        EXPECT_GE (target, 1.0f);
        EXPECT_LT (target, 127.0f);
        EXPECT_NEAR (velocity (k / 3, k % 3), target, 1.0e-4f) << k;
        // Truncating to whole numbers keeps targets that differ only in their fraction from
        // counting as distinct.
        distinct.insert ((int) target);
    }
    EXPECT_GT (distinct.size(), 40u) << "the targets are drawn, not one value";

    // Each drag step blends from the press, never from the previous step.
    dragAgain (MidiActionBar::velocityRandomZone, 0.0f, -32.0f);
    // The repeat is deliberate: blending from the previous step would now leave the velocities
    // 0.75 of the way to their targets instead of 0.5.
    dragAgain (MidiActionBar::velocityRandomZone, 0.0f, -32.0f);
    for (int k = 0; k < 96; ++k)
    {
        const float from = (float) (20 + k / 3 + 30 * (k % 3));
        EXPECT_NEAR (velocity (k / 3, k % 3), from + 0.5f * (e().randomVelocityTargets[(size_t) k] - from), 1.0e-4f) << k;
    }
    release (MidiActionBar::velocityRandomZone);

    // A plain click blends at the last amount (0.5) from a new snapshot toward new targets.
    std::array<float, 96> before {};
    for (int k = 0; k < 96; ++k)
        before[(size_t) k] = velocity (k / 3, k % 3);
    // A copy, since the next click overwrites the editor's targets.
    const auto oldTargets = e().randomVelocityTargets;
    clickZone (MidiActionBar::velocityRandomZone);
    EXPECT_NE (e().randomVelocityTargets, oldTargets);
    for (int k = 0; k < 96; ++k)
        EXPECT_NEAR (velocity (k / 3, k % 3), before[(size_t) k] + 0.5f * (e().randomVelocityTargets[(size_t) k] - before[(size_t) k]), 1.0e-4f);
}

TEST_F (EditorActionBar, TheSeedDecidesTheDraws)
{
    // Both runs with the same seed make these two calls in the same order, because draws from one
    // generator depend on what was drawn before.
    e().prepareVelocityRandomise();
    e().drawRandomPanSpread();
    const auto targets = e().randomVelocityTargets;
    const auto factors = e().panSpreadFactors;

    open (1234u);
    e().prepareVelocityRandomise();
    e().drawRandomPanSpread();
    EXPECT_EQ (e().randomVelocityTargets, targets);
    EXPECT_EQ (e().panSpreadFactors, factors);

    open (99u);
    e().prepareVelocityRandomise();
    EXPECT_NE (e().randomVelocityTargets, targets);
}

TEST_F (EditorActionBar, VelocityShapeMovesTowardTheEndAndRampsAcrossTheSteps)
{
    struct Case
    {
        const char* what;
        juce::uint32 selection;
        int anchor, length;
        float dx, dy; // drag from the press: level = -dy / 80, ramp = (|dx| - 6) / 80 signed
        // Level moves 64 toward 127 or 1: 0.5 gives 64 + 0.5 x 63 = 95.5, and -0.5 gives 64 - 0.5
        // x 63 = 32.5. The ramp then scales by a weight running from 0 to 1 between the first and
        // last affected step, with 1 as the floor: for steps 2, 6 and 10 the weights 0, 0.5 and 1
        // give 1, 32 and 64.
        std::vector<std::pair<int, float>> expected; // step, velocity of each hit (from 64)
    } cases[] = {
        { "one selected step, level 0.5: the ramp has no effect", 1u << 5, 5, 32, 86.0f, -40.0f,
          { { 5, 95.5f }, { 4, 64.0f }, { 6, 64.0f } } },
        { "one selected step, level -0.5", 1u << 5, 5, 32, 0.0f, 40.0f, { { 5, 32.5f } } },
        { "no selection, length 16, ramp 1: steps past the end at full weight", 0, -1, 16, 86.0f, -80.0f,
          { { 0, 1.0f }, { 7, 127.0f * 7.0f / 15.0f }, { 15, 127.0f }, { 16, 127.0f }, { 31, 127.0f } } },
        { "no selection, length 16, ramp -1", 0, -1, 16, -86.0f, -80.0f,
          { { 0, 127.0f }, { 15, 1.0f }, { 31, 1.0f } } },
        { "steps 2 and 10 selected, ramp 1, level 0: only they change", (1u << 2) | (1u << 10), 2, 32, 86.0f, 0.0f,
          { { 2, 1.0f }, { 10, 64.0f }, { 6, 64.0f }, { 1, 64.0f }, { 11, 64.0f } } },
        { "steps 2, 6 and 10 selected, ramp 1", (1u << 2) | (1u << 6) | (1u << 10), 2, 32, 86.0f, 0.0f,
          { { 2, 1.0f }, { 6, 32.0f }, { 10, 64.0f } } },
        { "press and release without movement changes nothing", 0, -1, 32, 0.0f, 0.0f,
          { { 0, 64.0f }, { 31, 64.0f } } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int s = 0; s < 32; ++s)
            for (int h = 0; h < 3; ++h)
                proc().stepVelocities[0][s][h] = 64.0f;
        // The cases share one processor, so velocities, length and selection are all set again
        // before each gesture.
        proc().setPatternLength (0, c.length);
        e().setStepSelection (c.selection, c.anchor);

        pressAndDrag (MidiActionBar::velocityShapeZone, c.dx, c.dy);
        release (MidiActionBar::velocityShapeZone);
        for (auto [step, v] : c.expected)
            for (int h = 0; h < 3; ++h)
                EXPECT_NEAR (velocity (step, h), v, 1.0e-3f) << "step " << step << " hit " << h;
    }
}

TEST_F (EditorActionBar, PanSpreadDrawsNewFactorsAtEachPressAndSwitchesPanEditing)
{
    // 40 px up: amount 0.5, so every pan is 0.2..0.5 either way.
    pressAndDrag (MidiActionBar::panZone, 0.0f, -40.0f);
    EXPECT_TRUE (e().panEditMode);
    release (MidiActionBar::panZone);
    const auto first = pans();
    int negative = 0;
    for (int i = 0; i < 32; ++i)
    {
        // At amount 0.5 these bounds mean factors of 0.4 to 1 in size, so no step stays near the
        // centre.
        EXPECT_GE (std::abs (first[(size_t) i]), 0.2f - 1.0e-6f) << i;
        EXPECT_LE (std::abs (first[(size_t) i]), 0.5f + 1.0e-6f) << i;
        negative += first[(size_t) i] < 0.0f ? 1 : 0;
    }
    // Together with the next check this requires both signs among the 32 steps.
    EXPECT_GT (negative, 0);
    EXPECT_LT (negative, 32);
    EXPECT_EQ (e().stepGrid.getPan (0), first[0]) << "the grid shows the spread";

    pressAndDrag (MidiActionBar::panZone, 0.0f, -40.0f);
    release (MidiActionBar::panZone);
    EXPECT_NE (pans(), first) << "the same amount at a new press spreads anew";

    // The drag left the pan editing on; a plain click on the zone switches it off, another on,
    // and a press elsewhere on the bar off again.
    clickZone (MidiActionBar::panZone);
    EXPECT_FALSE (e().panEditMode);
    clickZone (MidiActionBar::panZone);
    EXPECT_TRUE (e().panEditMode);
    clickZone (MidiActionBar::velocityShapeZone);
    EXPECT_FALSE (e().panEditMode);
}

TEST_F (EditorActionBar, FillIsGeneratedOnlyWhenNoneIsStoredAndOffRestoresTheMainPattern)
{
    proc().setSelectedPattern ((1u << 0) | (1u << 8));
    // A selection is made only so that the checks below can see the fill switch drop it.
    e().setStepSelection (1u << 8, 8);

    clickZone (MidiActionBar::fillZone);
    EXPECT_TRUE (proc().isFillOn (0));
    EXPECT_TRUE (e().actionBarFill);
    EXPECT_TRUE (bar().fillOn);
    EXPECT_EQ (handOffs, std::vector<juce::String> { "generateFill 0 0" });
    EXPECT_EQ (e().selectedSteps, 0u);
    EXPECT_EQ (e().anchorStep, -1);
    EXPECT_EQ (e().stepGrid.getSelectedSteps(), 0u);

    // With the fill on, this writes the fill and leaves the main pattern alone, which the two
    // switches below confirm.
    proc().setSelectedPattern (1u << 5); // the fill as the user leaves it
    clickZone (MidiActionBar::fillZone);
    EXPECT_FALSE (proc().isFillOn (0));
    EXPECT_FALSE (e().actionBarFill);
    EXPECT_EQ (proc().getActiveSteps(), (1u << 0) | (1u << 8));
    EXPECT_EQ (e().stepGrid.getActiveSteps(), (1u << 0) | (1u << 8));

    // Emptied so that only a hand-off from the next click could show up.
    handOffs.clear();
    clickZone (MidiActionBar::fillZone);
    EXPECT_TRUE (handOffs.empty()) << "a stored fill is reused";
    EXPECT_EQ (proc().getActiveSteps(), 1u << 5);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), 1u << 5);
}

TEST_F (EditorActionBar, ClearEmptiesThePatternAndTheFillOnTheSecondClick)
{
    // Clearing has to undo more than steps, so the pattern also gets a length other than 32 and a
    // pitch lock on step 4, one of its active steps.
    proc().setSelectedPattern (0xf0f0u);
    proc().setPatternLength (0, 12);
    proc().setStepLock (StepLockKind::pitch, 0, 4, 3.0f);
    clickZone (MidiActionBar::fillZone);
    ASSERT_TRUE (proc().isFillOn (0));

    clickZone (MidiActionBar::clearZone);
    EXPECT_TRUE (bar().clearArmed);
    EXPECT_TRUE (proc().isFillOn (0)) << "the first click only asks";
    clickZone (MidiActionBar::clearZone);

    EXPECT_EQ (proc().getActiveSteps(), 0u);
    EXPECT_EQ (proc().getPatternLength (0), 32);
    // A step without a lock reads as NaN, which compares unequal even to itself, hence isnan.
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::pitch, 0, 4)));
    EXPECT_FALSE (proc().isFillOn (0));
    EXPECT_FALSE (proc().hasFillPattern (0));
    EXPECT_FALSE (e().actionBarFill);
    EXPECT_FALSE (bar().fillOn);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), 0u);
}

TEST_F (EditorActionBar, ChromaticTogglesOnlyTheShownTracksBit)
{
    // Another track's bit is set beforehand, to show that toggling track 3 leaves it as it was.
    proc().setChromaticMask (1 << 2);
    e().instrumentTabs.onSelect (3);
    // The sample page's CHROM square calls the bar's callback.
    ASSERT_TRUE (bar().onChromaticToggle);

    bar().onChromaticToggle();
    // The mask lives in two places, the saved state's property and the processor's atomic, and a
    // toggle has to update both.
    EXPECT_EQ ((int) proc().parameterTree.state.getProperty ("chromaticMask"), (1 << 2) | (1 << 3));
    EXPECT_EQ (proc().chromaticMask.load(), (1 << 2) | (1 << 3));
    EXPECT_TRUE (e().actionBarChromatic);

    bar().onChromaticToggle();
    EXPECT_EQ (proc().chromaticMask.load(), 1 << 2);
    EXPECT_FALSE (e().actionBarChromatic);

    // A state without the property counts as 0.
    proc().parameterTree.state.removeProperty ("chromaticMask", nullptr);
    // The last mask was 1 << 2, so a toggle that still started from it would give 12; starting
    // from 0 gives 8.
    e().toggleChromatic();
    EXPECT_EQ (proc().chromaticMask.load(), 1 << 3);
}
