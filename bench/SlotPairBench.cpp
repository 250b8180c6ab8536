// Two slots' units run one after the other against the same two run together in one loop:
// what interleaving two independent recursions gains per 64-sample stereo block at 48 kHz.

#include "engine/DriveUnit.h"
#include "engine/EqUnit.h"
#include "engine/GlideFilter.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;

/** Two slots' stereo blocks of quiet noise, refilled from a fixed signal before each run. */
struct TwoSlotBlocks
{
    std::vector<float> signal;
    std::vector<float> channels[4];
    size_t index = 0;

    TwoSlotBlocks()
    {
        std::mt19937 generator (11);
        signal.resize ((size_t) blockSize * 256);
        for (auto& v : signal)
            v = (float) (generator() * (0.5 / 4294967296.0) - 0.25);
        for (auto& c : channels)
            c.resize ((size_t) blockSize);
    }

    void refill()
    {
        for (int c = 0; c < 4; ++c)
            std::copy_n (signal.data() + (index + (size_t) c * 17) % 256 * blockSize, blockSize, channels[c].data());
        index = (index + 1) % 256;
    }

    float* channel (int c) { return channels[c].data(); }
};

void BM_TrackFilterTwoSlots (benchmark::State& state)
{
    const bool together = state.range (0) != 0;
    GlideFilter a, b;
    a.prepare (9000.0f, 50.0f, sampleRate);
    b.prepare (3000.0f, 120.0f, sampleRate);
    TrackFilterLockEvents events;
    TwoSlotBlocks blocks;
    float lpA = 9000.0f;

    for (auto _ : state)
    {
        blocks.refill();
        // Slot A's cutoff keeps moving, so its glides and coefficients change within blocks.
        lpA = lpA > 8000.0f ? 2000.0f : lpA + 100.0f;
        const TrackFilterBlock first { &a, blocks.channel (0), blocks.channel (1), &events, lpA, 50.0f };
        const TrackFilterBlock second { &b, blocks.channel (2), blocks.channel (3), &events, 3000.0f, 120.0f };

        if (together)
        {
            applyTrackFilterPair (first, second, blockSize);
        }
        else
        {
            applyTrackFilter (a, first.left, first.right, blockSize, events, first.lpTarget, first.hpTarget);
            applyTrackFilter (b, second.left, second.right, blockSize, events, second.lpTarget, second.hpTarget);
        }
        benchmark::DoNotOptimize (blocks.channel (0));
        benchmark::DoNotOptimize (blocks.channel (2));
    }

    state.counters["xRealTime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

/** Four slots' track filters: one after another, in two pairs, or all four in one register. */
void BM_TrackFilterFourSlots (benchmark::State& state)
{
    const int mode = (int) state.range (0);
    GlideFilter filters[4];
    for (int k = 0; k < 4; ++k)
        filters[k].prepare (9000.0f - 1500.0f * (float) k, 50.0f + 20.0f * (float) k, sampleRate);
    TrackFilterLockEvents events;
    TwoSlotBlocks first, second;

    for (auto _ : state)
    {
        first.refill();
        second.refill();
        TrackFilterBlock blocks[4];
        for (int k = 0; k < 4; ++k)
        {
            auto& b = k < 2 ? first : second;
            blocks[k] = { &filters[k], b.channel (2 * (k % 2)), b.channel (2 * (k % 2) + 1), &events,
                          9000.0f - 1500.0f * (float) k, 50.0f + 20.0f * (float) k };
        }

        if (mode == 2)
        {
            applyTrackFilterQuad (blocks, blockSize);
        }
        else if (mode == 1)
        {
            applyTrackFilterPair (blocks[0], blocks[1], blockSize);
            applyTrackFilterPair (blocks[2], blocks[3], blockSize);
        }
        else
        {
            for (const auto& b : blocks)
                applyTrackFilter (*b.filter, b.left, b.right, blockSize, *b.events, b.lpTarget, b.hpTarget);
        }
        benchmark::DoNotOptimize (first.channel (0));
        benchmark::DoNotOptimize (second.channel (0));
    }

    state.counters["xRealTime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

/** Two equalisers in the shape of the reverb's band limiter (stages 1: one section each for
    the high and the low pass, run sample by sample) or of the delay's (stages 2: planned runs
    of four sections), with and without the AVX form. */
void BM_BandLimiterTwoSlots (benchmark::State& state)
{
    const bool together = state.range (0) != 0;
    EqUnit a, b;
    for (auto* eq : { &a, &b })
    {
        eq->stages = (int) state.range (2);
        eq->prepare (sampleRate);
        eq->wideSections = eq->wideSections && state.range (1) != 0;
    }
    EqSettings sa, sb;
    sa.hpHz = 150.0f;
    sa.lpHz = 8000.0f;
    sb.hpHz = 300.0f;
    sb.lpHz = 5000.0f;
    TwoSlotBlocks blocks;

    for (auto _ : state)
    {
        blocks.refill();
        if (together)
        {
            EqUnit::processPair (a, blocks.channel (0), blocks.channel (1), sa, true,
                                 b, blocks.channel (2), blocks.channel (3), sb, true, blockSize);
        }
        else
        {
            a.process (blocks.channel (0), blocks.channel (1), blockSize, sa, true);
            b.process (blocks.channel (2), blocks.channel (3), blockSize, sb, true);
        }
        benchmark::DoNotOptimize (blocks.channel (0));
        benchmark::DoNotOptimize (blocks.channel (2));
    }

    state.counters["xRealTime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

/** Two slots' drives apart and together (their emphasis filters in one register). */
void BM_DriveTwoSlots (benchmark::State& state)
{
    const bool together = state.range (0) != 0;
    DriveUnit a, b;
    a.prepare (sampleRate, 0.6f);
    b.prepare (sampleRate, 0.3f);
    juce::AudioBuffer<float> first (2, blockSize), second (2, blockSize);
    TwoSlotBlocks blocks;

    for (auto _ : state)
    {
        blocks.refill();
        for (int c = 0; c < 2; ++c)
        {
            first.copyFrom (c, 0, blocks.channel (c), blockSize);
            second.copyFrom (c, 0, blocks.channel (2 + c), blockSize);
        }

        if (together)
        {
            DriveUnit::processPair (a, first, 0.6f, nullptr, b, second, 0.3f, nullptr);
        }
        else
        {
            a.process (first, 0.6f, nullptr);
            b.process (second, 0.3f, nullptr);
        }
        benchmark::DoNotOptimize (first.getReadPointer (0));
        benchmark::DoNotOptimize (second.getReadPointer (0));
    }

    state.counters["xRealTime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (BM_TrackFilterTwoSlots)->ArgName ("together")->Arg (0)->Arg (1);
BENCHMARK (BM_TrackFilterFourSlots)->ArgName ("lanes")->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (BM_DriveTwoSlots)->ArgName ("together")->Arg (0)->Arg (1);
BENCHMARK (BM_BandLimiterTwoSlots)->ArgNames ({ "together", "wide", "stages" })->ArgsProduct ({ { 0, 1 }, { 1, 0 }, { 1, 2 } });
