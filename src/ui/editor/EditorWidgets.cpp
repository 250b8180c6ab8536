/*
 * Draws the header and dice-row widgets, reports presses on them through their function members,
 * and runs the global mouse watch that stamps the time of user input. Each hover-aware paint reads
 * the eased level with hoverAmount, bounds it and blends colours or opacity by it. The two outline
 * icons share one sequence: iconGrid first, since it may refuse, then a path in 24-unit
 * coordinates, then the transform, then stroke or fill. The input watch filters every event
 * through belongsToAnotherPlugin before it stamps the time or refreshes the cursor.
 */
#include "ui/editor/EditorWidgets.h"

#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
using W = ZembritEditorWidgets;

/** Icons are drawn on a 24-unit grid scaled to fit and centred. Below 3 units there is no room
    (the scale would turn negative): such an icon draws nothing. */
bool iconGrid (const juce::Component& c, juce::AffineTransform& toWidget)
{
    const float w = (float) c.getWidth(), h = (float) c.getHeight();
    // The 3 units taken off keep strokes clear of the edge. A 27 by 40 widget gives s = 1, and the
    // grid then starts 1.5 units from the left and 8 from the top.
    const float s = (juce::jmin (w, h) - 3.0f) / 24.0f;
    // At exactly 3 units the scale is 0 and is refused too. toWidget is left untouched in that
    // case, so callers must return without using it.
    if (! (s > 0.0f))
        return false;
    toWidget = juce::AffineTransform::scale (s).translated ((w - 24.0f * s) / 2.0f, (h - 24.0f * s) / 2.0f);
    return true;
}

// The same formula as in iconGrid, so the two must change together. It has no guard of its own and
// goes negative on tiny widgets: call it only after iconGrid has returned true.
float iconScale (const juce::Component& c)
{
    return (juce::jmin ((float) c.getWidth(), (float) c.getHeight()) - 3.0f) / 24.0f;
}

juce::PathStrokeType roundStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

bool releasedInside (const juce::Component& c, const juce::MouseEvent& e)
{
    const auto p = e.position;
    // The far edges are excluded: in a widget 20 wide, 19.9 is inside and 20.0 is not, so a point
    // on a shared border never counts for both neighbours.
    return p.x >= 0.0f && p.x < (float) c.getWidth() && p.y >= 0.0f && p.y < (float) c.getHeight();
}

/** The dice and synthesize icons' resting colour: ink mixed toward sand, faint. */
juce::Colour restingIconColour()
{
    return withAlphaByte (inkColour().interpolatedWith (sandColour(), 0.4f), 0x61);
}

/** Whether c is a plug-in editor or holds one within depth levels below it. */
bool holdsPluginEditor (juce::Component& c, int depth)
{
    // The component is tested before the depth limit, so a depth of 0 still examines c itself.
    if (dynamic_cast<juce::AudioProcessorEditor*> (&c) != nullptr)
        return true;
    if (depth <= 0)
        return false;
    for (auto* child : c.getChildren())
        if (holdsPluginEditor (*child, depth - 1))
            return true;
    return false;
}
} // namespace

double bufferSeconds (const ZembritProcessor::SampleBuffer& buffer)
{
    // Written as a negation so that a rate that is not a number gives 0 as well.
    if (! (buffer.sampleRate > 0.0))
        return 0.0;
    // A stretch of 0 (or a bad one) would divide by nothing: the renderer's floor stands in.
    const double stretch = buffer.stretch > 0.01 ? buffer.stretch : 0.01;
    // 88200 samples at 44100 Hz with a stretch of 2 last 1 second; with a stretch of 0.5 they last
    // 4.
    return (double) buffer.numSamples / buffer.sampleRate / stretch;
}

double bufferSeconds (const ZembritProcessor::SampleBuffer* buffer)
{
    return buffer != nullptr ? bufferSeconds (*buffer) : 0.0;
}

// BackgroundCatcher ------------------------------------------------------------------------------

void W::BackgroundCatcher::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

// LockDot ----------------------------------------------------------------------------------------

void W::LockDot::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick (*this);
}

void W::LockDot::paint (juce::Graphics& g)
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    // Dot and cross crossfade on t: at a hover of 0.5 the dot has an opacity of 0.275 and the
    // cross 0.425. Armed pins t to 1, which drops the dot whatever the mouse does.
    const float t = armed ? 1.0f : juce::jlimit (0.0f, 1.0f, hoverAmount (*this));

    if (t < 1.0f)
    {
        g.setColour (withAlphaFraction (amberColour(), (1.0f - t) * 0.55f));
        g.fillEllipse (cx - 2.5f, cy - 2.5f, 5.0f, 5.0f);
    }
    if (t > 0.0f)
    {
        // The cross grows in over the dot as the hover rises and stays whole while armed.
        g.setColour (withAlphaFraction (amberColour(), armed ? t : 0.85f * t));
        juce::Path cross;
        cross.startNewSubPath (cx - 3.2f, cy - 3.2f);
        cross.lineTo (cx + 3.2f, cy + 3.2f);
        cross.startNewSubPath (cx - 3.2f, cy + 3.2f);
        cross.lineTo (cx + 3.2f, cy - 3.2f);
        g.strokePath (cross, roundStroke (1.4f));
    }
}

// ConfirmPill ------------------------------------------------------------------------------------

void W::ConfirmPill::paint (juce::Graphics& g)
{
    // The half-unit inset keeps the whole 1-unit rim inside the bounds, and the floor of 0 avoids
    // a negative size before the label has been laid out.
    const juce::Rectangle<float> pill (0.5f, 0.5f, juce::jmax ((float) getWidth() - 1.0f, 0.0f),
                                       juce::jmax ((float) getHeight() - 1.0f, 0.0f));
    g.setColour (juce::Colour (0xf0141414));
    g.fillRoundedRectangle (pill, 3.0f);
    g.setColour (juce::Colour (0x59ffa000));
    g.drawRoundedRectangle (pill, 3.0f, 1.0f);
    getLookAndFeel().drawLabel (g, *this);
}

// DotsIcon ---------------------------------------------------------------------------------------

void W::DotsIcon::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void W::DotsIcon::paint (juce::Graphics& g)
{
    const float cx = (float) getWidth() / 2.0f, cy = (float) getHeight() / 2.0f;
    // Half of the 1.3-unit outline falls outside the square, so the 0.75 units left free on each
    // side keep it from being cut off.
    const float d = juce::jmin ((float) getWidth(), (float) getHeight()) - 1.5f;
    if (! (d > 0.0f))
        return;

    g.setColour (restingIconColour().interpolatedWith (inkColour(), juce::jlimit (0.0f, 1.0f, hoverAmount (*this))));
    g.drawRoundedRectangle (cx - d / 2.0f, cy - d / 2.0f, d, d, 0.18f * d, 1.3f);

    // Pips scale with the face: a widget 21.5 units across gives d = 20, pips 5 units off centre
    // and a radius of 2.1.
    const float q = 0.25f * d, r = 0.105f * d;
    const juce::Point<float> pips[] = { { -q, -q }, { q, -q }, { 0.0f, 0.0f }, { -q, q }, { q, q } };
    for (auto p : pips)
        g.fillEllipse (cx + p.x - r, cy + p.y - r, 2.0f * r, 2.0f * r);
}

// RandWord ---------------------------------------------------------------------------------------

void W::RandWord::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void W::RandWord::paint (juce::Graphics& g)
{
    // An idle word rises from 0.32 to 0.62 under the mouse, still below the 0.86 of the active
    // one, so hover cannot be mistaken for selection. The fade multiplies all of them, and 0 hides
    // the word.
    const float level = active ? 0.86f : 0.32f + 0.3f * juce::jlimit (0.0f, 1.0f, hoverAmount (*this));
    g.setFont (uiFont (10.0f));
    g.setColour (withAlphaFraction (inkColour(), level * fade));
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, textRight, (float) getHeight()),
                juce::Justification::centredRight, false);
}

// AudioDragHandle --------------------------------------------------------------------------------

void W::AudioDragHandle::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void W::AudioDragHandle::paint (juce::Graphics& g)
{
    juce::AffineTransform toWidget;
    if (! iconGrid (*this, toWidget))
        return;

    juce::Path p;
    p.startNewSubPath (18.0f, 13.0f);
    p.lineTo (18.0f, 19.0f);
    p.quadraticTo (18.0f, 21.0f, 16.0f, 21.0f);
    p.lineTo (5.0f, 21.0f);
    p.quadraticTo (3.0f, 21.0f, 3.0f, 19.0f);
    p.lineTo (3.0f, 8.0f);
    p.quadraticTo (3.0f, 6.0f, 5.0f, 6.0f);
    p.lineTo (11.0f, 6.0f);
    p.startNewSubPath (15.0f, 3.0f);
    p.lineTo (21.0f, 3.0f);
    p.lineTo (21.0f, 9.0f);
    p.startNewSubPath (10.0f, 14.0f);
    p.lineTo (21.0f, 3.0f);
    // Transformed before stroking, so the thickness below is in widget units and has to be scaled
    // separately.
    p.applyTransform (toWidget);

    g.setColour (juce::Colour (0xc7dddddd).interpolatedWith (accentColour(), juce::jlimit (0.0f, 1.0f, hoverAmount (*this))));
    // The floor keeps small icons legible: at a scale of 0.5 the line would be 0.95 thick and is
    // drawn at 1.2.
    g.strokePath (p, roundStroke (juce::jmax (1.2f, 1.9f * iconScale (*this))));
}

// UndoButton -------------------------------------------------------------------------------------

void W::UndoButton::mouseUp (const juce::MouseEvent& e)
{
    // The release goes to the component that took the press, even when the pointer has left it, so
    // sliding off before letting go cancels. enabled is read at the release, not at the press.
    if (enabled && releasedInside (*this, e) && onClick)
        onClick();
}

void W::UndoButton::paint (juce::Graphics& g)
{
    juce::AffineTransform toWidget;
    if (! iconGrid (*this, toWidget))
        return;

    // One closed outline, filled rather than stroked, so no line thickness has to follow the
    // scale.
    juce::Path p;
    p.startNewSubPath (2.5f, 10.0f);
    p.lineTo (10.0f, 3.5f);
    p.lineTo (10.0f, 7.2f);
    p.cubicTo (16.5f, 7.2f, 21.5f, 11.5f, 21.5f, 20.5f);
    p.cubicTo (19.0f, 15.5f, 15.0f, 13.0f, 10.0f, 13.0f);
    p.lineTo (10.0f, 16.5f);
    p.closeSubPath();
    p.applyTransform (toWidget);

    g.setColour (enabled ? juce::Colour (0xa8dddddd).interpolatedWith (brightInkColour(), juce::jlimit (0.0f, 1.0f, hoverAmount (*this)))
                         : juce::Colour (0x38dddddd));
    g.fillPath (p);
}

// HoverLabel -------------------------------------------------------------------------------------

W::HoverLabel::HoverLabel()
{
    setInterceptsMouseClicks (false, false);
}

void W::HoverLabel::paint (juce::Graphics& g)
{
    // Only the upper end is bounded here; the test below catches 0 and anything negative. linked
    // is a bare pointer read at each paint, so it must be cleared before its component is
    // destroyed.
    const float x = linked != nullptr ? juce::jmin (1.0f, hoverAmount (*linked)) : 0.0f;
    if (! (x > 0.0f))
        return;
    g.setFont (uiFont (fontHeight));
    g.setColour (withAlphaFraction (inkColour(), 0.86f * x));
    g.drawText (text, getLocalBounds().toFloat(), justification, false);
}

// UserInputWatch ---------------------------------------------------------------------------------

W::UserInputWatch::UserInputWatch (juce::Component& editorComponent, double& lastInput)
    : editor (editorComponent), lastInputMs (lastInput)
{
    // The desktop keeps a plain pointer to this listener, so the destructor must take it off
    // again.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

W::UserInputWatch::~UserInputWatch()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

bool W::UserInputWatch::belongsToAnotherPlugin (const juce::MouseEvent& e) const
{
    auto* top = e.eventComponent != nullptr ? e.eventComponent->getTopLevelComponent() : nullptr;
    // Our own window is ruled out before the search, which could otherwise find our own editor
    // there and disown its events. An event without a component counts as ours.
    if (top == nullptr || top == editor.getTopLevelComponent())
        return false;
    return holdsPluginEditor (*top, 3);
}

void W::UserInputWatch::stamp()
{
    // Milliseconds on the high-resolution counter, not wall-clock time: compare the value only
    // with the same counter.
    lastInputMs = juce::Time::getMillisecondCounterHiRes();
}

void W::UserInputWatch::refreshCursor (const juce::MouseEvent& e)
{
    // The event is const and the update call is not, so it goes through a copy, which is a light
    // handle to the same mouse source.
    juce::MouseInputSource source (e.source);
    source.forceMouseCursorUpdate();
}

void W::UserInputWatch::mouseMove (const juce::MouseEvent& e)
{
    if (! belongsToAnotherPlugin (e))
        refreshCursor (e);
}

void W::UserInputWatch::mouseEnter (const juce::MouseEvent& e)
{
    if (! belongsToAnotherPlugin (e))
        refreshCursor (e);
}

void W::UserInputWatch::mouseDown (const juce::MouseEvent& e)
{
    if (! belongsToAnotherPlugin (e))
        stamp();
}

void W::UserInputWatch::mouseDrag (const juce::MouseEvent& e)
{
    if (belongsToAnotherPlugin (e))
        return;
    // Stamping on each drag event keeps a long drag counted as recent input, not just its first
    // press.
    stamp();
    refreshCursor (e);
}

void W::UserInputWatch::mouseUp (const juce::MouseEvent& e)
{
    if (! belongsToAnotherPlugin (e))
        stamp();
}

void W::UserInputWatch::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&)
{
    if (! belongsToAnotherPlugin (e))
        stamp();
}
