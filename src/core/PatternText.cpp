// Pattern text (one slot's whole pattern on one line) and the fill patterns kept as pattern
// text in the state tree.
#include "core/NumberText.h"
#include "core/StateLists.h"
#include "core/ZembritProcessor.h"

#include <cmath>

namespace
{
constexpr int fieldsPerStep = 31;  // active, 3 velocities, ratchet, gate, pan, cycle, 17 + 6 locks
constexpr int firstLockField = 8;
constexpr int olderLockKinds = 16; // the older layout had no slice-stretch lock

bool isPatternText (const juce::String& text) { return text.startsWith ("p1 "); }


/** A field read as a number: "n" is NaN, a missing field the given value, any other text
    its decimal value (not a number: 0). */
float numberAt (const juce::StringArray& fields, int index, float missing)
{
    return parseLockToken (fields, index, missing);
}

/** A number field that must hold a value: a missing field or "n" gives the default. Read in
    double, so that a whole cycle word keeps every bit. */
double valueAt (const juce::StringArray& fields, int index, double missing)
{
    if (! juce::isPositiveAndBelow (index, fields.size()) || fields.getReference (index) == "n")
        return missing;
    return zembrit::readDecimal (fields.getReference (index).toRawUTF8());
}
} // namespace

//==============================================================================
juce::Identifier ZembritProcessor::slotKey (const juce::String& name, int slot)
{
    return juce::Identifier (name + juce::String (slot));
}

juce::String ZembritProcessor::writePatternText (int slot) const
{
    PatternSteps steps;
    for (int n = 0; n < numSteps; ++n)
        steps[(size_t) n] = readStep (slot, n);
    return formatPatternSteps (steps, getPatternLength (slot));
}

juce::String ZembritProcessor::formatPatternSteps (const PatternSteps& steps, int length)
{
    juce::String text ("p1 ");
    text.preallocateBytes (32 * 400);
    text << length;

    auto number = [&text] (float value)
    {
        text << ' ';
        if (std::isnan (value))
            text << 'n';
        else
            zembrit::appendFixedDecimals (text, (double) value, 5);
    };

    for (const auto& d : steps)
    {
        text << ';' << (d.active ? '1' : '0');
        for (float v : d.velocity)
            number (v);
        text << ' ' << (int) d.ratchet << ' ' << (int) d.gateSteps;
        number (d.pan);
        text << ' ' << (int) d.cycle;

        for (float lock : d.locks)
            number (lock);
        for (float lock : d.eqLocks)
            number (lock);
    }
    return text;
}

bool ZembritProcessor::parsePatternSteps (const juce::String& text, PatternSteps& steps, int& length)
{
    juce::StringArray tokens;
    tokens.addTokens (text, ";", {});
    if (tokens.size() <= numSteps || ! isPatternText (tokens[0]))
        return false;

    for (int n = 0; n < numSteps; ++n)
    {
        juce::StringArray f;
        f.addTokens (tokens[n + 1], " ", {});

        auto& d = steps[(size_t) n];
        d.active = valueAt (f, 0, 0.0) > 0.5;

        // Texts from elsewhere (the clipboard, older versions, a damaged state) are held to
        // the ranges a step can take, or a stray number would reach the voices as it stands.
        for (int h = 0; h < 3; ++h)
            d.velocity[h] = (float) juce::jlimit (1.0, 127.0, valueAt (f, 1 + h, 127.0));
        d.ratchet = juce::jlimit (1, 3, zembrit::truncateToInt (valueAt (f, 4, 1.0)));
        d.gateSteps = juce::jlimit (1, numSteps, zembrit::truncateToInt (valueAt (f, 5, 1.0)));
        d.pan = (float) juce::jlimit (-1.0, 1.0, valueAt (f, 6, 0.0));
        d.cycle = zembrit::truncateToInt (valueAt (f, 7, 0.0));

        const bool currentLayout = f.size() >= fieldsPerStep;
        const int lockKinds = currentLayout ? numLockKinds : olderLockKinds;
        for (int k = 0; k < numLockKinds; ++k)
            d.locks[k] = k < lockKinds ? numberAt (f, firstLockField + k, zembrit::noLock()) : zembrit::noLock();

        const int firstEqField = firstLockField + lockKinds;
        for (int r = 0; r < numEqLockRows; ++r)
            d.eqLocks[r] = numberAt (f, firstEqField + r, zembrit::noLock());
    }

    const auto& header = tokens.getReference (0);
    const int blank = header.indexOfChar (' ');
    const auto value = blank < 0 ? 1 : zembrit::readCInteger (header.toRawUTF8() + blank + 1);
    length = (int) juce::jlimit ((juce::int64) 1, (juce::int64) numSteps, value);
    return true;
}

void ZembritProcessor::readPatternText (int slot, const juce::String& text)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    // Starts from the steps as they are: the shared shuffle and feedback locks are not text.
    PatternSteps steps;
    for (int n = 0; n < numSteps; ++n)
        steps[(size_t) n] = readStep (slot, n);
    int length = numSteps;
    if (! parsePatternSteps (text, steps, length))
        return;

    juce::uint32 mask = 0;
    for (int n = 0; n < numSteps; ++n)
    {
        writeStep (slot, n, steps[(size_t) n]);
        if (steps[(size_t) n].active)
            mask |= 1u << n;
    }
    activeSteps[(size_t) slot].store (mask);
    patternLengths[slot] = length;
}

//==============================================================================
bool ZembritProcessor::isFillOn (int slot) const
{
    return (bool) parameters.state.getProperty (slotKey ("fillOn", slot), false);
}

bool ZembritProcessor::hasFillPattern (int slot) const
{
    return parameters.state.hasProperty (slotKey ("fillData", slot))
        || parameters.state.hasProperty (slotKey ("fillMask", slot));
}

juce::String ZembritProcessor::getFillMainText (int slot) const
{
    return parameters.state.getProperty (slotKey ("fillMain", slot)).toString();
}

void ZembritProcessor::toggleFill (int slot)
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    if (isFillOn (slot))
    {
        restoreMainPattern (slot);
        return;
    }

    auto& state = parameters.state;
    state.setProperty (slotKey ("fillMain", slot), writePatternText (slot), nullptr);
    state.setProperty (slotKey ("fillOn", slot), true, nullptr);

    const auto fill = state.getProperty (slotKey ("fillData", slot)).toString();
    if (isPatternText (fill))
    {
        readPatternText (slot, fill);
        return;
    }

    // An older stored fill is a step mask only (all steps when there is none yet); every
    // other value stays as in the main pattern.
    const auto maskKey = slotKey ("fillMask", slot);
    const auto mask = state.hasProperty (maskKey) ? zembrit::varToInt64 (state.getProperty (maskKey)) : -1;
    activeSteps[(size_t) slot].store ((juce::uint32) (juce::uint64) mask);
}

void ZembritProcessor::restoreMainPattern (int slot)
{
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! isFillOn (slot))
        return;

    auto& state = parameters.state;
    const auto mainKey = slotKey ("fillMain", slot);
    const auto main = state.getProperty (mainKey);

    // The fill is kept as it was left, edits made while it was shown included.
    state.setProperty (slotKey ("fillData", slot), writePatternText (slot), nullptr);
    state.removeProperty (slotKey ("fillMask", slot), nullptr);
    state.removeProperty (mainKey, nullptr);
    state.removeProperty (slotKey ("fillOn", slot), nullptr);

    const auto mainText = main.toString();
    if (main.isString() && isPatternText (mainText))
        readPatternText (slot, mainText);
    else
        activeSteps[(size_t) slot].store ((juce::uint32) (juce::uint64) zembrit::varToInt64 (main));
}

void ZembritProcessor::clearFill (int slot)
{
    auto& state = parameters.state;
    for (const char* name : { "fillOn", "fillMain", "fillMask", "fillData" })
        state.removeProperty (slotKey (name, slot), nullptr);
}
