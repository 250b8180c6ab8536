#pragma once

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <vector>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace zbbench
{
/** A full paint of a component into an image at the largest window's scale (5/3), reported as a
    share of the 10 ms frame budget ("frameShare"). */
inline void paintLoop (benchmark::State& state, juce::Component& c)
{
    const float scale = 5.0f / 3.0f;
    juce::Image image (juce::Image::ARGB, (int) std::ceil (c.getWidth() * scale), (int) std::ceil (c.getHeight() * scale), true,
                       juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
    state.counters["frameShare"] = benchmark::Counter ((double) state.iterations() * 0.010,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Reports the run as ratios, because the machines are shared and noisy: "xRealtime" is how
    many seconds of audio one second of processing makes, "deadline" the share of the audio
    time that the processing took (printed with SI prefixes: 10u = 0.001 %). */
inline void reportRealtime (benchmark::State& state, double audioSecondsPerIteration)
{
    const double audio = (double) state.iterations() * audioSecondsPerIteration;
    state.counters["xRealtime"] = benchmark::Counter (audio, benchmark::Counter::kIsRate);
    state.counters["deadline"] = benchmark::Counter (audio, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The mean, the 99th percentile and the longest of the timed blocks as shares of the block's
    deadline (0.05 = 5 %). */
inline void reportBlockCosts (benchmark::State& state, std::vector<double>& seconds, double deadline)
{
    if (seconds.empty())
        return;
    double sum = 0.0;
    for (auto s : seconds)
        sum += s;
    std::sort (seconds.begin(), seconds.end());
    const auto p99 = seconds[std::min (seconds.size() - 1, (size_t) std::ceil (0.99 * (double) seconds.size()) - 1)];
    state.counters["mean"] = sum / (double) seconds.size() / deadline;
    state.counters["p99"] = p99 / deadline;
    state.counters["max"] = seconds.back() / deadline;
}

/** A host transport that plays at 120 bpm from the position the benchmark moves on. */
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (true);
        info.setPpqPosition (ppq);
        return info;
    }
    double ppq = 0.0;
};

/** Plays a configured processor block by block at 120 bpm from the transport, as a host does:
    warmupSeconds first (so that every voice, delay and reverb is in use), then one block per
    iteration, reported as times real time and as each block's share of its deadline. */
inline void playBlocks (benchmark::State& state, juce::AudioProcessor& processor, double sampleRate,
                        int blockSize, double warmupSeconds)
{
    PlayingHead head;
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    auto run = [&]
    {
        processor.processBlock (buffer, midi);
        head.ppq += blockSize / sampleRate * 2.0;
    };
    for (int i = 0; i < (int) (warmupSeconds * sampleRate) / blockSize; ++i)
        run();

    std::vector<double> seconds;
    seconds.reserve (1 << 22);
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        if (seconds.size() < seconds.capacity())
            seconds.push_back (std::chrono::duration<double> (end - start).count());
    }

    reportRealtime (state, blockSize / sampleRate);
    reportBlockCosts (state, seconds, blockSize / sampleRate);
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}
/** A stereo 24-bit WAV written for the run: a slow swell over a 220 Hz tone on the left and a
    3 kHz tone on the right, so that readers and overviews see real, changing content. */
struct TemporaryWav
{
    TemporaryWav (double seconds, double rate) : file (".wav")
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

    juce::TemporaryFile file;
};
} // namespace zbbench
