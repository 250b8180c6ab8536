#pragma once

// The lane kernel of the FM voice: the operators and the oversampling filters of one or more
// lanes at a time. Internal to the FM voice: included by its translation units only (one of
// them compiles it for wider registers), so everything here has internal linkage.
//
// Include after every other header of the including file.

#include "sound/FmVoiceLanes.h"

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
void runLaneGroups (const LaneData* lanes, int n, const float* table) noexcept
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

/** Every lane of one kind: in groups of Wide's width while they last, then pairs of
    pairs, a pair, a single lane. */
template <int algo, bool withFeedback, class Wide>
void runAllLanes (const LaneData* lanes, int count, int n, const float* table) noexcept
{
    int i = 0;
    if constexpr (LaneOps<Wide>::width == 4)
    {
        for (; count - i >= 8; i += 8)
            runLaneGroups<algo, withFeedback, Wide, 2> (lanes + i, n, table);
        for (; count - i >= 4; i += 4)
            runLaneGroups<algo, withFeedback, Wide, 1> (lanes + i, n, table);
    }
    for (; count - i >= 4; i += 4)
        runLaneGroups<algo, withFeedback, Pair, 2> (lanes + i, n, table);
    if (count - i >= 2)
    {
        runLaneGroups<algo, withFeedback, Pair, 1> (lanes + i, n, table);
        i += 2;
    }
    if (count - i == 1)
        runLaneGroups<algo, withFeedback, double, 1> (lanes + i, n, table);
}

/** The kernel of a lane kind: 2 x the algorithm, plus 1 when operator 4 feeds back. */
template <class Wide>
void runLanesOfKind (int kind, const LaneData* lanes, int count, int n, const float* table) noexcept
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
