#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/** The per-step value locks, in the order in which a step carries them and the pattern text
    writes them. A lock replaces, for one step, the value of the slot's parameter; NaN means
    no lock. */
enum class StepLockKind : int
{
    pitch,          // "pitch", semitones
    lp,             // "lpCutoff", Hz
    hp,             // "hpCutoff", Hz
    attack,
    decay,
    reverse,        // on above 0.5
    time,           // offset of the step's time in ms
    trimStart,
    trimEnd,
    delay,          // delay send
    level,          // dB
    reverb,         // reverb send
    slice,          // the slice to play in slice mode
    bright,
    tapeStop,
    repeat,
    sliceStretch,   // "slStretch"
    numKinds
};

namespace zembrit
{
constexpr int numStepLockKinds = (int) StepLockKind::numKinds;

/** Equaliser lock rows: high-pass, low-pass, then frequency and gain of each bell (a bell's
    width has no lock). */
enum EqLockRow
{
    eqLockHp, eqLockLp, eqLockBell1Freq, eqLockBell1Gain, eqLockBell2Freq, eqLockBell2Gain,
    numEqLockRows
};

/** The patterns of a fresh instance: the kick on every fourth step from step 0, the closed
    hi-hat on every fourth step from step 2, the snare on steps 4, 12, 20 and 28. */
constexpr juce::uint32 defaultActiveMask (int slot) noexcept
{
    constexpr juce::uint32 masks[] { 0x11111111u, 0x44444444u, 0u, 0x10101010u, 0u, 0u, 0u, 0u };
    return slot >= 0 && slot < 8 ? masks[slot] : 0u;
}

inline float noLock() noexcept { return std::numeric_limits<float>::quiet_NaN(); }

/** The cycle word of a step: bits 0-7 the passes of the cycle on which it plays, bits 8-11
    the number of passes n (below 2: every pass; above 8 counts as 8), bit 12 automation mode
    (on a pass that does not match, the step plays without its value locks). */
constexpr juce::int32 cyclePassMask = 0xff;
constexpr int cycleCountShift = 8;
constexpr juce::int32 cycleAutomationBit = 1 << 12;

/** The raw number of passes 0..15 of a cycle word. */
constexpr int cycleCount (juce::int32 word) noexcept { return (int) ((word >> cycleCountShift) & 0xf); }

/** Whether a step with this cycle word matches pass k (whole pattern lengths since the song
    start); k may be negative before the song start. */
constexpr bool cycleMatches (juce::int32 word, juce::int64 pass) noexcept
{
    const int n = cycleCount (word) > 8 ? 8 : cycleCount (word);
    if (n < 2)
        return true;
    const auto bit = (int) (((pass % n) + n) % n);
    return ((word >> bit) & 1) != 0;
}

constexpr bool isAutomationCycle (juce::int32 word) noexcept { return (word & cycleAutomationBit) != 0; }
} // namespace zembrit

/** One sequencer step as a whole: the unit in which steps are read, written, copied, pasted
    and turned into text. */
struct StepData
{
    bool active = false;
    float velocity[3] { 127.0f, 127.0f, 127.0f };
    juce::int32 ratchet = 1;
    juce::int32 gateSteps = 1;
    float pan = 0.0f;
    float locks[zembrit::numStepLockKinds] {
        zembrit::noLock(), zembrit::noLock(), zembrit::noLock(), zembrit::noLock(), zembrit::noLock(),
        zembrit::noLock(), zembrit::noLock(), zembrit::noLock(), zembrit::noLock(), zembrit::noLock(),
        zembrit::noLock(), zembrit::noLock(), zembrit::noLock(), zembrit::noLock(), zembrit::noLock(),
        zembrit::noLock(), zembrit::noLock()
    };
    float eqLocks[zembrit::numEqLockRows] {
        zembrit::noLock(), zembrit::noLock(), zembrit::noLock(),
        zembrit::noLock(), zembrit::noLock(), zembrit::noLock()
    };
    float shuffleLock = zembrit::noLock();   // shared by all slots at this step number
    float feedbackLock = zembrit::noLock();  // shared by all slots at this step number
    juce::int32 cycle = 0;

    float& lock (StepLockKind kind) noexcept { return locks[(int) kind]; }
    float lock (StepLockKind kind) const noexcept { return locks[(int) kind]; }

    /** What a step leaves behind when its contents move away: off, one hit one step long,
        centred, with no locks or cycle of its own. Its velocities stay, and so do the shuffle
        and feedback rows, which belong to every track at this step number. */
    StepData vacated() const noexcept
    {
        StepData left = *this;
        left.active = false;
        left.ratchet = 1;
        left.gateSteps = 1;
        left.pan = 0.0f;
        left.cycle = 0;
        for (auto& l : left.locks)
            l = zembrit::noLock();
        for (auto& l : left.eqLocks)
            l = zembrit::noLock();
        return left;
    }
};
