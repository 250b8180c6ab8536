/*
 * Picks a sound engine by a recipe's kind and version, runs it into a left and right pair of
 * double buffers, and closes the result into a float buffer. FM and modal sounds can also take
 * this path in two steps: renderDryRecipe keeps the raw engine output and finishDryRecipe closes a
 * copy of it. Both routes share finishFmRender and closeModal, which keeps their closing stages
 * the same. Kick and classic drums have no such split, so finishDryRecipe renders them from the
 * start.
 */
#include "sound/RecipeRenderer.h"

#include "sound/DrumEngines.h"
#include "sound/EngineBlocks.h"
#include "sound/KickEngine.h"
#include "sound/RecipeText.h"

bool modalLoudnessTarget (int kind, double& targetDb)
{
    switch (kind)
    {
        case SoundKind::clap:      targetDb = -18.0; return true;
        case SoundKind::closedHat: targetDb = -16.0; return true;
        case SoundKind::openHat:   targetDb = -11.0; return true;
        default:                   return false;
    }
}

juce::AudioBuffer<float> finishFmRender (const SoundRecipe& recipe, std::vector<double>& left,
                                         std::vector<double>& right, double sampleRate)
{
    addFloorLayer (left, right, FloorValues::fromRecipe (recipe), sampleRate, recipeValue (recipe, "seed"));
    auto out = finishRender (left, right, sampleRate);
    // FM sounds sit 8 dB under the drums; they are never loudness-normalised.
    const double gain = std::pow (10.0, -0.4);
    // The gain is 10^(-8/20), about 0.398, so a peak of 0.891 (-1 dB) comes out near 0.355 (-9
    // dB). It has to follow finishRender, which sets the peak level.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        auto* x = out.getWritePointer (ch);
        for (int i = 0; i < out.getNumSamples(); ++i)
            x[i] = (float) ((double) x[i] * gain);
    }
    return out;
}

namespace
{
// Must agree with the engine choice in renderRecipe, where kind is tested before version: a
// version 2 clap is modal, a version 1 clap is classic, and a kick is neither at any version.
bool isModalPath (const SoundRecipe& recipe)
{
    return recipe.kind != SoundKind::fm && recipe.kind != SoundKind::kick && recipe.version > 1;
}

juce::AudioBuffer<float> closeModal (const SoundRecipe& recipe, std::vector<double>& left,
                                     std::vector<double>& right, double sampleRate)
{
    auto out = closeModalDrum (recipe, left, right, sampleRate);
    double target = 0.0;
    if (recipeValue (recipe, "loudNorm") >= 0.5f && modalLoudnessTarget (recipe.kind, target))
        normaliseLoudness (out, target, sampleRate);
    return out;
}
} // namespace

juce::AudioBuffer<float> renderRecipe (const SoundRecipe& recipe, double sampleRate)
{
    RenderScratch scratch;
    return renderRecipe (recipe, sampleRate, scratch);
}

juce::AudioBuffer<float> renderRecipe (const SoundRecipe& recipe, double sampleRate, RenderScratch& scratch)
{
    // Written as a negated comparison so that a NaN rate is refused too; `sampleRate <= 0.0` would
    // let it through.
    if (! recipe.isValid() || ! (sampleRate > 0.0))
        return {};

    auto& left = scratch.left;
    auto& right = scratch.right;
    switch (recipe.kind)
    {
        case SoundKind::fm:
            renderFmRecipe (recipe, sampleRate, left, right);
            return finishFmRender (recipe, left, right, sampleRate);

        case SoundKind::kick:
            renderKickDrum (recipe, sampleRate, left, right);
            return finishRender (left, right, sampleRate);

        default:
            break;
    }

    if (recipe.version <= 1)
        return renderClassicDrum (recipe, sampleRate);

    if (! renderModalDrumDry (recipe, sampleRate, left, right))
        return {};
    return closeModal (recipe, left, right, sampleRate);
}

DryRecipeRender renderDryRecipe (const SoundRecipe& recipe, double sampleRate)
{
    DryRecipeRender dry;
    renderDryRecipe (recipe, sampleRate, dry);
    return dry;
}

void renderDryRecipe (const SoundRecipe& recipe, double sampleRate, DryRecipeRender& dry)
{
    // Everything is reset before the early return, so a reused `dry` can't carry the last recipe's
    // audio or split flag into finishDryRecipe.
    dry.recipe = recipe;
    dry.split = false;
    dry.left.clear();
    dry.right.clear();
    if (! recipe.isValid() || ! (sampleRate > 0.0))
        return;

    if (recipe.kind == SoundKind::fm)
    {
        renderFmRecipe (recipe, sampleRate, dry.left, dry.right);
        dry.split = true;
    }
    else if (isModalPath (recipe))
    {
        dry.split = renderModalDrumDry (recipe, sampleRate, dry.left, dry.right);
    }
}

juce::AudioBuffer<float> finishDryRecipe (const DryRecipeRender& dry, const SoundRecipe& recipe, double sampleRate)
{
    RenderScratch scratch;
    return finishDryRecipe (dry, recipe, sampleRate, scratch);
}

juce::AudioBuffer<float> finishDryRecipe (const DryRecipeRender& dry, const SoundRecipe& recipe, double sampleRate,
                                          RenderScratch& scratch)
{
    // Also reached when the modal engine returned false or the recipe was refused.
    if (! dry.split)
        return renderRecipe (recipe, sampleRate, scratch);

    auto& left = scratch.left;
    auto& right = scratch.right;
    // Closing works on a copy, which leaves the dry render unchanged for the next floor layer.
    left.assign (dry.left.begin(), dry.left.end());
    right.assign (dry.right.begin(), dry.right.end());
    if (recipe.kind == SoundKind::fm)
        return finishFmRender (recipe, left, right, sampleRate);
    return closeModal (recipe, left, right, sampleRate);
}

juce::AudioBuffer<float> renderRecipeText (const juce::String& text, double stretch, double semitones)
{
    SoundRecipe recipe;
    if (! parseRecipeText (text, recipe))
        return {};

    // Stretch and pitch change the recipe before synthesis, not the rendered audio.
    return renderRecipe (transformRecipe (std::move (recipe), stretch, semitones), recipeRenderRate);
}
