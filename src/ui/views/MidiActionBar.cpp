/*
 * Draws five icon zones and turns presses on them into callbacks, keeping gesture state but no
 * pattern data. mouseDown selects one gesture, mouseDrag feeds it, and mouseUp finishes it and
 * clears its flag; the branches test those flags in the same order. Two states outlive a press,
 * pan mode and the armed clear question, and a press elsewhere ends either. The fill state is set
 * from outside through setFillOn. Hover glow and labels advance only while tick is called.
 */
#include "ui/views/MidiActionBar.h"

#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
const juce::Colour red (0xffdd4444);

// Zone tests and drag distances use whole pixels, so fractional pointer positions do not affect
// them.
juce::Point<float> integerPosition (const juce::MouseEvent& e) { return e.position.toInt().toFloat(); }

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

MidiActionBar::MidiActionBar()
{
    setInterceptsMouseClicks (true, false);
}

float MidiActionBar::zoneCentre (int zone)
{
    // Indexed by zone number, not by position from left to right: the first entry is the rightmost
    // icon.
    static const float centres[] = { 558.0f, 334.0f, 387.75f, 439.0f, 497.25f };
    return centres[juce::jlimit (0, 4, zone)];
}

juce::Rectangle<float> MidiActionBar::zoneBounds (int zone)
{
    return { zoneCentre (zone) - 25.0f, 14.0f, 50.0f, 50.0f };
}

int MidiActionBar::zoneAt (juce::Point<float> p)
{
    for (int z = 0; z < 5; ++z)
    {
        // The same 50-unit square as zoneBounds, with half-open edges; change both together. The
        // closest centres are 51.25 apart, so zones never overlap, and the narrow gaps between
        // them count as a miss.
        const float c = zoneCentre (z);
        if (c - 25.0f <= p.x && p.x < c + 25.0f && 14.0f <= p.y && p.y < 64.0f)
            return z;
    }
    return -1;
}

juce::Colour MidiActionBar::iconColour (float glow, bool active, juce::Colour activeColour)
{
    if (active)
        return activeColour;
    // At rest an icon is ink mixed 40% towards sand at about 0.38 alpha; a glow of 1 brings it to
    // plain ink. An active icon skips the glow.
    const auto idle = inkColour().interpolatedWith (sandColour(), 0.4f).withAlpha (97.0f / 255.0f);
    return idle.interpolatedWith (inkColour(), glow);
}

juce::Path MidiActionBar::roundedTrianglePath (juce::Rectangle<float> rect)
{
    // For a 50-unit zone s is 30, so the triangle spans 15 units either side of the centre, and
    // each corner is cut back 5.4 units along its edges.
    const float s = 0.6f * juce::jmin (rect.getWidth(), rect.getHeight());
    const auto c = rect.getCentre();
    const juce::Point<float> corners[] = { { c.x, c.y - s * 0.5f }, { c.x + s * 0.5f, c.y + s * 0.5f }, { c.x - s * 0.5f, c.y + s * 0.5f } };
    const float r = 0.18f * s;
    auto toward = [r] (juce::Point<float> from, juce::Point<float> to) {
        const auto d = to - from;
        const float len = d.getDistanceFromOrigin();
        return len > 0.0f ? from + d * (r / len) : from;
    };
    juce::Path p;
    // Start on the edge from the top corner toward the bottom-left one, then round each corner.
    p.startNewSubPath (toward (corners[0], corners[2]));
    // Each pass bends around one corner, with the corner itself as control point, then runs
    // straight to where the next bend begins. The third pass ends on the starting point, so
    // closing the path adds no visible edge.
    for (int i = 0; i < 3; ++i)
    {
        const auto corner = corners[i];
        const auto next = corners[(i + 1) % 3];
        const auto afterCorner = toward (corner, next);
        p.quadraticTo (corner, afterCorner);
        p.lineTo (toward (next, corner));
    }
    p.closeSubPath();
    return p;
}

const juce::String& MidiActionBar::clearQuestion()
{
    // Static because a reference is returned.
    static const juce::String question ("CLEAR THIS TRACK'S STEPS AND AUTOMATION?");
    return question;
}

juce::String MidiActionBar::zoneLabel (int zone, bool panOn)
{
    switch (zone)
    {
        case clearZone:          return "CLEAR PATTERN";
        case fillZone:           return "TOGGLE FILL";
        case velocityRandomZone: return "RANDOMIZE VELOCITY";
        case velocityShapeZone:  return "SCALE VELOCITY";
        case panZone:            return panOn ? "RANDOMIZE PAN" : "PAN";
        default:                 return {};
    }
}

// The armed question outranks any label. Labels are hidden during the three slider drags, where
// the icon itself shows the value, and over fill while it is on.
juce::String MidiActionBar::currentText() const
{
    if (clearArmed)
        return clearQuestion();
    if (labelZone >= 0 && labelAlpha > 0.0f && ! velocityRandomDrag && ! shapeDrag && ! panDragged
        && ! (labelZone == fillZone && fillOn))
        return zoneLabel (labelZone, panToggle);
    return {};
}

juce::Rectangle<float> MidiActionBar::textBounds (const juce::String& text, int zone)
{
    const float w = std::ceil (textWidth (uiFont (12.0f), text)) + 2.0f;
    // Text is centred over its zone, but its right edge stops at 584. Over the centre at 558, a
    // 200-unit text would start at 458 and is moved to 384.
    const float x = juce::jmin ((float) juce::roundToInt (zoneCentre (zone) - w * 0.5f), 584.0f - w);
    return { x, 0.0f, w, 14.0f };
}

void MidiActionBar::setFillOn (bool on)
{
    if (fillOn == on)
        return;
    fillOn = on;
    repaint();
}

// Leaves pan mode and reports it once; a second call does nothing. Clearing panPress also cuts off
// a running pan drag, so later drag and release events no longer send a spread.
void MidiActionBar::releasePanToggle()
{
    if (! (panToggle || panDragged))
        return;
    panToggle = false;
    panPress = false;
    panDragged = false;
    if (onPanModeToggle) onPanModeToggle (false);
    repaint();
}

bool MidiActionBar::tick (float dt)
{
    bool moved = false;
    // The compound assignment does not short-circuit, so each zone's glow advances even after an
    // earlier one has moved.
    for (int z = 0; z < 5; ++z)
        moved |= smoothTowards (zoneGlow[z], z == hoveredZone ? 1.0f : 0.0f, dt, 0.07f, 0.15f);
    float target = 0.0f;
    if (hoveredZone >= 0)
    {
        // Going straight from one zone to another can leave the label alpha at its target, so the
        // change of text has to request the repaint itself.
        if (labelZone != hoveredZone)
            moved = true;
        // Not reset when the pointer leaves, so the old label keeps its text while it fades out.
        labelZone = hoveredZone;
        target = 1.0f;
    }
    moved |= smoothTowards (labelAlpha, target, dt, 0.07f, 0.05f);
    if (moved)
        repaint();
    return moved;
}

void MidiActionBar::hoverAt (const juce::MouseEvent& e)
{
    const int z = zoneAt (integerPosition (e));
    if (z == hoveredZone)
        return;
    hoveredZone = z;
    repaint();
}

void MidiActionBar::mouseMove (const juce::MouseEvent& e) { hoverAt (e); }
void MidiActionBar::mouseEnter (const juce::MouseEvent& e) { hoverAt (e); }

void MidiActionBar::mouseExit (const juce::MouseEvent&)
{
    if (hoveredZone == -1)
        return;
    hoveredZone = -1;
    repaint();
}

void MidiActionBar::mouseDown (const juce::MouseEvent& e)
{
    const auto p = integerPosition (e);
    const int z = zoneAt (p);
    // A press anywhere but on clear, including outside the zones, withdraws the question.
    if (z != clearZone && clearArmed)
    {
        clearArmed = false;
        repaint();
    }
    // This runs before the new gesture starts, so its start callback comes after pan mode has been
    // reported off.
    if (z != panZone && (panToggle || panDragged))
        releasePanToggle();

    switch (z)
    {
        case -1:
            if (onDismiss) onDismiss();
            return;
        case velocityRandomZone:
            velocityRandomDrag = true;
            // The amount is kept between gestures, and a new drag continues from it. Shape and pan
            // start from zero at each press.
            amountAtPress = velocityRandomAmount;
            velocityPressY = p.y;
            if (onVelocityRandomStart) onVelocityRandomStart();
            repaint();
            return;
        case velocityShapeZone:
            shapeDrag = true;
            shapePressY = p.y;
            shapePressX = p.x;
            shapeLevel = shapeRamp = 0.0f;
            if (onVelocityShapeStart) onVelocityShapeStart();
            repaint();
            return;
        case panZone:
            // It is still open whether this is a click, which toggles pan mode, or a drag, which
            // sets the spread; movement in mouseDrag decides.
            panPress = true;
            panDragged = false;
            panAmount = 0.0f;
            panPressY = p.y;
            if (onPanRandomStart) onPanRandomStart();
            repaint();
            return;
        default:
            // Clear and fill act on release, so a press can still be cancelled by moving away.
            pressedZone = z;
            pressMoved = false;
            return;
    }
}

void MidiActionBar::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = integerPosition (e);
    if (velocityRandomDrag)
    {
        // 80 units cover the full range: starting at 0.2, 40 units up give 0.7.
        velocityRandomAmount = juce::jlimit (0.0f, 1.0f, amountAtPress - (p.y - velocityPressY) / 80.0f);
        if (onVelocityRandom) onVelocityRandom (velocityRandomAmount);
        repaint();
    }
    else if (shapeDrag)
    {
        shapeLevel = juce::jlimit (-1.0f, 1.0f, -(p.y - shapePressY) / 80.0f);
        const float dx = p.x - shapePressX;
        const float sign = dx > 0.0f ? 1.0f : (dx < 0.0f ? -1.0f : 0.0f);
        // The first 6 units sideways are ignored so that a vertical drag does not tilt the ramp by
        // accident. At 46 units right the ramp is (46 - 6) / 80 = 0.5.
        shapeRamp = juce::jlimit (-1.0f, 1.0f, sign * juce::jmax (std::abs (dx) - 6.0f, 0.0f) / 80.0f);
        if (onVelocityShape) onVelocityShape (shapeLevel, shapeRamp);
        repaint();
    }
    else if (panPress)
    {
        const float dy = p.y - panPressY;
        // Once past 4 units the press remains a drag, even if the pointer returns to its start.
        if (std::abs (dy) > 4.0f)
            panDragged = true;
        if (panDragged)
        {
            // Pan mode is reported on before the first spread value is sent.
            if (! panToggle)
            {
                panToggle = true;
                if (onPanModeToggle) onPanModeToggle (true);
            }
            // The threshold is not subtracted, so the first value at 5 units up is 0.0625. Below
            // the press point the spread stays 0.
            panAmount = juce::jlimit (0.0f, 1.0f, -dy / 80.0f);
            if (onPanSpread) onPanSpread (panAmount);
            repaint();
        }
    }
    else if (pressedZone >= 0)
    {
        // Only vertical travel cancels the click, and moving back does not restore it.
        if (std::abs (p.y - (float) juce::roundToInt (e.mouseDownPosition.y)) > 4.0f)
            pressMoved = true;
    }
}

void MidiActionBar::mouseUp (const juce::MouseEvent&)
{
    if (velocityRandomDrag)
    {
        velocityRandomDrag = false;
        // The last value is sent again on release, so a click without any movement applies the
        // kept amount.
        if (onVelocityRandom) onVelocityRandom (velocityRandomAmount);
    }
    else if (shapeDrag)
    {
        shapeDrag = false;
        // The final values must go out before the reset to neutral.
        if (onVelocityShape) onVelocityShape (shapeLevel, shapeRamp);
        shapeLevel = shapeRamp = 0.0f;
    }
    else if (panPress)
    {
        // A click flips pan mode, while a finished drag leaves it on, ready for another.
        if (! panDragged)
        {
            panToggle = ! panToggle;
            if (onPanModeToggle) onPanModeToggle (panToggle);
        }
        else
        {
            if (onPanSpread) onPanSpread (panAmount);
            panAmount = 0.0f;
        }
        panPress = panDragged = false;
    }
    else if (pressedZone >= 0)
    {
        if (! pressMoved)
        {
            if (pressedZone == clearZone)
            {
                // The first click arms and the second clears. The flag drops before the callback,
                // so another clear again needs two clicks.
                if (! clearArmed)
                    clearArmed = true;
                else
                {
                    clearArmed = false;
                    if (onClearTrack) onClearTrack();
                }
            }
            else if (pressedZone == fillZone)
            {
                // The icon does not light here; that waits for setFillOn.
                if (onFillToggle) onFillToggle();
            }
        }
        pressedZone = -1;
        pressMoved = false;
    }
    repaint();
}

void MidiActionBar::paint (juce::Graphics& g)
{
    const float cy = 39.0f;

    { // Clear: a counter-clockwise arrow in a 24-unit icon box.
        // The icon's drawn part runs from 3 to 21 in its box, so this scale makes those 18 units
        // 31 wide.
        const float c = zoneCentre (clearZone), k = 31.0f / 18.0f;
        const float ox = c - 12.0f * k, oy = cy - 12.0f * k;
        auto at = [&] (float x, float y) { return juce::Point<float> (ox + x * k, oy + y * k); };
        juce::Path p;
        p.startNewSubPath (at (3, 3));
        p.lineTo (at (3, 8));
        p.lineTo (at (8, 8));
        // The angle is measured clockwise from twelve o'clock, about -47 degrees. The line from
        // the arrow tip ends exactly where the arc begins, so the two join without a kink in
        // position.
        const float theta0 = std::atan2 (-6.74f, 6.26f);
        p.startNewSubPath (at (3, 8));
        p.lineTo (at (12.0f + 9.0f * std::sin (theta0), 12.0f - 9.0f * std::cos (theta0)));
        p.addCentredArc (ox + 12.0f * k, oy + 12.0f * k, 9.0f * k, 9.0f * k, 0.0f, theta0,
                         juce::MathConstants<float>::pi * 1.5f, false);
        g.setColour (iconColour (zoneGlow[clearZone], pressedZone == clearZone || clearArmed, red));
        g.strokePath (p, roundStroke (1.6f));
    }

    { // Fill: four vertical strokes on whole physical pixels.
        const float c = zoneCentre (fillZone);
        g.setColour (fillOn ? amberColour().brighter (0.15f * zoneGlow[fillZone])
                            : iconColour (zoneGlow[fillZone], pressedZone == fillZone, brightInkColour()));
        // The lower limit of 1 also keeps the division below from meeting zero.
        const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        // The inset of 0.96 is half the stroke width, which keeps the outer edges of the strokes
        // within 15.5 of the centre before snapping.
        const float x0 = c - 15.5f + 0.96f, x1 = c + 15.5f - 0.96f;
        juce::Path p;
        for (int i = 0; i < 4; ++i)
        {
            // Rounding in physical pixels keeps the four strokes equally sharp, at the cost of
            // slightly uneven gaps around the exact 9.69 units.
            const float x = std::round ((x0 + (float) i * (x1 - x0) / 3.0f) * scale) / scale;
            p.startNewSubPath (x, cy - 15.5f + 0.96f);
            p.lineTo (x, cy + 15.5f - 0.96f);
        }
        g.strokePath (p, roundStroke (1.92f));
    }

    { // Random velocity: a slider while lit, else a die.
        const float c = zoneCentre (velocityRandomZone);
        const float glow = zoneGlow[velocityRandomZone];
        if (velocityRandomDrag || hoveredZone == velocityRandomZone)
        {
            g.setColour (inkColour().withAlpha (46.0f / 255.0f));
            g.fillRoundedRectangle (c - 3.5f, 25.0f, 7.0f, 30.0f, 3.0f);
            // The bar grows upwards from 53: an amount of 0.5 is 14 high and starts at 39.
            const float h = velocityRandomAmount * 28.0f;
            g.setColour (inkColour());
            g.fillRoundedRectangle (c - 3.5f, 53.0f - h, 7.0f, h, 3.0f);
        }
        else
        {
            g.setColour (iconColour (glow, false, {}));
            g.drawRoundedRectangle (c - 15.5f, 23.5f, 31.0f, 31.0f, 5.58f, 1.6f);
            const float d = 6.2f;
            for (auto pt : { juce::Point<float> (c - 7.44f, 31.56f), { c + 7.44f, 31.56f }, { c, 39.0f },
                             { c - 7.44f, 46.44f }, { c + 7.44f, 46.44f } })
                g.fillEllipse (pt.x - d * 0.5f, pt.y - d * 0.5f, d, d);
        }
    }

    { // Shape: a triangle filled to the level, its top tilted by the ramp.
        const float c = zoneCentre (velocityShapeZone);
        const auto tri = roundedTrianglePath (zoneBounds (velocityShapeZone));
        if (shapeDrag || hoveredZone == velocityShapeZone)
        {
            g.setColour (inkColour());
            g.strokePath (tri, roundStroke (1.6f));
            // A neutral level fills 0.3 of the height, leaving room to show both directions: 1
            // fills it and -1 empties it.
            const float k = shapeLevel >= 0.0f ? 0.3f + 0.7f * shapeLevel : 0.3f * (shapeLevel + 1.0f);
            // The ramp lowers one side and never raises the other: 0.5 halves the left edge, -0.5
            // the right.
            const float lf = shapeRamp > 0.0f ? 1.0f - shapeRamp : 1.0f;
            const float rf = shapeRamp < 0.0f ? 1.0f + shapeRamp : 1.0f;
            juce::Path fill;
            // The base lies at 56, below the triangle's bottom at 54, so an empty fill falls
            // wholly outside the clip.
            fill.startNewSubPath (c - 17.0f, 56.0f);
            fill.lineTo (c - 17.0f, 54.0f - lf * k * 30.0f);
            fill.lineTo (c + 17.0f, 54.0f - rf * k * 30.0f);
            fill.lineTo (c + 17.0f, 56.0f);
            fill.closeSubPath();
            // Restores the clip at the end of this block; otherwise the pan icon and the text
            // would be cut to the triangle.
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (tri);
            g.fillPath (fill);
        }
        else
        {
            g.setColour (iconColour (zoneGlow[velocityShapeZone], false, {}));
            g.strokePath (tri, roundStroke (1.6f));
        }
    }

    { // Pan: two overlapping circles, or the spread slider while pan editing runs.
        const float c = zoneCentre (panZone);
        if (! panToggle && ! panDragged)
        {
            g.setColour (iconColour (zoneGlow[panZone], false, {}));
            juce::Path p;
            p.addEllipse (c - 7.5f - 15.0f, cy - 15.0f, 30.0f, 30.0f);
            p.addEllipse (c + 7.5f - 15.0f, cy - 15.0f, 30.0f, 30.0f);
            g.strokePath (p, roundStroke (1.6f));
        }
        else
        {
            g.setColour (inkColour().withAlpha (140.0f / 255.0f));
            g.fillRoundedRectangle (c - 3.5f, 25.0f, 7.0f, 30.0f, 3.0f);
            const float h = panAmount * 28.0f;
            // The bar is brighter during the drag and falls back to zero height on release, while
            // the track stays as the sign of pan mode.
            g.setColour (panDragged ? juce::Colour (0xffecdcb9) : sandColour());
            g.fillRoundedRectangle (c - 3.5f, 53.0f - h, 7.0f, h, 3.0f);
        }
    }

    const auto text = currentText();
    if (text.isNotEmpty())
    {
        g.setFont (uiFont (12.0f));
        // The question is drawn at full strength over the clear zone wherever the pointer is,
        // while labels follow the fading alpha.
        g.setColour (clearArmed ? red : inkColour().withAlpha (0.86f * labelAlpha));
        g.drawText (text, textBounds (text, clearArmed ? clearZone : labelZone), juce::Justification::centred, false);
    }
}
