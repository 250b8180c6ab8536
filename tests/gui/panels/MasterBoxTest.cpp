#include "gui/panels/PanelProbes.h"

#include "engine/Compressor.h"
#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"
#include "ui/panels/MasterBox.h"

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
// The equaliser's area in the page, x 12 to 92 and y 94 to 128. Its left edge and width turn a
// mouse x into a frequency, and its height of 34 spans the whole gain range.
const juce::Rectangle<float> eqBox { 12.0f, 94.0f, 80.0f, 34.0f };

// The middle of a column: columns start at x 12 and are 15 wide, so column 0 covers 12 to 27 with
// its centre at 19.5, and column 7 is centred at 124.5.
juce::Point<float> fader (int column) { return { 19.5f + 15.0f * (float) column, 40.0f }; }
juce::Point<float> number (int column) { return { 19.5f + 15.0f * (float) column, 64.0f }; }
const juce::Point<float> masterFader { 160.0f, 40.0f };
const juce::Point<float> compSwitch { 110.0f, 84.0f };
const juce::Point<float> compAmount { 167.0f, 84.0f };
const juce::Point<float> compGraph { 140.0f, 110.0f };
const juce::Point<float> drive { 30.0f, 161.0f };
const juce::Point<float> feedback { 90.0f, 161.0f };
const juce::Point<float> buffer { 150.0f, 161.0f };

// The master page as the editor holds it: the tab order in the columns, slot 3 shown.
struct MasterFixture : ::testing::Test
{
    // The order of these members matters: the tally is built from the editor's parameters, and
    // destruction runs backwards, so the tally and the page are gone before the editor they use.
    zbgui::EditorStandIn editor;
    MasterBox box;
    zbgui::GestureTally gestures { editor.parameters() };

    MasterFixture()
    {
        editor.hold (box, { 308, 72, 192, 172 });
        box.processor = &editor.processor();
        // Maps a column to its slot: column 1 shows slot 3, column 2 slot 1 and column 3 slot 2.
        // Mouse positions below are given by column but parameter ids by slot, so changing this
        // order changes the expected ids in most fader and number cases.
        box.slotOrder = { 0, 3, 1, 2, 4, 5, 6, 7 };
        box.onSelectTrack = editor.log.recorder<int> ("onSelectTrack");
        juce::StringArray ids { "masterVolume", "comp", "compOn", "masterDrive", "masterFdbk", "masterBfr" };
        for (int s = 0; s < 8; ++s)
            ids.addArray ({ "level" + juce::String (s), "mute" + juce::String (s), "solo" + juce::String (s) });
        for (auto* part : { "Hp", "Lp", "1Freq", "1Gain", "1Q", "2Freq", "2Gain", "2Q" })
            ids.add (juce::String ("masterEq") + part);
        gestures.watch (ids);
        // Makes slot 3 the shown one, which is what turns a click on column 1's number into a mute
        // instead of a selection.
        setParam ("instrumentType", 3.0f);
        for (int s = 0; s < 8; ++s)
            setParam ("level" + juce::String (s), 0.0f);
    }

    ZembritProcessor& proc() { return editor.processor(); }
    EqCache& eq() { return proc().eqBlocks[(size_t) ZembritProcessor::masterEqBlock]; }

    // Takes the value in the parameter's own units, such as dB, and normalises it to the 0..1 that
    // JUCE expects. It opens no gesture, so it leaves the tallies alone. A failed assertion
    // returns from this helper only, and the calling test runs on.
    void setParam (const juce::String& id, float value)
    {
        auto* p = editor.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // The inverse of setParam: reads the normalised value back in the parameter's own units.
    // Stepped values can therefore be compared exactly, while continuous ones need a tolerance.
    float param (const juce::String& id)
    {
        auto* p = editor.parameters().getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    /** Every gesture begun is ended, none twice over one drag. */
    void expectGesturesClosed()
    {
        EXPECT_EQ (gestures.openGestures(), 0);
        for (auto& [id, n] : gestures.begins)
            EXPECT_LE (n, 1) << id;
        EXPECT_TRUE (box.heldParameters.isEmpty());
        EXPECT_EQ (box.heldParameter, nullptr);
    }
};
} // namespace

TEST (MasterBoxFigures, FaderLawMakeUpAndReductionFollowTheCompressor)
{
    struct Position
    {
        float db, expected;
    };
    // The figures from -20 dB up fit 10^((dB - 6) / 60): 0 dB gives 10^-0.1 = 0.794 and -20 dB
    // gives 10^(-26/60) = 0.369. At -59.96 dB the formula would still give about 0.08, but the
    // fader already sits at the bottom. NaN lands there too instead of reaching the drawing code.
    for (const auto& c : { Position { -59.96f, 0.0f }, Position { -60.0f, 0.0f }, Position { -200.0f, 0.0f },
                           Position { 0.0f, 0.79433f }, Position { 6.0f, 1.0f }, Position { -20.0f, 0.36869f },
                           Position { std::numeric_limits<float>::quiet_NaN(), 0.0f } })
        EXPECT_NEAR (faderPositionForDb (c.db), c.expected, 1e-4f) << c.db;

    struct Makeup
    {
        float amount, expected;
    };
    // The amount is clamped to 0..1, so 3 gives the same 9.5 dB as 1, and -1 the same as 0. An
    // amount of 0.1 still adds nothing, and the rise after it is not a straight line.
    for (const auto& c : { Makeup { 0.0f, 0.0f }, Makeup { 0.1f, 0.0f }, Makeup { 0.15f, 0.2f }, Makeup { 0.5f, 3.4f },
                           Makeup { 0.95f, 8.95f }, Makeup { 1.0f, 9.5f }, Makeup { 3.0f, 9.5f }, Makeup { -1.0f, 0.0f } })
        EXPECT_NEAR (compMakeupDb (c.amount), c.expected, 1e-4f) << c.amount;

    struct Reduction
    {
        float level, amount, expected;
    };
    // The figures fit a 4:1 ratio above a threshold of -30 dB times the amount. For level -6 at
    // amount 0.5 the threshold is -15, the level is 9 dB over it, and three quarters of that is
    // 6.75 dB. Below the threshold the result is 0, not negative.
    for (const auto& c : { Reduction { 10.0f, 0.0f, 7.5f }, Reduction { -10.0f, 0.0f, 0.0f }, Reduction { 0.0f, 1.0f, 22.5f }, Reduction { -30.0f, 1.0f, 0.0f },
                           Reduction { -40.0f, 1.0f, 0.0f }, Reduction { -6.0f, 0.5f, 6.75f } })
        EXPECT_NEAR (compGainReductionDb (c.level, c.amount), c.expected, 1e-4f) << c.level << " " << c.amount;

    // What the page draws is what the compressor does: a steady level settles on the same
    // reduction in the engine's meter.
    for (const float amount : { 0.4f, 1.0f })
    {
        Compressor comp;
        comp.prepare (48000.0);
        std::vector<float> left (512), right (512);
        // 200 blocks of 512 samples are a little over two seconds at 48 kHz, time for the meter to
        // settle. The buffers are refilled each time so that every block enters at 0.5, whatever
        // process leaves in them. At about -6.02 dB and amount 0.4 the reduction comes to roughly
        // 4.5 dB.
        for (int block = 0; block < 200; ++block)
        {
            std::fill (left.begin(), left.end(), 0.5f);
            std::fill (right.begin(), right.end(), 0.5f);
            comp.process (left.data(), right.data(), 512, amount);
        }
        EXPECT_NEAR (comp.reductionMeter, compGainReductionDb (20.0f * std::log10 (0.5f), amount), 0.02f) << amount;
    }

    // The curve's y grows downwards: -48 dB is on the bottom edge at 128 and +6 dB on the top edge
    // at 94. Louder levels stay on the top edge instead of leaving the graph.
    EXPECT_EQ (MasterBox::compCurveY (-48.0f), 128.0f);
    EXPECT_EQ (MasterBox::compCurveY (6.0f), 94.0f);
    EXPECT_EQ (MasterBox::compCurveY (40.0f), 94.0f);
}

TEST (MasterBoxFigures, LevelAndBufferTexts)
{
    struct Text
    {
        float value;
        const char* expected;
    };
    // Levels are rounded to whole dB, with a plus sign for positive results. -0.4 must read "0 dB"
    // and not "-0 dB", and -59.96 already counts as silence, as it does in the fader law.
    for (const auto& c : { Text { -59.96f, "-INF dB" }, Text { -60.0f, "-INF dB" }, Text { -0.4f, "0 dB" }, Text { 0.0f, "0 dB" },
                           Text { 0.6f, "+1 dB" }, Text { 6.0f, "+6 dB" }, Text { -12.4f, "-12 dB" } })
        EXPECT_EQ (levelReadoutText (c.value), c.expected) << c.value;
    // The figures fit 500 to the power of the value, in ms: 0.2 gives 3.47, shown as "3.5 ms", and
    // 0.482 gives 20. Short times keep one decimal, long ones have none, and a value below 0 is
    // held at 1 ms.
    for (const auto& c : { Text { 0.0f, "1.0 ms" }, Text { 0.482f, "20 ms" }, Text { 1.0f, "500 ms" }, Text { 0.2f, "3.5 ms" },
                           Text { -1.0f, "1.0 ms" } })
        EXPECT_EQ (bufferText (c.value), c.expected) << c.value;
}

TEST_F (MasterFixture, HitCodesFollowTheTable)
{
    struct Case
    {
        const char* name;
        juce::Point<float> p;
        int expected;
    };
    // Faders answer 910 plus the column and numbers 930 plus the column, with 918 for the master
    // fader. The edge cases fix who owns a border: x 27 belongs to column 1, not column 0, and a
    // fader is still hit at y 58.5, ahead of the number below it. The buffer text starts at y 155,
    // so y 154 is hit only through its margin of 1.
    const Case cases[] = {
        { "fader of column 0", fader (0), 910 },
        { "fader of column 7", fader (7), 917 },
        { "column 1 starts at x 27", { 27.0f, 30.0f }, 911 },
        { "the fader wins at y 58", { 20.0f, 58.5f }, 910 },
        { "number of column 2", number (2), 932 },
        { "below the numbers", { 20.0f, 70.0f }, -1 },
        { "master fader", masterFader, 918 },
        { "compressor switch", compSwitch, 900 },
        { "compressor amount", compAmount, 901 },
        { "compressor graph grown by 6", { 185.0f, 100.0f }, 10 },
        { "drive", drive, 11 },
        { "feedback", feedback, 12 },
        { "buffer", buffer, 13 },
        { "buffer grown by 1 vertically", { 150.0f, 154.0f }, 13 },
        { "empty equaliser", { 30.0f, 100.0f }, 9 },
        { "nothing", { 5.0f, 150.0f }, -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ (box.controlAt (c.p), c.expected) << c.name;

    // Without a processor even a fader's position hits nothing, which is what keeps later mouse
    // events from starting a gesture.
    box.processor = nullptr;
    EXPECT_EQ (box.controlAt (fader (0)), -1);
}

TEST_F (MasterFixture, FadersMoveInWholeDecibelsOverTheirTravel)
{
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        juce::String id;
        float start, dy;
        bool shift;
        float expected;
    };
    // The mouse moves the fader's position, not its dB, and the result is rounded to whole dB. The
    // figures fit a travel of 34 units: 17 down from 0 dB goes from 0.794 to 0.294, which is -25.9
    // dB and so -26. Shift fits a quarter of that speed: 0.794 + 0.125 = 0.919 is 3.8 dB, rounded
    // to 4.
    const Case cases[] = {
        { "17 up from 0 dB reaches the top", fader (1), "level3", 0.0f, -17.0f, false, 6.0f },
        { "with Shift the same is +4 dB", fader (1), "level3", 0.0f, -17.0f, true, 4.0f },
        { "17 down from 0 dB", fader (0), "level0", 0.0f, 17.0f, false, -26.0f },
        { "far past the bottom stops at -60", fader (4), "level4", 0.0f, 300.0f, false, -60.0f },
        { "far past the top stops at +6", fader (7), "level7", -30.0f, -300.0f, false, 6.0f },
        { "the master volume", masterFader, "masterVolume", -10.0f, -4.0f, false, -5.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParam (c.id, c.start);
        gestures.clear();
        // The drag is cut into 7 moves. If the page added each move to an already rounded value,
        // the rounding errors could pile up and miss the expected figure.
        zbgui::drag (box, c.at, c.at + juce::Point<float> (0.0f, c.dy), 7,
                     c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys());
        EXPECT_EQ (param (c.id), c.expected);
        EXPECT_EQ (gestures.begins[c.id], 1);
        expectGesturesClosed();
    }

    // A double-click puts the fader back to 0 dB in a gesture of its own.
    setParam ("level3", -20.0f);
    gestures.clear();
    zbgui::doubleClick (box, fader (1));
    EXPECT_EQ (param ("level3"), 0.0f);
    // A double-click contains more than one press, so this checks that nothing is left open rather
    // than that only one gesture began.
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (MasterFixture, ANumberSelectsItsSlotOrTogglesTheShownSlotsMute)
{
    // Selecting goes through the callback, which here only records. instrumentType stays at 3, so
    // slot 3 is still the shown one for the mute clicks that follow.
    zbgui::click (box, number (2)); // column 2 shows slot 1
    ASSERT_EQ (editor.log.count ("onSelectTrack"), 1) << editor.log.describe();
    EXPECT_EQ ((int) editor.log.last ("onSelectTrack")->args[0], 1);
    EXPECT_EQ (param ("mute1"), 0.0f);

    zbgui::click (box, number (1)); // slot 3, the shown one
    EXPECT_EQ (param ("mute3"), 1.0f);
    EXPECT_EQ (gestures.begins["mute3"], 1);
    EXPECT_EQ (gestures.ends["mute3"], 1);
    zbgui::click (box, number (1));
    EXPECT_EQ (param ("mute3"), 0.0f);
    EXPECT_EQ (editor.log.count ("onSelectTrack"), 1);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (MasterFixture, TheCompressorSwitchAmountAndGraph)
{
    // A press on the graph while the compressor is off switches it on at once.
    setParam ("compOn", 0.0f);
    setParam ("comp", 0.3f);
    gestures.clear();
    // One press does two things in order: a complete gesture turns compOn on, then a gesture on
    // comp opens and stays open for the drag.
    zbgui::mouseDown (box, compGraph);
    EXPECT_EQ (param ("compOn"), 1.0f);
    EXPECT_EQ (gestures.ends["compOn"], 1);
    EXPECT_EQ (gestures.open["comp"], 1);
    // Down and to the left is more compression.
    zbgui::mouseDrag (box, compGraph, compGraph + juce::Point<float> (-16.0f, 16.0f));
    // Both directions add up here: 16 left and 16 down together raise the amount by 0.2 from its
    // start of 0.3.
    EXPECT_NEAR (param ("comp"), 0.5f, 1e-3f);
    zbgui::mouseUp (box, compGraph, compGraph + juce::Point<float> (-16.0f, 16.0f));
    expectGesturesClosed();

    // The amount text goes up with the mouse, within 0..1.
    zbgui::drag (box, compAmount, compAmount + juce::Point<float> (0.0f, -15.0f));
    EXPECT_NEAR (param ("comp"), 0.6f, 1e-3f);
    zbgui::drag (box, compAmount, compAmount + juce::Point<float> (0.0f, -400.0f));
    EXPECT_EQ (param ("comp"), 1.0f);
    // The compressor is already on, so these presses on the graph leave the switch as it is, and
    // the first switch click below turns it off.
    zbgui::doubleClick (box, compGraph);
    EXPECT_EQ (param ("comp"), 0.0f);

    // The switch toggles, one gesture a click.
    gestures.clear();
    zbgui::click (box, compSwitch);
    EXPECT_EQ (param ("compOn"), 0.0f);
    zbgui::click (box, compSwitch);
    EXPECT_EQ (param ("compOn"), 1.0f);
    EXPECT_EQ (gestures.begins["compOn"], 2);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (MasterFixture, TheMeterLightsItsSquaresFromTheRight)
{
    constexpr float scale = 4.0f;
    // Square 0 is the rightmost, at x 178, and the others follow to the left every 5.5 units, so
    // square 8 is at x 134. Lit means strongly red, hardly blue and fairly opaque, which leaves
    // room for small changes of shade.
    auto lit = [&] (const juce::Image& image, int j) {
        const auto c = zbgui::probe (image, scale, { 178.0f - 5.5f * (float) j, 134.0f });
        return c.getRed() > 150 && c.getBlue() < 60 && c.getAlpha() > 120;
    };
    struct Case
    {
        float reductionDb;
        int litCount;
    };
    // Any positive reduction here lights at least one square. Zero, negative and NaN values light
    // none, and 15 dB already fills the row, so 60 dB cannot light more than nine.
    for (const auto& c : { Case { 5.0f, 4 }, Case { 0.0f, 0 }, Case { -1.0f, 0 }, Case { 1.0f, 1 }, Case { 15.0f, 9 },
                           Case { 60.0f, 9 }, Case { std::numeric_limits<float>::quiet_NaN(), 0 } })
    {
        box.gainReductionDb = c.reductionDb;
        const auto image = zbgui::snapshot (box, scale);
        for (int j = 0; j < 9; ++j)
            EXPECT_EQ (lit (image, j), j < c.litCount) << c.reductionDb << " square " << j;
    }
}

TEST_F (MasterFixture, TheMasterEqualiserAddsWideBandsAndKeepsItsNarrowerRange)
{
    // Starts from an empty equaliser, so the press below has no band to grab and must add one, at
    // index 0.
    eq().bandCount.exchange (0);
    const juce::Point<float> at (50.0f, 100.0f);
    ASSERT_EQ (box.controlAt (at), 9);
    zbgui::mouseDown (box, at);
    EXPECT_EQ (eq().bandCount.load(), 1);
    EXPECT_EQ (eq().width[0].load(), 0.3f);
    EXPECT_NEAR (eq().freq[0].load(), xToFrequency (at.x, eqBox), 0.5f);
    // Range 6: the top of the display is +6 dB.
    EXPECT_NEAR (eq().gain[0].load(), (0.5f - (at.y - 94.0f) / 34.0f) * 12.0f, 1e-3f);
    EXPECT_NEAR (param ("masterEq1Gain"), eq().gain[0].load(), 0.01f);
    zbgui::mouseDrag (box, at, { 50.0f, 60.0f });
    // y 60 is well above the display's top edge at 94, so the gain stops at +6 dB.
    EXPECT_EQ (eq().gain[0].load(), 6.0f);
    zbgui::mouseUp (box, at, { 50.0f, 60.0f });
    expectGesturesClosed();

    // The wheel narrows up to Q 3 and is over at once.
    const juce::Point<float> band (frequencyToX (eq().freq[0].load(), eqBox), 94.0f);
    // The block's width holds the same figure as the Q parameter, so a larger number is a narrower
    // band. Twenty notches are enough to run from 0.3 into the limit of 3.
    for (int i = 0; i < 20; ++i)
        zbgui::wheel (box, band, -1.0f);
    EXPECT_NEAR (eq().width[0].load(), 3.0f, 1e-5f);
    EXPECT_NEAR (param ("masterEq1Q"), 3.0f, 1e-3f);
    EXPECT_EQ (gestures.openGestures(), 0);

    // A double-click on the band removes it.
    zbgui::doubleClick (box, band);
    EXPECT_EQ (eq().bandCount.load(), 0);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (MasterFixture, DriveBufferAndTheFeedbackThroughTheEditor)
{
    gestures.clear();
    zbgui::drag (box, drive, drive + juce::Point<float> (0.0f, -30.0f));
    EXPECT_NEAR (param ("masterDrive"), 0.2f, 1e-3f);
    // 150 units cover the whole 0..1 range, so the value reaches 0 from any start.
    zbgui::drag (box, buffer, buffer + juce::Point<float> (0.0f, 150.0f));
    EXPECT_EQ (param ("masterBfr"), 0.0f);
    // Checked before the double-clicks, while drive and buffer have had one drag each since the
    // clear.
    expectGesturesClosed();
    zbgui::doubleClick (box, buffer);
    EXPECT_NEAR (param ("masterBfr"), 0.482f, 1e-4f);
    zbgui::doubleClick (box, drive);
    EXPECT_EQ (param ("masterDrive"), 0.0f);

    // The feedback starts from what the editor shows (a step's lock, say) and goes back to it.
    box.getFeedbackValue = editor.log.answering<float> ("getFeedbackValue", std::make_shared<float> (0.4f));
    box.onFeedbackChange = editor.log.recorder<float> ("onFeedbackChange");
    gestures.clear();
    zbgui::drag (box, feedback, feedback + juce::Point<float> (0.0f, -15.0f), 3);
    // One call for each of the three moves. The getter answers 0.4 throughout, so ending at 0.5
    // shows that the page adds the whole travel, 15/150, to the value it held at the press.
    ASSERT_EQ (editor.log.count ("onFeedbackChange"), 3);
    EXPECT_NEAR ((double) editor.log.last ("onFeedbackChange")->args[0], 0.5, 1e-5);
    EXPECT_EQ (param ("masterFdbk"), 0.0f);
    EXPECT_TRUE (gestures.begins.empty()) << "the editor makes the gestures";
    zbgui::doubleClick (box, feedback);
    EXPECT_EQ ((double) editor.log.last ("onFeedbackChange")->args[0], 0.0);

    // Without the editor's callbacks the parameter itself moves.
    box.getFeedbackValue = nullptr;
    box.onFeedbackChange = nullptr;
    zbgui::drag (box, feedback, feedback + juce::Point<float> (0.0f, -30.0f), 2);
    EXPECT_NEAR (param ("masterFdbk"), 0.2f, 1e-3f);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (MasterFixture, TextsShowTheValuesBesideTheirLabels)
{
    constexpr float scale = 3.0f;
    const auto font = uiFont (9.0f);
    // The value text starts 4 units after its label, so its box depends on the label's width in
    // the same font.
    auto valueBox = [&] (juce::Rectangle<float> item, const char* label) {
        const float offset = textWidth (font, label) + 4.0f;
        return juce::Rectangle<float> (item.getX() + offset, item.getY(), item.getWidth() - offset, item.getHeight());
    };

    setParam ("masterDrive", 0.3f);
    setParam ("masterBfr", 0.482f);
    // The parameter itself is still 0, so seeing "25%" proves that the text comes from the
    // editor's getter.
    box.getFeedbackValue = [] { return 0.25f; };
    auto image = zbgui::snapshot (box, scale);
    EXPECT_GT (zbgui::textMatch (image, scale, valueBox ({ 12.0f, 155.0f, 54.0f, 12.0f }, "DRIVE"), "30%", font,
                                 juce::Justification::centredLeft), 0.9f);
    EXPECT_GT (zbgui::textMatch (image, scale, valueBox ({ 74.0f, 155.0f, 50.0f, 12.0f }, "FDBK"), "25%", font,
                                 juce::Justification::centredLeft), 0.9f);
    EXPECT_GT (zbgui::textMatch (image, scale, valueBox ({ 131.0f, 155.0f, 49.0f, 12.0f }, "BFR"), "20 ms", font,
                                 juce::Justification::centredLeft), 0.9f);

    // The readout of a hovered fader.
    const juce::Rectangle<float> readout (60.0f, 4.0f, 120.0f, 13.0f);
    setParam ("level3", 1.0f);
    zbgui::mouseMove (box, fader (1));
    image = zbgui::snapshot (box, scale);
    EXPECT_GT (zbgui::textMatch (image, scale, readout, "+1 dB", font, juce::Justification::centredRight), 0.9f);
    // The mouse has not moved since the last snapshot, so the readout has to take the level afresh
    // when it paints.
    setParam ("level3", -60.0f);
    image = zbgui::snapshot (box, scale);
    EXPECT_GT (zbgui::textMatch (image, scale, readout, "-INF dB", font, juce::Justification::centredRight), 0.9f);
    zbgui::mouseExit (box, fader (1));
    image = zbgui::snapshot (box, scale);
    EXPECT_TRUE (zbgui::pixelNear (image, scale, readout.getCentre(), juce::Colours::transparentBlack, 0, "master-no-readout"));

    // The feedback label glows toward amber while the editor reports a lock.
    auto labelRedness = [&] {
        const auto im = zbgui::snapshot (box, 4.0f);
        int best = 0;
        for (int y = 155 * 4; y < 167 * 4; ++y)
            for (int x = 74 * 4; x < 90 * 4; ++x)
            {
                const auto c = im.getPixelAt (x, y);
                best = juce::jmax (best, (int) c.getRed() - (int) c.getBlue());
            }
        return best;
    };
    box.feedbackLockLit = 0.0f;
    EXPECT_LT (labelRedness(), 20);
    box.feedbackLockLit = 1.0f;
    EXPECT_GT (labelRedness(), 150);
}

TEST_F (MasterFixture, SyncRepaintsTheMixerOnlyWhenSomethingChanged)
{
    // The component owns the cached image it is given, so the tally is not deleted here. Passing
    // nullptr at the end destroys it, after which the pointer must not be used.
    auto* repaints = new zbgui::RepaintTally();
    box.setCachedComponentImage (repaints);
    const juce::Rectangle<int> strip (0, 0, 192, 72);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool repaints;
    };
    // The steps build on each other and must stay in this order. Slot 2 is still soloed when slot
    // 6 is muted: slot 6 is already silenced, so its column looks the same and no repaint is due.
    const Step steps[] = {
        { "the first sync", [] {}, true },
        { "nothing changed", [] {}, false },
        { "a level", [this] { setParam ("level5", -9.0f); }, true },
        { "the master volume", [this] { setParam ("masterVolume", -3.0f); }, true },
        { "a solo silences the others", [this] { setParam ("solo2", 1.0f); }, true },
        { "the same again", [] {}, false },
        { "a mute under a solo changes nothing shown", [this] { setParam ("mute6", 1.0f); }, false },
        { "the selected slot", [this] { setParam ("instrumentType", 5.0f); }, true },
        { "an effect parameter", [this] { setParam ("masterDrive", 0.7f); }, false },
    };
    for (auto& s : steps)
    {
        s.change();
        // Cleared after the change and before the sync, so that only repaints asked for by the
        // sync itself are counted.
        repaints->clear();
        box.syncFromProcessor();
        EXPECT_EQ (repaints->count(), s.repaints ? 1 : 0) << s.what;
        if (s.repaints && ! repaints->areas.empty())
        {
            EXPECT_EQ (repaints->areas.front(), strip) << s.what;
        }
    }

    box.processor = nullptr;
    // A level does change here, yet without a processor the sync has nothing to compare and must
    // ask for no repaint.
    setParam ("level5", 0.0f);
    repaints->clear();
    box.syncFromProcessor();
    EXPECT_EQ (repaints->count(), 0);
    box.setCachedComponentImage (nullptr);
}

TEST_F (MasterFixture, WithASlotSoloedTheOtherColumnsDrawFaint)
{
    constexpr float scale = 4.0f;
    auto barAlpha = [&] (const juce::Image& image, int column) {
        // The column's centre rounded to a whole unit plus a half, so the probe lands inside a
        // unit and not on the blurred edge between two.
        const float cx = (float) juce::roundToInt (12.0f + 15.0f * (float) column + 7.5f) + 0.5f;
        return (int) zbgui::probe (image, scale, { cx, 45.0f }).getAlpha();
    };
    auto image = zbgui::snapshot (box, scale);
    const int full = barAlpha (image, 0);
    EXPECT_GT (full, 180);

    setParam ("solo3", 1.0f); // column 1
    image = zbgui::snapshot (box, scale);
    EXPECT_EQ (barAlpha (image, 1), full);
    // Compared as a share of the unsoloed bar, about 12 percent, so a new bar colour does not
    // break the test as long as the fading stays the same.
    for (int column : { 0, 2, 3, 7 })
        EXPECT_NEAR ((float) barAlpha (image, column) / (float) full, 0.12f, 0.03f) << column;
    EXPECT_EQ (zbgui::probe (image, scale, { 160.5f, 45.0f }).getAlpha(), zbgui::probe (zbgui::snapshot (box, scale), scale, { 160.5f, 45.0f }).getAlpha());

    // Nothing drawn and nothing done without a processor.
    box.processor = nullptr;
    image = zbgui::snapshot (box, scale);
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
    gestures.clear();
    zbgui::drag (box, fader (1), fader (1) + juce::Point<float> (0.0f, -10.0f));
    zbgui::doubleClick (box, compGraph);
    zbgui::wheel (box, { 50.0f, 100.0f }, 1.0f);
    EXPECT_TRUE (gestures.begins.empty());
}

TEST_F (MasterFixture, PaintsWithinItsShareOfTheFrame)
{
    // 192 x 172 of the 600 x 520 design space, and the meter's 88 x 58 that the editor repaints
    // whenever the reduction moves.
    const double budgetMs = 10.0 * 192.0 * 172.0 / (600.0 * 520.0);
    const double meterShareMs = 10.0 * 88.0 * 58.0 / (600.0 * 520.0);
    // The meter's share is 0.16 ms, which it meets on a quiet machine with little room; its
    // limit is 0.2 ms so that a busy one does not fail it.
    const double meterBudgetMs = 0.2;
    // A state with plenty to draw: compressor on, a slot soloed, two equaliser bands, meter
    // squares lit, a moving spectrum and a hovered graph. The band count is written straight into
    // the block, so its change counter is stepped by hand.
    setParam ("compOn", 1.0f);
    setParam ("comp", 0.6f);
    setParam ("solo3", 1.0f);
    eq().bandCount.exchange (2);
    eq().changeCounter.increment();
    box.gainReductionDb = 7.0f;
    AnalyserRing ring;
    // The fixed seed gives the same noise, within -0.5 to 0.5, on every run, so the painted
    // spectrum does not vary between measurements.
    juce::Random random (9);
    for (int i = 0; i < AnalyserRing::size; ++i)
        ring.samples[i] = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
    box.analyser.update (ring, box.getEqArea(), 1.0 / 60.0);
    zbgui::mouseMove (box, compGraph);

    // An average over 100 calls. After the first, nothing has changed, so this is mainly the cost
    // of a sync that finds nothing to do.
    const double syncStart = juce::Time::getMillisecondCounterHiRes();
    for (int i = 0; i < 100; ++i)
        box.syncFromProcessor();
    const double syncMs = (juce::Time::getMillisecondCounterHiRes() - syncStart) / 100.0;

    const double ms = zbgui::medianPaintMs (box, zbgui::largestScale, 31);
    const double meterMs = zbgui::medianClippedPaintMs (box, MasterBox::gainReductionArea(), zbgui::largestScale, 31);
    std::cout << "[ figure   ] MasterBox at 5/3: " << ms << " ms median (budget " << budgetMs << " ms); meter region "
              << meterMs << " ms (share " << meterShareMs << " ms, limit " << meterBudgetMs << " ms); sync " << syncMs << " ms\n";
    // The times are printed in any case, but the limits apply only where timing means something.
    // Sync and painting are added together because both count against the page's share of the
    // frame.
    if (zbgui::paintTimesAreMeaningful())
    {
        EXPECT_LT (ms + syncMs, budgetMs * zbgui::busyMachineMargin);
        EXPECT_LT (meterMs, meterBudgetMs * zbgui::busyMachineMargin);
    }
}
