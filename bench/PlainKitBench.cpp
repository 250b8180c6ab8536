// The plain kit, as most patterns are: eight short one-shots at 44.1 kHz in a 48 kHz host, a
// plain 2-bar pattern at 120 bpm and every effect at its default. Live, each block is timed
// alone: the mean, the 99th percentile and the longest block as shares of its deadline
// (0.05 = 5 %). Offline, the loop export of the kit on this one thread. And one of its voices
// alone, against the same sound at the host's rate: its cost per output sample.
#include "BenchSupport.h"
#include "core/ZembritProcessor.h"
#include "engine/LoopRender.h"
#include "engine/VoicePlayback.h"
#include "support/ReferenceKits.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

void plainKitLive (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ZembritProcessor processor;
    zbkits::configurePlainKit (processor);
    // One pass of the pattern first, so that every slot has played.
    zbbench::playBlocks (state, processor, sampleRate, blockSize, 4.0);
}
BENCHMARK (plainKitLive)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

/** The loop export of the plain kit with the master, all on this one thread. Real time is the
    loop's length. */
void plainKitLoopRender (benchmark::State& state)
{
    ZembritProcessor processor;
    zbkits::configurePlainKit (processor);

    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    juce::AudioBuffer<float> loop;
    loopRenderThreadLimit = 0;
    const auto cpuStart = std::clock();
    for (auto _ : state)
    {
        renderLoop (processor, slots, 8, true, 120.0, sampleRate, loop);
        benchmark::DoNotOptimize (loop.getReadPointer (0));
    }
    state.counters["cpuSeconds"] = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC / (double) state.iterations();
    loopRenderThreadLimit = -1;
    LoopRenderPlan plan;
    planLoopRender (processor, slots, 8, true, 120.0, sampleRate, plan);
    state.counters["renderedSeconds"] = (double) plan.totalLength / sampleRate;
    zbbench::reportRealtime (state, loop.getNumSamples() / sampleRate);
}
BENCHMARK (plainKitLoopRender)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

/** One voice of the kit's crash (1.5 s) played from its start to its end again and again, in
    64-sample blocks: its own file's rate (the argument) against the host's 48 kHz. "nsPerSample"
    is the cost of one output sample of one voice. */
void plainKitVoice (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    auto processor = std::make_unique<ZembritProcessor>();
    auto& p = *processor;
    p.sampleRate = sampleRate;
    auto sound = zbkits::plainKitSound (7);
    sound->sampleRate = (double) state.range (0);
    constexpr int block = 64;
    std::vector<float> left (block), right (block);
    SlotVoice voice;
    juce::int64 samples = 0;
    for (auto _ : state)
    {
        if (! voice.active)
            startVoice (p, voice, 7, -1, sound.get(), sampleRate, 1.0f, TriggerInfo {}, 0, 0);
        renderVoice (voice, sound.get(), left.data(), right.data(), block);
        benchmark::DoNotOptimize (left.data());
        samples += block;
    }
    state.counters["nsPerSample"] = benchmark::Counter ((double) samples * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (plainKitVoice)->Arg (44100)->Arg (48000)->Unit (benchmark::kNanosecond);
} // namespace
