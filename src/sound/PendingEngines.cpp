// Placeholders for the classic, modal and FM engines, which are not built yet. Each gives
// nothing, so renderRecipe hands back the empty buffer of a recipe it cannot render.
// Delete each function here when its engine's own source file defines it.
#include "sound/DrumEngines.h"

juce::AudioBuffer<float> renderClassicDrum (const SoundRecipe&, double)
{
    return {}; // waiting for the classic drum engine
}

juce::AudioBuffer<float> renderModalDrum (const SoundRecipe&, double)
{
    return {}; // waiting for the modal drum engine
}
