/*
 * Times processBlock on a default processor while a play head moves on with each block, and
 * reports the cost against the block's 1.33 ms of sound.
 */
#include "BenchSupport.h"
#include "core/ZembritProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// The whole processor on one 64-sample block at 48 kHz.
void processorBlock (benchmark::State& state)
{
    constexpr int blockSize = 64;
    constexpr double sampleRate = 48000.0;
    ZembritProcessor processor;
    zbbench::PlayingHead head;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        // Two quarter notes a second is 120 bpm: 64 / 48000 * 2 = 0.00267 per block, or 375 blocks
        // to a quarter note.
        head.ppq += blockSize / sampleRate * 2.0;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    zbbench::reportRealtime (state, blockSize / sampleRate);
    processor.releaseResources();
    // The head is destroyed before the processor, which must not keep its address.
    processor.setPlayHead (nullptr);
}
BENCHMARK (processorBlock)->Unit (benchmark::kMicrosecond);
} // namespace
