#pragma once

#include "core/ZembritProcessor.h"

#include <cmath>

namespace zbtest
{
/** Makes a slot the selected one the way the editor does, through "instrumentType". */
inline void selectSlot (ZembritProcessor& p, int slot)
{
    auto* param = p.parameters.getParameter ("instrumentType");
    param->setValueNotifyingHost (param->convertTo0to1 ((float) slot));
}

/** Sets a parameter to a value in its own range, notifying the host. */
inline void setParameter (ZembritProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline bool isNoLock (float v) { return std::isnan (v); }
} // namespace zbtest
