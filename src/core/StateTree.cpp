// The host state block and the state tree: building the tree from the live state, loading a
// tree (with the upgrades of trees written by older versions) and the sequencer properties.
#include "core/StateKeys.h"
#include "core/StateLists.h"
#include "core/ZembritProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" read as a little-endian word

/** The lock rows under their state keys, in the order the keys are written and read. */
struct LockRowKey
{
    zembrit::SlotKeys keys;
    StepLockKind kind;
};

const std::array<LockRowKey, zembrit::numStepLockKinds>& lockRowKeys()
{
    static const std::array<LockRowKey, zembrit::numStepLockKinds> keys { {
        { zembrit::SlotKeys ("plPitch"), StepLockKind::pitch },
        { zembrit::SlotKeys ("plLP"), StepLockKind::lp },
        { zembrit::SlotKeys ("plHP"), StepLockKind::hp },
        { zembrit::SlotKeys ("plAtk"), StepLockKind::attack },
        { zembrit::SlotKeys ("plDec"), StepLockKind::decay },
        { zembrit::SlotKeys ("plRev"), StepLockKind::reverse },
        { zembrit::SlotKeys ("plTime"), StepLockKind::time },
        { zembrit::SlotKeys ("plTrimS"), StepLockKind::trimStart },
        { zembrit::SlotKeys ("plTrimE"), StepLockKind::trimEnd },
        { zembrit::SlotKeys ("plDly"), StepLockKind::delay },
        { zembrit::SlotKeys ("plLvl"), StepLockKind::level },
        { zembrit::SlotKeys ("plBrt"), StepLockKind::bright },
        { zembrit::SlotKeys ("plTape"), StepLockKind::tapeStop },
        { zembrit::SlotKeys ("plRep"), StepLockKind::repeat },
        { zembrit::SlotKeys ("plSlStr"), StepLockKind::sliceStretch },
        { zembrit::SlotKeys ("plRvb"), StepLockKind::reverb },
        { zembrit::SlotKeys ("plSlice"), StepLockKind::slice },
    } };
    return keys;
}

/** The sequencer keys of one slot. */
struct SequencerKeys
{
    zembrit::SlotKeys active { "active" }, patLen { "patLen" }, pattern { "pattern" }, ratchet { "ratchet" },
                      gateLen { "gateLen" }, velSub { "velSub" }, pan { "pan" }, cyc { "cyc" },
                      attackLocks { "plAtk" }, combinedEnvelope { "plAD" };
    /** "plEq", the row digit, "_", then the slot digit: the one key with two numbers. */
    std::array<zembrit::SlotKeys, zembrit::numEqLockRows> eq { {
        zembrit::SlotKeys ("plEq0_"), zembrit::SlotKeys ("plEq1_"), zembrit::SlotKeys ("plEq2_"),
        zembrit::SlotKeys ("plEq3_"), zembrit::SlotKeys ("plEq4_"), zembrit::SlotKeys ("plEq5_"),
    } };
};

const SequencerKeys& sequencerKeys()
{
    static const SequencerKeys keys;
    return keys;
}

const juce::Identifier sliceTimingKey ("sliceTiming");
const juce::Identifier feedbackLocksKey ("plFdbk");
const juce::Identifier shuffleLocksKey ("plShuffle");
const juce::Identifier chromaticMaskKey ("chromaticMask");

const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
const juce::Identifier paramType ("PARAM");

/** A velocity as the whole number the lists hold: nearest, halves to even. */
int velocityAsInteger (float v)
{
    return std::isfinite (v) ? juce::roundToInt (juce::jlimit (-1.0e9f, 1.0e9f, v)) : 127;
}

template <typename Fn>
juce::String integerList (int count, Fn&& valueAt)
{
    juce::String text;
    text.preallocateBytes ((size_t) count * 4);
    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text << ' ';
        text << valueAt (i);
    }
    return text;
}

juce::String lockList (const zembrit::Relaxed<float>* row)
{
    float values[ZembritProcessor::numSteps];
    for (int n = 0; n < ZembritProcessor::numSteps; ++n)
        values[n] = row[n];
    return formatLockList (values);
}

/** The children of a state tree by their "id", in child order. Nearly every id has one
    child, which the entry holds without a list of its own. */
class ChildrenById
{
public:
    explicit ChildrenById (const juce::ValueTree& tree)
    {
        byId.reserve ((size_t) tree.getNumChildren() + 64);
        for (const auto& child : tree)
            if (const auto* id = child.getPropertyPointer (idProperty))
                add (id->toString(), child);
    }

    bool contains (const juce::String& id) const { return byId.find (id) != byId.end(); }

    /** The first child with the id, or an invalid tree. */
    juce::ValueTree first (const juce::String& id) const
    {
        const auto found = byId.find (id);
        return found != byId.end() ? found->second.first : juce::ValueTree();
    }

    template <typename Fn>
    void forEach (const juce::String& id, Fn&& fn) const
    {
        const auto found = byId.find (id);
        if (found == byId.end())
            return;
        fn (found->second.first);
        for (const auto& child : found->second.more)
            fn (child);
    }

    /** Appends a "PARAM" child, found by later lookups unless the caller needs none. */
    void append (juce::ValueTree& tree, const juce::String& id, const juce::var& value, bool findLater = true)
    {
        auto child = value.isVoid() ? juce::ValueTree (paramType, { { idProperty, id } })
                                    : juce::ValueTree (paramType, { { idProperty, id }, { valueProperty, value } });
        tree.appendChild (child, nullptr);
        if (findLater)
            add (id, child);
    }

private:
    struct Entry
    {
        juce::ValueTree first;
        std::vector<juce::ValueTree> more;
    };

    void add (const juce::String& id, const juce::ValueTree& child)
    {
        auto [entry, isNew] = byId.try_emplace (id);
        if (isNew)
            entry->second.first = child;
        else
            entry->second.more.push_back (child);
    }

    std::unordered_map<juce::String, Entry> byId;
};

/** Elements nested deeper than this are no state of ours. The framework's XML reader and the
    tree builder recurse once per level, so a crafted block with nesting in the hundreds of
    thousands would overflow the host thread's stack. */
constexpr int maxXmlNesting = 32;

/** Walks the markup the way the XML reader will (tags, quoted attribute values, comments,
    processing instructions, character data) and tells whether elements nest deeper than
    the limit. */
bool nestsTooDeeply (const char* p, const char* end)
{
    auto startsWith = [&end] (const char* at, const char* prefix)
    {
        for (; *prefix != 0; ++prefix, ++at)
            if (at >= end || *at != *prefix)
                return false;
        return true;
    };
    auto skipPast = [&end] (const char* at, const char* terminator) -> const char*
    {
        const auto length = std::strlen (terminator);
        for (; at + length <= end; ++at)
            if (std::memcmp (at, terminator, length) == 0)
                return at + length;
        return end;
    };

    int depth = 0;
    while (p < end)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))            { p = skipPast (p + 4, "-->"); continue; }
        if (startsWith (p, "<![CDATA["))       { p = skipPast (p + 9, "]]>"); continue; }
        if (startsWith (p, "<?"))              { p = skipPast (p + 2, "?>"); continue; }
        if (startsWith (p, "<!"))              { p = skipPast (p + 2, ">"); continue; }

        const bool closing = startsWith (p, "</");
        bool selfClosing = false;
        ++p;
        while (p < end && *p != '>')
        {
            if (*p == '"' || *p == '\'')
            {
                const char quote = *p++;
                while (p < end && *p != quote)
                    ++p;
            }
            else if (*p == '/' && p + 1 < end && p[1] == '>')
            {
                selfClosing = true;
            }
            ++p;
        }
        ++p;

        if (closing)
            depth = juce::jmax (0, depth - 1);
        else if (! selfClosing && ++depth > maxXmlNesting)
            return true;
    }
    return false;
}
/** Whether an element of the tree has the same attribute twice. The framework's XML reader
    keeps both, and the tree would then hold the name twice: the state's writers would set
    the first while the second stayed and was saved again, a state that reads differently
    from what it shows. Such a text is no well-formed XML. */
bool hasRepeatedProperty (const juce::ValueTree& tree)
{
    const int count = tree.getNumProperties();
    if (count > 1)
    {
        std::vector<juce::String::CharPointerType::CharType*> names;
        names.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
            names.push_back (tree.getPropertyName (i).getCharPointer().getAddress());
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return true;
    }

    for (const auto& child : tree)
        if (hasRepeatedProperty (child))
            return true;
    return false;
}

/** Whether the text declares a document type where the XML reader looks for one: after white
    space and an optional XML declaration. */
bool startsWithDocumentType (const char* p)
{
    auto skipWhiteSpace = [&p] { while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p; };
    skipWhiteSpace();
    if (std::strncmp (p, "<?xml", 5) == 0)
    {
        const char* end = std::strstr (p, "?>");
        if (end == nullptr)
            return false;
        p = end + 2;
        skipWhiteSpace();
    }
    return std::strncmp (p, "<!DOCTYPE", 9) == 0;
}
} // namespace

//==============================================================================
juce::ValueTree ZembritProcessor::buildStateTree()
{
    auto tree = parameters.copyState();
    writeSequencerProperties (tree);
    writeEffectBlocks (tree);

    {
        const juce::ScopedLock sl (loaderLock);
        for (int s = 0; s < numSlots; ++s)
            writeSlotSourceToState (slotSources[(size_t) s], tree, s);
    }
    return tree;
}

void ZembritProcessor::writeSequencerProperties (juce::ValueTree& tree) const
{
    const auto& k = sequencerKeys();
    for (int s = 0; s < numSlots; ++s)
    {
        tree.setProperty (k.active[s], (juce::int64) activeSteps[(size_t) s].load(), nullptr);
        tree.setProperty (k.patLen[s], (int) patternLengths[s], nullptr);
        tree.setProperty (k.pattern[s],
                          integerList (numSteps, [this, s] (int n) { return velocityAsInteger (stepVelocities[s][n][0]); }), nullptr);
        tree.setProperty (k.ratchet[s],
                          integerList (numSteps, [this, s] (int n) { return juce::jlimit (1, 3, (int) stepRatchets[s][n]); }), nullptr);
        tree.setProperty (k.gateLen[s],
                          integerList (numSteps, [this, s] (int n) { return juce::jlimit (1, numSteps, (int) stepGates[s][n]); }), nullptr);
        tree.setProperty (k.velSub[s],
                          integerList (numSteps * 2, [this, s] (int i) { return velocityAsInteger (stepVelocities[s][i / 2][1 + i % 2]); }), nullptr);

        float pans[numSteps];
        for (int n = 0; n < numSteps; ++n)
            pans[n] = stepPans[s][n];
        tree.setProperty (k.pan[s], formatFloatList (pans, numSteps), nullptr);

        // Marks a state whose time locks already follow slices (older ones are cleared on load).
        tree.setProperty (sliceTimingKey, 1, nullptr);

        for (const auto& row : lockRowKeys())
            tree.setProperty (row.keys[s], lockList (stepLocks[(int) row.kind][s]), nullptr);
        for (int r = 0; r < numEqLockRows; ++r)
            tree.setProperty (k.eq[(size_t) r][s], lockList (eqStepLocks[s][r]), nullptr);
    }

    tree.setProperty (feedbackLocksKey, lockList (feedbackStepLocks), nullptr);
    for (int s = 0; s < numSlots; ++s)
        tree.setProperty (k.cyc[s], integerList (numSteps, [this, s] (int n) { return (int) stepCycles[s][n]; }), nullptr);
    tree.setProperty (shuffleLocksKey, lockList (shuffleStepLocks), nullptr);
}

//==============================================================================
void ZembritProcessor::upgradeParameterChildren (juce::ValueTree& tree, bool stopPerformanceControls) const
{
    ChildrenById children (tree);

    // The combined envelope parameter of the first versions: negative values shortened the
    // decay, positive ones lengthened the attack.
    if (children.contains ("adEnv") && ! children.contains ("attack"))
    {
        const double x = zembrit::varToDouble (children.first ("adEnv").getProperty (valueProperty));
        children.append (tree, "attack", juce::jmax (x, 0.0));
        children.append (tree, "decay", 1.0 - juce::jmax (-x, 0.0));
    }

    // Single parameters of older versions that became one per slot.
    for (const char* base : { "reverse", "attack", "decay" })
    {
        if (children.contains (base) && ! children.contains (juce::String (base) + "0"))
        {
            const auto value = children.first (base).getProperty (valueProperty);
            for (int s = 0; s < numSlots; ++s)
                children.append (tree, base + juce::String (s), value);
        }
    }

    // Per-slot parameters of later versions. Repeat and tape stop are performance controls:
    // a project never opens with a slot stuttering or stopped, whatever was saved.
    for (int s = 0; s < numSlots; ++s)
    {
        for (const char* base : { "trkPan", "repeat", "tapeStop", "slStretch" })
        {
            const auto id = base + juce::String (s);
            const bool isPan = juce::String (base) == "trkPan";
            const bool isStretch = juce::String (base) == "slStretch";

            if (! children.contains (id))
                children.append (tree, id, 0.0);
            else if (! isPan && ! isStretch && stopPerformanceControls)
                children.forEach (id, [] (juce::ValueTree child) { child.setProperty (valueProperty, 0.0, nullptr); });
        }
    }

    // A parameter keeps its current value when the tree lacks it; the framework alone would
    // append a child for it and reset it to its default. A value that is no finite number is
    // treated the same way: it would otherwise reach the audio engine as NaN. A value that
    // the parameter cannot hold as it stands (beyond its range, between its steps) is stored
    // as the value the parameter takes for it: the framework leaves the child's text alone
    // when the parameter already held that value, and the tree would then say otherwise
    // than the parameter, and save differently, depending on what the instance held before.
    for (auto* p : getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;

        auto current = [param] { return param->convertFrom0to1 (param->getValue()); };
        if (! children.contains (param->paramID))
        {
            children.append (tree, param->paramID, current(), false);
            continue;
        }

        children.forEach (param->paramID, [&] (juce::ValueTree child)
        {
            const auto* value = child.getPropertyPointer (valueProperty);
            const auto v = value != nullptr ? (float) (double) *value : 0.0f;
            if (value == nullptr || ! std::isfinite (v))
            {
                child.setProperty (valueProperty, current(), nullptr);
                return;
            }

            const auto held = param->convertFrom0to1 (param->convertTo0to1 (v));
            if (held != v)
                child.setProperty (valueProperty, held, nullptr);
        });
    }
}

void ZembritProcessor::loadStateTree (juce::ValueTree tree)
{
    loadLiveStateTree (tree, true);
}

void ZembritProcessor::loadLiveStateTree (juce::ValueTree tree, bool stopPerformanceControls)
{
    upgradeParameterChildren (tree, stopPerformanceControls);

    // Every parameter takes the value of its child at once, notifying the host and the
    // parameter listeners (the parameter cache among them).
    parameters.replaceState (tree);

    readSequencerState();
    assignDefaultSamples();
}

//==============================================================================
void ZembritProcessor::readLockRow (zembrit::Relaxed<float>* row, const juce::Identifier& k) const
{
    for (int n = 0; n < numSteps; ++n)
        row[n] = zembrit::noLock();

    const auto& state = parameters.state;
    if (! state.hasProperty (k))
        return;

    const auto values = zembrit::parseLockList (state.getProperty (k));
    for (size_t n = 0; n < values.size() && n < (size_t) numSteps; ++n)
        row[n] = values[n];
}

void ZembritProcessor::readSequencerState()
{
    const auto& k = sequencerKeys();
    const auto& state = parameters.state;
    auto integers = [&state] (const juce::Identifier& name) { return zembrit::parseIntegerList (state.getProperty (name)); };
    auto velocity = [] (juce::int64 v) { return (float) juce::jlimit ((juce::int64) 1, (juce::int64) 127, v); };
    auto lockRow = [this] (StepLockKind kind, int s) { return stepLocks[(int) kind][s]; };

    const bool hasSliceTiming = state.hasProperty (sliceTimingKey);

    for (int s = 0; s < numSlots; ++s)
    {
        // Steps played and first-hit velocities.
        const auto activeKey = k.active[s];
        const auto patternKey = k.pattern[s];
        const bool hasPattern = state.hasProperty (patternKey);
        const auto pattern = integers (patternKey);
        const auto listed = juce::jmin (pattern.size(), (size_t) numSteps);

        if (state.hasProperty (activeKey))
        {
            activeSteps[(size_t) s].store ((juce::uint32) (juce::uint64) zembrit::varToInt64 (state.getProperty (activeKey)));
            if (hasPattern)
                for (size_t n = 0; n < listed; ++n)
                    stepVelocities[s][n][0] = velocity (pattern[n]);
            else
                for (int n = 0; n < numSteps; ++n)
                    stepVelocities[s][n][0] = 127.0f;
        }
        else if (hasPattern)
        {
            // The old format: a velocity below 1 meant an empty step. Velocities above 127
            // are clamped as well, or they would change again at the next save and load.
            juce::uint32 mask = 0;
            for (size_t n = 0; n < listed; ++n)
            {
                if (pattern[n] < 1)
                {
                    stepVelocities[s][n][0] = 127.0f;
                }
                else
                {
                    stepVelocities[s][n][0] = velocity (pattern[n]);
                    mask |= 1u << n;
                }
            }
            activeSteps[(size_t) s].store (mask);
        }
        else
        {
            activeSteps[(size_t) s].store (zembrit::defaultActiveMask (s));
            for (int n = 0; n < numSteps; ++n)
                stepVelocities[s][n][0] = 127.0f;
        }

        // Gates, ratchets and the later hits' velocities.
        const auto gates = integers (k.gateLen[s]);
        const auto ratchets = integers (k.ratchet[s]);
        const auto laterHits = integers (k.velSub[s]);
        for (int n = 0; n < numSteps; ++n)
        {
            const auto i = (size_t) n;
            stepGates[s][n] = i < gates.size() ? (int) juce::jlimit ((juce::int64) 1, (juce::int64) numSteps, gates[i]) : 1;
            stepRatchets[s][n] = i < ratchets.size() ? (int) juce::jlimit ((juce::int64) 1, (juce::int64) 3, ratchets[i]) : 1;

            const float first = stepVelocities[s][n][0];
            stepVelocities[s][n][1] = i * 2 < laterHits.size() ? velocity (laterHits[i * 2]) : first;
            stepVelocities[s][n][2] = i * 2 + 1 < laterHits.size() ? velocity (laterHits[i * 2 + 1]) : first;
        }

        // Pans.
        const auto pans = parseFloatList (state.getProperty (k.pan[s]));
        for (int n = 0; n < numSteps; ++n)
            stepPans[s][n] = (size_t) n < pans.size() ? juce::jlimit (-1.0f, 1.0f, pans[(size_t) n]) : 0.0f;

        // Pattern length.
        const auto lengthKey = k.patLen[s];
        const auto length = state.hasProperty (lengthKey) ? zembrit::varToInt64 (state.getProperty (lengthKey)) : numSteps;
        patternLengths[s] = (int) juce::jlimit ((juce::int64) 1, (juce::int64) numSteps, length);

        // The value locks, with the upgrades of older states between.
        const auto& rows = lockRowKeys();
        size_t r = 0;
        for (; r < rows.size() && rows[r].kind != StepLockKind::reverse; ++r)
            readLockRow (lockRow (rows[r].kind, s), rows[r].keys[s]);

        const auto combinedKey = k.combinedEnvelope[s];
        if (! state.hasProperty (k.attackLocks[s]) && state.hasProperty (combinedKey))
        {
            // The combined envelope lock of older versions, split like the old parameter.
            const auto combined = zembrit::parseLockList (state.getProperty (combinedKey));
            for (size_t n = 0; n < combined.size() && n < (size_t) numSteps; ++n)
            {
                const float x = combined[n];
                if (std::isnan (x))
                    continue;
                stepLocks[(int) StepLockKind::attack][s][n] = juce::jmax (x, 0.0f);
                stepLocks[(int) StepLockKind::decay][s][n] = 1.0f - juce::jmax (-x, 0.0f);
            }
        }

        for (; r < rows.size() && rows[r].kind != StepLockKind::trimStart; ++r)
            readLockRow (lockRow (rows[r].kind, s), rows[r].keys[s]);

        // States from before time locks followed slices: in slice mode their time locks
        // would now move slices, so they go.
        if (! hasSliceTiming && rawSlotValue (s, rawSliceMode) > 0.5f)
            for (int n = 0; n < numSteps; ++n)
                stepLocks[(int) StepLockKind::time][s][n] = zembrit::noLock();

        for (; r < rows.size(); ++r)
            readLockRow (lockRow (rows[r].kind, s), rows[r].keys[s]);

        // Equaliser locks; the row digit comes before the slot digit.
        for (int row = 0; row < numEqLockRows; ++row)
            readLockRow (eqStepLocks[s][row], k.eq[(size_t) row][s]);
    }

    // The shared rows, the chromatic mask and the cycle words.
    readLockRow (feedbackStepLocks, feedbackLocksKey);
    chromaticMask = (juce::int32) (juce::uint32) (juce::uint64) zembrit::varToInt64 (state.getProperty (chromaticMaskKey));

    for (int s = 0; s < numSlots; ++s)
    {
        const auto cycles = integers (k.cyc[s]);
        for (int n = 0; n < numSteps; ++n)
            stepCycles[s][n] = (size_t) n < cycles.size() ? (juce::int32) (juce::uint32) (juce::uint64) cycles[(size_t) n] : 0;
    }

    readLockRow (shuffleStepLocks, shuffleLocksKey);

    readEffectBlocks (state);
}

//==============================================================================
void ZembritProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto xml = buildStateTree().createXml();

    destData.reset();
    {
        juce::MemoryOutputStream out (destData, false);
        out.writeInt ((int) stateMagic);
        out.writeInt (0);
        if (xml != nullptr)
            xml->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    // The length counts the XML text without its closing zero byte.
    const auto length = (juce::uint32) (destData.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (destData.getData());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = (juce::uint8) (length >> (8 * i));
}

void ZembritProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Every check comes before the first change: a block that fails one leaves the live
    // state exactly as it was.
    if (data == nullptr || sizeInBytes < 9)
        return;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return;

    const auto storedLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength < 1)
        return;

    // A stored length beyond the block is tolerated: the text ends with the block, or at a
    // zero byte before that.
    const auto available = (size_t) juce::jmin ((juce::int64) storedLength, (juce::int64) sizeInBytes - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto textLength = (size_t) (std::find (text, text + available, '\0') - text);

    if (nestsTooDeeply (text, text + textLength))
        return;

    // The UTF-8 decoder may read a few bytes past a broken sequence at the very end, so it
    // reads from a copy that ends with zero bytes.
    juce::HeapBlock<char> copy (textLength + 4, true);
    std::memcpy (copy.get(), text, textLength);
    const juce::String xmlText (juce::CharPointer_UTF8 (copy.get()), juce::CharPointer_UTF8 (copy.get() + textLength));

    // A document type may define entities that expand without end; no state of ours has one.
    if (startsWithDocumentType (copy.get()))
        return;

    // The framework's reader accepts a text that ends inside the root's start tag, as a cut
    // block does, and would load the root's first properties alone. A whole state ends with
    // the closing of its root.
    if (! xmlText.trimEnd().endsWithChar ('>'))
        return;

    auto xml = juce::parseXML (xmlText);
    const juce::String stateType = parameters.state.getType().toString();
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    // A root whose tag differs only in case is accepted; the tree keeps the one type.
    xml->setTagName (stateType);

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || hasRepeatedProperty (tree))
        return;

    loadStateTree (tree);
}
