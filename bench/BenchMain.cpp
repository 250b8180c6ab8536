#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "sound/FactorySounds.h"

#include <cstdlib>
#include <unistd.h>

// One main for every benchmark file: JUCE's message manager must exist for processors.
int main (int argc, char** argv)
{
    // The benchmarks run in a home of their own, as the tests do: the build's training run and
    // the test command must not fill the user's Documents, and each kit starts from the same
    // empty factory folders, whatever the machine already holds.
    char pattern[] = "/tmp/zembrit-bench-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    if (made == nullptr)
        return 2;
    setenv ("HOME", made, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("XDG_DOCUMENTS_DIR");
    static const std::vector<EmbeddedFactorySound> noFactorySounds;
    factorySoundsToWrite = &noFactorySounds;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    juce::File (juce::String (made)).deleteRecursively();
    return 0;
}
