#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The page on which a new drum sound is designed for a slot. It only draws and reports: every
    action goes to a callback, and the owner runs the designer, plays the preview, saves the recipe
    and closes the page, feeding the outcome back through the members it sets. Of its own state
    the page changes only the kind (its chips), the hovered zone and the preview's two timers. */
class SynthPage : public juce::Component, public juce::Timer
{
public:
    SynthPage();
    ~SynthPage() override;

    std::function<void (bool tweak)> onMake;
    std::function<void()> onPreview;
    std::function<void()> onSave;
    std::function<void()> onUse;
    std::function<void()> onCancel;
    std::function<void (int kind)> onKindChange;

    int pageSlot = -1;             // the slot worked on; -1 = closed, nothing drawn (owner)
    int kind = 0;                  // sound kind 0..5 (kick, snare, clap, closed hat, open hat, FM)
    bool showKindPicker = false;   // owner
    juce::String soundName;        // the sound made so far; empty = nothing made yet (owner)
    juce::String hoverZone;
    bool saved = false;            // owner
    bool busy = false;             // a design job runs (owner)
    float previewGlow = 0.0f;      // remaining lit time of PREVIEW SOUND, seconds
    float previewLength = 0.25f;   // the current sound's length, seconds (owner)
    float pressFlash = 0.0f;       // remaining unlit time right after a PREVIEW click

    struct Zone
    {
        juce::String name;
        juce::Rectangle<float> area;
        juce::String label;
    };

    std::vector<Zone> layoutZones() const;
    juce::String zoneAt (juce::Point<float> p) const;
    void setHoverZone (const juce::String& name);
    void drawZoneButton (juce::Graphics& g, const Zone& zone, juce::Colour colour, bool hot, bool enabled) const;

    bool hasSound() const { return soundName.isNotEmpty(); }

    /** Per-kind texts, the kind clamped to 0..5. */
    static juce::String chipWord (int kind);
    static juce::String descriptionWord (int kind);
    static juce::String libraryFolder (int kind);

    /** The status line's text for the current state. */
    juce::String statusText() const;
    /** Title and description share one row (y 14) when the page is wide enough. */
    bool titleOnOneLine() const;

    /** The width a zone label takes in the font; a leading play sign is drawn as a path and
        counts with its own advance. */
    static float labelWidth (const juce::Font& font, const juce::String& label);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    static constexpr int timerIntervalMs = 16;
    static constexpr float disabledAlpha = 71.0f / 255.0f;

private:
    void drawLabel (juce::Graphics& g, const juce::String& label, juce::Rectangle<float> area) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthPage)
};
