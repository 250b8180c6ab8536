// The sample editor's overlays: slices (highlight, hover band, markers, bars, fades and the
// slice text row), the loop region with its crossfade ramps and brackets, the envelope and the
// detection sensitivity lines. The records are read with plain loads; the mouse handlers write
// them whole, so a frame may mix old and new points but never shows a torn value.

#include "core/NumberText.h"
#include "core/TextConstants.h"
#include "ui/look/Palette.h"
#include "ui/views/SampleEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
juce::Colour loopColour() { return accentColour().interpolatedWith (inkColour(), 0.3f); }
} // namespace

// Callers may pass -1 for "no slice": an index outside 0..count-1 draws nothing. The two edges are
// put in order first, so the width given to the fill is never negative.
void SampleEditor::fillSliceBand (juce::Graphics& g, int i, juce::Colour colour)
{
    if (i < 0 || i >= sliceCount())
        return;
    const float a = xOfView (sliceStartOf (i)), b = xOfView (sliceEnd (i));
    g.setColour (colour);
    g.fillRect (std::min (a, b), 16.0f, std::abs (b - a), waveBottom() - 16.0f);
}

void SampleEditor::paintSliceHighlight (juce::Graphics& g, const Highlight& hl, float scale)
{
    // A hover in the waveform wins over one coming from gridHoverSlice. The band is left out when
    // that slice is already the highlighted one, so the two washes do not add up.
    const int hv = hoverSlice >= 0 ? hoverSlice : gridHoverSlice;
    if (hv != hl.slice)
        fillSliceBand (g, hv, stepsSelected ? withAlphaFraction (amberColour(), 0.2f) : withAlphaFraction (sandColour(), 0.16f));

    if (! hl.hasRange)
        return;
    const float xa = xOfView (hl.from), xb = xOfView (hl.to);
    const float lo = std::min (xa, xb), hi = std::max (xa, xb), height = waveBottom() - 16.0f;
    g.setColour (withAlphaFraction (hl.colour, 0.34f));
    g.fillRect (lo, 16.0f, hi - lo, height);
    g.setColour (withAlphaFraction (hl.colour, 0.875f));
    // Both edge lines are moved down to a whole device pixel so that they stay sharp: at scale 1.5
    // an edge at 10.5 becomes floor (15.75) / 1.5 = 10. The right line starts one unit earlier and
    // so lies inside the range.
    g.fillRect (std::floor (lo * scale) / scale, 16.0f, 1.0f, height);
    g.fillRect (std::floor (hi * scale) / scale - 1.0f, 16.0f, 1.0f, height);
}

void SampleEditor::fillLoopSpan (juce::Graphics& g, float from, float to, float alpha)
{
    // Written as negated comparisons so that a NaN edge or alpha is turned away too, along with
    // empty and reversed spans.
    if (! (from < to) || ! (alpha > 0.0f))
        return;
    const float bottom = waveBottom();
    // The outer stops carry 0.6 of the alpha and the middle stop all of it, so the span is
    // brightest at half height. The ramps call this once per column and keep the same vertical
    // shading as the loop's body.
    juce::ColourGradient gradient (withAlphaFraction (loopColour(), 0.6f * alpha), 0.0f, 16.0f,
                                   withAlphaFraction (loopColour(), 0.6f * alpha), 0.0f, bottom, false);
    gradient.addColour (0.5, withAlphaFraction (loopColour(), alpha));
    g.setGradientFill (gradient);
    g.fillRect (from, 16.0f, to - from, bottom - 16.0f);
}

void SampleEditor::paintLoopRegion (juce::Graphics& g)
{
    const float W = (float) getWidth();
    // Loop points are scaled by contentFraction before xOfView, as the envelope's points are;
    // slice positions go to xOfView unscaled.
    const float xs = xOfView (contentFraction * loopStart), xe = xOfView (contentFraction * loopEnd);
    // The ramp limits below are cast to int, which is undefined for NaN, so a loop without finite
    // edges is not drawn.
    if (! std::isfinite (xs) || ! std::isfinite (xe))
        return;

    // Handle 2 is the loop's body, 0 and 1 are the start and end brackets. A drag in progress
    // hides any hover, so only the dragged part lights up.
    const bool bodyActive = dragLoopHandle == 2 || (dragLoopHandle < 0 && hoverLoopHandle == 2);
    const float c = bodyActive ? 0.42f : 0.34f;
    // Cut to one unit beyond the view on each side: at a deep zoom the loop's edges can lie very
    // far outside it.
    fillLoopSpan (g, std::max (xs, -1.0f), std::min (xe, W + 1.0f), c);

    // Crossfade ramps, one column per unit, fading away from the loop; only the columns that
    // can be seen are filled, however far the zoom stretches the ramp.
    const double ramp = std::ceil ((double) (xe - xs) * loopXfade * 0.5);
    // Each ramp is half the loop's drawn length times loopXfade: a loop 200 units wide with
    // loopXfade 0.5 gets 50 columns on either side. The upper bound keeps the cast to int in
    // range; a reversed loop gives a negative length and no ramp.
    if (ramp >= 1.0 && ramp < 1.0e9)
    {
        const int n = (int) ramp;
        // Column i covers xs - n + i to one unit further, so it reaches the view from i = n - xs -
        // 1 on. With n = 50 and xs = 20 the first is 29, which ends exactly at 0. The limits n
        // here and n - 1 below make the loop empty when the whole ramp lies left of the view.
        const int firstStart = (int) std::min ((double) n, std::max (0.0, std::floor (n - xs - 1.0)));
        // The lower limit of -1 makes the loop empty when the whole ramp lies right of the view.
        const int lastStart = (int) std::max (-1.0, std::min ((double) n - 1, std::ceil (n - xs + W + 1.0)));
        for (int i = firstStart; i <= lastStart; ++i)
        {
            // Alpha is taken at the middle of the column and climbs towards the body's own c: with
            // n = 50 and c = 0.34 it goes from 0.0034 to 0.3366, so the ramp joins the loop
            // without a visible step.
            const float a = ((float) i + 0.5f) * c / (float) n;
            fillLoopSpan (g, xs - (float) n + (float) i, xs - (float) n + (float) i + 1.0f, a);
        }
        // The mirror image: i counts inwards from the ramp's far end at xe + n, so the same alpha
        // formula again grows towards the loop. Columns beyond the right border have the low
        // indices here, hence W in the first limit.
        const int firstEnd = (int) std::min ((double) n, std::max (0.0, std::floor (xe + n - W - 2.0)));
        const int lastEnd = (int) std::max (-1.0, std::min ((double) n - 1, std::ceil (xe + n + 1.0)));
        for (int i = firstEnd; i <= lastEnd; ++i)
        {
            const float a = ((float) i + 0.5f) * c / (float) n;
            fillLoopSpan (g, xe + (float) n - (float) i - 1.0f, xe + (float) n - (float) i, a);
        }
    }

    const float bottom = waveBottom();
    for (int k = 0; k < 2; ++k)
    {
        const bool active = dragLoopHandle == k || (dragLoopHandle < 0 && hoverLoopHandle == k);
        const float w = active ? 2.0f : 1.5f;
        g.setColour (active ? accentColour().brighter (0.35f) : accentColour());
        // The bracket's corner sits on a whole unit, while the fill above keeps the exact edge.
        const float x = (float) std::round (k == 0 ? xs : xe);
        if (x < -10.0f || x > W + 10.0f)
            continue;
        // Both brackets are drawn towards the inside of the loop: the start's stem and foot extend
        // right from x, the end's extend left. A thicker active stem therefore grows inwards and
        // the outer edge stays where it is.
        if (k == 0)
        {
            g.fillRect (x, bottom - 11.0f, w, 11.0f);
            g.fillRect (x, bottom - w, 6.0f, w);
        }
        else
        {
            g.fillRect (x - w, bottom - 11.0f, w, 11.0f);
            g.fillRect (x - 6.0f, bottom - w, 6.0f, w);
        }
    }
}

void SampleEditor::paintSliceLayers (juce::Graphics& g, float scale)
{
    const float W = (float) getWidth(), bottom = waveBottom();
    const int count = sliceCount();

    // Markers (slice 0 always starts at 0 and has none).
    for (int i = 1; i < count; ++i)
    {
        // Moved down to a whole device pixel, like the highlight's edges, so that markers keep an
        // even thickness while the view scrolls.
        const float x = std::floor (xOfView (sliceStartOf (i)) * scale) / scale;
        if (x < -2.0f || x > W + 2.0f)
            continue;
        // Hover counts only while no marker is dragged; otherwise a second marker passed on the
        // way would light up too.
        const bool active = i == dragMarker || (dragMarker < 0 && i == hoverMarker);
        g.setColour (withAlphaFraction (sandColour(), active ? 1.0f : 0.75f));
        g.fillRect (x, 16.0f, active ? 1.5f : 1.0f, bottom - 16.0f);
    }

    // sensVisible is also the lines' opacity factor, so they can fade in and out; below 0.01 they
    // would not be seen and are skipped.
    if (sensVisible > 0.01f)
    {
        const float h = waveHalfHeight() - 1.0f, centre = waveCentreY();
        g.setColour (withAlphaFraction (sandColour(), 0.7f * sensVisible));
        // One level gives two lines mirrored about the centre. At sensLevel 1 they stand one unit
        // inside the wave's full height, at 0 they fall together on the centre.
        for (float y : { centre - h * sensLevel, centre + h * sensLevel })
            g.fillRect (6.0f, std::round (y) - 0.5f, W - 12.0f, 1.0f);
    }

    // rowColour is asked only for slices that have an entry in sliceRows; slices beyond that get
    // no bar.
    const int rows = std::min (count, (int) sliceRows.size());
    for (int j = 0; j < rows; ++j)
    {
        // The insets leave a gap of 2.5 units between neighbouring bars. A slice no wider than
        // that ends up with x0 >= x1 and is skipped by the next test, as is one with a NaN edge.
        const float x0 = xOfView (sliceStartOf (j)) + 1.5f, x1 = xOfView (sliceEnd (j)) - 1.0f;
        if (! (x0 < x1) || x1 < 0.0f || x0 > W)
            continue;
        const bool picked = j == pickedSlice;
        const float thickness = picked ? 3.0f : 2.0f;
        g.setColour (withAlphaFraction (rowColour (j), picked ? 1.0f : 0.75f));
        g.fillRect (x0, bottom - thickness, x1 - x0, thickness);
    }

    paintSliceFades (g, scale);
}

namespace
{
/** The hatch lines of one fade: from (x, bottom) up to (x + D, 16) every 3 units, each cut to
    the area between the slice edge and the fade curve. The area is convex, so each line meets it
    in one piece, found in closed form: along u in 0..1 a line stands at x0 + D u^2 at height
    16 + D (1 - u^2), and the curve at edge - u (edge - handle). */
void addHatchLines (juce::Path& hatch, float edge, float handle, float bottom, float D, float thickness, float W)
{
    // The sign of w tells the two kinds apart: the handle of a fade-in lies right of its edge,
    // which makes w negative, that of a fade-out lies left of it.
    const double e = edge, w = (double) edge - handle, d = D;
    const double lo = std::min (edge, handle), hi = std::max (edge, handle);
    if (! (d > 0.0) || ! (hi > lo) || hi < -1.0 || lo > (double) W + 1.0)
        return;
    // A line moves d to the right on its way up, so the first one that can touch the area starts d
    // left of it and reaches lo only at the very top.
    for (double x0 = lo - d; x0 < hi; x0 += 3.0)
    {
        // Where the line meets the edge (uf) and the curve (the roots of D u^2 + w u + x0 - e).
        const double disc = w * w - 4.0 * d * (x0 - e);
        // Without a real root the line never crosses the curve, and here that means it passes
        // outside the area.
        if (disc < 0.0)
            continue;
        const double root = std::sqrt (disc);
        const double r1 = (-w - root) / (2.0 * d), r2 = (-w + root) / (2.0 * d);
        const double uf = e - x0 > 0.0 ? std::sqrt ((e - x0) / d) : 0.0;
        double ua, ub;
        if (w < 0.0) // a fade-in: the area lies right of the edge, left of the curve
        {
            // Example: edge 100, handle 140, d 100, x0 90. Then uf = 0.316 and r2 = 0.574, and the
            // piece runs from x = 100 on the edge to about 123 on the curve. A line starting right
            // of the edge has uf = 0 and enters through the curve at r1 instead.
            ua = std::max ({ 0.0, uf, r1 });
            ub = std::min (1.0, r2);
        }
        else // a fade-out: right of the curve, left of the edge
        {
            // A line that starts right of the edge only moves further right and never enters a
            // fade-out's area.
            if (e - x0 < 0.0)
                continue;
            // Example: edge 100, handle 60, d 100, x0 90. The line passes the curve at r2 = 0.174,
            // x about 93, and leaves at the edge at uf = 0.316, x = 100.
            ua = std::max (0.0, r2);
            ub = std::min (1.0, uf);
        }
        if (! (ub > ua))
            continue;
        const auto xa = (float) (x0 + d * ua * ua), xb = (float) (x0 + d * ub * ub);
        // The lines rise at 45 degrees, so the height above the bottom equals the distance
        // travelled from x0.
        const float ya = bottom - (xa - (float) x0), yb = bottom - (xb - (float) x0);
        hatch.addQuadrilateral (xa, ya, xa + thickness, ya, xb + thickness, yb, xb, yb);
    }
}
} // namespace

void SampleEditor::paintSliceFades (juce::Graphics& g, float scale)
{
    // The fades are drawn into a picture that is kept while nothing they show changes: with
    // fades on every slice they are over a hundred shapes as tall as the view, too many to
    // fill again at every frame the playhead moves.
    const float W = (float) getWidth(), H = (float) getHeight();
    const int count = sliceCount();
    // The key is built in a member that is reused, so its storage survives from frame to frame and
    // an unchanged view costs no new allocation here.
    auto& key = fadeLayerKeyScratch;
    key.clear();
    // Anything new that drawSliceFades comes to depend on must be added to this key, or the kept
    // picture will go stale. The drag and hover values belong here because they choose the lit
    // handle and the focus slice.
    key.insert (key.end(), { W, H, scale, viewWidth, viewStart, waveBottom(), (float) count, (float) dragFade,
                             (float) hoverFade, (float) hoverSlice });
    bool anyFade = false;
    for (int j = 0; j < count; ++j)
    {
        const float in = slices->fadeIn[j].load(), out = slices->fadeOut[j].load();
        key.push_back (sliceStartOf (j));
        key.push_back (in);
        key.push_back (out);
        anyFade = anyFade || in != 0.0f || out != 0.0f;
    }
    if (! anyFade)
    {
        drawSliceFades (g, scale); // at most the focus slice's two squares
        return;
    }

    // The values are compared exactly. A NaN among them never equals itself, so the picture is
    // then redrawn at every call.
    if (! fadeLayer.isValid() || key != fadeLayerKey)
    {
        fadeLayerKey = key;
        // The picture is measured in device pixels, rounded up and at least 1 x 1, while the
        // transform below lets drawSliceFades go on working in design units.
        const int w = std::max (1, (int) std::ceil (W * scale)), h = std::max (1, (int) std::ceil (H * scale));
        // An image of the right size is cleared and used again; a new one is made only when the
        // size changes.
        if (fadeLayer.isValid() && fadeLayer.getWidth() == w && fadeLayer.getHeight() == h)
            fadeLayer.clear (fadeLayer.getBounds());
        else
            fadeLayer = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics layer (fadeLayer);
        layer.addTransform (juce::AffineTransform::scale (scale));
        // Remembers whether anything landed in the picture, so that an empty one is not copied at
        // every frame.
        fadeLayerDrawn = drawSliceFades (layer, scale);
    }
    if (! fadeLayerDrawn)
        return;
    juce::Graphics::ScopedSaveState saved (g);
    // The picture is as tall as the view, but the fades only use the wave area. The copy is
    // limited to y = 15 up to waveBottom() + 1, one unit spare on each side.
    g.reduceClipRegion (juce::Rectangle<float> (0.0f, 15.0f, W, waveBottom() - 14.0f).getSmallestIntegerContainer());
    // Images are drawn with the context's current opacity, which an earlier translucent colour may
    // have lowered.
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality); // a pixel-for-pixel copy
    g.drawImageTransformed (fadeLayer, juce::AffineTransform::scale (1.0f / scale));
}

// Used both for the kept picture and directly on the screen. Returns whether any fade or handle
// was drawn, which paintSliceFades uses to skip the copy.
bool SampleEditor::drawSliceFades (juce::Graphics& g, float scale)
{
    const float W = (float) getWidth(), bottom = waveBottom(), D = bottom - 16.0f;
    const int count = sliceCount();
    // A fade's id is 2 * slice + side, with side 0 for the fade-in and 1 for the fade-out, so
    // halving gives the slice: id 7 is the fade-out of slice 3. A dragged fade decides first, then
    // a hovered one, then the hovered slice.
    const int focus = dragFade >= 0 ? dragFade / 2 : hoverFade >= 0 ? hoverFade / 2 : hoverSlice;

    // Every fade's pieces are gathered into a few paths and filled once each: a fill costs by
    // the height it spans, and with many slices the fades are many narrow, full-height shapes.
    juce::Path areas, hatch, curves, activeCurves;
    struct Handle
    {
        juce::Rectangle<float> box;
        bool active;
        float q;
    };
    std::vector<Handle> handles;

    for (int j = 0; j < count; ++j)
    {
        const float sx = xOfView (sliceStartOf (j)), ex = xOfView (sliceEnd (j));
        if (ex < 0.0f || sx > W)
            continue;
        const float amounts[2] { slices->fadeIn[j].load(), slices->fadeOut[j].load() };
        // A slice without fades is passed over unless it is the focus slice, which shows its two
        // handles so that a fade can be started there.
        if (amounts[0] == 0.0f && amounts[1] == 0.0f && j != focus)
            continue;

        for (int k = 0; k < 2; ++k)
        {
            const float hx = fadeHandleX (j, k);
            const int id = 2 * j + k;
            const bool active = id == dragFade || (dragFade < 0 && id == hoverFade);
            if (! std::isfinite (hx))
                continue;
            if (amounts[k] > 0.0f)
            {
                // From the handle at the top to the slice edge at the bottom.
                const float edge = k == 0 ? sx : ex;
                auto& curve = active ? activeCurves : curves;
                for (int l = 0; l <= 32; ++l)
                {
                    const float u = (float) l / 32.0f;
                    // The curve falls quickly at first and flattens out: halfway between handle
                    // and edge it is already 75 % down. It is the curve addHatchLines solves for,
                    // with that function's u counted from the other end; change one and the other
                    // must follow.
                    const juce::Point<float> p (hx + u * (edge - hx), 16.0f + (1.0f - (1.0f - u) * (1.0f - u)) * D);
                    if (l == 0)
                    {
                        curve.startNewSubPath (p);
                        areas.startNewSubPath (p);
                    }
                    else
                    {
                        curve.lineTo (p);
                        areas.lineTo (p);
                    }
                }
                // Closing through the top corner at the slice edge makes the filled shape the part
                // above the curve, the one the hatch is cut to.
                areas.lineTo (edge, 16.0f);
                areas.closeSubPath();
                addHatchLines (hatch, edge, hx, bottom, D, 1.0f / scale, W);

            }
            else if (j != focus)
            {
                continue; // a fade of 0 shows its handle on the focus slice only
            }
            // hx is the handle's outer side: the box extends right from it for a fade-in and left
            // for a fade-out. Handles away from the focus slice are dimmed to 0.6.
            handles.push_back ({ { k == 0 ? hx : hx - 6.0f, 16.0f, 6.0f, 6.0f }, active, j == focus ? 1.0f : 0.6f });
        }
    }

    // The order matters: the dark areas come first, the hatch over them, and the active curve last
    // so that no other curve covers it. The handles follow on top of everything.
    if (! areas.isEmpty())
    {
        g.setColour (juce::Colours::black.withAlpha (0.38f));
        g.fillPath (areas);
        g.setColour (withAlphaFraction (sandColour(), 0.1f));
        g.fillPath (hatch);
        g.setColour (withAlphaFraction (sandColour(), 0.85f));
        g.strokePath (curves, juce::PathStrokeType (1.2f));
        g.setColour (sandColour());
        g.strokePath (activeCurves, juce::PathStrokeType (1.5f));
    }

    for (const auto& h : handles)
    {
        const auto lit = sandColour().brighter (0.3f);
        g.setColour (h.active ? lit : withAlphaFraction (juce::Colour (0xff151515), h.q));
        g.fillRect (h.box);
        g.setColour (withAlphaFraction (h.active ? lit : sandColour(), h.q));
        g.drawRect (h.box, 1.0f);
    }
    return ! areas.isEmpty() || ! handles.empty();
}

void SampleEditor::paintEnvelope (juce::Graphics& g)
{
    auto* env = envelopeShown();
    if (env == nullptr)
        return;
    const float W = (float) getWidth(), centre = waveCentreY(), half = waveHalfHeight(), bottom = waveBottom();
    const bool pitch = shownEnvelope == 1;
    juce::Colour curveColour = sandColour();
    if (pitch)
    {
        g.setColour (juce::Colours::white.withAlpha (0.14f));
        g.fillRect (6.0f, centre - 0.5f, W - 12.0f, 1.0f);
        curveColour = juce::Colour (0xffd98acf);
    }

    // The count is forced into 2..maxPoints before use, because it indexes both the envelope's
    // arrays and the fixed ones on the stack.
    const int n = juce::jlimit (2, SlotEnvelope::maxPoints, (int) env->pointCount.load());
    const int active = dragEnvPoint >= 0 ? dragEnvPoint : hoverEnvPoint;
    juce::Point<float> points[SlotEnvelope::maxPoints];
    float radii[SlotEnvelope::maxPoints];
    for (int i = 0; i < n; ++i)
    {
        const float x = env->x[i].load(), y = env->y[i].load();
        // Pitch is drawn around the centre line, with y = 1 at the top and -1 at the bottom; the
        // other envelopes run from 0 at the bottom to 1 at y = 16.
        points[i] = { xOfView (x * contentFraction), pitch ? centre - half * y : (bottom - 16.0f) * (1.0f - y) + 16.0f };
        // An unusable point is parked far off the view rather than dropped, so that indices still
        // match the envelope and the active point.
        if (! std::isfinite (points[i].x) || ! std::isfinite (points[i].y))
            points[i] = { -1000.0f, -1000.0f };
        radii[i] = i == active ? 3.5f : 2.5f;
    }

    // The line stops at the circles, so a segment shorter than both radii is left out.
    juce::Path line;
    for (int i = 1; i < n; ++i)
    {
        const auto a = points[i - 1], b = points[i];
        const float length = a.getDistanceFrom (b);
        // Also guards the division below: with both radii above 0, a length of 0 cannot pass.
        if (! (length > radii[i - 1] + radii[i]))
            continue;
        const auto dir = (b - a) / length;
        line.startNewSubPath (a + dir * radii[i - 1]);
        line.lineTo (b - dir * radii[i]);
    }
    g.setColour (curveColour);
    g.strokePath (line, juce::PathStrokeType (1.4f));

    for (int i = 0; i < n; ++i)
    {
        const float r = radii[i];
        const juce::Rectangle<float> circle (points[i].x - r, points[i].y - r, 2.0f * r, 2.0f * r);
        g.setColour (i == active ? curveColour.brighter (0.3f) : juce::Colour (0xff151515));
        g.fillEllipse (circle);
        g.setColour (i == active ? curveColour.brighter (0.3f) : curveColour);
        g.drawEllipse (circle, 1.2f);
    }

    if (active >= 0 && active < n)
    {
        const auto label = envelopePointLabel (pitch, env->y[active].load());
        const auto p = points[active];
        // The label stands above its point unless it would rise past y = 16; then it goes below. A
        // point at y = 30 would put it at 12, so it is drawn at 37.
        const float ly = p.y - 18.0f < 16.0f ? p.y + 7.0f : p.y - 18.0f;
        g.setFont (uiFont (9.0f));
        g.setColour (inkColour());
        // The label is kept 2 units inside the view on both sides. The inner max keeps the upper
        // limit from falling under the lower one in a very narrow view.
        g.drawText (label, juce::Rectangle<float> (juce::jlimit (2.0f, std::max (2.0f, W - 46.0f), p.x - 22.0f), ly, 44.0f, 11.0f),
                    juce::Justification::centred, false);
    }

    if (pointsFull)
    {
        g.setFont (uiFont (9.0f));
        g.setColour (withAlphaByte (inkColour(), 199));
        g.drawText (juce::String (SlotEnvelope::maxPoints) + " POINTS MAX", juce::Rectangle<float> (0.0f, 2.0f, W, 11.0f),
                    juce::Justification::centred, false);
    }
}

// Pitch is rounded to half semitones with y = 1 standing for 24: y = 0.26 gives round (12.48) / 2
// = 6, shown with a plus sign. Other envelopes show whole percent. A non-finite y reads as 0,
// since llround has no defined result for it.
juce::String envelopePointLabel (bool pitch, float y)
{
    if (! std::isfinite (y))
        y = 0.0f;
    if (pitch)
    {
        const double v = std::round ((double) y * 48.0) / 2.0;
        return (v > 0.0 ? "+" : "") + zembrit::fixedDecimals (v, 1) + " st";
    }
    return juce::String ((juce::int64) std::llround ((double) y * 100.0)) + "%";
}

SampleEditor::SliceRowText SampleEditor::sliceRowText() const
{
    SliceRowText row;
    const double rate = shownBuffer != nullptr && shownBuffer->sampleRate > 0.0 ? shownBuffer->sampleRate : 44100.0;
    const double len = scaledLength();
    const int count = sliceCount();
    const auto dot = zembrit::text::middleDot();

    // A hovered slice takes the row over from the picked one for as long as the hover lasts.
    row.slice = hoverSlice >= 0 ? hoverSlice : pickedSlice;
    if (row.slice >= 0 && row.slice < count)
    {
        // Slice positions are fractions of the sound, so the length in samples is their difference
        // times len: a slice from 0.25 to 0.5 of 88200 samples at 44100 Hz lasts 500 ms. The
        // number shown counts from 1.
        row.left = "SLICE " + juce::String (row.slice + 1) + " " + dot + " "
                   + formatMilliseconds ((double) (sliceEnd (row.slice) - sliceStartOf (row.slice)) * len * 1000.0 / rate);
        if (row.slice == pickedSlice && hoverSlice < 0)
            row.left << " " << dot << " PICKED";
    }
    else
    {
        // An index out of range becomes -1 as well, so paintSliceRow needs just one test to tell a
        // slice from the help text.
        row.slice = -1;
        row.left = "Drag a slice onto a step, or select a step and pick a slice.";
    }
    row.right = juce::String (count) + " SLICES " + dot + " " + formatMilliseconds (len * 1000.0 / rate);
    const auto font = uiFont (9.0f);
    // Beside a slice's short text the totals are always shown. The help text is long, so there
    // they appear only if both texts and a gap of 28 units fit.
    row.rightShown = row.slice >= 0
                     || (float) getWidth() - 12.0f > textWidth (font, row.left) + 28.0f + textWidth (font, row.right);
    return row;
}

void SampleEditor::paintSliceRow (juce::Graphics& g)
{
    const float W = (float) getWidth(), y0 = (float) getHeight() - 15.0f;
    const auto row = sliceRowText();
    g.setFont (uiFont (9.0f));
    g.setColour (withAlphaFraction (sandColour(), 0.85f));
    if (row.slice >= 0)
    {
        // The text moves right to make room for the colour swatch only if the slice has an entry
        // in sliceRows to take a colour from.
        float tx = 12.0f;
        if (row.slice < (int) sliceRows.size())
        {
            g.setColour (rowColour (row.slice));
            g.fillRoundedRectangle (12.0f, y0 + 3.0f, 6.0f, 6.0f, 1.0f);
            tx = 23.0f;
        }
        // Set again because the swatch may have changed the colour.
        g.setColour (withAlphaFraction (sandColour(), 0.85f));
        g.drawText (row.left, juce::Rectangle<float> (tx, y0, 0.6f * W, 12.0f), juce::Justification::centredLeft, false);
    }
    else
    {
        g.drawText (row.left, juce::Rectangle<float> (12.0f, y0, W - 18.0f, 12.0f), juce::Justification::centredLeft, false);
    }
    if (row.rightShown)
    {
        g.setColour (withAlphaFraction (sandColour(), 0.4f));
        g.drawText (row.right, juce::Rectangle<float> (W * 0.5f, y0, W * 0.5f - 12.0f, 12.0f), juce::Justification::centredRight, false);
    }
}
