// The built-in design tables: look-up, the layout of every kind's examples, the feature ranges,
// the hand-written examples, and that every example is a playable sound inside its rows and
// its kind's ranges.
#include "sound/FactoryDesignTable.h"
#include "sound/RecipeRenderer.h"
#include "sound/SoundFeatures.h"
#include "sound/SoundRecipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <set>
#include <thread>

namespace
{
// The threads count mismatches in an atomic and leave the verdict to the main thread after the
// join. If a table is built on first use, the race is real only when no earlier call in the same
// process has asked for that kind.
TEST (ConcurrencyFactoryTables, FirstUseFromSeveralThreadsBuildsOneTable)
{
    // Every thread asks for every kind; none may see a table half built or a second copy.
    std::atomic<int> bad { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back ([&bad]
        {
            for (int kind = 5; kind >= 0; --kind)
            {
                const auto& t = factoryDesignTable (kind);
                // An empty recipe list stands for a half-built table, and the second look-up must
                // give the same address, so a table made anew by each call would be counted too.
                if (t.kind != kind || t.recipes.empty() || &t != &factoryDesignTable (kind))
                    ++bad;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (bad.load(), 0);
}

TEST (FactoryDesignTable, LooksUpOneSharedTablePerKind)
{
    struct Case { int kind; size_t recipes; size_t bounds; };
    // Columns are kind, number of recipes and number of bounds. The recipes add up to 45 + 28 + 12
    // + 33 + 13 + 43 = 174; kind 0 has 11 feature bounds and the other kinds have 17.
    const Case cases[] = { { 0, 45, 11 }, { 1, 28, 17 }, { 2, 12, 17 }, { 3, 33, 17 }, { 4, 13, 17 }, { 5, 43, 17 } };
    for (const auto& c : cases)
    {
        const auto& t = factoryDesignTable (c.kind);
        EXPECT_EQ (t.kind, c.kind);
        EXPECT_EQ (t.recipes.size(), c.recipes) << c.kind;
        EXPECT_EQ (t.featureLow.size(), c.bounds) << c.kind;
        EXPECT_EQ (t.featureHigh.size(), c.bounds) << c.kind;
        EXPECT_EQ (&factoryDesignTable (c.kind), &t);
    }

    // A kind outside 0 to 5 yields an empty table marked -1, and its address shows that all four
    // bad kinds share it. A caller can therefore take the reference unchecked and recognise the
    // case by the kind or the empty lists.
    for (int kind : { -1, 6, 100, -7 })
    {
        const auto& t = factoryDesignTable (kind);
        EXPECT_EQ (t.kind, -1);
        EXPECT_TRUE (t.recipes.empty() && t.featureLow.empty() && t.featureHigh.empty());
        EXPECT_EQ (&t, &factoryDesignTable (-1));
    }
}

juce::String numbered (int n, const char* suffix)
{
    return juce::String (n).paddedLeft ('0', 2) + " " + suffix;
}

TEST (FactoryDesignTable, NamesVersionsAndValueCountsFollowTheLayout)
{
    // Kicks: three engine generations, numbered 01 to 45.
    const std::set<int> v1 { 9, 15, 18, 24, 27, 30, 31, 33, 40, 42, 43 };
    // Numbers in neither set are version 2: 45 - 11 - 12 leaves 22 of them.
    const std::set<int> v3 { 2, 4, 6, 11, 17, 20, 22, 23, 36, 37, 39, 41 };
    const auto& kicks = factoryDesignTable (SoundKind::kick).recipes;
    ASSERT_EQ (kicks.size(), 45u);
    std::map<int, int> perVersion;
    for (int n = 1; n <= 45; ++n)
    {
        const auto& r = kicks[(size_t) n - 1];
        // Number 9 is in v1, so it has version 1 and 12 values; 2 is in v3, so version 3 and 23
        // values; 1 is in neither, so version 2 and 15 values.
        const int version = v1.count (n) ? 1 : (v3.count (n) ? 3 : 2);
        EXPECT_EQ (juce::String (r.name), numbered (n, "Kick"));
        EXPECT_EQ (r.version, version) << r.name;
        EXPECT_EQ (r.values.size(), version == 1 ? 12u : (version == 2 ? 15u : 23u)) << r.name;
        ++perVersion[r.version];
    }
    EXPECT_EQ (perVersion, (std::map<int, int> { { 1, 11 }, { 2, 22 }, { 3, 12 } }));

    // The numbers are listed because a kind's names may have gaps: the fourth clap, at index 3, is
    // 08 Clap.
    struct Kind { int kind; std::vector<int> numbers; const char* suffix; int version; size_t values; };
    auto upTo = [] (int last) { std::vector<int> v; for (int n = 1; n <= last; ++n) v.push_back (n); return v; };
    const Kind kinds[] = {
        { SoundKind::snare, upTo (28), "Snare", 3, 73 },
        { SoundKind::clap, { 2, 3, 4, 8, 9, 13, 17, 24, 30, 32, 36, 37 }, "Clap", 3, 73 },
        { SoundKind::closedHat, upTo (33), "Closed hh", 3, 73 },
        { SoundKind::openHat, { 7, 11, 13, 15, 16, 18, 19, 22, 27, 30, 34, 49, 50 }, "Open hh", 3, 73 },
        { SoundKind::fm, upTo (43), "FM", 1, 34 },
    };
    for (const auto& k : kinds)
    {
        const auto& recipes = factoryDesignTable (k.kind).recipes;
        ASSERT_EQ (recipes.size(), k.numbers.size()) << k.suffix;
        for (size_t i = 0; i < recipes.size(); ++i)
        {
            EXPECT_EQ (juce::String (recipes[i].name), numbered (k.numbers[i], k.suffix));
            EXPECT_EQ (recipes[i].version, k.version) << recipes[i].name;
            EXPECT_EQ (recipes[i].values.size(), k.values) << recipes[i].name;
        }
    }
}

TEST (FactoryDesignTable, FeatureRanges)
{
    // Ends and a few inner entries of every kind's ranges, as (kind, feature, low, high).
    struct Case { int kind; size_t feature; double low, high; };
    const Case cases[] = {
        { 0, 0, 3.5145, 6.1968 },   { 0, 2, 0, 2.4849 },         { 0, 5, -4, -0.0368 },     { 0, 10, 0.0161, 0.0769 },
        { 1, 0, -0.5328, -0.0442 }, { 1, 12, 5.0554, 8.6824 },   { 1, 16, 0.75, 3.25 },
        { 2, 0, -0.3487, -0.1313 }, { 2, 6, 0.0042, 0.0403 },    { 2, 16, 1, 2.5 },
        { 3, 1, -1.1821, -0.047 },  { 3, 13, 0.0189, 0.4094 },   { 3, 16, 0.25, 2.5 },
        { 4, 4, -1.9861, -0.5137 }, { 4, 14, 5.8952, 6.393 },    { 4, 16, 0.75, 2 },
        { 5, 1, -0.8125, 0.0011 },  { 5, 9, 0, 0.731 },          { 5, 15, 0.3763, 0.835 },  { 5, 16, 0.5, 4.75 },
    };
    for (const auto& c : cases)
    {
        const auto& t = factoryDesignTable (c.kind);
        // Feature counts differ by kind: index 16 exists for kind 1 but not for kind 0, whose last
        // is 10. Stopping here keeps the look-ups below in bounds.
        ASSERT_LT (c.feature, t.featureLow.size());
        EXPECT_EQ (t.featureLow[c.feature], c.low) << c.kind << " " << c.feature;
        EXPECT_EQ (t.featureHigh[c.feature], c.high) << c.kind << " " << c.feature;
    }

    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
    {
        const auto& t = factoryDesignTable (kind);
        // Strictly less, so a range of zero width fails too. The index runs over featureLow and is
        // used on featureHigh, which relies on both having the same length.
        for (size_t k = 0; k < t.featureLow.size(); ++k)
            EXPECT_LT (t.featureLow[k], t.featureHigh[k]) << kind << " " << k;
    }
}

// Scans the kind's recipes in order and returns the first with that name, or null if there is
// none. The pointer leads into the shared table, so the caller does not own it.
const FactoryRecipe* findRecipe (int kind, const char* name)
{
    for (const auto& r : factoryDesignTable (kind).recipes)
        if (juce::String (r.name) == name)
            return &r;
    return nullptr;
}

TEST (FactoryDesignTable, HandWrittenExamplesKeepTheirValuesByRow)
{
    // Looked up by row name, so a value in the wrong row shows; rows at the ends of their
    // ranges and whole-number rows included.
    struct Case { int kind; const char* recipe; const char* row; float value; };
    const Case cases[] = {
        { 0, "09 Kick", "start", 201.1397f },  { 0, "09 Kick", "hold", 37.22f },       { 0, "09 Kick", "grit", 0.5187f },
        { 0, "01 Kick", "shape", 0.6112f },    { 0, "01 Kick", "tone", 18000.0f },     { 0, "01 Kick", "noiseHz", 1036.5717f },
        { 0, "02 Kick", "subDecay", 2500.0f }, { 0, "02 Kick", "floorTone", 11936.874f }, { 0, "02 Kick", "crackleDecay", 0.2f },
        { 0, "02 Kick", "width", 0.7774f },
        { 1, "01 Snare", "m1Hz", 60.0f },      { 1, "01 Snare", "noiseLP", 1000.0f },  { 1, "01 Snare", "p2Hz", 15000.0f },
        { 1, "01 Snare", "seed", 826256.0f },  { 1, "01 Snare", "burstRise", 24.0f },  { 1, "01 Snare", "bodyDrop", 0.7036f },
        { 2, "02 Clap", "m5Dec", 2000.0f },    { 2, "02 Clap", "p2Q", 12.0f },         { 2, "02 Clap", "burstRise", -0.5599f },
        { 2, "02 Clap", "loudNorm", 1.0f },
        { 3, "01 Closed hh", "m3Hz", 15999.999f }, { 3, "01 Closed hh", "p4Q", 10.6623f }, { 3, "01 Closed hh", "bursts", 3.0722f },
        { 3, "01 Closed hh", "floorTone", 4000.0005f },
        { 4, "07 Open hh", "drop", 0.0061f },  { 4, "07 Open hh", "width", 0.9835f },  { 4, "07 Open hh", "seed", 65214.0f },
        { 4, "07 Open hh", "attackHz", 12000.0f },
        { 5, "01 FM", "pitch", 256.7578f },    { 5, "01 FM", "op3Ratio", 3.0f },       { 5, "01 FM", "decay", 602.0174f },
        { 5, "01 FM", "coreWidth", 0.4276f },  { 5, "01 FM", "seed", 843533.0f },      { 5, "01 FM", "loudNorm", 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto* r = findRecipe (c.kind, c.recipe);
        ASSERT_NE (r, nullptr) << c.recipe;
        // The row index depends on the version as well as the kind: kicks have 12, 15 or 23 values
        // by version, so a row name must be looked up in the recipe's own version.
        const int row = findRecipeParam (recipeParamTable (c.kind, r->version), c.row);
        ASSERT_GE (row, 0) << c.row;
        ASSERT_LT ((size_t) row, r->values.size()) << c.recipe;
        EXPECT_EQ (r->values[(size_t) row], c.value) << c.recipe << " " << c.row;
    }

    const std::pair<int, const char*> versions[] = { { 0, "09 Kick" }, { 0, "01 Kick" }, { 0, "02 Kick" } };
    // The loop above has already asserted that these three recipes exist, so the pointers are used
    // without another null check. Versions 1, 2 and 3 are expected in list order, which i + 1
    // expresses.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (findRecipe (versions[i].first, versions[i].second)->version, i + 1);
}

TEST (FactoryDesignTable, EveryValueLiesInItsRow)
{
    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
    {
        for (const auto& r : factoryDesignTable (kind).recipes)
        {
            const auto& rows = recipeParamTable (kind, r.version);
            // Rows and values are matched by position, so their counts must agree before either is
            // indexed.
            ASSERT_EQ (r.values.size(), rows.size()) << r.name;
            for (size_t i = 0; i < rows.size(); ++i)
            {
                EXPECT_TRUE (std::isfinite (r.values[i])) << r.name << " " << rows[i].name;
                EXPECT_GE (r.values[i], rows[i].min) << r.name << " " << rows[i].name;
                EXPECT_LE (r.values[i], rows[i].max) << r.name << " " << rows[i].name;
            }
        }
    }
}

TEST (FactoryDesignTable, NoTwoExamplesOfAKindAreTheSame)
{
    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
    {
        const auto& recipes = factoryDesignTable (kind).recipes;
        // b starts after a, so each pair is compared once: 45 kicks make 45 * 44 / 2 = 990 pairs.
        // Names are not part of the test, so a copy under another name is caught.
        for (size_t a = 0; a < recipes.size(); ++a)
            for (size_t b = a + 1; b < recipes.size(); ++b)
                EXPECT_FALSE (recipes[a].version == recipes[b].version && recipes[a].values == recipes[b].values)
                    << recipes[a].name << " and " << recipes[b].name;
    }
}

TEST (FactoryDesignTable, EveryExampleRendersAFiniteAudibleSoundInsideItsKindsRanges)
{
    struct Item { int kind; const FactoryRecipe* recipe; };
    std::vector<Item> items;
    for (int kind = 0; kind < SoundKind::numKinds; ++kind)
        for (const auto& r : factoryDesignTable (kind).recipes)
            items.push_back ({ kind, &r });

    // Rendered on several threads at once, as the design jobs do.
    std::vector<juce::String> faults (items.size());
    // Hands out the next index to render. faults is sized before the threads start and each index
    // goes to one thread, so its elements are written without a lock.
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([&]
        {
            // Claiming and testing happen in the condition, so a continue moves on to the next
            // item. A thread ends when it draws an index past the last item.
            for (size_t i; (i = next.fetch_add (1)) < items.size();)
            {
                SoundRecipe recipe;
                recipe.kind = items[i].kind;
                recipe.version = items[i].recipe->version;
                recipe.values = items[i].recipe->values;
                const auto audio = renderRecipe (recipe, recipeRenderRate);
                // 480 samples are 10 ms at 48000 samples a second. Too short a sound is not
                // measured further.
                if (audio.getNumSamples() < 480)
                {
                    faults[i] = "shorter than 10 ms";
                    continue;
                }
                float peak = 0.0f;
                bool finite = true;
                for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                    for (int s = 0; s < audio.getNumSamples(); ++s)
                    {
                        // A NaN does not raise the peak, because std::max keeps its first argument
                        // when the comparison is false; the flag records it and stays false from
                        // then on.
                        const float x = audio.getSample (ch, s);
                        finite = finite && std::isfinite (x);
                        peak = std::max (peak, std::abs (x));
                    }
                // Tested before the peak: a buffer full of NaN leaves the peak at 0 and would
                // otherwise be reported as silent. The limit of 0.01 is -40 dB of full scale.
                if (! finite)
                    faults[i] = "not finite";
                else if (peak < 0.01f)
                    faults[i] = "silent";
                else
                {
                    // The designer starts from these; each must score as a good sound of its kind.
                    const auto& table = factoryDesignTable (items[i].kind);
                    const double score = featureDistance (table.featureLow, table.featureHigh,
                                                          measureRecipeFeatures (items[i].kind, audio, recipeRenderRate));
                    // There is no tolerance: any score other than exactly 0.0 is a fault.
                    if (score != 0.0)
                        faults[i] = "scores " + juce::String (score) + " against its kind's ranges";
                }
            }
        });
    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_TRUE (faults[i].isEmpty()) << items[i].recipe->name << ": " << faults[i];
}
} // namespace
