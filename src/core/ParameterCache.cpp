// The parameter cache: binds the effect parameters to the fields of the effect blocks, writes
// the fields from parameter changes and sends edited fields back to the host.
#include "core/ParameterTexts.h"
#include "core/ZembritProcessor.h"

#include <cmath>

namespace
{
/** Two normalised values that differ by less than this are the same setting. */
constexpr float sameNormalisedValue = 0.000001f;

/** Whether a parameter's plain value differs from the one it was given only by the rounding
    of its range mapping. */
bool isRoundOffOf (float stored, float wanted) noexcept
{
    return std::abs (stored - wanted) <= 1.0e-6f * juce::jmax (1.0f, std::abs (wanted));
}
} // namespace

void ZembritProcessor::bindParameters()
{
    // Reserved up front: rows are never moved, so pointers handed out stay valid.
    cacheRows.reserve ((size_t) (numSlots * 13 + numEqBlocks * 8));

    for (int s = 0; s < numSlots; ++s)
    {
        auto& dly = delayBlocks[(size_t) s];
        auto& rvb = reverbBlocks[(size_t) s];
        auto& drv = driveBlocks[(size_t) s];
        auto id = [s] (const char* base) { return zembrit::slotParamId (base, s); };

        registerCachedParameter (id ("dlySync"), nullptr, &dly.sync, false);
        registerCachedParameter (id ("dlyDiv"), &dly.divisionFactor, nullptr, true);
        registerCachedParameter (id ("dlyTime"), &dly.timeMs, nullptr, false);
        registerCachedParameter (id ("dlyFdbk"), &dly.feedback, nullptr, false);
        registerCachedParameter (id ("dlyHp"), &dly.hpHz, nullptr, false);
        registerCachedParameter (id ("dlyLp"), &dly.lpHz, nullptr, false);
        registerCachedParameter (id ("rvbPre"), &rvb.preDelayMs, nullptr, false);
        registerCachedParameter (id ("rvbSize"), &rvb.size, nullptr, false);
        registerCachedParameter (id ("rvbHp"), &rvb.hpHz, nullptr, false);
        registerCachedParameter (id ("rvbLp"), &rvb.lpHz, nullptr, false);
        registerCachedParameter (id ("drvTone"), &drv.driveTone, nullptr, false);
        registerCachedParameter (id ("trkWidth"), &drv.trackWidth, nullptr, false);
        registerCachedParameter (id ("sc"), &drv.sidechain, nullptr, false);
    }

    for (int s = 0; s < numSlots; ++s)
        bindEqParameters (&eqBlocks[(size_t) s], "eq", juce::String (s));

    bindEqParameters (&eqBlocks[(size_t) masterEqBlock], "masterEq", {});
}

void ZembritProcessor::bindEqParameters (EqCache* block, const juce::String& prefix, const juce::String& suffix)
{
    const std::pair<const char*, zembrit::Relaxed<float>*> parts[] {
        { "Hp", &block->hpHz },
        { "Lp", &block->lpHz },
        { "1Freq", &block->freq[0] },
        { "1Gain", &block->gain[0] },
        { "1Q", &block->width[0] },
        { "2Freq", &block->freq[1] },
        { "2Gain", &block->gain[1] },
        { "2Q", &block->width[1] },
    };

    auto& rowsOfBlock = cacheRowsByBlock[block];
    for (const auto& [part, field] : parts)
    {
        rowsOfBlock.push_back ((int) cacheRows.size());
        const int row = registerCachedParameter (prefix + part + suffix, field, nullptr, false);
        cacheRows[(size_t) row].changeCounter = &block->changeCounter;
    }
}

int ZembritProcessor::registerCachedParameter (const juce::String& id, zembrit::Relaxed<float>* value,
                                               zembrit::Relaxed<bool>* flag, bool isDivision)
{
    ParameterCacheEntry row;
    row.parameter = parameters.getParameter (id);
    row.value = value;
    row.flag = flag;
    row.isDivision = isDivision;

    const int number = (int) cacheRows.size();
    cacheRowById[id] = number;
    cacheRowByField[row.field()] = number;
    cacheRows.push_back (row);

    // The tree does not add a listener twice.
    parameters.addParameterListener (id, this);
    return number;
}

//==============================================================================
float ZembritProcessor::fieldValueForHostValue (const ParameterCacheEntry& row, float hostValue) noexcept
{
    if (row.flag != nullptr)
        return hostValue > 0.5f ? 1.0f : 0.0f;

    if (row.isDivision)
    {
        // Rounded halves to even, as the host's choice index is.
        const auto& divisions = delayDivisionFactors();
        const int i = juce::jlimit (0, (int) divisions.size() - 1, juce::roundToInt (hostValue));
        return divisions[(size_t) i].factor;
    }

    // The parameter's range already bounds the value.
    return hostValue;
}

float ZembritProcessor::currentFieldValue (const ParameterCacheEntry& row) noexcept
{
    return row.flag != nullptr ? (row.flag->load() ? 1.0f : 0.0f) : row.value->load();
}

void ZembritProcessor::writeCachedField (const ParameterCacheEntry& row, float hostValue) noexcept
{
    const float v = fieldValueForHostValue (row, hostValue);
    if (row.flag != nullptr)
        row.flag->store (v > 0.5f);
    else
        row.value->store (v);

    if (row.changeCounter != nullptr)
        row.changeCounter->increment();
    parameterChangeCounter.increment();
}

float ZembritProcessor::cachedFieldAsHostValue (const ParameterCacheEntry& row) const noexcept
{
    const float v = currentFieldValue (row);
    return row.isDivision ? (float) nearestDelayDivision (v) : v;
}

void ZembritProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The maps never change after construction, so this lookup needs no lock; std::map::find
    // compares the texts in place and allocates nothing.
    const auto found = cacheRowById.find (parameterID);
    if (found == cacheRowById.end())
        return;

    writeCachedField (cacheRows[(size_t) found->second], newValue);
}

void ZembritProcessor::pushCachedParametersToHost()
{
    for (const auto& row : cacheRows)
    {
        auto* param = row.parameter;
        if (param == nullptr)
            continue;

        // The parameter snaps the value to its range and steps; a parameter whose value
        // changes calls parameterChanged back on this thread (inside the framework's lock of
        // that one parameter), which writes the snapped value to the field.
        const float field = currentFieldValue (row);
        const float wanted = cachedFieldAsHostValue (row);
        const bool isNumber = row.value != nullptr && ! row.isDivision;

        // A parameter that already holds the value, but for the rounding of its range
        // mapping, is left alone: setting it again through its normalised value would blur
        // it (a log range gives 7999.9995 for 8000) at every load.
        if (isNumber && isRoundOffOf (param->convertFrom0to1 (param->getValue()), wanted))
            continue;

        param->setValueNotifyingHost (param->convertTo0to1 (wanted));

        const float stored = param->convertFrom0to1 (param->getValue());
        if (isNumber && isRoundOffOf (stored, wanted))
        {
            // The value was legal; only the trip through the normalised range blurred it. The
            // field keeps the exact value, or every save and load of a state would move it.
            if (currentFieldValue (row) != field)
            {
                row.value->store (field);
                if (row.changeCounter != nullptr)
                    row.changeCounter->increment();
                parameterChangeCounter.increment();
            }
        }
        else if (currentFieldValue (row) != fieldValueForHostValue (row, stored))
        {
            // A parameter that already held the snapped value calls nobody back, which would
            // leave an out-of-range field (a stored 5000 ms against a parameter at its 2000 ms
            // end) disagreeing with its parameter: store the parameter's value there too.
            writeCachedField (row, stored);
        }
    }
}

void ZembritProcessor::setBoundParameters (const EqCache* block, juce::Array<juce::RangedAudioParameter*>& gestures)
{
    const auto found = cacheRowsByBlock.find (block);
    if (found == cacheRowsByBlock.end())
        return;

    for (const int number : found->second)
    {
        const auto& row = cacheRows[(size_t) number];
        auto* param = row.parameter;
        if (param == nullptr)
            continue;

        const float n = param->convertTo0to1 (cachedFieldAsHostValue (row));
        if (std::abs (n - param->getValue()) < sameNormalisedValue)
            continue;

        if (! gestures.contains (param))
        {
            param->beginChangeGesture();
            gestures.add (param);
        }

        // Calls parameterChanged back, which stores the snapped value and steps the counters.
        param->setValueNotifyingHost (n);
    }
}

juce::RangedAudioParameter* ZembritProcessor::parameterForCacheValue (const void* field) const
{
    const auto found = cacheRowByField.find (field);
    return found != cacheRowByField.end() ? cacheRows[(size_t) found->second].parameter : nullptr;
}

float ZembritProcessor::hostValueForCacheValue (const void* field, float x) const
{
    const auto found = cacheRowByField.find (field);
    if (found != cacheRowByField.end() && cacheRows[(size_t) found->second].isDivision)
        return (float) nearestDelayDivision (x);
    return x;
}
