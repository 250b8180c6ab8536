// Render speed of the stretch and resynthesis engine on one core (times real time of the
// input), and how quickly a render that is under way stops once its cancel check says so.
#include "core/ZembritProcessor.h"
#include "sound/Resynthesis.h"
#include "sound/ResynthesisKernels.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace
{
/** Ten seconds of stereo at 48 kHz: a chord with a slow vibrato, breathy noise, and a
    drum hit every half second, so that onsets, tonal peaks and noise are all there. */
const juce::AudioBuffer<float>& tenSecondsStereo()
{
    static const juce::AudioBuffer<float> audio = []
    {
        constexpr double sr = 48000.0;
        const int n = (int) (10.0 * sr);
        juce::AudioBuffer<float> b (2, n);
        std::mt19937 rng (12345);
        const double twoPi = 2.0 * 3.14159265358979323846;
        double phases[3] = {};
        for (int i = 0; i < n; ++i)
        {
            const double t = i / sr;
            const double vibrato = 1.0 + 0.003 * std::sin (twoPi * 5.0 * t);
            const double freqs[3] = { 220.0, 277.2, 329.6 };
            double tone = 0.0;
            for (int v = 0; v < 3; ++v)
            {
                phases[v] += twoPi * freqs[v] * vibrato / sr;
                tone += std::sin (phases[v]) + 0.3 * std::sin (3.0 * phases[v]);
            }
            const double noise = (double) rng() / 4294967296.0 - 0.5;
            const double sinceHit = std::fmod (t, 0.5);
            const double hit = std::exp (-sinceHit * 40.0) * std::sin (twoPi * 60.0 * sinceHit);
            b.setSample (0, i, (float) (0.1 * tone + 0.05 * noise + 0.5 * hit));
            b.setSample (1, i, (float) (0.1 * tone - 0.05 * noise + 0.45 * hit));
        }
        return b;
    }();
    return audio;
}

RenderSettings stretchFormantPitch()
{
    RenderSettings s;
    s.stretch = 2.0;
    s.resynth = true;
    s.formant = -3.0;
    s.pitch = 5.0;
    return s;
}

void BM_ResynthesiseStretch2FormantPitch (benchmark::State& state)
{
    const auto& audio = tenSecondsStereo();
    const auto settings = stretchFormantPitch();
    const RenderCancelCheck never = [] { return false; };
    for (auto _ : state)
    {
        auto out = resynthesise (audio, audio.getNumSamples(), 48000.0, settings, never);
        benchmark::DoNotOptimize (out.getNumSamples());
    }
    zbbench::reportRealtime (state, 10.0);
}
BENCHMARK (BM_ResynthesiseStretch2FormantPitch)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

/** The parts of the main case on their own: the plain stretch, the resynthesis without
    formant and pitch, and with each of them. */
void BM_ResynthesisParts (benchmark::State& state)
{
    const auto& audio = tenSecondsStereo();
    RenderSettings settings;
    settings.stretch = 2.0;
    settings.resynth = state.range (0) > 0;
    settings.formant = state.range (0) == 2 ? -3.0 : 0.0;
    settings.pitch = state.range (0) == 3 ? 5.0 : 0.0;
    const RenderCancelCheck never = [] { return false; };
    for (auto _ : state)
    {
        auto out = resynthesise (audio, audio.getNumSamples(), 48000.0, settings, never);
        benchmark::DoNotOptimize (out.getNumSamples());
    }
    zbbench::reportRealtime (state, 10.0);
}
BENCHMARK (BM_ResynthesisParts)->ArgName ("stretchResynthFormantPitch")->DenseRange (0, 3)
    ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

/** Cancels a render after `delayMs` (so it is in the analysis or in the frames) and reports
    the time from the cancel to the render's return, in milliseconds. */
void BM_CancelLatency (benchmark::State& state)
{
    const auto& audio = tenSecondsStereo();
    const auto settings = stretchFormantPitch();
    const int delayMs = (int) state.range (0);
    double worstMs = 0.0, totalMs = 0.0, seenMs = 0.0;
    int runs = 0;

    for (auto _ : state)
    {
        std::atomic<bool> cancel { false };
        std::atomic<double> seenAt { 0.0 };
        const RenderCancelCheck check = [&cancel, &seenAt]
        {
            const bool c = cancel.load();
            if (c && seenAt.load() == 0.0)
                seenAt = juce::Time::getMillisecondCounterHiRes();
            return c;
        };
        std::atomic<double> cancelledAt { 0.0 };
        double returnedAt = 0.0;
        int returnedSamples = -1;

        std::thread renderer ([&]
        {
            auto out = resynthesise (audio, audio.getNumSamples(), 48000.0, settings, check);
            returnedAt = juce::Time::getMillisecondCounterHiRes();
            returnedSamples = out.getNumSamples();
        });
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        cancelledAt = juce::Time::getMillisecondCounterHiRes();
        cancel = true;
        renderer.join();

        const double ms = returnedAt - cancelledAt.load();
        seenMs = std::max (seenMs, seenAt.load() - cancelledAt.load());
        worstMs = std::max (worstMs, ms);
        totalMs += ms;
        ++runs;
        if (returnedSamples != 0)
            state.SkipWithError ("the cancelled render returned audio");
    }
    state.counters["stopMsWorst"] = worstMs;
    state.counters["stopMsMean"] = totalMs / std::max (runs, 1);
    state.counters["seenMsWorst"] = seenMs; // until the render first looked at its check
}
BENCHMARK (BM_CancelLatency)->Arg (5)->Arg (40)->Arg (150)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
} // namespace

namespace
{
/** One spectral envelope of a frame (eight transforms of 1025 values), per call. */
void BM_TrueEnvelope (benchmark::State& state)
{
    std::vector<double> logMagnitudes (1025);
    std::mt19937 rng (7);
    for (auto& v : logMagnitudes)
        v = std::log ((double) (rng() % 1000 + 1) / 1000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (trueEnvelope (logMagnitudes, 58));
}
BENCHMARK (BM_TrueEnvelope);
} // namespace

namespace
{
/** The transforms of one synthesis frame with a formant shift: the analysis pair, the
    synthesis and the eight of the envelope. */
void BM_FrameTransforms (benchmark::State& state)
{
    using namespace zembrit::spectral;
    AlignedArray<double> a (2048), b (2048), out (2048), even (1025), evenOut (1025);
    AlignedArray<std::complex<double>> x1 (1025), x2 (1025), scratch (2048);
    std::mt19937 rng (3);
    for (size_t i = 0; i < 2048; ++i)
    {
        a[i] = (double) rng() / 4294967296.0 - 0.5;
        b[i] = (double) rng() / 4294967296.0 - 0.5;
    }
    for (size_t i = 0; i < 1025; ++i)
        even[i] = std::log ((double) (rng() % 1000 + 1));
    for (auto _ : state)
    {
        forwardRealPair (a.data(), b.data(), 2048, x1.data(), x2.data(), scratch.data());
        inverseHermitian (x1.data(), 2048, out.data());
        for (int k = 0; k < 8; ++k)
            evenRealTransform (even.data(), 1025, evenOut.data());
        benchmark::DoNotOptimize (evenOut[3]);
    }
}
BENCHMARK (BM_FrameTransforms);
} // namespace

namespace
{
/** The longest time between two looks at the cancel check in a whole render, and when in
    the render it came (ms from the start). */
void BM_CancelPollGap (benchmark::State& state)
{
    const auto& audio = tenSecondsStereo();
    const auto settings = stretchFormantPitch();
    double worstGap = 0.0, worstAt = 0.0;
    for (auto _ : state)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        double last = start;
        const RenderCancelCheck check = [&]
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (now - last > worstGap)
            {
                worstGap = now - last;
                worstAt = now - start;
            }
            last = now;
            return false;
        };
        auto out = resynthesise (audio, audio.getNumSamples(), 48000.0, settings, check);
        benchmark::DoNotOptimize (out.getNumSamples());
    }
    state.counters["gapMsWorst"] = worstGap;
    state.counters["gapAtMs"] = worstAt;
}
BENCHMARK (BM_CancelPollGap)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
} // namespace

namespace
{
/** The main case's sound mixed to mono, as the analysis takes it. */
std::vector<float> tenSecondsMono()
{
    const auto& audio = tenSecondsStereo();
    std::vector<float> mono ((size_t) audio.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        mono[(size_t) i] = 0.5f * (audio.getSample (0, i) + audio.getSample (1, i));
    return mono;
}

/** The analysis ahead of the frames on the main case's mono mix: 0 the onsets, 1 the stretch
    weights, 2 the time map (each alone, on the results of the steps before it). */
void BM_ResynthesisAnalysisStages (benchmark::State& state)
{
    const auto mono = tenSecondsMono();
    const int n = (int) mono.size();
    const auto onsets = detectOnsets (mono.data(), n, 48000.0);
    const auto weights = stretchWeights (mono.data(), n, onsets, 48000.0);
    for (auto _ : state)
    {
        switch (state.range (0))
        {
            case 0:  benchmark::DoNotOptimize (detectOnsets (mono.data(), n, 48000.0).size()); break;
            case 1:  benchmark::DoNotOptimize (stretchWeights (mono.data(), n, onsets, 48000.0).size()); break;
            default: benchmark::DoNotOptimize (buildTimeMap (weights, onsets, n, 2.0).outputLength()); break;
        }
    }
    zbbench::reportRealtime (state, 10.0);
}
BENCHMARK (BM_ResynthesisAnalysisStages)->ArgName ("onsetsWeightsMap")->DenseRange (0, 2)
    ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

/** One channel's frame loop of the main case (formant -3, pitch +5, stretch 2), on the map
    the whole render would build. */
void BM_ResynthesiseOneChannel (benchmark::State& state)
{
    const auto& audio = tenSecondsStereo();
    const auto mono = tenSecondsMono();
    const int n = (int) mono.size();
    const auto onsets = detectOnsets (mono.data(), n, 48000.0);
    const auto map = buildTimeMap (stretchWeights (mono.data(), n, onsets, 48000.0), onsets, n, 2.0);
    ResynthControls controls;
    controls.formant = state.range (0) != 0 ? -3.0 : 0.0;
    controls.pitch = 5.0;
    for (auto _ : state)
        benchmark::DoNotOptimize (resynthesiseChannel (audio.getReadPointer (0), n, map, onsets, 48000.0, controls).size());
    zbbench::reportRealtime (state, 10.0);
}
BENCHMARK (BM_ResynthesiseOneChannel)->ArgName ("formant")->DenseRange (0, 1)
    ->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
} // namespace

namespace
{
/** The phase advances of one frame's peaks (about as many as the main case's frames have),
    with the pitch moved, per call. */
void BM_PeakAdvances (benchmark::State& state)
{
    using Complex = std::complex<double>;
    constexpr int topBin = 1024;
    std::mt19937 rng (4);
    auto uniform = [&rng] { return (double) rng() / 4294967296.0 - 0.5; };
    std::vector<Complex> x1 (topBin + 1), x2 (topBin + 1), previous (topBin + 1), shifted (topBin + 1);
    std::vector<double> advanceOfBin (topBin + 1);
    const double ratio = std::pow (2.0, 5.0 / 12.0);
    for (int k = 0; k <= topBin; ++k)
    {
        x1[(size_t) k] = Complex (uniform(), uniform());
        x2[(size_t) k] = Complex (uniform(), uniform());
        previous[(size_t) k] = Complex (uniform(), uniform());
        advanceOfBin[(size_t) k] = 2.0 * 3.14159265358979323846 * k * 256.0 / 2048.0;
        shifted[(size_t) k] = std::polar (1.0, ratio * advanceOfBin[(size_t) k]);
    }
    std::vector<int> peaks;
    for (int k = 2; k < topBin - 1; k += 3 + (int) (rng() % 5))
        peaks.push_back (k);
    zembrit::resynth::PeakAdvanceInputs in;
    in.peaks = peaks.data();
    in.count = (int) peaks.size();
    in.x1 = x1.data();
    in.x2 = x2.data();
    in.previousAcc = previous.data();
    in.advanceOfBin = advanceOfBin.data();
    in.shiftedBinAdvance = shifted.data();
    in.pitchOn = true;
    in.pitchRatio = ratio;
    std::vector<Complex> rotation (peaks.size() + 1);
    std::vector<int> shift (peaks.size() + 1);
    for (auto _ : state)
    {
        zembrit::resynth::peakAdvances (in, rotation.data(), shift.data());
        benchmark::DoNotOptimize (rotation.data());
    }
    state.counters["peaks"] = (double) peaks.size();
}
BENCHMARK (BM_PeakAdvances);
} // namespace
