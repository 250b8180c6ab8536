#include "engine/GlideFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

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

float GlideFilter::tick (float* s, float x) const noexcept
{
    const auto section = [] (float* st, float u, float g, float k, float a1, bool high)
    {
        const auto hp = (u - (g + k) * st[0] - st[1]) * a1;
        const auto bp = g * hp + st[0];
        const auto lp = g * bp + st[1];
        st[0] = g * hp + bp;
        st[1] = g * bp + lp;
        return high ? hp : lp;
    };

    auto y = section (s, x, lpG, lpK, lpA1, false);
    y = section (s + 2, y, lpG, lpK, lpA1, false);
    y = section (s + 4, y, hpG, hpK, hpA1, true);
    return section (s + 6, y, hpG, hpK, hpA1, true);
}

void GlideFilter::clearLocks() noexcept
{
    lpLock = hpLock = noLock;
    retargetCountdown = 0;
}

bool GlideFilter::hasFiniteState() const noexcept
{
    for (auto& channel : state)
        for (auto v : channel)
            if (! std::isfinite (v))
                return false;

    return true;
}

void applyTrackFilter (GlideFilter& f, float* left, float* right, int count,
                       const TrackFilterLockEvents& events, float lpTarget, float hpTarget) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    int nextEvent = 0;

    for (int j = 0; j < count; ++j)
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

        left[j] = f.tick (f.state[0], left[j]);

        if (right != nullptr)
            right[j] = f.tick (f.state[1], right[j]);
    }
}
