#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ZembritProcessor;
struct SlotSlices;

/** The line of small clickable words above the waveform: in slice mode the detection
    sensitivity, the loop length in bars with its tempo, groove tightness, gap filling, fade
    sharing, a long-loop note and a reset; in loop mode the loop switch, direction and crossfade;
    always the mono switch. Words are rebuilt from the processor on every paint and hit test, so
    the strip holds no copy of the settings. */
class InfoStrip : public juce::Component
{
public:
    InfoStrip();
    ~InfoStrip() override;

    ZembritProcessor* processor = nullptr;
    float seconds = 0.0f;   // played length of the track's sound (set by the editor)
    float opacity = 1.0f;
    std::function<void()> onDetect;
    std::function<void()> onSliceReset;
    std::function<void()> onChanged;
    std::function<void()> onRemap;
    juce::String hoveredWord;
    bool draggingSens = false, draggingXfade = false, draggingGroove = false;
    float dragStartY = 0.0f;
    float dragStartValue = 0.0f;
    juce::RangedAudioParameter* heldParameter = nullptr;

    struct Word
    {
        juce::String id, text;
        bool lit = false;
        float x = 0.0f, width = 0.0f;
    };

    std::vector<Word> layoutWords() const;
    void addWord (std::vector<Word>& list, const juce::String& id, const juce::String& text, bool lit, float gap,
                  float& runningX) const;
    juce::String wordAt (float x) const;
    static float wordFontHeight (const juce::String& id);
    /** The loop length in bars the engine plays the track's slices over. */
    int loopBars() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    int track() const;
    SlotSlices& slices() const;
    bool flag (const juce::String& baseId) const;
    void setParameter (const juce::String& baseId, float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoStrip)
};
