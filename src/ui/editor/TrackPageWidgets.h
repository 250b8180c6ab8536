#pragma once

#include "ui/editor/EditorWidgets.h"

// The editor's nested widgets of the track page and the effects page's header: the LEVEL knob's
// detent, the phase switch, the AMP / PITCH switch, the effect name tabs, the synthesize icon,
// the tip cards, the header strip with its arrows, the knob listeners that open an effect's tab
// and the audition pad. The rules of EditorWidgets.h hold here too.

/** The LEVEL knob: values within 1 dB of 0 land on 0, so the unity level is easy to find. */
class ZembritEditorWidgets::DetentSlider : public juce::Slider
{
public:
    DetentSlider() = default;
    ~DetentSlider() override = default;

    double snapValue (double attemptedValue, juce::Slider::DragMode) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DetentSlider)
};

/** The phase switch: a struck-through circle, teal while the phase is inverted, with its
    "0°" / "180°" caption showing as the hover rises. */
class ZembritEditorWidgets::PhaseButton : public juce::ToggleButton
{
public:
    PhaseButton() = default;
    ~PhaseButton() override = default;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhaseButton)
};

/** The two words "AMP" and "PITCH" over the sample view that switch each envelope on or off and
    choose the one the view shows. A click on a half that is off turns it on and shows it; on
    the shown half it turns it off and shows none; on the other half it only shows it. The pill
    behind the words is the editor's own painting. */
class ZembritEditorWidgets::EnvToggle : public juce::Component
{
public:
    EnvToggle() = default;
    ~EnvToggle() override = default;

    int selected = -1; // the shown half, 0 AMP, 1 PITCH, -1 none
    int hovered = -1;
    bool on[2] { true, true };
    std::function<void (int half)> onViewChange;
    std::function<void (int half, bool on)> onToggle;

    /** The half under x: the right one from the integer half of the width on. */
    int halfAt (float x) const { return x >= (float) (getWidth() / 2) ? 1 : 0; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvToggle)
};

/** One of the four effect names above the effects drawer, which are also its tabs. The four
    draw one shared outline of 175 units, each its own 44-unit slice of it (`segment` is its place
    from the left). While its knob's caption shows a value (the knob is dragged) the button shows
    that value instead of its name. */
class ZembritEditorWidgets::FxNameButton : public juce::Component
{
public:
    FxNameButton() = default;
    ~FxNameButton() override = default;

    bool selected = false;
    int segment = 0;
    juce::Label* source = nullptr; // the knob's hidden caption
    juce::String name;
    std::function<void()> onClick;
    /** Whether the mouse is over the button; empty: isMouseOver (true). A test seam, as the
        mouse is never over anything without a window. */
    std::function<bool (const juce::Component&)> isHovered;

    /** The source's text when there is a source, else the name. */
    juce::String shownText() const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxNameButton)
};

/** The synthesize icon: a circle holding one period of a sine, lit while the page is open. */
class ZembritEditorWidgets::WordButton : public juce::Component
{
public:
    WordButton() = default;
    ~WordButton() override = default;

    std::function<void()> onClick;
    bool active = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WordButton)
};

/** A help card of a few lines that rises into place as it fades in. Clicks pass through it. */
class ZembritEditorWidgets::TipCard : public juce::Component
{
public:
    TipCard();
    ~TipCard() override = default;

    juce::StringArray lines;
    float fade = 0.0f;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TipCard)
};

/** The effects page's title strip ("TRACK 2 · SNARE"). */
class ZembritEditorWidgets::FxHeader : public juce::Component
{
public:
    FxHeader() = default;
    ~FxHeader() override = default;

    juce::String title;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxHeader)
};

/** A chevron beside the effects title that steps to the previous or next track. */
class ZembritEditorWidgets::FxArrow : public juce::Component
{
public:
    FxArrow() = default;
    ~FxArrow() override = default;

    bool pointsLeft = true;
    bool hover = false;
    std::function<void()> onClick;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxArrow)
};

/** Listens to an effect knob (or the EQ switch) and reports its press, so that touching an effect
    always opens its tab. */
class ZembritEditorWidgets::PressOpens : public juce::MouseListener
{
public:
    PressOpens() = default;
    ~PressOpens() override = default;

    std::function<void()> onPress;

    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PressOpens)
};

/** The audition pad: plays the selected track while held, its lamp glowing and fading after.
    A release can be lost (the button let go outside the window), so the pad's timer also lets go
    once no mouse button is down. Only the pad and its caption strip take clicks. */
class ZembritEditorWidgets::TriggerPad : public juce::Component,
                                         public juce::Timer
{
public:
    TriggerPad();
    ~TriggerPad() override;

    std::function<void()> onPress;
    std::function<void()> onRelease;
    float glow = 0.0f;
    bool pressed = false;

    static constexpr int tickMs = 16;

    /** Lets go of the pad when it is held; nothing otherwise. */
    void release();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    /** One 16 ms step of the pad: the lost-release check, then the glow's decay. */
    void timerCallback() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerPad)
};
