#include "sound/FmVoice.h"

#include "sound/DrumEngines.h"
#include "sound/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

struct SineTable
{
    float values[4097];

    SineTable() noexcept
    {
        for (int k = 0; k <= 4096; ++k)
            values[k] = (float) std::sin (twoPi * (double) k / 4096.0);
    }
};

/** One 32-bit xorshift step (13, 17, 5); a state with its lowest bit set is never 0. */
inline std::uint32_t xorshift (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/** Halves away from zero, for the algorithm row. */
int roundedAlgorithm (float value)
{
    const double r = std::round ((double) value);
    return (int) juce::jlimit (0.0, 3.0, std::isfinite (r) ? r : 0.0);
}
} // namespace

const float* fmSineTable() noexcept
{
    // Built by whichever thread asks first, the others waiting for it; read-only afterwards.
    static const SineTable table;
    return table.values;
}

//==============================================================================
FmSettings fmSettingsFromRecipe (const SoundRecipe& recipe)
{
    FmSettings s;
    if (recipe.kind != SoundKind::fm || ! recipe.isValid())
        return s;

    auto v = [&recipe] (const char* name) { return (double) recipeValue (recipe, name); };

    s.enabled = true;
    s.pitch = v ("pitch");
    s.drop = v ("drop") / 12.0;
    s.sweep = v ("sweep") * 0.001;
    s.modDrop = v ("modDrop");
    s.algo = roundedAlgorithm (recipeValue (recipe, "algo"));

    static const char* const ratioRows[] = { "op2Ratio", "op3Ratio", "op4Ratio" };
    static const char* const indexRows[] = { "op2Index", "op3Index", "op4Index" };
    static const char* const decayRows[] = { "op2Dec", "op3Dec", "op4Dec" };
    for (int n = 1; n < 4; ++n)
    {
        s.ratio[n] = v (ratioRows[n - 1]);
        s.index[n] = v (indexRows[n - 1]);
        s.decayTime[n] = v (decayRows[n - 1]) * 0.001;
    }

    s.indexSus = v ("indexSus");
    s.feedback = v ("feedback") * 2.5;
    s.c2Lvl = v ("c2Lvl");
    s.decay = v ("decay") * 0.001;
    s.shape = v ("shape");
    s.click = v ("click");
    s.clickHz = v ("clickHz");
    s.clickDecay = v ("clickDecay") * 0.001;
    s.drive = v ("drive");
    s.lp = v ("lp");
    s.coreWidth = v ("coreWidth");
    s.seed = recipeValue (recipe, "seed");
    return s;
}

//==============================================================================
FmVoice::FmVoice() noexcept
{
    fmSineTable(); // the table exists before any voice can reach the audio thread
}

void FmVoice::start (const FmSettings& newSettings, double newSampleRate, double pitchOffsetSemitones,
                     double attackSeconds, double decayScale, double velocity, double timbre) noexcept
{
    settings = newSettings;
    sampleRate = newSampleRate;
    t = 0.0;
    pitchOffset = pitchOffsetSemitones;
    attack = std::max (attackSeconds, 0.0);
    auto& s = settings;
    s.algo = juce::jlimit (0, 3, s.algo);

    // Velocity and timbre move the modulation: x1/8 at timbre -1, x8 at +1.
    const double tau = juce::jlimit (-1.0, 1.0, timbre);
    const double v = juce::jlimit (0.0, 1.0, velocity);
    const double modulationScale = (0.8 + 0.2 * v) * std::pow (2.0, tau * (2.0 * tau * tau + 1.0));
    for (int n = 1; n < 4; ++n)
        s.index[n] *= modulationScale;

    if (decayScale < 1.0)
    {
        s.decay *= decayScale;
        for (int n = 1; n < 4; ++n)
            s.decayTime[n] *= decayScale;
    }

    const double h = (s.algo == 1 && s.c2Lvl > 0.0) ? s.decayTime[2] : 0.0;
    length = std::min (1.2 * std::max (h, s.decay) + 0.05, 2.5) + attack;

    const double w = s.coreWidth;
    stereo = w > 0.0;
    mid = 1.0 - w;
    side = std::sqrt (std::max (0.0, 1.0 - mid * mid));

    oversampledRate = 4.0 * sampleRate;
    frequencyLimit = 0.45 * oversampledRate;

    Biquad oversampling, clickBand, lowPass, highPass1, highPass2;
    filterCoefficients (oversampling, oversampledRate, 0.4 * sampleRate, 0.7071, FilterMode::lowPass);
    bandPassCoefficients (clickBand, sampleRate, s.clickHz, 0.9);
    filterCoefficients (lowPass, sampleRate, std::min (s.lp, 18000.0), 0.7071, FilterMode::lowPass);
    // Together a fourth-order Butterworth high-pass at 20 Hz.
    filterCoefficients (highPass1, sampleRate, 20.0, 0.5412, FilterMode::highPass);
    filterCoefficients (highPass2, sampleRate, 20.0, 1.3066, FilterMode::highPass);
    for (int i = 0; i < 8; ++i)
        filters[i] = oversampling;
    filters[8] = filters[9] = clickBand;
    filters[10] = filters[11] = filters[12] = filters[13] = lowPass;
    filters[14] = filters[16] = highPass1;
    filters[15] = filters[17] = highPass2;

    noiseStates[0] = mixSeed (s.seed, 5150) | 1u;
    noiseStates[1] = mixSeed (s.seed, 5151) | 1u;

    drive = 4.0 * s.drive + 1.0;
    norm = 1.0 / std::tanh (drive);

    // The second carrier of algorithm 1 leans the other way in the stereo field.
    const double a = s.algo == 1 ? 1.0 : 0.0;
    carrier1Gains[0] = 1.0 + 0.25 * w * a;
    carrier1Gains[1] = 1.0 - 0.25 * w * a;
    carrier2Gains[0] = (1.0 - 0.5 * w) * a * s.c2Lvl;
    carrier2Gains[1] = (1.0 + 0.5 * w) * a * s.c2Lvl;

    for (auto& p : phases[0])
        p = 0.0;
    phases[1][0] = 0.0;
    phases[1][1] = twoPi * 0.3 * w;
    phases[1][2] = twoPi * 0.55 * w;
    phases[1][3] = twoPi * 0.8 * w;
    op4Last[0] = op4Last[1] = op4Previous[0] = op4Previous[1] = 0.0;

    // The right channel's operators are detuned against each other.
    detune[1][0] = 1.0 + 0.0025 * w;
    detune[1][1] = 1.0 - 0.006 * w;
    detune[1][2] = 1.0 + 0.008 * w;
    detune[1][3] = 1.0 - 0.01 * w;

    amplitudeDecay = ShapedDecay (s.decay, s.shape);
    carrier2Decay = ShapedDecay (std::max (s.decayTime[2], 0.001), s.shape);
    sweepTime = std::max (s.sweep, 1.0e-5);
    clickTime = std::max (s.clickDecay, 1.0e-5);
    for (int n = 1; n < 4; ++n)
        indexTimes[n] = std::max (s.decayTime[n], 1.0e-5);
    feedbackHalf = 0.5 * s.feedback;

    // An operator reaches the output only through its index (the second carrier of
    // algorithm 1 through its level), and through the operators it modulates.
    const bool h2 = s.index[1] != 0.0, j3 = s.index[2] != 0.0, g4 = s.index[3] != 0.0;
    operatorUsed[0] = true;
    operatorUsed[1] = h2;
    switch (s.algo)
    {
        case 0:  operatorUsed[2] = h2 && j3;            operatorUsed[3] = operatorUsed[2] && g4; break;
        case 1:  operatorUsed[2] = s.c2Lvl != 0.0;      operatorUsed[3] = operatorUsed[2] && g4; break;
        case 3:  operatorUsed[2] = j3;                  operatorUsed[3] = j3 && g4; break;
        default: operatorUsed[2] = j3;                  operatorUsed[3] = g4; break;
    }
}

namespace
{
//==============================================================================
// Lanes. A lane is one channel of one voice through the operators and the oversampling
// filters. Lanes run alone (a double) or two at a time in an SSE2 register (a Pair), and
// a kernel interleaves one or two such groups. Every operation on a pair is the IEEE
// operation of each lane, so a lane gives the same bits whichever way it runs.

struct Pair
{
    __m128d v;
};

inline Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
inline Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
inline Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }

/** A phase that has passed 2 pi, reduced modulo 2 pi. A phase step never exceeds 0.9 pi,
    so the phase is below 4 pi and the subtraction is exactly what fmod gives. */
inline double wrapPhase (double ph) noexcept
{
    return ph > twoPi ? ph - twoPi : ph;
}

inline Pair wrapPhase (Pair ph) noexcept
{
    const __m128d over = _mm_cmpgt_pd (ph.v, _mm_set1_pd (twoPi));
    return { _mm_sub_pd (ph.v, _mm_and_pd (over, _mm_set1_pd (twoPi))) };
}

inline double tableSine (const float* table, double phase) noexcept
{
    return fmSine (table, phase);
}

/** fmSine of both lanes. */
inline Pair tableSine (const float* table, Pair phase) noexcept
{
    const __m128d y = _mm_mul_pd (phase.v, _mm_set1_pd (fmSineIndexScale));
    const __m128i i = _mm_cvttpd_epi32 (y);
    const __m128d truncated = _mm_cvtepi32_pd (i);
    const __m128d above = _mm_cmpgt_pd (truncated, y);
    const __m128d below = _mm_sub_pd (truncated, _mm_and_pd (above, _mm_set1_pd (1.0)));
    // The 64-bit masks (all ones = -1) moved to the two low 32-bit lanes and added.
    const __m128i down = _mm_shuffle_epi32 (_mm_castpd_si128 (above), _MM_SHUFFLE (3, 3, 2, 0));
    const __m128i j = _mm_and_si128 (_mm_add_epi32 (i, down), _mm_set1_epi32 (4095));
    const auto j0 = (std::size_t) _mm_cvtsi128_si32 (j);
    const auto j1 = (std::size_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (j, 1));
    // Each lane's two neighbouring values in one 8-byte load, widened to doubles.
    const __m128d p0 = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (table + j0))));
    const __m128d p1 = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (table + j1))));
    const __m128d a = _mm_unpacklo_pd (p0, p1);
    const __m128d b = _mm_unpackhi_pd (p0, p1);
    return { _mm_add_pd (a, _mm_mul_pd (_mm_sub_pd (b, a), _mm_sub_pd (y, below))) };
}

/** Per-frame values of one voice for one chunk of frames, made before the lanes run. */
struct alignas (16) FmFrames
{
    static constexpr int size = 32;
    double carrierAttack[size], ramp[size], click[size];
    double H[size], J[size], G[size], A[size], A2[size];
    double steps[2][4][size];
    double body[2][size];
};

struct LaneData
{
    FmVoice* voice;
    int channel;
    FmFrames* frames;
};

template <class V> struct LaneOps;

template <> struct LaneOps<double>
{
    static constexpr int width = 1;

    template <class Get>
    static double load (const LaneData* g, Get&& get) noexcept { return get (g[0]); }

    template <class Ref>
    static void store (const LaneData* g, double x, Ref&& ref) noexcept { ref (g[0]) = x; }
};

template <> struct LaneOps<Pair>
{
    static constexpr int width = 2;

    template <class Get>
    static Pair load (const LaneData* g, Get&& get) noexcept { return { _mm_set_pd (get (g[1]), get (g[0])) }; }

    template <class Ref>
    static void store (const LaneData* g, Pair x, Ref&& ref) noexcept
    {
        _mm_storel_pd (&ref (g[0]), x.v);
        _mm_storeh_pd (&ref (g[1]), x.v);
    }
};

/** Operators and oversampling filters of K groups of lanes (K x width lanes) for n frames:
    the phases, feedback and filter states move on, and each lane's body samples land in
    its frames. All lanes share the algorithm and whether operator 4 feeds back. */
template <int algo, bool withFeedback, class V, int K>
void runLanes (const LaneData* lanes, int n, const float* table) noexcept
{
    using Ops = LaneOps<V>;
    constexpr int W = Ops::width;
    constexpr auto lanesK = (std::size_t) K;

    // An operator is computed when any lane can hear it; for a lane that cannot, its index
    // (or level) is 0 and it adds exactly nothing.
    bool use2 = false, use3 = false, use4 = false;
    for (int i = 0; i < K * W; ++i)
    {
        use2 = use2 || lanes[i].voice->operatorUsed[1];
        use3 = use3 || lanes[i].voice->operatorUsed[2];
        use4 = use4 || lanes[i].voice->operatorUsed[3];
    }

    V ph[lanesK][4], last[lanesK], previous[lanesK], c1[lanesK], c2[lanesK], feedback[lanesK];
    for (int k = 0; k < K; ++k)
    {
        const LaneData* g = lanes + k * W;
        for (int m = 0; m < 4; ++m)
            ph[k][m] = Ops::load (g, [m] (const LaneData& l) { return l.voice->phases[l.channel][m]; });
        last[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->op4Last[l.channel]; });
        previous[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->op4Previous[l.channel]; });
        c1[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->carrier1Gains[l.channel]; });
        c2[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->carrier2Gains[l.channel]; });
        feedback[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->feedbackHalf; });
    }

    V U[lanesK][4 * (std::size_t) FmFrames::size];

    for (int f = 0; f < n; ++f)
    {
        V h[lanesK], j[lanesK], gain4[lanesK], a[lanesK], a2[lanesK], step[lanesK][4];
        for (int k = 0; k < K; ++k)
        {
            const LaneData* g = lanes + k * W;
            a[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->A[f]; });
            if (use2)
                h[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->H[f]; });
            if (use3)
            {
                j[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->J[f]; });
                if constexpr (algo == 1)
                    a2[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->A2[f]; });
            }
            if (use4)
                gain4[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->G[f]; });
            for (int m = 0; m < 4; ++m)
                if (m == 0 || (m == 1 && use2) || (m == 2 && use3) || (m == 3 && use4))
                    step[k][m] = Ops::load (g, [f, m] (const LaneData& l) { return l.frames->steps[l.channel][m][f]; });
        }

        for (int sub = 0; sub < 4; ++sub)
        {
            for (int k = 0; k < K; ++k)
            {
                V o2 {}, o3 {}, o4 {}, u;
                if (use4)
                {
                    if constexpr (withFeedback)
                        o4 = tableSine (table, ph[k][3] + feedback[k] * (last[k] + previous[k]));
                    else
                        o4 = tableSine (table, ph[k][3]);
                    previous[k] = last[k];
                    last[k] = o4;
                }

                if constexpr (algo == 0)
                {
                    if (use3)
                        o3 = tableSine (table, use4 ? ph[k][2] + o4 * gain4[k] : ph[k][2]);
                    if (use2)
                        o2 = tableSine (table, use3 ? ph[k][1] + o3 * j[k] : ph[k][1]);
                    u = tableSine (table, use2 ? ph[k][0] + o2 * h[k] : ph[k][0]) * a[k];
                }
                else if constexpr (algo == 1)
                {
                    if (use2)
                        o2 = tableSine (table, ph[k][1]);
                    if (use3)
                        o3 = tableSine (table, use4 ? ph[k][2] + o4 * gain4[k] : ph[k][2]);
                    const V carrier = tableSine (table, use2 ? ph[k][0] + o2 * h[k] : ph[k][0]) * a[k] * c1[k];
                    u = use3 ? o3 * a2[k] * c2[k] + carrier : carrier;
                }
                else if constexpr (algo == 2)
                {
                    V x = ph[k][0];
                    if (use2)
                        x = x + tableSine (table, ph[k][1]) * h[k];
                    if (use3)
                        x = x + tableSine (table, ph[k][2]) * j[k];
                    if (use4)
                        x = x + o4 * gain4[k];
                    u = tableSine (table, x) * a[k];
                }
                else
                {
                    if (use3)
                        o3 = tableSine (table, use4 ? ph[k][2] + o4 * gain4[k] : ph[k][2]);
                    V x = ph[k][0];
                    if (use2)
                        x = x + tableSine (table, ph[k][1]) * h[k];
                    if (use3)
                        x = x + o3 * j[k];
                    u = tableSine (table, x) * a[k];
                }
                U[k][4 * f + sub] = u;

                // Only the phases of operators that are computed move on; the others are
                // never read before the next start.
                ph[k][0] = wrapPhase (ph[k][0] + step[k][0]);
                if (use2)
                    ph[k][1] = wrapPhase (ph[k][1] + step[k][1]);
                if (use3)
                    ph[k][2] = wrapPhase (ph[k][2] + step[k][2]);
                if (use4)
                    ph[k][3] = wrapPhase (ph[k][3] + step[k][3]);
            }
        }
    }

    for (int k = 0; k < K; ++k)
    {
        const LaneData* g = lanes + k * W;
        for (int m = 0; m < 4; ++m)
            Ops::store (g, ph[k][m], [m] (const LaneData& l) -> double& { return l.voice->phases[l.channel][m]; });
        Ops::store (g, last[k], [] (const LaneData& l) -> double& { return l.voice->op4Last[l.channel]; });
        Ops::store (g, previous[k], [] (const LaneData& l) -> double& { return l.voice->op4Previous[l.channel]; });
    }

    // The four oversampling low-passes of a lane share their coefficients; only every
    // fourth output is kept.
    V b0[lanesK], b1[lanesK], b2[lanesK], na1[lanesK], na2[lanesK], z1[lanesK][4], z2[lanesK][4];
    for (int k = 0; k < K; ++k)
    {
        const LaneData* g = lanes + k * W;
        b0[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->filters[4 * l.channel].b0; });
        b1[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->filters[4 * l.channel].b1; });
        b2[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->filters[4 * l.channel].b2; });
        na1[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->filters[4 * l.channel].a1; });
        na2[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->filters[4 * l.channel].a2; });
        for (int i = 0; i < 4; ++i)
        {
            z1[k][i] = Ops::load (g, [i] (const LaneData& l) { return l.voice->filters[4 * l.channel + i].z1; });
            z2[k][i] = Ops::load (g, [i] (const LaneData& l) { return l.voice->filters[4 * l.channel + i].z2; });
        }
    }

    for (int f = 0; f < n; ++f)
    {
        V y[lanesK];
        for (int sub = 0; sub < 4; ++sub)
        {
            for (int k = 0; k < K; ++k)
            {
                V x = U[k][4 * f + sub];
                for (int i = 0; i < 4; ++i)
                {
                    // The transposed direct form II of Biquad::process.
                    const V out = b0[k] * x + z1[k][i];
                    z1[k][i] = b1[k] * x - na1[k] * out + z2[k][i];
                    z2[k][i] = b2[k] * x - na2[k] * out;
                    x = out;
                }
                y[k] = x;
            }
        }
        for (int k = 0; k < K; ++k)
            Ops::store (lanes + k * W, y[k], [f] (const LaneData& l) -> double& { return l.frames->body[l.channel][f]; });
    }

    for (int k = 0; k < K; ++k)
    {
        const LaneData* g = lanes + k * W;
        for (int i = 0; i < 4; ++i)
        {
            Ops::store (g, z1[k][i], [i] (const LaneData& l) -> double& { return l.voice->filters[4 * l.channel + i].z1; });
            Ops::store (g, z2[k][i], [i] (const LaneData& l) -> double& { return l.voice->filters[4 * l.channel + i].z2; });
        }
    }
}

/** Every lane of one kind, in groups of four, then two, then one. */
template <int algo, bool withFeedback>
void runAllLanes (const LaneData* lanes, int count, int n, const float* table) noexcept
{
    int i = 0;
    for (; count - i >= 4; i += 4)
        runLanes<algo, withFeedback, Pair, 2> (lanes + i, n, table);
    if (count - i >= 2)
    {
        runLanes<algo, withFeedback, Pair, 1> (lanes + i, n, table);
        i += 2;
    }
    if (count - i == 1)
        runLanes<algo, withFeedback, double, 1> (lanes + i, n, table);
}

void runLanesOfKind (int kind, const LaneData* lanes, int count, int n, const float* table) noexcept
{
    switch (kind)
    {
        case 0:  runAllLanes<0, false> (lanes, count, n, table); break;
        case 1:  runAllLanes<0, true>  (lanes, count, n, table); break;
        case 2:  runAllLanes<1, false> (lanes, count, n, table); break;
        case 3:  runAllLanes<1, true>  (lanes, count, n, table); break;
        case 4:  runAllLanes<2, false> (lanes, count, n, table); break;
        case 5:  runAllLanes<2, true>  (lanes, count, n, table); break;
        case 6:  runAllLanes<3, false> (lanes, count, n, table); break;
        default: runAllLanes<3, true>  (lanes, count, n, table); break;
    }
}

/** Which lane kernel a voice runs: its algorithm, and whether operator 4 feeds back
    (feedback 0 adds exactly nothing to operator 4's phase, so that kernel leaves out the
    dependency on the operator's last outputs). */
int laneKind (const FmVoice& v) noexcept
{
    return 2 * juce::jlimit (0, 3, v.settings.algo) + (v.settings.feedback != 0.0 ? 1 : 0);
}

//==============================================================================
/** One voice's part of a render call. */
struct VoiceRun
{
    FmVoice* voice = nullptr;
    const double* pitchModulation = nullptr;
    double* left = nullptr;
    double* right = nullptr;
    double lastPitchArgument = std::numeric_limits<double>::quiet_NaN();
    double pitchFactor = 1.0;
    FmFrames frames;
};

/** The envelopes and phase steps of the next n frames; the voice's time moves on. The
    exponentials run two frames at a time (the arrays have room for an odd frame's partner). */
void prepareFrames (VoiceRun& run, int offset, int n) noexcept
{
    namespace vm = zembrit::vec;
    constexpr auto size = (std::size_t) FmFrames::size;
    FmVoice& v = *run.voice;
    FmFrames& fr = run.frames;
    const auto& s = v.settings;
    const double dt = 1.0 / v.sampleRate;

    alignas (16) double times[size], decayTimes[size], indexAttack[size], pitchFactors[size];
    for (int f = 0; f < n; ++f)
    {
        const double t = v.t;
        v.t += dt;
        times[f] = t;
        // Decays start after the attack; the pitch sweep and the click do not wait.
        decayTimes[f] = std::max (t - v.attack, 0.0);
        fr.carrierAttack[f] = attackCurve (t, v.attack);
        indexAttack[f] = attackCurve (t, 1.6 * v.attack);
        fr.ramp[f] = std::min (t / 0.0003, 1.0);

        const double pm = run.pitchModulation != nullptr ? run.pitchModulation[offset + f] : 0.0;
        const double pitchArgument = (pm + v.pitchOffset) / 12.0;
        if (! (pitchArgument == run.lastPitchArgument)) // the same argument, the same power
        {
            run.pitchFactor = std::exp2 (pitchArgument);
            run.lastPitchArgument = pitchArgument;
        }
        pitchFactors[f] = run.pitchFactor;
    }
    if ((n & 1) != 0)
    {
        times[n] = times[n - 1];
        decayTimes[n] = decayTimes[n - 1];
        indexAttack[n] = indexAttack[n - 1];
        pitchFactors[n] = pitchFactors[n - 1];
        fr.carrierAttack[n] = fr.carrierAttack[n - 1];
    }
    const int padded = (n + 1) & ~1;

    // Each stage below is a short loop over the frames, two at a time: the processor then
    // overlaps the long polynomial chains of neighbouring frames.
    auto each = [padded] (auto&& body)
    {
        for (int f = 0; f < padded; f += 2)
            body (f);
    };
    auto load = [] (const double* p) { return _mm_load_pd (p); };
    auto negated = [] (__m128d x) { return _mm_xor_pd (x, vm::splat (-0.0)); };
    alignas (16) double a[size], b[size], fc[size], fm[size];

    // Pitch: the drop's power of 2 on the base pitch.
    each ([&] (int f) { _mm_store_pd (fc + f, _mm_mul_pd (vm::splat (s.pitch), load (pitchFactors + f))); });
    std::copy (fc, fc + padded, fm); // a drop of 0 multiplies by 2^0, exactly 1
    if (s.drop != 0.0)
    {
        each ([&] (int f) { _mm_store_pd (a + f, vm::exp (_mm_div_pd (negated (load (times + f)), vm::splat (v.sweepTime)))); });
        const bool sameDrop = s.modDrop * s.drop == s.drop; // then both drops are the same power
        each ([&] (int f)
        {
            const __m128d base = load (fc + f), sweep = load (a + f);
            _mm_store_pd (fc + f, _mm_mul_pd (base, vm::exp2 (_mm_mul_pd (vm::splat (s.drop), sweep))));
            _mm_store_pd (fm + f, sameDrop ? load (fc + f)
                                           : _mm_mul_pd (base, vm::exp2 (_mm_mul_pd (vm::splat (s.modDrop * s.drop), sweep))));
        });
    }

    // Modulation indexes; an index of 0 stays 0 whatever its envelope.
    double* indexes[4] = { nullptr, fr.H, fr.J, fr.G };
    for (int m = 1; m < 4; ++m)
    {
        double* I = indexes[m];
        if (s.index[m] == 0.0)
        {
            std::fill (I, I + padded, 0.0);
            continue;
        }
        const double scale = s.index[m], keep = 1.0 - s.indexSus, sustain = s.indexSus, time = v.indexTimes[m];
        each ([&] (int f) { _mm_store_pd (I + f, vm::exp (_mm_div_pd (negated (load (decayTimes + f)), vm::splat (time)))); });
        each ([&] (int f)
        {
            const __m128d e = load (I + f);
            _mm_store_pd (I + f, _mm_mul_pd (_mm_mul_pd (_mm_add_pd (_mm_mul_pd (e, vm::splat (keep)), vm::splat (sustain)),
                                                         vm::splat (scale)), load (indexAttack + f)));
        });
    }

    // Amplitude decays: exp (-(T / T')^p) as ShapedDecay computes it, 1 before they start.
    auto shaped = [&] (const ShapedDecay& d, double* out)
    {
        each ([&] (int f)
        {
            const __m128d x = _mm_max_pd (_mm_div_pd (load (decayTimes + f), vm::splat (d.timeConstant)), vm::splat (1.0e-300));
            _mm_store_pd (b + f, vm::log (x));
        });
        each ([&] (int f) { _mm_store_pd (b + f, vm::exp (_mm_mul_pd (vm::splat (d.power), load (b + f)))); });
        each ([&] (int f)
        {
            const __m128d started = _mm_cmpgt_pd (load (decayTimes + f), _mm_setzero_pd());
            const __m128d y = vm::exp (negated (load (b + f)));
            _mm_store_pd (out + f, _mm_or_pd (_mm_and_pd (started, y), _mm_andnot_pd (started, vm::splat (1.0))));
        });
    };
    shaped (v.amplitudeDecay, fr.A);
    if (s.algo == 1 && v.operatorUsed[2])
        shaped (v.carrier2Decay, fr.A2);
    else
        std::fill (fr.A2, fr.A2 + padded, 0.0);

    // The click's envelope.
    if (s.click != 0.0)
        each ([&] (int f)
        {
            const __m128d e = vm::exp (_mm_div_pd (negated (load (times + f)), vm::splat (v.clickTime)));
            _mm_store_pd (fr.click + f, _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (e, vm::splat (2.0)), vm::splat (s.click)),
                                                    load (fr.carrierAttack + f)));
        });
    else
        std::fill (fr.click, fr.click + padded, 0.0);

    // Phase steps are fixed for the frame: frequencies change once per output sample.
    for (int c = 0; c < 2; ++c)
    {
        if (c == 1 && ! v.stereo)
            break;
        for (int m = 0; m < 4; ++m)
        {
            const double* hz = m == 0 ? fc : fm;
            const double ratio = m == 0 ? 1.0 : s.ratio[m];
            const double detune = v.detune[c][m], limit = v.frequencyLimit, rate = v.oversampledRate;
            double* out = fr.steps[c][m];
            each ([&] (int f)
            {
                __m128d x = load (hz + f);
                if (m > 0)
                    x = _mm_mul_pd (x, vm::splat (ratio));
                const __m128d limited = _mm_min_pd (_mm_mul_pd (x, vm::splat (detune)), vm::splat (limit));
                _mm_store_pd (out + f, _mm_div_pd (_mm_mul_pd (limited, vm::splat (twoPi)), vm::splat (rate)));
            });
        }
    }
}

/** Click, drive and the output filters of the next n frames, from the lanes' bodies. */
void finishFrames (VoiceRun& run, int offset, int n) noexcept
{
    constexpr auto size = (std::size_t) FmFrames::size;
    FmVoice& v = *run.voice;
    const FmFrames& fr = run.frames;
    const double drive = v.drive, mid = v.mid, side = v.side;
    const bool stereo = v.stereo;

    // The click band-passes and the drive's input, frame by frame.
    alignas (16) double driven[2][size];
    {
        Biquad clickL = v.filters[8], clickR = v.filters[9];
        std::uint32_t noiseL = v.noiseStates[0], noiseR = v.noiseStates[1];
        for (int f = 0; f < n; ++f)
        {
            noiseL = xorshift (noiseL);
            const double nL = (double) noiseL * 0x1.0p-31 - 1.0;
            const double E = fr.click[f], ramp = fr.ramp[f], aC = fr.carrierAttack[f];
            driven[0][f] = (clickL.process (nL) * E + fr.body[0][f] * ramp * aC) * drive;
            if (stereo)
            {
                noiseR = xorshift (noiseR);
                const double nX = (double) noiseR * 0x1.0p-31 - 1.0;
                driven[1][f] = (clickR.process (nX * side + nL * mid) * E + fr.body[1][f] * ramp * aC) * drive;
            }
        }
        v.filters[8] = clickL;
        v.filters[9] = clickR;
        v.noiseStates[0] = noiseL;
        v.noiseStates[1] = noiseR;
    }

    // The drive, two frames at a time.
    const int padded = (n + 1) & ~1;
    if ((n & 1) != 0)
        driven[0][n] = driven[1][n] = 0.0;
    for (int c = 0; c < (stereo ? 2 : 1); ++c)
        for (int f = 0; f < padded; f += 2)
            _mm_store_pd (driven[c] + f, _mm_mul_pd (zembrit::vec::tanh (_mm_load_pd (driven[c] + f)), zembrit::vec::splat (v.norm)));

    // Each channel's two low-passes and two high-passes.
    Biquad lowL1 = v.filters[10], lowL2 = v.filters[11], highL1 = v.filters[14], highL2 = v.filters[15];
    Biquad lowR1 = v.filters[12], lowR2 = v.filters[13], highR1 = v.filters[16], highR2 = v.filters[17];
    for (int f = 0; f < n; ++f)
    {
        const double yL = highL2.process (highL1.process (lowL2.process (lowL1.process (driven[0][f]))));
        run.left[offset + f] = yL;
        if (stereo)
        {
            const double yR = highR2.process (highR1.process (lowR2.process (lowR1.process (driven[1][f]))));
            if (run.right != nullptr)
                run.right[offset + f] = yR;
        }
        else if (run.right != nullptr)
        {
            run.right[offset + f] = yL;
        }
    }
    v.filters[10] = lowL1; v.filters[11] = lowL2; v.filters[14] = highL1; v.filters[15] = highL2;
    v.filters[12] = lowR1; v.filters[13] = lowR2; v.filters[16] = highR1; v.filters[17] = highR2;
}

/** Up to four voices of one lane kind, chunk by chunk. */
void renderBatch (VoiceRun* runs, int count, int kind, int numSamples) noexcept
{
    const float* table = fmSineTable();
    LaneData lanes[8];
    int laneCount = 0;
    for (int i = 0; i < count; ++i)
    {
        lanes[laneCount++] = { runs[i].voice, 0, &runs[i].frames };
        if (runs[i].voice->stereo)
            lanes[laneCount++] = { runs[i].voice, 1, &runs[i].frames };
    }

    for (int done = 0; done < numSamples; done += FmFrames::size)
    {
        const int n = std::min (FmFrames::size, numSamples - done);
        for (int i = 0; i < count; ++i)
            prepareFrames (runs[i], done, n);
        runLanesOfKind (kind, lanes, laneCount, n, table);
        for (int i = 0; i < count; ++i)
            finishFrames (runs[i], done, n);
    }
}
} // namespace

FmVoice::Frame FmVoice::renderSample (double pitchModulation) noexcept
{
    Frame f;
    renderBlock (&pitchModulation, &f.left, &f.right, 1);
    return f;
}

void FmVoice::renderBlock (const double* pitchModulation, double* left, double* right, int numSamples) noexcept
{
    FmVoice* self = this;
    renderVoices (&self, 1, &pitchModulation, &left, &right, numSamples);
}

void FmVoice::renderVoices (FmVoice* const* voices, int count, const double* const* pitchModulation,
                            double* const* left, double* const* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Voices of the same kernel go together, four at a time: enough independent chains
    // to keep the processor busy, little enough scratch memory for any audio thread.
    constexpr int batchSize = 4;
    VoiceRun runs[batchSize];

    for (int kind = 0; kind < 8; ++kind)
    {
        int inBatch = 0;
        for (int i = 0; i < count; ++i)
        {
            if (voices[i] == nullptr || left[i] == nullptr || laneKind (*voices[i]) != kind)
                continue;

            auto& run = runs[inBatch++];
            run.voice = voices[i];
            run.pitchModulation = pitchModulation != nullptr ? pitchModulation[i] : nullptr;
            run.left = left[i];
            run.right = right != nullptr ? right[i] : nullptr;
            run.lastPitchArgument = std::numeric_limits<double>::quiet_NaN();

            if (inBatch == batchSize)
            {
                renderBatch (runs, inBatch, kind, numSamples);
                inBatch = 0;
            }
        }
        if (inBatch > 0)
            renderBatch (runs, inBatch, kind, numSamples);
    }
}

//==============================================================================
void renderFmRecipe (const SoundRecipe& recipe, double sampleRate, std::vector<double>& left, std::vector<double>& right)
{
    left.clear();
    right.clear();
    if (! (sampleRate > 0.0))
        return;

    const auto settings = fmSettingsFromRecipe (recipe);
    if (! settings.enabled)
        return; // not an FM recipe

    FmVoice voice;
    voice.start (settings, sampleRate, 0.0, 0.0, 1.0, 1.0, 0.0);

    const auto n = (size_t) std::trunc (sampleRate * voice.length);
    left.assign (n, 0.0);
    if (voice.stereo)
        right.assign (n, 0.0);

    voice.renderBlock (nullptr, left.data(), voice.stereo ? right.data() : nullptr, (int) n);
}
