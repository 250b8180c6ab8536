#pragma once

#include "sound/SoundRecipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The engines that renderRecipe dispatches to besides the kick. Each is a pure function of
// its arguments and allocates its own work memory.

/** Version-1 snare, clap, closed and open hat: a finished buffer, returned unchanged by
    renderRecipe; empty for other kinds or a value count that is not the kind's version-1
    table's. */
juce::AudioBuffer<float> renderClassicDrum (const SoundRecipe& recipe, double sampleRate);

/** Version-2 and later snare, clap and hats (the 73-row modal table): a finished buffer,
    which renderRecipe may then bring to its kind's loudness; empty for a value count that
    is not the modal table's. */
juce::AudioBuffer<float> renderModalDrum (const SoundRecipe& recipe, double sampleRate);

/** renderModalDrum in its two stages: the engine's own output (false and empty for what
    renderModalDrum refuses), then the floor layer, grit and finishing. The engine reads no
    floor row but the two that say whether there is a layer ("floor", "crackle"): one engine
    output can be closed with several floor layers, or none, when the recipe it was rendered
    from has a layer whenever one of them does.
    The engine stops once what is left of its 2.5 s can no longer reach the finished sound
    (the rest stays 0); `mayStopEarly` false computes every sample, for comparison. */
bool renderModalDrumDry (const SoundRecipe& recipe, double sampleRate, std::vector<double>& left,
                         std::vector<double>& right, bool mayStopEarly = true);
juce::AudioBuffer<float> closeModalDrum (const SoundRecipe& recipe, std::vector<double>& left,
                                         std::vector<double>& right, double sampleRate);

/** The FM voice rendered offline into double vectors (right left empty when mono), before
    the floor layer and finishing that renderRecipe adds; both empty for a recipe that is
    not a valid FM recipe. */
void renderFmRecipe (const SoundRecipe& recipe, double sampleRate,
                     std::vector<double>& left, std::vector<double>& right);

//==============================================================================
/** The noise bursts of a clap (classic or modal) and of the modal drums: onset times in
    seconds for the left channel and the right channel, and each burst's level. */
struct DrumBursts
{
    int count = 0;
    std::array<double, 6> times {}, rightTimes {}, levels {};
};

/** A classic clap's 2 to 6 bursts; every level is 1. Drawn from the recipe's seed. */
DrumBursts classicClapBursts (const SoundRecipe& recipe);

/** A modal recipe's 1 to 6 bursts, rising by burstRise dB towards the last (level 1),
    each but the last varied by burstVar. Drawn from the recipe's seed. */
DrumBursts modalBursts (const SoundRecipe& recipe);

/** Lengths in samples of the modal room's four delay lines. */
std::array<int, 4> modalRoomLineLengths (double roomSize, double sampleRate);
