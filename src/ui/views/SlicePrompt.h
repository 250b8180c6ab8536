#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The question card laid over the sample view before a destructive slice or sample change:
    entering slice mode (through a short "CALCULATING" card), leaving it, and replacing the
    sample by dropped files. Return takes the first answer, Escape cancels; the callbacks run
    after the card is closed, so a callback may open it again. */
class SlicePrompt : public juce::Component, public juce::Timer
{
public:
    SlicePrompt();
    ~SlicePrompt() override;

    std::function<void (int slot)> onSliceConfirm;
    std::function<void (int slot)> onSliceLeave;
    std::function<void (int slot)> onFilesConfirm;
    juce::String detail;
    bool showBarsHint = false;
    int slot = -1;
    int kind = 0;          // 0 closed, 1 generate slices, 2 calculating, 3 leave slice mode, 4 replace sample
    int hoveredAnswer = -1;
    double elapsed = 0.0;

    static constexpr int timerIntervalMs = 33;

    void show (int newKind, int newSlot);
    void dismiss();

    juce::String titleText() const;
    juce::String secondLine() const;
    juce::String answerText (int answer) const;
    bool hasHint() const { return kind == 1 || (kind == 4 && showBarsHint); }

    juce::Rectangle<float> cardBounds() const;
    juce::Rectangle<float> answerBounds (int answer) const;
    int answerAt (juce::Point<float> p) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

private:
    void startCalculating();
    void confirmFirstAnswer();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicePrompt)
};
