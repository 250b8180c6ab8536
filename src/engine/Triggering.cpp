// Voice choice and the trigger sources outside the sequencer clock: previews, auditions, the
// editor's hits and slice auditions, release requests and MIDI notes; the buffer pick-up that
// keeps every buffer a voice may read alive; the preview hand-over from the message thread.
#include "engine/VoicePlayback.h"

#include <algorithm>
#include <cmath>

using SampleBuffer = ZembritProcessor::SampleBuffer;

namespace
{
constexpr float centreGain = 0.70710677f;
constexpr double editorHitHoldSeconds = 3.0;   // longer pad hits are held until the pad is let go
constexpr double auditionSeconds = 3.7;
constexpr double auditionReleaseSeconds = 0.3;

bool isSliced (const ZembritProcessor& p, int slot, const SampleBuffer& buffer) noexcept
{
    return ! buffer.realtimeFm && p.rawSlotParameter (slot, ZembritProcessor::rawSliceMode) > 0.5f;
}

bool hasSamples (const SampleBuffer* buffer) noexcept
{
    return buffer != nullptr && buffer->numSamples > 0;
}
} // namespace

//==============================================================================
int ZembritProcessor::audioSelectedSlot() const noexcept
{
    return rawSelectedSlot != nullptr ? juce::jlimit (0, numSlots - 1, juce::roundToInt (rawSelectedSlot->load())) : 0;
}

bool ZembritProcessor::pickUpBlockBuffers() noexcept
{
    SampleBuffer::Ptr taken[numSlots];
    SampleBuffer::Ptr newPreview;
    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        for (size_t s = 0; s < (size_t) numSlots; ++s)
        {
            const auto& loaded = sourceBuffers[s];
            const bool renderedIsCurrent = renderedBuffers[s] != nullptr && loaded != nullptr
                                        && renderedSources[s] == loaded->serial;
            taken[s] = renderedIsCurrent ? renderedBuffers[s] : loaded;
        }
        newPreview = std::move (pendingPreview);
    }

    // The preview given up here is still held by the message thread's current preview or by
    // the retired-buffer list, so this never frees it.
    const bool tookPreview = newPreview != nullptr;
    if (tookPreview)
        std::swap (previewBuffer, newPreview);

    for (int s = 0; s < numSlots; ++s)
    {
        auto& history = bufferHistory[(size_t) s];
        const SampleBuffer* buffer = taken[s].get();
        blockBuffers[(size_t) s] = buffer;

        if (buffer == nullptr || std::any_of (history.begin(), history.end(), [buffer] (const auto& b) { return b.get() == buffer; }))
            continue;

        // The oldest buffer leaves: nothing may read it afterwards. Its last reference is held
        // by the retired-buffer list of the thread that replaced it.
        if (const auto* oldest = history.back().get())
        {
            for (auto& v : slotVoices[s])
                if (v.buffer == oldest)
                    stopVoice (v);
            if (auditionVoice.buffer == oldest)
                stopVoice (auditionVoice);
        }

        std::rotate (history.rbegin(), history.rbegin() + 1, history.rend());
        history[0] = taken[s];
    }
    return tookPreview;
}

void ZembritProcessor::endBlockBuffers() noexcept
{
    blockBuffers.fill (nullptr);
}

//==============================================================================
void ZembritProcessor::startRawVoice (SlotVoice& voice, const SampleBuffer& buffer) noexcept
{
    voice = newSlotVoice();
    if (buffer.numSamples <= 0 || ! (buffer.sampleRate > 0.0) || ! (sampleRate > 0.0))
        return;

    voice.active = true;
    voice.buffer = &buffer;
    voice.velocity = 1.0f;
    voice.startSample = 0;
    voice.endSample = buffer.numSamples;
    voice.position = 0.0;
    voice.increment = buffer.sampleRate / sampleRate;
    const bool stereo = juce::jmin (buffer.numChannels, buffer.audio.getNumChannels()) >= 2;
    voice.gainLeft = voice.gainRight = stereo ? 1.0f : centreGain;
}

void ZembritProcessor::servePreviewRequests (bool newPreviewTaken) noexcept
{
    if (stopPreviewRequest.exchange (false))
        stopVoice (previewVoice);

    if (newPreviewTaken && hasSamples (previewBuffer.get()))
        startRawVoice (previewVoice, *previewBuffer);
}

void ZembritProcessor::serveAuditionRequest() noexcept
{
    const int slot = auditionRequest.exchange (-1);
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const auto* buffer = blockBuffers[(size_t) slot];
    if (buffer == nullptr)
        return;

    stopSlotVoices (slot);

    if (auditionThroughTrack.load())
    {
        if (buffer->numSamples > 0)
        {
            TriggerInfo info;
            info.plain = true;
            triggerSlot (slot, 0, 1.0f, buffer, -1, info);
        }
        return;
    }

    // The raw sound, without the slot's parameters or chain, for a few seconds at most.
    startRawVoice (auditionVoice, *buffer);
    auditionVoice.releaseLength = juce::jmax (1, (int) (auditionReleaseSeconds * sampleRate));
    auditionVoice.gateLeft = juce::jmax (1, (int) (auditionSeconds * sampleRate));
    auditionVoiceSlot = slot;
}

//==============================================================================
void ZembritProcessor::triggerSlot (int slot, int offset, float gain, const SampleBuffer* buffer, int step,
                                    const TriggerInfo& info) noexcept
{
    if (! juce::isPositiveAndBelow (slot, numSlots) || ! hasSamples (buffer))
        return;

    auto& voices = slotVoices[slot];
    const bool loopMode = rawSlotValue (slot, rawLoopOn) > 0.5f && ! isSliced (*this, slot, *buffer);
    SlotVoice* chosen = nullptr;

    if (rawSlotValue (slot, rawMono) > 0.5f)
    {
        releaseSlotVoices (voices, offset);
        for (auto& v : voices)
            if (! v.active)
            {
                chosen = &v;
                break;
            }
        if (chosen == nullptr)
            chosen = &voices[0];
    }
    else
    {
        // A new loop ends the running ones; other sounds overlap.
        if (loopMode)
            releaseSlotVoices (voices, offset, true);

        for (auto& v : voices)
        {
            if (! v.active)
            {
                chosen = &v;
                break;
            }
            if (chosen == nullptr || v.startOrder < chosen->startOrder)
                chosen = &v;
        }
    }

    const int order = voiceStartCounter++;
    // Whatever becomes of the start, the voice's bit keeps it in the renders' view.
    slotVoiceMasks[slot] |= 1u << (int) (chosen - voices);
    if (startVoice (*this, *chosen, slot, step, buffer, sampleRate, gain, info, offset, order) && step != -1)
        lastTriggeredSteps[slot] = step;
}

//==============================================================================
void ZembritProcessor::serveRequestsAfterSequencer (const juce::MidiBuffer& midi, int numSamples, int selected) noexcept
{
    serveHitRequest();
    serveSliceAuditionRequest();
    serveReleaseRequest();
    serveMidi (midi, numSamples, selected);
}

void ZembritProcessor::serveHitRequest() noexcept
{
    const int slot = hitRequest.exchange (-1);
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    const auto* buffer = blockBuffers[(size_t) slot];
    if (! hasSamples (buffer))
        return;

    const bool sliced = isSliced (*this, slot, *buffer);
    const bool longSound = buffer->sampleRate > 0.0 && buffer->numSamples / buffer->sampleRate > editorHitHoldSeconds;

    TriggerInfo info;
    info.note = TriggerInfo::editorHitNote;
    info.gated = longSound || sliced;
    info.wholeSample = sliced;
    triggerSlot (slot, 0, 1.0f, buffer, -1, info);

    recordHitAtPlayPosition (slot);
}

void ZembritProcessor::serveSliceAuditionRequest() noexcept
{
    const int request = sliceAuditionRequest.exchange (-1);
    if (request < 0)
        return;

    const int slot = request / 256;
    if (slot >= numSlots)
        return;

    const auto* buffer = blockBuffers[(size_t) slot];
    if (! hasSamples (buffer) || ! isSliced (*this, slot, *buffer))
        return;

    TriggerInfo info;
    info.slice = request % 256;
    info.note = TriggerInfo::sliceAuditionNote;
    triggerSlot (slot, 0, 1.0f, buffer, -1, info);
}

void ZembritProcessor::serveReleaseRequest() noexcept
{
    if (! releaseRequest.exchange (false))
        return;

    for (auto& voices : slotVoices)
        for (auto& v : voices)
            if (v.active && v.note == TriggerInfo::editorHitNote && v.gateLeft > 0)
                v.gateLeft = 1;
}

void ZembritProcessor::serveMidi (const juce::MidiBuffer& midi, int numSamples, int selected) noexcept
{
    if (! juce::isPositiveAndBelow (selected, numSlots) || numSamples <= 0)
        return;

    for (const auto event : midi)
    {
        if (event.numBytes < 3)
            continue;

        const int status = event.data[0] & 0xf0;
        const int note = event.data[1] & 0x7f;
        const int velocity = event.data[2] & 0x7f;
        const int position = juce::jlimit (0, numSamples - 1, event.samplePosition);

        if (status == 0x90 && velocity > 0)
        {
            const auto* buffer = blockBuffers[(size_t) selected];
            if (! hasSamples (buffer))
                continue;

            TriggerInfo info;
            info.note = note;
            if (isSliced (*this, selected, *buffer))
            {
                // Note 36 plays the first slice.
                if (note < 36)
                    continue;
                info.slice = note - 36;
            }
            else if (((chromaticMask.load() >> selected) & 1) != 0)
            {
                info.pitchOffset = (float) (note - 36);
            }

            const float level = (float) velocity / 127.0f;
            triggerSlot (selected, position, level * level, buffer, -1, info);
        }
        else if (status == 0x80 || status == 0x90)
        {
            // Only held voices wait for their note-off; the others play out.
            for (auto& v : slotVoices[selected])
                if (v.active && v.note == note && v.gateLeft > 0)
                    v.gateLeft = juce::jmax (0, position - v.blockOffset);
        }
    }
}

//==============================================================================
void ZembritProcessor::syncEnvelopeCopies() noexcept
{
    for (size_t s = 0; s < (size_t) numSlots; ++s)
    {
        syncSlotEnvelope (ampEnvelopeCopies[s], ampEnvelopes[s], ampEnvelopeSeen[s], 1.0f);
        syncSlotEnvelope (pitchEnvelopeCopies[s], pitchEnvelopes[s], pitchEnvelopeSeen[s], 0.0f);
    }
}

void ZembritProcessor::renderSlotVoices (int slot, float* left, float* right, int numSamples) noexcept
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return;

    slotVoiceMasks[slot] = renderVoiceBankOfMask (slotVoices[slot], slotVoiceMasks[slot], blockBuffers[(size_t) slot], left, right, numSamples);
}

bool ZembritProcessor::renderPreviewVoices (float* left, float* right, int numSamples) noexcept
{
    const bool previewSounds = previewVoice.active && previewBuffer != nullptr;

    const auto* auditionBuffer = juce::isPositiveAndBelow (auditionVoiceSlot, numSlots)
                                     ? blockBuffers[(size_t) auditionVoiceSlot] : nullptr;
    if (auditionBuffer == nullptr)
        stopVoice (auditionVoice);
    const bool auditionSounds = auditionVoice.active;

    if (previewSounds)
        renderVoice (previewVoice, previewBuffer.get(), left, right, numSamples);
    // The audition follows the slot's current buffer, which may be shorter than the one it
    // started on; the voice reads only within the buffer it is given.
    if (auditionSounds)
        renderVoice (auditionVoice, auditionBuffer, left, right, numSamples);

    return previewSounds || auditionSounds;
}

void ZembritProcessor::stopSlotVoices (int slot) noexcept
{
    if (juce::isPositiveAndBelow (slot, numSlots))
        for (auto& v : slotVoices[slot])
            stopVoice (v);
}

//==============================================================================
void ZembritProcessor::setPreviewBuffer (SampleBuffer::Ptr buffer)
{
    // Cleared before the new buffer is visible, so that a stop meant for the old preview
    // cannot silence the new one.
    stopPreviewRequest = false;

    const auto* incoming = buffer.get();
    SampleBuffer::Ptr superseded;
    {
        const juce::SpinLock::ScopedLockType sl (bufferLock);
        superseded = currentPreview;
        currentPreview = buffer;
        pendingPreview = buffer;
    }
    buffer = nullptr;

    // The audio thread may still play the superseded preview (or an older one, when several
    // arrive between two blocks): it waits in the retired-buffer list until nothing else holds
    // it, and is freed here or by the loader, never by the audio thread.
    if (superseded != nullptr && superseded.get() != incoming)
    {
        const juce::ScopedLock sl (loaderLock);
        keepList.addIfNotAlreadyThere (superseded);
    }
    superseded = nullptr;
    freeRetiredBuffers();
    // The idle loader looks at the keep list again every few seconds only while it holds
    // something.
    sampleLoader.notify();
}

void ZembritProcessor::freeRetiredBuffers()
{
    juce::Array<SampleBuffer::Ptr> unused;
    {
        const juce::ScopedLock sl (loaderLock);
        for (int i = keepList.size(); --i >= 0;)
        {
            const auto& b = keepList.getReference (i);
            if (b == nullptr || b->getReferenceCount() == 1)
                unused.add (keepList.removeAndReturn (i)); // the array shrinks once under half used
        }
    }
    // Freed here, outside the lock.
}
