#pragma once

#include "core/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <array>

namespace zembrit
{
/** The eight keys of a per-slot state property: the base word with the slot index appended
    ("pan3"). Built once, so that saving and loading look no names up in the string pool. */
class SlotKeys
{
public:
    explicit SlotKeys (const juce::String& base)
    {
        for (int s = 0; s < numSlots; ++s)
            ids[(size_t) s] = juce::Identifier (base + juce::String (s));
    }

    const juce::Identifier& operator[] (int slot) const noexcept { return ids[(size_t) slot]; }

private:
    std::array<juce::Identifier, numSlots> ids;
};
} // namespace zembrit
