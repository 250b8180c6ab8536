/*
 * Draws FM recipes from designFmRecipe over many seeds and holds them against a table of what a
 * style allows: its algorithms and the ratio ranges of operators 2 to 4. The style is read back
 * from the recipe's name, so the form of the name is tested along with the values, and the counts
 * over all seeds are compared with the expected shares. Smaller tests cover repeatability from
 * equal generator states, the ratio picker's fallback and the limits on operator rows.
 */
#include "sound/FmStyleGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace
{
float value (SoundRecipe& r, const char* name)
{
    return RecipeParams (r).getFloat (name);
}

struct StyleRule
{
    std::set<float> algos;
    // The low end doubles as the value an atonal draw may fall back to.
    double ratioLo[3], ratioHi[3]; // operators 2, 3, 4
};

const std::map<std::string, StyleRule>& styleRules()
{
    static const std::map<std::string, StyleRule> rules {
        { "Donk",  { { 2.0f, 3.0f }, { 0.5, 1.0, 3.0 }, { 4.5, 8.0, 16.0 } } },
        { "Pluck", { { 0.0f, 3.0f }, { 0.5, 1.0, 1.0 }, { 3.0, 6.0, 8.0 } } },
        { "Metal", { { 1.0f },       { 1.0, 2.5, 1.0 }, { 5.0, 16.0, 8.0 } } },
        { "Zap",   { { 0.0f },       { 0.5, 0.5, 1.0 }, { 3.0, 4.0, 4.0 } } },
        { "Noisy", { { 0.0f, 3.0f }, { 0.5, 0.5, 0.5 }, { 4.0, 4.0, 4.0 } } },
    };
    return rules;
}

bool isHarmonicEntry (float r)
{
    for (double h : { 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0 })
        if (r == (float) h)
            return true;
    return false;
}

bool isAtonalEntry (float r)
{
    // An atonal ratio may be scattered by 3 percent either way: 1.41 accepts about 1.368 to 1.452.
    for (double a : { 1.41, 1.73, 2.41, 2.76, 3.14, 3.5, 4.2, 5.4, 7.0, 9.3, 11.7 })
        if (r >= (float) (0.97 * a) && r <= (float) (1.03 * a))
            return true;
    return false;
}
} // namespace

TEST (FmStyles, EveryResultIsAValidRecipeOfItsStyle)
{
    // Group 1 is the style; group 2 matches only for atonal recipes. The number runs from 1000 to
    // 9999.
    const std::regex pattern ("Syn FM (Donk|Pluck|Metal|Zap|Noisy)( Atonal)? ([1-9][0-9]{3})");
    std::map<std::string, int> styles;
    int atonal = 0;
    constexpr int seeds = 2000;

    for (std::uint32_t seed = 1; seed <= seeds; ++seed)
    {
        std::mt19937 g (seed);
        auto r = designFmRecipe (g);
        ASSERT_EQ (r.kind, SoundKind::fm);
        ASSERT_EQ (r.version, 1);
        ASSERT_EQ (r.values.size(), (size_t) 34);
        const auto& table = recipeParamTable (5, 1);
        for (size_t i = 0; i < table.size(); ++i)
            ASSERT_TRUE (r.values[i] >= table[i].min && r.values[i] <= table[i].max) << table[i].name;

        std::smatch m;
        const auto name = r.name.toStdString();
        ASSERT_TRUE (std::regex_match (name, m, pattern)) << name;
        const auto style = m[1].str();
        const bool harmonic = ! m[2].matched;
        ++styles[style];
        atonal += harmonic ? 0 : 1;

        const auto& rule = styleRules().at (style);
        EXPECT_EQ (rule.algos.count (value (r, "algo")), 1u) << name;
        const char* ratioRows[] = { "op2Ratio", "op3Ratio", "op4Ratio" };
        for (int op = 0; op < 3; ++op)
        {
            const float ratio = value (r, ratioRows[op]);
            const bool inRange = ratio >= (float) rule.ratioLo[op] && ratio <= (float) rule.ratioHi[op];
            // The low end is accepted for atonal draws even where it is no atonal entry, such as
            // 3.0 for operator 4 of Donk.
            if (harmonic)
                EXPECT_TRUE (isHarmonicEntry (ratio) && inRange) << name << " " << ratioRows[op] << " " << ratio;
            else
                EXPECT_TRUE ((isAtonalEntry (ratio) && inRange) || ratio == (float) rule.ratioLo[op])
                    << name << " " << ratioRows[op] << " " << ratio;
        }

        if (style == "Metal")
        {
            // The table allows Metal just algorithm 1, where operator 3 is the second carrier and
            // modulates nothing.
            EXPECT_EQ (value (r, "op3Index"), 0.0f);
        }
        if (style == "Zap")
        {
            EXPECT_EQ (value (r, "op4Dec"), 20.0f);
            EXPECT_EQ (value (r, "op4Index"), 0.0f);
        }
        // Rows no style touches keep their defaults.
        EXPECT_EQ (value (r, "floor"), 0.0f);
        EXPECT_EQ (value (r, "loudNorm"), 0.0f);
        const float s = value (r, "seed");
        EXPECT_TRUE (s >= 1.0f && s == std::round (s)) << s;
    }

    const std::pair<const char*, double> shares[] = {
        { "Donk", 0.36 }, { "Pluck", 0.36 }, { "Metal", 0.14 }, { "Zap", 0.07 }, { "Noisy", 0.07 },
    };
    // The tolerance is 4.5 standard deviations of a binomial share: about 0.048 for 0.36 and 0.026
    // for 0.07. A style that never came up reads as 0 and fails.
    for (auto [style, share] : shares)
        EXPECT_NEAR (styles[style] / (double) seeds, share, 4.5 * std::sqrt (share * (1.0 - share) / seeds)) << style;
    EXPECT_NEAR (atonal / (double) seeds, 0.5, 0.05);
}

TEST (FmStyles, SameGeneratorStateSameRecipe)
{
    std::mt19937 a (99), b (99);
    a.discard (5);
    b.discard (5);
    const auto x = designFmRecipe (a), y = designFmRecipe (b);
    EXPECT_EQ (x.values, y.values);
    EXPECT_EQ (x.name, y.name);
    // Equal end states mean that both calls drew equally often, so whatever is drawn next matches
    // too.
    EXPECT_EQ (a, b);
}

TEST (FmStyles, RatioFallsBackToTheLowEndAfterMisses)
{
    std::mt19937 g (4);
    DesignRandom random (g);
    // No atonal entry times 0.97..1.03 lies in [12.5, 13]; every harmonic entry misses [9, 10].
    EXPECT_EQ (randomFmRatio (false, random, 12.5, 13.0), 12.5);
    EXPECT_EQ (randomFmRatio (true, random, 9.0, 10.0), 9.0);
    for (int i = 0; i < 200; ++i)
    {
        const double r = randomFmRatio (true, random, 1.0, 3.0);
        EXPECT_TRUE (r == 1.0 || r == 2.0 || r == 3.0) << r;
    }
}

TEST (FmStyles, OperatorRowsAreLimited)
{
    auto r = fallbackRecipe (SoundKind::fm, 1);
    // The ratio 40 is held to 16 and the decay 0.1 is raised to 1, while the index 2.5 passes
    // unchanged. Operator 2's row shows that the neighbours are left alone.
    setOperatorParams (RecipeParams (r), 3, 40.0, 2.5, 0.1);
    EXPECT_EQ (value (r, "op3Ratio"), 16.0f);
    EXPECT_EQ (value (r, "op3Index"), 2.5f);
    EXPECT_EQ (value (r, "op3Dec"), 1.0f);
    EXPECT_EQ (value (r, "op2Ratio"), 1.0f);
}
