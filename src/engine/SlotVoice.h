#pragma once

#include "core/SlotEnvelope.h"
#include "engine/FmVoiceLink.h"

#include <juce_core/juce_core.h>

#include <array>
#include <limits>

/** The 64 steps 2^(j / 64) of the voices' fast 2^x, made on first use: the processor asks for
    them when it is made, so that the first use on the audio thread never waits for the guard
    of a function-local static. */
const std::array<double, 64>& fastExp2Steps() noexcept;

/** How a voice is started. */
struct TriggerInfo
{
    static constexpr int sequencerNote = -1;
    static constexpr int editorHitNote = 128;
    static constexpr int sliceAuditionNote = 129;

    float pitchOffset = 0.0f;      // semitones on top of the slot pitch (MIDI chromatic offset)
    int slice = -1;                // slice to play in slice mode; -1 = the step's slice lock
    int lengthSamples = -1;        // gate length in output samples of a gated note-less voice
    int note = sequencerNote;      // 0..127 MIDI note, or one of the constants above
    bool gated = false;            // gate the voice even when the slot's gate is off
    bool plain = false;            // ignore the step's value locks (slice lock and pan still apply)
    bool wholeSample = false;      // in slice mode, the whole buffer as one slice without fades
    double subSampleOffset = 0.0;  // -0.5..0.5: where the hit falls against its output sample
    int nextStepPlays = -1;        // 1 plays, 0 does not, -1 look it up
};

/** A copy of a slot's envelope: the audio thread's own, or a loop render's. Voices refer to a
    copy only when it is not flat (a constant line at the default: gain 1, pitch 0). Each
    segment keeps its slope, so that a lookup needs no division. */
struct VoiceEnvelope
{
    explicit VoiceEnvelope (float defaultValue = 0.0f) noexcept
    {
        y[0] = y[1] = defaultValue;
        x[1] = 1.0f;
    }

    int pointCount = 2;
    float x[SlotEnvelope::maxPoints] {};
    float y[SlotEnvelope::maxPoints] {};
    float slope[SlotEnvelope::maxPoints] {}; // of the segment that ends at each point
    bool flat = true;
};

/** Refreshes a copy from a slot's envelope when its change counter moved since lastSeen. A copy
    torn by a concurrent edit (the counter moved during the copy) is dropped: the old copy stays
    and the next call tries again. */
void syncSlotEnvelope (VoiceEnvelope& copy, const SlotEnvelope& envelope, juce::int32& lastSeen, float defaultValue) noexcept;

/** A copy of a slot's envelope for a thread other than the audio thread, whose copies are its
    own: taken again while an edit tears it, a few times at most. False (the copy untouched)
    when every try was torn. */
bool copySlotEnvelope (VoiceEnvelope& copy, const SlotEnvelope& envelope, float defaultValue) noexcept;

/** The envelope's value at a position 0..1 of the sound, held at the ends. The cursor
    remembers the segment, so a voice moving forward never searches from the start. */
inline float envelopeValueAt (const VoiceEnvelope& e, double position, int& cursor) noexcept
{
    const int count = e.pointCount;
    int i = cursor;
    if (i < 1 || i >= count || position < e.x[i - 1])
        i = 1;
    while (i < count - 1 && position > e.x[i])
        ++i;
    cursor = i;

    const double x0 = e.x[i - 1], x1 = e.x[i];
    if (x1 <= x0 || position >= x1)
        return e.y[i];
    if (position <= x0)
        return e.y[i - 1];
    return (float) (e.y[i - 1] + e.slope[i] * (position - x0));
}

//==============================================================================
// Voice curves. R is the buffer's sample rate, or 1 for seconds.

/** 0 for a <= 0, else 1.5 ms just above 0 rising exponentially to 2 s at a = 1. */
double attackLengthSamples (double a, double R) noexcept;
/** (e^(3t/T) - 1) / (e^3 - 1) during the attack, then 1. */
double voiceAttackGain (double t, double T) noexcept;
/** 0 (no decay) when 1 - d <= 0.001, else 10 ms at d = 0 up to 2 s near d = 1. */
double decayTimeConstant (double d, double R) noexcept;
/** Length of the raised-cosine fade before the end of a range of n samples. */
double decayFadeLength (double d, double n) noexcept;

struct SampleRange
{
    int start = 0, end = 0;
};
/** [floor(n a), ceil(n b)) held inside 0..n and never empty. */
SampleRange trimRange (int n, double a, double b) noexcept;
/** A slice's squared fade: 0 at x <= 0 rising as (x / length)^2 to 1 at x >= length. */
double sliceFadeGain (double x, double length) noexcept;

//==============================================================================
/** One voice of a slot. A plain record: a new voice is a copy of the default one, so starting
    a voice is a fixed amount of work and never allocates.

    The record is a template only so that it can name the processor's nested buffer type while
    the processor's class is still being declared; its one use is ZembritProcessor::SlotVoice,
    also spelled SlotVoice. The buffer is not owned: the processor's per-slot history of the
    newest buffers keeps it alive and stops the voice before letting it go. */
template <typename Buffer>
struct BasicSlotVoice
{
    static constexpr int heldGate = std::numeric_limits<int>::max();
    static constexpr int defaultReleaseLength = 240;
    static constexpr int flowReleaseLength = 32;

    bool active = false;
    bool isFm = false;
    FmVoice fm;
    const Buffer* buffer = nullptr;
    double position = 0.0;           // source samples
    double increment = 1.0;          // source samples per output sample; negative backwards
    int blockOffset = 0;             // where the voice starts in the current block
    float velocity = 1.0f;           // linear gain (already squared)
    int startOrder = 0;              // larger is newer
    double attackLength = 0.0;       // source samples, 0 = none
    double decayTime = 0.0;          // source samples, 0 = none
    double endFadeLength = 0.0;      // 0 = none
    double elapsed = 0.0;            // source samples advanced
    bool reversed = false;
    float gainLeft = 1.0f, gainRight = 1.0f;
    int samplesPlayed = 0;
    int startSample = 0, endSample = 0;
    float polarity = 1.0f;
    const VoiceEnvelope* ampEnvelope = nullptr;
    const VoiceEnvelope* pitchEnvelope = nullptr;
    int ampCursor = 1, pitchCursor = 1;
    int gateLeft = -1;               // samples until the release; -1 none; heldGate until released
    int releaseLeft = -1;            // -1 not releasing
    int releaseLength = defaultReleaseLength;
    int note = -1;
    bool loopOn = false, loopPingPong = false;
    int loopStart = 0, loopEnd = 0;
    int loopCrossfade = 0;
    int loopPassesLeft = -1;         // -1 unlimited
    bool loopWrapped = false;        // the voice has crossed the seam at least once
    double sliceStart = 0.0, sliceEnd = 0.0;
    double sliceFadeIn = 0.0, sliceFadeOut = 0.0;
    int pendingEnd = -1;             // the slice's own end while it flows on past it
    double stretch = 1.0;
    double grainAnchor = 0.0;
    double grainLength = 0.0;
    float smoothCoefficient = 0.0f;
    float smoothStates[4] {};        // stage 1 and 2, left then right
    int grainCountdown = 0;
    int grainFadeLeft = 0, grainFadeLength = 0;
    double grainFadePosition = 0.0;
    int tapeStopCounter = 0, tapeStopLength = 0;
    float tapeStopCurve = 1.5f;

    bool isReleasing() const noexcept { return releaseLeft >= 0; }
};
