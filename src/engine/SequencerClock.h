#pragma once

#include "core/ZembritProcessor.h"

// Functions of the sequencer clock, shared by the live clock, the loop export and the editor.
// Sixteenth k counts from the host's beat 0 (k = 4 x beats, negative before it); its step is
// k mod the pattern length and its cycle pass floor (k / length). None of them locks or
// allocates.

/** Whether a cycle word lets its step play on a pass (any sign): a cycle length below 2
    always matches; otherwise the pass picks one of the word's low bits. */
bool stepCycleMatches (juce::int32 cycleWord, juce::int64 pass) noexcept;

/** The step is active and plays on the pass: its cycle matches, or it plays without its locks
    in automation mode. */
bool stepPlaysOnPass (const ZembritProcessor& processor, int slot, int step, juce::int64 pass) noexcept;

/** The step's slice lock rounded half to even; 0 when it has none. */
int stepSliceLock (const ZembritProcessor& processor, int slot, int step) noexcept;

/** How many bars a sliced loop of this length spans: the slice record's own count when set,
    else 1, 2, 4 or 8 from the tempo (120 when none). */
int sampleLoopBars (const SlotSlices& slices, double seconds, double bpm) noexcept;

/** How far, in sixteenths, a sliced step moves toward the off-grid timing of the slice that
    falls on it in the source loop (or of slices at the same place in other bars or beats),
    scaled by the slot's groove amount. */
double sliceGrooveOffset (const ZembritProcessor& processor, int slot, int step,
                          const ZembritProcessor::SampleBuffer* buffer, double bpm) noexcept;

namespace zembrit
{
/** Floor division and the matching non-negative remainder, for sixteenths before beat 0. */
inline juce::int64 floorDiv (juce::int64 a, juce::int64 b) noexcept
{
    const auto q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

inline juce::int64 floorMod (juce::int64 a, juce::int64 b) noexcept
{
    const auto r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}
} // namespace zembrit
