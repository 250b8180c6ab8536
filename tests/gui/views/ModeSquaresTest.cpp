/*
 * Hovers over and clicks the three stacked mode squares, then checks the words they show, the
 * parameters they write and the callbacks they send. Track 3 is selected, so the ids ending in 3
 * are the ones that may change. The squares ask through callbacks whether the sound is chromatic
 * or FM, and the fixture answers from its two flags, so a test sets a flag and the next click or
 * paint goes by it.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"
#include "gui/views/GestureCounter.h"

#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"
#include "ui/views/ModeSquares.h"

namespace
{
struct ModeSquaresFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    ModeSquares squares;
    bool chromatic = false, fm = false;

    ModeSquaresFixture()
    {
        editor.hold (squares, { 4, 218, 39, 116 });
        squares.processor = &editor.processor();
        squares.onChange = editor.log.recorder<> ("change");
        squares.onChromaticToggle = editor.log.recorder<> ("chromatic");
        squares.isChromatic = [this] { return chromatic; };
        squares.isFmSound = [this] { return fm; };
        setParameterWithGesture (editor.parameters(), "instrumentType", 3.0f);
    }

    juce::AudioProcessorValueTreeState& tree() { return editor.parameters(); }
    float value (const juce::String& id) { return readParameter (tree(), id); }
    static juce::Point<float> centre (int square) { return ModeSquares::squareBounds (square).getCentre(); }
};
} // namespace

TEST_F (ModeSquaresFixture, TheGateSquareShowsItsModeAndPreviewsTheOther)
{
    setParameterWithGesture (tree(), "gate3", 1.0f);
    zbgui::GestureCounter gestures (tree().getParameter ("gate3"));
    EXPECT_EQ (squares.wordFor (0), "GATE");
    // Hovering shows the state a click would lead to, here one-shot because the gate is on.
    zbgui::mouseMove (squares, centre (0));
    EXPECT_EQ (squares.wordFor (0), "1-SHOT");
    zbgui::click (squares, centre (0));
    EXPECT_EQ (value ("gate3"), 0.0f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (squares.wordFor (0), "1-SHOT"); // the new mode, not a preview, right after the click
    // The preview comes back once the pointer has left the square and returned.
    zbgui::mouseMove (squares, centre (1));
    zbgui::mouseMove (squares, centre (0));
    EXPECT_EQ (squares.wordFor (0), "GATE");
    EXPECT_EQ (editor.log.count ("change"), 1);
    EXPECT_EQ (value ("gate0"), 0.0f); // only the selected track's parameter
}

TEST_F (ModeSquaresFixture, EachSquareDoesOnlyWhatItsStateAllows)
{
    // The field calls holds the expected log, with arguments in brackets. The field sliceModeAfter
    // tells whether the square wrote the parameter itself or left that to the callback.
    struct Case
    {
        const char* name;
        bool fm, sliceMode, withSliceToggle;
        int square;
        const char* calls;
        float sliceModeAfter;
    };
    // With onSliceToggle set, the slice square passes the wanted state, 1 to enter and 0 to leave,
    // and does not touch the parameter. Without it, the square flips the parameter and reports a
    // change. In slice mode the chromatic square still reports a change, though it toggles
    // nothing.
    const Case cases[] = {
        { "slice square toggles the parameter", false, false, false, 1, "change", 1.0f },
        { "slice square asks the editor", false, false, true, 1, "sliceToggle(1)", 0.0f },
        { "slice square asks to leave", false, true, true, 1, "sliceToggle(0)", 1.0f },
        { "an FM sound has no slice mode", true, false, false, 1, "", 0.0f },
        { "an FM sound, asking editor", true, false, true, 1, "", 0.0f },
        { "chromatic asks the editor", false, false, true, 2, "chromatic change", 0.0f },
        { "chromatic is inert in slice mode", false, true, true, 2, "change", 1.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParameterWithGesture (tree(), "sliceMode3", c.sliceMode ? 1.0f : 0.0f);
        fm = c.fm;
        squares.onSliceToggle = c.withSliceToggle ? editor.log.recorder<bool> ("sliceToggle") : nullptr;
        editor.log.clear();
        zbgui::click (squares, centre (c.square));
        juce::StringArray calls;
        for (auto& r : editor.log.calls)
            calls.add (r.name + (r.args.isEmpty() ? juce::String() : "(" + juce::String ((int) r.args[0]) + ")"));
        EXPECT_EQ (calls.joinIntoString (" "), c.calls);
        EXPECT_EQ (value ("sliceMode3"), c.sliceModeAfter);
    }
    // sliceMode3 is still 1 from the last case, so LOOP shows that for an FM sound the word does
    // not follow the parameter.
    fm = true;
    EXPECT_EQ (squares.wordFor (1), "LOOP");
}

TEST_F (ModeSquaresFixture, PressesBelowTheSquaresAndUnknownParametersDoNothing)
{
    // Taller than the three squares, which end at 116, to leave room for a press below them.
    squares.setSize (39, 160);
    zbgui::click (squares, { 20.0f, 130.0f });
    EXPECT_TRUE (editor.log.calls.empty());
    EXPECT_EQ (ModeSquares::squareAt (115.9f), 2);
    EXPECT_EQ (ModeSquares::squareAt (116.0f), -1);
    EXPECT_FALSE (squares.isSlotFlagOn ("noSuchFlag"));
    // The lookup of an unknown id gives a null parameter, which both reading and toggling have to
    // cope with.
    squares.toggleSlotFlag ("noSuchFlag3");
    EXPECT_FALSE (squares.isSlotFlagOn ("noSuchFlag"));

    squares.processor = nullptr;
    zbgui::click (squares, centre (0));
    EXPECT_TRUE (editor.log.calls.empty());
    auto image = zbgui::snapshot (squares, 1.0f);
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST_F (ModeSquaresFixture, TheLitChromaticSquareIsFilled)
{
    const float scale = 2.0f;
    // A point in the chromatic square that is transparent while unlit, so the colour found there
    // later comes from the fill alone.
    const juce::Point<float> corner { 30.0f, 80.0f };
    auto before = zbgui::probe (zbgui::snapshot (squares, scale), scale, corner);
    chromatic = true;
    auto lit = zbgui::probe (zbgui::snapshot (squares, scale), scale, corner);
    EXPECT_EQ (before.getAlpha(), 0);
    EXPECT_EQ (lit, sandColour().interpolatedWith (inkColour(), 0.35f));
    // Slice mode takes the fill away although chromatic is still true.
    setParameterWithGesture (tree(), "sliceMode3", 1.0f);
    EXPECT_EQ (zbgui::probe (zbgui::snapshot (squares, scale), scale, corner).getAlpha(), 0);
}

TEST_F (ModeSquaresFixture, APaintFitsItsShareOfTheFrame)
{
    // Set half way so that drawing the glow is part of the measured paint.
    squares.glow[0] = 0.5f;
    squares.setSize (39, 178);
    const double ms = zbgui::medianPaintMs (squares, zbgui::largestScale, 15);
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, 0.5 * 3.0);
}
