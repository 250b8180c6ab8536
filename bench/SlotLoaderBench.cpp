#include "BenchSupport.h"
#include "core/ZembritProcessor.h"

#include <atomic>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;

juce::String kickRecipe (int variant)
{
    return "zbdrum 3\nkind=kick\nname=bench" + juce::String (variant) + "\n";
}

/** A kick recipe given to a slot and loaded by the loader thread, request to published
    buffer. Real time is the length of the loaded sound. */
void slotLoaderRecipeRoundTrip (benchmark::State& state)
{
    ZembritProcessor processor;
    processor.loaderIdleEvent.wait (10000);
    SampleRef ref;
    double seconds = 0.0;
    int variant = 0;
    for (auto _ : state)
    {
        ref.recipeText = kickRecipe (variant++ % 2);
        processor.requestSlotLoad (0, ref, true);
        processor.loaderIdleEvent.wait (10000);
        if (auto b = processor.getSlotBuffer (0))
            seconds = b->numSamples / b->sampleRate;
    }
    zbbench::reportRealtime (state, seconds);
}
BENCHMARK (slotLoaderRecipeRoundTrip)->Unit (benchmark::kMillisecond)->UseRealTime(); // the work is on the loader thread

/** The audio callback of a kit whose eight slots play while the loader publishes a new sound
    into one of them every few blocks: what the hand-over under the buffer spin lock costs the
    audio thread. */
void processBlockWhileLoading (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ZembritProcessor processor;
    processor.loaderIdleEvent.wait (10000);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        SampleRef ref;
        ref.recipeText = kickRecipe (s);
        processor.requestSlotLoad (s, ref, true);
        processor.activeSteps[(size_t) s] = 0xffffffffu;
    }
    processor.loaderIdleEvent.wait (10000);

    zbbench::PlayingHead head;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    std::atomic<bool> stop { false };
    std::thread editor ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            SampleRef ref;
            ref.recipeText = kickRecipe (i % 16);
            processor.requestSlotLoad (i % ZembritProcessor::numSlots, ref, true);
            processor.loaderIdleEvent.wait (10000);
        }
    });

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        head.ppq += blockSize / sampleRate * 2.0;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    stop = true;
    editor.join();

    zbbench::reportRealtime (state, blockSize / sampleRate);
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}
BENCHMARK (processBlockWhileLoading)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
} // namespace
