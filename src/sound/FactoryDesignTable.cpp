/*
 * Assembles, for each drum kind, a table of example recipes and feature ranges, and hands it out
 * as a shared read-only object. A request goes through a switch to a per-kind static that is built
 * on first use. The build walks the kind's label list in order, takes each example's values from
 * the hand-written set or else from the tool's output, and adds the feature bounds last. Labels
 * are the key that joins the three sources, so they have to match byte for byte. After its build a
 * table does not change, so callers may hold on to the reference.
 */
#include "sound/FactoryDesignTable.h"
#include "sound/FactoryDesignData.h"
#include "sound/SoundRecipe.h"

#include <cstring>

namespace zembrit::factory
{
// The returned reference points to a function-local static, so it stays valid after the call. All
// the lists are initialised on the first call, whichever kind is asked for. Two kinds may be built
// on two threads at once and both come through here; the guarded initialisation of each list
// covers that, and afterwards the lists are only read. The order of a list becomes the order of
// the recipes in the finished table, so moving an entry shifts the index of those after it.
const std::vector<RecipeLayout>& recipeLayout (int kind)
{
    // The kick table mixes three engine generations; the numbering of the clap and open-hat
    // examples has gaps, and the designer never shows these labels.
    static const std::vector<RecipeLayout> kick {
        { "01 Kick", 2 }, { "02 Kick", 3 }, { "03 Kick", 2 }, { "04 Kick", 3 },
        { "05 Kick", 2 }, { "06 Kick", 3 }, { "07 Kick", 2 }, { "08 Kick", 2 },
        { "09 Kick", 1 }, { "10 Kick", 2 }, { "11 Kick", 3 }, { "12 Kick", 2 },
        { "13 Kick", 2 }, { "14 Kick", 2 }, { "15 Kick", 1 }, { "16 Kick", 2 },
        { "17 Kick", 3 }, { "18 Kick", 1 }, { "19 Kick", 2 }, { "20 Kick", 3 },
        { "21 Kick", 2 }, { "22 Kick", 3 }, { "23 Kick", 3 }, { "24 Kick", 1 },
        { "25 Kick", 2 }, { "26 Kick", 2 }, { "27 Kick", 1 }, { "28 Kick", 2 },
        { "29 Kick", 2 }, { "30 Kick", 1 }, { "31 Kick", 1 }, { "32 Kick", 2 },
        { "33 Kick", 1 }, { "34 Kick", 2 }, { "35 Kick", 2 }, { "36 Kick", 3 },
        { "37 Kick", 3 }, { "38 Kick", 2 }, { "39 Kick", 3 }, { "40 Kick", 1 },
        { "41 Kick", 3 }, { "42 Kick", 1 }, { "43 Kick", 1 }, { "44 Kick", 2 },
        { "45 Kick", 2 },
    };
    static const std::vector<RecipeLayout> snare {
        { "01 Snare", 3 }, { "02 Snare", 3 }, { "03 Snare", 3 }, { "04 Snare", 3 },
        { "05 Snare", 3 }, { "06 Snare", 3 }, { "07 Snare", 3 }, { "08 Snare", 3 },
        { "09 Snare", 3 }, { "10 Snare", 3 }, { "11 Snare", 3 }, { "12 Snare", 3 },
        { "13 Snare", 3 }, { "14 Snare", 3 }, { "15 Snare", 3 }, { "16 Snare", 3 },
        { "17 Snare", 3 }, { "18 Snare", 3 }, { "19 Snare", 3 }, { "20 Snare", 3 },
        { "21 Snare", 3 }, { "22 Snare", 3 }, { "23 Snare", 3 }, { "24 Snare", 3 },
        { "25 Snare", 3 }, { "26 Snare", 3 }, { "27 Snare", 3 }, { "28 Snare", 3 },
    };
    // A label's number is not its index: "08 Clap" sits at index 3 here, and "07 Open hh" at index
    // 0 of the open-hat list. Look examples up by label, or by position in the list, but never
    // work one out from the other.
    static const std::vector<RecipeLayout> clap {
        { "02 Clap", 3 }, { "03 Clap", 3 }, { "04 Clap", 3 }, { "08 Clap", 3 },
        { "09 Clap", 3 }, { "13 Clap", 3 }, { "17 Clap", 3 }, { "24 Clap", 3 },
        { "30 Clap", 3 }, { "32 Clap", 3 }, { "36 Clap", 3 }, { "37 Clap", 3 },
    };
    static const std::vector<RecipeLayout> closedHat {
        { "01 Closed hh", 3 }, { "02 Closed hh", 3 }, { "03 Closed hh", 3 }, { "04 Closed hh", 3 },
        { "05 Closed hh", 3 }, { "06 Closed hh", 3 }, { "07 Closed hh", 3 }, { "08 Closed hh", 3 },
        { "09 Closed hh", 3 }, { "10 Closed hh", 3 }, { "11 Closed hh", 3 }, { "12 Closed hh", 3 },
        { "13 Closed hh", 3 }, { "14 Closed hh", 3 }, { "15 Closed hh", 3 }, { "16 Closed hh", 3 },
        { "17 Closed hh", 3 }, { "18 Closed hh", 3 }, { "19 Closed hh", 3 }, { "20 Closed hh", 3 },
        { "21 Closed hh", 3 }, { "22 Closed hh", 3 }, { "23 Closed hh", 3 }, { "24 Closed hh", 3 },
        { "25 Closed hh", 3 }, { "26 Closed hh", 3 }, { "27 Closed hh", 3 }, { "28 Closed hh", 3 },
        { "29 Closed hh", 3 }, { "30 Closed hh", 3 }, { "31 Closed hh", 3 }, { "32 Closed hh", 3 },
        { "33 Closed hh", 3 },
    };
    static const std::vector<RecipeLayout> openHat {
        { "07 Open hh", 3 }, { "11 Open hh", 3 }, { "13 Open hh", 3 }, { "15 Open hh", 3 },
        { "16 Open hh", 3 }, { "18 Open hh", 3 }, { "19 Open hh", 3 }, { "22 Open hh", 3 },
        { "27 Open hh", 3 }, { "30 Open hh", 3 }, { "34 Open hh", 3 }, { "49 Open hh", 3 },
        { "50 Open hh", 3 },
    };
    static const std::vector<RecipeLayout> fm {
        { "01 FM", 1 }, { "02 FM", 1 }, { "03 FM", 1 }, { "04 FM", 1 },
        { "05 FM", 1 }, { "06 FM", 1 }, { "07 FM", 1 }, { "08 FM", 1 },
        { "09 FM", 1 }, { "10 FM", 1 }, { "11 FM", 1 }, { "12 FM", 1 },
        { "13 FM", 1 }, { "14 FM", 1 }, { "15 FM", 1 }, { "16 FM", 1 },
        { "17 FM", 1 }, { "18 FM", 1 }, { "19 FM", 1 }, { "20 FM", 1 },
        { "21 FM", 1 }, { "22 FM", 1 }, { "23 FM", 1 }, { "24 FM", 1 },
        { "25 FM", 1 }, { "26 FM", 1 }, { "27 FM", 1 }, { "28 FM", 1 },
        { "29 FM", 1 }, { "30 FM", 1 }, { "31 FM", 1 }, { "32 FM", 1 },
        { "33 FM", 1 }, { "34 FM", 1 }, { "35 FM", 1 }, { "36 FM", 1 },
        { "37 FM", 1 }, { "38 FM", 1 }, { "39 FM", 1 }, { "40 FM", 1 },
        { "41 FM", 1 }, { "42 FM", 1 }, { "43 FM", 1 },
    };
    // A named static rather than a temporary, because the function returns a reference that has to
    // outlive the call.
    static const std::vector<RecipeLayout> none;

    switch (kind)
    {
        case SoundKind::kick:      return kick;
        case SoundKind::snare:     return snare;
        case SoundKind::clap:      return clap;
        case SoundKind::closedHat: return closedHat;
        case SoundKind::openHat:   return openHat;
        case SoundKind::fm:        return fm;
        default:                   return none;
    }
}

// The pointer leads into a static const vector that is never resized, so it stays valid after the
// call and the caller must not free it. A nullptr is an ordinary answer and sends the caller on to
// generatedValues. The name goes straight to strcmp, so it must be a non-null, terminated string.
const std::vector<float>* handWrittenValues (int kind, const char* name)
{
    struct Written
    {
        int kind;
        const char* name;
        // Values carry no names, only positions, so dropping or inserting one shifts all that
        // follow. The kick lists differ in length by engine version: 12 values for version 1 ("09
        // Kick"), 15 for version 2 ("01 Kick") and 23 for version 3 ("02 Kick"). Snare, clap and
        // both hats have 73 values each, FM has 34. The version itself stands only in
        // recipeLayout, and nothing here compares the two, so change them together.
        std::vector<float> values;
    };

    // One example per kind and kick generation that sets the character of the tool-made ones.
    static const std::vector<Written> written {
        { SoundKind::kick, "09 Kick", {
            201.1397f, 32.3566f, 6.5317f, 37.22f, 459.9828f, 0.7339f, 3993.5452f, 0.7298f, 5625.672f, 0.0f,
            1716.1395f, 0.5187f } },
        { SoundKind::kick, "01 Kick", {
            417.1161f, 40.6881f, 5.8727f, 0.6112f, 535.9957f, 0.7739f, 913.6759f, 0.1575f, 18000.0f, 0.3449f,
            395.3662f, 0.9788f, 78.5129f, 1036.5717f, 0.2707f } },
        { SoundKind::kick, "02 Kick", {
            160.1224f, 48.5413f, 12.5381f, 0.1199f, 1159.6587f, 0.9837f, 1006.2889f, 0.2795f, 15069.969f, 0.0761f,
            2500.0f, 0.9178f, 10.6847f, 1481.8995f, 0.1436f, 0.7433f, 11936.874f, 157.9887f, 0.0f, 0.7517f,
            0.7774f, 0.2f, 0.0f } },
        { SoundKind::snare, "01 Snare", {
            0.6954f, 7.9776f, 60.0f, 1.0f, 209.1603f, 1980.9911f, 0.08f, 198.1528f, 4609.1123f, 0.0544f,
            101.3322f, 690.1022f, 0.0f, 135.0752f, 1593.6619f, 0.0626f, 205.944f, 1259.4281f, 0.0138f, 267.0103f,
            0.1024f, 1.1851f, 162.1235f, 0.2192f, 2988.3f, 1000.0f, 172.8078f, 0.6935f, 6951.548f, 0.1672f,
            1.0409f, 15000.0f, 0.3721f, 1.4735f, 204.386f, 0.0896f, 3.5381f, 1745.3203f, 0.1906f, 2.1546f,
            0.0184f, 0.8112f, 6123.477f, 0.3f, 4.7402f, 6.0f, 5.4889f, 0.5385f, 0.7751f, 0.0288f,
            1.3796f, 137.1189f, 12636.647f, 0.8457f, 7973.166f, 0.0461f, 0.0f, 4000.0005f, 400.0f, 0.0f,
            0.0f, 0.0f, 0.2f, 0.25f, 826256.0f, 24.0f, 0.6811f, 0.4857f, 15397.411f, 0.92f,
            14.7604f, 0.0f, 0.7036f } },
        { SoundKind::clap, "02 Clap", {
            0.0f, 7.746f, 3811.3755f, 0.568f, 168.9568f, 3864.8232f, 0.2652f, 1712.3191f, 1365.8848f, 0.5837f,
            60.1706f, 5383.3f, 0.9565f, 109.9513f, 10086.089f, 0.5468f, 2000.0f, 12236.96f, 0.1521f, 1227.6824f,
            0.0f, 1.0f, 141.4214f, 0.3385f, 1169.069f, 11060.367f, 337.53f, 0.5691f, 3962.1091f, 0.1353f,
            2.7334f, 6976.7573f, 0.1284f, 12.0f, 1500.0f, 0.0f, 2.4495f, 1500.0f, 0.0f, 2.4495f,
            0.0f, 0.506f, 4870.358f, 2.1026f, 1.8735f, 2.0f, 18.0f, 0.38f, 2.8634f, 0.0156f,
            0.9487f, 237.1198f, 3831.1885f, 0.095f, 20000.0f, 0.48f, 0.7894f, 247.2916f, 52.1808f, 0.0f,
            0.0f, 0.0f, 0.2f, 1.0f, 843279.0f, -0.5599f, 0.4813f, 1.0f, 20000.0f, 1.0f,
            0.0f, 1.0f, 0.0f } },
        { SoundKind::closedHat, "01 Closed hh", {
            0.0f, 6.2012f, 5071.1924f, 0.886f, 93.3425f, 9663.816f, 0.778f, 124.5423f, 15999.999f, 0.3504f,
            124.6513f, 4567.164f, 0.5137f, 135.272f, 11839.295f, 0.1171f, 163.1872f, 2779.9438f, 0.4119f, 80.2292f,
            0.1169f, 1.2736f, 74.4419f, 0.4498f, 966.9015f, 14705.524f, 61.6886f, 0.4127f, 6060.26f, 1.0f,
            1.5669f, 6102.511f, 0.4688f, 2.1444f, 558.7736f, 0.0f, 3.6435f, 1195.6587f, 0.2988f, 10.6623f,
            0.0708f, 1.0f, 3690.9272f, 1.2057f, 2.0318f, 3.0722f, 6.1317f, 0.4683f, 6.3213f, 0.1132f,
            1.0553f, 155.8921f, 10114.135f, 0.0f, 20000.0f, 0.0444f, 0.0f, 4000.0005f, 400.0f, 0.0f,
            0.0f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 1.0f,
            0.0f, 1.0f, 0.0f } },
        { SoundKind::openHat, "07 Open hh", {
            0.0061f, 5.6981f, 10407.841f, 0.1568f, 184.5419f, 15123.578f, 0.6927f, 975.684f, 6370.844f, 0.7593f,
            195.3912f, 6911.3867f, 0.2589f, 661.4917f, 15999.999f, 0.3361f, 139.714f, 12043.568f, 0.2525f, 251.2696f,
            0.0f, 1.7676f, 78.3346f, 0.2162f, 2772.9214f, 19876.014f, 587.8898f, 0.9748f, 13691.453f, 0.4497f,
            2.3441f, 2117.2278f, 0.014f, 2.6333f, 1607.5453f, 0.096f, 10.07f, 1416.6848f, 0.0f, 6.835f,
            0.2546f, 0.6639f, 12000.0f, 2.125f, 0.8775f, 6.0f, 4.1036f, 0.5297f, 4.6667f, 0.1527f,
            1.6673f, 1143.5735f, 4900.977f, 0.0f, 16994.77f, 0.3176f, 0.6833f, 1446.165f, 1114.0725f, 0.0f,
            0.0f, 0.9835f, 0.1104f, 0.0f, 65214.0f, 0.0f, 0.0f, 0.0f, 20000.0f, 1.0f,
            0.0f, 1.0f, 0.0f } },
        { SoundKind::fm, "01 FM", {
            256.7578f, 4.3533f, 2.0257f, 1.0f, 0.0f, 1.0f, 5.2282f, 10.6217f, 3.0f, 2.3723f,
            15.7474f, 1.0f, 0.3307f, 22.5045f, 0.0f, 0.0f, 0.5f, 602.0174f, 0.3199f, 0.0f,
            4000.0f, 3.0f, 0.0f, 20000.0f, 0.0f, 4000.0f, 400.0f, 0.0f, 0.0f, 0.0f,
            0.2f, 0.4276f, 843533.0f, 0.0f } },
    };

    // A linear scan is enough for eight entries that are looked up only while a table is built.
    // The cheap kind test comes first and spares the string comparison: for the snare's "01 Snare"
    // the three kick entries are passed over on kind alone, and the fourth matches.
    for (const auto& w : written)
        if (w.kind == kind && std::strcmp (w.name, name) == 0)
            return &w.values;
    return nullptr;
}

// Both vectors are overwritten whole, so what they held before does not matter. The two lists pair
// up by index: feature 0 of the kick runs from low[0] = 3.5145 to high[0] = 6.1968. A feature
// added, removed or moved in one list needs the same change in the other.
void featureBounds (int kind, std::vector<double>& low, std::vector<double>& high)
{
    switch (kind)
    {
        case SoundKind::kick:
            low  = { 3.5145, 3.4657, 0, -0.3579, -1.0408, -4, -4, 0.1302, 0.142, 0.0591, 0.0161 };
            high = { 6.1968, 4.0775, 2.4849, -0.008, -0.0217, -0.0368, -0.1581, 0.5841, 1.4729, 0.1249, 0.0769 };
            break;
        case SoundKind::snare:
            low  = { -0.5328, -0.6996, -1.743, -3.7824, -4, -4, 0.0222, 0.0205, 0.0319, 0.0795, 0.1024, 0.0386, 5.0554, 0.0092, 4.6584, 0.2999, 0.75 };
            high = { -0.0442, -0.0496, -0.0789, -0.5585, -1.3179, -2.6709, 0.9885, 0.5239, 0.7179, 0.8043, 0.8288, 0.4265, 8.6824, 0.3139, 6.393, 0.7811, 3.25 };
            break;
        case SoundKind::clap:
            low  = { -0.3487, -0.4605, -0.8516, -1.6311, -4, -4, 0.0042, 0.0041, 0.1001, 0.489, 0.0636, 0.1594, 7.4566, 0.0183, 5.0261, 0.36, 1 };
            high = { -0.1313, -0.1036, -0.3485, -0.6654, -1.4051, -2.3416, 0.0403, 0.147, 0.8414, 0.7549, 0.4797, 0.7133, 9.0348, 0.3784, 6.3732, 0.5281, 2.5 };
            break;
        case SoundKind::closedHat:
            low  = { -0.4679, -1.1821, -2.5675, -4, -4, -4, 0.0002, 0.0007, 0.0089, 0.1329, 0.1512, 0.158, 7.8077, 0.0189, 5.1692, 0.2693, 0.25 };
            high = { -0.0575, -0.047, -0.4271, -0.8442, -1.948, -2.4896, 0.1616, 0.3279, 0.555, 0.6885, 0.9426, 0.8584, 9.1964, 0.4094, 6.393, 0.6127, 2.5 };
            break;
        case SoundKind::openHat:
            low  = { -0.2505, -0.3221, -0.4335, -1.0098, -1.9861, -4, 0.0008, 0.001, 0.0109, 0.1222, 0.4368, 0.442, 8.756, 0.1053, 5.8952, 0.2131, 0.75 };
            high = { -0.0261, -0.0235, -0.1036, -0.2519, -0.5137, -1.6864, 0.0118, 0.0373, 0.1424, 0.474, 0.8243, 0.8726, 9.2382, 0.3233, 6.393, 0.5933, 2 };
            break;
        case SoundKind::fm:
            low  = { -0.3029, -0.8125, -1.7893, -4, -4, -4, 0.0003, 0.0446, 0.0041, 0, 0, 0, 4.166, 0, 4.6584, 0.3763, 0.5 };
            high = { -0.0214, 0.0011, 0.0862, -0.139, -0.4998, -1.1946, 0.9989, 0.9909, 0.8032, 0.731, 0.1566, 0.051, 7.369, 0.0157, 6.353, 0.835, 4.75 };
            break;
        default:
            // Clearing keeps ranges from an earlier call with a valid kind from being taken for
            // this one's.
            low.clear();
            high.clear();
            break;
    }
}
} // namespace zembrit::factory

namespace
{
// Expects a freshly constructed table: recipes are appended, not replaced, so a second fill of the
// same object would list each example twice. The bounds, in contrast, are replaced.
void fillDesignTable (FactoryDesignTable& table, int kind)
{
    using namespace zembrit::factory;

    table.kind = kind;
    for (const auto& entry : recipeLayout (kind))
    {
        FactoryRecipe recipe;
        recipe.version = entry.version;
        recipe.name = entry.name;
        // Hand-written values win: the tool's output is asked only when there are none, so a
        // tool-made entry with the same kind and label would not be used. The values are copied
        // here, which leaves the static original untouched.
        if (const auto* written = handWrittenValues (kind, entry.name))
            recipe.values = *written;
        else
            generatedValues (kind, entry.name, recipe.values);
        // One recipe is added for each layout entry, whichever source was asked, so recipe i of
        // the table belongs to entry i of recipeLayout.
        table.recipes.push_back (std::move (recipe));
    }
    featureBounds (kind, table.featureLow, table.featureHigh);
}

// One plain function per kind, because builtOnce takes its builder as a template argument and so
// needs a distinct function, fixed at compile time, for each table.
void buildKickDesignTable (FactoryDesignTable& t)      { fillDesignTable (t, SoundKind::kick); }
void buildSnareDesignTable (FactoryDesignTable& t)     { fillDesignTable (t, SoundKind::snare); }
void buildClapDesignTable (FactoryDesignTable& t)      { fillDesignTable (t, SoundKind::clap); }
void buildClosedHatDesignTable (FactoryDesignTable& t) { fillDesignTable (t, SoundKind::closedHat); }
void buildOpenHatDesignTable (FactoryDesignTable& t)   { fillDesignTable (t, SoundKind::openHat); }
void buildFmDesignTable (FactoryDesignTable& t)        { fillDesignTable (t, SoundKind::fm); }

// Each builder gives its own instantiation and with it its own static table. With the kind as a
// run-time argument there would be a single static, and the first kind asked for would be returned
// for all. A builder must not ask for its own table, since re-entering the initialisation of a
// static is undefined. If a build throws, the static stays uninitialised and the next call tries
// again.
template <void (*build) (FactoryDesignTable&)>
const FactoryDesignTable& builtOnce()
{
    // Design jobs on background threads may ask first, two at a time: the guarded
    // initialisation of a function-local static makes them wait for one build.
    static const FactoryDesignTable table = []
    {
        FactoryDesignTable t;
        build (t);
        return t;
    }();
    return table;
}
} // namespace

// Only the requested kind is built; the others wait until they are asked for. Repeated calls with
// one kind return the same object, so its address is stable as well as its contents.
const FactoryDesignTable& factoryDesignTable (int kind)
{
    switch (kind)
    {
        case SoundKind::kick:      return builtOnce<buildKickDesignTable>();
        case SoundKind::snare:     return builtOnce<buildSnareDesignTable>();
        case SoundKind::clap:      return builtOnce<buildClapDesignTable>();
        case SoundKind::closedHat: return builtOnce<buildClosedHatDesignTable>();
        case SoundKind::openHat:   return builtOnce<buildOpenHatDesignTable>();
        case SoundKind::fm:        return builtOnce<buildFmDesignTable>();
        default:
        {
            // Shared by all unknown kinds and left as default construction makes it:
            // fillDesignTable is not run, so its kind field does not echo the number that was
            // asked for.
            static const FactoryDesignTable empty;
            return empty;
        }
    }
}
