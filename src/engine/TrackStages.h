#pragma once

#include "core/ZembritProcessor.h"
#include "engine/EqUnit.h"
#include "engine/GlideFilter.h"
#include "engine/TrackStageState.h"

// The mixing stages of a slot's chain and its looper ring. Each works on one slot's block in
// place; the step events are the block's, sorted by offset. Audio thread (or the loop export's
// own thread with its own states): nothing here allocates or locks.

/** The gain of a level in dB: 10^(dB/20), and silence at or below -60 dB. */
float trackLevelGain (float decibels) noexcept;

/** The track filter's and the equaliser's step locks from the block's events: every event
    counts, and a plain pass releases them. */
void collectStageLocks (const ZembritProcessor& processor, int slot, const StepEvent* events, int eventCount,
                        TrackFilterLockEvents& filterLocks, EqLockEvents& eqLocks) noexcept;

/** Fills the delay and reverb sends from the block and scales the block by the dry gain. A
    send lock is taken from an event 32 samples ahead of it, so that the glide ends as its step
    starts; events of inactive or skipped steps change no send. True when both sends were
    written as +0 throughout, for units that can skip a silence they know of. */
bool applyTrackSends (const ZembritProcessor& processor, TrackSendState& state, float* left, float* right,
                      float* delayLeft, float* delayRight, float* reverbLeft, float* reverbRight, int count,
                      const StepEvent* events, int eventCount, int slot) noexcept;

/** A balance law: the far side is turned down, the near side stays at unity; the pan glides
    with a 2 ms time constant. */
void applyTrackPan (float& state, float* left, float* right, int count, float pan, double sampleRate) noexcept;

/** The level with its step locks (every event counts, also one of a skipped or inactive step),
    smoothed with a 1 ms time constant. */
void applyTrackLevel (const ZembritProcessor& processor, TrackLevelState& state, float* left, float* right,
                      int count, const StepEvent* events, int eventCount, int slot, float levelDb,
                      double sampleRate) noexcept;

/** Mid/side width; nothing for a mono block or a width within 0.001 of 1. */
void applyStereoWidth (float* left, float* right, int count, float width) noexcept;

/** Records the slot into its ring all the time, and replays the recorded window while the
    clock repeats the slot. */
void applySlotLooper (ZembritProcessor& processor, int slot, float* left, float* right, int count) noexcept;

/** The same on a given ring and looper record; blockStart is the absolute sample of the
    block's first sample. */
void applyLooperRing (juce::AudioBuffer<float>& ring, SlotLooper& looper, juce::int64 blockStart,
                      double sampleRate, float* left, float* right, int count) noexcept;
