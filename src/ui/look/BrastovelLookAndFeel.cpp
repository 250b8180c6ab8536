/*
 * Paints the editor's buttons, labels, rotary sliders and resize corner from plain shapes. A
 * component's ID picks a button's style, and component properties carry the changing state, such
 * as hover, lock lighting and lock range, so a change of look needs no new class. Round buttons
 * and rotary sliders share drawKnob, which lays shadow, track, value arc, cap and pointer over one
 * another in that order. The arc helpers at the top build filled outlines for those layers. Angles
 * run clockwise in radians from twelve o'clock throughout.
 */
#include "ui/look/BrastovelLookAndFeel.h"

#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
// The fixed range of the round toggles and the lock range arc: 216 to 504 degrees, the
// framework's default rotary range.
constexpr float rangeStartAngle = 3.7699115f;
// The span must equal the end angle minus the start angle: drawLockRangeArc uses start and span,
// while the round buttons pass start and end to drawKnob.
constexpr float rangeSpan = 5.0265474f;
constexpr float rangeEndAngle = 8.796459f;

const juce::PathStrokeType::JointStyle curved = juce::PathStrokeType::curved;
const juce::PathStrokeType::EndCapStyle rounded = juce::PathStrokeType::rounded;

// The fallback applies only when the property is not set at all, so a stored 0 is kept as 0.
float numberProperty (const juce::Component& c, const juce::Identifier& name, float whenAbsent)
{
    if (const auto* v = c.getProperties().getVarPointer (name))
        return (float) *v;
    return whenAbsent;
}

bool flagProperty (const juce::Component& c, const juce::Identifier& name)
{
    if (const auto* v = c.getProperties().getVarPointer (name))
        return (bool) *v;
    return false;
}

juce::Point<float> onCircle (float cx, float cy, float r, float angle)
{
    // Sine goes to x and negated cosine to y because y grows downward: angle 0 is the top and a
    // quarter turn gives (cx + r, cy).
    return { cx + r * std::sin (angle), cy - r * std::cos (angle) };
}

/** Adds a circular arc from angle a0 to a1 (either direction) as cubic curves of at most a
    quarter turn each, the way the framework builds its ellipses: the renderer flattens them to
    the pixel, where the framework's own arcs are fixed steps of 0.05 radians. */
void addArc (juce::Path& path, float cx, float cy, float r, float a0, float a1, bool startNewSubPath)
{
    const float span = a1 - a0;
    // At least one piece, so a zero span does not divide by zero. The full 288-degree range needs
    // 3.2 quarter turns and is cut into four pieces of 72 degrees.
    const int pieces = juce::jmax (1, (int) std::ceil (std::abs (span) / (juce::MathConstants<float>::halfPi)));
    const float step = span / (float) pieces;
    // Handle length that makes a cubic follow a circular arc, about 0.552 r for a quarter turn. It
    // takes the sign of the step, so an arc running backwards gets handles pointing backwards with
    // no separate case.
    const float k = 4.0f / 3.0f * std::tan (step / 4.0f) * r;

    auto p0 = onCircle (cx, cy, r, a0);
    if (startNewSubPath)
        path.startNewSubPath (p0);
    else
        path.lineTo (p0);
    for (int i = 0; i < pieces; ++i)
    {
        const float from = a0 + step * (float) i, to = from + step;
        const auto p3 = onCircle (cx, cy, r, to);
        // The tangent of a clockwise turn at angle a is (cos a, sin a).
        path.cubicTo (p0.x + k * std::cos (from), p0.y + k * std::sin (from),
                      p3.x - k * std::cos (to), p3.y - k * std::sin (to), p3.x, p3.y);
        // The next piece starts from the very point where this one ended, which leaves no gap
        // between them.
        p0 = p3;
    }
}

/** A circular arc stroked with rounded ends, built as its outline (outer arc, end cap, inner arc,
    start cap) and filled. The same shape as stroking the arc with curved joints, without the
    stroker's joint arcs at every step of the flattened arc, which cost most of a knob's paint. */
void strokeArc (juce::Graphics& g, float cx, float cy, float r, float from, float to, float width)
{
    // An empty or reversed range draws nothing, not even the round caps. Callers must therefore
    // pass the smaller angle first.
    const float hw = width / 2.0f;
    if (hw <= 0.0f || to <= from)
        return;
    // The inner arc would have a zero or negative radius here, so the framework's stroker takes
    // over.
    if (hw >= r)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
        g.strokePath (arc, juce::PathStrokeType (width, curved, rounded));
        return;
    }
    const float pi = juce::MathConstants<float>::pi;
    const auto end = onCircle (cx, cy, r, to), start = onCircle (cx, cy, r, from);
    juce::Path band;
    // The four parts form one closed contour, so their order and directions matter. The outer arc
    // runs forward, the cap at the end turns from the outer to the inner edge, the inner arc runs
    // back, and the last cap returns to the start. Swapping two parts would make the outline cross
    // itself.
    addArc (band, cx, cy, r + hw, from, to, true);
    addArc (band, end.x, end.y, hw, to, to + pi, false);
    addArc (band, cx, cy, r - hw, to, from, false);
    // Starting half a turn past the start angle puts the first point on the inner edge and makes
    // the cap bulge backwards, away from the arc.
    addArc (band, start.x, start.y, hw, from + pi, from + 2.0f * pi, false);
    band.closeSubPath();
    g.fillPath (band);
}

/** A circle's outline of the given width around radius r: the shape Graphics::drawEllipse
    strokes, filled as a ring. */
void fillRing (juce::Graphics& g, float cx, float cy, float r, float width)
{
    const float outer = r + width / 2.0f, inner = r - width / 2.0f;
    juce::Path ring;
    ring.addEllipse (cx - outer, cy - outer, 2.0f * outer, 2.0f * outer);
    if (inner > 0.0f)
        ring.addEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner);
    // Even-odd filling makes the inner ellipse a hole. When the width reaches twice the radius
    // there is no inner ellipse and the result is a solid disc.
    ring.setUsingNonZeroWinding (false);
    g.fillPath (ring);
}

juce::Colour lockAmber (float breath)
{
    return amberColour().withMultipliedBrightness (breath);
}

/** Each of red, green and blue moved toward white: 255 - (255 - c) x 0.625, truncated. */
juce::Colour lightened (juce::Colour c, juce::uint8 alpha)
{
    // A channel of 100 becomes 255 - 155 x 0.625 = 158.1, stored as 158; 255 stays 255.
    auto up = [] (juce::uint8 v) { return (juce::uint8) (255.0f - (255.0f - (float) v) * 0.625f); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), alpha);
}

bool isRoundButton (const juce::String& id)
{
    return id == "roundToggle" || id == "roundSwitch";
}

// A button's two halves, drawn for a given on state: the look and feel passes the toggle state,
// drawTextButtonState a held state.
void paintButtonBackground (juce::Graphics& g, juce::Button& button, bool on)
{
    const auto id = button.getComponentID();
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    const float cx = w / 2.0f, cy = h / 2.0f;
    const float hover = hoverAmount (button);

    // These styles have no background; paintButtonText draws all that is seen of them.
    if (id == "sampleDisplay" || id == "arrow" || id == "arrowSmall" || id == "monoText"
        || id == "recText" || id == "preset")
        return;

    if (isRoundButton (id))
    {
        // The on state stands in for a slider position: at 1 the value arc fills the whole range,
        // at 0 it has no length and is left out. The -1 selects an arc that grows from the start
        // angle.
        drawKnob (g, 0.0f, 0.0f, w, h, on ? 1.0f : 0.0f, rangeStartAngle, rangeEndAngle, -1.0f, hover,
                  sandColour(), false, numberProperty (button, "lockLit", 0.0f), false,
                  numberProperty (button, "lockBreath", 1.0f));

        // The cover hides the knob's pointer and highlight: a switch shows only its arc.
        const float radius = juce::jmin (w, h) / 2.0f - 1.0f, rc = 0.64f * radius;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff34383du), cx, cy - rc,
                                                 juce::Colour (0xff17191cu), cx, cy + rc, false));
        // One unit smaller than the cap, so the cap's dark outline stays visible around the cover.
        // The radius and the factor 0.64 above repeat those in drawKnob and must change together
        // with them.
        g.fillEllipse (cx - rc + 1.0f, cy - rc + 1.0f, 2.0f * rc - 2.0f, 2.0f * rc - 2.0f);

        if (id == "roundSwitch")
            return;

        // Tested by presence, since 0 is a valid lower limit. A button's limits are already
        // proportions from 0 to 1, unlike a slider's, which are values. Without an upper limit the
        // range shrinks to the lower one and just the dot is drawn.
        if (button.getProperties().contains ("lockLo"))
        {
            const float lo = numberProperty (button, "lockLo", 0.0f);
            drawLockRangeArc (g, cx, cy, radius, lo, numberProperty (button, "lockHi", lo),
                              numberProperty (button, "lockNow", lo));
        }

        // The glyph's measures scale with the cover: a 40-unit button has radius 19, cover radius
        // 12.16 and a glyph unit of about 5.1. Line thicknesses stay fixed.
        const float n = 0.42f * rc;
        g.setColour (on ? sandColour() : withAlphaFraction (inkColour(), 0.62f + 0.25f * hover));
        if (button.getProperties()["glyph"].toString() == "tape")
        {
            const float reelY = cy - 0.12f * n, reelR = 0.48f * n;
            for (float reelX : { cx - 0.72f * n, cx + 0.72f * n })
            {
                g.drawEllipse (reelX - reelR, reelY - reelR, 2.0f * reelR, 2.0f * reelR, 1.3f);
                g.fillEllipse (reelX - 0.9f, reelY - 0.9f, 1.8f, 1.8f);
            }
            // The bar is centred on the lowest point of both reels and runs from one reel's centre
            // to the other's.
            g.fillRect (cx - 0.72f * n, reelY + 0.48f * n - 0.65f, 1.44f * n, 1.3f);
        }
        else
        {
            juce::Path triangle;
            triangle.addTriangle (cx - 0.9f * n, cy, cx + 0.6f * n, cy - 0.8f * n, cx + 0.6f * n, cy + 0.8f * n);
            g.fillPath (triangle);
            g.fillRect (cx - 1.25f * n, cy - 0.8f * n, 1.4f, 1.6f * n);
        }
        return;
    }

    if (id == "instrBtn")
    {
        g.setColour (withAlphaFraction (juce::Colours::white, 0.03f + 0.03f * hover));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
        return;
    }

    // The half-unit inset keeps a one-unit outline inside the button. The limit at 0 stops a very
    // small button from producing a negative size.
    const float d = juce::jmax (w - 1.0f, 0.0f), e = juce::jmax (h - 1.0f, 0.0f);
    if (on)
    {
        g.setColour (withAlphaByte (accentColour(), 20));
        g.fillRoundedRectangle (0.5f, 0.5f, d, e, 3.0f);
        g.setColour (withAlphaByte (accentColour(), 56));
        // A wide, faint stroke centred just outside the button's edge; the sharp outline goes over
        // it afterwards.
        g.drawRoundedRectangle (-0.3f, -0.3f, juce::jmax (d + 1.6f, 0.0f), juce::jmax (e + 1.6f, 0.0f), 3.5f, 1.6f);
        g.setColour (withAlphaByte (accentColour(), 204));
        g.drawRoundedRectangle (0.5f, 0.5f, d, e, 3.0f, 1.0f);
    }
    else
    {
        g.setColour (withAlphaFraction (juce::Colours::white, 0.07f * hover));
        g.fillRoundedRectangle (0.5f, 0.5f, d, e, 3.0f);
        g.setColour (juce::Colour (0xff4a4d60u));
        g.drawRoundedRectangle (0.5f, 0.5f, d, e, 3.0f, 0.8f);
    }
}

void paintButtonText (juce::Graphics& g, juce::TextButton& button, bool on)
{
    const auto id = button.getComponentID();
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    const float hover = hoverAmount (button);
    const auto text = button.getButtonText();
    const juce::Rectangle<float> whole (0.0f, 0.0f, w, h);

    if (isRoundButton (id))
        return;

    if (id == "arrow" || id == "arrowSmall")
    {
        const float cx = w / 2.0f, cy = h / 2.0f;
        juce::Path triangle;
        // The button's text picks the direction and is not drawn itself: "<" points left and any
        // other text points right. The triangle keeps its size whatever the button's size.
        if (text == "<")
            triangle.addTriangle (cx + 3.168f, cy - 3.96f, cx - 3.168f, cy, cx + 3.168f, cy + 3.96f);
        else
            triangle.addTriangle (cx - 3.168f, cy - 3.96f, cx + 3.168f, cy, cx - 3.168f, cy + 3.96f);
        g.setColour (withAlphaByte (inkColour(), 168).interpolatedWith (brightInkColour(), hover));
        g.fillPath (triangle);
        return;
    }

    if (id == "monoText")
    {
        g.setFont (uiFont (9.0f));
        g.setColour (on ? accentColour().interpolatedWith (lightAccentColour(), hover)
                        : withAlphaFraction (inkColour(), 0.7f + 0.25f * hover));
        g.drawText (text, whole, juce::Justification::centred, false);
        return;
    }

    if (id == "recText")
    {
        g.setColour (on ? amberColour().interpolatedWith (juce::Colour (0xffffb53au), hover)
                        : withAlphaByte (inkColour(), 219).interpolatedWith (juce::Colours::white, hover));
        // The dot is 7 units wide and the text box starts at 13, which leaves a gap of 6. The word
        // is fixed, so the button's own text has no effect in this style.
        g.fillEllipse (0.0f, h / 2.0f - 3.5f, 7.0f, 7.0f);
        g.setFont (uiFont (12.0f));
        g.drawText ("RECORD", juce::Rectangle<float> (13.0f, 0.0f, w - 13.0f, h), juce::Justification::centredLeft, false);
        return;
    }

    if (id == "preset" || id == "sampleDisplay")
    {
        const auto font = uiFont (12.0f);
        const float alpha = id == "preset" ? 0.82f + 0.18f * hover : 0.62f + 0.28f * hover;
        g.setFont (font);
        g.setColour (withAlphaFraction (inkColour(), alpha));
        // The text is shortened to 8 units less than the width and then centred, leaving about 4
        // units free on either side.
        g.drawText (fitWithEllipsis (font, text, w - 8.0f), whole, juce::Justification::centred, false);
        return;
    }

    if (id == "instrBtn")
    {
        const auto font = uiFont (17.0f);
        g.setFont (font);
        g.setColour (inkColour());
        g.drawText (text, juce::Rectangle<float> (6.0f, 0.0f, textWidth (font, text) + 2.0f, h),
                    juce::Justification::centredLeft, false);

        // The dots stand for KICK, SNARE, CLOSED HH, OPEN HH from left to right.
        const int index = text == "KICK" ? 0 : text == "CLOSED HH" ? 1 : text == "OPEN HH" ? 2 : text == "SNARE" ? 3 : -1;
        // Maps a dot's place to the instrument's index, because the dots' order differs from the
        // numbering above. "CLOSED HH" is index 1, found at place 2, so the dot at w - 18 lights
        // up.
        constexpr int dotEntry[] = { 0, 3, 1, 2 };
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (dotEntry[i] == index ? accentColour() : withAlphaByte (inkColour(), 46));
            g.fillEllipse (w - 34.0f + 8.0f * (float) i, h / 2.0f - 1.5f, 4.0f, 4.0f);
        }
        return;
    }

    g.setFont (uiFont (12.0f));
    g.setColour (on ? accentColour() : inkColour());
    g.drawText (text, whole, juce::Justification::centred, false);
}
} // namespace

BrastovelLookAndFeel::BrastovelLookAndFeel()
{
    // Defaults for code that looks colours up by ID, such as drawLabel below. The button painters
    // above take their colours straight from the palette, so changing the button entries here does
    // not alter them.
    setColour (juce::Slider::backgroundColourId, controlColour());
    setColour (juce::Slider::trackColourId, accentColour());
    setColour (juce::Slider::thumbColourId, accentColour());
    setColour (juce::Label::textColourId, inkColour());
    // Fully transparent, so the fill in drawLabel leaves the parent visible unless a label sets
    // its own background.
    setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000u));
    setColour (juce::TextButton::buttonColourId, controlColour());
    setColour (juce::TextButton::buttonOnColourId, withAlphaByte (accentColour(), 31));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0x66a0a0a0u));
    setColour (juce::TextButton::textColourOnId, accentColour());
    setColour (juce::PopupMenu::backgroundColourId, cardColour());
    setColour (juce::PopupMenu::textColourId, inkColour());
    setColour (juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (juce::Colours::white, 14));
    setColour (juce::PopupMenu::highlightedTextColourId, brightInkColour());
}

void BrastovelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // The colour and the two state flags handed in are ignored: the button's ID, properties and
    // hover amount decide the look.
    paintButtonBackground (g, button, button.getToggleState());
}

juce::Font BrastovelLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Half the button's height, up to 12: a height of 18 gives 9, and 24 or more gives 12.
    // paintButtonText picks its own sizes and does not ask for this font.
    return uiFont (juce::jmin (12.0f, (float) buttonHeight * 0.5f));
}

void BrastovelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    paintButtonText (g, button, button.getToggleState());
}

void drawTextButtonState (juce::Graphics& g, juce::TextButton& button, bool toggleOn)
{
    // The state is a parameter, so a button can be shown pressed in without changing its toggle
    // state. The background goes first because the text lies over it.
    paintButtonBackground (g, button, toggleOn);
    paintButtonText (g, button, toggleOn);
}

void BrastovelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    // While a label is edited its text editor shows the text; drawing it here too would double it.
    if (label.isBeingEdited())
        return;

    auto colour = label.findColour (juce::Label::textColourId);
    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);
    g.setFont (label.getFont());
    // One line at a horizontal scale of 1, so text that is too long is cut short rather than
    // squeezed.
    g.drawFittedText (label.getText(), 0, 0, label.getWidth(), label.getHeight(),
                      label.getJustificationType(), 1, 1.0f);
}

void BrastovelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& props = slider.getProperties();

    // A slider with this property is shown as a word with its value beside it. It fills the whole
    // component, ignores the knob rectangle and angles passed in, and returns before any knob is
    // drawn.
    if (props.contains ("word"))
    {
        const float lit = numberProperty (slider, "lockLit", 0.0f);
        const float breath = numberProperty (slider, "lockBreath", 1.0f);
        const float hv = numberProperty (slider, "hover", 0.0f);
        g.setFont (uiFont (10.0f));
        g.setColour (brightInkColour().interpolatedWith (lockAmber (breath), lit));
        g.drawText (props["word"].toString(),
                    juce::Rectangle<float> (0.0f, 0.0f, (float) slider.getWidth(), (float) slider.getHeight()),
                    juce::Justification::centredLeft, false);
        // The value appears in full while the mouse button is held, so it stays readable when a
        // drag leaves the slider; otherwise it follows the hover amount.
        drawWordValueText (g, (float) slider.getHeight(), slider.getTextFromValue (slider.getValue()),
                           slider.isMouseButtonDown() ? 1.0f : hv);
        return;
    }

    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
    // An absent "bipolar" becomes -1, which drawKnob takes as an arc from one end; 0 or more is
    // the proportion at which the arc is anchored.
    drawKnob (g, fx, fy, fw, fh, sliderPos, startAngle, endAngle, numberProperty (slider, "bipolar", -1.0f),
              hoverAmount (slider), sandColour(), flagProperty (slider, "fromEnd"),
              numberProperty (slider, "lockLit", 0.0f), flagProperty (slider, "light"),
              numberProperty (slider, "lockBreath", 1.0f));

    if (props.contains ("lockLo"))
    {
        // Limits are stored as slider values here. They are converted to proportions below, so the
        // slider's skew applies and the arc agrees with the pointer. The arc uses the fixed
        // default range, so this also relies on the slider keeping the default rotary angles.
        const double lo = (double) props["lockLo"];
        const double hi = props.contains ("lockHi") ? (double) props["lockHi"] : lo;
        const double now = props.contains ("lockNow") ? (double) props["lockNow"] : lo;
        drawLockRangeArc (g, fx + fw / 2.0f, fy + fh / 2.0f, juce::jmin (fw, fh) / 2.0f - 1.0f,
                          (float) slider.valueToProportionOfLength (lo), (float) slider.valueToProportionOfLength (hi),
                          (float) slider.valueToProportionOfLength (now));
    }
}

void BrastovelLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    g.setColour (withAlphaByte (juce::Colours::white, 56));
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j)
            if (i + j >= 2)
            {
                // Six dots form a triangle in the lower right corner, 4 units apart. The index 2
                // lies 6 units from the edge and the index 0 lies 14.
                const float px = (float) (w - 6 - 4 * (2 - i)), py = (float) (h - 6 - 4 * (2 - j));
                g.fillEllipse (px - 1.0f, py - 1.0f, 2.0f, 2.0f);
            }
}

void drawKnob (juce::Graphics& g, float x, float y, float width, float height, float sliderPos,
               float startAngle, float endAngle, float bipolar, float hover, juce::Colour valueColour,
               bool fromEnd, float lockLit, bool light, float lockBreath)
{
    const float cx = x + width / 2.0f, cy = y + height / 2.0f;
    const float radius = juce::jmin (width, height) / 2.0f - 1.0f;
    // Written as a negated comparison so that a radius that is not a number also returns.
    if (! (radius > 0.0f))
        return; // a knob squeezed below 2 units has no room for anything (and no negative ellipse)
    const float rArc = 0.86f * radius, rCap = 0.64f * radius;
    // Stroke widths follow the knob's size within limits: radius 19 gives 0.95, while radii below
    // 12 stay at 0.6 and above 24 at 1.2.
    const float s = juce::jlimit (0.6f, 1.2f, radius / 20.0f);
    // With the default range a position of 0.5 gives 3.77 + 2.51 = 6.28, a full turn, so the
    // pointer stands straight up.
    const float va = startAngle + sliderPos * (endAngle - startAngle);
    const auto black = juce::Colours::black;

    // The opaque cap covers the shadow's middle: leaving out a disc one unit inside the cap's
    // edge changes no pixel at any scale of 1 or more and saves a third of the gradient's area.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (black, 140), cx, cy + 1.0f,
                                             withAlphaByte (black, 0), cx + 1.12f * radius, cy + 1.0f, true));
    juce::Path shadow;
    shadow.addEllipse (cx - 1.12f * radius, cy - 1.12f * radius + 1.0f, 2.24f * radius, 2.24f * radius);
    // The hole is centred on the cap, not on the shadow, which sits one unit lower; otherwise its
    // edge could show below the cap.
    if (const float hole = rCap - 1.0f; hole > 0.0f)
        shadow.addEllipse (cx - hole, cy - hole, 2.0f * hole, 2.0f * hole);
    shadow.setUsingNonZeroWinding (false);
    g.fillPath (shadow);

    g.setColour (withAlphaByte (black, 115));
    // Wider than the track drawn over it, so a dark edge of 0.6 times the scale remains on both
    // sides.
    strokeArc (g, cx, cy, rArc, startAngle, endAngle, 3.6f * s);

    const auto amber = lockAmber (lockBreath);
    if (lockLit > 0.0f)
    {
        g.setColour (withAlphaFraction (amber, 0.14f * lockLit));
        strokeArc (g, cx, cy, rArc, startAngle, endAngle, 7.0f * s);
    }
    // The track blends from faint white to amber as the lock lights up, so a value between 0 and 1
    // gives a smooth fade.
    g.setColour (withAlphaByte (juce::Colours::white, 18).interpolatedWith (withAlphaByte (amber, 140), lockLit));
    strokeArc (g, cx, cy, rArc, startAngle, endAngle, 2.4f * s);

    float from, to;
    if (bipolar < 0.0f)
    {
        // The arc covers either the part already passed or, with fromEnd, the part still left up
        // to the end angle.
        from = fromEnd ? va : startAngle;
        to = fromEnd ? endAngle : va;
    }
    else
    {
        const float centre = startAngle + bipolar * (endAngle - startAngle);
        // The value can lie on either side of the anchor, and strokeArc needs ascending angles.
        // With the default range, an anchor of 0.5 and a position of 0.25 give an arc from 288 to
        // 360 degrees.
        from = juce::jmin (va, centre);
        to = juce::jmax (va, centre);
    }
    // Below this length the rounded caps alone would show as a dot, so a knob at its resting point
    // has no arc.
    if (to - from > 0.01f)
    {
        // Three strokes on one path, from wide and faint to narrow and light, give the arc a glow
        // and a bright core. The narrow ones must come last or the wide one would tint them.
        g.setColour (withAlphaFraction (valueColour, 0.14f + 0.1f * hover));
        strokeArc (g, cx, cy, rArc, from, to, 7.0f * s);
        g.setColour (valueColour);
        strokeArc (g, cx, cy, rArc, from, to, 2.4f * s);
        g.setColour (lightened (valueColour, 0xb2));
        strokeArc (g, cx, cy, rArc, from, to, 0.8f * s);
    }

    // Covers the edge of the hole in the shadow. The pointer has to follow, as the opaque cap
    // would hide it.
    drawKnobCap (g, cx, cy, rCap, hover, light);

    juce::Path pointer;
    pointer.startNewSubPath (onCircle (cx, cy, 0.4f * rCap, va));
    pointer.lineTo (onCircle (cx, cy, 0.78f * rCap, va));
    g.setColour (inkColour());
    // The lower limit keeps the pointer legible on small knobs; it takes effect below a radius of
    // about 16.5.
    g.strokePath (pointer, juce::PathStrokeType (juce::jmax (1.7f * s, 1.4f), curved, rounded));
}

void drawKnobCap (juce::Graphics& g, float cx, float cy, float radius, float hover, bool light)
{
    if (! (radius > 0.0f))
        return;
    const float r = radius;
    g.setGradientFill (juce::ColourGradient (juce::Colour (light ? 0xff5c6168u : 0xff34383du), cx, cy - r,
                                             juce::Colour (light ? 0xff2e3236u : 0xff17191cu), cx, cy + r, false));
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (withAlphaByte (juce::Colours::black, 178));
    // Half a unit outward, this ring spans r to r + 1, and the highlight below spans r - 1 to r,
    // so the two lines touch without overlapping.
    fillRing (g, cx, cy, r + 0.5f, 1.0f);

    // The highlight fades out a little below the centre, as if lit from above. Hovering raises its
    // top opacity from 0.22 to 0.38.
    g.setGradientFill (juce::ColourGradient (withAlphaFraction (juce::Colours::white, 0.22f + 0.16f * hover), cx, cy - r,
                                             withAlphaByte (juce::Colours::white, 0), cx, cy + 0.2f * r, false));
    fillRing (g, cx, cy, r - 0.5f, 1.0f);
}

void drawLockRangeArc (juce::Graphics& g, float cx, float cy, float radius, float lo, float hi, float now)
{
    // The limits may come in either order, but strokeArc would draw nothing for a reversed range.
    if (lo > hi)
        std::swap (lo, hi);
    // Places the arc between the cap's edge at 0.64 and the value arc at 0.86 of the radius.
    const float r = 0.745f * radius;
    // Proportions outside 0 to 1 stop at the ends of the range.
    auto angle = [] (float p) { return rangeStartAngle + rangeSpan * juce::jlimit (0.0f, 1.0f, p); };

    // A range this narrow is shown by the dot alone.
    if (hi - lo > 0.002f)
    {
        g.setColour (juce::Colour (0x73ffa000u));
        strokeArc (g, cx, cy, r, angle (lo), angle (hi), 1.4f);
    }
    // The current position is not held between the limits, so the dot can stand outside the arc.
    const auto dot = onCircle (cx, cy, r, angle (now));
    g.setColour (juce::Colour (0xd9ffa000u));
    g.fillEllipse (dot.x - 1.6f, dot.y - 1.6f, 3.2f, 3.2f);
}

void drawWordValueText (juce::Graphics& g, float height, const juce::String& text, float alpha)
{
    if (alpha <= 0.001f)
        return;
    // After the widest word, so the value stands still when the word changes.
    const auto font = uiFont (10.0f);
    // Measured in the size drawRotarySlider uses for the word itself; if the two sizes differ, the
    // 6-unit gap no longer holds.
    const float x0 = textWidth (font, "STRETCH") + 6.0f;
    g.setFont (font);
    g.setColour (withAlphaFraction (sandColour(), 0.75f * alpha));
    g.drawText (text, juce::Rectangle<float> (x0, 0.0f, 80.0f, height), juce::Justification::centredLeft, false);
}
