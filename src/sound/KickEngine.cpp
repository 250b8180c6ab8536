#include "sound/KickEngine.h"

#include "sound/EngineBlocks.h"

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

/** What every kick version shares: the pitch sweep, the sub body, the onset ramp, the
    click and tone filters. Rows are read by position, in the order of the kick tables;
    the per-sample methods are called once per sample, in order. */
struct KickCommon
{
    double phaseStep; // radians per sample and hertz
    double start, end, click, sub;
    DecayingExp sweep, subRise, subFall, clickFall;
    size_t rampSamples; // from here on the onset ramp is 1
    Biquad clickFilter, tone1, tone2;
    double phase = 0.0;

    KickCommon (const std::vector<float>& v, double sr)
        : phaseStep (twoPi / sr), start (v[0]), end (v[1]), click (v[5]), sub (v[9]),
          sweep (std::max (0.001 * v[2], 1.0e-4), sr),
          subRise (0.008, sr),
          subFall (std::max (0.001 * v[10] / 6.91, 1.0e-4), sr),
          clickFall (0.0035, sr),
          rampSamples ((size_t) std::ceil (0.0003 * sr) + 1)
    {
        bandPassCoefficients (clickFilter, sr, v[6], 0.9);
        filterCoefficients (tone1, sr, v[8], 0.7071, FilterMode::lowPass);
        tone2 = tone1;
    }

    /** Advances the phase first, then gives the sine of it. */
    double nextSine()
    {
        const double f = end + (start - end) * sweep.next();
        phase += f * phaseStep;
        return std::sin (phase);
    }

    /** A body that rises over 8 ms and dies in subDecay (-60 dB). */
    double nextSubTerm() { return (1.0 - subRise.next()) * sub * subFall.next(); }

    double nextClickEnvelope() { return clickFall.next() * 2.0 * click; }

    /** The 0.3 ms onset ramp; past it the division is skipped. */
    double onsetRamp (size_t i, double t) const { return i < rampSamples ? std::min (t / 0.0003, 1.0) : 1.0; }

    double toneFilter (double x) { return tone2.process (tone1.process (x)); }
};

void renderVersion1 (const std::vector<float>& v, double sr, std::vector<double>& left)
{
    // start, end, sweep, hold, decay, click, clickHz, drive, tone, sub, subDecay, grit
    KickCommon k (v, sr);
    MersenneTwister noise (1234);

    const double D = 9.0 * v[7] + 1.0;
    const double norm = 1.0 / std::tanh (D);
    const double holdTime = 0.001 * v[3];
    const double decayTime = std::max (0.001 * v[4] / 6.91, 1.0e-4);

    // Full amplitude while t < hold, then the decay, which runs from the first sample past
    // the hold.
    size_t holdEnd = 0;
    while (holdEnd < left.size() && (double) holdEnd / sr < holdTime)
        ++holdEnd;
    DecayingExp decay (decayTime, sr, holdEnd, holdTime);

    // Body first, then click, drive and tone (see renderVersion2Or3).
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double sine = k.nextSine();
        const double amplitude = i < holdEnd ? 1.0 : decay.next();
        left[i] = sine * (k.nextSubTerm() + amplitude) * k.onsetRamp (i, (double) i / sr);
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        const double c = k.clickFilter.process (randomNoise (noise));
        const double x = fastTanh ((k.nextClickEnvelope() * c + left[i]) * D) * norm;
        left[i] = k.toneFilter (x);
    }

    applyGrit (left, v[11]);
}

void renderVersion2Or3 (const std::vector<float>& v, int version, double sr,
                        std::vector<double>& left, std::vector<double>& right)
{
    // start, end, sweep, shape, decay, click, clickHz, drive, tone, sub, subDecay,
    // noise, noiseDecay, noiseHz, grit, then in version 3 the floor rows and seed.
    KickCommon k (v, sr);
    const float seed = version >= 3 ? v[22] : 0.0f;
    MersenneTwister bodyNoise (mixSeed (seed, 1234));

    const double D = 4.0 * v[7] + 1.0;
    const double norm = 1.0 / std::tanh (D);
    const ShapedDecay amplitude (0.001 * v[4], v[3], 1.0e-4);
    const double noiseLevel = 1.5 * v[11];
    DecayingExp noiseFall (std::max (0.001 * v[12] / 6.91, 1.0e-4), sr);
    Biquad noiseFilter;
    bandPassCoefficients (noiseFilter, sr, v[13], 0.8);

    // Separate passes over the buffer: the amplitude curve, the body, then noise, drive and
    // tone. Short loops let the processor overlap the costly calls of neighbouring samples.
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = amplitude ((double) i / sr);

    for (size_t i = 0; i < left.size(); ++i)
    {
        const double sine = k.nextSine();
        left[i] = sine * (k.nextSubTerm() + left[i]) * k.onsetRamp (i, (double) i / sr);
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        const double r = k.onsetRamp (i, (double) i / sr);
        // One draw feeds both the click and the noise body.
        const double n = randomNoise (bodyNoise);
        const double c = k.clickFilter.process (n);
        const double m = noiseFilter.process (n);
        const double noisePart = noiseFall.next() * noiseLevel * m * r;
        const double x = fastTanh ((k.nextClickEnvelope() * c + left[i] + noisePart) * D) * norm;
        left[i] = k.toneFilter (x);
    }

    if (version >= 3)
    {
        FloorValues floor;
        floor.floor = v[15];
        floor.floorTone = v[16];
        floor.floorLen = v[17];
        floor.crackle = v[18];
        floor.crackleLvl = v[19];
        floor.width = v[20];
        floor.crackleDecay = v[21];
        addKickFloorLayer (left, right, floor, sr, seed);
    }

    applyGrit (left, v[14]);
    applyGrit (right, v[14]);
}
} // namespace

void renderKickDrum (const SoundRecipe& recipe, double sampleRate,
                     std::vector<double>& left, std::vector<double>& right)
{
    left.clear();
    right.clear();
    if (recipe.kind != SoundKind::kick || ! recipe.isValid() || ! (sampleRate > 0.0))
        return;

    left.assign ((size_t) std::trunc (2.5 * sampleRate), 0.0);

    if (recipe.version < 2)
        renderVersion1 (recipe.values, sampleRate, left);
    else
        renderVersion2Or3 (recipe.values, recipe.version, sampleRate, left, right);
}
