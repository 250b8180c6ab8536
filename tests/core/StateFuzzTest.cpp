// Bad input for the host state: 10,000 mutated and random blocks. The instrument must never
// crash, hang or end half-restored, must keep every value within what the audio engine can
// take, and must restore a valid state exactly afterwards.
#include "core/StateTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using namespace zbtest;

const char* const knownKeys[] {
    "active", "patLen", "pattern", "ratchet", "gateLen", "velSub", "pan", "plPitch", "plAtk", "plAD", "plTime",
    "plSlice", "plEq2_", "cyc", "dlyFx", "rvbFx", "drvFx", "eqFx", "envA", "envP", "envOn", "slices", "sliceFade",
    "sliceGroove", "sliceFlow", "sliceStr", "samplePath", "sampleCrop", "sampleSize", "fillOn", "fillMain",
    "fillData", "fillMask", "slotName",
};
const char* const sharedKeys[] { "sliceTiming", "plFdbk", "plShuffle", "chromaticMask", "sensRange", "masterEq", "editorWidth" };
const char* const parameterIds[] { "decay3", "attack0", "adEnv", "reverse", "repeat2", "trkPan1", "lpCutoff4", "eq2Freq1",
                                   "dlyTime0", "instrumentType", "sliceMode5", "masterEqLp", "nonsense" };

class Fuzzer
{
public:
    explicit Fuzzer (juce::uint32 seed) : rng (seed) {}

    juce::uint32 below (juce::uint32 n) { return rng() % n; }

    /** A number text of the kinds a damaged or foreign state holds. */
    juce::String number()
    {
        switch (below (12))
        {
            case 0:  return "n";
            case 1:  return "nan";
            case 2:  return "-inf";
            case 3:  return "1e39";
            case 4:  return "99999999999999999999";
            case 5:  return "-2147483649";
            case 6:  return "x";
            case 7:  return {};
            case 8:  return juce::String ((int) rng());
            default: return juce::String ((int) below (200) - 100) + "." + juce::String ((int) below (100));
        }
    }

    juce::String numberList (juce::uint32 longest = 70)
    {
        juce::String text;
        const auto count = below (longest);
        for (juce::uint32 i = 0; i < count; ++i)
            text << (i > 0 ? (below (20) == 0 ? "  " : " ") : "") << number();
        return text;
    }

    /** Pattern text with damaged steps, for the fill properties. */
    juce::String patternText()
    {
        juce::String text ("p1 " + number());
        const auto steps = 30 + below (5);
        for (juce::uint32 i = 0; i < steps; ++i)
            text << ';' << numberList (34);
        return text;
    }

    /** A well-formed tree of known and unknown keys with damaged values. None of the texts
        needs escaping, so it is written directly. */
    juce::String randomXml()
    {
        const auto rootKind = below (20);
        const char* rootTag = rootKind == 0 ? "PARAMETERS" : rootKind < 8 ? "Preset" : "Parameters";
        juce::String text;
        text.preallocateBytes (8000);
        text << '<' << rootTag;

        auto attribute = [&text] (const juce::String& key, const juce::String& value)
        {
            text << ' ' << key << "=\"" << value << '"';
        };

        // Each key once, but now and then one twice (no well-formed XML, and refused).
        juce::StringArray keys;
        const auto properties = below (30);
        for (juce::uint32 i = 0; i < properties; ++i)
        {
            const auto key = below (5) == 0 ? juce::String (sharedKeys[below (std::size (sharedKeys))])
                                            : juce::String (knownKeys[below (std::size (knownKeys))]) + juce::String ((int) below (9));
            if (keys.contains (key) && below (50) != 0)
                continue;
            keys.add (key);
            attribute (key, key.startsWith ("fill") && below (2) == 0 ? patternText() : numberList());
        }

        // Saved states name every slot's sound; a quarter here leave them to the defaults.
        if (below (4) != 0)
            for (int slot = 0; slot < 8; ++slot)
                attribute ("samplePath" + juce::String (slot), "/fuzz/" + juce::String (slot) + ".wav");

        text << '>';
        const auto children = below (30);
        for (juce::uint32 i = 0; i < children; ++i)
        {
            const char* tag = below (10) == 0 ? "Other" : "PARAM";
            text << '<' << tag;
            if (below (10) != 0)
                attribute ("id", parameterIds[below (std::size (parameterIds))]);
            if (below (10) != 0)
                attribute ("value", number());
            if (below (20) == 0)
                text << "><Deeper id=\"decay2\" value=\"0.5\"/></" << tag << '>';
            else
                text << "/>";
        }
        text << "</" << rootTag << '>';
        return text;
    }

    juce::MemoryBlock flipBits (juce::MemoryBlock block)
    {
        const auto flips = 1 + below (8);
        for (juce::uint32 i = 0; i < flips && block.getSize() > 0; ++i)
        {
            // Mostly inside the text, sometimes in the header.
            const auto at = below (8) == 0 ? below (8) : below ((juce::uint32) block.getSize());
            static_cast<juce::uint8*> (block.getData())[at % block.getSize()] ^= (juce::uint8) (1u << below (8));
        }
        return block;
    }

    juce::MemoryBlock truncate (const juce::MemoryBlock& block)
    {
        return juce::MemoryBlock (block.getData(), below ((juce::uint32) block.getSize()));
    }

    juce::MemoryBlock randomBytes()
    {
        juce::MemoryBlock block (below (600));
        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) rng();
        if (block.getSize() >= 8 && below (2) == 0)
        {
            block.copyFrom ("VC2!", 0, 4);
            if (below (2) == 0)
                block.copyFrom ("<Parameters ", 8, (size_t) juce::jmin (12, (int) block.getSize() - 8));
        }
        return block;
    }

private:
    std::mt19937 rng;
};

/** The first of the values the audio engine, the editor and the next save rely on that a
    load left out of its range, or null. */
const char* brokenValue (ZembritProcessor& p)
{
    const char* broken = nullptr;
    auto require = [&broken] (bool ok, const char* what)
    {
        if (! ok && broken == nullptr)
            broken = what;
    };

    for (int s = 0; s < 8; ++s)
    {
        require (p.getPatternLength (s) >= 1 && p.getPatternLength (s) <= 32, "pattern length");
        for (int n = 0; n < 32; ++n)
        {
            const auto d = p.readStep (s, n);
            for (float v : d.velocity)
                require (v >= 1.0f && v <= 127.0f, "velocity");
            require (d.ratchet >= 1 && d.ratchet <= 3, "ratchet");
            require (d.gateSteps >= 1 && d.gateSteps <= 32, "gate");
            require (d.pan >= -1.0f && d.pan <= 1.0f, "pan");
            for (float lock : d.locks)
                require (std::isnan (lock) || std::isfinite (lock), "lock");
        }

        const auto& sl = p.slotSlices[(size_t) s];
        require (sl.count.load() >= 1 && sl.count.load() <= 64, "slice count");
        require (sl.strengthCount.load() >= 0 && sl.strengthCount.load() <= 64, "strength count");
        require (std::isfinite (sl.sensitivity.load()), "sensitivity");
        require (sl.groove.load() >= 0.0f && sl.groove.load() <= 1.0f, "groove");
        for (const auto* e : { &p.ampEnvelopes[(size_t) s], &p.pitchEnvelopes[(size_t) s] })
        {
            require (e->pointCount.load() >= 2 && e->pointCount.load() <= 32, "envelope points");
            for (int i = 0; i < juce::jlimit (0, 32, (int) e->pointCount.load()); ++i)
                require (std::isfinite (e->x[i].load()) && std::isfinite (e->y[i].load()), "envelope values");
        }
        require (std::isfinite (p.delayBlocks[(size_t) s].timeMs.load()), "delay time");
        require (std::isfinite (p.reverbBlocks[(size_t) s].lpHz.load()), "reverb low-pass");
    }
    for (const auto& eq : p.eqBlocks)
    {
        require (eq.bandCount.load() >= 0 && eq.bandCount.load() <= 2, "band count");
        require (std::isfinite (eq.freq[0].load()) && std::isfinite (eq.gain[1].load()), "equaliser");
    }
    for (auto* param : p.getParameters())
        require (param->getValue() >= 0.0f && param->getValue() <= 1.0f, "parameter");

    return broken;
}

/** The first property or parameter value in which two state trees differ, or nothing. */
juce::String firstDifference (const juce::ValueTree& a, const juce::ValueTree& b)
{
    for (int i = 0; i < juce::jmax (a.getNumProperties(), b.getNumProperties()); ++i)
    {
        const auto name = i < a.getNumProperties() ? a.getPropertyName (i) : b.getPropertyName (i);
        if (a[name].toString() != b[name].toString())
            return name.toString() + ": " + a[name].toString().substring (0, 80) + " / " + b[name].toString().substring (0, 80);
    }
    if (a.getNumChildren() != b.getNumChildren())
        return "child count";
    for (int j = 0; j < a.getNumChildren(); ++j)
        if (a.getChild (j)["id"] != b.getChild (j)["id"] || a.getChild (j)["value"].toString() != b.getChild (j)["value"].toString())
            return a.getChild (j)["id"].toString() + " " + a.getChild (j)["value"].toString() + " / "
                 + b.getChild (j)["id"].toString() + " " + b.getChild (j)["value"].toString();
    return {};
}

/** Marks the state in four places that every accepted load overwrites, from its first
    reader to its last: a load leaves all four changed, a rejected block none. */
void setSentinels (ZembritProcessor& p, const SampleRef& sentinelSource)
{
    p.activeSteps[7].store (0x5a5a5a5au);
    p.setStepLock (StepLockKind::tapeStop, 7, 31, 1234.5f);
    p.slotSlices[7].sensitivity.exchange (12345.0f);
    p.requestSlotLoad (7, sentinelSource, false);
}

int sentinelsLeft (ZembritProcessor& p, const SampleRef& sentinelSource)
{
    const juce::ScopedLock sl (p.loaderLock);
    return (p.activeSteps[7].load() == 0x5a5a5a5au ? 1 : 0)
         + (p.getStepLock (StepLockKind::tapeStop, 7, 31) == 1234.5f ? 1 : 0)
         + (p.slotSlices[7].sensitivity.load() == 12345.0f ? 1 : 0)
         + (p.slotSources[7].path == sentinelSource.path ? 1 : 0);
}

struct FuzzRun
{
    int accepted = 0, rejected = 0;
    juce::String failure;
};

/** Feeds the instrument the blocks, checking every one, and now and then that whatever was
    loaded saves as a state that loads back to itself in a fresh instance. */
void feedBlocks (ZembritProcessor& p, juce::uint32 seed, int rounds,
                 const juce::MemoryBlock& compact, const juce::MemoryBlock& valid, FuzzRun& run)
{
    SampleRef sentinelSource;
    sentinelSource.path = "/sentinel.wav";
    Fuzzer fuzz (seed);

    for (int round = 0; round < rounds; ++round)
    {
        // Out of every 20 blocks: 5 with flipped bits, 6 cut short, 5 of random bytes and 4 of
        // random XML. About a fifth are loaded, which keeps the run to a few seconds.
        const int kind = round % 20;
        const bool randomXml = kind >= 16;
        juce::MemoryBlock block;
        if (kind < 4)        block = fuzz.flipBits (compact);
        else if (kind < 5)   block = fuzz.flipBits (valid);
        else if (kind < 8)   block = fuzz.truncate (compact);
        else if (kind < 11)  block = fuzz.truncate (valid);
        else if (kind < 16)  block = fuzz.randomBytes();
        else                 block = stateBlock (fuzz.randomXml());

        setSentinels (p, sentinelSource);
        loadState (p, block);

        const auto where = " in round " + juce::String (round) + " of seed " + juce::String (seed);
        const int left = sentinelsLeft (p, sentinelSource);
        if (left != 0 && left != 4)
        {
            run.failure = "half-restored (" + juce::String (left) + " of 4 marks left)" + where;
            return;
        }
        ++(left == 0 ? run.accepted : run.rejected);

        // Switching fills reads the pattern texts the state brought.
        if (randomXml && left == 0)
        {
            const int slot = (int) fuzz.below (8);
            p.toggleFill (slot);
            if (fuzz.below (2) == 0)
                p.toggleFill (slot);
        }

        if (const auto* broken = brokenValue (p))
        {
            run.failure = juce::String (broken) + " out of range" + where;
            return;
        }

        if (round % 500 == 499)
        {
            const auto saved = saveState (p);
            auto fresh = freshProcessor();
            loadState (*fresh, saved);
            const auto difference = firstDifference (treeOf (saveState (*fresh)), treeOf (saved));
            if (difference.isNotEmpty())
            {
                run.failure = "saved state loads back otherwise: " + difference + where;
                return;
            }
        }
    }
}

TEST (StateFuzz, MutatedAndRandomBlocksNeverBreakTheInstrument)
{
    // A valid state with patterns, locks, effects and a fill, and a compact one of a few
    // properties, on which mutations reach the readers more often.
    auto source = freshProcessor();
    for (int n = 0; n < 32; n += 3)
    {
        source->setStepLock (StepLockKind::pitch, 2, n, (float) n * 0.5f);
        source->stepCycles[2][n] = 0x1201;
        source->stepGates[4][n] = 1 + n;
    }
    setParameter (*source, "decay3", 0.25f);
    source->eqBlocks[1].bandCount.exchange (2);
    source->slotSlices[3].count.exchange (4);
    source->toggleFill (5);
    const auto valid = saveState (*source);

    const auto fullTree = treeOf (valid);
    juce::ValueTree compactTree ("Parameters");
    for (const auto* k : { "active2", "pattern2", "ratchet4", "gateLen4", "velSub2", "pan2", "patLen2", "plPitch2",
                           "plEq3_2", "cyc2", "plFdbk", "dlyFx1", "eqFx1", "envA3", "slices3", "sliceStr3", "sliceFade3",
                           "fillOn5", "fillMain5", "masterEq", "sensRange", "sliceTiming", "sampleCrop1" })
        if (fullTree.hasProperty (k))
            compactTree.setProperty (k, fullTree[k], nullptr);
    for (int slot = 0; slot < 8; ++slot)
        compactTree.setProperty ("samplePath" + juce::String (slot), "/songs/" + juce::String (slot) + ".wav", nullptr);
    for (const auto* id : { "decay3", "lpCutoff2", "dlyTime1" })
        compactTree.appendChild (ZembritProcessor::findChildById (fullTree, id, 0).createCopy(), nullptr);
    const auto compact = stateBlock (compactTree.createXml()->toString (juce::XmlElement::TextFormat().singleLine()));

    auto p = freshProcessor();
    FuzzRun run;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    feedBlocks (*p, 0x5eed, 10000, compact, valid, run);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    ASSERT_TRUE (run.failure.isEmpty()) << run.failure;
    std::printf ("10000 blocks: %d loaded, %d refused, %.2f s\n", run.accepted, run.rejected, seconds);
    EXPECT_GT (run.accepted, 1500);
    EXPECT_GT (run.rejected, 5000);

    // Afterwards a valid state restores exactly.
    auto reference = freshProcessor();
    loadState (*reference, valid);
    loadState (*p, valid);
    EXPECT_EQ (xmlTextOf (saveState (*p)), xmlTextOf (saveState (*reference)));
}
} // namespace
