/*
 * Lays out a list of measured words and uses it for both painting and hit testing, so a click
 * lands on what is drawn. A press looks up a word's id and either changes its setting at once or
 * starts a vertical drag, which mouseDrag continues from the stored start value and mouseUp ends.
 * Switches and loop settings are per-track parameters in the tree; slice settings are stored
 * straight into the current track's slot, some of them followed by a callback. Without a processor
 * the layout is empty and the mouse does nothing.
 */
#include "ui/views/InfoStrip.h"

#include "core/TextConstants.h"
#include "core/ZembritProcessor.h"
#include "engine/SequencerClock.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
// A lit word is already fully opaque, so its hover shows through this slightly brighter colour and
// not through the alpha.
const juce::Colour litHighlighted (0xffefe1c3);
const juce::Colour litPlain (0xffecdcb9);
} // namespace

InfoStrip::InfoStrip() = default;

InfoStrip::~InfoStrip()
{
    // If the strip is destroyed in the middle of a crossfade drag, mouseUp never comes, so the
    // open gesture is ended here.
    if (heldParameter != nullptr)
        endParameterGesture (heldParameter);
    onDetect = nullptr;
    onSliceReset = nullptr;
    onChanged = nullptr;
    onRemap = nullptr;
    hoveredWord.clear();
}

int InfoStrip::track() const
{
    // The clamp keeps the result a valid index for the eight slots and a valid suffix for
    // parameter ids.
    return juce::jlimit (0, 7, juce::roundToInt (readParameter (processor->parameterTree, "instrumentType")));
}

SlotSlices& InfoStrip::slices() const { return processor->slotSlices[(size_t) track()]; }

bool InfoStrip::flag (const juce::String& baseId) const
{
    // Ids are the base name plus the track digit, such as "mono3", and a switch counts as on above
    // 0.5.
    return readParameter (processor->parameterTree, baseId + juce::String (track())) > 0.5f;
}

void InfoStrip::setParameter (const juce::String& baseId, float value)
{
    setParameterWithGesture (processor->parameterTree, baseId + juce::String (track()), value);
}

// Layout and paint must agree on this height, or words overrun their measured widths. layoutWords
// measures "mono" and "reset" at 10 directly, so both have to stay in this list.
float InfoStrip::wordFontHeight (const juce::String& id)
{
    for (auto* big : { "mono", "reset", "loopOn", "fwd", "pingpong", "xfade" })
        if (id == big)
            return 10.0f;
    return 9.0f;
}

int InfoStrip::loopBars() const
{
    if (processor == nullptr)
        return 1;
    // The tempo is held as an integer times 100, so 12050 means 120.5.
    return sampleLoopBars (slices(), (double) seconds, processor->tempoTimes100.load() / 100.0);
}

// Appends a word at runningX and moves runningX past it and its gap. After the last word runningX
// therefore still includes a trailing gap.
void InfoStrip::addWord (std::vector<Word>& list, const juce::String& id, const juce::String& text, bool lit, float gap,
                         float& runningX) const
{
    const float w = std::ceil (textWidth (uiFont (wordFontHeight (id)), text));
    list.push_back ({ id, text, lit, runningX, w });
    runningX += w + gap;
}

std::vector<InfoStrip::Word> InfoStrip::layoutWords() const
{
    std::vector<Word> words;
    if (processor == nullptr)
        return words;
    float x = 0.0f;
    const bool sliceMode = flag ("sliceMode");
    const auto& s = slices();
    if (sliceMode)
    {
        const int n = loopBars();
        addWord (words, "sens", "SENS " + juce::String (juce::roundToInt (100.0f * s.sensitivity.load())) + "%", true, 16.0f, x);
        addWord (words, "bars", juce::String (n) + (n == 1 ? " BAR" : " BARS"), true, 6.0f, x);
        // Tempo at which n bars of four beats fill the sound: 2 bars in 4 seconds give 2 * 4 * 60
        // / 4 = 120. An unknown length shows 0 instead of dividing by zero.
        const int bpm = seconds > 0.0f ? juce::roundToInt ((double) n * 4.0 * 60.0 / (double) seconds) : 0;
        addWord (words, "bpm", juce::String (bpm) + " BPM", false, 16.0f, x);
        // Tightness is shown as the inverse of the stored groove: 0.25 reads as 75%.
        addWord (words, "groove", "TIGHT " + juce::String (juce::roundToInt (100.0f * (1.0f - s.groove.load()))) + "%", true, 10.0f, x);
        addWord (words, "flow", "FILL GAPS", s.flow.load(), 10.0f, x);
        addWord (words, "fadeAll", "ALL", s.fadeAll.load(), 10.0f, x);
        const auto note = "BARS 1" + zembrit::text::enDash() + "2 ON THE STEPS";
        // The note is left out unless it ends clear of the right-hand words, with 30 units allowed
        // for their spacing.
        if (n >= 3 && (float) getWidth() - textWidth (uiFont (10.0f), "MONO RESET") - 30.0f > x + textWidth (uiFont (9.0f), note))
            addWord (words, "note", note, false, 8.0f, x);
    }
    else
    {
        const bool loopOn = flag ("loopOn");
        addWord (words, "loopOn", loopOn ? "LOOP ON" : "LOOP OFF", loopOn, 16.0f, x);
        if (loopOn)
        {
            const bool ping = flag ("loopPing");
            addWord (words, "fwd", "FWD", ! ping, 8.0f, x);
            addWord (words, "pingpong", "PING-PONG", ping, 16.0f, x);
            const float xf = readParameter (processor->parameterTree, "loopXfade" + juce::String (track()));
            addWord (words, "xfade", "XFADE " + juce::String (juce::roundToInt (100.0f * xf)) + "%", true, 8.0f, x);
        }
    }

    const auto f10 = uiFont (10.0f);
    const float wM = std::ceil (textWidth (f10, "MONO"));
    // MONO and RESET are placed from the right edge inwards, independent of the running position.
    const float monoX = (float) getWidth() - wM - 1.0f;
    if (sliceMode)
    {
        const float wR = std::ceil (textWidth (f10, "RESET"));
        const float resetX = monoX - 16.0f - wR;
        // RESET gives way when the left-hand words reach it, and then cannot be clicked either.
        if (x < resetX)
            words.push_back ({ "reset", "RESET", true, resetX, wR });
    }
    words.push_back ({ "mono", "MONO", flag ("mono"), monoX, wM });
    return words;
}

juce::String InfoStrip::wordAt (float x) const
{
    // Each word catches clicks 3 units beyond both ends. The smallest gap is 6, so neighbours in
    // the left-hand run meet without overlapping, and the half-open test gives the shared edge to
    // the right-hand word.
    for (auto& w : layoutWords())
        if (x >= w.x - 3.0f && x < w.x + w.width + 3.0f)
            return w.id;
    return {};
}

void InfoStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto id = wordAt (e.position.x);
    if (id == hoveredWord)
        return;
    hoveredWord = id;
    repaint();
}

void InfoStrip::mouseExit (const juce::MouseEvent&)
{
    hoveredWord.clear();
    repaint();
}

void InfoStrip::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;
    const auto id = wordAt (e.position.x);
    auto& s = slices();
    auto& tree = processor->parameterTree;
    const auto slot = juce::String (track());

    if (id == "reset")
    {
        if (onRemap) onRemap();
    }
    else if (id == "mono")
        setParameter ("mono", flag ("mono") ? 0.0f : 1.0f);
    else if (id == "sens")
    {
        draggingSens = true;
        dragStartY = e.position.y;
        dragStartValue = s.sensitivity.load();
        s.edited.store (false);
    }
    else if (id == "groove")
    {
        draggingGroove = true;
        dragStartY = e.position.y;
        // The drag works on the displayed tightness; mouseDrag turns it back into groove.
        dragStartValue = 1.0f - s.groove.load();
    }
    else if (id == "flow")
        s.flow.store (! s.flow.load());
    else if (id == "fadeAll")
    {
        // Switching sharing on first copies one slice's fades to the rest: the slice with the
        // largest fade-in plus fade-out. With 0.1 + 0.2 and 0.3 + 0.1 the second wins, and a tie
        // keeps the earlier one.
        if (! s.fadeAll.load())
        {
            const int n = juce::jmin ((int) s.count.load(), SlotSlices::maxSlices);
            int best = 0;
            float bestSum = -1.0f;
            for (int i = 0; i < n; ++i)
            {
                const float sum = s.fadeIn[i].load() + s.fadeOut[i].load();
                if (sum > bestSum)
                    bestSum = sum, best = i;
            }
            const float in = s.fadeIn[best].load(), out = s.fadeOut[best].load();
            // The whole array is filled, not just the slices in use, so slots beyond the current
            // count hold the same fades.
            for (int i = 0; i < SlotSlices::maxSlices; ++i)
            {
                s.fadeIn[i].store (in);
                s.fadeOut[i].store (out);
            }
        }
        s.fadeAll.store (! s.fadeAll.load());
        if (onChanged) onChanged();
    }
    else if (id == "bars")
    {
        static const int counts[] = { 1, 2, 4, 8 };
        const int n = loopBars();
        // A length outside the table is treated as 4 bars, so a click goes to 8 and a shift-click
        // to 2.
        int index = 2;
        for (int i = 0; i < 4; ++i)
            if (counts[i] == n)
                index = i;
        // Adding 3 modulo 4 is one step back, so shift-click on 1 wraps to 8.
        index = (index + (e.mods.isShiftDown() ? 3 : 1)) % 4;
        s.bars.store (counts[index]);
        s.edited.store (false);
        if (onSliceReset) onSliceReset();
        else if (onDetect) onDetect();
    }
    else if (id == "loopOn")
    {
        const bool on = flag ("loopOn");
        // A loop still spanning the full sound takes over the trim range when switched on; a
        // narrower loop is kept.
        if (! on && readParameter (tree, "loopStart" + slot) < 0.0001f && readParameter (tree, "loopEnd" + slot) > 0.9999f)
        {
            setParameter ("loopStart", readParameter (tree, "trimStart" + slot));
            setParameter ("loopEnd", readParameter (tree, "trimEnd" + slot));
        }
        setParameter ("loopOn", on ? 0.0f : 1.0f);
    }
    else if (id == "fwd")
        setParameter ("loopPing", 0.0f);
    else if (id == "pingpong")
        setParameter ("loopPing", 1.0f);
    else if (id == "xfade")
    {
        draggingXfade = true;
        dragStartY = e.position.y;
        // The gesture stays open across the drag, so the host sees one continuous edit, closed in
        // mouseUp.
        beginParameterGesture (heldParameter, tree, "loopXfade" + slot);
        dragStartValue = readParameter (tree, "loopXfade" + slot);
    }
    repaint();
}

void InfoStrip::mouseDrag (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;
    // Dragging up raises the value, and scale is the distance for the full range: from 0.5, 30
    // units up at scale 120 gives 0.75.
    auto valueFor = [&] (float scale) { return juce::jlimit (0.0f, 1.0f, dragStartValue + (dragStartY - e.position.y) / scale); };
    if (draggingSens)
    {
        slices().sensitivity.store (valueFor (120.0f));
        if (onDetect) onDetect();
    }
    else if (draggingGroove)
        slices().groove.store (1.0f - valueFor (150.0f));
    else if (draggingXfade)
        setGestureParameter (heldParameter, valueFor (150.0f));
    repaint();
}

void InfoStrip::mouseUp (const juce::MouseEvent&)
{
    draggingSens = draggingGroove = false;
    if (draggingXfade)
        endParameterGesture (heldParameter);
    draggingXfade = false;
    repaint();
}

void InfoStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (processor == nullptr || wordAt (e.position.x) != "sens")
        return;
    slices().sensitivity.store (0.5f);
    slices().edited.store (false);
    if (onDetect) onDetect();
    repaint();
}

void InfoStrip::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;
    for (auto& w : layoutWords())
    {
        // A dragged word stays highlighted when the pointer leaves it. The note never highlights,
        // as clicking it does nothing.
        const bool highlighted = (w.id == hoveredWord && w.id != "note") || (w.id == "sens" && draggingSens)
                                 || (w.id == "xfade" && draggingXfade) || (w.id == "groove" && draggingGroove);
        auto colour = w.lit ? (highlighted ? litHighlighted : litPlain) : sandColour();
        // Unlit words go from 0.6 to 0.75 on hover. The cap is applied before the strip's opacity,
        // so a faded strip dims lit words too.
        float alpha = (w.lit ? 1.0f : 0.6f) + (highlighted ? 0.15f : 0.0f);
        alpha = juce::jmin (1.0f, alpha) * juce::jlimit (0.0f, 1.0f, opacity);
        g.setColour (colour.withAlpha (alpha));
        g.setFont (uiFont (wordFontHeight (w.id)));
        g.drawText (w.text, juce::Rectangle<float> (w.x, 0.0f, w.width + 2.0f, (float) getHeight()),
                    juce::Justification::centredLeft, false);
    }
}
