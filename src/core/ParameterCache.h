#pragma once

#include "core/Relaxed.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** One row of the parameter cache: a host parameter bound to the field of an effect block
    that mirrors it. Exactly one of value and flag is set. */
struct ParameterCacheEntry
{
    juce::RangedAudioParameter* parameter = nullptr;   // null when the tree has no such id
    zembrit::Relaxed<float>* value = nullptr;          // a number field, or null for a bool row
    zembrit::Relaxed<bool>* flag = nullptr;            // the on/off field of a bool row
    bool isDivision = false;     // "dlyDiv": the field holds the division's length in beats
    zembrit::ChangeCounter* changeCounter = nullptr;   // the equaliser block's counter, or null

    /** The field's address, the key under which the row is found by field. */
    const void* field() const noexcept
    {
        return value != nullptr ? static_cast<const void*> (value) : static_cast<const void*> (flag);
    }
};
