// The processor's sequencer model: whole-step reads and writes, the lock rows, pattern lengths
// with cycles, slot names and the request words posted for the audio thread.
#include "core/ZembritProcessor.h"

#include <cmath>
#include <numeric>

namespace
{
bool isSlot (int slot) noexcept { return juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots); }
bool isStep (int step) noexcept { return juce::isPositiveAndBelow (step, ZembritProcessor::numSteps); }
bool isSlotStep (int slot, int step) noexcept { return isSlot (slot) && isStep (step); }

juce::Identifier slotNameKey (int slot)
{
    return juce::Identifier ("slotName" + juce::String (slot));
}
} // namespace

//==============================================================================
StepData ZembritProcessor::readStep (int slot, int step) const
{
    // An index out of range returns a default StepData, so callers need no check of their own.
    StepData d;
    if (! isSlotStep (slot, step))
        return d;

    // The shift binds tighter than the &, so this tests bit number step of the mask.
    d.active = (activeSteps[(size_t) slot].load (std::memory_order_relaxed) >> step & 1u) != 0;
    for (int h = 0; h < 3; ++h)
        d.velocity[h] = stepVelocities[slot][step][h];
    d.ratchet = stepRatchets[slot][step];
    d.gateSteps = stepGates[slot][step];
    d.pan = stepPans[slot][step];
    for (int k = 0; k < numLockKinds; ++k)
        d.locks[k] = stepLocks[k][slot][step];
    for (int r = 0; r < numEqLockRows; ++r)
        d.eqLocks[r] = eqStepLocks[slot][r][step];
    // These two rows have no slot index: the same step read from any slot returns the same shuffle
    // and feedback locks.
    d.shuffleLock = shuffleStepLocks[step];
    d.feedbackLock = feedbackStepLocks[step];
    d.cycle = stepCycles[slot][step];
    return d;
}

// The counterpart of readStep, which stores the values as they come without limiting them. Ranges
// are the caller's job, as parsePatternSteps does for pattern text.
void ZembritProcessor::writeStep (int slot, int step, const StepData& d)
{
    if (! isSlotStep (slot, step))
        return;

    // Sets or clears one bit atomically, so the other steps of the slot are untouched.
    const auto bit = 1u << step;
    if (d.active)
        activeSteps[(size_t) slot].fetch_or (bit);
    else
        activeSteps[(size_t) slot].fetch_and (~bit);

    for (int h = 0; h < 3; ++h)
        stepVelocities[slot][step][h] = d.velocity[h];
    stepRatchets[slot][step] = d.ratchet;
    stepGates[slot][step] = d.gateSteps;
    stepPans[slot][step] = d.pan;
    for (int k = 0; k < numLockKinds; ++k)
        stepLocks[k][slot][step] = d.locks[k];
    for (int r = 0; r < numEqLockRows; ++r)
        eqStepLocks[slot][r][step] = d.eqLocks[r];
    // Writing a step of one slot sets these locks for all slots. A caller that does not mean to
    // change them has to start from readStep, as readPatternText does.
    shuffleStepLocks[step] = d.shuffleLock;
    feedbackStepLocks[step] = d.feedbackLock;
    stepCycles[slot][step] = d.cycle;
}

//==============================================================================
float ZembritProcessor::getStepLock (StepLockKind kind, int slot, int step) const
{
    const int k = (int) kind;
    // An index out of range reads as "no lock", the same as a step that has none.
    return juce::isPositiveAndBelow (k, numLockKinds) && isSlotStep (slot, step) ? stepLocks[k][slot][step].load()
                                                                                  : zembrit::noLock();
}

// The value is stored without limits; passing noLock() removes the lock, which is how
// clearTimeLock works.
void ZembritProcessor::setStepLock (StepLockKind kind, int slot, int step, float value)
{
    const int k = (int) kind;
    if (juce::isPositiveAndBelow (k, numLockKinds) && isSlotStep (slot, step))
        stepLocks[k][slot][step] = value;
}

float ZembritProcessor::getShuffleLock (int step) const { return isStep (step) ? shuffleStepLocks[step].load() : zembrit::noLock(); }
float ZembritProcessor::getFeedbackLock (int step) const { return isStep (step) ? feedbackStepLocks[step].load() : zembrit::noLock(); }

void ZembritProcessor::setShuffleLock (int step, float value)
{
    if (isStep (step))
        shuffleStepLocks[step] = value;
}

void ZembritProcessor::setFeedbackLock (int step, float value)
{
    if (isStep (step))
        feedbackStepLocks[step] = value;
}

void ZembritProcessor::clearTimeLock (int slot, int step)
{
    setStepLock (StepLockKind::time, slot, step, zembrit::noLock());
}

// Moves the step's time lock by deltaMs, starting from 0 when there is none yet.
void ZembritProcessor::nudgeStepTime (int slot, int step, double deltaMs)
{
    if (! isSlotStep (slot, step))
        return;

    // At most 98 % of a sixteenth note, so a nudged step never reaches its neighbour.
    const double tempo = tempoTimes100.load() / 100.0;
    // The tempo is kept in hundredths: 12000 is 120 BPM, where a quarter note lasts 500 ms and the
    // limit is 500 * 0.25 * 0.98 = 122.5 ms either way. The floor of 20 BPM also keeps a tempo of
    // zero out of the division.
    const double limit = 60000.0 / juce::jmax (tempo, 20.0) * 0.25 * 0.98;

    auto& lock = stepLocks[(int) StepLockKind::time][slot][step];
    const float current = lock;
    const double moved = juce::jlimit (-limit, limit, (std::isnan (current) ? 0.0 : (double) current) + deltaMs);

    const auto stored = (float) moved;
    // A nudge back to exactly zero removes the lock, so lockedStepsMask no longer counts the step
    // for it.
    lock = stored == 0.0f ? zembrit::noLock() : stored;
}

void ZembritProcessor::clearStepLocks (int slot, int step)
{
    if (! isSlotStep (slot, step))
        return;

    for (int k = 0; k < numLockKinds; ++k)
        if (k != (int) StepLockKind::slice)
            stepLocks[k][slot][step] = zembrit::noLock();
    for (int r = 0; r < numEqLockRows; ++r)
        eqStepLocks[slot][r][step] = zembrit::noLock();
}

void ZembritProcessor::clearStepLocksInAllSlots (int step)
{
    if (! isStep (step))
        return;

    for (int s = 0; s < numSlots; ++s)
        clearStepLocks (s, step);
    // The shared rows belong to no single slot, so clearStepLocks leaves them alone and they are
    // cleared here, where the step is cleared in every slot.
    shuffleStepLocks[step] = zembrit::noLock();
    feedbackStepLocks[step] = zembrit::noLock();
}

// True when at least one EQ row holds a number for the step; NaN stands for no lock.
bool ZembritProcessor::hasEqLock (int slot, int step) const
{
    if (! isSlotStep (slot, step))
        return false;

    for (int r = 0; r < numEqLockRows; ++r)
        if (! std::isnan (eqStepLocks[slot][r][step].load()))
            return true;
    return false;
}

// Bit n is set when step n has a lock of any kind except slice.
juce::uint32 ZembritProcessor::lockedStepsMask (int slot) const
{
    if (! isSlot (slot))
        return 0;

    juce::uint32 mask = 0;
    for (int n = 0; n < numSteps; ++n)
    {
        // A shuffle or feedback lock is shared, so it marks its step in the mask of every slot.
        bool locked = hasEqLock (slot, n)
                   || ! std::isnan (shuffleStepLocks[n].load())
                   || ! std::isnan (feedbackStepLocks[n].load());

        for (int k = 0; k < numLockKinds && ! locked; ++k)
            locked = k != (int) StepLockKind::slice && ! std::isnan (stepLocks[k][slot][n].load());

        if (locked)
            mask |= 1u << n;
    }
    return mask;
}

// Keeps the EQ locks matched to the bells when one is removed: bell 0 is the first, 1 the second,
// and other values do nothing.
void ZembritProcessor::removeEqBandLocks (int slot, int bell)
{
    if (! isSlot (slot) || (bell != 0 && bell != 1))
        return;

    for (int n = 0; n < numSteps; ++n)
    {
        auto* rows = eqStepLocks[slot];
        if (bell == 0)
        {
            // The second bell becomes the first: its locks move down with it.
            rows[zembrit::eqLockBell1Freq][n] = rows[zembrit::eqLockBell2Freq][n].load();
            rows[zembrit::eqLockBell1Gain][n] = rows[zembrit::eqLockBell2Gain][n].load();
        }
        // Must come after the copy above, which still reads these rows. Whichever bell is removed,
        // the second has no locks afterwards.
        rows[zembrit::eqLockBell2Freq][n] = zembrit::noLock();
        rows[zembrit::eqLockBell2Gain][n] = zembrit::noLock();
    }
}

//==============================================================================
void ZembritProcessor::setPatternLength (int slot, int length)
{
    if (isSlot (slot))
        patternLengths[slot] = juce::jlimit (1, numSteps, length);
}

int ZembritProcessor::getPatternLength (int slot) const
{
    // An invalid slot reports the full 32 steps.
    return isSlot (slot) ? patternLengths[slot].load() : numSteps;
}

// The number of pattern passes after which the step cycles of the slot line up again.
int ZembritProcessor::cycleProduct (int slot) const
{
    if (! isSlot (slot))
        return 1;

    int product = 1;
    for (int n = 0; n < numSteps; ++n)
    {
        const int count = zembrit::cycleCount (stepCycles[slot][n]);
        // The least common multiple is enough: counts 2, 3 and 4 give 12, not 24. Counts below 2
        // do not matter, and with the cap of 8 the result is at most 840, far from overflowing an
        // int.
        if (count >= 2)
            product = std::lcm (product, juce::jmin (count, 8));
    }
    return product;
}

// The length in steps of the pattern with its cycles played out, held to 512 steps.
int ZembritProcessor::patternLengthWithCycles (int slot) const
{
    const int length = juce::jlimit (1, numSteps, getPatternLength (slot));
    const int total = length * cycleProduct (slot);
    // When the total is too long, the result is the largest multiple of the length within 512, so
    // it ends on a whole pass: length 12 gives 512 - 8 = 504, or 42 passes.
    return total <= 512 ? total : 512 - 512 % length;
}

//==============================================================================
int ZembritProcessor::selectedSlot() const
{
    auto* v = parameters.getRawParameterValue ("instrumentType");
    // Falls back to slot 0 when the parameter does not exist. The limit makes the result a valid
    // index, so callers use it on the step arrays unchecked.
    return v != nullptr ? juce::jlimit (0, numSlots - 1, juce::roundToInt (v->load())) : 0;
}

juce::String ZembritProcessor::defaultSlotName (int slot)
{
    static const char* const names[numSlots] { "Kick", "Closed HH", "Open HH", "Snare", "Clap", "FM", "User", "User" };
    return isSlot (slot) ? juce::String (names[slot]) : juce::String();
}

juce::String ZembritProcessor::getSlotName (int slot) const
{
    // The first six names are fixed and the state is not consulted. A negative slot also ends here
    // and gets an empty name.
    if (slot < 6)
        return defaultSlotName (slot);

    const auto custom = parameters.state.getProperty (slotNameKey (slot)).toString();
    return custom.isNotEmpty() ? custom : defaultSlotName (slot);
}

void ZembritProcessor::setSlotName (int slot, const juce::String& name)
{
    if (slot < 0)
        return;

    // Only the two user slots can be renamed; a custom name equal to the default is no name.
    const auto key = slotNameKey (slot);
    // Trimming first makes a name of blanks count as empty, which removes the custom name and
    // brings back the default.
    const auto trimmed = name.trim();

    if (slot < 6 || trimmed.isEmpty() || trimmed == defaultSlotName (slot))
        parameters.state.removeProperty (key, nullptr);
    else
        parameters.state.setProperty (key, trimmed, nullptr);
}

// The mask lives in two places, the state tree and a member, and both have to change together.
void ZembritProcessor::setChromaticMask (juce::int32 mask)
{
    parameters.state.setProperty ("chromaticMask", (int) mask, nullptr);
    chromaticMask = mask;
}

int ZembritProcessor::getSlotTriggerCount (int slot) const
{
    return isSlot (slot) ? triggerCounts[(size_t) slot].load (std::memory_order_relaxed) : 0;
}

int ZembritProcessor::playingStepOfSelectedSlot() const
{
    return playingSteps[selectedSlot()];
}

void ZembritProcessor::requestSliceAudition (int slot, int slice)
{
    // Slot and slice travel in one word, so a reader gets a matching pair from a single load: slot
    // 2, slice 5 is 2 * 256 + 5 = 517. The limit of 255 stops the slice from running into the slot
    // part.
    sliceAuditionRequest.store (slot * 256 + juce::jlimit (0, 255, slice));
}
