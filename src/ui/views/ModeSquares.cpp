/*
 * Draws three stacked squares and turns clicks on them into changes of the selected slot's
 * playback flags. Moving the mouse only records the hovered square; wordFor() combines that with
 * the stored flag to pick the word, and drawSquare() picks the icon from that word, so text and
 * icon cannot disagree. A click either flips a parameter or hands the change to a callback. Slice
 * mode outranks chromatic playing, both when drawing and when clicking.
 */
#include "ui/views/ModeSquares.h"

#include "core/ZembritProcessor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

namespace
{
juce::Colour baseInk() { return sandColour().interpolatedWith (inkColour(), 0.35f); }
juce::Colour lineColour() { return baseInk().withAlpha ((juce::uint8) 56); }
juce::Colour dimInk() { return inkColour().withAlpha ((juce::uint8) 56); }
// At g = 0 the ink is 60% opaque; at g = 1 it is fully opaque and 45% of the way to the bright
// ink.
juce::Colour normalInk (float g)
{
    return baseInk().interpolatedWith (brightInkColour(), g * 0.45f).withAlpha (0.6f + 0.4f * g);
}

juce::PathStrokeType thinStroke() { return juce::PathStrokeType (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); }
} // namespace

ModeSquares::ModeSquares() = default;

// The limits 39, 77 and 116 are the lower edges in squareBounds(), so change both together. A y
// exactly on an edge belongs to the square below.
int ModeSquares::squareAt (float y)
{
    if (y < 39.0f) return 0;
    if (y < 77.0f) return 1;
    if (y < 116.0f) return 2;
    return -1;
}

juce::Rectangle<float> ModeSquares::squareBounds (int square)
{
    switch (square)
    {
        case 0: return { 0.0f, 0.0f, 39.0f, 39.0f };
        case 1: return { 0.0f, 39.0f, 39.0f, 38.0f };
        default: return { 0.0f, 77.0f, 39.0f, 39.0f };
    }
}

int ModeSquares::track() const
{
    if (processor == nullptr)
        return 0;
    // The parameter holds a number that is rounded and limited to 0..7, so the digit appended to
    // the parameter ids stays in that range.
    return juce::jlimit (0, 7, juce::roundToInt (readParameter (processor->parameterTree, "instrumentType")));
}

bool ModeSquares::isSlotFlagOn (const juce::String& baseId) const
{
    if (processor == nullptr)
        return false;
    return readParameter (processor->parameterTree, baseId + juce::String (track())) > 0.5f;
}

void ModeSquares::toggleSlotFlag (const juce::String& fullId)
{
    if (processor == nullptr)
        return;
    auto& tree = processor->parameterTree;
    setParameterWithGesture (tree, fullId, readParameter (tree, fullId) > 0.5f ? 0.0f : 1.0f);
}

bool ModeSquares::chromaticLit() const
{
    // The callback is asked only when slice mode is off; with no callback set the square stays
    // unlit.
    return ! isSlotFlagOn ("sliceMode") && isChromatic && isChromatic();
}

juce::String ModeSquares::wordFor (int square) const
{
    // A preview flips the word through the != below. With gate on, hovering gives true != true, so
    // "1-SHOT" shows. After the click gate is off and the preview ends, so the word stays "1-SHOT"
    // instead of flipping back under the mouse.
    const bool preview = hoveredSquare == square && pressedSquare != square;
    if (square == 0)
        return (isSlotFlagOn ("gate") != preview) ? "GATE" : "1-SHOT";
    if (square == 1)
    {
        if (fmSound())
            return "LOOP";
        return (isSlotFlagOn ("sliceMode") != preview) ? "SLICE" : "LOOP";
    }
    return "CHROM";
}

void ModeSquares::mouseMove (const juce::MouseEvent& e)
{
    const int s = squareAt (e.position.y);
    if (s == hoveredSquare)
        return;
    hoveredSquare = s;
    // Moving to another square ends the press, so the preview works again when the mouse returns.
    if (pressedSquare != s)
        pressedSquare = -1;
    repaint();
}

void ModeSquares::mouseExit (const juce::MouseEvent&)
{
    if (hoveredSquare < 0)
        return;
    hoveredSquare = pressedSquare = -1;
    repaint();
}

void ModeSquares::mouseDown (const juce::MouseEvent& e)
{
    const int s = squareAt (e.position.y);
    if (processor == nullptr || s < 0)
        return;
    pressedSquare = s;
    const auto slot = juce::String (track());
    if (s == 0)
        toggleSlotFlag ("gate" + slot);
    else if (s == 1)
    {
        if (fmSound())
            return;
        // With this callback set, the parameter is not flipped here: the callback gets the wanted
        // state, and onChange is not fired from this path.
        if (onSliceToggle)
        {
            onSliceToggle (! isSlotFlagOn ("sliceMode"));
            return;
        }
        toggleSlotFlag ("sliceMode" + slot);
    }
    else if (! isSlotFlagOn ("sliceMode") && onChromaticToggle)
        onChromaticToggle();
    repaint();
    if (onChange) onChange();
}

void ModeSquares::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    for (int s = 0; s < 3; ++s)
        drawSquare (g, s, squareBounds (s), glow[s]);
    // Below the squares the frame goes on: the vertical line starts at y = 113, where the third
    // square's own edge stops (77 + 36), and ends 3 units above the component's bottom.
    if (getHeight() > 116.5f)
    {
        g.setColour (lineColour());
        g.fillRect (3.0f, 115.0f, 35.0f, 1.0f);
        g.fillRect (38.0f, 113.0f, 1.0f, (float) getHeight() - 116.0f);
    }
}

void ModeSquares::drawSquare (juce::Graphics& g, int square, juce::Rectangle<float> area, float squareGlow) const
{
    // Restores the origin on return, so the shift for one square does not add to the next.
    juce::Graphics::ScopedSaveState save (g);
    g.addTransform (juce::AffineTransform::translation (area.getX(), area.getY()));
    const float w = area.getWidth(), h = area.getHeight();

    g.setColour (lineColour());
    // The right edge is shortened by 3 units at the top of the first square and at the bottom of
    // the last.
    const float top = square == 0 ? 3.0f : 0.0f;
    const float bottom = square == 2 ? h - 3.0f : h;
    g.fillRect (w - 1.0f, top, 1.0f, bottom - top);
    if (square < 2)
        g.fillRect (3.0f, h - 1.0f, w - 4.0f, 1.0f);

    const auto word = wordFor (square);
    auto ink = normalInk (squareGlow);
    bool bold = false;
    if (square == 1 && fmSound())
        ink = dimInk();
    if (square == 2)
    {
        if (chromaticLit())
        {
            // The lit area has one rounded corner, at the bottom left. The radius is at most 5.5,
            // and control points at 0.45 of it come close to a quarter circle.
            const float rx = juce::jmin ((w - 4.0f) / 2.0f, 5.5f), ry = juce::jmin ((h - 3.0f) / 2.0f, 5.5f);
            juce::Path lit;
            lit.startNewSubPath (3.0f, 0.0f);
            lit.lineTo (w - 1.0f, 0.0f);
            lit.lineTo (w - 1.0f, h - 3.0f);
            lit.lineTo (rx + 3.0f, h - 3.0f);
            lit.cubicTo (0.45f * rx + 3.0f, h - 3.0f, 3.0f, h - 3.0f - 0.45f * ry, 3.0f, h - 3.0f - ry);
            lit.closeSubPath();
            g.setColour (baseInk());
            g.fillPath (lit);
            // Dark ink, because the word and icon now stand on the light fill.
            ink = juce::Colour (0xff0e0e0e);
            bold = true;
        }
        else if (isSlotFlagOn ("sliceMode"))
            ink = dimInk();
    }

    g.setColour (ink);
    // The icon is centred 5 units above the middle to leave the lower part to the word.
    const float cx = w / 2.0f, cy = h / 2.0f - 5.0f;
    if (word == "GATE")
    {
        juce::Path p;
        p.startNewSubPath (cx - 6.0f, cy + 4.2f);
        p.lineTo (cx - 3.6f, cy + 4.2f);
        p.lineTo (cx - 3.6f, cy - 4.2f);
        p.lineTo (cx + 3.6f, cy - 4.2f);
        p.lineTo (cx + 3.6f, cy + 4.2f);
        p.lineTo (cx + 6.0f, cy + 4.2f);
        g.strokePath (p, thinStroke());
    }
    else if (word == "1-SHOT")
    {
        juce::Path p;
        p.startNewSubPath (cx - 6.0f, cy + 4.2f);
        p.lineTo (cx - 4.2f, cy - 4.2f);
        p.quadraticTo (cx - 2.4f, cy + 3.0f, cx + 6.0f, cy + 4.2f);
        g.strokePath (p, thinStroke());
    }
    else if (word == "SLICE")
    {
        for (float x : { cx - 4.1f, cx - 0.5f, cx + 3.1f })
            g.fillRect (x, cy - 4.5f, 1.0f, 9.0f);
    }
    else if (word == "LOOP")
    {
        const float pi = juce::MathConstants<float>::pi;
        juce::Path arc;
        // JUCE measures these angles clockwise from the top, so the arc runs from 36 to 324
        // degrees and leaves a 72 degree gap at the top.
        arc.addCentredArc (cx, cy, 4.8f, 4.8f, 0.0f, pi / 5.0f, 9.0f * pi / 5.0f, true);
        g.strokePath (arc, thinStroke());
        // The arrow tip sits at the arc's 36 degree end; the cosine is subtracted because y grows
        // downwards.
        const float ax = cx + 4.8f * std::sin (pi / 5.0f), ay = cy - 4.8f * std::cos (pi / 5.0f);
        juce::Path tip;
        tip.startNewSubPath (ax - 2.6f, ay - 2.2f);
        tip.lineTo (ax, ay);
        tip.lineTo (ax - 2.8f, ay + 1.6f);
        g.strokePath (tip, thinStroke());
    }
    else
    {
        g.drawRect (juce::Rectangle<float> (cx - 6.0f, cy - 4.5f, 12.0f, 9.0f), 1.1f);
        // Each key is a wide upper bar with a thin line below it; 5.22 + 3.78 fills the 9 unit
        // height of the frame.
        for (float kx : { cx - 2.0f, cx + 2.0f })
        {
            g.fillRect (kx - 1.2f, cy - 4.5f, 2.4f, 5.22f);
            g.fillRect (kx - 0.4f, cy + 0.72f, 0.8f, 3.78f);
        }
    }

    g.setFont (bold ? uiFontBold (8.5f) : uiFont (8.5f));
    g.drawText (word, juce::Rectangle<float> (0.0f, h / 2.0f + 3.0f, w, 11.0f), juce::Justification::centred, false);
}
