// The state work of the message thread: the undo checkpoint runs every 200 ms (its
// "deadline" is the share of that interval it takes), saving and loading when the host asks.
#include "BenchSupport.h"
#include "core/ZembritProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
/** A processor with every slot's pattern, locks and cycles in use. */
std::unique_ptr<ZembritProcessor> busyProcessor()
{
    auto p = std::make_unique<ZembritProcessor>();
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
        for (int n = 0; n < ZembritProcessor::numSteps; ++n)
        {
            StepData d;
            d.active = (n + s) % 3 == 0;
            d.velocity[0] = (float) (40 + n);
            d.pan = (float) (n - 16) / 16.0f;
            d.cycle = 0x0201;
            for (int k = 0; k < ZembritProcessor::numLockKinds; k += 2)
                d.locks[k] = (float) (k * n) * 0.37f;
            d.eqLocks[1] = 800.0f + (float) n;
            p->writeStep (s, n, d);
        }
    return p;
}

void undoCheckpoint (benchmark::State& state)
{
    auto p = busyProcessor();
    p->checkpointUndo (true);
    for (auto _ : state)
        p->checkpointUndo (true);
    zbbench::reportRealtime (state, 0.2);
}
BENCHMARK (undoCheckpoint)->Unit (benchmark::kMillisecond);

void saveState (benchmark::State& state)
{
    auto p = busyProcessor();
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        p->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (saveState)->Unit (benchmark::kMillisecond);

void loadState (benchmark::State& state)
{
    auto p = busyProcessor();
    juce::MemoryBlock block;
    p->getStateInformation (block);
    auto target = std::make_unique<ZembritProcessor>();
    for (auto _ : state)
        target->setStateInformation (block.getData(), (int) block.getSize());
}
BENCHMARK (loadState)->Unit (benchmark::kMillisecond);
} // namespace
