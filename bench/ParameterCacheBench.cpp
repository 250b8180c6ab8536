#include "BenchSupport.h"
#include "core/ZembritProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// Worst case of host automation: every one of the 176 cached parameters changes once in a
// 64-sample block at 48 kHz, through the framework's parameter path.
void cachedParameterBurst (benchmark::State& state)
{
    ZembritProcessor processor;
    std::vector<juce::RangedAudioParameter*> params;
    for (const auto& row : processor.getCacheRows())
        params.push_back (row.parameter);

    float x = 0.0f;
    for (auto _ : state)
    {
        x = x > 0.9f ? 0.0f : x + 0.01f;
        for (auto* p : params)
            p->setValueNotifyingHost (x);
        benchmark::DoNotOptimize (processor.parameterChangeCounter.get());
    }
    zbbench::reportRealtime (state, 64.0 / 48000.0);
}
BENCHMARK (cachedParameterBurst)->Unit (benchmark::kMicrosecond);

void parameterChangedAlone (benchmark::State& state)
{
    ZembritProcessor processor;
    std::vector<juce::String> ids;
    for (const auto& row : processor.getCacheRows())
        ids.push_back (row.parameter->paramID);

    float x = 0.0f;
    for (auto _ : state)
    {
        x = x > 0.9f ? 0.0f : x + 0.01f;
        for (const auto& id : ids)
            processor.parameterChanged (id, x);
    }
    zbbench::reportRealtime (state, 64.0 / 48000.0);
}
BENCHMARK (parameterChangedAlone)->Unit (benchmark::kMicrosecond);
} // namespace
