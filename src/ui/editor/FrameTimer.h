#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editor's per-frame callback on Linux: a timer at the display's refresh rate (100 Hz when
    the display gives none) that runs only while its component sits in a window. It starts when
    the component reaches a peer and stops when it leaves one, so a window that was never put on
    screen (headless tests, a host that has not shown the editor yet) never gets a frame; tests
    call the frame step themselves. Message thread. */
class FrameTimer : private juce::Timer,
                   private juce::ComponentListener
{
public:
    FrameTimer (juce::Component& owner, std::function<void()> onFrame);
    ~FrameTimer() override;

    bool isRunning() const { return isTimerRunning(); }
    int intervalMs() const { return getTimerInterval(); }
    /** Frames delivered so far. */
    int framesDelivered() const { return frames; }

    /** The refresh rate of the display the component is on, 100 Hz when unknown. */
    static int refreshRateFor (const juce::Component&);

private:
    void timerCallback() override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void follow();

    juce::Component& owner;
    std::function<void()> onFrame;
    int frames = 0;

    JUCE_DECLARE_NON_COPYABLE (FrameTimer)
};
