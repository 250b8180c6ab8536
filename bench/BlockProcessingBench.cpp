// The whole block callback on the real processor at 48 kHz: all eight slots playing with every
// slot effect and the master bus on. "busy" plays sixteenths, "worst" a ratchet of three on every
// step of every slot. Each block is timed alone, so the counters give the mean, the 99th
// percentile and the longest block as shares of the block's deadline (0.05 = 5 %).
#include "BenchSupport.h"
#include "core/ZembritProcessor.h"
#include "engine/LoopRender.h"
#include "sound/FmVoice.h"
#include "sound/SoundRecipe.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

void setParameter (ZembritProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void publish (ZembritProcessor& p, int slot, ZembritProcessor::SampleBuffer::Ptr b)
{
    const juce::SpinLock::ScopedLockType sl (p.bufferLock);
    p.sourceBuffers[(size_t) slot] = b;
}

/** Slots 0..6 hold 0.5 to 1 s sounds: even slots a mono noise burst (a sampled hit), odd slots a
    stereo decaying tone with overtones (a rendered synth sound). Slot 7 plays a realtime FM
    note from the FM recipe at its defaults. Every slot runs its filter, equaliser, drive, delay, reverb, pan and width, the others
    duck under the kick, and the master equaliser, compressor and feedback stage are on. */
void configureBusyKit (ZembritProcessor& p, int ratchet)
{
    std::mt19937 generator (5);
    p.loaderIdleEvent.wait (10000); // the construction's own requests are served first
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        ZembritProcessor::SampleBuffer::Ptr b (new ZembritProcessor::SampleBuffer());
        const int channels = s % 2 == 0 ? 1 : 2;
        const int length = (int) (sampleRate * (0.5 + 0.5 * s / 7.0));
        b->audio.setSize (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                const double envelope = std::exp (-4.0 * i / length);
                const double x = s % 2 == 0 ? generator() / 4294967296.0 - 0.5
                                            : 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 40.0 * s + c) * t)
                                                  + 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (330.0 + 97.0 * s) * t);
                b->audio.setSample (c, i, (float) (x * envelope));
            }
        b->numChannels = channels;
        b->numSamples = length;
        b->sampleRate = sampleRate;
        if (s == 7)
        {
            // The FM recipe with every row at its default, as a new FM sound starts.
            SoundRecipe recipe;
            recipe.kind = SoundKind::fm;
            recipe.version = 1;
            for (const auto& row : recipeParamTable (recipe.kind, 1))
                recipe.values.push_back (recipeParamFallback (row));
            b->fmSettings = fmSettingsFromRecipe (recipe);
            b->realtimeFm = b->fmSettings.enabled;
        }
        publish (p, s, b);

        for (const auto& [id, value] : { std::pair<const char*, float> { "eq", 1.0f }, { "drive", 0.4f },
                                         { "delay", 0.3f }, { "reverb", 0.3f }, { "trkPan", 0.3f },
                                         { "lpCutoff", 9000.0f }, { "hpCutoff", 40.0f } })
            setParameter (p, zembrit::slotParamId (id, s), value);
        p.eqBlocks[(size_t) s].bandCount = 2;
        p.eqBlocks[(size_t) s].gain[0] = 3.0f;
        p.eqBlocks[(size_t) s].changeCounter.increment();
        p.driveBlocks[(size_t) s].trackWidth = 1.3f;
        if (s > 0)
            p.driveBlocks[(size_t) s].sidechain = 0.3f;

        p.activeSteps[(size_t) s] = 0xffffffffu;
        for (int j = 0; j < ZembritProcessor::numSteps; ++j)
        {
            p.stepRatchets[s][j] = ratchet;
            if (j % 8 == 5)
            {
                p.stepLocks[(int) StepLockKind::lp][s][j] = 3000.0f;
                p.stepLocks[(int) StepLockKind::level][s][j] = -10.0f;
                p.stepLocks[(int) StepLockKind::delay][s][j] = 0.8f;
                p.eqStepLocks[s][zembrit::eqLockBell1Gain][j] = -6.0f;
            }
        }
    }

    p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock].bandCount = 1;
    p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock].gain[0] = 2.0f;
    p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock].changeCounter.increment();
    setParameter (p, "compOn", 1.0f);
    setParameter (p, "comp", 0.5f);
    setParameter (p, "masterFdbk", 0.3f);
    setParameter (p, "shuffle", 0.4f);
}

/** Mean, 99th percentile and longest block as shares of the deadline. */
void reportBlockCosts (benchmark::State& state, std::vector<double>& seconds, double deadline)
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

void playKit (benchmark::State& state, int ratchet)
{
    const int blockSize = (int) state.range (0);
    ZembritProcessor processor;
    configureBusyKit (processor, ratchet);
    zbbench::PlayingHead head;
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
    // Two seconds first, so that every voice bank, delay and reverb is full.
    for (int i = 0; i < 2 * (int) sampleRate / blockSize; ++i)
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

    zbbench::reportRealtime (state, blockSize / sampleRate);
    reportBlockCosts (state, seconds, blockSize / sampleRate);
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}

void busyProcessor (benchmark::State& state) { playKit (state, 1); }
void worstProcessor (benchmark::State& state) { playKit (state, 3); }
BENCHMARK (busyProcessor)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (worstProcessor)->Arg (64)->Unit (benchmark::kMicrosecond)->MinTime (2.0);

/** The busy kit as the loop export takes it: four bars (32-step patterns, each with a
    two-pass cycle on its first step), delays and reverbs folded in. */
void configureLoopKit (ZembritProcessor& processor)
{
    configureBusyKit (processor, 1);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        processor.setPatternLength (s, 32);
        processor.stepCycles[s][0] = (2 << zembrit::cycleCountShift) | 1;
    }
}

/** The loop export of that kit with the master. The argument is the most threads the render
    may start (-1: one per stage, 0: all on this one); it is timed by the clock on the wall.
    Real time is the loop's length. */
void busyLoopRender (benchmark::State& state)
{
    ZembritProcessor processor;
    configureLoopKit (processor);

    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    juce::AudioBuffer<float> loop;
    loopRenderThreadLimit = (int) state.range (0);
    const auto cpuStart = std::clock();
    for (auto _ : state)
    {
        renderLoop (processor, slots, 8, true, 120.0, sampleRate, loop);
        benchmark::DoNotOptimize (loop.getReadPointer (0));
    }
    // The processor time of every thread of the render together, per render.
    state.counters["cpuSeconds"] = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC / (double) state.iterations();
    loopRenderThreadLimit = -1;
    // How much more than the loop is rendered so that every tail has wrapped into its start.
    LoopRenderPlan plan;
    planLoopRender (processor, slots, 8, true, 120.0, sampleRate, plan);
    state.counters["loopSeconds"] = plan.loopLength / sampleRate;
    state.counters["renderedSeconds"] = (double) plan.totalLength / sampleRate;
    state.counters["tailSeconds"] = plan.tailSeconds;
    zbbench::reportRealtime (state, loop.getNumSamples() / sampleRate);
}
BENCHMARK (busyLoopRender)->Arg (-1)->Arg (0)->Unit (benchmark::kMillisecond)->UseRealTime();

/** One slot's passes of that loop export alone, without the kick's feed: its stages on threads
    of their own, as in the whole render. Real time is the loop's length. */
void busyLoopSlotPasses (benchmark::State& state)
{
    ZembritProcessor processor;
    configureLoopKit (processor);
    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    LoopRenderPlan plan;
    planLoopRender (processor, slots, 8, true, 120.0, sampleRate, plan);
    const int slot = (int) state.range (0);
    std::vector<float> left ((size_t) plan.totalLength), right ((size_t) plan.totalLength);
    for (auto _ : state)
    {
        renderLoopBlocks (processor, slot, plan, sampleRate, left.data(), right.data(), nullptr);
        benchmark::DoNotOptimize (left.data());
    }
    zbbench::reportRealtime (state, plan.loopLength / sampleRate);
}
BENCHMARK (busyLoopSlotPasses)->DenseRange (0, 7)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
