#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The 464 host parameters in host order (56 per slot for eight slots, 16 global). */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

namespace zembrit
{
constexpr int numSlots = 8;
constexpr int numSteps = 32;
constexpr int numHostParameters = 464;

/** A per-slot parameter id: the base id with the slot index appended ("pitch3"). */
juce::String slotParamId (const char* baseId, int slot);
} // namespace zembrit
