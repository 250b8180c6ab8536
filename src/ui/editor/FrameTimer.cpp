/*
 * Ties a frame timer to its component's window: the constructor and both listener callbacks run
 * follow(), which starts, re-rates or stops the timer, and each tick checks the window again
 * before it counts and passes on the frame.
 */
#include "ui/editor/FrameTimer.h"

FrameTimer::FrameTimer (juce::Component& c, std::function<void()> callback)
    : owner (c), onFrame (std::move (callback))
{
    owner.addComponentListener (this);
    follow();
}

FrameTimer::~FrameTimer()
{
    stopTimer();
    owner.removeComponentListener (this);
}

int FrameTimer::refreshRateFor (const juce::Component& c)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (displays.displays.isEmpty())
        return 100;
    const auto* display = c.getPeer() != nullptr ? displays.getDisplayForRect (c.getScreenBounds())
                                                 : displays.getPrimaryDisplay();
    if (display == nullptr || ! display->verticalFrequencyHz.has_value())
        return 100;
    const int hz = juce::roundToInt (*display->verticalFrequencyHz);
    return hz > 0 ? juce::jlimit (24, 240, hz) : 100;
}

void FrameTimer::follow()
{
    if (owner.getPeer() != nullptr)
    {
        const int hz = refreshRateFor (owner);
        // Restarting only when the interval changes keeps repeated hierarchy or visibility
        // callbacks from pushing the next tick back. The comparison uses the whole milliseconds
        // startTimerHz works in: 60 Hz becomes 16.
        if (! isTimerRunning() || getTimerInterval() != juce::jmax (1, 1000 / hz))
            startTimerHz (hz);
    }
    else
    {
        stopTimer();
    }
}

void FrameTimer::componentParentHierarchyChanged (juce::Component&) { follow(); }
void FrameTimer::componentVisibilityChanged (juce::Component&) { follow(); }

void FrameTimer::timerCallback()
{
    // A host may take the window away between two frames without telling its children.
    if (owner.getPeer() == nullptr)
    {
        stopTimer();
        return;
    }
    ++frames;
    if (onFrame)
        onFrame();
}
