// The effects drawer's equaliser page: the selected slot's equaliser over its live spectrum.
// Without a step selection it edits the slot's cache block and sends the change on to the
// host parameters; with steps selected a drag writes per-step locks into every selected step
// instead, and the display shows the focus step's locked state.

#include "ui/panels/FxDrawer.h"

#include "core/ZembritProcessor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"

#include <cmath>

namespace
{
constexpr int numSteps = ZembritProcessor::numSteps;

/** The lock rows of a handle: HP, LP, then a band's frequency and gain. */
constexpr int hpRow = zembrit::eqLockHp;
constexpr int lpRow = zembrit::eqLockLp;
int bandFreqRow (int band) { return zembrit::eqLockBell1Freq + 2 * band; }
int bandGainRow (int band) { return zembrit::eqLockBell1Gain + 2 * band; }

bool isBand (int code) { return code == eqhandle::band1 || code == eqhandle::band2; }
bool isHandle (int code) { return code >= eqhandle::highPass && code <= eqhandle::band2; }

/** A stored lock as the display uses it, or false for none. Only NaN is meant as "no lock";
    an infinity is no value the equaliser can take either, so it reads the same. */
bool lockValue (float stored, float lo, float hi, float& out)
{
    if (! std::isfinite (stored))
        return false;
    out = juce::jlimit (lo, hi, stored);
    return true;
}
} // namespace

//==============================================================================
bool FxDrawer::hasSelectedSteps() const
{
    return getSelectedSteps != nullptr && getSelectedSteps() != 0u;
}

int FxDrawer::focusStep() const
{
    const int step = getFocusStep != nullptr ? getFocusStep() : -1;
    return juce::isPositiveAndBelow (step, numSteps) ? step : -1;
}

void FxDrawer::copyEqState (EqState& out, int s, int step, bool* lockedFlags) const
{
    if (lockedFlags != nullptr)
        for (int i = 0; i < 4; ++i)
            lockedFlags[i] = false;

    if (processor == nullptr || ! juce::isPositiveAndBelow (s, ZembritProcessor::numSlots))
    {
        out = EqState();
        return;
    }

    out = readEqState (processor->eqBlocks[(size_t) s]);
    if (! juce::isPositiveAndBelow (step, numSteps))
        return;

    const auto& rows = processor->eqStepLocks[s];
    auto overlay = [&] (int row, float lo, float hi, float& field, int flag) {
        if (lockValue (rows[row][step].load(), lo, hi, field) && lockedFlags != nullptr)
            lockedFlags[flag] = true;
    };

    overlay (hpRow, 20.0f, 20000.0f, out.hpHz, eqhandle::highPass);
    overlay (lpRow, 20.0f, 20000.0f, out.lpHz, eqhandle::lowPass);
    for (int j = 0; j < out.activeBands(); ++j)
    {
        overlay (bandFreqRow (j), 20.0f, 20000.0f, out.bandHz[j], eqhandle::band1 + j);
        overlay (bandGainRow (j), -eqRangeDb, eqRangeDb, out.bandGainDb[j], eqhandle::band1 + j);
    }
}

void FxDrawer::enableSlotEq (int s)
{
    if (processor == nullptr)
        return;
    const auto id = "eq" + juce::String (s);
    if (readParameter (processor->parameterTree, id) < 0.5f)
        setParameterWithGesture (processor->parameterTree, id, 1.0f);
}

void FxDrawer::dragEqLocks (int s, juce::Point<float> p)
{
    if (processor == nullptr || ! hasSelectedSteps() || ! isHandle (dragged)
        || ! juce::isPositiveAndBelow (s, ZembritProcessor::numSlots))
        return;

    // The handle moves within the same bounds as a cache drag, but from where the focus step's
    // locks put the equaliser.
    EqState scratch;
    copyEqState (scratch, s, focusStep(), nullptr);
    dragEqHandle (scratch, eqBox, dragged, p.x, p.y, eqRangeDb);

    const juce::uint32 mask = getSelectedSteps();
    auto& rows = processor->eqStepLocks[s];
    for (int n = 0; n < numSteps; ++n)
    {
        if ((mask & (1u << n)) == 0)
            continue;

        if (dragged == eqhandle::highPass)
        {
            rows[hpRow][n] = scratch.hpHz;
        }
        else if (dragged == eqhandle::lowPass)
        {
            rows[lpRow][n] = scratch.lpHz;
        }
        else
        {
            // A band is locked whole, frequency and gain, so that every selected step plays it
            // where the user put it.
            const int j = dragged - eqhandle::band1;
            rows[bandFreqRow (j)][n] = scratch.bandHz[j];
            rows[bandGainRow (j)][n] = scratch.bandGainDb[j];
        }
    }

    if (onLocksChanged != nullptr)
        onLocksChanged();
}

//==============================================================================
int FxDrawer::eqControlAt (juce::Point<float> p) const
{
    EqState state;
    copyEqState (state, slot(), hasSelectedSteps() ? focusStep() : -1, nullptr);
    return hitTestEqHandles (state, eqBox, p.x, p.y, eqRangeDb);
}

void FxDrawer::eqMouseDown (int code, const juce::MouseEvent& e)
{
    if (code == none)
        return;

    const int s = slot();
    auto& block = processor->eqBlocks[(size_t) s];

    if (code == eqhandle::emptyArea)
    {
        const int n = readEqState (block).activeBands();
        if (n >= 2)
            return; // both bands are in use: nothing to add, nothing to redraw

        // A new flat band, its fields first and the count last, so that the audio thread never
        // plays a band whose fields are not yet written.
        block.freq[n].exchange (1000.0f);
        block.gain[n].exchange (0.0f);
        block.width[n].exchange (1.0f);
        block.bandCount.exchange (n + 1);
        block.changeCounter.increment();

        dragged = eqhandle::band1 + n;
        enableSlotEq (s);

        if (hasSelectedSteps())
        {
            // The band exists for every step; only the selected ones get it where the click is.
            processor->setBoundParameters (&block, heldParameters);
            dragEqLocks (s, e.position);
            repaint();
            return;
        }

        dragEqHandle (block, eqBox, dragged, e.position.x, e.position.y, eqRangeDb);
        processor->setBoundParameters (&block, heldParameters);
        repaint();
        return;
    }

    // A click on a handle takes hold of it without moving it.
    dragged = code;
    enableSlotEq (s);
    repaint();
}

void FxDrawer::eqMouseDrag (const juce::MouseEvent& e)
{
    const int s = slot();
    if (hasSelectedSteps())
    {
        dragEqLocks (s, e.position);
        return;
    }

    auto& block = processor->eqBlocks[(size_t) s];
    dragEqHandle (block, eqBox, dragged, e.position.x, e.position.y, eqRangeDb);
    processor->setBoundParameters (&block, heldParameters);
}

void FxDrawer::eqDoubleClick (int code)
{
    const int s = slot();
    auto& block = processor->eqBlocks[(size_t) s];

    if (hasSelectedSteps() && isHandle (code))
    {
        // With steps selected a double-click takes the handle's locks away; the slot's own
        // equaliser stays as it is.
        const juce::uint32 mask = getSelectedSteps();
        auto& rows = processor->eqStepLocks[s];
        for (int n = 0; n < numSteps; ++n)
        {
            if ((mask & (1u << n)) == 0)
                continue;
            if (code == eqhandle::highPass)
                rows[hpRow][n] = zembrit::noLock();
            else if (code == eqhandle::lowPass)
                rows[lpRow][n] = zembrit::noLock();
            else
            {
                rows[bandFreqRow (code - eqhandle::band1)][n] = zembrit::noLock();
                rows[bandGainRow (code - eqhandle::band1)][n] = zembrit::noLock();
            }
        }
        if (onLocksChanged != nullptr)
            onLocksChanged();
        repaint();
        return;
    }

    const int bandsBefore = readEqState (block).activeBands();
    if (! resetEqHandle (block, code))
        return;

    // The per-step locks follow the bands: when band 1 goes, band 2 becomes band 1 with its locks.
    if (isBand (code) && readEqState (block).activeBands() < bandsBefore)
    {
        processor->removeEqBandLocks (s, code - eqhandle::band1);
        if (onLocksChanged != nullptr)
            onLocksChanged();
    }

    // The gestures begun here stay held until the mouse goes up.
    processor->setBoundParameters (&block, heldParameters);
    repaint();
}

void FxDrawer::eqWheel (int code, float deltaY)
{
    // The wheel edits the slot's own Q, with or without a selection: a width has no lock.
    const int s = slot();
    auto& block = processor->eqBlocks[(size_t) s];
    if (! scrollEqBandWidth (block, code, deltaY, eqMaxQ))
        return;

    processor->setBoundParameters (&block, heldParameters);
    endGestures();
    enableSlotEq (s);
    repaint();
}

//==============================================================================
void FxDrawer::paintEqPage (juce::Graphics& g, int hot)
{
    // The whole page fades while the slot's EQ is off.
    const float alpha = 1.0f - 0.65f * juce::jlimit (0.0f, 1.0f, std::isfinite (eqOffAmount) ? eqOffAmount : 0.0f);
    const int s = slot();
    const bool selected = hasSelectedSteps();
    const int focus = focusStep();
    const auto ink = panelInk();

    drawPanelTitle (g, { 12.0f, 4.0f, 40.0f, 13.0f }, "EQ", alpha);

    EqState state;
    bool locked[4];
    copyEqState (state, s, selected ? focus : -1, locked);
    drawEqDisplay (g, state, eqBox, hot, dragged, alpha, eqRangeDb, analyser.active ? &analyser.bins : nullptr);

    // Handles that a lock of the shown step places are filled in the ink.
    g.setColour (ink.withAlpha (alpha * 0.9f));
    for (const auto& h : eqHandlePositions (state, eqBox, eqRangeDb))
    {
        if (! locked[h.id])
            continue;
        const float r = (h.id == hot || h.id == dragged) ? 3.5f : 2.5f;
        g.fillEllipse (h.x - r, h.y - r, 2.0f * r, 2.0f * r);
    }

    // Without a selection: small dots where the playing step's locks move the handles.
    if (! selected && focus >= 0)
    {
        EqState playing;
        bool playingLocked[4];
        copyEqState (playing, s, focus, playingLocked);
        for (const auto& h : eqHandlePositions (playing, eqBox, eqRangeDb))
            if (playingLocked[h.id])
                g.fillEllipse (h.x - 1.6f, h.y - 1.6f, 3.2f, 3.2f);
    }
}
