#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class ZembritProcessor;

/** The RESYNTHESIS page (192 x 150 design units): the selected slot's resynthesis switch and
    its four macros, BODY/AIR, SNAP, DENSITY and FORMANT, each a cell with a title, a value and a
    small picture of what it does. A macro is dragged inside its cell and reset by a
    double-click; every change is a host parameter gesture. While resynthesis is off the macros
    are dimmed and take no input; the switch always works. Without a processor nothing is
    drawn and nothing reacts. Message thread only. */
class ResynthBox : public juce::Component
{
public:
    static constexpr int switchCode = 30;

    ResynthBox();
    ~ResynthBox() override;

    ZembritProcessor* processor = nullptr;
    /** 1 = resynthesis off, 0 = on; eased by the editor every frame. */
    float offAmount = 1.0f;
    const juce::Rectangle<float> buttonRect { 12.0f, 8.0f, 140.0f, 16.0f };

    /** 30 for the switch, 0..3 for a macro (only while resynthesis is on), else -1. */
    int controlAt (juce::Point<float> p) const;
    /** The control under the mouse (a controlAt code, -1 none) and whether one is dragged: the
        editor's help card for the switch shows only while it is hovered and nothing is dragged. */
    int hoveredControl() const noexcept { return hovered; }
    bool isDragging() const noexcept { return dragged >= 0; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** One macro: its parameter, title, range, default, drag direction and travel. */
    struct Macro
    {
        const char* baseId;
        const char* title;
        float lo, hi, defaultValue;
        bool horizontal;
        float unitsPerRange;
    };
    static const Macro& macro (int j);
    /** The macro's value as its cell shows it: "50/50", "+25%", "100%", "-3 ST". */
    static juce::String valueText (int j, float value);
    /** Macro j's cell in the panel. */
    static juce::Rectangle<float> cell (int j);

private:
    int hovered = -1;
    int dragged = -1;
    float dragStartY = 0.0f, dragStartX = 0.0f;
    float dragStartValue = 0.0f;
    juce::RangedAudioParameter* heldParameter = nullptr;

    juce::String paramId (const char* base) const;
    bool resynthOn() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResynthBox)
};

/** The density picture's 47 dots, in mirror groups, in the order they appear as the density
    rises: the centre first, then each time the group farthest from those already shown. */
const std::vector<std::vector<juce::Point<float>>>& resynthDotLayout();

/** 10^(db / 20) above the floor, else 0. */
float dbToGainAboveFloor (float db, float floor);
