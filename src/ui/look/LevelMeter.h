#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The nine-segment output level bar. The owner writes level (0..1, already clamped) and
    repaints when the number of lit segments changes; clicks pass through to what lies below. */
class LevelMeter : public juce::Component
{
public:
    LevelMeter();

    float level = 0.0f;

    /** Lit segments for a level: the count whose thresholds (i + 1) / 9 the level reaches. */
    static int litSegments (float level);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
