// Sample buffers reach the audio thread by reference count and are never freed there. The
// tests mark the calls the audio thread makes and count the buffers freed inside them.
// The Concurrency test runs under ThreadSanitizer too.
#include "engine/EngineTestHelpers.h"
#include "support/AllocationGuard.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace zbtest;

thread_local bool onAudioSide = false;

struct AudioSide
{
    AudioSide() { onAudioSide = true; }
    ~AudioSide() { onAudioSide = false; }
};

struct FreeLog
{
    std::atomic<int> freed { 0 }, freedOnAudioSide { 0 };

    /** The count once it has reached at least expected, or after a second. The loader thread
        empties the retired list too: when it has just taken a buffer from it, that buffer is
        freed on the loader's side a moment after the message thread found the list empty. */
    int freedSoon (int expected) const
    {
        for (int i = 0; i < 1000 && freed.load() < expected; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return freed.load();
    }
};

/** A buffer that reports where it was freed. Its samples live in one exactly sized heap block
    per channel, so that AddressSanitizer sees any read past the end. */
class TrackedBuffer : public Buffer
{
public:
    TrackedBuffer (FreeLog* logToUse, int channels, int length, float value, double rate = 48000.0)
        : log (logToUse), data ((size_t) channels)
    {
        for (auto& channel : data)
        {
            channel.assign ((size_t) length, value);
            pointers.push_back (channel.data());
        }
        audio.setDataToReferTo (pointers.data(), channels, length);
        numChannels = channels;
        numSamples = length;
        sampleRate = rate;
    }

    ~TrackedBuffer() override
    {
        if (log != nullptr)
        {
            ++log->freed;
            if (onAudioSide)
                ++log->freedOnAudioSide;
        }
    }

private:
    FreeLog* log;
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

Buffer::Ptr tracked (FreeLog& log, int length, float value = 0.5f, int channels = 1)
{
    return new TrackedBuffer (&log, channels, length, value);
}

class BufferLifetime : public EngineFixture
{
protected:
    void audioBlock (int numSamples = 64)
    {
        const AudioSide audio;
        serveBlock (numSamples);
        std::vector<float> l ((size_t) numSamples), r ((size_t) numSamples);
        for (int s = 0; s < ZembritProcessor::numSlots; ++s)
            p.renderSlotVoices (s, l.data(), r.data(), numSamples);
        p.renderPreviewVoices (l.data(), r.data(), numSamples);
        p.endBlockBuffers();
    }

    SlotVoice* startOnSlotBuffer (int slot)
    {
        const AudioSide audio;
        p.triggerSlot (slot, 0, 1.0f, p.bufferHistory[(size_t) slot][0].get(), -1, {});
        const SlotVoice* newest = nullptr;
        for (const auto& v : p.slotVoices[slot])
            if (v.active && (newest == nullptr || v.startOrder > newest->startOrder))
                newest = &v;
        EXPECT_NE (newest, nullptr);
        return const_cast<SlotVoice*> (newest);
    }

    FreeLog log;
};

TEST_F (BufferLifetime, TheHistoryKeepsFourBuffersAndStopsTheVoicesOfTheOneThatLeaves)
{
    const int slot = 2;
    const int length = 480000; // long enough to outlive every swap below

    publishLoadedBuffer (p, slot, tracked (log, length));
    audioBlock();
    const auto* loaded1 = p.bufferHistory[slot][0].get();
    auto* onLoaded1 = startOnSlotBuffer (slot);

    // A rendering of the loaded sound, then back to the loaded sound: already in the history.
    {
        Buffer::Ptr rendered = tracked (log, length);
        const juce::SpinLock::ScopedLockType sl (p.bufferLock);
        p.renderedBuffers[slot] = rendered;
        p.renderedSources[slot] = p.sourceBuffers[slot]->serial;
    }
    audioBlock();
    const auto* rendered1 = p.bufferHistory[slot][0].get();
    ASSERT_NE (rendered1, loaded1);
    auto* onRendered1 = startOnSlotBuffer (slot);
    {
        Buffer::Ptr dropped;
        {
            const juce::SpinLock::ScopedLockType sl (p.bufferLock);
            dropped = std::move (p.renderedBuffers[slot]);
        }
        const juce::ScopedLock sl (p.loaderLock);
        p.keepList.add (dropped);
    }
    audioBlock();
    EXPECT_EQ (p.blockBuffer (slot), nullptr) << "the block's buffers go at its end";
    EXPECT_EQ (p.bufferHistory[slot][0].get(), rendered1);
    EXPECT_EQ (p.bufferHistory[slot][1].get(), loaded1);

    // Two new sounds fill the history; the voices on the first two keep playing.
    publishLoadedBuffer (p, slot, tracked (log, length));
    audioBlock();
    publishLoadedBuffer (p, slot, tracked (log, length));
    audioBlock();
    EXPECT_TRUE (onLoaded1->active);
    EXPECT_TRUE (onRendered1->active);
    EXPECT_EQ (p.bufferHistory[slot][3].get(), loaded1);

    // The fifth pushes the oldest out: its voices stop, and the audio thread lets go of it
    // without freeing it.
    publishLoadedBuffer (p, slot, tracked (log, length));
    audioBlock();
    EXPECT_FALSE (onLoaded1->active);
    EXPECT_TRUE (onRendered1->active);
    EXPECT_EQ (log.freed.load(), 0);
    p.freeRetiredBuffers();
    EXPECT_EQ (log.freedSoon (1), 1);

    publishLoadedBuffer (p, slot, tracked (log, length));
    audioBlock();
    EXPECT_FALSE (onRendered1->active);
    p.freeRetiredBuffers();
    EXPECT_EQ (log.freedSoon (2), 2);
    EXPECT_EQ (log.freedOnAudioSide.load(), 0);

    // The processor frees the rest when it goes.
    owner.reset();
    EXPECT_EQ (log.freed.load(), 6);
    EXPECT_EQ (log.freedOnAudioSide.load(), 0);
}

TEST_F (BufferLifetime, TwoPreviewsBetweenBlocksLeaveNoLastReferenceToTheAudioThread)
{
    p.setPreviewBuffer (tracked (log, 48000, 0.5f));
    audioBlock();
    ASSERT_TRUE (p.previewVoice.active);

    // Two previews before the next block: the first is never played, and the one playing is
    // no longer the message thread's current preview.
    p.setPreviewBuffer (tracked (log, 48000, 0.25f));
    p.setPreviewBuffer (tracked (log, 48000, 0.125f));
    EXPECT_EQ (log.freedSoon (1), 1) << "the preview never taken is freed off the audio thread";

    audioBlock();
    EXPECT_EQ (log.freedOnAudioSide.load(), 0);
    ASSERT_TRUE (p.previewVoice.active);
    std::vector<float> l (64), r (64);
    p.renderPreviewVoices (l.data(), r.data(), 64);
    EXPECT_NEAR (l[50], 0.125f * 0.70710677f, 1.0e-6f);

    p.freeRetiredBuffers();
    EXPECT_EQ (log.freedSoon (2), 2);

    // Setting the same preview again keeps it; setting none frees the last after the audio
    // thread has let go of it.
    auto last = p.currentPreview;
    p.setPreviewBuffer (last);
    p.setPreviewBuffer (nullptr);
    last = nullptr;
    audioBlock();
    p.stopPreviewRequest = true;
    audioBlock();
    EXPECT_EQ (log.freedOnAudioSide.load(), 0);
    owner.reset();
    EXPECT_EQ (log.freed.load(), 3);
    EXPECT_EQ (log.freedOnAudioSide.load(), 0);
}

TEST_F (BufferLifetime, AVoiceOutlivingItsBufferReadsOnlyWithinTheShorterReplacement)
{
    const int slot = 3;
    auto setAll = [&] (std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const char* id : { "trimStart", "reverse", "loopOn", "loopStart", "loopEnd", "loopXfade", "sliceMode", "slStretch", "pitch" })
            set (id, slot, 0.0f);
        set ("loopEnd", slot, 1.0f);
        set ("trimEnd", slot, 1.0f);
        for (const auto& [id, value] : values)
            set (id, slot, value);
    };

    // A stereo sound of 20,000 samples, replaced after 500 output samples by a mono one.
    struct Case { const char* what; int shorterLength; std::initializer_list<std::pair<const char*, float>> settings; };
    const Case cases[] {
        { "forward near the end", 1000, { { "trimStart", 0.8f } } },
        { "reversed", 1000, { { "reverse", 1.0f } } },
        { "looping with a crossfade", 18700, { { "trimStart", 0.9f }, { "loopOn", 1.0f }, { "loopStart", 0.9f }, { "loopEnd", 0.95f }, { "loopXfade", 1.0f } } },
        { "reversed loop", 19200, { { "reverse", 1.0f }, { "loopOn", 1.0f }, { "loopStart", 0.05f }, { "loopEnd", 0.1f }, { "loopXfade", 1.0f } } },
        { "stretched slice", 3000, { { "sliceMode", 1.0f }, { "slStretch", 1.0f } } },
        { "pitched up", 12500, { { "pitch", 24.0f }, { "trimStart", 0.5f } } },
    };

    for (const auto& c : cases)
    {
        setAll (c.settings);
        Buffer::Ptr longer = new TrackedBuffer (nullptr, 2, 20000, 0.5f);
        Buffer::Ptr shorter = new TrackedBuffer (nullptr, 1, c.shorterLength, 0.25f);

        SlotVoice v;
        ASSERT_TRUE (start (v, slot, longer)) << c.what;
        renderFor (v, longer.get(), 500);
        const auto out = renderFor (v, shorter.get(), 30000);
        EXPECT_FALSE (v.active) << c.what;
        for (const float x : out.left)
            ASSERT_TRUE (std::isfinite (x)) << c.what;
    }

    // The raw audition follows its slot's current buffer.
    setAll ({});
    publishLoadedBuffer (p, slot, new TrackedBuffer (&log, 2, 20000, 0.5f));
    audioBlock();
    p.auditionRequest = slot;
    audioBlock();
    for (int i = 0; i < 100; ++i)
        audioBlock();
    ASSERT_TRUE (p.auditionVoice.active);
    publishLoadedBuffer (p, slot, new TrackedBuffer (&log, 1, 1000, 0.25f));
    audioBlock();
    EXPECT_FALSE (p.auditionVoice.active);
}

TEST_F (BufferLifetime, TheAudioSideAllocatesNothing)
{
    const int slot = 1;
    const int other = 5;
    selectSlot (p, slot);
    publishLoadedBuffer (p, slot, tracked (log, 48000, 0.5f, 2));
    Buffer::Ptr fm = tracked (log, 4800);
    fm->realtimeFm = true;
    publishLoadedBuffer (p, other, fm);
    p.setPreviewBuffer (tracked (log, 4800));

    // Every feature a voice can run.
    set ("loopOn", slot, 1.0f);
    set ("loopStart", slot, 0.2f);
    set ("loopEnd", slot, 0.4f);
    set ("loopXfade", slot, 0.5f);
    set ("attack", slot, 0.3f);
    set ("decay", slot, 0.8f);
    set ("gate", slot, 1.0f);
    for (auto* env : { &p.ampEnvelopes[slot], &p.pitchEnvelopes[slot] })
    {
        env->y[0].exchange (0.3f);
        env->y[1].exchange (0.6f);
        env->enabled.exchange (true);
        env->changeCounter.increment();
    }
    p.stepLocks[(int) StepLockKind::pitch][slot][4] = 5.0f;

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 40);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 10), 41);
    std::vector<float> l (64), r (64);
    SlotVoice offline;
    TriggerInfo gated; // as the sequencer's hits: a gate of a few steps
    gated.lengthSamples = 100000;

    const AudioSide audio;
    bool offlineStarted = false;
    {
        const RealtimeScope guard;
        p.syncEnvelopeCopies();
        p.servePreviewRequests (p.pickUpBlockBuffers());
        p.auditionRequest = other;
        p.serveAuditionRequest();
        for (int i = 0; i < 40; ++i)
            p.triggerSlot (slot, i, 0.5f, p.blockBuffer (slot), i % 32, gated);
        p.triggerSlot (other, 0, 0.5f, p.blockBuffer (other), 0, {});
        offlineStarted = startVoice (p, offline, slot, 4, p.blockBuffer (slot), 48000.0, 1.0f, {}, 0, 0);
        p.hitRequest = slot;
        p.sliceAuditionRequest = slot * 256;
        p.releaseRequest = true;
        p.serveRequestsAfterSequencer (midi, 64, p.audioSelectedSlot());
        for (int block = 0; block < 50; ++block)
        {
            for (int s = 0; s < ZembritProcessor::numSlots; ++s)
                p.renderSlotVoices (s, l.data(), r.data(), 64);
            p.renderPreviewVoices (l.data(), r.data(), 64);
            renderVoice (offline, p.blockBuffer (slot), l.data(), r.data(), 64);
        }
        releaseSlotVoices (p.slotVoices[slot], 10);
        p.endBlockBuffers();
    }
    EXPECT_TRUE (offlineStarted);

    // A slice-mode pass too, with a new sound in the history.
    set ("sliceMode", slot, 1.0f);
    p.slotSlices[slot].count = 4;
    for (int i = 0; i < 4; ++i)
        p.slotSlices[slot].positions[i] = (float) i / 4.0f;
    p.slotSlices[slot].fadeIn[1] = 0.2f;
    p.stepLocks[(int) StepLockKind::sliceStretch][slot][4] = 1.0f;
    publishLoadedBuffer (p, slot, tracked (log, 48000));
    juce::MidiBuffer none;
    {
        const RealtimeScope guard;
        p.servePreviewRequests (p.pickUpBlockBuffers());
        p.requestSliceAudition (slot, 1);
        p.serveRequestsAfterSequencer (none, 64, slot);
        p.triggerSlot (slot, 0, 1.0f, p.blockBuffer (slot), 4, gated);
        for (int block = 0; block < 50; ++block)
            p.renderSlotVoices (slot, l.data(), r.data(), 64);
        p.endBlockBuffers();
    }
    EXPECT_GT (activeVoices (slot), 0);
}

//==============================================================================
TEST (ConcurrencyVoiceBuffers, BuffersHandedOverWhilePlayingAreNeverFreedOnTheAudioThread)
{
    FreeLog log;
    auto owner = std::make_unique<ZembritProcessor>();
    auto& p = *owner;
    p.sampleRate = 48000.0;
    constexpr int rounds = 3000;
    std::atomic<bool> audioDone { false };
    // The audio side keeps going until both other threads have really worked beside it, so
    // a loaded machine that starts them late cannot make the run prove nothing.
    std::atomic<int> messageRounds { 0 }, loaderRounds { 0 };

    std::thread audio ([&]
    {
        const AudioSide side;
        std::vector<float> l (64), r (64);
        juce::MidiBuffer none;
        for (int block = 0; block < rounds || messageRounds.load() < 200 || loaderRounds.load() < 200; ++block)
        {
            const int selected = p.audioSelectedSlot();
            p.servePreviewRequests (p.pickUpBlockBuffers());
            if (block % 7 == 0)
                p.triggerSlot (0, 0, 1.0f, p.blockBuffer (0), -1, {});
            p.serveRequestsAfterSequencer (none, 64, selected);
            p.renderSlotVoices (0, l.data(), r.data(), 64);
            p.renderPreviewVoices (l.data(), r.data(), 64);
            p.endBlockBuffers();
        }
        audioDone = true;
    });

    // The message thread hands over previews and the loader new sounds, each freeing what it
    // retired once nothing else holds it.
    std::thread message ([&]
    {
        for (int i = 0; ! audioDone.load(); ++i)
        {
            p.setPreviewBuffer (tracked (log, 256));
            if (i % 3 == 0)
                p.stopPreviewRequest = true;
            ++messageRounds;
        }
    });
    std::thread loader ([&]
    {
        while (! audioDone.load())
        {
            publishLoadedBuffer (p, 0, tracked (log, 512));
            p.freeRetiredBuffers();
            ++loaderRounds;
        }
    });

    audio.join();
    message.join();
    loader.join();
    EXPECT_GT (log.freed.load(), 0);
    EXPECT_EQ (log.freedOnAudioSide.load(), 0);

    owner.reset();
    EXPECT_EQ (log.freedOnAudioSide.load(), 0);
}
} // namespace
