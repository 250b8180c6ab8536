// The first generation of snare, clap and hat sounds (recipe version 1): a two-sine snare
// with a swept pitch, a clap of noise bursts with a tail and a low body, and a hat of six
// square partials mixed with band-passed noise. Rows are read by position, in the order of
// the version-1 tables.
#include "sound/DrumEngines.h"

#include "sound/EngineBlocks.h"

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

/** Halves away from zero, limited to lo..hi. */
int roundedCount (float value, int lo, int hi)
{
    const double r = std::round ((double) value);
    return (int) juce::jlimit ((double) lo, (double) hi, std::isfinite (r) ? r : (double) lo);
}

/** What every classic voice ends with: drive through tanh, then two low-passes. */
struct OutputStage
{
    double drive, norm;
    Biquad lp1, lp2;

    OutputStage (double driveAmount, double lowPassHz, double sampleRate)
        : drive (4.0 * driveAmount + 1.0), norm (1.0 / std::tanh (drive))
    {
        filterCoefficients (lp1, sampleRate, lowPassHz, 0.7071, FilterMode::lowPass);
        lp2 = lp1;
    }

    double process (double x) noexcept { return lp2.process (lp1.process (fastTanh (x * drive) * norm)); }
};

/** The set-up every kind shares: seed, width, the three generators and the work vectors. */
struct ClassicCommon
{
    float seed;
    double width, mid, side;
    bool stereo;
    MersenneTwister mainNoise, clickNoise, rightNoise;
    double sampleRate;
    std::vector<double> left, right;

    ClassicCommon (const SoundRecipe& recipe, double sr)
        : seed (recipeValue (recipe, "seed")),
          width (recipeValue (recipe, "coreWidth")),
          mid (1.0 - width),
          side (std::sqrt (std::max (0.0, 1.0 - mid * mid))),
          stereo (width > 0.0),
          mainNoise (mixSeed (seed, 777)),
          clickNoise (mixSeed (seed, 778)),
          rightNoise (mixSeed (seed, 779)),
          sampleRate (sr),
          left ((size_t) std::trunc (2.5 * sr), 0.0)
    {
        if (stereo)
            right.assign (left.size(), 0.0);
    }

    /** The right channel's noise: its own draw for the side, the left's for the middle. */
    double rightNoiseValue (double leftNoise) { return randomNoise (rightNoise) * side + leftNoise * mid; }

    /** Floor layer, grit, finishing. */
    juce::AudioBuffer<float> finish (const SoundRecipe& recipe, float grit)
    {
        addFloorLayer (left, right, FloorValues::fromRecipe (recipe), sampleRate, seed);
        applyGrit (left, grit);
        applyGrit (right, grit);
        return finishRender (left, right, sampleRate);
    }
};

/** The ramp min (elapsed / rampTime, 1) of an onset. */
inline double onsetRamp (double elapsed, double rampTime) noexcept
{
    return std::min (elapsed / rampTime, 1.0);
}

//==============================================================================
juce::AudioBuffer<float> renderSnare (const SoundRecipe& recipe, double sr)
{
    const auto& v = recipe.values;
    const double tone = v[0], ratio = v[1], mode2 = v[2], drop = v[3], body = v[5], noise = v[7], click = v[12];
    ClassicCommon c (recipe, sr);

    Biquad hp, lp, clickBand;
    filterCoefficients (hp, sr, v[8], 0.7071, FilterMode::highPass);
    filterCoefficients (lp, sr, v[9], 0.7071, FilterMode::lowPass);
    bandPassCoefficients (clickBand, sr, v[13], 0.9);
    Biquad noiseL[3] { hp, hp, lp }, noiseR[3] { hp, hp, lp };
    OutputStage outL (v[14], v[15], sr), outR = outL;

    DecayingExp sweep (std::max (0.001 * v[4], 1.0e-4), sr);
    // The body decay has no floor: a decay of 0 means no body at all after the first
    // sample, where the onset ramp silences it anyway (and exp (-0 / 0) would be NaN).
    const double bodyTime = 0.001 * v[6] / 6.91;
    DecayingExp bodyFall (bodyTime, sr), clickFall (0.003, sr);
    const ShapedDecay noiseEnvelope (0.001 * v[10], v[11]);

    double phase1 = 0.0, phase2 = 0.0;
    for (size_t i = 0; i < c.left.size(); ++i)
    {
        const double t = (double) i / sr;
        const double omega = twoPi * tone * (1.0 + 1.5 * drop * sweep.next());
        phase1 += omega / sr;
        phase2 += omega * ratio / sr;
        const double r = onsetRamp (t, 0.0003);

        const double bodyEnvelope = bodyTime > 0.0 ? bodyFall.next() : 0.0;
        const double b = (std::sin (phase1) + mode2 * std::sin (phase2)) * body / (mode2 + 1.0) * bodyEnvelope * r;

        const double env = noiseEnvelope (t);
        const double nL = randomNoise (c.mainNoise);
        const double n = noiseL[2].process (noiseL[1].process (noiseL[0].process (nL))) * 1.5 * noise * env * r;
        const double k = clickBand.process (randomNoise (c.clickNoise)) * 2.0 * click * clickFall.next();

        c.left[i] = outL.process (n + b + k);

        if (c.stereo)
        {
            const double nR = c.rightNoiseValue (nL);
            const double m = noiseR[2].process (noiseR[1].process (noiseR[0].process (nR))) * 1.5 * noise * env * r;
            c.right[i] = outR.process (m + b + k);
        }
    }

    return c.finish (recipe, v[16]);
}

//==============================================================================
/** The envelope of a list of bursts: each rises over 0.2 ms and decays; a tail follows
    the last one without a fade-in. Called once per sample, in order. */
struct ClapEnvelope
{
    int count;
    double times[6];
    size_t firstIndex[6];
    DecayingExp falls[6], tailFall;
    double tail;

    ClapEnvelope (const std::array<double, 6>& onsets, int n, double burstDecay, double tailLevel,
                  double tailDecay, double sr)
        : count (n),
          falls { burstFall (onsets, 0, burstDecay, sr), burstFall (onsets, 1, burstDecay, sr),
                  burstFall (onsets, 2, burstDecay, sr), burstFall (onsets, 3, burstDecay, sr),
                  burstFall (onsets, 4, burstDecay, sr), burstFall (onsets, 5, burstDecay, sr) },
          tailFall (std::max (tailDecay, 1.0e-4), sr, firstSampleAtOrAfter (onsets[(size_t) n - 1], sr), onsets[(size_t) n - 1]),
          tail (tailLevel)
    {
        for (int j = 0; j < 6; ++j)
        {
            times[j] = onsets[(size_t) j];
            firstIndex[j] = firstSampleAtOrAfter (times[j], sr);
        }
    }

    static DecayingExp burstFall (const std::array<double, 6>& onsets, int j, double burstDecay, double sr)
    {
        const double onset = onsets[(size_t) j];
        return DecayingExp (std::max (burstDecay, 1.0e-4), sr, firstSampleAtOrAfter (onset, sr), onset);
    }

    double next (size_t i, double t) noexcept
    {
        double e = 0.0;
        for (int j = 0; j < count; ++j)
            if (i >= firstIndex[j])
                e += falls[j].next() * onsetRamp (t - times[j], 0.0002);
        if (i >= firstIndex[count - 1])
            e += tail * tailFall.next();
        return e;
    }
};

juce::AudioBuffer<float> renderClap (const SoundRecipe& recipe, double sr)
{
    const auto& v = recipe.values;
    ClassicCommon c (recipe, sr);
    const auto bursts = classicClapBursts (recipe);
    const double body = v[9], bodyHz = v[10];
    const double tailTime = 0.001 * v[7] / 6.91;

    Biquad band, hp;
    bandPassCoefficients (band, sr, v[4], v[5]);
    filterCoefficients (hp, sr, v[8], 0.7071, FilterMode::highPass);
    Biquad noiseL[3] { band, hp, hp }, noiseR[3] { band, hp, hp };
    OutputStage outL (v[11], v[12], sr), outR = outL;

    ClapEnvelope envL (bursts.times, bursts.count, 0.001 * v[3], v[6], tailTime, sr);
    ClapEnvelope envR (bursts.rightTimes, bursts.count, 0.001 * v[3], v[6], tailTime, sr);
    DecayingExp bodyFall (std::max (0.4 * tailTime, 1.0e-4), sr);

    for (size_t i = 0; i < c.left.size(); ++i)
    {
        const double t = (double) i / sr;
        const double nL = randomNoise (c.mainNoise);
        const double f = noiseL[2].process (noiseL[1].process (noiseL[0].process (nL)));
        const double b = std::sin (twoPi * bodyHz * t) * body * bodyFall.next() * onsetRamp (t, 0.0005);
        c.left[i] = outL.process (f * envL.next (i, t) * 2.0 + b);

        if (c.stereo)
        {
            const double nR = c.rightNoiseValue (nL);
            const double g = noiseR[2].process (noiseR[1].process (noiseR[0].process (nR)));
            c.right[i] = outR.process (g * envR.next (i, t) * 2.0 + b);
        }
    }

    return c.finish (recipe, v[13]);
}

//==============================================================================
/** Six square partials of a metallic cluster, at the given pitch factor. */
struct MetalPartials
{
    double steps[6], phases[6] {};

    MetalPartials (double pitch, double sampleRate)
    {
        static const double ratios[6] = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
        for (int k = 0; k < 6; ++k)
            steps[k] = pitch * ratios[k] / sampleRate;
    }

    /** The sum of the six squares; the phases (in cycles) advance and wrap before use. */
    double next() noexcept
    {
        double sum = 0.0;
        for (int k = 0; k < 6; ++k)
        {
            phases[k] += steps[k];
            phases[k] -= std::floor (phases[k]);
            sum += phases[k] < 0.5 ? 1.0 : -1.0;
        }
        return sum;
    }
};

juce::AudioBuffer<float> renderHat (const SoundRecipe& recipe, double sr)
{
    const auto& v = recipe.values;
    ClassicCommon c (recipe, sr);
    const double metalLevel = v[1], noise = v[2], click = v[8];

    Biquad band, hp;
    bandPassCoefficients (band, sr, v[3], v[4]);
    filterCoefficients (hp, sr, v[5], 0.7071, FilterMode::highPass);
    Biquad filtersL[3] { band, hp, hp }, filtersR[3] { band, hp, hp };
    OutputStage outL (v[9], v[10], sr), outR = outL;

    MetalPartials partials (v[0], sr);
    const ShapedDecay envelope (0.001 * v[6], v[7]);
    DecayingExp clickFall (0.0015, sr);

    for (size_t i = 0; i < c.left.size(); ++i)
    {
        const double t = (double) i / sr;
        const double metal = partials.next() * metalLevel / 6.0;
        const double e = envelope (t);
        const double r = onsetRamp (t, 0.0002);
        const double clickEnvelope = clickFall.next();

        // The click is the raw noise, full band, whatever the body's filters do.
        const double nL = randomNoise (c.mainNoise);
        const double y = filtersL[2].process (filtersL[1].process (filtersL[0].process (nL * noise + metal)));
        c.left[i] = outL.process (y * e * r + nL * click * clickEnvelope);

        if (c.stereo)
        {
            const double nR = c.rightNoiseValue (nL);
            const double z = filtersR[2].process (filtersR[1].process (filtersR[0].process (nR * noise + metal)));
            c.right[i] = outR.process (z * e * r + nR * click * clickEnvelope);
        }
    }

    return c.finish (recipe, v[11]);
}
} // namespace

//==============================================================================
DrumBursts classicClapBursts (const SoundRecipe& recipe)
{
    DrumBursts b;
    if (recipe.values.size() < 3)
        return b;

    const float seed = recipeValue (recipe, "seed");
    const double spacing = 0.001 * recipe.values[1], jitter = recipe.values[2];
    b.count = roundedCount (recipe.values[0], 2, 6);

    MersenneTwister timing (mixSeed (seed, 31));
    for (int j = 1; j < b.count; ++j)
        b.times[(size_t) j] = b.times[(size_t) j - 1] + spacing * ((randomUniform (timing) - 0.5) * jitter + 1.0);

    // Drawn even for a mono sound, so that the stream does not depend on the width.
    MersenneTwister spread (mixSeed (seed, 32));
    const double width = recipeValue (recipe, "coreWidth");
    for (int j = 0; j < b.count; ++j)
        b.rightTimes[(size_t) j] = std::max (0.0, b.times[(size_t) j] + 0.0012 * width * (2.0 * randomUniform (spread) - 1.0));

    for (int j = 0; j < b.count; ++j)
        b.levels[(size_t) j] = 1.0;
    return b;
}

juce::AudioBuffer<float> renderClassicDrum (const SoundRecipe& recipe, double sampleRate)
{
    const bool knownKind = recipe.kind == SoundKind::snare || recipe.kind == SoundKind::clap
                        || recipe.kind == SoundKind::closedHat || recipe.kind == SoundKind::openHat;
    if (! knownKind || ! (sampleRate > 0.0) || recipe.values.size() != recipeParamTable (recipe.kind, 1).size())
        return {};

    // Read through the version-1 table whatever the recipe says, as the rows are.
    auto v1 = recipe;
    v1.version = 1;
    switch (recipe.kind)
    {
        case SoundKind::snare: return renderSnare (v1, sampleRate);
        case SoundKind::clap:  return renderClap (v1, sampleRate);
        default:               return renderHat (v1, sampleRate);
    }
}
