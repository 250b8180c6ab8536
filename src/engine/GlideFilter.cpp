#include "engine/GlideFilter.h"

#include "core/CpuFeatures.h"
#include "engine/EngineMath.h"
#include "engine/GlideFilterLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <xmmintrin.h>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int retargetInterval = 16;
} // namespace

float GlideFilter::clampCutoff (float hz) const noexcept
{
    return std::clamp (hz, 10.0f, (float) (0.49 * sampleRate));
}

void GlideFilter::updateLowPass() noexcept
{
    lpG = (float) std::tan (pi * lpHz / sampleRate);
    lpA1 = 1.0f / (1.0f + lpG * lpK + lpG * lpG);
}

void GlideFilter::updateHighPass() noexcept
{
    hpG = (float) std::tan (pi * hpHz / sampleRate);
    hpA1 = 1.0f / (1.0f + hpG * hpK + hpG * hpG);
}

void GlideFilter::prepare (float lowPassHz, float highPassHz, double newSampleRate) noexcept
{
    lpLock = hpLock = noLock;
    sampleRate = newSampleRate;
    glidePower = (float) std::exp (-16.0 / (0.004 * sampleRate));
    lpHz = clampCutoff (lowPassHz);
    hpHz = clampCutoff (highPassHz);
    updateLowPass();
    updateHighPass();

    for (auto& channel : state)
        std::fill (std::begin (channel), std::end (channel), 0.0f);

    retargetCountdown = 0;
}

bool GlideFilter::glide (float& cutoff, float targetHz) const noexcept
{
    if (cutoff == targetHz)
        return false;

    // Each step keeps glidePower of the remaining distance in log-frequency.
    const auto r = std::pow (cutoff / targetHz, glidePower);
    cutoff = std::abs (r - 1.0f) < 0.001f ? targetHz : targetHz * r;
    return true;
}

void GlideFilter::clearLocks() noexcept
{
    lpLock = hpLock = noLock;
    retargetCountdown = 0;
}

bool GlideFilter::stateIsEmpty() const noexcept
{
    for (auto& channel : state)
        for (auto v : channel)
            if (! zembrit::isNegligible (v))
                return false;

    return true;
}

bool GlideFilter::hasFiniteState() const noexcept
{
    for (auto& channel : state)
        for (auto v : channel)
            if (! std::isfinite (v))
                return false;

    return true;
}

namespace
{
constexpr int planLength = 64;

/** A stretch's coefficients, each broadcast to the lanes of one slot's two channels (the
    single form fills all four lanes with one filter's value). */
struct Coefficients
{
    __m128 lpG, lpGK, lpA1, hpG, hpGK, hpA1;
};

/** One filter's scalar coefficients for a stretch of the plan. */
struct ScalarSet
{
    float lpG, lpGK, lpA1, hpG, hpGK, hpA1;
};

/** The glides of up to planLength samples from planStart on: each stretch's coefficients and,
    per sample, the stretch it belongs to. Returns how many samples were planned, which is
    always min (planLength, count - planStart). */
int planGlides (GlideFilter& f, int& nextEvent, const TrackFilterLockEvents& events, int planStart, int count,
                float lpTarget, float hpTarget, ScalarSet* sets, unsigned char* setOf) noexcept
{
    int planned = 0, setCount = 0;

    while (planStart + planned < count && planned < planLength)
    {
        const int j = planStart + planned;

        // A lock takes over at its own sample, not at the next 16-sample step.
        for (; nextEvent < events.count && events.events[nextEvent].offset <= j; ++nextEvent)
        {
            f.lpLock = events.events[nextEvent].values[0];
            f.hpLock = events.events[nextEvent].values[1];
            f.retargetCountdown = 0;
        }

        if (f.retargetCountdown-- <= 1)
        {
            f.retargetCountdown = retargetInterval;

            if (f.glide (f.lpHz, f.clampCutoff (std::isnan (f.lpLock) ? lpTarget : f.lpLock)))
                f.updateLowPass();

            if (f.glide (f.hpHz, f.clampCutoff (std::isnan (f.hpLock) ? hpTarget : f.hpLock)))
                f.updateHighPass();
        }

        // The next retarget comes retargetCountdown samples on, or at the next lock; a
        // stretch cut by the end of the plan goes on in the next without a retarget.
        int m = std::min ({ f.retargetCountdown, count - j, planLength - planned });
        if (nextEvent < events.count)
            m = std::min (m, std::max (1, events.events[nextEvent].offset - j));
        m = std::max (1, m);
        f.retargetCountdown -= m - 1;

        sets[setCount] = { f.lpG, f.lpG + f.lpK, f.lpA1, f.hpG, f.hpG + f.hpK, f.hpA1 };

        for (int i = planned; i < planned + m; ++i)
            setOf[i] = (unsigned char) setCount;

        ++setCount;
        planned += m;
    }

    return planned;
}

/** The filter's states as lanes: the first filter's left and right, then the second's. */
struct LaneStates
{
    __m128 s[8];

    static float at (const GlideFilter* f, int channel, int index) noexcept
    {
        return f != nullptr ? f->state[channel][index] : 0.0f;
    }

    void load (const GlideFilter& a, bool aStereo, const GlideFilter* b) noexcept
    {
        for (int index = 0; index < 8; ++index)
            s[index] = _mm_setr_ps (a.state[0][index], aStereo ? a.state[1][index] : 0.0f,
                                    at (b, 0, index), at (b, 1, index));
    }

    void store (GlideFilter& a, bool aStereo, GlideFilter* b) const noexcept
    {
        for (int index = 0; index < 8; ++index)
        {
            alignas (16) float v[4];
            _mm_store_ps (v, s[index]);
            a.state[0][index] = v[0];
            if (aStereo)
                a.state[1][index] = v[1];
            if (b != nullptr)
            {
                b->state[0][index] = v[2];
                b->state[1][index] = v[3];
            }
        }
    }
};

/** Where a stretch of samples comes from and goes to: lanes 0 and 1 the first slot's left and
    right (right may be null), lanes 2 and 3 the second slot's (both null in the single form). */
struct LanePointers
{
    float* p[4];
};

/** The four sections over a planned stretch, with section k on sample t - k so that their
    recursions overlap instead of waiting on each other within a sample. Each lane goes
    through GlideFilter::section's operations in the same order. */
template <bool pair>
void runPlannedSections (__m128 (&s)[8], const LanePointers& lanes, const Coefficients* const* perSample,
                         int length) noexcept
{
    const auto section = [] (__m128& st0, __m128& st1, __m128 u, __m128 g, __m128 gk, __m128 a1, bool high)
        noexcept __attribute__ ((always_inline))
    {
        const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (u, _mm_mul_ps (gk, st0)), st1), a1);
        const auto bp = _mm_add_ps (_mm_mul_ps (g, hp), st0);
        const auto lp = _mm_add_ps (_mm_mul_ps (g, bp), st1);
        st0 = _mm_add_ps (_mm_mul_ps (g, hp), bp);
        st1 = _mm_add_ps (_mm_mul_ps (g, bp), lp);
        return high ? hp : lp;
    };

    __m128 s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3], s4 = s[4], s5 = s[5], s6 = s[6], s7 = s[7];
    float* const l = lanes.p[0];
    float* const r = lanes.p[1];
    float* const l2 = lanes.p[2];
    float* const r2 = lanes.p[3];

    // v0..v2: what sections 0..2 gave at the last step.
    auto v0 = _mm_setzero_ps(), v1 = v0, v2 = v0;

    const auto step = [&] (int t, auto checkedTag) noexcept __attribute__ ((always_inline))
    {
        constexpr bool checked = decltype (checkedTag)::value;
        const auto has = [length] (int n) { return ! checked || (n >= 0 && n < length); };

        if (has (t - 3))
        {
            const auto& c = *perSample[t - 3];
            const auto y = section (s6, s7, v2, c.hpG, c.hpGK, c.hpA1, true);
            l[t - 3] = _mm_cvtss_f32 (y);
            if (pair || r != nullptr)
                r[t - 3] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
            if constexpr (pair)
            {
                l2[t - 3] = _mm_cvtss_f32 (_mm_movehl_ps (y, y));
                r2[t - 3] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 3));
            }
        }

        if (has (t - 2))
        {
            const auto& c = *perSample[t - 2];
            v2 = section (s4, s5, v1, c.hpG, c.hpGK, c.hpA1, true);
        }

        if (has (t - 1))
        {
            const auto& c = *perSample[t - 1];
            v1 = section (s2, s3, v0, c.lpG, c.lpGK, c.lpA1, false);
        }

        if (has (t))
        {
            const auto& c = *perSample[t];
            const auto x = pair ? _mm_setr_ps (l[t], r[t], l2[t], r2[t])
                                : _mm_setr_ps (l[t], r != nullptr ? r[t] : 0.0f, 0.0f, 0.0f);
            v0 = section (s0, s1, x, c.lpG, c.lpGK, c.lpA1, false);
        }
    };

    zembrit::runSkewedSteps<3> (length, step);

    s[0] = s0; s[1] = s1; s[2] = s2; s[3] = s3; s[4] = s4; s[5] = s5; s[6] = s6; s[7] = s7;
}

/** Silence through empty sections stays silence: only the cutoffs keep gliding, and the
    states are cleared. */
bool isSilentBlock (GlideFilter& f, const float* left, const float* right, int count) noexcept
{
    const bool silent = zembrit::isSilent (left, count) && zembrit::isSilent (right, count) && f.stateIsEmpty();

    if (silent)
        for (auto& channel : f.state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    return silent;
}
} // namespace

void applyTrackFilter (GlideFilter& filter, float* left, float* right, int count,
                       const TrackFilterLockEvents& events, float lpTarget, float hpTarget) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    // Works on a copy: the sample stores could otherwise alias the filter's float fields and
    // force them to be reloaded at every sample.
    auto f = filter;
    int nextEvent = 0;
    const bool silent = isSilentBlock (f, left, right, count);

    // Both channels side by side in registers. The coefficients change only at a retarget (every
    // 16 samples, or at a lock's own sample): the glides of up to 64 samples are worked out
    // first, then the sections run over them.
    LaneStates states;
    states.load (f, right != nullptr, nullptr);

    ScalarSet scalars[planLength];
    unsigned char setOf[planLength];
    Coefficients sets[planLength];
    const Coefficients* perSample[planLength];

    for (int planStart = 0; planStart < count;)
    {
        const int planned = planGlides (f, nextEvent, events, planStart, count, lpTarget, hpTarget, scalars, setOf);

        if (! silent)
        {
            const int setCount = setOf[planned - 1] + 1;
            for (int k = 0; k < setCount; ++k)
            {
                const auto& c = scalars[k];
                sets[k] = { _mm_set1_ps (c.lpG), _mm_set1_ps (c.lpGK), _mm_set1_ps (c.lpA1),
                            _mm_set1_ps (c.hpG), _mm_set1_ps (c.hpGK), _mm_set1_ps (c.hpA1) };
            }
            for (int i = 0; i < planned; ++i)
                perSample[i] = &sets[setOf[i]];

            const LanePointers lanes { { left + planStart, right != nullptr ? right + planStart : nullptr, nullptr, nullptr } };
            runPlannedSections<false> (states.s, lanes, perSample, planned);
        }

        planStart += planned;
    }

    if (! silent)
        states.store (f, right != nullptr, nullptr);

    filter = f;
}

void applyTrackFilterPair (const TrackFilterBlock& a, const TrackFilterBlock& b, int count) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    auto fa = *a.filter;
    auto fb = *b.filter;

    // A silent slot only glides: the pair runs when both have sound, else each on its own.
    {
        auto ta = fa, tb = fb;
        if (isSilentBlock (ta, a.left, a.right, count) || isSilentBlock (tb, b.left, b.right, count))
        {
            applyTrackFilter (*a.filter, a.left, a.right, count, *a.events, a.lpTarget, a.hpTarget);
            applyTrackFilter (*b.filter, b.left, b.right, count, *b.events, b.lpTarget, b.hpTarget);
            return;
        }
    }

    int nextA = 0, nextB = 0;
    LaneStates states;
    states.load (fa, true, &fb);

    ScalarSet scalarsA[planLength], scalarsB[planLength];
    unsigned char setOfA[planLength], setOfB[planLength];
    Coefficients sets[planLength];
    const Coefficients* perSample[planLength];

    for (int planStart = 0; planStart < count;)
    {
        const int planned = planGlides (fa, nextA, *a.events, planStart, count, a.lpTarget, a.hpTarget, scalarsA, setOfA);
        planGlides (fb, nextB, *b.events, planStart, count, b.lpTarget, b.hpTarget, scalarsB, setOfB);

        // A new set of lanes wherever either slot's stretch changes.
        int setCount = 0;
        for (int i = 0; i < planned; ++i)
        {
            if (i == 0 || setOfA[i] != setOfA[i - 1] || setOfB[i] != setOfB[i - 1])
            {
                const auto& x = scalarsA[setOfA[i]];
                const auto& y = scalarsB[setOfB[i]];
                const auto lanes = [] (float first, float second) { return _mm_setr_ps (first, first, second, second); };
                sets[setCount++] = { lanes (x.lpG, y.lpG), lanes (x.lpGK, y.lpGK), lanes (x.lpA1, y.lpA1),
                                     lanes (x.hpG, y.hpG), lanes (x.hpGK, y.hpGK), lanes (x.hpA1, y.hpA1) };
            }
            perSample[i] = &sets[setCount - 1];
        }

        const LanePointers lanes { { a.left + planStart, a.right + planStart, b.left + planStart, b.right + planStart } };
        runPlannedSections<true> (states.s, lanes, perSample, planned);

        planStart += planned;
    }

    states.store (fa, true, &fb);
    *a.filter = fa;
    *b.filter = fb;
}

void applyTrackFilterQuad (const TrackFilterBlock (&blocks)[4], int count) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    bool anySilent = false;
    for (const auto& b : blocks)
    {
        auto copy = *b.filter;
        anySilent = anySilent || isSilentBlock (copy, b.left, b.right, count);
    }

    if (anySilent || ! zembrit::processorHasAvx2())
    {
        applyTrackFilterPair (blocks[0], blocks[1], count);
        applyTrackFilterPair (blocks[2], blocks[3], count);
        return;
    }

    GlideFilter f[4] { *blocks[0].filter, *blocks[1].filter, *blocks[2].filter, *blocks[3].filter };
    int nextEvent[4] {};
    alignas (32) float states[8][8];
    for (int index = 0; index < 8; ++index)
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c)
                states[index][2 * k + c] = f[k].state[c][index];

    ScalarSet scalars[4][planLength];
    unsigned char setOf[4][planLength];
    zembrit::glidelanes::WideCoefficients sets[planLength];
    const zembrit::glidelanes::WideCoefficients* perSample[planLength];

    for (int planStart = 0; planStart < count;)
    {
        int planned = 0;
        for (int k = 0; k < 4; ++k)
            planned = planGlides (f[k], nextEvent[k], *blocks[k].events, planStart, count, blocks[k].lpTarget,
                                  blocks[k].hpTarget, scalars[k], setOf[k]);

        // A new set of lanes wherever any slot's stretch changes.
        int setCount = 0;
        for (int i = 0; i < planned; ++i)
        {
            bool changed = i == 0;
            for (int k = 0; k < 4 && ! changed; ++k)
                changed = setOf[k][i] != setOf[k][i - 1];

            if (changed)
            {
                auto& set = sets[setCount++];
                for (int k = 0; k < 4; ++k)
                {
                    const auto& c = scalars[k][setOf[k][i]];
                    for (int lane = 2 * k; lane < 2 * k + 2; ++lane)
                    {
                        set.lpG[lane] = c.lpG; set.lpGK[lane] = c.lpGK; set.lpA1[lane] = c.lpA1;
                        set.hpG[lane] = c.hpG; set.hpGK[lane] = c.hpGK; set.hpA1[lane] = c.hpA1;
                    }
                }
            }
            perSample[i] = &sets[setCount - 1];
        }

        zembrit::glidelanes::WideRun run;
        for (int k = 0; k < 4; ++k)
        {
            run.channels[2 * k] = blocks[k].left + planStart;
            run.channels[2 * k + 1] = blocks[k].right + planStart;
        }
        run.perSample = perSample;
        run.length = planned;
        run.states = states;
        zembrit::glidelanes::runWideSectionsAvx2 (run);

        planStart += planned;
    }

    for (int k = 0; k < 4; ++k)
    {
        for (int index = 0; index < 8; ++index)
            for (int c = 0; c < 2; ++c)
                f[k].state[c][index] = states[index][2 * k + c];
        *blocks[k].filter = f[k];
    }
}
