// The track page's knobs and switches: their bindings to the selected track's parameters and
// the texts their captions show. A caption reads its knob's name at rest and its value while
// the knob is dragged. Which drags also write step locks is told in EditorKnobLocks.cpp.
//
// Binding is done with the framework's parameter attachments. Making one sets the control to
// the parameter's value with a notification, so every value callback below first asks whether
// the user is dragging; the toggles' click handlers ask whether the click was the user's.

#include "core/ParameterTexts.h"
#include "core/TextConstants.h"
#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/panels/EqDisplay.h"

namespace
{
juce::String slotParameterId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }

juce::String wholePercent (double v) { return juce::String (juce::roundToInt (v * 100.0)) + "%"; }
} // namespace

//==============================================================================
void ZembritEditor::wireKnobs()
{
    juce::Slider* const knobs[] = { &levelKnob, &panKnob, &driveKnob, &delayKnob, &reverbKnob, &pitchKnob,
                                    &hpKnob, &lpKnob, &shuffleKnob, &attackKnob, &decayKnob, &looperKnob,
                                    &sliceStretchKnob, &timbreKnob };
    for (auto* knob : knobs)
    {
        knob->onDragStart = [this, knob] { knobDragStarted (*knob); };
        knob->onValueChange = [this, knob] { knobValueChanged (*knob); };
        knob->onDragEnd = [this, knob] { knobDragEnded (*knob); };
    }
    // STRETCH changes what the sample view shows at once; its drag belongs to the sample page.
    stretchKnob.onValueChange = [this] { refreshTrackPage(); };

    attackKnob.textFromValueFunction = [] (double v) { return percentText (v); };
    decayKnob.textFromValueFunction = [] (double v) { return percentText (v); };
    stretchKnob.textFromValueFunction = [this] (double v) { return stretchText (v); };

    auto* p = findProcessor();
    if (p != nullptr)
        attachTrackControls (p->selectedSlot());
    // The bipolar mark sits at 0 dB, wherever the parameter's range puts it.
    levelKnob.getProperties().set ("bipolar", levelKnob.valueToProportionOfLength (0.0));

    for (auto* knob : knobs)
        updateKnobLabel (*knob, false);
}

void ZembritEditor::attachTrackControls (int track)
{
    const juce::ScopedValueSetter<bool> binding (bindingControls, true);

    pitchAttachment.reset();
    attackAttachment.reset();
    decayAttachment.reset();
    reverseAttachment.reset();
    looperAttachment.reset();
    sliceStretchAttachment.reset();
    tapeStopAttachment.reset();
    hpAttachment.reset();
    lpAttachment.reset();
    levelAttachment.reset();
    timbreAttachment.reset();
    driveAttachment.reset();
    delayAttachment.reset();
    reverbAttachment.reset();

    auto* p = findProcessor();
    if (p == nullptr)
        return;
    auto& tree = p->parameterTree;

    // An id the tree does not hold leaves the control unbound: no attachment, no report.
    auto bindSlider = [&tree, track] (std::unique_ptr<SliderAttachment>& a, const char* base, juce::Slider& s) {
        a.reset();
        const auto id = slotParameterId (base, track);
        if (tree.getParameter (id) != nullptr)
            a = std::make_unique<SliderAttachment> (tree, id, s);
    };
    auto bindButton = [&tree, track] (std::unique_ptr<ButtonAttachment>& a, const char* base, juce::Button& b) {
        a.reset();
        const auto id = slotParameterId (base, track);
        if (tree.getParameter (id) != nullptr)
            a = std::make_unique<ButtonAttachment> (tree, id, b);
    };

    bindSlider (pitchAttachment, "pitch", pitchKnob);
    bindSlider (attackAttachment, "attack", attackKnob);
    bindSlider (decayAttachment, "decay", decayKnob);
    bindButton (reverseAttachment, "reverse", reverseButton);
    bindSlider (looperAttachment, "repeat", looperKnob);
    bindSlider (sliceStretchAttachment, "slStretch", sliceStretchKnob);
    bindButton (tapeStopAttachment, "tapeStop", tapeStopButton);
    bindSlider (stretchAttachment, "stretch", stretchKnob);
    // The attachment installs the parameter's own text; STRETCH shows the track's limit instead.
    stretchKnob.textFromValueFunction = [this] (double v) { return stretchText (v); };
    bindButton (phaseAttachment, "phase", phaseButton);
    bindButton (eqAttachment, "eq", eqButton);
    bindButton (monoAttachment, "mono", monoButton);

    updateKnobLabel (levelKnob, false);
    fxDrawer.repaint();
    resynthBox.repaint();
    masterBox.repaint();

    bindSlider (hpAttachment, "hpCutoff", hpKnob);
    bindSlider (lpAttachment, "lpCutoff", lpKnob);
    bindSlider (levelAttachment, "level", levelKnob);
    bindSlider (panAttachment, "trkPan", panKnob);
    if (! panDragging)
        updateKnobLabel (panKnob, false);
    bindSlider (timbreAttachment, "bright", timbreKnob);
    if (! timbreDragging)
        updateKnobLabel (timbreKnob, false);
    bindSlider (driveAttachment, "drive", driveKnob);
    bindSlider (delayAttachment, "delay", delayKnob);
    bindSlider (reverbAttachment, "reverb", reverbKnob);

    // A PITCH drag that outlives a track change keeps showing its value until it ends.
    if (! pitchDragging)
        updateKnobLabel (pitchKnob, false);
}

void ZembritEditor::refreshTrackKnobs()
{
    auto* p = findProcessor();
    attachTrackControls (p != nullptr ? p->selectedSlot() : 0);

    {
        const juce::ScopedValueSetter<bool> binding (bindingControls, true);
        shuffleAttachment.reset();
        if (p != nullptr && p->parameterTree.getParameter ("shuffle") != nullptr)
            shuffleAttachment = std::make_unique<SliderAttachment> (p->parameterTree, "shuffle", shuffleKnob);
    }

    updateKnobLabel (shuffleKnob, false);
    updateKnobLabel (hpKnob, false);
    updateKnobLabel (lpKnob, false);
}

//==============================================================================
juce::String ZembritEditor::percentText (double v)
{
    return wholePercent (v);
}

juce::String ZembritEditor::stretchText (double v) const
{
    auto* p = findProcessor();
    const double limit = p != nullptr ? p->maxStretchForSlot (p->selectedSlot()) : v;
    return wholePercent (juce::jmin (v, limit));
}

void ZembritEditor::refreshStretchWord()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();

    juce::String word ("STRETCH");
    {
        const auto buffer = p->getSlotBuffer (t);
        if (readParameter (p->parameterTree, slotParameterId ("resynth", t)) > 0.5f
            || (buffer != nullptr && buffer->realtimeFm))
            word = "LENGTH";
    }

    const double limit = p->maxStretchForSlot (t);
    if (limit != shownStretchLimit)
    {
        shownStretchLimit = limit;
        stretchKnob.repaint();
    }
    if (stretchKnob.getProperties()["word"].toString() != word)
    {
        stretchKnob.getProperties().set ("word", word);
        stretchKnob.repaint();
    }
}

juce::String ZembritEditor::knobCaption (const juce::Slider& knob, double value, bool active) const
{
    const float v = (float) value;
    auto signedWhole = [] (int n) { return (n > 0 ? "+" : "") + juce::String (n); };

    if (&knob == &levelKnob)
        return active ? signedWhole (juce::roundToInt (v)) : juce::String ("LEVEL");
    if (&knob == &panKnob)
    {
        if (! active)
            return "PAN";
        const int n = juce::roundToInt (v * 100.0f);
        return n == 0 ? juce::String ("C") : (n < 0 ? "L" + juce::String (-n) : "R" + juce::String (n));
    }
    if (&knob == &driveKnob)
        return active ? wholePercent (v) : juce::String ("DRIVE");
    if (&knob == &delayKnob)
        return active ? wholePercent (v) : juce::String ("DELAY");
    if (&knob == &reverbKnob)
        return active ? wholePercent (v) : juce::String ("REVERB");
    if (&knob == &pitchKnob)
    {
        if (! active)
            return "PITCH";
        const float x = (float) juce::roundToInt (v * 10.0f) * 0.1f;
        return (x >= 0.0f ? "+" : "") + juce::String (x, 1) + " ST";
    }
    if (&knob == &hpKnob)
        return active ? frequencyText (v) : juce::String ("HP");
    if (&knob == &lpKnob)
        return active ? frequencyText (v) : juce::String ("LP");
    if (&knob == &shuffleKnob)
        return active ? wholePercent (v) : juce::String ("SHUFFLE");
    if (&knob == &looperKnob)
    {
        if (! active)
            return "LOOPER";
        return v <= 0.0005f ? juce::String ("OFF") : "1/" + juce::String (repeatDivision (v));
    }
    if (&knob == &sliceStretchKnob)
    {
        if (! active)
            return "STRETCH";
        const float d = juce::jlimit (0.0f, 1.0f, v) + 1.0f;
        return d <= 1.001f ? juce::String ("OFF") : juce::String (d, 2) + zembrit::text::times();
    }
    if (&knob == &timbreKnob)
        return active ? signedWhole (juce::roundToInt (v * 100.0f)) + "%" : juce::String ("TIMBRE");
    return {};
}

void ZembritEditor::updateKnobLabel (juce::Slider& knob, bool active)
{
    auto* label = captionOf (knob);
    if (label == nullptr)
        return;
    setKnobLabelText (*label, knobCaption (knob, knob.getValue(), active), active);

    // The effect name buttons draw these hidden captions in their place.
    if (&knob == &delayKnob)
        fxNameButtons[0].repaint();
    else if (&knob == &reverbKnob)
        fxNameButtons[1].repaint();
    else if (&knob == &driveKnob)
        fxNameButtons[2].repaint();
}

void ZembritEditor::setKnobLabelText (juce::Label& label, const juce::String& text, bool active)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (active ? 0xffedddbcu : 0xd1ddddddu));
}

//==============================================================================
bool* ZembritEditor::draggingFlagOf (juce::Slider& knob)
{
    if (&knob == &levelKnob) return &levelDragging;
    if (&knob == &panKnob) return &panDragging;
    if (&knob == &driveKnob) return &driveDragging;
    if (&knob == &delayKnob) return &delayDragging;
    if (&knob == &reverbKnob) return &reverbDragging;
    if (&knob == &pitchKnob) return &pitchDragging;
    if (&knob == &hpKnob) return &hpDragging;
    if (&knob == &lpKnob) return &lpDragging;
    if (&knob == &shuffleKnob) return &shuffleDragging;
    if (&knob == &attackKnob) return &attackDragging;
    if (&knob == &decayKnob) return &decayDragging;
    if (&knob == &looperKnob) return &looperDragging;
    if (&knob == &sliceStretchKnob) return &sliceStretchDragging;
    if (&knob == &timbreKnob) return &timbreDragging;
    return nullptr;
}

juce::Label* ZembritEditor::captionOf (juce::Slider& knob)
{
    // ATTACK and DECAY show their value inside the knob; their labels stay as they are.
    if (&knob == &levelKnob) return &levelLabel;
    if (&knob == &panKnob) return &panLabel;
    if (&knob == &driveKnob) return &driveLabel;
    if (&knob == &delayKnob) return &delayLabel;
    if (&knob == &reverbKnob) return &reverbLabel;
    if (&knob == &pitchKnob) return &pitchLabel;
    if (&knob == &hpKnob) return &hpLabel;
    if (&knob == &lpKnob) return &lpLabel;
    if (&knob == &shuffleKnob) return &shuffleLabel;
    if (&knob == &looperKnob) return &looperLabel;
    if (&knob == &sliceStretchKnob) return &sliceStretchLabel;
    if (&knob == &timbreKnob) return &timbreLabel;
    return nullptr;
}

void ZembritEditor::knobDragStarted (juce::Slider& knob)
{
    if (auto* dragging = draggingFlagOf (knob))
        *dragging = true;
    updateKnobLabel (knob, true);
    // A re-render of the track's sound waits until the pitch is let go.
    if (&knob == &pitchKnob)
        if (auto* p = findProcessor())
            p->setRenderHold (true);
}

void ZembritEditor::knobValueChanged (juce::Slider& knob)
{
    // Values pushed by an attachment or shown from a step are no edit of the user's.
    auto* dragging = draggingFlagOf (knob);
    if (dragging == nullptr || ! *dragging || bindingControls)
        return;
    updateKnobLabel (knob, true);

    const int row = lockRowOf (knob);
    if (row < 0 || selectedSteps == 0)
        return;
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    const auto x = (float) knob.getValue();
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        if ((selectedSteps >> i) & 1u)
            writeKnobLock (*p, row, t, i, x);
    refreshLockMarks();
    refreshLockDots();
}

void ZembritEditor::knobDragEnded (juce::Slider& knob)
{
    if (auto* dragging = draggingFlagOf (knob))
        *dragging = false;
    updateKnobLabel (knob, false);
    // The re-render held back during the drag starts now, not at the renderer's next pass.
    if (&knob == &pitchKnob)
        if (auto* p = findProcessor())
        {
            p->setRenderHold (false);
            p->wakeRenderer();
        }
}
