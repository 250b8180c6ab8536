#pragma once

#include "sound/SoundRecipe.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Turns a recipe into finished audio at the given rate: one or two channels, peak at
    -1 dB (FM 8 dB lower), quiet tail trimmed. The same recipe at the same rate always gives
    the same samples. An invalid recipe, or one that renders silence, gives an empty buffer
    (0 channels, 0 samples). Safe to call from several threads at once. */
juce::AudioBuffer<float> renderRecipe (const SoundRecipe& recipe, double sampleRate);

/** Work memory for a run of renders on one thread (the designer's candidates): each render
    reuses it, so that the run allocates its long buffers once instead of once a render. */
struct RenderScratch
{
    std::vector<double> left, right;
};

/** renderRecipe with the engine's buffers taken from `scratch`: the same samples. */
juce::AudioBuffer<float> renderRecipe (const SoundRecipe& recipe, double sampleRate, RenderScratch& scratch);

/** A recipe's engine output before its floor layer and finishing, for callers that render
    one sound with several floor layers (the designer's length probe). */
struct DryRecipeRender
{
    SoundRecipe recipe;
    std::vector<double> left, right;
    bool split = false; // false: the engine has no separate stages, finishing renders anew
};

/** The first stage of renderRecipe. */
DryRecipeRender renderDryRecipe (const SoundRecipe& recipe, double sampleRate);

/** The first stage of renderRecipe into `dry`, whose buffers are reused. */
void renderDryRecipe (const SoundRecipe& recipe, double sampleRate, DryRecipeRender& dry);

/** The rest of renderRecipe for `recipe`, which must differ from the dry render's recipe in
    the floor rows alone ("floor", "floorTone", "floorLen", "crackle", "crackleLvl", "width",
    "crackleDecay"), and may have a floor layer only when that one has one too: the same
    samples as renderRecipe (recipe, sampleRate). A dry render without a layer computes its
    engine only as far as the finished sound without a layer reaches; a layer that ends
    before the dry sound falls to -50 dB of its peak (as the designer caps it) lies wholly
    inside that reach, and closing it over such a render gives the samples of renderRecipe
    within float rounding. */
juce::AudioBuffer<float> finishDryRecipe (const DryRecipeRender& dry, const SoundRecipe& recipe, double sampleRate);

/** finishDryRecipe with its working copy of the engine output in `scratch`. */
juce::AudioBuffer<float> finishDryRecipe (const DryRecipeRender& dry, const SoundRecipe& recipe, double sampleRate,
                                          RenderScratch& scratch);

/** Parses recipe text, applies a slot's stretch and pitch, and renders at 48,000 Hz; an
    empty buffer when the text is not a recipe. */
juce::AudioBuffer<float> renderRecipeText (const juce::String& text, double stretch, double semitones);

/** The FM path's closing stages for an engine's raw output: the recipe's floor layer,
    finishing, then 8 dB down. */
juce::AudioBuffer<float> finishFmRender (const SoundRecipe& recipe, std::vector<double>& left,
                                         std::vector<double>& right, double sampleRate);

/** Loudness target in dB of a modal drum kind when its recipe asks for normalisation
    (clap -18, closed hat -16, open hat -11); false for a kind that has none (the snare). */
bool modalLoudnessTarget (int kind, double& targetDb);

/** The render rate of recipe sounds loaded into slots. */
constexpr double recipeRenderRate = 48000.0;
