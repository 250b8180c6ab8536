/*
 * Draws the small shared pieces of the interface into a graphics context the caller supplies, and
 * carries edits back to the host's parameters. A recessed panel takes two steps: a path function
 * builds the outline, then paintRecessedPanel fills, shades and rims it. The easing step and
 * hoverAmount yield hover amounts that rows and list texts blend their colours by. A drag runs
 * begin, set, end over one parameter pointer owned by the caller, and real values are normalised
 * on their way to the host.
 */
#include "ui/look/DrawingFunctions.h"

#include "ui/look/Palette.h"

#include <cmath>

// Moves value by the fraction 1 - exp(-dt / tau) of the remaining gap, so the pace follows elapsed
// time and not the number of frames. With dt 0.0167 and a rise time of 0.07, one step covers about
// 21% of the gap.
bool smoothTowards (float& value, float target, float dt, float riseTime, float fallTime)
{
    if (value == target)
        return false;
    const float tau = target > value ? riseTime : fallTime;
    value += (target - value) * (1.0f - std::exp (-dt / tau));
    // The exponential alone would only creep closer; snapping inside 0.004 lets the equality test
    // above end the animation on the next call. The snapping step itself still returns true, so
    // the caller can show the final value.
    if (std::abs (value - target) < 0.004f)
        value = target;
    return true;
}

float hoverAmount (const juce::Component& c)
{
    // A stored property wins over the mouse, so a component can show an eased amount instead of
    // jumping between 0 and 1.
    if (const auto* hover = c.getProperties().getVarPointer ("hover"))
        return (float) *hover;
    return c.isMouseOver (true) ? 1.0f : 0.0f;
}

// Appends to path without clearing it, unlike makeNotchedPanelPath, so a lone panel needs an empty
// path passed in.
void makePanelPath (float cut, juce::Path& path, juce::Rectangle<float> rect)
{
    const float x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    if (cut <= 0.0f)
    {
        path.addRoundedRectangle (x, y, w, h, 6.0f);
        return;
    }

    // Rounded top corners, bottom corners cut by long curves c high and 1.6 c wide.
    const float r = x + w, b = y + h, c = juce::jmin (cut, h / 2.0f);
    // With h 40 and cut 30, c is held at 20: the bottom curves start at mid-height and reach 32 in
    // along the bottom edge.
    path.startNewSubPath (x + 6.0f, y);
    path.lineTo (r - 6.0f, y);
    path.quadraticTo (r, y, r, y + 6.0f);
    path.lineTo (r, b - c);
    path.quadraticTo (r, b, r - 1.6f * c, b);
    path.lineTo (x + 1.6f * c, b);
    path.quadraticTo (x, b, x, b - c);
    path.lineTo (x, y + 6.0f);
    path.quadraticTo (x, y, x + 6.0f, y);
    path.closeSubPath();
}

// The radius shrinks with the inset, so outlines of one panel at different insets keep parallel
// corners: an inset of 0.5 gives a radius of 8. The caller's own path is returned, which lets the
// call sit inside a drawing call.
juce::Path& makeNotchedPanelPath (juce::Path& path, float leftX, juce::Rectangle<float> rect,
                                  float bandBottom, float columnBottom, float inset)
{
    path.clear();
    const float r = 8.5f - inset, top = rect.getY() + inset;

    // Too little space left of rect for a column gives a plain box. With rect starting at 100, a
    // leftX of 94.5 or more lands here, and the box starts at 95 plus the inset; leftX and
    // columnBottom then play no further part.
    if (leftX >= rect.getX() - 5.5f)
    {
        path.addRoundedRectangle (rect.getX() - 5.0f + inset, top,
                                  rect.getRight() - (rect.getX() - 5.0f) - 2.0f * inset,
                                  bandBottom - rect.getY() - 2.0f * inset, r);
        return path;
    }

    // A band from leftX to the right edge, with a column under its left part down to
    // columnBottom; the inner corner where band and column meet stays square.
    const float left = leftX + inset, right = rect.getRight() - inset;
    const float bandB = bandBottom - inset, columnB = columnBottom - inset;
    // The inset cancels out of this test: a column needs to reach more than half a unit below the
    // band. Otherwise the left side closes at the band's own bottom.
    const bool hasColumn = bandB + 0.5f < columnB;
    const float bottomLeft = hasColumn ? columnB : bandB;

    path.startNewSubPath (left + r, top);
    path.lineTo (right - r, top);
    path.quadraticTo (right, top, right, top + r);
    path.lineTo (right, bandB - r);
    path.quadraticTo (right, bandB, right - r, bandB);
    if (hasColumn)
    {
        // The column fills the strip between leftX and rect's left edge. Its right side moves left
        // by the inset, which is inward for the column.
        path.lineTo (rect.getX() - inset, bandB);
        path.lineTo (rect.getX() - inset, columnB);
    }
    path.lineTo (left + r, bottomLeft);
    path.quadraticTo (left, bottomLeft, left, bottomLeft - r);
    path.lineTo (left, top + r);
    path.quadraticTo (left, top, left + r, top);
    path.closeSubPath();
    return path;
}

void paintRecessedPanel (juce::Graphics& g, const juce::Path& fillPath, const juce::Path& rimPath,
                         juce::Rectangle<float> area, const juce::Path* sandPath)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto black = juce::Colours::black;

    g.setColour (withAlphaByte (black, 117));
    g.fillPath (fillPath);

    {
        // The shadows are plain rectangles along the top and left, so they are clipped to the fill
        // to stay inside its curved corners. The saved state ends with this block; otherwise the
        // clip would also cut the outer half of a rim stroked along the fill's edge.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (fillPath);
        g.setGradientFill (juce::ColourGradient (withAlphaByte (black, 140), 0.0f, y,
                                                 withAlphaByte (black, 0), 0.0f, y + 10.0f, false));
        g.fillRect (x, y, w, 10.0f);
        g.setGradientFill (juce::ColourGradient (withAlphaByte (black, 56), x, 0.0f,
                                                 withAlphaByte (black, 0), x + 6.0f, 0.0f, false));
        g.fillRect (x, y, 6.0f, h);
    }

    // Dark at the top edge, weaker by 35% of the height and faintly white at the bottom, which
    // makes the panel look sunk under light from above.
    juce::ColourGradient rim (withAlphaByte (black, 191), 0.0f, y,
                              withAlphaByte (juce::Colours::white, 26), 0.0f, y + h, false);
    rim.addColour (0.35, withAlphaByte (black, 89));
    g.setGradientFill (rim);
    g.strokePath (rimPath, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (sandPath != nullptr)
    {
        g.setColour (dimSandColour());
        g.strokePath (*sandPath, juce::PathStrokeType (1.0f));
    }
}

void dimArea (juce::Graphics& g, juce::Rectangle<float> rect)
{
    g.setColour (withAlphaByte (juce::Colours::black, 140));
    g.fillRect (rect);
}

void drawPopupCard (juce::Graphics& g, juce::Rectangle<float> rect)
{
    g.setColour (cardColour());
    g.fillRoundedRectangle (rect, 6.0f);
    g.setColour (withAlphaByte (juce::Colours::white, 23));
    // Half a unit in on each side, a stroke one unit wide stays within the card, and the 5.5
    // radius follows the fill's 6. The limits stop a tiny card from giving a negative size.
    g.drawRoundedRectangle (rect.getX() + 0.5f, rect.getY() + 0.5f, juce::jmax (rect.getWidth() - 1.0f, 0.0f),
                            juce::jmax (rect.getHeight() - 1.0f, 0.0f), 5.5f, 1.0f);
}

void drawMenuRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& text,
                  float hover, bool ticked, bool enabled, float rightReserve)
{
    const float x = row.getX(), y = row.getY(), w = row.getWidth(), h = row.getHeight();

    if (hover > 0.0f && enabled)
    {
        g.setColour (withAlphaFraction (juce::Colours::white, 0.055f * hover));
        g.fillRoundedRectangle (x + 4.0f, y + 1.0f, juce::jmax (w - 8.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 5.0f);
    }
    if (ticked)
    {
        g.setColour (accentColour());
        g.fillEllipse (x + 12.0f, y + h / 2.0f - 2.0f, 4.0f, 4.0f);
    }

    const auto font = uiFont (12.0f);
    // Disabled outranks ticked for the text colour, while the tick dot above is drawn for a
    // disabled row too.
    if (! enabled)
        g.setColour (withAlphaByte (inkColour(), 102));
    else if (ticked)
        g.setColour (accentColour().interpolatedWith (lightAccentColour(), hover));
    else
        g.setColour (withAlphaByte (inkColour(), 219).interpolatedWith (juce::Colours::white, hover));

    // Text starts 22 in and stops 2 short of the reserve: with w 160 and a reserve of 20, tw is
    // 116 and the text ends at 138.
    const float tw = w - 24.0f - rightReserve;
    g.setFont (font);
    g.drawText (fitWithEllipsis (font, text, tw), juce::Rectangle<float> (x + 22.0f, y, tw, h),
                juce::Justification::centredLeft, false);
}

void drawRowDivider (juce::Graphics& g, float x1, float x2, float y)
{
    g.setColour (withAlphaByte (juce::Colours::white, 18));
    // Rounding y keeps the thin line on a whole coordinate, so it does not smear over two pixel
    // rows at normal scale.
    g.fillRect (x1, (float) juce::roundToInt (y), x2 - x1, 1.0f);
}

void drawCaption (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text,
                  juce::Justification justification)
{
    g.setFont (uiFont (9.0f));
    g.setColour (withAlphaByte (inkColour(), 140));
    g.drawText (text, rect, justification, false);
}

void drawListText (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text,
                   float hover, juce::Justification justification)
{
    g.setFont (uiFont (12.0f));
    // The same blend as an enabled, unticked menu row, so lists and menus match.
    g.setColour (withAlphaByte (inkColour(), 219).interpolatedWith (juce::Colours::white, hover));
    g.drawText (text, rect, justification, false);
}

namespace
{
// On a linear range of 0 to 10 in steps of 1, 4.4 snaps to 4 and gives 0.4, while 12.3 gives 1.
float normalisedFor (const juce::RangedAudioParameter& p, float value)
{
    // A value outside the range lands on its nearer end, whatever the range's own mapping does.
    const auto& range = p.getNormalisableRange();
    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (value)));
}
} // namespace

void beginParameterGesture (juce::RangedAudioParameter*& heldParameter,
                            juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    // Closing an earlier gesture first keeps begins and ends paired. It also leaves the pointer
    // null when the id is unknown, so later set and end calls do nothing.
    endParameterGesture (heldParameter);
    if (auto* p = tree.getParameter (id))
    {
        heldParameter = p;
        p->beginChangeGesture();
    }
}

void setGestureParameter (juce::RangedAudioParameter* heldParameter, float value)
{
    if (heldParameter != nullptr)
        heldParameter->setValueNotifyingHost (normalisedFor (*heldParameter, value));
}

void endParameterGesture (juce::RangedAudioParameter*& heldParameter)
{
    if (heldParameter != nullptr)
    {
        // Clearing the pointer afterwards makes a repeated call harmless.
        heldParameter->endChangeGesture();
        heldParameter = nullptr;
    }
}

// One complete gesture for a single change such as a click; it leaves any held pointer alone.
void setParameterWithGesture (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    if (auto* p = tree.getParameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (normalisedFor (*p, value));
        p->endChangeGesture();
    }
}

// Gives the real value, not the normalised one. Relaxed order is enough because the number is read
// alone, with no other data depending on it.
float readParameter (const juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    // The framework answers nullptr for an id it does not hold.
    if (const auto* raw = tree.getRawParameterValue (id))
        return raw->load (std::memory_order_relaxed);
    return 0.0f;
}

void drawPillSwitch (juce::Graphics& g, juce::Rectangle<float> pill, float knobSize, bool on, bool hot,
                     juce::Colour onColour)
{
    const float corner = pill.getHeight() * 0.5f;
    // The knob is centred in height and keeps 2 from its end: in a pill 26 wide at x 0, a knob of
    // 10 sits at 14 when on and at 2 when off.
    const float knobY = pill.getY() + (pill.getHeight() - knobSize) * 0.5f;
    if (on)
    {
        g.setColour (onColour.withAlpha (hot ? 1.0f : 0.9f));
        g.fillRoundedRectangle (pill, corner);
        g.setColour (juce::Colour (0xff151515));
        g.fillEllipse (pill.getRight() - 2.0f - knobSize, knobY, knobSize, knobSize);
        return;
    }
    g.setColour (juce::Colours::white.withAlpha (hot ? 0.1f : 0.06f));
    g.fillRoundedRectangle (pill, corner);
    g.setColour (juce::Colours::white.withAlpha (hot ? 0.34f : 0.22f));
    g.drawRoundedRectangle (pill.reduced (0.5f), corner, 1.0f);
    g.setColour (inkColour().withAlpha (hot ? 0.86f : 0.62f));
    g.fillEllipse (pill.getX() + 2.0f, knobY, knobSize, knobSize);
}
