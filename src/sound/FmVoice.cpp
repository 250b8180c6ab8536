#include "sound/FmVoice.h"

#include "sound/DrumEngines.h"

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
    const __m128d a = _mm_set_pd ((double) table[j1], (double) table[j0]);
    const __m128d b = _mm_set_pd ((double) table[j1 + 1], (double) table[j0 + 1]);
    return { _mm_add_pd (a, _mm_mul_pd (_mm_sub_pd (b, a), _mm_sub_pd (y, below))) };
}

/** Per-frame values of one voice for one chunk of frames, made before the lanes run. */
struct FmFrames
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
            h[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->H[f]; });
            j[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->J[f]; });
            gain4[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->G[f]; });
            a[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->A[f]; });
            a2[k] = Ops::load (g, [f] (const LaneData& l) { return l.frames->A2[f]; });
            for (int m = 0; m < 4; ++m)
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

                for (int m = 0; m < 4; ++m)
                    ph[k][m] = wrapPhase (ph[k][m] + step[k][m]);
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

/** The phase steps of one channel's four operators for frame f. */
inline void setSteps (FmFrames& fr, const FmVoice& v, int c, int f, double fc, double fm) noexcept
{
    const auto& s = v.settings;
    fr.steps[c][0][f] = std::min (fc * v.detune[c][0], v.frequencyLimit) * twoPi / v.oversampledRate;
    fr.steps[c][1][f] = std::min (fm * s.ratio[1] * v.detune[c][1], v.frequencyLimit) * twoPi / v.oversampledRate;
    fr.steps[c][2][f] = std::min (fm * s.ratio[2] * v.detune[c][2], v.frequencyLimit) * twoPi / v.oversampledRate;
    fr.steps[c][3][f] = std::min (fm * s.ratio[3] * v.detune[c][3], v.frequencyLimit) * twoPi / v.oversampledRate;
}

/** The envelopes and phase steps of the next n frames; the voice's time moves on. */
void prepareFrames (VoiceRun& run, int offset, int n) noexcept
{
    FmVoice& v = *run.voice;
    FmFrames& fr = run.frames;
    const auto& s = v.settings;
    const double dt = 1.0 / v.sampleRate;
    const double indexKeep = 1.0 - s.indexSus;

    for (int f = 0; f < n; ++f)
    {
        const double t = v.t;
        v.t += dt;

        // Decays start after the attack; the pitch sweep and the click do not wait.
        const double T = std::max (t - v.attack, 0.0);
        const double aC = attackCurve (t, v.attack);
        const double aI = attackCurve (t, 1.6 * v.attack);
        fr.carrierAttack[f] = aC;
        fr.ramp[f] = std::min (t / 0.0003, 1.0);

        const double pm = run.pitchModulation != nullptr ? run.pitchModulation[offset + f] : 0.0;
        const double pitchArgument = (pm + v.pitchOffset) / 12.0;
        if (! (pitchArgument == run.lastPitchArgument)) // the same argument, the same power
        {
            run.pitchFactor = std::exp2 (pitchArgument);
            run.lastPitchArgument = pitchArgument;
        }
        const double k = run.pitchFactor;

        double fc = s.pitch * k, fm = fc; // a drop of 0 multiplies by 2^0, exactly 1
        if (s.drop != 0.0)
        {
            const double sweep = std::exp (-t / v.sweepTime);
            const double carrierDrop = s.drop * sweep;
            const double modulatorDrop = s.modDrop * s.drop * sweep;
            const double c = std::exp2 (carrierDrop);
            fc = s.pitch * k * c;
            fm = s.pitch * k * (modulatorDrop == carrierDrop ? c : std::exp2 (modulatorDrop));
        }

        double I[4] {};
        for (int m = 1; m < 4; ++m)
            if (s.index[m] != 0.0) // an index of 0 stays 0 whatever its envelope
                I[m] = (std::exp (-T / v.indexTimes[m]) * indexKeep + s.indexSus) * s.index[m] * aI;
        fr.H[f] = I[1];
        fr.J[f] = I[2];
        fr.G[f] = I[3];

        fr.A[f] = v.amplitudeDecay (T);
        fr.A2[f] = s.algo == 1 && v.operatorUsed[2] ? v.carrier2Decay (T) : 0.0;
        fr.click[f] = s.click != 0.0 ? std::exp (-t / v.clickTime) * 2.0 * s.click * aC : 0.0;

        // Phase steps are fixed for the frame: frequencies change once per output sample.
        // (Written out per channel: GCC 12 at -O3 vectorises a one-or-two-pass channel loop
        // here as if it always ran twice, and the mono voice then renders nothing.)
        setSteps (fr, v, 0, f, fc, fm);
        if (v.stereo)
            setSteps (fr, v, 1, f, fc, fm);
    }
}

/** Click, drive and the output filters of the next n frames, from the lanes' bodies. */
void finishFrames (VoiceRun& run, int offset, int n) noexcept
{
    FmVoice& v = *run.voice;
    const FmFrames& fr = run.frames;
    Biquad* flt = v.filters;
    const double drive = v.drive, norm = v.norm, mid = v.mid, side = v.side;
    std::uint32_t noiseL = v.noiseStates[0], noiseR = v.noiseStates[1];

    for (int f = 0; f < n; ++f)
    {
        noiseL = xorshift (noiseL);
        const double nL = (double) noiseL * 0x1.0p-31 - 1.0;
        const double E = fr.click[f], ramp = fr.ramp[f], aC = fr.carrierAttack[f];

        // Drive, then the channel's two low-passes and two high-passes.
        const double xL = fastTanh ((flt[8].process (nL) * E + fr.body[0][f] * ramp * aC) * drive) * norm;
        const double yL = flt[15].process (flt[14].process (flt[11].process (flt[10].process (xL))));
        run.left[offset + f] = yL;

        if (v.stereo)
        {
            noiseR = xorshift (noiseR);
            const double nX = (double) noiseR * 0x1.0p-31 - 1.0;
            const double nR = nX * side + nL * mid;
            const double xR = fastTanh ((flt[9].process (nR) * E + fr.body[1][f] * ramp * aC) * drive) * norm;
            const double yR = flt[17].process (flt[16].process (flt[13].process (flt[12].process (xR))));
            if (run.right != nullptr)
                run.right[offset + f] = yR;
        }
        else if (run.right != nullptr)
        {
            run.right[offset + f] = yL;
        }
    }

    v.noiseStates[0] = noiseL;
    v.noiseStates[1] = noiseR;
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
