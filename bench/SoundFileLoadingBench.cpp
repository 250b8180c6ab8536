#include "BenchSupport.h"
#include "sound/SoundFileLoading.h"

#include <cmath>

namespace
{
/** A 30 s stereo 24-bit WAV at rate, the longest window the loader ever reads. */
struct WindowFile
{
    explicit WindowFile (double rate) : file (".wav")
    {
        const auto& f = file.getFile();
        f.deleteFile();
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (f);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();

        const int total = (int) (30.0 * rate);
        juce::AudioBuffer<float> block (2, 8192);
        for (int done = 0; done < total; done += block.getNumSamples())
        {
            const int n = juce::jmin (block.getNumSamples(), total - done);
            for (int i = 0; i < n; ++i)
            {
                const double t = (double) (done + i) / rate;
                block.setSample (0, i, 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
                block.setSample (1, i, 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 3000.0 * t));
            }
            writer->writeFromAudioSampleBuffer (block, 0, n);
        }
    }

    juce::TemporaryFile file;
};

void loadWindow (benchmark::State& state, double rate)
{
    const WindowFile source (rate);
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
