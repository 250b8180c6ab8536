/*
 * Checks the SampleRef value type and its storage in a state tree. Two small builders make file
 * and recipe references, which the equality table compares pair by pair. Another test builds
 * references from real files in temporary folders. The last two write references into
 * slot-numbered tree properties and read them back, once from the live tree and once after a trip
 * through XML text, and then read missing or oddly typed properties.
 */
#include "sound/SampleRef.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// The defaults stand for no crop (-1) and no known size (0). Recipe text stays empty, which makes
// the result a file reference.
SampleRef fileRef (const char* path, const char* rel, double crop = -1.0, juce::int64 size = 0)
{
    SampleRef r;
    r.path = path;
    r.rel = rel;
    r.cropStart = crop;
    r.size = size;
    return r;
}

SampleRef recipeRef (const char* text, double crop = -1.0)
{
    SampleRef r;
    r.recipeText = text;
    r.cropStart = crop;
    return r;
}

/** Saves the tree as XML text and reads it back, as a state block does. */
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    // Text form turns numbers into strings, so a reader must convert them back. The tree must be
    // valid, as neither pointer is checked before use.
    const auto xml = tree.createXml();
    const auto parsed = juce::parseXML (xml->toString());
    return juce::ValueTree::fromXml (*parsed);
}
} // namespace

TEST (SampleRef, Equality)
{
    struct Case { SampleRef a, b; bool equal; const char* why; };
    // Recipe against file appears in both orders, as a one-sided check could pass one and fail the
    // other. The crop rows sit either side of the tolerance: 1.2345 and 1.2349 are 0.4 ms apart,
    // 1.2345 and 1.2360 are 1.5 ms.
    const Case cases[] = {
        { recipeRef ("zbdrum 1\nkind=kick", 1.0), recipeRef ("zbdrum 1\nkind=kick", 5.0), true, "recipes ignore crops" },
        { recipeRef ("kind=kick"), recipeRef ("kind=Kick"), false, "recipe text case counts" },
        { recipeRef ("kind=kick"), fileRef ("/a/k.wav", ""), false, "recipe never equals a file" },
        { fileRef ("/a/k.wav", "", -1, 10), recipeRef ("kind=kick"), false, "file never equals a recipe" },
        { fileRef ("/a/k.wav", "Kicks/k.wav"), fileRef ("/b/k.wav", "Kicks/k.wav"), true, "equal rel wins over path" },
        { fileRef ("/a/k.wav", "Kicks/k.wav"), fileRef ("/a/k.wav", "Kicks/K.wav"), false, "rel case counts" },
        { fileRef ("/a/k.wav", "Kicks/k.wav"), fileRef ("/a/k.wav", ""), true, "one rel empty: paths decide" },
        { fileRef ("/a/k.wav", ""), fileRef ("/a/K.wav", ""), false, "path case counts" },
        { fileRef ("/a/k.wav", "", 1.2345), fileRef ("/a/k.wav", "", 1.2349), true, "crops within 1 ms" },
        { fileRef ("/a/k.wav", "", 1.2345), fileRef ("/a/k.wav", "", 1.2360), false, "crops 1.5 ms apart" },
        { fileRef ("/a/k.wav", "", -1, 1), fileRef ("/a/k.wav", "", -1, 2), true, "sizes never compared" },
        { SampleRef(), SampleRef(), true, "two empty references" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.a == c.b, c.equal) << c.why;
        EXPECT_EQ (c.a != c.b, ! c.equal) << c.why;
    }

    SampleRef copy;
    copy = recipeRef ("kind=kick", 3.0);
    // Fields are compared one by one because == ignores a recipe's crop and would not notice it
    // getting lost.
    EXPECT_EQ (copy.recipeText, "kind=kick");
    EXPECT_EQ (copy.cropStart, 3.0);
}

TEST (SampleRef, FromFileMakesRelativePathsInsideTheBaseFolderOnly)
{
    // Real folders and files are needed because the size is read from disk: seven characters give
    // 7.
    const auto base = zbtest::makeTemporaryFolder ("library");
    const auto outside = zbtest::makeTemporaryFolder ("outside");
    const auto deep = base.getChildFile ("Kicks/Acoustic/k1.wav");
    deep.getParentDirectory().createDirectory();
    deep.replaceWithText ("1234567");
    const auto away = outside.getChildFile ("k2.wav");
    away.replaceWithText ("12");

    const auto a = SampleRef::fromFile (deep, base, 2.5);
    EXPECT_EQ (a.path, deep.getFullPathName());
    EXPECT_EQ (a.rel, "Kicks/Acoustic/k1.wav");
    EXPECT_EQ (a.size, 7);
    EXPECT_EQ (a.cropStart, 2.5);
    EXPECT_TRUE (a.recipeText.isEmpty());

    const auto b = SampleRef::fromFile (away, base, -1.0);
    EXPECT_TRUE (b.rel.isEmpty());
    EXPECT_EQ (b.size, 2);

    // A folder whose name only starts like the base folder is outside it.
    const auto sibling = base.getSiblingFile (base.getFileName() + "Old").getChildFile ("k.wav");
    // With a base of ".../library", this path starts ".../libraryOld/", so a bare prefix
    // comparison would wrongly accept it.
    EXPECT_TRUE (SampleRef::fromFile (sibling, base, -1.0).rel.isEmpty());

    // The relative path comes from the names alone, so a file that does not exist still gets one;
    // its size is 0.
    const auto missing = SampleRef::fromFile (base.getChildFile ("gone.wav"), base, -1.0);
    EXPECT_EQ (missing.size, 0);
    EXPECT_EQ (missing.rel, "gone.wav");
    EXPECT_TRUE (SampleRef::fromFile (deep, juce::File(), -1.0).rel.isEmpty());
}

TEST (SampleRef, StateRoundTripKeepsAllFiveFields)
{
    juce::ValueTree state ("Parameters");
    // The size does not fit in 32 bits, so narrowing it anywhere on the way would show. 12.25 has
    // an exact binary form.
    SampleRef file = fileRef ("/home/u/Zembrit Presets/Kicks/k1.wav", "Kicks/k1.wav", 12.25, 123456789012LL);
    SampleRef recipe = recipeRef ("zbdrum 3\nkind=snare\nname=Crack");
    SampleRef empty;

    writeSlotSourceToState (file, state, 0);
    writeSlotSourceToState (recipe, state, 5);
    writeSlotSourceToState (empty, state, 7);
    // An empty reference is written out too, not skipped.
    EXPECT_TRUE (state.hasProperty ("samplePath7"));
    EXPECT_TRUE (state.hasProperty ("sampleCrop7"));

    for (const auto& tree : { state, throughXml (state) })
    {
        const auto f = readSlotSourceFromState (tree, 0);
        EXPECT_EQ (f.path, file.path);
        EXPECT_EQ (f.rel, file.rel);
        EXPECT_EQ (f.size, file.size);
        EXPECT_DOUBLE_EQ (f.cropStart, 12.25);
        EXPECT_TRUE (f.recipeText.isEmpty());

        EXPECT_EQ (readSlotSourceFromState (tree, 5).recipeText, recipe.recipeText);

        const auto e = readSlotSourceFromState (tree, 7);
        EXPECT_TRUE (e.isEmpty());
        EXPECT_EQ (e.size, 0);
        EXPECT_EQ (e.cropStart, -1.0) << "a saved crop of -1 must not read back as 0";
    }
}

TEST (SampleRef, MissingOrOddPropertiesReadAsDefaults)
{
    juce::ValueTree state ("Parameters");
    const auto none = readSlotSourceFromState (state, 3);
    EXPECT_TRUE (none.isEmpty());
    EXPECT_EQ (none.size, 0);
    EXPECT_EQ (none.cropStart, -1.0);

    // The default of -1 is for an absent property. One that is present gets converted, and text
    // without a number becomes 0.
    state.setProperty ("sampleCrop3", "not a number", nullptr);
    state.setProperty ("sampleSize3", "42", nullptr);
    state.setProperty ("samplePath3", 17, nullptr);
    const auto odd = readSlotSourceFromState (state, 3);
    EXPECT_EQ (odd.cropStart, 0.0);
    EXPECT_EQ (odd.size, 42);
    EXPECT_EQ (odd.path, "17");

    const auto invalid = readSlotSourceFromState (juce::ValueTree(), 0);
    EXPECT_TRUE (invalid.isEmpty());
    EXPECT_EQ (invalid.cropStart, -1.0);
}
