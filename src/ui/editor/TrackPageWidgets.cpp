/*
 * Draws the track-page and effects-header widgets and turns mouse events into state changes and
 * callbacks. Some widgets act on the press, while the name tabs and the word button wait for a
 * release inside their bounds. Hover comes from two places: the eased property read through
 * hoverLevel, or the live mouse state, which needs a repaint on enter and exit. The trigger pad
 * alone has a timer, which both notices a lost release and fades its lamp, and its release() is
 * the single way out of the pressed state.
 */
#include "ui/editor/TrackPageWidgets.h"

#include "core/TextConstants.h"
#include "ui/look/BrastovelLookAndFeel.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
using W = ZembritEditorWidgets;

/** The resting colour of words on the track page: sand mixed toward ink. */
juce::Colour wordInk() { return sandColour().interpolatedWith (inkColour(), 0.35f); }

/** A resting word, brightened and made more opaque by e (0..1, 1 under the mouse). */
juce::Colour restingWordColour (float e)
{
    // At rest the word has an opacity of 0.6 in its plain colour; at e = 1 it is fully opaque and
    // 45 percent of the way to bright ink.
    return withAlphaFraction (wordInk().interpolatedWith (brightInkColour(), 0.45f * e), 0.6f + 0.4f * e);
}

juce::PathStrokeType roundStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

float hoverLevel (const juce::Component& c) { return juce::jlimit (0.0f, 1.0f, hoverAmount (c)); }

bool releasedInside (const juce::Component& c, const juce::MouseEvent& e)
{
    const auto p = e.position;
    return p.x >= 0.0f && p.x < (float) c.getWidth() && p.y >= 0.0f && p.y < (float) c.getHeight();
}

/** The shared outline of the four name tabs: 175 units, each tab a 44-unit slice. */
constexpr float tabOutlineWidth = 175.0f;
constexpr float tabSliceWidth = 44.0f;
} // namespace

// DetentSlider -----------------------------------------------------------------------------------

double W::DetentSlider::snapValue (double attemptedValue, juce::Slider::DragMode)
{
    // Makes the centre easy to hit: 0.99 and -0.99 become 0, while 1 and -1 themselves stay,
    // whatever the drag mode.
    return std::abs (attemptedValue) < 1.0 ? 0.0 : attemptedValue;
}

// PhaseButton ------------------------------------------------------------------------------------

void W::PhaseButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float h = (float) getHeight(), cy = h / 2.0f;
    const bool inverted = getToggleState();

    juce::Path p;
    // The circle and the slash share the centre (4.4, cy). The slash is 10.8 long against a
    // diameter of 7.6, so it stands out 1.6 units at either end.
    p.addEllipse (0.6f, cy - 3.8f, 7.6f, 7.6f);
    p.startNewSubPath (0.5816603f, cy + 3.8183398f);
    p.lineTo (8.21834f, cy - 3.8183398f);
    g.setColour (inverted ? accentColour() : brightInkColour());
    g.strokePath (p, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    drawWordValueText (g, h, zembrit::text::phaseCaption (inverted), hoverLevel (*this));
}

// EnvToggle --------------------------------------------------------------------------------------

void W::EnvToggle::mouseMove (const juce::MouseEvent& e)
{
    const int half = halfAt (e.position.x);
    // Mouse moves arrive far more often than the half changes, so only a change repaints.
    if (half != hovered)
    {
        hovered = half;
        repaint();
    }
}

void W::EnvToggle::mouseExit (const juce::MouseEvent&)
{
    // -1 matches neither half, so both words fall back to their resting colour.
    hovered = -1;
    repaint();
}

void W::EnvToggle::mouseDown (const juce::MouseEvent& e)
{
    // A press does one of three things. With half 0 on and selected, pressing half 1 turns it on
    // and selects it, and half 0 stays on. Pressing half 0 then only selects it, without a toggle
    // callback. Pressing it again turns it off and leaves nothing selected. The result of halfAt
    // indexes the array unchecked, so it must be 0 or 1.
    const int half = halfAt (e.position.x);
    if (! on[half])
    {
        on[half] = true;
        selected = half;
        if (onToggle)
            onToggle (half, true);
    }
    else if (selected == half)
    {
        on[half] = false;
        selected = -1;
        if (onToggle)
            onToggle (half, false);
    }
    else
    {
        selected = half;
    }

    repaint();
    // The lit pill behind the words is the editor's painting and reaches past the words.
    if (auto* parent = getParentComponent())
        parent->repaint (getBounds().expanded (0, 4));
    // Called on every press, after any onToggle, with -1 when no half is selected. The state is
    // already settled when either callback runs, but onToggle must not destroy this widget, since
    // the code after it still uses it.
    if (onViewChange)
        onViewChange (selected);
}

void W::EnvToggle::paint (juce::Graphics& g)
{
    static const char* const words[] = { "AMP", "PITCH" };
    const float halfWidth = (float) getWidth() / 2.0f;
    for (int i = 0; i < 2; ++i)
    {
        // Dark ink is readable only on the lit pill the parent paints behind a half that is on.
        // Which half is selected is not shown here.
        g.setFont (on[i] ? uiFontBold (9.0f) : uiFont (9.0f));
        g.setColour (on[i] ? darkInkColour() : restingWordColour (hovered == i ? 1.0f : 0.0f));
        // The box starts at -2 and is 1 unit short, which centres the word 2.5 units above the
        // middle of the widget.
        g.drawText (words[i], juce::Rectangle<float> ((float) i * halfWidth, -2.0f, halfWidth, (float) getHeight() - 1.0f),
                    juce::Justification::centred, false);
    }
}

// FxNameButton -----------------------------------------------------------------------------------

juce::String W::FxNameButton::shownText() const
{
    // With a source the tab mirrors that component's current text; name then serves only as the
    // reference that paint compares it with.
    return source != nullptr ? source->getText() : name;
}

void W::FxNameButton::mouseEnter (const juce::MouseEvent&) { repaint(); }
void W::FxNameButton::mouseExit (const juce::MouseEvent&) { repaint(); }

void W::FxNameButton::mouseUp (const juce::MouseEvent& e)
{
    if (releasedInside (*this, e) && onClick)
        onClick();
}

void W::FxNameButton::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Each tab draws the entire outline shifted left by its own position and lets the clip cut out
    // its slice, so four separate components look like one frame. For segment 3 the shift is 132,
    // which puts the right rim at 43.5, just inside a 44-unit tab.
    const float offset = tabSliceWidth * (float) segment;
    const auto text = shownText();
    const auto outline = withAlphaByte (wordInk(), 0x63);

    {
        // The clips set in this block must end with it, or the caption below would be cut to the
        // selected tab's inner shape.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (getLocalBounds());
        g.setColour (outline);
        g.drawRoundedRectangle (0.5f - offset, 0.5f, tabOutlineWidth, juce::jmax (0.0f, h - 1.0f), 3.0f, 1.0f);
        // The line between two tabs belongs to the right-hand one. The first tab has the rounded
        // rim on its left instead.
        if (segment > 0)
            g.fillRect (juce::Rectangle<float> (0.0f, 1.0f, 1.0f, juce::jmax (0.0f, h - 2.0f)));

        if (selected)
        {
            juce::Path inside;
            inside.addRoundedRectangle (1.0f - offset, 1.0f, tabOutlineWidth - 1.0f, juce::jmax (0.0f, h - 2.0f), 2.0f);
            // Clipping to the whole frame's inner shape rounds the fill at the outer corners of
            // the end tabs and leaves it square where tabs meet.
            g.reduceClipRegion (inside);
            g.setColour (wordInk());
            // Later tabs start 1 unit in so that the fill does not cover their dividing line.
            const float left = segment == 0 ? 0.0f : 1.0f;
            g.fillRect (juce::Rectangle<float> (left, 0.0f, w, h));
        }
    }

    // Order matters: selection wins over a differing caption, and that wins over hover. When
    // isHovered is set it replaces the tab's own mouse test, so hover can be decided by something
    // larger than the tab.
    juce::Colour ink;
    if (selected)
        ink = darkInkColour();
    else if (text != name)
        ink = juce::Colour (0xffedddbc); // the knob's caption shows its value while dragged
    else
        ink = restingWordColour ((isHovered ? isHovered (*this) : isMouseOver (true)) ? 1.0f : 0.0f);

    g.setFont (selected ? uiFontBold (9.0f) : uiFont (9.0f));
    g.setColour (ink);
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, false);
}

// WordButton -------------------------------------------------------------------------------------

void W::WordButton::mouseEnter (const juce::MouseEvent&) { repaint(); }
void W::WordButton::mouseExit (const juce::MouseEvent&) { repaint(); }

void W::WordButton::mouseUp (const juce::MouseEvent& e)
{
    if (releasedInside (*this, e) && onClick)
        onClick();
}

void W::WordButton::paint (juce::Graphics& g)
{
    const float level = active ? 1.0f : hoverLevel (*this);
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f + 1.3f;
    g.setColour (withAlphaByte (inkColour().interpolatedWith (sandColour(), 0.4f), 0x61).interpolatedWith (inkColour(), level));
    g.drawEllipse (cx - 7.25f, cy - 7.25f, 14.5f, 14.5f, 1.2f);

    juce::Path sine;
    // One full period in 24 steps, so 25 points. At i = 6 the point lies 2.2 left of the centre
    // and 2.7 above it: the sine is subtracted because y grows downward.
    for (int i = 0; i <= 24; ++i)
    {
        const float x = cx - 4.4f + 8.8f * (float) i / 24.0f;
        const float y = cy - 2.7f * std::sin (juce::MathConstants<float>::twoPi * (float) i / 24.0f);
        if (i == 0)
            sine.startNewSubPath (x, y);
        else
            sine.lineTo (x, y);
    }
    g.strokePath (sine, roundStroke (1.4f));
}

// TipCard ----------------------------------------------------------------------------------------

W::TipCard::TipCard()
{
    // The card must not take the mouse from whatever it covers, or showing it would end the hover
    // beneath it.
    setInterceptsMouseClicks (false, false);
}

void W::TipCard::paint (juce::Graphics& g)
{
    if (! (fade > 0.0f))
        return;
    // The card is drawn at the size its lines call for, not at the component's own. Its shadow
    // ends 1 unit below ch, and the drawing sits up to 3 units lower while rising, so the bounds
    // need that room.
    const auto size = tipCardSize (lines);
    const float cw = (float) size.x, ch = (float) size.y;
    const float f = juce::jmin (fade, 1.0f);
    // Smoothstep easing, slow at both ends. At a fade of 0.25, c is about 0.156, and the offset
    // below comes to 2.53, rounded to 2.5 units.
    const float c = (3.0f - 2.0f * f) * f * f;

    // Rises 3 units into place as it fades in, in quarter-unit steps so the text stays crisp.
    juce::Graphics::ScopedSaveState risen (g);
    g.addTransform (juce::AffineTransform::translation (0.0f, std::round ((1.0f - c) * 3.0f * 4.0f) / 4.0f));

    {
        juce::Graphics::ScopedSaveState shadowOnly (g);
        // The card is slightly transparent, so a full shadow would darken it from behind. Only the
        // strip along the bottom edge is let through.
        g.reduceClipRegion (juce::Rectangle<float> (0.0f, ch - 1.0f, cw, 3.0f).getSmallestIntegerContainer());
        g.setColour (withAlphaFraction (juce::Colours::black, 0.4f * c));
        g.fillRoundedRectangle (1.0f, 2.0f, cw - 2.0f, ch - 1.0f, 5.0f);
    }

    g.setColour (withAlphaFraction (inkColour(), 0.9f * c));
    g.fillRoundedRectangle (0.0f, 0.0f, cw, ch - 1.0f, 5.0f);

    g.setFont (uiFont (11.0f));
    g.setColour (withAlphaFraction (juce::Colours::black, c));
    for (int i = 0; i < lines.size(); ++i)
        g.drawText (lines[i], juce::Rectangle<float> (9.0f, 8.0f + 14.0f * (float) i, cw - 18.0f, 14.0f),
                    juce::Justification::centredLeft, false);
}

// FxHeader ---------------------------------------------------------------------------------------

void W::FxHeader::paint (juce::Graphics& g)
{
    g.setFont (uiFont (9.0f));
    g.setColour (brightInkColour());
    g.drawText (title, getLocalBounds().toFloat(), juce::Justification::centredLeft, true);
}

// FxArrow ----------------------------------------------------------------------------------------

void W::FxArrow::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void W::FxArrow::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void W::FxArrow::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void W::FxArrow::paint (juce::Graphics& g)
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    // When pointing left, dir is 1: the two ends lie 1.25 units right of the centre and the tip
    // 1.25 left of it. A dir of -1 mirrors the shape.
    const float dir = pointsLeft ? 1.0f : -1.0f; // which side the open end lies on
    juce::Path chevron;
    chevron.startNewSubPath (cx + 1.25f * dir, cy - 3.5f);
    chevron.lineTo (cx - 1.25f * dir, cy);
    chevron.lineTo (cx + 1.25f * dir, cy + 3.5f);
    g.setColour (hover ? amberColour() : juce::Colour (0xa8dddddd));
    g.strokePath (chevron, roundStroke (1.3f));
}

// PressOpens -------------------------------------------------------------------------------------

void W::PressOpens::mouseDown (const juce::MouseEvent&)
{
    if (onPress)
        onPress();
}

// TriggerPad -------------------------------------------------------------------------------------

W::TriggerPad::TriggerPad()
{
    // The painted caption is invisible to screen readers, so the pad gets its name here.
    setTitle ("Audition");
}

W::TriggerPad::~TriggerPad()
{
    // Stopped while the pad's own members still exist, because the callback uses them.
    stopTimer();
}

void W::TriggerPad::release()
{
    // A release can come from the mouse, from a second press or from the timer. This test lets
    // only the first one through, so onRelease runs once for each press.
    if (! pressed)
        return;
    // Cleared before the callback, so a release() made from within onRelease does nothing.
    pressed = false;
    if (onRelease)
        onRelease();
    startTimer (tickMs);
    repaint();
}

void W::TriggerPad::mouseDown (const juce::MouseEvent&)
{
    // A press while held (a second button, or a release we never saw) ends the first one, so
    // every press is paired with a release.
    release();
    pressed = true;
    if (onPress)
        onPress();
    glow = 1.0f;
    // The timer runs during the hold as well, since it is what notices that the buttons have gone
    // up elsewhere.
    startTimer (tickMs);
    repaint();
}

void W::TriggerPad::mouseUp (const juce::MouseEvent&)
{
    release();
}

void W::TriggerPad::timerCallback()
{
    constexpr int buttons = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::rightButtonModifier
                          | juce::ModifierKeys::middleButtonModifier;
    // A release outside the window may never reach us: no button down means the pad is let go.
    if (pressed && ! juce::ModifierKeys::currentModifiers.testFlags (buttons))
        release();
    // After a release found just above, pressed is already false, so the fade begins in this same
    // tick.
    if (pressed)
        return; // the glow holds while the pad is held

    // From full glow this takes 37 ticks to fall below 0.01. Without that cut-off the value would
    // shrink on and the timer would keep repainting.
    glow *= 0.88f;
    if (glow < 0.01f)
    {
        glow = 0.0f;
        stopTimer();
    }
    repaint();
}

bool W::TriggerPad::hitTest (int x, int y)
{
    // Two areas respond: a 26-unit square around the cap and the bottom 12 units over the full
    // width. In a pad 60 wide the square takes x from 17 to 42. Anything between them is left to
    // the components behind.
    const float fx = (float) x, fy = (float) y;
    const float cx = (float) getWidth() / 2.0f, h = (float) getHeight();
    const bool onPad = fx >= cx - 13.0f && fx < cx + 13.0f && fy >= -2.0f && fy < 24.0f;
    const bool onCaption = x >= 0 && x < getWidth() && fy >= h - 12.0f && fy < h;
    return onPad || onCaption;
}

void W::TriggerPad::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float px = w / 2.0f, py = 11.0f + (pressed ? 0.5f : 0.0f);

    // The radial shadow reaches zero opacity at 14.4 units, exactly the radius of the ellipse
    // filled with it, so no edge shows. It must be drawn before the cap that covers its middle.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (juce::Colours::black, 0x8c), px, py + 1.0f,
                                             withAlphaByte (juce::Colours::black, 0), px + 14.4f, py + 1.0f, true));
    g.fillEllipse (px - 14.4f, py - 14.4f + 1.0f, 28.8f, 28.8f);

    drawKnobCap (g, px, py, 9.0f, hoverLevel (*this), false);
    if (pressed)
    {
        g.setColour (withAlphaByte (juce::Colours::black, 0x2e));
        g.fillEllipse (px - 9.0f, py - 9.0f, 18.0f, 18.0f);
    }

    const auto font = uiFont (9.0f);
    const float tw = textWidth (font, "AUDITION");
    // The lamp is placed from the measured caption: at a width of 40 in a pad 60 wide it spans 0
    // to 5, with 5 units free before the text. A wider caption would push it past the left edge.
    const float lx = w / 2.0f - tw / 2.0f - 10.0f, ly = h - 8.5f;
    const auto lampColour = juce::Colour (alertColourArgb);
    if (glow > 0.0f)
    {
        g.setColour (withAlphaFraction (lampColour, 0.25f * glow));
        g.fillEllipse (lx - 2.5f, ly - 2.5f, 10.0f, 10.0f);
    }
    // The lamp keeps a faint colour at a glow of 0, so it stays visible at rest, while the halo
    // above vanishes completely.
    g.setColour (juce::Colour (0x38ff3d5a).interpolatedWith (lampColour, juce::jlimit (0.0f, 1.0f, glow)));
    g.fillEllipse (lx, ly, 5.0f, 5.0f);

    g.setFont (font);
    g.setColour (juce::Colour (0xd1dddddd));
    g.drawText ("AUDITION", juce::Rectangle<float> (0.0f, h - 12.0f, w, 12.0f), juce::Justification::centred, false);
}
