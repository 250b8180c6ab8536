#pragma once

#include "core/ZembritProcessor.h"

/** Fills the FM fields of a slot's sample buffer from recipe text, before the buffer is
    published: the realtime settings of the recipe at the slot's stretch, the enabled flag
    as realtimeFm, and the gain that brings the live voice to the level at which
    renderRecipe delivers the sound (-9 dB peak). Text that is not an FM recipe of the
    FM table's row count leaves the buffer untouched. */
void fmSettingsFromRecipeText (ZembritProcessor::SampleBuffer& buffer, const juce::String& text, double stretch);
