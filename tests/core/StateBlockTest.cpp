// The host state block: its layout, what it rejects (leaving the instrument as it was) and
// what it accepts, and the parameter upgrades of trees written by older versions.
#include "core/StateTestHelpers.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundTestFiles.h"

#include <gtest/gtest.h>

namespace
{
using namespace zbtest;

/** A processor whose state differs from a fresh one in parameters, patterns and locks. */
std::unique_ptr<ZembritProcessor> editedProcessor()
{
    // The edits land in separate kinds of state (two host parameters, then a step mask, a lock, a
    // cycle, a length and an equaliser in slots 4 and 5), so a load that touches only one kind
    // still shows up against them.
    auto p = freshProcessor();
    setParameter (*p, "decay3", 0.25f);
    setParameter (*p, "trkPan2", -0.5f);
    // One bit per step: four steps on, four off, repeated over the 32 steps.
    p->activeSteps[5].store (0x0f0f0f0fu);
    p->setStepLock (StepLockKind::pitch, 5, 3, 7.0f);
    p->stepCycles[5][3] = 0x1203;
    p->setPatternLength (5, 12);
    p->eqBlocks[4].bandCount.exchange (2);
    return p;
}

TEST (StateBlock, IsMagicLengthOneLineOfXmlAndAZeroByte)
{
    auto p = freshProcessor();
    const auto block = saveState (*p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Nine bytes are the frame alone: four of magic, four of length and the closing zero. More
    // than nine means there is text, and stopping here on failure keeps the raw reads below inside
    // the block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    // The stored length counts only the text, so a text of 100 bytes makes a block of 109 that
    // stores 100.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = xmlTextOf (block);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters ")) << text.substring (0, 60);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_FALSE (text.containsChar (0));

    // A fresh instance's first block holds every property the builder sets.
    const auto tree = treeOf (block);
    for (auto* k : { "active0", "patLen7", "pattern3", "ratchet1", "gateLen2", "velSub4", "pan6", "sliceTiming",
                     "plPitch0", "plSlice7", "plEq5_7", "plFdbk", "cyc7", "plShuffle", "dlyFx0", "rvbFx7", "drvFx3",
                     "eqFx2", "envA1", "envP1", "envOn1", "slices5", "sensRange", "sliceGroove4", "sliceFlow4",
                     "sliceStr4", "masterEq", "samplePath0", "sampleRel7", "sampleSize3", "sampleCrop2", "sampleRecipe1" })
        EXPECT_TRUE (tree.hasProperty (k)) << k;
    // One child per host parameter, so even parameters still at their defaults are written.
    EXPECT_EQ (tree.getNumChildren(), zembrit::numHostParameters);
    // 286331153 is 0x11111111, which has every fourth bit set: steps 0, 4, 8 and so on up to 28.
    EXPECT_EQ (tree["active0"].toString(), "286331153");
    EXPECT_EQ (tree["sliceTiming"].toString(), "1");
    EXPECT_EQ (tree["eqFx0"].toString(), "20.0000 20000.0000 0.0000 1000.0000 0.0000 1.0000 1000.0000 0.0000 1.0000");
    EXPECT_EQ (tree["envA0"].toString(), "0.0000 1.0000 1.0000 1.0000");
    EXPECT_FALSE (tree.hasProperty ("sliceFade0")) << "no fades, no property";
}

TEST (StateBlock, RejectedBlocksLeaveTheInstrumentAsItWas)
{
    auto p = editedProcessor();
    // This block is the reference for each comparison below and also the source of the cut saved
    // state.
    const auto before = saveState (*p);

    // Takes the block by value, so the shared valid one stays intact. The length goes in low byte
    // first: 5000 is 0x1388 and becomes 88 13 00 00. The unsigned cast turns -5 into fb ff ff ff.
    auto withLength = [] (juce::MemoryBlock b, juce::int32 length)
    {
        auto* bytes = static_cast<juce::uint8*> (b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (juce::uint8) ((juce::uint32) length >> (8 * i));
        return b;
    };
    // The text is 25 bytes and the block 34. Cut to 20 bytes it keeps 12 of text, up to the space
    // after the root's name. If a damaged variant were loaded after all, active5 would become 1
    // instead of the edited mask.
    const auto valid = stateBlock ("<Parameters active5=\"1\"/>");
    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // 200,000 opening tags and no closing ones. A parser that calls itself for each element would
    // go just as deep and could exhaust the stack before it finds the text malformed.
    const auto deep = juce::String::repeatedString ("<a>", 200000);

    struct Case { const char* name; juce::MemoryBlock block; };
    const Case cases[] {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", wrongMagic },
        { "length 0", withLength (valid, 0) },
        { "negative length", withLength (valid, -5) },
        { "nine bytes, one byte of text", withLength (juce::MemoryBlock (valid.getData(), 9), 1) },
        { "not XML", stateBlock ("Parameters active5=1") },
        { "unfinished XML", stateBlock ("<Parameters active5=\"1\"") },
        { "foreign root", stateBlock ("<Preset active5=\"1\"/>") },
        { "a longer stored length and a cut text", withLength (juce::MemoryBlock (valid.getData(), 20), 5000) },
        { "a saved state cut inside its root's properties", juce::MemoryBlock (before.getData(), 3000) },
        { "a document type", stateBlock ("<!DOCTYPE Parameters [<!ENTITY a \"&a;\">]><Parameters active5=\"&a;\"/>") },
        { "elements nested too deeply", stateBlock ("<Parameters>" + deep) },
        { "an attribute given twice", stateBlock ("<Parameters active5=\"1\" active5=\"2\"/>") },
        { "a child's attribute given twice", stateBlock ("<Parameters><PARAM id=\"decay3\" value=\"0\" value=\"1\"/></Parameters>") },
        { "zero byte inside the text", [] { auto b = stateBlock ("<Parameters active5=\"1\"/>"); static_cast<char*> (b.getData())[14] = 0; return b; }() },
    };

    // One processor takes all the cases in turn. A block that changes it therefore makes the later
    // comparisons fail as well, so the first name reported is the one to look at.
    for (const auto& c : cases)
    {
        loadState (*p, c.block);
        EXPECT_EQ (saveState (*p), before) << c.name;
    }
    // A null pointer with a size that claims data. loadState takes both from one block and cannot
    // pair them this way, hence the direct call.
    p->setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (*p), before);
}

TEST (StateBlock, AcceptsALongStoredLengthAndARootOfAnotherCase)
{
    {
        auto p = editedProcessor();
        auto block = stateBlock ("<Parameters active5=\"7\"/>");
        block.removeSection (block.getSize() - 1, 1); // no zero byte: the text ends with the block
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        // The two low length bytes become 0x7fff, so the block claims 32767 bytes of text but
        // holds 25. A length that is too long is no reason to refuse a block whose text is
        // complete.
        bytes[4] = 0xff;
        bytes[5] = 0x7f;
        loadState (*p, block);
        EXPECT_EQ (p->activeSteps[5].load(), 7u);
    }
    {
        auto p = editedProcessor();
        loadXml (*p, "<?xml version=\"1.0\"?><PARAMETERS active5=\"9\"/>");
        EXPECT_EQ (p->activeSteps[5].load(), 9u);
        EXPECT_TRUE (treeOf (saveState (*p)).hasType ("Parameters")) << "the tree keeps its one type";
    }
}

TEST (StateBlock, MissingPropertiesTakeDefaultsWhileMissingParametersKeepTheirValues)
{
    auto p = editedProcessor();
    // Both start away from 0, so the zeros expected after the load cannot be leftovers.
    setParameter (*p, "slStretch3", 0.4f);
    setParameter (*p, "repeat3", 0.5f);
    loadXml (*p, "<Parameters/>");

    EXPECT_FLOAT_EQ (plainValue (*p, "decay3"), 0.25f) << "a parameter the tree lacks keeps its value";
    EXPECT_EQ (plainValue (*p, "trkPan2"), 0.0f) << "track pan, slice stretch, repeat and tape stop load as 0";
    EXPECT_EQ (plainValue (*p, "slStretch3"), 0.0f);
    EXPECT_EQ (plainValue (*p, "repeat3"), 0.0f);

    // Slot 5 came in with its own mask, a length of 12, a lock and a cycle, and equaliser 4 with
    // two bands. The empty root must clear all of that.
    for (int s = 0; s < 8; ++s)
    {
        EXPECT_EQ (p->activeSteps[(size_t) s].load(), zembrit::defaultActiveMask (s)) << s;
        EXPECT_EQ (p->getPatternLength (s), 32);
        EXPECT_EQ (p->lockedStepsMask (s), 0u);
        EXPECT_EQ (p->cycleProduct (s), 1);
        EXPECT_EQ (p->eqBlocks[(size_t) s].bandCount.load(), 0);
    }
    EXPECT_EQ (p->chromaticMask.load(), 0);
}

TEST (StateBlock, UpgradesTheParametersOfOlderVersions)
{
    // In every slot: the value before the load, and after it.
    struct Case { const char* xml; const char* id; float before, expected; };
    // The adEnv rows fit attack = max (v, 0) and decay = min (1 + v, 1): -0.4 gives 0 and 0.6, 0.3
    // gives 0.3 and 1. Their starting value of 0.5 differs from each result, so a skipped upgrade
    // fails. In the row with reverse0 the start equals the result, and there a wrong spread would
    // show as 1.
    const Case cases[] {
        // The combined envelope parameter splits into per-slot attack and decay.
        { "<Parameters><PARAM id=\"adEnv\" value=\"-0.4\"/></Parameters>", "attack", 0.5f, 0.0f },
        { "<Parameters><PARAM id=\"adEnv\" value=\"-0.4\"/></Parameters>", "decay", 0.5f, 0.6f },
        { "<Parameters><PARAM id=\"adEnv\" value=\"0.3\"/></Parameters>", "attack", 0.5f, 0.3f },
        { "<Parameters><PARAM id=\"adEnv\" value=\"0.3\"/></Parameters>", "decay", 0.5f, 1.0f },
        // A single old parameter fills every slot, unless the tree has the slot-0 one.
        { "<Parameters><PARAM id=\"reverse\" value=\"1\"/></Parameters>", "reverse", 0.0f, 1.0f },
        { "<Parameters><PARAM id=\"reverse\" value=\"1\"/><PARAM id=\"reverse0\" value=\"0\"/></Parameters>", "reverse", 0.0f, 0.0f },
        // Repeat and tape stop always load as 0, in every slot.
        { "<Parameters><PARAM id=\"repeat3\" value=\"1\"/><PARAM id=\"tapeStop3\" value=\"1\"/></Parameters>", "repeat", 0.5f, 0.0f },
        { "<Parameters><PARAM id=\"repeat3\" value=\"1\"/><PARAM id=\"tapeStop3\" value=\"1\"/></Parameters>", "tapeStop", 1.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A new instance for each case, so no value carries over from the case before.
        auto p = freshProcessor();
        for (int s = 0; s < 8; ++s)
            setParameter (*p, c.id + juce::String (s), c.before);
        loadXml (*p, c.xml);

        // plainValue returns -12345 for an unknown id, so a misspelt one fails here instead of
        // passing unnoticed.
        for (int s = 0; s < 8; ++s)
            EXPECT_NEAR (plainValue (*p, c.id + juce::String (s)), c.expected, 1e-6f) << c.xml << " slot " << s;
    }

    // An existing per-slot track pan keeps its value; the old children stay in the tree.
    auto p = freshProcessor();
    loadXml (*p, "<Parameters><PARAM id=\"trkPan3\" value=\"-0.5\"/><PARAM id=\"adEnv\" value=\"0.3\"/></Parameters>");
    EXPECT_FLOAT_EQ (plainValue (*p, "trkPan3"), -0.5f);
    const auto saved = treeOf (saveState (*p));
    EXPECT_TRUE (ZembritProcessor::findChildById (saved, "adEnv", 0).isValid());
}

TEST (StateBlock, AParameterValueThatIsNoNumberKeepsTheCurrentValue)
{
    auto p = freshProcessor();
    setParameter (*p, "decay3", 0.25f);
    setParameter (*p, "lpCutoff2", 5000.0f);
    // One value that parses to no number, one child without a value and one good value. The good
    // one must arrive, which proves that the block was loaded and the other two were skipped
    // singly.
    loadXml (*p, "<Parameters><PARAM id=\"decay3\" value=\"nan\"/><PARAM id=\"lpCutoff2\"/>"
                 "<PARAM id=\"attack1\" value=\"0.5\"/></Parameters>");
    EXPECT_FLOAT_EQ (plainValue (*p, "decay3"), 0.25f);
    // The value passes through the 0 to 1 range and back, which costs a number in the thousands
    // more absolute precision, hence the wider margin.
    EXPECT_NEAR (plainValue (*p, "lpCutoff2"), 5000.0f, 0.01f);
    EXPECT_FLOAT_EQ (plainValue (*p, "attack1"), 0.5f);
}

//==============================================================================
class StateSources : public RedirectedFolders {};

TEST_F (StateSources, EmptySourcesGetTheDefaultFactorySounds)
{
    // The file must be there before the load, because the loader looks for a default sound then.
    const auto kick = slotFactorySoundsFolder (0).getChildFile ("k.wav");
    ASSERT_TRUE (writeAudioFile (kick, AudioFileKind::wav, 44100, 1, 16, 4410, sine (100, 44100)));

    auto p = freshProcessor();
    // Gives slots 0 and 4 an earlier source with a crop, so the test can tell replaced values from
    // ones left behind.
    SampleRef other;
    other.path = "/elsewhere/loop.wav";
    other.cropStart = 1.5;
    p->requestSlotLoad (0, other, false);
    p->requestSlotLoad (4, other, false);

    loadXml (*p, "<Parameters samplePath4=\"/elsewhere/snare.wav\"/>");
    // The loader chooses the default sounds.
    ASSERT_TRUE (p->loaderIdleEvent.wait (20000));
    // The lock covers the reads of slotSources, which the loader shares. Declared after the
    // processor, it is released before the processor is destroyed.
    const juce::ScopedLock sl (p->loaderLock);
    EXPECT_EQ (p->slotSources[0].rel, "Factory Sounds/Kick/k.wav");
    EXPECT_EQ (p->slotSources[4].path, "/elsewhere/snare.wav");
    // The tree names a path for slot 4 but no crop, so the crop returns to -1 and the earlier 1.5
    // does not stick to the new sound.
    EXPECT_EQ (p->slotSources[4].cropStart, -1.0);
    EXPECT_TRUE (p->slotSources[1].isEmpty()) << "no factory sound for that slot";
}
} // namespace
