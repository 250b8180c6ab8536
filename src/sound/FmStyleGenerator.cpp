/*
 * Builds a random FM recipe by drawing each value from the caller's generator and writing it into
 * a fallback recipe. One draw picks the style and a second picks harmonic or atonal ratios; the
 * style's case then fills its own rows and operators 2 and 3, and operator 4 and the optional
 * extras follow. All draws share one stream, so their order is part of the result: adding,
 * removing or swapping one changes every later value for the same generator state.
 */
#include "sound/FmStyleGenerator.h"

#include <cmath>
#include <string>

namespace
{
// The values index the names in styleName, so both lists must keep the same order.
enum Style { donk = 0, pluck, metal, zap, noisy };

const char* styleName (int style)
{
    static const char* const names[] = { "Donk", "Pluck", "Metal", "Zap", "Noisy" };
    return names[style];
}

/** What operator 4 is given after the style's own rows: its ratio is drawn last. */
struct Operator4
{
    double decay = 20.0, index = 0.0, lo = 1.0, hi = 4.0;
};
} // namespace

double randomFmRatio (bool harmonic, DesignRandom& random, double lo, double hi)
{
    // 1 and 2 appear twice, so they come up twice as often.
    static const double harmonicRatios[] = { 0.5, 1.0, 1.0, 2.0, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0 };
    static const double atonalRatios[] = { 1.41, 1.73, 2.41, 2.76, 3.14, 3.5, 4.2, 5.4, 7.0, 9.3, 11.7 };

    // Draws again until an entry falls inside the range, which keeps the list's weighting among
    // the entries that fit. For 3..16 the harmonic list offers 3, 4, 5, 6 and 8, half of its
    // entries, so 40 misses are very unlikely. The number of tries varies, and with it how far the
    // stream advances.
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        double r;
        if (harmonic)
        {
            r = harmonicRatios[random.indexBelow (10)];
        }
        else
        {
            // The detune is drawn before the entry, and the range test below sees the detuned
            // ratio.
            const double detune = 0.97 + 0.06 * random.uniform();
            r = detune * atonalRatios[random.indexBelow (11)];
        }
        if (lo <= r && r <= hi)
            return r;
    }
    return lo;
}

// The decay is in milliseconds; fmSettingsFromRecipe turns it into seconds.
void setOperatorParams (RecipeParams params, int op, double ratio, double index, double decay)
{
    const auto prefix = "op" + std::to_string (op);
    params.set (prefix + "Ratio", ratio);
    params.set (prefix + "Index", index);
    params.set (prefix + "Dec", decay);
}

SoundRecipe designFmRecipe (std::mt19937& generator)
{
    DesignRandom random (generator);
    auto u = [&random] { return random.uniform(); };

    // Rows that a style or a failed chance leaves alone keep the fallback's values, such as
    // modDrop outside zap, or indexSus and c2Lvl outside metal.
    auto recipe = fallbackRecipe (SoundKind::fm, 1);
    const auto& table = recipeParamTable (recipe.kind, recipe.version);
    RecipeParams p (table, recipe);

    // One draw split into bands: 36% donk, 36% pluck, 14% metal, 7% zap and 7% noisy. A draw of
    // 0.80 lies between 0.72 and 0.86 and gives metal.
    const double s = u();
    const int style = s < 0.36 ? donk : s < 0.72 ? pluck : s < 0.86 ? metal : s < 0.93 ? zap : noisy;
    const bool harmonic = u() < 0.5;

    // Each operator: decay, then index, then the ratio's tries, then the three rows.
    auto setOperator = [&] (int op, double decay, double index, double lo, double hi) {
        setOperatorParams (p, op, randomFmRatio (harmonic, random, lo, hi), index, decay);
    };
    Operator4 op4;

    switch (style)
    {
        case donk:
        {
            p.set ("algo", u() < 0.6 ? 2.0 : 3.0);
            // A base times a power of a uniform draw spreads values evenly by ratio, here over
            // 110..420 Hz: a draw of 0.5 gives about 215 Hz, not the linear middle of 265.
            p.set ("pitch", 110.0 * std::pow (3.8181818, u()));
            // In semitones, 3..24, which the voice settings divide by 12 into 0.25..2 octaves.
            p.set ("drop", 21.0 * u() + 3.0);
            p.set ("sweep", 2.0 * std::pow (10.0, u()));
            p.set ("decay", 120.0 * std::pow (3.75, u()));
            p.set ("shape", 0.4 * u() + 0.15);
            {
                // Named locals fix the order of the draws; C++ leaves the evaluation order of call
                // arguments unspecified.
                const double dec = 6.0 * std::pow (10.0, u());
                const double index = 5.5 * u() + 2.5;
                setOperator (2, dec, index, 0.5, 4.5);
            }
            {
                const double dec = 15.0 * std::pow (10.0, u());
                const double index = 3.0 * u();
                setOperator (3, dec, index, 1.0, 8.0);
            }
            op4.decay = 2.0 * std::pow (6.0, u());
            op4.index = 3.0 * u();
            op4.lo = 3.0;
            op4.hi = 16.0;
            break;
        }

        case pluck:
        {
            p.set ("algo", u() < 0.5 ? 0.0 : 3.0);
            // Two bands that meet at 130 Hz: 40..130 for 60% of plucks, 130..330 for the rest.
            if (u() < 0.6)
                p.set ("pitch", 40.0 * std::pow (3.25, u()));
            else
                p.set ("pitch", 130.0 * std::pow (2.5384615, u()));
            // The branch without a drop takes one draw fewer, so the values after it shift along
            // the stream.
            if (u() < 0.6)
                p.set ("drop", 5.0 * u());
            else
                p.set ("drop", 0.0);
            p.set ("sweep", 2.0 * std::pow (5.0, u()));
            p.set ("decay", 200.0 * std::pow (5.0, u()));
            p.set ("shape", 0.35 * u() + 0.25);
            {
                const double dec = 8.0 * std::pow (15.0, u());
                const double index = 4.5 * u() + 1.5;
                setOperator (2, dec, index, 0.5, 3.0);
            }
            {
                const double dec = 10.0 * std::pow (20.0, u());
                const double index = 3.0 * u();
                setOperator (3, dec, index, 1.0, 6.0);
            }
            op4.decay = 3.0 * std::pow (13.333333, u());
            op4.index = 2.0 * u();
            op4.lo = 1.0;
            op4.hi = 8.0;
            break;
        }

        case metal:
        {
            // Algorithm 1 is the one in which the voice sounds a second carrier, at the level
            // c2Lvl.
            p.set ("algo", 1.0);
            p.set ("pitch", 140.0 * std::pow (5.0, u()));
            p.set ("drop", 3.0 * u());
            p.set ("sweep", std::pow (8.0, u()));
            p.set ("decay", 200.0 * std::pow (4.5, u()));
            p.set ("shape", 0.3 * u() + 0.05);
            p.set ("indexSus", 0.12 * u());
            p.set ("c2Lvl", 0.5 * u() + 0.4);
            {
                const double dec = 20.0 * std::pow (10.0, u());
                const double index = 4.0 * u() + 1.0;
                setOperator (2, dec, index, 1.0, 5.0);
            }
            {
                // Operator 3 is that second carrier: it is heard through c2Lvl, so its index can
                // be 0. Its decay of 300..1500 ms shapes its loudness and can set the note's
                // length: 1500 ms gives 1.2 * 1.5 + 0.05 = 1.85 s.
                const double dec = 300.0 * std::pow (5.0, u());
                setOperator (3, dec, 0.0, 2.5, 16.0);
            }
            op4.decay = 30.0 * std::pow (10.0, u());
            op4.index = 5.0 * u() + 1.0;
            op4.lo = 1.0;
            op4.hi = 8.0;
            break;
        }

        case zap:
        {
            p.set ("algo", 0.0);
            p.set ("pitch", 45.0 * std::pow (3.5555556, u()));
            p.set ("drop", 30.0 * u() + 18.0);
            p.set ("sweep", 4.0 * std::pow (10.0, u()));
            // Half of the zaps let the modulators follow the whole drop; in the others they follow
            // at most 0.6 of it, so the operators' frequency ratios change during the sweep.
            if (u() < 0.5)
                p.set ("modDrop", 1.0);
            else
                p.set ("modDrop", 0.6 * u());
            p.set ("decay", 120.0 * std::pow (4.1666667, u()));
            p.set ("shape", 0.3 * u() + 0.3);
            {
                const double dec = 20.0 * std::pow (6.0, u());
                const double index = 4.0 * u() + 1.0;
                setOperator (2, dec, index, 0.5, 3.0);
            }
            {
                const double dec = 20.0 * std::pow (6.0, u());
                const double index = 2.0 * u();
                setOperator (3, dec, index, 0.5, 4.0);
            }
            // An index of 0 keeps operator 4 out of the sound, but its ratio is still drawn below.
            op4.decay = 20.0;
            op4.index = 0.0;
            op4.lo = 1.0;
            op4.hi = 4.0;
            break;
        }

        default: // noisy
        {
            p.set ("algo", u() < 0.5 ? 0.0 : 3.0);
            p.set ("pitch", 100.0 * std::pow (5.0, u()));
            p.set ("drop", 12.0 * u());
            p.set ("sweep", 2.0 * std::pow (6.0, u()));
            p.set ("decay", 60.0 * std::pow (6.6666667, u()));
            p.set ("shape", 0.35 * u() + 0.2);
            // Strong feedback acts on operator 4 alone, so all three indexes here start at 1: with
            // either algorithm, operator 4 then reaches the output.
            p.set ("feedback", 0.5 * u() + 0.5);
            {
                const double dec = 10.0 * std::pow (8.0, u());
                const double index = 4.0 * u() + 1.0;
                setOperator (2, dec, index, 0.5, 4.0);
            }
            {
                const double dec = 10.0 * std::pow (8.0, u());
                const double index = 3.0 * u() + 1.0;
                setOperator (3, dec, index, 0.5, 4.0);
            }
            op4.decay = 10.0 * std::pow (8.0, u());
            op4.index = 4.0 * u() + 1.0;
            op4.lo = 0.5;
            op4.hi = 4.0;
            break;
        }
    }

    setOperator (4, op4.decay, op4.index, op4.lo, op4.hi);

    // Noisy has its feedback already, and the short circuit spares it this draw.
    if (style != noisy && u() < 0.25)
        p.set ("feedback", 0.25 * u() + 0.05);
    if (u() < 0.5)
    {
        p.set ("click", 0.3 * u() + 0.05);
        p.set ("clickHz", 1500.0 * std::pow (6.0, u()));
        p.set ("clickDecay", 0.5 * std::pow (10.0, u()));
    }
    if (u() < 0.25)
        p.set ("drive", 0.3 * u() + 0.1);
    // At most 16,000 Hz, under the 18,000 Hz to which the voice limits its low-pass.
    if (u() < 0.3)
        p.set ("lp", 5000.0 * std::pow (3.2, u()));
    // A width above 0 makes the voice stereo; the explicit 0 gives mono in 15% of recipes.
    if (u() < 0.85)
        p.set ("coreWidth", 0.6 * u() + 0.4);
    else
        p.set ("coreWidth", 0.0);
    // Whole numbers this small stay exact in the float that carries the seed to the voice.
    p.set ("seed", (double) random.integer (1, 999999));

    // The name's number is drawn last, so it has no influence on the sound.
    recipe.name = juce::String ("Syn FM ") + styleName (style) + (harmonic ? "" : " Atonal")
                + " " + juce::String ((int) random.integer (1000, 9999));
    return recipe;
}
