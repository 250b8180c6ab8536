#include "sound/FmSampleBuffer.h"

#include "sound/DrumEngines.h"
#include "sound/FmVoice.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"

void fmSettingsFromRecipeText (ZembritProcessor::SampleBuffer& buffer, const juce::String& text, double stretch)
{
    SoundRecipe recipe;
    if (! parseRecipeText (text, recipe) || recipe.kind != SoundKind::fm
        || recipe.values.size() != recipeParamTable (SoundKind::fm, 1).size())
        return;

    const auto transformed = transformRecipe (std::move (recipe), stretch, 0.0);
    buffer.fmSettings = fmSettingsFromRecipe (transformed);
    buffer.realtimeFm = buffer.fmSettings.enabled;

    // The raw voice's peak goes to -1 dB and then 8 dB down, as renderRecipe does; the
    // floor layer is not part of the live voice.
    std::vector<double> left, right;
    renderFmRecipe (transformed, recipeRenderRate, left, right);
    double peak = 0.0;
    for (auto x : left)
        peak = std::max (peak, std::abs (x));
    for (auto x : right)
        peak = std::max (peak, std::abs (x));

    const double g = peak > 1.0e-9 ? std::pow (10.0, -0.05) / peak : 1.0;
    buffer.fmGain = std::pow (10.0, -0.4) * g;
}
