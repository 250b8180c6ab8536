#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The strip under the step grid with five icon zones that act on the shown track's pattern as a
    whole: clear (a second click confirms), fill, random velocities (a vertical drag sets how
    much), velocity shape (a drag sets level and ramp) and pan (a click switches the grid's pan
    editing, a vertical drag spreads random pans). It never reads the processor: every action
    leaves through a callback. Zone positions are absolute x positions in the 600-unit-wide bar. */
class MidiActionBar : public juce::Component
{
public:
    MidiActionBar();

    std::function<void()> onClearTrack;
    std::function<void()> onFillToggle;
    std::function<void()> onVelocityRandomStart;
    std::function<void (float amount)> onVelocityRandom;
    std::function<void()> onVelocityShapeStart;
    std::function<void (float level, float ramp)> onVelocityShape;
    std::function<void()> onPanRandomStart;
    std::function<void (float amount)> onPanSpread;
    std::function<void (bool on)> onPanModeToggle;
    std::function<void()> onDismiss;
    std::function<void()> onChromaticToggle; // kept here for the editor; the bar never fires it

    float velocityRandomAmount = 0.1f;
    bool fillOn = false;
    bool clearArmed = false;
    bool velocityRandomDrag = false;
    float velocityPressY = 0.0f;
    float amountAtPress = 0.5f;
    bool shapeDrag = false;
    float shapePressY = 0.0f, shapePressX = 0.0f;
    float shapeLevel = 0.0f;
    float shapeRamp = 0.0f;
    bool panToggle = false;
    bool panPress = false;
    bool panDragged = false;
    float panPressY = 0.0f;
    float panAmount = 0.0f;
    int pressedZone = -1;
    bool pressMoved = false;
    int hoveredZone = -1;
    int labelZone = -1;
    float zoneGlow[5] {};
    float labelAlpha = 0.0f;

    enum Zone { clearZone = 0, fillZone, velocityRandomZone, velocityShapeZone, panZone };

    void setFillOn (bool on);
    void releasePanToggle();
    bool tick (float dt);

    static float zoneCentre (int zone);
    static juce::Rectangle<float> zoneBounds (int zone);
    /** The zone under a point, -1 for none; the bar hands it the event's integer position. */
    static int zoneAt (juce::Point<float> p);
    static juce::Colour iconColour (float glow, bool active, juce::Colour activeColour);
    static juce::Path roundedTrianglePath (juce::Rectangle<float> r);

    /** The text shown above the zones now (empty for none), and where it stands. */
    juce::String currentText() const;
    static juce::Rectangle<float> textBounds (const juce::String& text, int zone);
    static juce::String zoneLabel (int zone, bool panOn);
    static const juce::String& clearQuestion();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void hoverAt (const juce::MouseEvent&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiActionBar)
};
