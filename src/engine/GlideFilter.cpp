#include "engine/GlideFilter.h"

#include "engine/EngineMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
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
    juce::ScopedNoDenormals noDenormals;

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
    // 16 samples, or at a lock's own sample), so the block runs in stretches between those.
    const auto lanesOf = [&f, right] (int index)
    {
        return _mm_setr_ps (f.state[0][index], right != nullptr ? f.state[1][index] : 0.0f, 0.0f, 0.0f);
    };
    __m128 s0 = lanesOf (0), s1 = lanesOf (1), s2 = lanesOf (2), s3 = lanesOf (3);
    __m128 s4 = lanesOf (4), s5 = lanesOf (5), s6 = lanesOf (6), s7 = lanesOf (7);

    for (int j = 0; j < count;)
    {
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

        // The next retarget comes retargetCountdown samples on, or at the next lock.
        int m = std::min (f.retargetCountdown, count - j);
        if (nextEvent < events.count)
            m = std::min (m, std::max (1, events.events[nextEvent].offset - j));
        m = std::max (1, m);
        f.retargetCountdown -= m - 1;

        if (! silent)
        {
            const auto lpG = _mm_set1_ps (f.lpG), lpGK = _mm_set1_ps (f.lpG + f.lpK), lpA1 = _mm_set1_ps (f.lpA1);
            const auto hpG = _mm_set1_ps (f.hpG), hpGK = _mm_set1_ps (f.hpG + f.hpK), hpA1 = _mm_set1_ps (f.hpA1);

            // GlideFilter::section on both channels: the same operations in the same order.
            const auto section = [] (__m128& st0, __m128& st1, __m128 u, __m128 g, __m128 gk, __m128 a1, bool high)
            {
                const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (u, _mm_mul_ps (gk, st0)), st1), a1);
                const auto bp = _mm_add_ps (_mm_mul_ps (g, hp), st0);
                const auto lp = _mm_add_ps (_mm_mul_ps (g, bp), st1);
                st0 = _mm_add_ps (_mm_mul_ps (g, hp), bp);
                st1 = _mm_add_ps (_mm_mul_ps (g, bp), lp);
                return high ? hp : lp;
            };

            for (int i = j; i < j + m; ++i)
            {
                const auto x = _mm_setr_ps (left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f);
                auto y = section (s0, s1, x, lpG, lpGK, lpA1, false);
                y = section (s2, s3, y, lpG, lpGK, lpA1, false);
                y = section (s4, s5, y, hpG, hpGK, hpA1, true);
                y = section (s6, s7, y, hpG, hpGK, hpA1, true);
                left[i] = _mm_cvtss_f32 (y);
                if (right != nullptr)
                    right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
            }
        }

        j += m;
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
