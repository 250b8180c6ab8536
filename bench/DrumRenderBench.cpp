// Render speed of the snare, clap and hat engines at 48 kHz, as times real time: the sound
// designer renders dozens of candidates per click, so each render must be quick.
#include "sound/RecipeRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
/** Every row at its fallback, with a width so that both channels are computed. */
SoundRecipe drum (int kind, int version)
{
    auto r = fallbackRecipe (kind, version);
    const auto& table = recipeParamTable (r.kind, r.version);
    RecipeParams (table, r).set ("coreWidth", 0.5);
    return r;
}

void drumRender (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto recipe = drum ((int) state.range (0), (int) state.range (1));
    for (auto _ : state)
    {
        auto buffer = renderRecipe (recipe, rate);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Seconds of sound computed per second of work: the engines always compute 2.5 s.
    state.counters["xRealTime"] = benchmark::Counter (2.5 * (double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

// Kinds 1 to 4 (snare, clap, closed and open hat), versions 1 (classic) and 3 (modal).
BENCHMARK (drumRender)->ArgsProduct ({ { 1, 2, 3, 4 }, { 1, 3 } })->Unit (benchmark::kMillisecond);
