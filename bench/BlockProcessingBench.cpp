// The whole block callback with all eight slots playing: the clock, the voices and every slot
// chain (filter, looper, equaliser, drive, sends, delay, reverb, level, width), at 48 kHz.
#include "BenchSupport.h"
#include "core/ZembritProcessor.h"
#include "engine/LoopRender.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;

void setParameter (ZembritProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** Eight slots with their own sounds and full patterns (ratchets, locks), effects on. */
void configureBusyKit (ZembritProcessor& p)
{
    std::mt19937 generator (5);
    p.loaderIdleEvent.wait (10000); // the construction's own requests are served first
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        ZembritProcessor::SampleBuffer::Ptr b (new ZembritProcessor::SampleBuffer());
        const int channels = s % 2 == 0 ? 1 : 2;
        const int length = 12000 + 6000 * s;
        b->audio.setSize (channels, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                b->audio.setSample (c, i, (float) ((generator() / 4294967296.0 - 0.5) * std::exp (-4.0 * i / length)));
        b->numChannels = channels;
        b->numSamples = length;
        b->sampleRate = sampleRate;
        {
            const juce::SpinLock::ScopedLockType sl (p.bufferLock);
            p.sourceBuffers[(size_t) s] = b;
        }

        for (const auto& [id, value] : { std::pair<const char*, float> { "eq", 1.0f }, { "drive", 0.4f },
                                         { "delay", 0.3f }, { "reverb", 0.3f }, { "trkPan", 0.3f } })
            setParameter (p, zembrit::slotParamId (id, s), value);
        p.eqBlocks[(size_t) s].bandCount = 2;
        p.eqBlocks[(size_t) s].gain[0] = 3.0f;
        p.eqBlocks[(size_t) s].changeCounter.increment();
        p.driveBlocks[(size_t) s].trackWidth = 1.3f;

        p.activeSteps[(size_t) s] = 0xffffffffu;
        for (int j = 0; j < ZembritProcessor::numSteps; ++j)
        {
            p.stepRatchets[s][j] = 1 + (j + s) % 3;
            if (j % 4 == 1)
            {
                p.stepLocks[(int) StepLockKind::lp][s][j] = 3000.0f;
                p.stepLocks[(int) StepLockKind::level][s][j] = -10.0f;
                p.stepLocks[(int) StepLockKind::delay][s][j] = 0.8f;
                p.eqStepLocks[s][zembrit::eqLockBell1Gain][j] = -6.0f;
            }
        }
    }
    setParameter (p, "shuffle", 0.4f);
}

void busyProcessor (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    ZembritProcessor processor;
    configureBusyKit (processor);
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
    // One second first, so that the delays and reverbs carry sound.
    for (int i = 0; i < (int) sampleRate / blockSize; ++i)
        run();

    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    zbbench::reportRealtime (state, blockSize / sampleRate);
    processor.releaseResources();
    processor.setPlayHead (nullptr);
}
BENCHMARK (busyProcessor)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
} // namespace

/** The loop export of the busy kit with the master: four bars (32-step patterns, each with a
    two-pass cycle on its first step), delays and reverbs folded in. Real time is the loop's
    length. */
void busyLoopRender (benchmark::State& state)
{
    ZembritProcessor processor;
    configureBusyKit (processor);
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        processor.setPatternLength (s, 32);
        processor.stepCycles[s][0] = (2 << zembrit::cycleCountShift) | 1;
    }
    setParameter (processor, "compOn", 1.0f);
    setParameter (processor, "comp", 0.5f);
    setParameter (processor, "masterFdbk", 0.3f);

    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    juce::AudioBuffer<float> loop;
    for (auto _ : state)
    {
        renderLoop (processor, slots, 8, true, 120.0, sampleRate, loop);
        benchmark::DoNotOptimize (loop.getReadPointer (0));
    }
    zbbench::reportRealtime (state, loop.getNumSamples() / sampleRate);
}
BENCHMARK (busyLoopRender)->Unit (benchmark::kMillisecond);
