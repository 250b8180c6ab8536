#pragma once

#include "core/ZembritProcessor.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

// The loop export's render plan: how long one seamless loop of the listed slots is, and how
// many repetitions are rendered before it so that every tail has wrapped into its start.
// Runs on the export's own thread; reads the model and the effect blocks without locks and the
// slots' buffers under the buffer spin lock.

struct LoopRenderPlan
{
    double tempo = 120.0;       // the tempo the render uses, held to 20..999 bpm
    double stepSamples = 0.0;   // one sixteenth
    int loopSteps = 1;
    int loopLength = 1;         // samples
    double tailSeconds = 0.0;
    int repeats = 0;
    juce::int64 totalLength = 0;
    juce::int64 keptStart = 0;  // the start of the last repetition, the one kept
};

/** A render longer than this (the whole pass, tails included) is refused rather than allocated:
    the mix and the kick's pre-render are each two channels of it. About 5.8 minutes at 48 kHz. */
constexpr juce::int64 maxLoopRenderSamples = (juce::int64) 1 << 24;

/** The longest ring-out of one slot in seconds: its sound, its delay echoes, its reverb. */
double loopSlotTailSeconds (const ZembritProcessor& processor, int slot, double tempo);

/** Fills the plan; false (with the plan filled as far as it goes) for no slots, a sample rate
    that is not positive, or a render longer than maxLoopRenderSamples. */
bool planLoopRender (const ZembritProcessor& processor, const int* slots, int numSlots, bool includeMaster,
                     double tempo, double sampleRate, LoopRenderPlan& plan);

/** How many blocks of the render one stage of it has finished, for the stages that wait on
    it. A waiting thread sleeps instead of spinning, so the stages may outnumber the cores. */
class LoopProgress
{
public:
    int get() const noexcept { return done.load(); }
    void publish (int blocks);

    /** Returns once at least needed blocks are done; when it has to sleep, it sleeps until
        enough are (at least needed), so that a fast stage wakes once for a batch of blocks.
        Before it sleeps it wakes whoever sleeps on a count this thread has published and
        already has what it needs: so a stage stuck short of another's enough never holds
        that one up. */
    void waitFor (int needed, int enough = 0);

    /** Wakes the sleepers of every count this thread has published whose need is met: for a
        stage that has finished. */
    static void handOnEverything();

    /** Forgets the counts this thread has published, before they go. */
    static void forgetThisThread();

private:
    void handOn();
    void wakeWaiters();

    std::atomic<int> done { 0 };
    std::atomic<int> wanted { std::numeric_limits<int>::max() };           // the least count a sleeper waits for
    std::atomic<int> neededBySleepers { std::numeric_limits<int>::max() }; // the least count a sleeper needs
    bool listed = false; // published by its thread at least once
    std::mutex mutex;
    std::condition_variable changed;
};

/** The kick's side-chain envelope in dB over the whole render, made block by block by the
    kick's pre-render while the passes it ducks run beside it: ready counts the blocks written,
    failed says the kick has no sound (nothing ducks). */
struct LoopKickFeed
{
    // Every sample is written before it is counted ready, so it is never cleared first.
    std::unique_ptr<float[]> envelopeDb;
    LoopProgress ready;
    std::atomic<bool> failed { false };
    double follower = 0.0, attack = 0.0, release = 0.0;
};

/** Renders one slot's passes over the whole render (plan.totalLength samples) with voices and
    chain units of its own, adding its output into the mix buffers; the voices run a few blocks
    ahead of the chain on a thread of their own. With a feed, slot 0 writes the feed's envelope
    from its own output as it goes, and any other slot ducks under it, waiting for each block of
    it. False when the slot has no sound or no active step, or when cancel (none by default) is
    set while it renders. */
bool renderLoopBlocks (const ZembritProcessor& processor, int slot, const LoopRenderPlan& plan, double sampleRate,
                       float* mixLeft, float* mixRight, LoopKickFeed* kick, const std::atomic<bool>* cancel = nullptr);

/** The most threads one render starts beside its caller; -1 (the default) for one per stage.
    With fewer, the other stages run on the caller's thread in turn, as when no thread can be
    had; the samples are the same either way. */
extern std::atomic<int> loopRenderThreadLimit;

/** The listed slots' pattern as one seamless stereo loop of plan.loopLength samples, with the
    master chain when includeMaster. False, with an empty result, when the plan is refused or
    when cancel (none by default) is set while it renders: every stage of the render looks at
    the flag before each block and while it waits, so the call returns within a few ms of it. */
bool renderLoop (const ZembritProcessor& processor, const int* slots, int numSlots, bool includeMaster,
                 double tempo, double sampleRate, juce::AudioBuffer<float>& result,
                 const std::atomic<bool>* cancel = nullptr);
