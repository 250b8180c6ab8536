#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zbgui
{
/** Counts what the host would see of one parameter: gesture begins and ends, and value changes. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter* p) : parameter (p)
    {
        if (parameter != nullptr)
            parameter->addListener (this);
    }
    ~GestureCounter() override
    {
        if (parameter != nullptr)
            parameter->removeListener (this);
    }
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter* parameter;
    int begins = 0, ends = 0, changes = 0;
};
} // namespace zbgui
