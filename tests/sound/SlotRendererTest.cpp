// The renderer thread of a real processor. Sources are published straight into the slots
// under the buffer lock, as the loader publishes them; the settle time of recipe sounds runs
// on a clock the tests step by hand.
#include "engine/EngineTestHelpers.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"

#include <atomic>

namespace
{
using namespace zbtest;

// Atomic because the tests step the time from their own thread while the renderer thread reads it
// through readFakeClock.
std::atomic<juce::uint32> fakeNow { 1000 };
juce::uint32 readFakeClock() { return fakeNow.load(); }

// What the renderer has left for one slot, copied out so that the checks can run without the lock.
struct Rendering
{
    // Null while the slot plays its sound as loaded; `source` can still carry a serial then, which
    // shows that the renderer has dealt with that sound and found nothing to render.
    Buffer::Ptr buffer;
    juce::uint64 source = 0;
};

class SlotRendererTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        // The clock is a global that outlives a test, so it is rewound here; otherwise a test
        // would start wherever the last one left it.
        fakeNow = 1000;
        p.renderClock = &readFakeClock;
    }

    Rendering rendering (int slot)
    {
        // Both fields are read under one lock, so the buffer and the serial belong to the same
        // publication.
        const juce::SpinLock::ScopedLockType sl (p.bufferLock);
        return { p.renderedBuffers[(size_t) slot], p.renderedSources[(size_t) slot] };
    }

    /** Two more passes with nothing pending. */
    void settle() { ASSERT_TRUE (p.waitForRenderer (20000, 5)); }

    /** Some more passes of any kind (the renderer may be holding a slot back). */
    void runPasses (int count)
    {
        // The target is fixed before the first wake, so passes that finish while this loop starts
        // up still count. Each turn wakes the renderer again, and after 10 s the loop gives up and
        // the assertion below reports it.
        const int target = p.renderPassesRun.load() + count;
        const auto start = juce::Time::getMillisecondCounter();
        while (p.renderPassesRun.load() < target && juce::Time::getMillisecondCounter() - start < 10000)
        {
            p.wakeRenderer();
            juce::Thread::sleep (1);
        }
        ASSERT_GE (p.renderPassesRun.load(), target);
    }

    /** Waits (up to 10 s) until the renderer works on the slot. */
    bool waitUntilRendering (int slot)
    {
        const auto start = juce::Time::getMillisecondCounter();
        while (p.renderingSlot.load() != slot)
        {
            if (juce::Time::getMillisecondCounter() - start > 10000)
                return false;
            // Yields instead of sleeping, since a short render could begin and end within a sleep
            // and be missed.
            juce::Thread::yield();
        }
        return true;
    }

    static Buffer::Ptr recipeSource (juce::String& textOut)
    {
        // Builds the sound from recipe text: the fallback kick is written out as text, that text
        // is rendered, and the audio becomes the buffer. Setting recipeText is what marks the
        // buffer as a recipe; without it the slot would follow the rules for plain samples, which
        // play their pitch instead of rendering it.
        auto r = fallbackRecipe (SoundKind::kick, SoundKind::maxVersion (SoundKind::kick));
        textOut = writeRecipeText (r);
        const auto audio = renderRecipeText (textOut, 1.0, 0.0);
        auto b = makeBuffer (audio.getNumChannels(), audio.getNumSamples(), recipeRenderRate,
                             [&audio] (int c, int i) { return audio.getSample (c, i); });
        b->recipeText = textOut;
        return b;
    }
};
} // namespace

TEST_F (SlotRendererTest, SampleSlotIsRenderedExactlyWhenItsSettingsAskForIt)
{
    const int slot = 6;
    const auto source = sineBuffer (12000, 440.0);
    publishLoadedBuffer (p, slot, source);

    // One parameter change and the outcome expected after it. lengthRatio is only looked at when
    // `rendered` is true.
    struct Step
    {
        const char* change;
        const char* id;
        float value;
        bool rendered;
        double lengthRatio;
    };
    // The changes add up, as nothing is reset between steps. The third step still has stretch 2,
    // so 12000 samples become 24000. The fourth keeps bodyAir at 0.5 and yet renders nothing, and
    // the fifth renders 12000 samples because resynth alone asks for it.
    const Step steps[] {
        { "as loaded", "stretch", 1.0f, false, 0.0 },
        { "stretch 2", "stretch", 2.0f, true, 2.0 },
        { "bodyAir counts with resynth off too", "bodyAir", 0.5f, true, 2.0 },
        { "back to stretch 1", "stretch", 1.0f, false, 0.0 },
        { "resynth on at stretch 1", "resynth", 1.0f, true, 1.0 },
    };

    // Survives the steps that render nothing, so the last step is compared with the rendering of
    // the third. Holding the pointer also keeps that buffer alive, so a new one cannot turn up at
    // the same address.
    Buffer::Ptr previous;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.change);
        set (step.id, slot, step.value);
        settle();
        const auto r = rendering (slot);
        EXPECT_EQ (r.source, source->serial) << "settled for the current source either way";
        ASSERT_EQ (r.buffer != nullptr, step.rendered);
        if (! step.rendered)
            continue;

        EXPECT_NE (r.buffer, previous) << "a change of settings renders again";
        EXPECT_NEAR (r.buffer->numSamples, step.lengthRatio * source->numSamples, 1.0);
        EXPECT_EQ (r.buffer->audio.getNumSamples(), r.buffer->numSamples);
        EXPECT_EQ (r.buffer->sourceSamples, source->numSamples);
        EXPECT_EQ (r.buffer->renderedFrom, source->serial);
        EXPECT_DOUBLE_EQ (r.buffer->sampleRate, source->sampleRate);
        EXPECT_EQ (r.buffer->resynthesized, p.readRenderSettings (slot).resynth);
        previous = r.buffer;
    }
}

TEST_F (SlotRendererTest, RenderSettingsAreLimitedByTheSource)
{
    // Nothing is published here: each source is handed straight to slotRenderSettings, so the
    // limits are checked without waiting for the renderer.
    const int slot = 3;
    juce::String text;
    const auto recipe = recipeSource (text);
    const auto threeSeconds = constantBuffer (3 * 48000), twentySeconds = constantBuffer (20 * 48000);
    const auto twoSeconds = constantBuffer (2 * 48000);

    struct Case
    {
        const char* name;
        const Buffer* source;
        float stretch, pitch;
        bool resynth;
        double expectedStretch, expectedPitch;
    };
    // A stretched sound may last 15 s. Three seconds at 10 would be 30 s, so the factor drops to
    // 15 / 3 = 5, while 2 s at 4 gives 8 s and passes untouched. Twenty seconds is over the limit
    // already and keeps factor 1 instead of shrinking to 0.75. With a null source there is no
    // length to limit by.
    const Case cases[] {
        { "3 s at 10 stretches to 15 s", threeSeconds.get(), 10.0f, 0.0f, false, 5.0, 0.0 },
        { "20 s never stretches", twentySeconds.get(), 10.0f, 0.0f, false, 1.0, 0.0 },
        { "below the limit", twoSeconds.get(), 4.0f, 0.0f, false, 4.0, 0.0 },
        { "no source", nullptr, 10.0f, 0.0f, false, 10.0, 0.0 },
        { "a sample's pitch is played, not rendered", twoSeconds.get(), 1.0f, 3.0f, false, 1.0, 0.0 },
        { "resynthesis renders the pitch", twoSeconds.get(), 1.0f, 3.0f, true, 1.0, 3.0 },
        { "a recipe is rendered at its pitch", recipe.get(), 1.0f, -2.5f, false, 1.0, -2.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        set ("stretch", slot, c.stretch);
        set ("pitch", slot, c.pitch);
        set ("resynth", slot, c.resynth ? 1.0f : 0.0f);
        const auto s = p.slotRenderSettings (slot, c.source);
        EXPECT_NEAR (s.stretch, c.expectedStretch, 1e-6);
        EXPECT_NEAR (s.pitch, c.expectedPitch, 1e-6);
        EXPECT_EQ (s.resynth, c.resynth);
    }
}

TEST_F (SlotRendererTest, RecipeRendersWaitUntilTheSettingsAreStillAndNoKnobHoldsThem)
{
    const int slot = 0;
    juce::String text;
    const auto source = recipeSource (text);
    publishLoadedBuffer (p, slot, source);
    settle();
    EXPECT_EQ (rendering (slot).buffer, nullptr) << "pitch 0 and stretch 1 play the loaded render";

    // Ten quick changes within 50 ms, each seen by the renderer: nothing renders meanwhile.
    set ("pitch", slot, 0.5f);
    for (int k = 1; k <= 10; ++k)
    {
        // The clock moves before the setting, so every change is seen at a fresh time and restarts
        // the wait. The loop ends at 1050 with stretch 1.5.
        fakeNow += 5;
        set ("stretch", slot, 1.0f + 0.05f * (float) k);
        runPasses (2);
        ASSERT_EQ (rendering (slot).buffer, nullptr) << "change " << k;
    }
    // The clock reads 1129 now, one short of the 80 ms counted from 1050. runPasses is used
    // because settle would wait for a slot that is being held back on purpose.
    fakeNow += 79;
    runPasses (2);
    EXPECT_EQ (rendering (slot).buffer, nullptr) << "79 ms after the last change";

    fakeNow += 1;
    settle();
    const auto first = rendering (slot).buffer;
    ASSERT_NE (first, nullptr);
    EXPECT_NEAR (first->stretch, 1.5, 1e-6) << "the newest settings";
    EXPECT_FLOAT_EQ (first->renderPitch, 0.5f);
    EXPECT_EQ (first->recipeText, text);
    runPasses (3);
    EXPECT_EQ (rendering (slot).buffer, first) << "one render";

    // While a knob is held nothing renders, however long the settings stay still.
    p.setRenderHold (true);
    set ("stretch", slot, 2.0f);
    // These passes let the renderer notice stretch 2 before the clock jumps. The 1000 ms that
    // follow are far more than the 80 needed, which leaves the hold as the only reason not to
    // render.
    runPasses (2);
    fakeNow += 1000;
    runPasses (3);
    EXPECT_EQ (rendering (slot).buffer, first);
    // The clock is not moved again: the settings have been still long enough, so letting go of the
    // knob is all the render needs.
    p.setRenderHold (false);
    p.wakeRenderer();
    settle();
    ASSERT_NE (rendering (slot).buffer, first);
    EXPECT_NEAR (rendering (slot).buffer->stretch, 2.0, 1e-6);

    // Back to pitch 0 and stretch 1: the rendered buffer goes.
    set ("stretch", slot, 1.0f);
    set ("pitch", slot, 0.0f);
    // The change has to be seen before the clock moves. Otherwise the wait would start at the
    // later reading, and the hand-stepped clock would never finish it.
    runPasses (2);
    fakeNow += 80;
    settle();
    EXPECT_EQ (rendering (slot).buffer, nullptr);
}

TEST_F (SlotRendererTest, ANewSourceOrSettingCancelsTheRenderUnderWay)
{
    const int slot = 5;
    set ("resynth", slot, 1.0f);
    set ("stretch", slot, 2.0f);

    for (const bool newSource : { true, false })
    {
        SCOPED_TRACE (newSource ? "new source" : "new setting");
        // long enough that the change lands while it renders
        publishLoadedBuffer (p, slot, sineBuffer (8 * 48000, 330.0));
        // The change must hit a render that is running; one made earlier would merely alter what
        // gets rendered first.
        ASSERT_TRUE (waitUntilRendering (slot));

        // The pass that was rendering ends once the render has stopped (the slots after it
        // are empty).
        const auto replacement = sineBuffer (9000, 550.0);
        // Read before the change, so a pass that ends right after it is not overlooked.
        const int passes = p.renderPassesRun.load();
        // Real time, not the fake clock, because this measures how fast the thread reacts.
        const auto changedAt = juce::Time::getMillisecondCounterHiRes();
        if (newSource)
            publishLoadedBuffer (p, slot, replacement);
        else
            set ("stretch", slot, 1.5f);
        while (p.renderPassesRun.load() == passes && juce::Time::getMillisecondCounterHiRes() - changedAt < 10000.0)
            juce::Thread::yield();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - changedAt, 250.0) << "the render stops at its next poll";

        if (! newSource)
        {
            // the new setting renders the long sound once more: cut it short with a short one
            publishLoadedBuffer (p, slot, replacement);
        }
        settle();
        const auto r = rendering (slot);
        ASSERT_NE (r.buffer, nullptr);
        EXPECT_EQ (r.source, replacement->serial);
        EXPECT_EQ (r.buffer->renderedFrom, replacement->serial);
        // 9000 samples become 18000 at stretch 2 in the first round and 13500 at 1.5 in the
        // second.
        EXPECT_NEAR (r.buffer->numSamples, p.readRenderSettings (slot).stretch * replacement->numSamples, 1.0);
        // Restores the starting point, so that 1.5 is a real change whenever it is set.
        set ("stretch", slot, 2.0f);
    }
}

TEST_F (SlotRendererTest, ASampleTooShortToRenderStaysAsLoaded)
{
    const int slot = 7;
    // With 40 samples no rendering is made although stretch 2 asks for one. The serial is still
    // recorded, which marks the slot as dealt with.
    const auto tiny = constantBuffer (40);
    set ("stretch", slot, 2.0f);
    publishLoadedBuffer (p, slot, tiny);
    settle();
    const auto r = rendering (slot);
    EXPECT_EQ (r.buffer, nullptr);
    EXPECT_EQ (r.source, tiny->serial);
}

TEST_F (SlotRendererTest, WaitForRendererNeedsARunningThread)
{
    EXPECT_TRUE (p.waitForRenderer());

    // The exit flag goes up before the wake, so the woken thread finds it and leaves its loop.
    // After stopThread no pass can ever complete, and waitForRenderer has to notice that at once
    // instead of sitting out its timeout.
    p.slotRenderer.signalThreadShouldExit();
    p.wakeRenderer();
    ASSERT_TRUE (p.slotRenderer.stopThread (10000));
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (p.waitForRenderer());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 100u);
}

TEST_F (SlotRendererTest, TheFirstOfflineBlockWaitsForTheRenderingItWillPlay)
{
    const int slot = 4;
    p.prepareToPlay (rate, 256);
    const auto source = sineBuffer (48000, 220.0);
    set ("stretch", slot, 2.0f);
    publishLoadedBuffer (p, slot, source);

    // settle is left out on purpose: processBlock itself has to wait until the rendering exists,
    // or the first offline block would play the unstretched sound.
    p.setNonRealtime (true);
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    EXPECT_TRUE (p.offlineWaitDone);

    const auto r = rendering (slot);
    ASSERT_NE (r.buffer, nullptr) << "rendered before the block picked its buffers";
    EXPECT_EQ (r.buffer->renderedFrom, source->serial);
    EXPECT_EQ (p.bufferHistory[(size_t) slot][0], r.buffer) << "and the block took the rendering";
}
