/*
 * Times loading a 30-second stereo window at three file rates: one shared loop does the work and
 * the registered functions only supply the rate.
 */
#include "BenchSupport.h"
#include "sound/SoundFileLoading.h"

#include <cmath>

namespace
{
void loadWindow (benchmark::State& state, double rate)
{
    // The file is written before the timed loop, so its creation costs no measured time. Its 30
    // seconds are also the length given to the real-time report, so the two must change together.
    const zbbench::TemporaryWav source (30.0, rate);
    for (auto _ : state)
    {
        auto result = loadSoundFile (source.file.getFile(), -1.0);
        if (! result.succeeded())
            state.SkipWithError (result.title.toRawUTF8());
        benchmark::DoNotOptimize (result.audio.getReadPointer (0));
    }
    zbbench::reportRealtime (state, 30.0);
}
} // namespace

// 30 s of stereo audio per iteration: read only (44.1 kHz), filtered and halved (96 kHz),
// and upsampled without the filter (22.05 kHz).
static void SoundFileLoading_Window44k (benchmark::State& s) { loadWindow (s, 44100.0); }
static void SoundFileLoading_Window96k (benchmark::State& s) { loadWindow (s, 96000.0); }
static void SoundFileLoading_Window22k (benchmark::State& s) { loadWindow (s, 22050.0); }
BENCHMARK (SoundFileLoading_Window44k)->Unit (benchmark::kMillisecond);
BENCHMARK (SoundFileLoading_Window96k)->Unit (benchmark::kMillisecond);
BENCHMARK (SoundFileLoading_Window22k)->Unit (benchmark::kMillisecond);
