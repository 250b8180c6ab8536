/*
 * Draws knobs, sliders, buttons, labels and the corner resizer through the look and feel or its
 * drawing functions, and judges the results by single pixels, by counts of painted pixels or by
 * comparing whole images. Most tests paint at twice the size, so a position in units is doubled to
 * find its pixel. Widgets are steered the way the editor would do it, by component ID, toggle
 * state and named properties. The last test builds a real editor and follows the embedded
 * typefaces, which are held for the whole process, from creation to release.
 */
#include "LookTestSupport.h"

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/BrastovelLookAndFeel.h"
#include "ui/look/DrawingFunctions.h"

using namespace zblook;

namespace
{
constexpr float knobSize = 34.0f;
constexpr float knobCentre = 17.0f;
// 0.86 x (17 - 1) = 13.76 units from the knob's centre. The probes must use the knob's own
// proportions, or they miss the thin arc.
constexpr float arcRadius = 0.86f * (knobSize / 2.0f - 1.0f);

// The defaults describe a plain knob at its start. A negative bipolar means that the arc has no
// middle to start from, and lockLit 0 switches the lock glow off.
struct KnobArgs
{
    float pos = 0.0f, bipolar = -1.0f, hover = 0.0f;
    bool fromEnd = false;
    float lockLit = 0.0f, lockBreath = 1.0f;
};

juce::Image knobImage (const KnobArgs& k)
{
    return paintAt2x ((int) knobSize, (int) knobSize, [k] (juce::Graphics& g) {
        drawKnob (g, 0, 0, knobSize, knobSize, k.pos, rangeStart, rangeEnd, k.bipolar, k.hover, sandColour(),
                  k.fromEnd, k.lockLit, false, k.lockBreath);
    });
}

/** The knob's angle for a position 0..1 of its range. */
float angleOf (float p) { return rangeStart + p * (rangeEnd - rangeStart); }

/** Sand-bright: the value arc is drawn at this position of the range. */
bool valueArcAt (const juce::Image& image, float p)
{
    // One pixel in the middle of the arc's width stands for the whole position. Probed places
    // should therefore keep some distance from an end of the arc, where the edge is soft.
    const auto c = zbgui::probe (image, scale, atAngle (knobCentre, knobCentre, arcRadius, angleOf (p)));
    return c.getRed() > 200 && c.getGreen() > 180 && c.getBlue() > 130;
}

// Greys have equal red and blue, amber has far more red. The margin sets how strong the tint must
// be: small values serve to rule it out, large ones to demand it.
bool amberish (juce::Colour c, int margin) { return (int) c.getRed() - (int) c.getBlue() > margin; }

// The look is attached just for the snapshot and taken off again, so the button holds no reference
// to it after this returns.
juce::Image buttonImage (juce::TextButton& b, BrastovelLookAndFeel& lf)
{
    b.setLookAndFeel (&lf);
    auto image = zbgui::snapshot (b, scale);
    b.setLookAndFeel (nullptr);
    return image;
}

using LookAndFeel = WithTypefaces;
} // namespace

TEST_F (LookAndFeel, SetsTheColourIdsOfTheFrameworkWidgets)
{
    BrastovelLookAndFeel lf;
    // IDs and colours are written as plain numbers rather than taken from the palette, so a change
    // in the palette shows up here too.
    const struct { int id; juce::uint32 argb; } table[] = {
        { 0x1001200, 0xff222222 }, { 0x1001310, 0xff3aaebf }, { 0x1001300, 0xff3aaebf },
        { 0x1000281, 0xffdddddd }, { 0x1000280, 0x00000000 }, { 0x1000100, 0xff222222 },
        { 0x1000101, 0x1f3aaebf }, { 0x1000102, 0x66a0a0a0 }, { 0x1000103, 0xff3aaebf },
        { 0x1000700, 0xff151515 }, { 0x1000600, 0xffdddddd }, { 0x1000900, 0x0effffff },
        { 0x1000800, 0xffececec },
    };
    for (const auto& row : table)
        EXPECT_EQ (lf.findColour (row.id).getARGB(), row.argb) << juce::String::toHexString (row.id);

    juce::TextButton b;
    // The font shrinks with the button: 12 at a height of 40, 8 at a height of 16.
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 40).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (lf.getTextButtonFont (b, 16).getHeight(), 8.0f);
    // Compares pointers, so it must be the very typeface object held by the program and not an
    // equal copy.
    EXPECT_EQ (lf.getTextButtonFont (b, 16).getTypefacePtr(), getEmbeddedTypeface (EmbeddedFont::rubikRegular));
}

TEST_F (LookAndFeel, KnobValueArcRunsFromItsOrigin)
{
    // All numbers are positions from 0 to 1 along the range. For a bipolar knob at 0.3 with its
    // middle at 0.5 the arc covers 0.3 to 0.5, so 0.35 and 0.45 are lit while 0.2 and 0.6 are
    // dark.
    const struct { KnobArgs k; std::vector<float> lit, dark; const char* what; } table[] = {
        { { 0.0f }, {}, { 0.1f, 0.5f, 0.9f }, "at its start: no arc" },
        { { 1.0f, -1.0f, 0.0f, true }, {}, { 0.1f, 0.5f, 0.9f }, "at its end, from the end: no arc" },
        { { 1.0f }, { 0.1f, 0.5f, 0.9f }, {}, "full" },
        { { 0.5f }, { 0.1f, 0.4f }, { 0.6f, 0.9f }, "from the start to the value" },
        { { 0.5f, -1.0f, 0.0f, true }, { 0.6f, 0.9f }, { 0.1f, 0.4f }, "from the value to the end" },
        { { 0.5f, 0.5f }, {}, { 0.1f, 0.45f, 0.55f, 0.9f }, "bipolar at its middle: no arc" },
        { { 0.3f, 0.5f }, { 0.35f, 0.45f }, { 0.2f, 0.6f }, "bipolar left of the middle: value to middle" },
        { { 0.8f, 0.5f }, { 0.55f, 0.75f }, { 0.4f, 0.9f }, "bipolar right of the middle: middle to value" },
    };
    for (const auto& row : table)
    {
        const auto image = knobImage (row.k);
        for (float p : row.lit)
            EXPECT_TRUE (valueArcAt (image, p)) << row.what << ", at " << p;
        for (float p : row.dark)
            EXPECT_FALSE (valueArcAt (image, p)) << row.what << ", at " << p;
        // HasFailure covers the whole test so far, so from the first failing row on each row
        // writes its picture under this name.
        if (::testing::Test::HasFailure())
            zbgui::writePng (image, zbgui::failureImageFolder().getChildFile ("knob-arc.png"));
    }
}

TEST_F (LookAndFeel, LockGlowTurnsTheTrackAmberOnlyWhenLit)
{
    // On the track where no value arc runs, and just outside the track in the glow's width.
    const auto onTrack = atAngle (knobCentre, knobCentre, arcRadius, angleOf (0.8f));
    // The same angle but 2 units further out, beyond the track, where just the glow can leave
    // colour.
    const auto inGlow = atAngle (knobCentre, knobCentre, arcRadius + 2.0f, angleOf (0.8f));
    // The knob stands at 0.3 and is probed at 0.8, so the sand-coloured value arc cannot be
    // mistaken for amber.
    const KnobArgs unlit { 0.3f, -1.0f, 0.0f, false, 0.0f, 1.0f };
    const KnobArgs unlitDimBreath { 0.3f, -1.0f, 0.0f, false, 0.0f, 0.3f };
    const KnobArgs lit { 0.3f, -1.0f, 0.0f, false, 1.0f, 1.0f };

    const auto a = knobImage (unlit), b = knobImage (unlitDimBreath), c = knobImage (lit);
    EXPECT_TRUE (sameImages (a, b)) << "lockLit 0: lockBreath changes nothing";
    EXPECT_FALSE (amberish (zbgui::probe (a, scale, onTrack), 4));
    EXPECT_FALSE (amberish (zbgui::probe (a, scale, inGlow), 4));
    EXPECT_TRUE (amberish (zbgui::probe (c, scale, onTrack), 60)) << "the track turns amber";
    EXPECT_TRUE (amberish (zbgui::probe (c, scale, inGlow), 8)) << "the glow around it";

    // Breath scales the lit amber, so half of it must leave less red on the track than the full
    // value does.
    const auto dimmer = knobImage ({ 0.3f, -1.0f, 0.0f, false, 1.0f, 0.5f });
    EXPECT_LT (zbgui::probe (dimmer, scale, onTrack).getRed(), zbgui::probe (c, scale, onTrack).getRed())
        << "a breath below 1 dims the amber";
}

TEST_F (LookAndFeel, LockRangeArcIgnoresTheOrderOfItsEndsAndShortRangesShowOnlyTheDot)
{
    // Works on the drawing function alone, without a knob below it, so any amber in the picture
    // comes from the range arc or its dot.
    auto arcImage = [] (float lo, float hi, float now) {
        return paintAt2x (34, 34, [=] (juce::Graphics& g) { drawLockRangeArc (g, 17, 17, 16, lo, hi, now); });
    };
    // 0.745 x 16 = 11.92 units, which puts this arc inside the ring of the value arc.
    const float r = 0.745f * 16.0f;
    auto at = [&] (float p) { return atAngle (17, 17, r, angleOf (p)); };

    EXPECT_TRUE (sameImages (arcImage (0.2f, 0.7f, 0.5f), arcImage (0.7f, 0.2f, 0.5f)));
    const auto range = arcImage (0.2f, 0.7f, 0.5f);
    EXPECT_TRUE (amberish (zbgui::probe (range, scale, at (0.3f)), 40)) << "arc inside the range";
    EXPECT_FALSE (amberish (zbgui::probe (range, scale, at (0.85f)), 4)) << "none outside it";
    EXPECT_TRUE (amberish (zbgui::probe (range, scale, at (0.5f)), 80)) << "the dot at the step's value";

    // The ends are 0.0015 apart, below the 0.002 an arc needs. The dot is placed far away at 0.9,
    // so it cannot colour the probe at 0.4.
    const auto shortRange = arcImage (0.4f, 0.4015f, 0.9f);
    EXPECT_FALSE (amberish (zbgui::probe (shortRange, scale, at (0.4f)), 4)) << "no arc under 0.002";
    EXPECT_TRUE (amberish (zbgui::probe (shortRange, scale, at (0.9f)), 80)) << "only the dot";

    // Both ends and the dot lie outside 0..1; the dot's 3.0 has to end up at 1.0, the last
    // position of the range.
    const auto clamped = arcImage (-1.0f, 2.0f, 3.0f);
    EXPECT_TRUE (amberish (zbgui::probe (clamped, scale, at (1.0f)), 80)) << "positions clamped to the range";
}

TEST_F (LookAndFeel, KnobSliderReadsItsPropertiesAndMapsLockValuesThroughItsRange)
{
    BrastovelLookAndFeel lf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    // The slider needs the same angles as angleOf uses, or the probes would look in the wrong
    // places.
    slider.setRotaryParameters (rangeStart, rangeEnd, true);
    slider.setRange (0.0, 10.0);
    slider.setValue (5.0, juce::dontSendNotification);
    slider.setSize ((int) knobSize, (int) knobSize);

    auto props = [&] { return &slider.getProperties(); };
    // Lock values are given in the slider's own units. On 0..10 the ends 8 and 2 become 0.8 and
    // 0.2, and the 4 below becomes 0.4.
    props()->set ("lockLo", 8.0);
    props()->set ("lockHi", 2.0);
    props()->set ("lockNow", 4.0);
    const auto image = zbgui::snapshot (slider, scale);
    const float r = 0.745f * (knobSize / 2.0f - 1.0f);
    auto at = [&] (float p) { return atAngle (knobCentre, knobCentre, r, angleOf (p)); };
    EXPECT_TRUE (amberish (zbgui::probe (image, scale, at (0.4f)), 60)) << "the dot at lockNow 4 of 0..10";
    EXPECT_TRUE (amberish (zbgui::probe (image, scale, at (0.7f)), 30)) << "range 2..8, given high end first";
    EXPECT_FALSE (amberish (zbgui::probe (image, scale, at (0.9f)), 10));
    // The slider stands at 5 of 10, so its value arc ends at 0.5. The lock range reaches 0.7 on
    // the inner ring, and the second check shows that it leaves the outer ring alone.
    EXPECT_TRUE (valueArcAt (image, 0.3f));
    EXPECT_FALSE (valueArcAt (image, 0.7f));

    // Drops the lock values, so that the next pictures differ from a plain knob by the new
    // properties alone.
    props()->clear();
    props()->set ("fromEnd", true);
    props()->set ("light", true);
    const auto fromEnd = zbgui::snapshot (slider, scale);
    EXPECT_FALSE (valueArcAt (fromEnd, 0.3f));
    EXPECT_TRUE (valueArcAt (fromEnd, 0.7f));
    props()->clear();
    const auto dark = zbgui::snapshot (slider, scale);
    // A point on the cap, 3 units left of and below the centre. The margin of 0.05 keeps a tiny
    // rounding difference from passing as a lighter cap.
    EXPECT_GT (zbgui::probe (fromEnd, scale, { knobCentre - 3.0f, knobCentre + 3.0f }).getBrightness(),
               zbgui::probe (dark, scale, { knobCentre - 3.0f, knobCentre + 3.0f }).getBrightness() + 0.05f)
        << "a light cap";
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, WordSliderShowsItsValueOnlyWhenHoveredOrHeld)
{
    BrastovelLookAndFeel lf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lf);
    slider.setRange (0.0, 100.0);
    slider.setSize (120, 16);
    // This property turns the rotary slider into a word followed by its value.
    slider.getProperties().set ("word", "STRETCH");

    // Two values far apart: if the number or any trace of it were painted, the two pictures would
    // differ.
    slider.setValue (10.0, juce::dontSendNotification);
    const auto at10 = zbgui::snapshot (slider, scale);
    slider.setValue (90.0, juce::dontSendNotification);
    const auto at90 = zbgui::snapshot (slider, scale);
    EXPECT_TRUE (sameImages (at10, at90)) << "no hover property: the value is not shown";

    // Where the value may begin, in pixels: the word's width plus a gap of 6 units, scaled and
    // then rounded up so that no part of the word falls into the value's area.
    const int valueX = (int) std::ceil ((textWidth (uiFont (10.0f), "STRETCH") + 6.0f) * scale);
    const juce::Rectangle<int> valueArea (valueX, 0, at10.getWidth() - valueX, at10.getHeight());
    const juce::Colour clear (0x00000000);
    EXPECT_EQ (inkedPixels (at10.getClippedImage (valueArea), clear, 10), 0);
    EXPECT_GT (inkedPixels (at10.getClippedImage ({ 0, 0, valueX, at10.getHeight() }), clear, 10), 20) << "the word";

    zbgui::setHover (slider, 1.0f);
    const auto hovered = zbgui::snapshot (slider, scale);
    EXPECT_GT (inkedPixels (hovered.getClippedImage (valueArea), clear, 10), 10) << "the value after the word";

    // A lit word turns amber.
    slider.getProperties().set ("lockLit", 1.0);
    const auto lit = zbgui::snapshot (slider, scale);
    bool amber = false;
    // Searches just the word's columns, since the value is visible now as well. Faint edge pixels
    // are passed over by the alpha limit, because a colour recovered from a low alpha is too
    // coarse to judge.
    for (int x = 0; x < valueX; ++x)
        for (int y = 0; y < lit.getHeight(); ++y)
            amber = amber || (lit.getPixelAt (x, y).getAlpha() > 200 && amberish (lit.getPixelAt (x, y), 100));
    EXPECT_TRUE (amber);
    slider.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, RoundSwitchDrawsNeitherGlyphNorLockRange)
{
    BrastovelLookAndFeel lf;
    juce::TextButton plain, dressed;
    // Both buttons get the same ID, size and text, so the properties set on the second are the one
    // thing that could make their pictures differ.
    for (auto* b : { &plain, &dressed })
    {
        b->setComponentID ("roundSwitch");
        b->setSize (24, 24);
        b->setButtonText ("TAPE");
    }
    dressed.getProperties().set ("glyph", "tape");
    dressed.getProperties().set ("lockLo", 0.2);
    dressed.getProperties().set ("lockHi", 0.8);
    dressed.getProperties().set ("lockNow", 0.5);
    EXPECT_TRUE (sameImages (buttonImage (plain, lf), buttonImage (dressed, lf)));

    // The same properties on a round toggle draw both, and no text.
    juce::TextButton toggle;
    toggle.setComponentID ("roundToggle");
    toggle.setSize (24, 24);
    toggle.setButtonText ("TAPE");
    // Without a glyph property the toggle shows its default glyph; this picture is what the tape
    // glyph is compared with.
    const auto bare = buttonImage (toggle, lf);
    toggle.getProperties().set ("glyph", "tape");
    const auto tape = buttonImage (toggle, lf);
    EXPECT_FALSE (sameImages (bare, tape)) << "the tape glyph is not the default glyph";
    toggle.getProperties().set ("lockLo", 0.2);
    toggle.getProperties().set ("lockHi", 0.8);
    toggle.getProperties().set ("lockNow", 0.5);
    const auto locked = buttonImage (toggle, lf);
    // The proportions of the knob at this size: half of 24 less 1 is a radius of 11, and the lock
    // ring lies at 0.745 of it.
    const auto dot = atAngle (12, 12, 0.745f * 11.0f, angleOf (0.5f));
    EXPECT_TRUE (amberish (zbgui::probe (locked, scale, dot), 80));

    // On: the value arc runs the whole range and the glyph turns sand.
    toggle.setToggleState (true, juce::dontSendNotification);
    // Glyph and lock values are removed, so the colour found on the arc comes from the toggle
    // state.
    toggle.getProperties().clear();
    const auto on = buttonImage (toggle, lf);
    const auto arcPoint = atAngle (12, 12, 0.86f * 11.0f, angleOf (0.5f));
    const auto c = zbgui::probe (on, scale, arcPoint);
    EXPECT_TRUE (c.getRed() > 200 && c.getBlue() > 130) << c.toDisplayString (true);
}

TEST_F (LookAndFeel, ButtonStylesByComponentId)
{
    BrastovelLookAndFeel lf;
    // Hands the button back by pointer, because JUCE components cannot be copied.
    auto make = [] (const char* id, const char* text, int w, int h) {
        auto b = std::make_unique<juce::TextButton> (text);
        b->setComponentID (id);
        b->setSize (w, h);
        return b;
    };

    // A record button always reads "RECORD", whatever its text; amber while on.
    auto recA = make ("recText", "FOO", 80, 20), recB = make ("recText", "SOMETHING ELSE", 80, 20);
    // Equal pictures from different texts show that the text is ignored.
    EXPECT_TRUE (sameImages (buttonImage (*recA, lf), buttonImage (*recB, lf)));
    recA->setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (zbgui::pixelNear (buttonImage (*recA, lf), scale, { 3.5f, 10 }, amberColour(), 3, "rec-on"));

    // Arrows point by their text.
    auto left = make ("arrow", "<", 20, 20), right = make ("arrowSmall", ">", 20, 20);
    const auto leftImage = buttonImage (*left, lf), rightImage = buttonImage (*right, lf);
    const juce::Colour clear (0x00000000);
    const int inkAlpha = 168; // ink at alpha 168, not hovered
    // Both points at y 10 lie on the arrow's middle line and are inked whichever way it points.
    // The direction shows 2.5 units higher, where just the wide side of the triangle still has
    // ink: x 12.5 for the left arrow, 7.5 for the right one.
    EXPECT_EQ (zbgui::probe (leftImage, scale, { 7.5f, 10 }).getAlpha(), inkAlpha) << "left point";
    EXPECT_EQ (zbgui::probe (leftImage, scale, { 12.5f, 10 }).getAlpha(), inkAlpha);
    EXPECT_EQ (zbgui::probe (leftImage, scale, { 12.5f, 7.5f }).getAlpha(), inkAlpha) << "base on the right";
    EXPECT_EQ (zbgui::probe (leftImage, scale, { 7.5f, 7.5f }).getAlpha(), 0);
    EXPECT_EQ (zbgui::probe (rightImage, scale, { 7.5f, 7.5f }).getAlpha(), inkAlpha) << "base on the left";
    EXPECT_EQ (zbgui::probe (rightImage, scale, { 12.5f, 7.5f }).getAlpha(), 0);

    // Four dots stand for KICK, SNARE, CLOSED HH, OPEN HH from left to right.
    const struct { const char* name; int dot; } names[] = {
        { "KICK", 0 }, { "SNARE", 1 }, { "CLOSED HH", 2 }, { "OPEN HH", 3 }, { "TOM", -1 }, { "kick", -1 },
    };
    // Names must match exactly, case included: "TOM" and the lower-case "kick" light no dot.
    for (const auto& row : names)
    {
        auto instr = make ("instrBtn", row.name, 140, 24);
        const auto image = buttonImage (*instr, lf);
        for (int i = 0; i < 4; ++i)
        {
            // The dots begin 34 units from the right edge, 8 apart, and 2 more units lead to a
            // dot's centre: x is 108, 116, 124 and 132, all at y 12.5.
            const juce::Point<float> centre (140.0f - 34.0f + 8.0f * (float) i + 2.0f, 12.0f - 1.5f + 2.0f);
            const bool accent = closeTo (zbgui::probe (image, scale, centre), accentColour(), 12);
            EXPECT_EQ (accent, i == row.dot) << row.name << " dot " << i;
        }
    }

    // Buttons without a background of their own draw none.
    for (const char* id : { "sampleDisplay", "preset", "monoText", "arrow", "arrowSmall", "recText" })
    {
        auto b = make (id, "X", 60, 20);
        // On and hovered together is the state most likely to paint something, so an empty picture
        // here speaks for the weaker states too.
        b->setToggleState (true, juce::dontSendNotification);
        zbgui::setHover (*b, 1.0f);
        juce::Image image (juce::Image::ARGB, 120, 40, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            // Called directly, because a snapshot would include the button's text. The red is a
            // telltale: a background painted with the colour passed in would stand out at once.
            lf.drawButtonBackground (g, *b, juce::Colours::red, true, true);
        }
        EXPECT_EQ (inkedPixels (image, clear, 0), 0) << id;
    }

    // Any other ID: a box, accent-filled when on.
    auto box = make ("", "GO", 60, 24);
    const auto off = buttonImage (*box, lf);
    // The point 8, 4 lies inside the box's border and away from the centred text, so it shows the
    // fill alone.
    EXPECT_EQ (zbgui::probe (off, scale, { 8, 4 }).getAlpha(), 0) << "off and not hovered: no fill";
    box->setToggleState (true, juce::dontSendNotification);
    const auto on = buttonImage (*box, lf);
    const auto fill = zbgui::probe (on, scale, { 8, 4 });
    EXPECT_EQ ((int) fill.getAlpha(), 20);
    // At alpha 20 one step of the stored colour is worth 255 / 20, about 13, in the recovered one.
    // Rounding can thus move it by 6 or 7, which the tolerance of 8 allows for.
    EXPECT_NEAR (fill.getRed(), accentColour().getRed(), 8); // unpremultiplied from alpha 20
    EXPECT_NEAR (fill.getBlue(), accentColour().getBlue(), 8);
    zbgui::setHover (*box, 1.0f);
    box->setToggleState (false, juce::dontSendNotification);
    // 0.07 x 255 = 17.85, rounded to 18. The pixel 16, 8 is the same point 8, 4 as before at twice
    // the size.
    EXPECT_NEAR ((int) buttonImage (*box, lf).getPixelAt (16, 8).getAlpha(), 18, 1) << "hover fill: white at 0.07";
}

TEST_F (LookAndFeel, PresetAndSampleNamesAreCutToFit)
{
    BrastovelLookAndFeel lf;
    juce::TextButton b ("A PRESET NAME FAR TOO LONG FOR ITS BUTTON");
    b.setComponentID ("preset");
    b.setSize (60, 20);
    const auto image = buttonImage (b, lf);
    const juce::Colour clear (0x00000000);
    // The outer 3 of the 4 free units are examined, 6 pixels on each side, which leaves a unit for
    // soft letter edges.
    EXPECT_EQ (inkedPixels (image.getClippedImage ({ 0, 0, 2 * 3, 40 }), clear, 10), 0) << "4 units free on the left";
    EXPECT_EQ (inkedPixels (image.getClippedImage ({ 2 * 57, 0, 2 * 3, 40 }), clear, 10), 0) << "and on the right";
    // Guards against passing with an empty button, which would leave both margins free as well.
    EXPECT_GT (inkedPixels (image, clear, 10), 30);
}

TEST_F (LookAndFeel, HeldStateIsDrawnFromTheBool)
{
    BrastovelLookAndFeel lf;
    for (const char* id : { "", "recText", "monoText", "roundToggle" })
    {
        juce::TextButton b ("HOLD");
        b.setComponentID (id);
        b.setSize (40, 24);
        b.setToggleState (true, juce::dontSendNotification);
        // The reference is taken with the button really toggled on. The state is then switched off
        // before the held pictures are made, so a look of "on" can come from the bool alone.
        const auto toggledOn = buttonImage (b, lf);
        b.setToggleState (false, juce::dontSendNotification);

        // Draws the button into a 40 x 24 area at double size without touching its toggle state.
        auto held = [&] (bool on) {
            juce::Image image (juce::Image::ARGB, 80, 48, true, juce::SoftwareImageType());
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            drawTextButtonState (g, b, on);
            return image;
        };
        EXPECT_TRUE (sameImages (held (true), toggledOn)) << "'" << id << "' held looks on";
        EXPECT_TRUE (sameImages (held (false), buttonImage (b, lf))) << "'" << id << "' released looks off";
    }
}

TEST_F (LookAndFeel, LabelsDrawFittedTextHalvedWhenDisabled)
{
    BrastovelLookAndFeel lf;
    juce::Label label ({}, "LEVEL");
    label.setLookAndFeel (&lf);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (uiFont (12.0f));
    label.setSize (60, 20);

    // The highest alpha in the picture. White text has a few fully covered pixels, so this reads
    // the text's opacity whatever its shape: 255 when enabled, about half when disabled.
    auto brightest = [] (const juce::Image& image) {
        int a = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                a = juce::jmax (a, (int) image.getPixelAt (x, y).getAlpha());
        return a;
    };
    EXPECT_EQ (brightest (zbgui::snapshot (label, scale)), 255);
    label.setEnabled (false);
    EXPECT_NEAR (brightest (zbgui::snapshot (label, scale)), 128, 2);

    label.setEnabled (true);
    // An opaque background gives the next check a colour that every pixel can be compared with.
    label.setColour (juce::Label::backgroundColourId, juce::Colours::red);
    label.showEditor();
    ASSERT_TRUE (label.isBeingEdited());
    juce::Image image (juce::Image::ARGB, 120, 40, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        // Drawn directly, because a snapshot would also paint the text editor that is now a child
        // of the label.
        lf.drawLabel (g, label);
    }
    EXPECT_EQ (inkedPixels (image, juce::Colours::red, 0), 0) << "being edited: only the background";
    // Closes the editor and discards its content before the look is detached.
    label.hideEditor (true);
    label.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, CornerResizerIsSixDotsInATriangle)
{
    BrastovelLookAndFeel lf;
    const auto image = paintAt2x (40, 40, [&] (juce::Graphics& g) { lf.drawCornerResizer (g, 40, 40, true, true); });
    // White at alpha 56 over the ground colour of the picture, the colour expected in the middle
    // of a dot.
    const auto dot = ground.overlaidWith (withAlphaByte (juce::Colours::white, 56));
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j)
        {
            // Columns and rows lie at 26, 30 and 34, the last 6 units from the corner. Of the nine
            // places, the six with i + j >= 2 carry a dot, which leaves the upper left empty.
            const juce::Point<float> at ((float) (40 - 6 - 4 * (2 - i)), (float) (40 - 6 - 4 * (2 - j)));
            // A quarter unit is half a pixel at this scale, which moves the probe off the border
            // between two pixels.
            const bool drawn = closeTo (zbgui::probe (image, scale, at - juce::Point<float> (0.25f, 0.25f)), dot, 3);
            EXPECT_EQ (drawn, i + j >= 2) << i << ", " << j;
        }
    // The left half of the picture in pixels, untouched because the first column of dots is at 26
    // of 40 units.
    EXPECT_EQ (inkedPixels (image.getClippedImage ({ 0, 0, 40, 80 }), ground, 2), 0);
}

TEST (EditorLook, TheEditorMakesTheTypefacesInstallsTheLookAndReleasesThemWhenItGoes)
{
    zbgui::ProcessorHome home;
    // Starts from none held, so the five counted next must have been made by the editor.
    releaseEmbeddedTypefaces();
    auto editor = std::make_unique<ZembritEditor> (home.processor());
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 5);
    EXPECT_NE (dynamic_cast<BrastovelLookAndFeel*> (&editor->getLookAndFeel()), nullptr);
    // The children have no look set on them in this test; they must end up with the editor's,
    // directly or by inheritance.
    for (auto* child : editor->getChildren())
        EXPECT_NE (dynamic_cast<BrastovelLookAndFeel*> (&child->getLookAndFeel()), nullptr);

    // A SafePointer turns null when its component is deleted, so it can outlive the editor without
    // dangling.
    juce::Component::SafePointer<juce::Component> resizer;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            resizer = child;
    EXPECT_NE (resizer, nullptr) << "the window's corner resizer is drawn by the look and feel";

    editor.reset();
    // The processor in home still exists at this point, so the release must hang on the editor's
    // lifetime and not on the plug-in's.
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 0) << "released even with the processor still alive";
    // The typefaces are shared by the whole test program, so they are made again for whatever runs
    // after this.
    makeEmbeddedTypefaces();
}
