// Snare, clap and hat sounds of versions 2 and 3 (the modal table): up to six decaying
// modes, a metallic cluster of six squares, a noise body shaped by a filter bank and
// excited by one or more bursts, and a small four-line room. Rows are read by name.
#include "sound/DrumEngines.h"

#include "sound/EngineBlocks.h"
#include "sound/VectorMath.h"

#include <limits>

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

int roundedCount (float value, int lo, int hi)
{
    const double r = std::round ((double) value);
    return (int) juce::jlimit ((double) lo, (double) hi, std::isfinite (r) ? r : (double) lo);
}

inline double onsetRamp (double elapsed, double rampTime) noexcept
{
    // A correctly rounded quotient is at least 1 exactly when elapsed >= rampTime, so the
    // division is only needed during the ramp.
    return elapsed >= rampTime ? 1.0 : std::min (elapsed / rampTime, 1.0);
}

/** A recipe's rows by name; a name the modal table lacks reads 0. */
struct ModalParams
{
    const SoundRecipe& recipe;
    double operator() (const char* name) const { return recipeValue (recipe, name); }
};

const char* const modeRows[6][3] = {
    { "m1Hz", "m1Lvl", "m1Dec" }, { "m2Hz", "m2Lvl", "m2Dec" }, { "m3Hz", "m3Lvl", "m3Dec" },
    { "m4Hz", "m4Lvl", "m4Dec" }, { "m5Hz", "m5Lvl", "m5Dec" }, { "m6Hz", "m6Lvl", "m6Dec" },
};
const char* const peakRows[4][3] = {
    { "p1Hz", "p1Q", "p1Gain" }, { "p2Hz", "p2Q", "p2Gain" }, { "p3Hz", "p3Q", "p3Gain" }, { "p4Hz", "p4Q", "p4Gain" },
};

/** floor of two values of magnitude under 2^31: the truncation, less 1 where it rounded
    up (a negative value with a fraction); exact. */
inline __m128d floorSmall (__m128d x) noexcept
{
    const __m128d t = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (x));
    return _mm_sub_pd (t, _mm_and_pd (_mm_cmpgt_pd (t, x), _mm_set1_pd (1.0)));
}

inline int countBits (int mask) noexcept { return (mask & 1) + ((mask >> 1) & 1); }

//==============================================================================
/** The noise body's filters: the noise band (0-1 high-passes, 2-3 low-passes), the four
    resonant peaks (4-7), the attack band (8) and the tail low-passes (9-10, identity
    while the tail is off). */
struct ModalFilterBank
{
    Biquad filters[11];

    void reset() noexcept
    {
        for (auto& f : filters)
            f = Biquad();
    }
};

/** What the noise body of both channels shares within one sample. */
struct BodyContext
{
    double peakGains[4];
    bool peakActive[4];
    bool tailOn;
    double attack;        // the attack row
    double attackDecay;   // exp (-t / attack decay), this sample
    double ramp;          // the onset ramp, this sample
    double noise, tailLevel;
    double swell;         // q, from the left channel's last burst
    double tailEnvelope;  // eTail, from the left channel's last burst
    double rattle;        // the rattle factor, this sample
};

/** One channel's noise-body sample from its noise value a, its burst envelope b and the
    shaped last-burst term c. */
double modalBodySample (ModalFilterBank& bank, const BodyContext& x, double a, double b, double c) noexcept
{
    Biquad* f = bank.filters;
    double d = 0.0;
    for (int k = 0; k < 4; ++k)
        if (x.peakActive[k])
            d += x.peakGains[k] * f[4 + k].process (a);

    const double n = f[3].process (f[2].process (f[1].process (f[0].process (a)))) + d;
    const double atk = f[8].process (a) * 2.0 * x.attack * x.attackDecay * x.ramp;

    double v;
    if (x.tailOn)
    {
        // The last burst reaches the output through the tail filter with the noise shape,
        // while its broadband part follows the burst decay.
        const double tailed = f[10].process (f[9].process (n));
        v = (tailed * c * x.tailLevel * (x.swell * x.swell) + (b - c + x.tailEnvelope) * n) * x.noise;
    }
    else
    {
        v = n * x.noise * b;
    }
    return atk + x.rattle * v;
}

/** The same biquad run on two channels at once, left in the low lane; the arithmetic of
    Biquad::process lane by lane, so each lane gives the scalar form's bits. */
struct BiquadPair
{
    __m128d b0, b1, b2, a1, a2, z1, z2;

    BiquadPair() noexcept = default;
    BiquadPair (const Biquad& left, const Biquad& right) noexcept
        : b0 (_mm_set_pd (right.b0, left.b0)), b1 (_mm_set_pd (right.b1, left.b1)), b2 (_mm_set_pd (right.b2, left.b2)),
          a1 (_mm_set_pd (right.a1, left.a1)), a2 (_mm_set_pd (right.a2, left.a2)),
          z1 (_mm_set_pd (right.z1, left.z1)), z2 (_mm_set_pd (right.z2, left.z2))
    {
    }

    /** Hands the lanes' states back to the two scalar filters. */
    void storeStates (Biquad& left, Biquad& right) const noexcept
    {
        double one[2], two[2];
        _mm_storeu_pd (one, z1);
        _mm_storeu_pd (two, z2);
        left.z1 = one[0];
        right.z1 = one[1];
        left.z2 = two[0];
        right.z2 = two[1];
    }

    __m128d process (__m128d x) noexcept
    {
        const __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), z1);
        z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), z2);
        z2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
        return y;
    }
};

/** Both channels' filter banks side by side. */
struct ModalFilterPairs
{
    BiquadPair filters[11];

    ModalFilterPairs (const ModalFilterBank& left, const ModalFilterBank& right) noexcept
    {
        for (int k = 0; k < 11; ++k)
            filters[k] = BiquadPair (left.filters[k], right.filters[k]);
    }
};

/** modalBodySample for both channels at once (left in the low lane), in the same order of
    operations. */
__m128d modalBodyPair (ModalFilterPairs& bank, const BodyContext& x, __m128d a, __m128d b, __m128d c) noexcept
{
    using zembrit::vec::splat;
    BiquadPair* f = bank.filters;
    __m128d d = _mm_setzero_pd();
    for (int k = 0; k < 4; ++k)
        if (x.peakActive[k])
            d = _mm_add_pd (d, _mm_mul_pd (splat (x.peakGains[k]), f[4 + k].process (a)));

    const __m128d n = _mm_add_pd (f[3].process (f[2].process (f[1].process (f[0].process (a)))), d);
    __m128d atk = _mm_mul_pd (f[8].process (a), splat (2.0));
    atk = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (atk, splat (x.attack)), splat (x.attackDecay)), splat (x.ramp));

    __m128d v;
    if (x.tailOn)
    {
        const __m128d tailed = f[10].process (f[9].process (n));
        const __m128d shaped = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (tailed, c), splat (x.tailLevel)), splat (x.swell * x.swell));
        const __m128d broad = _mm_mul_pd (_mm_add_pd (_mm_sub_pd (b, c), splat (x.tailEnvelope)), n);
        v = _mm_mul_pd (_mm_add_pd (shaped, broad), splat (x.noise));
    }
    else
    {
        v = _mm_mul_pd (_mm_mul_pd (n, splat (x.noise)), b);
    }
    return _mm_add_pd (atk, _mm_mul_pd (splat (x.rattle), v));
}

/** One channel's burst envelope: every burst but the last rises over 0.2 ms and decays with
    the burst decay; the last one decays with the noise shape. Called once per sample. */
struct BurstEnvelope
{
    static constexpr size_t shapeBlock = 256;

    double sampleRate;
    int count;
    double times[6], levels[6];
    std::uint64_t first[6];
    DecayingExp falls[5];
    ShapedDecay lastShape;

    BurstEnvelope (const std::array<double, 6>& onsets, const DrumBursts& bursts, double burstDecay,
                   const ShapedDecay& shape, double sr)
        : sampleRate (sr), count (bursts.count),
          falls { fall (onsets, 0, burstDecay, sr), fall (onsets, 1, burstDecay, sr), fall (onsets, 2, burstDecay, sr),
                  fall (onsets, 3, burstDecay, sr), fall (onsets, 4, burstDecay, sr) },
          lastShape (shape)
    {
        for (int j = 0; j < 6; ++j)
        {
            times[j] = onsets[(size_t) j];
            levels[j] = bursts.levels[(size_t) j];
            first[j] = firstSampleAtOrAfter (times[j], sr);
        }
    }

    static DecayingExp fall (const std::array<double, 6>& onsets, int j, double burstDecay, double sr)
    {
        return DecayingExp (burstDecay, sr, firstSampleAtOrAfter (onsets[(size_t) j], sr), onsets[(size_t) j]);
    }

    double lastTime() const noexcept { return times[count - 1]; }
    bool pastLast (std::uint64_t i) const noexcept { return i >= first[count - 1]; }

    /** b of the sample; c receives the shaped last-burst term (0 before the last burst). */
    double next (std::uint64_t i, double t, double& c) noexcept
    {
        double b = 0.0;
        for (int j = 0; j < count - 1; ++j)
            if (i >= first[j])
                b += levels[j] * falls[j].next() * onsetRamp (t - times[j], 0.0002);

        c = 0.0;
        if (pastLast (i))
        {
            const double since = t - lastTime();
            c = lastShapeAt (i) * onsetRamp (since, 0.0002);
            b += c;
        }
        return b;
    }

    /** lastShape at sample i's time since the last burst, worked out a block ahead with the
        vector form; i only moves on by one between calls. */
    double lastShapeAt (std::uint64_t i) noexcept
    {
        if (i - shapeStart >= shapeCount) // also when i is before the block
        {
            shapeStart = i;
            shapeCount = shapeBlock;
            const size_t done = lastShape.fill (shapes, shapeBlock, i, sampleRate, lastTime());
            std::fill (shapes + done, shapes + shapeBlock, 0.0);
        }
        return shapes[i - shapeStart];
    }

    double shapes[shapeBlock];
    std::uint64_t shapeStart = 0, shapeCount = 0;
};

/** The small room: four damped delay lines whose outputs feed back through a
    mean-removing mix. */
struct ModalRoom
{
    std::vector<double> lines[4];
    size_t positions[4] {};
    double gains[4] {}, damped[4] {};
    double damping = 0.0;

    ModalRoom (double roomSize, double roomDecay, double roomTone, double sr)
    {
        const auto lengths = modalRoomLineLengths (roomSize, sr);
        const double decay = std::max (0.001 * roomDecay, 0.01);
        for (int k = 0; k < 4; ++k)
        {
            lines[k].assign ((size_t) lengths[(size_t) k], 0.0);
            // -60 dB after roomDecay.
            gains[k] = std::pow (10.0, -3.0 * lengths[(size_t) k] / sr / decay);
        }
        damping = std::exp (-twoPi * roomTone / sr);
    }

    /** Feeds x in; adds the room to left and right. */
    void process (double x, double& left, double& right) noexcept
    {
        double r[4];
        for (int k = 0; k < 4; ++k)
            r[k] = lines[k][positions[k]];
        const double half = 0.5 * (r[0] + r[1] + r[2] + r[3]);
        // The four lines' damping and feedback two at a time, lane by lane the scalar sums.
        const __m128d h = _mm_set1_pd (half), pass = _mm_set1_pd (1.0 - damping), hold = _mm_set1_pd (damping);
        const __m128d in = _mm_set1_pd (x);
        double written[4];
        for (int k = 0; k < 4; k += 2)
        {
            const __m128d d = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (_mm_loadu_pd (r + k), h), pass),
                                          _mm_mul_pd (_mm_loadu_pd (damped + k), hold));
            _mm_storeu_pd (damped + k, d);
            _mm_storeu_pd (written + k, _mm_add_pd (_mm_mul_pd (_mm_loadu_pd (gains + k), d), in));
        }
        for (int k = 0; k < 4; ++k)
        {
            lines[k][positions[k]] = written[k];
            if (++positions[k] == lines[k].size())
                positions[k] = 0;
        }
        left += (r[0] + r[1]) * roomAmount / 2.0;
        right += (r[2] + r[3]) * roomAmount / 2.0;
    }

    /** The lines' contents and the damping states, weighted by `feedback`, squared and
        summed: a measure that never grows while nothing is fed in. */
    double energy (double feedback) const noexcept
    {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            for (double x : lines[k])
                sum += x * x;
            sum += feedback * damped[k] * damped[k];
        }
        return sum;
    }

    /** Takes over another room's state; both have the same line lengths. */
    void copyStateFrom (const ModalRoom& other) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            std::copy (other.lines[k].begin(), other.lines[k].end(), lines[k].begin());
            positions[k] = other.positions[k];
            damped[k] = other.damped[k];
        }
    }

    double roomAmount = 0.0;
};

//==============================================================================
/** One mode: a decaying sine, in version 3 partly band-passed noise above 1 kHz. */
struct Mode
{
    double frequency = 0.0, level = 0.0, steadyStep = 0.0;
    double dropWeight = 0.0, noiseShare = 0.0, noiseGain = 0.0;
    double phase = 0.0;
    Biquad band;
    DecayingExp fall { 1.0, 48000.0 };

    /** Moves the phase on by `increment` and gives its sine in out, or true when the caller
        is to take the sine of the phase itself. Once the increment stops changing (no sweep,
        or a sweep that has died out) the sine is turned on by a fixed rotation instead of a
        sine call, taken afresh from the phase every 256 samples so that it never strays from
        the sine of the phase by more than float rounding. */
    bool advance (double increment, double& out) noexcept
    {
        phase += increment;
        if (increment != steadyIncrement)
        {
            // Still sweeping: the caller takes the sine of the phase, together with those
            // of the other sweeping modes.
            steadyIncrement = increment;
            sinceAnchor = -1;
            return true;
        }

        if (sinceAnchor >= 0 && sinceAnchor < 255)
        {
            ++sinceAnchor;
            const double s = sine * stepCos + cosine * stepSin;
            cosine = cosine * stepCos - sine * stepSin;
            sine = s;
            out = sine;
            return false;
        }

        if (sinceAnchor < 0)
        {
            stepSin = std::sin (increment);
            stepCos = std::cos (increment);
        }
        sinceAnchor = 0;
        sine = std::sin (phase);
        cosine = std::cos (phase);
        out = sine;
        return false;
    }

    double steadyIncrement = -1.0, stepSin = 0.0, stepCos = 1.0, sine = 0.0, cosine = 1.0;
    int sinceAnchor = -1; // -1 while the increment is changing
};
} // namespace

//==============================================================================
std::array<int, 4> modalRoomLineLengths (double roomSize, double sampleRate)
{
    static const double milliseconds[4] = { 11.3, 15.7, 19.1, 23.9 };
    std::array<int, 4> lengths {};
    for (size_t k = 0; k < 4; ++k)
    {
        const double n = std::trunc (roomSize * milliseconds[k] * 0.001 * sampleRate);
        lengths[k] = n < 2.0 ? 1 : (int) std::min (n, 1.0e8);
    }
    return lengths;
}

DrumBursts modalBursts (const SoundRecipe& recipe)
{
    DrumBursts b;
    const ModalParams p { recipe };
    const float seed = recipeValue (recipe, "seed");
    b.count = roundedCount (recipeValue (recipe, "bursts"), 1, 6);

    MersenneTwister g3 (mixSeed (seed, 2003));
    const double spacing = 0.001 * p ("spacing"), jitter = p ("jitter");
    for (int j = 1; j < b.count; ++j)
        b.times[(size_t) j] = b.times[(size_t) j - 1] + spacing * ((randomUniform (g3) - 0.5) * jitter + 1.0);

    const double width = p ("coreWidth");
    for (int j = 0; j < b.count; ++j)
        b.rightTimes[(size_t) j] = std::max (0.0, b.times[(size_t) j] + 0.0012 * width * (2.0 * randomUniform (g3) - 1.0));

    // The bursts rise by burstRise dB towards the last one, which has level 1.
    MersenneTwister levels (mixSeed (seed, 2005));
    const double rise = p ("burstRise"), variation = p ("burstVar");
    for (int j = 0; j < b.count - 1; ++j)
    {
        double dB = -(double) (b.count - j - 1) * rise / (double) (b.count - 1);
        if (variation > 0.0)
            dB += (2.0 * randomUniform (levels) - 1.0) * 6.0 * variation;
        b.levels[(size_t) j] = std::pow (10.0, dB / 20.0);
    }
    b.levels[(size_t) b.count - 1] = 1.0;
    return b;
}

bool renderModalDrumDry (const SoundRecipe& recipe, double sr, std::vector<double>& left, std::vector<double>& right,
                         bool mayStopEarly)
{
    left.clear();
    right.clear();
    const bool knownKind = recipe.kind == SoundKind::snare || recipe.kind == SoundKind::clap
                        || recipe.kind == SoundKind::closedHat || recipe.kind == SoundKind::openHat;
    if (! knownKind || ! (sr > 0.0) || recipe.version < 2 || ! recipe.isValid())
        return false;

    const ModalParams p { recipe };
    const bool version3 = recipe.version >= 3;
    const float seed = recipeValue (recipe, "seed");
    const double width = p ("coreWidth");
    const double mid = 1.0 - width, side = std::sqrt (std::max (0.0, 1.0 - mid * mid));
    const bool stereo = width > 0.0;

    MersenneTwister leftNoise (mixSeed (seed, 2001)), rightNoise (mixSeed (seed, 2002)), modeNoise (mixSeed (seed, 2004));

    // Modes.
    Mode modes[6];
    double levelSum = 0.0;
    int activeModes = 0;
    Mode* active[6];
    for (int k = 0; k < 6; ++k)
    {
        auto& m = modes[k];
        m.frequency = p (modeRows[k][0]);
        m.level = p (modeRows[k][1]);
        levelSum += m.level;
        const double decay = 0.001 * p (modeRows[k][2]) / 6.91;
        m.fall = DecayingExp (std::max (decay, 1.0e-4), sr);
        const double f = std::max (m.frequency, 1.0);
        m.dropWeight = juce::jlimit (0.0, 1.0, std::log (1200.0 / f) / std::log (4.0));
        m.noiseShare = version3 ? juce::jlimit (0.0, 0.85, 0.5 * std::log2 (f / 1000.0)) : 0.0;
        bandPassCoefficients (m.band, sr, m.frequency, 40.0);
        m.noiseGain = std::sqrt (0.5 / ((m.frequency / 40.0) * (juce::MathConstants<double>::pi / 6.0) / (sr / 2.0)));
        m.steadyStep = twoPi * m.frequency * 1.0 / sr;
        if (m.level > 0.0) // a silent mode costs nothing and draws nothing
            active[activeModes++] = &m;
    }
    const double modeNorm = std::max (1.0, levelSum);
    const double firstModeLevel = modes[0].level;
    const double firstModeTime = std::max (0.001 * p ("m1Dec") / 6.91, 1.0e-4);

    DecayingExp sweep (std::max (0.001 * p ("sweep"), 1.0e-4), sr);
    const double drop = p ("drop");
    const double bodyDrop = 3.0 * p ("bodyDrop") + 0.5 * drop;

    // Bursts.
    const auto bursts = modalBursts (recipe);
    const double burstDecay = std::max (0.001 * p ("burstDec"), 1.0e-4);
    const ShapedDecay lastBurstShape (0.001 * p ("noiseDecay"), p ("noiseShape"));
    BurstEnvelope burstsL (bursts.times, bursts, burstDecay, lastBurstShape, sr);
    BurstEnvelope burstsR (bursts.rightTimes, bursts, burstDecay, lastBurstShape, sr);
    DecayingExp tailFall (burstDecay, sr, firstSampleAtOrAfter (burstsL.lastTime(), sr), burstsL.lastTime());

    // Filter bank, computed once and copied into each channel.
    ModalFilterBank bankL;
    bankL.reset();
    {
        Biquad* f = bankL.filters;
        filterCoefficients (f[0], sr, p ("noiseHP"), 0.7071, FilterMode::highPass);
        f[1] = f[0];
        filterCoefficients (f[2], sr, p ("noiseLP"), 0.7071, FilterMode::lowPass);
        f[3] = f[2];
        for (int k = 0; k < 4; ++k)
            filterCoefficients (f[4 + k], sr, p (peakRows[k][0]), p (peakRows[k][1]), FilterMode::bandPass);
        bandPassCoefficients (f[8], sr, p ("attackHz"), p ("attackQ"));
    }
    const double tailTone = p ("tailTone");
    BodyContext body {};
    body.tailOn = tailTone < 19999.0;
    if (body.tailOn)
    {
        filterCoefficients (bankL.filters[9], sr, tailTone, 0.7071, FilterMode::lowPass);
        bankL.filters[10] = bankL.filters[9];
    }
    ModalFilterBank bankR = bankL;
    ModalFilterPairs bankPair (bankL, bankR);
    for (int k = 0; k < 4; ++k)
    {
        body.peakGains[k] = 4.0 * p (peakRows[k][2]);
        body.peakActive[k] = body.peakGains[k] > 0.0; // a peak without gain is never run
    }
    body.noise = p ("noise");
    body.tailLevel = p ("tailLevel");
    body.attack = p ("attack");
    DecayingExp attackFall (std::max (0.001 * p ("attackDec"), 1.0e-4), sr);
    const double tailSwell = p ("tailSwell");
    const double rattle = p ("rattle");
    DecayingExp rattleFall (firstModeTime, sr);

    // Metal.
    const double metal = p ("metal");
    double metalSteps[6], metalPhases[6] {};
    {
        static const double ratios[6] = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
        for (int k = 0; k < 6; ++k)
            metalSteps[k] = p ("metalPitch") * ratios[k] / sr;
    }
    DecayingExp metalFall (std::max (0.001 * p ("metalDec") / 6.91, 1.0e-4), sr);
    // Phases stay in [0, 1 + step), so while every step is small and finite the floor can
    // be taken two at a time through a 32-bit truncation.
    bool metalPairs = true;
    for (double step : metalSteps)
        metalPairs = metalPairs && std::abs (step) < 1.0e9;
    const __m128d half = _mm_set1_pd (0.5);

    const double modeGate = p ("modeGate");
    const double room = p ("room");
    ModalRoom roomLines (room > 0.0 ? p ("roomSize") : 0.0, p ("roomDecay"), p ("roomTone"), sr);
    roomLines.roomAmount = room;

    const double D = 4.0 * p ("drive") + 1.0, norm = 1.0 / std::tanh (D);
    Biquad outL[2], outR[2];
    filterCoefficients (outL[0], sr, p ("lp"), 0.7071, FilterMode::lowPass);
    outL[1] = outR[0] = outR[1] = outL[0];
    BiquadPair outPair[2] = { BiquadPair (outL[0], outR[0]), BiquadPair (outL[1], outR[1]) }; // stereo runs these

    const auto n = (size_t) std::trunc (2.5 * sr);
    left.assign (n, 0.0);
    if (stereo)
        right.assign (n, 0.0);

    // Early stop. Without a floor layer, what remains must stay under a quarter of the trim
    // level (and under a quarter of a grit step, which then rounds it to 0), so finishing
    // cuts it away and the sound is the same to the last bit; with one, whose bed would
    // sit on these samples, under 5e-8 of the peak, the float rounding of the loudest
    // samples. After the decision the engine runs 5 ms more, the part of the tail that
    // finishing keeps, so every kept sample is computed.
    const double grit = p ("grit");
    const double gritStep = grit > 0.0 ? 1.0 / std::pow (2.0, 15.0 - 9.0 * grit) : 0.0;
    const bool floorLayer = p ("floor") > 0.0 || p ("crackle") > 0.0;
    const size_t keptTail = (size_t) std::trunc (0.005 * sr) + 8;
    size_t lastOnset = (size_t) burstsL.first[burstsL.count - 1];
    if (stereo)
        lastOnset = std::max (lastOnset, (size_t) burstsR.first[burstsR.count - 1]);
    size_t stopAt = n;
    double runningPeak = 0.0;

    const double bandGain = biquadGain (bankL.filters[0]) * biquadGain (bankL.filters[1])
                          * biquadGain (bankL.filters[2]) * biquadGain (bankL.filters[3]);
    double peaksGain = 0.0;
    for (int k = 0; k < 4; ++k)
        if (body.peakActive[k])
            peaksGain += std::abs (body.peakGains[k]) * biquadGain (bankL.filters[4 + k]);
    const double attackGain = biquadGain (bankL.filters[8]);
    const double tailGain = body.tailOn ? biquadGain (bankL.filters[9]) * biquadGain (bankL.filters[10]) : 0.0;
    double modeBounds[6] {};
    for (int a = 0; a < activeModes; ++a)
    {
        const Mode& m = *active[a];
        modeBounds[a] = std::abs (m.level) / modeNorm
                      * ((1.0 - m.noiseShare) + m.noiseShare * m.noiseGain * (m.noiseShare > 0.0 ? biquadGain (m.band) : 0.0));
    }
    const double outputGain = biquadGain (outL[0]);
    const double roomFeedback = roomLines.damping / (1.0 - roomLines.damping);
    ModalRoom freeRoom = roomLines; // work copy for looking ahead at the room's own tail

    /** The largest |sample| before the room that samples i + ahead and later can hold; every
        envelope in it only falls once the last burst has begun. */
    auto dryBound = [&] (size_t i, double ahead) -> double
    {
        const double t = ((double) i + ahead) / sr;
        auto later = [ahead] (const DecayingExp& e) { return e.value * std::pow (e.factor, ahead); };
        double modesPart = 0.0;
        for (int a = 0; a < activeModes; ++a)
            modesPart += modeBounds[a] * later (active[a]->fall);
        const double metalPart = metal > 0.0 ? std::abs (metal) * later (metalFall) : 0.0;
        const double rattleMax = (rattle > 0.0 && firstModeLevel > 0.0) ? 1.0 + rattle * later (rattleFall) : 1.0;

        auto channelBody = [&] (const BurstEnvelope& e, double noiseMax) {
            const double c = e.lastShape (t - e.lastTime());
            double b = c;
            for (int j = 0; j < e.count - 1; ++j)
                b += e.levels[j] * later (e.falls[j]);
            const double nMax = noiseMax * (bandGain + peaksGain);
            double v;
            if (body.tailOn)
                v = tailGain * nMax * c * std::abs (body.tailLevel) + (b + c + later (tailFall)) * nMax;
            else
                v = nMax * b;
            return attackGain * noiseMax * 2.0 * std::abs (body.attack) * later (attackFall)
                 + rattleMax * std::abs (body.noise) * v;
        };

        double pre = channelBody (burstsL, 1.0);
        if (stereo)
            pre = std::max (pre, channelBody (burstsR, std::abs (side) + std::abs (mid)));
        return pre + modesPart + metalPart;
    };

    /** The largest |sample| that the rest of the render could still put into either channel. */
    auto remainingBound = [&] (size_t i, double limit) -> double
    {
        // The filters' free runs are tighter than their pole bounds but cost 256 steps each:
        // taken every 1024 samples.
        const bool closeLook = (i & 1023) == 0;
        auto ringing = [closeLook] (const Biquad& f) { return closeLook ? biquadFreePeak (f) : biquadRinging (f); };
        const double ringL1 = ringing (outL[1]), ringL0 = ringing (outL[0]);
        const double ringR1 = stereo ? ringing (outR[1]) : 0.0, ringR0 = stereo ? ringing (outR[0]) : 0.0;
        auto throughOutput = [&] (double channel) {
            const double driven = D * norm * channel * 1.0001;
            double worst = ringL1 + outputGain * (ringL0 + outputGain * driven);
            if (stereo)
                worst = std::max (worst, ringR1 + outputGain * (ringR0 + outputGain * driven));
            return worst * 1.01;
        };

        // Each term only adds, so the costlier room terms are left out while the bound
        // without them is already too high.
        const double pre = dryBound (i, 0.0);
        double bound = throughOutput (pre);
        if (room > 0.0 && bound < limit)
        {
            // The room's state, measured with the damping states weighted so that it never
            // grows without input (the mix is a reflection, the damping an average), can
            // grow by at most twice each input sample: bound the sum of what is still to
            // come by stretches of doubling length, each at its first sample's bound.
            const double energy = roomLines.energy (roomFeedback);
            double held = std::abs (room) * std::sqrt (energy);
            bound = throughOutput (pre + held);
            if (bound >= limit && (i & 2047) == 0 && throughOutput (pre) < 0.5 * limit)
            {
                // The energy bound ignores how the stored tail spreads over the lines; the
                // room's own free run from this state (it is linear: what comes later is
                // that run plus the response to what is still fed in) shows how loud it
                // really gets, until the energy bound of what remains is below that.
                freeRoom.copyStateFrom (roomLines);
                double loudest = 0.0, rest = held;
                for (int step = 1; step <= 8192; ++step)
                {
                    double l = 0.0, r = 0.0;
                    freeRoom.process (0.0, l, r);
                    loudest = std::max (loudest, std::max (std::abs (l), std::abs (r)));
                    if ((step & 1023) == 0)
                    {
                        rest = std::abs (room) * std::sqrt (freeRoom.energy (roomFeedback));
                        if (rest <= loudest)
                            break;
                    }
                }
                held = std::min (held, std::max (loudest, rest));
                bound = throughOutput (pre + held);
            }
            if (bound < limit)
            {
                double inputs = 0.0;
                for (double start = 0.0, length = 256.0; start < (double) (n - i); start += length, length *= 2.0)
                    inputs += dryBound (i, start) * std::min (length, (double) (n - i) - start);
                bound = throughOutput (pre + held + std::abs (room) * 2.0 * inputs);
            }
        }
        return bound;
    };

    for (size_t i = 0; i < stopAt; ++i)
    {
        if (mayStopEarly && stopAt == n && i > lastOnset && (i & 255) == 0 && runningPeak > 0.0)
        {
            const double limit = floorLayer ? 5.0e-8 * runningPeak
                                            : (grit > 0.0 ? std::min (0.25 * std::max (0.0, runningPeak - 0.5 * gritStep) * std::pow (10.0, -3.5),
                                                                      0.25 * gritStep)
                                                          : 0.25 * runningPeak * std::pow (10.0, -3.5));
            if (stereo)
            {
                outPair[0].storeStates (outL[0], outR[0]);
                outPair[1].storeStates (outL[1], outR[1]);
            }
            if (remainingBound (i, limit) < limit)
                stopAt = std::min (n, i + keptTail);
        }

        const double t = (double) i / sr;
        const double r = onsetRamp (t, 0.0003);

        // 1. Modes, shared by both channels.
        const double e = sweep.next();
        double sum = 0.0, firstModeSine = 0.0;
        double sines[6], phases[6];
        int sweeping[6], sweepingCount = 0;
        for (int a = 0; a < activeModes; ++a)
        {
            Mode& m = *active[a];
            // Version 2 sweeps every mode by the drop; version 3 sweeps low modes by the body
            // drop. Once the sweep no longer moves 1 + drop, the increment is the mode's own
            // and needs no division.
            const double bend = ! version3 ? 1.0 + 1.5 * drop * e : 1.0 + bodyDrop * m.dropWeight * e;
            if (m.advance (bend == 1.0 ? m.steadyStep : twoPi * m.frequency * bend / sr, sines[a]))
            {
                phases[sweepingCount] = m.phase;
                sweeping[sweepingCount++] = a;
            }
        }
        for (int j = 0; j < sweepingCount; j += 2)
        {
            double out[2];
            _mm_storeu_pd (out, zembrit::vec::sin (_mm_set_pd (phases[std::min (j + 1, sweepingCount - 1)], phases[j])));
            sines[sweeping[j]] = out[0];
            if (j + 1 < sweepingCount)
                sines[sweeping[j + 1]] = out[1];
        }
        for (int a = 0; a < activeModes; ++a)
        {
            Mode& m = *active[a];
            double v = sines[a];
            // Version 3 mixes filtered noise into the high modes.
            if (&m == modes)
                firstModeSine = v; // the rattle follows the first mode's waveform
            if (version3 && m.noiseShare > 0.0)
            {
                const double filtered = m.band.process (randomNoise (modeNoise));
                v = m.noiseShare * m.noiseGain * filtered + (1.0 - m.noiseShare) * v;
            }
            sum += m.level * m.fall.next() * v;
        }
        double modeSum = sum / modeNorm * r;

        // 2. The left burst envelope.
        double c = 0.0;
        const double b = burstsL.next (i, t, c);

        // 3. Mode gate.
        if (modeGate > 0.0)
            modeSum *= std::min (b, 1.0) * modeGate + 1.0 - modeGate;

        // 4. Metal.
        double metalPart = 0.0;
        if (metal > 0.0)
        {
            // A sum of six +-1 is exact in any order: only the count of high halves matters.
            int low = 0;
            if (metalPairs)
            {
                for (int k = 0; k < 6; k += 2)
                {
                    const __m128d x = _mm_add_pd (_mm_loadu_pd (metalPhases + k), _mm_loadu_pd (metalSteps + k));
                    const __m128d phase = _mm_sub_pd (x, floorSmall (x));
                    _mm_storeu_pd (metalPhases + k, phase);
                    low += countBits (_mm_movemask_pd (_mm_cmplt_pd (phase, half)));
                }
            }
            else
            {
                for (int k = 0; k < 6; ++k)
                {
                    metalPhases[k] += metalSteps[k];
                    metalPhases[k] -= std::floor (metalPhases[k]);
                    low += metalPhases[k] < 0.5 ? 1 : 0;
                }
            }
            const double squares = (double) (2 * low - 6);
            metalPart = squares * metal / 6.0 * metalFall.next() * r;
        }

        // 5. Rattle: the first mode's waveform shakes the noise body.
        const double rattleDecay = rattleFall.next();
        body.rattle = (rattle > 0.0 && firstModeLevel > 0.0)
                        ? 1.0 + (2.0 * std::abs (firstModeSine) - 1.0) * rattle * rattleDecay
                        : 1.0;

        // 6. Tail inputs, from the left channel's last burst.
        const bool pastLast = burstsL.pastLast (i);
        const double sinceLast = t - burstsL.lastTime();
        body.tailEnvelope = 0.0;
        body.swell = 1.0;
        if (body.tailOn)
        {
            if (pastLast)
            {
                body.tailEnvelope = tailFall.next() * onsetRamp (sinceLast, 0.0002);
                if (tailSwell > 0.0)
                    body.swell = std::min (sinceLast / (0.001 * tailSwell), 1.0);
            }
        }
        else
        {
            c = 0.0;
        }
        body.attackDecay = attackFall.next();
        body.ramp = r;

        // 7. Left, and 8. right beside it.
        const double nL = randomNoise (leftNoise);
        double l, rr = 0.0;
        if (stereo)
        {
            const double nR = randomNoise (rightNoise) * side + nL * mid;
            double cR = 0.0;
            const double bR = burstsR.next (i, t, cR);
            if (! body.tailOn)
                cR = 0.0;
            double both[2];
            _mm_storeu_pd (both, modalBodyPair (bankPair, body, _mm_set_pd (nR, nL), _mm_set_pd (bR, b), _mm_set_pd (cR, c)));
            l = both[0] + metalPart + modeSum;
            rr = both[1] + metalPart + modeSum;
        }
        else
        {
            l = modalBodySample (bankL, body, nL, b, c) + metalPart + modeSum;
        }

        // 9. Room.
        if (room > 0.0)
            roomLines.process (stereo ? (l + rr) / 2.0 : l, l, rr);

        // 10. Drive and the two low-passes.
        if (stereo)
        {
            const __m128d driven = _mm_set_pd (fastTanh (rr * D) * norm, fastTanh (l * D) * norm);
            double both[2];
            _mm_storeu_pd (both, outPair[1].process (outPair[0].process (driven)));
            left[i] = both[0];
            right[i] = both[1];
            runningPeak = std::max (runningPeak, std::abs (left[i]));
            runningPeak = std::max (runningPeak, std::abs (right[i]));
        }
        else
        {
            left[i] = outL[1].process (outL[0].process (fastTanh (l * D) * norm));
            runningPeak = std::max (runningPeak, std::abs (left[i]));
        }
    }

    return true;
}

juce::AudioBuffer<float> closeModalDrum (const SoundRecipe& recipe, std::vector<double>& left,
                                         std::vector<double>& right, double sr)
{
    addFloorLayer (left, right, FloorValues::fromRecipe (recipe), sr, recipeValue (recipe, "seed"));
    const double grit = recipeValue (recipe, "grit");
    applyGrit (left, grit);
    applyGrit (right, grit);
    return finishRender (left, right, sr);
}

juce::AudioBuffer<float> renderModalDrum (const SoundRecipe& recipe, double sr)
{
    std::vector<double> left, right;
    if (! renderModalDrumDry (recipe, sr, left, right))
        return {};
    return closeModalDrum (recipe, left, right, sr);
}
