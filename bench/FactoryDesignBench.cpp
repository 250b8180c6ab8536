// One "MAKE NEW" design from each kind's built-in table, as the design job runs it: up to 24
// candidates rendered and measured on one core. The job must finish well inside 250 ms.
#include "sound/FactoryDesignTable.h"
#include "sound/RecipeRenderer.h"
#include "sound/SoundDesigner.h"

#include <benchmark/benchmark.h>

namespace
{
void MakeNewFromFactoryTable (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    const auto& table = factoryDesignTable (kind);
    const float amount = kind == SoundKind::fm ? 0.12f : 0.35f;
    std::uint32_t seed = 1;

    for (auto _ : state)
    {
        std::mt19937 generator (seed++);
        auto recipe = designNewRecipe (table, generator, amount, LayerOdds {});
        benchmark::DoNotOptimize (recipe.values.data());
    }
    state.SetLabel (SoundKind::displayName (kind).toStdString());
}
} // namespace

BENCHMARK (MakeNewFromFactoryTable)->DenseRange (0, 5)->Unit (benchmark::kMillisecond)->Iterations (20);

namespace
{
/** Every example of a kind rendered once per iteration: the cost of one candidate render,
    which the designer pays up to 24 times per design. "perExample" is the time of one render
    in seconds, "seconds" the mean length of the sounds. */
void RenderFactoryExamples (benchmark::State& state)
{
    const int kind = (int) state.range (0);
    const auto& table = factoryDesignTable (kind);
    double audioSeconds = 0.0;

    for (auto _ : state)
    {
        audioSeconds = 0.0;
        for (const auto& example : table.recipes)
        {
            SoundRecipe recipe;
            recipe.kind = kind;
            recipe.version = example.version;
            recipe.values = example.values;
            const auto audio = renderRecipe (recipe, recipeRenderRate);
            audioSeconds += audio.getNumSamples() / recipeRenderRate;
        }
    }
    state.counters["perExample"] = benchmark::Counter (
        (double) state.iterations() * (double) table.recipes.size(),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["seconds"] = audioSeconds / (double) table.recipes.size();
    state.SetLabel (SoundKind::displayName (kind).toStdString());
}
} // namespace

BENCHMARK (RenderFactoryExamples)->DenseRange (0, 5)->Unit (benchmark::kMillisecond)->Iterations (2);
