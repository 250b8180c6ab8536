#pragma once

// Small fixtures for the look tests: a component that paints what a test hands it over a plain
// ground, and the angles of the knobs' fixed range.

#include "gui/support/GuiHarness.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <functional>

namespace zblook
{
/** The probes' scale: twice the design units, so thin strokes cover whole pixels. */
inline constexpr float scale = 2.0f;
inline const juce::Colour ground { 0xff303030 };

/** Paints a plain ground, then whatever the test draws. */
struct PaintBox : juce::Component
{
    PaintBox (int w, int h, std::function<void (juce::Graphics&)> draw)
        : drawing (std::move (draw))
    {
        setSize (w, h);
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (ground);
        if (drawing)
            drawing (g);
    }
    std::function<void (juce::Graphics&)> drawing;
};

inline juce::Image paintAt2x (int w, int h, std::function<void (juce::Graphics&)> draw)
{
    PaintBox box (w, h, std::move (draw));
    return zbgui::snapshot (box, scale);
}

/** A point at angle a (0 at twelve o'clock, clockwise) and radius r around (cx, cy). */
inline juce::Point<float> atAngle (float cx, float cy, float r, float a)
{
    return { cx + r * std::sin (a), cy - r * std::cos (a) };
}

inline constexpr float rangeStart = 3.7699115f;
inline constexpr float rangeEnd = 8.796459f;

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** Whether two colours are within tolerance in every channel (for probes expected either way). */
inline bool closeTo (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

/** How many pixels differ from the ground by more than tolerance in some channel. */
inline int inkedPixels (const juce::Image& image, juce::Colour background = ground, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const int d = juce::jmax (std::abs ((int) c.getRed() - (int) background.getRed()),
                                      std::abs ((int) c.getGreen() - (int) background.getGreen()),
                                      std::abs ((int) c.getBlue() - (int) background.getBlue()),
                                      std::abs ((int) c.getAlpha() - (int) background.getAlpha()));
            n += d > tolerance ? 1 : 0;
        }
    return n;
}

/** Every GUI test starts with the embedded typefaces made; a processor that goes releases them. */
struct WithTypefaces : ::testing::Test
{
    void SetUp() override { makeEmbeddedTypefaces(); }
};
} // namespace zblook
