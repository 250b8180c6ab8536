#include "engine/EngineTestHelpers.h"
#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

// Slice mode through the real editor on a real processor: detection on synthetic 48 kHz
// loops, the slice classes, the mapping onto the steps and the slice edits from the grid and
// the sample view. The track is slot 6, which has no sound of its own until a test gives it one.

namespace
{
using zbtest::Buffer;
constexpr double rate = 48000.0;
constexpr int slot = 6;

/** A silent mono buffer of the given length with short decaying clicks (time s, amplitude). */
Buffer::Ptr clickLoop (double seconds, const std::vector<std::pair<double, float>>& clicks)
{
    const int n = (int) std::lround (seconds * rate);
    Buffer::Ptr b (new Buffer());
    b->audio.setSize (1, n);
    b->audio.clear();
    for (const auto& [t, a] : clicks)
    {
        const int at = (int) std::lround (t * rate);
        for (int i = 0; i < 480 && at + i < n; ++i)
            b->audio.setSample (0, at + i, a * std::exp (-(float) i / 40.0f) * (i % 2 == 0 ? 1.0f : -1.0f));
    }
    b->numChannels = 1;
    b->numSamples = n;
    b->sampleRate = rate;
    return b;
}

std::vector<std::pair<double, float>> evenClicks (int count, double every, float amplitude = 1.0f)
{
    std::vector<std::pair<double, float>> clicks;
    for (int i = 0; i < count; ++i)
        clicks.push_back ({ i * every, amplitude });
    return clicks;
}

class EditorSlices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
        setParameterWithGesture (home.parameters(), "instrumentType", (float) slot);
        editor->selectTrack (slot);
    }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    SlotSlices& slices() { return proc().slotSlices[(size_t) slot]; }
    void give (Buffer::Ptr b) { zbtest::publishLoadedBuffer (proc(), slot, std::move (b)); }
    void setSliceMode (bool on)
    {
        setParameterWithGesture (home.parameters(), "sliceMode" + juce::String (slot), on ? 1.0f : 0.0f);
    }
    /** Starts placed by hand: the track page's refresh does not detect them away. */
    void setPoints (std::initializer_list<float> points)
    {
        slices().edited.exchange (true);
        int i = 0;
        for (float p : points)
            slices().positions[i++].exchange (p);
        slices().count.exchange (i);
    }
    std::vector<float> points() { return copySlicePoints (slices()); }
    juce::uint32 active() { return proc().activeSteps[(size_t) slot].load(); }
    float sliceLock (int step) { return proc().getStepLock (StepLockKind::slice, slot, step); }

    zbgui::ProcessorHome home;
    ManualClock clock;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

TEST_F (EditorSlices, DetectionFindsTheTransientsOfALoop)
{
    struct Case
    {
        const char* name;
        double seconds;
        std::vector<std::pair<double, float>> clicks;
        float sensitivity;
        int bars;                    // 0: from the tempo (120 bpm)
        std::vector<float> expected; // empty: only the count range below is checked
        int minCount, maxCount;
    };
    std::vector<std::pair<double, float>> hundred;
    juce::Random random (47);
    for (int i = 0; i < 100; ++i)
        hundred.push_back ({ i * 0.07, 0.6f + 0.4f * random.nextFloat() });

    const Case cases[] = {
        { "silence", 2.0, {}, 0.5f, 0, { 0.0f }, 1, 1 },
        { "a 50 ms sample", 0.05, { { 0.0, 1.0f }, { 0.025, 1.0f } }, 1.0f, 0, { 0.0f }, 1, 1 },
        { "four clicks in a bar", 2.0, evenClicks (4, 0.5), 0.5f, 0, { 0.0f, 0.24975f, 0.49975f, 0.74975f }, 4, 4 },
        { "a quiet click, sensitivity 1", 2.0, { { 0.0, 1.0f }, { 1.0, 0.5f } }, 1.0f, 0, { 0.0f, 0.49975f }, 2, 2 },
        { "a quiet click, sensitivity 0", 2.0, { { 0.0, 1.0f }, { 1.0, 0.5f } }, 0.0f, 0, { 0.0f }, 1, 1 },
        { "two clicks 30 ms apart", 2.0, { { 0.5, 1.0f }, { 0.53, 1.0f } }, 0.5f, 0, { 0.0f, 0.24975f }, 2, 2 },
        { "100 clicks over four bars", 7.3, hundred, 0.5f, 0, {}, 17, 64 },
        { "100 clicks in one bar", 7.3, hundred, 0.5f, 1, {}, 16, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        give (clickLoop (c.seconds, c.clicks));
        slices().sensitivity.exchange (c.sensitivity);
        slices().bars.exchange (c.bars);
        slices().edited.exchange (false);
        e().detectSlices (slot, false);

        const auto found = points();
        EXPECT_GE ((int) found.size(), c.minCount);
        EXPECT_LE ((int) found.size(), c.maxCount);
        if (! c.expected.empty())
        {
            ASSERT_EQ (found.size(), c.expected.size());
            for (size_t i = 0; i < found.size(); ++i)
                EXPECT_NEAR (found[i], c.expected[i], 2.0e-4f) << i;
        }
        for (size_t i = 1; i < found.size(); ++i)
            EXPECT_GT (found[i], found[i - 1]);
    }
}

TEST_F (EditorSlices, HandPlacedStartsStayUntilAnotherSoundAndFadesStayForTheSamePoints)
{
    auto loop = clickLoop (2.0, evenClicks (4, 0.5));
    give (loop);
    e().detectSlices (slot, false);
    ASSERT_EQ (points().size(), 4u);

    // The same points again keep the fades; other points clear them unless one fade serves all.
    slices().fadeIn[1].exchange (0.3f);
    e().detectSlices (slot, false);
    EXPECT_FLOAT_EQ (slices().fadeIn[1].load(), 0.3f);
    slices().sensitivity.exchange (0.0f); // the clicks still pass: they are all at full level
    give (clickLoop (2.0, { { 0.0, 1.0f }, { 1.0, 1.0f } }));
    e().slicesDetectedFrom[(size_t) slot] = 0;
    e().detectSlices (slot, false);
    EXPECT_EQ (points().size(), 2u);
    EXPECT_FLOAT_EQ (slices().fadeIn[1].load(), 0.0f);
    slices().fadeAll.exchange (true);
    slices().fadeIn[1].exchange (0.2f);
    give (loop);
    e().detectSlices (slot, false);
    EXPECT_EQ (points().size(), 4u);
    EXPECT_FLOAT_EQ (slices().fadeIn[1].load(), 0.2f);

    // Starts placed by hand survive detection, also of a stretched rendering of the same loop.
    setPoints ({ 0.0f, 0.1f, 0.6f });
    slices().edited.exchange (true);
    e().detectSlices (slot, false);
    EXPECT_EQ (points(), (std::vector<float> { 0.0f, 0.1f, 0.6f }));
    setParameterWithGesture (home.parameters(), "stretch" + juce::String (slot), 2.0f);
    proc().wakeRenderer();
    ASSERT_TRUE (proc().waitForRenderer (30000));
    const auto stretched = proc().getSlotBuffer (slot);
    ASSERT_NE (stretched.get(), loop.get());
    ASSERT_EQ (stretched->renderedFrom, loop->serial);
    e().detectSlices (slot, false);
    EXPECT_EQ (points(), (std::vector<float> { 0.0f, 0.1f, 0.6f }));
    EXPECT_TRUE (slices().edited.load());

    // Another sound: detection runs and the hand edit is forgotten.
    give (clickLoop (2.0, evenClicks (2, 1.0)));
    e().detectSlices (slot, false);
    EXPECT_EQ (points().size(), 2u);
    EXPECT_FALSE (slices().edited.load());
}

TEST_F (EditorSlices, SlicesAreClassedLowMiddleAndHighAndTheCacheKeepsTheStrengths)
{
    // Four half-second slices: a 60 Hz burst, bright noise, a 1 kHz tone and a quiet 1 kHz tone.
    juce::Random random (7);
    float previous = 0.0f;
    std::vector<float> noise (24000);
    for (auto& x : noise)
    {
        const float white = random.nextFloat() * 2.0f - 1.0f;
        x = 0.25f * (white - previous);
        previous = white;
    }
    auto b = zbtest::makeBuffer (1, 96000, rate, [&noise] (int, int i) {
        const double t = (i % 24000) / rate;
        switch (i / 24000)
        {
            case 0: return (float) (0.8 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t));
            case 1: return noise[(size_t) (i % 24000)];
            case 2: return (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
            default: return (float) (0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
        }
    });
    give (b);
    setPoints ({ 0.0f, 0.25f, 0.5f, 0.75f });
    EXPECT_EQ (e().sliceClasses (slot), (std::vector<int> { 0, 2, 1, 2 }));
    EXPECT_EQ (slices().strengthCount.load(), 4);
    EXPECT_FLOAT_EQ (slices().strength[0].load(), 1.0f);
    EXPECT_NEAR (slices().strength[3].load(), 0.05f / 0.8f, 0.01f);

    // A cache hit touches nothing; a moved start makes the classes and strengths anew.
    slices().strength[0].exchange (0.123f);
    e().sliceClasses (slot);
    EXPECT_FLOAT_EQ (slices().strength[0].load(), 0.123f);
    slices().positions[3].exchange (0.76f);
    e().sliceClasses (slot);
    EXPECT_FLOAT_EQ (slices().strength[0].load(), 1.0f);

    // Fewer than three slices classify with the default thresholds; no sound, no classes.
    setPoints ({ 0.0f, 0.5f });
    EXPECT_EQ (e().sliceClasses (slot), (std::vector<int> { 0, 1 }));
    zbtest::publishLoadedBuffer (proc(), slot, nullptr);
    EXPECT_TRUE (e().sliceClasses (slot).empty());
    EXPECT_EQ (e().sliceClassHash[(size_t) slot], 0);
    EXPECT_EQ (e().nearestSliceOfClass (slot, 0, 1, false), -1);
}

TEST_F (EditorSlices, TheNearestSliceOfAClassIsFoundAroundTheLoop)
{
    give (clickLoop (2.0, {}));
    setPoints ({ 0.0f, 0.25f, 0.5f, 0.75f });
    e().sliceClasses (slot); // the strengths are those of silence: all equal, all weak
    e().sliceClassCache[(size_t) slot] = { 1, 2, 1, 2 };
    for (int i = 0; i < 4; ++i)
        slices().strength[i].exchange (i == 2 ? 0.2f : 1.0f);

    struct Case
    {
        int step, sliceClass;
        bool preferStrong;
        int expected;
    } cases[] = {
        { 0, 1, false, 0 },  { 7, 1, false, 2 },  { 15, 1, false, 0 }, // wraps: 15/16 is nearer to 0
        { 16, 1, false, 0 }, { 4, 1, false, 0 },                       // a tie goes to the lower index
        { 8, 1, true, 0 },   { 5, 2, false, 1 },  { 0, 0, false, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (e().nearestSliceOfClass (slot, c.step, c.sliceClass, c.preferStrong), c.expected)
            << c.step << " " << c.sliceClass << " " << c.preferStrong;
}

TEST_F (EditorSlices, SlicesAreLaidOntoTheSteps)
{
    struct Case
    {
        const char* name;
        double seconds;
        std::vector<float> starts;
        std::vector<std::pair<int, int>> stepSlices; // (step, slice) of every active step
    } cases[] = {
        { "one bar of four", 2.0, { 0.0f, 0.25f, 0.5f, 0.75f },
          { { 0, 0 }, { 4, 1 }, { 8, 2 }, { 12, 3 }, { 16, 0 }, { 20, 1 }, { 24, 2 }, { 28, 3 } } },
        { "four bars of eight", 8.0, { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f },
          { { 0, 0 }, { 8, 1 }, { 16, 2 }, { 24, 3 } } },
        { "two slices on one step", 2.0, { 0.0f, 0.25f, 0.26f, 0.5f },
          { { 0, 0 }, { 4, 1 }, { 8, 3 }, { 16, 0 }, { 20, 1 }, { 24, 3 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        give (clickLoop (c.seconds, {}));
        slices().count.exchange ((int) c.starts.size());
        for (size_t i = 0; i < c.starts.size(); ++i)
            slices().positions[i].exchange (c.starts[i]);
        proc().activeSteps[(size_t) slot].store (0xffffffffu);
        proc().patternLengths[slot] = 12;
        proc().setStepLock (StepLockKind::pitch, slot, 1, 5.0f);
        e().selectedSteps = 0x6;
        e().anchorStep = 1;

        e().mapSlicesToSteps (slot);
        juce::uint32 expected = 0;
        for (auto [step, slice] : c.stepSlices)
        {
            expected |= 1u << step;
            EXPECT_FLOAT_EQ (sliceLock (step), (float) slice) << step;
        }
        EXPECT_EQ (active(), expected);
        EXPECT_EQ (e().stepGrid.getActiveSteps(), expected);
        EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::pitch, slot, 1)));
        EXPECT_EQ (proc().patternLengths[slot].load(), 32);
        EXPECT_EQ (e().stepGrid.getNumSteps(), 32);
        EXPECT_TRUE (e().autoMapped[(size_t) slot]);
        EXPECT_EQ (e().selectedSteps, 0u);
        EXPECT_EQ (e().anchorStep, -1);
    }

    // Only the selected track is mapped.
    proc().activeSteps[(size_t) slot].store (1u);
    setParameterWithGesture (home.parameters(), "instrumentType", 7.0f);
    e().mapSlicesToSteps (slot);
    EXPECT_EQ (active(), 1u);
}

TEST_F (EditorSlices, MovedStepsTakeTheirWholeRecordAndLeaveTheSharedRows)
{
    for (int step = 0; step < 4; ++step)
    {
        proc().setStepLock (StepLockKind::pitch, slot, step, (float) step + 1.0f);
        proc().stepRatchets[slot][step] = 2;
    }
    proc().activeSteps[(size_t) slot].store (0xfu | (3u << 30));
    proc().setShuffleLock (2, 0.4f);
    proc().stepCycles[slot][0] = 0x201;

    e().moveOrCopySelectedSteps (0xfu, 1, false);
    EXPECT_EQ (active() & 0xffu, 0x1eu);
    for (int step = 1; step <= 4; ++step)
    {
        EXPECT_FLOAT_EQ (proc().getStepLock (StepLockKind::pitch, slot, step), (float) step) << step;
        EXPECT_EQ (proc().stepRatchets[slot][step].load(), 2);
    }
    EXPECT_EQ (proc().stepCycles[slot][1].load(), 0x201);
    EXPECT_TRUE (std::isnan (proc().getStepLock (StepLockKind::pitch, slot, 0)));
    EXPECT_EQ (proc().stepCycles[slot][0].load(), 0);
    EXPECT_EQ (proc().stepRatchets[slot][0].load(), 1);
    EXPECT_FLOAT_EQ (proc().getShuffleLock (2), 0.4f); // the shared row stays with its column
    EXPECT_TRUE (std::isnan (proc().getShuffleLock (3)));

    // Past the last step they are dropped; copies keep their sources.
    e().moveOrCopySelectedSteps (3u << 30, 3, false);
    EXPECT_EQ (active() >> 30, 0u);
    e().moveOrCopySelectedSteps (0x6u, 4, true);
    EXPECT_EQ (active() & 0xffu, 0x7eu);
    EXPECT_FLOAT_EQ (proc().getStepLock (StepLockKind::pitch, slot, 5), 1.0f);
    EXPECT_FLOAT_EQ (proc().getStepLock (StepLockKind::pitch, slot, 1), 1.0f);

    // A moved selection moves with its steps; in slice mode the pattern is no longer automatic.
    give (clickLoop (2.0, {}));
    setSliceMode (true);
    e().autoMapped[(size_t) slot] = true;
    e().selectedSteps = 0x2u;
    e().anchorStep = 1;
    e().moveOrCopySelectedSteps (0x2u, 2, false);
    EXPECT_EQ (e().selectedSteps, 0x8u);
    EXPECT_EQ (e().anchorStep, 3);
    EXPECT_FALSE (e().autoMapped[(size_t) slot]);
}

TEST_F (EditorSlices, TheGridAndTheSampleViewGiveStepsTheirSlices)
{
    give (clickLoop (2.0, {}));
    setSliceMode (true);
    setPoints ({ 0.0f, 0.25f, 0.5f, 0.75f });
    e().sliceClasses (slot);
    e().sliceClassCache[(size_t) slot] = { 0, 1, 0, 1 };
    proc().activeSteps[(size_t) slot].store (0);

    // Painting with no slice shown takes the nearest slice of the row's class; a stroke keeps it.
    e().paintSliceStep (3, 1, false);
    EXPECT_EQ (active(), 1u << 3);
    EXPECT_FLOAT_EQ (sliceLock (3), 1.0f);
    e().paintSliceStep (9, 1, true);
    EXPECT_FLOAT_EQ (sliceLock (9), 1.0f);
    // A row whose class has no slice leaves the step off, also in the grid.
    e().stepGrid.setActiveSteps (active() | (1u << 5));
    e().paintSliceStep (5, 2, false);
    EXPECT_EQ (active() & (1u << 5), 0u);
    EXPECT_EQ (e().stepGrid.getActiveSteps(), active());

    // A pick auditions the step's slice; no lock plays slice 0; an empty step does nothing.
    proc().sliceAuditionRequest.store (-1);
    e().pickStepSlice (4);
    EXPECT_EQ (proc().sliceAuditionRequest.load(), -1);
    e().pickStepSlice (9);
    EXPECT_EQ (proc().sliceAuditionRequest.load(), slot * 256 + 1);
    EXPECT_EQ (e().currentSlice[(size_t) slot], 1);
    proc().activeSteps[(size_t) slot].fetch_or (1u << 12);
    proc().setStepLock (StepLockKind::slice, slot, 12, zembrit::noLock());
    e().pickStepSlice (12);
    EXPECT_EQ (proc().sliceAuditionRequest.load(), slot * 256);

    // A click on a slice with steps selected gives it to them all, active or not.
    e().selectedSteps = (1u << 3) | (1u << 20);
    e().sampleEditor.onSliceForSteps (2);
    EXPECT_FLOAT_EQ (sliceLock (3), 2.0f);
    EXPECT_FLOAT_EQ (sliceLock (20), 2.0f);
    EXPECT_EQ (proc().sliceAuditionRequest.load(), slot * 256 + 2);
    EXPECT_EQ (e().currentSlice[(size_t) slot], 0);
    e().selectedSteps = 0;
    e().sampleEditor.onSliceAudition (3);
    EXPECT_EQ (e().currentSlice[(size_t) slot], 3);
}

TEST_F (EditorSlices, ASliceDroppedOnTheGridPlaysThereAndADropBesideItChangesNothing)
{
    juce::Component window;
    window.setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
    e().setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
    give (clickLoop (2.0, {}));
    setSliceMode (true);
    setPoints ({ 0.0f, 0.5f });
    proc().activeSteps[(size_t) slot].store (0);
    proc().patternLengths[slot] = 16;
    e().stepGrid.setNumSteps (16);
    auto& grid = e().stepGrid;
    auto at = [&grid] (int step) {
        const auto r = grid.columnBounds (step);
        return grid.localPointToGlobal (r.getCentre()).roundToInt();
    };

    e().sampleEditor.onSliceDrag (1, at (6), 0);
    EXPECT_EQ (grid.getMoveTargetStep(), 6);
    e().sampleEditor.onSliceDrag (1, at (6), 1);
    EXPECT_EQ (grid.getMoveTargetStep(), -1);
    EXPECT_EQ (active(), 1u << 6);
    EXPECT_FLOAT_EQ (sliceLock (6), 1.0f);
    EXPECT_FLOAT_EQ (proc().stepVelocities[slot][6][2].load(), 127.0f);

    // At or past the pattern's end, or outside the grid: only the marker goes.
    e().sampleEditor.onSliceDrag (1, at (20), 0);
    EXPECT_EQ (grid.getMoveTargetStep(), -1);
    e().sampleEditor.onSliceDrag (0, at (20), 1);
    e().sampleEditor.onSliceDrag (0, grid.localPointToGlobal (juce::Point<int> (10, -40)), 1);
    EXPECT_EQ (active(), 1u << 6);
}

TEST_F (EditorSlices, AZoomedViewScrollsToTheShownSlice)
{
    give (clickLoop (2.0, {}));
    setSliceMode (true);
    setPoints ({ 0.0f, 0.25f, 0.5f, 0.8f });
    e().refreshTrackPage();
    e().showSlice (slot, 3); // the whole sample shows: nothing to do
    EXPECT_FLOAT_EQ (e().viewStart[(size_t) slot], 0.0f);

    e().viewZoom[(size_t) slot] = 4.0f;
    e().refreshTrackPage();
    ASSERT_FLOAT_EQ (e().sampleEditor.viewWidth, 0.25f);
    e().showSlice (slot, 0);
    EXPECT_FLOAT_EQ (e().viewStart[(size_t) slot], 0.0f);
    e().showSlice (slot, 2);
    EXPECT_FLOAT_EQ (e().viewStart[(size_t) slot], 0.525f);
    EXPECT_FLOAT_EQ (e().sampleEditor.viewStart, 0.525f);
    e().showSlice (slot, 3); // centred it would pass the end
    EXPECT_FLOAT_EQ (e().viewStart[(size_t) slot], 0.75f);
    e().showSlice (slot, 4);
    EXPECT_FLOAT_EQ (e().viewStart[(size_t) slot], 0.75f);
}

TEST_F (EditorSlices, AnAutomaticPatternFollowsNewSlicesAndAHandMadeOneStays)
{
    give (clickLoop (2.0, evenClicks (4, 0.5)));
    setSliceMode (true);
    e().detectSlices (slot, false);
    e().mapSlicesToSteps (slot);
    ASSERT_EQ (active(), 0x11111111u);

    // The strip's SENS drag detects again; the untouched mapping takes the new slices.
    give (clickLoop (2.0, evenClicks (2, 1.0)));
    e().infoStrip.onDetect();
    EXPECT_EQ (points().size(), 2u);
    EXPECT_EQ (active(), 0x01010101u);

    // Markers moved in the view re-lay an automatic pattern, not a hand-made one.
    setPoints ({ 0.0f, 0.5f, 0.75f });
    e().sampleEditor.onSlicesEdited();
    EXPECT_EQ (active(), 0x11011101u);
    e().paintSliceStep (2, 1, false);
    EXPECT_FALSE (e().autoMapped[(size_t) slot]);
    setPoints ({ 0.0f, 0.25f });
    e().sampleEditor.onSlicesEdited();
    e().infoStrip.onDetect();
    EXPECT_EQ (active(), 0x11011101u | (1u << 2));
}

TEST_F (EditorSlices, ANewSoundOnASlicedTrackIsSlicedAndMappedWhenItArrives)
{
    auto old = clickLoop (2.0, evenClicks (2, 1.0));
    give (old);
    setSliceMode (true);
    e().refreshTrackPage();
    setParameterWithGesture (home.parameters(), "gate" + juce::String (slot), 1.0f);
    e().pendingNewSound[(size_t) slot] = true;
    e().bufferAtLoadRequest[(size_t) slot] = old->serial;
    e().refreshTrackPage(); // the old sound still plays: nothing yet
    EXPECT_TRUE (e().pendingNewSound[(size_t) slot]);

    give (clickLoop (2.0, evenClicks (4, 0.5)));
    e().refreshTrackPage();
    EXPECT_FALSE (e().pendingNewSound[(size_t) slot]);
    EXPECT_EQ (points().size(), 4u);
    EXPECT_EQ (active(), 0x11111111u);
    EXPECT_LT (readParameter (home.parameters(), "gate" + juce::String (slot)), 0.5f);
    EXPECT_GT (readParameter (home.parameters(), "mono" + juce::String (slot)), 0.5f);
}

TEST_F (EditorSlices, AClickInASliceRowOfTheGridPaintsThatRowsNearestSlice)
{
    e().setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
    give (clickLoop (2.0, {}));
    setSliceMode (true);
    setPoints ({ 0.0f, 0.25f, 0.5f, 0.75f });
    e().sliceClasses (slot);
    e().sliceClassCache[(size_t) slot] = { 0, 2, 0, 2 };
    proc().activeSteps[(size_t) slot].store (0);
    e().refreshTrackPage();
    auto& grid = e().stepGrid;
    ASSERT_GT (grid.getHeight(), 0);

    // Step 7 lies nearest to slice 2 (step 8) among the low slices; the press also picks it,
    // and auditions it.
    zbgui::click (grid, grid.sliceCellBounds (7, 0).getCentre());
    EXPECT_EQ (active(), 1u << 7);
    EXPECT_FLOAT_EQ (sliceLock (7), 2.0f);
    EXPECT_EQ (e().currentSlice[(size_t) slot], 2);
    EXPECT_EQ (proc().sliceAuditionRequest.load(), slot * 256 + 2);
    EXPECT_FALSE (e().autoMapped[(size_t) slot]);

    // With a slice shown the row no longer matters: the shown slice is painted.
    zbgui::click (grid, grid.sliceCellBounds (13, 2).getCentre());
    EXPECT_EQ (active(), (1u << 7) | (1u << 13));
    EXPECT_FLOAT_EQ (sliceLock (13), 2.0f);
    e().currentSlice[(size_t) slot] = -1;
    zbgui::click (grid, grid.sliceCellBounds (14, 2).getCentre());
    EXPECT_FLOAT_EQ (sliceLock (14), 3.0f);
}
