#include "BenchSupport.h"
#include "sound/WaveformOverview.h"

#include <cmath>

// The overview of a 3-minute file, read whole.
static void WaveformOverview_ThreeMinutes (benchmark::State& state)
{
    const zbbench::TemporaryWav source (180.0, 48000.0);
    for (auto _ : state)
    {
        const auto overview = readWaveformOverview (source.file.getFile());
        if (! overview.valid)
            state.SkipWithError ("overview not read");
        benchmark::DoNotOptimize (overview.columnMax.data());
    }
    zbbench::reportRealtime (state, 180.0);
}
BENCHMARK (WaveformOverview_ThreeMinutes)->Unit (benchmark::kMillisecond);

// One 30-second window from the middle of that file into a buffer that already fits, as each
// drag of the crop box does on the message thread.
static void WaveformOverview_AudioWindow (benchmark::State& state)
{
    const zbbench::TemporaryWav source (180.0, 48000.0);
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    for (auto _ : state)
    {
        if (! readAudioWindow (source.file.getFile(), 75.0, buffer, rate))
            state.SkipWithError ("window not read");
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    zbbench::reportRealtime (state, 30.0);
}
BENCHMARK (WaveformOverview_AudioWindow)->Unit (benchmark::kMillisecond);
