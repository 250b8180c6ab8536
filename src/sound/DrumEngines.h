#pragma once

#include "sound/SoundRecipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// The engines that renderRecipe dispatches to besides the kick. Each is a pure function of
// its arguments and allocates its own work memory.

/** Version-1 snare, clap, closed and open hat: a finished buffer, returned unchanged by
    renderRecipe; empty for other kinds. */
juce::AudioBuffer<float> renderClassicDrum (const SoundRecipe& recipe, double sampleRate);

/** Version-2 and later snare, clap and hats (the 73-row modal table): a finished buffer,
    which renderRecipe may then bring to its kind's loudness. */
juce::AudioBuffer<float> renderModalDrum (const SoundRecipe& recipe, double sampleRate);

/** The FM voice rendered offline into double vectors (right left empty when mono), before
    the floor layer and finishing that renderRecipe adds. */
void renderFmRecipe (const SoundRecipe& recipe, double sampleRate,
                     std::vector<double>& left, std::vector<double>& right);
