#pragma once

#include "core/Relaxed.h"

#include <juce_core/juce_core.h>

/** How a slot's sample is cut for slice mode. Written by the state reader and the editor on
    the message thread, read by the audio engine when a voice starts.

    The strengths are guarded: a writer sets strengthCount to -1 first and to the new count
    last, and the engine uses them only while strengthCount equals count. The starts have no
    such guard; a voice started during a rewrite may see a mix of old and new starts. */
struct SlotSlices
{
    static constexpr int maxSlices = 64;

    SlotSlices() noexcept = default;

    zembrit::Relaxed<juce::int32> mode { 0 };             // 1: equal slices, else transients
    zembrit::Relaxed<float> sensitivity { 0.5f };         // transient detection, 0..1
    zembrit::Relaxed<juce::int32> divisionsPerBar { 16 }; // equal slices per bar in mode 1
    zembrit::Relaxed<juce::int32> bars { 0 };             // loop length in bars; 0 = from the tempo
    zembrit::Relaxed<bool> edited { false };              // placed by hand: detection keeps them
    zembrit::Relaxed<juce::int32> count { 1 };            // slices 1..64; readers clamp it
    zembrit::Relaxed<float> positions[maxSlices] {};      // starts as fractions, ascending, [0] = 0
    zembrit::Relaxed<float> fadeIn[maxSlices] {};         // fractions of the slice's length
    zembrit::Relaxed<float> fadeOut[maxSlices] {};
    zembrit::Relaxed<bool> fadeAll { false };             // one fade pair for every slice
    zembrit::Relaxed<bool> flow { true };                 // "FILL GAPS": play on into empty steps
    zembrit::Relaxed<float> groove { 1.0f };              // 0..1 pull toward the slice's own timing
    zembrit::Relaxed<float> strength[maxSlices] {};       // level relative to the loudest slice
    zembrit::Relaxed<juce::int32> strengthCount { 0 };    // valid strengths; -1 while rewritten
};
