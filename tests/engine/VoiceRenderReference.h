#pragma once

#include "engine/VoicePlayback.h"

namespace zbtest
{
/** Renders a voice one output sample at a time, every stage evaluated per sample: the form the
    block renderer must match. Same contract as renderVoice. */
void referenceRenderVoice (SlotVoice& voice, const ZembritProcessor::SampleBuffer* buffer,
                           float* left, float* right, int numSamples) noexcept;
} // namespace zbtest
