/*
 * Designs sound recipes by random trial: each candidate takes a known recipe's values, moves them
 * by normally distributed steps, is rendered and is scored by how far its measured features lie
 * from a factory table's ranges, and the lowest score wins. Steps are taken on a 0..1 scale per
 * row, so that rows with unlike units and logarithmic rows move alike. A new design starts from a
 * randomly picked table recipe, possibly blended with a second one, and may gain a background
 * floor layer; a tweak starts from the recipe at hand and leaves the protected rows alone. One
 * random source feeds a whole call, so adding, dropping or reordering a draw changes what a given
 * generator state produces.
 */
#include "sound/SoundDesigner.h"

#include "sound/FmStyleGenerator.h"
#include "sound/RecipeRenderer.h"
#include "sound/SoundFeatures.h"

#include <algorithm>
#include <cmath>
#include <string_view>

//==============================================================================
double DesignRandom::uniform() noexcept
{
    // The first word gives the low 21 bits and the second the high 32, together a 53-bit whole
    // number. Scaled by 2^-53 it fills a double's precision exactly and stays below 1, so the
    // result lies in 0 (included) to 1 (excluded). The two draws are separate statements because
    // their order matters.
    const auto a = (std::uint64_t) word();
    const auto b = (std::uint64_t) word();
    return (double) ((b << 21) + (a >> 11)) * 0x1.0p-53;
}

// Maps a 32-bit word to 0..n-1 by taking the high half of n * word, without bias. n must not
// exceed 2^32; n = 0 gives 0, so callers make sure that their list is not empty before they use
// the result as an index.
std::uint32_t DesignRandom::indexBelow (std::uint64_t n) noexcept
{
    std::uint64_t x = n * (std::uint64_t) word();
    if ((x & 0xffffffffu) < n)
    {
        // t is 2^32 mod n, the number of words too many for an even split; products whose low half
        // is below t are drawn again. For n = 3, t is 1, so the word 0 is rejected and the other
        // 2^32 - 1 words split evenly in three. The outer test against n skips this division in
        // nearly all calls, as t is always less than n.
        const std::uint64_t t = ((std::uint64_t) 1 << 32) % n == 0 ? 0 : (((std::uint64_t) 1 << 32) - n) % n;
        while ((x & 0xffffffffu) < t)
            x = n * (std::uint64_t) word();
    }
    return (std::uint32_t) (x >> 32);
}

// Standard normal values by the polar method: a point drawn evenly in the unit disc yields two
// independent values, one returned and one kept for the next call. The number of uniform draws
// varies, since points outside the disc are thrown away.
double DesignRandom::normal() noexcept
{
    if (hasSpare)
    {
        hasSpare = false;
        return spare;
    }

    double x, y, s;
    do
    {
        x = 2.0 * uniform() - 1.0;
        y = 2.0 * uniform() - 1.0;
        s = x * x + y * y;
    }
    while (! (s < 1.0 && x != 0.0 && y != 0.0));

    // x and y are at least 2^-53 apart from 0, so s never underflows and the plain formula
    // keeps its precision however small s is.
    const double f = std::sqrt (-2.0 * std::log (s) / s);
    spare = f * y;
    hasSpare = true;
    return f * x;
}

//==============================================================================
namespace
{
/** A value's place in its row, 0..1, in single precision as the stored recipes are. */
float normalised (const RecipeParamSpec& row, float v)
{
    // Limiting first keeps the result in 0..1 even for a value taken from another version's row
    // with a wider range.
    v = limitToRow (row, v);
    if (! row.logScale)
        return (v - row.min) / (row.max - row.min);

    // A logarithmic row cannot start at 0, so its lower end is raised to 1e-6, and a value of 0
    // lands at place 0. For a row of 20..2000, the value 200 gives log 10 / log 100 = 0.5.
    const float m = std::max (row.min, 1.0e-6f);
    return std::log (std::max (v, 1.0e-6f) / m) / std::log (row.max / m);
}

// The inverse of normalised, except that a logarithmic row with a minimum of 0 comes back as 1e-6
// at place 0. It does not limit p; the callers clamp it to 0..1 first.
float denormalised (const RecipeParamSpec& row, float p)
{
    if (! row.logScale)
        return (row.max - row.min) * p + row.min;

    const float m = std::max (row.min, 1.0e-6f);
    return m * std::pow (row.max / m, p);
}

bool hasRow (const RecipeParamTable& table, std::string_view name)
{
    return findRecipeParam (table, name) >= 0;
}

// Rows that designNewRecipe moves with twice the usual spread, except for the fm kind.
bool isPitchRow (std::string_view name)
{
    for (const char* p : { "start", "end", "sweep", "tone", "pitch", "bodyHz", "bpHz", "metalPitch" })
        if (name == p)
            return true;
    return false;
}

// Rows that tweakRecipe does not mutate, so that a tweak keeps the sound's layer, width and
// structure.
bool isProtectedRow (std::string_view name)
{
    for (const char* p : { "seed", "loudNorm", "floor", "floorLen", "crackle", "crackleLvl", "width",
                           "coreWidth", "bursts", "algo" })
        if (name == p)
            return true;
    return false;
}

// What a design returns when no candidate could be scored.
SoundRecipe emptyRecipe()
{
    SoundRecipe r;
    r.kind = SoundKind::none;
    r.version = 3;
    return r;
}

juce::String designedName (int kind, DesignRandom& random)
{
    const auto number = random.integer (1000, 9999);
    return "Syn " + SoundKind::displayName (kind) + " " + juce::String ((int) number);
}

/** Population mean and standard deviation, with the lowest and highest value seen; an
    empty list leaves lowest 1 above highest 0. */
struct RowSpread
{
    // lo and hi start at the opposite ends of the 0..1 scale, so the first normalised value
    // replaces both. A single value gives sd 0, which is why the callers add a small constant to
    // it.
    double mean = 0.0, sd = 0.0, lo = 1.0, hi = 0.0;

    explicit RowSpread (const std::vector<double>& list)
    {
        if (list.empty())
            return;
        const double count = (double) list.size();
        for (double v : list)
        {
            mean += v / count;
            lo = std::min (lo, v);
            hi = std::max (hi, v);
        }
        double squares = 0.0;
        for (double v : list)
            squares += (v - mean) * (v - mean);
        sd = std::sqrt (squares / count);
    }
};

/** Normalised values, in `row`'s range, of the first row named like `row` in each recipe's
    own table, for the recipes that hold that row. */
std::vector<double> sameNamedValues (const RecipeParamSpec& row, int kind, const std::vector<SoundRecipe>& recipes)
{
    // The row index is looked up per recipe because versions may place the same name differently.
    // Recipes whose stored values stop short of the row are left out rather than counted with a
    // fallback.
    std::vector<double> list;
    for (const auto& r : recipes)
    {
        const int i = findRecipeParam (recipeParamTable (kind, r.version), row.name);
        if (i >= 0 && (size_t) i < r.values.size())
            list.push_back (normalised (row, r.values[(size_t) i]));
    }
    return list;
}

/** Where the dry sound (no floor, no crackle) ends: the last sample above -50 dB of its
    peak, in milliseconds at the designer's 48 kHz. */
float drySoundLengthMs (const DryRecipeRender& engineOutput, SoundRecipe recipe, RenderScratch& scratch)
{
    // recipe is this function's own copy, so silencing the layer here leaves the caller's
    // candidate as it was.
    RecipeParams p (recipe);
    p.set ("floor", 0.0);
    p.set ("crackle", 0.0);
    const auto dry = finishDryRecipe (engineOutput, recipe, recipeRenderRate, scratch);

    float peak = 0.0f;
    if (! dry.hasBeenCleared())
        for (int ch = 0; ch < dry.getNumChannels(); ++ch)
            peak = std::max (peak, dry.getMagnitude (ch, 0, dry.getNumSamples()));

    // Each further channel is scanned backwards only down to the latest end found so far. A silent
    // sound has threshold 0 and no sample above it, so its length is 0 ms.
    int last = 0;
    const double threshold = 0.00316 * (double) peak;
    for (int ch = 0; ch < dry.getNumChannels(); ++ch)
    {
        const float* x = dry.getReadPointer (ch);
        for (int i = dry.getNumSamples() - 1; i > last; --i)
            if ((double) std::abs (x[i]) > threshold)
            {
                last = i;
                break;
            }
    }
    // 48 samples make a millisecond, so sample 4800 gives 100 ms; this holds only while
    // recipeRenderRate is 48 kHz.
    return (float) last / 48.0f;
}

/** The candidate's score against the table's ranges, false when its feature vector does
    not match them (too short, silent, or a table of the other feature set). */
bool scoreSound (const juce::AudioBuffer<float>& buffer, int measuredKind, const FactoryDesignTable& table, double& score)
{
    const auto features = measureRecipeFeatures (measuredKind, buffer, recipeRenderRate);
    // score is left untouched on this path, so callers must test the return value before using it.
    if (features.size() != table.featureLow.size())
        return false;
    score = featureDistance (table.featureLow, table.featureHigh, features);
    return true;
}

/** A new floor layer: level, tone, one of three length bands, crackle and width, each
    drawn whether or not the table has the row. */
void drawFloorLayer (RecipeParams& c, int kind, const LayerOdds& odds, DesignRandom& random)
{
    // The level falls in 0.35 to 0.8.
    c.set ("floor", random.uniform() * 0.45 + 0.35);

    // The tone is drawn evenly in pitch from the base up to 12000: a draw of 0.5 gives about 4243
    // from 1500 and about 1897 from 300. The range test relies on the kinds from clap to openHat
    // having consecutive numbers.
    const double toneBase = (kind >= SoundKind::clap && kind <= SoundKind::openHat) ? 1500.0 : 300.0;
    c.set ("floorTone", toneBase * std::pow (12000.0 / toneBase, random.uniform()));

    // The bands join up as 40..150, 150..500 and 500..1800 ms, taken about a third of the time
    // each. Within a band the draw is logarithmic, so short lengths are as well represented as
    // long ones.
    const double band = random.uniform();
    if (band < 0.34)
        c.set ("floorLen", 40.0 * std::pow (3.75, random.uniform()));
    else if (band < 0.67)
        c.set ("floorLen", 150.0 * std::pow (10.0 / 3.0, random.uniform()));
    else
        c.set ("floorLen", 500.0 * std::pow (3.6, random.uniform()));

    if (random.uniform() < odds.noCrackle)
    {
        c.set ("crackle", 0.0);
        c.set ("crackleLvl", 0.0);
    }
    else
    {
        // Crackle runs from 3 to 150, its level from 0.4 to 0.85 and its decay from 0.1 to 3.
        // Without crackle the decay row keeps its earlier value.
        c.set ("crackle", 3.0 * std::pow (50.0, random.uniform()));
        c.set ("crackleLvl", random.uniform() * 0.45 + 0.4);
        c.set ("crackleDecay", 0.1 * std::pow (30.0, random.uniform()));
    }

    // One draw picks among three outcomes, so the odds add up: with noWidth 0.3 and midWidth 0.4,
    // a draw of 0.5 gives a width in 0.3..0.7, and a draw above 0.7 gives one in 0.8..1.
    const double y = random.uniform();
    if (y < odds.noWidth)
        c.set ("width", 0.0);
    else if (y < odds.noWidth + odds.midWidth)
        c.set ("width", random.uniform() * 0.4 + 0.3);
    else
        c.set ("width", random.uniform() * 0.2 + 0.8);
}

// The chance that a new design gets a core width above 0.
double coreWidthChance (int kind)
{
    switch (kind)
    {
        case SoundKind::clap:      return 0.6;
        case SoundKind::openHat:   return 0.5;
        case SoundKind::closedHat: return 0.4;
        case SoundKind::fm:        return 0.85;
        default:                   return 0.3;
    }
}
} // namespace

//==============================================================================
SoundRecipe completeFactoryRecipe (int kind, const FactoryRecipe& example)
{
    // Values are matched to rows by position, so a recipe stored before rows were added at the end
    // is filled up with those rows' fallbacks. A list longer than its table is not cut;
    // designNewRecipe passes over such a base by its size.
    SoundRecipe r;
    r.kind = kind;
    r.version = example.version;
    r.values = example.values;
    const auto& rows = recipeParamTable (kind, r.version);
    while (r.values.size() < rows.size())
        r.values.push_back (recipeParamFallback (rows[r.values.size()]));
    return r;
}

SoundRecipe upgradeKickRecipe (const SoundRecipe& recipe, int kind)
{
    // Only a kick with exactly 15 values is converted; anything else comes back unchanged. The
    // seven values below go in by position, giving 22, and must follow the row order of the
    // version 3 table.
    if (kind != SoundKind::kick || recipe.version != 2 || recipe.values.size() != 15)
        return recipe;

    auto r = recipe;
    r.kind = SoundKind::kick;
    r.version = 3;
    // No floor layer: level, tone, length, crackle, crackle level, width, crackle decay.
    for (float v : { 0.0f, 4000.0f, 400.0f, 0.0f, 0.0f, 0.0f, 0.2f })
        r.values.push_back (v);
    const auto& table = recipeParamTable (SoundKind::kick, 3);
    while (r.values.size() < table.size())
        r.values.push_back (recipeParamFallback (table[r.values.size()]));
    return r;
}

// Tries up to 24 candidates and returns the one with the lowest score, named. When it is stopped
// early, that is the best so far; when nothing scored, it is the empty recipe, which still
// receives a name.
SoundRecipe designNewRecipe (const FactoryDesignTable& table, std::mt19937& generator, float amount,
                             const LayerOdds& odds, const std::function<bool()>& shouldStop)
{
    const int kind = table.kind;
    if (table.recipes.empty())
        return kind == SoundKind::fm ? designFmRecipe (generator) : emptyRecipe();

    // An fm design stays close to its base: an amount of 0.3 is cut to 0.12.
    if (kind == SoundKind::fm)
        amount = std::min (amount, 0.12f);

    DesignRandom random (generator);

    // The table's recipes completed to their tables, with a note of which carry a floor
    // layer, then every version-2 kick brought to version 3.
    std::vector<SoundRecipe> recipes;
    // Filled in step with recipes, so one index serves both lists.
    std::vector<bool> hasFloor;
    for (const auto& fr : table.recipes)
    {
        auto r = completeFactoryRecipe (kind, fr);
        const auto& rows = recipeParamTable (kind, r.version);

        bool floor = false;
        if (! rows.empty() && r.values.size() == rows.size())
            for (size_t i = 0; i < rows.size(); ++i)
                if (std::string_view (rows[i].name) == "floor" && r.values[i] > 0.0f)
                    floor = true;

        hasFloor.push_back (floor);
        recipes.push_back (upgradeKickRecipe (r, kind));
    }

    double bestScore = 1.0e9;
    auto best = emptyRecipe();
    DryRecipeRender engineOutput;
    RenderScratch scratch;

    for (int candidate = 0; candidate < 24; ++candidate)
    {
        // Asked between candidates only, so a stop waits for the render in progress. An empty
        // function means never stop.
        if (shouldStop && shouldStop())
            break;
        const auto baseIndex = random.indexBelow (recipes.size());
        const auto& base = recipes[baseIndex];

        // Values are compared and blended by index, which has meaning only among recipes with the
        // same version and count. The base is its own peer, so the list is never empty and the
        // partner may be the base itself.
        std::vector<size_t> peers;
        for (size_t i = 0; i < recipes.size(); ++i)
            if (recipes[i].version == base.version && recipes[i].values.size() == base.values.size())
                peers.push_back (i);
        const auto& partner = recipes[peers[random.indexBelow (peers.size())]];

        const auto& rows = recipeParamTable (kind, base.version);
        const size_t n = rows.size();
        if (base.values.size() != n)
            continue;

        std::vector<RowSpread> spreads;
        spreads.reserve (n);
        for (size_t i = 0; i < n; ++i)
        {
            // With fewer than three peers a spread would say little, so the row is then gathered
            // by name across all the table's recipes, whatever their version.
            std::vector<double> list;
            if (peers.size() >= 3)
                for (auto p : peers)
                    list.push_back (normalised (rows[i], recipes[p].values[i]));
            else
                list = sameNamedValues (rows[i], kind, recipes);
            spreads.emplace_back (list);
        }

        // About half of the candidates mutate the base alone; the others lean towards the partner
        // by a random share. With mix 0.25, a base at 0.4 and a partner at 0.8 give a centre of
        // 0.5. The fm kind is never blended.
        double mix = 0.0;
        if (kind != SoundKind::fm && random.uniform() >= 0.5)
            mix = random.uniform();
        const bool freeEnd = random.uniform() < 0.5;

        SoundRecipe c;
        c.kind = kind;
        c.version = base.version;
        c.values.resize (n);
        for (size_t i = 0; i < n; ++i)
        {
            const std::string_view name (rows[i].name);
            double centre = (double) normalised (rows[i], base.values[i]) * (1.0 - mix)
                          + (double) normalised (rows[i], partner.values[i]) * mix;
            // In half of the candidates the end row ignores base and partner and starts anywhere
            // between the lowest and highest place seen.
            if (name == "end" && freeEnd)
                centre = spreads[i].lo + (spreads[i].hi - spreads[i].lo) * random.uniform();

            const double spread = (isPitchRow (name) && kind != SoundKind::fm) ? 2.0 : 1.0;
            // The 0.02 keeps a row moving even when all recipes agree on it. With amount 0.2, sd
            // 0.1 and a normal draw of 1.5 the step is 1.5 * 0.2 * 0.12 = 0.036, or 0.072 for a
            // pitch row.
            const double p = random.normal() * (double) amount * spread * (spreads[i].sd + 0.02) + centre;
            c.values[i] = denormalised (rows[i], juce::jlimit (0.0f, 1.0f, (float) p));

            // algo is carried over exactly, not mutated; its random draw above has been used all
            // the same.
            if (kind == SoundKind::fm && name == "algo")
                c.values[i] = base.values[i];
        }

        // params edits c in place, so the writes through it and the direct writes to c.values
        // below act on the same recipe.
        RecipeParams params (rows, c);
        if (kind != SoundKind::fm && hasRow (rows, "floor"))
        {
            // The odds apply in turn: with keepFloor 0.6 and noFloor 0.5, a base with a layer
            // keeps it 60% of the time, loses it 20% and gets a new one 20%. A base without a
            // layer goes straight to the second draw.
            if (hasFloor[baseIndex] && random.uniform() < odds.keepFloor)
            {
                // The base's layer, as mutated with the other rows.
            }
            else if (random.uniform() < odds.noFloor)
            {
                for (const char* row : { "floor", "crackle", "crackleLvl", "width" })
                    params.set (row, 0.0);
            }
            else
            {
                drawFloorLayer (params, kind, odds, random);
            }
        }

        // The kinds whose modal engine brings them to a loudness target are always brought.
        const bool loud = kind == SoundKind::clap || kind == SoundKind::closedHat || kind == SoundKind::openHat;
        for (size_t i = 0; i < n; ++i)
            if (std::string_view (rows[i].name) == "loudNorm")
                c.values[i] = loud ? 1.0f : 0.0f;
        // The mutated seed is replaced by a whole number; up to 999999 a float holds it exactly.
        for (size_t i = 0; i < n; ++i)
            if (std::string_view (rows[i].name) == "seed")
                c.values[i] = (float) random.integer (1, 999999);
        for (size_t i = 0; i < n; ++i)
            if (std::string_view (rows[i].name) == "coreWidth")
            {
                // When present, the core width is 0.4..1 for fm and 0.2..1 for the other kinds.
                if (random.uniform() < coreWidthChance (kind))
                    c.values[i] = kind == SoundKind::fm ? (float) (random.uniform() * 0.6 + 0.4)
                                                        : (float) (random.uniform() * 0.8 + 0.2);
                else
                    c.values[i] = 0.0f;
            }

        // The floor layer never outlasts the dry sound. The probe and the candidate differ
        // in their floor rows alone, so the engine runs once for both, and it runs as for
        // the sound without a layer: capped at the dry length, the layer ends where the dry
        // engine output is still exact, long before its silent tail.
        juce::AudioBuffer<float> sound;
        if (kind != SoundKind::kick && hasRow (rows, "floor") && hasRow (rows, "floorLen") && hasRow (rows, "crackle")
            && (params.getFloat ("floor") > 0.0f || params.getFloat ("crackle") > 0.0f))
        {
            // The engine must run before the length is measured, and floorLen must be capped
            // before c is finished from the same engine output. A layer drawn at 900 ms over a dry
            // sound of 220 ms becomes 220; one of 150 ms stays.
            auto bare = c;
            RecipeParams bareParams (rows, bare);
            bareParams.set ("floor", 0.0);
            bareParams.set ("crackle", 0.0);
            renderDryRecipe (bare, recipeRenderRate, engineOutput);
            const float dryMs = drySoundLengthMs (engineOutput, c, scratch);
            params.set ("floorLen", std::min (dryMs, params.getFloat ("floorLen")));
            sound = finishDryRecipe (engineOutput, c, recipeRenderRate, scratch);
        }
        else
        {
            sound = renderRecipe (c, recipeRenderRate, scratch);
        }

        double score = 0.0;
        if (scoreSound (sound, kind, table, score))
        {
            // A tie keeps the earlier candidate. A score of 0 cannot be improved on, so the search
            // ends there.
            if (score < bestScore)
            {
                best = c;
                bestScore = score;
            }
            if (score <= 0.0)
                break;
        }
    }

    best.name = designedName (kind, random);
    return best;
}

// Mutates the given recipe up to 12 times, each time from current and not from the best so far, so
// steps do not add up. An invalid recipe, or one of a kind other than fm without table recipes,
// comes back unchanged. Otherwise the result gets a new name, even when no candidate scored and
// its values are still those of current.
SoundRecipe tweakRecipe (const FactoryDesignTable& table, const SoundRecipe& current, std::mt19937& generator,
                         float amount, const std::function<bool()>& shouldStop)
{
    if (! current.isValid() || (table.recipes.empty() && current.kind != SoundKind::fm))
        return current;

    DesignRandom random (generator);
    const auto& rows = recipeParamTable (current.kind, current.version);
    const size_t n = rows.size();
    const bool noTable = table.recipes.empty();

    // The spread of each row over the table's recipes as they are stored.
    std::vector<SoundRecipe> stored;
    // The recipes are not filled up with fallbacks here, so repeated fallback values cannot narrow
    // a row's spread.
    for (const auto& fr : table.recipes)
    {
        SoundRecipe r;
        r.kind = table.kind;
        r.version = fr.version;
        r.values = fr.values;
        stored.push_back (std::move (r));
    }
    // 0.12 stands in for the measured spread when there are no table recipes. With a table, a row
    // that none of them holds gets 0 and moves by the 0.02 below alone.
    std::vector<double> sd (n, 0.12);
    if (! noTable)
        for (size_t i = 0; i < n; ++i)
            sd[i] = RowSpread (sameNamedValues (rows[i], table.kind, stored)).sd;

    double bestScore = 1.0e9;
    auto best = current;
    RenderScratch scratch;

    for (int candidate = 0; candidate < 12; ++candidate)
    {
        if (shouldStop && shouldStop())
            break;
        auto c = current;
        for (size_t j = 0; j < n; ++j)
        {
            const std::string_view name (rows[j].name);
            // seed is also a protected row, so it has to be redrawn before the check that skips
            // those.
            if (name == "seed")
                c.values[j] = (float) random.integer (1, 999999);
            if (isProtectedRow (name))
                continue;

            const double p = random.normal() * (double) amount * (sd[j] + 0.02)
                           + (double) normalised (rows[j], current.values[j]);
            c.values[j] = denormalised (rows[j], juce::jlimit (0.0f, 1.0f, (float) p));
            if (noTable && (name == "decay" || name == "op3Dec"))
                c.values[j] = std::min (c.values[j], 1500.0f);
        }

        // Without table recipes there are no ranges to score against, so the first mutation is
        // taken without being rendered.
        if (noTable)
        {
            best = c;
            break;
        }

        double score = 0.0;
        if (scoreSound (renderRecipe (c, recipeRenderRate, scratch), current.kind, table, score))
        {
            if (score < bestScore)
            {
                best = c;
                bestScore = score;
            }
            if (score <= 0.0)
                break;
        }
    }

    best.name = designedName (current.kind, random);
    return best;
}
