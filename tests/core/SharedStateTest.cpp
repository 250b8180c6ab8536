// Run these under ThreadSanitizer too (-DZEMBRIT_TSAN=ON): besides what they check here, they
// make every thread touch the shared records the way the editor, the host and the audio
// thread do, so a plain (non-atomic) access among them shows up as a data race.
#include "core/CoreTestHelpers.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
TEST (SharedState, ActiveBitsChangedFromTwoThreadsAreNeverLost)
{
    auto owner = std::make_unique<ZembritProcessor>();
    auto& p = *owner;
    const int slot = 5;
    zbtest::selectSlot (p, slot);

    constexpr int rounds = 20000;
    std::atomic<bool> stop { false };
    std::atomic<int> lostByEditor { 0 }, lostByAudio { 0 };

    // The editor toggles the even steps one bit at a time.
    std::thread editor ([&]
    {
        for (int r = 0; r < rounds; ++r)
        {
            const int n = (r % 16) * 2;
            const bool on = (r / 16) % 2 == 0;
            p.setStepActive (n + 1, on);
            if (((p.activeSteps[slot].load() >> n) & 1u) != (on ? 1u : 0u))
                ++lostByEditor;
        }
    });

    // The other side rewrites the odd steps whole.
    std::thread audio ([&]
    {
        StepData d;
        for (int r = 0; r < rounds; ++r)
        {
            const int n = (r % 16) * 2 + 1;
            d.active = (r / 16) % 2 == 0;
            d.gateSteps = 1 + r % 4;
            p.writeStep (slot, n, d);
            if (((p.activeSteps[slot].load() >> n) & 1u) != (d.active ? 1u : 0u))
                ++lostByAudio;
        }
    });

    // A reader of the whole model meanwhile (the sequencer clock, the editor's timer).
    std::thread reader ([&]
    {
        // At least one pass: on a loaded machine the writers can finish before this thread
        // first runs.
        int sink = 0;
        do
            for (int n = 0; n < ZembritProcessor::numSteps; ++n)
                sink += p.effectiveGateSteps (slot, n) + p.readStep (slot, n).gateSteps + (int) p.lockedStepsMask (slot);
        while (! stop.load());
        EXPECT_GT (sink, 0);
    });

    editor.join();
    audio.join();
    stop = true;
    reader.join();

    EXPECT_EQ (lostByEditor.load(), 0);
    EXPECT_EQ (lostByAudio.load(), 0);

    // Both finished a round of 16 steps each with every bit set (rounds / 16 is odd on the
    // last pass when the last round turned the bits on).
    const bool lastOn = ((rounds - 1) / 16) % 2 == 0;
    EXPECT_EQ (p.activeSteps[slot].load(), lastOn ? 0xffffffffu : 0u);
}

TEST (SharedState, LiveRecordAndEditorEditsShareAMask)
{
    auto owner = std::make_unique<ZembritProcessor>();
    auto& p = *owner;
    const int slot = 2;
    zbtest::selectSlot (p, slot);
    p.activeSteps[slot].store (0);
    p.recordEnabled = true;
    p.transportPlaying = true;

    constexpr int rounds = 3000;
    std::atomic<bool> recording { true };
    std::atomic<int> lostHits { 0 };

    // The audio thread records a hit on every odd step, round after round, and looks for
    // them all after each round.
    std::thread audio ([&]
    {
        zbtest::RealtimeScope realtime;
        for (int r = 0; r < rounds; ++r)
        {
            p.activeSteps[slot].fetch_and (0x55555555u);
            for (int n = 1; n < ZembritProcessor::numSteps; n += 2)
            {
                p.playPositionBeats = 0.25 * n;
                p.recordHitAtPlayPosition (slot);
            }
            if ((p.activeSteps[slot].load() & 0xaaaaaaaau) != 0xaaaaaaaau)
                ++lostHits;
        }
        recording = false;
    });

    // The editor toggles the even steps all the while.
    std::thread editor ([&]
    {
        for (int r = 0; recording.load(); ++r)
            p.setStepActive ((r % 16) * 2 + 1, r % 2 == 0);
    });

    audio.join();
    editor.join();
    EXPECT_EQ (lostHits.load(), 0) << "a recorded hit was lost";
}

TEST (SharedState, ParameterChangesFromAWorkerAllocateNothingAndTakeNoLockOfOurs)
{
    auto owner = std::make_unique<ZembritProcessor>();
    auto& p = *owner;

    auto* time = p.parameters.getParameter ("dlyTime3");
    auto* gain = p.parameters.getParameter ("eq2Gain5");
    const juce::String ids[] { "dlyDiv1", "dlySync2", "masterEq1Freq", "trkWidth6" };

    constexpr int rounds = 4000;
    std::atomic<bool> stop { false };
    std::atomic<std::size_t> allocations { 0 };
    juce::WaitableEvent done;

    // Hold every lock of ours while the worker runs: a parameter change that took one would
    // never finish.
    const juce::ScopedLock loaderHeld (p.loaderLock);
    const juce::SpinLock::ScopedLockType buffersHeld (p.bufferLock);

    std::thread worker ([&]
    {
        {
            zbtest::RealtimeScope realtime;
            for (int r = 0; r < rounds; ++r)
            {
                const float x = (float) (r % 100) / 100.0f;
                for (const auto& id : ids)
                    p.parameterChanged (id, x * 8.0f);
                // The host's automation path: the framework's own lock, then our listener.
                time->setValueNotifyingHost (x);
                gain->setValueNotifyingHost (1.0f - x);
            }
            allocations = realtime.release();
        }
        done.signal();
    });

    // The audio thread reads the same fields meanwhile.
    std::thread audio ([&]
    {
        zbtest::RealtimeScope realtime;
        float sink = 0.0f;
        std::int32_t lastSeen = 0;
        while (! stop.load())
        {
            sink += p.delayBlocks[3].timeMs + p.delayBlocks[1].divisionFactor + p.driveBlocks[6].trackWidth;
            sink += p.delayBlocks[2].sync ? 1.0f : 0.0f;
            const auto seen = p.eqBlocks[5].changeCounter.get();
            if (seen != lastSeen)
            {
                lastSeen = seen;
                sink += p.eqBlocks[5].gain[1] + p.eqBlocks[ZembritProcessor::masterEqBlock].freq[0];
            }
        }
        EXPECT_TRUE (std::isfinite (sink));
    });

    const bool finished = done.wait (20000);
    stop = true;
    audio.join();
    worker.join();

    ASSERT_TRUE (finished) << "a parameter change waited for a lock of ours";
    EXPECT_EQ (allocations.load(), 0u);

    // Every change was counted; the last values are in the fields.
    EXPECT_GE (p.parameterChangeCounter.get(), rounds * 4);
    EXPECT_NEAR (p.delayBlocks[3].timeMs.load(), time->convertFrom0to1 (0.99f), 0.01f);
    EXPECT_GE (p.eqBlocks[5].changeCounter.get(), rounds / 2);
}
} // namespace
