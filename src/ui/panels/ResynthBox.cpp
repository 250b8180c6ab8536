/*
 * Turns mouse input on a switch and four value cells into parameter changes for the selected slot,
 * and draws each value as a small picture. controlAt maps a point to a control code that hovering,
 * pressing and double-clicking share. A press on a cell records the start point and value and
 * opens a gesture, mouseDrag works from that start, and mouseUp closes the gesture. Painting reads
 * the parameters afresh, so the values it shows don't depend on the drag state, which only affects
 * the highlights.
 */
#include "ui/panels/ResynthBox.h"

#include "core/ZembritProcessor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The order is fixed: the index chooses the cell, the text format in valueText and the picture in
// paint. The last number is the mouse travel that covers the whole range.
const ResynthBox::Macro macros[4] {
    { "bodyAir", "BODY/AIR", -1.0f, 1.0f, 0.0f, true, 120.0f },
    { "snap", "SNAP", 0.0f, 2.0f, 1.0f, false, 90.0f },
    { "density", "DENSITY", 0.0f, 1.0f, 1.0f, false, 90.0f },
    { "formant", "FORMANT", -12.0f, 12.0f, 0.0f, true, 120.0f },
};

/** A drag that ends this close to the default (a share of the range) lands on it. */
constexpr float snapZone = 0.03f;

juce::Rectangle<float> labelBox (int j)
{
    return { 12.0f + 88.0f * (float) (j % 2), 31.0f + 62.0f * (float) (j / 2), 80.0f, 12.0f };
}

// The right and bottom edges are left out, so areas that touch never both claim a point on their
// common edge.
bool inHalfOpen (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}

// Negative numbers bring their own sign and zero gets none.
juce::String signedInt (int r, const char* unit)
{
    return (r > 0 ? "+" : "") + juce::String (r) + unit;
}

float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
} // namespace

//==============================================================================
float dbToGainAboveFloor (float db, float floor)
{
    // A level equal to the floor already gives 0, and so does one that is not a number, since the
    // comparison fails. -14 dB gives about 0.2.
    return db > floor ? std::pow (10.0f, db / 20.0f) : 0.0f;
}

// Five staggered rows of 9 and 10 dots make 47, placed to fit an 80 x 36 cell. Dots that mirror
// each other across the centre lines share a group, so the picture stays symmetrical whenever a
// group is complete. The density picture counts through the returned order.
const std::vector<std::vector<juce::Point<float>>>& resynthDotLayout()
{
    // A function-local static: built once, thread-safe, then only read.
    static const auto layout = [] {
        struct Dot
        {
            juce::Point<float> p;
            int group;
        };
        std::vector<Dot> dots;
        std::vector<std::pair<int, int>> classes; // mirror classes in the order of their first dots
        for (int a = 0; a < 5; ++a)
            for (int i = (a % 2 == 0 ? 1 : 0); i <= 18; i += 2)
            {
                // Folding both indices onto one quarter gives mirrored dots the same key: column 3
                // of row 4 and column 15 of row 0 both become (3, 0).
                const std::pair<int, int> mirror { std::min (i, 18 - i), std::min (a, 4 - a) };
                auto found = std::find (classes.begin(), classes.end(), mirror);
                if (found == classes.end())
                    found = classes.insert (classes.end(), mirror);
                dots.push_back ({ { 4.0f * (float) i + 4.0f, 7.0f * (float) a + 4.0f }, (int) (found - classes.begin()) });
            }

        std::vector<std::vector<juce::Point<float>>> groups (classes.size());
        for (const auto& d : dots)
            groups[(size_t) d.group].push_back (d.p);

        // Farthest-first: the centre, then each time the group whose nearest dot is farthest
        // from every dot already shown, so the picture fills evenly as the density rises.
        std::vector<std::vector<juce::Point<float>>> ordered;
        std::vector<bool> taken (groups.size(), false);
        const juce::Point<float> centre (40.0f, 18.0f);
        size_t first = 0;
        // The first dot can stand for its group because mirrored dots are equally far from the
        // centre. The dot at (40, 18) lies exactly on it and forms a group alone.
        for (size_t g = 1; g < groups.size(); ++g)
            if (groups[g].front().getDistanceSquaredFrom (centre) < groups[first].front().getDistanceSquaredFrom (centre))
                first = g;
        ordered.push_back (groups[first]);
        taken[first] = true;

        while (ordered.size() < groups.size())
        {
            size_t best = 0;
            // Below any squared distance, so the first group not yet taken always replaces the
            // initial choice.
            float bestScore = -1.0f;
            for (size_t g = 0; g < groups.size(); ++g)
            {
                if (taken[g])
                    continue;
                // The group's score is the smallest squared distance from its dots to those
                // already placed. After the centre, the group of (4, 11) wins with 36² + 7² =
                // 1345, ahead of the corner group of (8, 4) with 1220.
                float nearest = std::numeric_limits<float>::max();
                for (const auto& p : groups[g])
                    for (const auto& chosen : ordered)
                        for (const auto& c : chosen)
                            nearest = std::min (nearest, p.getDistanceSquaredFrom (c));
                if (nearest > bestScore) // the earlier group wins a tie
                {
                    bestScore = nearest;
                    best = g;
                }
            }
            ordered.push_back (groups[best]);
            taken[best] = true;
        }
        return ordered;
    }();
    return layout;
}

//==============================================================================
ResynthBox::ResynthBox() = default;

ResynthBox::~ResynthBox()
{
    // A box destroyed in the middle of a drag still has its gesture ended.
    endParameterGesture (heldParameter);
}

const ResynthBox::Macro& ResynthBox::macro (int j)
{
    // An index out of range is brought to the nearest entry, so the reference is always valid.
    return macros[juce::jlimit (0, 3, j)];
}

juce::Rectangle<float> ResynthBox::cell (int j)
{
    return { 12.0f + 88.0f * (float) (j % 2), 46.0f + 62.0f * (float) (j / 2), 80.0f, 36.0f };
}

juce::String ResynthBox::valueText (int j, float v)
{
    // A value that is not finite is shown as the default, because rounding it to an integer would
    // have no meaning.
    v = finiteOr (v, macro (j).defaultValue);
    switch (j)
    {
        case 0:
        {
            // The second number is the air share and the first is what remains, so they always add
            // up to 100: 0.5 gives 75 and the text "25/75".
            const int q = juce::roundToInt (v * 50.0f + 50.0f);
            return juce::String (100 - q) + "/" + juce::String (q);
        }
        case 1: return signedInt (juce::roundToInt ((v - 1.0f) * 100.0f), "%");
        case 2: return juce::String (juce::roundToInt (v * 100.0f)) + "%";
        default: return signedInt (juce::roundToInt (v), " ST");
    }
}

juce::String ResynthBox::paramId (const char* base) const
{
    // The slot number is read on each call, so the same base follows the selection: "snap" with
    // slot 2 is "snap2". The processor must not be null here.
    return base + juce::String (processor->selectedSlot());
}

bool ResynthBox::resynthOn() const
{
    return processor != nullptr && readParameter (processor->parameterTree, paramId ("resynth")) > 0.5f;
}

int ResynthBox::controlAt (juce::Point<float> p) const
{
    // The switch is tested before the on state, otherwise resynthesis could not be turned on again
    // from here.
    if (inHalfOpen (buttonRect, p))
        return switchCode;
    if (! resynthOn())
        return -1;

    // The widened cells overlap between x = 94 and 98, where the lower index wins: a point at (96,
    // 60) belongs to macro 0, not 1.
    for (int j = 0; j < 4; ++j)
        if (inHalfOpen (cell (j).expanded (6.0f), p))
            return j;

    // The titles above the cells take a press too, over the same columns.
    for (int j = 0; j < 4; ++j)
    {
        const auto c = cell (j).expanded (6.0f);
        const float top = j < 2 ? 29.0f : 91.0f;
        if (p.x >= c.getX() && p.x < c.getRight() && p.y >= top && p.y < top + 16.0f)
            return j;
    }
    return -1;
}

//==============================================================================
void ResynthBox::mouseMove (const juce::MouseEvent& e)
{
    const int code = processor != nullptr ? controlAt (e.position) : -1;
    if (code != hovered)
    {
        hovered = code;
        repaint();
    }
}

void ResynthBox::mouseExit (const juce::MouseEvent&)
{
    if (hovered != -1)
    {
        hovered = -1;
        repaint();
    }
}

void ResynthBox::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    auto& tree = processor->parameterTree;
    const int j = controlAt (e.position);
    if (j == switchCode)
    {
        const auto id = paramId ("resynth");
        // The switch flips on the press as one complete gesture and leaves dragged at -1, so
        // moving the mouse afterwards changes nothing.
        setParameterWithGesture (tree, id, readParameter (tree, id) > 0.5f ? 0.0f : 1.0f);
        repaint();
    }
    else if (j >= 0 && j < 4)
    {
        dragged = j;
        dragStartX = e.position.x;
        dragStartY = e.position.y;
        const auto id = paramId (macro (j).baseId);
        // Every step of the drag is added to this value, so one that is not finite would spoil the
        // whole drag.
        dragStartValue = finiteOr (readParameter (tree, id), macro (j).defaultValue);
        beginParameterGesture (heldParameter, tree, id);
        repaint();
    }
}

void ResynthBox::mouseDrag (const juce::MouseEvent& e)
{
    if (processor == nullptr || dragged < 0 || dragged > 3)
        return;

    const auto& m = macro (dragged);
    const float range = m.hi - m.lo;
    const float d = m.horizontal ? e.position.x - dragStartX : dragStartY - e.position.y;
    // The value comes from the total travel since the press, not from the last step, so limiting
    // and snapping leave no error behind. For FORMANT, 30 units to the right add 30 / 120 * 24 = 6
    // semitones. Upward travel counts as positive for the vertical macros.
    float v = juce::jlimit (m.lo, m.hi, d / m.unitsPerRange * range + dragStartValue);
    // For FORMANT the zone is 0.72 semitones either side of 0. The next step starts again from the
    // unsnapped travel, so the drag can leave the zone.
    if (std::abs (v - m.defaultValue) < snapZone * range)
        v = m.defaultValue;
    // This goes to the parameter held since the press, so a change of slot during the drag does
    // not redirect it.
    setGestureParameter (heldParameter, v);
    repaint();
}

void ResynthBox::mouseUp (const juce::MouseEvent& e)
{
    endParameterGesture (heldParameter);
    dragged = -1;
    // JUCE sends mouseDrag instead of mouseMove while a button is down, so the hover may be out of
    // date by now.
    hovered = processor != nullptr ? controlAt (e.position) : -1;
    repaint();
}

void ResynthBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    const int j = controlAt (e.position);
    // A double-click on the switch ends here, since its presses have already been handled in
    // mouseDown.
    if (j < 0 || j > 3)
        return;

    // The press before this one opened a gesture on the same parameter: close it first, so the
    // reset is one gesture of its own.
    endParameterGesture (heldParameter);
    dragged = -1;
    setParameterWithGesture (processor->parameterTree, paramId (macro (j).baseId), macro (j).defaultValue);
    repaint();
}

//==============================================================================
void ResynthBox::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    const ScopedPanelInk scopedInk (accentColour());
    const auto ink = panelInk();
    const auto& tree = processor->parameterTree;

    float values[4];
    // The replacement comes before the limit because limiting lets a value that is not a number
    // through. The pictures below count on values within range to stay inside their cells.
    for (int j = 0; j < 4; ++j)
        values[j] = juce::jlimit (macro (j).lo, macro (j).hi,
                                  finiteOr (readParameter (tree, paramId (macro (j).baseId)), macro (j).defaultValue));
    const float va = values[0], vs = values[1], vd = values[2], vf = values[3];
    const bool on = resynthOn();
    // During a drag the hover highlight is held back, so only the dragged macro lights up.
    const int hot = dragged < 0 ? hovered : -1;
    const bool switchHot = hot == switchCode;
    auto active = [&] (int j) { return j == hot || j == dragged; };
    // Opacity runs from 1 at offAmount 0 to 0.35 at 1, so the macros fade with the eased amount
    // while the switch itself follows the parameter at once.
    const float dim = 1.0f - 0.65f * juce::jlimit (0.0f, 1.0f, finiteOr (offAmount, 1.0f));
    auto dimmed = [dim] (float x) { return dim * x; };

    // 1-3: the switch and its word.
    drawPillSwitch (g, { 12.0f, 11.0f, 18.0f, 10.0f }, 6.0f, on, switchHot, accentColour());
    g.setFont (uiFont (10.0f));
    g.setColour (on ? brightInkColour() : inkColour().withAlpha (switchHot ? 0.86f : 0.7f));
    g.drawText ("RESYNTHESIZE", juce::Rectangle<float> (37.0f, 8.0f, 115.0f, 16.0f), juce::Justification::centredLeft, false);

    drawPanelDivider (g, 30.0f, (float) getWidth());

    // 5-6: titles, values and cell backgrounds.
    g.setFont (uiFont (9.0f));
    for (int j = 0; j < 4; ++j)
    {
        g.setColour (brightInkColour().withAlpha (dimmed (1.0f)));
        g.drawText (macro (j).title, labelBox (j), juce::Justification::centredLeft, false);
        g.setColour (sandColour().withAlpha (dimmed (active (j) ? 1.0f : 0.8f)));
        g.drawText (valueText (j, values[j]), labelBox (j), juce::Justification::centredRight, false);

        const auto c = cell (j).expanded (2.0f);
        g.setColour (juce::Colours::white.withAlpha (dimmed (0.03f)));
        g.fillRoundedRectangle (c, 4.0f);
    }

    // 7: BODY/AIR, a rising air shelf over fading body bars.
    {
        const auto c = cell (0);
        const float x = c.getX(), w = c.getWidth(), h = c.getHeight(), b = c.getBottom();
        const float air = va * 0.5f + 0.5f, body = 1.0f - air;
        juce::Path shelf;
        shelf.startNewSubPath (x, b);
        for (int k = 0; k <= (int) w; ++k)
        {
            // An S-curve centred at 55% of the width, rising from about 0.13 to 0.89. It is scaled
            // by air, so at full body the shelf lies flat on the cell's bottom, and at full air it
            // still stays below the top.
            const float s = 0.78f / (1.0f + std::exp (-9.0f * ((float) k / w - 0.55f))) + 0.12f;
            shelf.lineTo (x + (float) k, b - s * air * h);
        }
        shelf.lineTo (x + w, b);
        shelf.closeSubPath();
        g.setColour (ink.withAlpha (dimmed (0.14f * air + 0.06f + (active (0) ? 0.06f : 0.0f))));
        g.fillPath (shelf);

        juce::RectangleList<float> bars;
        for (int k = 0; k < 14; ++k)
        {
            const float s = std::sin (2.3f * (float) k + 0.7f);
            // Bar height tapers from 0.95 at the left to about 0.21 at the right, with a ripple
            // that takes off at most 18%. The body share scales it all, so the bars vanish at full
            // air.
            const float u = (0.95f - 0.8f * (float) k / 14.0f) * (0.18f * s * s + 0.82f) * body * h;
            const float centre = x + 4.0f + (w - 8.0f) * (float) k / 13.0f;
            bars.addWithoutMerging ({ centre - 0.6f, b - u, 1.2f, u });
        }
        g.setColour (ink.withAlpha (dimmed (0.35f * body + 0.3f)));
        g.fillRectList (bars);
    }

    // 8: SNAP, the transient's envelope against the plain decay.
    {
        const auto c = cell (1);
        const float x = c.getX(), w = c.getWidth(), h = c.getHeight(), b = c.getBottom();
        // The two slopes meet at 0 for SNAP 1, where both curves coincide. SNAP 2 gives 3, an
        // onset of four times the plain level; SNAP 0 gives -1, an onset of silence.
        const float a = vs >= 1.0f ? (vs - 1.0f) * 3.0f : vs - 1.0f;
        // Gain 4 fills the usable height and the square root lifts the quieter part: gain 1 sits
        // halfway up, where a linear scale would put it at a quarter.
        auto yOf = [&] (float gain) { return b - 1.0f - std::sqrt (juce::jlimit (0.0f, 1.0f, gain / 4.0f)) * (h - 3.0f); };
        juce::Path plain, snapped, area;
        area.startNewSubPath (x, b);
        for (int k = 0; k <= (int) w; ++k)
        {
            const float t = 120.0f * (float) k / w;
            const float r = dbToGainAboveFloor (-14.0f * t / 120.0f, -100.0f);
            // The extra gain dies away as exp(-t / 12), so by t = 120 the snapped curve has
            // practically joined the plain one.
            const float s = std::max (std::exp (-t / 12.0f) * a + 1.0f, 0.0f) * r;
            const juce::Point<float> o (x + (float) k, yOf (r)), p (x + (float) k, yOf (s));
            if (k == 0)
            {
                plain.startNewSubPath (o);
                snapped.startNewSubPath (p);
            }
            else
            {
                plain.lineTo (o);
                snapped.lineTo (p);
            }
            area.lineTo (p);
        }
        area.lineTo (x + w, b);
        area.closeSubPath();
        g.setColour (ink.withAlpha (dimmed (active (1) ? 0.16f : 0.1f)));
        g.fillPath (area);
        g.setColour (ink.withAlpha (dimmed (0.22f)));
        g.strokePath (plain, juce::PathStrokeType (1.0f));
        g.setColour (ink.withAlpha (dimmed (active (1) ? 0.95f : 0.75f)));
        g.strokePath (snapped, juce::PathStrokeType (1.4f));
    }

    // 9: DENSITY, as many dots as the density keeps, filling from the centre outwards.
    {
        const auto c = cell (2);
        // At least the centre dot is drawn, even at density 0. A density of 0.25 gives 12 dots;
        // the count may end partway through a group.
        const int n = std::max (1, juce::roundToInt (47.0f * vd));
        g.setColour ((active (2) ? ink.brighter (0.3f) : ink).withAlpha (dimmed (active (2) ? 0.85f : 0.62f)));
        int drawn = 0;
        for (const auto& group : resynthDotLayout())
            for (const auto& p : group)
                if (drawn++ < n)
                    g.fillEllipse (c.getX() + p.x - 1.5f, c.getY() + p.y - 1.5f, 3.0f, 3.0f);
    }

    // 10: FORMANT, a vowel-like envelope sliding along the partials.
    {
        // Maps -12, 0 and +12 semitones to 0.08, 0.5 and 0.92 of the bars' width, which keeps the
        // main peak inside the cell at both ends.
        const float u = vf / 12.0f * 0.42f + 0.5f;
        auto shape = [] (float q) {
            // The main hump is centred at q = 0 and reaches about 0.87; a lower one at 0.33
            // reaches about 0.42, both on a base of 0.15.
            const float main = q / 0.2f, second = (q - 0.33f) / 0.12f;
            return std::exp (-main * main) * 0.72f + 0.15f + std::exp (-second * second) * 0.22f;
        };
        juce::RectangleList<float> bars;
        for (int l = 0; l < 14; ++l)
        {
            const float p = (float) l / 13.0f;
            const float height = std::min (shape (p - u), 1.0f) * 32.0f;
            // These coordinates are cell (3) written out, with its left at 100 and its bottom at
            // 144, so moving the cell means changing them here and in the curve below.
            bars.addWithoutMerging ({ 104.0f + 72.0f * p - 0.6f, 144.0f - height, 1.2f, height });
        }
        g.setColour (ink.withAlpha (dimmed (0.5f)));
        g.fillRectList (bars);

        juce::Path curve;
        for (int m = 0; m <= 80; ++m)
        {
            // Subtracting 4 and dividing by 72 puts the curve on the same scale as the bars, whose
            // first centre is at 104. It runs 2 units above their tops and on to both edges of the
            // cell.
            const juce::Point<float> pt (100.0f + (float) m, 144.0f - std::min (shape (((float) m - 4.0f) / 72.0f - u), 1.0f) * 32.0f - 2.0f);
            if (m == 0)
                curve.startNewSubPath (pt);
            else
                curve.lineTo (pt);
        }
        g.setColour ((active (3) ? ink.brighter (0.3f) : ink).withAlpha (dimmed (active (3) ? 0.8f : 0.45f)));
        g.strokePath (curve, juce::PathStrokeType (1.2f));
    }
}
