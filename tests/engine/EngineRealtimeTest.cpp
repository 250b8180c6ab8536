// The audio-thread rules every effect unit keeps: no allocation once prepared, and no
// subnormal numbers in decaying tails.

#include "engine/AnalyserRing.h"
#include "engine/Compressor.h"
#include "engine/DelayUnit.h"
#include "engine/DriveUnit.h"
#include "engine/FilterSections.h"
#include "engine/GlideFilter.h"
#include "engine/MasterFeedbackStage.h"
#include "engine/ReverbUnit.h"

#include "EngineTestSignals.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace enginetest;

namespace
{
// One track's units with their buffers. The buffers are created at 512 samples, the longest block
// they can take without new memory.
struct SlotChain
{
    GlideFilter filter;
    EqUnit eq;
    DriveToneUnit tone;
    DriveUnit drive;
    DelayUnit delay;
    ReverbUnit reverb;
    juce::AudioBuffer<float> track { 2, 512 }, scratch { 2, 512 }, delaySend { 2, 512 }, reverbSend { 2, 512 };

    void prepare (double fs)
    {
        filter.prepare (8000.0f, 40.0f, fs);
        eq.prepare (fs);
        tone.prepare (fs);
        drive.prepare (fs, 0.4f);
        delay.prepare (fs, 0.3f, 120.0);
        reverb.prepare (fs);
    }
};

// Stops at the first subnormal value. A template because the states checked include doubles as
// well as float samples; zero does not count as subnormal.
template <typename T>
bool anySubnormal (const T* x, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::fpclassify (x[i]) == FP_SUBNORMAL)
            return true;

    return false;
}

bool anySubnormal (const BiquadSection& s)
{
    return anySubnormal (s.z1, 2) || anySubnormal (s.z2, 2);
}
} // namespace

TEST (EngineRealtime, PreparedUnitsNeverAllocateWhileProcessing)
{
    const double fs = 48000.0;
    auto chain = std::make_unique<SlotChain>();
    chain->prepare (fs);
    auto compressor = std::make_unique<Compressor>();
    compressor->prepare (fs);
    auto feedback = std::make_unique<MasterFeedbackStage>();
    feedback->prepare (fs, 0.3f);
    auto ring = std::make_unique<AnalyserRing>();
    ring->source = 0;

    EqSettings eqBlock;
    eqBlock.hpHz = 80.0f;
    eqBlock.lpHz = 12000.0f;
    eqBlock.bandCount = 2;
    eqBlock.gain[0] = 4.0f;
    eqBlock.gain[1] = -3.0f;
    DelaySettings delaySettings;
    ReverbSettings reverbSettings;
    const auto input = noise (512, 31);
    const float none = std::numeric_limits<float>::quiet_NaN();

    // Opened only after the units, ring and noise exist, so their allocations stay out of the
    // count. Anything added below this line has to work without the heap.
    zbtest::RealtimeScope realtime;

    for (int block = 0; block < 200; ++block)
    {
        // Block lengths up to the prepared 512, as hosts vary them.
        const int n = 32 + (block * 37) % 481;
        // The lengths repeat every 13 blocks, as 481 is 13 x 37: 32, 69, 106 and so on up to 476.
        // The event offsets scale with them and stay inside the block; for 32 samples they are 10,
        // 16 and 31.
        TrackFilterLockEvents filterLocks;
        EqLockEvents eqLocks;
        filterLocks.add (n / 3, { block % 2 == 0 ? 900.0f : none, none });
        eqLocks.add (n / 2, { none, none, 2500.0f, block % 3 == 0 ? 9.0f : none, none, none });
        eqLocks.addWithoutLocks (n - 1);
        eqLocks.sortByOffset();

        for (auto* buffer : { &chain->track, &chain->delaySend, &chain->reverbSend })
        {
            // The last argument tells JUCE to keep the memory it has when the new size fits.
            // Without it, a change of length could allocate and fail the test.
            buffer->setSize (2, n, false, false, true);

            for (int c = 0; c < 2; ++c)
                buffer->copyFrom (c, 0, input.data(), n);
        }

        ring->writtenThisBlock = false;
        applyTrackFilter (chain->filter, chain->track.getWritePointer (0), chain->track.getWritePointer (1), n, filterLocks, 12000.0f, 30.0f);

        TrackEqDriveSettings settings;
        settings.eq = 1.0f;
        // Drive, tone, delay sync and reverb size switch at periods of 50, 20, 40 and 60 blocks,
        // so the changes meet in varying combinations and are counted along with the steady
        // blocks.
        settings.drive = block % 50 < 25 ? 0.6f : 0.02f;
        settings.driveTone = block % 20 < 10 ? 0.4f : -0.4f;
        applyTrackEqAndDrive (settings, eqBlock, chain->track, chain->eq, chain->tone, chain->drive, chain->scratch, eqLocks, ring.get());

        delaySettings.sync = block % 40 < 20;
        chain->delay.process (chain->delaySend, 1.0f, 90.0 + block, delaySettings);
        reverbSettings.size = block % 60 < 30 ? 0.3f : 0.9f;
        chain->reverb.process (chain->reverbSend.getWritePointer (0), chain->reverbSend.getWritePointer (1), n, reverbSettings);

        for (int c = 0; c < 2; ++c)
        {
            chain->track.addFrom (c, 0, chain->delaySend, c, 0, n);
            chain->track.addFrom (c, 0, chain->reverbSend, c, 0, n);
        }

        auto* l = chain->track.getWritePointer (0);
        auto* r = chain->track.getWritePointer (1);
        compressor->process (l, r, n, 0.7f);

        // The feedback stage is given at most maxChunk samples per call, so the block is cut up
        // and the last piece takes what remains.
        for (int start = 0; start < n; start += MasterFeedbackStage::maxChunk)
            feedback->process (l + start, r + start, std::min (MasterFeedbackStage::maxChunk, n - start), 0.3f, 0.4f, 0.1f);
    }

    EXPECT_EQ (realtime.allocations(), 0u);
}

TEST (EngineRealtime, DecayingTailsHoldNoSubnormals)
{
    // Filter states decay toward zero after the input stops and would pass through the
    // subnormal range, which is slow on most processors.
    const double fs = 48000.0;
    GlideFilter filter;
    filter.prepare (2000.0f, 1000.0f, fs);
    DriveUnit drive;
    drive.prepare (fs, 0.5f);
    EqUnit eq;
    eq.prepare (fs);
    DriveToneUnit tone;
    tone.prepare (fs);
    juce::AudioBuffer<float> block (2, blockSize), scratch (2, blockSize);
    const auto burst = noise (blockSize, 41);
    TrackFilterLockEvents noEvents;
    EqLockEvents noLocks;
    TrackEqDriveSettings settings;
    settings.drive = 0.5f;
    settings.driveTone = 0.3f;
    bool subnormal = false;

    // Floats turn subnormal below about 1.2e-38 but doubles only below about 2.2e-308, so a double
    // state has to decay far longer before it could get there.
    for (int b = 0; b < 4500; ++b) // 6 s: long enough for double states to reach the range
    {
        for (int c = 0; c < 2; ++c)
        {
            // The block is processed in place, so it must be cleared once the burst is over;
            // otherwise the previous output would be fed in again and the tail would not be a
            // response to silence.
            if (b < 4)
                block.copyFrom (c, 0, burst.data(), blockSize);
            else
                juce::FloatVectorOperations::clear (block.getWritePointer (c), blockSize);
        }

        applyTrackFilter (filter, block.getWritePointer (0), block.getWritePointer (1), blockSize, noEvents, 2000.0f, 1000.0f);

        // Checked here because the next call overwrites the filter's output. The flag is never
        // reset, so a single subnormal in any block fails the test at the end.
        for (int c = 0; c < 2; ++c)
            subnormal = subnormal || anySubnormal (block.getReadPointer (c), blockSize)
                     || anySubnormal (filter.state[c], 8);

        applyTrackEqAndDrive (settings, EqSettings {}, block, eq, tone, drive, scratch, noLocks, nullptr);

        for (int c = 0; c < 2; ++c)
            subnormal = subnormal || anySubnormal (block.getReadPointer (c), blockSize)
                     || anySubnormal (drive.emphasisState[c], 4);

        // The tone is positive, which selects the high-pass pair, so these are the sections whose
        // states are in use.
        subnormal = subnormal || anySubnormal (tone.preHighPass) || anySubnormal (tone.postHighPass);
    }

    EXPECT_FALSE (subnormal);
}
