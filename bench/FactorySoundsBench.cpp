#include "BenchSupport.h"
#include "core/ZembritProcessor.h"
#include "platform/PlatformFolders.h"
#include "sound/FactorySounds.h"

#include <cstdlib>
#include <thread>

namespace
{
/** A private folder of its own in /tmp for the run's home, so that these benchmarks never
    write into the real Documents. */
juce::File makeBenchHome()
{
    char pattern[] = "/tmp/zembrit-bench-home-XXXXXX";
    const char* made = ::mkdtemp (pattern);
    return made != nullptr ? juce::File (juce::String (made)) : juce::File();
}

/** The run's home, with the processors' writing of the factory sounds switched on (the
    benchmarks' main leaves it off for every other benchmark). */
struct BenchHome
{
    BenchHome() : root (makeBenchHome()), redirect (root), previous (factorySoundsToWrite.exchange (nullptr)) {}
    ~BenchHome()
    {
        factorySoundsToWrite = previous;
        if (root != juce::File())
            root.deleteRecursively();
    }

    juce::File root;
    zembrit::platform::ScopedFolderRedirect redirect;
    const std::vector<EmbeddedFactorySound>* previous;
};

/** Construction of a processor to its first default sound ready to play (the kick slot's
    buffer published): in a fresh home (argument 1) the loader first writes the 174 factory
    sounds; in a home that has them (0) it only finds them there. "allDefaultsMs" is the time
    to the loader's first idle, all six default sounds loaded. */
void processorToFirstDefaultSound (benchmark::State& state)
{
    const bool fresh = state.range (0) != 0;
    const BenchHome home;
    double allDefaults = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (fresh)
            factorySoundsFolder().deleteRecursively();
        state.ResumeTiming();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto processor = std::make_unique<ZembritProcessor>();
        while (processor->getSlotStatus (0) != 2 || processor->getSlotBuffer (0) == nullptr)
            std::this_thread::yield();

        state.PauseTiming();
        processor->loaderIdleEvent.wait (20000);
        allDefaults += juce::Time::getMillisecondCounterHiRes() - start;
        processor.reset();
        state.ResumeTiming();
    }
    state.counters["allDefaultsMs"] = benchmark::Counter (allDefaults / (double) state.iterations());
}
BENCHMARK (processorToFirstDefaultSound)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->UseRealTime();

/** Writing the 174 factory sounds into an empty factory folder, alone. */
void writeFactorySoundsIntoAnEmptyHome (benchmark::State& state)
{
    const BenchHome home;
    const auto folder = factorySoundsFolder();
    int written = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        folder.deleteRecursively();
        state.ResumeTiming();
        written = writeMissingFactorySounds (folder, embeddedFactorySounds()).written;
    }
    state.counters["files"] = written;
}
BENCHMARK (writeFactorySoundsIntoAnEmptyHome)->Unit (benchmark::kMillisecond);
} // namespace
