#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace zbbench
{
/** Reports the run as ratios, because the machines are shared and noisy: "xRealtime" is how
    many seconds of audio one second of processing makes, "deadline" the share of the audio
    time that the processing took (printed with SI prefixes: 10u = 0.001 %). */
inline void reportRealtime (benchmark::State& state, double audioSecondsPerIteration)
{
    const double audio = (double) state.iterations() * audioSecondsPerIteration;
    state.counters["xRealtime"] = benchmark::Counter (audio, benchmark::Counter::kIsRate);
    state.counters["deadline"] = benchmark::Counter (audio, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
} // namespace zbbench
