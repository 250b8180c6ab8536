/*
 * Builds the list of parameters the plug-in shows its host, group by group, in one local layout
 * that is returned at the end. Small helpers make the id, range and text attributes; context
 * structs carry the layout and the slot's texts into the lambdas that add a group for each slot.
 * The ids are the contract with the parameter cache, which looks parameters up by the same texts,
 * while the ranges set the limits and steps that cached values are fitted to.
 */
#include "core/ParameterLayout.h"
#include "core/ParameterTexts.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatAttributes = juce::AudioParameterFloatAttributes;
using Range = juce::NormalisableRange<float>;

// JUCE's version hint, shared by all ids made here. Audio Unit builds sort parameters by it, so
// changing it for existing ones can change their order in a host.
constexpr int parameterVersion = 1;

juce::ParameterID makeId (const juce::String& id) { return { id, parameterVersion }; }

// Only the value-to-text direction is replaced. The lambda ignores JUCE's maximum length, so the
// text can be longer than the host asked for. The function pointer is captured by value and
// outlives this call.
FloatAttributes adaptTextFunction (juce::String (*textFunction) (float))
{
    return FloatAttributes().withStringFromValueFunction ([textFunction] (float v, int) { return textFunction (v); });
}

// No step is given, so values are limited to the ends but not snapped. The trip through 0 to 1 can
// blur a value slightly, which is why pushCachedParametersToHost compares with a tolerance.
Range logRange (float start, float end)
{
    return Range (start, end,
                  [] (float s, float e, float p) { return logRangeFrom0To1 (s, e, p); },
                  [] (float s, float e, float v) { return logRangeTo0To1 (s, e, v); });
}

// Values snap to whole steps counted from start, so a default should lie on that grid. A skew
// below 1 gives the low end more of the travel; 1 is linear.
Range steppedRange (float start, float end, float step, float skew = 1.0f)
{
    return Range (start, end, step, skew);
}

// What one slot's parameters need: ids count slots from 0 and shown names from 1, so slot 0 gives
// "pitch0" and "Pitch 1". The layout is held by reference, so a context must not outlive it.
struct SlotContext
{
    Layout& layout;
    juce::String indexText, numberText;
};

SlotContext slotContext (Layout& layout, int slot)
{
    return { layout, juce::String (slot), juce::String (slot + 1) };
}

void addFloatParameter (const SlotContext& c, const char* baseId, const char* name, Range range,
                        float defaultValue, FloatAttributes attributes = {})
{
    c.layout.add (std::make_unique<juce::AudioParameterFloat> (makeId (baseId + c.indexText),
                                                               juce::String (name) + " " + c.numberText,
                                                               range, defaultValue, attributes));
}

// The name and id follow the same scheme as for float parameters. Automation is allowed unless the
// last argument turns it off.
void addBoolParameter (const SlotContext& c, const char* baseId, const char* name, bool defaultValue,
                       bool automatable = true)
{
    c.layout.add (std::make_unique<juce::AudioParameterBool> (makeId (baseId + c.indexText),
                                                              juce::String (name) + " " + c.numberText,
                                                              defaultValue,
                                                              juce::AudioParameterBoolAttributes().withAutomatable (automatable)));
}

// Runs the callback once per slot, so parameters added in one call are grouped by slot: lpCutoff0,
// hpCutoff0, level0 and so on, then lpCutoff1. Splitting or merging calls changes the parameter
// order. The context is a temporary that ends with each callback.
template <typename AddSlotBases>
void forEachSlot (Layout& layout, AddSlotBases&& addBases)
{
    for (int slot = 0; slot < zembrit::numSlots; ++slot)
        addBases (slotContext (layout, slot));
}

struct EqContext
{
    Layout& layout;
    FloatAttributes hertz, gain, q;
};

// The slot number goes last in the id, after the part: "eq" + "Hp" + "0" gives "eqHp0", shown as
// "EQ HP 1". bindEqParameters joins its texts in the same order; if the two differ, the cache row
// finds no parameter.
void addEqParameter (const EqContext& c, const juce::String& idPrefix, const juce::String& idSuffix,
                     const juce::String& namePrefix, const juce::String& nameSuffix,
                     const juce::String& part, const juce::String& partName, Range range,
                     float defaultValue, const FloatAttributes& attributes)
{
    c.layout.add (std::make_unique<juce::AudioParameterFloat> (makeId (idPrefix + part + idSuffix),
                                                               namePrefix + partName + nameSuffix,
                                                               range, defaultValue, attributes));
}

// Adds the eight parameters of one equaliser. The part texts must match the table in
// bindEqParameters. The gain range is symmetric, so the 0 default sits in its middle.
void addEqBandParameters (const EqContext& c, const juce::String& idPrefix, const juce::String& idSuffix,
                          const juce::String& namePrefix, const juce::String& nameSuffix,
                          float gainLimit, float qMaximum)
{
    auto add = [&] (const juce::String& part, const juce::String& partName, Range range, float def,
                    const FloatAttributes& attributes)
    {
        addEqParameter (c, idPrefix, idSuffix, namePrefix, nameSuffix, part, partName, range, def, attributes);
    };

    add ("Hp", "HP", logRange (20.0f, 20000.0f), 20.0f, c.hertz);
    add ("Lp", "LP", logRange (20.0f, 20000.0f), 20000.0f, c.hertz);
    // Bells count from 1 in both id and name; the cache maps "1Freq" to freq[0] and "2Freq" to
    // freq[1].
    for (int n = 1; n <= 2; ++n)
    {
        const juce::String number (n);
        add (number + "Freq", "Bell " + number + " Freq", logRange (10.0f, 20000.0f), 1000.0f, c.hertz);
        add (number + "Gain", "Bell " + number + " Gain", Range (-gainLimit, gainLimit), 0.0f, c.gain);
        add (number + "Q", "Bell " + number + " Q", logRange (0.3f, qMaximum), 1.0f, c.q);
    }
}
} // namespace

namespace zembrit
{
// Joins base and zero-based slot just as the add helpers above do. bindParameters asks for its ids
// through this function, so both sides must change together.
juce::String slotParamId (const char* baseId, int slot)
{
    return juce::String (baseId) + juce::String (slot);
}
} // namespace zembrit

// The order of the add calls is the order of the parameters, so inserting one in the middle shifts
// the index of those after it for a host that addresses them by index. Each id must be unique in
// the tree.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;

    // Made once and captured by reference in the lambdas below. That holds because forEachSlot
    // runs them before it returns, and each parameter gets its own copy.
    const auto percent = adaptTextFunction (percentText);
    const auto offsetPercent = adaptTextFunction (offsetPercentText);
    const auto semitone = adaptTextFunction (semitoneText);
    const auto balance = adaptTextFunction (balanceText);

    // Group 1
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId ("masterVolume"), "Master Volume",
                                                             steppedRange (-60.0f, 6.0f, 1.0f), 0.0f));
    // The plain value is the index in this list, not the number in the label: index 1 is "3 Closed
    // HH" and index 3 is "2 Snare". Reordering the items would give stored indices another
    // meaning.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        makeId ("instrumentType"), "Instrument",
        juce::StringArray { "1 Kick", "3 Closed HH", "4 Open HH", "2 Snare", "5 Clap", "6 FM", "7 User", "8 User" },
        0, juce::AudioParameterChoiceAttributes().withAutomatable (false)));

    // Groups 2 and 3
    forEachSlot (layout, [] (const SlotContext& c)
    {
        addFloatParameter (c, "pitch", "Pitch", steppedRange (-24.0f, 24.0f, 0.1f), 0.0f);
    });
    forEachSlot (layout, [] (const SlotContext& c)
    {
        // With skew 0.3, half travel gives 20 + 19980 * 0.5^(1/0.3), about 2002, where a linear
        // range would give 10010.
        addFloatParameter (c, "lpCutoff", "LP Cutoff", steppedRange (20.0f, 20000.0f, 1.0f, 0.3f), 20000.0f);
        addFloatParameter (c, "hpCutoff", "HP Cutoff", steppedRange (20.0f, 20000.0f, 1.0f, 0.3f), 20.0f);
        addFloatParameter (c, "level", "Level", steppedRange (-60.0f, 6.0f, 1.0f), -4.0f);
        addBoolParameter (c, "mute", "Mute", false);
        addBoolParameter (c, "solo", "Solo", false);
    });

    // Group 4
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId ("shuffle"), "Shuffle", Range (0.0f, 1.0f), 0.0f));

    // Groups 5 to 8
    forEachSlot (layout, [] (const SlotContext& c)
    {
        // The first false is the default; the second bars host automation.
        addBoolParameter (c, "gate", "Gate", false, false);
        addBoolParameter (c, "sliceMode", "Slice", false, false);
        addBoolParameter (c, "mono", "Mono", false, false);
        addBoolParameter (c, "loopOn", "Loop", false, false);
        addFloatParameter (c, "loopStart", "Loop Start", Range (0.0f, 1.0f), 0.0f);
        addFloatParameter (c, "loopEnd", "Loop End", Range (0.0f, 1.0f), 1.0f);
        addFloatParameter (c, "loopXfade", "Loop Crossfade", Range (0.0f, 1.0f), 0.0f);
        addBoolParameter (c, "loopPing", "Loop Ping-Pong", false, false);
    });
    forEachSlot (layout, [&] (const SlotContext& c)
    {
        addBoolParameter (c, "reverse", "Reverse", false);
        // Id and shown name are separate: lookups use "bright", the host shows "Timbre". The name
        // can change without breaking a lookup, the id cannot.
        addFloatParameter (c, "bright", "Timbre", Range (-1.0f, 1.0f), 0.0f);
        addFloatParameter (c, "attack", "Attack", Range (0.0f, 1.0f), 0.0f, percent);
        addFloatParameter (c, "decay", "Decay", Range (0.0f, 1.0f), 1.0f, percent);
    });
    forEachSlot (layout, [] (const SlotContext& c)
    {
        addFloatParameter (c, "drive", "Drive", steppedRange (0.0f, 1.0f, 0.001f), 0.0f);
        addFloatParameter (c, "delay", "Delay", steppedRange (0.0f, 1.0f, 0.001f), 0.0f);
        addFloatParameter (c, "reverb", "Reverb", steppedRange (0.0f, 1.0f, 0.001f), 0.0f);
    });
    forEachSlot (layout, [&] (const SlotContext& c)
    {
        addBoolParameter (c, "eq", "EQ", false, false);
        addBoolParameter (c, "phase", "Phase", false, false);
        // Skew 0.4 puts the default of 1 at (0.75 / 9.75)^0.4, about 0.36 of the travel, instead
        // of 0.08.
        addFloatParameter (c, "stretch", "Stretch", steppedRange (0.25f, 10.0f, 0.01f, 0.4f), 1.0f, percent);
        addBoolParameter (c, "resynth", "Resynthesize", false, false);
        addFloatParameter (c, "bodyAir", "Body/Air", steppedRange (-1.0f, 1.0f, 0.01f), 0.0f, balance);
        addFloatParameter (c, "snap", "Snap", steppedRange (0.0f, 2.0f, 0.01f), 1.0f, offsetPercent);
        addFloatParameter (c, "density", "Density", steppedRange (0.0f, 1.0f, 0.01f), 1.0f, percent);
        addFloatParameter (c, "formant", "Formant", steppedRange (-12.0f, 12.0f, 0.1f), 0.0f, semitone);
    });

    // Group 9
    layout.add (std::make_unique<juce::AudioParameterBool> (makeId ("compOn"), "Master Comp On", false,
                                                            juce::AudioParameterBoolAttributes().withAutomatable (false)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId ("comp"), "Master Comp", steppedRange (0.0f, 1.0f, 0.001f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId ("masterDrive"), "Master Drive", steppedRange (0.0f, 1.0f, 0.001f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId ("masterFdbk"), "Master Feedback", steppedRange (0.0f, 1.0f, 0.001f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (makeId ("masterBfr"), "Master Buffer", steppedRange (0.0f, 1.0f, 0.001f), 0.482f));

    // Group 10
    forEachSlot (layout, [] (const SlotContext& c)
    {
        addFloatParameter (c, "trimStart", "Trim Start", Range (0.0f, 1.0f), 0.0f);
        addFloatParameter (c, "trimEnd", "Trim End", Range (0.0f, 1.0f), 1.0f);
    });

    // Group 11
    const auto hertz = adaptTextFunction (hertzText);
    const auto milliseconds = adaptTextFunction (millisecondsText);
    const auto tone = adaptTextFunction (toneText);
    juce::StringArray divisionItems;
    // The items come from the table that fieldValueForHostValue indexes, in the same order, so a
    // choice index and a table row always mean the same division.
    for (const auto& division : delayDivisionFactors())
        divisionItems.add (division.text);

    forEachSlot (layout, [&] (const SlotContext& c)
    {
        addBoolParameter (c, "dlySync", "Delay Sync", true, false);
        // Added directly because the slot helpers make only float and bool parameters. The default
        // 4 is a zero-based index, so the table needs at least five entries.
        c.layout.add (std::make_unique<juce::AudioParameterChoice> (makeId ("dlyDiv" + c.indexText),
                                                                    "Delay Division " + c.numberText,
                                                                    divisionItems, 4));
        addFloatParameter (c, "dlyTime", "Delay Time", logRange (10.0f, 2000.0f), 375.0f, milliseconds);
        // The cache passes host numbers on without a clamp of its own, so this range is what keeps
        // a host change from writing more than 0.99 to the feedback field.
        addFloatParameter (c, "dlyFdbk", "Delay Feedback", Range (0.0f, 0.99f), 0.52f, percent);
        addFloatParameter (c, "dlyHp", "Delay Bandpass Low", logRange (20.0f, 20000.0f), 100.0f, hertz);
        addFloatParameter (c, "dlyLp", "Delay Bandpass High", logRange (20.0f, 20000.0f), 6000.0f, hertz);
        addFloatParameter (c, "rvbPre", "Reverb Pre-Delay", Range (0.0f, 250.0f), 0.0f, milliseconds);
        addFloatParameter (c, "rvbSize", "Reverb Size", Range (0.0f, 1.0f), 0.58f, percent);
        addFloatParameter (c, "rvbHp", "Reverb Bandpass Low", logRange (20.0f, 20000.0f), 150.0f, hertz);
        addFloatParameter (c, "rvbLp", "Reverb Bandpass High", logRange (20.0f, 20000.0f), 8000.0f, hertz);
        addFloatParameter (c, "drvTone", "Drive Tone", Range (-1.0f, 1.0f), 0.0f, tone);
        addFloatParameter (c, "trkWidth", "Track Width", Range (0.0f, 1.5f), 1.0f, percent);
        addFloatParameter (c, "sc", "Sidechain", Range (0.0f, 1.0f), 0.0f, percent);
    });

    // Groups 12 and 13
    const EqContext eq { layout, hertz, adaptTextFunction (gainText), adaptTextFunction (qText) };
    // Slot equalisers allow bell gains of ±12 and a Q up to 10; the master one gets ±6 and 3, and
    // no suffix, as it has no slot number.
    for (int slot = 0; slot < zembrit::numSlots; ++slot)
        addEqBandParameters (eq, "eq", juce::String (slot), "EQ ", " " + juce::String (slot + 1), 12.0f, 10.0f);
    addEqBandParameters (eq, "masterEq", {}, "Master EQ ", {}, 6.0f, 3.0f);

    // Group 14
    const auto pan = adaptTextFunction (panText).withAutomatable (false);
    // addFloatParameter has no automation argument, so the ban travels inside these attributes.
    forEachSlot (layout, [&] (const SlotContext& c)
    {
        addFloatParameter (c, "trkPan", "Track Pan", steppedRange (-1.0f, 1.0f, 0.01f), 0.0f, pan);
    });

    // Group 15
    const auto repeat = adaptTextFunction (repeatText);
    forEachSlot (layout, [&] (const SlotContext& c)
    {
        addFloatParameter (c, "repeat", "Looper", steppedRange (0.0f, 1.0f, 0.001f), 0.0f, repeat);
        addBoolParameter (c, "tapeStop", "Tape Stop", false);
    });

    // Group 16
    const auto stretchFactor = adaptTextFunction (stretchFactorText);
    // The parameter itself stays 0 to 1 in steps of 0.001; stretchFactorText changes only the text
    // shown for it.
    forEachSlot (layout, [&] (const SlotContext& c)
    {
        addFloatParameter (c, "slStretch", "Slice Stretch", steppedRange (0.0f, 1.0f, 0.001f), 0.0f, stretchFactor);
    });

    return layout;
}
