#include "gui/panels/PanelProbes.h"

#include "ui/look/Palette.h"
#include "ui/panels/ResynthBox.h"

#include <cmath>
#include <iostream>

namespace
{
const juce::Point<float> switchPoint { 20.0f, 15.0f };
// Cells 0 to 3 are BODY/AIR, SNAP, DENSITY and FORMANT, two to a row. The same numbers serve as
// hit codes and as the first argument of valueText.
juce::Point<float> cellCentre (int j) { return ResynthBox::cell (j).getCentre(); }

// The panel as the editor holds it on the RESYNTHESIS page, slot 6 shown.
struct ResynthFixture : ::testing::Test
{
    // Comes first so that it is destroyed last: the box points at its processor, and the tally's
    // destructor takes its listeners off its parameters.
    zbgui::EditorStandIn editor;
    ResynthBox box;
    zbgui::GestureTally gestures { editor.parameters() };
    static constexpr int slot = 6;

    ResynthFixture()
    {
        editor.hold (box, { 308, 72, 192, 150 });
        box.processor = &editor.processor();
        // Only these five are counted; instrumentType, set next, stays out of the tally.
        gestures.watch ({ id ("resynth"), id ("bodyAir"), id ("snap"), id ("density"), id ("formant") });
        setParam ("instrumentType", (float) slot);
        setResynth (true);
    }

    // The slot number ends the id: "density" becomes "density6".
    static juce::String id (const char* base) { return base + juce::String (slot); }

    // Takes the full id and a value in the parameter's own units. It begins no gesture, so the
    // tally can only count it as a change. A failed ASSERT_NE leaves this function, not the test
    // that called it.
    void setParam (const juce::String& paramId, float value)
    {
        auto* p = editor.parameters().getParameter (paramId);
        ASSERT_NE (p, nullptr) << paramId;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Takes the base name, unlike setParam, and returns the parameter's own units, such as 12 for
    // FORMANT at its top.
    float param (const char* base)
    {
        auto* p = editor.parameters().getParameter (id (base));
        return p->convertFrom0to1 (p->getValue());
    }

    void setResynth (bool on)
    {
        setParam (id ("resynth"), on ? 1.0f : 0.0f);
        box.offAmount = on ? 0.0f : 1.0f; // what the editor's easing settles on
        // Drops the change just made, and also the zero entries that reading begins[...] adds to
        // the map; with those left in, a later begins.empty() would fail although no gesture had
        // begun.
        gestures.clear();
    }
};
} // namespace

TEST_F (ResynthFixture, HitCodesAndTheirEdges)
{
    struct Case
    {
        const char* name;
        juce::Point<float> p;
        // The codes expected in the two states: 30 for the switch, 0 to 3 for a macro cell, -1 for
        // nothing.
        int on, off;
    };
    // Left and top edges belong to a cell, right and bottom edges do not. The two columns overlap
    // at x 94, but by x 98 the left one has ended. The label band above a cell counts as part of
    // it: in the top row y 29 hits and y 28.5 misses.
    const Case cases[] = {
        { "switch", switchPoint, 30, 30 },
        { "switch label's right end is outside", { 152.0f, 15.0f }, -1, -1 },
        { "BODY/AIR cell", cellCentre (0), 0, -1 },
        { "SNAP cell", cellCentre (1), 1, -1 },
        { "DENSITY cell", cellCentre (2), 2, -1 },
        { "FORMANT cell", cellCentre (3), 3, -1 },
        { "left and top edges of the grown cell", { 6.0f, 40.0f }, 0, -1 },
        { "where the grown cells overlap the left one wins", { 94.0f, 60.0f }, 0, -1 },
        { "x 98 is the right column's", { 98.0f, 60.0f }, 1, -1 },
        { "right edge excluded", { 186.0f, 60.0f }, -1, -1 },
        { "top row's bottom edge excluded", { 50.0f, 88.0f }, -1, -1 },
        { "bottom row's label band", { 50.0f, 91.0f }, 2, -1 },
        { "top row's label band", { 50.0f, 29.0f }, 0, -1 },
        { "above the label band", { 50.0f, 28.5f }, -1, -1 },
        { "bottom edge excluded", { 140.0f, 150.0f }, -1, -1 },
    };
    for (auto& c : cases)
    {
        setResynth (true);
        EXPECT_EQ (box.controlAt (c.p), c.on) << c.name;
        setResynth (false);
        EXPECT_EQ (box.controlAt (c.p), c.off) << c.name << " (off)";
    }
}

TEST_F (ResynthFixture, TheSwitchIsOneGestureAndAlwaysWorks)
{
    setResynth (false);
    zbgui::click (box, cellCentre (1));
    EXPECT_TRUE (gestures.begins.empty()) << "the macros are inert while off";

    zbgui::click (box, switchPoint);
    EXPECT_EQ (param ("resynth"), 1.0f);
    zbgui::click (box, switchPoint);
    EXPECT_EQ (param ("resynth"), 0.0f);
    // Two clicks make two gestures, each with its own end, so a host sees two separate edits.
    EXPECT_EQ (gestures.begins[id ("resynth")], 2);
    EXPECT_EQ (gestures.ends[id ("resynth")], 2);
    EXPECT_EQ (gestures.openGestures(), 0);
}

TEST_F (ResynthFixture, MacroDragsHaveTheirRangesDirectionsAndSnapZone)
{
    struct Case
    {
        const char* name;
        int j;
        const char* base;
        float start;
        juce::Point<float> move;
        float expected;
    };
    // DENSITY moves 1/90 per unit and SNAP 1/45, both vertically with up as more; FORMANT moves
    // 0.2 per unit and BODY/AIR 1/60, both sideways. So DENSITY up 43 from 0.5 reaches 0.978 and
    // snaps to 1, FORMANT right 3 gives 0.6 and snaps to 0, while right 4 gives 0.8 and stays.
    // Moves past an end are clamped: BODY/AIR would reach -4.8 and stops at -1.
    const Case cases[] = {
        { "DENSITY up 45 from 0.5", 2, "density", 0.5f, { 0.0f, -45.0f }, 1.0f },
        { "DENSITY down 45 from 0.5", 2, "density", 0.5f, { 0.0f, 45.0f }, 0.0f },
        { "DENSITY ending within 0.03 of 1 snaps to 1", 2, "density", 0.5f, { 3.0f, -43.0f }, 1.0f },
        { "DENSITY sideways does nothing", 2, "density", 0.5f, { 40.0f, 0.0f }, 0.5f },
        { "FORMANT right 60 from 0 is the top", 3, "formant", 0.0f, { 60.0f, 0.0f }, 12.0f },
        { "FORMANT further right stays at 12", 3, "formant", 0.0f, { 200.0f, 0.0f }, 12.0f },
        { "FORMANT 0.6 snaps to 0", 3, "formant", 0.0f, { 3.0f, 0.0f }, 0.0f },
        { "FORMANT 0.8 stays", 3, "formant", 0.0f, { 4.0f, 0.0f }, 0.8f },
        { "BODY/AIR right 30", 0, "bodyAir", 0.0f, { 30.0f, 10.0f }, 0.5f },
        { "BODY/AIR left past the end", 0, "bodyAir", 0.2f, { -300.0f, 0.0f }, -1.0f },
        { "SNAP up 9", 1, "snap", 1.0f, { 0.0f, -9.0f }, 1.2f },
        { "SNAP down past the end", 1, "snap", 1.0f, { 0.0f, 200.0f }, 0.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParam (id (c.base), c.start);
        // Several cases share a parameter; without this the count of begins would add up across
        // them.
        gestures.clear();
        zbgui::drag (box, cellCentre (c.j), cellCentre (c.j) + c.move, 5);
        EXPECT_NEAR (param (c.base), c.expected, 1e-4f);
        // At most one rather than exactly one: a drag that changes nothing, like DENSITY sideways,
        // need not begin a gesture.
        EXPECT_LE (gestures.begins[id (c.base)], 1);
        EXPECT_EQ (gestures.openGestures(), 0);
    }

    // While off, a drag changes nothing.
    setParam (id ("density"), 0.5f);
    setResynth (false);
    // While on, this same move takes DENSITY from 0.5 to 1, as in the first case.
    zbgui::drag (box, cellCentre (2), cellCentre (2) + juce::Point<float> (0.0f, -45.0f));
    EXPECT_EQ (param ("density"), 0.5f);
    EXPECT_TRUE (gestures.begins.empty());
}

TEST_F (ResynthFixture, ADoubleClickResetsAMacroInAGestureOfItsOwn)
{
    constexpr float scale = 3.0f;
    setParam (id ("bodyAir"), 0.6f);
    setParam (id ("formant"), 5.0f);
    gestures.clear();
    zbgui::doubleClick (box, cellCentre (0));
    EXPECT_EQ (param ("bodyAir"), 0.0f);
    EXPECT_EQ (gestures.openGestures(), 0);
    const auto image = zbgui::snapshot (box, scale);
    // The picture has to follow the reset too: the old 0.6 would read 20/80. The rectangle is the
    // right part of the label band, clear of the title at its left.
    EXPECT_GT (zbgui::textMatch (image, scale, { 56.0f, 31.0f, 36.0f, 12.0f }, "50/50", uiFont (9.0f),
                                 juce::Justification::centredRight), 0.9f);

    setResynth (false);
    zbgui::doubleClick (box, cellCentre (3));
    EXPECT_EQ (param ("formant"), 5.0f) << "not while off";
}

TEST (ResynthBoxTexts, EachMacroWritesItsValue)
{
    struct Case
    {
        int j;
        float value;
        const char* expected;
    };
    // BODY/AIR splits 100 as (1 - v) * 50 and the rest, so 0.3 gives 35/65. SNAP shows its
    // distance from 1, so 0.7 gives -30%. FORMANT rounds to whole steps, and a rounded zero
    // carries no sign: 0.4 gives "0 ST". A NaN density reads as 100%.
    const Case cases[] = {
        { 0, 0.0f, "50/50" }, { 0, 1.0f, "0/100" }, { 0, -1.0f, "100/0" }, { 0, 0.3f, "35/65" },
        { 1, 1.25f, "+25%" }, { 1, 0.7f, "-30%" }, { 1, 1.0f, "0%" }, { 1, 2.0f, "+100%" },
        { 2, 0.0f, "0%" }, { 2, 0.6f, "60%" }, { 2, 1.0f, "100%" },
        { 3, -3.0f, "-3 ST" }, { 3, 5.0f, "+5 ST" }, { 3, 0.0f, "0 ST" }, { 3, 0.4f, "0 ST" },
        { 2, std::numeric_limits<float>::quiet_NaN(), "100%" },
    };
    for (auto& c : cases)
        EXPECT_EQ (ResynthBox::valueText (c.j, c.value), c.expected) << c.j << " " << c.value;
}

TEST (ResynthBoxDots, FortySevenDotsInFifteenMirrorGroupsFarthestFirst)
{
    const auto& groups = resynthDotLayout();
    EXPECT_EQ (groups.size(), 15u);
    // A dot's index in this flat list is its rank: the density picture draws a front part of the
    // list, so reordering the layout changes the picture.
    std::vector<juce::Point<float>> order;
    for (auto& g : groups)
        for (auto& p : g)
            order.push_back (p);
    ASSERT_EQ (order.size(), 47u);

    // The centre dot leads. After it come two sets of four and a pair, mirrored about x 40 and y
    // 18: 4 pairs with 76, and 11 with 25.
    const juce::Point<float> first[] { { 40, 18 }, { 4, 11 }, { 76, 11 }, { 4, 25 }, { 76, 25 }, { 24, 4 },
                                       { 56, 4 }, { 24, 32 }, { 56, 32 }, { 40, 4 }, { 40, 32 } };
    for (size_t i = 0; i < std::size (first); ++i)
        EXPECT_EQ (order[i], first[i]) << i;

    // Every dot once, on the five rows.
    for (size_t i = 0; i < order.size(); ++i)
    {
        // Rows lie 7 apart from y 4: 4, 11, 18, 25 and 32.
        EXPECT_EQ (std::fmod (order[i].y - 4.0f, 7.0f), 0.0f);
        for (size_t k = i + 1; k < order.size(); ++k)
            EXPECT_NE (order[i], order[k]);
    }
    EXPECT_EQ (&resynthDotLayout(), &groups) << "built once";
    // At the floor the gain is exactly 0, where the plain formula would give 0.00001 for -100 dB.
    // For -6 dB it is 10^(-6/20) = 0.50119.
    EXPECT_EQ (dbToGainAboveFloor (-100.0f, -100.0f), 0.0f);
    EXPECT_NEAR (dbToGainAboveFloor (-6.0f, -100.0f), 0.50119f, 1e-5f);
}

TEST_F (ResynthFixture, TheDensityPictureShowsAsManyDotsAsItKeeps)
{
    constexpr float scale = 4.0f;
    std::vector<juce::Point<float>> order;
    for (auto& g : resynthDotLayout())
        for (auto& p : g)
            order.push_back (p);
    const auto cell = ResynthBox::cell (2);

    struct Case
    {
        float density;
        int shown;
    };
    // Density 0 still keeps the centre dot, and 0.5 keeps the first 24 of the 47.
    for (const auto& c : { Case { 0.0f, 1 }, Case { 0.1f, 5 }, Case { 0.5f, 24 }, Case { 1.0f, 47 } })
    {
        setParam (id ("density"), c.density);
        const auto image = zbgui::snapshot (box, scale);
        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto pixel = zbgui::probe (image, scale, cell.getTopLeft() + order[i]);
            // Checks both directions: dots ranked below the count must be drawn, and those from
            // the count on must be absent.
            EXPECT_EQ (pixel.getAlpha() > 100, (int) i < c.shown) << c.density << " dot " << i;
        }
    }
}

TEST_F (ResynthFixture, OffDimsTheMacrosAndWithoutAProcessorNothingHappens)
{
    constexpr float scale = 4.0f;
    auto titleAlpha = [&] {
        const auto im = zbgui::snapshot (box, scale);
        // Finds the strongest alpha in the BODY/AIR title's area, x 12 to 40 and y 31 to 43 at 4
        // pixels a unit. The maximum gives the text's opacity without depending on the glyph
        // shapes.
        int most = 0;
        for (int y = 31 * 4; y < 43 * 4; ++y)
            for (int x = 12 * 4; x < 40 * 4; ++x)
                most = juce::jmax (most, (int) im.getPixelAt (x, y).getAlpha());
        return most;
    };
    box.offAmount = 0.0f;
    const int on = titleAlpha();
    // Only offAmount changes; the resynth parameter stays on, so this ties the dimming to
    // offAmount.
    box.offAmount = 1.0f;
    EXPECT_NEAR ((float) titleAlpha() / (float) on, 0.35f, 0.03f);

    // With a null processor the box must paint nothing at all, which is sampled at every fifth
    // pixel.
    box.processor = nullptr;
    const auto image = zbgui::snapshot (box, scale);
    for (int y = 0; y < image.getHeight(); y += 5)
        for (int x = 0; x < image.getWidth(); x += 5)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
    // The tally still listens to the editor's parameters, so a gesture begun in spite of the null
    // pointer would show.
    zbgui::click (box, switchPoint);
    zbgui::drag (box, cellCentre (2), cellCentre (2) + juce::Point<float> (0.0f, -20.0f));
    zbgui::doubleClick (box, cellCentre (0));
    EXPECT_TRUE (gestures.begins.empty());
}

TEST_F (ResynthFixture, PaintsWithinItsShareOfTheFrame)
{
    // 192 x 150 of the 600 x 520 design space; painted every frame its off amount eases.
    const double budgetMs = 10.0 * 192.0 * 150.0 / (600.0 * 520.0);
    // Halfway through the easing and with the mouse over SNAP. The budget is 10 ms times 28800 /
    // 312000, about 0.92 ms.
    box.offAmount = 0.5f;
    zbgui::mouseMove (box, cellCentre (1));
    const double ms = zbgui::medianPaintMs (box, zbgui::largestScale, 31);
    std::cout << "[ figure   ] ResynthBox at 5/3: " << ms << " ms median (budget " << budgetMs << " ms)\n";
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, budgetMs * zbgui::busyMachineMargin);
}
