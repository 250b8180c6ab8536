// Cost of each effect unit per 64-sample stereo block at 48 kHz, and of one slot's whole
// chain. The "xRealTime" counter is seconds of audio per second of CPU; the share of the
// block deadline is its inverse.

#include "engine/Compressor.h"
#include "engine/DelayUnit.h"
#include "engine/DriveUnit.h"
#include "engine/GlideFilter.h"
#include "engine/MasterFeedbackStage.h"
#include "engine/ReverbUnit.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
// Keep this a multiple of MasterFeedbackStage::maxChunk: BM_MasterFeedbackStage steps through the
// block in whole chunks and has no shorter last one.
constexpr int blockSize = 64;
// 256 blocks of 64 samples are 16384 samples, so the noise repeats after about 0.34 s.
constexpr int signalBlocks = 256;

/** Quiet noise, long enough that the units see a changing signal. */
const std::vector<float>& testSignal()
{
    // Built on the first call and kept from then on, so every benchmark reads the same samples.
    static const std::vector<float> signal = []
    {
        // The fixed seed gives the same sequence on each run, which keeps timings comparable where
        // a unit's cost depends on its input.
        std::mt19937 generator (7);
        std::vector<float> x ((size_t) (blockSize * signalBlocks));

        // The generator gives 0 to 2^32 - 1; the factor scales that to 0 to 0.5 and the offset
        // centres it, so values lie between -0.25 and 0.25. For example, 2^31 becomes 0.25 - 0.25
        // = 0.
        for (auto& v : x)
            v = (float) (generator() * (0.5 / 4294967296.0) - 0.25);

        return x;
    }();

    return signal;
}

/** A stereo block refilled from the test signal before each run. */
struct Block
{
    juce::AudioBuffer<float> buffer { 2, blockSize };
    // The block of the test signal that the next refill copies, 0 to signalBlocks - 1.
    int index = 0;

    // The units work in place, so without a refill the next run would process its own output. The
    // loops call it inside the timed part, so its copy counts in the result.
    void refill()
    {
        const auto* source = testSignal().data() + blockSize * index;
        // Wraps from 255 to 0, so the last copy ends exactly at the end of the signal.
        index = (index + 1) % signalBlocks;

        // Both channels get the same samples: the units are fed a mono signal in stereo form.
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, blockSize);
    }

    float* left() { return buffer.getWritePointer (0); }
    float* right() { return buffer.getWritePointer (1); }
};

void reportRealTime (benchmark::State& state)
{
    // The library multiplies the value by the iterations and divides by the time. One block is 64
    // / 48000 s = 1.33 ms of audio, so a block that takes 10 us reads as about 133. An iteration
    // must therefore process exactly one block.
    state.counters["xRealTime"] = benchmark::Counter (blockSize / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

EqSettings shapingEq()
{
    EqSettings s;
    s.hpHz = 60.0f;
    s.lpHz = 14000.0f;
    s.bandCount = 2;
    s.freq[0] = 250.0f;
    s.gain[0] = -3.0f;
    s.freq[1] = 4000.0f;
    s.gain[1] = 4.0f;
    s.width[1] = 2.0f;
    return s;
}

void BM_GlideFilter (benchmark::State& state)
{
    GlideFilter filter;
    // The loop passes the same two values and an empty event list, so this times the filter with
    // settled settings.
    filter.prepare (9000.0f, 50.0f, sampleRate);
    TrackFilterLockEvents events;
    Block block;

    for (auto _ : state)
    {
        block.refill();
        applyTrackFilter (filter, block.left(), block.right(), blockSize, events, 9000.0f, 50.0f);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

/** The equaliser on a fresh block of test signal per iteration. */
void runEqBlocks (benchmark::State& state, EqUnit& eq, const EqSettings& settings)
{
    Block block;

    for (auto _ : state)
    {
        block.refill();
        eq.process (block.left(), block.right(), blockSize, settings, true);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

void BM_EqUnitFull (benchmark::State& state)
{
    EqUnit eq;
    eq.prepare (sampleRate);
    runEqBlocks (state, eq, shapingEq());
}

/** The shapes the unit takes in a slot's chain: 0 the full equaliser, 1 the delay's band
    limiter, 2 the reverb's (single sections), 3 one bell alone. */
void BM_EqUnitShapes (benchmark::State& state)
{
    EqUnit eq;
    const int shape = (int) state.range (0);
    // Set ahead of prepare, so that the unit is prepared with the stage count it will run with.
    eq.stages = shape == 2 ? 1 : 2;
    eq.prepare (sampleRate);
    auto settings = shapingEq();

    if (shape == 1 || shape == 2)
    {
        // Only the count drops to 0; the two bands' own values stay in the settings.
        settings.bandCount = 0;
        settings.hpHz = 100.0f;
        settings.lpHz = 6000.0f;
    }
    else if (shape == 3)
    {
        // Keeps the first band, 250 Hz at -3, and moves both corners out to the ends of the
        // audible range.
        settings.bandCount = 1;
        settings.hpHz = 20.0f;
        settings.lpHz = 20000.0f;
    }

    runEqBlocks (state, eq, settings);
}

void BM_EqUnitLockEveryBlock (benchmark::State& state)
{
    // The worst case: a lock changes at every step, so the unit glides in 2-sample chunks.
    EqUnit eq;
    eq.prepare (sampleRate);
    const auto settings = shapingEq();
    // Stands for a value the event does not lock. A NaN can't be mistaken for a real setting, as
    // every number is a possible one.
    const float none = std::numeric_limits<float>::quiet_NaN();
    Block block;
    int n = 0;

    for (auto _ : state)
    {
        block.refill();
        // A new list in each iteration, so that a block carries one event and not those of the
        // blocks before it.
        EqLockEvents events;
        // Only the fourth value is locked. It flips on every block, 9 for n = 0, -9 for n = 1, so
        // the target never stays where the last block left it.
        events.add (17, { none, none, none, (n++ % 2) == 0 ? 9.0f : -9.0f, none, none });
        processEqWithLocks (eq, block.left(), block.right(), blockSize, settings, true, events);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

void BM_DriveUnit (benchmark::State& state)
{
    DriveUnit drive;
    drive.prepare (sampleRate, 0.5f);
    Block block;

    for (auto _ : state)
    {
        block.refill();
        drive.process (block.buffer, 0.5f, nullptr);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

void BM_EqAndDrive (benchmark::State& state)
{
    EqUnit eq;
    eq.prepare (sampleRate);
    DriveToneUnit tone;
    tone.prepare (sampleRate);
    DriveUnit drive;
    drive.prepare (sampleRate, 0.5f);
    // Made before the loop so that its allocation is not timed.
    juce::AudioBuffer<float> scratch (2, blockSize);
    const auto eqSettings = shapingEq();
    TrackEqDriveSettings settings;
    settings.eq = 1.0f;
    settings.drive = 0.5f;
    settings.driveTone = 0.3f;
    EqLockEvents events;
    Block block;

    for (auto _ : state)
    {
        block.refill();
        applyTrackEqAndDrive (settings, eqSettings, block.buffer, eq, tone, drive, scratch, events, nullptr);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

void BM_DelayUnit (benchmark::State& state)
{
    auto delay = std::make_unique<DelayUnit>();
    delay->prepare (sampleRate, 1.0f, 120.0);
    DelaySettings settings;
    Block block;

    for (auto _ : state)
    {
        block.refill();
        delay->process (block.buffer, 1.0f, 120.0, settings);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

/** Two slots' delays: argument 0 one unit after the other, 1 together. Real time is one block of
    both. */
void BM_DelayUnitPair (benchmark::State& state)
{
    auto a = std::make_unique<DelayUnit>();
    auto b = std::make_unique<DelayUnit>();
    a->prepare (sampleRate, 1.0f, 120.0);
    b->prepare (sampleRate, 1.0f, 120.0);
    DelaySettings settingsA, settingsB;
    // The second unit runs on a free time of 210 ms (10080 samples) while the first keeps the
    // default settings, so the pair is measured with two different setups.
    settingsB.sync = false;
    settingsB.timeMs = 210.0f;
    Block blockA, blockB;
    // Read once, so the loop takes the same branch in every iteration.
    const bool together = state.range (0) != 0;

    for (auto _ : state)
    {
        blockA.refill();
        blockB.refill();
        if (together)
        {
            DelayUnit::processPair (*a, blockA.buffer, settingsA, *b, blockB.buffer, settingsB, 1.0f, 120.0);
        }
        else
        {
            a->process (blockA.buffer, 1.0f, 120.0, settingsA);
            b->process (blockB.buffer, 1.0f, 120.0, settingsB);
        }
        benchmark::DoNotOptimize (blockA.left());
        benchmark::DoNotOptimize (blockB.left());
    }

    // An iteration runs two units but counts one block, so double the figure to compare it with
    // BM_DelayUnit.
    reportRealTime (state);
}

/** Argument 0: the four-lines-per-register passes; 1: the AVX ones where the processor has them. */
void BM_ReverbUnit (benchmark::State& state)
{
    auto reverb = std::make_unique<ReverbUnit>();
    reverb->prepare (sampleRate);
    // The argument can only switch the wide passes off. Where prepare leaves wideLines false, both
    // arguments time the same code.
    reverb->wideLines = reverb->wideLines && state.range (0) != 0;
    ReverbSettings settings;
    Block block;

    for (auto _ : state)
    {
        block.refill();
        reverb->process (block.left(), block.right(), blockSize, settings);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

void BM_ReverbUnitIdle (benchmark::State& state)
{
    auto reverb = std::make_unique<ReverbUnit>();
    reverb->prepare (sampleRate);
    ReverbSettings settings;
    Block block;
    // A new AudioBuffer holds undefined samples, so it must be cleared. The loop never refills it:
    // the reverb gets its own output back, which stays silent as long as silence in gives silence
    // out.
    block.buffer.clear();

    for (auto _ : state)
    {
        reverb->process (block.left(), block.right(), blockSize, settings);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

void BM_Compressor (benchmark::State& state)
{
    Compressor compressor;
    compressor.prepare (sampleRate);
    Block block;

    for (auto _ : state)
    {
        block.refill();
        compressor.process (block.left(), block.right(), blockSize, 0.6f);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

void BM_MasterFeedbackStage (benchmark::State& state)
{
    auto stage = std::make_unique<MasterFeedbackStage>();
    stage->prepare (sampleRate, 0.4f);
    Block block;

    for (auto _ : state)
    {
        block.refill();

        // Each call takes a full maxChunk, so the last one ends on the block's end only if
        // maxChunk divides blockSize.
        for (int start = 0; start < blockSize; start += MasterFeedbackStage::maxChunk)
            stage->process (block.left() + start, block.right() + start, MasterFeedbackStage::maxChunk, 0.4f, 0.5f, 0.3f);

        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

/** One slot's chain as the block road will run it: track filter, equaliser and drive with
    tone, both sends through the delay and the reverb, returns added to the slot. */
struct SlotChain
{
    GlideFilter filter;
    EqUnit eq;
    DriveToneUnit tone;
    DriveUnit drive;
    DelayUnit delay;
    ReverbUnit reverb;
    juce::AudioBuffer<float> scratch { 2, blockSize }, delaySend { 2, blockSize }, reverbSend { 2, blockSize };
    EqSettings eqSettings = shapingEq();
    TrackEqDriveSettings settings;
    DelaySettings delaySettings;
    ReverbSettings reverbSettings;
    TrackFilterLockEvents filterEvents;
    EqLockEvents eqEvents;

    // The values given to prepare are the ones run() passes later (9000 and 50, drive 0.5, delay
    // 1.0 at 120 bpm), so that the units start at their targets.
    SlotChain()
    {
        filter.prepare (9000.0f, 50.0f, sampleRate);
        eq.prepare (sampleRate);
        tone.prepare (sampleRate);
        drive.prepare (sampleRate, 0.5f);
        delay.prepare (sampleRate, 1.0f, 120.0);
        reverb.prepare (sampleRate);
        settings.eq = 1.0f;
        settings.drive = 0.5f;
        settings.driveTone = 0.3f;
    }

    // Processes the track in place; it needs two channels and at least blockSize samples.
    void run (juce::AudioBuffer<float>& track)
    {
        applyTrackFilter (filter, track.getWritePointer (0), track.getWritePointer (1), blockSize, filterEvents, 9000.0f, 50.0f);
        applyTrackEqAndDrive (settings, eqSettings, track, eq, tone, drive, scratch, eqEvents, nullptr);

        // The sends are taken after the filter, equaliser and drive. copyFrom overwrites, so the
        // returns left in these buffers by the last block are gone.
        for (int c = 0; c < 2; ++c)
        {
            delaySend.copyFrom (c, 0, track.getReadPointer (c), blockSize, 0.3f);
            reverbSend.copyFrom (c, 0, track.getReadPointer (c), blockSize, 0.2f);
        }

        // Each effect turns its own send into its return in place. They run side by side: the
        // delay's output does not reach the reverb.
        delay.process (delaySend, 1.0f, 120.0, delaySettings);
        reverb.process (reverbSend.getWritePointer (0), reverbSend.getWritePointer (1), blockSize, reverbSettings);

        // The track still holds the dry signal, so the returns are added on top of it at full
        // level.
        for (int c = 0; c < 2; ++c)
        {
            track.addFrom (c, 0, delaySend, c, 0, blockSize);
            track.addFrom (c, 0, reverbSend, c, 0, blockSize);
        }
    }
};

void BM_SlotChain (benchmark::State& state)
{
    auto chain = std::make_unique<SlotChain>();
    Block block;

    for (auto _ : state)
    {
        block.refill();
        chain->run (block.buffer);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}

/** The same chain on a slot that has fallen silent and whose tails have died away. */
void BM_SlotChainSilent (benchmark::State& state)
{
    auto chain = std::make_unique<SlotChain>();
    Block block;

    // 100 blocks, about 0.13 s of noise, put something into the delay and the reverb first.
    for (int b = 0; b < 100; ++b)
    {
        block.refill();
        chain->run (block.buffer);
    }

    // One minute of silence: 2880000 samples / 64 = 45000 blocks. It runs untimed, but again each
    // time the library calls this function to find its iteration count.
    for (int b = 0; b < (int) (60.0 * sampleRate) / blockSize; ++b)
    {
        // run() leaves the returns in the block, so without this clear the tails would be fed back
        // into the chain and not die away.
        block.buffer.clear();
        chain->run (block.buffer);
    }

    for (auto _ : state)
    {
        // Takes the place of the refill, so this figure includes a clear where BM_SlotChain
        // includes a copy.
        block.buffer.clear();
        chain->run (block.buffer);
        benchmark::DoNotOptimize (block.left());
    }

    reportRealTime (state);
}
} // namespace

BENCHMARK (BM_GlideFilter);
BENCHMARK (BM_EqUnitFull);
BENCHMARK (BM_EqUnitLockEveryBlock);
BENCHMARK (BM_DriveUnit);
BENCHMARK (BM_EqAndDrive);
BENCHMARK (BM_DelayUnit);
// Each Arg is a run of its own, read through state.range (0): 0 one after the other, 1 together.
BENCHMARK (BM_DelayUnitPair)->Arg (0)->Arg (1);
BENCHMARK (BM_ReverbUnit)->Arg (0)->Arg (1);
BENCHMARK (BM_ReverbUnitIdle);
BENCHMARK (BM_Compressor);
BENCHMARK (BM_MasterFeedbackStage);
// DenseRange includes both ends, so all four shapes run; a new shape needs a wider range here.
BENCHMARK (BM_EqUnitShapes)->DenseRange (0, 3);
BENCHMARK (BM_SlotChain);
BENCHMARK (BM_SlotChainSilent);

