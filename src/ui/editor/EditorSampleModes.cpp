// The sample page's modes and the sample view's edits: the three mode squares (gate, slice,
// chromatic), the slice prompt's answers, the info strip's slice actions, trims, loop points,
// zoom, the playhead, the envelope switch and the STRETCH knob's hold on re-rendering; and the
// tick's check that brings the chromatic bit, the gate and slice mode in line with a sound that
// a slot has just loaded.

#include "core/ZembritProcessor.h"
#include "ui/editor/EditorWidgets.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

#include <cmath>

namespace
{
using Buffer = ZembritProcessor::SampleBuffer;

juce::String slotParameterId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }

/** A live FM sound: it plays through the FM voice and is never sliced. */
bool isFm (const Buffer* b) { return b != nullptr && b->realtimeFm; }

/** Samples longer than this play gated when they are loaded. */
constexpr double gateAboveSeconds = 3.0;
} // namespace

//==============================================================================
void ZembritEditor::wireSamplePage()
{
    modeSquares.isChromatic = [this] {
        auto* p = findProcessor();
        return p != nullptr && isChromatic (p->selectedSlot());
    };
    modeSquares.isFmSound = [this] { return isFmSound(); };
    modeSquares.onChromaticToggle = [this] {
        if (midiActionBar.onChromaticToggle)
            midiActionBar.onChromaticToggle();
    };
    modeSquares.onSliceToggle = [this] (bool wanted) { toggleSlicePrompt (wanted); };
    modeSquares.onChange = [this] { sampleModeChanged(); };

    slicePrompt.onSliceConfirm = [this] (int slot) { enterSliceMode (slot); };
    slicePrompt.onSliceLeave = [this] (int slot) { leaveSliceMode (slot); };
    slicePrompt.onFilesConfirm = [this] (int slot) { confirmDroppedFiles (slot); };

    infoStrip.onDetect = [this] {
        if (auto* p = findProcessor())
            detectSlices (p->selectedSlot(), true);
    };
    infoStrip.onSliceReset = [this] {
        if (auto* p = findProcessor())
            resliceTrack (p->selectedSlot());
        refreshTrackPage();
    };
    infoStrip.onChanged = [this] { sampleEditor.repaint(); };
    infoStrip.onRemap = [this] { remapSlices(); };

    sampleEditor.onTrimDragStart = [this] { trimDragStarted(); };
    sampleEditor.onTrimChange = [this] (int handle, float start, float end) { trimHandleMoved (handle, start, end); };
    sampleEditor.onTrimDragEnd = [this] { trimDragEnded(); };
    sampleEditor.onLoopChange = [this] (float start, float end) { setLoopPoints (start, end); };
    sampleEditor.onZoom = [this] (float factor, float position) { zoomSampleView (factor, position); };
    sampleEditor.getPlayPosition = [this] { return samplePlayPosition(); };
    sampleEditor.onSliceForSteps = [this] (int slice) { setStepSlice (slice); };
    sampleEditor.onSliceAudition = [this] (int slice) { auditionSlice (slice); };
    sampleEditor.onSlicesEdited = [this] { slicesEdited(); };
    sampleEditor.onSliceDrag = [this] (int slice, juce::Point<int> screen, int dropped) {
        dragSliceToGrid (slice, screen, dropped != 0);
    };

    envToggle.onViewChange = [this] (int half) { setEnvelopeView (half); };
    envToggle.onToggle = [this] (int half, bool on) { setEnvelopeEnabled (half, on); };

    // The renderer waits while STRETCH is dragged and renders the slot once, at its release.
    stretchKnob.onDragStart = [this] {
        if (auto* p = findProcessor())
            p->setRenderHold (true);
    };
    stretchKnob.onDragEnd = [this] {
        if (auto* p = findProcessor())
        {
            p->setRenderHold (false);
            p->wakeRenderer();
        }
    };

    stepGrid.onSliceStepEdit = [this] (int step, int row, bool continuing) { paintSliceStep (step, row, continuing); };
    stepGrid.onStepSlicePick = [this] (int step) { pickStepSlice (step); };
    stepGrid.onStepsMove = [this] (juce::uint32 mask, int offset, bool copy) { moveOrCopySelectedSteps (mask, offset, copy); };
}

//==============================================================================
bool ZembritEditor::isChromatic (int slot) const
{
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (slot, 8))
        return false;
    const int mask = (int) p->parameterTree.state.getProperty ("chromaticMask", 0);
    return ((mask >> slot) & 1) != 0;
}

bool ZembritEditor::isFmSound() const
{
    auto* p = findProcessor();
    if (p == nullptr)
        return false;
    const Buffer::Ptr b = p->getSlotBuffer (p->selectedSlot());
    return isFm (b.get());
}

void ZembritEditor::syncChromaticState()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int selected = p->selectedSlot();
    auto& tree = p->parameterTree;

    for (int s = 0; s < 8; ++s)
    {
        auto& chromaticMark = pendingChromatic[(size_t) s];
        const int status = p->getSlotStatus (s);
        // The asked load is still running: its sound is not there yet.
        if (chromaticMark != 0 && status == 1)
            continue;

        const Buffer::Ptr b = p->getSlotBuffer (s);
        const bool fm = isFm (b.get());
        bool changed = false;

        // A slot that changes from a sample to an FM sound plays chromatically; one that held
        // an FM sound before keeps the user's choice.
        if (chromaticMark != 0)
        {
            if (fm && chromaticMark == 2 && ! isChromatic (s))
                p->setChromaticMask ((int) tree.state.getProperty ("chromaticMask", 0) | (1 << s));
            chromaticMark = 0;
        }

        if (pendingGateCheck[(size_t) s] && status != 1)
        {
            const auto gateId = slotParameterId ("gate", s);
            if (status == 2 && b != nullptr && ! fm && ! isSliceMode (s) && b->sampleRate > 0.0
                && b->numSamples / b->sampleRate > gateAboveSeconds && readParameter (tree, gateId) < 0.5f)
            {
                setParameterWithGesture (tree, gateId, 1.0f);
                changed = true;
            }
            pendingGateCheck[(size_t) s] = false;
        }

        // FM sounds are never sliced.
        if (fm && isSliceMode (s))
        {
            setParameterWithGesture (tree, slotParameterId ("sliceMode", s), 0.0f);
            changed = true;
        }

        if (changed && s == selected)
        {
            modeSquares.repaint();
            infoStrip.repaint();
            refreshTrackPage();
        }
    }
}

void ZembritEditor::sampleModeChanged()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    if (isSliceMode (slot))
    {
        detectSlices (slot, false);
        bool anyLock = false;
        for (int step = 0; step < ZembritProcessor::numSteps && ! anyLock; ++step)
            anyLock = ! std::isnan (p->getStepLock (StepLockKind::slice, slot, step));
        if (! anyLock)
            mapSlicesToSteps (slot);
    }
    refreshTrackPage();
}

void ZembritEditor::toggleSlicePrompt (bool wanted)
{
    // A second click on the slice square only takes the question back, whatever it asks.
    if (slicePrompt.kind != 0)
    {
        slicePrompt.dismiss();
        return;
    }
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    if (pageMode != 0)
        setPageMode (0);
    slicePrompt.show (wanted ? 1 : 3, p->selectedSlot());
}

void ZembritEditor::enterSliceMode (int slot)
{
    auto* p = findProcessor();
    // The track was changed while the card counted down: nothing happens to either track.
    if (p == nullptr || slot != p->selectedSlot())
        return;
    auto& tree = p->parameterTree;
    setParameterWithGesture (tree, slotParameterId ("sliceMode", slot), 1.0f);
    // Entering always detects afresh, hand-placed starts included.
    p->slotSlices[(size_t) slot].edited.exchange (false);
    slicesDetectedFrom[(size_t) slot] = 0;
    detectSlices (slot, false);
    mapSlicesToSteps (slot);
    setParameterWithGesture (tree, slotParameterId ("gate", slot), 0.0f);
    setParameterWithGesture (tree, slotParameterId ("mono", slot), 1.0f);
    modeSquares.repaint();
    refreshTrackPage();
}

void ZembritEditor::leaveSliceMode (int slot)
{
    auto* p = findProcessor();
    if (p == nullptr || slot != p->selectedSlot())
        return;
    setParameterWithGesture (p->parameterTree, slotParameterId ("sliceMode", slot), 0.0f);
    // The whole pattern goes with slice mode, its slice locks too; the slice starts stay.
    p->clearPattern();
    clearTrackFill (slot);
    p->slotSlices[(size_t) slot].edited.exchange (false);
    autoMapped[(size_t) slot] = true;
    dropStepSelection();

    refreshTrackPage();
    refreshTrackKnobs();
    refreshLockMarks();
    pushSliceGridSteps();
    refreshLockMarks();
    refreshStepLocks();
    refreshLockDots();
    modeSquares.repaint();
    refreshTrackPage();
}

void ZembritEditor::confirmDroppedFiles (int slot)
{
    // The held files are taken either way: a track changed meanwhile drops them.
    const auto files = std::exchange (droppedFiles, {});
    auto* p = findProcessor();
    if (p != nullptr && slot == p->selectedSlot())
        addFilesToTrack (files);
}

void ZembritEditor::remapSlices()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    if (! isSliceMode (slot))
        return;
    clearTrackFill (slot);
    p->slotSlices[(size_t) slot].groove.exchange (1.0f);
    mapSlicesToSteps (slot);
    refreshLockMarks();
    refreshLockDots();
    refreshTrackPage();
}

//==============================================================================
std::pair<juce::RangedAudioParameter*, juce::RangedAudioParameter*> ZembritEditor::trimParameters() const
{
    auto* p = findProcessor();
    if (p == nullptr)
        return { nullptr, nullptr };
    const int slot = p->selectedSlot();
    return { p->parameterTree.getParameter (slotParameterId ("trimStart", slot)),
             p->parameterTree.getParameter (slotParameterId ("trimEnd", slot)) };
}

void ZembritEditor::resetTrim (int slot)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    setParameterWithGesture (p->parameterTree, slotParameterId ("trimStart", slot), 0.0f);
    setParameterWithGesture (p->parameterTree, slotParameterId ("trimEnd", slot), 1.0f);
}

void ZembritEditor::trimDragStarted()
{
    // With steps selected the handles write the steps' locks and the host hears nothing.
    trimGestureOpen = selectedSteps == 0;
    if (! trimGestureOpen)
        return;
    const auto [start, end] = trimParameters();
    for (auto* parameter : { start, end })
        if (parameter != nullptr)
            parameter->beginChangeGesture();
}

void ZembritEditor::trimHandleMoved (int handle, float start, float end)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    if (selectedSteps != 0)
    {
        const int slot = p->selectedSlot();
        const auto kind = handle == 0 ? StepLockKind::trimStart : StepLockKind::trimEnd;
        for (int step = 0; step < ZembritProcessor::numSteps; ++step)
            if ((selectedSteps & (1u << step)) != 0)
                p->setStepLock (kind, slot, step, handle == 0 ? start : end);
        refreshLockMarks();
        return;
    }
    const auto [startParameter, endParameter] = trimParameters();
    auto* parameter = handle == 0 ? startParameter : endParameter;
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (handle == 0 ? start : end));
}

void ZembritEditor::trimDragEnded()
{
    if (trimGestureOpen)
    {
        const auto [start, end] = trimParameters();
        for (auto* parameter : { start, end })
            if (parameter != nullptr)
                parameter->endChangeGesture();
    }
    trimGestureOpen = false;
}

void ZembritEditor::setLoopPoints (float start, float end)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    setParameterWithGesture (p->parameterTree, slotParameterId ("loopStart", slot), start);
    setParameterWithGesture (p->parameterTree, slotParameterId ("loopEnd", slot), end);
}

void ZembritEditor::zoomSampleView (float factor, float position)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    if (! juce::isPositiveAndBelow (slot, 8))
        return;

    const float z = viewZoom[(size_t) slot];
    const float w = sampleEditor.viewWidth, v = sampleEditor.viewStart;
    const int length = p->slotSampleLength (slot), shown = sampleEditor.scaledLength();
    const float ratio = length >= 1 && shown >= 1 ? (float) length / (float) shown : 1.0f;
    const float lowest = juce::jmin (ratio, 1.0f);

    float zoomed = z * factor;
    zoomed = lowest > zoomed ? lowest : juce::jmin (zoomed, 32.0f);

    // The point under the mouse keeps its place, unless the view would leave the sample.
    const float width = w * z / zoomed;
    float start = w > 0.0f ? position - (position - v) / w * width : 0.0f;
    start = start < 0.0f ? 0.0f : juce::jmin (start, juce::jmax (1.0f - width, 0.0f));

    viewZoom[(size_t) slot] = zoomed;
    viewStart[(size_t) slot] = start;
    refreshTrackPage();
}

float ZembritEditor::samplePlayPosition() const
{
    auto* p = findProcessor();
    if (p == nullptr)
        return -1.0f;
    const int slot = p->selectedSlot();
    // No playhead while the looper replays a step: the sound is not where the voice is.
    if (juce::isPositiveAndBelow (slot, 8) && p->looperSteps[slot].load() >= 0)
        return -1.0f;
    const float position = p->playheadPosition.load();
    if (position < 0.0f)
        return position;
    // Between two audio blocks the head runs on at its speed, at most one and a half blocks.
    const double elapsed = juce::jlimit (0.0, 1.5 * (double) p->playheadBlockSeconds.load(),
                                         (clock().nowMs() - p->playheadTimeMs.load()) / 1000.0);
    return juce::jlimit (0.0f, 1.0f, (float) (position + elapsed * p->playheadSpeed.load()));
}

void ZembritEditor::setEnvelopeView (int half)
{
    sampleEditor.setShownEnvelope (half);
}

void ZembritEditor::setEnvelopeEnabled (int half, bool on)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int slot = p->selectedSlot();
    if (! juce::isPositiveAndBelow (slot, 8))
        return;
    auto& envelope = half == 0 ? p->ampEnvelopes[(size_t) slot] : p->pitchEnvelopes[(size_t) slot];
    // The audio thread copies the envelope when the counter moves: only a real change moves it.
    if (envelope.enabled.exchange (on) != on)
        envelope.changeCounter.increment();
    sampleEditor.repaint();
}
