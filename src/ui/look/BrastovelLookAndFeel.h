#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The look and feel the editor installs on its whole window: colour ids, knobs, text buttons
    (style chosen by component ID), labels and the corner resizer. Knob looks come from component
    properties ("word", "hover", "lockLit", "lockBreath", "bipolar", "fromEnd", "light", "lockLo",
    "lockHi", "lockNow", "glyph"). No state of its own. */
class BrastovelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BrastovelLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float startAngle, float endAngle, juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool, bool) override;
};

// Knob drawing shared with the editor's own widgets. Angles: 0 at twelve o'clock, clockwise.
void drawKnob (juce::Graphics& g, float x, float y, float width, float height, float sliderPos,
               float startAngle, float endAngle, float bipolar, float hover, juce::Colour valueColour,
               bool fromEnd, float lockLit, bool light, float lockBreath);
void drawKnobCap (juce::Graphics& g, float cx, float cy, float radius, float hover, bool light);
/** lo, hi and now are positions 0..1 on the fixed 216..504 degree range. */
void drawLockRangeArc (juce::Graphics& g, float cx, float cy, float radius, float lo, float hi, float now);
/** A word slider's value text, placed after the width of "STRETCH" so it stands still. */
void drawWordValueText (juce::Graphics& g, float height, const juce::String& text, float alpha);
/** What a held button shows, drawn with the held state as a bool (the editor's momentary
    buttons and tests call it without a mouse). */
void drawTextButtonState (juce::Graphics& g, juce::TextButton& button, bool toggleOn);
