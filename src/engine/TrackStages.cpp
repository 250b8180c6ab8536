#include "engine/TrackStages.h"

#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int sendGlideLength = 32;  // samples a send change takes
constexpr int sendLookAhead = 32;    // a send lock is taken this early, so its glide ends on time
constexpr float panSnap = 1.0e-5f;
constexpr int maxLooperCrossfade = 64;

/** The dry part above a send of 0.5: from 1 down to 0 at 1. */
float dryFactor (float x) noexcept
{
    return x > 0.5f ? (float) std::cos ((x - 0.5) * pi) : 1.0f;
}

/** One sample of a linear glide that takes sendGlideLength samples from where it starts. */
inline void glideGain (float& gain, float& step, float target) noexcept
{
    if (gain == target)
        return;

    if (step == 0.0f || (step > 0.0f) != (target > gain))
        step = (target - gain) / (float) sendGlideLength;

    gain += step;

    // A difference too small to divide also ends the glide.
    if (step == 0.0f || (step > 0.0f ? gain >= target : gain <= target))
    {
        gain = target;
        step = 0.0f;
    }
}

inline void setTarget (float& target, float& step, float value) noexcept
{
    if (target != value)
    {
        target = value;
        step = 0.0f;
    }
}

/** x mod m in 0..m-1 for any sign of x (m > 0). */
inline int wrapIndex (juce::int64 x, juce::int64 m) noexcept
{
    const auto r = x % m;
    return (int) (r < 0 ? r + m : r);
}

float lockOrNaN (const ZembritProcessor& p, StepLockKind kind, int slot, const StepEvent& e) noexcept
{
    if (e.plain || ! juce::isPositiveAndBelow (e.step, ZembritProcessor::numSteps))
        return std::numeric_limits<float>::quiet_NaN();
    return p.stepLocks[(int) kind][slot][e.step];
}
} // namespace

//==============================================================================
float trackLevelGain (float decibels) noexcept
{
    return decibels > -60.0f ? (float) std::pow (10.0, decibels / 20.0) : 0.0f;
}

void collectStageLocks (const ZembritProcessor& p, int slot, const StepEvent* events, int eventCount,
                        TrackFilterLockEvents& filterLocks, EqLockEvents& eqLocks) noexcept
{
    for (int e = 0; e < eventCount; ++e)
    {
        const auto& event = events[e];
        if (event.plain)
        {
            filterLocks.addWithoutLocks (event.sampleOffset);
            eqLocks.addWithoutLocks (event.sampleOffset);
            continue;
        }

        const int j = event.step;
        filterLocks.add (event.sampleOffset, { p.stepLocks[(int) StepLockKind::lp][slot][j].load(),
                                               p.stepLocks[(int) StepLockKind::hp][slot][j].load() });
        float eq[zembrit::numEqLockRows];
        for (int r = 0; r < zembrit::numEqLockRows; ++r)
            eq[r] = p.eqStepLocks[slot][r][j];
        eqLocks.add (event.sampleOffset, eq);
    }
}

namespace
{
/** A sample's share for a send: a gain of 0 sends +0, never the -0 that a negative sample
    times 0 gives, so that a send turned down is silence that a resting delay can skip. The two
    zeros differ only in their sign, which the adds into the track and the output drop. */
inline float sendOf (float x, float gain) noexcept
{
    return gain == 0.0f ? 0.0f : x * gain;
}
} // namespace

bool applyTrackSends (const ZembritProcessor& p, TrackSendState& s, float* left, float* right,
                      float* delayLeft, float* delayRight, float* reverbLeft, float* reverbRight, int count,
                      const StepEvent* events, int eventCount, int slot) noexcept
{
    if (count <= 0 || ! juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots))
        return false;

    const auto mask = p.activeSteps[(size_t) slot].load (std::memory_order_relaxed);
    const float delayValue = p.rawSlotParameter (slot, ZembritProcessor::rawDelay);
    const float reverbValue = p.rawSlotParameter (slot, ZembritProcessor::rawReverb);

    // The targets change only at the parameters' values and at events, so the cosines of the
    // dry part are computed there, not at every sample.
    auto retarget = [&]
    {
        const float g = juce::jlimit (0.0f, 1.0f, std::isnan (s.delayLock) ? delayValue : s.delayLock);
        const float r = juce::jlimit (0.0f, 1.0f, std::isnan (s.reverbLock) ? reverbValue : s.reverbLock);
        if (! (g == s.dryFor[0] && r == s.dryFor[1]))
        {
            s.dryOfSends = dryFactor (g) * dryFactor (r);
            s.dryFor[0] = g;
            s.dryFor[1] = r;
        }
        setTarget (s.dryTarget, s.dryStep, s.dryOfSends);
        setTarget (s.delayTarget, s.delayStep, 2.0f * std::min (g, 0.5f));
        setTarget (s.reverbTarget, s.reverbStep, std::min (r, 0.5f));
    };
    retarget();

    // No step in reach and no glide running: the same three gains at every sample.
    if (eventCount == 0 && s.dry == s.dryTarget && s.delaySend == s.delayTarget && s.reverbSend == s.reverbTarget)
    {
        const float dry = s.dry, toDelay = s.delaySend, toReverb = s.reverbSend;
        // A send of 0 is +0 throughout (see sendOf): with nothing to send and a dry gain of 1,
        // the track stays as it is.
        if (toDelay == 0.0f && toReverb == 0.0f && zembrit::skipsIdleUnits())
        {
            for (float* send : { delayLeft, delayRight, reverbLeft, reverbRight })
                if (send != nullptr)
                    std::fill (send, send + count, 0.0f);
            if (dry != 1.0f)
            {
                juce::FloatVectorOperations::multiply (left, dry, count);
                if (right != nullptr)
                    juce::FloatVectorOperations::multiply (right, dry, count);
            }
            return true;
        }

        for (int j = 0; j < count; ++j)
        {
            const float l = left[j];
            delayLeft[j] = sendOf (l, toDelay);
            reverbLeft[j] = sendOf (l, toReverb);
            left[j] = l * dry;
        }
        if (right != nullptr)
            for (int j = 0; j < count; ++j)
            {
                const float r = right[j];
                delayRight[j] = sendOf (r, toDelay);
                reverbRight[j] = sendOf (r, toReverb);
                right[j] = r * dry;
            }
        return false;
    }

    int next = 0;
    for (int j = 0; j < count; ++j)
    {
        if (next < eventCount && events[next].sampleOffset <= j + sendLookAhead)
        {
            for (; next < eventCount && events[next].sampleOffset <= j + sendLookAhead; ++next)
            {
                const auto& e = events[next];
                const bool stepIsActive = juce::isPositiveAndBelow (e.step, ZembritProcessor::numSteps)
                                       && ((mask >> e.step) & 1u) != 0;
                if (! stepIsActive || e.skipped)
                    continue;
                s.delayLock = lockOrNaN (p, StepLockKind::delay, slot, e);
                s.reverbLock = lockOrNaN (p, StepLockKind::reverb, slot, e);
            }
            retarget();
        }

        glideGain (s.dry, s.dryStep, s.dryTarget);
        glideGain (s.delaySend, s.delayStep, s.delayTarget);
        glideGain (s.reverbSend, s.reverbStep, s.reverbTarget);

        const float l = left[j];
        delayLeft[j] = sendOf (l, s.delaySend);
        reverbLeft[j] = sendOf (l, s.reverbSend);
        left[j] = l * s.dry;

        if (right != nullptr)
        {
            const float r = right[j];
            delayRight[j] = sendOf (r, s.delaySend);
            reverbRight[j] = sendOf (r, s.reverbSend);
            right[j] = r * s.dry;
        }
    }
    return false;
}

void applyTrackPan (float& pan, float* left, float* right, int count, float panValue, double sampleRate) noexcept
{
    const float p = juce::jlimit (-1.0f, 1.0f, std::isnan (panValue) ? 0.0f : panValue);
    if ((pan == 0.0f && p == 0.0f) || count <= 0)
        return;

    auto gainLeft = [] (float x) { return x > 0.0f ? (float) std::cos (x * pi * 0.5) : 1.0f; };
    auto gainRight = [] (float x) { return x < 0.0f ? (float) std::cos (-x * pi * 0.5) : 1.0f; };

    int j = 0;
    if (pan != p)
    {
        const auto k = (float) (1.0 - std::exp (-1.0 / (0.002 * std::max (sampleRate, 1.0))));
        for (; j < count && pan != p; ++j)
        {
            pan += (p - pan) * k;
            if (std::abs (p - pan) < panSnap)
                pan = p;

            left[j] *= gainLeft (pan);
            if (right != nullptr)
                right[j] *= gainRight (pan);
        }
    }

    // Settled: the same gains for the rest of the block.
    const float gl = gainLeft (pan), gr = gainRight (pan);
    for (int i = j; i < count; ++i)
        left[i] *= gl;
    if (right != nullptr)
        for (int i = j; i < count; ++i)
            right[i] *= gr;
}

void applyTrackLevel (const ZembritProcessor& p, TrackLevelState& s, float* left, float* right, int count,
                      const StepEvent* events, int eventCount, int slot, float levelDb, double sampleRate) noexcept
{
    if (count <= 0 || ! juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots))
        return;

    if (sampleRate != s.smoothingFor)
    {
        s.smoothing = (float) (1.0 - std::exp (-1.0 / (0.001 * std::max (sampleRate, 1.0))));
        s.smoothingFor = sampleRate;
    }
    const auto k = s.smoothing;

    // The gain changes only with the level or its lock, not at every block.
    auto targetNow = [&]
    {
        const float decibels = std::isnan (s.levelLock) ? levelDb : s.levelLock;
        if (! (decibels == s.gainFor))
        {
            s.gainOfLevel = trackLevelGain (decibels);
            s.gainFor = decibels;
        }
        return s.gainOfLevel;
    };
    float target = targetNow();
    float gain = s.gain;

    // Settled where the smoothing no longer moves it, and no step in the block: one gain.
    if (eventCount == 0 && gain + (target - gain) * k == gain)
    {
        if (gain == 1.0f)
            return; // x * 1 is x, bit for bit
        for (int j = 0; j < count; ++j)
            left[j] *= gain;
        if (right != nullptr)
            for (int j = 0; j < count; ++j)
                right[j] *= gain;
        return;
    }

    int next = 0;
    for (int j = 0; j < count; ++j)
    {
        if (next < eventCount && events[next].sampleOffset <= j)
        {
            for (; next < eventCount && events[next].sampleOffset <= j; ++next)
                s.levelLock = lockOrNaN (p, StepLockKind::level, slot, events[next]);
            target = targetNow();
        }

        gain += (target - gain) * k;
        left[j] *= gain;
        if (right != nullptr)
            right[j] *= gain;
    }

    s.gain = gain;
}

void applyStereoWidth (float* left, float* right, int count, float width) noexcept
{
    if (right == nullptr || ! (std::abs (width - 1.0f) >= 0.001f))
        return;

    for (int i = 0; i < count; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        const float s = (left[i] - right[i]) * 0.5f * width;
        left[i] = m + s;
        right[i] = m - s;
    }
}

//==============================================================================
void applySlotLooper (ZembritProcessor& p, int slot, float* left, float* right, int count) noexcept
{
    if (juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots))
        applyLooperRing (p.looperRings[(size_t) slot], p.slotLoopers[(size_t) slot], p.blockStartSample,
                         p.sampleRate, left, right, count);
}

void applyLooperRing (juce::AudioBuffer<float>& ring, SlotLooper& looper, juce::int64 blockStart,
                      double sampleRate, float* left, float* right, int count) noexcept
{
    const int b = ring.getNumSamples();
    if (b < 1 || ring.getNumChannels() < 2 || count <= 0)
        return;

    float* ringLeft = ring.getWritePointer (0);
    float* ringRight = ring.getWritePointer (1);
    const auto slew = (float) (1.0 / (std::max (sampleRate, 1.0) * 0.005));
    const juce::int64 length = looper.repeatLength;
    const int crossfade = (int) std::min<juce::int64> (length / 4, maxLooperCrossfade);

    // Every ring index goes through a non-negative modulo: a window may start before the
    // first sample since prepare, and the crossfade reads from before the window's start.
    int recordPosition = wrapIndex (blockStart, b);

    // A block wholly outside the replay only records: the ring takes it in one or two copies.
    const juce::int64 last = blockStart + count - 1;
    if (looper.windowEnd < 0 || length < 1 || last < looper.windowEnd || blockStart >= looper.releaseSample)
    {
        for (int done = 0; done < count;)
        {
            const int n = std::min (count - done, b - recordPosition);
            std::copy (left + done, left + done + n, ringLeft + recordPosition);
            std::copy ((right != nullptr ? right : left) + done, (right != nullptr ? right : left) + done + n,
                       ringRight + recordPosition);
            done += n;
            recordPosition = recordPosition + n == b ? 0 : recordPosition + n;
        }
        // The ring's next places were written a whole ring ago, long out of the caches:
        // asked for now, they are there when the next block records.
        for (int k = 0; k < std::min (count + 16, b); k += 16)
        {
            const int at = recordPosition + k < b ? recordPosition + k : recordPosition + k - b;
            __builtin_prefetch (ringLeft + at, 1, 3);
            __builtin_prefetch (ringRight + at, 1, 3);
        }
        looper.currentGain = looper.targetGain;
        return;
    }

    for (int i = 0; i < count; ++i, recordPosition = recordPosition + 1 == b ? 0 : recordPosition + 1)
    {
        const juce::int64 n = blockStart + i;

        if (looper.windowEnd < 0 || n < looper.windowEnd || n >= looper.releaseSample || length < 1)
        {
            ringLeft[recordPosition] = left[i];
            ringRight[recordPosition] = right != nullptr ? right[i] : left[i];
            looper.currentGain = looper.targetGain;
            continue;
        }

        looper.currentGain = zembrit::stepToward (looper.currentGain, looper.targetGain, slew);

        const juce::int64 l = wrapIndex (n - looper.windowStart, length);
        const int at = wrapIndex (looper.windowStart + l, b);
        float sampleLeft = ringLeft[at];
        float sampleRight = ringRight[at];

        // Near the end of each repeat, fade into the material just before the window's start,
        // so that the jump back is seamless.
        if (crossfade > 0 && l >= length - crossfade)
        {
            const float t = (float) (l + crossfade - length + 1) / (float) crossfade;
            const int before = wrapIndex (looper.windowStart - (length - l), b);
            sampleLeft = t * ringLeft[before] + (1.0f - t) * sampleLeft;
            sampleRight = t * ringRight[before] + (1.0f - t) * sampleRight;
        }

        left[i] = sampleLeft * looper.currentGain;
        if (right != nullptr)
            right[i] = sampleRight * looper.currentGain;
    }
}
