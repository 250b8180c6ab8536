#pragma once

#include "core/ZembritProcessor.h"
#include "engine/SlotVoice.h"

// Starting, rendering and releasing voices. Audio thread (or the loop export's own thread for
// its own voices): nothing here allocates or locks.

using SlotVoice = ZembritProcessor::SlotVoice;
using SlotVoiceBank = SlotVoice[ZembritProcessor::voicesPerSlot];

/** The state of a newly built voice: inactive, nothing set. */
const SlotVoice& newSlotVoice() noexcept;

/** Sets the voice up from the slot's parameters, the step's locks and the trigger, and makes
    it active. step is 0..31 or -1; gain is the already squared velocity. Returns false, leaving
    the voice untouched, when a slice-mode trigger names a slice the slot does not have (or when
    there is nothing playable: no buffer, no samples, no sample rate). The voice follows the
    audio thread's copies of the slot's envelopes, or the given ones: a thread of its own must
    take copies of its own (copySlotEnvelope), which the voice then refers to. */
bool startVoice (const ZembritProcessor& processor, SlotVoice& voice, int slot, int step,
                 const ZembritProcessor::SampleBuffer* buffer, double outputSampleRate, float gain,
                 const TriggerInfo& info, int blockOffset, int startOrder,
                 const VoiceEnvelope* ampEnvelope = nullptr, const VoiceEnvelope* pitchEnvelope = nullptr) noexcept;

/** Adds the voice's output to both channels from its block offset to numSamples - 1, then
    sets the block offset to 0. The buffer is the voice's own one, or the slot's current one
    for a voice without; a buffer shorter than the one the voice started on is read only within
    its own length. */
void renderVoice (SlotVoice& voice, const ZembritProcessor::SampleBuffer* buffer,
                  float* left, float* right, int numSamples) noexcept;

/** renderVoice for every active voice of a bank, each with its own buffer or else the slot's;
    the FM voices render together where their runs line up. With a stride above 1 only the
    voices first, first + stride, ... render, so that parts of one bank can render on threads
    of their own. */
void renderVoiceBank (SlotVoice* voices, int count, const ZembritProcessor::SampleBuffer* slotBuffer,
                      float* left, float* right, int numSamples, int first = 0, int stride = 1) noexcept;

/** renderVoiceBank for the voices of a mask (bit i: voice i) that are active, in the same
    order. The bank is large, and most of its voices are silent at most times: the mask spares
    the look at every one of them. Returns the mask of those still sounding afterwards. */
std::uint32_t renderVoiceBankOfMask (SlotVoice* voices, std::uint32_t mask, const ZembritProcessor::SampleBuffer* slotBuffer,
                                     float* left, float* right, int numSamples) noexcept;

/** Asks the cache for the samples that the sounding sample voices of a mask read in a block of
    numSamples from where they stand. Each block reads each voice's sound a little further on,
    at places last touched long ago or never, and the processor's own look-ahead sees a stream
    only after its first misses: asked for before the first voice renders, the reads of the
    later voices are there when they come. */
void askForVoiceReads (const SlotVoice* voices, std::uint32_t mask, const ZembritProcessor::SampleBuffer* slotBuffer,
                       int numSamples) noexcept;

/** Starts the release of every sounding voice of a slot that is not releasing yet, at an output
    sample of the current block (an earlier gate end wins): 240 samples, 32 while a slice flows
    on past its end. loopingOnly: only the looping voices (a new loop ends the running ones,
    while other sounds overlap). */
void releaseSlotVoices (SlotVoiceBank& voices, int offset, bool loopingOnly = false) noexcept;

/** Silences a voice at once. */
inline void stopVoice (SlotVoice& voice) noexcept
{
    voice.active = false;
    voice.blockOffset = 0;
}
