#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The small caption under a hovered slot tab that lists the tab gestures not used yet. It is a
    sibling of the tabs in their parent; the tabs place it, give it its text and fade it. It never
    takes a click, so the row and whatever lies below keep working under it. */
class TabHint : public juce::Component
{
public:
    TabHint();

    juce::String text;
    float fade = 0.0f;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TabHint)
};
