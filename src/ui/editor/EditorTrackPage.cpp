// The selected track: choosing it (tabs, arrows, the master page), the texts that name it, the
// tabs' mute, solo and rename, and the refresh that pushes the processor's state of the
// selected slot into the track page's views. The selected slot lives in the processor as
// "instrumentType"; the editor keeps only the tab strip's drawn copy of it.

#include "core/ZembritProcessor.h"
#include "engine/SequencerClock.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

#include <cmath>

namespace
{
using Buffer = ZembritProcessor::SampleBuffer;

juce::String slotParameterId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }

/** A lock of the slot's step, NaN for none or a step out of range. */
float stepLock (const ZembritProcessor& p, StepLockKind kind, int slot, int step)
{
    if (! juce::isPositiveAndBelow (step, ZembritProcessor::numSteps))
        return std::numeric_limits<float>::quiet_NaN();
    return p.getStepLock (kind, slot, step);
}

/** A slice lock as the index it stands for: rounded, 0 when the step has none. */
int sliceIndexOf (float lock) { return std::isnan (lock) ? 0 : juce::roundToInt (lock); }

/** The played length of a buffer in seconds: its stretch counts, 0 for no rate. */
double playedSeconds (const Buffer& b)
{
    if (! (b.sampleRate > 0.0))
        return 0.0;
    return b.numSamples / b.sampleRate / juce::jmax (b.stretch, 0.01);
}

/** Stores a new value when it differs; true when it did. */
template <typename T>
bool store (T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

//==============================================================================
void ZembritEditor::wireTrackSelection()
{
    instrumentTabs.onSelect = [this] (int slot) {
        selectTrack (slot);
        refreshSampleName();
    };
    instrumentTabs.onRename = [this] (int slot, juce::String name) { renameTrack (slot, name); };
    instrumentTabs.onMuteToggle = [this] (int slot) { toggleTrackMute (slot); };
    instrumentTabs.onSoloToggle = [this] (int slot) { toggleTrackSolo (slot); };
    modePicker.onModeChange = [this] (int mode) { setPageMode (mode); };
}

void ZembritEditor::selectTrack (int slot)
{
    auto* p = findProcessor();
    // Only a change is sent: the tick also comes here for a track the host has just chosen.
    if (p != nullptr && p->selectedSlot() != slot)
        setParameterWithGesture (p->parameterTree, "instrumentType", (float) slot);

    selectedTrackChanged (slot);

    midiActionBar.setFillOn (p != nullptr && p->isFillOn (slot));
    midiActionBar.repaint();
    refreshSampleName();
    attachTrackControls (slot);

    // Whatever belonged to the previous track's steps goes, also when the track was already
    // the selected one.
    anchorStep = -1;
    selectedSteps = 0;
    stepGrid.setSelection (0, -1);

    if (cycleBox.armedClear >= 0)
    {
        cycleBox.armedClear = -1;
        cycleBox.repaint();
    }
    cycleBox.setVisible (false);

    refreshTrackKnobs();
    refreshLockMarks();
    refreshStepLocks();

    if (p == nullptr)
        return;

    const int length = juce::isPositiveAndBelow (slot, 8) ? p->patternLengths[slot].load() : 32;
    stepGrid.setNumSteps (juce::jlimit (1, 32, length));
    pushStepGridPattern();
}

void ZembritEditor::selectedTrackChanged (int slot)
{
    if (instrumentTabs.currentSlot != slot)
    {
        // A name being typed on the tab that is left is kept, not lost.
        if (instrumentTabs.renamingSlot >= 0)
            instrumentTabs.endRename (true);
        instrumentTabs.currentSlot = slot;
        instrumentTabs.repaint();
    }
    repaint();
}

juce::String ZembritEditor::trackLabel (int slot) const
{
    auto* p = findProcessor();
    if (p == nullptr)
        return {};
    return slotNumberText (slot) + " " + p->getSlotName (slot).toUpperCase();
}

void ZembritEditor::refreshSampleName()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const auto source = p->getSlotSource (p->selectedSlot());
    const bool empty = source.path.isEmpty() && source.rel.isEmpty() && source.recipeText.isEmpty();
    sampleButton.setButtonText (empty ? juce::String ("-") : source.getDisplayName().toUpperCase());
}

void ZembritEditor::renameTrack (int slot, const juce::String& name)
{
    lastInputMs = juce::Time::getMillisecondCounterHiRes();
    if (auto* p = findProcessor())
        p->setSlotName (slot, name);
}

void ZembritEditor::toggleTrackMute (int slot)
{
    if (auto* p = findProcessor())
    {
        const auto id = slotParameterId ("mute", slot);
        // Only above 0.5 is on: a value of exactly 0.5 switches on.
        setParameterWithGesture (p->parameterTree, id, readParameter (p->parameterTree, id) > 0.5f ? 0.0f : 1.0f);
    }
}

void ZembritEditor::toggleTrackSolo (int slot)
{
    if (auto* p = findProcessor())
    {
        const auto id = slotParameterId ("solo", slot);
        setParameterWithGesture (p->parameterTree, id, readParameter (p->parameterTree, id) > 0.5f ? 0.0f : 1.0f);
    }
    // The master page's mixer shows every track's solo.
    masterBox.repaint();
}

void ZembritEditor::stepTrackByArrow (int direction)
{
    auto* p = findProcessor();
    if (instrumentTabs.onSelect && p != nullptr)
        instrumentTabs.onSelect (slotTypeAtOffset (p->selectedSlot(), direction));
}

bool ZembritEditor::isSliceMode (int slot) const
{
    auto* p = findProcessor();
    return p != nullptr && juce::isPositiveAndBelow (slot, 8)
        && readParameter (p->parameterTree, slotParameterId ("sliceMode", slot)) > 0.5f;
}

int ZembritEditor::sliceOfStep (int step) const
{
    auto* p = findProcessor();
    if (p == nullptr || step < 0 || step >= ZembritProcessor::numSteps)
        return -1;
    const int slot = p->selectedSlot();
    if ((p->activeSteps[(size_t) slot].load (std::memory_order_relaxed) & (1u << step)) == 0)
        return -1;
    return sliceIndexOf (p->getStepLock (StepLockKind::slice, slot, step));
}

//==============================================================================
juce::String ZembritEditor::barCountNameOf (const juce::String& path)
{
    const auto file = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    const int dot = file.lastIndexOfChar ('.');
    return dot >= 0 ? file.substring (0, dot) : file;
}

int ZembritEditor::fileTempoOfName (const juce::String& name)
{
    // A run is read with its value capped: beyond the largest tempo that counts, more digits
    // only keep it out of range, so a run of any length never overflows.
    constexpr int cap = 1000000;
    int fallback = 0;
    const int length = name.length();
    for (int i = 0; i < length;)
    {
        if (! juce::CharacterFunctions::isDigit (name[i]))
        {
            ++i;
            continue;
        }
        const int start = i;
        int v = 0;
        for (; i < length && juce::CharacterFunctions::isDigit (name[i]); ++i)
            v = juce::jmin (cap, v * 10 + (int) (name[i] - '0'));
        if (v < 60 || v > 200)
            continue;
        int j = i;
        while (j < length && juce::CharacterFunctions::isWhitespace (name[j]))
            ++j;
        if (name.substring (j, j + 3) == "bpm")
            return v;
        if (start == 0)
            fallback = v;
    }
    return fallback;
}

int ZembritEditor::guessBarCount (const juce::String& name, double seconds, double hostTempo)
{
    if (! (seconds > 0.0))
        return 2;
    const int fileTempo = fileTempoOfName (name);
    const double host = hostTempo > 1.0 ? hostTempo : 120.0;

    int best = 2;
    double bestCost = 1.0e9;
    for (int c : { 1, 2, 4, 8 })
    {
        const double t = c * 240.0 / seconds;  // the tempo at which the loop lasts c bars
        double cost;
        if (fileTempo > 0)
        {
            cost = std::abs (std::log (t / fileTempo));
        }
        else
        {
            cost = juce::jmin (std::abs (std::log (t / (host / 2.0))), std::abs (std::log (t / (2.0 * host))),
                               std::abs (std::log (t / host)));
            if (t < 110.0 || t > 180.0)
                cost += 10.0 + std::abs (std::log (t / juce::jlimit (110.0, 180.0, t)));
        }
        if (cost < bestCost)
        {
            best = c;
            bestCost = cost;
        }
    }
    return best;
}

//==============================================================================
void ZembritEditor::refreshTrackPage()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, 8))
        return;
    auto& view = sampleEditor;
    bool viewChanged = false, rebuild = false;
    auto changed = [&viewChanged] (bool c) { viewChanged = viewChanged || c; };
    const bool sliceMode = isSliceMode (t);
    auto& tree = p->parameterTree;

    // 1. The SYNTHESIZE button.
    if (! synthButton.isVisible())
        synthButton.setVisible (true);

    // 2. The shown buffer, told apart from the last one by serial number: a freed buffer's
    // address can come back holding another sound.
    const Buffer::Ptr b = p->getSlotBuffer (t);
    const juce::uint64 serial = b != nullptr ? b->serial : 0;
    if (serial != shownBufferSerial)
    {
        const Buffer* old = view.shownBuffer.get();
        // A new resynthesis render of the same source keeps the drawn peaks.
        const bool sameRender = b != nullptr && old != nullptr && b->resynthesized && old->resynthesized
                             && b->renderedFrom == old->renderedFrom && b->stretch == old->stretch
                             && b->renderPitch == old->renderPitch && b->numSamples == old->numSamples;
        shownBufferSerial = serial;
        view.shownBuffer = b;
        if (! sameRender)
        {
            view.peakSource = b;
            rebuild = true;
        }
    }

    // 3. The stretch preview: the view draws the new stretch before the renderer has made it.
    float ratio = 1.0f;
    if (b != nullptr)
    {
        Buffer::Ptr source;
        {
            const juce::SpinLock::ScopedLockType sl (p->bufferLock);
            source = p->sourceBuffers[(size_t) t];
        }
        const double s = p->slotRenderSettings (t, source.get()).stretch;
        const double r = b->stretch != 0.0 ? s / b->stretch : 1.0;
        if (std::abs (r - 1.0) >= 0.001)
        {
            p->wakeRenderer();
            ratio = (float) r;
        }
    }
    const bool resynth = readParameter (tree, slotParameterId ("resynth", t)) > 0.5f;
    if (view.displayStretch != ratio || view.resynthOn != resynth)
    {
        view.displayStretch = ratio;
        view.resynthOn = resynth;
        rebuild = true;
    }

    // 4. Trim: the parameters, replaced by the locks of the anchor step, else of the step that
    // sounds while the slot plays. A handle being dragged keeps what the hand put there.
    float trimStart = readParameter (tree, slotParameterId ("trimStart", t));
    float trimEnd = readParameter (tree, slotParameterId ("trimEnd", t));
    const int playing = p->playingSteps[t].load();
    const int sounding = playing >= 0 ? p->lastTriggeredSteps[t].load() : -1;
    const int k = anchorStep >= 0 ? (int) anchorStep : (sounding >= 0 ? sounding : -1);
    if (k >= 0)
    {
        const float ls = stepLock (*p, StepLockKind::trimStart, t, k), le = stepLock (*p, StepLockKind::trimEnd, t, k);
        if (! std::isnan (ls))
            trimStart = ls;
        if (! std::isnan (le))
            trimEnd = le;
    }
    if (view.dragTrimHandle < 0)
    {
        changed (store (view.trimStart, trimStart));
        changed (store (view.trimEnd, trimEnd));
    }

    // 5. Amplitude shape and reversal.
    const bool fmPlain = b != nullptr && b->realtimeFm && ! b->resynthesized;
    const float attack = anchorStep < 0 && ! attackDragging && ! std::isnan (soundingAttack) ? soundingAttack
                                                                                               : (float) attackKnob.getValue();
    const float decay = anchorStep < 0 && ! decayDragging && ! std::isnan (soundingDecay) ? soundingDecay
                                                                                            : (float) decayKnob.getValue();
    const bool rev = anchorStep >= 0 ? reverseButton.getToggleState() : soundingReverse;
    changed (store (view.attackShown, attack));
    changed (store (view.decayShown, decay));
    changed (store (view.reversed, rev && ! sliceMode && ! fmPlain));

    // 6. Phase.
    changed (store (view.inverted, readParameter (tree, slotParameterId ("phase", t)) > 0.5f));

    // 7. The envelopes are the processor's records, which the view reads as it draws; the
    // points-limit note lasts until the next refresh.
    view.ampEnvelope = &p->ampEnvelopes[(size_t) t];
    view.pitchEnvelope = &p->pitchEnvelopes[(size_t) t];
    view.pointsFull = false;

    // 8. The envelope switch shows on the SAMPLE page only, with the strip shut and outside
    // slice mode; a shown envelope that was switched off elsewhere leaves the view.
    const bool ampOn = p->ampEnvelopes[(size_t) t].enabled.load(), pitchOn = p->pitchEnvelopes[(size_t) t].enabled.load();
    if ((view.shownEnvelope == 0 && ! ampOn) || (view.shownEnvelope == 1 && ! pitchOn))
        view.setShownEnvelope (-1);
    const bool envShown = ! sliceMode && pageMode == 0 && panelOpen < 0.01f;
    if (envShown != envToggleShown)
    {
        envToggleShown = envShown;
        envToggle.setVisible (envShown);
        if (! envShown && view.shownEnvelope >= 0)
            view.setShownEnvelope (-1);
        repaint();
    }
    const bool switchChanged = store (envToggle.on[0], ampOn) | store (envToggle.on[1], pitchOn)
                               | store (envToggle.selected, (int) view.shownEnvelope);
    if (switchChanged)
        envToggle.repaint();

    // 9. The view's span: zoomed no further out than the whole sound.
    float r = 1.0f;
    if (b != nullptr)
    {
        const int n = p->slotSampleLength (t);
        if (n > 0 && b->numSamples > 0)
            r = (float) n / juce::jmax (1.0f, (float) b->numSamples * view.displayStretch);
    }
    auto& zoom = viewZoom[(size_t) t];
    zoom = juce::jmax (zoom, juce::jmin (r, 1.0f));
    const float span = juce::jlimit (0.01f, 100.0f, r / zoom);
    const float start = viewStart[(size_t) t];
    const float offset = start < 0.0f ? 0.0f : juce::jmin (start, juce::jmax (1.0f - span, 0.0f));
    if (view.viewWidth != span || view.viewStart != offset)
    {
        view.viewWidth = span;
        view.viewStart = offset;
        rebuild = true;
    }
    changed (store (view.contentFraction, juce::jlimit (0.01f, 100.0f, r)));

    // 10. A new sound: once its buffer has replaced the one that played at the request, guess
    // its bar count. Until then the mark stays.
    if (pendingNewSound[(size_t) t] && b != nullptr && b->serial != bufferAtLoadRequest[(size_t) t])
    {
        pendingNewSound[(size_t) t] = false;
        const auto name = barCountNameOf (p->getSlotSource (t).path);
        p->slotSlices[(size_t) t].bars = guessBarCount (name, playedSeconds (*b), p->tempoTimes100.load() / 100.0);
        if (sliceMode)
            resliceTrack (t);
    }

    // 11. Slices of a changed source; a re-render keeps its source's slices. While a load is
    // under way the sound that still plays is on its way out: its slices are not looked for.
    if (sliceMode && b != nullptr && p->getSlotStatus (t) != 1
        && (b->renderedFrom != 0 ? b->renderedFrom : b->serial) != slicesDetectedFrom[(size_t) t])
        detectSlices (t, false);

    // 12. The knob row shows the looper controls for a sliced sample.
    const bool looper = sliceMode && b != nullptr && ! b->realtimeFm;
    if (looper != looperControlsShown)
    {
        looperControlsShown = looper;
        if (getWidth() > 0)
        {
            resized();
            repaint();
        }
    }

    // 13. The span the looper replays.
    float looperStart = -1.0f, looperEnd = -1.0f;
    auto& slices = p->slotSlices[(size_t) t];
    if (sliceMode && p->looperSteps[t].load() >= 0)
    {
        const int step = p->looperSteps[t].load();
        const int n = juce::jlimit (1, SlotSlices::maxSlices, slices.count.load());
        int i = sliceIndexOf (stepLock (*p, StepLockKind::slice, t, step));
        if (i < 0)
        {
            i = 0;
            looperStart = 0.0f;
        }
        else
        {
            i = juce::jmin (i, n - 1);
            looperStart = i == 0 ? 0.0f : slices.positions[i].load();
        }
        const float beats = p->looperBeats[t].load();
        if (beats < 0.0f)
        {
            looperEnd = i + 1 < n ? slices.positions[i + 1].load() : 1.0f;
        }
        else if (b != nullptr)
        {
            const int bars = sampleLoopBars (slices, playedSeconds (*b), p->tempoTimes100.load() / 100.0);
            looperEnd = juce::jmin (beats / (float) (juce::jmax (1, bars) * 4) + looperStart, 1.0f);
        }
    }
    changed (store (view.soundingStart, looperStart));
    changed (store (view.soundingEnd, looperEnd));

    // 14, 15. The grid's slice rows, and the shown slice while it still exists.
    const juce::uint32 active = p->activeSteps[(size_t) t].load (std::memory_order_relaxed);
    std::array<int, StepGrid::numGridSteps> stepSlices {};
    for (int i = 0; i < StepGrid::numGridSteps; ++i)
        stepSlices[(size_t) i] = sliceMode && (active & (1u << i)) != 0
                                   ? sliceIndexOf (p->getStepLock (StepLockKind::slice, t, i))
                                   : -1;
    const auto& classes = sliceMode ? sliceClasses (t) : sliceClassCache[(size_t) t];
    auto& shownSlice = currentSlice[(size_t) t];
    if (shownSlice >= (int) classes.size())
        shownSlice = -1;
    const std::vector<int> rows = sliceMode ? classes : std::vector<int> {};
    stepGrid.setSliceData (sliceMode, stepSlices, rows);
    changed (store (view.sliceRows, rows));
    changed (store (view.pickedSlice, sliceMode ? (int) shownSlice : -1));

    // 16. Slice marks in the view.
    int hovered = sliceOfStep (stepGrid.getHoveredStep());
    if (hovered == -1)
        hovered = sliceOfStep (stepGrid.getHoveredStripStep());
    const int anchored = selectedSteps != 0 ? sliceOfStep (anchorStep) : -1;
    changed (store (view.slices, sliceMode ? &slices : nullptr));
    changed (store (view.stepsSelected, selectedSteps != 0));
    changed (store (view.stepSlice, anchored));
    changed (store (view.gridHoverSlice, hovered));

    // 17. The shape every slice but the sounding one is drawn with.
    changed (store (view.attackBase, readParameter (tree, slotParameterId ("attack", t))));
    changed (store (view.decayBase, readParameter (tree, slotParameterId ("decay", t))));
    changed (store (view.attackSlice, sliceMode ? sliceOfStep (anchorStep >= 0 ? (int) anchorStep : sounding) : -1));

    // 18. The sensitivity line (the view repaints when it moved).
    view.setSensLine (0.9f - slices.sensitivity.load() * 0.51f, sensLineFade);

    // 19. The loop, unless one of its markers is being dragged.
    if (view.dragLoopHandle < 0)
    {
        changed (store (view.loopShown, ! sliceMode && readParameter (tree, slotParameterId ("loopOn", t)) > 0.5f));
        changed (store (view.loopStart, readParameter (tree, slotParameterId ("loopStart", t))));
        changed (store (view.loopEnd, readParameter (tree, slotParameterId ("loopEnd", t))));
        changed (store (view.loopXfade, readParameter (tree, slotParameterId ("loopXfade", t))));
    }

    if (rebuild)
    {
        view.rebuildPeaks();
        ++peakRebuilds;
    }
    if (rebuild || viewChanged)
        ++sampleViewRepaints;
    // The envelopes are drawn from the processor's records: the view repaints on every call.
    view.repaint();

    // 20. The info strip and the mode squares.
    if (b != nullptr)
        infoStrip.seconds = (float) playedSeconds (*b);
    infoStrip.setVisible (b != nullptr && panelOpen < 0.99f);
    infoStrip.repaint();
    modeSquares.repaint();
}
