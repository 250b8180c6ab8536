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
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        auto* x = out.getWritePointer (ch);
        for (int i = 0; i < out.getNumSamples(); ++i)
            x[i] = (float) ((double) x[i] * gain);
    }
    return out;
}

juce::AudioBuffer<float> renderRecipe (const SoundRecipe& recipe, double sampleRate)
{
    if (! recipe.isValid() || ! (sampleRate > 0.0))
        return {};

    switch (recipe.kind)
    {
        case SoundKind::fm:
        {
            std::vector<double> left, right;
            renderFmRecipe (recipe, sampleRate, left, right);
            return finishFmRender (recipe, left, right, sampleRate);
        }

        case SoundKind::kick:
        {
            std::vector<double> left, right;
            renderKickDrum (recipe, sampleRate, left, right);
            return finishRender (left, right, sampleRate);
        }

        default:
            break;
    }

    if (recipe.version <= 1)
        return renderClassicDrum (recipe, sampleRate);

    auto out = renderModalDrum (recipe, sampleRate);
    double target = 0.0;
    if (recipeValue (recipe, "loudNorm") >= 0.5f && modalLoudnessTarget (recipe.kind, target))
        normaliseLoudness (out, target, sampleRate);
    return out;
}

juce::AudioBuffer<float> renderRecipeText (const juce::String& text, double stretch, double semitones)
{
    SoundRecipe recipe;
    if (! parseRecipeText (text, recipe))
        return {};

    return renderRecipe (transformRecipe (std::move (recipe), stretch, semitones), recipeRenderRate);
}
