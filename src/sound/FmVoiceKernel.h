#pragma once

// The lane kernel of the FM voice: the operators and the oversampling filters of one or more
// lanes at a time. Internal to the FM voice: included by its translation units only (one of
// them compiles it for wider registers), so everything here has internal linkage.
//
// Include after every other header of the including file.

#include "sound/FmVoiceLanes.h"
#include "sound/VectorMath.h"

#include <emmintrin.h>

namespace
{
using zembrit::fmlanes::FmFrames;
using zembrit::fmlanes::LaneData;

constexpr double fmTwoPi = 2.0 * juce::MathConstants<double>::pi;

//==============================================================================
// Lanes. A lane is one channel of one voice through the operators and the oversampling
// filters. Lanes run alone (a double), two at a time in an SSE2 register (a Pair) or, where
// the processor has AVX2, four at a time, and a kernel interleaves one or two such groups.
// Every operation on a group is the IEEE operation of each lane, so a lane gives the same
// bits whichever way it runs.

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
    return ph > fmTwoPi ? ph - fmTwoPi : ph;
}

inline Pair wrapPhase (Pair ph) noexcept
{
    const __m128d over = _mm_cmpgt_pd (ph.v, _mm_set1_pd (fmTwoPi));
    return { _mm_sub_pd (ph.v, _mm_and_pd (over, _mm_set1_pd (fmTwoPi))) };
}

/** fmSine from the table of pairs: the value at the step below and the difference to the
    next, as fmSine forms them. */
inline double tableSine (const double* table, double phase) noexcept
{
    double fraction;
    const double* pair = table + 2 * fmSineStep (phase * fmSineIndexScale, fraction);
    return pair[0] + pair[1] * fraction;
}

/** fmSine of both lanes. */
inline Pair tableSine (const double* table, Pair phase) noexcept
{
    const __m128d y = _mm_mul_pd (phase.v, _mm_set1_pd (fmSineIndexScale));
    const __m128i i = _mm_cvttpd_epi32 (y);
    const __m128d truncated = _mm_cvtepi32_pd (i);
    const __m128d above = _mm_cmpgt_pd (truncated, y);
    const __m128d below = _mm_sub_pd (truncated, _mm_and_pd (above, _mm_set1_pd (1.0)));
    // The 64-bit masks (all ones = -1) moved to the two low 32-bit lanes and added.
    const __m128i down = _mm_shuffle_epi32 (_mm_castpd_si128 (above), _MM_SHUFFLE (3, 3, 2, 0));
    const __m128i j = _mm_and_si128 (_mm_add_epi32 (i, down), _mm_set1_epi32 (4095));
    const auto j0 = (std::size_t) (std::uint32_t) _mm_cvtsi128_si32 (j);
    const auto j1 = (std::size_t) (std::uint32_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (j, 1));
    const __m128d p0 = _mm_load_pd (table + 2 * j0), p1 = _mm_load_pd (table + 2 * j1);
    const __m128d a = _mm_unpacklo_pd (p0, p1);
    const __m128d d = _mm_unpackhi_pd (p0, p1);
    return { _mm_add_pd (a, _mm_mul_pd (d, _mm_sub_pd (y, below))) };
}

/** The drive's tanh, as zembrit::vec::tanh gives it. */
inline double tanhOf (double x) noexcept
{
    return _mm_cvtsd_f64 (zembrit::vec::tanh (_mm_set1_pd (x)));
}

inline Pair tanhOf (Pair x) noexcept
{
    return { zembrit::vec::tanh (x.v) };
}

inline Pair minOf (Pair a, Pair b) noexcept { return { _mm_min_pd (a.v, b.v) }; }
inline Pair maxOf (Pair a, Pair b) noexcept { return { _mm_max_pd (a.v, b.v) }; }
inline Pair negatedOf (Pair x) noexcept { return { _mm_xor_pd (x.v, _mm_set1_pd (-0.0)) }; }
inline Pair expOf (Pair x) noexcept { return { zembrit::vec::exp (x.v) }; }
inline Pair exp2Of (Pair x) noexcept { return { zembrit::vec::exp2 (x.v) }; }
inline Pair logOf (Pair x) noexcept { return { zembrit::vec::log (x.v) }; }

/** y where the time is past 0, 1 before. */
inline Pair afterStart (Pair time, Pair y) noexcept
{
    const __m128d started = _mm_cmpgt_pd (time.v, _mm_setzero_pd());
    return { _mm_or_pd (_mm_and_pd (started, y.v), _mm_andnot_pd (started, _mm_set1_pd (1.0))) };
}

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

    static Pair splat (double x) noexcept { return { _mm_set1_pd (x) }; }
    static Pair at (const double* p) noexcept { return { _mm_load_pd (p) }; }
    static void put (double* p, Pair x) noexcept { _mm_store_pd (p, x.v); }

    template <class Get>
    static Pair load (const LaneData* g, Get&& get) noexcept { return { _mm_set_pd (get (g[1]), get (g[0])) }; }

    template <class Ref>
    static void store (const LaneData* g, Pair x, Ref&& ref) noexcept
    {
        _mm_storel_pd (&ref (g[0]), x.v);
        _mm_storeh_pd (&ref (g[1]), x.v);
    }
};

/** The operators of K groups of lanes for n frames into U, four samples a frame: the phases
    and operator 4's last outputs move on. usage says which of operators 2, 3 and 4 are
    computed (bits 0, 1 and 2) when it is known when compiling, or is -1 for the flags given:
    a kernel that knows them leaves the tests and the unused registers out of its loop. */
template <int algo, bool withFeedback, class V, int K, int usage>
void runOperators (const LaneData* lanes, int n, const double* table, V (*U)[4 * (std::size_t) FmFrames::size],
                   bool uses2, bool uses3, bool uses4) noexcept
{
    using Ops = LaneOps<V>;
    constexpr int W = Ops::width;
    constexpr auto lanesK = (std::size_t) K;
    const bool use2 = usage < 0 ? uses2 : (usage & 1) != 0;
    const bool use3 = usage < 0 ? uses3 : (usage & 2) != 0;
    const bool use4 = usage < 0 ? uses4 : (usage & 4) != 0;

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
}

/** Operators, oversampling filters, click, drive and output filters of K groups of lanes
    (K x width lanes) for n frames: the phases, feedback and filter states move on, and each
    lane's output samples land in its frames. All lanes share the algorithm and whether
    operator 4 feeds back. */
template <int algo, bool withFeedback, class V, int K>
void runLaneGroups (const LaneData* lanes, int n, const double* table) noexcept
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

    V U[lanesK][4 * (std::size_t) FmFrames::size];
    // Kernels of their own for the recipe's defaults (one modulator) and for every operator.
    const int usage = (use2 ? 1 : 0) | (use3 ? 2 : 0) | (use4 ? 4 : 0);
    if (usage == 1)
        runOperators<algo, withFeedback, V, K, 1> (lanes, n, table, U, use2, use3, use4);
    else if (usage == 7)
        runOperators<algo, withFeedback, V, K, 7> (lanes, n, table, U, use2, use3, use4);
    else
        runOperators<algo, withFeedback, V, K, -1> (lanes, n, table, U, use2, use3, use4);

    // The four oversampling low-passes of a lane share their coefficients; only every
    // fourth output is kept.
    V b0[lanesK], b1[lanesK], b2[lanesK], na1[lanesK], na2[lanesK], z1[lanesK][4], z2[lanesK][4];
    // Then the click band-pass and the four output filters (two low-passes, two high-passes),
    // each with its own coefficients: filter 0 is the click's.
    constexpr int finishing = 5;
    V fb0[lanesK][finishing], fb1[lanesK][finishing], fb2[lanesK][finishing], fa1[lanesK][finishing],
      fa2[lanesK][finishing], fz1[lanesK][finishing], fz2[lanesK][finishing], drive[lanesK], norm[lanesK];
    auto finishingFilter = [] (const LaneData& l, int i) -> Biquad&
    {
        // 8-9 the click band-passes, 10-11 left and 12-13 right low-passes, 14-15 left and
        // 16-17 right high-passes.
        const int index = i == 0 ? 8 + l.channel : i <= 2 ? 9 + i + 2 * l.channel : 11 + i + 2 * l.channel;
        return l.voice->filters[index];
    };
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
        for (int i = 0; i < finishing; ++i)
        {
            fb0[k][i] = Ops::load (g, [&] (const LaneData& l) { return finishingFilter (l, i).b0; });
            fb1[k][i] = Ops::load (g, [&] (const LaneData& l) { return finishingFilter (l, i).b1; });
            fb2[k][i] = Ops::load (g, [&] (const LaneData& l) { return finishingFilter (l, i).b2; });
            fa1[k][i] = Ops::load (g, [&] (const LaneData& l) { return finishingFilter (l, i).a1; });
            fa2[k][i] = Ops::load (g, [&] (const LaneData& l) { return finishingFilter (l, i).a2; });
            fz1[k][i] = Ops::load (g, [&] (const LaneData& l) { return finishingFilter (l, i).z1; });
            fz2[k][i] = Ops::load (g, [&] (const LaneData& l) { return finishingFilter (l, i).z2; });
        }
        drive[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->drive; });
        norm[k] = Ops::load (g, [] (const LaneData& l) { return l.voice->norm; });
    }

    // The stages below each run over all the frames: every filter is a recursion that waits
    // on its own last output, and the processor overlaps the recursions of neighbouring
    // stages and groups best when each loop is short.
    V driven[lanesK][(std::size_t) FmFrames::size + 1];
    for (int f = 0; f < n; ++f)
    {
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
                driven[k][f] = x;
            }
        }
    }

    auto filter = [&] (int k, int i, V x)
    {
        const V out = fb0[k][i] * x + fz1[k][i];
        fz1[k][i] = fb1[k][i] * x - fa1[k][i] * out + fz2[k][i];
        fz2[k][i] = fb2[k][i] * x - fa2[k][i] * out;
        return out;
    };

    // The click's band-passed noise and the body into the drive. A click of 0 adds a zero,
    // which leaves every output as it is: groups without a click leave it out.
    // Past the onset and the attack the body is multiplied by exactly 1 twice: left out.
    bool clicking = false, bodyAsItIs = true;
    for (int i = 0; i < K * W; ++i)
    {
        clicking = clicking || lanes[i].voice->settings.click != 0.0;
        bodyAsItIs = bodyAsItIs && lanes[i].frames->bodyAsItIs;
    }
    for (int f = 0; f < n; ++f)
        for (int k = 0; k < K; ++k)
        {
            const LaneData* g = lanes + k * W;
            V body = driven[k][f];
            if (! bodyAsItIs)
            {
                const V ramp = Ops::load (g, [f] (const LaneData& l) { return l.frames->ramp[f]; });
                const V aC = Ops::load (g, [f] (const LaneData& l) { return l.frames->carrierAttack[f]; });
                body = body * ramp * aC;
            }
            if (clicking)
            {
                const V noise = Ops::load (g, [f] (const LaneData& l) { return l.frames->clickNoise[l.channel][f]; });
                const V E = Ops::load (g, [f] (const LaneData& l) { return l.frames->click[f]; });
                driven[k][f] = (filter (k, 0, noise) * E + body) * drive[k];
            }
            else
            {
                driven[k][f] = body * drive[k];
            }
        }

    // The drive itself; a lone lane takes two frames at a time.
    for (int k = 0; k < K; ++k)
    {
        if constexpr (W == 1)
        {
            driven[k][n] = 0.0;
            for (int f = 0; f < n; f += 2)
                _mm_storeu_pd (driven[k] + f, _mm_mul_pd (zembrit::vec::tanh (_mm_loadu_pd (driven[k] + f)), _mm_set1_pd (norm[k])));
        }
        else
        {
            for (int f = 0; f < n; ++f)
                driven[k][f] = tanhOf (driven[k][f]) * norm[k];
        }
    }

    // The output low-passes and high-passes.
    for (int f = 0; f < n; ++f)
        for (int k = 0; k < K; ++k)
        {
            V out = driven[k][f];
            for (int i = 1; i < finishing; ++i)
                out = filter (k, i, out);
            Ops::store (lanes + k * W, out, [f] (const LaneData& l) -> double& { return l.frames->output[l.channel][f]; });
        }

    for (int k = 0; k < K; ++k)
    {
        const LaneData* g = lanes + k * W;
        for (int i = 0; i < 4; ++i)
        {
            Ops::store (g, z1[k][i], [i] (const LaneData& l) -> double& { return l.voice->filters[4 * l.channel + i].z1; });
            Ops::store (g, z2[k][i], [i] (const LaneData& l) -> double& { return l.voice->filters[4 * l.channel + i].z2; });
        }
        for (int i = 0; i < finishing; ++i)
        {
            Ops::store (g, fz1[k][i], [&] (const LaneData& l) -> double& { return finishingFilter (l, i).z1; });
            Ops::store (g, fz2[k][i], [&] (const LaneData& l) -> double& { return finishingFilter (l, i).z2; });
        }
    }
}

//==============================================================================
inline bool secondCarrierHeard (const FmVoice& v) noexcept
{
    return v.settings.algo == 1 && v.operatorUsed[2];
}

/** Zeros, once for a render, in the frame values that a voice's settings leave unused for
    the whole note (so that its envelopes never write them) but that the kernels read because
    other voices run with it: the operators in `computed` (those of any voice of the render)
    and the click where `clicking`. Unused, they are indexes of 0, the second carrier's decay
    where it is not heard, the click and its noise without a click, and the phase steps of
    operators that are not computed: exact zeros, which add nothing. */
inline void clearUnusedFrames (const FmVoice& v, FmFrames& fr, const bool (&computed)[4], bool clicking) noexcept
{
    constexpr int size = FmFrames::size;
    double* indexes[4] = { nullptr, fr.H, fr.J, fr.G };
    for (int m = 1; m < 4; ++m)
        if (computed[m] && v.settings.index[m] == 0.0)
            std::fill (indexes[m], indexes[m] + size, 0.0);
    if (computed[2] && ! secondCarrierHeard (v))
        std::fill (fr.A2, fr.A2 + size, 0.0);
    if (clicking && v.settings.click == 0.0)
    {
        std::fill (fr.click, fr.click + size, 0.0);
        for (int c = 0; c < (v.stereo ? 2 : 1); ++c)
            std::fill (fr.clickNoise[c], fr.clickNoise[c] + size, 0.0);
    }
    for (int c = 0; c < (v.stereo ? 2 : 1); ++c)
        for (int m = 1; m < 4; ++m)
            if (computed[m] && ! v.operatorUsed[m])
                std::fill (fr.steps[c][m], fr.steps[c][m] + size, 0.0);
}

//==============================================================================
/** The envelopes and phase steps of one voice's next n frames, a register's width of frames
    at a time, from the frame times, attack curves and pitch factors already in its frames
    (repeated past n up to a whole number of registers). Each stage is a short loop over the
    frames: the processor then overlaps the long polynomial chains of neighbouring frames. */
template <class V>
void fillEnvelopesOfFrames (const FmVoice& v, const zembrit::fmlanes::FrameTimes& ft, FmFrames& fr, int n) noexcept
{
    using Ops = LaneOps<V>;
    constexpr int W = Ops::width;
    constexpr auto size = (std::size_t) FmFrames::size;
    const auto& s = v.settings;
    const int padded = (n + W - 1) / W * W;
    auto each = [padded] (auto&& body)
    {
        for (int f = 0; f < padded; f += W)
            body (f);
    };
    auto at = [] (const double* p) { return Ops::at (p); };
    auto splat = [] (double x) { return Ops::splat (x); };
    const double* times = ft.times;
    const double* decayTimes = ft.decayTimes;
    alignas (32) double a[size], b[size], fc[size], fm[size];

    // Pitch: the drop's power of 2 on the base pitch.
    each ([&] (int f) { Ops::put (fc + f, splat (s.pitch) * at (ft.pitchFactors + f)); });
    std::copy (fc, fc + padded, fm); // a drop of 0 multiplies by 2^0, exactly 1
    if (s.drop != 0.0)
    {
        const V perSweep = splat (-1.0 / v.sweepTime);
        each ([&] (int f) { Ops::put (a + f, expOf (at (times + f) * perSweep)); });
        const bool sameDrop = s.modDrop * s.drop == s.drop; // then both drops are the same power
        each ([&] (int f)
        {
            const V base = at (fc + f), sweep = at (a + f);
            Ops::put (fc + f, base * exp2Of (splat (s.drop) * sweep));
            Ops::put (fm + f, sameDrop ? at (fc + f) : base * exp2Of (splat (s.modDrop * s.drop) * sweep));
        });
    }

    // Modulation indexes; an index of 0 stays 0 whatever its envelope.
    double* indexes[4] = { nullptr, fr.H, fr.J, fr.G };
    for (int m = 1; m < 4; ++m)
    {
        double* I = indexes[m];
        if (s.index[m] == 0.0)
            continue; // zeros from clearUnusedFrames
        const double scale = s.index[m], keep = 1.0 - s.indexSus, sustain = s.indexSus;
        const V perTime = splat (-1.0 / v.indexTimes[m]);
        each ([&] (int f) { Ops::put (I + f, expOf (at (decayTimes + f) * perTime)); });
        each ([&] (int f) { Ops::put (I + f, (at (I + f) * splat (keep) + splat (sustain)) * splat (scale) * at (ft.indexAttack + f)); });
    }

    // Amplitude decays: exp (-(T / T')^p) as ShapedDecay computes it, 1 before they start.
    auto shaped = [&] (const ShapedDecay& d, double* out)
    {
        const V perTime = splat (1.0 / d.timeConstant);
        each ([&] (int f) { Ops::put (b + f, logOf (maxOf (at (decayTimes + f) * perTime, splat (1.0e-300)))); });
        each ([&] (int f) { Ops::put (b + f, expOf (splat (d.power) * at (b + f))); });
        each ([&] (int f) { Ops::put (out + f, afterStart (at (decayTimes + f), expOf (negatedOf (at (b + f))))); });
    };
    shaped (v.amplitudeDecay, fr.A);
    if (secondCarrierHeard (v))
        shaped (v.carrier2Decay, fr.A2);

    // The click's envelope.
    const V perClick = splat (-1.0 / v.clickTime);
    if (s.click != 0.0)
        each ([&] (int f) { Ops::put (fr.click + f, expOf (at (times + f) * perClick) * splat (2.0) * splat (s.click) * at (fr.carrierAttack + f)); });

    // Phase steps are fixed for the frame: frequencies change once per output sample.
    // Written per channel, not as a loop of one or two passes: GCC 12 at -O3 vectorises such
    // a loop as if it always ran twice and then skips the whole render of a mono voice.
    auto channelSteps = [&] (int c)
    {
        for (int m = 0; m < 4; ++m)
        {
            if (! v.operatorUsed[m])
                continue; // zeros from clearUnusedFrames: the phase stands still
            const double* hz = m == 0 ? fc : fm;
            const double ratio = m == 0 ? 1.0 : s.ratio[m];
            const double detune = v.detune[c][m], limit = v.frequencyLimit, radiansPerHz = fmTwoPi / v.oversampledRate;
            double* out = fr.steps[c][m];
            each ([&] (int f)
            {
                V x = at (hz + f);
                if (m > 0)
                    x = x * splat (ratio);
                Ops::put (out + f, minOf (x * splat (detune), splat (limit)) * splat (radiansPerHz));
            });
        }
    };
    channelSteps (0);
    if (v.stereo)
        channelSteps (1);
}

/** Lanes of one kind that fill fewer than K groups of V: the last lane is repeated to fill
    them. A repeated lane computes the same values from the same state and stores them twice,
    so it costs nothing but a register's unused width, and the groups together overlap their
    long filter chains where a lone lane would wait on its own. The copies stay within one
    call: a lane run again in a later call would move on twice. */
template <int algo, bool withFeedback, class V, int K>
void runFilledGroups (const LaneData* lanes, int count, int n, const double* table) noexcept
{
    constexpr int total = K * LaneOps<V>::width;
    LaneData filled[(std::size_t) total];
    for (int i = 0; i < total; ++i)
        filled[i] = lanes[std::min (i, count - 1)];
    runLaneGroups<algo, withFeedback, V, K> (filled, n, table);
}

/** Every lane of one kind: in pairs of groups of Wide's width while they last, then the
    rest. A group of four costs about what two lone lanes or a pair cost (a lone lane waits on
    its own filter chains; a group is held up by its work), and two groups together little
    less than two apart: so a rest of seven fills two groups, one of five or six takes a group
    and a pair or a lone lane, and one of three fills a group. */
template <int algo, bool withFeedback, class Wide>
void runAllLanes (const LaneData* lanes, int count, int n, const double* table) noexcept
{
    constexpr int W = LaneOps<Wide>::width;
    int i = 0;
    for (; count - i >= 2 * W; i += 2 * W)
        runLaneGroups<algo, withFeedback, Wide, 2> (lanes + i, n, table);
    if constexpr (W == 4)
    {
        if (count - i == 7)
        {
            runFilledGroups<algo, withFeedback, Wide, 2> (lanes + i, 7, n, table);
            return;
        }
        if (count - i >= 4)
        {
            runLaneGroups<algo, withFeedback, Wide, 1> (lanes + i, n, table);
            i += 4;
        }
        if (count - i == 3)
        {
            runFilledGroups<algo, withFeedback, Wide, 1> (lanes + i, 3, n, table);
            return;
        }
    }
    else
    {
        if (count - i == 3)
        {
            runFilledGroups<algo, withFeedback, Wide, 2> (lanes + i, 3, n, table);
            return;
        }
    }
    if (count - i == 2)
        runLaneGroups<algo, withFeedback, Pair, 1> (lanes + i, n, table);
    else if (count - i == 1)
        runLaneGroups<algo, withFeedback, double, 1> (lanes + i, n, table);
}

/** The kernel of a lane kind: 2 x the algorithm, plus 1 when operator 4 feeds back. */
template <class Wide>
void runLanesOfKind (int kind, const LaneData* lanes, int count, int n, const double* table) noexcept
{
    switch (kind)
    {
        case 0:  runAllLanes<0, false, Wide> (lanes, count, n, table); break;
        case 1:  runAllLanes<0, true, Wide>  (lanes, count, n, table); break;
        case 2:  runAllLanes<1, false, Wide> (lanes, count, n, table); break;
        case 3:  runAllLanes<1, true, Wide>  (lanes, count, n, table); break;
        case 4:  runAllLanes<2, false, Wide> (lanes, count, n, table); break;
        case 5:  runAllLanes<2, true, Wide>  (lanes, count, n, table); break;
        case 6:  runAllLanes<3, false, Wide> (lanes, count, n, table); break;
        default: runAllLanes<3, true, Wide>  (lanes, count, n, table); break;
    }
}
} // namespace
