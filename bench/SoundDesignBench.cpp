// One "MAKE NEW" design at its worst: 24 candidates, each with its floor-length probe, none
// in range so none ends the search early (48 renders). The design runs on a job of its own
// and must finish within 250 ms on one core; "budget" is the share of that it took (1 = all of
// it; the library prints the inverted rate with an "s").
#include "sound/SoundDesigner.h"

#include <benchmark/benchmark.h>

namespace
{
/** Three recipes around the fallback and ranges that no sound meets. */
FactoryDesignTable unreachableTable (int kind)
{
    FactoryDesignTable t;
    t.kind = kind;
    const int version = kind == 5 ? 1 : 3;
    for (double shift : { 0.8, 1.0, 1.25 })
    {
        auto r = fallbackRecipe (kind, version);
        RecipeParams p (r);
        for (const char* row : { "m1Hz", "pitch", "start", "noiseDecay", "decay" })
            p.set (row, p.get (row) * shift);
        t.recipes.push_back ({ version, r.values, "bench" });
    }
    const size_t features = kind == 0 ? 11 : 17;
    t.featureLow.assign (features, 100.0);
    t.featureHigh.assign (features, 101.0);
    return t;
}

void makeNewDesign (benchmark::State& state)
{
    const auto table = unreachableTable ((int) state.range (0));
    // Every candidate gets a new floor layer, so every one is probed for its length.
    const LayerOdds alwaysFloor { 0.0, 0.0, 0.4, 0.3, 0.2 };
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        std::mt19937 generator (seed++);
        auto r = designNewRecipe (table, generator, 0.35f, alwaysFloor);
        benchmark::DoNotOptimize (r.values.data());
    }
    state.counters["budget"] = benchmark::Counter ((double) state.iterations() * 0.25,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Kick, snare, clap, closed hat, open hat, FM.
BENCHMARK (makeNewDesign)->DenseRange (0, 5)->Unit (benchmark::kMillisecond)->MinTime (1.0);
