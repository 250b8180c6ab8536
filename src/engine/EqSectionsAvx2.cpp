// The stereo equaliser's sections two to an AVX register. Chosen at run time on processors that
// have AVX2. Nothing shared with other files is called inside the wide code (no library
// templates either), so no inline function of another file can be emitted here with
// instructions older processors lack.
#include "engine/EqSections.h"

#include <immintrin.h>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

// Compiled for AVX2 with the rest of this file.
#include "engine/SkewedStepsWide.h"

namespace
{
using zembrit::eqsections::Coefficients;
using zembrit::eqsections::Plan;

/** Two sections' coefficients: the first section's in the low half, the second's in the high. */
struct PairCoefficients
{
    __m256d a1, a2, a3, m0, m1, m2;
};

inline __attribute__ ((always_inline)) __m256d join (__m128d low, __m128d high) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (low), high, 1);
}

void setPair (PairCoefficients& p, const Coefficients& low, const Coefficients& high) noexcept
{
    p.a1 = join (low.a1, high.a1); p.a2 = join (low.a2, high.a2); p.a3 = join (low.a3, high.a3);
    p.m0 = join (low.m0, high.m0); p.m1 = join (low.m1, high.m1); p.m2 = join (low.m2, high.m2);
}

/** The section tick of both channels of two sections: the same operations in the same order. */
inline __attribute__ ((always_inline)) __m256d tickPairs (const PairCoefficients& c, __m256d& ic1, __m256d& ic2, __m256d x) noexcept
{
    const auto t = _mm256_sub_pd (x, ic2);
    const auto band = _mm256_add_pd (_mm256_mul_pd (c.a1, ic1), _mm256_mul_pd (c.a2, t));
    const auto low = _mm256_add_pd (_mm256_add_pd (ic2, _mm256_mul_pd (c.a2, ic1)), _mm256_mul_pd (c.a3, t));
    const auto two = _mm256_set1_pd (2.0);
    ic1 = _mm256_sub_pd (_mm256_mul_pd (two, band), ic1);
    ic2 = _mm256_sub_pd (_mm256_mul_pd (two, low), ic2);
    return _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (c.m0, x), _mm256_mul_pd (c.m1, band)), _mm256_mul_pd (c.m2, low));
}

/** One pair of sections on its input. A section that is off passes its input and keeps its
    states; in the first and last steps of a run a half whose sample lies outside the run
    keeps its states too. */
template <bool lowOn, bool highOn, bool checked>
inline __attribute__ ((always_inline)) __m256d runPair (const PairCoefficients& c, __m256d& ic1, __m256d& ic2, __m256d x,
                        bool lowValid, bool highValid) noexcept
{
    if constexpr (! lowOn && ! highOn)
    {
        return x;
    }
    else
    {
        const auto old1 = ic1, old2 = ic2;
        auto y = tickPairs (c, ic1, ic2, x);

        if constexpr (! lowOn || ! highOn)
        {
            constexpr int keep = (lowOn ? 0 : 0x3) | (highOn ? 0 : 0xc);
            y = _mm256_blend_pd (y, x, keep);
            ic1 = _mm256_blend_pd (ic1, old1, keep);
            ic2 = _mm256_blend_pd (ic2, old2, keep);
        }

        if constexpr (checked)
        {
            if (! (lowValid && highValid))
            {
                const auto lowMask = lowValid ? -1LL : 0LL, highMask = highValid ? -1LL : 0LL;
                const auto mask = _mm256_castsi256_pd (_mm256_set_epi64x (highMask, highMask, lowMask, lowMask));
                ic1 = _mm256_blendv_pd (old1, ic1, mask);
                ic2 = _mm256_blendv_pd (old2, ic2, mask);
            }
        }

        return y;
    }
}

inline __attribute__ ((always_inline)) __m128d blendPair (__m128d x, __m128d y, __m128d blend) noexcept
{
    return _mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (y, x), blend));
}

inline __attribute__ ((always_inline)) __m128d loadPair (const float* left, const float* right, int n) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + n), _mm_load_ss (right + n)));
}

inline __attribute__ ((always_inline)) void storePair (float* left, float* right, int n, __m128d value) noexcept
{
    const auto out = _mm_cvtpd_ps (value);
    _mm_store_ss (left + n, out);
    _mm_store_ss (right + n, _mm_shuffle_ps (out, out, 1));
}


inline __attribute__ ((always_inline)) __m128d highHalf (__m256d v) noexcept { return _mm256_extractf128_pd (v, 1); }
inline __attribute__ ((always_inline)) __m128d lowHalf (__m256d v) noexcept  { return _mm256_castpd256_pd128 (v); }

/** The pairs (high-pass 1, 2), (low-pass 1, 2), (bell 1, 2) each in one register. Pair j's first
    section takes sample t - 2j while its second takes t - 2j - 1, so inside a register the two
    sections never wait for each other; every value goes through the same operations as in
    the one-section-per-register form. */
template <int kind>
void runPairs (TptSection* sections, float* left, float* right, const Plan& plan) noexcept
{
    constexpr bool hpOn = (kind & 1) != 0, lpOn = (kind & 2) != 0, twoStages = (kind & 16) != 0;
    constexpr bool on0 = hpOn, on1 = hpOn && twoStages, on2 = lpOn, on3 = lpOn && twoStages;
    constexpr bool on4 = (kind & 4) != 0, on5 = (kind & 8) != 0, bellsOn = on4 || on5;
    const int length = plan.samples;

    if (length <= 0)
        return;

    // For each sample n, the pairs' coefficients when the first sections take n: the second
    // sections take n - 1, which at the first sample of a new snapshot belongs to the one before.
    PairCoefficients sets[2 * Plan::maxSnapshots][3];
    const PairCoefficients* forSample[Plan::maxSamples];
    const PairCoefficients* packedFor[Plan::maxSamples];
    int setCount = 0;
    const PairCoefficients* packed = nullptr;

    for (int n = 0; n < length; ++n)
    {
        const auto* snapshot = plan.coefficients[n];
        const auto* before = n > 0 ? plan.coefficients[n - 1] : snapshot;

        if (n == 0 || snapshot != before)
        {
            auto* set = sets[setCount++];

            for (int j = 0; j < 3; ++j)
                setPair (set[j], snapshot[2 * j], snapshot[2 * j + 1]);

            packed = set;
            forSample[n] = packed;

            if (n > 0)
            {
                auto* mixed = sets[setCount++];

                for (int j = 0; j < 3; ++j)
                    setPair (mixed[j], snapshot[2 * j], before[2 * j + 1]);

                forSample[n] = mixed;
            }
        }
        else
        {
            forSample[n] = packed;
        }

        packedFor[n] = packed;
    }

    const auto loadStates = [sections] (int j, __m256d& ic1, __m256d& ic2)
    {
        ic1 = join (_mm_loadu_pd (sections[2 * j].ic1), _mm_loadu_pd (sections[2 * j + 1].ic1));
        ic2 = join (_mm_loadu_pd (sections[2 * j].ic2), _mm_loadu_pd (sections[2 * j + 1].ic2));
    };

    __m256d p01, q01, p23, q23, p45, q45;
    loadStates (0, p01, q01);
    loadStates (1, p23, q23);
    loadStates (2, p45, q45);

    // What each pair gave at the last step, the blended outputs of the high-pass (for the two
    // samples before) and of the low-pass, and the last input.
    const auto zero = _mm256_setzero_pd();
    auto y01 = zero, y23 = zero, y45 = zero;
    auto hpOut = _mm_setzero_pd(), hpOutBefore = hpOut, lpOut = hpOut, xPrev = hpOut;

    const auto step = [&] (int t, auto checkedTag) noexcept __attribute__ ((always_inline))
    {
        constexpr bool checked = decltype (checkedTag)::value;
        const auto has = [length] (int n) { return ! checked || (n >= 0 && n < length); };
        const auto setAt = [&] (int n) -> const PairCoefficients*
        {
            if (! checked || (n >= 0 && n < length))
                return forSample[n];
            return n >= length ? packedFor[length - 1] : forSample[0];
        };

        // Bells: samples t - 4 and t - 5, then the enable blend of t - 5.
        if (bellsOn && (has (t - 4) || has (t - 5)))
        {
            y45 = runPair<on4, on5, checked> (setAt (t - 4)[2], p45, q45, join (lpOut, lowHalf (y45)),
                                              has (t - 4), has (t - 5));

            if (has (t - 5))
            {
                const int n = t - 5;
                storePair (left, right, n, blendPair (loadPair (left, right, n), highHalf (y45), plan.enabled[n]));
            }
        }

        // Low-pass: samples t - 2 and t - 3, then the blend of t - 3.
        auto lpNew = lpOut;

        if (has (t - 2) || has (t - 3))
        {
            y23 = runPair<on2, on3, checked> (setAt (t - 2)[1], p23, q23, join (hpOut, lowHalf (y23)),
                                              has (t - 2), has (t - 3));

            if (has (t - 3))
            {
                if constexpr (lpOn)
                    lpNew = blendPair (hpOutBefore, highHalf (y23), plan.lp[t - 3]);
                else
                    lpNew = highHalf (y23);

                // With no bells the chain ends here: the enable blend of t - 3.
                if constexpr (! bellsOn)
                    storePair (left, right, t - 3, blendPair (loadPair (left, right, t - 3), lpNew, plan.enabled[t - 3]));
            }
        }

        // High-pass: samples t and t - 1, then the blend of t - 1.
        auto hpNew = hpOut;
        auto x = _mm_setzero_pd();

        if (has (t) || has (t - 1))
        {
            if (has (t))
                x = loadPair (left, right, t);

            y01 = runPair<on0, on1, checked> (setAt (t)[0], p01, q01, join (x, lowHalf (y01)), has (t), has (t - 1));

            if (has (t - 1))
            {
                if constexpr (hpOn)
                    hpNew = blendPair (xPrev, highHalf (y01), plan.hp[t - 1]);
                else
                    hpNew = highHalf (y01);
            }
        }

        lpOut = lpNew;
        hpOutBefore = hpOut;
        hpOut = hpNew;
        xPrev = x;
    };

    runSkewedStepsWide<bellsOn ? 5 : 3> (length, step);

    const auto storeStates = [sections] (int j, __m256d ic1, __m256d ic2)
    {
        _mm_storeu_pd (sections[2 * j].ic1, lowHalf (ic1));
        _mm_storeu_pd (sections[2 * j + 1].ic1, highHalf (ic1));
        _mm_storeu_pd (sections[2 * j].ic2, lowHalf (ic2));
        _mm_storeu_pd (sections[2 * j + 1].ic2, highHalf (ic2));
    };

    storeStates (0, p01, q01);
    storeStates (1, p23, q23);
    storeStates (2, p45, q45);
}

using PairRun = void (*) (TptSection*, float*, float*, const Plan&) noexcept;

template <int... kinds>
struct PairRuns
{
    static constexpr PairRun table[sizeof... (kinds)] { &runPairs<kinds>... };
};

template <int... kinds>
constexpr PairRun PairRuns<kinds...>::table[sizeof... (kinds)];

using AllPairRuns = PairRuns<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                             16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31>;
} // namespace

bool zembrit::eqsections::runPlanAvx2 (TptSection* sections, float* left, float* right, const Plan& plan) noexcept
{
    AllPairRuns::table[plan.kind & 31] (sections, left, right, plan);
    return true;
}

namespace
{
using zembrit::eqsections::DirectPair;

/** Both channels of both units: the first unit in the low half, the second in the high. */
inline __attribute__ ((always_inline)) __m256d loadUnits (const DirectPair& pair, int n) noexcept
{
    const auto& a = pair.units[0];
    const auto& b = pair.units[1];
    return _mm256_cvtps_pd (_mm_setr_ps (a.left[n], a.right[n], b.left[n], b.right[n]));
}

inline __attribute__ ((always_inline)) void storeUnits (const DirectPair& pair, int n, __m256d value) noexcept
{
    alignas (16) float out[4];
    _mm_store_ps (out, _mm256_cvtpd_ps (value));
    pair.units[0].left[n] = out[0];
    pair.units[0].right[n] = out[1];
    pair.units[1].left[n] = out[2];
    pair.units[1].right[n] = out[3];
}

inline __attribute__ ((always_inline)) __m256d both (double low, double high) noexcept
{
    return _mm256_setr_pd (low, low, high, high);
}

inline __attribute__ ((always_inline)) __m256d blendBy (__m256d x, __m256d y, __m256d amount) noexcept
{
    return _mm256_add_pd (x, _mm256_mul_pd (_mm256_sub_pd (y, x), amount));
}

/** The sample-by-sample chunk of both units, one section of each in every register. Steady:
    every blend of the chunk is the same value, held in a register for the whole chunk. */
template <int kind, bool steady>
void runDirectUnits (const DirectPair& pair) noexcept
{
    constexpr bool hpOn = (kind & 1) != 0, lpOn = (kind & 2) != 0, twoStages = (kind & 16) != 0;
    constexpr bool bell0 = (kind & 4) != 0, bell1 = (kind & 8) != 0;
    constexpr bool on[6] { hpOn, hpOn && twoStages, lpOn, lpOn && twoStages, bell0, bell1 };

    const TptSection* sa = pair.units[0].sections;
    const TptSection* sb = pair.units[1].sections;
    PairCoefficients c[6];
    __m256d p[6], q[6];

    for (int i = 0; i < 6; ++i)
    {
        if (! on[i])
            continue;

        // From the sections' fields here, not through the shared header's setter: an inline
        // function emitted in this file could carry AVX instructions into the others.
        c[i] = { both (sa[i].a1, sb[i].a1), both (sa[i].a2, sb[i].a2), both (sa[i].a3, sb[i].a3),
                 both (sa[i].m0, sb[i].m0), both (sa[i].m1, sb[i].m1), both (sa[i].m2, sb[i].m2) };
        p[i] = join (_mm_loadu_pd (sa[i].ic1), _mm_loadu_pd (sb[i].ic1));
        q[i] = join (_mm_loadu_pd (sa[i].ic2), _mm_loadu_pd (sb[i].ic2));
    }

    const auto& a = pair.units[0];
    const auto& b = pair.units[1];
    const auto hpSteady = both (a.hp[0], b.hp[0]), lpSteady = both (a.lp[0], b.lp[0]);
    const auto enabledSteady = both (a.enabled[0], b.enabled[0]);

    for (int n = 0; n < pair.samples; ++n)
    {
        const auto x = loadUnits (pair, n);
        auto y = x;

        if constexpr (hpOn)
        {
            auto h = tickPairs (c[0], p[0], q[0], y);
            if constexpr (twoStages)
                h = tickPairs (c[1], p[1], q[1], h);
            y = blendBy (x, h, steady ? hpSteady : both (a.hp[n], b.hp[n]));
        }

        if constexpr (lpOn)
        {
            auto l = tickPairs (c[2], p[2], q[2], y);
            if constexpr (twoStages)
                l = tickPairs (c[3], p[3], q[3], l);
            y = blendBy (y, l, steady ? lpSteady : both (a.lp[n], b.lp[n]));
        }

        if constexpr (bell0)
            y = tickPairs (c[4], p[4], q[4], y);
        if constexpr (bell1)
            y = tickPairs (c[5], p[5], q[5], y);

        storeUnits (pair, n, blendBy (x, y, steady ? enabledSteady : both (a.enabled[n], b.enabled[n])));
    }

    for (int i = 0; i < 6; ++i)
    {
        if (! on[i])
            continue;

        _mm_storeu_pd (pair.units[0].sections[i].ic1, _mm256_castpd256_pd128 (p[i]));
        _mm_storeu_pd (pair.units[1].sections[i].ic1, _mm256_extractf128_pd (p[i], 1));
        _mm_storeu_pd (pair.units[0].sections[i].ic2, _mm256_castpd256_pd128 (q[i]));
        _mm_storeu_pd (pair.units[1].sections[i].ic2, _mm256_extractf128_pd (q[i], 1));
    }
}

using DirectUnitsRun = void (*) (const DirectPair&) noexcept;

template <int... kinds>
struct DirectUnitsRuns
{
    static constexpr DirectUnitsRun table[sizeof... (kinds)] { &runDirectUnits<kinds, false>... };
    static constexpr DirectUnitsRun steadyTable[sizeof... (kinds)] { &runDirectUnits<kinds, true>... };
};

template <int... kinds>
constexpr DirectUnitsRun DirectUnitsRuns<kinds...>::table[sizeof... (kinds)];

template <int... kinds>
constexpr DirectUnitsRun DirectUnitsRuns<kinds...>::steadyTable[sizeof... (kinds)];

using AllDirectUnitsRuns = DirectUnitsRuns<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31>;
} // namespace

namespace
{
using zembrit::eqsections::PlanPair;

inline __attribute__ ((always_inline)) __m256d loadFour (const float* a, const float* b, const float* c, const float* d, int n) noexcept
{
    return _mm256_cvtps_pd (_mm_setr_ps (a[n], b[n], c[n], d[n]));
}

/** Both units' stereo sections over their plans, one section of both units in each register.
    Section k takes sample t - k while section 0 takes sample t, as in the one-unit run.
    Steady: every blend of both plans is the same value, held in a register throughout. */
template <int kind, bool steady>
void runPlanUnits (const PlanPair& pair) noexcept
{
    constexpr bool hpOn = (kind & 1) != 0, lpOn = (kind & 2) != 0, twoStages = (kind & 16) != 0;
    constexpr bool on[6] { hpOn, hpOn && twoStages, lpOn, lpOn && twoStages, (kind & 4) != 0, (kind & 8) != 0 };

    const Plan& pa = *pair.plans[0];
    const Plan& pb = *pair.plans[1];
    TptSection* sa = pair.sections[0];
    TptSection* sb = pair.sections[1];
    float* const la = pair.left[0];
    float* const ra = pair.right[0];
    float* const lb = pair.left[1];
    float* const rb = pair.right[1];
    const int length = pa.samples;

    PairCoefficients c[6];
    __m256d p[6], q[6];

    for (int i = 0; i < 6; ++i)
    {
        const auto& x = pa.snapshots[0][i];
        const auto& y = pb.snapshots[0][i];
        c[i] = { join (x.a1, y.a1), join (x.a2, y.a2), join (x.a3, y.a3), join (x.m0, y.m0), join (x.m1, y.m1), join (x.m2, y.m2) };
        p[i] = join (_mm_loadu_pd (sa[i].ic1), _mm_loadu_pd (sb[i].ic1));
        q[i] = join (_mm_loadu_pd (sa[i].ic2), _mm_loadu_pd (sb[i].ic2));
    }

    const auto zero = _mm256_setzero_pd();
    auto v0 = zero, v1 = zero, v2 = zero, v3 = zero, v4 = zero, d = zero, xPrev = zero;
    const auto hpSteady = join (pa.hp[0], pb.hp[0]), lpSteady = join (pa.lp[0], pb.lp[0]);
    const auto enabledSteady = join (pa.enabled[0], pb.enabled[0]);

    // Later sections first, so that each reads what the one before it gave at the last step.
    const auto step = [&] (int t, auto checkedTag) noexcept __attribute__ ((always_inline))
    {
        constexpr bool checked = decltype (checkedTag)::value;
        const auto has = [t, length] (int k) { return ! checked || (t - k >= 0 && t - k < length); };

        if (has (5))
        {
            const int n = t - 5;
            auto y = v4;
            if constexpr (on[5])
                y = tickPairs (c[5], p[5], q[5], y);
            alignas (16) float out[4];
            _mm_store_ps (out, _mm256_cvtpd_ps (blendBy (loadFour (la, ra, lb, rb, n), y, steady ? enabledSteady : join (pa.enabled[n], pb.enabled[n]))));
            la[n] = out[0];
            ra[n] = out[1];
            lb[n] = out[2];
            rb[n] = out[3];
        }

        if (has (4))
        {
            if constexpr (on[4])
                v4 = tickPairs (c[4], p[4], q[4], v3);
            else
                v4 = v3;
        }

        if (has (3))
        {
            const int n = t - 3;
            auto l = v2;
            if constexpr (on[3])
                l = tickPairs (c[3], p[3], q[3], l);
            if constexpr (lpOn)
                v3 = blendBy (d, l, steady ? lpSteady : join (pa.lp[n], pb.lp[n]));
            else
                v3 = l;
        }

        if (has (2))
        {
            d = v1;
            if constexpr (on[2])
                v2 = tickPairs (c[2], p[2], q[2], v1);
            else
                v2 = v1;
        }

        if (has (1))
        {
            const int n = t - 1;
            auto h = v0;
            if constexpr (on[1])
                h = tickPairs (c[1], p[1], q[1], h);
            if constexpr (hpOn)
                v1 = blendBy (xPrev, h, steady ? hpSteady : join (pa.hp[n], pb.hp[n]));
            else
                v1 = h;
        }

        if (has (0))
        {
            const auto x = loadFour (la, ra, lb, rb, t);
            if constexpr (on[0])
                v0 = tickPairs (c[0], p[0], q[0], x);
            else
                v0 = x;
            xPrev = x;
        }
    };

    runSkewedStepsWide<5> (length, step);

    for (int i = 0; i < 6; ++i)
    {
        _mm_storeu_pd (sa[i].ic1, lowHalf (p[i]));
        _mm_storeu_pd (sb[i].ic1, highHalf (p[i]));
        _mm_storeu_pd (sa[i].ic2, lowHalf (q[i]));
        _mm_storeu_pd (sb[i].ic2, highHalf (q[i]));
    }
}

using PlanUnitsRun = void (*) (const PlanPair&) noexcept;

template <int... kinds>
struct PlanUnitsRuns
{
    static constexpr PlanUnitsRun table[sizeof... (kinds)] { &runPlanUnits<kinds, false>... };
    static constexpr PlanUnitsRun steadyTable[sizeof... (kinds)] { &runPlanUnits<kinds, true>... };
};

template <int... kinds>
constexpr PlanUnitsRun PlanUnitsRuns<kinds...>::table[sizeof... (kinds)];

template <int... kinds>
constexpr PlanUnitsRun PlanUnitsRuns<kinds...>::steadyTable[sizeof... (kinds)];

using AllPlanUnitsRuns = PlanUnitsRuns<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                       16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31>;
} // namespace

bool zembrit::eqsections::runPlanPairAvx2 (const PlanPair& pair) noexcept
{
    // A plan's blends step toward their targets and never back: where the first and the last
    // agree, every sample has them.
    const int last = pair.plans[0]->samples - 1;
    bool steady = last >= 0;
    for (const auto* plan : pair.plans)
        steady = steady && _mm_cvtsd_f64 (plan->hp[0]) == _mm_cvtsd_f64 (plan->hp[last])
              && _mm_cvtsd_f64 (plan->lp[0]) == _mm_cvtsd_f64 (plan->lp[last])
              && _mm_cvtsd_f64 (plan->enabled[0]) == _mm_cvtsd_f64 (plan->enabled[last]);

    const auto* table = steady ? AllPlanUnitsRuns::steadyTable : AllPlanUnitsRuns::table;
    table[pair.plans[0]->kind & 31] (pair);
    return true;
}

bool zembrit::eqsections::runDirectPairAvx2 (const DirectPair& pair) noexcept
{
    // Blends step toward their targets and never back, so a chunk whose first and last
    // blends agree holds them at every sample.
    const int last = pair.samples - 1;
    bool steady = last >= 0;
    for (const auto& u : pair.units)
        steady = steady && u.hp[0] == u.hp[last] && u.lp[0] == u.lp[last] && u.enabled[0] == u.enabled[last];

    const auto* table = steady ? AllDirectUnitsRuns::steadyTable : AllDirectUnitsRuns::table;
    table[pair.kind & 31] (pair);
    return true;
}

#pragma GCC pop_options

#else

bool zembrit::eqsections::runPlanAvx2 (TptSection*, float*, float*, const zembrit::eqsections::Plan&) noexcept
{
    return false;
}

bool zembrit::eqsections::runDirectPairAvx2 (const zembrit::eqsections::DirectPair&) noexcept
{
    return false;
}

bool zembrit::eqsections::runPlanPairAvx2 (const zembrit::eqsections::PlanPair&) noexcept
{
    return false;
}

#endif
