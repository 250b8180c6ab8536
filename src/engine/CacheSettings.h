#pragma once

// The effect records as the units' settings blocks: the live block callback and the offline
// loop render fill their units the same way.

#include "core/EffectCache.h"
#include "engine/DelayUnit.h"
#include "engine/EqUnit.h"
#include "engine/ReverbUnit.h"

inline EqSettings eqSettingsOf (const EqCache& block) noexcept
{
    EqSettings s;
    s.changeCounter = block.changeCounter.get();
    s.hpHz = block.hpHz;
    s.lpHz = block.lpHz;
    s.bandCount = block.bandCount;
    for (int i = 0; i < EqCache::numBells; ++i)
    {
        s.freq[i] = block.freq[i];
        s.gain[i] = block.gain[i];
        s.width[i] = block.width[i];
    }
    return s;
}

inline DelaySettings delaySettingsOf (const DelayCache& block) noexcept
{
    DelaySettings s;
    s.sync = block.sync;
    s.divisionFactor = block.divisionFactor;
    s.timeMs = block.timeMs;
    s.feedback = block.feedback;
    s.hpHz = block.hpHz;
    s.lpHz = block.lpHz;
    return s;
}

inline ReverbSettings reverbSettingsOf (const ReverbCache& block) noexcept
{
    ReverbSettings s;
    s.preDelayMs = block.preDelayMs;
    s.size = block.size;
    s.hpHz = block.hpHz;
    s.lpHz = block.lpHz;
    return s;
}
