/*
 * Paints a nine-segment level meter at a range of levels and compares every segment's pixel with
 * the colour it should have, lit or unlit. The levels sit on and just beside the steps between
 * segments, and litSegments is checked against the same numbers as the picture. A second test
 * times the painting.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "ui/look/LevelMeter.h"
#include "ui/look/Palette.h"

TEST (LevelMeter, LitSegmentsAndTheirColours)
{
    zbgui::EditorStandIn editor;
    LevelMeter meter;
    editor.hold (meter, { 100, 14, 48, 4 });
    bool self = true, children = true;
    meter.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children); // clicks reach what lies below

    const float scale = zbgui::defaultScale;
    // Eight gaps of 1.5 take 12 of the 48 units, which leaves 4 for each of the nine segments.
    const float sw = (48.0f - 12.0f) / 9.0f;
    const juce::Colour lit[] = { accentColour(), accentColour(), accentColour(), amberColour(), amberColour(),
                                 amberColour(), amberColour(), alertColour(), alertColour() };
    struct Case { float level; int segments; };
    // A segment lights once its whole ninth is reached: 0.34 x 9 = 3.06 gives 3, and 1/9 gives 1,
    // while the float just below 1/9 still gives 0.
    const Case cases[] = { { 0.0f, 0 }, { std::nextafter (1.0f / 9.0f, 0.0f), 0 }, { 1.0f / 9.0f, 1 }, { 0.34f, 3 },
                           { 0.5f, 4 }, { 7.0f / 9.0f, 7 }, { 0.99f, 8 }, { 1.0f, 9 } };
    for (auto c : cases)
    {
        SCOPED_TRACE (c.level);
        meter.level = c.level;
        EXPECT_EQ (LevelMeter::litSegments (c.level), c.segments);
        juce::Image image (juce::Image::ARGB, 64, 6, true);
        {
            // The inner block ends the Graphics before the pixels are read.
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            g.addTransform (juce::AffineTransform::scale (scale));
            meter.paintEntireComponent (g, true);
        }
        for (int i = 0; i < 9; ++i)
        {
            // Segments start every sw + 1.5 = 5.5 units, so the second one is probed at 5.5 + 2 =
            // 7.5.
            const juce::Point<float> centre ((float) i * (sw + 1.5f) + sw / 2.0f, 2.0f);
            const auto expected = i < c.segments ? juce::Colours::black.overlaidWith (withAlphaByte (lit[i], 0xbf))
                                                 : juce::Colours::black.overlaidWith (withAlphaByte (juce::Colours::white, 15));
            EXPECT_TRUE (zbgui::pixelNear (image, scale, centre, expected, 6, "level-meter")) << "segment " << i;
        }
        // The gaps between segments stay clear.
        EXPECT_TRUE (zbgui::pixelNear (image, scale, { sw + 0.75f, 2.0f }, juce::Colours::black, 40, "level-meter-gap"));
    }
}

TEST (LevelMeter, PaintBudget)
{
    LevelMeter meter;
    meter.setSize (48, 4);
    meter.level = 0.8f;
    const double ms = zbgui::medianPaintMs (meter, zbgui::largestScale, 41);
    std::cout << "[ figure ] level meter paint at 5/3: " << ms << " ms\n";
    // 48 x 4 of 600 x 520 is 0.06 % of the window: a share of 6 us.
    if (zbgui::paintTimesAreMeaningful()) // with room for a busy machine
        EXPECT_LT (ms, 0.05 * 3.0);
}
