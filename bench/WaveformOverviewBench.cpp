#include "BenchSupport.h"
#include "sound/WaveformOverview.h"

#include <cmath>

namespace
{
/** A stereo 24-bit WAV of the given length at 48 kHz: a long file brought in for cropping. */
struct LongFile
{
    explicit LongFile (double seconds) : file (".wav")
    {
        const auto& f = file.getFile();
        f.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();

        const auto total = (juce::int64) (seconds * rate);
        juce::AudioBuffer<float> block (2, 8192);
        for (juce::int64 done = 0; done < total; done += block.getNumSamples())
        {
            const int n = (int) juce::jmin ((juce::int64) block.getNumSamples(), total - done);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (done + i) / rate;
                const float swell = (float) (0.5 + 0.5 * std::sin (t));
                block.setSample (0, i, swell * 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                block.setSample (1, i, swell * 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 3000.0 * t));
            }
            writer->writeFromAudioSampleBuffer (block, 0, n);
        }
    }

    static constexpr double rate = 48000.0;
    juce::TemporaryFile file;
};
} // namespace

// The overview of a 3-minute file, read whole.
static void WaveformOverview_ThreeMinutes (benchmark::State& state)
{
    const LongFile source (180.0);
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
    const LongFile source (180.0);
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
