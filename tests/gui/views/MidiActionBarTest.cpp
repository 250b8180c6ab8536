/*
 * Presses, drags and hovers over the five zones of the action bar, then compares the logged
 * callbacks, their order and arguments, and the state the bar keeps. In the clear, fill and pan
 * zones, travel below five pixels counts as a click. Drags in the velocity and pan zones report
 * values at 80 pixels per unit, after a start callback sent at the press. The armed clear question
 * and pan editing outlast a press and are changed by the next one, so the tests reset them or rely
 * on the order of their presses.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "ui/look/Palette.h"
#include "ui/views/MidiActionBar.h"

namespace
{
// The bar where the editor lays it, every callback recorded.
struct ActionBarFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    MidiActionBar bar;

    ActionBarFixture()
    {
        editor.hold (bar, { 0, 450, 600, 64 });
        auto& log = editor.log;
        bar.onClearTrack = log.recorder<> ("clear");
        bar.onFillToggle = log.recorder<> ("fill");
        bar.onVelocityRandomStart = log.recorder<> ("randomStart");
        bar.onVelocityRandom = log.recorder<float> ("random");
        bar.onVelocityShapeStart = log.recorder<> ("shapeStart");
        bar.onVelocityShape = log.recorder<float, float> ("shape");
        bar.onPanRandomStart = log.recorder<> ("panStart");
        bar.onPanSpread = log.recorder<float> ("panSpread");
        bar.onPanModeToggle = log.recorder<bool> ("panMode");
        bar.onDismiss = log.recorder<> ("dismiss");
    }

    // y 39 is the middle of the zones, which reach from 14 to 64.
    static juce::Point<float> centre (int zone) { return { MidiActionBar::zoneCentre (zone), 39.0f }; }

    juce::StringArray names() const
    {
        juce::StringArray n;
        for (auto& c : editor.log.calls)
            n.add (c.name);
        return n;
    }

    // Moves by the given offset in four equal steps, which matters where a test checks the first
    // value reported. A negative dy is upwards.
    void pressAndRelease (int zone, float dx, float dy)
    {
        auto from = centre (zone);
        zbgui::drag (bar, from, from + juce::Point<float> (dx, dy), 4);
    }
};
} // namespace

TEST_F (ActionBarFixture, ZonesStandAtTheirCentres)
{
    struct Case { float x, y; int zone; };
    // Zones are 50 pixels square, with the left edge inside and the right and bottom edges
    // outside. Zone 0 is centred on 558, so it holds 533 and 582.9 but not 583.
    const Case cases[] = {
        { 533.0f, 30.0f, 0 }, { 582.9f, 30.0f, 0 }, { 583.0f, 30.0f, -1 }, { 558.0f, 13.9f, -1 }, { 558.0f, 63.9f, 0 },
        { 558.0f, 64.0f, -1 }, { 334.0f, 39.0f, 1 }, { 387.75f, 39.0f, 2 }, { 439.0f, 39.0f, 3 }, { 497.25f, 39.0f, 4 },
        { 300.0f, 39.0f, -1 }, { 10.0f, 39.0f, -1 },
    };
    for (auto c : cases)
        EXPECT_EQ (MidiActionBar::zoneAt ({ c.x, c.y }), c.zone) << c.x << ", " << c.y;
    EXPECT_EQ (MidiActionBar::zoneBounds (4), juce::Rectangle<float> (472.25f, 14.0f, 50.0f, 50.0f));
}

TEST_F (ActionBarFixture, ClearAsksFirstAndAnyOtherPressDisarms)
{
    struct Case { const char* name; std::vector<juce::Point<float>> presses; const char* calls; bool armedAfter; };
    // A press elsewhere disarms, so in the cases with a press in between the last one asks again
    // instead of clearing. The third of three clicks asks anew because the clear used up the first
    // question.
    const Case cases[] = {
        { "one click asks", { centre (0) }, "", true },
        { "the second clears", { centre (0), centre (0) }, "clear", false },
        { "a fill click between", { centre (0), centre (1), centre (0) }, "fill", true },
        { "empty bar space", { centre (0), { 100.0f, 30.0f }, centre (0) }, "dismiss", true },
        { "three clicks", { centre (0), centre (0), centre (0) }, "clear", true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one bar, so a question left armed by the case before would turn the
        // first press into a clear.
        bar.clearArmed = false;
        editor.log.clear();
        for (auto p : c.presses)
            zbgui::click (bar, p);
        EXPECT_EQ (names().joinIntoString (" "), c.calls);
        EXPECT_EQ (bar.clearArmed, c.armedAfter);
        EXPECT_EQ (bar.currentText() == MidiActionBar::clearQuestion(), c.armedAfter);
    }
}

TEST_F (ActionBarFixture, APressThatMovesFivePixelsIsNoClick)
{
    // The limit is the same in both directions: 4 pixels are still a click, 5 are not.
    for (auto [dy, fires] : { std::pair { 4.0f, true }, std::pair { -4.0f, true }, std::pair { 5.0f, false }, std::pair { -5.0f, false } })
    {
        editor.log.clear();
        pressAndRelease (1, 0.0f, dy);
        EXPECT_EQ (editor.log.count ("fill"), fires ? 1 : 0) << dy;
        bar.clearArmed = false;
        pressAndRelease (0, 0.0f, dy);
        EXPECT_EQ (bar.clearArmed, fires) << dy;
    }
}

TEST_F (ActionBarFixture, RandomVelocityTakesEightyPixelsPerUnitAndKeepsItsAmount)
{
    // 40 pixels up add 0.5, so ending at 0.6 means that the amount began at 0.1.
    pressAndRelease (2, 0.0f, -40.0f);
    ASSERT_EQ (names()[0], "randomStart");
    ASSERT_GE (editor.log.count ("random"), 2);
    EXPECT_NEAR ((double) editor.log.last ("random")->args[0], 0.6, 1e-6);
    EXPECT_NEAR (bar.velocityRandomAmount, 0.6f, 1e-6f);

    editor.log.clear();
    pressAndRelease (2, 0.0f, -8.0f);
    // The amount goes on from 0.6. The first of the four steps is 2 pixels and gives 0.625, so
    // this zone reports even below five pixels. The full 8 pixels give 0.7.
    EXPECT_NEAR ((double) editor.log.all ("random").front().args[0], 0.6 + 2.0 / 80.0, 1e-6);
    EXPECT_NEAR ((double) editor.log.last ("random")->args[0], 0.7, 1e-6);

    // 200 pixels down would take off 2.5, so the amount stops at 0.
    pressAndRelease (2, 0.0f, 200.0f);
    EXPECT_EQ ((double) editor.log.last ("random")->args[0], 0.0);
}

TEST_F (ActionBarFixture, ShapeTakesLevelFromHeightAndRampPastADeadZone)
{
    struct Case { float dx, dy, level, ramp; };
    // The ramp is the part of dx beyond 6 pixels, divided by 80: 46 gives 40 / 80 = 0.5 and 86
    // gives 1. The level is the upward travel divided by 80, so 40 up gives 0.5 and 200 down is
    // clamped to -1.
    for (auto c : { Case { 6.0f, 0.0f, 0.0f, 0.0f }, Case { -6.0f, 0.0f, 0.0f, 0.0f }, Case { 86.0f, 0.0f, 0.0f, 1.0f },
                    Case { -86.0f, 0.0f, 0.0f, -1.0f }, Case { 46.0f, -40.0f, 0.5f, 0.5f }, Case { 0.0f, 200.0f, -1.0f, 0.0f } })
    {
        editor.log.clear();
        pressAndRelease (3, c.dx, c.dy);
        auto* last = editor.log.last ("shape");
        ASSERT_NE (last, nullptr);
        EXPECT_NEAR ((double) last->args[0], c.level, 1e-6) << c.dx << ", " << c.dy;
        EXPECT_NEAR ((double) last->args[1], c.ramp, 1e-6) << c.dx << ", " << c.dy;
        // Unlike the random amount, level and ramp are back at 0 after the release.
        EXPECT_EQ (bar.shapeLevel, 0.0f);
        EXPECT_EQ (bar.shapeRamp, 0.0f);
    }
}

TEST_F (ActionBarFixture, PanClicksSwitchPanModeAndDragsSpreadPans)
{
    zbgui::click (bar, centre (4));
    pressAndRelease (4, 0.0f, -4.0f); // still a click
    // Both presses begin with panStart, and the mode flips with each click, first on and then off.
    // Below the click limit no spread is reported.
    EXPECT_EQ (names().joinIntoString (" "), "panStart panMode panStart panMode");
    EXPECT_TRUE ((bool) editor.log.calls[1].args[0]);
    EXPECT_FALSE ((bool) editor.log.calls[3].args[0]);
    EXPECT_FALSE (bar.panToggle);

    editor.log.clear();
    // Five pixels make this a drag, which switches pan editing on by itself and leaves it on after
    // the release.
    pressAndRelease (4, 0.0f, -5.0f);
    EXPECT_EQ (editor.log.count ("panMode"), 1);
    EXPECT_TRUE ((bool) editor.log.last ("panMode")->args[0]);
    EXPECT_NEAR ((double) editor.log.last ("panSpread")->args[0], 5.0 / 80.0, 1e-6);
    EXPECT_TRUE (bar.panToggle);

    editor.log.clear();
    pressAndRelease (4, 0.0f, 30.0f);
    EXPECT_EQ ((double) editor.log.last ("panSpread")->args[0], 0.0);
    pressAndRelease (4, 0.0f, -40.0f);
    EXPECT_NEAR ((double) editor.log.last ("panSpread")->args[0], 0.5, 1e-6);
    EXPECT_EQ (editor.log.count ("panMode"), 0); // already on: a drag does not switch it again
    EXPECT_TRUE (bar.panToggle);

    // With pan editing on, a press on another zone switches it off first.
    editor.log.clear();
    // Checked before the release, because the order at the press is what counts: pan editing has
    // to end before the random drag begins.
    zbgui::mouseDown (bar, centre (2));
    EXPECT_EQ (names().joinIntoString (" "), "panMode randomStart");
    EXPECT_FALSE ((bool) editor.log.calls[0].args[0]);
    zbgui::mouseUp (bar, centre (2), centre (2));

    // releasePanToggle only speaks when there is something to release.
    editor.log.clear();
    // The press on zone 2 has already switched pan editing off, so there must be no second panMode
    // call.
    bar.releasePanToggle();
    EXPECT_TRUE (editor.log.calls.empty());
}

TEST_F (ActionBarFixture, LabelsFadeInOverTheHoveredZone)
{
    // 60 ticks make one second of animation, enough for a glow to reach exactly 1 and for the
    // label to fade to exactly 0. A negative zone stands for empty bar space.
    auto hoverAndSettle = [&] (int zone) {
        zbgui::mouseMove (bar, zone < 0 ? juce::Point<float> (100.0f, 30.0f) : centre (zone));
        for (int i = 0; i < 60; ++i)
            bar.tick (1.0f / 60.0f);
    };
    hoverAndSettle (2);
    EXPECT_EQ (bar.currentText(), "RANDOMIZE VELOCITY");
    EXPECT_EQ (bar.zoneGlow[2], 1.0f);
    hoverAndSettle (4);
    EXPECT_EQ (bar.currentText(), "PAN");
    bar.panToggle = true;
    EXPECT_EQ (bar.currentText(), "RANDOMIZE PAN");
    bar.panToggle = false;
    hoverAndSettle (1);
    EXPECT_EQ (bar.currentText(), "TOGGLE FILL");
    // With the fill on, its zone has no label even though the pointer is still over it.
    bar.setFillOn (true);
    EXPECT_EQ (bar.currentText(), "");
    hoverAndSettle (-1);
    EXPECT_EQ (bar.labelAlpha, 0.0f);
    EXPECT_EQ (bar.currentText(), "");
    EXPECT_FALSE (bar.tick (1.0f / 60.0f)); // at rest: nothing moves, nothing repaints

    // Placement: centred on the zone unless that would pass x 584.
    const auto f12 = uiFont (12.0f);
    for (auto [text, zone] : { std::pair<juce::String, int> { "PAN", 4 }, { "CLEAR PATTERN", 0 }, { MidiActionBar::clearQuestion(), 0 } })
    {
        const float w = std::ceil (textWidth (f12, text)) + 2.0f;
        auto r = MidiActionBar::textBounds (text, zone);
        EXPECT_EQ (r.getWidth(), w);
        // Zone 0 is centred on 558, which is 26 pixels short of 584, so a text wider than 52 is
        // pushed left until it ends at 584.
        EXPECT_EQ (r.getX(), juce::jmin ((float) juce::roundToInt (MidiActionBar::zoneCentre (zone) - w / 2), 584.0f - w)) << text;
        if (w > 52.0f && zone == 0)
            EXPECT_EQ (r.getRight(), 584.0f) << text;
    }
}

TEST_F (ActionBarFixture, TheQuestionAndTheFillAreDrawnInTheirColours)
{
    const float scale = 2.0f;
    zbgui::click (bar, centre (0));
    auto image = zbgui::snapshot (bar, scale);
    auto r = MidiActionBar::textBounds (MidiActionBar::clearQuestion(), 0);
    int reddish = 0;
    // Half-unit steps at scale 2 visit each pixel of this area once. Counting reddish pixels keeps
    // the check independent of where single letters fall.
    for (float x = r.getX(); x < r.getRight(); x += 0.5f)
        for (float y = 2.0f; y < 12.0f; y += 0.5f)
        {
            auto c = zbgui::probe (image, scale, { x, y });
            reddish += c.getAlpha() > 128 && c.getRed() > 180 && c.getGreen() < 110 ? 1 : 0;
        }
    EXPECT_GT (reddish, 20);

    bar.setFillOn (true);
    image = zbgui::snapshot (bar, scale);
    // The second of the four fill strokes, on a whole pixel at this scale.
    const float x0 = 334.0f - 15.5f + 0.96f, x1 = 334.0f + 15.5f - 0.96f;
    // The ends are 319.46 and 348.54, a third of the way is about 329.15, and rounding to half
    // units gives 329.
    const float x = std::round ((x0 + (x1 - x0) / 3.0f) * scale) / scale;
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { x, 39.0f }, amberColour(), 40, "action-bar-fill-on"));
}

TEST_F (ActionBarFixture, AFullPaintFitsItsShareOfTheFrame)
{
    // The hover and one tick come first so that the measured paint includes a zone that has begun
    // to glow.
    zbgui::mouseMove (bar, centre (3));
    bar.tick (0.05f);
    const double ms = zbgui::medianPaintMs (bar, zbgui::largestScale, 15);
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, 1.2 * 3.0); // its 12 % share of 10 ms, with room for a busy machine
}
