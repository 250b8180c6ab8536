/*
 * Draws and edits the master section: eight slot faders with their numbers, the master fader, an
 * equaliser, a compressor and three value items. The mouse handlers and the painting share one set
 * of integer codes: controlAt turns a point into a code, mouseDown stores it in dragged with a
 * start value, and mouseDrag turns the distance moved into a parameter change. Gestures opened on
 * a press stay open until mouseUp, except for feedback, which goes out through a callback when one
 * is set. The equaliser writes its block first and then passes the block on to the host
 * parameters. syncFromProcessor watches for mixer changes that come from elsewhere.
 */
#include "ui/panels/MasterBox.h"

#include "core/NumberText.h"
#include "core/ZembritProcessor.h"
#include "engine/Compressor.h"
#include "engine/EngineMath.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"

#include <cmath>

namespace
{
/** The master page's ink: the alert red. */
constexpr juce::uint32 masterInk = 0xffff3d5a;

// Fader geometry, shared by the bars, the 0 dB tick and the drag distance; changing the travel
// also changes how far the mouse must move for the full range.
constexpr float faderTop = 21.0f;
constexpr float faderTravel = 34.0f;
constexpr float faderBottom = faderTop + faderTravel; // 55
// Slightly above the -60 dB that the bottom of a fader gives, so a level that comes back a little
// off -60 still counts as silence.
constexpr float silentDb = -59.95f;

/** The gain-reduction meter's steps in dB, lit from the right. */
constexpr float meterSteps[9] { 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f, 15.0f };

// On bufferText's scale this is 500^0.482, which reads as 20 ms. A double-click on the buffer item
// returns to it.
constexpr float compBufferDefault = 0.482f; // about 20 ms

juce::Colour bright() { return juce::Colour (0xffececec); }

// Columns 0 to 7 are slots, 15 units apart from x = 12 to 132; column 8 is the master, from 144 to
// 180.
float columnX (int column) { return column < 8 ? 12.0f + 15.0f * (float) column : 144.0f; }
float columnWidth (int column) { return column < 8 ? 15.0f : 36.0f; }

// The upper end is excluded, so neighbouring columns never both claim a point: x = 27 belongs to
// column 1, not column 0. NaN is in no range.
bool inRange (float v, float lo, float hi) { return v >= lo && v < hi; }
// The fader codes must run without a gap, the master straight after the eight slots, because code
// minus firstFader is used as the column number and 8 means the master.
bool isFader (int code) { return code >= MasterBox::firstFader && code <= MasterBox::masterFader; }
bool isNumber (int code) { return code >= MasterBox::firstNumber && code < MasterBox::firstNumber + 8; }
bool isEqCode (int code) { return (code >= eqhandle::highPass && code <= eqhandle::band2) || code == eqhandle::emptyArea; }

// Any non-finite value becomes 0, positive infinity included, so that a bad value never reaches
// the drawing or a parameter as it is.
float clamp01 (double v) { return (float) juce::jlimit (0.0, 1.0, std::isfinite (v) ? v : 0.0); }
} // namespace

//==============================================================================
float faderPositionForDb (float db) noexcept
{
    // Written as a negated comparison so that NaN also lands at the bottom of the fader.
    if (! (db > silentDb))
        return 0.0f;
    const double gain = db <= -100.0f ? 0.0 : std::pow (10.0, db / 20.0);
    // The position is the cube root of the gain relative to +6 dB (10^0.3, about 1.995). So +6 dB
    // sits at 1, 0 dB at about 0.794 and -12 dB at about the middle, which gives the loud levels
    // most of the travel.
    return (float) std::cbrt (gain / std::pow (10.0, 0.3));
}

float faderDbForPosition (float position) noexcept
{
    if (! (position > 0.0f))
        return -60.0f;
    const double p = std::min ((double) position, 1.0);
    // The inverse of faderPositionForDb: cube the position and scale by the +6 dB gain. Position
    // 0.5 gives 0.125 * 1.995, or -12.06 dB, which rounds to -12. Positions below about 0.08 fall
    // under -60 dB and are held there.
    const double db = juce::jlimit (-60.0, 6.0, 20.0 * std::log10 (p * p * p * std::pow (10.0, 0.3)));
    return (float) std::round (db); // whole dB, halves away from zero
}

float compMakeupDb (float amount) noexcept
{
    return (float) zembrit::interpolateDecibelTable (compressorMakeupTable(), std::isfinite (amount) ? amount : 0.0f);
}

float compGainReductionDb (float levelDb, float amount) noexcept
{
    return compressorReductionDb (levelDb, amount);
}

juce::String levelReadoutText (float db)
{
    if (! (db > silentDb))
        return "-INF dB";
    // The plus sign starts above 0.5 dB, where the rounded number becomes 1, so the text never
    // reads "+0 dB".
    return juce::String (db > 0.5f ? "+" : "") + juce::String (juce::roundToInt (db)) + " dB";
}

juce::String bufferText (float value)
{
    // An exponential scale: 0 gives 1 ms, 0.5 about 22 ms and 1 gives 500 ms.
    const double ms = std::pow (500.0, clamp01 (value));
    // The decimal is dropped from 9.95 ms on, because one decimal would round that to "10.0"; 9.96
    // reads "10 ms".
    return (ms < 9.95 ? zembrit::fixedDecimals (ms, 1) : juce::String (juce::roundToInt (ms))) + " ms";
}

float MasterBox::compCurveY (float db) noexcept
{
    // Maps -48 dB to y = 128, the bottom of the graph, and +6 dB to y = 94, the top. Levels beyond
    // are held at the edges, and a non-finite one goes to the bottom.
    return 128.0f - 34.0f * juce::jlimit (0.0f, 1.0f, std::isfinite (db) ? (db + 48.0f) / 54.0f : 0.0f);
}

//==============================================================================
MasterBox::MasterBox()
{
    lastLevels.fill (99.0f); // no real level: the first sync repaints
}

MasterBox::~MasterBox()
{
    // If the box goes away in mid-drag, mouseUp never comes, so both kinds of open gesture are
    // closed here: the single parameter's and those of the equaliser's parameters.
    endParameterGesture (heldParameter);
    endGestures();
}

// Uses processor without a check, as does param; callers must have made sure that it is set.
juce::AudioProcessorValueTreeState& MasterBox::tree() const { return processor->parameterTree; }

float MasterBox::param (const char* id) const { return readParameter (tree(), id); }

int MasterBox::selectedSlot() const
{
    return processor != nullptr ? processor->selectedSlot() : -1;
}

bool MasterBox::columnSlot (int column, int& slot) const
{
    // The master column stops here, with slot left untouched. Callers may use slot only when the
    // result is true.
    if (! juce::isPositiveAndBelow (column, 8))
        return false;
    // Columns follow slotOrder, so a column's number on screen need not be its slot's index.
    // Everything that goes from a column to a parameter must pass through here.
    slot = slotOrder[(size_t) column];
    return juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots);
}

juce::String MasterBox::levelParameterId (int column) const
{
    if (column >= 8)
        return "masterVolume";
    int slot = 0;
    return columnSlot (column, slot) ? "level" + juce::String (slot) : juce::String();
}

float MasterBox::levelValue (int column) const
{
    return processor != nullptr ? readParameter (tree(), levelParameterId (column)) : 0.0f;
}

float MasterBox::feedbackValue() const
{
    // The callback comes first, so that the display and the start of a drag see the value the
    // editor is working on; the plain parameter is the fallback.
    return getFeedbackValue != nullptr ? getFeedbackValue() : param ("masterFdbk");
}

void MasterBox::endGestures()
{
    // Every entry must have exactly one open gesture. Clearing the list afterwards keeps a second
    // call, such as the destructor's after a mouseUp, from ending a gesture twice.
    for (auto* p : heldParameters)
        p->endChangeGesture();
    heldParameters.clear();
}

//==============================================================================
int MasterBox::controlAt (juce::Point<float> p) const
{
    if (processor == nullptr)
        return none;

    // The order of the tests settles overlaps: the faders reach down to y = 59 and the numbers
    // start at 58, so the unit between them belongs to the fader.
    for (int n = 0; n < 8; ++n)
        if (inRange (p.x, columnX (n), columnX (n) + 15.0f) && inRange (p.y, 17.0f, 59.0f))
            return firstFader + n;
    for (int n = 0; n < 8; ++n)
        if (inRange (p.x, columnX (n), columnX (n) + 15.0f) && inRange (p.y, 58.0f, 70.0f))
            return firstNumber + n;
    if (inRange (p.x, 144.0f, 180.0f) && inRange (p.y, 17.0f, 59.0f))
        return masterFader;
    if (compWord.contains (p))
        return compSwitch;
    if (compValue.expanded (2.0f, 1.0f).contains (p))
        return compAmountText;
    // The graph takes a margin of 6 units so that its handle can be caught at the edge. The switch
    // and the percentage are tested before it and keep their own areas.
    if (compGraph.expanded (6.0f).contains (p))
        return compGraphCode;
    if (driveItem.expanded (0.0f, 1.0f).contains (p))
        return driveCode;
    if (feedbackItem.expanded (0.0f, 1.0f).contains (p))
        return feedbackCode;
    if (bufferItem.expanded (0.0f, 1.0f).contains (p))
        return bufferCode;

    // Last comes the equaliser, whose handle ids are returned as they are. They share the number
    // space of this box's codes and must not collide with them.
    return hitTestEqHandles (processor->eqBlocks[(size_t) ZembritProcessor::masterEqBlock], eqBox, p.x, p.y, eqRangeDb);
}

void MasterBox::syncFromProcessor()
{
    if (processor == nullptr)
        return;

    const int slot = selectedSlot();
    bool changed = slot != lastSlot;

    for (int n = 0; n < 9; ++n)
    {
        const float v = levelValue (n);
        // The negated equality makes NaN count as a change, since NaN equals nothing, itself
        // included.
        if (! (v == lastLevels[(size_t) n]))
        {
            lastLevels[(size_t) n] = v;
            changed = true;
        }
    }

    const bool anySolo = processor->anySlotSoloed();
    for (int n = 0; n < 8; ++n)
    {
        int s = 0;
        const bool silenced = columnSlot (n, s) && processor->isSlotSilenced (s, anySolo);
        if (silenced != lastSilenced[(size_t) n])
        {
            lastSilenced[(size_t) n] = silenced;
            changed = true;
        }
    }

    lastSlot = slot;

    // Only the strip with the title, faders and numbers is repainted; the numbers end at y = 70,
    // inside the 72 units. Nothing is asked for before the box has a size.
    if (changed && getWidth() > 0 && getHeight() > 0)
        repaint (0, 0, getWidth(), std::min (getHeight(), 72));
}

//==============================================================================
void MasterBox::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    // The doubled parentheses matter: with a single pair, C++ would read this line as the
    // declaration of a function, and no ink object would exist. The object lives until paint
    // returns, so it covers all the drawing below.
    const ScopedPanelInk ink ((juce::Colour (masterInk)));
    // While a control is dragged nothing else lights up, whatever was hovered before.
    const int hot = dragged == none ? hovered : none;

    // Each region is drawn only where the repaint asks for it: the editor repaints the meter
    // region every frame the reduction moves, and the strip on every mixer change.
    if (g.clipRegionIntersects ({ 0, 0, getWidth(), 74 }))
        paintMixer (g, hot);

    drawPanelDivider (g, 74.0f, (float) getWidth());

    // The added rectangle is the header row with the switch, "COMP" and the percentage, so a
    // change there redraws the compressor even when the meter's area is untouched.
    if (g.clipRegionIntersects (gainReductionArea().getUnion ({ 96, 76, 88, 18 })))
        paintCompressor (g, hot);

    if (g.clipRegionIntersects ({ 0, 76, 96, 70 }))
    {
        drawPanelTitle (g, { 12.0f, 78.0f, 40.0f, 13.0f }, "EQ", 1.0f);
        drawEqDisplay (g, processor->eqBlocks[(size_t) ZembritProcessor::masterEqBlock], eqBox, hot, dragged, 1.0f,
                       eqRangeDb, analyser.active ? &analyser.bins : nullptr);
    }

    if (g.clipRegionIntersects ({ 0, 148, getWidth(), std::max (0, getHeight() - 148) }))
        paintItems (g, hot);
}

void MasterBox::paintMixer (juce::Graphics& g, int hot)
{
    drawPanelTitle (g, { 12.0f, 4.0f, 60.0f, 13.0f }, "MIXER", 1.0f);

    // The readout of the fader in hand, else of the one under the mouse.
    const int readout = isFader (dragged) ? dragged : (isFader (hot) ? hot : none);
    if (readout != none)
    {
        g.setFont (uiFont (9.0f));
        g.setColour (sandColour().withAlpha (0.9f));
        g.drawText (levelReadoutText (levelValue (readout - firstFader)), juce::Rectangle<float> (60.0f, 4.0f, 120.0f, 13.0f),
                    juce::Justification::centredRight, false);
    }

    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (138.0f, 21.0f, 1.0f, 49.0f);

    const int selected = selectedSlot();
    const bool anySolo = processor->anySlotSoloed();
    // The 0 dB point is 34 * 0.794, or 27 units above the bottom, at y = 28. The last half unit
    // centres the one-unit-high tick on it.
    const float zeroDbTick = faderBottom - faderTravel * (float) std::cbrt (std::pow (10.0, -0.3)) - 0.5f;
    g.setFont (uiFont (9.0f));

    for (int n = 0; n < 9; ++n)
    {
        const bool master = n == 8;
        const float x = columnX (n), width = columnWidth (n);
        int slot = -1;
        const bool hasSlot = ! master && columnSlot (n, slot);
        const bool selectedColumn = hasSlot && slot == selected;
        const float t = hasSlot && processor->isSlotSilenced (slot, anySolo) ? 0.12f : 1.0f;
        const bool faderHot = hot == firstFader + n || dragged == firstFader + n;

        const float cx = (float) juce::roundToInt (x + width / 2.0f) + 0.5f;
        const float b = master ? 6.0f : 4.0f;
        const float barX = cx - b / 2.0f;

        g.setColour (juce::Colours::white.withAlpha (t * (faderHot ? 0.1f : 0.06f)));
        g.fillRoundedRectangle (barX, faderTop, b, faderTravel, 1.0f);

        g.setColour (juce::Colours::white.withAlpha (t * 0.22f));
        g.fillRect (barX - 3.0f, zeroDbTick, 2.0f, 1.0f);

        const float p = faderPositionForDb (levelValue (n));
        // A bar under half a unit high is left out, so a silent fader shows only its track.
        if (faderTravel * p > 0.5f)
        {
            g.setColour (juce::Colour (selectedColumn ? 0xffececec : 0xffdddddd)
                             .withAlpha (std::min (1.0f, 0.8f * t * (faderHot ? 1.2f : 1.0f))));
            g.fillRoundedRectangle (barX, faderBottom - faderTravel * p, b, faderTravel * p, 1.0f);
        }

        // The tab order reads 1 to 8 across the columns.
        if (selectedColumn)
            g.setColour (bright().withAlpha (t));
        else
            g.setColour (inkColour().withAlpha (t * (hot == firstNumber + n ? 0.86f : (master ? 0.82f : 0.5f))));
        g.drawText (master ? juce::String ("MASTER") : juce::String (n + 1), juce::Rectangle<float> (x, 58.0f, width, 12.0f),
                    juce::Justification::centred, false);
    }
}

void MasterBox::paintCompressor (juce::Graphics& g, int hot)
{
    const auto ink = panelInk();
    const float amount = clamp01 (param ("comp"));
    const bool on = param ("compOn") > 0.5f;
    const bool compHot = hot == compGraphCode || hot == compAmountText || dragged == compGraphCode || dragged == compAmountText;
    const bool switchHot = hot == compSwitch;

    // The switch: a pill with its knob right when on.
    drawPillSwitch (g, { 100.0f, 80.0f, 16.0f, 9.0f }, 5.0f, on, switchHot, juce::Colour (masterInk));

    g.setFont (uiFont (9.0f));
    g.setColour (bright().withAlpha (on || switchHot ? 1.0f : 0.85f));
    g.drawText ("COMP", juce::Rectangle<float> (122.0f, 78.0f, 58.0f, 13.0f), juce::Justification::centredLeft, false);

    const bool amountLit = hot == compAmountText || dragged == compAmountText;
    g.setColour (sandColour().withAlpha ((amountLit ? 1.0f : 0.8f) * (on ? 1.0f : 0.4f)));
    g.drawText (juce::String (juce::roundToInt (amount * 100.0f)) + "%", compValue, juce::Justification::centredRight, false);

    // The static curve, dimmed as a whole while the compressor is off.
    {
        const bool layered = ! on;
        // The layer fades the finished picture as one; fading each colour separately would let
        // overlapping shapes show through each other. Its end below depends on the same flag, so
        // the two calls stay paired.
        if (layered)
            g.beginTransparencyLayer (0.4f);

        drawControlBackdrop (g, compGraph, 0.03f);
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawLine (100.0f, compCurveY (-48.0f), 180.0f, compCurveY (6.0f), 1.0f);

        const float makeup = compMakeupDb (amount);
        std::vector<juce::Point<float>> points;
        points.reserve (81);
        // The area under the curve in one-unit columns, filled as one staircase outline (the
        // union of the columns): one edge table instead of 81.
        juce::Path columns;
        // Room for 164 points (the start, two for each of the 81 columns and the last corner) at
        // three stored floats each, with a little over for the closing mark.
        columns.preallocateSpace (3 * 164 + 8);
        columns.startNewSubPath (99.5f, 128.0f);
        for (int j = 0; j <= 80; ++j)
        {
            // 81 samples one unit apart, from -48 dB at j = 0 to +6 dB at j = 80, the same range
            // that compCurveY covers.
            const float in = (float) j / 80.0f * 54.0f - 48.0f;
            const float out = in - compGainReductionDb (in, amount) + makeup;
            const juce::Point<float> pt (100.0f + (float) j, compCurveY (out));
            points.push_back (pt);
            columns.lineTo (pt.x - 0.5f, pt.y);
            columns.lineTo (pt.x + 0.5f, pt.y);
        }
        columns.lineTo (180.5f, 128.0f);
        columns.closeSubPath();
        g.setColour (ink.withAlpha (0.1f));
        g.fillPath (columns);

        // The amount moves the threshold from 0 down to -30 dB. At 0.5 it is -15 dB, so the handle
        // sits at x = 100 + 80 * 33 / 54, about 149, at the height of the threshold plus the
        // make-up gain.
        const float threshold = -30.0f * amount;
        const CurveHandle handle { 100.0f + 80.0f * (threshold + 48.0f) / 54.0f, compCurveY (threshold + makeup),
                                   compHot ? 3.5f : 2.5f, compHot };
        g.setColour (ink.withAlpha (0.5f));
        g.strokePath (curveAroundHandles (points, { handle }),
                      juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        drawCurveHandle (g, handle, 1.0f);

        if (layered)
            g.endTransparencyLayer();
    }

    // The gain-reduction meter: nine squares lit from the right.
    const float reduction = gainReductionDb;
    // A square lights when the reduction reaches its step: 7 dB lights the five squares for 1, 2,
    // 3, 4 and 6 dB.
    for (int j = 0; j < 9; ++j)
    {
        const bool lit = reduction >= meterSteps[j]; // false for NaN
        g.setColour (lit ? withAlphaByte (amberColour(), 0xbf) : withAlphaByte (juce::Colours::white, 0x0f));
        g.fillRoundedRectangle (176.0f - 5.5f * (float) j, 132.0f, 4.0f, 4.0f, 1.0f);
    }
}

void MasterBox::paintItems (juce::Graphics& g, int hot)
{
    drawPanelDivider (g, 149.0f, (float) getWidth());
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.fillRect (69.0f, 155.0f, 1.0f, 12.0f);
    g.fillRect (127.0f, 155.0f, 1.0f, 12.0f);

    const auto font = uiFont (9.0f);
    g.setFont (font);
    // The feedback label moves from its normal colour towards amber as feedbackLockLit goes from 0
    // to 1, while feedbackLockBreath varies the amber's brightness.
    const auto lockLit = bright().interpolatedWith (amberColour().withMultipliedBrightness (feedbackLockBreath),
                                                    juce::jlimit (0.0f, 1.0f, feedbackLockLit));

    struct Item
    {
        juce::Rectangle<float> box;
        const char* label;
        juce::String value;
        int code;
        juce::Colour labelColour;
    };
    const Item items[] {
        { driveItem, "DRIVE", juce::String (juce::roundToInt (clamp01 (param ("masterDrive")) * 100.0f)) + "%", driveCode, bright() },
        { feedbackItem, "FDBK", juce::String (juce::roundToInt (clamp01 (feedbackValue()) * 100.0f)) + "%", feedbackCode, lockLit },
        { bufferItem, "BFR", bufferText (param ("masterBfr")), bufferCode, bright() },
    };

    for (const auto& item : items)
    {
        const bool lit = hot == item.code || dragged == item.code;
        g.setColour (item.labelColour);
        g.drawText (item.label, item.box, juce::Justification::centredLeft, false);

        // The value starts 4 units after the measured end of its label, so a change of font or
        // label moves it along. The width is held at 0 or more should the label fill the box.
        const float offset = textWidth (font, item.label) + 4.0f;
        const juce::Rectangle<float> valueBox (item.box.getX() + offset, item.box.getY(),
                                               std::max (0.0f, item.box.getWidth() - offset), item.box.getHeight());
        g.setColour (sandColour().withAlpha (lit ? 1.0f : 0.8f));
        g.drawText (item.value, valueBox, juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void MasterBox::mouseMove (const juce::MouseEvent& e)
{
    const int code = controlAt (e.position);
    if (code != hovered)
    {
        hovered = code;
        repaint();
    }
}

void MasterBox::mouseExit (const juce::MouseEvent&)
{
    if (hovered != none)
    {
        hovered = none;
        repaint();
    }
}

void MasterBox::applyEqClick (int id, juce::Point<float> p)
{
    auto& block = processor->eqBlocks[(size_t) ZembritProcessor::masterEqBlock];
    // The block is changed first, because setBoundParameters takes the values to send from it. The
    // gestures it opens collect in heldParameters until endGestures.
    dragEqHandle (block, eqBox, id, p.x, p.y, eqRangeDb);
    processor->setBoundParameters (&block, heldParameters);
}

void MasterBox::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    downPosition = e.position;
    const int code = controlAt (e.position);
    auto& params = tree();

    if (code == compGraphCode || code == compAmountText)
    {
        // Reaching for the curve means wanting the compressor.
        if (param ("compOn") < 0.5f)
            setParameterWithGesture (params, "compOn", 1.0f);
        dragged = code;
        startValue = param ("comp");
        beginParameterGesture (heldParameter, params, "comp");
    }
    else if (code == compSwitch)
    {
        // The switch acts on the press and leaves dragged at none, so moving the mouse afterwards
        // does nothing.
        setParameterWithGesture (params, "compOn", param ("compOn") > 0.5f ? 0.0f : 1.0f);
    }
    else if (code == driveCode || code == bufferCode)
    {
        const char* id = code == driveCode ? "masterDrive" : "masterBfr";
        dragged = code;
        startValue = param (id);
        beginParameterGesture (heldParameter, params, id);
    }
    else if (code == feedbackCode)
    {
        // The editor applies the feedback (a lock or the parameter) with gestures of its own.
        dragged = code;
        startValue = feedbackValue();
        feedbackDragValue = startValue;
        return;
    }
    else if (isNumber (code))
    {
        int slot = 0;
        if (columnSlot (code - firstNumber, slot))
        {
            // A click on the shown slot's number mutes it; on another one it shows that slot.
            if (slot == selectedSlot())
            {
                const auto id = "mute" + juce::String (slot);
                setParameterWithGesture (params, id, readParameter (params, id) > 0.5f ? 0.0f : 1.0f);
            }
            else if (onSelectTrack != nullptr)
            {
                onSelectTrack (slot);
            }
        }
    }
    else if (isFader (code))
    {
        dragged = code;
        // For a fader startValue is a position from 0 to 1, not a level in dB, because the drag is
        // worked out in travel.
        startValue = faderPositionForDb (levelValue (code - firstFader));
        beginParameterGesture (heldParameter, params, levelParameterId (code - firstFader));
    }
    else if (code == eqhandle::emptyArea)
    {
        auto& block = processor->eqBlocks[(size_t) ZembritProcessor::masterEqBlock];
        // The number of bands in use is also the index of the next free one: with one band, n is 1
        // and the new band becomes band 2.
        const int n = readEqState (block).activeBands();
        if (n >= 2)
            return;

        // A new wide band (the master's Q goes no lower), its fields before its count.
        block.freq[n].exchange (1000.0f);
        block.gain[n].exchange (0.0f);
        block.width[n].exchange (0.3f);
        // The count goes up last, so that the audio thread never plays a band whose fields are not
        // yet written.
        block.bandCount.exchange (n + 1);
        block.changeCounter.increment();
        dragged = eqhandle::band1 + n;
        applyEqClick (dragged, e.position);
    }
    else if (code >= eqhandle::highPass && code <= eqhandle::band2)
    {
        dragged = code;
        // The handle goes to the pressed point at once, without waiting for a drag.
        applyEqClick (code, e.position);
    }
    else
    {
        return;
    }

    repaint();
}

void MasterBox::mouseDrag (const juce::MouseEvent& e)
{
    if (dragged == none || processor == nullptr)
        return;

    const float dx = e.position.x - downPosition.x;
    const float dy = e.position.y - downPosition.y; // up is negative

    switch (dragged)
    {
        case compGraphCode:
            // Down or left lowers the threshold point along the diagonal: more compression.
            setGestureParameter (heldParameter, clamp01 (startValue + (dy - dx) / 160.0f));
            break;
        case compAmountText:
        case driveCode:
        case bufferCode:
            // Measured from the press, with 150 units for the whole range: from 0.2, moving up 30
            // units gives 0.4, and going back to the pressed point restores 0.2.
            setGestureParameter (heldParameter, clamp01 (startValue - dy / 150.0f));
            break;
        case feedbackCode:
        {
            const float v = clamp01 (startValue - dy / 150.0f);
            feedbackDragValue = v;
            if (onFeedbackChange != nullptr)
                onFeedbackChange (v);
            else
                setParameterWithGesture (tree(), "masterFdbk", v);
            break;
        }
        default:
            if (isFader (dragged))
            {
                // Relative per event, so that Shift can change the gear in mid-drag: 34 units
                // of travel cover the fader, 136 with Shift.
                const float k = e.mods.isShiftDown() ? 4.0f : 1.0f;
                const float p = clamp01 (startValue - dy / (faderTravel * k));
                // The unrounded position is kept, because the parameter gets whole dB. With Shift,
                // one unit up from 0 dB is only about 0.24 dB and rounds back to 0; kept here, the
                // steps add up and the third one gives +1 dB. As the position is already limited,
                // a drag past the end responds at once when it turns back.
                startValue = p;
                downPosition = e.position;
                setGestureParameter (heldParameter, faderDbForPosition (p));
            }
            else if (dragged >= eqhandle::highPass && dragged <= eqhandle::band2)
            {
                applyEqClick (dragged, e.position);
            }
            break;
    }

    repaint();
}

void MasterBox::mouseUp (const juce::MouseEvent& e)
{
    endParameterGesture (heldParameter);
    endGestures();
    dragged = none;
    // Hovering is not tracked during a drag, so the control now under the mouse is looked up
    // afresh.
    const int code = controlAt (e.position);
    if (code != hovered)
        hovered = code;
    repaint();
}

void MasterBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    // The press before this one holds a gesture on the same parameter; it closes first, so the
    // reset is a gesture of its own rather than one inside another.
    endParameterGesture (heldParameter);
    dragged = none;

    auto& params = tree();
    const int code = controlAt (e.position);

    // Each reset is in the parameter's own unit: the compressor amount, drive and feedback go to 0
    // (none), but a fader's 0 is 0 dB, about 0.794 of its travel.
    if (code == compGraphCode || code == compAmountText)
        setParameterWithGesture (params, "comp", 0.0f);
    else if (code == driveCode)
        setParameterWithGesture (params, "masterDrive", 0.0f);
    else if (code == bufferCode)
        setParameterWithGesture (params, "masterBfr", compBufferDefault);
    else if (code == feedbackCode)
    {
        if (onFeedbackChange != nullptr)
            onFeedbackChange (0.0f);
        else
            setParameterWithGesture (params, "masterFdbk", 0.0f);
    }
    else if (isFader (code))
        setParameterWithGesture (params, levelParameterId (code - firstFader), 0.0f);
    else
    {
        // The master equaliser has no step locks: a reset is all there is.
        auto& block = processor->eqBlocks[(size_t) ZembritProcessor::masterEqBlock];
        if (resetEqHandle (block, code))
            processor->setBoundParameters (&block, heldParameters);
    }

    repaint();
}

void MasterBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (processor == nullptr)
        return;

    const int code = controlAt (e.position);
    // The equaliser's empty area counts as equaliser here, so the wheel over it does not reach the
    // page behind, even when no width changes.
    if (! isEqCode (code))
    {
        juce::Component::mouseWheelMove (e, wheel); // on to the page behind
        return;
    }

    auto& block = processor->eqBlocks[(size_t) ZembritProcessor::masterEqBlock];
    if (scrollEqBandWidth (block, code, wheel.deltaY, eqMaxQ))
    {
        processor->setBoundParameters (&block, heldParameters);
        // A wheel step has no mouse release to close its gestures, so they end at once.
        endGestures();
        repaint();
    }
}
