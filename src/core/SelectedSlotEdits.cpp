// Edits of the shown (selected) slot's pattern, the effective gate length, shuffled step times
// and live record.
#include "core/ZembritProcessor.h"

#include <cmath>

namespace
{
/** A step number 1..32 as a step index, or -1 outside the range. */
int indexOfStepNumber (int stepNumber) noexcept
{
    return juce::isPositiveAndNotGreaterThan (stepNumber, ZembritProcessor::numSteps) && stepNumber > 0 ? stepNumber - 1 : -1;
}
} // namespace

void ZembritProcessor::clearPattern()
{
    const int s = selectedSlot();
    // Emptying the mask first means that no step is active while the data behind it is reset.
    activeSteps[(size_t) s].store (0);
    resetSlotSteps (s);
}

// Replaces the slot's on/off steps with a mask (bit n is step index n) and gives every step full
// velocity, a single hit and a gate of one step. Pans, cycles, locks and the pattern length stay
// as they are.
void ZembritProcessor::setSelectedPattern (juce::uint32 mask)
{
    const int s = selectedSlot();
    for (int n = 0; n < numSteps; ++n)
    {
        for (auto& v : stepVelocities[s][n])
            v = 127.0f;
        stepRatchets[s][n] = 1;
        stepGates[s][n] = 1;
    }
    // Stored last, after the values that the newly active steps play with.
    activeSteps[(size_t) s].store (mask);
}

juce::uint32 ZembritProcessor::getActiveSteps() const
{
    return activeSteps[(size_t) selectedSlot()].load();
}

void ZembritProcessor::setStepActive (int stepNumber, bool on)
{
    const int n = indexOfStepNumber (stepNumber);
    if (n < 0)
        return;

    // Step numbers start at 1 and mask bits at 0. The atomic or/and changes just this bit, so a
    // change made to another step at the same moment is not lost.
    auto& mask = activeSteps[(size_t) selectedSlot()];
    if (on)
        mask.fetch_or (1u << n);
    else
        mask.fetch_and (~(1u << n));
}

void ZembritProcessor::getStepVelocities (std::array<float, numSteps * 3>& out) const
{
    const int s = selectedSlot();
    // Three hits per step, step after step: hit 1 of step index 4 lands at 4 * 3 + 1 = 13.
    for (int n = 0; n < numSteps; ++n)
        for (int h = 0; h < 3; ++h)
            out[(size_t) (n * 3 + h)] = stepVelocities[s][n][h];
}

void ZembritProcessor::setStepVelocity (int stepNumber, int hit, float value)
{
    const int n = indexOfStepNumber (stepNumber);
    // A step number outside 1..32 is ignored, but a hit outside 0..2 is moved to the nearest hit.
    if (n >= 0)
        stepVelocities[selectedSlot()][n][juce::jlimit (0, 2, hit)] = juce::jlimit (1.0f, 127.0f, value);
}

void ZembritProcessor::getStepRatchets (std::array<int, numSteps>& out) const
{
    const int s = selectedSlot();
    for (int n = 0; n < numSteps; ++n)
        out[(size_t) n] = juce::jlimit (1, 3, stepRatchets[s][n].load());
}

int ZembritProcessor::getStepRatchet (int stepNumber) const
{
    const int n = indexOfStepNumber (stepNumber);
    return n >= 0 ? juce::jlimit (1, 3, stepRatchets[selectedSlot()][n].load()) : 1;
}

// Steps the number of hits through 1, 2, 3 and back to 1.
void ZembritProcessor::cycleStepRatchet (int stepNumber)
{
    const int n = indexOfStepNumber (stepNumber);
    if (n < 0)
        return;

    const int s = selectedSlot();
    const int r = juce::jlimit (1, 3, stepRatchets[s][n].load());
    const int next = r % 3 + 1;

    // Hits that the step gains start at the first hit's velocity.
    const float first = stepVelocities[s][n][0];
    // Going from 1 to 2 fills hit 1, and from 2 to 3 fills hit 2. From 3 back to 1 the loop does
    // not run, so the first hit keeps its velocity.
    for (int h = r; h < next; ++h)
        stepVelocities[s][n][h] = first;

    stepRatchets[s][n] = next;
}

void ZembritProcessor::getStepGates (std::array<int, numSteps>& out) const
{
    const int s = selectedSlot();
    for (int n = 0; n < numSteps; ++n)
        out[(size_t) n] = juce::jlimit (1, numSteps, stepGates[s][n].load());
}

void ZembritProcessor::setStepGate (int step, int steps)
{
    // Takes a step index from 0, unlike the setters here that take a step number from 1.
    if (juce::isPositiveAndBelow (step, numSteps))
        stepGates[selectedSlot()][step] = juce::jlimit (1, numSteps, steps);
}

void ZembritProcessor::getStepPans (std::array<float, numSteps>& out) const
{
    const int s = selectedSlot();
    for (int n = 0; n < numSteps; ++n)
        out[(size_t) n] = stepPans[s][n];
}

void ZembritProcessor::setStepPan (int stepNumber, float pan)
{
    const int n = indexOfStepNumber (stepNumber);
    if (n >= 0)
        stepPans[selectedSlot()][n] = juce::jlimit (-1.0f, 1.0f, pan);
}

//==============================================================================
int ZembritProcessor::effectiveGateSteps (int slot, int step) const
{
    // The gate in steps as it can really sound: the stored gate, cut at the pattern end and at the
    // next active step, and at least 1.
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! juce::isPositiveAndBelow (step, numSteps))
        return 1;

    const int g = juce::jlimit (1, numSteps, stepGates[slot][step].load());
    // With length 16, step 14 has 2 steps left, so a gate of 4 becomes 2. For a step at or past
    // the pattern end this is zero or negative, and the final jmax turns it into 1.
    const int remaining = juce::jlimit (1, numSteps, patternLengths[slot].load()) - step;
    int c = juce::jmin (remaining, g);

    // A gate ends at the next active step.
    const auto mask = activeSteps[(size_t) slot].load (std::memory_order_relaxed);
    for (int i = step + 1; i <= step + c - 1; ++i)
    {
        // From step 2 with a gate of 6, an active step 5 shortens the gate to 3.
        if ((mask >> i & 1u) != 0)
        {
            c = i - step;
            break;
        }
    }
    return juce::jmax (1, c);
}

// Gives the time of grid step n in the unit of stepLength. n counts on through the passes of the
// pattern and may be negative; even steps stay on the grid and odd ones are delayed.
double ZembritProcessor::stepTimeWithShuffle (juce::int64 n, int length, double stepLength) const
{
    const double time = (double) n * stepLength;
    if (n % 2 == 0)
        return time;

    const juce::int64 len = juce::jlimit (1, numSteps, length);
    // The second modulo handles negative n, for which % gives a negative remainder: -1 with length
    // 16 becomes 15, a valid index into the shuffle locks.
    const auto index = (int) (((n % len) + len) % len);
    const float lock = shuffleStepLocks[index];
    const double shuffle = std::isnan (lock) ? publishedShuffle.load() : (double) lock;
    // A shuffle of 1 delays by half a step. For n = 3, a step of 0.25 and a shuffle of 0.5 the
    // time is 0.75 + 0.0625 = 0.8125.
    return time + shuffle * stepLength * 0.5;
}

// Writes a hit played live into the step whose shuffled time is nearest to the play position. Does
// nothing unless record is on and the transport is playing.
void ZembritProcessor::recordHitAtPlayPosition (int s)
{
    if (! juce::isPositiveAndBelow (s, numSlots) || ! recordEnabled.load() || ! transportPlaying.load())
        return;

    constexpr double sixteenth = 0.25;
    const int length = juce::jlimit (1, numSteps, patternLengths[s].load());
    const double pos = playPositionBeats;
    const auto g0 = (juce::int64) std::floor (pos * 4.0);

    auto distance = [&] (juce::int64 i) { return std::abs (stepTimeWithShuffle (i, length, sixteenth) - pos); };

    // Shuffle moves odd steps off the grid, so the neighbours are compared as well. With a shuffle
    // of 0.5, position 0.2 lies in grid step 0 but is nearer to step 1 at 0.3125, so step 1 is
    // taken. A tie keeps the current choice.
    juce::int64 g = g0;
    for (const auto candidate : { g0 - 1, g0 + 1 })
        if (distance (candidate) < distance (g))
            g = candidate;

    const auto idx = (int) (((g % length) + length) % length);
    for (auto& v : stepVelocities[s][idx])
        v = 127.0f;
    stepRatchets[s][idx] = 1;
    stepGates[s][idx] = 1;

    // In slice mode a step without a slice lock gets slice 0; a slice already chosen is kept.
    if (rawSlotValue (s, rawSliceMode) > 0.5f && std::isnan (stepLocks[(int) StepLockKind::slice][s][idx].load()))
        stepLocks[(int) StepLockKind::slice][s][idx] = 0.0f;

    // A step still ahead of the play position would fire again in this pass: mark its hits
    // (keyed step x 4 + hit) as fired.
    if (pos < stepTimeWithShuffle (g, length, sixteenth))
    {
        // Adding 3 covers every hit of the step: grid step 9 has keys from 36 and is marked with
        // 39. The unwrapped g is used, so the mark applies to this pass alone, and the stored key
        // is raised but not lowered.
        const juce::int64 key = g * 4 + 3;
        if (lastFiredHits[s].load() < key)
            lastFiredHits[s] = key;
    }

    // The step is turned on last, once its values and its fired mark are in place.
    activeSteps[(size_t) s].fetch_or (1u << idx);
}
