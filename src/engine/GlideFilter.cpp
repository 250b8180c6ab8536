#include "engine/GlideFilter.h"

#include "engine/EngineMath.h"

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

        if (silent)
            continue;

        left[j] = f.tick (f.state[0], left[j]);

        if (right != nullptr)
            right[j] = f.tick (f.state[1], right[j]);
    }

    filter = f;
}
