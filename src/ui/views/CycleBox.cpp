/*
 * Shows and edits the cycle rule of the selected steps: how many loop passes it spans, which of
 * them are chosen, and whether it concerns the steps or their automation. The processor keeps each
 * step's rule as one packed word. readRule unpacks the word of one representative step, a small
 * edit function changes that copy, and applyRule packs it and stores it in every selected step.
 * Mouse positions become parts through partAt, which uses the same rectangles as much of the
 * drawing. Clearing automation takes two clicks and is handed to a callback.
 */
#include "ui/views/CycleBox.h"

#include "core/TextConstants.h"
#include "core/ZembritProcessor.h"
#include "ui/look/Palette.h"

namespace
{
// The count sits in bits 8 to 11, so 0x0503 holds 5. Four bits can hold up to 15, so both callers
// limit the result to 8.
int countOf (juce::int32 word) { return (int) ((juce::uint32) word >> 8) & 0xf; }

juce::Rectangle<float> partRect (int part)
{
    switch (part)
    {
        case CycleBox::stepTab:       return { 92.0f, 2.0f, 30.0f, 14.0f };
        case CycleBox::automationTab: return { 122.0f, 2.0f, 62.0f, 14.0f };
        case CycleBox::cyclesLabel:   return { 8.0f, 18.0f, 52.0f, 14.0f };
        case CycleBox::selectedClear: return { 116.0f, 50.0f, 46.0f, 14.0f };
        case CycleBox::allClear:      return { 162.0f, 50.0f, 24.0f, 14.0f };
        default: break;
    }
    // Whatever is not one of the five named parts is taken as a cell, without a range check. Cells
    // are 15 px wide and touch each other, while paint draws 13 px boxes in them: cell 2 reacts
    // from x = 93 to 108 and is drawn from 94 to 107.
    const int k = part - CycleBox::firstCell;
    return { 63.0f + 15.0f * (float) k, 17.0f, 15.0f, 16.0f };
}

// Leaving out the right and bottom edges gives shared borders to one part only: x = 122 belongs to
// AUTOMATION and not to STEP.
bool inside (juce::Rectangle<float> r, juce::Point<float> p)
{
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}

int bitCount (juce::uint32 v)
{
    int n = 0;
    // Each round removes the lowest set bit, so the loop runs once per set bit: binary 1010
    // becomes 1000, then 0, which counts 2.
    for (; v != 0; v &= v - 1)
        ++n;
    return n;
}
} // namespace

CycleBox::CycleBox() = default;

// Without a getter no step counts as selected, and applyRule then writes nothing.
juce::uint32 CycleBox::selectedSteps() const { return getSelectedSteps ? getSelectedSteps() : 0u; }

// The limit keeps the result a valid index for the per-track arrays, whatever the getter returns.
int CycleBox::track() const { return juce::jlimit (0, 7, getTrack ? getTrack() : 0); }

juce::int32 CycleBox::encode (const Rule& r)
{
    // A count of 4 with cycles 1 and 3 chosen for automation becomes 0x1000 + 0x400 + 0x05 =
    // 0x1405. The lower limit of 1 matters because decode takes a count of 0 as no rule at all.
    const int count = juce::jlimit (1, 8, r.count);
    return (juce::int32) ((r.automation ? 0x1000 : 0) | (r.mask & 0xff) | (count << 8));
}

CycleBox::Rule CycleBox::decode (juce::int32 word)
{
    // A word with count 0 gives the default rule, whatever its other bits hold.
    const int count = countOf (word);
    if (count == 0)
        return {};
    return { juce::jmin (count, 8), (int) (word & 0xff), (word & 0x1000) != 0 };
}

CycleBox::Rule CycleBox::readRule() const
{
    if (processor == nullptr)
        return {};
    int step = getAnchorStep ? getAnchorStep() : -1;
    // Without a usable anchor the lowest selected step stands for the selection, for example step
    // 2 for the mask 1100 in binary. With nothing selected it is step 0, so there is still a rule
    // to show.
    if (step < 0 || step > 31)
    {
        const auto mask = selectedSteps();
        step = 0;
        for (int s = 0; s < 32; ++s)
            if ((mask >> s) & 1u)
            {
                step = s;
                break;
            }
    }
    return decode (processor->stepCycles[track()][step].load());
}

void CycleBox::applyRule (const std::function<void (Rule&)>& edit)
{
    if (processor == nullptr)
        return;
    // The whole rule is written back, not just the edited field: in a mixed selection the other
    // steps also take over the count, mask and mode of the step that was read.
    auto r = readRule();
    // An edit may push the count out of range, since encode limits it: one wheel step up from 8
    // asks for 9 and stores 8.
    edit (r);
    const auto word = encode (r);
    const auto mask = selectedSteps();
    const int t = track();
    // One whole-word store per step: the audio thread sees the old or the new word, never a mix.
    for (int s = 0; s < 32; ++s)
        if ((mask >> s) & 1u)
            processor->stepCycles[t][s].store (word);
    repaint();
}

std::function<void (CycleBox::Rule&)> cycleRuleStepCount (float wheelDeltaY)
{
    return [wheelDeltaY] (CycleBox::Rule& r) { r.count += wheelDeltaY > 0.0f ? 1 : -1; };
}

std::function<void (CycleBox::Rule&)> cycleRuleResetCount()
{
    return [] (CycleBox::Rule& r) { r.count = 1; };
}

std::function<void (CycleBox::Rule&)> cycleRuleSetCount (int n)
{
    return [n] (CycleBox::Rule& r) { r.count = n; };
}

std::function<void (CycleBox::Rule&)> cycleRuleToggleCycle (int k)
{
    return [k] (CycleBox::Rule& r) {
        // A click within the count switches that one cycle on or off. With a single cycle there is
        // nothing to choose, so the click changes nothing.
        if (k < r.count)
        {
            if (r.count > 1)
                r.mask ^= 1 << k;
            return;
        }
        // A click beyond the count extends the rule up to that cell and chooses it. Count 4 with
        // cycles 1 and 3 and a click on cell 6 gives count 6 with cycles 1, 3 and 6. Starting from
        // a single cycle the old mask is dropped, so a click on cell 4 leaves only cycle 4 chosen.
        if (r.count > 1)
            r.mask |= 1 << k;
        else
            r.mask = 1 << k;
        r.count = k + 1;
    };
}

std::function<void (CycleBox::Rule&)> cycleRuleSetAutomation (int part)
{
    return [part] (CycleBox::Rule& r) { r.automation = part == CycleBox::automationTab; };
}

int CycleBox::partAt (juce::Point<float> p)
{
    for (int part : { (int) stepTab, (int) automationTab, (int) cyclesLabel, (int) selectedClear, (int) allClear })
        if (inside (partRect (part), p))
            return part;
    for (int k = 0; k < 8; ++k)
        if (inside (partRect (firstCell + k), p))
            return firstCell + k;
    // The same value hoveredPart holds when the pointer is over no part.
    return -1;
}

juce::String CycleBox::cycleList (const Rule& r)
{
    const int c = juce::jlimit (1, 8, r.count);
    // Lowering the count leaves higher mask bits in the rule, so they are cut off here before
    // anything is listed.
    const int m = r.mask & ((1 << c) - 1);
    juce::StringArray items;
    for (int k = 0; k < c;)
    {
        if (((m >> k) & 1) == 0)
        {
            ++k;
            continue;
        }
        int end = k;
        while (end + 1 < c && ((m >> (end + 1)) & 1) != 0)
            ++end;
        // Runs of three or more are joined with a dash, while two neighbours stay separate
        // numbers. Count 5 with cycles 1, 2, 3 and 5 reads "cycles 1–3 and 5:5".
        if (end - k >= 2)
            items.add (juce::String (k + 1) + zembrit::text::enDash() + juce::String (end + 1));
        else
            for (int i = k; i <= end; ++i)
                items.add (juce::String (i + 1));
        k = end + 1;
    }
    juce::String list;
    for (int i = 0; i < items.size(); ++i)
    {
        if (i > 0)
            list << (i == items.size() - 1 ? " and " : ", ");
        list << items[i];
    }
    // Singular or plural follows the number of cycles, not of list items: "1–3" is one item but
    // three cycles.
    return (bitCount ((juce::uint32) m) == 1 ? "cycle " : "cycles ") + list + ":" + juce::String (c);
}

juce::String CycleBox::sentence (const Rule& r, int selectedCount, const std::function<float (const juce::String&)>& measure)
{
    const int c = juce::jlimit (1, 8, r.count);
    const int m = r.mask & ((1 << c) - 1);
    const bool several = selectedCount > 1;
    // A single cycle offers nothing to choose from, so the line explains how to begin instead.
    if (c == 1)
        return "Drag CYCLES, then select the ones that play";
    if (m == 0)
    {
        if (r.automation)
            return "No selection: no automation";
        return several ? "No selection: the steps never play" : "No selection: the step never plays";
    }
    const auto s = cycleList (r);
    // Ordered from the fullest wording to the shortest; the loop below takes the first that fits
    // the 176 px of the text line.
    const juce::String candidates[] = {
        r.automation ? "The automation will apply on " + s : juce::String (several ? "The steps" : "The step") + " will play on " + s,
        r.automation ? "Automation on " + s : juce::String (several ? "Play" : "Plays") + " on " + s,
        "On " + s,
    };
    for (auto& candidate : candidates)
        if (measure (candidate) <= 176.0f)
            return candidate;
    // Reached when even the shortest wording is too wide; it is used all the same.
    return "On " + s;
}

bool CycleBox::selectionIsMixed() const
{
    if (processor == nullptr)
        return false;
    const auto mask = selectedSteps();
    const int t = track();
    bool first = true;
    // Compares what the rules amount to rather than the raw words, so differences in unused bits
    // do not count as mixed.
    juce::int64 signature = 0;
    for (int s = 0; s < 32; ++s)
    {
        if (((mask >> s) & 1u) == 0)
            continue;
        const auto w = processor->stepCycles[t][s].load();
        const int count = juce::jmin (countOf (w), 8);
        // Steps with a count of 0 or 1 share the signature -1, whatever their mask or mode. From 2
        // up, the mask moves up by one bit and is cut to the count, then mode and count are added
        // in bits of their own: 0x1405 gives 0x4100a.
        juce::int64 sig = -1;
        if (count >= 2)
            sig = (((juce::int64) (w & 0xff) << 1) & ((2 << count) - 2)) | (w & 0x1000) | ((juce::int64) count << 16);
        if (first)
            signature = sig, first = false;
        else if (sig != signature)
            return true;
    }
    // Also the answer for an empty selection or a single step.
    return false;
}

void CycleBox::mouseMove (const juce::MouseEvent& e)
{
    const int part = partAt (e.position);
    if (part == hoveredPart)
        return;
    hoveredPart = part;
    repaint();
}

void CycleBox::mouseExit (const juce::MouseEvent&)
{
    if (hoveredPart == -1)
        return;
    hoveredPart = -1;
    repaint();
}

void CycleBox::mouseDown (const juce::MouseEvent& e)
{
    const int p = partAt (e.position);
    if (p == selectedClear || p == allClear)
    {
        // The first click only arms the word and the second on the same word clears. A click on
        // the other word moves the arming there instead of clearing.
        const int which = p == selectedClear ? 0 : 1;
        if (armedClear == which)
        {
            // Disarmed before the callback, so one confirmation clears once.
            armedClear = -1;
            if (onClearLocks) onClearLocks (which == 1);
        }
        else
            armedClear = which;
        repaint();
        return;
    }
    // A press anywhere else in the box, even on an empty spot, withdraws the pending question.
    armedClear = -1;
    if (p == stepTab || p == automationTab)
        applyRule (cycleRuleSetAutomation (p));
    else if (p == cyclesLabel)
    {
        countDrag = true;
        // Remembered so that mouseDrag can work from the whole distance since the press; the press
        // itself leaves the rule as it is.
        dragStartCount = readRule().count;
        pressPos = e.position;
    }
    else if (p >= firstCell && p < firstCell + 8)
        applyRule (cycleRuleToggleCycle (p - firstCell));
    repaint();
}

void CycleBox::mouseDrag (const juce::MouseEvent& e)
{
    if (! countDrag)
        return;
    // Moving right and moving up both raise the count, one cycle per 16 px. From 3, a drag of 32
    // px right and 16 px up adds 3 and gives 6; going back to the start point restores 3.
    const float moved = (e.position.x - pressPos.x) - (e.position.y - pressPos.y);
    const int n = juce::jlimit (1, 8, dragStartCount + juce::roundToInt (moved * 0.0625f));
    applyRule (cycleRuleSetCount (n));
}

void CycleBox::mouseUp (const juce::MouseEvent&)
{
    countDrag = false;
    repaint();
}

void CycleBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (partAt (e.position) == cyclesLabel)
        applyRule (cycleRuleResetCount());
}

void CycleBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Only the direction matters, not the amount. A delta of 0 has to be left out because
    // cycleRuleStepCount would take it as a step down.
    if (wheel.deltaY != 0.0f)
        applyRule (cycleRuleStepCount (wheel.deltaY));
}

void CycleBox::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    const auto r = readRule();
    const bool multi = r.count > 1;
    const float W = (float) getWidth(), H = (float) getHeight();
    const auto black = juce::Colours::black, white = juce::Colours::white;

    juce::Path panel;
    panel.addRoundedRectangle (0.0f, 0.0f, W, H, 8.5f);
    g.setColour (black.withAlpha (0.46f));
    g.fillPath (panel);
    {
        // The saved state limits the clip to this block, which keeps the 10 px shade inside the
        // rounded corners.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (panel);
        g.setGradientFill (juce::ColourGradient (black.withAlpha (0.55f), 0.0f, 0.0f, black.withAlpha (0.0f), 0.0f, 10.0f, false));
        g.fillRect (0.0f, 0.0f, W, 10.0f);
    }
    juce::Path rim;
    rim.addRoundedRectangle (0.5f, 0.5f, W - 1.0f, H - 1.0f, 8.0f);
    g.setGradientFill (juce::ColourGradient (black.withAlpha (0.75f), 0.0f, 0.0f, white.withAlpha (0.1f), 0.0f, H, false));
    g.strokePath (rim, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const auto f10 = uiFont (10.0f), f9 = uiFont (9.0f);
    g.setFont (f10);
    g.setColour (amberColour());
    g.drawText ("CYCLE MODE", juce::Rectangle<float> (8.0f, 2.0f, 90.0f, 14.0f), juce::Justification::centredLeft, false);

    if (selectionIsMixed())
    {
        g.setFont (uiFont (8.0f));
        g.setColour (inkColour().withAlpha (0.5f));
        g.drawText ("MIXED", juce::Rectangle<float> (8.0f + textWidth (f10, "CYCLE MODE "), 2.0f, 40.0f, 14.0f),
                    juce::Justification::centredLeft, false);
    }

    g.setColour (dimSandColour());
    g.fillRect (121.5f, 4.0f, 1.0f, 10.0f);

    g.setFont (f9);
    for (int tab : { (int) stepTab, (int) automationTab })
    {
        const bool chosen = (tab == automationTab) == r.automation;
        float alpha = chosen ? 1.0f : (hoveredPart == tab ? 0.86f : 0.4f);
        // With one cycle both tabs are dimmed further, as their choice says nothing until there
        // are cycles to pick.
        if (! multi)
            alpha *= 0.6f;
        g.setColour ((chosen ? brightInkColour() : inkColour()).withMultipliedAlpha (alpha));
        g.drawText (tab == stepTab ? "STEP" : "AUTOMATION", partRect (tab), juce::Justification::centred, false);
    }

    g.setFont (f10);
    g.setColour (brightInkColour().withAlpha (hoveredPart == cyclesLabel || countDrag ? 1.0f : 0.86f));
    g.drawText (r.count == 1 ? juce::String ("CYCLES") : juce::String (r.count) + " CYCLES", partRect (cyclesLabel),
                juce::Justification::centredLeft, false);

    int playing = -1, beatPart = 0;
    const int t = track();
    const int playingStep = processor->playingStepOfSelectedSlot();
    const auto pass = (juce::int64) processor->loopPass[t];
    // Without a playing step or with a negative pass number no cell is marked as playing.
    if (multi && playingStep >= 0 && pass >= 0)
    {
        // The pass number wraps around the count: pass 9 of a rule with 4 cycles marks k = 1, the
        // cell numbered 2.
        playing = (int) (pass % r.count);
        beatPart = playingStep % 4;
    }

    const auto lit = r.automation ? amberColour() : brightInkColour().withAlpha (0.85f);
    for (int k = 0; k < 8; ++k)
    {
        const float x = 64.0f + 15.0f * (float) k;
        const bool hovered = hoveredPart == firstCell + k;
        // Cells past the count are bare outlines without a number, but they still react to the
        // mouse because a click extends the rule to them.
        if (k >= r.count)
        {
            g.setColour (white.withAlpha (hovered ? 0.3f : 0.07f));
            g.drawRoundedRectangle (x + 0.5f, 19.5f, 12.0f, 11.0f, 2.0f, 1.0f);
            continue;
        }
        juce::Colour number;
        // With a single cycle no cell is filled, whatever the mask holds.
        if (multi && ((r.mask >> k) & 1) != 0)
        {
            g.setColour (lit);
            g.fillRoundedRectangle (x, 19.0f, 13.0f, 12.0f, 2.0f);
            if (hovered)
            {
                g.setColour (white.withAlpha (0.6f));
                g.drawRoundedRectangle (x + 0.5f, 19.5f, 12.0f, 11.0f, 2.0f, 1.0f);
            }
            number = black.withAlpha (0.8f);
        }
        else
        {
            g.setColour (black.withAlpha (0.35f));
            g.fillRoundedRectangle (x, 19.0f, 13.0f, 12.0f, 2.0f);
            g.setColour (white.withAlpha (hovered ? 0.45f : 0.18f));
            g.drawRoundedRectangle (x + 0.5f, 19.5f, 12.0f, 11.0f, 2.0f, 1.0f);
            number = k == playing ? brightInkColour() : inkColour().withAlpha (multi ? 0.6f : 0.4f);
        }
        // On the last two steps of each group of four the playing cell's number nearly vanishes,
        // so it blinks once per four steps.
        if (k == playing && (beatPart == 2 || beatPart == 3))
            number = number.withMultipliedAlpha (0.12f);
        g.setColour (number);
        g.drawText (juce::String (k + 1), juce::Rectangle<float> (x, 19.0f, 13.0f, 12.0f), juce::Justification::centred, false);
    }

    g.setColour (inkColour().withAlpha (0.6f));
    const int selectedCount = bitCount (selectedSteps());
    // Measured in f10, the font still set from the count label, so the fitting test matches the
    // text as drawn.
    g.drawText (sentence (r, selectedCount, [&f10] (const juce::String& s) { return textWidth (f10, s); }),
                juce::Rectangle<float> (8.0f, 34.0f, 176.0f, 14.0f), juce::Justification::centredLeft, false);

    g.setFont (f9);
    g.setColour (armedClear >= 0 ? amberColour() : inkColour().withAlpha (0.4f));
    g.drawText (armedClear >= 0 ? "CLEAR AUTOMATION?" : "CLEAR AUTOMATION", juce::Rectangle<float> (8.0f, 50.0f, 110.0f, 14.0f),
                juce::Justification::centredLeft, false);
    g.setColour (dimSandColour());
    g.fillRect (161.5f, 52.0f, 1.0f, 10.0f);
    for (int which = 0; which < 2; ++which)
    {
        const int part = which == 0 ? selectedClear : allClear;
        // armedClear uses the same numbers as in mouseDown: 0 for SELECTED, 1 for ALL.
        g.setColour (armedClear == which ? amberColour() : inkColour().withAlpha (hoveredPart == part ? 0.86f : 0.4f));
        g.drawText (which == 0 ? "SELECTED" : "ALL", partRect (part), juce::Justification::centred, false);
    }
}
