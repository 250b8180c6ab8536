/*
 * Measures voice rendering with all 256 voices sounding, by calling the voice functions directly
 * instead of going through the audio callback. A processor supplies the parameters, envelopes and
 * voice array, while the sounds are built and owned here. Setup chooses one of three kinds of
 * playing and starts every voice at a staggered point. Each timed block then renders all slots and
 * restarts the voices that ended, so the load stays level from the first iteration to the last.
 */
#include "BenchSupport.h"
#include "engine/VoicePlayback.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int blockSize = 64;
constexpr double sampleRate = 48000.0;

void setSlotParameter (ZembritProcessor& p, const char* baseId, int slot, float value)
{
    // The value is given in the parameter's own units and converted, because the host call takes 0
    // to 1. The id must exist, as the pointer is used unchecked.
    auto* param = p.parameters.getParameter (zembrit::slotParamId (baseId, slot));
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

ZembritProcessor::SampleBuffer::Ptr oneSecondSound (int channels)
{
    ZembritProcessor::SampleBuffer::Ptr b (new ZembritProcessor::SampleBuffer());
    const int length = (int) sampleRate;
    b->audio.setSize (channels, length);
    // A sine of about 382 Hz (0.05 radians per sample), one radian apart between channels so that
    // stereo sounds differ left to right. It fades from 0.5 to about 0.07 at the end, so it is
    // never silent for long.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b->audio.setSample (c, i, (float) (0.5 * std::sin (0.05 * i + c) * std::exp (-2.0 * i / length)));
    b->numChannels = channels;
    b->numSamples = length;
    b->sampleRate = sampleRate;
    return b;
}

// The points go in first, then their count, then the switch, and the counter moves last to
// announce the finished edit. The caller must not pass more points than the envelope's arrays
// hold.
void enableEnvelope (SlotEnvelope& e, std::initializer_list<std::pair<float, float>> points)
{
    int i = 0;
    for (const auto& [x, y] : points)
    {
        e.x[i].exchange (x);
        e.y[i].exchange (y);
        ++i;
    }
    e.pointCount.exchange (i);
    e.enabled.exchange (true);
    e.changeCounter.increment();
}

enum class Playing
{
    loops,
    slices,
    hits
};

/** Every slot full: 32 held voices each, all with an attack, both envelopes and a looped,
    crossfaded middle part (or, sliced, time-stretched grains), staggered over the sound; or
    plain drum hits, pitched, some reversed, with their decay. */
struct FullEngine
{
    explicit FullEngine (Playing playing)
    {
        // Set by hand because prepareToPlay is not called here.
        p.sampleRate = sampleRate;
        const bool sliced = playing == Playing::slices;
        if (playing == Playing::hits)
        {
            for (int s = 0; s < ZembritProcessor::numSlots; ++s)
            {
                // Even slots are stereo and odd ones mono, so both kinds of sound are in the mix.
                sounds[(size_t) s] = oneSecondSound (s % 2 == 0 ? 2 : 1);
                setSlotParameter (p, "decay", s, 0.97f + 0.003f * (float) s);
                // Spreads the pitch from -4.0 in slot 0 to 5.1 in slot 7, so that the slots play
                // at different rates.
                setSlotParameter (p, "pitch", s, (float) s * 1.3f - 4.0f);
                if (s % 4 == 3)
                    setSlotParameter (p, "reverse", s, 1.0f);
            }
            startAll (true);
            return;
        }

        for (int s = 0; s < ZembritProcessor::numSlots; ++s)
        {
            sounds[(size_t) s] = oneSecondSound (s % 2 == 0 ? 2 : 1);
            setSlotParameter (p, "attack", s, 0.3f);
            if (sliced)
            {
                setSlotParameter (p, "sliceMode", s, 1.0f);
                setSlotParameter (p, "slStretch", s, 1.0f);
            }
            else
            {
                setSlotParameter (p, "loopOn", s, 1.0f);
                setSlotParameter (p, "loopStart", s, 0.2f);
                setSlotParameter (p, "loopEnd", s, 0.8f);
                setSlotParameter (p, "loopXfade", s, 0.3f);
            }
            enableEnvelope (p.ampEnvelopes[(size_t) s], { { 0.0f, 0.2f }, { 0.1f, 1.0f }, { 0.6f, 0.7f }, { 1.0f, 0.3f } });
            enableEnvelope (p.pitchEnvelopes[(size_t) s], { { 0.0f, 0.05f }, { 0.5f, -0.05f }, { 1.0f, 0.0f } });
        }
        startAll (false);
    }

    void startAll (bool hits)
    {
        p.syncEnvelopeCopies();

        held.gated = true;
        // Half the int range, over six hours at 48 kHz: a held voice does not reach its end during
        // a run, and sums with the length have room before they overflow.
        held.lengthSamples = std::numeric_limits<int>::max() / 2;
        for (int s = 0; s < ZembritProcessor::numSlots; ++s)
            for (int v = 0; v < ZembritProcessor::voicesPerSlot; ++v)
            {
                restart (s, v);
                auto& voice = p.slotVoices[s][v];
                if (! hits)
                {
                    // The last of 32 voices starts 21700 samples further on, still inside the
                    // first half of the 48000.
                    voice.position += v * 700.0; // spread over the sound
                }
                else if (! voice.reversed)
                {
                    // Hits at different stages of their decay.
                    voice.position += v * 400.0 * voice.increment;
                    // Moves by the same amount as the position, so the decay fits the place in the
                    // sound. The steps are 400 output samples, scaled by the increment into source
                    // samples. Reversed voices skip both lines and start together.
                    voice.elapsed += v * 400.0 * voice.increment;
                }
            }
    }

    void restart (int slot, int index)
    {
        startVoice (p, p.slotVoices[slot][index], slot, -1, sounds[(size_t) slot].get(), sampleRate, 0.1f, held, 0, index);
    }

    void block()
    {
        p.syncEnvelopeCopies();
        for (int s = 0; s < ZembritProcessor::numSlots; ++s)
        {
            // Cleared once per slot, so after a block the buffers hold only the last slot's
            // output.
            std::fill (left.begin(), left.end(), 0.0f);
            std::fill (right.begin(), right.end(), 0.0f);
            for (auto& v : p.slotVoices[s])
                renderVoice (v, sounds[(size_t) s].get(), left.data(), right.data(), blockSize);

            // Slices end; a new hit takes over, so that all 256 keep sounding.
            for (int v = 0; v < ZembritProcessor::voicesPerSlot; ++v)
                if (! p.slotVoices[s][v].active)
                    restart (s, v);
        }
    }

    int activeVoices() const
    {
        int n = 0;
        for (const auto& slot : p.slotVoices)
            for (const auto& v : slot)
                n += v.active ? 1 : 0;
        return n;
    }

    std::unique_ptr<ZembritProcessor> owner = std::make_unique<ZembritProcessor>();
    // Bound to the processor above, so the owner must stay declared first: members are initialised
    // in the order of their declaration.
    ZembritProcessor& p = *owner;
    std::array<ZembritProcessor::SampleBuffer::Ptr, ZembritProcessor::numSlots> sounds;
    TriggerInfo held;
    // Round brackets give 64 zeros; braces would give a single element of value 64.
    std::vector<float> left = std::vector<float> (blockSize), right = std::vector<float> (blockSize);
};

void runFullEngine (benchmark::State& state, Playing playing)
{
    // Flushes denormals to zero on this thread, so that fading tails do not slow the arithmetic
    // and distort the timing.
    juce::ScopedNoDenormals noDenormals;
    FullEngine engine (playing);
    for (auto _ : state)
    {
        engine.block();
        benchmark::DoNotOptimize (engine.left.data());
        benchmark::ClobberMemory();
    }
    state.counters["voices"] = engine.activeVoices();
    zbbench::reportRealtime (state, blockSize / sampleRate);
}

// 8 slots x 32 voices of 1 s samples, looping with crossfades, attack and both envelopes.
void voices256LoopsAndEnvelopes (benchmark::State& state) { runFullEngine (state, Playing::loops); }
BENCHMARK (voices256LoopsAndEnvelopes)->Unit (benchmark::kMicrosecond);

// The same with every voice playing a time-stretched slice (two grains per sample).
void voices256StretchedSlices (benchmark::State& state) { runFullEngine (state, Playing::slices); }
BENCHMARK (voices256StretchedSlices)->Unit (benchmark::kMicrosecond);

// 8 slots x 32 plain hits with their decay: pitched, mono and stereo, some reversed.
void voices256PlainHits (benchmark::State& state) { runFullEngine (state, Playing::hits); }
BENCHMARK (voices256PlainHits)->Unit (benchmark::kMicrosecond);
} // namespace
