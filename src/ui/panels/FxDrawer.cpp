/*
 * Draws and edits the sound settings of the selected slot on four pages: delay, reverb, drive and
 * equaliser. A mouse position becomes a control code in controlAt; mouseDown keeps that code with
 * the values at the press, and applyDrag works out new values from them until mouseUp. Edits on
 * the first three pages go through setBoundValue, which changes host parameters and holds their
 * gestures open until endGestures. Painting reads the processor's per-slot blocks afresh each
 * time, so the picture follows the host as well as the mouse. The equaliser page has its own eq
 * methods, called from the same mouse and paint handlers.
 */
#include "ui/panels/FxDrawer.h"

#include "core/NumberText.h"
#include "core/ParameterTexts.h"
#include "core/ZembritProcessor.h"
#include "engine/DriveUnit.h"
#include "engine/ReverbUnit.h"
#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"

#include <cmath>

namespace
{
/** The strip under a box where its value texts sit, left or right half. */
juce::Rectangle<float> belowBox (juce::Rectangle<float> box, bool leftHalf)
{
    // The strip runs from 3 to 17 units below the box, one unit more on either side than the text
    // line drawValueLabels draws from 4 to 16. A box 80 wide gives two halves of 40.
    const float half = box.getWidth() / 2.0f;
    return { box.getX() + (leftHalf ? 0.0f : half), box.getBottom() + 3.0f, half, 14.0f };
}

// The mouse areas of the drive page reach 4 units past the drawn boxes on every side. They meet at
// x = 80 and x = 152 without overlapping, so the order in which controlAt tests them does not
// matter.
const juce::Rectangle<float> widthArea { 80.0f, 14.0f, 72.0f, 52.0f };
const juce::Rectangle<float> toneArea { 8.0f, 14.0f, 72.0f, 52.0f };
const juce::Rectangle<float> sidechainArea { 152.0f, 14.0f, 32.0f, 52.0f };

// The boxes as drawn. paintDrivePage repeats their edges as plain numbers, such as the left edge
// 12 and the floor 62, so moving a box means changing those too.
const juce::Rectangle<float> widthBox { 84.0f, 18.0f, 64.0f, 44.0f };
const juce::Rectangle<float> toneBox { 12.0f, 18.0f, 64.0f, 44.0f };
const juce::Rectangle<float> sidechainBox { 156.0f, 18.0f, 24.0f, 44.0f };

/** The delay box shows 0 to 2000 ms across its 80 units. */
constexpr double delayBoxMs = 2000.0;

/** The kick slot keys the side-chain of all the others, so it has no amount of its own. */
constexpr int keySlot = 0;

/** A slot's fresh band-pass corners, where a double-click puts them back. */
constexpr float delayHpDefault = 100.0f, delayLpDefault = 6000.0f;
constexpr float reverbHpDefault = 150.0f, reverbLpDefault = 8000.0f;

// The sum is done in double and narrowed only after limiting, as the parameters take floats.
float clampf (double v, double lo, double hi) { return (float) juce::jlimit (lo, hi, v); }

juce::Colour brightTitle() { return juce::Colour (0xffececec); }
} // namespace

int delayDivisionIndex (float factor)
{
    // The stored factor is a float that has passed through a host parameter, so it is matched with
    // a small tolerance rather than by equality.
    const auto& divisions = delayDivisionFactors();
    for (size_t i = 0; i < divisions.size(); ++i)
        if (std::abs (divisions[i].factor - factor) < 0.0001f)
            return (int) i;
    // A length that matches no division still gives a usable index, so callers look up the table
    // without a check. The table must therefore keep at least five entries.
    return 4;
}

double toneLowpassHz (double tone)
{
    // Only the dark side moves this corner; from 0 upwards it rests at 20000 Hz, the top of the
    // drawn range. The bright side moves the high-pass corner instead, in paintDrivePage.
    return tone < 0.0 ? driveToneLowPassHz (tone) : 20000.0;
}

double reverbSizeSeconds (double size)
{
    return reverbDecaySeconds (size);
}

//==============================================================================
FxDrawer::FxDrawer() = default;

FxDrawer::~FxDrawer()
{
    // Closes gestures still open if the drawer goes away in the middle of a drag; the host would
    // otherwise wait for an end that never comes. Any parameters still held must be alive at this
    // point.
    endGestures();
}

int FxDrawer::slot() const
{
    // The limit lets callers index the per-slot blocks directly. Slot 0 is also the answer without
    // a processor, so this is no proof that there is one.
    return processor != nullptr ? juce::jlimit (0, ZembritProcessor::numSlots - 1, processor->selectedSlot()) : 0;
}

bool FxDrawer::isEditable() const
{
    // While the drawer is less than half open, controlAt finds nothing and presses are ignored,
    // though paint already shows the upper part.
    return processor != nullptr && openAmount >= 0.5f;
}

double FxDrawer::beatMs() const
{
    // The tempo is kept in hundredths: 12000 means 120 beats per minute and gives 500 ms. A tempo
    // of 1 or less, or no processor, counts as 120, which also keeps the division away from zero.
    const double tempo = processor != nullptr ? processor->tempoTimes100.load() / 100.0 : 0.0;
    return 60000.0 / (tempo > 1.0 ? tempo : 120.0);
}

double FxDrawer::delayTimeMs (const DelayCache& delay) const
{
    // The length in ms whether synced or free. Synced to 0.75 beats at 120 beats per minute it is
    // 375 ms, and it follows the tempo; a free time does not.
    return delay.sync.load() ? beatMs() * delay.divisionFactor.load() : (double) delay.timeMs.load();
}

void FxDrawer::pageFilter (float& hpHz, float& lpHz) const
{
    // Reads through processor without a check, so callers make sure of it first. Any page other
    // than the reverb gets the delay's corners.
    if (page == reverbPage)
    {
        const auto& rvb = processor->reverbBlocks[(size_t) slot()];
        hpHz = rvb.hpHz.load();
        lpHz = rvb.lpHz.load();
    }
    else
    {
        const auto& dly = processor->delayBlocks[(size_t) slot()];
        hpHz = dly.hpHz.load();
        lpHz = dly.lpHz.load();
    }
}

//==============================================================================
bool FxDrawer::filterHandleNear (juce::Point<float> p, float frequency) const
{
    float hp, lp;
    pageFilter (hp, lp);
    // The distance is measured to the handle's drawn point, so height counts as well as frequency:
    // a point straight above a handle but more than 8 units away misses it.
    return p.getDistanceFrom (filterHandlePoint (filterBox, frequency, hp, lp, page == reverbPage)) <= 8.0f;
}

int FxDrawer::filterControlAt (juce::Point<float> p) const
{
    // Tested first, so a handle at the edge of the box can be caught at most 4 units outside it,
    // despite its reach of 8.
    if (! filterBox.expanded (4.0f).contains (p))
        return none;

    float hp, lp;
    pageFilter (hp, lp);
    const bool nearHp = filterHandleNear (p, hp);
    const bool nearLp = filterHandleNear (p, lp);

    if (nearHp && nearLp)
    {
        // When both handles are in reach, the one nearer across wins. An exact tie goes to the
        // high-pass.
        const float toHp = std::abs (p.x - frequencyToX (hp, filterBox));
        const float toLp = std::abs (p.x - frequencyToX (lp, filterBox));
        return toLp < toHp ? filterLowPass : filterHighPass;
    }
    if (nearHp)
        return filterHighPass;
    if (nearLp)
        return filterLowPass;
    // Inside the box but off both handles, a drag moves the whole band.
    return wholeBand;
}

int FxDrawer::controlAt (juce::Point<float> p) const
{
    if (! isEditable())
        return none;

    switch (page)
    {
        case delayPage:
            // The text strips come before the boxes because they overlap: a strip starts 3 units
            // below its box, while the box's own mouse area reaches 4 below. Tested the other way
            // round, the top of each strip would act on the box.
            if (syncWordBox.contains (p)) return syncWord;
            if (belowBox (filterBox, true).contains (p)) return highPassText;
            if (belowBox (filterBox, false).contains (p)) return lowPassText;
            if (belowBox (delayBox, true).contains (p)) return delayTimeText;
            if (belowBox (delayBox, false).contains (p)) return feedbackText;
            if (delayBox.expanded (4.0f).contains (p)) return delayBoxCode;
            return filterControlAt (p);

        case reverbPage:
            if (belowBox (filterBox, true).contains (p)) return highPassText;
            if (belowBox (filterBox, false).contains (p)) return lowPassText;
            if (belowBox (preDelayBox, true).contains (p)) return preDelayText;
            if (belowBox (sizeBox, false).contains (p)) return sizeText;
            if (preDelayBox.expanded (2.0f).contains (p)) return preDelay;
            if (sizeBox.expanded (2.0f).contains (p)) return reverbSize;
            return filterControlAt (p);

        case drivePage:
            if (widthArea.contains (p)) return trackWidth;
            if (toneArea.contains (p)) return driveTone;
            // On the kick slot this falls through to none, so the side-chain can be neither lit,
            // dragged nor reset there.
            if (slot() != keySlot && sidechainArea.contains (p)) return sidechain;
            return none;

        case eqPage:
            return eqControlAt (p);

        default:
            return none;
    }
}

//==============================================================================
void FxDrawer::setBoundValue (const void* field, float value)
{
    if (processor == nullptr)
        return;

    // The address of the cached field is the key to its parameter, so callers must pass the field
    // inside the processor's block, never a copy. An address without a parameter changes nothing.
    auto* param = processor->parameterForCacheValue (field);
    if (param == nullptr)
        return;

    if (! heldParameters.contains (param))
    {
        // The gesture begins at the first change and only once per parameter, so a drag of many
        // small moves reaches the host as one edit. A press that changes nothing opens none.
        param->beginChangeGesture();
        heldParameters.add (param);
    }

    // The division parameter holds a choice index; its field holds the length in beats.
    const float hostValue = processor->hostValueForCacheValue (field, value);
    param->setValueNotifyingHost (param->convertTo0to1 (hostValue)); // snaps to the range first
}

void FxDrawer::endGestures()
{
    // With nothing held this does nothing, so mouseUp can call it after any press. Clearing the
    // list lets the next edit begin a gesture again.
    for (auto* param : heldParameters)
        param->endChangeGesture();
    heldParameters.clear();
}

//==============================================================================
void FxDrawer::stepSyncWord (bool backwards)
{
    auto& dly = processor->delayBlocks[(size_t) slot()];
    const auto& divisions = delayDivisionFactors();
    const int count = (int) divisions.size();

    if (dly.sync.load())
    {
        const int i = delayDivisionIndex (dly.divisionFactor.load());
        // Both directions wrap round. Adding count - 1 steps back without going negative: with 8
        // divisions, index 0 goes to 7 % 8 = 7.
        const int next = backwards ? (i + count - 1) % count : (i + 1) % count;
        setBoundValue (&dly.divisionFactor, divisions[(size_t) next].factor);
        return;
    }

    // From a free time, the division nearest to it (by the logarithm of the ratio), so that
    // switching sync on changes the heard length as little as the divisions allow.
    const int nearest = nearestDelayDivision ((float) (dly.timeMs.load() / beatMs()));
    // The division is set before sync goes on, so that sync never starts with the old division. A
    // free 400 ms at 120 beats per minute is 0.8 beats, and the nearest division to that is taken.
    setBoundValue (&dly.divisionFactor, divisions[(size_t) nearest].factor);
    setBoundValue (&dly.sync, 1.0f);
}

void FxDrawer::setHighPass (float hz)
{
    float hp, lp;
    pageFilter (hp, lp);
    auto& field = page == reverbPage ? processor->reverbBlocks[(size_t) slot()].hpHz
                                     : processor->delayBlocks[(size_t) slot()].hpHz;
    // The high-pass stays at 20 Hz or more and at least a factor of 1.5 below the low-pass, so the
    // two cannot cross: with the low-pass at 6000 Hz it stops at 4000.
    setBoundValue (&field, hz < 20.0f ? 20.0f : std::min (hz, lp / 1.5f));
}

void FxDrawer::setLowPass (float hz)
{
    float hp, lp;
    pageFilter (hp, lp);
    auto& field = page == reverbPage ? processor->reverbBlocks[(size_t) slot()].lpHz
                                     : processor->delayBlocks[(size_t) slot()].lpHz;
    // The mirror of setHighPass: with the high-pass at 100 Hz the low-pass stops at 150, and at
    // the top it ends at 20000.
    setBoundValue (&field, hz < hp * 1.5f ? hp * 1.5f : std::min (hz, 20000.0f));
}

void FxDrawer::applyDrag (int code, juce::Point<float> p)
{
    if (processor == nullptr)
        return;

    // Distances run from the press, not from the last move, and are added to the values kept at
    // the press. Overshooting a limit therefore loses nothing: on the way back, the value returns
    // to where it began.
    const double dx = p.x - downPosition.x;
    const double dy = p.y - downPosition.y; // up is negative
    auto& dly = processor->delayBlocks[(size_t) slot()];
    auto& rvb = processor->reverbBlocks[(size_t) slot()];
    auto& drv = processor->driveBlocks[(size_t) slot()];
    auto& bandHp = page == reverbPage ? rvb.hpHz : dly.hpHz;
    auto& bandLp = page == reverbPage ? rvb.lpHz : dly.lpHz;

    // 150 units span a change of 1, so 30 up takes 0.52 to 0.72. The ceiling of 0.99 keeps every
    // echo weaker than the one before it.
    auto setFeedback = [&] { setBoundValue (&dly.feedback, clampf (startFeedback - dy / 150.0, 0.0, 0.99)); };
    // Leaving sync starts from the heard length at mouse-down, so the delay does not jump.
    auto setFreeTime = [&] (double movement) {
        setBoundValue (&dly.sync, 0.0f);
        // 250 units cover the whole range, as 10 to 2000 ms is a factor of 200. Equal moves give
        // equal ratios: 125 to the right multiplies by about 14.1, taking 100 ms to about 1414.
        setBoundValue (&dly.timeMs, clampf (startTime * std::pow (200.0, movement / 250.0), 10.0, 2000.0));
    };

    switch (code)
    {
        case filterHighPass: setHighPass (xToFrequency (p.x, filterBox)); break;
        case filterLowPass:  setLowPass (xToFrequency (p.x, filterBox)); break;
        // On the texts, 200 units cover the factor of 1000 between 20 and 20000 Hz. Moving 20 up
        // doubles the frequency, near enough: 100 Hz becomes about 200.
        case highPassText:   setHighPass ((float) (startHp * std::pow (1000.0, -dy / 200.0))); break;
        case lowPassText:    setLowPass ((float) (startLp * std::pow (1000.0, -dy / 200.0))); break;

        case wholeBand:
        {
            // Both corners move by one ratio, which stops where either reaches its end.
            double r = std::pow (1000.0, dx / filterBox.getWidth());
            // With corners at 100 and 6000 Hz, r stays between 0.2 and about 3.33, so the band
            // ends at 20 to 1200 Hz or at 333 to 20000.
            r = r < 20.0 / startHp ? 20.0 / startHp : std::min (r, 20000.0 / startLp);
            // Written directly, because setHighPass would limit the new corner by a low-pass that
            // has not moved yet. The shared ratio already keeps their spacing.
            setBoundValue (&bandHp, (float) (startHp * r));
            setBoundValue (&bandLp, (float) (startLp * r));
            break;
        }

        case delayBoxCode:
            setFeedback();
            // A synced delay ignores sideways moves of up to 3 units, so changing the feedback up
            // and down does not drop the sync by accident. Once dropped, it is not restored by
            // moving back; the last free time stays.
            if (! (startSync && std::abs (dx) <= 3.0))
                setFreeTime (dx);
            break;

        case delayTimeText:
            // The same margin as in the box, but here the vertical move sets the time, and up
            // makes it longer.
            if (! (startSync && std::abs (dy) <= 3.0))
                setFreeTime (-dy);
            break;

        case feedbackText: setFeedback(); break;
        // Right and up both raise the value, and 150 units cover the 250 ms: 30 to the right adds
        // 50 ms. The text below the box follows the vertical move alone.
        case preDelay:     setBoundValue (&rvb.preDelayMs, clampf (startPreDelay + (dx - dy) * 250.0 / 150.0, 0.0, 250.0)); break;
        case preDelayText: setBoundValue (&rvb.preDelayMs, clampf (startPreDelay - dy * 250.0 / 150.0, 0.0, 250.0)); break;
        case reverbSize:   setBoundValue (&rvb.size, clampf (startSize + (dx - dy) / 150.0, 0.0, 1.0)); break;
        case sizeText:     setBoundValue (&rvb.size, clampf (startSize - dy / 150.0, 0.0, 1.0)); break;

        case trackWidth:
        {
            // Snaps to the unchanged width, which is hard to find by hand.
            float w = clampf (startWidth + dx / 60.0, 0.0, 1.5);
            // The snap catches 3 units on either side, as 60 units change the width by 1. It
            // alters only the result, not the start value, so the drag passes through it without
            // sticking.
            if (std::abs (w - 1.0f) <= 0.05f)
                w = 1.0f;
            setBoundValue (&drv.trackWidth, w);
            break;
        }

        case driveTone:
        {
            // 32 units lead from the middle to either end, half the width of the drawn box, so the
            // hand keeps pace with the picture.
            float t = clampf (startTone + dx / 32.0, -1.0, 1.0);
            if (std::abs (t) <= 0.05f)
                t = 0.0f;
            setBoundValue (&drv.driveTone, t);
            break;
        }

        case sidechain:
        {
            float s = clampf (startSidechain + (dx - dy) / 100.0, 0.0, 1.0);
            // Less than one percent becomes exactly 0, so the label turns to OFF instead of
            // showing 0%.
            if (s < 0.01f)
                s = 0.0f;
            setBoundValue (&drv.sidechain, s);
            break;
        }

        default:
            break;
    }
}

void FxDrawer::resetControl (int code)
{
    auto& dly = processor->delayBlocks[(size_t) slot()];
    auto& rvb = processor->reverbBlocks[(size_t) slot()];
    auto& drv = processor->driveBlocks[(size_t) slot()];
    const bool reverb = page == reverbPage;
    auto& bandHp = reverb ? rvb.hpHz : dly.hpHz;
    auto& bandLp = reverb ? rvb.lpHz : dly.lpHz;

    auto resetTime = [&] {
        // All three values go back together. 375 ms is 0.75 beats at 120 beats per minute, so at
        // that tempo the free time equals the synced one.
        setBoundValue (&dly.sync, 1.0f);
        setBoundValue (&dly.divisionFactor, 0.75f);
        setBoundValue (&dly.timeMs, 375.0f);
    };

    switch (code)
    {
        case filterHighPass:
        case highPassText:  setBoundValue (&bandHp, reverb ? reverbHpDefault : delayHpDefault); break;
        case filterLowPass:
        case lowPassText:   setBoundValue (&bandLp, reverb ? reverbLpDefault : delayLpDefault); break;
        case delayBoxCode:  resetTime(); setBoundValue (&dly.feedback, 0.52f); break;
        case delayTimeText: resetTime(); break;
        case feedbackText:  setBoundValue (&dly.feedback, 0.52f); break;
        case preDelay:
        case preDelayText:  setBoundValue (&rvb.preDelayMs, 0.0f); break;
        case reverbSize:
        case sizeText:      setBoundValue (&rvb.size, 0.58f); break;
        case trackWidth:    setBoundValue (&drv.trackWidth, 1.0f); break;
        case driveTone:     setBoundValue (&drv.driveTone, 0.0f); break;
        case sidechain:     setBoundValue (&drv.sidechain, 0.0f); break;
        // Codes without a default, such as the sync word or none, change nothing and need no
        // repaint.
        default: return;
    }
    repaint();
}

//==============================================================================
void FxDrawer::mouseMove (const juce::MouseEvent& e)
{
    const int code = controlAt (e.position);
    if (code != hovered)
    {
        hovered = code;
        repaint();
    }
}

void FxDrawer::mouseExit (const juce::MouseEvent&)
{
    if (hovered != none)
    {
        hovered = none;
        repaint();
    }
}

void FxDrawer::mouseDown (const juce::MouseEvent& e)
{
    if (! isEditable())
        return;

    downPosition = e.position;
    const int code = controlAt (e.position);

    if (page == eqPage)
    {
        eqMouseDown (code, e);
        return;
    }

    if (code == syncWord && page == delayPage)
    {
        // The sync word acts on the press itself and leaves dragged at none, so moving on with the
        // button down does nothing more.
        stepSyncWord (e.mods.isShiftDown());
        repaint();
        return;
    }

    if (code == none)
        return;

    dragged = code;
    const auto& dly = processor->delayBlocks[(size_t) slot()];
    const auto& rvb = processor->reverbBlocks[(size_t) slot()];
    const auto& drv = processor->driveBlocks[(size_t) slot()];

    if (page == delayPage)
    {
        startTime = delayTimeMs (dly);
        startFeedback = dly.feedback.load();
        // Kept from the press, because the drag itself may switch sync off; the 3-unit margin must
        // go by how the drag began.
        startSync = dly.sync.load();
    }
    else if (page == reverbPage)
    {
        startPreDelay = rvb.preDelayMs.load();
        startSize = rvb.size.load();
    }
    else if (page == drivePage)
    {
        startWidth = drv.trackWidth.load();
        startTone = drv.driveTone.load();
        startSidechain = drv.sidechain.load();
    }
    // The starting corners serve drags of the whole band and of the two frequency texts. The
    // handles need none, as they follow the mouse position itself.
    if (page == delayPage || page == reverbPage)
        pageFilter (startHp, startLp);

    // A click on a handle puts it there at once.
    if (code == filterHighPass || code == filterLowPass)
        applyDrag (code, e.position);

    repaint();
}

void FxDrawer::mouseDrag (const juce::MouseEvent& e)
{
    // The equaliser page is held to this too: eqMouseDrag runs only while dragged has a code. How
    // far the drawer is open is not asked again, so a drag that has begun carries on while it
    // closes.
    if (dragged == none || processor == nullptr)
        return;

    if (page == eqPage)
        eqMouseDrag (e);
    else
        applyDrag (dragged, e.position);
    repaint();
}

void FxDrawer::mouseUp (const juce::MouseEvent& e)
{
    endGestures();
    dragged = none;
    // Looked up afresh, because the button may come up over another control than the one that was
    // dragged.
    hovered = controlAt (e.position);
    repaint();
}

void FxDrawer::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEditable())
        return;

    // The gestures begun here stay open until the mouse goes up.
    const int code = controlAt (e.position);
    if (page == eqPage)
        eqDoubleClick (code);
    else
        resetControl (code);
}

void FxDrawer::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Only the equaliser page takes the wheel; elsewhere it goes on to the page behind.
    if (page != eqPage)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    if (processor != nullptr)
        eqWheel (controlAt (e.position), wheel.deltaY);
}

//==============================================================================
void FxDrawer::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    // The pages keep their fixed positions and are uncovered from the top as the drawer opens, not
    // squeezed. Rounding up shows a partly uncovered row; at 0 the clip is empty and nothing is
    // drawn.
    g.reduceClipRegion (0, 0, getWidth(), (int) std::ceil (juce::jlimit (0.0f, 1.0f, openAmount) * fullHeight));
    if (g.isClipEmpty())
        return;

    // During a drag no other control lights up under the mouse. The page painters test dragged on
    // their own to keep the held one lit.
    const int hot = dragged == none ? hovered : none;
    // A named local, so that it lasts through the page painting below, which asks panelInk() for
    // its colour.
    const ScopedPanelInk ink (amberColour());

    drawPanelDivider (g, 0.0f, (float) getWidth());

    switch (page)
    {
        case delayPage:  paintDelayPage (g, hot); break;
        case reverbPage: paintReverbPage (g, hot); break;
        case drivePage:  paintDrivePage (g, hot); break;
        case eqPage:     paintEqPage (g, hot); break;
        default: break;
    }
}

void FxDrawer::drawValueLabels (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& left,
                                const juce::String& right, int leftCode, int rightCode) const
{
    // The test for none matters: with nothing under the mouse, hovered is none as well, and a side
    // without a control would count as lit.
    auto lit = [this] (int code) { return code != none && (code == hovered || code == dragged); };
    const juce::Rectangle<float> line (rect.getX(), rect.getBottom() + 4.0f, rect.getWidth(), 12.0f);

    g.setFont (uiFont (9.0f));
    g.setColour (sandColour().withAlpha (lit (leftCode) ? 1.0f : 0.8f));
    g.drawText (left, line, juce::Justification::centredLeft, false);
    g.setColour (sandColour().withAlpha (lit (rightCode) ? 1.0f : 0.8f));
    g.drawText (right, line, juce::Justification::centredRight, false);
}

void FxDrawer::paintDelayPage (juce::Graphics& g, int hot)
{
    const auto& dly = processor->delayBlocks[(size_t) slot()];
    const auto ink = panelInk();

    drawPanelTitle (g, { 12.0f, 4.0f, 46.0f, 13.0f }, "DLY/FBK", 1.0f);
    drawPanelTitle (g, { 100.0f, 4.0f, 60.0f, 13.0f }, "BANDPASS", 1.0f);

    g.setFont (uiFont (9.0f));
    if (dly.sync.load())
    {
        g.setColour (brightTitle());
        g.drawText (delayDivisionFactors()[(size_t) delayDivisionIndex (dly.divisionFactor.load())].text,
                    syncWordBox, juce::Justification::centredRight, false);
    }
    else
    {
        g.setColour (inkColour().withAlpha (hot == syncWord ? 0.86f : 0.45f));
        g.drawText ("SYNC", syncWordBox, juce::Justification::centredRight, false);
    }

    drawControlBackdrop (g, delayBox, 0.03f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    // Marks every 500 ms: 12 + 80 * 500 / 2000 = 32, then 52 and 72.
    for (const double ms : { 500.0, 1000.0, 1500.0 })
        g.fillRect ((float) (12.0 + 80.0 * ms / delayBoxMs), 18.0f, 1.0f, 44.0f);
    g.setColour (ink.withAlpha (0.4f));
    g.fillRect (12.0f, 18.0f, 2.0f, 44.0f);

    // The echoes that fit into the box, each as tall as its level.
    const double time = delayTimeMs (dly);
    const double feedback = dly.feedback.load();
    const bool boxLit = hot == delayBoxCode || dragged == delayBoxCode;
    // A time longer than the box has no echo to show; the label below still gives its length.
    if (time > 0.0 && time <= delayBoxMs)
    {
        double a = 1.0;
        // At 375 ms and 52% the echoes stand at x = 27, 42, 57, 72 and 87, the first about 23
        // units high. The sixth would fall at 2250 ms, past the box, so the loop ends there;
        // otherwise it ends once the level is under 1%. The count of 1000 limits very short times
        // with high feedback.
        for (int j = 1; j <= 1000; ++j)
        {
            a *= feedback;
            if (! (a >= 0.01))
                break;
            const float x = (float) (12.0 + 80.0 * j * time / delayBoxMs);
            juce::Path echo;
            echo.addTriangle (x - 3.5f, 62.0f, x, (float) (62.0 - 44.0 * std::min (a, 1.0)), x + 3.5f, 62.0f);
            g.setColour (ink.withAlpha (j == 1 && boxLit ? 0.95f : (float) (std::min (a, 1.0) * 0.45 + 0.25)));
            g.fillPath (echo);
            if ((j + 1) * time > delayBoxMs)
                break;
        }
    }

    float hp, lp;
    pageFilter (hp, lp);
    drawFilterCurve (g, filterBox, hp, lp, hot, dragged, false);

    drawValueLabels (g, delayBox, juce::String (juce::roundToInt (time)) + " ms",
                     juce::String (juce::roundToInt (feedback * 100.0)) + "%", delayTimeText, feedbackText);
    drawValueLabels (g, filterBox, frequencyText (hp), frequencyText (lp), highPassText, lowPassText);
}

void FxDrawer::paintReverbPage (juce::Graphics& g, int hot)
{
    const auto& rvb = processor->reverbBlocks[(size_t) slot()];
    const auto ink = panelInk();

    drawPanelTitle (g, { 12.0f, 4.0f, 60.0f, 13.0f }, "PRE-DELAY", 1.0f);
    g.setFont (uiFont (9.0f));
    g.setColour (brightTitle());
    g.drawText ("SIZE", juce::Rectangle<float> (52.0f, 4.0f, 40.0f, 13.0f), juce::Justification::centredRight, false);
    drawPanelTitle (g, { 100.0f, 4.0f, 60.0f, 13.0f }, "BANDPASS", 1.0f);

    // Pre-delay: the dry hit, then the tail's onset and its decay.
    const float preDelayMs = juce::jlimit (0.0f, 250.0f, rvb.preDelayMs.load());
    const bool preLit = hot == preDelay || dragged == preDelay;
    drawControlBackdrop (g, preDelayBox, 0.03f);
    g.setColour (ink.withAlpha (0.4f));
    g.fillRect (12.0f, 18.0f, 2.0f, 44.0f);

    // The onset moves from x = 14 at no pre-delay to 48 at 250 ms, which leaves 2 units of the box
    // for the tail; 125 ms puts it at 31.
    const float s = 14.0f + 34.0f * preDelayMs / 250.0f;
    juce::Path decay;
    decay.startNewSubPath (s, 62.0f);
    // The first point rises straight from the floor at 62 to 31.2, the top of the onset bar drawn
    // below. From there the tail falls to about a third of its height every 17.1 units.
    for (float k = s; k <= 50.0f; k += 1.0f)
        decay.lineTo (k, 62.0f - 30.8f * std::exp (-(k - s) / 17.1f));
    decay.lineTo (50.0f, 62.0f);
    decay.closeSubPath();
    g.setColour (ink.withAlpha (preLit ? 0.22f : 0.12f));
    g.fillPath (decay);
    g.setColour (ink.withAlpha (preLit ? 0.95f : 0.55f));
    g.fillRect (s - 1.0f, 31.2f, 2.0f, 30.8f);

    // Size: a circle that grows toward the corners of its box.
    const float size = rvb.size.load();
    const bool sizeLit = hot == reverbSize || dragged == reverbSize;
    drawControlBackdrop (g, sizeBox, 0.03f);
    {
        // The rounded clip holds for the circle alone; the saved state removes it before the
        // filter curve and the labels are drawn.
        juce::Graphics::ScopedSaveState saved (g);
        const juce::Rectangle<float> clip (56.0f, 16.0f, 38.0f, 48.0f);
        juce::Path clipPath;
        clipPath.addRoundedRectangle (clip, 4.0f);
        g.reduceClipRegion (clipPath);

        const float d = std::hypot (clip.getWidth(), clip.getHeight());
        // The radius runs from a dot of 2.5 at size 0 to half the diagonal at 1, about 30.6, where
        // the circle reaches the corners. At 0.58 it is about 14.9. A size that is not a finite
        // number draws as 0.
        const float r = std::pow (juce::jlimit (0.0f, 1.0f, std::isfinite (size) ? size : 0.0f), 1.5f) * (d / 2.0f - 2.5f) + 2.5f;
        const auto circle = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre ({ 75.0f, 40.0f });
        g.setColour (ink.withAlpha (sizeLit ? 0.24f : 0.14f));
        g.fillEllipse (circle);
        g.setColour (ink.withAlpha (sizeLit ? 0.95f : 0.55f));
        g.drawEllipse (circle, 1.2f);
    }

    float hp, lp;
    pageFilter (hp, lp);
    drawFilterCurve (g, filterBox, hp, lp, hot, dragged, true);

    drawValueLabels (g, preDelayBox, juce::String (juce::roundToInt (preDelayMs)) + " ms", {}, preDelayText, none);
    drawValueLabels (g, sizeBox, {}, zembrit::fixedDecimals (reverbSizeSeconds (size) * 0.86, 1) + " s", none, sizeText);
    drawValueLabels (g, filterBox, frequencyText (hp), frequencyText (lp), highPassText, lowPassText);
}

void FxDrawer::paintDrivePage (juce::Graphics& g, int hot)
{
    const auto& drv = processor->driveBlocks[(size_t) slot()];
    const auto ink = panelInk();
    const bool keyed = slot() == keySlot;
    auto lit = [this, hot] (int code) { return hot == code || dragged == code; };

    drawPanelTitle (g, { 12.0f, 4.0f, 68.0f, 13.0f }, "DRIVE TONE", 1.0f);
    drawPanelTitle (g, { 84.0f, 4.0f, 80.0f, 13.0f }, "TRACK WIDTH", 1.0f);
    drawPanelTitle (g, { 156.0f, 4.0f, 30.0f, 13.0f }, "SC", keyed ? 0.35f : 1.0f);

    // Width: two circles that part as the image widens (twice as fast beyond 1).
    drawControlBackdrop (g, widthBox, 0.03f);
    const float width = drv.trackWidth.load();
    // Width 1.5 gives v = 2. The centres lie 15 * v apart, so the circles coincide at width 0,
    // stand 15 apart at 1 and just touch at 1.5, where the distance equals their diameter of 30.
    const float v = width <= 1.0f ? width : 1.0f + 2.0f * (width - 1.0f);
    juce::Path circles;
    circles.addEllipse (116.0f - 7.5f * v - 15.0f, 25.0f, 30.0f, 30.0f);
    circles.addEllipse (116.0f + 7.5f * v - 15.0f, 25.0f, 30.0f, 30.0f);
    g.setColour (ink.withAlpha (lit (trackWidth) ? 0.85f : 0.55f));
    g.strokePath (circles, juce::PathStrokeType (1.6f));

    // Tone: what the tone's two corners do to the spectrum, drawn as depth below the top.
    drawControlBackdrop (g, toneBox, 0.03f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    // A logarithmic scale from 20 to 20000 Hz over 64 units, the same as the curve's below; 100 Hz
    // falls at about x = 27.
    for (const double hz : { 100.0, 1000.0, 10000.0 })
        g.fillRect ((float) (12.0 + 64.0 * std::log (hz / 20.0) / std::log (1000.0)), 18.0f, 1.0f, 44.0f);
    g.fillRect (43.5f, 20.0f, 1.0f, 4.0f);

    const float tone = drv.driveTone.load();
    // One corner moves at a time: a bright tone raises this one, a dark tone lowers the other, and
    // the idle one rests at the end of the range.
    const double highHz = tone > 0.0f ? driveToneHighPassHz (tone) : 20.0;
    const double lowHz = toneLowpassHz (tone);
    juce::Path toneLine, toneFill;
    for (int j = 0; j <= 64; ++j)
    {
        const double f = 20.0 * std::pow (1000.0, j / 64.0);
        const double r = 1.0 / (std::sqrt (std::pow (highHz / f, 3.0) + 1.0) * std::sqrt (std::pow (f / lowHz, 3.0) + 1.0));
        const double depth = juce::jlimit (0.0, 1.0, -20.0 * std::log10 (std::max (r, 0.0001)) / 12.0);
        const juce::Point<float> pt (12.0f + (float) j, (float) (21.0 + 44.0 * (std::isfinite (depth) ? depth : 0.0)));
        if (j == 0)
            toneLine.startNewSubPath (pt);
        else
            toneLine.lineTo (pt);
    }
    // The fill is closed along the floor on a copy, so that the stroke follows the curve alone.
    toneFill = toneLine;
    toneFill.lineTo (76.0f, 62.0f);
    toneFill.lineTo (12.0f, 62.0f);
    toneFill.closeSubPath();
    g.setColour (ink.withAlpha (lit (driveTone) ? 0.16f : 0.1f));
    g.fillPath (toneFill);
    g.setColour (ink.withAlpha (lit (driveTone) ? 0.75f : 0.5f));
    g.strokePath (toneLine, juce::PathStrokeType (1.2f));

    // A flat tone shows which way to drag.
    if (std::abs (tone) <= 0.005f && dragged != driveTone)
    {
        juce::Path chevrons;
        chevrons.startNewSubPath (38.0f, 39.25f);
        chevrons.lineTo (35.5f, 42.0f);
        chevrons.lineTo (38.0f, 44.75f);
        chevrons.startNewSubPath (50.0f, 39.25f);
        chevrons.lineTo (52.5f, 42.0f);
        chevrons.lineTo (50.0f, 44.75f);
        g.setColour (inkColour().withAlpha (lit (driveTone) ? 0.9f : 0.62f));
        g.strokePath (chevrons, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (uiFont (9.0f));
    // The words begin at y = 66, where toneArea ends, so they show the tone's direction but take
    // no mouse.
    const juce::Rectangle<float> toneWords (12.0f, 66.0f, 64.0f, 12.0f);
    g.setColour (tone < -0.005f ? sandColour().withAlpha (0.8f) : inkColour().withAlpha (0.35f));
    g.drawText ("DARK", toneWords, juce::Justification::centredLeft, false);
    g.setColour (tone > 0.005f ? sandColour().withAlpha (0.8f) : inkColour().withAlpha (0.35f));
    g.drawText ("BRIGHT", toneWords, juce::Justification::centredRight, false);

    // Side-chain: how far the kick ducks this slot.
    drawControlBackdrop (g, sidechainBox, 0.03f);
    const float sc = juce::jlimit (0.0f, 1.0f, drv.sidechain.load());
    if (! keyed)
    {
        if (sc > 0.0f)
        {
            g.setColour (ink.withAlpha (lit (sidechain) ? 0.85f : 0.55f));
            // The bar grows up from the floor at 62: an amount of 0.5 is 22 units high and starts
            // at y = 40.
            g.fillRoundedRectangle (156.0f, 62.0f - 44.0f * sc, 24.0f, 44.0f * sc, 2.0f);
        }
        else
        {
            g.setColour (ink.withAlpha (lit (sidechain) ? 0.6f : 0.35f));
            // At zero a thin line stays on the floor, so the control can still be seen and lit.
            g.fillRect (156.0f, 61.0f, 24.0f, 1.0f);
        }
    }

    const juce::String scText = keyed ? juce::String ("KEY")
                              : (sc > 0.0f ? juce::String (juce::roundToInt (sc * 100.0f)) + "%" : juce::String ("OFF"));
    // The label is bright only for an amount above zero; KEY and OFF share the dim colour.
    g.setColour (! keyed && sc > 0.0f ? sandColour().withAlpha (lit (sidechain) ? 1.0f : 0.8f) : inkColour().withAlpha (0.35f));
    g.drawText (scText, juce::Rectangle<float> (150.0f, 66.0f, 36.0f, 12.0f), juce::Justification::centred, false);
}
