// The sample loader thread of a real processor: what each kind of source loads into, which
// request wins, the status texts, auditions that wait for their load, the retry and the search
// for missing files, and the kept buffers it frees. Every platform folder points into a
// temporary root; the loader's idle wait runs on a clock the tests move.
#include "core/ZembritProcessor.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "sound/SoundTestFiles.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
using Buffer = ZembritProcessor::SampleBuffer;

const juce::String kickRecipe = "zbdrum 3\nkind=kick\n";

// Gives recipes that differ only in their name, so that a test can tell from a buffer or a log
// entry which one was loaded.
juce::String namedKick (const juce::String& name)
{
    return kickRecipe + "name=" + name + "\n";
}

/** The loader's idle wait on a clock that only the test moves. */
class ManualLoaderClock : public ZembritProcessor::LoaderClock
{
public:
    // Returns true when the loader is notified and false when the test's clock has moved on by
    // timeoutMs. A negative time-out never runs out. Real time passes in waits of 1 ms, which only
    // set how soon a moved clock is noticed.
    bool waitForWake (juce::Thread& loader, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The start time and waitingFor are set under one lock. Once waitForIdleWait() has seen
        // the wait, a later advance() therefore counts towards it in full; advancing earlier would
        // be lost on this wait.
        const auto start = now;
        waitingFor = timeoutMs;
        const bool woken = [&]
        {
            for (;;)
            {
                // Reaching the time-out exactly is enough: with a start of 0 and a time-out of
                // 100, the wait goes on at 99 and ends at 100.
                if (timeoutMs >= 0 && now - start >= timeoutMs)
                    return false;
                // The mutex is let go during the real wait, or advance() and waitForIdleWait()
                // would be shut out for most of the time.
                lock.unlock();
                const bool w = loader.wait (1);
                lock.lock();
                if (w)
                    return true;
            }
        }();
        // Cleared before the mutex is released, so the test cannot mistake a wait that has ended
        // for a current one.
        waitingFor.reset();
        return woken;
    }

    void advance (int ms)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        now += ms;
    }

    /** Waits until the loader sits in an idle wait of the given time-out (-1: none) while
        condition holds. */
    bool waitForIdleWait (int timeoutMs, const std::function<bool()>& condition)
    {
        // The deadline runs on the real clock, so a loader that never gets there makes the test
        // fail after 20 s instead of hanging.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                // The condition runs with the mutex held, which keeps the loader from leaving its
                // wait meanwhile. It must not call advance(), which locks the same mutex.
                if (waitingFor == timeoutMs && condition())
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

private:
    // Guards now and waitingFor, which the loader thread and the test thread share.
    std::mutex mutex;
    juce::int64 now = 0;
    // Empty while the loader is not waiting. An optional is needed because -1 already means a wait
    // without time-out.
    std::optional<int> waitingFor;
};

/** Renders of recipe files go through here: each is logged by its "name=" line, and they
    wait while the gate is closed, which holds the loader in the middle of a load. */
struct RecipeFileGate
{
    // One shared instance, because the hook is a static function that carries no object with it.
    static RecipeFileGate& get()
    {
        static RecipeFileGate gate;
        return gate;
    }

    // Stands in for readRecipeFile. A call without an audio buffer goes straight to the original:
    // it is neither logged nor held up.
    static bool read (const juce::String& text, juce::AudioBuffer<float>* audio)
    {
        auto& g = get();
        if (audio != nullptr)
        {
            std::unique_lock<std::mutex> lock (g.mutex);
            // "kind=kick\nname=held\n" is logged as "held"; a text without a name line is logged
            // as an empty string.
            g.rendered.add (text.fromFirstOccurrenceOf ("name=", false, false).upToFirstOccurrenceOf ("\n", false, false).trim());
            // The render is announced before it waits, so waitForRenders() can return while the
            // gate is still closed. Waiting releases the mutex, which lets release() open the
            // gate.
            g.changed.notify_all();
            g.changed.wait (lock, [&g] { return g.open; });
        }
        // The lock has ended by now, so a long render does not block the test's calls to the gate.
        return g.original (text, audio);
    }

    void close()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        open = false;
    }

    void release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        open = true;
        changed.notify_all();
    }

    /** Waits until count renders have begun. */
    void waitForRenders (int count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The count covers all renders since SetUp() and not just those since the last call: a
        // second held render is waited for with 2.
        EXPECT_TRUE (changed.wait_for (lock, std::chrono::seconds (20), [&] { return rendered.size() >= count; }));
    }

    juce::StringArray renders()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return rendered;
    }

    // Guards open and rendered. The original pointer needs no lock, as SetUp() stores it before
    // the test creates its processor.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    juce::StringArray rendered;
    RecipeFileReader original = nullptr;
};

// Gives each test a library folder in the redirected root, a reset gate and a processor that is
// created by start(), not by SetUp(). A test can therefore put files in place first.
class SlotLoader : public zbtest::RedirectedFolders
{
protected:
    void SetUp() override
    {
        // The base class comes first, as the library folder must be the redirected one.
        RedirectedFolders::SetUp();
        library = libraryFolder();
        library.createDirectory();

        auto& gate = RecipeFileGate::get();
        // The gate outlives each test, so the log and the state left by the one before are cleared
        // here.
        gate.rendered.clear();
        gate.open = true;
        // Saved before the hook is replaced; the other way round, read() would call itself without
        // end.
        gate.original = readRecipeFile;
        readRecipeFile = &RecipeFileGate::read;
    }

    void TearDown() override
    {
        // The order matters. A test that stopped early may have left the gate closed, and a loader
        // held there could keep the processor from closing. The hook is put back once the
        // processor is gone, since its loader calls through it.
        RecipeFileGate::get().release();
        p.reset();
        readRecipeFile = RecipeFileGate::get().original;
        RedirectedFolders::TearDown();
    }

    void start()
    {
        p = std::make_unique<ZembritProcessor>();
        // Loads begun by the constructor end here, so they do not mix with the test's own
        // requests.
        waitIdle();
    }

    void waitIdle()
    {
        // Tests call this twice with no load between, so the event has to stay set while the
        // loader is idle. A failure here ends this helper but not the test that called it.
        ASSERT_TRUE (p->loaderIdleEvent.wait (20000)) << "the loader never finished";
    }

    // Writes a sine file and returns a reference with its path, relative path and size, and no
    // crop. The length is seconds times rate: 0.5 s at 48000 Hz gives 24000 samples. An existing
    // file of that name is replaced.
    SampleRef wavFile (const juce::String& relative, double seconds, double rate = 48000.0, int channels = 1)
    {
        const auto f = library.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (zbtest::writeAudioFile (f, zbtest::AudioFileKind::wav, rate, channels, 16,
                                             (juce::int64) (seconds * rate), zbtest::sine (220.0, rate)));
        return SampleRef::fromFile (f, library, -1.0);
    }

    // The recipe is on disk and the reference names the file, so its own recipe text is empty. The
    // name is used for both the file and the name line, which ties log entries to references.
    SampleRef recipeFile (const juce::String& name)
    {
        const auto f = library.getChildFile (name + ".zbdrum");
        f.replaceWithText (namedKick (name));
        return SampleRef::fromFile (f, library, -1.0);
    }

    static SampleRef recipe (const juce::String& text)
    {
        SampleRef r;
        r.recipeText = text;
        return r;
    }

    juce::File library;
    ManualLoaderClock clock; // outlives the processor whose loader waits on it
    std::unique_ptr<ZembritProcessor> p;
};

//==============================================================================
TEST_F (SlotLoader, EachKindOfSourceEndsInItsStatusTextAndBuffer)
{
    start();
    struct Case
    {
        const char* what;
        // A function, so that a case writes its files when its turn comes; two cases use the same
        // long.wav.
        std::function<SampleRef()> source;
        int status;
        juce::String text;
        // A length of -1 accepts any length above 0, for sounds whose exact size the test does not
        // fix.
        int numSamples, numChannels; // of the published buffer; 0 = none
        double rate;
    };
    // The stereo file has its path and size removed, so it can only be found through the library
    // folder. Its buffer keeps the file's own 44100 Hz. The crop at 2 s leaves 29 s of the 31 s
    // file, which is within the 30 s limit.
    const std::vector<Case> cases {
        { "recipe", [] { return recipe (kickRecipe); }, 2, "", -1, 1, 48000.0 },
        { "unknown recipe", [] { return recipe ("zbdrum 3\nkind=gong\n"); }, 4, zembrit::loadtext::notRecipe, 0, 0, 0.0 },
        { "stereo file by rel only", [this] { auto r = wavFile ("Kits/a.wav", 1.0, 44100.0, 2); r.path = {}; r.size = 0; return r; },
          2, "", 44100, 2, 44100.0 },
        { "recipe file", [this] { return recipeFile ("fileKick"); }, 2, "", -1, 1, 48000.0 },
        { "missing file", [this] { return SampleRef::fromFile (library.getChildFile ("gone.wav"), library, -1.0); }, 3, "", 0, 0, 0.0 },
        { "31 s, no crop", [this] { return wavFile ("long.wav", 31.0); }, 4, "Longer than 30 s", 0, 0, 0.0 },
        { "31 s from 2 s", [this] { auto r = wavFile ("long.wav", 31.0); r.cropStart = 2.0; return r; }, 2, "", -1, 1, 48000.0 },
        { "not audio", [this] { const auto f = library.getChildFile ("noise.wav"); f.replaceWithText ("no RIFF here");
                                return SampleRef::fromFile (f, library, -1.0); }, 4, zembrit::loadtext::notAudio, 0, 0, 0.0 },
        { "empty", [] { return SampleRef(); }, 0, "", 0, 0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int slot = 3;
        // A sound first, so that every case also shows what happens to the one before.
        p->requestSlotLoad (slot, recipe (namedKick ("before")), true);
        waitIdle();
        ASSERT_NE (p->getSlotBuffer (slot), nullptr);

        const auto source = c.source();
        p->requestSlotLoad (slot, source, true);
        if (source.isEmpty())
        {
            // Checked before waiting, as an empty source sets its status without the loader's
            // help.
            EXPECT_EQ (p->getSlotStatus (slot), 0) << "set by the request itself";
        }
        waitIdle();

        EXPECT_EQ (p->getSlotStatus (slot), c.status);
        EXPECT_EQ (p->getSlotStatusText (slot), c.text);
        const auto buffer = p->getSlotBuffer (slot);
        // Covers the empty source as well as the failures: the earlier sound must be gone, and the
        // requested source must still be recorded.
        if (c.numChannels == 0)
        {
            EXPECT_EQ (buffer, nullptr) << "a failure leaves the slot silent";
            EXPECT_TRUE (p->getSlotSource (slot) == source) << "kept for a retry";
            continue;
        }
        ASSERT_NE (buffer, nullptr);
        EXPECT_EQ (buffer->numChannels, c.numChannels);
        EXPECT_EQ (buffer->audio.getNumChannels(), c.numChannels);
        EXPECT_EQ (buffer->sampleRate, c.rate);
        if (c.numSamples >= 0)
        {
            EXPECT_EQ (buffer->numSamples, c.numSamples);
        }
        EXPECT_GT (buffer->numSamples, 0);
        EXPECT_EQ (buffer->audio.getNumSamples(), buffer->numSamples);
        EXPECT_EQ (p->slotSampleLength (slot), buffer->numSamples);

        const auto now = p->getSlotSource (slot);
        if (source.recipeText.isNotEmpty())
        {
            EXPECT_EQ (buffer->recipeText, source.recipeText);
            EXPECT_EQ (now.recipeText, source.recipeText);
        }
        else
        {
            // The source becomes the file actually found, with its path and size.
            const auto found = library.getChildFile (source.rel);
            // For the case that was requested by relative path alone, this shows that path and
            // size have been filled in.
            EXPECT_EQ (now.path, found.getFullPathName());
            EXPECT_EQ (now.rel, source.rel);
            EXPECT_EQ (now.size, found.getSize());
            EXPECT_EQ (now.cropStart, source.cropStart);
            // A buffer made from a recipe file carries the recipe's text, while one from a WAV
            // file has none.
            EXPECT_EQ (buffer->recipeText.isNotEmpty(), found.hasFileExtension ("zbdrum"));
        }
    }
}

TEST_F (SlotLoader, OnlyTheNewestRequestOfASlotIsPublished)
{
    start();
    const auto held = recipeFile ("held");
    const auto second = recipeFile ("second");
    const auto third = recipeFile ("third");
    const auto latest = recipeFile ("latest");

    auto& gate = RecipeFileGate::get();
    // Closed before the request, so that the first render is sure to stop inside the gate.
    gate.close();
    p->requestSlotLoad (0, held, true);
    gate.waitForRenders (1); // the loader is now inside slot 0's load

    // Two requests for slot 1 before the loader takes it, and one for slot 0 while it loads.
    p->requestSlotLoad (1, second, true);
    p->requestSlotLoad (1, third, true);
    p->requestSlotLoad (0, latest, true);
    gate.release();
    waitIdle();

    // "second" is absent because "third" replaced it while the loader was still held in slot 0.
    // Slot 0 renders twice, as its first load had already begun when the newer request came.
    EXPECT_EQ (gate.renders().joinIntoString (","), "held,latest,third")
        << "the held load's result is dropped and the slot loaded again; lowest slot first";
    for (const auto& [slot, ref] : { std::pair<int, SampleRef> { 0, latest }, { 1, third } })
    {
        EXPECT_EQ (p->getSlotStatus (slot), 2);
        EXPECT_EQ (p->getSlotSource (slot).path, ref.path);
        ASSERT_NE (p->getSlotBuffer (slot), nullptr);
        // The name inside the buffer shows which file it was really made from; status and source
        // alone would not.
        EXPECT_TRUE (p->getSlotBuffer (slot)->recipeText.contains ("name=" + juce::File (ref.path).getFileNameWithoutExtension()));
    }
}

TEST_F (SlotLoader, AnUnchangedSourceIsRequestedAgainOnlyWhenForcedOrEmpty)
{
    start();
    const auto kick = recipe (kickRecipe);
    p->requestSlotLoad (2, kick, false);
    waitIdle();
    ASSERT_EQ (p->getSlotStatus (2), 2);

    struct Case
    {
        int slot;
        SampleRef source;
        bool force;
        bool counted;
    };
    // The cases build on each other: slot 2 holds the plain kick until the third one changes its
    // source. Slot 4 has no sound of its own, so asking for an empty source counts both times.
    const Case cases[] {
        { 2, kick, false, false },
        { 2, kick, true, true },
        { 2, recipe (namedKick ("other")), false, true },
        { 4, SampleRef(), false, true }, // status 0 is served again
        { 4, SampleRef(), false, true },
    };
    for (const auto& c : cases)
    {
        // Lets the load of the previous case finish, as the slot's present source and status
        // decide whether a request counts.
        waitIdle();
        const auto before = p->requestCounters[(size_t) c.slot];
        p->requestSlotLoad (c.slot, c.source, c.force);
        EXPECT_EQ (p->requestCounters[(size_t) c.slot], before + (c.counted ? 1u : 0u)) << c.slot << " " << c.force;
    }

    // Outside 0..7: nothing happens and every query answers "nothing".
    for (int slot : { -1, 8 })
    {
        p->requestSlotLoad (slot, kick, true);
        EXPECT_EQ (p->getSlotBuffer (slot), nullptr);
        EXPECT_EQ (p->slotSampleLength (slot), 0);
        EXPECT_EQ (p->getSlotStatusText (slot), "");
        EXPECT_TRUE (p->getSlotSource (slot).isEmpty());
        EXPECT_EQ (p->getSlotSource (slot).cropStart, -1.0);
        EXPECT_EQ (p->getSlotStatus (slot), 0);
    }
}

TEST_F (SlotLoader, AnAuditionWaitsForItsSlotToBecomeReady)
{
    start();
    const auto held = recipeFile ("held");
    auto& gate = RecipeFileGate::get();

    // Asked for while the slot loads: plays when the load is published.
    gate.close();
    p->requestSlotLoad (3, held, true);
    gate.waitForRenders (1);
    p->requestAudition (3, true);
    // -1 means that no audition is waiting for the audio thread. The choice to play through the
    // track is stored at once, ahead of the load.
    EXPECT_EQ (p->auditionRequest.load(), -1);
    EXPECT_TRUE (p->auditionThroughTrack.load());
    gate.release();
    waitIdle();
    // Takes the request and resets it in one step, so the next check starts from -1.
    EXPECT_EQ (p->auditionRequest.exchange (-1), 3);

    // A load that fails keeps the audition waiting for the slot's next good load.
    gate.close();
    // Loading slot 0 keeps the loader busy, so slot 3's request is still open when its audition is
    // asked for.
    p->requestSlotLoad (0, held, true);
    gate.waitForRenders (2);
    p->requestSlotLoad (3, SampleRef::fromFile (library.getChildFile ("gone.wav"), library, -1.0), true);
    p->requestAudition (3, false);
    gate.release();
    waitIdle();
    EXPECT_EQ (p->getSlotStatus (3), 3);
    EXPECT_EQ (p->getSlotStatus (0), 2);
    EXPECT_EQ (p->auditionRequest.load(), -1) << "slot 0 becoming ready is not slot 3's audition";
    // No second audition request is made: the one from before the failed load must still be
    // remembered.
    p->requestSlotLoad (3, recipe (kickRecipe), true);
    waitIdle();
    EXPECT_EQ (p->auditionRequest.exchange (-1), 3);

    // A ready slot, or one outside 0..7, is auditioned at once.
    p->requestAudition (3, false);
    EXPECT_EQ (p->auditionRequest.exchange (-1), 3);
    EXPECT_FALSE (p->auditionThroughTrack.load());
    p->requestAudition (9, false);
    EXPECT_EQ (p->auditionRequest.exchange (-1), 9);
}

TEST_F (SlotLoader, AMissingFileIsFoundAgainAfterOnePollInterval)
{
    start();
    // Set before the request, so that the idle wait after the load runs on the test's clock.
    p->setLoaderClock (&clock);

    // Recorded with its size, so the load searches other folders too; the poll does not.
    const auto ref = wavFile ("Kits/Moved/kick.wav", 0.5);
    const auto file = library.getChildFile (ref.rel);
    // The reference was taken while the file existed, so it keeps the size of a file that is now
    // gone.
    ASSERT_TRUE (file.deleteFile());
    p->requestSlotLoad (5, ref, true);
    // Seeing the timed wait first is what makes the advances below count from its start.
    ASSERT_TRUE (clock.waitForIdleWait (ZembritProcessor::loaderPollMs, [&] { return p->getSlotStatus (5) == 3; }))
        << "a missing file is polled for";
    EXPECT_EQ (p->getSlotStatusText (5), "");

    // Back at its library path: the poll requests the slot again and the loader loads it.
    wavFile (ref.rel, 0.5);
    clock.advance (ZembritProcessor::loaderPollMs - 1);
    // Five real milliseconds give the loader's 1 ms waits time to notice the moved clock, so a
    // poll that came too early would show.
    juce::Thread::sleep (5);
    EXPECT_EQ (p->getSlotStatus (5), 3) << "not before the interval has passed";
    // Completes the interval exactly, which is enough to end the wait.
    clock.advance (1);
    ASSERT_TRUE (clock.waitForIdleWait (-1, [&] { return p->getSlotStatus (5) == 2; }))
        << "found, loaded, and nothing left to poll for";
    ASSERT_NE (p->getSlotBuffer (5), nullptr);
    EXPECT_EQ (p->getSlotBuffer (5)->numSamples, 24000);
}

TEST_F (SlotLoader, RetryLoadsEveryMissingAndFailedSlotAgain)
{
    start();
    const auto missing = SampleRef::fromFile (library.getChildFile ("later.wav"), library, -1.0);
    const auto broken = library.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    p->requestSlotLoad (1, missing, true);
    p->requestSlotLoad (2, SampleRef::fromFile (broken, library, -1.0), true);
    p->requestSlotLoad (3, recipe (kickRecipe), true);
    waitIdle();
    ASSERT_EQ (p->getSlotStatus (1), 3);
    ASSERT_EQ (p->getSlotStatus (2), 4);
    // Status alone could not show a needless reload of the ready slot, as it would end at 2 again;
    // the counter does.
    const auto readyRequests = p->requestCounters[3];

    // Both names now hold real audio. Nothing asks for the slots again until the retry below.
    wavFile ("later.wav", 0.25);
    wavFile ("broken.wav", 0.25);
    p->retryFailedSlots();
    waitIdle();
    EXPECT_EQ (p->getSlotStatus (1), 2);
    EXPECT_EQ (p->getSlotStatus (2), 2);
    EXPECT_EQ (p->getSlotStatusText (2), "");
    EXPECT_EQ (p->requestCounters[3], readyRequests) << "a ready slot is left alone";
}

TEST_F (SlotLoader, AReplacedBufferIsKeptWhileReferencedAndFreedByTheLoader)
{
    start();
    p->setLoaderClock (&clock);
    p->requestSlotLoad (0, recipe (namedKick ("first")), true);
    waitIdle();
    auto playing = p->getSlotBuffer (0); // as the audio thread's history would hold it
    // With a buffer, true if it is the one entry in the keep list; with null, true if the list is
    // empty. The list is read under the loader's lock because the loader thread changes it.
    const auto keeps = [&] (const Buffer* b)
    {
        const juce::ScopedLock sl (p->loaderLock);
        return b == nullptr ? p->keepList.isEmpty() : (p->keepList.size() == 1 && p->keepList[0].get() == b);
    };

    p->requestSlotLoad (0, recipe (namedKick ("second")), true);
    ASSERT_TRUE (clock.waitForIdleWait (ZembritProcessor::loaderPollMs, [&] { return keeps (playing.get()); }))
        << "the loader keeps the replaced buffer and polls while it does";
    EXPECT_NE (p->getSlotBuffer (0), playing) << "the new source buffer plays at once";

    // Let go here: the keep list still holds it, so this thread never frees it.
    EXPECT_EQ (playing->getReferenceCount(), 2);
    playing = nullptr;
    // Ends the timed wait, after which the loader finds that it alone still holds the buffer and
    // lets it go. The endless wait that follows shows there is nothing left to poll for.
    clock.advance (ZembritProcessor::loaderPollMs);
    EXPECT_TRUE (clock.waitForIdleWait (-1, [&] { return keeps (nullptr); }));
}

TEST_F (SlotLoader, TheBufferToPlayIsTheRenderingOfTheCurrentSourceOnly)
{
    start();
    p->requestSlotLoad (6, recipe (namedKick ("a")), true);
    waitIdle();
    const auto source = p->getSlotBuffer (6);
    ASSERT_NE (source, nullptr);

    Buffer::Ptr rendering = new Buffer();
    {
        // The rendering and the serial of its source are set under one lock, so no reader can pair
        // a rendering with the wrong source.
        const juce::SpinLock::ScopedLockType sl (p->bufferLock);
        p->renderedBuffers[6] = rendering;
        // The serial ties the rendering to this source. The next source has another one, so the
        // old rendering no longer matches and the slot plays the new source itself.
        p->renderedSources[6] = source->serial;
    }
    EXPECT_EQ (p->getSlotBuffer (6), rendering);
    EXPECT_EQ (p->slotSampleLength (6), source->numSamples) << "the source's length, not the rendering's";

    // A new source plays before the renderer catches up.
    p->requestSlotLoad (6, recipe (namedKick ("b")), true);
    waitIdle();
    EXPECT_NE (p->getSlotBuffer (6), rendering);
    EXPECT_NE (p->getSlotBuffer (6), source);
    EXPECT_TRUE (p->getSlotBuffer (6)->recipeText.contains ("name=b"));
}

TEST_F (SlotLoader, TheLargestStretchMakesTheSoundFifteenSecondsLong)
{
    start();
    struct Case
    {
        double seconds; // 0 = no buffer
        double rate;
        double expected;
    };
    // The expected value is 15 s divided by the length, kept within 1 to 10. So 2 s gives 7.5 and
    // 5 s gives 3, while 1 s would give 15 and is cut to 10, and 30 s would give 0.5 and is raised
    // to 1. No buffer, or a rate of 0, gives 10.
    const Case cases[] { { 0.0, 48000.0, 10.0 }, { 2.0, 48000.0, 7.5 }, { 1.0, 44100.0, 10.0 },
                         { 15.0, 48000.0, 1.0 }, { 30.0, 48000.0, 1.0 }, { 5.0, 48000.0, 3.0 },
                         { 1.0, 0.0, 10.0 } };
    for (const auto& c : cases)
    {
        Buffer::Ptr b;
        if (c.seconds > 0.0)
        {
            b = new Buffer();
            b->sampleRate = c.rate;
            // Used for the case with a rate of 0: the buffer still has samples, so the rate is the
            // only thing wrong with it.
            b->numSamples = (int) (c.seconds * 48000.0);
            if (c.rate > 0.0)
                b->numSamples = (int) (c.seconds * c.rate);
        }
        {
            // Puts the buffer straight into the slot without a load, under the lock that guards
            // the slot's buffers.
            const juce::SpinLock::ScopedLockType sl (p->bufferLock);
            p->sourceBuffers[7] = b;
        }
        EXPECT_NEAR (p->maxStretchForSlot (7), c.expected, 1e-9) << c.seconds << " s at " << c.rate;
    }
}

TEST_F (SlotLoader, EmptySlotsTakeTheFirstUsableFactorySound)
{
    // Kick: an unusable rate sorts first; closed hat: a recipe file; FM: a recipe that does
    // not parse, then a file.
    const auto factory = library.getChildFile ("Factory Sounds");
    const auto write = [&] (const juce::String& relative, double rate)
    {
        const auto f = factory.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (zbtest::writeAudioFile (f, zbtest::AudioFileKind::wav, rate, 1, 16, 4800, zbtest::sine (100.0, rate)));
        return f;
    };
    // The three kick files are ordered by name: the first is passed over for its rate, the second
    // is taken, and the third is usable but comes too late.
    write ("Kick/a.wav", 22050.0);
    const auto kick = write ("Kick/b.wav", 48000.0);
    write ("Kick/c.wav", 44100.0);
    const auto writeText = [&] (const juce::String& relative, const juce::String& text)
    {
        const auto f = factory.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (f.replaceWithText (text));
    };
    writeText ("Closed hh/hat.zbdrum", namedKick ("hat"));
    writeText ("FM/a.zbdrum", "nothing to play");
    const auto fm = write ("FM/b.wav", 44100.0);
    // With these three, six folders have a usable sound, one for each of the slots 0 to 5.
    for (const auto* folder : { "Open hh", "Snare", "Clap" })
        write (juce::String (folder) + "/x.wav", 48000.0);

    // The files have to be there by now, as creating the processor is what assigns the factory
    // sounds.
    start();
    EXPECT_EQ (p->getSlotSource (0).path, kick.getFullPathName());
    EXPECT_EQ (p->getSlotSource (0).rel, "Factory Sounds/Kick/b.wav");
    EXPECT_EQ (p->getSlotSource (5).path, fm.getFullPathName());
    EXPECT_TRUE (p->getSlotSource (1).path.endsWith ("hat.zbdrum"));
    for (int slot = 0; slot < ZembritProcessor::numSlots; ++slot)
    {
        // Slots 6 and 7 have no factory folder here and stay empty.
        const bool hasDefault = slot < 6;
        EXPECT_EQ (p->getSlotStatus (slot), hasDefault ? 2 : 0) << slot;
        EXPECT_EQ (p->getSlotBuffer (slot) != nullptr, hasDefault) << slot;
    }

    // A source in the state wins over the factory sound; unchanged loaded slots stay as they are.
    const auto own = wavFile ("own.wav", 0.1);
    // Writing to the state does not request a load; the call to assignDefaultSamples() below picks
    // the source up.
    writeSlotSourceToState (own, p->parameters.state, 0);
    // An unchanged counter later proves that the FM slot was not even requested again, which its
    // status could not show.
    const auto fmRequests = p->requestCounters[5];
    p->assignDefaultSamples();
    waitIdle();
    EXPECT_EQ (p->getSlotSource (0).path, own.path);
    EXPECT_EQ (p->getSlotBuffer (0)->numSamples, 4800);
    EXPECT_EQ (p->requestCounters[5], fmRequests);
}

TEST_F (SlotLoader, AProcessorPollingForAMissingFileClosesPromptly)
{
    start();
    p->requestSlotLoad (4, SampleRef::fromFile (library.getChildFile ("gone.wav"), library, -1.0), true);
    waitIdle();
    // The missing file is what gives the loader a reason to poll, and so a timed wait to be closed
    // in.
    ASSERT_EQ (p->getSlotStatus (4), 3);
    // Give the loader a moment to enter its timed wait on the real clock.
    juce::Thread::sleep (20);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Destroying the processor has to end the loader's wait early. The limit of 2 s leaves room
    // for a slow machine. TearDown() resets the pointer again, which does nothing once it is null.
    p.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
}
} // namespace
