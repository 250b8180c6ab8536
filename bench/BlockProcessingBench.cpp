// The whole block callback on the real processor at 48 kHz: all eight slots playing with every
// slot effect and the master bus on. "busy" plays sixteenths, "worst" a ratchet of three on every
// step of every slot. Each block is timed alone, so the counters give the mean, the 99th
// percentile and the longest block as shares of the block's deadline (0.05 = 5 %).
#include "BenchSupport.h"
#include "core/ZembritProcessor.h"
#include "engine/LoopRender.h"
#include "support/ReferenceKits.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

using zbkits::configureBusyKit;

void playKit (benchmark::State& state, int ratchet)
{
    const int blockSize = (int) state.range (0);
    ZembritProcessor processor;
    configureBusyKit (processor, ratchet);
    // Two seconds first, so that every voice bank, delay and reverb is full.
    zbbench::playBlocks (state, processor, sampleRate, blockSize, 2.0);
}

void busyProcessor (benchmark::State& state) { playKit (state, 1); }
void worstProcessor (benchmark::State& state) { playKit (state, 3); }
BENCHMARK (busyProcessor)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (worstProcessor)->Arg (64)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

/** The busy kit as the loop export takes it: four bars (32-step patterns, each with a
    two-pass cycle on its first step), delays and reverbs folded in. */
void configureLoopKit (ZembritProcessor& processor)
{
    configureBusyKit (processor, 1);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        processor.setPatternLength (s, 32);
        processor.stepCycles[s][0] = (2 << zembrit::cycleCountShift) | 1;
    }
}

/** The loop export of that kit with the master. The argument is the most threads the render
    may start (-1: one per stage, 0: all on this one); it is timed by the clock on the wall.
    Real time is the loop's length. */
void busyLoopRender (benchmark::State& state)
{
    ZembritProcessor processor;
    configureLoopKit (processor);

    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    juce::AudioBuffer<float> loop;
    loopRenderThreadLimit = (int) state.range (0);
    const auto cpuStart = std::clock();
    for (auto _ : state)
    {
        renderLoop (processor, slots, 8, true, 120.0, sampleRate, loop);
        benchmark::DoNotOptimize (loop.getReadPointer (0));
    }
    // The processor time of every thread of the render together, per render.
    state.counters["cpuSeconds"] = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC / (double) state.iterations();
    loopRenderThreadLimit = -1;
    // How much more than the loop is rendered so that every tail has wrapped into its start.
    LoopRenderPlan plan;
    planLoopRender (processor, slots, 8, true, 120.0, sampleRate, plan);
    state.counters["loopSeconds"] = plan.loopLength / sampleRate;
    state.counters["renderedSeconds"] = (double) plan.totalLength / sampleRate;
    state.counters["tailSeconds"] = plan.tailSeconds;
    zbbench::reportRealtime (state, loop.getNumSamples() / sampleRate);
}
BENCHMARK (busyLoopRender)->Arg (-1)->Arg (0)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One slot's passes of that loop export alone, without the kick's feed: its stages on threads
    of their own, as in the whole render. Real time is the loop's length. */
void busyLoopSlotPasses (benchmark::State& state)
{
    ZembritProcessor processor;
    configureLoopKit (processor);
    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    LoopRenderPlan plan;
    planLoopRender (processor, slots, 8, true, 120.0, sampleRate, plan);
    const int slot = (int) state.range (0);
    std::vector<float> left ((size_t) plan.totalLength), right ((size_t) plan.totalLength);
    for (auto _ : state)
    {
        renderLoopBlocks (processor, slot, plan, sampleRate, left.data(), right.data(), nullptr);
        benchmark::DoNotOptimize (left.data());
    }
    zbbench::reportRealtime (state, plan.loopLength / sampleRate);
}
BENCHMARK (busyLoopSlotPasses)->DenseRange (0, 7)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
