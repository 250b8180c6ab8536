// The loader, the renderer, the message thread and a playing audio thread all at once. Run
// under ThreadSanitizer too: besides what it checks, every shared record of the hand-over is
// touched the way the editor, the loader and the host's audio callback touch it.
#include "core/ZembritProcessor.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundTestFiles.h"
#include "support/AllocationGuard.h"
#include "support/FakePlayHead.h"

#include <atomic>
#include <random>
#include <thread>

namespace
{
using Buffer = ZembritProcessor::SampleBuffer;

class ConcurrencySlotLoader : public zbtest::RedirectedFolders
{
};

TEST_F (ConcurrencySlotLoader, RequestsAgainstAPlayingProcessorEndWithTheNewestAndFreeNothingOnTheAudioThread)
{
    const auto library = libraryFolder();
    library.createDirectory();

    // A reference with the status its slot must end in: 0 empty, 2 ready, 3 file missing, 4 failed
    // to load.
    struct Source
    {
        SampleRef ref;
        int status;
    };
    std::vector<Source> sources;
    for (const auto* name : { "a", "b", "c" })
    {
        SampleRef r;
        // The name line makes the three recipes unequal, so a request for another one counts as a
        // change of source.
        r.recipeText = juce::String ("zbdrum 3\nkind=kick\nname=") + name + "\n";
        sources.push_back ({ r, 2 });
    }
    for (const auto* name : { "one.wav", "two.wav" })
    {
        const auto f = library.getChildFile (name);
        ASSERT_TRUE (zbtest::writeAudioFile (f, zbtest::AudioFileKind::wav, 44100.0, 2, 16, 8820, zbtest::sine (300.0, 44100.0)));
        sources.push_back ({ SampleRef::fromFile (f, library, -1.0), 2 });
    }
    sources.push_back ({ SampleRef(), 0 });
    sources.push_back ({ SampleRef::fromFile (library.getChildFile ("missing.wav"), library, -1.0), 3 });
    SampleRef unknown;
    unknown.recipeText = "zbdrum 3\nkind=gong\n";
    sources.push_back ({ unknown, 4 });

    // The processor is declared before the play head, so the head is destroyed first. That is why
    // the pointer to it is cleared at the end.
    auto owner = std::make_unique<ZembritProcessor>();
    auto& p = *owner;
    zbtest::FakePlayHead head;
    p.setPlayHead (&head);
    constexpr int blockSize = 256;
    p.prepareToPlay (48000.0, blockSize);

    std::atomic<bool> requestsDone { false };
    std::atomic<int> blocks { 0 };
    // Kept as starting values, because the test compares differences and not totals.
    const auto allocationsBefore = zbtest::realtimeAllocationCount();
    const auto freesBefore = zbtest::realtimeDeallocationCount();

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Runs on until the requests are finished and at least 400 blocks are done, however fast
        // the requesting loop is.
        while (! requestsDone.load() || blocks.load() < 400)
        {
            // The marks enclose processBlock alone; moving the play head is the test's own work.
            zbtest::markThreadRealtime (true);
            p.processBlock (buffer, midi);
            zbtest::markThreadRealtime (false);
            head.advance (blockSize);
            ++blocks;
        }
    });

    // The message thread: 2,000 requests, with the editor's other calls among them.
    std::mt19937 random (12);
    std::array<int, ZembritProcessor::numSlots> newest;
    newest.fill (-1);
    for (int i = 0; i < 2000; ++i)
    {
        const int slot = (int) (random() % ZembritProcessor::numSlots);
        const int which = (int) (random() % sources.size());
        // About one request in four is forced, which reloads even an unchanged source.
        p.requestSlotLoad (slot, sources[(size_t) which].ref, random() % 4 == 0);
        // A request that is not counted names the source the slot already has.
        newest[(size_t) slot] = which;

        // Each listed case comes up 40 times in the 2,000 passes.
        switch (i % 50)
        {
            case 7: p.requestAudition ((int) (random() % ZembritProcessor::numSlots), i % 2 == 0); break;
            case 19:
            {
                Buffer::Ptr preview = new Buffer();
                preview->audio.setSize (1, 512);
                preview->audio.clear();
                preview->numSamples = 512;
                preview->sampleRate = 48000.0;
                p.setPreviewBuffer (preview);
                break;
            }
            case 31: p.retryFailedSlots(); break;
            case 43: p.stopPreview(); break;
            default: break;
        }
        EXPECT_GE (p.maxStretchForSlot (slot), 1.0);
        juce::ignoreUnused (p.getSlotBuffer (slot), p.getSlotStatusText (slot));
        // 250 short sleeps let some loads finish while others are overtaken by newer requests.
        if (i % 8 == 0)
            juce::Thread::sleep (1);
    }
    // Set after the last request. The join then makes sure that no block is still running when the
    // counts are compared.
    requestsDone = true;
    audio.join();
    EXPECT_GE (blocks.load(), 400);

    EXPECT_EQ (zbtest::realtimeAllocationCount(), allocationsBefore) << "the audio thread allocated";
    EXPECT_EQ (zbtest::realtimeDeallocationCount(), freesBefore) << "the audio thread freed memory";

    // The last requests may still be loading, so the slots are compared only once the loader is
    // idle.
    ASSERT_TRUE (p.loaderIdleEvent.wait (20000));
    for (int slot = 0; slot < ZembritProcessor::numSlots; ++slot)
    {
        // No request hit this slot, so there is no expected source for it.
        if (newest[(size_t) slot] < 0)
            continue;
        const auto& expected = sources[(size_t) newest[(size_t) slot]];
        // File references with equal relative paths are equal, so a path filled in by the loader
        // does not disturb this.
        EXPECT_TRUE (p.getSlotSource (slot) == expected.ref) << slot;
        EXPECT_EQ (p.getSlotStatus (slot), expected.status) << slot;
        const auto buffer = p.getSlotBuffer (slot);
        EXPECT_EQ (buffer != nullptr, expected.status == 2) << slot;
        if (buffer != nullptr)
        {
            // For a WAV source both texts are empty, so a buffer left over from a recipe would
            // show up here.
            EXPECT_EQ (buffer->recipeText, expected.ref.recipeText) << slot;
        }
        // The lock covers both counters, which must be read as a pair. Equal values mean that the
        // newest counted request has been answered.
        const juce::ScopedLock sl (p.loaderLock);
        EXPECT_EQ (p.servedCounters[(size_t) slot], p.requestCounters[(size_t) slot]) << slot;
    }

    p.releaseResources();
    p.setPlayHead (nullptr);
}
} // namespace
