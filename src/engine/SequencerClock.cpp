// The host transport, mute and solo switching, and the step sequencer clock: shuffle, time
// offsets, groove, ratchets, cycle conditions, the looper and tape-stop timing, and the step
// events that the slot chains take their locks from.
#include "engine/SequencerClock.h"

#include "core/ParameterTexts.h"
#include "engine/VoicePlayback.h"

#include <cmath>
#include <limits>

using P = ZembritProcessor;
using zembrit::floorDiv;
using zembrit::floorMod;

namespace
{
constexpr juce::int64 noFiredHit = std::numeric_limits<juce::int64>::min();
constexpr double sixteenth = 0.25;       // beats
constexpr double jumpTolerance = 0.125;  // beats: a smaller move counts as continuous
constexpr double lookBack = 2.5;         // sixteenths that offsets may have moved into the block
constexpr float repeatThreshold = 0.0005f;
constexpr int stopReleaseLength = 240;   // a looping voice's release when the transport stops

int patternLength (const P& p, int slot) noexcept
{
    return juce::jlimit (1, P::numSteps, (int) p.patternLengths[slot].load());
}

bool isActiveStep (const P& p, int slot, int step) noexcept
{
    return juce::isPositiveAndBelow (step, P::numSteps)
        && ((p.activeSteps[(size_t) slot].load (std::memory_order_relaxed) >> step) & 1u) != 0;
}

float velocityGain (const P& p, int slot, int step, int hit) noexcept
{
    const float v = p.stepVelocities[slot][step][hit] / 127.0f;
    return v * v;
}

bool isSlicedBuffer (const P& p, int slot, const P::SampleBuffer* buffer) noexcept
{
    return buffer != nullptr && ! buffer->realtimeFm && p.rawSlotParameter (slot, P::rawSliceMode) > 0.5f;
}

/** Nearest integer, halves away from zero. */
double roundHalfAway (double x) noexcept
{
    return std::round (x);
}

/** What the clock knows of one playing block. */
struct ClockBlock
{
    double bpm = 120.0;
    double samplesPerBeat = 24000.0;
    double startBeat = 0.0;  // b0
    double endBeat = 0.0;
    double boundary = 0.0;   // the first sixteenth at or after b0, in beats
    // The times whose nearest output sample lies in the block: [b0, block end) moved back by
    // half a sample. Hits on the sample grid sit half a sample away from either edge, so the
    // rounding of the host's positions never moves one to another block or clamps it.
    double firstTime = 0.0, endTime = 0.0;
    bool boundaryInBlock = false;
    double shuffle = 0.0;
    int numSamples = 0;
    juce::int64 firstSixteenth = 0;
    juce::int64 startSample = 0; // absolute

    int offsetOf (double beat) const noexcept
    {
        return juce::jlimit (0, numSamples - 1, (int) ((beat - startBeat) * samplesPerBeat + 0.5));
    }

    juce::int64 absoluteSampleOf (double beat) const noexcept
    {
        return std::llround ((beat - startBeat) * samplesPerBeat) + startSample;
    }
};

/** The looper and tape-stop state of one slot as the block's boundary decides it. */
struct SlotTiming
{
    bool wasActive = false, wasTapeStopped = false;
    bool repeatAt = false, tapeAt = false;
    bool sliced = false; // the slot plays a sliced sample in this block
};

/** Whether a silenced state holds at an offset of this block: a pending mute switch takes over
    from its own sample on. */
bool silencedAt (const P& p, int slot, int offset) noexcept
{
    const int switchAt = p.muteSwitchOffsets[(size_t) slot];
    return (switchAt < 0 || offset < switchAt) ? p.slotSilencedApplied[(size_t) slot] : p.slotSilenced[(size_t) slot];
}

SlotTiming loopAtBoundary (P& p, int slot, const ClockBlock& c) noexcept
{
    auto& looper = p.slotLoopers[(size_t) slot];
    const int L = patternLength (p, slot);
    const bool sliced = isSlicedBuffer (p, slot, p.blockBuffer (slot));

    SlotTiming timing;
    timing.sliced = sliced;
    timing.wasActive = looper.active;
    timing.wasTapeStopped = looper.tapeStop;

    float r = p.rawSlotParameter (slot, P::rawRepeat);
    bool locked = false;
    bool tapeOn = p.rawSlotParameter (slot, P::rawTapeStop) > 0.5f;
    bool stepPlays = false;

    if (sliced)
    {
        if (c.boundaryInBlock)
        {
            const auto k = std::llround (4.0 * c.boundary);
            const auto j = (int) floorMod (k, L);
            const auto cycle = p.stepCycles[slot][j].load();
            const bool match = stepCycleMatches (cycle, floorDiv (k, L));
            const bool lockApplies = match || ! zembrit::isAutomationCycle (cycle);

            const float repeatLock = p.stepLocks[(int) StepLockKind::repeat][slot][j];
            if (! std::isnan (repeatLock) && lockApplies)
            {
                r = repeatLock;
                looper.latchedRepeat = repeatLock;
                locked = repeatLock > repeatThreshold;
            }
            else
            {
                looper.latchedRepeat = -1.0f;
            }

            const float tapeLock = p.stepLocks[(int) StepLockKind::tapeStop][slot][j];
            if (! std::isnan (tapeLock) && lockApplies)
                tapeOn = tapeLock > 0.5f;

            stepPlays = isActiveStep (p, slot, j) && (match || zembrit::isAutomationCycle (cycle));
        }
        else if (looper.latchedRepeat >= 0.0f)
        {
            r = looper.latchedRepeat;
        }
    }

    // Repeat and tape stop work only on a sliced slot.
    const bool repeatOn = sliced && r > repeatThreshold;
    tapeOn = sliced && tapeOn;

    if (c.boundaryInBlock)
    {
        timing.repeatAt = repeatOn;
        timing.tapeAt = tapeOn && (timing.wasTapeStopped || stepPlays);
    }
    else
    {
        timing.repeatAt = sliced && timing.wasActive;
        timing.tapeAt = sliced && timing.wasTapeStopped;
    }

    // Only a repeat needs its division.
    const int div = timing.repeatAt ? repeatDivision (r) : 1;
    const double repeatBeats = 4.0 / div;

    if (timing.repeatAt && (! timing.wasActive || locked))
    {
        // Half, quarter and eighth repeats without a lock keep to their own grid, so they
        // may begin before the block (the ring has recorded that already).
        double start = c.boundary;
        if ((div == 2 || div == 4 || div == 8) && ! locked)
            start = std::floor (c.boundary / repeatBeats + 1e-9) * repeatBeats;

        looper.repeatEndBeat = start + repeatBeats;
        looper.windowStart = c.absoluteSampleOf (start);
        looper.windowEnd = c.absoluteSampleOf (looper.repeatEndBeat);
        looper.sliceLength = (int) juce::jmin (looper.windowEnd - looper.windowStart,
                                               (juce::int64) (p.looperRings[(size_t) slot].getNumSamples() / 2));
        looper.releaseSample = SlotLooper::repeatingForever;
        looper.repeatStep = (int) floorMod (std::llround (4.0 * start), L);
    }

    // Replay ends at the next sixteenth.
    if (timing.wasActive && ! timing.repeatAt)
        looper.releaseSample = c.absoluteSampleOf (c.boundary);

    if (timing.repeatAt)
    {
        const auto samples = std::llround (repeatBeats * c.samplesPerBeat);
        looper.repeatLength = (int) juce::jmax ((juce::int64) 1, juce::jmin (samples, (juce::int64) looper.sliceLength));
        // Repeats shorter than a sixteenth replay quieter.
        looper.targetGain = (float) std::pow (juce::jmin (16.0 / div, 1.0), 0.25);
    }

    looper.active = timing.repeatAt;
    looper.tapeStop = timing.tapeAt;

    // From the window's end on the looper replays the recording: the voices make way.
    if (timing.repeatAt && c.startBeat <= looper.repeatEndBeat && looper.repeatEndBeat < c.endBeat)
        releaseSlotVoices (p.slotVoices[slot], c.offsetOf (looper.repeatEndBeat));

    return timing;
}

/** The hits of step j at sixteenth k, whose time with its offsets is t. */
void fireStepHits (P& p, int slot, juce::int64 k, int j, double t, bool plain, const SlotTiming& timing,
                   const ClockBlock& c) noexcept
{
    const int n = juce::jlimit (1, 3, (int) p.stepRatchets[slot][j].load());
    const auto& looper = p.slotLoopers[(size_t) slot];
    const int L = patternLength (p, slot);
    const auto* buffer = p.blockBuffer (slot);

    for (int r = 0; r < n; ++r)
    {
        const double h = t + r * sixteenth / n;
        const juce::int64 key = 4 * k + r;
        if (h < c.firstTime || h >= c.endTime || key <= p.lastFiredHits[slot].load())
            continue;

        const int offset = c.offsetOf (h);
        const double exact = (h - c.startBeat) * c.samplesPerBeat;

        if (silencedAt (p, slot, offset))
        {
            p.lastFiredHits[slot] = key;
            continue;
        }

        // Before the boundary the looper state of the previous block holds.
        const double at = juce::jmax ((double) k * sixteenth, h);
        const bool looperOn = at >= c.boundary ? timing.repeatAt : timing.wasActive;
        const bool tapeOn = at >= c.boundary ? timing.tapeAt : timing.wasTapeStopped;
        if ((looperOn && at >= looper.repeatEndBeat) || tapeOn)
        {
            p.lastFiredHits[slot] = key;
            continue;
        }

        const float gain = velocityGain (p, slot, j, r);
        TriggerInfo info;
        info.plain = plain;
        info.lengthSamples = (int) (sixteenth / n * c.samplesPerBeat);
        info.subSampleOffset = juce::jlimit (-0.5, 0.5, offset - exact);
        info.nextStepPlays = stepPlaysOnPass (p, slot, (int) floorMod (k + 1, L), floorDiv (k + 1, L)) ? 1 : 0;

        const int gate = p.effectiveGateSteps (slot, j);
        if (r == n - 1 && gate > 1)
        {
            info.lengthSamples = (int) (((gate - 1) + 1.0 / n) * sixteenth * c.samplesPerBeat);
            info.gated = true;
        }

        p.triggerSlot (slot, offset, gain, buffer, j, info);
        p.triggerCounts[(size_t) slot].fetch_add (1);
        p.lastFiredHits[slot] = key;
        if (r == 0)
            p.lastHitRecords[(size_t) slot] = { j, gain, plain };
    }
}

/** Every sixteenth from k0 whose time may fall into the block: its step event and its hits. */
void scheduleSlot (P& p, int slot, const SlotTiming& timing, const ClockBlock& c) noexcept
{
    const auto* buffer = p.blockBuffer (slot);
    const bool sliced = timing.sliced;
    int& eventCount = p.stepEventCounts[(size_t) slot];

    // Bounds the walk for a tempo so high that sixteenths are shorter than a sample.
    const juce::int64 lastSixteenth = c.firstSixteenth + c.numSamples + 16;

    // The step and pass of each sixteenth, counted on from the first one's.
    const int L = patternLength (p, slot);
    int j = (int) floorMod (c.firstSixteenth, L);
    auto pass = floorDiv (c.firstSixteenth, L);

    for (auto k = c.firstSixteenth; k <= lastSixteenth; ++k)
    {
        const auto cycle = p.stepCycles[slot][j].load();
        const bool match = stepCycleMatches (cycle, pass);
        const bool plain = ! match && zembrit::isAutomationCycle (cycle);
        const bool skipped = ! match && ! zembrit::isAutomationCycle (cycle);
        const bool active = isActiveStep (p, slot, j);

        double shuffle = c.shuffle;
        const float shuffleLock = p.shuffleStepLocks[j];
        if (! plain && ! std::isnan (shuffleLock))
            shuffle = shuffleLock;
        const double shuffleOffset = floorMod (k, 2) != 0 ? shuffle * sixteenth * 0.5 : 0.0;

        // A time lock moves its step on plain passes too.
        const float timeLock = p.stepLocks[(int) StepLockKind::time][slot][j];
        const double timeOffset = std::isnan (timeLock) ? 0.0 : timeLock * c.bpm / 60000.0;

        const double groove = (sliced && active) ? sliceGrooveOffset (p, slot, j, buffer, c.bpm) * sixteenth : 0.0;

        const double t = (double) k * sixteenth + shuffleOffset + timeOffset + groove;
        if (t >= c.endTime)
            break;

        if (t >= c.firstTime)
        {
            p.playingSteps[slot] = j;
            p.loopIndices[slot] = pass;
            if (eventCount < P::maxStepEventsPerSlot)
                p.stepEvents[slot][eventCount++] = { c.offsetOf (t), j, plain, skipped };
        }

        // Later ratchet hits of a step that began before the block may still fall into it;
        // they all lie less than a sixteenth after t, so a step that far back has none left.
        if (active && ! skipped && ! (t + sixteenth < c.firstTime))
            fireStepHits (p, slot, k, j, t, plain, timing, c);

        if (++j == L)
        {
            j = 0;
            ++pass;
        }
    }
}

/** A tape stop beginning at this block's boundary replays the step there (or the last hit) and
    slows it down to a halt. */
void engageTapeStop (P& p, int slot, const SlotTiming& timing, const ClockBlock& c) noexcept
{
    const auto* buffer = p.blockBuffer (slot);
    if (! timing.tapeAt || timing.wasTapeStopped || buffer == nullptr)
        return;

    auto& looper = p.slotLoopers[(size_t) slot];
    auto& voices = p.slotVoices[slot];
    const int o = c.offsetOf (c.boundary);
    releaseSlotVoices (voices, o);
    looper.releaseSample = juce::jmin (looper.releaseSample, c.absoluteSampleOf (c.boundary));

    const int L = patternLength (p, slot);
    const auto k = std::llround (c.boundary / sixteenth);
    const int j = (int) floorMod (k, L);
    const auto cycle = p.stepCycles[slot][j].load();
    const bool match = stepCycleMatches (cycle, floorDiv (k, L));

    P::LastHitRecord hit = p.lastHitRecords[(size_t) slot];
    if (isActiveStep (p, slot, j) && (match || zembrit::isAutomationCycle (cycle)))
        hit = { j, velocityGain (p, slot, j, 0), ! match };

    looper.tapeStep = hit.step;
    if (hit.step >= 0 && ! silencedAt (p, slot, o))
    {
        TriggerInfo info;
        info.plain = hit.plain;
        p.triggerSlot (slot, o, hit.gain, buffer, hit.step, info);
    }

    const double rate = p.sampleRate;
    for (auto& v : voices)
    {
        if (! v.active || v.isReleasing() || v.gateLeft == 0 || v.blockOffset != o || v.tapeStopLength > 0 || v.isFm)
            continue;

        if (v.pendingEnd >= 0)
        {
            v.endSample = v.pendingEnd;
            v.pendingEnd = -1;
        }

        const double remaining = v.reversed ? v.position - v.startSample : v.endSample - v.position;
        const double speed = juce::jmax (std::abs (v.increment), 1e-6);
        v.tapeStopLength = (int) juce::jlimit (0.05 * rate, 0.8 * rate, 3.5 * remaining / speed);
        v.tapeStopCounter = 0;
        v.tapeStopCurve = 2.5f;
        v.gateLeft = -1;
        v.endFadeLength = 0.0;
    }
}

void publishLooper (P& p, int slot, const SlotTiming& timing, const ClockBlock& c) noexcept
{
    const auto& looper = p.slotLoopers[(size_t) slot];
    int step = -1;
    if (timing.tapeAt && looper.tapeStep >= 0)
        step = looper.tapeStep;
    else if (timing.repeatAt && looper.repeatStep >= 0)
        step = looper.repeatStep;

    p.looperSteps[slot] = step;
    p.looperBeats[slot] = timing.tapeAt ? -1.0f : (float) (looper.repeatLength / juce::jmax (c.samplesPerBeat, 1.0));
}
} // namespace

//==============================================================================
bool stepCycleMatches (juce::int32 c, juce::int64 pass) noexcept
{
    const int length = zembrit::cycleCount (c);
    if (length < 2)
        return true;
    const int n = juce::jmin (length, 8);
    const auto bit = (int) ((n + (pass % n)) % n);
    return ((c >> bit) & 1) != 0;
}

bool stepPlaysOnPass (const ZembritProcessor& p, int slot, int step, juce::int64 pass) noexcept
{
    if (! juce::isPositiveAndBelow (slot, P::numSlots) || ! isActiveStep (p, slot, step))
        return false;
    const auto cycle = p.stepCycles[slot][step].load();
    return stepCycleMatches (cycle, pass) || zembrit::isAutomationCycle (cycle);
}

int stepSliceLock (const ZembritProcessor& p, int slot, int step) noexcept
{
    if (! juce::isPositiveAndBelow (slot, P::numSlots) || ! juce::isPositiveAndBelow (step, P::numSteps))
        return 0;
    const float lock = p.stepLocks[(int) StepLockKind::slice][slot][step];
    if (std::isnan (lock))
        return 0;
    return (int) juce::jlimit (-1.0e9, 1.0e9, std::nearbyint ((double) lock));
}

int sampleLoopBars (const SlotSlices& slices, double seconds, double bpm) noexcept
{
    const int recorded = slices.bars.load();
    if (recorded > 0)
        return recorded;

    const double tempo = bpm > 1.0 ? bpm : 120.0;
    const double bars = juce::jmax (1.0, tempo * seconds / 240.0);
    const int e = (int) juce::jmin (3.0, roundHalfAway (std::log2 (bars)));
    return 1 << juce::jmax (0, e);
}

double sliceGrooveOffset (const ZembritProcessor& p, int slot, int j, const ZembritProcessor::SampleBuffer* buffer,
                          double bpm) noexcept
{
    if (buffer == nullptr || ! juce::isPositiveAndBelow (slot, P::numSlots) || j < 0)
        return 0.0;

    const auto& slices = p.slotSlices[(size_t) slot];
    const double A = juce::jlimit (0.0, 1.0, (double) slices.groove.load());
    if (A == 0.0 || ! (buffer->sampleRate > 0.0))
        return 0.0;

    const int n = juce::jlimit (1, SlotSlices::maxSlices, (int) slices.count.load());
    const double seconds = buffer->numSamples / buffer->sampleRate / juce::jmax (buffer->stretch, 0.01);
    const int N = 16 * sampleLoopBars (slices, seconds, bpm);
    const int r = (int) floorMod (j, N);
    const int own = isActiveStep (p, slot, j) ? stepSliceLock (p, slot, j) : -1;
    // The strengths count only while the record holds one for every slice (a rewrite sets
    // the count to -1 first).
    const bool weighted = slices.strengthCount.load() == n;

    double sum1 = 0.0, weight1 = 0.0, sum2 = 0.0, weight2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double u = N * (i == 0 ? 0.0 : (double) slices.positions[i].load());
        const int v = (int) floorMod (std::llround (u), N);
        const double d = juce::jlimit (-0.5, 0.5, u - roundHalfAway (u));
        const double w = weighted ? juce::jlimit (0.0, 1.0, (double) slices.strength[i].load()) : 1.0;

        if (v == r && (! weighted || w >= 0.35 || i == own))
            return A * d;

        if (v % 16 == r % 16 && v != r)
        {
            sum1 += d * w * w;
            weight1 += w * w;
        }
        if (v % 4 == r % 4)
        {
            sum2 += d * w * w;
            weight2 += w * w;
        }
    }

    if (weight1 > 1e-6)
        return A * sum1 / weight1;
    if (weight2 > 1e-6)
        return A * sum2 / weight2;
    return 0.0;
}

//==============================================================================
void ZembritProcessor::runTransportAndClock (int numSamples) noexcept
{
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* head = getPlayHead())
        position = head->getPosition();

    const bool playing = position.hasValue() && position->getIsPlaying();
    double bpm = 0.0, beat = 0.0;
    bool hasTempo = false, hasBeat = false;

    if (position.hasValue())
    {
        if (const auto b = position->getBpm(); b.hasValue() && std::isfinite (*b) && *b > 0.0)
        {
            bpm = *b;
            hasTempo = true;
            tempoTimes100 = (juce::int32) juce::jmin (bpm * 100.0 + 0.5, (double) std::numeric_limits<juce::int32>::max());
        }
        // A position beyond any song (a billion beats) is host garbage; sixteenth counts must
        // stay within 64 bits.
        if (const auto q = position->getPpqPosition(); q.hasValue() && std::abs (*q) < 1.0e9)
        {
            beat = *q;
            hasBeat = true;
        }
    }

    const bool runs = playing && hasTempo && hasBeat;

    // Mute and solo: while the sequencer runs a change waits for the next sixteenth, so that
    // it never cuts a hit in half; when that is past this block, a later block takes it.
    const bool anySolo = anySlotSoloed();
    for (int s = 0; s < numSlots; ++s)
    {
        const auto i = (size_t) s;
        muteSwitchOffsets[i] = -1;
        slotSilenced[i] = isSlotSilenced (s, anySolo);

        if (slotSilenced[i] == slotSilencedApplied[i])
            continue;

        if (runs)
        {
            const double next = std::ceil (4.0 * beat - 1e-9) / 4.0;
            const auto offset = std::lround ((next - beat) * 60.0 / bpm * sampleRate);
            if (offset < numSamples)
                muteSwitchOffsets[i] = (int) juce::jmax (0L, offset);
        }
        else
        {
            muteSwitchOffsets[i] = 0;
        }
    }

    if (! playing)
    {
        handleStoppedTransport();
        return;
    }

    // Playing without a tempo or a position: the sequencer stays as it is for this block.
    if (! runs)
        return;

    ClockBlock c;
    c.bpm = bpm;
    c.samplesPerBeat = 60.0 / bpm * sampleRate;
    c.startBeat = beat;
    c.numSamples = numSamples;
    c.endBeat = beat + numSamples / c.samplesPerBeat;
    c.startSample = blockStartSample;
    c.firstTime = beat - 0.5 / c.samplesPerBeat;
    c.endTime = c.endBeat - 0.5 / c.samplesPerBeat;

    // A jump re-arms every hit; a small move (host jitter, a loop seam the host rounds) keeps
    // the hits already handled from firing twice.
    const bool continuous = lastBlockEndBeat > -1.0e17 && std::abs (beat - lastBlockEndBeat) < jumpTolerance;
    if (! continuous)
        for (auto& key : lastFiredHits)
            key = noFiredHit;

    shuffleSmoother.setTargetValue (rawShuffle != nullptr ? (double) rawShuffle->load() : 0.0);
    c.shuffle = shuffleSmoother.skip (numSamples);

    c.firstSixteenth = (juce::int64) std::ceil (4.0 * beat - lookBack);
    c.boundary = std::ceil (4.0 * beat - 1e-9) / 4.0;
    c.boundaryInBlock = c.boundary < c.endBeat;

    for (int s = 0; s < numSlots; ++s)
    {
        const auto timing = loopAtBoundary (*this, s, c);
        scheduleSlot (*this, s, timing, c);
        engageTapeStop (*this, s, timing, c);
        publishLooper (*this, s, timing, c);
    }

    lastBlockEndBeat = c.endBeat;
    wasPlaying = true;
    transportPlaying = true;
    playPositionBeats = beat;
    publishedShuffle = c.shuffle;
    currentSixteenth = (int) floorMod ((juce::int64) std::floor (4.0 * beat), numSteps);
}

void ZembritProcessor::handleStoppedTransport() noexcept
{
    if (wasPlaying)
    {
        // Loops end with a short release; a slice flowing on past its end is cut back to it,
        // or faded out when it is already past; everything else plays out.
        const int flowFade = juce::jmax (1, (int) (0.15 * sampleRate));
        for (auto& voices : slotVoices)
        {
            for (auto& v : voices)
            {
                if (! v.active)
                    continue;

                if (v.loopOn && ! v.isReleasing())
                {
                    v.gateLeft = -1;
                    v.releaseLength = v.releaseLeft = stopReleaseLength;
                }

                if (v.pendingEnd >= 0 && ! v.isReleasing())
                {
                    if (v.position >= v.pendingEnd)
                    {
                        v.gateLeft = -1;
                        v.releaseLength = v.releaseLeft = flowFade;
                    }
                    else
                    {
                        v.endSample = v.pendingEnd;
                    }
                    v.pendingEnd = -1;
                }
            }
        }
    }

    wasPlaying = false;
    transportPlaying = false;
    currentSixteenth = -1;
    lastBlockEndBeat = -1.0e18;

    for (int s = 0; s < numSlots; ++s)
    {
        const auto i = (size_t) s;
        playingSteps[s] = -1;
        loopIndices[s] = -1;
        looperSteps[s] = -1;
        slotLoopers[i].stop();
        lastHitRecords[i] = LastHitRecord();

        // The chains return to their knob values.
        trackFilters[i].clearLocks();
        float none[6];
        std::fill (std::begin (none), std::end (none), zembrit::noLock());
        slotEqUnits[i].setLocks (none);
        trackLevelStates[i].levelLock = zembrit::noLock();
        trackSendStates[i].delayLock = trackSendStates[i].reverbLock = zembrit::noLock();
    }
}
