#include "sound/KickEngine.h"

#include "sound/EngineBlocks.h"
#include "sound/VectorMath.h"

#include <algorithm>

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

    /** The next `count` values of nextSine into out: the phases one by one (each depends on
        the last), then their sines two at a time. */
    void nextSines (double* out, size_t count)
    {
        for (size_t j = 0; j < count; ++j)
        {
            const double f = end + (start - end) * sweep.next();
            phase += f * phaseStep;
            out[j] = phase;
        }
        size_t j = 0;
        for (; j + 2 <= count; j += 2)
            _mm_storeu_pd (out + j, zembrit::vec::sin (_mm_loadu_pd (out + j)));
        for (; j < count; ++j)
            out[j] = std::sin (out[j]);
    }

    /** A body that rises over 8 ms and dies in subDecay (-60 dB). */
    double nextSubTerm() { return (1.0 - subRise.next()) * sub * subFall.next(); }

    double nextClickEnvelope() { return clickFall.next() * 2.0 * click; }

    /** The 0.3 ms onset ramp; past it the division is skipped. */
    double onsetRamp (size_t i, double t) const { return i < rampSamples ? std::min (t / 0.0003, 1.0) : 1.0; }

    double toneFilter (double x) { return tone2.process (tone1.process (x)); }
};

constexpr size_t sineBlock = 256;

/** The drive (tanh of the driven sums already in x, two at a time) and the tone filter. */
void driveAndTone (KickCommon& k, double* x, size_t count, double norm)
{
    size_t i = 0;
    for (; i + 2 <= count; i += 2)
        _mm_storeu_pd (x + i, zembrit::vec::tanh (_mm_loadu_pd (x + i)));
    for (; i < count; ++i)
        x[i] = fastTanh (x[i]);

    for (i = 0; i < count; ++i)
        x[i] = k.toneFilter (x[i] * norm);
}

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
    for (size_t i0 = 0; i0 < left.size(); i0 += sineBlock)
    {
        double sines[sineBlock];
        const size_t count = std::min (sineBlock, left.size() - i0);
        k.nextSines (sines, count);
        for (size_t j = 0; j < count; ++j)
        {
            const size_t i = i0 + j;
            const double amplitude = i < holdEnd ? 1.0 : decay.next();
            left[i] = sines[j] * (k.nextSubTerm() + amplitude) * k.onsetRamp (i, (double) i / sr);
        }
    }

    for (size_t i = 0; i < left.size(); ++i)
    {
        const double c = k.clickFilter.process (randomNoise (noise));
        left[i] = (k.nextClickEnvelope() * c + left[i]) * D;
    }
    driveAndTone (k, left.data(), left.size(), norm);

    applyGrit (left, v[11]);
}

void renderVersion2Or3 (const std::vector<float>& v, int version, double sr,
                        std::vector<double>& left, std::vector<double>& right, bool mayStopEarly)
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

    // Early stop, with the limits of the modal engine: without a floor layer what remains
    // must stay under a quarter of the trim level (and of a grit step), so that finishing
    // cuts it away and the sound is the same to the last bit; with one, under 5e-8 of the
    // peak. After the decision 5 ms more are computed, the tail that finishing keeps.
    const double grit = v[14];
    const double gritStep = grit > 0.0 ? 1.0 / std::pow (2.0, 15.0 - 9.0 * grit) : 0.0;
    const bool floorLayer = version >= 3 && (v[15] > 0.0f || v[18] > 0.0f);
    const size_t keptTail = (size_t) std::trunc (0.005 * sr) + 8;
    const double clickGain = biquadGain (k.clickFilter), noiseGain = biquadGain (noiseFilter);
    const double toneGain = biquadGain (k.tone1);

    /** The largest |sample| the render could still give from sample i on: every envelope
        only falls, the sine and the noise stay within 1, tanh within its argument. */
    auto remainingBound = [&] (size_t i) {
        // The filters' free runs are tighter than their pole bounds but cost 256 steps each:
        // taken every 1024 samples.
        const bool closeLook = (i & 1023) == 0;
        auto biquadFreePeak = [closeLook] (const Biquad& f) { return closeLook ? ::biquadFreePeak (f) : biquadRinging (f); };
        const double body = std::abs (k.sub) * k.subFall.value + amplitude ((double) i / sr);
        const double clickPart = 2.0 * std::abs (k.click) * k.clickFall.value * (biquadFreePeak (k.clickFilter) + clickGain);
        const double noisePart = std::abs (noiseLevel) * noiseFall.value * (biquadFreePeak (noiseFilter) + noiseGain);
        const double driven = std::min (D * (body + clickPart + noisePart) * 1.0001, 1.0) * norm;
        return (biquadFreePeak (k.tone2) + toneGain * (biquadFreePeak (k.tone1) + toneGain * driven)) * 1.01;
    };

    // Block by block: the amplitude curve, the body, then noise, drive and tone. Short loops
    // let the processor overlap the costly calls of neighbouring samples.
    const size_t n = left.size();
    size_t stopAt = n, shapedUpTo = n;
    bool shapeEnded = false;
    double runningPeak = 0.0;
    for (size_t i0 = 0; i0 < stopAt; i0 += sineBlock)
    {
        if (mayStopEarly && stopAt == n && i0 >= k.rampSamples && runningPeak > 0.0)
        {
            const double limit = floorLayer ? 5.0e-8 * runningPeak
                                            : (grit > 0.0 ? std::min (0.25 * std::max (0.0, runningPeak - 0.5 * gritStep) * std::pow (10.0, -3.5),
                                                                      0.25 * gritStep)
                                                          : 0.25 * runningPeak * std::pow (10.0, -3.5));
            if (remainingBound (i0) < limit)
                stopAt = std::min (n, i0 + keptTail);
        }

        const size_t count = std::min (sineBlock, stopAt - i0);
        double* x = left.data() + i0;
        if (! shapeEnded)
        {
            const size_t shaped = amplitude.fill (x, count, i0, sr, 0.0);
            if (shaped < count)
            {
                shapeEnded = true;
                shapedUpTo = i0 + shaped;
            }
        }
        if (shapeEnded)
            for (size_t j = std::max (shapedUpTo, i0) - i0; j < count; ++j)
                x[j] = 0.0;

        double sines[sineBlock];
        k.nextSines (sines, count);
        for (size_t j = 0; j < count; ++j)
        {
            const size_t i = i0 + j;
            x[j] = sines[j] * (k.nextSubTerm() + x[j]) * k.onsetRamp (i, (double) i / sr);
        }

        for (size_t j = 0; j < count; ++j)
        {
            const size_t i = i0 + j;
            const double r = k.onsetRamp (i, (double) i / sr);
            // One draw feeds both the click and the noise body.
            const double nz = randomNoise (bodyNoise);
            const double c = k.clickFilter.process (nz);
            const double m = noiseFilter.process (nz);
            const double noisePart = noiseFall.next() * noiseLevel * m * r;
            x[j] = (k.nextClickEnvelope() * c + x[j] + noisePart) * D;
        }
        driveAndTone (k, x, count, norm);

        for (size_t j = 0; j < count; ++j)
            runningPeak = std::max (runningPeak, std::abs (x[j]));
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
                     std::vector<double>& left, std::vector<double>& right, bool mayStopEarly)
{
    left.clear();
    right.clear();
    if (recipe.kind != SoundKind::kick || ! recipe.isValid() || ! (sampleRate > 0.0))
        return;

    left.assign ((size_t) std::trunc (2.5 * sampleRate), 0.0);

    if (recipe.version < 2)
        renderVersion1 (recipe.values, sampleRate, left);
    else
        renderVersion2Or3 (recipe.values, recipe.version, sampleRate, left, right, mayStopEarly);
}
