/*
 * Exercises the random draws, the design of new sounds and the tweaking of existing ones against
 * small factory tables made on the spot. tableOf renders its recipes, measures them and takes the
 * lowest and highest figures as target ranges, so the designer is judged by the same renderer and
 * measurements it uses itself. All generators have fixed seeds: twins with the same seed must
 * yield the same recipe, and a copy taken beforehand shows whether a call drew any words. The
 * snare and FM tables are built on first use and then shared, so a test that needs a damaged one
 * edits a copy.
 */
#include "sound/FmStyleGenerator.h"
#include "sound/RecipeRenderer.h"
#include "sound/SoundDesigner.h"
#include "sound/SoundFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <regex>
#include <utility>

namespace
{
using Settings = std::initializer_list<std::pair<const char*, double>>;

SoundRecipe recipeOf (int kind, int version, Settings settings = {})
{
    // Starts from the fallback recipe, so a test only names the rows it cares about. `p` works on
    // `r` in place, which is why `r` is what gets returned.
    auto r = fallbackRecipe (kind, version);
    const auto& table = recipeParamTable (r.kind, r.version);
    RecipeParams p (table, r);
    for (auto [name, value] : settings)
    {
        // A misspelt row name fails the test here instead of leaving the fallback value in place
        // unnoticed.
        EXPECT_GE (findRecipeParam (table, name), 0) << name;
        p.set (name, value);
    }
    return r;
}

FactoryRecipe factoryRecipe (const SoundRecipe& r)
{
    // A factory entry carries no kind of its own; the table's `kind` speaks for all its recipes.
    return { r.version, r.values, "test" };
}

/** A design table of the given recipes whose ranges are what the recipes themselves
    measure, each widened by `widen` on both sides. */
FactoryDesignTable tableOf (int kind, const std::vector<SoundRecipe>& recipes, double widen = 0.0)
{
    FactoryDesignTable t;
    t.kind = kind;
    for (const auto& r : recipes)
    {
        t.recipes.push_back (factoryRecipe (r));
        const auto f = measureRecipeFeatures (kind, renderRecipe (r, recipeRenderRate), recipeRenderRate);
        // The first recipe sets both ends of every range. Starting from zeros instead would
        // stretch each range to include 0.
        if (t.featureLow.empty())
        {
            t.featureLow = f;
            t.featureHigh = f;
        }
        for (size_t i = 0; i < f.size(); ++i)
        {
            t.featureLow[i] = std::min (t.featureLow[i], f[i]);
            t.featureHigh[i] = std::max (t.featureHigh[i], f[i]);
        }
    }
    // Widening comes after all recipes are in, so it is applied once. A measured range of 0.2 to
    // 0.6 with `widen` 0.5 becomes -0.3 to 1.1; with 0 the recipes themselves lie exactly on the
    // edges.
    for (size_t i = 0; i < t.featureLow.size(); ++i)
    {
        t.featureLow[i] -= widen;
        t.featureHigh[i] += widen;
    }
    return t;
}

const FactoryDesignTable& snareTable()
{
    // A local static, since each table costs three renders and several tests use it.
    static const auto t = tableOf (SoundKind::snare, {
        recipeOf (1, 3, { { "m1Hz", 190.0 }, { "m1Dec", 200.0 }, { "noise", 0.7 }, { "noiseDecay", 180.0 }, { "bursts", 1.0 }, { "floor", 0.4 }, { "width", 0.5 } }),
        recipeOf (1, 3, { { "m1Hz", 230.0 }, { "m1Dec", 150.0 }, { "noise", 0.5 }, { "noiseDecay", 250.0 }, { "bursts", 2.0 } }),
        recipeOf (1, 3, { { "m1Hz", 170.0 }, { "m1Dec", 260.0 }, { "noise", 0.8 }, { "noiseDecay", 120.0 }, { "bursts", 1.0 }, { "room", 0.2 } }),
    });
    return t;
}

const FactoryDesignTable& fmTable()
{
    // The algorithms are 0, 1 and 3, leaving a gap at 2, so a designed sound with algorithm 2
    // would show that the row had been changed.
    static const auto t = tableOf (SoundKind::fm, {
        recipeOf (5, 1, { { "algo", 0.0 }, { "pitch", 90.0 }, { "decay", 300.0 } }),
        recipeOf (5, 1, { { "algo", 1.0 }, { "pitch", 140.0 }, { "decay", 500.0 }, { "op2Index", 7.0 } }),
        recipeOf (5, 1, { { "algo", 3.0 }, { "pitch", 220.0 }, { "decay", 200.0 }, { "op3Index", 3.0 } }),
    });
    return t;
}

// Shared by the tests that are not about the layers themselves; the floor layer test brings its
// own odds.
const LayerOdds jobOdds { 0.45, 0.5, 0.4, 0.3, 0.2 };

float value (const SoundRecipe& r, const char* name)
{
    // The cast is only acceptable because nothing is written through this view; calling set on it
    // would change a recipe the caller holds as const.
    return RecipeParams (const_cast<SoundRecipe&> (r)).getFloat (name);
}

bool isDesignedName (const SoundRecipe& r, const char* kindName)
{
    // regex_match has to match the whole name, so the number has exactly four digits and runs from
    // 1000 to 9999.
    return std::regex_match (r.name.toStdString(), std::regex (std::string ("Syn ") + kindName + " [1-9][0-9]{3}"));
}

void expectWithinRows (const SoundRecipe& r)
{
    // Must come first, because the loop indexes `values` by table row and a recipe with too few
    // values would be read past its end. A failure here leaves this helper only; the calling test
    // carries on.
    ASSERT_TRUE (r.isValid());
    const auto& table = recipeParamTable (r.kind, r.version);
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_GE (r.values[i], table[i].min) << table[i].name;
        EXPECT_LE (r.values[i], table[i].max) << table[i].name;
    }
}

/** Where the recipe's sound without floor and crackle falls below -50 dB of its peak. */
float dryLengthMs (SoundRecipe r)
{
    // `r` is a copy, so silencing the two layers does not touch the caller's recipe.
    RecipeParams p (r);
    p.set ("floor", 0.0);
    p.set ("crackle", 0.0);
    const auto b = renderRecipe (r, recipeRenderRate);
    // One peak for all channels, so a quiet channel is judged against the loudest one.
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
    // The last sample above the threshold in either channel counts, and 0.00316 is -50 dB as a
    // factor. A silent render has peak 0, nothing exceeds it, and the length comes out as 0.
    int last = 0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (ch, i)) > 0.00316f * peak)
                last = std::max (last, i);
    // 48 samples make a millisecond at 48 kHz, so index 9600 gives 200 ms. The divisor has to
    // follow if recipeRenderRate changes.
    return (float) last / 48.0f;
}
} // namespace

//==============================================================================
TEST (DesignRandom, DrawsFollowTheGeneratorWords)
{
    // `words` has the same seed and serves as the reference: it is advanced by hand for each word
    // `random` should have taken from `g`.
    std::mt19937 g (11), words (11);
    DesignRandom random (g);

    // The first word supplies the low 21 bits and the second the upper 32, together 53 bits
    // divided by 2^53, so the result stays below 1. With a = 4096 and b = 1 the numerator is
    // 2097152 + 2 = 2097154.
    const auto a = (std::uint64_t) words(), b = (std::uint64_t) words();
    EXPECT_EQ (random.uniform(), (double) (b * 2097152u + a / 2048u) / 9007199254740992.0);

    // n = 2^32 takes the word as it is; n = 1 always gives 0 (and still takes a word).
    EXPECT_EQ (random.indexBelow ((std::uint64_t) 1 << 32), words());
    EXPECT_EQ (random.indexBelow (1), 0u);
    words();
    // The two generators only agree here if every draw so far took exactly the expected number of
    // words.
    EXPECT_EQ (g(), words());

    // Each count should be near 30000 / 3 = 10000 with a standard deviation of about 82, so 400
    // leaves nearly five deviations.
    int counts[3] {};
    for (int i = 0; i < 30000; ++i)
        ++counts[random.indexBelow (3)];
    for (int c : counts)
        EXPECT_NEAR (c, 10000, 400);

    for (int i = 0; i < 1000; ++i)
    {
        // Both limits belong to the range.
        const auto v = random.integer (1000, 9999);
        ASSERT_GE (v, 1000);
        ASSERT_LE (v, 9999);
    }
}

TEST (DesignRandom, NormalDrawsComeInPairs)
{
    std::mt19937 g (5);
    DesignRandom random (g);
    double sum = 0.0, squares = 0.0;
    constexpr int count = 40000;
    for (int i = 0; i < count; i += 2)
    {
        const double first = random.normal();
        // A copy of the whole generator state. It works because `random` draws from `g` itself, so
        // any word taken by the second call would make the two differ.
        const auto before = g;
        const double second = random.normal();
        ASSERT_EQ (g, before) << "the second value of a pair takes no words";
        sum += first + second;
        squares += first * first + second * second;
    }
    // Over 40000 draws the mean has a standard error of 0.005 and the mean square one of about
    // 0.007, so both tolerances are roughly four errors wide.
    EXPECT_NEAR (sum / count, 0.0, 0.02);
    EXPECT_NEAR (squares / count, 1.0, 0.03);
}

//==============================================================================
TEST (SoundDesigner, UpgradeKickRecipe)
{
    const auto v2 = recipeOf (0, 2, { { "start", 300.0 } });
    // The name goes on a copy, which leaves `v2` as the plain reference for the values.
    auto named = v2;
    named.name = "07 Kick";
    const auto up = upgradeKickRecipe (named, SoundKind::kick);
    EXPECT_EQ (up.version, 3);
    EXPECT_EQ (up.name, "07 Kick");
    ASSERT_TRUE (up.isValid());
    // The first fifteen values must keep their positions, hence the comparison by index; the rows
    // added behind them are looked up by name.
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ (up.values[i], v2.values[i]);
    const std::pair<const char*, float> appended[] = {
        { "floor", 0.0f }, { "floorTone", 4000.0f }, { "floorLen", 400.0f }, { "crackle", 0.0f },
        { "crackleLvl", 0.0f }, { "width", 0.0f }, { "crackleDecay", 0.2f }, { "seed", 0.0f },
    };
    for (auto [name, v] : appended)
        EXPECT_EQ (value (up, name), v) << name;

    // Anything else stays as it is.
    auto short2 = v2;
    short2.values.pop_back();
    // In order: a version too old, one already upgraded, a version 2 with a value missing, and a
    // version 2 of another kind.
    const SoundRecipe unchanged[] = { recipeOf (0, 1), recipeOf (0, 3), short2, recipeOf (1, 2) };
    for (const auto& r : unchanged)
    {
        const auto u = upgradeKickRecipe (r, r.kind);
        EXPECT_EQ (u.version, r.version);
        EXPECT_EQ (u.values, r.values);
    }
    // The kind passed in counts as well: a valid version 2 kick stays as it is when the caller
    // says snare.
    EXPECT_EQ (upgradeKickRecipe (v2, SoundKind::snare).version, 2);
}

TEST (SoundDesigner, SameSeedSameSound)
{
    std::mt19937 g1 (1234), g2 (1234), g3 (4321);
    const auto a = designNewRecipe (snareTable(), g1, 0.35f, jobOdds);
    const auto b = designNewRecipe (snareTable(), g2, 0.35f, jobOdds);
    const auto c = designNewRecipe (snareTable(), g3, 0.35f, jobOdds);

    EXPECT_EQ (a.kind, SoundKind::snare);
    EXPECT_EQ (a.version, 3);
    expectWithinRows (a);
    EXPECT_TRUE (isDesignedName (a, "Snare")) << a.name;
    EXPECT_EQ (a.values, b.values);
    EXPECT_EQ (a.name, b.name);
    EXPECT_NE (a.values, c.values);

    // A snare is never loudness-normalised; its seed is a whole number the designer drew.
    EXPECT_EQ (value (a, "loudNorm"), 0.0f);
    const float seed = value (a, "seed");
    EXPECT_EQ (seed, std::round (seed));
    EXPECT_GE (seed, 1.0f);
}

TEST (SoundDesigner, DesignedSoundsMeasureNearTheTable)
{
    // Ranges wide enough that a near copy of a table recipe scores 0; the designer keeps a
    // candidate at least as close as the ones it rejected, so the result scores 0 as well.
    const auto wide = tableOf (SoundKind::snare, { recipeOf (1, 3, { { "m1Hz", 190.0 }, { "noise", 0.7 } }),
                                                   recipeOf (1, 3, { { "m1Hz", 230.0 }, { "noise", 0.5 } }) }, 0.5);
    std::mt19937 g (77);
    const auto r = designNewRecipe (wide, g, 0.35f, jobOdds);
    ASSERT_TRUE (r.isValid());
    // The finished recipe is rendered and measured afresh, so the score of 0 belongs to what was
    // returned and not to some earlier candidate.
    const auto f = measureRecipeFeatures (r.kind, renderRecipe (r, recipeRenderRate), recipeRenderRate);
    EXPECT_EQ (featureDistance (wide.featureLow, wide.featureHigh, f), 0.0);
}

TEST (SoundDesigner, LoudnessFlagFollowsTheKind)
{
    auto clapTable = tableOf (SoundKind::clap, {
        recipeOf (2, 3, { { "bursts", 4.0 }, { "noise", 0.9 }, { "noiseDecay", 150.0 } }),
        recipeOf (2, 3, { { "bursts", 3.0 }, { "noise", 0.8 }, { "noiseDecay", 220.0 } }),
    });
    std::mt19937 g (9);
    // Claps come out with the loudness flag at 1, whereas the snare and kick tests expect 0.
    const auto clap = designNewRecipe (clapTable, g, 0.35f, jobOdds);
    ASSERT_EQ (clap.kind, SoundKind::clap);
    EXPECT_EQ (value (clap, "loudNorm"), 1.0f);
    EXPECT_TRUE (isDesignedName (clap, "Clap")) << clap.name;
}

TEST (SoundDesigner, NewFloorLayerNeverOutlastsTheDrySound)
{
    // No chance of "no floor": every candidate whose base has no layer gets a new one.
    const LayerOdds alwaysFloor { 0.0, 0.0, 0.4, 0.3, 0.2 };
    for (std::uint32_t seed : { 3u, 8u })
    {
        std::mt19937 g (seed);
        const auto r = designNewRecipe (snareTable(), g, 0.35f, alwaysFloor);
        ASSERT_TRUE (r.isValid());
        EXPECT_GE (value (r, "floor"), 0.35f);
        EXPECT_LE (value (r, "floor"), 0.8f);
        EXPECT_GE (value (r, "floorTone"), 300.0f);
        // The limit is the dry length of the finished sound, but at least 30 ms: a dry sound of 20
        // ms allows a floor of 30, one of 250 ms allows 250. The extra 0.01 absorbs float
        // rounding.
        EXPECT_LE (value (r, "floorLen"), std::max (30.0f, dryLengthMs (r)) + 0.01f) << seed;
        expectWithinRows (r);
    }
}

TEST (SoundDesigner, VersionTwoKicksComeOutAsVersionThree)
{
    const auto table = tableOf (SoundKind::kick, {
        recipeOf (0, 2, { { "start", 300.0 }, { "end", 50.0 }, { "decay", 400.0 } }),
        recipeOf (0, 2, { { "start", 200.0 }, { "end", 45.0 }, { "decay", 600.0 } }),
        recipeOf (0, 2, { { "start", 400.0 }, { "end", 55.0 }, { "decay", 300.0 } }),
    });
    // The ranges must have as many entries as a kick has features, because a table of the wrong
    // length scores no candidate and the designer would return an empty recipe.
    ASSERT_EQ (table.featureLow.size(), (size_t) kickFeatureCount);
    for (std::uint32_t seed : { 1u, 2u })
    {
        std::mt19937 g (seed);
        const auto r = designNewRecipe (table, g, 0.35f, jobOdds);
        EXPECT_EQ (r.kind, SoundKind::kick);
        EXPECT_EQ (r.version, 3);
        expectWithinRows (r);
        EXPECT_TRUE (isDesignedName (r, "Kick")) << r.name;
        // The upgrade from version 2 fills in seed 0, so a value of at least 1 shows that the
        // designer drew its own.
        const float s = value (r, "seed");
        EXPECT_GE (s, 1.0f);
        EXPECT_LE (s, 999999.0f);
        EXPECT_EQ (s, std::round (s));
        EXPECT_GE (value (r, "floorTone"), 300.0f);
        EXPECT_LE (value (r, "floorTone"), 12000.0f);
        EXPECT_EQ (value (r, "loudNorm"), 0.0f);
    }
}

TEST (SoundDesigner, FmKeepsTheBaseAlgorithmAndCapsTheAmount)
{
    for (std::uint32_t seed : { 21u, 22u, 23u })
    {
        // Three generators with one seed, so the amount is the only thing that differs. 0.35 and
        // 0.12 give the same sound because both are cut to the same cap, while 0.02 lies below it
        // and gives another.
        std::mt19937 g1 (seed), g2 (seed), g3 (seed);
        const auto a = designNewRecipe (fmTable(), g1, 0.35f, jobOdds);
        const auto b = designNewRecipe (fmTable(), g2, 0.12f, jobOdds);
        const auto c = designNewRecipe (fmTable(), g3, 0.02f, jobOdds);
        ASSERT_EQ (a.kind, SoundKind::fm);
        EXPECT_EQ (a.version, 1);
        const float algo = value (a, "algo");
        EXPECT_TRUE (algo == 0.0f || algo == 1.0f || algo == 3.0f) << algo;
        EXPECT_EQ (a.values, b.values);
        EXPECT_EQ (a.name, b.name);
        EXPECT_NE (a.values, c.values);
        EXPECT_TRUE (isDesignedName (a, "FM")) << a.name;
    }
}

TEST (SoundDesigner, EmptyAndMismatchedTables)
{
    std::mt19937 g (1);
    FactoryDesignTable emptySnare;
    emptySnare.kind = SoundKind::snare;
    // With no recipe to start from the result has kind none, no values and no name, so callers can
    // tell it from a design by its empty values.
    const auto none = designNewRecipe (emptySnare, g, 0.35f, jobOdds);
    EXPECT_EQ (none.kind, SoundKind::none);
    EXPECT_EQ (none.version, 3);
    EXPECT_TRUE (none.values.empty());
    EXPECT_TRUE (none.name.isEmpty());
    EXPECT_TRUE (designNewRecipe (FactoryDesignTable(), g, 0.35f, jobOdds).values.empty());

    // An FM table without recipes hands over to the style generator, on the same draws.
    FactoryDesignTable emptyFm;
    emptyFm.kind = SoundKind::fm;
    std::mt19937 g1 (42), g2 (42);
    const auto styled = designNewRecipe (emptyFm, g1, 0.35f, jobOdds);
    // Equal results from twin generators also show that the designer draws nothing before it hands
    // over; a single extra word would shift everything after it.
    const auto direct = designFmRecipe (g2);
    EXPECT_EQ (styled.values, direct.values);
    EXPECT_EQ (styled.name, direct.name);

    // Ranges of the wrong length score no candidate: the empty recipe, but named.
    auto wrong = fmTable();
    // This changes a copy; the shared table keeps its proper length. The name checked below is
    // given even though no candidate was accepted.
    wrong.featureLow.resize (11);
    wrong.featureHigh.resize (11);
    const auto unscored = designNewRecipe (wrong, g, 0.35f, jobOdds);
    EXPECT_EQ (unscored.kind, SoundKind::none);
    EXPECT_TRUE (isDesignedName (unscored, "FM")) << unscored.name;
}

//==============================================================================
TEST (SoundTweak, InvalidOrTablelessRecipesComeBackUnchanged)
{
    auto broken = recipeOf (1, 3);
    broken.values.pop_back();
    broken.name = "Mine";
    auto plainSnare = recipeOf (1, 3);
    plainSnare.name = "Kept";
    FactoryDesignTable emptySnare;
    emptySnare.kind = SoundKind::snare;

    // One case for each way out: a recipe with a value missing, a table with no recipes, and the
    // broken snare again with a table of another kind.
    const std::pair<const FactoryDesignTable*, const SoundRecipe*> cases[] = {
        { &snareTable(), &broken }, { &emptySnare, &plainSnare }, { &fmTable(), &broken },
    };
    for (auto [table, recipe] : cases)
    {
        std::mt19937 g (3);
        // Returning early must not use up any random words, or a tweak that does nothing would
        // still change the sounds drawn after it.
        const auto before = g;
        const auto r = tweakRecipe (*table, *recipe, g, 0.15f);
        EXPECT_EQ (r.values, recipe->values);
        EXPECT_EQ (r.name, recipe->name);
        EXPECT_EQ (g, before);
    }
}

TEST (SoundTweak, FmWithoutTableTakesOneCandidate)
{
    // Both decay times start at 2000, above the 1500 checked below, so those checks can only pass
    // if the tweak pulls them down. The layer rows and the algorithm get values of their own to
    // show that they are carried over.
    auto fm = recipeOf (5, 1, { { "decay", 2000.0 }, { "op3Dec", 2000.0 }, { "algo", 3.0 }, { "floor", 0.3 },
                                { "floorLen", 200.0 }, { "coreWidth", 0.5 }, { "seed", 17.0 } });
    fm.name = "Old";
    FactoryDesignTable emptyFm;
    emptyFm.kind = SoundKind::fm;

    // `same` repeats the tweak at the end to show that the result depends on nothing but the seed
    // and the arguments.
    std::mt19937 g (8), same (8);
    const auto r = tweakRecipe (emptyFm, fm, g, 0.15f);
    EXPECT_EQ (r.kind, SoundKind::fm);
    EXPECT_EQ (r.version, 1);
    expectWithinRows (r);
    EXPECT_LE (value (r, "decay"), 1500.0f);
    EXPECT_LE (value (r, "op3Dec"), 1500.0f);
    EXPECT_TRUE (isDesignedName (r, "FM")) << r.name;
    for (const char* row : { "loudNorm", "floor", "floorLen", "crackle", "crackleLvl", "width", "coreWidth", "algo" })
        EXPECT_EQ (value (r, row), value (fm, row)) << row;
    EXPECT_NE (value (r, "seed"), 17.0f);
    EXPECT_NE (value (r, "pitch"), value (fm, "pitch"));
    EXPECT_EQ (tweakRecipe (emptyFm, fm, same, 0.15f).values, r.values);
}

TEST (SoundTweak, SnareKeepsItsProtectedRows)
{
    // Sets most of the rows that a tweak must leave alone to chosen values, so that they are
    // compared with this recipe's own settings.
    auto snare = recipeOf (1, 3, { { "bursts", 3.0 }, { "floor", 0.45 }, { "width", 0.7 }, { "floorLen", 300.0 },
                                   { "crackle", 20.0 }, { "crackleLvl", 0.5 }, { "coreWidth", 0.3 } });
    std::mt19937 g (12);
    const auto r = tweakRecipe (snareTable(), snare, g, 0.15f);
    EXPECT_EQ (r.kind, SoundKind::snare);
    EXPECT_EQ (r.version, 3);
    expectWithinRows (r);
    EXPECT_TRUE (isDesignedName (r, "Snare")) << r.name;
    for (const char* row : { "bursts", "floor", "width", "floorLen", "crackle", "crackleLvl", "coreWidth", "loudNorm" })
        EXPECT_EQ (value (r, row), value (snare, row)) << row;

    // Counts the rows that did change. Without this a tweak that returned its input would pass all
    // the checks on protected rows.
    int moved = 0;
    const auto& table = recipeParamTable (1, 3);
    for (size_t i = 0; i < table.size(); ++i)
        moved += r.values[i] != snare.values[i] ? 1 : 0;
    EXPECT_GT (moved, 40);
}
