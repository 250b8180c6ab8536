#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZembritProcessor;

/** The column of three squares at the left of the sample page that switch the selected track's
    playback modes: gate or one-shot, slice or loop, chromatic playing. Each shows the current mode
    and, while hovered, the mode a click would switch to. It holds no copy of the modes: every paint
    reads the parameters and asks the callbacks. */
class ModeSquares : public juce::Component
{
public:
    ModeSquares();

    ZembritProcessor* processor = nullptr;
    std::function<void()> onChange;
    std::function<void()> onChromaticToggle;
    std::function<bool()> isChromatic;
    std::function<void (bool turnOn)> onSliceToggle;
    std::function<bool()> isFmSound;
    float glow[3] {};
    int hoveredSquare = -1;
    int pressedSquare = -1;

    /** The square under a point, from its y alone; -1 below the three squares. */
    static int squareAt (float y);
    static juce::Rectangle<float> squareBounds (int square);

    /** The selected track's parameter (base id + slot digit) is above 0.5; false when missing. */
    bool isSlotFlagOn (const juce::String& baseId) const;
    /** Flips a parameter between 0 and 1 as one host gesture; nothing for an unknown id. */
    void toggleSlotFlag (const juce::String& fullId);
    /** The word square 0, 1 or 2 shows now. */
    juce::String wordFor (int square) const;
    int track() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void drawSquare (juce::Graphics& g, int square, juce::Rectangle<float> area, float squareGlow) const;

private:
    bool fmSound() const { return isFmSound && isFmSound(); }
    bool chromaticLit() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModeSquares)
};
