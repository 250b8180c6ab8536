#include "engine/GlideFilter.h"

#include "engine/EngineMath.h"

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

void applyTrackFilter (GlideFilter& filter, float* left, float* right, int count,
                       const TrackFilterLockEvents& events, float lpTarget, float hpTarget) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    // Works on a copy: the sample stores could otherwise alias the filter's float fields and
    // force them to be reloaded at every sample.
    auto f = filter;
    int nextEvent = 0;

    // Silence through empty sections stays silence: only the cutoffs keep gliding.
    const bool silent = zembrit::isSilent (left, count) && zembrit::isSilent (right, count) && f.stateIsEmpty();

    if (silent)
        for (auto& channel : f.state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);

    // Both channels side by side in registers. The coefficients change only at a retarget (every
    // 16 samples, or at a lock's own sample): the glides of up to 64 samples are worked out
    // first, then the four sections run with section k on sample t - k, so that their
    // recursions overlap instead of waiting on each other within a sample.
    const auto lanesOf = [&f, right] (int index)
    {
        return _mm_setr_ps (f.state[0][index], right != nullptr ? f.state[1][index] : 0.0f, 0.0f, 0.0f);
    };
    __m128 s0 = lanesOf (0), s1 = lanesOf (1), s2 = lanesOf (2), s3 = lanesOf (3);
    __m128 s4 = lanesOf (4), s5 = lanesOf (5), s6 = lanesOf (6), s7 = lanesOf (7);

    struct Coefficients
    {
        __m128 lpG, lpGK, lpA1, hpG, hpGK, hpA1;
    };

    constexpr int planLength = 64;
    Coefficients sets[planLength];
    const Coefficients* perSample[planLength];

    for (int planStart = 0; planStart < count;)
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

            auto& set = sets[setCount++];
            set = { _mm_set1_ps (f.lpG), _mm_set1_ps (f.lpG + f.lpK), _mm_set1_ps (f.lpA1),
                    _mm_set1_ps (f.hpG), _mm_set1_ps (f.hpG + f.hpK), _mm_set1_ps (f.hpA1) };

            for (int i = planned; i < planned + m; ++i)
                perSample[i] = &set;

            planned += m;
        }

        if (! silent)
        {
            float* l = left + planStart;
            float* r = right != nullptr ? right + planStart : nullptr;

            // GlideFilter::section on both channels: the same operations in the same order.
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

            // v0..v2: what sections 0..2 gave at the last step.
            auto v0 = _mm_setzero_ps(), v1 = v0, v2 = v0;
            const int length = planned;

            const auto step = [&] (int t, auto checkedTag) noexcept __attribute__ ((always_inline))
            {
                constexpr bool checked = decltype (checkedTag)::value;
                const auto has = [length] (int n) { return ! checked || (n >= 0 && n < length); };

                if (has (t - 3))
                {
                    const auto& c = *perSample[t - 3];
                    const auto y = section (s6, s7, v2, c.hpG, c.hpGK, c.hpA1, true);
                    l[t - 3] = _mm_cvtss_f32 (y);
                    if (r != nullptr)
                        r[t - 3] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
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
                    const auto x = _mm_setr_ps (l[t], r != nullptr ? r[t] : 0.0f, 0.0f, 0.0f);
                    v0 = section (s0, s1, x, c.lpG, c.lpGK, c.lpA1, false);
                }
            };

            zembrit::runSkewedSteps<3> (length, step);
        }

        planStart += planned;
    }

    if (! silent)
    {
        const __m128 lanes[8] { s0, s1, s2, s3, s4, s5, s6, s7 };
        for (int index = 0; index < 8; ++index)
        {
            alignas (16) float v[4];
            _mm_store_ps (v, lanes[index]);
            f.state[0][index] = v[0];
            if (right != nullptr)
                f.state[1][index] = v[1];
        }
    }

    filter = f;
}
