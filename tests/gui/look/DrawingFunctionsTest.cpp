/*
 * Tests the shared drawing and parameter helpers in three groups: hover easing, paths and painted
 * panels or popups, and parameter gestures. Paths are checked by bounds, by points inside or
 * outside, and by their text form where two outlines must be identical. Painted results are drawn
 * at two pixels per unit over a known ground colour, then probed at single points or searched for
 * ink. The gesture tests listen to the processor as a host would, write each event into the
 * editor's call log and compare that log line by line, so a missing, extra or misplaced event
 * fails.
 */
#include "LookTestSupport.h"

#include "ui/look/DrawingFunctions.h"

#include <cmath>

using namespace zblook;

TEST (SmoothTowards, StepsRiseAndFallWithTheirOwnTimesAndSnapNearTheTarget)
{
    // The expected values follow an exponential approach, where a step leaves exp (-dt / time) of
    // the gap. The snap is judged after the step: from 0.995 the gap of 0.005 shrinks by exp
    // (-0.016 / 0.07), about 0.796, to 0.00398, which is just within 0.004. Before the step it
    // would not have been.
    const struct { float value, target, dt, rise, fall, expected; bool moved; const char* what; } table[] = {
        { 0.5f, 0.5f, 0.016f, 0.07f, 0.15f, 0.5f, false, "at its target: unchanged" },
        { 0.0f, 1.0f, 0.016f, 0.07f, 0.15f, 1.0f - std::exp (-0.016f / 0.07f), true, "rising" },
        { 1.0f, 0.0f, 0.016f, 0.07f, 0.15f, std::exp (-0.016f / 0.15f), true, "falling uses the fall time" },
        { 0.995f, 1.0f, 0.016f, 0.07f, 0.15f, 1.0f, true, "within 0.004 after the step: snapped" },
        { 0.2f, 0.1f, 10.0f, 0.07f, 0.15f, 0.1f, true, "a long step lands on the target" },
    };
    for (const auto& row : table)
    {
        float v = row.value;
        // The call changes v in place, so it has to come before the check of the value. Its result
        // says whether v changed, and a snap onto the target counts as a change.
        EXPECT_EQ (smoothTowards (v, row.target, row.dt, row.rise, row.fall), row.moved) << row.what;
        EXPECT_NEAR (v, row.expected, 1.0e-6f) << row.what;
    }
    // The same rising and falling steps again as plain numbers, so that the formula in the table
    // is not the only reference.
    float v = 0.0f;
    smoothTowards (v, 1.0f, 0.016f, 0.07f, 0.15f);
    EXPECT_NEAR (v, 0.2044f, 1.0e-4f);
    v = 1.0f;
    smoothTowards (v, 0.0f, 0.016f, 0.07f, 0.15f);
    EXPECT_NEAR (v, 0.8989f, 1.0e-4f);

    // Repeated frames reach the target exactly and then report no change.
    v = 0.0f;
    int frames = 0;
    // The step that lands on 1 still returns true, and only the call after it ends the loop. The
    // limit of 1000 keeps a value that never settles from hanging the test.
    while (smoothTowards (v, 1.0f, 1.0f / 60.0f, hoverRiseTime, hoverFallTime) && frames < 1000)
        ++frames;
    EXPECT_EQ (v, 1.0f);
    // Fewer than 60 frames of 1/60 s: the rise is over within a second.
    EXPECT_LT (frames, 60);
}

TEST (HoverAmount, ThePropertyWinsOverTheMouse)
{
    juce::Component c;
    EXPECT_EQ (hoverAmount (c), 0.0f) << "no property and (headless) no mouse over it";
    zbgui::setHover (c, 0.4f);
    EXPECT_FLOAT_EQ (hoverAmount (c), 0.4f);
    // Zero is a set value like any other, so the property still decides and the mouse is not
    // asked.
    zbgui::setHover (c, 0.0f);
    EXPECT_EQ (hoverAmount (c), 0.0f);
    // Set as text here, to show that the type of the stored property does not matter.
    c.getProperties().set ("hover", "0.75");
    EXPECT_FLOAT_EQ (hoverAmount (c), 0.75f) << "converted to a number";
}

TEST (PanelPaths, PanelPathCutsTheBottomCornersAtMostHalfTheHeight)
{
    const juce::Rectangle<float> rect (10, 10, 100, 40);
    // Starts from an empty path each time, because makePanelPath appends to what it is given.
    auto pathFor = [&] (float cut) { juce::Path p; makePanelPath (cut, p, rect); return p; };

    EXPECT_EQ (pathFor (0.0f).getBounds(), rect);
    // Comparing the text form compares the whole outline; the bounds alone could not tell a cut
    // corner from a rounded one.
    EXPECT_EQ (pathFor (-3.0f).toString(), pathFor (0.0f).toString()) << "no cut: a rounded rectangle";
    // The rectangle is 40 high, so a cut of 100 is held to 20. The next check shows that a cut of
    // 10 is below the limit and gives an outline of its own.
    EXPECT_EQ (pathFor (100.0f).toString(), pathFor (20.0f).toString()) << "cut limited to h / 2";
    EXPECT_NE (pathFor (10.0f).toString(), pathFor (20.0f).toString());

    const auto cut = pathFor (10.0f);
    EXPECT_EQ (cut.getBounds(), rect);
    EXPECT_TRUE (cut.contains (60, 30));
    EXPECT_TRUE (cut.contains (11, 30)) << "the sides run straight down to B - c";
    // With c = 10 the cut runs from (10, 40) to (26, 50). At x = 11 that line is at y = 40.6, so
    // the point at y = 49 is below it and outside.
    EXPECT_FALSE (cut.contains (11, 49)) << "bottom-left corner cut away";
    EXPECT_FALSE (cut.contains (109, 49)) << "bottom-right corner cut away";
    EXPECT_TRUE (cut.contains (10 + 16 + 1, 49.5f)) << "the bottom edge starts 1.6 c from the side";
    EXPECT_FALSE (pathFor (0.0f).contains (10.3f, 10.3f)) << "top corners rounded";

    juce::Path kept;
    kept.addRectangle (0, 0, 1, 1);
    makePanelPath (0.0f, kept, rect);
    // The union of the unit square at the origin and the panel, which ends at x = 110 and y = 50.
    EXPECT_EQ (kept.getBounds(), juce::Rectangle<float> (0, 0, 110, 50)) << "makePanelPath adds to the path";
}

TEST (PanelPaths, NotchedPanelIsABandWithAColumnUnderItsLeft)
{
    const juce::Rectangle<float> rect (100, 20, 300, 80);
    juce::Path p;
    p.addRectangle (0, 0, 1, 1); // emptied first

    // leftX at or right of rect.x - 5.5: a rounded rectangle from 5 units left of the rectangle.
    makeNotchedPanelPath (p, 96.0f, rect, 60.0f, 200.0f, 0.5f);
    // 96 is right of 100 - 5.5 = 94.5, so the plain shape applies. It runs from 100 - 5 = 95 to
    // 400 and from 20 to the band bottom at 60, and the inset of 0.5 on each side leaves 95.5 to
    // 399.5 and 20.5 to 59.5.
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (95.5f, 20.5f, 304.0f, 39.0f));
    juce::Path q;
    EXPECT_EQ (makeNotchedPanelPath (q, 300.0f, rect, 60.0f, 10.0f, 0.5f).toString(), p.toString())
        << "leftX and columnBottom ignored";

    // A band from leftX with a column below its left part.
    makeNotchedPanelPath (p, 20.0f, rect, 60.0f, 200.0f, 0.0f);
    // Now 20 is left of 94.5: the band spans x 20 to 400 down to 60, and the column goes on to
    // 200. The path is reused without clearing, since the call empties it.
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (20, 20, 380, 180));
    EXPECT_TRUE (p.contains (50, 40)) << "band";
    EXPECT_TRUE (p.contains (50, 150)) << "column";
    EXPECT_FALSE (p.contains (200, 150)) << "nothing under the band right of the column";
    // The column ends at the rectangle's left side, x = 100, and the band at y = 60. Points half a
    // unit either side of that corner tell a square corner from a rounded one.
    EXPECT_TRUE (p.contains (99.5f, 60.5f)) << "the inner corner is square";
    EXPECT_FALSE (p.contains (100.5f, 60.5f));

    // No column when columnBottom is not below bandBottom by more than half a unit.
    makeNotchedPanelPath (p, 20.0f, rect, 60.0f, 60.4f, 2.5f);
    // The column would be only 60.4 - 60 = 0.4 high. The band of 380 x 40 loses 2.5 on each side,
    // giving 375 x 35.
    EXPECT_EQ (p.getBounds(), juce::Rectangle<float> (22.5f, 22.5f, 375.0f, 35.0f));
}

TEST (RecessedPanel, FillsShadesInsideTheFillAndOutlinesInSand)
{
    const juce::Rectangle<float> area (10, 10, 80, 40);
    juce::Path fill, rim, sand;
    fill.addRoundedRectangle (area, 6.0f);
    rim.addRoundedRectangle (area.reduced (0.5f), 5.5f);
    sand.addRoundedRectangle (area.reduced (2.5f), 4.0f);

    const auto withSand = paintAt2x (100, 60, [&] (juce::Graphics& g) { paintRecessedPanel (g, fill, rim, area, &sand); });
    const auto plain = paintAt2x (100, 60, [&] (juce::Graphics& g) { paintRecessedPanel (g, fill, rim, area, nullptr); });

    // The fill darkens whatever lies beneath it, so the expected colour is black at alpha 117 laid
    // over the ground.
    const auto body = ground.overlaidWith (withAlphaByte (juce::Colours::black, 117));
    EXPECT_TRUE (zbgui::pixelNear (plain, scale, { 50, 35 }, body, 2, "recessed-panel"));
    EXPECT_LT (zbgui::probe (plain, scale, { 50, 11.5f }).getBrightness(), body.getBrightness() - 0.03f)
        << "top inner shadow";
    EXPECT_LT (zbgui::probe (plain, scale, { 11.5f, 35 }).getBrightness(), body.getBrightness() - 0.01f)
        << "left inner shadow";
    // This point is inside the area's square but outside its corner of radius 6, so a shadow drawn
    // over the plain rectangle would show here.
    EXPECT_TRUE (zbgui::pixelNear (plain, scale, { 10.25f, 10.25f }, ground, 3, "recessed-panel"))
        << "the shadows are clipped to the fill path";
    EXPECT_TRUE (zbgui::pixelNear (plain, scale, { 50, 2 }, ground, 0, "recessed-panel"));

    // The sand path's top side is at 10 + 2.5 = 12.5, and the probe sits a quarter unit inside it.
    // The picture without sand is read at the same point, so the inner shadow cancels out and only
    // the outline is measured.
    const auto onSand = zbgui::probe (withSand, scale, { 50, 12.75f });
    EXPECT_GT ((int) onSand.getRed() - (int) zbgui::probe (plain, scale, { 50, 12.75f }).getRed(), 20)
        << "the sand outline";
    EXPECT_TRUE (zbgui::pixelNear (withSand, scale, { 50, 35 }, body, 2, "recessed-panel-sand"));
}

TEST (Popups, CardDimAreaRowsAndDividers)
{
    // One picture holds all three, clear of each other: the card at y 10 to 50, the divider at 52
    // to 53 and the dimmed strip from 55 down.
    const auto card = paintAt2x (100, 60, [] (juce::Graphics& g) {
        drawPopupCard (g, { 10, 10, 80, 40 });
        dimArea (g, { 0, 55, 100, 5 });
        drawRowDivider (g, 20, 80, 52.4f);
    });
    EXPECT_TRUE (zbgui::pixelNear (card, scale, { 50, 30 }, cardColour(), 1, "popup-card"));
    EXPECT_TRUE (zbgui::pixelNear (card, scale, { 10.2f, 10.2f }, ground, 3, "popup-card")) << "rounded corner";
    EXPECT_TRUE (zbgui::pixelNear (card, scale, { 50, 57 }, ground.overlaidWith (withAlphaByte (juce::Colours::black, 140)), 1, "dim-area"));
    const auto divider = ground.overlaidWith (withAlphaByte (juce::Colours::white, 18));
    EXPECT_TRUE (zbgui::pixelNear (card, scale, { 50, 52.5f }, divider, 1, "row-divider")) << "y rounded to 52";
    // One unit lower the ground is untouched, so the line is one unit thick; the check after it
    // lies left of its start at x = 20.
    EXPECT_TRUE (zbgui::pixelNear (card, scale, { 50, 53.5f }, ground, 0, "row-divider"));
    EXPECT_TRUE (zbgui::pixelNear (card, scale, { 15, 52.5f }, ground, 0, "row-divider"));
}

TEST (Popups, MenuRowHighlightsOnlyEnabledRowsAndMarksTickedOnes)
{
    const juce::Rectangle<float> row (0, 0, 200, 24);
    auto rowImage = [&] (float hover, bool ticked, bool enabled) {
        return paintAt2x (200, 24, [=] (juce::Graphics& g) { drawMenuRow (g, row, "PRESET ONE", hover, ticked, enabled, 0.0f); });
    };
    // Left of the text and above the tick mark, so only the highlight can colour this point.
    const juce::Point<float> highlightOnly { 8, 4 };
    const auto highlight = ground.overlaidWith (withAlphaFraction (juce::Colours::white, 0.055f));

    EXPECT_TRUE (zbgui::pixelNear (rowImage (1.0f, false, true), scale, highlightOnly, highlight, 1, "menu-row-hover"));
    EXPECT_TRUE (zbgui::pixelNear (rowImage (1.0f, false, false), scale, highlightOnly, ground, 0, "menu-row-disabled"))
        << "no highlight for a disabled row, whatever the hover";
    EXPECT_TRUE (zbgui::pixelNear (rowImage (0.0f, false, true), scale, highlightOnly, ground, 0, "menu-row"));

    EXPECT_TRUE (zbgui::pixelNear (rowImage (0.0f, true, true), scale, { 14, 12 }, accentColour(), 3, "menu-row-ticked"));
    EXPECT_TRUE (zbgui::pixelNear (rowImage (0.0f, false, true), scale, { 14, 12 }, ground, 0, "menu-row"));

    // The text starts at x + 22 and a long text is cut to the room left of rightReserve.
    const auto text = rowImage (0.0f, false, true);
    // The crop is in pixels: 44 x 48 covers the first 22 units over the full height of the row.
    // The row is not ticked, so any ink here would be text that starts too early.
    EXPECT_EQ (inkedPixels (text.getClippedImage ({ 0, 0, 44, 48 })), 0);
    EXPECT_GT (inkedPixels (text), 20);
    const auto reserved = paintAt2x (200, 24, [&] (juce::Graphics& g) {
        drawMenuRow (g, row, "A VERY LONG PRESET NAME THAT GOES ON AND ON AND ON", 0.0f, false, true, 100.0f);
    });
    // A reserve of 100 ends the text at x = 100, and the crop starts one unit past that and runs
    // to the row's end at 200.
    EXPECT_EQ (inkedPixels (reserved.getClippedImage ({ 2 * 101, 0, 2 * 99, 48 })), 0) << "nothing in the reserved room";
}

TEST (Popups, CaptionAndListTextDrawInTheirRectangles)
{
    const auto image = paintAt2x (100, 40, [] (juce::Graphics& g) {
        drawCaption (g, { 0, 0, 100, 20 }, "CAPTION", juce::Justification::centredLeft);
        drawListText (g, { 0, 20, 100, 20 }, "List entry", 1.0f, juce::Justification::centredRight);
    });
    EXPECT_GT (inkedPixels (image.getClippedImage ({ 0, 0, 100, 40 })), 10) << "caption at the left";
    EXPECT_GT (inkedPixels (image.getClippedImage ({ 100, 40, 100, 40 })), 10) << "list text at the right";
    // The top right quarter stays empty: the caption ends before it and the list text keeps to its
    // own rectangle below.
    EXPECT_EQ (inkedPixels (image.getClippedImage ({ 100, 0, 100, 40 })), 0);
}

namespace
{
/** Records what the host would see of every parameter change and gesture. */
struct HostView : juce::AudioProcessorListener
{
    explicit HostView (zbgui::CallLog& l) : log (l) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        // The value a listener receives is the normalised one from 0 to 1, so expected lines have
        // to be converted before they are compared.
        log.calls.push_back ({ "set", { index, (double) value } });
    }
    // The interface demands this method; changes reported through it are left out of the log.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        log.calls.push_back ({ "begin", { index } });
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        log.calls.push_back ({ "end", { index } });
    }
    // Held by reference, so the log must outlive this listener.
    zbgui::CallLog& log;
};

// Connects a HostView to the editor's processor for the length of a test and turns its log into
// text lines that can be compared.
struct Gestures : ::testing::Test
{
    Gestures() { editor.processor().addListener (&host); }
    // Runs before the members are destroyed, so the processor is not left with a pointer to a dead
    // listener.
    ~Gestures() override { editor.processor().removeListener (&host); }

    int indexOf (const juce::String& id) { return editor.parameters().getParameter (id)->getParameterIndex(); }
    // The id must exist, since the parameter is used without a check; the same holds for indexOf.
    float normalised (const juce::String& id, float value)
    {
        return editor.parameters().getParameter (id)->convertTo0to1 (value);
    }
    /** "begin 3", "set 3 0.5", "end 3": what the host saw, for exact comparisons. */
    juce::StringArray seen() const
    {
        // Begin and end carry only the index, so a value is added just for entries with a second
        // argument. Four decimals are used here and in setLine, and the two must agree or equal
        // values would compare as different.
        juce::StringArray lines;
        for (auto& c : editor.log.calls)
            lines.add (c.name + " " + c.args[0].toString()
                       + (c.args.size() > 1 ? " " + juce::String ((double) c.args[1], 4) : juce::String()));
        return lines;
    }
    juce::String setLine (const juce::String& id, float value)
    {
        return "set " + juce::String (indexOf (id)) + " " + juce::String ((double) normalised (id, value), 4);
    }

    zbgui::EditorStandIn editor;
    // Declared after the editor because it takes the editor's log; it is therefore built later and
    // destroyed earlier.
    HostView host { editor.log };
};
} // namespace

TEST_F (Gestures, ADragIsOneGestureWithSnappedValues)
{
    juce::RangedAudioParameter* held = nullptr;
    auto& tree = editor.parameters();
    const auto vol = juce::String (indexOf ("masterVolume"));

    beginParameterGesture (held, tree, "masterVolume");
    ASSERT_EQ (held, tree.getParameter ("masterVolume"));
    setGestureParameter (held, -12.0f);
    setGestureParameter (held, 3.4f);  // the range steps by 1 dB
    setGestureParameter (held, 40.0f); // beyond the top: the top
    endParameterGesture (held);
    EXPECT_EQ (held, nullptr);

    // Three changes lie between a single begin and end, each with the value after snapping or
    // limiting: 3.4 becomes 3 and 40 becomes 6.
    const juce::StringArray expected { "begin " + vol, setLine ("masterVolume", -12.0f), setLine ("masterVolume", 3.0f),
                                       setLine ("masterVolume", 6.0f), "end " + vol };
    EXPECT_EQ (seen(), expected) << editor.log.describe();
    EXPECT_FLOAT_EQ (readParameter (tree, "masterVolume"), 6.0f);
}

TEST_F (Gestures, BeginningAnotherGestureEndsTheHeldOneEvenForAnUnknownId)
{
    juce::RangedAudioParameter* held = nullptr;
    auto& tree = editor.parameters();
    beginParameterGesture (held, tree, "pitch3");
    beginParameterGesture (held, tree, "level5");
    // The held gesture is closed before the id matters, so level5 gets its end and held becomes
    // null instead of keeping the old parameter.
    beginParameterGesture (held, tree, "noSuchParam");
    EXPECT_EQ (held, nullptr);
    setGestureParameter (held, 1.0f); // nothing held: nothing happens
    endParameterGesture (held);

    const auto pitch = juce::String (indexOf ("pitch3")), level = juce::String (indexOf ("level5"));
    // Only two pairs: the set and the end made with nothing held add no line.
    const juce::StringArray expected { "begin " + pitch, "end " + pitch, "begin " + level, "end " + level };
    EXPECT_EQ (seen(), expected) << editor.log.describe();
}

TEST_F (Gestures, OneShotChangesAreWholeGesturesAndUnknownIdsAreLeftAlone)
{
    auto& tree = editor.parameters();
    const struct { const char* id; float value, reads; } table[] = {
        { "pitch3", 99.0f, 24.0f },    // beyond the range: its nearest end
        { "pitch3", -99.0f, -24.0f },
        { "pitch3", 7.04f, 7.0f },     // snapped to the 0.1 steps
        { "bright2", -0.25f, -0.25f },
        { "shuffle", 0.3f, 0.3f },
    };
    for (const auto& row : table)
    {
        // Cleared for each row, so that a row is compared with its own three events alone.
        editor.log.clear();
        setParameterWithGesture (tree, row.id, row.value);
        const auto i = juce::String (indexOf (row.id));
        const juce::StringArray expected { "begin " + i, setLine (row.id, row.reads), "end " + i };
        EXPECT_EQ (seen(), expected) << row.id << " " << row.value << "\n" << editor.log.describe();
        EXPECT_NEAR (readParameter (tree, row.id), row.reads, 1.0e-4f) << row.id;
    }

    editor.log.clear();
    setParameterWithGesture (tree, "noSuchParam", 1.0f);
    setParameterWithGesture (tree, "", 1.0f);
    EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
    EXPECT_EQ (readParameter (tree, "noSuchParam"), 0.0f);
    EXPECT_EQ (readParameter (tree, "pitch9"), 0.0f) << "a slot digit past the eight slots";
    // -4 lies outside 0 to 1, so it cannot be a normalised value. Nothing here has set level0, so
    // this is its starting value.
    EXPECT_FLOAT_EQ (readParameter (tree, "level0"), -4.0f) << "a real value, not normalised";
}
