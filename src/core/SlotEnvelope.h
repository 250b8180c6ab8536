#pragma once

#include "core/Relaxed.h"

#include <juce_core/juce_core.h>

/** A slot's breakpoint envelope (amplitude or pitch), edited on the message thread and read
    whole by the audio thread.

    Hand-over: a writer stores the points, then the point count and the enabled flag, and
    increments the change counter last. The reader loads the counter, copies the record and
    keeps its copy only when the counter still reads the same afterwards; otherwise it keeps
    its previous copy and tries again at the next block. */
struct SlotEnvelope
{
    static constexpr int maxPoints = 32;

    /** Both arrays zero, two points, disabled, counter 0: the owner then writes the flat
        default with reset(), which brings the counter to 1. */
    SlotEnvelope() noexcept = default;

    /** The flat line through (0, flatValue) and (1, flatValue), disabled, two points, then one
        counter step. Points beyond the second keep what they held. */
    void reset (float flatValue) noexcept
    {
        x[0].exchange (0.0f);
        y[0].exchange (flatValue);
        x[1].exchange (1.0f);
        y[1].exchange (flatValue);
        enabled.exchange (false);
        pointCount.exchange (2);
        changeCounter.increment();
    }

    zembrit::Relaxed<juce::int32> pointCount { 2 };   // valid points 2..32; readers clamp it
    zembrit::Relaxed<float> x[maxPoints] {};            // positions 0..1 of the sound, ascending
    zembrit::Relaxed<float> y[maxPoints] {};            // amplitude: gain; pitch: y x 24 semitones
    zembrit::ChangeCounter changeCounter;
    zembrit::Relaxed<bool> enabled { false };           // disabled: a flat line at the default
};
