#pragma once

#include <benchmark/benchmark.h>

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
} // namespace zbbench
