// Renders and designs pinned to the figures they gave when the engines were first checked by
// ear: speed work on the engines, the finishing steps and the feature measuring must leave
// every rendered sample within float rounding and every design's choice unchanged.
#include "sound/FactoryDesignTable.h"
#include "sound/RecipeRenderer.h"
#include "sound/SoundDesigner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace
{
// Picks which rows pinnedRecipe overwrites: plain keeps the completed factory example as it is,
// the other two set a fixed group of rows on top. The render test prints the value as a number in
// its trace, so "variant 2" there means gritRoom.
enum class Variant { plain, floorLayer, gritRoom };

/** A factory example completed to its table's rows (a version-2 kick stays version 2). */
SoundRecipe factoryExample (int kind, int index)
{
    // The index is a position in the factory table, so reordering that table changes which sound a
    // pin refers to. An index past its end makes at() throw, which fails the test instead of
    // reading beyond the list.
    return completeFactoryRecipe (kind, factoryDesignTable (kind).recipes.at ((size_t) index));
}

SoundRecipe pinnedRecipe (int kind, int index, Variant variant)
{
    auto r = factoryExample (kind, index);
    // p works on r itself: the rows set through it below are what the returned recipe carries,
    // with no step to copy them back.
    RecipeParams p (r);
    if (variant == Variant::floorLayer)
    {
        // A bed, crackle and width: the floor layer, and the modal engine's longer render.
        p.set ("floor", 0.5);
        p.set ("floorTone", 3000.0);
        p.set ("floorLen", 300.0);
        p.set ("crackle", 20.0);
        p.set ("crackleLvl", 0.6);
        p.set ("width", 0.6);
        p.set ("crackleDecay", 1.0);
    }
    else if (variant == Variant::gritRoom)
    {
        // These values replace whatever the example holds, so a gritRoom pin does not depend on
        // the factory's own settings for these rows.
        p.set ("grit", 0.3);
        p.set ("coreWidth", 0.5);
        p.set ("room", 0.3);
        p.set ("drive", 0.6);
    }
    return r;
}

// Sizes the points array and also divides the sound's length in measurePin, so a new value moves
// every sampled position and all the pinned points have to be measured again.
constexpr int pinnedPoints = 16;

/** Channels, length, 16 samples spread over the sound (channel k % channels at
    k * length / 16) and the sum of squares of all samples. */
struct RenderPin
{
    // The kind runs from 0 to 5: kick, snare, clap, closed hat, open hat and FM, in the order the
    // design pins' names show. The index is the example's place in that kind's factory table.
    int kind, index;
    Variant variant;
    // Compared exactly, with the length in samples at recipeRenderRate.
    int channels, length;
    std::array<float, pinnedPoints> points;
    // Takes in the samples that lie between the 16 points, so a change there can still show.
    double energy;
};

// Renders one case and returns it in the same form as a pin, its inputs copied in, so that the
// test can compare the two field by field.
RenderPin measurePin (int kind, int index, Variant variant)
{
    const auto b = renderRecipe (pinnedRecipe (kind, index, variant), recipeRenderRate);
    // The values follow the order in which RenderPin declares its members. The empty braces set
    // all 16 points to zero, and the energy starts at zero because it is summed up below.
    RenderPin pin { kind, index, variant, b.getNumChannels(), b.getNumSamples(), {}, 0.0 };
    // Without channels the k % pin.channels below would divide by zero. The early return leaves
    // zero channels in the result, which the test's channel check then reports.
    if (pin.channels == 0)
        return pin;
    // With 29290 samples, point 1 reads sample 1830 and point 15 reads sample 27459, so the last
    // index stays inside the sound. In stereo the even points read channel 0 and the odd ones
    // channel 1. The product is formed in 64 bits so that a long sound cannot overflow it.
    for (int k = 0; k < pinnedPoints; ++k)
        pin.points[(size_t) k] = b.getSample (k % pin.channels, (int) ((std::int64_t) k * pin.length / pinnedPoints));
    // The cast on the first factor makes each product a double, so small squares are not rounded
    // to float before they are added.
    for (int ch = 0; ch < pin.channels; ++ch)
        for (int i = 0; i < pin.length; ++i)
            pin.energy += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return pin;
}

/** FNV-1a over the bit patterns of a recipe's values. */
std::uint64_t valuesHash (const SoundRecipe& r)
{
    // The 64-bit FNV offset basis. The multiplication below relies on unsigned arithmetic wrapping
    // modulo 2^64.
    std::uint64_t h = 14695981039346656037ull;
    for (float v : r.values)
    {
        std::uint32_t bits;
        // Copies the bits instead of converting the number, so a change in the last bit gives
        // another hash, and 0.0 and -0.0 count as different.
        std::memcpy (&bits, &v, sizeof bits);
        // Takes the lowest byte first by shifting, which gives the same hash whatever the
        // machine's byte order. For 1.0f, with bits 0x3f800000, the bytes go in as 00, 00, 80, 3f.
        for (int byte = 0; byte < 4; ++byte)
        {
            // The exclusive-or has to come before the multiplication: that order is what makes
            // this FNV-1a, and swapping the two lines would change the pinned hashes.
            h ^= (bits >> (8 * byte)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    return h;
}

/** Three recipes around the kind's fallback values and ranges that no sound meets, so that
    all 24 candidates are rendered and scored. */
FactoryDesignTable unreachableTable (int kind)
{
    FactoryDesignTable t;
    t.kind = kind;
    // The version selects the parameter table below, and the same number is stored with the recipe
    // so that its values are read against the rows they were built from.
    const int version = kind == SoundKind::fm ? 1 : 3;
    for (double shift : { 0.8, 1.0, 1.25 })
    {
        SoundRecipe r;
        r.kind = kind;
        r.version = version;
        // One value per row, in the table's order. This has to be complete before the rows are
        // looked up by name below.
        for (const auto& row : recipeParamTable (kind, version))
            r.values.push_back (recipeParamFallback (row));
        RecipeParams p (r);
        // Scales each row from its fallback, so the three recipes differ: a fallback of 200 asks
        // for 160, 200 and 250. With the shift of 1.0 the middle recipe stays at the fallbacks.
        for (const char* row : { "m1Hz", "pitch", "start", "noiseDecay", "decay" })
            p.set (row, p.get (row) * shift);
        t.recipes.push_back ({ version, r.values, "pin" });
    }
    // One entry per measured feature, 11 for kicks and 17 for the other kinds. Both lists need the
    // same length, since entry i of each forms the range 100 to 101 for feature i.
    t.featureLow.assign (kind == SoundKind::kick ? 11 : 17, 100.0);
    t.featureHigh.assign (kind == SoundKind::kick ? 11 : 17, 101.0);
    return t;
}

// Runs one design from a fresh generator. The standard fixes the number sequence of mt19937 for a
// given seed, and as no generator is shared, a pin does not depend on the ones run before it.
SoundRecipe pinnedDesign (int kind, std::uint32_t seed, bool unreachable)
{
    std::mt19937 generator (seed);
    // The odds are written out here, so these pins do not follow a change to the defaults of
    // LayerOdds. The pins from the factory tables below use those defaults and do.
    if (unreachable)
        return designNewRecipe (unreachableTable (kind), generator, 0.35f, LayerOdds { 0.0, 0.0, 0.4, 0.3, 0.2 });
    // FM gets 0.12 here where the other kinds get 0.35, while the unreachable branch passes 0.35
    // for FM too. These numbers are inputs to the pinned result.
    return designNewRecipe (factoryDesignTable (kind), generator, kind == SoundKind::fm ? 0.12f : 0.35f, LayerOdds {});
}

struct DesignPin
{
    int kind;
    std::uint32_t seed;
    bool unreachable;
    const char* name;
    // Covers the values only, not the kind or version. The closed and open hats from the
    // unreachable tables share one hash for seed 1, and only the name tells them apart.
    std::uint64_t hash;
};
} // namespace

//==============================================================================
TEST (ReferenceRenders, MatchThePinnedSounds)
{
    // Kicks of versions 2, 3 and 1, snares, claps, hats and FM sounds, each plain and with a
    // floor layer or with grit, width, room and drive.
    static const RenderPin pins[] = {
        { 0, 0, Variant::plain, 1, 29290,
          { -0.000275162369f, -0.83869493f, 0.723401904f, -0.495980173f, 0.233475283f, -0.0550324768f, -0.0301302802f, 0.0558579639f,
            -0.0504922979f, 0.0357711092f, -0.0216002464f, 0.0114192385f, -0.00522808498f, 0.00206371793f, -0.000550324738f, 0.0f }, 2659.0243204155927 },
        { 0, 1, Variant::plain, 2, 109384,
          { -0.000181579133f, 0.394087255f, 0.194289684f, 0.0774132386f, 0.018581599f, -0.00647632265f, -0.0131342243f, -0.0116210645f,
            -0.00744474446f, -0.00345000369f, -0.000726316532f, 0.000665790169f, 0.00102894846f, 0.000907895679f, 0.000544737442f, 0.000242105525f }, 4061.2059921528057 },
        { 0, 8, Variant::plain, 1, 33210,
          { -0.0f, 0.0607380494f, -0.801742256f, 0.780004382f, -0.603544414f, 0.237198055f, 0.00447543524f, -0.0696889162f,
            0.0575413071f, -0.0294100028f, 0.00895087048f, 0.000639347883f, -0.00255739153f, 0.00255739153f, -0.00127869577f, 0.000639347883f }, 4628.3065071419287 },
        { 0, 1, Variant::floorLayer, 2, 109384,
          { -0.000181677839f, 0.393817008f, 0.194395289f, 0.0774553195f, 0.0185917001f, -0.00647984305f, -0.0131413639f, -0.0116273817f,
            -0.00744879153f, -0.0034518789f, -0.000726711354f, 0.000666152104f, 0.00102950772f, 0.000908389222f, 0.000545033545f, 0.000242237118f }, 4066.6518244500853 },
        { 1, 0, Variant::plain, 2, 12739,
          { 0.0f, 0.0561457053f, 0.522111595f, 0.435998708f, 0.226849765f, 0.0946216583f, 0.0289734192f, 0.0318924971f,
            0.0176697485f, 0.00549656479f, 0.00388175505f, 0.00198745844f, 0.00136637769f, 0.000838459062f, 0.000434756541f, 0.000279486354f }, 1125.4614983907188 },
        { 1, 4, Variant::floorLayer, 2, 27792,
          { 0.0f, -0.311104506f, 0.0869029164f, 0.0102180373f, -0.0202376656f, 0.00158726797f, 0.00813474786f, 0.0113092838f,
            0.000793633983f, -0.00277771894f, -0.00337294443f, 0.00119045097f, 0.00138885947f, 0.000496021239f, 9.92042478e-05f, -0.000496021239f }, 409.63782801254877 },
        { 1, 7, Variant::gritRoom, 2, 11386,
          { 0.0f, -0.30919227f, -0.168788567f, 0.0275400765f, 0.0699484125f, 0.0346362926f, 0.0030412355f, 0.00253436295f,
            -0.00456185313f, -0.00405498035f, -0.00202749018f, -0.000506872544f, 0.000675830117f, 0.000844787632f, 0.000337915058f, -0.000168957529f }, 548.76473613925191 },
        { 2, 0, Variant::plain, 2, 18388,
          { 0.0f, 0.110666759f, 0.0125440918f, 0.0370747596f, 0.00947775785f, 0.0125440918f, -0.0183980018f, 0.00836272724f,
            0.00223006075f, -0.00111503038f, -0.000557515188f, 0.00111503038f, 0.00111503038f, -0.000278757594f, -0.0f, 0.0f }, 71.294646505671182 },
        { 2, 1, Variant::floorLayer, 2, 53182,
          { 0.0f, -0.0196296666f, 0.00306713535f, 0.0021469947f, -0.00122685416f, 0.00153356767f, 0.00030671354f, 0.000613427081f,
            -0.00030671354f, 0.00030671354f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0f, 0.0f }, 70.657853000702332 },
        { 2, 2, Variant::gritRoom, 2, 20152,
          { 0.0f, 0.114728905f, 0.0716359168f, 0.0466840789f, 0.0217322428f, -0.00693450496f, 0.0108351642f, -0.00916345231f,
            0.00167171098f, -0.000247660879f, -0.000742982666f, -0.000309576106f, 6.19152197e-05f, 0.000123830439f, -6.19152197e-05f, 0.000123830439f }, 96.421366216579429 },
        { 3, 0, Variant::plain, 1, 7760,
          { 0.0f, 0.0387933552f, -0.154948682f, 0.0735662878f, -0.0240101796f, -0.00503177382f, -0.00294664688f, 0.00182292564f,
            -0.00338364975f, 0.000262201647f, -0.00051191746f, 1.24857916e-05f, 8.74005418e-05f, 0.000149829517f, 0.000174801084f, 6.24289605e-05f }, 51.84708909102816 },
        { 3, 1, Variant::floorLayer, 2, 27215,
          { 0.0f, 0.00569803501f, -0.00190522533f, -0.00298132468f, 0.00255794148f, 0.00135835505f, -1.76409758e-05f, -0.000511588296f,
            -0.000705639017f, -0.000793843879f, 5.29229219e-05f, 0.000264614617f, -1.76409758e-05f, 0.000141127806f, 0.000194050735f, -1.76409758e-05f }, 113.63575236800192 },
        { 3, 5, Variant::gritRoom, 2, 19262,
          { 0.0f, 0.188337177f, -0.0510621853f, 0.0461011715f, -0.0364816338f, 0.0183920674f, 0.00907503348f, -0.00060500222f,
            -0.00405351492f, 0.00284351036f, 0.000181500654f, 0.000121000441f, -0.00030250111f, -0.00030250111f, -0.0f, 0.000121000441f }, 105.54396539856245 },
        { 4, 0, Variant::plain, 2, 51902,
          { 0.0f, -0.0820961148f, 0.120759629f, -0.0992988199f, 0.129446149f, 0.0323615372f, 0.00476906868f, 0.0025548581f,
            0.00221421034f, 0.00153291482f, -0.00102194329f, -0.00136259105f, -0.000510971644f, -0.000340647763f, 0.000510971644f, -0.000170323881f }, 519.6058703529327 },
        { 4, 1, Variant::floorLayer, 2, 36834,
          { 0.0f, 0.281913698f, -0.284899771f, 0.0439769104f, 0.0134373885f, 0.00149304315f, 0.00488632312f, -0.00176450564f,
            0.000814387226f, -0.00176450564f, 0.000135731199f, -0.000135731199f, 0.000135731199f, -0.000135731199f, 0.000135731199f, -0.000135731199f }, 401.23563025696626 },
        { 4, 2, Variant::gritRoom, 2, 56036,
          { 0.0f, -0.146889627f, -0.0758055449f, 0.0619909242f, -0.044853799f, 0.00375967519f, 0.000437171519f, -8.74343023e-05f,
            0.00445914967f, 0.00227329182f, -8.74343023e-05f, 8.74343023e-05f, -0.000174868605f, -0.000349737209f, 8.74343023e-05f, -0.000174868605f }, 492.69120598537529 },
        { 5, 0, Variant::plain, 2, 34845,
          { 0.0f, -0.182668388f, 0.0344546176f, 0.0595459901f, -0.0442155674f, 0.0047979001f, 0.00518815545f, -0.00910541601f,
            0.00449206913f, 0.00229102746f, -0.00171213783f, 0.000482984062f, -0.000233892366f, -0.000464346376f, 0.000284580339f, 9.19818631e-05f }, 249.16742687198615 },
        { 5, 3, Variant::floorLayer, 2, 27320,
          { 0.0f, -0.125878111f, -0.125347272f, -0.0093009565f, -0.00624752883f, -0.0226924866f, -0.0294109397f, -0.00278068986f,
            -0.00297391484f, -0.00547700934f, -0.000759056362f, -0.000128443746f, -0.000593039324f, -0.000161202959f, 2.66285442e-05f, -5.57418862e-05f }, 134.77078013406108 },
        { 5, 7, Variant::plain, 2, 10771,
          { 0.00844132248f, 0.106981196f, -0.0924953595f, 0.00510687148f, -0.0113104582f, -0.00974934734f, -0.00642056763f, 0.00701749464f,
            -0.00514475582f, 0.00216258783f, -0.000111386995f, -0.000436263013f, 0.000183914555f, 0.000184211516f, -9.74078794e-05f, 5.45970724e-05f }, 67.288746776078511 },
    };

    // The checks on channels and length end the whole test at the first mismatch, because the
    // points would then come from other positions. The checks on points and energy let the
    // remaining pins run.
    for (const auto& pin : pins)
    {
        const auto got = measurePin (pin.kind, pin.index, pin.variant);
        SCOPED_TRACE (testing::Message() << "kind " << pin.kind << " example " << pin.index << " variant " << (int) pin.variant);
        ASSERT_EQ (got.channels, pin.channels);
        ASSERT_EQ (got.length, pin.length);
        // The tolerance is absolute: 2.0e-6 is about 33 float steps for a sample just below 1.0. A
        // pinned -0.0f also matches 0.0f, as only the difference counts.
        for (int k = 0; k < pinnedPoints; ++k)
            EXPECT_NEAR (got.points[(size_t) k], pin.points[(size_t) k], 2.0e-6) << "point " << k;
        // The tolerance grows with the energy: the first kick, at about 2659, may move by about
        // 0.027, and a clap at about 71 by only 0.0007.
        EXPECT_NEAR (got.energy, pin.energy, 1.0e-5 * pin.energy);
    }
}

// Each kind has two seeds on its factory table and one on its unreachable table. Rounding has no
// allowance here, unlike in the renders.
TEST (ReferenceRenders, DesignsChooseThePinnedRecipes)
{
    // From each kind's own table, and from tables no candidate meets (every candidate
    // rendered, each with a new floor layer and its length probe).
    static const DesignPin pins[] = {
        { 0, 1u, false, "Syn Kick 2777", 0x064ab89af96d2066ull },
        { 0, 2u, false, "Syn Kick 6888", 0x24e66d5f0fc834a8ull },
        { 0, 1u, true, "Syn Kick 1579", 0xb89be3e643458309ull },
        { 1, 1u, false, "Syn Snare 7944", 0xc2ef4c702f9cb863ull },
        { 1, 2u, false, "Syn Snare 8344", 0x8ac584d6e33cd060ull },
        { 1, 1u, true, "Syn Snare 8568", 0x4823789c30242f2full },
        { 2, 1u, false, "Syn Clap 2215", 0x953d820ecb3c52ebull },
        { 2, 2u, false, "Syn Clap 4119", 0xd464562c22c59f2eull },
        { 2, 1u, true, "Syn Clap 5380", 0x9cff4a4db9d5783cull },
        { 3, 1u, false, "Syn Closed hh 7944", 0x42368987979b9745ull },
        { 3, 2u, false, "Syn Closed hh 4317", 0xdba081d169789379ull },
        { 3, 1u, true, "Syn Closed hh 3403", 0x82feb88d964c8ed3ull },
        { 4, 1u, false, "Syn Open hh 7944", 0x934a715e6bfe67d5ull },
        { 4, 2u, false, "Syn Open hh 8811", 0x9f013aa8333552eeull },
        { 4, 1u, true, "Syn Open hh 3403", 0x82feb88d964c8ed3ull },
        { 5, 1u, false, "Syn FM 1660", 0xae770813eda0944dull },
        { 5, 2u, false, "Syn FM 9939", 0x8af7af2e10f68ec6ull },
        { 5, 1u, true, "Syn FM 8603", 0x340ac1569cfe4c30ull },
    };

    for (const auto& pin : pins)
    {
        const auto r = pinnedDesign (pin.kind, pin.seed, pin.unreachable);
        SCOPED_TRACE (testing::Message() << "kind " << pin.kind << " seed " << pin.seed << (pin.unreachable ? " unreachable" : ""));
        EXPECT_EQ (r.name, juce::String (pin.name));
        // A single differing bit in one value fails this. Both checks let the loop go on, so one
        // run lists every design that changed.
        EXPECT_EQ (valuesHash (r), pin.hash);
    }
}
