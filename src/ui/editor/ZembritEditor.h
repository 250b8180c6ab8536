#pragma once

#include "ui/look/BrastovelLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class ZembritProcessor;

/** The instrument's editor window, laid out on a 600 x 520 design grid. */
class ZembritEditor : public juce::AudioProcessorEditor
{
public:
    explicit ZembritEditor (ZembritProcessor&);
    ~ZembritEditor() override;

    void paint (juce::Graphics&) override;

private:
    ZembritProcessor& processor;
    // Declared before every child, so that it outlives them all.
    BrastovelLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZembritEditor)
};
