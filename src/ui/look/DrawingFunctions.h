#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Free functions shared by the panels, views and the editor: easing, hover, recessed panels,
// popup cards, menu rows, captions, list texts and parameter gestures. No state; message thread.

/** One easing step of value toward target; false when the value already equals the target. */
bool smoothTowards (float& value, float target, float dt, float riseTime, float fallTime);

/** The usual easing constants. */
inline constexpr float hoverRiseTime = 0.07f;
inline constexpr float hoverFallTime = 0.15f;

/** The component's "hover" property as a number when present, else 1 or 0 by mouse-over
    (the component or one of its children). */
float hoverAmount (const juce::Component& c);

void makePanelPath (float cut, juce::Path& path, juce::Rectangle<float> rect);
juce::Path& makeNotchedPanelPath (juce::Path& path, float leftX, juce::Rectangle<float> rect,
                                  float bandBottom, float columnBottom, float inset);
void paintRecessedPanel (juce::Graphics& g, const juce::Path& fillPath, const juce::Path& rimPath,
                         juce::Rectangle<float> area, const juce::Path* sandPath);

void dimArea (juce::Graphics& g, juce::Rectangle<float> rect);
/** An on/off pill: on, filled in onColour with its knob (knobSize round) at the right end; off,
    a faint outline with an ink knob at the left end; brighter while hot. */
void drawPillSwitch (juce::Graphics& g, juce::Rectangle<float> pill, float knobSize, bool on, bool hot,
                     juce::Colour onColour);
void drawPopupCard (juce::Graphics& g, juce::Rectangle<float> rect);
void drawMenuRow (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& text,
                  float hover, bool ticked, bool enabled, float rightReserve);
void drawRowDivider (juce::Graphics& g, float x1, float x2, float y);
void drawCaption (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text,
                  juce::Justification justification);
void drawListText (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text,
                   float hover, juce::Justification justification);

// Parameter gestures. Ids are full ids (base id plus slot digit); values are real values.
// An id the tree does not hold is not an error: the gestures do nothing, readParameter gives 0.
void beginParameterGesture (juce::RangedAudioParameter*& heldParameter,
                            juce::AudioProcessorValueTreeState& tree, const juce::String& id);
void setGestureParameter (juce::RangedAudioParameter* heldParameter, float value);
/** Ends the held parameter's gesture, if any, and clears it: what a panel does on mouse up. */
void endParameterGesture (juce::RangedAudioParameter*& heldParameter);
void setParameterWithGesture (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value);
float readParameter (const juce::AudioProcessorValueTreeState& tree, const juce::String& id);
