/*
 * Draws the crop card at fixed coordinates and moves a 30-second box over a 480 px strip that
 * starts at x = 60. boxWidth and boxX turn the file's length and startSeconds into pixels and
 * dragTo reverses that mapping, so the three must keep the same constants. A press in the strip
 * starts a drag, its release reports the new start, and a release without a drag may press a
 * button. While either peak list is empty the box cannot be dragged and nothing can be accepted,
 * but cancelling still works.
 */
#include "ui/views/CropOverlay.h"

#include "core/NumberText.h"
#include "core/TextConstants.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
juce::Colour cardInk() { return sandColour().interpolatedWith (inkColour(), 0.35f); }

bool within (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}

// Turns NaN and infinity into 0, so an unusable length is treated like an unknown one and does not
// spread into the box's geometry.
double finiteOrZero (double v) { return std::isfinite (v) ? v : 0.0; }
} // namespace

juce::String formatCropSeconds (double seconds)
{
    seconds = finiteOrZero (seconds);
    // The number of decimals is chosen from the unrounded value, so 9.999 still takes the
    // two-decimal form.
    return zembrit::fixedDecimals (seconds, seconds < 10.0 ? 2 : 1) + " s";
}

CropOverlay::CropOverlay()
{
    setWantsKeyboardFocus (true);
}

void CropOverlay::close()
{
    // Emptying the peaks makes isReading true again, so the next file does not open with this
    // one's waveform. A drag in progress ends without a report; labels, times and callbacks keep
    // their values.
    setVisible (false);
    peakMin.clear();
    peakMax.clear();
    boxDragging = false;
}

float CropOverlay::boxWidth() const
{
    const double dur = finiteOrZero (durationSeconds);
    // A file no longer than the window (or one of no known length) fills the strip.
    if (dur <= 30.0)
        return 480.0f;
    // A 120 s file gives a 120 px box. One hour would give only 4 px, so the box is held at 10 px
    // to stay easy to grab.
    return juce::jmax (10.0f, (float) (30.0 / dur * 480.0));
}

float CropOverlay::boxX() const
{
    const double dur = finiteOrZero (durationSeconds);
    const float bw = boxWidth();
    // A start of 45 s in a 120 s file lies 180 px into the strip, at x = 240.
    const float x = dur > 0.0 ? (float) (finiteOrZero (startSeconds) / dur * 480.0) + 60.0f : 60.0f;
    // The 10 px minimum makes this limit necessary: the latest start in an hour-long file maps to
    // x = 536, where the box would stick out of the strip, so it stops at 530.
    return juce::jmin (540.0f - bw, x);
}

int CropOverlay::buttonAt (juce::Point<float> p) const
{
    if (within (addBounds(), p))
        return 1;
    if (within (cancelBounds(), p))
        return 2;
    return 0;
}

void CropOverlay::mouseMove (const juce::MouseEvent& e)
{
    const int b = buttonAt (e.position);
    if (b == hoverButton)
        return;
    hoverButton = b;
    repaint();
}

void CropOverlay::mouseExit (const juce::MouseEvent&)
{
    if (hoverButton == 0)
        return;
    hoverButton = 0;
    repaint();
}

void CropOverlay::dragTo (float x)
{
    const double dur = finiteOrZero (durationSeconds);
    // With the box of a 120 s file held 20 px from its left edge and the pointer at 260, this
    // gives 180 / 480 * 120 = 45 s. The upper limit keeps a full 30 s behind the start; for files
    // no longer than that it is 0, so the box cannot move.
    startSeconds = juce::jlimit (0.0, latestStart(), (double) (x - boxGrabOffset - 60.0f) / 480.0 * dur);
    repaint();
}

void CropOverlay::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    // These are the edges of stripBounds and have to move with it.
    if (isReading() || ! (p.x >= 60.0f && p.x < 540.0f && p.y >= 208.0f && p.y < 300.0f))
        return;
    const float bx = boxX(), bw = boxWidth();
    // A press inside the box keeps its distance to the box's edge, so nothing jumps. A press
    // beside it brings the middle of the box under the pointer through the dragTo call below.
    boxGrabOffset = (bx <= p.x && p.x <= bx + bw) ? p.x - bx : bw * 0.5f;
    boxDragging = true;
    dragTo (p.x);
}

void CropOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (boxDragging)
        dragTo (e.position.x);
}

void CropOverlay::mouseUp (const juce::MouseEvent& e)
{
    // Ends here so that a drag released over ADD or CANCEL does not press it. The flag is cleared
    // first, so the callback already finds the drag finished. A press without movement reports its
    // start too.
    if (boxDragging)
    {
        boxDragging = false;
        repaint();
        if (onStartChange) onStartChange (startSeconds);
        return;
    }
    const int b = buttonAt (e.position);
    if (b == 1 && ! isReading())
    {
        if (onAccept) onAccept (startSeconds);
    }
    else if (b == 2)
    {
        if (onCancel) onCancel();
    }
}

bool CropOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    if (m.isShiftDown() || m.isCtrlDown() || m.isAltDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onCancel) onCancel();
        return true;
    }
    // Bound to the same condition as ADD: before the overview is there, Return is left unhandled.
    if (key.getKeyCode() == juce::KeyPress::returnKey && ! isReading())
    {
        if (onAccept) onAccept (startSeconds);
        return true;
    }
    return false;
}

void CropOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 140));
    drawPopupCard (g, { 40.0f, 148.0f, 520.0f, 224.0f });

    const auto ink = inkColour();
    g.setFont (uiFont (12.0f));
    g.setColour (ink);
    g.drawText ("CHOOSE " + juce::String (30) + " SECONDS", juce::Rectangle<float> (60.0f, 164.0f, 480.0f, 16.0f),
                juce::Justification::centredLeft, false);

    g.setFont (uiFont (10.0f));
    g.setColour (ink.withAlpha ((juce::uint8) 158));
    const auto dot = "  " + zembrit::text::middleDot() + "  ";
    g.drawText (durationSeconds > 0.0 ? fileLabel + dot + formatCropSeconds (durationSeconds) : fileLabel,
                juce::Rectangle<float> (60.0f, 182.0f, 480.0f, 14.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 82));
    g.fillRoundedRectangle (stripBounds(), 6.0f);

    const float bx = boxX(), bw = boxWidth();
    const bool reading = isReading();
    if (reading)
    {
        g.setFont (uiFont (10.0f));
        g.setColour (ink.withAlpha (0.48f));
        g.drawText ("READING" + zembrit::text::ellipsis(), juce::Rectangle<float> (60.0f, 212.0f, 480.0f, 84.0f),
                    juce::Justification::centred, false);
    }
    else
    {
        // The shorter list sets the limit, so lists of unequal length are not read past their end.
        const int n = (int) juce::jmin (peakMin.size(), peakMax.size());
        for (int u = 0; u < 192; ++u)
        {
            // Spreads the n columns over 192 bars: with 960 columns each bar covers five. With
            // fewer columns than bars, neighbours share one, because the end is at least one past
            // the start.
            const int from = juce::jmin (n - 1, (int) std::floor ((double) u / 192.0 * n));
            const int to = juce::jmin (n, juce::jmax (from + 1, (int) std::floor ((double) (u + 1) / 192.0 * n)));
            // These start values give silence a bar too: its 0.46 px are raised to the 1 px
            // minimum below.
            float D = 0.006f, C = -0.006f;
            for (int i = juce::jmax (0, from); i < to; ++i)
            {
                if (std::isfinite (peakMax[(size_t) i])) D = juce::jmax (D, peakMax[(size_t) i]);
                if (std::isfinite (peakMin[(size_t) i])) C = juce::jmin (C, peakMin[(size_t) i]);
            }
            const float x = (float) u * 2.5f + 60.0f + 0.55f;
            // True as soon as any part of the 1.4 px bar lies under the box.
            const bool under = bx < x + 1.4f && bx + bw > x;
            g.setColour (ink.withAlpha (under ? 0.9f : 0.22f));
            // Centred on the strip's middle at y 254; levels of 1 and -1 reach from 216 to 292,
            // just inside the box.
            g.fillRoundedRectangle (x, 254.0f - 38.0f * D, 1.4f, juce::jmax (1.0f, 38.0f * (D - C)), 0.7f);
        }

        auto K = cardInk();
        if (boxDragging)
            K = K.interpolatedWith (brightInkColour(), 0.3f);
        g.setColour (K.withAlpha ((juce::uint8) 20));
        g.fillRoundedRectangle (bx, 212.0f, bw, 84.0f, 3.0f);
        g.setColour (K.withAlpha ((juce::uint8) 230));
        g.drawRoundedRectangle (bx + 0.5f, 212.5f, juce::jmax (0.0f, bw - 1.0f), 83.0f, 3.0f, 1.0f);

        g.setFont (uiFont (9.0f));
        g.setColour (boxDragging ? K : ink.withAlpha ((juce::uint8) 168));
        const auto a = formatCropSeconds (startSeconds);
        // Limited to the file's length, so a 12 s file ends at 12.0 s and not at 30.0 s.
        const auto b = formatCropSeconds (juce::jmin (startSeconds + 30.0, durationSeconds));
        if (timesDrawnApart())
        {
            // The casts drop the fraction, so the times move in whole pixels while the box is
            // dragged.
            g.drawText (a, juce::Rectangle<float> ((float) (int) bx, 304.0f, 90.0f, 12.0f), juce::Justification::centredLeft, false);
            g.drawText (b, juce::Rectangle<float> ((float) (int) (bx + bw - 90.0f), 304.0f, 90.0f, 12.0f),
                        juce::Justification::centredRight, false);
        }
        else
        {
            // Centres the 120 px text field under the box but keeps it within the strip: a 10 px
            // box at the left end would put it at x = 5, and the limit moves it to 60.
            const float x = (float) (int) juce::jlimit (60.0f, 420.0f, bw * 0.5f + bx - 60.0f);
            g.drawText (a + " " + zembrit::text::enDash() + " " + b, juce::Rectangle<float> (x, 304.0f, 120.0f, 12.0f),
                        juce::Justification::centred, false);
        }
    }

    g.setFont (uiFont (10.0f));
    g.setColour (ink.withAlpha ((juce::uint8) 168));
    g.drawText ("Drag the box to the part you want to keep.", juce::Rectangle<float> (60.0f, 326.0f, 260.0f, 26.0f),
                juce::Justification::centredLeft, true);

    auto B = cardInk();
    // Comes before the hover test, so ADD does not light up while mouseUp would ignore it.
    if (reading)
        B = B.withAlpha ((juce::uint8) 76);
    else if (hoverButton == 1)
        B = B.interpolatedWith (brightInkColour(), 0.25f);
    g.setColour (B);
    g.fillRoundedRectangle (addBounds(), 3.0f);
    g.setFont (uiFont (12.0f));
    g.setColour (juce::Colour (0xff0e0e0e));
    g.drawText ("ADD TO " + trackName, addBounds(), juce::Justification::centred, false);

    g.setColour (ink.withAlpha ((juce::uint8) 219).interpolatedWith (juce::Colours::white, hoverButton == 2 ? 1.0f : 0.0f));
    g.drawText ("CANCEL", cancelBounds(), juce::Justification::centred, false);
}
