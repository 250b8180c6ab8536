#pragma once

#include "engine/StepLockEvents.h"

#include <limits>

/** Per-step cutoff locks of the track filter: {low-pass Hz, high-pass Hz}, NaN = no lock. */
using TrackFilterLockEvents = zembrit::StepLockEvents<2>;

/** A slot's track filter: a 4-pole low-pass followed by a 4-pole high-pass whose cutoffs glide
    toward their targets (4 ms, in steps of 16 samples). */
struct GlideFilter
{
    static constexpr float noLock = std::numeric_limits<float>::quiet_NaN();
    static constexpr float butterworthDamping = 1.41421354f;

    double sampleRate = 44100.0;
    float lpLock = noLock, hpLock = noLock;
    float lpHz = 20000.0f, hpHz = 20.0f;
    float glidePower = 0.0f;
    float lpG = 0.0f, lpK = butterworthDamping, lpA1 = 1.0f;
    float hpG = 0.0f, hpK = butterworthDamping, hpA1 = 1.0f;
    float state[2][8] {};
    int retargetCountdown = 0;

    /** Starts at the given cutoffs (clamped to 10 Hz .. 0.49 x rate) with no locks and no state. */
    void prepare (float lowPassHz, float highPassHz, double newSampleRate) noexcept;

    /** One glide step of a cutoff toward its target; returns whether it moved. */
    bool glide (float& cutoff, float targetHz) const noexcept;

    /** Runs one sample of one channel through the four sections. */
    inline float tick (float* s, float x) const noexcept
    {
        auto y = section (s, x, lpG, lpK, lpA1).low;
        y = section (s + 2, y, lpG, lpK, lpA1).low;
        y = section (s + 4, y, hpG, hpK, hpA1).high;
        return section (s + 6, y, hpG, hpK, hpA1).high;
    }

    /** Releases both locks and retargets on the next sample (transport stop). */
    void clearLocks() noexcept;

    /** False when a state blew up; the engine then prepares the filter anew. */
    bool hasFiniteState() const noexcept;
    bool stateIsEmpty() const noexcept;

    struct SectionOutput
    {
        float high, low;
    };

    /** One state-variable section: both outputs, states advanced. */
    static inline SectionOutput section (float* st, float u, float g, float k, float a1) noexcept
    {
        const auto hp = (u - (g + k) * st[0] - st[1]) * a1;
        const auto bp = g * hp + st[0];
        const auto lp = g * bp + st[1];
        st[0] = g * hp + bp;
        st[1] = g * bp + lp;
        return { hp, lp };
    }

    void updateLowPass() noexcept;
    void updateHighPass() noexcept;
    float clampCutoff (float hz) const noexcept;
};

/** The track filter over one block: lpTarget and hpTarget are the slot's "lpCutoff" and
    "hpCutoff"; the events (sorted by offset) set or release the cutoff locks from their own
    sample on. */
void applyTrackFilter (GlideFilter& filter, float* left, float* right, int count,
                       const TrackFilterLockEvents& events, float lpTarget, float hpTarget) noexcept;

/** One slot's share of a paired track filter run: both channels (neither null), its events and
    its targets. */
struct TrackFilterBlock
{
    GlideFilter* filter;
    float* left;
    float* right;
    const TrackFilterLockEvents* events;
    float lpTarget, hpTarget;
};

/** applyTrackFilter on two slots' blocks at once, with the second slot's recursions in the
    register lanes the first leaves free: the same samples and states as two separate calls. */
void applyTrackFilterPair (const TrackFilterBlock& a, const TrackFilterBlock& b, int count) noexcept;

/** The same on four slots' blocks, all four in one AVX register where the processor has AVX2
    (in two pairs otherwise, or when a slot is silent). */
void applyTrackFilterQuad (const TrackFilterBlock (&blocks)[4], int count) noexcept;
