#pragma once

#include "core/CoreTestHelpers.h"
#include "engine/VoicePlayback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zbtest
{
using Buffer = ZembritProcessor::SampleBuffer;

/** Gives the envelope these points, enabled, and steps its change counter as an edit would. */
inline void setEnvelopePoints (SlotEnvelope& e, std::initializer_list<std::pair<float, float>> points)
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

/** A buffer whose samples come from fn (channel, index). */
inline Buffer::Ptr makeBuffer (int channels, int length, double rate, const std::function<float (int, int)>& fn)
{
    Buffer::Ptr b (new Buffer());
    b->audio.setSize (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b->audio.setSample (c, i, fn (c, i));
    b->numChannels = channels;
    b->numSamples = length;
    b->sampleRate = rate;
    return b;
}

/** Sample i holds i / length, so a read value tells the read position. */
inline Buffer::Ptr rampBuffer (int length, double rate = 48000.0, int channels = 1)
{
    return makeBuffer (channels, length, rate, [length] (int, int i) { return (float) i / (float) length; });
}

inline Buffer::Ptr constantBuffer (int length, float value = 0.5f, double rate = 48000.0, int channels = 1)
{
    return makeBuffer (channels, length, rate, [value] (int, int) { return value; });
}

inline Buffer::Ptr sineBuffer (int length, double hz, double rate = 48000.0, int channels = 1)
{
    return makeBuffer (channels, length, rate, [hz, rate] (int, int i)
    {
        return (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
    });
}

/** A realtime FM sound as the renderer publishes one: a silent stand-in buffer of 24,000
    samples with the FM settings the slot's voices play live; settings.enabled is set. */
inline Buffer::Ptr realtimeFmBuffer (FmSettings settings, double rate = 48000.0)
{
    Buffer::Ptr fm (new Buffer());
    fm->audio.setSize (1, 24000);
    fm->audio.clear();
    fm->numSamples = 24000;
    fm->sampleRate = rate;
    fm->realtimeFm = true;
    settings.enabled = true;
    fm->fmSettings = settings;
    return fm;
}

/** Publishes a slot's loaded sound the way the loader does: swapped in under the buffer lock,
    the replaced one retired. Waits first for the loader to serve the requests of the
    processor's construction, whose results would otherwise replace the buffer again. */
inline void publishLoadedBuffer (ZembritProcessor& p, int slot, Buffer::Ptr buffer)
{
    p.loaderIdleEvent.wait (10000);
    Buffer::Ptr replaced;
    {
        const juce::SpinLock::ScopedLockType sl (p.bufferLock);
        replaced = std::exchange (p.sourceBuffers[(size_t) slot], std::move (buffer));
    }
    if (replaced != nullptr)
    {
        const juce::ScopedLock sl (p.loaderLock);
        p.keepList.add (std::move (replaced));
    }
}

struct Stereo
{
    std::vector<float> left, right;
};

/** Renders a voice for numSamples output samples in blocks, the way the mixing road does. */
inline Stereo renderFor (SlotVoice& voice, const Buffer* buffer, int numSamples, int blockSize = 64)
{
    Stereo out { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
    for (int done = 0; done < numSamples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - done);
        renderVoice (voice, buffer, out.left.data() + done, out.right.data() + done, n);
    }
    return out;
}

/** The index of the last non-zero sample plus one: how long the sound lasted. */
inline int soundingLength (const std::vector<float>& x)
{
    for (int i = (int) x.size(); --i >= 0;)
        if (x[(size_t) i] != 0.0f)
            return i + 1;
    return 0;
}

/** A processor at 48 kHz with slot parameters set by base id. */
class EngineFixture : public ::testing::Test
{
protected:
    std::unique_ptr<ZembritProcessor> owner = std::make_unique<ZembritProcessor>();
    ZembritProcessor& p = *owner;
    static constexpr double rate = 48000.0;

    void SetUp() override { p.sampleRate = rate; }

    void set (const char* baseId, int slot, float value)
    {
        setParameter (p, zembrit::slotParamId (baseId, slot), value);
    }

    /** Starts a voice with the processor's settings and the given trigger. */
    bool start (SlotVoice& v, int slot, const Buffer::Ptr& b, TriggerInfo info = {}, int step = -1,
                float gain = 1.0f, int offset = 0)
    {
        return startVoice (p, v, slot, step, b.get(), rate, gain, info, offset, 0);
    }

    /** One block of the audio road: buffer pick-up and the requests, without the sequencer. */
    void serveBlock (int numSamples = 64, const juce::MidiBuffer& midi = {})
    {
        const int selected = p.audioSelectedSlot();
        p.servePreviewRequests (p.pickUpBlockBuffers());
        p.serveAuditionRequest();
        p.serveRequestsAfterSequencer (midi, numSamples, selected);
    }

    /** Renders the slot's voices for a whole block and ends the block. */
    Stereo renderSlot (int slot, int numSamples)
    {
        Stereo out { std::vector<float> ((size_t) numSamples), std::vector<float> ((size_t) numSamples) };
        p.renderSlotVoices (slot, out.left.data(), out.right.data(), numSamples);
        return out;
    }

    int activeVoices (int slot) const
    {
        int n = 0;
        for (const auto& v : p.slotVoices[slot])
            n += v.active ? 1 : 0;
        return n;
    }
};
} // namespace zbtest
