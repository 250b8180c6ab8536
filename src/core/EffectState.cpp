// The effect blocks, envelopes and slices as properties of the state tree.
#include "core/NumberText.h"
#include "core/StateKeys.h"
#include "core/StateLists.h"
#include "core/ZembritProcessor.h"

#include <cmath>
#include <limits>

namespace
{
// The property names shared by the writer and the reader. Most are families indexed by slot, as in
// delay[s]; the last two are single properties of the whole tree. Changing a string here makes the
// values in saved states unreachable.
struct EffectKeys
{
    zembrit::SlotKeys delay { "dlyFx" }, reverb { "rvbFx" }, drive { "drvFx" }, eq { "eqFx" },
                      ampEnvelope { "envA" }, pitchEnvelope { "envP" }, envelopesOn { "envOn" },
                      slices { "slices" }, oldSliceQ { "sliceQ" }, fades { "sliceFade" },
                      groove { "sliceGroove" }, flow { "sliceFlow" }, strengths { "sliceStr" };
    juce::Identifier sensitivityFormat { "sensRange" }, masterEq { "masterEq" };
};

const EffectKeys& effectKeys()
{
    // Built on the first call and kept, so the identifiers are not made again at each save or
    // load.
    static const EffectKeys keys;
    return keys;
}

/** The format of the slice sensitivity in "slices": none (the first versions) stored 0.6 of
    today's value, 1 stored twice it, 2 stores it as it is. */
constexpr int sensitivityFormat = 2;

// Six header numbers (mode, sensitivity, divisions, bars, edited, count), then one position per
// slice, so three slices give nine numbers. readSlices takes them by index, which fixes the order.
juce::String slicesList (const SlotSlices& sl)
{
    juce::String text = formatFloatList ({ (float) sl.mode.load(), sl.sensitivity, (float) sl.divisionsPerBar.load(),
                                           (float) sl.bars.load(), sl.edited.load() ? 1.0f : 0.0f, (float) sl.count.load() });
    // The header keeps the raw count while the loop uses the clamped one. A count of 0 still
    // writes one position, which matches the reader, since it clamps the count in the same way.
    const int count = juce::jlimit (1, SlotSlices::maxSlices, (int) sl.count.load());
    for (int i = 0; i < count; ++i)
    {
        text << ' ';
        zembrit::appendFixedDecimals (text, (double) sl.positions[i].load(), 6);
    }
    return text;
}

// Writes the flag and then a fade-in and fade-out pair for every possible slice, whatever the
// count. Slice k is therefore at entries 1 + 2k and 2 + 2k: slice 3 is at 7 and 8.
juce::String fadeText (const SlotSlices& sl)
{
    juce::String text (sl.fadeAll.load() ? "1" : "0");
    // A fade within 0..1 takes six characters and a space, so a pair takes 14.
    text.preallocateBytes (SlotSlices::maxSlices * 14 + 2);
    for (int k = 0; k < SlotSlices::maxSlices; ++k)
    {
        text << ' ';
        zembrit::appendFixedDecimals (text, (double) sl.fadeIn[k].load(), 4);
        text << ' ';
        zembrit::appendFixedDecimals (text, (double) sl.fadeOut[k].load(), 4);
    }
    return text;
}

// Decides whether the fade list is saved at all. Leaving it out loses nothing, because readFades
// turns a missing list into zeros.
bool hasAnyFade (const SlotSlices& sl)
{
    if (sl.fadeAll.load())
        return true;
    for (int k = 0; k < SlotSlices::maxSlices; ++k)
        if (sl.fadeIn[k].load() > 0.0f || sl.fadeOut[k].load() > 0.0f)
            return true;
    return false;
}

juce::String strengthText (const SlotSlices& sl)
{
    // Can be -1 while readStrengths is changing the values. The text is then just "-1", which
    // loads as no strengths.
    const int stored = sl.strengthCount.load();
    juce::String text (stored);
    const int count = juce::jlimit (0, SlotSlices::maxSlices, stored);
    for (int i = 0; i < count; ++i)
    {
        text << ' ';
        zembrit::appendFixedDecimals (text, (double) sl.strength[i].load(), 3);
    }
    return text;
}

// Lets short lists from older states load: an entry past the end takes its default, while an entry
// that is present is returned unchecked.
float entryOr (const std::vector<float>& v, size_t k, float missing)
{
    return k < v.size() ? v[k] : missing;
}

// A missing list gives one unedited slice at 0, sensitivity 0.5, 16 divisions and 0 bars. The mode
// in entry 0 is not taken from the list.
void readSlices (SlotSlices& sl, const juce::var& value, const juce::ValueTree& tree)
{
    const auto v = parseFloatList (value);
    const auto n = v.size();

    sl.mode.exchange (0);

    float sensitivity = 0.5f;
    if (n >= 2)
    {
        // Converts only a stored value, never the default. An old 0.3 without a format becomes 0.3
        // / 0.6 = 0.5, and 1.0 in format 1 also becomes 0.5.
        sensitivity = v[1];
        if (! tree.hasProperty (effectKeys().sensitivityFormat))
            sensitivity /= 0.6f;
        else if (zembrit::varToInt64 (tree.getProperty (effectKeys().sensitivityFormat)) == 1)
            sensitivity *= 0.5f;
    }
    // Not clamped, but kept finite: the largest float divided by 0.6 would not be.
    constexpr float largest = std::numeric_limits<float>::max();
    sl.sensitivity.exchange (juce::jlimit (-largest, largest, sensitivity));

    sl.divisionsPerBar.exchange (zembrit::truncateToInt (entryOr (v, 2, 16.0f)));
    sl.bars.exchange (zembrit::truncateToInt (entryOr (v, 3, 0.0f)));
    sl.edited.exchange (n >= 5 && v[4] > 0.5f);

    const int count = juce::jlimit (1, SlotSlices::maxSlices, zembrit::truncateToInt (entryOr (v, 5, 1.0f)));
    for (int i = 0; i < count; ++i)
        sl.positions[i].exchange (entryOr (v, (size_t) (6 + i), 0.0f));
    // The first slice starts at 0 whatever the list says.
    sl.positions[0].exchange (0.0f);
    // Stored after the positions it covers, so that a larger count is not set ahead of them.
    sl.count.exchange (count);
}

void readFades (SlotSlices& sl, const juce::var& value)
{
    const auto v = parseFloatList (value);
    sl.fadeAll.exchange (! v.empty() && v[0] > 0.5f);
    // Goes through all slices, not just those in the list, so fades from the previous state are
    // cleared.
    for (int k = 0; k < SlotSlices::maxSlices; ++k)
    {
        sl.fadeIn[k].exchange (juce::jlimit (0.0f, 1.0f, entryOr (v, (size_t) (1 + 2 * k), 0.0f)));
        sl.fadeOut[k].exchange (juce::jlimit (0.0f, 1.0f, entryOr (v, (size_t) (2 + 2 * k), 0.0f)));
    }
}

void readStrengths (SlotSlices& sl, const juce::var& value)
{
    const auto v = parseFloatList (value);
    if (v.empty())
    {
        // Old strengths stay in the array but go unused: readSlices sets at least one slice, so a
        // count of 0 cannot match.
        sl.strengthCount.exchange (0);
        return;
    }

    // The engine uses the strengths only while their count equals the slice count, so the
    // count is held at -1 while they change.
    const int count = juce::jlimit (0, SlotSlices::maxSlices, zembrit::truncateToInt (v[0]));
    sl.strengthCount.exchange (-1);
    for (int i = 0; i < count; ++i)
        sl.strength[i].exchange (entryOr (v, (size_t) (i + 1), 1.0f));
    sl.strengthCount.exchange (count);
}

void readEnabled (SlotEnvelope& e, bool on)
{
    // The exchange returns the previous state, so the counter moves only when the switch really
    // changes.
    if (e.enabled.exchange (on) != on)
        e.changeCounter.increment();
}
} // namespace

//==============================================================================
void ZembritProcessor::writeEffectBlocks (juce::ValueTree& tree) const
{
    if (! tree.isValid())
        return;

    const auto& k = effectKeys();

    for (int s = 0; s < numSlots; ++s)
    {
        const auto& dly = delayBlocks[(size_t) s];
        const auto& rvb = reverbBlocks[(size_t) s];
        const auto& drv = driveBlocks[(size_t) s];
        const auto& amp = ampEnvelopes[(size_t) s];
        const auto& pitch = pitchEnvelopes[(size_t) s];
        const auto& sl = slotSlices[(size_t) s];

        // The order of the numbers is the saved format, because readEffectBlocks picks them by
        // index. A new field can go at the end of a list, but moving one changes the meaning of
        // older states.
        tree.setProperty (k.delay[s], formatFloatList ({ dly.sync.load() ? 1.0f : 0.0f, dly.divisionFactor, dly.timeMs,
                                                               dly.feedback, dly.hpHz, dly.lpHz }), nullptr);
        tree.setProperty (k.reverb[s], formatFloatList ({ rvb.preDelayMs, rvb.size, rvb.hpHz, rvb.lpHz }), nullptr);
        // The first two numbers are the band of an older drive, kept for the readers of old versions.
        tree.setProperty (k.drive[s], formatFloatList ({ 20.0f, 20000.0f, drv.trackWidth, drv.driveTone, drv.sidechain }), nullptr);
        tree.setProperty (k.eq[s], formatEqList (eqBlocks[(size_t) s]), nullptr);
        tree.setProperty (k.ampEnvelope[s], formatEnvelopeList (amp), nullptr);
        tree.setProperty (k.pitchEnvelope[s], formatEnvelopeList (pitch), nullptr);
        tree.setProperty (k.envelopesOn[s], formatFloatList ({ amp.enabled.load() ? 1.0f : 0.0f, pitch.enabled.load() ? 1.0f : 0.0f }), nullptr);
        tree.setProperty (k.slices[s], slicesList (sl), nullptr);
        // Belongs with the sensitivity that slicesList writes unscaled. Without this property
        // readSlices would take the state for a first version and divide by 0.6.
        tree.setProperty (k.sensitivityFormat, sensitivityFormat, nullptr);

        tree.removeProperty (k.oldSliceQ[s], nullptr);

        const auto fadeKey = k.fades[s];
        // The tree may still hold a list from an earlier save, so having no fades must remove it,
        // or cleared fades would return on the next load.
        if (hasAnyFade (sl))
            tree.setProperty (fadeKey, fadeText (sl), nullptr);
        else
            tree.removeProperty (fadeKey, nullptr);

        tree.setProperty (k.groove[s], (double) sl.groove.load(), nullptr);
        tree.setProperty (k.flow[s], sl.flow.load(), nullptr);
        tree.setProperty (k.strengths[s], strengthText (sl), nullptr);
    }

    tree.setProperty (k.masterEq, formatEqList (eqBlocks[(size_t) masterEqBlock]), nullptr);
}

// Every field is written, with a default where the tree has nothing, so no value of the previous
// state survives a load. The lists are read first, then refined from the exact parameters, and
// only then sent to the host.
void ZembritProcessor::readEffectBlocks (const juce::ValueTree& tree)
{
    // An invalid tree answers every property with void, which reads as an empty list.
    auto get = [&tree] (const juce::Identifier& name) { return tree.getProperty (name); };
    const auto& k = effectKeys();

    for (int s = 0; s < numSlots; ++s)
    {
        auto& dly = delayBlocks[(size_t) s];
        auto& rvb = reverbBlocks[(size_t) s];
        auto& drv = driveBlocks[(size_t) s];
        auto& sl = slotSlices[(size_t) s];

        const auto d = parseFloatList (get (k.delay[s]));
        dly.sync.exchange (d.empty() || d[0] > 0.5f);
        dly.divisionFactor.exchange (entryOr (d, 1, 0.75f));
        dly.timeMs.exchange (entryOr (d, 2, 375.0f));
        dly.feedback.exchange (entryOr (d, 3, 0.52f));
        dly.hpHz.exchange (entryOr (d, 4, 100.0f));
        dly.lpHz.exchange (entryOr (d, 5, 6000.0f));

        const auto r = parseFloatList (get (k.reverb[s]));
        rvb.preDelayMs.exchange (juce::jlimit (0.0f, 250.0f, entryOr (r, 0, 0.0f)));
        rvb.size.exchange (juce::jlimit (0.0f, 1.0f, entryOr (r, 1, 0.58f)));
        rvb.hpHz.exchange (entryOr (r, 2, 150.0f));
        rvb.lpHz.exchange (entryOr (r, 3, 8000.0f));

        const auto dr = parseFloatList (get (k.drive[s]));
        // Starts at entry 2, past the two band numbers that the writer puts first.
        drv.trackWidth.exchange (juce::jlimit (0.0f, 1.5f, entryOr (dr, 2, 1.0f)));
        drv.driveTone.exchange (juce::jlimit (-1.0f, 1.0f, entryOr (dr, 3, 0.0f)));
        drv.sidechain.exchange (juce::jlimit (0.0f, 1.0f, entryOr (dr, 4, 0.0f)));

        readEqList (eqBlocks[(size_t) s], get (k.eq[s]));
        readEnvelopeList (ampEnvelopes[(size_t) s], get (k.ampEnvelope[s]), 1.0f);
        readEnvelopeList (pitchEnvelopes[(size_t) s], get (k.pitchEnvelope[s]), 0.0f);

        const auto on = parseFloatList (get (k.envelopesOn[s]));
        readEnabled (ampEnvelopes[(size_t) s], on.size() >= 1 && on[0] > 0.5f);
        readEnabled (pitchEnvelopes[(size_t) s], on.size() >= 2 && on[1] > 0.5f);

        readSlices (sl, get (k.slices[s]), tree);

        const auto grooveKey = k.groove[s];
        // The check is needed because a missing property would otherwise not give the default of
        // 1.
        sl.groove.exchange (tree.hasProperty (grooveKey) ? (float) juce::jlimit (0.0, 1.0, zembrit::varToDouble (get (grooveKey))) : 1.0f);

        const auto flowKey = k.flow[s];
        // A void value converts to false, while a state without this property must load as true.
        sl.flow.exchange (tree.hasProperty (flowKey) ? (bool) get (flowKey) : true);

        readStrengths (sl, get (k.strengths[s]));
        readFades (sl, get (k.fades[s]));
    }

    auto& master = eqBlocks[(size_t) masterEqBlock];
    readEqList (master, get (k.masterEq));
    // The master's bells have tighter limits than its list may hold: a stored gain of 9 dB becomes
    // 6, and a Q of 5 becomes 3.
    for (int bell = 0; bell < EqCache::numBells; ++bell)
    {
        master.width[bell].exchange (juce::jmin (master.width[bell].load(), 3.0f));
        master.gain[bell].exchange (juce::jlimit (-6.0f, 6.0f, master.gain[bell].load()));
    }
    // Moved after the limits are applied, so the equaliser recomputes its coefficients from the
    // limited values.
    master.changeCounter.increment();

    // Must come before the push, or the host would receive the rounded list values in place of its
    // own exact ones.
    takeExactParameterValues();
    pushCachedParametersToHost();
}

void ZembritProcessor::takeExactParameterValues()
{
    // The lists hold four decimals while a parameter's own child holds its value exactly: a
    // field whose list entry is the parameter's value rounded takes the parameter's value, or
    // each load would round the parameter (a delay feedback of 0.91476 would come back
    // 0.9148). A list that says anything else (an older state, a field a panel edited) wins.
    for (const auto& row : cacheRows)
    {
        // A division's field holds a length in beats while its parameter holds an index, so the
        // two cannot be compared.
        if (row.parameter == nullptr || row.value == nullptr || row.isDivision)
            continue;

        const float field = row.value->load();
        const float exact = row.parameter->convertFrom0to1 (row.parameter->getValue());
        // Both are rounded by the same function, so 0.91476 and a loaded 0.9148 give equal text
        // and the exact value is taken. A field of 0.5 differs and stays. Equal numbers are
        // skipped, which avoids needless counter changes.
        if (field != exact && zembrit::fixedDecimals ((double) exact, 4) == zembrit::fixedDecimals ((double) field, 4))
        {
            row.value->exchange (exact);
            // Only some rows have a counter; where there is one, the unit would otherwise keep
            // coefficients made from the rounded value.
            if (row.changeCounter != nullptr)
                row.changeCounter->increment();
        }
    }
}
