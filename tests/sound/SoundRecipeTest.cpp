/*
 * Checks the tables that describe a sound's parameters and the code that reads them: which table a
 * kind and version select, the order, range and fallback of its rows, and how values are found by
 * name, clamped and judged valid. The table tests go through recipeParamTable and the two helpers
 * below, while most recipe tests start from fallbackRecipe and change one thing at a time. Sizes,
 * names and numbers are written out here, so a row that is added, moved or given a new range needs
 * the matching expectations changed too.
 */
#include "sound/SoundRecipe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace
{
std::vector<std::string> rowNames (const RecipeParamTable& t)
{
    std::vector<std::string> names;
    for (const auto& row : t)
        names.emplace_back (row.name);
    return names;
}

// EXPECT_GE reports a missing name but does not end the test, so a negative index is raised to 0
// and the caller gets the first row instead of reading out of range. The table must have at least
// one row.
const RecipeParamSpec& row (const RecipeParamTable& t, const char* name)
{
    const int i = findRecipeParam (t, name);
    EXPECT_GE (i, 0) << name;
    return t[(size_t) juce::jmax (0, i)];
}
} // namespace

TEST (RecipeTables, KindAndVersionChooseTheTable)
{
    struct Case { int kind, version; size_t rows; };
    // Versions below 1 give the kick the size of version 1, and version 9 gives that of version 3.
    // Kinds 1 to 4 have a table of their own up to version 1 and the 73-row one from version 2 on,
    // while kind 5 has 34 rows at each version tried. A kind outside 0 to 5 gives an empty table,
    // not an error.
    const Case cases[] = {
        { 0, -3, 12 }, { 0, 0, 12 }, { 0, 1, 12 }, { 0, 2, 15 }, { 0, 3, 23 }, { 0, 9, 23 },
        { 5, -1, 34 }, { 5, 1, 34 }, { 5, 3, 34 },
        { 1, 1, 26 }, { 1, 0, 26 }, { 2, 1, 23 }, { 3, 1, 21 }, { 4, 0, 21 },
        { 1, 2, 73 }, { 2, 3, 73 }, { 3, 2, 73 }, { 4, 5, 73 },
        { -1, 3, 0 }, { 6, 1, 0 }, { 100, 3, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (recipeParamTable (c.kind, c.version).size(), c.rows) << c.kind << "/" << c.version;

    // The modal table is one table shared by four kinds, not four copies.
    EXPECT_EQ (&recipeParamTable (1, 2), &recipeParamTable (2, 3));
    EXPECT_EQ (&recipeParamTable (1, 2), &recipeParamTable (4, 7));
}

TEST (RecipeTables, RowsAreWellFormed)
{
    // Each distinct table appears once; { 1, 3 } stands for the modal table of kinds 1 to 4.
    const std::pair<int, int> tables[] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 1 }, { 2, 1 }, { 3, 1 },
                                           { 4, 1 }, { 1, 3 }, { 5, 1 } };
    for (auto [kind, version] : tables)
    {
        const auto& t = recipeParamTable (kind, version);
        std::set<std::string> seen;
        for (const auto& r : t)
        {
            EXPECT_TRUE (seen.insert (r.name).second) << "duplicate " << r.name;
            // The comparison is strict because equal limits would clamp every value to a single
            // number.
            EXPECT_LT (r.min, r.max) << r.name;
            const float fallback = recipeParamFallback (r);
            EXPECT_GE (fallback, r.min) << r.name;
            EXPECT_LE (fallback, r.max) << r.name;
        }
    }
}

TEST (RecipeTables, RowOrder)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ (rowNames (recipeParamTable (0, 1)),
               (Names { "start", "end", "sweep", "hold", "decay", "click", "clickHz", "drive", "tone", "sub",
                        "subDecay", "grit" }));
    const Names kick2 { "start", "end", "sweep", "shape", "decay", "click", "clickHz", "drive", "tone", "sub",
                        "subDecay", "noise", "noiseDecay", "noiseHz", "grit" };
    EXPECT_EQ (rowNames (recipeParamTable (0, 2)), kick2);
    // Version 3 adds eight rows after the fifteen of version 2, making 23, so the older rows keep
    // their positions.
    auto kick3 = kick2;
    for (auto* n : { "floor", "floorTone", "floorLen", "crackle", "crackleLvl", "width", "crackleDecay", "seed" })
        kick3.emplace_back (n);
    EXPECT_EQ (rowNames (recipeParamTable (0, 3)), kick3);

    // The floor set, coreWidth and seed close the classic tables in this order.
    const Names tail { "floor", "floorTone", "floorLen", "crackle", "crackleLvl", "width", "crackleDecay",
                       "coreWidth", "seed" };
    for (auto [kind, first] : { std::pair<int, const char*> { 1, "tone" }, { 2, "bursts" }, { 3, "pitch" }, { 4, "pitch" } })
    {
        const auto names = rowNames (recipeParamTable (kind, 1));
        EXPECT_EQ (names.front(), first);
        // Takes the last nine names. The kick is left out because its own floor rows have no
        // coreWidth.
        EXPECT_EQ (Names (names.end() - 9, names.end()), tail) << kind;
    }

    // Landmarks pin the long tables instead of full lists. The eight names from floor to coreWidth
    // must fill 56 to 63 here and 24 to 31 in the fm table, and bodyDrop at 72 is the last of the
    // 73 rows.
    const auto modal = rowNames (recipeParamTable (1, 2));
    EXPECT_EQ (modal[0], "drop");
    EXPECT_EQ (modal[2], "m1Hz");
    EXPECT_EQ (modal[19], "m6Dec");
    EXPECT_EQ (modal[28], "p1Hz");
    EXPECT_EQ (modal[39], "p4Q");
    EXPECT_EQ (modal[55], "grit");
    EXPECT_EQ (modal[56], "floor");
    EXPECT_EQ (modal[63], "coreWidth");
    EXPECT_EQ (modal[64], "seed");
    EXPECT_EQ (modal[72], "bodyDrop");

    const auto fm = rowNames (recipeParamTable (5, 1));
    EXPECT_EQ (fm[0], "pitch");
    EXPECT_EQ (fm[23], "lp");
    EXPECT_EQ (fm[24], "floor");
    EXPECT_EQ (fm[31], "coreWidth");
    EXPECT_EQ (fm[33], "loudNorm");
}

TEST (RecipeTables, RangesThatDifferBetweenTables)
{
    EXPECT_EQ (row (recipeParamTable (0, 1), "start").min, 55.0f);
    EXPECT_EQ (row (recipeParamTable (0, 2), "start").min, 40.0f);

    const auto& closed = recipeParamTable (3, 1);
    const auto& open = recipeParamTable (4, 1);
    ASSERT_EQ (closed.size(), open.size());
    for (size_t i = 0; i < closed.size(); ++i)
    {
        const bool isDecay = std::string (closed[i].name) == "decay";
        EXPECT_STREQ (closed[i].name, open[i].name);
        // Works in both directions: each other row must have equal limits in the two tables, and
        // decay must differ in at least one.
        EXPECT_EQ (closed[i].min == open[i].min && closed[i].max == open[i].max, ! isDecay) << closed[i].name;
    }
    EXPECT_EQ (row (closed, "decay").min, 15.0f);
    EXPECT_EQ (row (closed, "decay").max, 300.0f);
    EXPECT_EQ (row (open, "decay").min, 120.0f);
    EXPECT_EQ (row (open, "decay").max, 2000.0f);
}

TEST (RecipeTables, FallbackValues)
{
    struct Case { int kind, version; const char* name; float expected; float tolerance; };
    // A row's own default wins; without one, a log row gives the geometric middle and a linear row
    // the midpoint. For start in version 2 that is sqrt (40 * 700) = 167.33. A tolerance of 0 asks
    // for the exact float. The same name can fall back differently by table, as bursts does with 4
    // and 3.5.
    const Case cases[] = {
        { 0, 2, "start", 167.33f, 0.005f },       // geometric middle of 40..700
        { 0, 1, "start", 196.21f, 0.005f },       // 55..700
        { 0, 3, "floorTone", 1549.19f, 0.005f },  // the kick's own floor rows have no default
        { 0, 3, "floor", 0.5f, 0.0f },
        { 0, 3, "width", 0.0f, 0.0f },
        { 0, 3, "crackleDecay", 0.2f, 0.0f },
        { 1, 1, "floorTone", 4000.0f, 0.0f },     // the floor set's default
        { 2, 1, "bursts", 4.0f, 0.0f },           // linear midpoint
        { 1, 2, "m1Hz", 979.8f, 0.05f },
        { 1, 2, "bursts", 3.5f, 0.0f },
        { 1, 2, "tailTone", 20000.0f, 0.0f },
        { 1, 2, "tailLevel", 1.0f, 0.0f },
        { 1, 2, "burstRise", 0.0f, 0.0f },
        { 5, 1, "pitch", 110.0f, 0.0f },
        { 5, 1, "algo", 2.0f, 0.0f },
        { 5, 1, "lp", 20000.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (recipeParamFallback (row (recipeParamTable (c.kind, c.version), c.name)), c.expected, c.tolerance)
            << c.kind << "/" << c.version << " " << c.name;

    // A log row whose range starts at 0 takes its middle from 1e-6 up.
    const RecipeParamSpec fromZero { "x", 0.0f, 100.0f, true, RecipeParamSpec::noDefault };
    // A plain geometric middle would be 0 here. With the lower limit taken as 1e-6 it is sqrt
    // (1e-6 * 100) = 0.01.
    EXPECT_NEAR (recipeParamFallback (fromZero), 0.01f, 1.0e-6f);
}

TEST (RecipeTables, KindNames)
{
    const char* text[] = { "kick", "snare", "clap", "closedhat", "openhat", "fm" };
    const char* shown[] = { "Kick", "Snare", "Clap", "Closed hh", "Open hh", "FM" };
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (SoundKind::textName (k), text[k]);
        EXPECT_EQ (SoundKind::displayName (k), shown[k]);
    }
    for (int k : { -1, 6, 42 })
    {
        EXPECT_TRUE (SoundKind::textName (k).isEmpty());
        EXPECT_TRUE (SoundKind::displayName (k).isEmpty());
    }
}

TEST (SoundRecipe, Validity)
{
    // A default recipe already carries version 3 but must not pass as usable.
    EXPECT_FALSE (SoundRecipe().isValid());
    EXPECT_EQ (SoundRecipe().version, 3);
    EXPECT_TRUE (fallbackRecipe (0, 3).isValid());

    auto shortKick = fallbackRecipe (0, 3);
    // Leaves 22 values for a table of 23 rows; the count has to match exactly.
    shortKick.values.pop_back();
    EXPECT_FALSE (shortKick.isValid());

    auto snare7 = fallbackRecipe (1, 2);
    snare7.version = 7; // not clamped: still the modal table
    EXPECT_TRUE (snare7.isValid());

    auto other = fallbackRecipe (0, 3);
    // The 23 values are untouched, so it is the kind alone that makes the recipe invalid.
    other.kind = 6;
    EXPECT_FALSE (other.isValid());
    other.kind = -1;
    EXPECT_FALSE (other.isValid());
}

TEST (RecipeParams, GetAndSetByName)
{
    auto kick = fallbackRecipe (0, 3);
    RecipeParams p (kick);

    // 412.5 is exact in both float and double, so these comparisons need no tolerance.
    p.set ("decay", 412.5);
    EXPECT_EQ (p.get ("decay"), 412.5);
    EXPECT_EQ (p.getFloat ("decay"), 412.5f);
    EXPECT_EQ (p.get ("Decay"), 0.0); // names compare exactly
    EXPECT_EQ (p.get ("nothing"), 0.0);

    // Values outside the row's range are stored as the nearest limit. The 40 for start is the
    // limit of versions 2 and 3; version 1 would stop at 55.
    p.set ("decay", 5000.0);
    EXPECT_EQ (p.get ("decay"), 2000.0);
    p.set ("crackle", -3.0);
    EXPECT_EQ (p.get ("crackle"), 0.0);
    p.set ("start", 10.0);
    EXPECT_EQ (p.get ("start"), 40.0);

    // The snapshot is taken after the sets above, so it shows that unknown names change no value
    // at all. Reading one gives 0.0, which looks the same as a real value of zero.
    const auto before = kick.values;
    p.set ("DECAY", 100.0);
    p.set ("unknown", 1.0);
    EXPECT_EQ (kick.values, before);

    // An empty table has nothing to set.
    SoundRecipe none;
    RecipeParams empty (none);
    empty.set ("decay", 1.0);
    EXPECT_TRUE (none.values.empty());
    EXPECT_EQ (empty.get ("decay"), 0.0);
}

TEST (RecipeParams, MixSeed)
{
    struct Case { float seed; std::uint32_t salt; std::uint32_t expected; };
    // The seed is rounded to an integer r first. If r is 0 the salt comes back unchanged, where
    // the formula would have given 777 * 40503. Otherwise the result is (r * 2654435761) ^ (salt *
    // 40503) in 32-bit unsigned arithmetic, where overflow wraps: r = -1 becomes 4294967295 and
    // the product 1640531535.
    const Case cases[] = {
        { 0.0f, 777, 777 },
        { 0.4f, 777, 777 },
        { -0.4f, 777, 777 },
        { 1.0f, 0, 2654435761u },
        { 0.5f, 0, 2654435761u },                                         // halves away from zero
        { -0.5f, 0, (std::uint32_t) (-1) * 2654435761u },                 // r = -1
        { 2.0f, 3, (2u * 2654435761u) ^ (3u * 40503u) },
        { 999999.0f, 1234, (999999u * 2654435761u) ^ (1234u * 40503u) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mixSeed (c.seed, c.salt), c.expected) << c.seed << " " << c.salt;
}
