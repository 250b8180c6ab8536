/*
 * Drives an effects drawer with simulated mouse input and checks the hit codes, parameter values,
 * host gestures and drawn pixels that result. GoogleTest builds a fresh fixture for each test, so
 * a real processor and an open drawer on slot 3 are the common starting point. Parameters set by a
 * test reach a per-slot cache block through the processor's listener; mouse edits travel the other
 * way, from the drawer to the parameters, and their gestures stay in heldParameters until the
 * mouse goes up. Two orders matter: the page has to be set before a filter handle's position is
 * computed, and the gesture tally is cleared after the set-up and before the action under test.
 */
#include "gui/panels/PanelProbes.h"

#include "core/ParameterTexts.h"
#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"
#include "ui/panels/FxDrawer.h"

#include <cmath>
#include <iostream>

namespace
{
// In the drawer's own coordinates, x 100 to 180 and y 18 to 62. The frequency axis is logarithmic
// over its 80 units, so handle positions and expected drag results are both computed from this
// rectangle, and it has to agree with the drawer's layout.
const juce::Rectangle<float> filterBox { 100.0f, 18.0f, 80.0f, 44.0f };

// The drawer as the editor holds it on the EFFECTS page, open, over a real processor.
struct FxDrawerFixture : ::testing::Test
{
    // Declared first because gestures is built from editor.parameters(), and members are
    // constructed in declaration order. Destruction runs in reverse, so the editor outlives the
    // drawer that points at its processor.
    zbgui::EditorStandIn editor;
    FxDrawer drawer;
    zbgui::GestureTally gestures { editor.parameters() };

    FxDrawerFixture()
    {
        editor.hold (drawer, { 308, 134, 192, 86 });
        drawer.processor = &editor.processor();
        drawer.openAmount = 1.0f;
        // Both step callbacks give fixed answers, 0 and -1, so every test edits under the same
        // step state.
        drawer.getSelectedSteps = editor.log.answering<juce::uint32> ("getSelectedSteps", std::make_shared<juce::uint32> (0u));
        drawer.getFocusStep = editor.log.answering<int> ("getFocusStep", std::make_shared<int> (-1));
        drawer.onLocksChanged = editor.log.recorder<> ("onLocksChanged");
        juce::StringArray ids;
        // All eight slots are watched, 13 parameters each or 104 ids, so a gesture left open on a
        // slot other than the shown one is counted too.
        for (int s = 0; s < 8; ++s)
            for (auto* base : drawerParameters)
                ids.add (base + juce::String (s));
        gestures.watch (ids);
        selectSlot (3);
    }

    ZembritProcessor& proc() { return editor.processor(); }
    int slot() const { return slot_; }
    juce::String id (const char* base) const { return base + juce::String (slot_); }

    // Takes the value in the parameter's own units, such as 400 for 400 ms, and normalises it for
    // the host call. No gesture is opened here, so set-up writes add nothing to the begin counts.
    // The ASSERT leaves only this helper when the id is unknown; the calling test carries on.
    void setParam (const juce::String& paramId, float value)
    {
        auto* p = editor.parameters().getParameter (paramId);
        ASSERT_NE (p, nullptr) << paramId;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Reads the shown slot's parameter back in its own units. The base has to name an existing
    // parameter, because the pointer is used straight away.
    float param (const char* base)
    {
        auto* p = editor.parameters().getParameter (id (base));
        return p->convertFrom0to1 (p->getValue());
    }

    // Moves the helpers and the drawer together: slot_ steers id() and the cache accessors, while
    // the instrumentType parameter carries the same index to the editor side. Changing just one
    // would have a test compare two different slots.
    void selectSlot (int s)
    {
        slot_ = s;
        setParam ("instrumentType", (float) s);
    }

    /** The drawer's thirteen parameters of the shown slot back at their defaults. */
    void resetDrawerParameters()
    {
        for (auto* base : drawerParameters)
        {
            // getDefaultValue() is already normalised to 0..1, so it goes to the host without the
            // conversion setParam needs.
            auto* p = editor.parameters().getParameter (id (base));
            p->setValueNotifyingHost (p->getDefaultValue());
        }
    }

    // Used for both the gesture watch and the reset between drag cases. A parameter left out of
    // this list would carry its value from one case into the next, and its gestures would go
    // uncounted.
    static constexpr const char* drawerParameters[] { "dlySync", "dlyDiv", "dlyTime", "dlyFdbk", "dlyHp", "dlyLp", "rvbPre",
                                                      "rvbSize", "rvbHp", "rvbLp", "drvTone", "trkWidth", "sc" };

    // These accessors return the live block of the slot chosen last, so a call after selectSlot
    // refers to another block than a call before it.
    DelayCache& delay() { return proc().delayBlocks[(size_t) slot_]; }
    ReverbCache& reverb() { return proc().reverbBlocks[(size_t) slot_]; }
    DriveCache& drive() { return proc().driveBlocks[(size_t) slot_]; }

    // Works out where a handle stands from the cached cutoffs, as the drawer's page is at the time
    // of the call: the reverb block with the gentle curve on the reverb page, the delay block on
    // the others. Both cutoffs go in even for one handle, since the point is computed from the
    // pair.
    juce::Point<float> filterHandle (bool lowPass)
    {
        const bool gentle = drawer.page == FxDrawer::reverbPage;
        const float hp = gentle ? reverb().hpHz.load() : delay().hpHz.load();
        const float lp = gentle ? reverb().lpHz.load() : delay().lpHz.load();
        return filterHandlePoint (filterBox, lowPass ? lp : hp, hp, lp, gentle);
    }

    /** Every gesture begun is ended, and none was begun twice. */
    void expectGesturesClosed()
    {
        EXPECT_EQ (gestures.openGestures(), 0);
        // The counts run from the last gestures.clear(), so a test that performs several actions
        // has to clear between them or a second, correct gesture would fail here.
        for (auto& [paramId, n] : gestures.begins)
            EXPECT_LE (n, 1) << paramId;
        EXPECT_TRUE (drawer.heldParameters.isEmpty());
    }

private:
    int slot_ = 3;
};
} // namespace

// Walks a table of points through controlAt, which answers a code for the control under the point
// or -1 for none. Points just beyond a box, such as x = 95.5 for the delay box, pin down how far
// its grown hit area reaches.
TEST_F (FxDrawerFixture, HitCodesFollowEachPagesOrder)
{
    struct Case
    {
        const char* name;
        int page;
        juce::Point<float> p;
        int expected;
    };
    // Taken once before the loop starts switching pages; the table uses them only in page 0 rows.
    const auto hp = filterHandle (false), lp = filterHandle (true);
    const Case cases[] = {
        { "sync word", 0, { 70.0f, 10.0f }, 22 },
        { "delay time text", 0, { 20.0f, 70.0f }, 910 },
        { "feedback text", 0, { 80.0f, 70.0f }, 911 },
        { "HP text", 0, { 110.0f, 70.0f }, 914 },
        { "LP text", 0, { 170.0f, 70.0f }, 915 },
        { "delay box", 0, { 50.0f, 40.0f }, 20 },
        { "delay box grown by 4", 0, { 95.5f, 40.0f }, 20 },
        { "HP handle", 0, hp, 0 },
        { "LP handle", 0, lp + juce::Point<float> (0.0f, 7.0f), 1 },
        { "band-pass away from handles", 0, { 140.0f, 58.0f }, 24 },
        { "right of the filter", 0, { 185.0f, 40.0f }, -1 },
        { "above the boxes", 0, { 30.0f, 8.0f }, -1 },
        { "pre-delay text", 1, { 20.0f, 70.0f }, 912 },
        { "size text", 1, { 85.0f, 70.0f }, 913 },
        { "left half under size is nothing", 1, { 62.0f, 70.0f }, -1 },
        { "pre-delay box", 1, { 30.0f, 40.0f }, 25 },
        { "size box", 1, { 75.0f, 40.0f }, 26 },
        { "reverb HP text", 1, { 110.0f, 70.0f }, 914 },
        { "track width", 2, { 100.0f, 40.0f }, 21 },
        { "drive tone", 2, { 40.0f, 40.0f }, 23 },
        { "side-chain", 2, { 165.0f, 40.0f }, 27 },
        { "right of the side-chain", 2, { 186.0f, 40.0f }, -1 },
    };
    for (auto& c : cases)
    {
        drawer.page = c.page;
        EXPECT_EQ (drawer.controlAt (c.p), c.expected) << c.name;
    }

    // Both handles near: the nearer one horizontally.
    drawer.page = FxDrawer::delayPage;
    // A ratio of 1.5 is the closest that the drags tested further down let the two cutoffs come.
    // On the logarithmic axis that is 80 / 3 * log10 (1.5), about 4.7 units apart.
    setParam (id ("dlyHp"), 1000.0f);
    setParam (id ("dlyLp"), 1500.0f);
    const auto h = filterHandle (false), l = filterHandle (true);
    // Guards the two checks below: with the handles under 16 units apart, their midpoint is less
    // than 8 from each, so half a unit to either side decides between them. If the layout ever
    // spreads them further, the test stops here instead of failing with a misleading code.
    ASSERT_LT (h.getDistanceFrom (l), 16.0f);
    const float mid = (h.x + l.x) / 2.0f;
    EXPECT_EQ (drawer.controlAt ({ mid + 0.5f, (h.y + l.y) / 2.0f }), 1);
    EXPECT_EQ (drawer.controlAt ({ mid - 0.5f, (h.y + l.y) / 2.0f }), 0);

    // The kick slot has no side-chain control.
    drawer.page = FxDrawer::drivePage;
    // The point is the one that answered 27 on slot 3, so the slot alone makes the difference.
    selectSlot (0);
    EXPECT_EQ (drawer.controlAt ({ 165.0f, 40.0f }), -1);
}

// Covers the two states in which the drawer must ignore the mouse. 0.49 lies just under the
// half-open limit, and a grid of 32 by 15 points is tried on each page.
TEST_F (FxDrawerFixture, LessThanHalfOpenOrWithoutAProcessorNothingIsHitOrHovered)
{
    drawer.openAmount = 0.49f;
    for (int page = 0; page < 3; ++page)
    {
        drawer.page = page;
        for (float x = 0.0f; x < 192.0f; x += 6.0f)
            for (float y = 0.0f; y < 86.0f; y += 6.0f)
                ASSERT_EQ (drawer.controlAt ({ x, y }), -1) << page << " " << x << " " << y;
    }

    drawer.page = FxDrawer::delayPage;
    // Compared exactly later on, since a value nobody wrote must come back bit for bit.
    const float feedback = param ("dlyFdbk");
    zbgui::mouseMove (drawer, { 50.0f, 40.0f });
    zbgui::drag (drawer, { 50.0f, 40.0f }, { 50.0f, 10.0f });
    zbgui::doubleClick (drawer, { 50.0f, 40.0f });
    zbgui::click (drawer, { 70.0f, 10.0f });
    EXPECT_EQ (param ("dlyFdbk"), feedback);
    EXPECT_TRUE (gestures.begins.empty());

    // Opened fully again so that the missing processor is the only remaining reason for a miss.
    // Dragging and painting also have to get by without it.
    drawer.openAmount = 1.0f;
    drawer.processor = nullptr;
    EXPECT_EQ (drawer.controlAt ({ 50.0f, 40.0f }), -1);
    zbgui::drag (drawer, { 50.0f, 40.0f }, { 50.0f, 10.0f });
    EXPECT_EQ (param ("dlyFdbk"), feedback);
    EXPECT_TRUE (zbgui::snapshot (drawer).isValid());
}

// Division factors count quarter notes, so at 120 BPM, 500 ms each, a free 400 ms is 0.8 and lands
// on 0.75 (375 ms) rather than 2/3 (333 ms). From a synced state a click moves one place through
// the list and shift moves one back, wrapping at both ends. The order is that of the list and not
// of length: 1/4T at 0.667 comes just before 1/8. at 0.75.
TEST_F (FxDrawerFixture, TheSyncWordStepsThroughTheDivisionsAndPicksTheNearestFromFree)
{
    struct Case
    {
        const char* name;
        bool sync;
        float division, timeMs;
        // The tempo in hundredths of a BPM, so 12000 is 120 BPM; 0 stands for no tempo known.
        int tempoTimes100;
        bool shift;
        float expectDivision;
    };
    const Case cases[] = {
        { "free 400 ms at 120 BPM picks 1/8.", false, 0.5f, 400.0f, 12000, false, 0.75f },
        { "free 400 ms with no tempo reads 120 BPM", false, 0.5f, 400.0f, 0, false, 0.75f },
        { "free 700 ms at 120 BPM picks 1/4.", false, 0.5f, 700.0f, 12000, false, 1.5f },
        { "free 100 ms at 60 BPM picks 1/16", false, 0.5f, 100.0f, 6000, false, 0.25f },
        { "1/8. steps to 1/8", true, 0.75f, 375.0f, 12000, false, 0.5f },
        { "1/8. steps back to 1/4T", true, 0.75f, 375.0f, 12000, true, 2.0f / 3.0f },
        { "1/16 wraps to 1/2", true, 0.25f, 375.0f, 12000, false, 2.0f },
        { "1/2 steps back to 1/16", true, 2.0f, 375.0f, 12000, true, 0.25f },
    };

    drawer.page = FxDrawer::delayPage;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParam (id ("dlySync"), c.sync ? 1.0f : 0.0f);
        // The parameter stores a choice index, while the table and the cache speak in factors;
        // nearestDelayDivision turns one into the other.
        setParam (id ("dlyDiv"), (float) nearestDelayDivision (c.division));
        setParam (id ("dlyTime"), c.timeMs);
        proc().tempoTimes100 = c.tempoTimes100;
        gestures.clear();

        zbgui::click (drawer, { 75.0f, 10.0f }, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());

        EXPECT_TRUE (delay().sync.load());
        EXPECT_NEAR (delay().divisionFactor.load(), c.expectDivision, 1e-6);
        EXPECT_EQ (param ("dlyDiv"), (float) nearestDelayDivision (c.expectDivision)) << "the choice index";
        EXPECT_EQ (param ("dlySync"), 1.0f);
        // The tolerance is relative, 0.004 ms at 400 ms, to allow for the round trip through the
        // normalised value.
        EXPECT_NEAR (param ("dlyTime"), c.timeMs, c.timeMs * 1e-5f) << "the free time is kept";
        EXPECT_EQ (gestures.begins[id ("dlyDiv")], 1);
        // Sync is written only when it was off. An already synced delay must not open a gesture
        // for a value that stays the same.
        EXPECT_EQ (gestures.begins[id ("dlySync")], c.sync ? 0 : 1);
        expectGesturesClosed();
    }

    // A factor that matches no division steps on from "1/8.".
    proc().tempoTimes100 = 12000;
    setParam (id ("dlySync"), 1.0f);
    // Written straight into the cache, because the choice parameter could never yield 0.6. The
    // nearest division would be 2/3, whose next step is 0.75, so arriving at 0.5 shows that the
    // step started from 0.75 instead.
    delay().divisionFactor = 0.6f;
    zbgui::click (drawer, { 75.0f, 10.0f });
    EXPECT_EQ (delay().divisionFactor.load(), 0.5f);
}

// Each row starts from the defaults, drags once and compares the parameters it names, including
// those that must stay put. The scales can be read from the rows: 150 units up add 1.0 to the
// feedback, so 30 units turn 0.52 into 0.72, and 250 units sideways multiply the delay time by
// 200. At 90 BPM the synced 1/8. is heard as 500 ms, and 25 units to the right make it about 849
// ms.
TEST_F (FxDrawerFixture, DragsSetTheBoundParametersInsideOneGestureEach)
{
    struct Case
    {
        const char* name;
        int page;
        // Runs after the reset to defaults, so it only has to state what differs from them.
        std::function<void (FxDrawerFixture&)> setUp;
        juce::Point<float> from, to;
        std::vector<std::pair<const char*, float>> expected; // parameter base id, value
    };
    // 80 / 3 is about 26.7 units, because 20 Hz to 20 kHz are three decades. Dragging the band by
    // this much asks for a factor of 10, but the LP at 6000 Hz reaches 20 kHz after 3.33, so the
    // HP stops at 333 Hz too. To the left the HP allows a factor of 5, which leaves the LP at 1200
    // Hz.
    const float quarterBox = filterBox.getWidth() / 3.0f; // a factor of 10 in frequency
    const Case cases[] = {
        { "synced delay box, straight up: feedback only", 0, [] (FxDrawerFixture&) {}, { 50.0f, 40.0f }, { 52.0f, 10.0f },
          { { "dlyFdbk", 0.52f + 30.0f / 150.0f }, { "dlySync", 1.0f }, { "dlyTime", 375.0f } } },
        { "synced delay box, sideways: free at the heard length scaled", 0, [] (FxDrawerFixture& f) { f.proc().tempoTimes100 = 9000; },
          { 50.0f, 40.0f }, { 75.0f, 40.0f },
          { { "dlySync", 0.0f }, { "dlyTime", (float) (60000.0 / 90.0 * 0.75 * std::pow (200.0, 25.0 / 250.0)) }, { "dlyFdbk", 0.52f } } },
        { "free delay box, down and right", 0, [] (FxDrawerFixture& f) { f.setParam (f.id ("dlySync"), 0.0f); f.setParam (f.id ("dlyTime"), 300.0f); },
          { 50.0f, 30.0f }, { 52.0f, 45.0f },
          { { "dlySync", 0.0f }, { "dlyTime", (float) (300.0 * std::pow (200.0, 2.0 / 250.0)) }, { "dlyFdbk", 0.42f } } },
        { "delay time longest", 0, [] (FxDrawerFixture&) {}, { 20.0f, 70.0f }, { 20.0f, -400.0f }, { { "dlySync", 0.0f }, { "dlyTime", 2000.0f } } },
        { "delay time text within 3 units stays synced", 0, [] (FxDrawerFixture&) {}, { 20.0f, 70.0f }, { 20.0f, 67.0f },
          { { "dlySync", 1.0f }, { "dlyTime", 375.0f } } },
        { "feedback text up to its top", 0, [] (FxDrawerFixture&) {}, { 80.0f, 70.0f }, { 80.0f, -200.0f }, { { "dlyFdbk", 0.99f } } },
        { "HP text up stops 1.5 below LP", 0, [] (FxDrawerFixture&) {}, { 110.0f, 70.0f }, { 110.0f, -130.0f },
          { { "dlyHp", 4000.0f }, { "dlyLp", 6000.0f } } },
        { "LP text down stops 1.5 above HP", 0, [] (FxDrawerFixture&) {}, { 170.0f, 70.0f }, { 170.0f, 470.0f },
          { { "dlyHp", 100.0f }, { "dlyLp", 150.0f } } },
        { "band-pass right stops at 20 kHz keeping the ratio", 0, [] (FxDrawerFixture&) {}, { 140.0f, 58.0f }, { 140.0f + quarterBox, 58.0f },
          { { "dlyHp", 100.0f * 20000.0f / 6000.0f }, { "dlyLp", 20000.0f } } },
        { "band-pass left stops at 20 Hz keeping the ratio", 0, [] (FxDrawerFixture&) {}, { 140.0f, 58.0f }, { 140.0f - quarterBox, 58.0f },
          { { "dlyHp", 20.0f }, { "dlyLp", 6000.0f * 20.0f / 100.0f } } },
        { "pre-delay diagonal", 1, [] (FxDrawerFixture&) {}, { 30.0f, 40.0f }, { 45.0f, 25.0f }, { { "rvbPre", 50.0f } } },
        { "pre-delay text", 1, [] (FxDrawerFixture&) {}, { 20.0f, 70.0f }, { 20.0f, 61.0f }, { { "rvbPre", 15.0f } } },
        { "size diagonal", 1, [] (FxDrawerFixture&) {}, { 75.0f, 40.0f }, { 85.0f, 35.0f }, { { "rvbSize", 0.68f } } },
        { "size text down to 0", 1, [] (FxDrawerFixture&) {}, { 85.0f, 70.0f }, { 85.0f, 170.0f }, { { "rvbSize", 0.0f } } },
        { "reverb band-pass right", 1, [] (FxDrawerFixture&) {}, { 140.0f, 58.0f }, { 140.0f + quarterBox / 10.0f, 58.0f },
          { { "rvbHp", 150.0f * std::pow (10.0f, 0.1f) }, { "rvbLp", 8000.0f * std::pow (10.0f, 0.1f) } } },
        { "width to its widest", 2, [] (FxDrawerFixture&) {}, { 100.0f, 40.0f }, { 140.0f, 40.0f }, { { "trkWidth", 1.5f } } },
        { "width 0.97 snaps to 1", 2, [] (FxDrawerFixture&) {}, { 100.0f, 40.0f }, { 98.2f, 40.0f }, { { "trkWidth", 1.0f } } },
        { "width narrower", 2, [] (FxDrawerFixture&) {}, { 100.0f, 40.0f }, { 82.0f, 40.0f }, { { "trkWidth", 0.7f } } },
        { "tone brighter", 2, [] (FxDrawerFixture&) {}, { 40.0f, 40.0f }, { 56.0f, 20.0f }, { { "drvTone", 0.5f } } },
        { "tone near 0 snaps to 0", 2, [] (FxDrawerFixture& f) { f.setParam (f.id ("drvTone"), -0.3f); },
          { 40.0f, 40.0f }, { 48.8f, 40.0f }, { { "drvTone", 0.0f } } },
        { "side-chain diagonal", 2, [] (FxDrawerFixture&) {}, { 165.0f, 40.0f }, { 185.0f, 10.0f }, { { "sc", 0.5f } } },
        { "side-chain below 1 % is off", 2, [] (FxDrawerFixture& f) { f.setParam (f.id ("sc"), 0.2f); },
          { 165.0f, 40.0f }, { 165.0f, 59.5f }, { { "sc", 0.0f } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Without this a row would begin from the previous row's result and the sums in the table
        // would not hold.
        resetDrawerParameters();
        proc().tempoTimes100 = 12000;
        drawer.page = c.page;
        // Has to come before the tally is cleared, so that only what the drag does is counted.
        c.setUp (*this);
        gestures.clear();

        zbgui::drag (drawer, c.from, c.to, 5);

        for (auto& [base, value] : c.expected)
        {
            // Relative and absolute tolerance together: an expected 0 still gets 0.0001 of room,
            // while 2000 ms gets about 0.2 ms. Snapped values fit well inside it: the tone row
            // moves 8.8 units at 1/32 each, from -0.3 to -0.025, and must read 0.
            EXPECT_NEAR (param (base), value, std::abs (value) * 1e-4f + 1e-4f) << base;
            // At most one and not exactly one, because the rows also list parameters the drag must
            // leave untouched.
            EXPECT_LE (gestures.begins[id (base)], 1) << base;
        }
        expectGesturesClosed();
    }

    // The cache follows its parameters, written by the processor's own listener.
    EXPECT_NEAR (drive().sidechain.load(), 0.0f, 1e-6);
    // The last rows never touch the size, so this compares the value left by the reset and shows
    // that the cache follows host writes as well as drags.
    EXPECT_EQ (reverb().size.load(), param ("rvbSize"));
}

// A press 4 units right of the handle must already move the cutoff to the cursor, a factor of
// 10^(4 * 3 / 80), about 1.41, before any drag arrives. The gesture then stays open until the
// button is released.
TEST_F (FxDrawerFixture, AClickOnAFilterHandlePutsItThereAtOnce)
{
    drawer.page = FxDrawer::delayPage;
    const auto hp = filterHandle (false);
    gestures.clear();
    zbgui::mouseDown (drawer, hp + juce::Point<float> (4.0f, 0.0f));
    EXPECT_NEAR (param ("dlyHp"), xToFrequency (hp.x + 4.0f, filterBox), 0.02f);
    EXPECT_EQ (gestures.begins[id ("dlyHp")], 1);
    EXPECT_EQ (gestures.ends[id ("dlyHp")], 0) << "held until the mouse goes up";
    zbgui::mouseUp (drawer, hp, hp);
    expectGesturesClosed();

    // The reverb's gentle curve places its handles.
    drawer.page = FxDrawer::reverbPage;
    // Computed after the page change, since filterHandle picks the block and curve by page.
    const auto lp = filterHandle (true);
    EXPECT_EQ (drawer.controlAt (lp), 1);
    zbgui::drag (drawer, lp, lp + juce::Point<float> (-6.0f, 0.0f));
    EXPECT_NEAR (param ("rvbLp"), xToFrequency (lp.x - 6.0f, filterBox), 0.5f);
}

// Every parameter is first moved off its default, so one that reads its default afterwards was
// reset, and one that keeps the changed value was left alone. This separates the delay box, which
// resets sync, division, time and feedback, from its two texts: the time text leaves the feedback
// at 0.8 and the feedback text leaves sync off.
TEST_F (FxDrawerFixture, DoubleClicksPutTheDefaultsBack)
{
    struct Case
    {
        const char* name;
        int page;
        juce::Point<float> at;
        std::vector<std::pair<const char*, float>> expected;
    };
    const Case cases[] = {
        { "delay box", 0, { 50.0f, 40.0f }, { { "dlySync", 1.0f }, { "dlyDiv", 4.0f }, { "dlyTime", 375.0f }, { "dlyFdbk", 0.52f } } },
        { "delay time text", 0, { 20.0f, 70.0f }, { { "dlySync", 1.0f }, { "dlyDiv", 4.0f }, { "dlyTime", 375.0f }, { "dlyFdbk", 0.8f } } },
        { "feedback text", 0, { 80.0f, 70.0f }, { { "dlySync", 0.0f }, { "dlyFdbk", 0.52f } } },
        { "delay HP text", 0, { 110.0f, 70.0f }, { { "dlyHp", 100.0f }, { "dlyLp", 2000.0f } } },
        { "delay LP text", 0, { 170.0f, 70.0f }, { { "dlyHp", 300.0f }, { "dlyLp", 6000.0f } } },
        { "reverb HP text", 1, { 110.0f, 70.0f }, { { "rvbHp", 150.0f } } },
        { "reverb LP text", 1, { 170.0f, 70.0f }, { { "rvbLp", 8000.0f } } },
        { "pre-delay box", 1, { 30.0f, 40.0f }, { { "rvbPre", 0.0f } } },
        { "pre-delay text", 1, { 20.0f, 70.0f }, { { "rvbPre", 0.0f } } },
        { "size box", 1, { 75.0f, 40.0f }, { { "rvbSize", 0.58f } } },
        { "size text", 1, { 85.0f, 70.0f }, { { "rvbSize", 0.58f } } },
        { "width", 2, { 100.0f, 40.0f }, { { "trkWidth", 1.0f } } },
        { "tone", 2, { 40.0f, 40.0f }, { { "drvTone", 0.0f } } },
        { "side-chain", 2, { 165.0f, 40.0f }, { { "sc", 0.0f } } },
        { "nothing there", 0, { 30.0f, 8.0f }, { { "dlyFdbk", 0.8f }, { "dlyHp", 300.0f } } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each value has to differ from its default, or the matching check would pass without any
        // reset.
        const std::pair<const char*, float> changed[] = {
            { "dlySync", 0.0f }, { "dlyDiv", 0.0f }, { "dlyTime", 900.0f }, { "dlyFdbk", 0.8f }, { "dlyHp", 300.0f },
            { "dlyLp", 2000.0f }, { "rvbPre", 120.0f }, { "rvbSize", 0.2f }, { "rvbHp", 400.0f }, { "rvbLp", 3000.0f },
            { "drvTone", 0.7f }, { "trkWidth", 0.3f }, { "sc", 0.6f },
        };
        for (auto& [base, value] : changed)
            setParam (id (base), value);
        drawer.page = c.page;
        gestures.clear();

        zbgui::doubleClick (drawer, c.at);

        for (auto& [base, value] : c.expected)
            EXPECT_NEAR (param (base), value, 1e-3f) << base;
        expectGesturesClosed();
    }

    // The wheel edits nothing on these pages.
    for (int page = 0; page < 3; ++page)
    {
        drawer.page = page;
        gestures.clear();
        for (const auto& at : { juce::Point<float> (50.0f, 40.0f), { 140.0f, 58.0f }, { 165.0f, 40.0f } })
            zbgui::wheel (drawer, at, 0.5f);
        // The changes are checked as well as the begins, since a value could be written without
        // opening a gesture.
        EXPECT_TRUE (gestures.changes.empty() && gestures.begins.empty()) << page;
    }
}

// Renders the drawer at four pixels per unit and probes single points whose places follow from the
// parameter values, with a hit and a miss on either side of each limit.
TEST_F (FxDrawerFixture, EchoesWidthCirclesAndTheSideChainAreDrawnFromTheValues)
{
    constexpr float scale = 4.0f;
    auto lit = [&] (const juce::Image& image, juce::Point<float> p) {
        const auto c = zbgui::probe (image, scale, p);
        return c.getAlpha() > 50 && c.getRed() > c.getBlue() + 40; // the amber ink
    };

    // Echoes: where each one stands on the box's floor (x = 12 + 80 t / 2000).
    drawer.page = FxDrawer::delayPage;
    struct Echoes
    {
        const char* name;
        float timeMs, feedback;
        // Two limits apply, whichever comes first: an echo has to fall before 2000 ms and its
        // level, feedback to the power of its number, has to be at least about 0.01. With 0.5 at
        // 300 ms the sixth is still at 0.016 and the seventh would fall at 2100 ms; with 0.1 the
        // second, at 0.01, is the last.
        int drawn;
    };
    const Echoes echoCases[] = {
        { "0.5 at 300 ms: six, up to 1800 ms", 300.0f, 0.5f, 6 },
        { "0.5 at 1200 ms: only the first fits", 1200.0f, 0.5f, 1 },
        { "0.1 at 300 ms: two (0.1^3 is below 0.01)", 300.0f, 0.1f, 2 },
        { "no feedback: none", 300.0f, 0.0f, 0 },
    };
    for (auto& c : echoCases)
    {
        SCOPED_TRACE (c.name);
        setParam (id ("dlySync"), 0.0f);
        setParam (id ("dlyTime"), c.timeMs);
        setParam (id ("dlyFdbk"), c.feedback);
        const auto image = zbgui::snapshot (drawer, scale);
        // Visits every place an echo could stand, the empty ones too. At 300 ms these are x = 24,
        // 36 and so on up to 84. Probing right at the floor finds an echo whatever its height.
        for (int j = 1; j * c.timeMs < 2000.0f; ++j)
        {
            const float x = 12.0f + 80.0f * j * c.timeMs / 2000.0f;
            EXPECT_EQ (lit (image, { x, 61.9f }), j <= c.drawn) << "echo " << j;
        }
    }

    // Width: circles of radius 15 around 116 -+ 7.5 v; v = 2 at 1.5, so 30 units apart.
    drawer.page = FxDrawer::drivePage;
    setParam (id ("trkWidth"), 1.5f);
    auto image = zbgui::snapshot (drawer, scale);
    EXPECT_TRUE (lit (image, { 86.1f, 40.0f })) << "left edge of the left circle at 101 - 15";
    EXPECT_TRUE (lit (image, { 145.9f, 40.0f })) << "right edge of the right circle at 131 + 15";
    // At 1.0 the circles move in to 116 -+ 7.5, so the left edge goes from 86 to 108.5 - 15 =
    // 93.5. The old edge has to be dark and the new one lit.
    setParam (id ("trkWidth"), 1.0f);
    image = zbgui::snapshot (drawer, scale);
    EXPECT_FALSE (lit (image, { 86.1f, 40.0f }));
    EXPECT_TRUE (lit (image, { 93.6f, 40.0f }));

    // Side-chain: a bar as high as the amount, a base line at 0, nothing on the kick slot.
    setParam (id ("sc"), 0.5f);
    image = zbgui::snapshot (drawer, scale);
    EXPECT_TRUE (lit (image, { 168.0f, 45.0f }));
    EXPECT_FALSE (lit (image, { 168.0f, 35.0f }));
    setParam (id ("sc"), 0.0f);
    image = zbgui::snapshot (drawer, scale);
    EXPECT_FALSE (lit (image, { 168.0f, 45.0f }));
    // Judged by alpha alone: at 0 something must still be drawn at the foot of the bar, whatever
    // its colour.
    EXPECT_GT (zbgui::probe (image, scale, { 168.0f, 61.5f }).getAlpha(), 60);
}

// Compares the rendered text with the expected word and also with a wrong one. The second check
// shows that a high score means this word and not just any ink in the box. The kick slot shows KEY
// even with an amount of 0.4 set.
TEST_F (FxDrawerFixture, TheSideChainTextSaysKeyOffOrThePercentage)
{
    constexpr float scale = 3.0f;
    drawer.page = FxDrawer::drivePage;
    // Box, font and justification have to equal those the drawer draws with, or the match falls
    // for the right word as well.
    const juce::Rectangle<float> textBox (150.0f, 66.0f, 36.0f, 12.0f);
    const auto font = uiFont (9.0f);

    struct Case
    {
        int slot;
        float amount;
        const char *shown, *notShown;
    };
    const Case cases[] = {
        { 0, 0.4f, "KEY", "40%" },
        { 3, 0.0f, "OFF", "KEY" },
        { 3, 0.25f, "25%", "OFF" },
        { 7, 1.0f, "100%", "OFF" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        selectSlot (c.slot);
        setParam (id ("sc"), c.amount);
        const auto image = zbgui::snapshot (drawer, scale);
        EXPECT_GT (zbgui::textMatch (image, scale, textBox, c.shown, font, juce::Justification::centred), 0.9f);
        EXPECT_LT (zbgui::textMatch (image, scale, textBox, c.notShown, font, juce::Justification::centred), 0.6f);
    }

    // On the kick slot the side-chain does nothing.
    selectSlot (0);
    // Kept away from the default of 0, so that a double click that reset it would be noticed.
    setParam (id ("sc"), 0.4f);
    gestures.clear();
    zbgui::drag (drawer, { 165.0f, 40.0f }, { 185.0f, 10.0f });
    zbgui::doubleClick (drawer, { 165.0f, 40.0f });
    EXPECT_NEAR (param ("sc"), 0.4f, 1e-6);
    EXPECT_TRUE (gestures.begins.empty());
}

TEST_F (FxDrawerFixture, PaintsInAmberWithinItsOpenHeightAndPutsTheInkBack)
{
    constexpr float scale = 2.0f;
    // The panel ink is shared state outside the drawer. Green is set as a marker: the paint has to
    // use its own amber all the same and leave the green in place afterwards.
    setPanelInk (juce::Colour (0xff00ff00));
    drawer.page = FxDrawer::delayPage;

    auto image = zbgui::snapshot (drawer, scale);
    EXPECT_EQ (panelInk(), juce::Colour (0xff00ff00)) << "the ink before the paint is back";
    // The dry hit, in the ink at alpha 0.4 over the faint backdrop.
    const auto dry = zbgui::probe (image, scale, { 12.5f, 40.0f });
    // Strong red with little blue rules out that the bar was drawn in the green marker ink.
    EXPECT_GT (dry.getRed(), 200);
    EXPECT_LT (dry.getBlue(), 40);
    EXPECT_LT (dry.getGreen(), 200);

    // Half open: nothing below 43 units.
    drawer.openAmount = 0.5f;
    image = zbgui::snapshot (drawer, scale);
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, { 12.5f, 40.0f }, juce::Colours::transparentBlack, 10, "drawer-half-open"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 12.5f, 50.0f }, juce::Colours::transparentBlack, 0, "drawer-half-open"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { 110.0f, 72.0f }, juce::Colours::transparentBlack, 0, "drawer-half-open"));
    // Gives later tests the normal ink. The checks above are EXPECTs, which do not leave the test,
    // so a failure among them still gets here.
    setPanelInk (inkColour());
}

// The only thing that happens between the two pictures is the mouse leaving, so the difference at
// the probed point comes from the hover alone.
TEST_F (FxDrawerFixture, HoverFollowsTheMouseAndClearsOnExit)
{
    drawer.page = FxDrawer::reverbPage;
    zbgui::mouseMove (drawer, { 30.0f, 40.0f });
    const auto hovered = zbgui::snapshot (drawer, 4.0f);
    zbgui::mouseExit (drawer, { 30.0f, 40.0f });
    const auto cold = zbgui::snapshot (drawer, 4.0f);
    // The onset bar brightens while the pre-delay box is hot.
    const juce::Point<float> onset (14.0f, 50.0f);
    EXPECT_GT (zbgui::probe (hovered, 4.0f, onset).getAlpha(), zbgui::probe (cold, 4.0f, onset).getAlpha() + 40);
}

TEST_F (FxDrawerFixture, EachPagePaintsWithinItsShareOfTheFrame)
{
    // 192 x 86 of the 600 x 520 design space: 5.3 % of the 10 ms budget.
    const double budgetMs = 10.0 * 192.0 * 86.0 / (600.0 * 520.0);
    // Chosen to give the delay page much to draw: at 120 ms with 0.9 feedback, 16 echoes fit
    // before 2000 ms, and the last is still at about 0.19.
    setParam (id ("dlySync"), 0.0f);
    setParam (id ("dlyTime"), 120.0f);
    setParam (id ("dlyFdbk"), 0.9f);
    setParam (id ("sc"), 0.4f);
    setParam (id ("drvTone"), 0.4f);
    const char* names[] = { "delay", "reverb", "drive" };
    for (int page = 0; page < 3; ++page)
    {
        drawer.page = page;
        // The mouse rests on a control so that the hover drawing is part of the measured time.
        zbgui::mouseMove (drawer, page == 0 ? juce::Point<float> (50.0f, 40.0f) : juce::Point<float> (40.0f, 40.0f));
        const double ms = zbgui::medianPaintMs (drawer, zbgui::largestScale, 31);
        std::cout << "[ figure   ] FxDrawer " << names[page] << " page at 5/3: " << ms << " ms median (budget "
                  << budgetMs << " ms)\n";
        // The figure is printed in any case, but it can fail the test only where timings can be
        // relied on, and then with a margin for a busy machine.
        if (zbgui::paintTimesAreMeaningful())
            EXPECT_LT (ms, budgetMs * zbgui::busyMachineMargin) << names[page];
    }
}

// The drawer's setBoundValue and the processor's setBoundParameters add to the same heldParameters
// list, so a parameter already held is not begun again, whichever of them wrote it, and one mouse
// up ends them all.
TEST_F (FxDrawerFixture, BoundValuesAndEqualiserEditsShareOneListOfHeldGestures)
{
    // What a drag on the equaliser page does between its mouse down and up: values set through
    // the drawer and a cache block sent to its parameters, all in the one held list.
    auto& eq = proc().eqBlocks[(size_t) slot()];
    // A second tally is needed because the fixture's own watches only the drawer's thirteen
    // parameters per slot.
    zbgui::GestureTally eqGestures (editor.parameters());
    eqGestures.watch ({ id ("eqHp"), id ("eqLp") });

    drawer.setBoundValue (&delay().feedback, 0.3f);
    drawer.setBoundValue (&delay().feedback, 0.35f);
    eq.hpHz.exchange (250.0f);
    // Follows the store, so the counter moves only once the new value is in the block.
    eq.changeCounter.increment();
    proc().setBoundParameters (&eq, drawer.heldParameters);
    eq.hpHz.exchange (300.0f);
    eq.changeCounter.increment();
    proc().setBoundParameters (&eq, drawer.heldParameters);
    // setBoundValue finds the parameter by the address of the cache field. The factor 1.5 is
    // therefore given as it stands in the cache and reaches dlyDiv as index 1.
    drawer.setBoundValue (&delay().divisionFactor, 1.5f);

    // Feedback, division and the equaliser's HP, once each, although two of them were written
    // twice.
    EXPECT_EQ (drawer.heldParameters.size(), 3);
    EXPECT_EQ (gestures.begins[id ("dlyFdbk")], 1);
    EXPECT_EQ (gestures.begins[id ("dlyDiv")], 1);
    EXPECT_EQ (eqGestures.begins[id ("eqHp")], 1);
    EXPECT_EQ (eqGestures.begins[id ("eqLp")], 0) << "an unchanged field begins nothing";
    EXPECT_EQ (param ("dlyDiv"), 1.0f) << "the division is written as its choice index";
    EXPECT_NEAR (param ("eqHp"), 300.0f, 0.01f);

    // No press came before it and the point lies on no control, so the release alone has to close
    // everything held.
    zbgui::mouseUp (drawer, { 0.0f, 0.0f }, { 0.0f, 0.0f });
    EXPECT_EQ (gestures.openGestures() + eqGestures.openGestures(), 0);
    EXPECT_TRUE (drawer.heldParameters.isEmpty());

    // A field no parameter is bound to is left alone.
    float unbound = 0.0f;
    // The address of a local variable matches no cache field, so no gesture may be opened for it.
    drawer.setBoundValue (&unbound, 1.0f);
    EXPECT_TRUE (drawer.heldParameters.isEmpty());
}
