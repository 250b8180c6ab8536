#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The modal card over the whole editor that appears when a file longer than 30 seconds comes
    in: the file's overview with a 30-second box the user drags to the part to keep, the times of
    that part, ADD and CANCEL. It reads no file: the owner hands in the overview once its job has
    read it, and receives the choice through the callbacks. Return accepts, Escape cancels. */
class CropOverlay : public juce::Component
{
public:
    CropOverlay();

    std::function<void (double startSeconds)> onStartChange;
    std::function<void (double startSeconds)> onAccept;
    std::function<void()> onCancel;

    juce::String fileLabel;
    juce::String trackName;
    std::vector<float> peakMin, peakMax;  // overview columns normalised to the peak; empty while read
    double durationSeconds = 0.0;
    double startSeconds = 0.0;
    bool boxDragging = false;
    float boxGrabOffset = 0.0f;
    int hoverButton = 0;                  // 0 none, 1 ADD, 2 CANCEL

    void close();
    bool isReading() const { return peakMin.empty() || peakMax.empty(); }

    float boxWidth() const;
    float boxX() const;
    double latestStart() const { return juce::jmax (0.0, durationSeconds - 30.0); }

    static juce::Rectangle<float> stripBounds() { return { 60.0f, 208.0f, 480.0f, 92.0f }; }
    static juce::Rectangle<float> addBounds() { return { 420.0f, 326.0f, 120.0f, 26.0f }; }
    static juce::Rectangle<float> cancelBounds() { return { 332.0f, 326.0f, 76.0f, 26.0f }; }
    /** True when the two times are drawn apart at the box edges, false when joined in one text. */
    bool timesDrawnApart() const { return boxWidth() >= 110.0f; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    int buttonAt (juce::Point<float> p) const;
    void dragTo (float x);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CropOverlay)
};

/** Two decimals below 10 s, one from 10 s up, then " s" (4.25 s, 31.5 s). */
juce::String formatCropSeconds (double seconds);
