// The sample editor's mouse handling: hover feedback and the gestures on the trims, the loop,
// the slice markers and fades, the envelope points and the scroll bar, and the slice clicks and
// drags. Trims, loop, zoom and scroll are only reported; slices and envelope points are written
// into the shared records, one atomic exchange per value, and every envelope edit steps the
// envelope's change counter once so that the audio thread takes the new points.

#include "ui/views/SampleEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
/** v held inside lo..hi; the lower bound wins when they cross. */
float clampLowerWins (float v, float lo, float hi) { return std::max (lo, std::min (v, hi)); }
} // namespace

//==============================================================================
// Hit tests.

bool SampleEditor::isOverScrollBar (juce::Point<float> p) const
{
    // Hidden while the whole sound is in view; the hit strip reaches 2 units above the top edge
    // and ends just before y = 5.
    return viewWidth < 0.999f && p.y >= -2.0f && p.y < 5.0f && p.x >= 4.0f && p.x <= (float) getWidth() - 4.0f;
}

// Measures the pointer's distance to each point in component units, so the 7-unit reach is the
// same at any zoom. On the amplitude envelope y = 1 lies at 16 and y = 0 at the wave bottom: with
// the bottom at 116, y = 0.5 lies at 66. The pitch envelope swings around the wave centre instead.
int SampleEditor::envPointAt (juce::Point<float> p) const
{
    auto* env = envelopeShown();
    if (env == nullptr)
        return -1;
    // Clamped before it is used as an index, so a stored count outside 2..maxPoints cannot lead
    // the loop past the arrays.
    const int n = juce::jlimit (2, SlotEnvelope::maxPoints, (int) env->pointCount.load());
    const bool pitch = shownEnvelope == 1;
    const float centre = waveCentreY(), half = waveHalfHeight(), bottom = waveBottom();
    int best = -1;
    float bestDistance = 7.0f;
    for (int i = 0; i < n; ++i)
    {
        const float y = env->y[i].load();
        const juce::Point<float> q (xOfView (env->x[i].load() * contentFraction),
                                    pitch ? centre - half * y : (bottom - 16.0f) * (1.0f - y) + 16.0f);
        const float d = q.getDistanceFrom (p);
        if (d <= bestDistance) // later points win ties
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// Returns slice x 2 + which, the coding that hoverFade and dragFade hold and that the callers take
// apart with / 2 and % 2. Handles of neighbouring slices can overlap, so the lowest score wins
// rather than the nearest handle.
int SampleEditor::fadeHandleAt (juce::Point<float> p) const
{
    if (slices == nullptr || p.y < 13.0f || p.y > 26.0f)
        return -1;
    const int count = sliceCount(), under = sliceAt (p.x);
    int best = -1;
    float bestScore = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        for (int k = 0; k < 2; ++k)
        {
            // The grab centre sits 3 units inside the slice from the handle's position, to the
            // right for a fade-in and to the left for a fade-out.
            const float centre = fadeHandleX (i, k) + (k == 0 ? 3.0f : -3.0f);
            const float distance = std::abs (centre - p.x);
            if (! (distance <= 6.0f))
                continue;
            const float amount = k == 0 ? slices->fadeIn[i].load() : slices->fadeOut[i].load();
            // An open fade outweighs both distance and the slice under the pointer: a closed
            // handle of that slice at distance 1 scores -9, a neighbour's open one at distance 5
            // scores -15 and is taken.
            const float score = distance - (amount > 0.0f ? 20.0f : 0.0f) - (i == under ? 10.0f : 0.0f);
            if (best < 0 || score < bestScore)
            {
                best = 2 * i + k;
                bestScore = score;
            }
        }
    }
    return best;
}

// Gives 0 or 1 within 5 units of an edge and 2 strictly between the edges. The edges win over the
// region, and the start wins when both edges are equally near.
int SampleEditor::loopHandleAt (juce::Point<float> p) const
{
    const float R = showSliceRow ? 16.0f : 12.0f;
    if (! loopShown || p.y < 16.0f || p.y > (float) getHeight() - R + 2.0f)
        return -1;
    const float xs = std::round (xOfView (contentFraction * loopStart));
    const float xe = std::round (xOfView (contentFraction * loopEnd));
    const float ds = std::abs (p.x - xs), de = std::abs (p.x - xe);
    if (std::min (ds, de) <= 5.0f)
        return de < ds ? 1 : 0;
    return p.x > xs && p.x < xe ? 2 : -1;
}

// Slice 0 begins the sound and has no marker to move, so the search starts at 1 and a hit is never
// 0.
int SampleEditor::sliceMarkerAt (juce::Point<float> p) const
{
    // Markers can be grabbed only at twice the zoom or more, where they stand apart.
    if (slices == nullptr || viewWidth > 0.5f || p.y < 16.0f || p.y > waveBottom())
        return -1;
    int best = -1;
    float bestDistance = 4.0f;
    for (int i = 1; i < sliceCount(); ++i)
    {
        const float d = std::abs (xOfView (sliceStartOf (i)) - p.x);
        if (d <= bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The result is in screen terms, left or right; toParameterHandle turns it into start or end. In
// slice mode there are no trim handles to grab.
int SampleEditor::trimHandleAt (juce::Point<float> p) const
{
    if (slices != nullptr)
        return -1;
    const float dl = std::abs (p.x - xOfView (leftTrimPoint())), dr = std::abs (p.x - xOfView (rightTrimPoint()));
    if (! (dl <= 12.0f) && ! (dr <= 12.0f))
        return -1;
    // Handles that lie almost on each other are told apart by height, the upper half taking the
    // left one, so that both can still be pulled away.
    if (std::abs (dl - dr) < 1.0f)
        return p.y < (float) getHeight() * 0.5f ? 0 : 1;
    return dl < dr ? 0 : 1;
}

// Takes the last slice that starts at or before x, which relies on the positions being in
// ascending order. Anything left of the first marker belongs to slice 0.
int SampleEditor::sliceAt (float x) const
{
    if (slices == nullptr)
        return -1;
    const float v = viewPosAt (x);
    int found = 0;
    for (int i = 1; i < sliceCount(); ++i)
        if (sliceStartOf (i) <= v)
            found = i;
    return found;
}

//==============================================================================
void SampleEditor::setViewStart (float v)
{
    // A non-finite value falls back to 0. The upper limit keeps the view inside the sound: a width
    // of 0.25 allows starts up to 0.75, and a width of 1 or more allows only 0.
    if (! std::isfinite (v) || v < 0.0f)
        v = 0.0f;
    else
        v = std::min (v, std::max (0.0f, 1.0f - viewWidth));
    viewStart = v;
    if (onScroll)
        onScroll (v);
    repaint();
}

// Limits a fade to what the slice's opposite fade leaves free: asking for 0.7 beside an opposite
// fade of 0.4 stores 0.6. Values under 0.01 become exactly 0, which fadeHandleAt treats as closed.
// The caller repaints.
void SampleEditor::setSliceFade (int i, int which, float amount)
{
    if (slices == nullptr || i < 0 || i >= sliceCount())
        return;
    const float other = which == 0 ? slices->fadeOut[i].load() : slices->fadeIn[i].load();
    float value = amount < 0.0f || ! std::isfinite (amount) ? 0.0f : std::min (amount, std::max (0.0f, 1.0f - other));
    if (value < 0.01f)
        value = 0.0f;
    auto& fades = which == 0 ? slices->fadeIn : slices->fadeOut;
    // With fadeAll set the value goes into the whole array, entries beyond the current slice count
    // included.
    if (slices->fadeAll.load())
        for (auto& f : fades)
            f.exchange (value);
    else
        fades[i].exchange (value);
}

//==============================================================================
void SampleEditor::mouseMove (const juce::MouseEvent& e)
{
    if (shownBuffer == nullptr || inputBlocked)
        return;
    const auto p = e.position;
    // The tests run in the same order of precedence as in mouseDown, so the highlighted item is
    // the one a press would grab. Keep the two in step when adding a target.
    scrollHover = isOverScrollBar (p);
    hoverEnvPoint = scrollHover ? -1 : envPointAt (p);
    hoverFade = ! scrollHover && hoverEnvPoint < 0 ? fadeHandleAt (p) : -1;
    const bool free = ! scrollHover && hoverEnvPoint < 0 && hoverFade < 0;
    int loop = free ? loopHandleAt (p) : -1;
    hoverMarker = free && loop != 0 && loop != 1 ? sliceMarkerAt (p) : -1;
    int trim = free && loop != 0 && loop != 1 && hoverMarker < 0 ? trimHandleAt (p) : -1;
    // A trim handle inside the loop region beats the region, as in mouseDown, where the region is
    // tried after the trims.
    if (loop == 2 && trim >= 0)
        loop = -1;
    hoverLoopHandle = loop;
    hoverTrimHandle = trim;

    // A fade handle names its own slice, which near a border need not be the one under the
    // pointer.
    if (hoverFade >= 0)
        hoverSlice = hoverFade / 2;
    else if (slices != nullptr && hoverEnvPoint < 0 && hoverMarker < 0 && hoverTrimHandle < 0
             && p.y >= 16.0f && p.y <= waveBottom())
        hoverSlice = sliceAt (p.x);
    else
        hoverSlice = -1;

    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void SampleEditor::mouseExit (const juce::MouseEvent&)
{
    // Only hover state is cleared; the drag members stay, so a gesture goes on when the pointer
    // leaves the view.
    hoverEnvPoint = hoverFade = hoverLoopHandle = hoverMarker = hoverTrimHandle = hoverSlice = -1;
    scrollHover = false;
    repaint();
}

void SampleEditor::mouseDown (const juce::MouseEvent& e)
{
    // Asked before anything else, even before inputBlocked, so the owner gets to consume the click
    // in every state.
    if (onBeforeClick && onBeforeClick())
        return;
    if (inputBlocked)
        return;
    // While a titled status card is up, a press anywhere in the view goes to onFindMissing and
    // starts no gesture.
    if (statusShown && statusLines[0].isNotEmpty())
    {
        if (onFindMissing)
            onFindMissing();
        return;
    }
    if (pointsFull)
    {
        pointsFull = false;
        repaint();
    }
    if (shownBuffer == nullptr)
    {
        if (onNameClick)
            onNameClick();
        return;
    }

    const auto p = e.position;
    if (isOverScrollBar (p))
    {
        const float t = (p.x - 6.0f) / ((float) getWidth() - 12.0f);
        // A press beside the thumb first centres the view there: at t = 0.7 with a width of 0.2
        // the view starts at 0.6. The grab start is read afterwards, because setViewStart may have
        // clamped it.
        if (t < viewStart || t > viewStart + viewWidth)
            setViewStart (t - viewWidth * 0.5f);
        scrollDragging = true;
        scrollAnchorX = p.x;
        scrollStartAtGrab = viewStart;
        repaint();
        return;
    }
    // The hit test is stored straight into the drag member, so a miss also resets it to -1. The
    // small targets come first and the large areas, loop region and slice body, last.
    if ((dragEnvPoint = envPointAt (p)) >= 0)
    {
        repaint();
        return;
    }
    if ((dragFade = fadeHandleAt (p)) >= 0)
    {
        // Remembers where on the handle the press landed, so the fade does not jump to the pointer
        // on the first drag step.
        fadeGrabOffset = fadeHandleX (dragFade / 2, dragFade % 2) - p.x;
        repaint();
        return;
    }
    const int loop = loopHandleAt (p);
    if (loop == 0 || loop == 1)
    {
        dragLoopHandle = loop;
        repaint();
        return;
    }
    if ((dragMarker = sliceMarkerAt (p)) >= 0)
    {
        repaint();
        return;
    }
    if ((dragTrimHandle = trimHandleAt (p)) >= 0)
    {
        // Opens the trim gesture; mouseUp closes it with onTrimDragEnd.
        if (onTrimDragStart)
            onTrimDragStart();
        repaint();
        return;
    }
    if (loop == 2)
    {
        dragLoopHandle = 2;
        // The grab is kept in sample time, the unit of loopStart and loopEnd, so mouseDrag can add
        // the pointer's travel to the start directly.
        loopGrabPos = viewPosAt (p.x) / contentFraction;
        loopStartAtGrab = loopStart;
        loopLengthAtGrab = loopEnd - loopStart;
        repaint();
        return;
    }
    if (slices != nullptr && p.y >= 16.0f && p.y <= waveBottom())
    {
        // Nothing is reported yet: mouseDrag turns the press into a slice drag after 4 units of
        // travel, otherwise mouseUp treats it as a click.
        pressedSlice = sliceAt (p.x);
        pressPoint = p;
        pressMoved = false;
        repaint();
        return;
    }
    if (envelopeShown() != nullptr)
    {
        repaint(); // a click beside the points does nothing
        return;
    }
    if (onNameClick)
        onNameClick();
}

void SampleEditor::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    if (scrollDragging)
    {
        // Measured from the grab, with the track's full width standing for the whole sound: on a
        // track of 400 units, 40 units of travel shift the view by 0.1.
        setViewStart ((p.x - scrollAnchorX) / ((float) getWidth() - 12.0f) + scrollStartAtGrab);
        return;
    }

    if (dragEnvPoint >= 0)
    {
        auto* env = envelopeShown();
        if (env == nullptr)
            return;
        const int n = juce::jlimit (2, SlotEnvelope::maxPoints, (int) env->pointCount.load());
        // The count is read afresh on each move, and an index that is no longer below it is
        // dropped instead of written.
        if (dragEnvPoint >= n)
            return;
        float y = envValueAtY (p.y);
        if (shownEnvelope == 1)
            y = std::round (y * 48.0f) / 48.0f; // half semitones
        env->y[dragEnvPoint].exchange (y);
        // The end points move only up and down. Inner points keep 0.002 from both neighbours,
        // which preserves the ascending x order that insertion searches by.
        if (dragEnvPoint > 0 && dragEnvPoint < n - 1)
            env->x[dragEnvPoint].exchange (clampLowerWins (samplePosAt (p.x), env->x[dragEnvPoint - 1].load() + 0.002f,
                                                           env->x[dragEnvPoint + 1].load() - 0.002f));
        // Stepped after the values are stored, so whoever reacts to the counter finds the new
        // point.
        env->changeCounter.increment();
        repaint();
        return;
    }

    if (dragLoopHandle < 0 && dragFade >= 0)
    {
        if (slices == nullptr)
            return;
        const int i = dragFade / 2, which = dragFade % 2;
        const float sx = xOfView (sliceStartOf (i)), ex = xOfView (sliceEnd (i));
        if (ex - sx > 0.5f) // a slice narrower than half a unit keeps its fades
        {
            // The amount is a share of the slice's drawn width, counted from the edge the fade
            // belongs to: in a slice from 100 to 300, a fade-out handle at 250 gives 50 / 200 =
            // 0.25.
            const float hx = p.x + fadeGrabOffset;
            setSliceFade (i, which, which == 0 ? (hx - sx) / (ex - sx) : (ex - hx) / (ex - sx));
            repaint();
        }
        return;
    }

    if (dragLoopHandle < 0 && dragMarker >= 0)
    {
        const int i = dragMarker, count = sliceCount();
        if (slices == nullptr || i >= count)
            return;
        // A marker stays 0.005 away from its neighbours, or from 0 and 1 at the outer ends, so
        // slices cannot swap places and sliceAt keeps working.
        const float lower = (i - 1 >= 1 ? sliceStartOf (i - 1) : 0.0f) + 0.005f;
        const float upper = (i + 1 < count ? sliceStartOf (i + 1) : 1.0f) - 0.005f;
        slices->positions[i].exchange (clampLowerWins (viewPosAt (p.x), lower, upper));
        slices->edited.exchange (true);
        repaint();
        return;
    }

    if (dragLoopHandle < 0 && pressedSlice >= 0)
    {
        if (! pressMoved && p.getDistanceFrom (pressPoint) < 4.0f)
            return;
        // Stays set until release, so returning to the press point does not turn the drag back
        // into a click. The last argument below is 0 while dragging and 1 for the drop in mouseUp.
        pressMoved = true;
        if (onSliceDrag)
            onSliceDrag (pressedSlice, localPointToGlobal (p).roundToInt(), 0);
        return;
    }

    if (dragLoopHandle < 0 && dragTrimHandle >= 0)
    {
        const float v = viewPosAt (p.x);
        // The trims are stored in playing direction, so when reversed the left handle writes
        // trimEnd, mirrored: a left edge at 0.2 stores 0.8. The two edges are held 0.01 apart.
        if (dragTrimHandle == 0)
        {
            const float left = clampLowerWins (v, 0.0f, rightTrimPoint() - 0.01f);
            (reversed ? trimEnd : trimStart) = reversed ? 1.0f - left : left;
        }
        else
        {
            const float right = std::min (1.0f, std::max (v, leftTrimPoint() + 0.01f));
            (reversed ? trimStart : trimEnd) = reversed ? 1.0f - right : right;
        }
        if (onTrimChange)
            onTrimChange (toParameterHandle (dragTrimHandle), trimStart, trimEnd);
        repaint();
        return;
    }

    if (dragLoopHandle >= 0)
    {
        const float position = viewPosAt (p.x) / contentFraction;
        const float lo = leftTrimPoint() / contentFraction, hi = rightTrimPoint() / contentFraction;
        // Shortest loop as a fraction of the sound, 10 ms of samples: at 44100 Hz and a length of
        // 88200 that is 441 / 88200 = 0.005. The max avoids a division by zero.
        const float m = shownBuffer != nullptr ? (float) (0.01 * shownBuffer->sampleRate / std::max (1, scaledLength())) : 0.01f;
        if (dragLoopHandle == 2)
        {
            float s = position - loopGrabPos + loopStartAtGrab;
            // The region moves as a whole and stops at the trims: between 0.1 and 0.9 a loop 0.3
            // long can start no later than 0.6. A loop longer than the trimmed span is pinned to
            // the left trim.
            s = s < lo ? lo : std::min (s, std::max (hi - loopLengthAtGrab, lo));
            loopStart = s;
            loopEnd = s + loopLengthAtGrab;
        }
        else if (dragLoopHandle == 1)
        {
            // The minimum length takes precedence over the right trim here.
            loopEnd = position < loopStart + m ? loopStart + m : std::min (position, hi);
        }
        else
        {
            loopStart = position < lo ? lo : std::min (position, loopEnd - m);
        }
        if (onLoopChange)
            onLoopChange (loopStart, loopEnd);
        repaint();
    }
}

void SampleEditor::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.position;
    scrollDragging = false;
    if (dragEnvPoint >= 0 || dragLoopHandle >= 0)
    {
        dragEnvPoint = -1;
        dragLoopHandle = -1;
        repaint();
    }
    if (dragFade >= 0)
    {
        dragFade = -1;
        // No mouseMove arrives while a button is held, so the hover state is refreshed here for
        // the release point.
        hoverFade = fadeHandleAt (p);
        repaint();
    }
    if (dragMarker >= 0)
    {
        dragMarker = -1;
        // Reported once at release; during the drag only the positions and the edited flag are
        // written.
        if (onSlicesEdited)
            onSlicesEdited();
        repaint();
    }
    if (pressedSlice >= 0)
    {
        const int slice = pressedSlice;
        const bool moved = pressMoved;
        // The press is cleared before the callbacks run, so one that comes back into the view
        // finds no press pending.
        pressedSlice = -1;
        pressMoved = false;
        if (! moved)
        {
            // With steps selected a click hands over the slice and is never auditioned, even if
            // onSliceForSteps is empty.
            if (stepsSelected)
            {
                if (onSliceForSteps)
                    onSliceForSteps (slice);
            }
            else if (onSliceAudition)
            {
                onSliceAudition (slice);
            }
        }
        else if (onSliceDrag)
        {
            onSliceDrag (slice, localPointToGlobal (p).roundToInt(), 1);
        }
        repaint();
    }
    if (dragTrimHandle >= 0)
    {
        dragTrimHandle = -1;
        hoverTrimHandle = trimHandleAt (p);
        if (onTrimDragEnd)
            onTrimDragEnd();
        repaint();
    }
}

//==============================================================================
void SampleEditor::removeEnvelopePoint (SlotEnvelope& env, int index, int count)
{
    // Shifts from the front so that each value is copied before it is overwritten, and lowers the
    // count last: removing index 2 of 5 copies 3 to 2 and 4 to 3, then stores 4. The caller steps
    // the change counter.
    for (int k = index; k < count - 1; ++k)
    {
        env.x[k].exchange (env.x[k + 1].load());
        env.y[k].exchange (env.y[k + 1].load());
    }
    env.pointCount.exchange (count - 1);
}

// Merges slice i into the one before it. Needs slices to be set and i to be at least 1, since it
// writes entry i - 1; mouseDoubleClick checks both.
void SampleEditor::removeSliceMarker (int i)
{
    const int count = sliceCount();
    if (i < SlotSlices::maxSlices)
    {
        // The merged slice keeps the fade-out of the one removed.
        slices->fadeOut[i - 1].exchange (slices->fadeOut[i].load());
        // Fades are shifted through the whole array, whereas the positions below move only up to
        // the current count.
        for (int k = i; k < SlotSlices::maxSlices - 1; ++k)
        {
            slices->fadeIn[k].exchange (slices->fadeIn[k + 1].load());
            slices->fadeOut[k].exchange (slices->fadeOut[k + 1].load());
        }
    }
    for (int k = i; k < count - 1; ++k)
        slices->positions[k].exchange (slices->positions[k + 1].load());
    slices->count.exchange (count - 1);
    slices->edited.exchange (true);
}

// Inserts a marker at its sorted place k, or returns false without changes when v lies within
// 0.005 of a neighbour. The caller must have checked that count is below maxSlices, because
// positions[count] is written.
bool SampleEditor::addSliceMarker (float v)
{
    const int count = sliceCount();
    int k = count;
    for (int i = 1; i < count; ++i)
    {
        if (v <= sliceStartOf (i))
        {
            k = i;
            break;
        }
    }
    const float before = k < 2 ? 0.0f : sliceStartOf (k - 1);
    if (std::abs (before - v) <= 0.005f || (k < count && std::abs (sliceStartOf (k) - v) <= 0.005f))
        return false;

    if (k < SlotSlices::maxSlices - 1)
    {
        for (int j = SlotSlices::maxSlices - 1; j >= k + 1; --j)
        {
            slices->fadeIn[j].exchange (slices->fadeIn[j - 1].load());
            slices->fadeOut[j].exchange (slices->fadeOut[j - 1].load());
        }
    }
    // Runs from the back so that no position is lost: with three slices and k = 1, entry 2 goes to
    // 3 and 1 to 2, then v takes 1. The count grows only after that.
    for (int j = count; j >= k + 1; --j)
        slices->positions[j].exchange (slices->positions[j - 1].load());
    slices->positions[k].exchange (v);
    slices->count.exchange (count + 1);
    slices->edited.exchange (true);
    return true;
}

void SampleEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (shownBuffer == nullptr || inputBlocked)
        return;
    const auto p = e.position;
    auto* env = envelopeShown();

    if (env != nullptr)
    {
        const int point = envPointAt (p);
        if (point >= 0)
        {
            const int n = juce::jlimit (2, SlotEnvelope::maxPoints, (int) env->pointCount.load());
            // End points are reset rather than removed, so the envelope never drops below two
            // points here.
            if (point == 0 || point >= n - 1)
                env->y[point].exchange (shownEnvelope == 1 ? 0.0f : 1.0f); // end points: back to neutral
            else
                removeEnvelopePoint (*env, point, n);
            env->changeCounter.increment();
            // The indices may name a different point after the removal, so they are dropped.
            hoverEnvPoint = dragEnvPoint = -1;
            repaint();
            return;
        }
    }

    if (slices != nullptr)
    {
        const int fade = fadeHandleAt (p);
        if (fade >= 0)
        {
            setSliceFade (fade / 2, fade % 2, 0.0f);
            repaint();
            return;
        }
        const int marker = sliceMarkerAt (p);
        if (marker >= 1)
        {
            removeSliceMarker (marker);
            hoverMarker = dragMarker = -1;
            if (onSlicesEdited)
                onSlicesEdited();
            repaint();
            return;
        }
        // Adding a marker gives way to a shown envelope, for which the same double-click adds a
        // point further down.
        if (env == nullptr && p.y >= 16.0f && p.y <= waveBottom() && sliceCount() < SlotSlices::maxSlices)
        {
            if (addSliceMarker (viewPosAt (p.x)) && onSlicesEdited)
                onSlicesEdited();
            repaint();
            return;
        }
    }

    // The 6-unit margin keeps new points clear of both ends of the sound.
    if (env != nullptr && p.x > xOfView (0.0f) + 6.0f && p.x < xOfView (contentFraction) - 6.0f)
    {
        const int n = juce::jlimit (2, SlotEnvelope::maxPoints, (int) env->pointCount.load());
        if (n < SlotEnvelope::maxPoints)
        {
            const float x = samplePosAt (p.x), y = envValueAtY (p.y);
            // Insertion goes before the first later point, or at the end if there is none.
            // Starting at 1 keeps point 0 first, and a point with equal x stays ahead of the new
            // one.
            int at = n;
            for (int i = 1; i < n; ++i)
            {
                if (env->x[i].load() > x)
                {
                    at = i;
                    break;
                }
            }
            for (int k = n; k > at; --k)
            {
                env->x[k].exchange (env->x[k - 1].load());
                env->y[k].exchange (env->y[k - 1].load());
            }
            env->x[at].exchange (x);
            env->y[at].exchange (y);
            env->pointCount.exchange (n + 1);
            env->changeCounter.increment();
        }
        else
        {
            // No room left: the envelope is untouched and the flag stays up until mouseDown clears
            // it.
            pointsFull = true;
        }
        repaint();
        return;
    }

    const int handle = trimHandleAt (p);
    if (handle >= 0)
    {
        const int parameterHandle = toParameterHandle (handle);
        // The reset is reported as a complete start, change, end gesture, so the owner can treat
        // it like a drag.
        if (onTrimDragStart)
            onTrimDragStart();
        if (parameterHandle == 0)
            trimStart = 0.0f;
        else
            trimEnd = 1.0f;
        if (onTrimChange)
            onTrimChange (parameterHandle, trimStart, trimEnd);
        if (onTrimDragEnd)
            onTrimDragEnd();
        repaint();
    }
}

void SampleEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    if (shownBuffer == nullptr || inputBlocked)
        return;
    // The larger axis decides, with ties going to zoom. One event scales by at most e^0.9, about
    // 2.46, or its inverse, around the view position under the pointer.
    if (std::abs (w.deltaX) <= std::abs (w.deltaY))
    {
        // Only a request: the owner answers with a new view width and start.
        if (w.deltaY != 0.0f && onZoom)
            onZoom (std::exp (juce::jlimit (-1.0f, 1.0f, w.deltaY) * 0.9f), viewPosAt (e.position.x));
    }
    else if (viewWidth < 0.999f)
    {
        // The step scales with the zoom: at a width of 0.2 a deltaX of 0.5 moves the start by
        // 0.05, a quarter of the visible span.
        setViewStart (viewStart - w.deltaX * 0.5f * viewWidth);
    }
}
