/*
 * Defines which named parameters each sound kind and recipe version has, and reads, fills and
 * limits a recipe's values against those tables. A recipe holds bare numbers: the value at index i
 * belongs to row i of the table that recipeParamTable picks for its kind and version, so row order
 * is part of the data's meaning. fallbackRecipe builds a full set of values from a table, and the
 * name-based accessors turn a name into a row index first. The tables are the shared state; they
 * are built on first use and never change afterwards. mixSeed stands apart from them and turns a
 * seed value into the bits of a random seed.
 */
#include "sound/SoundRecipe.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// These two fill a row's logScale field, which decides how recipeParamFallback finds the middle of
// a range. The lg rows below have a minimum above 0, as a ratio of maximum to minimum needs; a
// range that reaches 0 or below is marked lin.
constexpr bool lin = false;
constexpr bool lg = true;
// Marks a row without a default of its own. recipeParamFallback tells it by size, taking only
// values above -1e8 as real defaults, so a real default must stay above that.
constexpr float none = RecipeParamSpec::noDefault;

void append (RecipeParamTable& table, std::initializer_list<RecipeParamSpec> rows)
{
    // Rows go in at the end in the order given, so the sequence of append calls in a maker fixes
    // each row's index.
    for (const auto& row : rows)
        table.push_back (row);
}

// The noise floor and crackle layer that closes most tables.
void appendFloorSet (RecipeParamTable& t)
{
    // These rows carry defaults, so a fallback recipe leaves the layer at 0. Without them "floor"
    // would fall back to the middle of its range, 0.5, and "crackle" to 75.
    append (t, {
        { "floor",        0.0f,   1.0f,     lin, 0.0f },
        { "floorTone",    200.0f, 12000.0f, lg,  4000.0f },
        { "floorLen",     30.0f,  2000.0f,  lg,  400.0f },
        { "crackle",      0.0f,   150.0f,   lin, 0.0f },
        { "crackleLvl",   0.0f,   1.0f,     lin, 0.0f },
        { "width",        0.0f,   1.0f,     lin, 0.0f },
        { "crackleDecay", 0.1f,   4.0f,     lg,  0.2f },
    });
}

const RecipeParamSpec coreWidthRow { "coreWidth", 0.0f, 1.0f,      lin, 0.0f };
// Whole numbers up to 999999 are exact in a float, so neighbouring seeds stay distinct when stored
// as a recipe value.
const RecipeParamSpec seedRow      { "seed",      0.0f, 999999.0f, lin, 0.0f };

RecipeParamTable makeKick1()
{
    RecipeParamTable t;
    append (t, {
        { "start",    55.0f,  700.0f,   lg,  none },
        { "end",      28.0f,  110.0f,   lg,  none },
        { "sweep",    2.0f,   160.0f,   lg,  none },
        { "hold",     0.0f,   250.0f,   lin, none },
        { "decay",    40.0f,  2000.0f,  lg,  none },
        { "click",    0.0f,   1.0f,     lin, none },
        { "clickHz",  800.0f, 10000.0f, lg,  none },
        { "drive",    0.0f,   1.0f,     lin, none },
        { "tone",     500.0f, 18000.0f, lg,  none },
        { "sub",      0.0f,   1.0f,     lin, none },
        { "subDecay", 60.0f,  2500.0f,  lg,  none },
        { "grit",     0.0f,   1.0f,     lin, none },
    });
    return t;
}

// Not an extension of the first kick table: "shape" takes index 3 where "hold" was, and the three
// noise rows push "grit" from index 11 to 14. Values laid out for one table therefore can't be
// read with the other, even where the names agree.
RecipeParamTable makeKick2()
{
    RecipeParamTable t;
    append (t, {
        { "start",      40.0f,  700.0f,   lg,  none },
        { "end",        28.0f,  110.0f,   lg,  none },
        { "sweep",      2.0f,   160.0f,   lg,  none },
        { "shape",      0.0f,   1.0f,     lin, none },
        { "decay",      40.0f,  2000.0f,  lg,  none },
        { "click",      0.0f,   1.0f,     lin, none },
        { "clickHz",    800.0f, 10000.0f, lg,  none },
        { "drive",      0.0f,   1.0f,     lin, none },
        { "tone",       500.0f, 18000.0f, lg,  none },
        { "sub",        0.0f,   1.0f,     lin, none },
        { "subDecay",   60.0f,  2500.0f,  lg,  none },
        { "noise",      0.0f,   1.0f,     lin, none },
        { "noiseDecay", 5.0f,   600.0f,   lg,  none },
        { "noiseHz",    150.0f, 9000.0f,  lg,  none },
        { "grit",       0.0f,   1.0f,     lin, none },
    });
    return t;
}

// Starts from the second kick table, so indices 0 to 14 mean the same in both and the new rows
// take 15 to 22. A change to makeKick2 changes this table too.
RecipeParamTable makeKick3()
{
    // The kick's own floor rows carry no defaults for the first five, unlike the floor set.
    auto t = makeKick2();
    append (t, {
        { "floor",        0.0f,   1.0f,     lin, none },
        { "floorTone",    200.0f, 12000.0f, lg,  none },
        { "floorLen",     30.0f,  2000.0f,  lg,  none },
        { "crackle",      0.0f,   150.0f,   lin, none },
        { "crackleLvl",   0.0f,   1.0f,     lin, none },
        { "width",        0.0f,   1.0f,     lin, 0.0f },
        { "crackleDecay", 0.1f,   4.0f,     lg,  0.2f },
        seedRow,
    });
    return t;
}

RecipeParamTable makeSnare1()
{
    RecipeParamTable t;
    append (t, {
        { "tone",       120.0f,  400.0f,   lg,  none },
        { "ratio",      1.3f,    2.4f,     lin, none },
        { "mode2",      0.0f,    1.0f,     lin, none },
        { "drop",       0.0f,    1.0f,     lin, none },
        { "sweep",      1.0f,    40.0f,    lg,  none },
        { "body",       0.0f,    1.0f,     lin, none },
        { "bodyDecay",  30.0f,   600.0f,   lg,  none },
        { "noise",      0.0f,    1.0f,     lin, none },
        { "noiseHP",    300.0f,  6000.0f,  lg,  none },
        { "noiseLP",    2000.0f, 18000.0f, lg,  none },
        { "noiseDecay", 40.0f,   1200.0f,  lg,  none },
        { "noiseShape", 0.0f,    1.0f,     lin, none },
        { "click",      0.0f,    1.0f,     lin, none },
        { "clickHz",    1000.0f, 10000.0f, lg,  none },
        { "drive",      0.0f,    1.0f,     lin, none },
        { "lp",         1000.0f, 20000.0f, lg,  none },
        { "grit",       0.0f,    1.0f,     lin, none },
    });
    appendFloorSet (t);
    append (t, { coreWidthRow, seedRow });
    return t;
}

RecipeParamTable makeClap1()
{
    RecipeParamTable t;
    append (t, {
        { "bursts",     2.0f,    6.0f,     lin, none },
        { "spacing",    4.0f,    25.0f,    lg,  none },
        { "jitter",     0.0f,    1.0f,     lin, none },
        { "burstDecay", 0.8f,    8.0f,     lg,  none },
        { "bpHz",       500.0f,  4000.0f,  lg,  none },
        { "bpQ",        0.4f,    4.0f,     lg,  none },
        { "tail",       0.0f,    1.0f,     lin, none },
        { "tailDecay",  40.0f,   900.0f,   lg,  none },
        { "hp",         100.0f,  2000.0f,  lg,  none },
        { "body",       0.0f,    1.0f,     lin, none },
        { "bodyHz",     150.0f,  600.0f,   lg,  none },
        { "drive",      0.0f,    1.0f,     lin, none },
        { "lp",         1500.0f, 20000.0f, lg,  none },
        { "grit",       0.0f,    1.0f,     lin, none },
    });
    appendFloorSet (t);
    append (t, { coreWidthRow, seedRow });
    return t;
}

// Serves both hats, which differ only in the range of "decay". As that row has no default, the
// range also moves the fallback: 15 to 300 gives about 67, and 120 to 2000 gives about 490.
RecipeParamTable makeHat1 (float decayMin, float decayMax)
{
    RecipeParamTable t;
    append (t, {
        { "pitch",  0.6f,     1.8f,     lg,  none },
        { "metal",  0.0f,     1.0f,     lin, none },
        { "noise",  0.0f,     1.0f,     lin, none },
        { "bpHz",   3000.0f,  14000.0f, lg,  none },
        { "bpQ",    0.5f,     4.0f,     lg,  none },
        { "hp",     2000.0f,  12000.0f, lg,  none },
        { "decay",  decayMin, decayMax, lg,  none },
        { "shape",  0.0f,     1.0f,     lin, none },
        { "click",  0.0f,     1.0f,     lin, none },
        { "drive",  0.0f,     1.0f,     lin, none },
        { "lp",     6000.0f,  20000.0f, lg,  none },
        { "grit",   0.0f,     1.0f,     lin, none },
    });
    appendFloorSet (t);
    append (t, { coreWidthRow, seedRow });
    return t;
}

// The one table for snare, clap and both hats from version 2 on, so a change here reaches four
// kinds at once. It has 73 rows, with the modes and peaks laid out in groups of three.
RecipeParamTable makeModal()
{
    // Row names must outlive the table: the mode and peak names are spelled out here.
    static const char* const modeNames[6][3] = {
        { "m1Hz", "m1Lvl", "m1Dec" }, { "m2Hz", "m2Lvl", "m2Dec" }, { "m3Hz", "m3Lvl", "m3Dec" },
        { "m4Hz", "m4Lvl", "m4Dec" }, { "m5Hz", "m5Lvl", "m5Dec" }, { "m6Hz", "m6Lvl", "m6Dec" },
    };
    static const char* const peakNames[4][3] = {
        { "p1Hz", "p1Gain", "p1Q" }, { "p2Hz", "p2Gain", "p2Q" },
        { "p3Hz", "p3Gain", "p3Q" }, { "p4Hz", "p4Gain", "p4Q" },
    };

    RecipeParamTable t;
    append (t, {
        { "drop",  0.0f, 1.0f,  lin, 0.0f },
        { "sweep", 1.0f, 60.0f, lg,  none },
    });
    // Six groups of frequency, level and decay rows take indices 2 to 19, so mode k starts at 2 +
    // 3 * (k - 1); "m4Hz" is at 11.
    for (auto& m : modeNames)
        append (t, {
            { m[0], 60.0f, 16000.0f, lg,  none },
            { m[1], 0.0f,  1.0f,     lin, none },
            { m[2], 5.0f,  2000.0f,  lg,  none },
        });
    append (t, {
        { "metal",      0.0f,    1.0f,     lin, none },
        { "metalPitch", 0.5f,    2.0f,     lg,  none },
        { "metalDec",   10.0f,   2000.0f,  lg,  none },
        { "noise",      0.0f,    1.0f,     lin, none },
        { "noiseHP",    50.0f,   12000.0f, lg,  none },
        { "noiseLP",    1000.0f, 20000.0f, lg,  none },
        { "noiseDecay", 5.0f,    2000.0f,  lg,  none },
        { "noiseShape", 0.0f,    1.0f,     lin, none },
    });
    // The peaks follow the same pattern from index 28, after the 2 opening rows, 18 mode rows and
    // 8 metal and noise rows; "p4Hz" is at 37.
    for (auto& p : peakNames)
        append (t, {
            { p[0], 150.0f, 15000.0f, lg,  none },
            { p[1], 0.0f,   1.0f,     lin, none },
            { p[2], 0.5f,   12.0f,    lg,  none },
        });
    append (t, {
        { "rattle",    0.0f,    1.0f,     lin, none },
        { "attack",    0.0f,    1.0f,     lin, none },
        { "attackHz",  300.0f,  12000.0f, lg,  none },
        { "attackQ",   0.3f,    4.0f,     lg,  none },
        { "attackDec", 0.3f,    20.0f,    lg,  none },
        { "bursts",    1.0f,    6.0f,     lin, none },
        { "spacing",   3.0f,    25.0f,    lg,  none },
        { "jitter",    0.0f,    1.0f,     lin, none },
        { "burstDec",  0.5f,    10.0f,    lg,  none },
        { "room",      0.0f,    1.0f,     lin, none },
        { "roomSize",  0.3f,    3.0f,     lg,  none },
        { "roomDecay", 50.0f,   1500.0f,  lg,  none },
        { "roomTone",  1000.0f, 16000.0f, lg,  none },
        { "drive",     0.0f,    1.0f,     lin, none },
        { "lp",        1000.0f, 20000.0f, lg,  none },
        { "grit",      0.0f,    1.0f,     lin, none },
    });
    appendFloorSet (t);
    // The defaults matter here because the middle of the range would be a different setting:
    // "burstRise" would fall back to 6 instead of 0, and "tailLevel" to 0.5 instead of 1.
    append (t, {
        coreWidthRow,
        seedRow,
        { "burstRise", -12.0f, 24.0f,    lin, 0.0f },
        { "burstVar",  0.0f,   1.0f,     lin, 0.0f },
        { "modeGate",  0.0f,   1.0f,     lin, 0.0f },
        { "tailTone",  300.0f, 20000.0f, lg,  20000.0f },
        { "tailLevel", 0.0f,   1.0f,     lin, 1.0f },
        { "tailSwell", 0.0f,   40.0f,    lin, 0.0f },
        { "loudNorm",  0.0f,   1.0f,     lin, 0.0f },
        { "bodyDrop",  0.0f,   1.0f,     lin, 0.0f },
    });
    return t;
}

// Each row here has a default, so a fallback recipe of this kind never uses the middle of a range.
RecipeParamTable makeFm()
{
    RecipeParamTable t;
    append (t, {
        { "pitch",      30.0f,   2000.0f,  lg,  110.0f },
        { "drop",       0.0f,    48.0f,    lin, 0.0f },
        { "sweep",      0.5f,    200.0f,   lg,  15.0f },
        { "modDrop",    0.0f,    1.0f,     lin, 1.0f },
        { "algo",       0.0f,    3.0f,     lin, 2.0f },
        { "op2Ratio",   0.25f,   16.0f,    lg,  1.0f },
        { "op2Index",   0.0f,    25.0f,    lin, 4.0f },
        { "op2Dec",     1.0f,    2000.0f,  lg,  60.0f },
        { "op3Ratio",   0.25f,   16.0f,    lg,  2.0f },
        { "op3Index",   0.0f,    25.0f,    lin, 0.0f },
        { "op3Dec",     1.0f,    2000.0f,  lg,  60.0f },
        { "op4Ratio",   0.25f,   16.0f,    lg,  3.0f },
        { "op4Index",   0.0f,    25.0f,    lin, 0.0f },
        { "op4Dec",     1.0f,    2000.0f,  lg,  20.0f },
        { "indexSus",   0.0f,    1.0f,     lin, 0.0f },
        { "feedback",   0.0f,    1.0f,     lin, 0.0f },
        { "c2Lvl",      0.0f,    1.0f,     lin, 0.5f },
        { "decay",      20.0f,   2000.0f,  lg,  400.0f },
        { "shape",      0.0f,    1.0f,     lin, 0.3f },
        { "click",      0.0f,    1.0f,     lin, 0.0f },
        { "clickHz",    500.0f,  12000.0f, lg,  4000.0f },
        { "clickDecay", 0.3f,    30.0f,    lg,  3.0f },
        { "drive",      0.0f,    1.0f,     lin, 0.0f },
        { "lp",         1000.0f, 20000.0f, lg,  20000.0f },
    });
    appendFloorSet (t);
    append (t, { coreWidthRow, seedRow, { "loudNorm", 0.0f, 1.0f, lin, 0.0f } });
    return t;
}

struct AllTables
{
    // "empty" has no maker and stays without rows, which lets recipeParamTable return a reference
    // for an unknown kind as well.
    RecipeParamTable empty, kick1 = makeKick1(), kick2 = makeKick2(), kick3 = makeKick3(),
                     snare1 = makeSnare1(), clap1 = makeClap1(), closedHat1 = makeHat1 (15.0f, 300.0f),
                     openHat1 = makeHat1 (120.0f, 2000.0f), modal = makeModal(), fm = makeFm();
};

// Built once by whichever thread asks first; the others wait for it (a function-local
// static), and every later read is lock-free on immutable data.
const AllTables& allTables()
{
    static const AllTables tables;
    return tables;
}
} // namespace

namespace SoundKind
{
juce::String textName (int kind)
{
    // The position in the array is the kind's number, so the order must follow the SoundKind
    // constants and there must be an entry for each number below numKinds. The same holds for
    // displayName. A negative or too large kind gives an empty string.
    static const char* const names[] = { "kick", "snare", "clap", "closedhat", "openhat", "fm" };
    return juce::isPositiveAndBelow (kind, (int) numKinds) ? juce::String (names[kind]) : juce::String();
}

juce::String displayName (int kind)
{
    static const char* const names[] = { "Kick", "Snare", "Clap", "Closed hh", "Open hh", "FM" };
    return juce::isPositiveAndBelow (kind, (int) numKinds) ? juce::String (names[kind]) : juce::String();
}

// Anything but fm gives 3, a number outside the known kinds included, so the kind has to be
// checked separately.
int maxVersion (int kind)
{
    return kind == fm ? 1 : 3;
}
} // namespace SoundKind

// The kind is checked first because an unknown kind gets the empty table, and a recipe without
// values would match its size of 0. A true result means that each row has a value at its index; it
// says nothing about whether the values lie in their ranges.
bool SoundRecipe::isValid() const
{
    return juce::isPositiveAndBelow (kind, (int) SoundKind::numKinds)
        && values.size() == recipeParamTable (kind, version).size();
}

// Takes any pair of numbers: a version above the newest gets the newest table, one below 1 gets
// the first, and an unknown kind gets the empty table. The reference points into the static
// tables, so callers may keep it while the program runs.
const RecipeParamTable& recipeParamTable (int kind, int version)
{
    const auto& t = allTables();
    switch (kind)
    {
        // There is a single fm table, so the version is not looked at.
        case SoundKind::fm:   return t.fm;
        case SoundKind::kick: return version >= 3 ? t.kick3 : (version == 2 ? t.kick2 : t.kick1);
        case SoundKind::snare:
        case SoundKind::clap:
        case SoundKind::closedHat:
        case SoundKind::openHat:
            // Versions 2 and 3 share the same rows for these four kinds; only the kick has a
            // separate table for version 3.
            if (version >= 2)
                return t.modal;
            return kind == SoundKind::snare ? t.snare1
                 : kind == SoundKind::clap  ? t.clap1
                 : kind == SoundKind::closedHat ? t.closedHat1 : t.openHat1;
        default:
            return t.empty;
    }
}

float recipeParamFallback (const RecipeParamSpec& row)
{
    // A row's own default wins and is returned as written, without being limited to the range.
    if (row.defaultValue > -1.0e8f)
        return row.defaultValue;

    // The middle of a logarithmic range is the geometric mean. For "bodyHz", 150 to 600, that is
    // 150 * sqrt(4) = 300, where the plain midpoint would be 375. The lower bound of 1e-6 keeps
    // the division defined should a row start at 0.
    if (row.logScale)
    {
        const float m = std::max (row.min, 1.0e-6f);
        return m * std::sqrt (row.max / m);
    }

    return (row.max - row.min) * 0.5f + row.min;
}

// Gives one value per row in table order, so the result passes isValid for a known kind. An
// unknown kind yields a recipe without values, which fails it.
SoundRecipe fallbackRecipe (int kind, int version)
{
    SoundRecipe r;
    r.kind = kind;
    r.version = version;
    const auto& table = recipeParamTable (kind, version);
    r.values.reserve (table.size());
    for (const auto& row : table)
        r.values.push_back (recipeParamFallback (row));
    return r;
}

// The order of the comparisons settles NaN: it is not below the minimum, and std::min returns its
// first argument when the second does not compare as smaller, so NaN becomes row.max. With the
// arguments of std::min swapped, NaN would pass through. Infinities end at the nearer bound.
float limitToRow (const RecipeParamSpec& row, float x)
{
    return row.min > x ? row.min : std::min (row.max, x);
}

// Returns the first row whose name matches exactly, letter case included, or -1. The scan runs on
// each lookup, so code that needs a value for every sample should fetch it once beforehand.
int findRecipeParam (const RecipeParamTable& table, std::string_view name)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (name == table[i].name)
            return (int) i;
    return -1;
}

double RecipeParams::get (std::string_view name) const
{
    return getFloat (name);
}

// Gives 0 both for a name the table lacks and for a row past the end of a short values list, so
// callers can't tell either from a stored 0.
float RecipeParams::getFloat (std::string_view name) const
{
    const int i = findRecipeParam (table, name);
    return (i >= 0 && (size_t) i < recipe.values.size()) ? recipe.values[(size_t) i] : 0.0f;
}

// Narrows to float before limiting, so the stored number is compared with the row's bounds in
// their own precision. An unknown name, or a row past the end of the values, changes nothing.
void RecipeParams::set (std::string_view name, double x)
{
    const auto value = (float) x;
    for (size_t i = 0; i < table.size() && i < recipe.values.size(); ++i)
        if (name == table[i].name)
            recipe.values[i] = limitToRow (table[i], value);
}

// Finds the table from the recipe's own kind and version, with the same 0 for a missing name.
// Asking a version 1 kick for "noise" gives 0, as that row begins with version 2.
float recipeValue (const SoundRecipe& recipe, std::string_view name)
{
    const int i = findRecipeParam (recipeParamTable (recipe.kind, recipe.version), name);
    return (i >= 0 && (size_t) i < recipe.values.size()) ? recipe.values[(size_t) i] : 0.0f;
}

// The same seed and salt give the same result. NaN and infinities count as seed 0, and so does
// anything that rounds to 0, such as 0.4.
std::uint32_t mixSeed (float seed, std::uint32_t salt)
{
    // Halves away from zero; a value beyond the 32-bit range saturates rather than wrapping.
    const double rounded = std::isfinite (seed) ? std::round ((double) seed) : 0.0;
    // Limited while still a double, which holds both 32-bit bounds exactly, because converting an
    // out-of-range value to an integer is undefined.
    const auto r = (std::int32_t) juce::jlimit ((double) std::numeric_limits<std::int32_t>::min(),
                                                (double) std::numeric_limits<std::int32_t>::max(),
                                                rounded);
    // Seed 0, the default of the "seed" rows, hands back the salt unmixed, so different salts
    // still give different results.
    if (r == 0)
        return salt;

    // Unsigned arithmetic makes the products wrap at 32 bits, where signed overflow would be
    // undefined; a negative seed wraps in the cast. The seed's multiplier is odd, so for one salt
    // two different nonzero seeds never give the same result. Seed 1 with salt 1 gives 0x9E3779B1
    // ^ 0x9E37 = 0x9E37E786.
    return ((std::uint32_t) r * 2654435761u) ^ (salt * 40503u);
}
