/*
 * Drives the drawer's EQ page with synthetic mouse and wheel events and checks where each edit
 * lands: in the slot's EQ cache and host parameters, or in per-step locks. The selection mask
 * decides this for drags, while the focus step decides whose locks are laid over the cache for
 * drawing and hit testing. The fixture answers both questions through shared values that tests
 * change between events. Tests start from setEq, which also empties the gesture tally and the call
 * log, so later counts belong to the events under test. The last tests read pixels and time the
 * paint.
 */
#include "gui/panels/PanelProbes.h"

#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"
#include "ui/panels/FxDrawer.h"

#include <cmath>
#include <iostream>

namespace
{
// The curve display in drawer coordinates: x 12 to 180, y 18 to 62. Its middle, y 40, is 0 dB, and
// 22 units up or down make 12 dB.
const juce::Rectangle<float> eqBox { 12.0f, 18.0f, 168.0f, 44.0f };
constexpr float rangeDb = 12.0f;
constexpr int numRows = zembrit::numEqLockRows;

/** Where a band's handle sits on the page: its frequency across, its gain up. */
juce::Point<float> bandPoint (float hz, float gainDb)
{
    // Inverse of gainAt inside the range. For -4 dB: 0.5 + 4/24 = 0.667 of 44 is 29.3, so y is
    // 47.3; +6 dB gives y 29.
    return { frequencyToX (hz, eqBox), eqBox.getY() + eqBox.getHeight() * (0.5f - gainDb / (2.0f * rangeDb)) };
}

/** The gain a band dragged to y takes. */
float gainAt (float y) { return juce::jlimit (-rangeDb, rangeDb, (0.5f - (y - eqBox.getY()) / eqBox.getHeight()) * 2.0f * rangeDb); }

// The drawer on its EQ page as the editor holds it, with the selection and focus step the editor
// would report (tests change the answers between steps).
struct EqPageFixture : ::testing::Test
{
    // Declared first because the gesture tally is built from its parameters, and so that it
    // outlives the drawer it holds.
    zbgui::EditorStandIn editor;
    FxDrawer drawer;
    zbgui::GestureTally gestures { editor.parameters() };
    // Bit n stands for step n, counted from 0. It is shared with the drawer's callback, so writing
    // *selection changes the next answer without installing the callback again.
    std::shared_ptr<juce::uint32> selection = std::make_shared<juce::uint32> (0u);
    // The step whose locks the page shows; -1 means none, which leaves the plain cache on display.
    std::shared_ptr<int> focus = std::make_shared<int> (-1);
    static constexpr int slot = 3;

    EqPageFixture()
    {
        editor.hold (drawer, { 308, 134, 192, 86 });
        drawer.processor = &editor.processor();
        drawer.page = FxDrawer::eqPage;
        // Set by hand because no animation runs here; at 0.4 the drawer would answer no hits.
        drawer.openAmount = 1.0f;
        drawer.getSelectedSteps = editor.log.answering<juce::uint32> ("getSelectedSteps", selection);
        drawer.getFocusStep = editor.log.answering<int> ("getFocusStep", focus);
        drawer.onLocksChanged = editor.log.recorder<> ("onLocksChanged");
        // From here on gestures on this slot's EQ parameters are tallied, including those from the
        // two calls below; setEq clears them again.
        gestures.watch (eqIds());
        setParam ("instrumentType", (float) slot);
        setParam (id ("eq"), 1.0f);
    }

    static juce::StringArray eqIds()
    {
        // Base names that get the slot number appended, so "eq1Freq" becomes "eq1Freq3".
        juce::StringArray ids { "eq", "eqHp", "eqLp", "eq1Freq", "eq1Gain", "eq1Q", "eq2Freq", "eq2Gain", "eq2Q" };
        for (auto& s : ids)
            s += juce::String (slot);
        return ids;
    }

    ZembritProcessor& proc() { return editor.processor(); }
    EqCache& cache() { return proc().eqBlocks[(size_t) slot]; }
    static juce::String id (const char* base) { return base + juce::String (slot); }
    // Row 0 is HP, 1 is LP, 2 and 3 are band 1's frequency and gain, 4 and 5 are band 2's. The
    // reference is to an atomic value, hence the load() calls where a plain float is needed.
    auto& lock (int row, int step) { return proc().eqStepLocks[slot][row][step]; }

    void setParam (const juce::String& paramId, float value)
    {
        auto* p = editor.parameters().getParameter (paramId);
        // A failed ASSERT leaves this helper alone, not the calling test, so a wrong id shows as a
        // failure while the test runs on.
        ASSERT_NE (p, nullptr) << paramId;
        // The host side works in 0 to 1, so the value goes through the parameter's own range. The
        // way back can round, which is why most parameter checks allow a tolerance.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    float param (const char* base)
    {
        auto* p = editor.parameters().getParameter (id (base));
        return p->convertFrom0to1 (p->getValue());
    }

    /** The slot's equaliser set through its parameters (the band count has none). */
    void setEq (int bands, float f1 = 300.0f, float g1 = -4.0f, float f2 = 3000.0f, float g2 = 6.0f, float hp = 20.0f,
                float lp = 20000.0f)
    {
        setParam (id ("eqHp"), hp);
        setParam (id ("eqLp"), lp);
        setParam (id ("eq1Freq"), f1);
        setParam (id ("eq1Gain"), g1);
        setParam (id ("eq1Q"), 1.0f);
        setParam (id ("eq2Freq"), f2);
        setParam (id ("eq2Gain"), g2);
        setParam (id ("eq2Q"), 1.0f);
        // Written straight into the cache; the counter below then marks the change by hand, since
        // no parameter does it for the count.
        cache().bandCount.exchange (bands);
        cache().changeCounter.increment();
        // Locks outlive a change of the parameters, so a test that calls this again in a loop
        // would otherwise see those of the round before.
        for (int r = 0; r < numRows; ++r)
            for (int n = 0; n < 32; ++n)
                lock (r, n) = zembrit::noLock();
        // Last, so that the parameter changes made above are not counted as edits by the drawer.
        gestures.clear();
        editor.log.clear();
    }

    void expectGesturesClosed()
    {
        // Call after the mouse is released. The limit of one begin per parameter covers everything
        // since the last clear, so two edits of the same parameter need a clear between them.
        EXPECT_EQ (gestures.openGestures(), 0);
        for (auto& [paramId, n] : gestures.begins)
            EXPECT_LE (n, 1) << paramId;
        EXPECT_TRUE (drawer.heldParameters.isEmpty());
    }

    std::vector<float> lockRow (int row)
    {
        // Copies the values out of the atomics, so the result stays as it was while the drawer
        // edits the row.
        std::vector<float> v;
        for (int n = 0; n < 32; ++n)
            v.push_back (lock (row, n));
        return v;
    }
};

// NaN marks an empty lock. Infinity passes this test, although copyEqState treats it as no lock.
bool isLock (float v) { return ! std::isnan (v); }
} // namespace

TEST_F (EqPageFixture, CopyEqStateLaysAStepsLocksOverTheCache)
{
    setEq (2, 300.0f, -4.0f, 3000.0f, 6.0f, 40.0f, 15000.0f);
    struct Case
    {
        const char* name;
        int bands, row;
        float stored;
        // The step asked for, which is not where the lock is stored: the stored value goes to step
        // 7 in all cases, so -1 and 32 show that the overlay is skipped.
        int step;
        float EqState::*field; // the plain field the lock replaces (nullptr: a band field)
        int bandField;         // 0 frequency, 1 gain of band (row - 2) / 2
        float expected;
        // Index into the four flags: 0 HP, 1 LP, 2 band 1, 3 band 2. Both locks of a band share
        // one flag.
        int flag;              // -1 none
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { "no lock: the cache", 2, 0, zembrit::noLock(), 7, &EqState::hpHz, 0, 40.0f, -1 },
        { "an HP lock", 2, 0, 150.0f, 7, &EqState::hpHz, 0, 150.0f, 0 },
        { "an LP lock above 20 kHz is held to 20 kHz", 2, 1, 30000.0f, 7, &EqState::lpHz, 0, 20000.0f, 1 },
        { "an infinite lock is none", 2, 1, inf, 7, &EqState::lpHz, 0, 15000.0f, -1 },
        { "band 1's frequency alone flags band 1", 2, 2, 800.0f, 7, nullptr, 0, 800.0f, 2 },
        { "band 2's gain beyond the range is held to it", 2, 5, 40.0f, 7, nullptr, 1, 12.0f, 3 },
        { "a lock of an inactive band is ignored", 1, 4, 5000.0f, 7, nullptr, 0, 3000.0f, -1 },
        { "no step: no overlay", 2, 0, 150.0f, -1, &EqState::hpHz, 0, 40.0f, -1 },
        { "a step beyond the pattern: no overlay", 2, 0, 150.0f, 32, &EqState::hpHz, 0, 40.0f, -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cache().bandCount.exchange (c.bands);
        // Cases write to step 7 alone, so clearing that column is enough to part them.
        for (int r = 0; r < numRows; ++r)
            lock (r, 7) = zembrit::noLock();
        lock (c.row, 7) = c.stored;

        EqState state;
        // Starting from true proves that copyEqState also clears the flags of what is not locked.
        bool flags[4] { true, true, true, true };
        drawer.copyEqState (state, slot, c.step, flags);

        // Rows 2 and 3 give band 0, rows 4 and 5 give band 1. For row 0 this is -1, which is
        // harmless because the HP and LP cases read through the field pointer and never index with
        // it.
        const int band = (c.row - 2) / 2;
        const float got = c.field != nullptr ? state.*c.field : (c.bandField == 0 ? state.bandHz[band] : state.bandGainDb[band]);
        EXPECT_NEAR (got, c.expected, c.expected * 1e-4f);
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ (flags[f], f == c.flag) << "flag " << f;
        // The overlay changes values, not how many bands there are: a lock on band 2 does not
        // bring it to life.
        EXPECT_EQ (state.bandCount, c.bands);
    }
}

TEST_F (EqPageFixture, WithStepsSelectedABandDragLocksEverySelectedStepAndLeavesTheCacheAlone)
{
    setEq (2);
    *selection = (1u << 0) | (1u << 4); // steps 1 and 5
    *focus = 0;
    lock (0, 4) = 180.0f; // an HP lock that the band edits leave alone
    lock (2, 7) = 900.0f; // a band 1 lock on a step that is not selected
    // Taken after setEq, as that call changes both the values and the counter.
    const auto cacheBefore = readEqState (cache());
    const int counterBefore = cache().changeCounter.get();

    const auto from = bandPoint (300.0f, -4.0f);
    // Handle ids as controlAt gives them: 2 is band 1 and 3 is band 2; 9 is the empty display and
    // -1 is no hit.
    ASSERT_EQ (drawer.controlAt (from), 2);
    // At y 25 the gain is (0.5 - 7/44) x 24, about 8.2 dB.
    const juce::Point<float> to (120.0f, 25.0f);
    zbgui::drag (drawer, from, to, 6);

    // Both steps take the same absolute values from the pointer, not an offset from what they held
    // before.
    for (int step : { 0, 4 })
    {
        EXPECT_NEAR (lock (2, step), xToFrequency (to.x, eqBox), 0.05f) << step;
        EXPECT_NEAR (lock (3, step), gainAt (to.y), 1e-4f) << step;
    }
    EXPECT_EQ (lock (0, 4).load(), 180.0f);
    EXPECT_EQ (lock (2, 7).load(), 900.0f);
    // Step 7 is in the expected set because of its own earlier lock; band 2's rows must stay empty
    // throughout.
    for (int n = 0; n < 32; ++n)
    {
        EXPECT_EQ (isLock (lock (2, n)), n == 0 || n == 4 || n == 7) << n;
        EXPECT_FALSE (isLock (lock (4, n)) || isLock (lock (5, n))) << n;
    }
    // At least one call for each of the six moves, so the rest of the editor can follow during the
    // drag.
    EXPECT_GE (editor.log.count ("onLocksChanged"), 6);

    const auto cacheAfter = readEqState (cache());
    EXPECT_EQ (cacheAfter.bandHz[0], cacheBefore.bandHz[0]);
    EXPECT_EQ (cacheAfter.bandGainDb[0], cacheBefore.bandGainDb[0]);
    EXPECT_EQ (cache().changeCounter.get(), counterBefore);
    EXPECT_TRUE (gestures.changes.empty()) << "no host parameter moves";

    // The display now shows the focus step's locks: the band is hit where they put it, and a
    // double-click there clears band 1's locks of the selected steps only.
    const auto locked = bandPoint (lock (2, 0), lock (3, 0));
    ASSERT_EQ (drawer.controlAt (locked), 2);
    // Cleared so that the count below covers the double-click alone.
    editor.log.clear();
    zbgui::doubleClick (drawer, locked);
    for (int step : { 0, 4 })
        EXPECT_FALSE (isLock (lock (2, step)) || isLock (lock (3, step))) << step;
    EXPECT_EQ (lock (0, 4).load(), 180.0f);
    EXPECT_EQ (lock (2, 7).load(), 900.0f);
    // One call for the whole edit, not one for each step cleared.
    EXPECT_EQ (editor.log.count ("onLocksChanged"), 1);
    EXPECT_EQ (readEqState (cache()).activeBands(), 2) << "the band itself stays";
    EXPECT_TRUE (gestures.changes.empty());

    // An HP drag locks the HP row alone.
    const auto hp = eqHandlePositions (readEqState (cache()), eqBox, rangeDb)[0];
    zbgui::drag (drawer, { hp.x, hp.y }, { 40.0f, hp.y });
    EXPECT_NEAR (lock (0, 0), xToFrequency (40.0f, eqBox), 0.01f);
    // Step 4 held 180 Hz until now. The handle was grabbed where the focus step 0 shows it, yet
    // the drag overwrites the HP lock of both selected steps.
    EXPECT_NEAR (lock (0, 4), xToFrequency (40.0f, eqBox), 0.01f);
    EXPECT_FALSE (isLock (lock (1, 0)) || isLock (lock (2, 0)));
    expectGesturesClosed();
}

TEST_F (EqPageFixture, WithoutASelectionADragWritesTheCacheThenItsParameters)
{
    setEq (2);
    const int counterBefore = cache().changeCounter.get();
    const auto from = bandPoint (3000.0f, 6.0f);
    // At y 50 the gain is (0.5 - 32/44) x 24, about -5.5 dB, so the drag crosses 0 dB.
    const juce::Point<float> to (70.0f, 50.0f);

    zbgui::mouseDown (drawer, from);
    EXPECT_EQ (readEqState (cache()).bandHz[1], 3000.0f) << "a click on a handle does not move it";
    // Offsets count from the press point, so the four moves reach a quarter, half, three quarters
    // and all of the way.
    for (int i = 1; i <= 4; ++i)
        zbgui::mouseDrag (drawer, from, from + (to - from) * (float) i / 4.0f);

    EXPECT_NEAR (cache().freq[1].load(), xToFrequency (to.x, eqBox), 0.5f);
    EXPECT_NEAR (param ("eq2Freq"), cache().freq[1].load(), 0.5f);
    EXPECT_NEAR (param ("eq2Gain"), gainAt (to.y), 0.01f);
    EXPECT_GT (cache().changeCounter.get(), counterBefore);
    // Four moves share one begin, so a host sees a single edit for the drag.
    EXPECT_EQ (gestures.begins[id ("eq2Freq")], 1);
    EXPECT_EQ (gestures.begins[id ("eq2Gain")], 1);
    EXPECT_EQ (gestures.begins[id ("eq1Freq")], 0) << "an unchanged band begins nothing";
    EXPECT_EQ (gestures.openGestures(), 2) << "held until the mouse goes up";

    zbgui::mouseUp (drawer, from, to);
    expectGesturesClosed();
    for (int r = 0; r < numRows; ++r)
        EXPECT_FALSE (isLock (lock (r, 0)));
    EXPECT_EQ (editor.log.count ("onLocksChanged"), 0);
}

TEST_F (EqPageFixture, AClickOnTheEmptyDisplayAddsAFlatBandAtTheClickAndSwitchesTheEqOn)
{
    setEq (0);
    setParam (id ("eq"), 0.0f);
    // Switching the EQ off above went through a watched parameter and must not count as the
    // click's gesture.
    gestures.clear();

    const juce::Point<float> first (60.0f, 30.0f);
    ASSERT_EQ (drawer.controlAt (first), 9);
    zbgui::click (drawer, first);
    EXPECT_EQ (cache().bandCount.load(), 1);
    EXPECT_NEAR (cache().freq[0].load(), xToFrequency (first.x, eqBox), 0.1f);
    // The new band takes its gain from the click's height: at y 30, (0.5 - 12/44) x 24 is about
    // 5.5 dB.
    EXPECT_NEAR (cache().gain[0].load(), gainAt (first.y), 1e-3f);
    EXPECT_EQ (cache().width[0].load(), 1.0f);
    EXPECT_EQ (param ("eq"), 1.0f);
    EXPECT_EQ (gestures.begins[id ("eq")], 1);
    EXPECT_NEAR (param ("eq1Gain"), gainAt (first.y), 0.01f);
    expectGesturesClosed();

    // With steps selected the second band is placed by locks in those steps only; elsewhere it
    // stays flat at 1000 Hz.
    *selection = 1u << 9;
    *focus = 9;
    const juce::Point<float> second (150.0f, 22.0f);
    ASSERT_EQ (drawer.controlAt (second), 9);
    zbgui::click (drawer, second);
    // The band count belongs to the slot and not to a step, so the band appears in all steps
    // although its position is locked in one.
    EXPECT_EQ (cache().bandCount.load(), 2);
    EXPECT_EQ (cache().freq[1].load(), 1000.0f);
    EXPECT_EQ (cache().gain[1].load(), 0.0f);
    EXPECT_NEAR (lock (4, 9), xToFrequency (second.x, eqBox), 0.5f);
    EXPECT_NEAR (lock (5, 9), gainAt (second.y), 1e-3f);
    EXPECT_FALSE (isLock (lock (4, 8)));
    expectGesturesClosed();

    // With both bands in use a click there does nothing at all, not even a repaint.
    auto* repaints = new zbgui::RepaintTally();
    // The component takes ownership of the tally, so it is not deleted here; passing nullptr later
    // destroys it, and the count must be read before that.
    drawer.setCachedComponentImage (repaints);
    repaints->clear(); // installing it repaints
    const int counter = cache().changeCounter.get();
    gestures.clear();
    *selection = 0;
    const juce::Point<float> empty (20.0f, 58.0f);
    ASSERT_EQ (drawer.controlAt (empty), 9);
    zbgui::mouseDown (drawer, empty);
    // Checked between press and release, so a repaint on mouse up does not enter the count.
    EXPECT_EQ (repaints->count(), 0);
    EXPECT_EQ (cache().changeCounter.get(), counter);
    EXPECT_TRUE (gestures.begins.empty());
    drawer.setCachedComponentImage (nullptr);
    zbgui::mouseUp (drawer, empty, empty);
}

TEST_F (EqPageFixture, WithTheEqOffAHandleClickSwitchesItOnWithoutMovingTheHandle)
{
    setEq (1);
    setParam (id ("eq"), 0.0f);
    gestures.clear();
    const auto band = bandPoint (300.0f, -4.0f);
    // Off centre by 3 and 2 units but still on the handle. If the press placed the band at the
    // pointer, its frequency would move away from 300 Hz and the checks below would fail.
    zbgui::click (drawer, band + juce::Point<float> (3.0f, 2.0f));
    EXPECT_EQ (param ("eq"), 1.0f);
    EXPECT_EQ (gestures.begins[id ("eq")], 1);
    EXPECT_EQ (cache().freq[0].load(), param ("eq1Freq"));
    EXPECT_NEAR (cache().freq[0].load(), 300.0f, 0.5f);

    // Already on: a click begins no gesture on the switch.
    gestures.clear();
    zbgui::click (drawer, band);
    EXPECT_EQ (gestures.begins[id ("eq")], 0);
}

TEST_F (EqPageFixture, RemovingABandMovesItsLocksWithTheBandsInAllSteps)
{
    struct Case
    {
        const char* name;
        int removed; // handle id
    };
    for (const Case c : { Case { "band 1: band 2's locks become band 1's", 2 }, Case { "band 2: its locks go", 3 } })
    {
        SCOPED_TRACE (c.name);
        // Runs again for each case, since the double-click removes a band and shifts the locks.
        setEq (2);
        // Band 1 has locks on step 10, band 2 on steps 3 and 31. The sets do not overlap, so a
        // move of one band's locks onto the other's shows clearly, and 31 covers the last step.
        lock (2, 10) = 500.0f;
        lock (3, 10) = 2.0f;
        lock (4, 3) = 5000.0f;
        lock (5, 3) = -3.0f;
        lock (4, 31) = 7000.0f;
        // Read before the removal, as the expected values below come from the old rows.
        const auto row2 = lockRow (2), row3 = lockRow (3), row4 = lockRow (4), row5 = lockRow (5);

        const auto at = c.removed == 2 ? bandPoint (300.0f, -4.0f) : bandPoint (3000.0f, 6.0f);
        zbgui::doubleClick (drawer, at);

        EXPECT_EQ (cache().bandCount.load(), 1);
        // Removing band 1 moves band 2 into its place, so index 0 then holds 3000 Hz.
        EXPECT_NEAR (cache().freq[0].load(), c.removed == 2 ? 3000.0f : 300.0f, 1.0f);
        for (int n = 0; n < 32; ++n)
        {
            // With band 1 removed, row 2 must equal the old row 4: 5000 at step 3, 7000 at step
            // 31, and nothing at step 10, where band 1's own lock was.
            const float expect2 = c.removed == 2 ? row4[(size_t) n] : row2[(size_t) n];
            const float expect3 = c.removed == 2 ? row5[(size_t) n] : row3[(size_t) n];
            // NaN never equals NaN, so empty locks need their own comparison.
            EXPECT_TRUE (std::isnan (expect2) ? std::isnan (lock (2, n).load()) : lock (2, n).load() == expect2) << n;
            EXPECT_TRUE (std::isnan (expect3) ? std::isnan (lock (3, n).load()) : lock (3, n).load() == expect3) << n;
            EXPECT_FALSE (isLock (lock (4, n)) || isLock (lock (5, n))) << n;
        }
        EXPECT_EQ (editor.log.count ("onLocksChanged"), 1);
        EXPECT_NEAR (param ("eq1Freq"), cache().freq[0].load(), 0.5f) << "sent on to the parameters";
        // The release goes before the gesture check, because gestures that the drawer holds end
        // when the mouse goes up.
        zbgui::mouseUp (drawer, at, at);
        expectGesturesClosed();
    }

    // HP and LP reset to off; a double-click on empty space changes nothing.
    setEq (1, 300.0f, -4.0f, 3000.0f, 6.0f, 200.0f, 5000.0f);
    auto handles = eqHandlePositions (readEqState (cache()), eqBox, rangeDb);
    zbgui::doubleClick (drawer, { handles[0].x, handles[0].y });
    EXPECT_EQ (cache().hpHz.load(), 20.0f);
    EXPECT_NEAR (param ("eqHp"), 20.0f, 0.01f);
    zbgui::mouseUp (drawer, { 0.0f, 0.0f }, { 0.0f, 0.0f });
    expectGesturesClosed();

    setEq (2);
    // Read after setEq, which raises the counter itself.
    const int counter = cache().changeCounter.get();
    ASSERT_EQ (drawer.controlAt ({ 20.0f, 30.0f }), 9);
    zbgui::doubleClick (drawer, { 20.0f, 30.0f });
    EXPECT_EQ (cache().bandCount.load(), 2);
    EXPECT_EQ (cache().changeCounter.get(), counter);
    EXPECT_TRUE (gestures.begins.empty());
}

TEST_F (EqPageFixture, TheWheelAlwaysEditsTheSlotsQ)
{
    setEq (2);
    *selection = (1u << 2) | (1u << 3);
    *focus = 2;
    const auto band = bandPoint (300.0f, -4.0f);

    zbgui::wheel (drawer, band, 0.25f);
    // Wheel up divides the width by 1.15, from 1 to about 0.87. It lands in the cache even though
    // two steps are selected.
    EXPECT_NEAR (cache().width[0].load(), 1.0f / 1.15f, 1e-5f);
    EXPECT_NEAR (param ("eq1Q"), 1.0f / 1.15f, 1e-3f);
    EXPECT_EQ (gestures.begins[id ("eq1Q")], 1);
    EXPECT_EQ (gestures.openGestures(), 0) << "ended at once";
    for (int r = 0; r < numRows; ++r)
        EXPECT_FALSE (isLock (lock (r, 2)) || isLock (lock (r, 3))) << "a width has no lock";

    // Down narrows up to Q 10; a Q of 0 (a bad saved value) comes back as 0.3; HP and empty
    // space take nothing.
    for (int i = 0; i < 30; ++i)
        zbgui::wheel (drawer, band, -1.0f);
    // Thirty turns at a factor of 1.15 would take 0.87 to about 58, so 10 is the upper limit at
    // work and not a chance result.
    EXPECT_NEAR (cache().width[0].load(), 10.0f, 1e-5f);
    // Written past the parameter to plant the bad value. Scaling can never lift 0, so it is the
    // lower limit that brings it back.
    cache().width[1].exchange (0.0f);
    zbgui::wheel (drawer, bandPoint (3000.0f, 6.0f), 1.0f);
    EXPECT_EQ (cache().width[1].load(), 0.3f);
    const int counter = cache().changeCounter.get();
    zbgui::wheel (drawer, { 20.0f, 58.0f }, 1.0f);
    EXPECT_EQ (cache().changeCounter.get(), counter);
    EXPECT_EQ (gestures.openGestures(), 0);
    EXPECT_TRUE (drawer.heldParameters.isEmpty());
}

TEST_F (EqPageFixture, NothingIsHitOrEditedWhileLessThanHalfOpen)
{
    setEq (2);
    drawer.openAmount = 0.4f;
    const auto band = bandPoint (300.0f, -4.0f);
    EXPECT_EQ (drawer.controlAt (band), -1);
    zbgui::drag (drawer, band, band + juce::Point<float> (30.0f, 0.0f));
    zbgui::doubleClick (drawer, band);
    zbgui::wheel (drawer, band, 1.0f);
    zbgui::click (drawer, { 20.0f, 58.0f });
    // The double-click would have removed band 1 on an open drawer, which would leave a count of
    // 1.
    EXPECT_EQ (cache().bandCount.load(), 2);
    EXPECT_TRUE (gestures.begins.empty());
}

TEST_F (EqPageFixture, LockedHandlesAndThePlayingStepsLocksAreDrawnInAmber)
{
    constexpr float scale = 4.0f;
    setEq (2);
    // Needs a fairly opaque pixel with strong red and little blue; green is not tested. The alpha
    // limit keeps faint strokes from counting.
    auto amber = [&] (const juce::Image& image, juce::Point<float> p) {
        const auto c = zbgui::probe (image, scale, p);
        return c.getAlpha() > 120 && c.getRed() > 200 && c.getBlue() < 90;
    };

    // A band handle not locked: the dark fill; locked on the focus step: filled in the ink.
    *selection = 1u << 6;
    *focus = 6;
    const auto band1 = bandPoint (300.0f, -4.0f);
    EXPECT_FALSE (amber (zbgui::snapshot (drawer, scale), band1));
    lock (3, 6) = 8.0f; // band 1 gain lock only: the handle moves up, filled
    // 8 dB is at y 25.3 and -4 dB at y 47.3. The 22 units between them let one picture show both
    // that the handle came and that it left its old place.
    const auto lockedBand = bandPoint (300.0f, 8.0f);
    auto image = zbgui::snapshot (drawer, scale);
    EXPECT_TRUE (amber (image, lockedBand));
    EXPECT_FALSE (amber (image, band1));

    // Without a selection the cache is drawn, with a small dot where the playing step puts band 1.
    *selection = 0;
    // The focus is still step 6, so its gain lock is still known to the page although nothing is
    // selected.
    image = zbgui::snapshot (drawer, scale);
    EXPECT_TRUE (amber (image, lockedBand)) << "the dot";
    EXPECT_FALSE (amber (image, lockedBand + juce::Point<float> (2.2f, 0.0f))) << "only 1.6 across";
    EXPECT_FALSE (amber (image, band1));

    // Stopped: no dot.
    *focus = -1;
    image = zbgui::snapshot (drawer, scale);
    EXPECT_FALSE (amber (image, lockedBand));

    // The whole page fades to 0.35 while the EQ is off.
    auto titleAlpha = [&] {
        const auto im = zbgui::snapshot (drawer, scale);
        int most = 0;
        // Scans the title strip above the display, from y 4 to 17 and x 12 to 30 in page units,
        // and keeps the highest alpha, so the result does not hang on where a letter has its full
        // strokes.
        for (int y = 4 * (int) scale; y < 17 * (int) scale; ++y)
            for (int x = 12 * (int) scale; x < 30 * (int) scale; ++x)
                most = juce::jmax (most, (int) im.getPixelAt (x, y).getAlpha());
        return most;
    };
    drawer.eqOffAmount = 0.0f;
    const int on = titleAlpha();
    // The fade amount is set directly while the parameter stays on, so this tests the drawing and
    // not the switch.
    drawer.eqOffAmount = 1.0f;
    const int off = titleAlpha();
    EXPECT_NEAR ((float) off / (float) on, 0.35f, 0.03f);
    drawer.eqOffAmount = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (titleAlpha(), on) << "an unknown fade draws in full";
}

TEST_F (EqPageFixture, PaintsWithTheSpectrumWithinItsShareOfTheFrame)
{
    // 192 x 86 of the 600 x 520 design space: 5.3 % of the 10 ms budget.
    const double budgetMs = 10.0 * 192.0 * 86.0 / (600.0 * 520.0);
    setEq (2, 300.0f, -4.0f, 3000.0f, 6.0f, 60.0f, 12000.0f);
    *focus = 5;
    // Locks on the focus step without a selection make the paint include the marks for the playing
    // step as well as the curve.
    lock (0, 5) = 150.0f;
    lock (4, 5) = 6000.0f;

    AnalyserRing ring;
    // A fixed seed gives the same noise, and so the same spectrum, on every run.
    juce::Random random (5);
    for (int i = 0; i < AnalyserRing::size; ++i)
        ring.samples[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
    drawer.analyser.update (ring, drawer.getEqArea(), 1.0 / 60.0);
    // Without an active analyser the paint would leave out the spectrum, and the time would prove
    // nothing.
    ASSERT_TRUE (drawer.analyser.active);
    // Puts the pointer on band 2's handle, so the timed paint is of a page being hovered.
    zbgui::mouseMove (drawer, bandPoint (3000.0f, 6.0f));

    const double ms = zbgui::medianPaintMs (drawer, zbgui::largestScale, 31);
    // The share is 16512 / 312000 of 10 ms, about 0.53 ms. The figure is printed even where the
    // machine's times are not held to the limit.
    std::cout << "[ figure   ] FxDrawer EQ page with spectrum at 5/3: " << ms << " ms median (budget " << budgetMs << " ms)\n";
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, budgetMs * zbgui::busyMachineMargin);
}
