/*
 * Checks the text form of a drum recipe in three directions: text read into a recipe, a recipe
 * written as text, and a recipe transformed by a stretch factor and a pitch in semitones. A recipe
 * holds its values by position, so a value means something only together with the parameter table
 * of its kind and version; the checks look rows up by name through that table. Reading is lenient
 * about line ends, order, letter case of keys and odd numbers, but strict about the header word
 * and the kind. The round trip joins reader and writer on random recipes, to show that the text
 * loses no more than its fourth decimal.
 */
#include "sound/RecipeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// Looks a value up by row name in the table of the recipe's own kind and version. A missing row is
// recorded as a failure and gives NaN, which equals nothing, so the caller's comparison fails too.
float valueOf (const SoundRecipe& r, const char* name)
{
    const auto& t = recipeParamTable (r.kind, r.version);
    const int i = findRecipeParam (t, name);
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a float does not allow.
    EXPECT_GE (i, 0) << name;
    EXPECT_EQ (r.values.size(), t.size());
    return i >= 0 ? r.values[(size_t) i] : std::nanf ("");
}

// For texts that must be accepted. A rejection is recorded with the text itself, yet the test goes
// on with whatever the recipe then holds.
SoundRecipe parsed (const juce::String& text)
{
    SoundRecipe r;
    EXPECT_TRUE (parseRecipeText (text, r)) << text;
    return r;
}

/** Every row at a random value of its range (log rows spread on a log scale). */
SoundRecipe randomRecipe (int kind, int version, std::mt19937& g)
{
    auto r = fallbackRecipe (kind, version);
    const auto& t = recipeParamTable (kind, version);
    for (size_t i = 0; i < t.size(); ++i)
    {
        // The generator gives 32 bits, so dividing by 2^32 yields 0 up to but not including 1.
        const double u = (double) g() / 4294967296.0;
        const auto& row = t[i];
        // On a log row u = 0.5 gives the geometric mean: with limits 40 and 2000 that is about
        // 282.84, where a linear row would give 1020. The test for min > 0 keeps the ratio max /
        // min from dividing by zero.
        r.values[i] = row.logScale && row.min > 0.0f
                          ? (float) (row.min * std::pow ((double) row.max / row.min, u))
                          : (float) (row.min + (row.max - row.min) * u);
    }
    r.name = "Random " + juce::String (kind) + "/" + juce::String (version);
    return r;
}
} // namespace

TEST (RecipeTextRead, HeaderAndKind)
{
    // In rows with ok false, the kind and version are placeholders that are not compared.
    struct Case { const char* text; bool ok; int kind; int version; };
    const Case cases[] = {
        { "zbdrum 3\nkind=kick\n", true, 0, 3 },
        { "   zbdrum 7  \nkind=kick\n", true, 0, 3 },   // above the kind's maximum
        { "zbdrum 7\nkind=fm\n", true, 5, 1 },          // FM has one version
        { "zbdrum\nkind=kick\n", true, 0, 1 },          // no digits read as 0, then 1
        { "zbdrum x2\nkind=kick\n", true, 0, 1 },
        { "zbdrum 2abc\nkind=kick\n", true, 0, 2 },
        { "zbdrum -4\nkind=snare\n", true, 1, 1 },
        { "zbdrum +2\nkind=clap\n", true, 2, 2 },
        { "zbdrum2\nkind=openhat\n", true, 4, 2 },
        { "zbdrum 99999999999999\nkind=closedhat\n", true, 3, 3 },
        { "zbdrum 3\nKIND=snare\n", true, 1, 3 },       // keys ignore case
        { "zbdrum 3\n  kind  =  snare  \n", true, 1, 3 },
        { "ZBDRUM 3\nkind=kick\n", false, 0, 0 },       // the header word is case-sensitive
        { "\nzbdrum 3\nkind=kick\n", false, 0, 0 },     // an empty first line
        { "", false, 0, 0 },
        { "zbdrum 3\nkind=Snare\n", false, 0, 0 },      // values do not ignore case
        { "zbdrum 3\nkind=hat\n", false, 0, 0 },
        { "zbdrum 3\nname=x\n", false, 0, 0 },          // no kind
        { "zbdrum 3\nkind\n", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SoundRecipe r;
        // A marker: rejected text must leave the caller's recipe as it was, so this name survives
        // and the kind stays at its initial -1.
        r.name = "untouched";
        EXPECT_EQ (parseRecipeText (c.text, r), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ (r.kind, c.kind) << c.text;
            EXPECT_EQ (r.version, c.version) << c.text;
            EXPECT_TRUE (r.isValid()) << c.text;
        }
        else
        {
            EXPECT_EQ (r.name, "untouched") << c.text;
            EXPECT_EQ (r.kind, -1) << c.text;
        }
    }
}

TEST (RecipeTextRead, MissingRowsTakeTheirFallbacks)
{
    // The last line has no line end and must still be read.
    const auto snare = parsed ("zbdrum 2\nkind=snare");
    EXPECT_EQ (snare.version, 2);
    EXPECT_TRUE (snare.name.isEmpty());
    // The count is asserted first because the loop below indexes the values by table row.
    ASSERT_EQ (snare.values.size(), 73u);
    const auto& t = recipeParamTable (1, 2);
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ (snare.values[i], recipeParamFallback (t[i])) << t[i].name;
    // The loop above takes its expectations from recipeParamFallback itself; these literals also
    // pin what that function returns. A fallback is not rounded: bursts stays at 3.5.
    EXPECT_EQ (valueOf (snare, "tailTone"), 20000.0f);
    EXPECT_EQ (valueOf (snare, "tailLevel"), 1.0f);
    EXPECT_NEAR (valueOf (snare, "m1Hz"), 979.8f, 0.05f);
    EXPECT_EQ (valueOf (snare, "bursts"), 3.5f);

    // The same row name can have another fallback in another table, here about 1549.19 against
    // 4000.
    EXPECT_NEAR (valueOf (parsed ("zbdrum 3\nkind=kick"), "floorTone"), 1549.19f, 0.005f);
    EXPECT_EQ (valueOf (parsed ("zbdrum 1\nkind=snare"), "floorTone"), 4000.0f);
}

TEST (RecipeTextRead, ValueLines)
{
    struct Case { const char* lines; const char* row; float expected; };
    // The size of a number decides between limit and fallback. 1e39 is still finite as a double
    // and is limited to 2000, while 1e400 overflows a double to infinity and is dropped for the
    // fallback 282.84.
    const Case cases[] = {
        { "decay=412.5", "decay", 412.5f },
        { "decay=10\nDECAY=300", "decay", 300.0f },       // the later duplicate wins
        { "decay=", "decay", 40.0f },                     // reads 0, then limited
        { "decay=abc", "decay", 40.0f },
        { "decay=1e5", "decay", 2000.0f },
        { "decay=250.5ms", "decay", 250.5f },
        { "decay = \t 77.25 ", "decay", 77.25f },
        { "decay=-5", "decay", 40.0f },
        { "decay=1e39", "decay", 2000.0f },               // beyond float range: the maximum
        { "dEcAy=100", "decay", 100.0f },
        { "decay 300", "decay", 282.84f },                // not a pair: the fallback
        { "seed=123456.7", "seed", 123456.7f },
        { "unknown=5\ndecay=90", "decay", 90.0f },
        // A damaged file must never hand an engine NaN or infinity: the row falls back.
        { "decay=nan", "decay", 282.84f },
        { "decay=NaN", "decay", 282.84f },
        { "decay=inf", "decay", 282.84f },
        { "decay=-inf", "decay", 282.84f },
        { "decay=1e400", "decay", 282.84f },
        { "width=nan", "width", 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto r = parsed (juce::String ("zbdrum 3\nkind=kick\n") + c.lines + "\n");
        const float v = valueOf (r, c.row);
        EXPECT_TRUE (std::isfinite (v)) << c.lines;
        // The tolerance is 0.2 % of the expected value, about 0.57 for 282.84, which is itself a
        // rounded figure. An expected 0 leaves no tolerance, so width must be exactly 0.
        EXPECT_NEAR (v, c.expected, std::abs (c.expected) * 0.002f) << c.lines;
    }
}

TEST (RecipeTextRead, LineEndsAndOrder)
{
    // The decay stands before the kind on purpose: its row cannot be looked up until the kind is
    // known, so the result must not depend on the order of the lines.
    const juce::String lf = "zbdrum 2\nname=Deep one\ndecay=321\nkind=kick\nsub=0.25\n";
    const auto reference = parsed (lf);
    EXPECT_EQ (reference.name, "Deep one");

    // Doubling each line end also shows that blank lines after the header are skipped. The last
    // text mixes all three line ends, shuffles the pairs and adds a line without "=", which must
    // have no effect.
    for (auto text : { lf.replace ("\n", "\r\n"), lf.replace ("\n", "\r"), lf.replace ("\n", "\n\n"),
                       juce::String ("zbdrum 2\r\nsub=0.25\rkind=kick\n\nnot a pair\rdecay=321\r\nname=Deep one") })
    {
        const auto r = parsed (text);
        EXPECT_EQ (r.kind, reference.kind);
        EXPECT_EQ (r.version, reference.version);
        EXPECT_EQ (r.name, reference.name);
        EXPECT_EQ (r.values, reference.values);
    }

    // The name keeps everything after the first "=", trimmed.
    EXPECT_EQ (parsed ("zbdrum 3\nkind=kick\nname= a=b c \n").name, "a=b c");
}

TEST (RecipeTextWrite, Layout)
{
    auto kick = fallbackRecipe (0, 3);
    kick.name = "Big";
    RecipeParams p (kick);
    p.set ("decay", 412.0);
    p.set ("seed", 17.0);

    const auto text = writeRecipeText (kick);
    EXPECT_TRUE (text.endsWith ("\n"));
    juce::StringArray lines;
    // The closing line end is trimmed first; the split would otherwise add an empty last token and
    // count 27.
    lines.addTokens (text.trimCharactersAtEnd ("\n"), "\n", "");
    // Three heading lines and 23 rows. A row's line is its table index plus 3, so lines[7] is row
    // 4 and lines[25] is row 22, the last.
    ASSERT_EQ (lines.size(), 26);
    EXPECT_EQ (lines[0], "zbdrum 3");
    EXPECT_EQ (lines[1], "kind=kick");
    EXPECT_EQ (lines[2], "name=Big");
    EXPECT_TRUE (lines[3].startsWith ("start="));
    EXPECT_EQ (lines[7], "decay=412.0000");
    EXPECT_EQ (lines[19], "floorTone=1549.1934");
    EXPECT_EQ (lines[25], "seed=17.0000");
    EXPECT_FALSE (text.containsChar ('\r'));

    // A default recipe still gets its three heading lines, with an empty kind and no rows.
    EXPECT_EQ (writeRecipeText (SoundRecipe()), "zbdrum 3\nkind=\nname=\n");

    struct Case { int kind, version; const char* header; };
    // The version ends up between 1 and the kind's maximum: 9 becomes 3 for kind 0, but 3 becomes
    // 1 for kind 5.
    const Case headers[] = { { 0, 0, "zbdrum 1" }, { 0, -2, "zbdrum 1" }, { 0, 9, "zbdrum 3" },
                             { 5, 1, "zbdrum 1" }, { 5, 3, "zbdrum 1" }, { 1, 2, "zbdrum 2" } };
    for (const auto& c : headers)
        EXPECT_TRUE (writeRecipeText (fallbackRecipe (c.kind, c.version)).startsWith (juce::String (c.header) + "\n"))
            << c.kind << "/" << c.version;

    // Only the values present are written, in table order.
    auto shortKick = fallbackRecipe (0, 3);
    shortKick.values = { 60.0f, 45.5f };
    EXPECT_EQ (writeRecipeText (shortKick), "zbdrum 3\nkind=kick\nname=\nstart=60.0000\nend=45.5000\n");
}

TEST (RecipeTextWrite, FourDecimalsHalvesAwayFromZero)
{
    struct Case { float value; const char* text; };
    // 0.03125 is 312.5 ten-thousandths, so rounding halves to even would give 0.0312 instead of
    // 0.0313. 3.0e20 is more than a 64-bit integer holds, so a conversion through one would fail
    // here.
    const Case cases[] = {
        { 0.0f, "0.0000" },
        { -0.0f, "0.0000" },
        { 1.0f, "1.0000" },
        { 0.03125f, "0.0313" },         // an exact binary tie
        { -0.03125f, "-0.0313" },
        { 0.00005f, "0.0000" },         // just below the tie as a float
        { -0.00001f, "0.0000" },        // rounds to zero: no sign
        { -12.0f, "-12.0000" },
        { 999999.0f, "999999.0000" },
        { 123456.7f, "123456.7031" },   // the float's exact value
        { 20000.0f, "20000.0000" },
        { 1549.1934f, "1549.1934" },
        { 3.0e20f, "300000006012263202816.0000" }, // the float's exact value
    };
    for (const auto& c : cases)
        EXPECT_EQ (zembrit::recipeValueText (c.value), c.text) << c.value;
}

TEST (RecipeTextWrite, RoundTripOfEveryTable)
{
    // A fixed seed repeats the same recipes on each run, so a failure can be reproduced.
    std::mt19937 g (20240607);
    const std::pair<int, int> tables[] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 1 }, { 2, 1 }, { 3, 1 },
                                           { 4, 1 }, { 1, 2 }, { 2, 3 }, { 3, 3 }, { 4, 2 }, { 5, 1 } };
    for (auto [kind, version] : tables)
    {
        for (int n = 0; n < 20; ++n)
        {
            const auto original = randomRecipe (kind, version, g);
            const auto text = writeRecipeText (original);
            const auto back = parsed (text);
            ASSERT_EQ (back.kind, kind);
            ASSERT_EQ (back.version, version);
            EXPECT_EQ (back.name, original.name);
            ASSERT_EQ (back.values.size(), original.values.size());
            // Four decimals can be off by 0.00005, and reading back into a float adds an error
            // that grows with the value: at 20000 the bound is 0.00205.
            for (size_t i = 0; i < back.values.size(); ++i)
                EXPECT_NEAR (back.values[i], original.values[i], 0.00005 + std::abs (original.values[i]) * 1.0e-7)
                    << kind << "/" << version << " row " << i;

            // Once rounded to four decimals, the text is stable.
            EXPECT_EQ (writeRecipeText (back), text);
        }
    }
}

TEST (RecipeTransform, StretchAndPitch)
{
    auto kick = fallbackRecipe (0, 3);
    RecipeParams (kick).set ("decay", 2000.0);
    // Both factors are two: the stretch directly, and 12 semitones as 2^(12/12).
    const auto t = transformRecipe (kick, 2.0, 12.0);
    RecipeParams before (kick);
    // RecipeParams can write to the recipe it is given, and t is const, so a mutable copy is read
    // instead.
    auto tCopy = t;
    RecipeParams after (tCopy);

    EXPECT_EQ (after.get ("decay"), 4000.0);   // beyond the range: not limited
    EXPECT_FLOAT_EQ (after.getFloat ("start"), 2.0f * before.getFloat ("start"));
    EXPECT_FLOAT_EQ (after.getFloat ("end"), 2.0f * before.getFloat ("end"));
    EXPECT_FLOAT_EQ (after.getFloat ("tone"), 2.0f * before.getFloat ("tone"));
    EXPECT_FLOAT_EQ (after.getFloat ("sweep"), 2.0f * before.getFloat ("sweep"));
    EXPECT_FLOAT_EQ (after.getFloat ("floorLen"), 2.0f * before.getFloat ("floorLen"));
    // A row's name does not tell whether it moves: clickHz and crackleDecay stay, while the clap's
    // bpHz and the kick's decay follow.
    for (auto* fixed : { "clickHz", "floorTone", "crackleDecay", "drive", "seed", "shape" })
        EXPECT_EQ (after.getFloat (fixed), before.getFloat (fixed)) << fixed;
    EXPECT_EQ (t.name, kick.name);
    EXPECT_EQ (t.version, kick.version);

    auto fm = fallbackRecipe (5, 1);
    auto fmT = transformRecipe (fm, 2.0, 12.0);
    RecipeParams fmBefore (fm), fmAfter (fmT);
    // The kind matters as well: sweep is stretched in a kick but stays fixed here.
    EXPECT_EQ (fmAfter.getFloat ("sweep"), fmBefore.getFloat ("sweep"));
    EXPECT_EQ (fmAfter.getFloat ("clickDecay"), fmBefore.getFloat ("clickDecay"));
    EXPECT_EQ (fmAfter.getFloat ("op2Dec"), 2.0f * fmBefore.getFloat ("op2Dec"));
    EXPECT_EQ (fmAfter.getFloat ("decay"), 2.0f * fmBefore.getFloat ("decay"));
    EXPECT_EQ (fmAfter.getFloat ("pitch"), 2.0f * fmBefore.getFloat ("pitch"));
    EXPECT_EQ (fmAfter.getFloat ("clickHz"), fmBefore.getFloat ("clickHz"));

    // A classic clap's spacing is a time; its lp is not a frequency that moves.
    auto clap = fallbackRecipe (2, 1);
    auto clapT = transformRecipe (clap, 0.5, -12.0);
    RecipeParams clapBefore (clap), clapAfter (clapT);
    EXPECT_EQ (clapAfter.getFloat ("spacing"), 0.5f * clapBefore.getFloat ("spacing"));
    EXPECT_EQ (clapAfter.getFloat ("bpHz"), 0.5f * clapBefore.getFloat ("bpHz"));
    EXPECT_EQ (clapAfter.getFloat ("lp"), clapBefore.getFloat ("lp"));
    EXPECT_EQ (clapAfter.getFloat ("hp"), clapBefore.getFloat ("hp"));

    // A semitone is 2^(1/12), applied in double precision.
    auto up = transformRecipe (kick, 1.0, 1.0);
    // The product is narrowed to float once, at the end. A factor already rounded to float could
    // change the last bit, which EXPECT_EQ does not forgive.
    EXPECT_EQ (RecipeParams (up).getFloat ("start"), (float) (before.getFloat ("start") * std::pow (2.0, 1.0 / 12.0)));
}

TEST (RecipeTransform, IdentityCases)
{
    const auto kick = fallbackRecipe (0, 2);
    // Deviations of 0.00005 count as none and return the values bit for bit, while a stretch of
    // 1.0002 already changes them.
    EXPECT_EQ (transformRecipe (kick, 1.00005, 0.00005).values, kick.values);
    EXPECT_EQ (transformRecipe (kick, 1.0, 0.0).values, kick.values);
    EXPECT_NE (transformRecipe (kick, 1.0002, 0.0).values, kick.values);

    // One argument that is not finite cancels the whole transform: in the second case the valid
    // stretch of 2 is not applied either.
    EXPECT_EQ (transformRecipe (kick, std::nan (""), 0.0).values, kick.values);
    EXPECT_EQ (transformRecipe (kick, 2.0, std::numeric_limits<double>::infinity()).values, kick.values);

    // With one value too few the recipe no longer fits its table, and it comes back unchanged.
    auto invalid = kick;
    invalid.values.pop_back();
    EXPECT_EQ (transformRecipe (invalid, 2.0, 12.0).values, invalid.values);
}
