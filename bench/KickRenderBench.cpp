// Render speed of each kick engine version at 48 kHz, as times real time. The sound
// designer renders up to 48 candidates per click, so each render must be quick.
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"

#include <benchmark/benchmark.h>

namespace
{
/** A full-featured kick of the version: long decays, click, noise, floor and crackle, so
    that no stage is skipped. */
SoundRecipe benchKick (int version)
{
    auto r = fallbackRecipe (SoundKind::kick, version);
    const auto& table = recipeParamTable (r.kind, r.version);

    RecipeParams p (table, r);
    p.set ("decay", 900.0);
    p.set ("subDecay", 1200.0);
    p.set ("click", 0.5);
    p.set ("drive", 0.6);
    p.set ("sub", 0.5);
    p.set ("grit", 0.1);
    p.set ("noise", 0.4);
    p.set ("floor", 0.5);
    p.set ("floorLen", 800.0);
    p.set ("crackle", 40.0);
    p.set ("crackleLvl", 0.5);
    p.set ("width", 0.6);
    p.set ("seed", 4711.0);
    return r;
}

/** Every row in the middle of its range (its fallback): a typical designed kick. */
SoundRecipe middleKick (int version)
{
    auto r = fallbackRecipe (SoundKind::kick, version);
    return r;
}

void renderSpeed (benchmark::State& state, const SoundRecipe& recipe)
{
    constexpr double rate = 48000.0;
    std::int64_t samples = 0;

    for (auto _ : state)
    {
        auto buffer = renderRecipe (recipe, rate);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += (std::int64_t) (2.5 * rate); // the engine always computes 2.5 s
    }

    // Seconds of sound computed per second of work.
    state.counters["xRealTime"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
}

void kickRender (benchmark::State& state) { renderSpeed (state, benchKick ((int) state.range (0))); }
void kickRenderMiddle (benchmark::State& state) { renderSpeed (state, middleKick ((int) state.range (0))); }
} // namespace

BENCHMARK (kickRender)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);
BENCHMARK (kickRenderMiddle)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);

