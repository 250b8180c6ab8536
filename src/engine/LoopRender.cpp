#include "engine/LoopRender.h"
#include "engine/CacheSettings.h"
#include "engine/ReverbUnit.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace
{
constexpr double sampleTailCapSeconds = 30.0;
constexpr double delayTailCapSeconds = 60.0;
constexpr double masterFeedbackTailSeconds = 2.0;

/** The buffer the slot would play now: its rendered sound when made from its current source. */
ZembritProcessor::SampleBuffer::Ptr currentSlotBuffer (const ZembritProcessor& p, int slot)
{
    const auto s = (size_t) slot;
    const juce::SpinLock::ScopedLockType sl (const_cast<ZembritProcessor&> (p).bufferLock);
    const auto& loaded = p.sourceBuffers[s];
    const bool renderedIsCurrent = p.renderedBuffers[s] != nullptr && loaded != nullptr
                                && p.renderedSources[s] == loaded->serial;
    return renderedIsCurrent ? p.renderedBuffers[s] : loaded;
}

bool anyLockAbove (const ZembritProcessor& p, StepLockKind kind, int slot, float limit)
{
    for (int j = 0; j < ZembritProcessor::numSteps; ++j)
        if (p.stepLocks[(int) kind][slot][j].load() > limit) // a NaN (no lock) compares false
            return true;
    return false;
}
} // namespace

double loopSlotTailSeconds (const ZembritProcessor& p, int slot, double tempo)
{
    double tail = 0.0;

    if (auto buffer = currentSlotBuffer (p, slot); buffer != nullptr && buffer->numSamples > 0 && buffer->sampleRate > 0.0)
        tail = juce::jmin (sampleTailCapSeconds, 4.0 * buffer->numSamples / buffer->sampleRate);

    const auto& delay = p.delayBlocks[(size_t) slot];
    if (p.rawSlotParameter (slot, ZembritProcessor::rawDelay) > 0.0f || anyLockAbove (p, StepLockKind::delay, slot, 0.0f))
    {
        double time = delay.sync.load() ? delay.divisionFactor.load() * 60.0 / juce::jlimit (20.0, 999.0, tempo)
                                        : delay.timeMs.load() / 1000.0;
        const double fb = delay.feedback.load();
        if (fb > 0.0)
            time *= 1.0 - std::log (1000.0) / std::log (juce::jmin (fb, 0.999));
        tail = juce::jmax (tail, juce::jmin (time, delayTailCapSeconds));
    }

    const auto& reverb = p.reverbBlocks[(size_t) slot];
    if (p.rawSlotParameter (slot, ZembritProcessor::rawReverb) > 0.0f || anyLockAbove (p, StepLockKind::reverb, slot, 0.0f))
        tail = juce::jmax (tail, reverbDecaySeconds ((double) reverb.size.load()) + reverb.preDelayMs.load() / 1000.0);
    return tail;
}

bool planLoopRender (const ZembritProcessor& p, const int* slots, int count, bool includeMaster, double tempo,
                     double sampleRate, LoopRenderPlan& plan)
{
    plan = {};
    // A host may report any tempo; the render holds it to the range hosts offer, so that the
    // loop's length in samples stays bounded.
    plan.tempo = std::isfinite (tempo) ? juce::jlimit (20.0, 999.0, tempo) : 120.0;
    if (slots == nullptr || count <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return false;

    plan.stepSamples = 60.0 / plan.tempo / 4.0 * sampleRate;

    plan.loopSteps = 1;
    for (int k = 0; k < count; ++k)
    {
        const int slot = slots[k];
        if (! juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots))
            continue;
        plan.loopSteps = juce::jmax (plan.loopSteps, p.patternLengthWithCycles (slot)); // at most 512
        plan.tailSeconds = juce::jmax (plan.tailSeconds, loopSlotTailSeconds (p, slot, plan.tempo));
    }

    const auto* masterFeedback = p.parameters.getRawParameterValue ("masterFdbk");
    if (includeMaster && masterFeedback != nullptr && masterFeedback->load() > 0.0f)
        plan.tailSeconds += masterFeedbackTailSeconds;

    plan.loopLength = juce::jmax (1, (int) (plan.loopSteps * plan.stepSamples));
    plan.repeats = (int) std::ceil (plan.tailSeconds * sampleRate / plan.loopLength);
    plan.totalLength = (juce::int64) plan.loopLength * (plan.repeats + 1);
    plan.keptStart = (juce::int64) plan.loopLength * plan.repeats;
    return plan.totalLength <= maxLoopRenderSamples;
}

//==============================================================================
#include "engine/DriveUnit.h"
#include "engine/EngineMath.h"
#include "engine/SequencerClock.h"
#include "engine/TrackStages.h"
#include "engine/VoicePlayback.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
/** The counts this thread has published: the ones it must hand on before it sleeps. */
std::vector<LoopProgress*>& countsOfThisThread()
{
    thread_local std::vector<LoopProgress*> counts;
    return counts;
}
} // namespace

namespace
{
/** The cancel flag of the render this thread works for; none outside a cancellable render. */
thread_local const std::atomic<bool>* renderCancelFlag = nullptr;

/** A cancelled render unwinds its stages from wherever they wait: thrown by a wait that sees the
    flag, caught where the stage's loop runs, never beyond the render. */
struct RenderCancelled
{
};

bool renderCancelled() noexcept
{
    return renderCancelFlag != nullptr && renderCancelFlag->load (std::memory_order_relaxed);
}

/** Gives this thread the render's cancel flag for as long as it lives. */
struct CancelScope
{
    explicit CancelScope (const std::atomic<bool>* flag) : previous (renderCancelFlag) { renderCancelFlag = flag; }
    ~CancelScope() { renderCancelFlag = previous; }
    const std::atomic<bool>* previous;
};

/** How often a waiting stage of a cancellable render looks at its flag. */
constexpr auto cancelPollInterval = std::chrono::milliseconds (2);
} // namespace

void LoopProgress::publish (int blocks)
{
    if (! listed)
    {
        // Only one thread ever publishes a count, so the flag is its own.
        listed = true;
        countsOfThisThread().push_back (this);
    }
    done.store (blocks);
    // Only a count that some waiter asked for wakes the waiters. The waiter writes what it
    // wants before it looks at the count and the publisher reads it after writing the count
    // (both in the one total order), so one of the two always sees the other.
    if (blocks < wanted.load())
        return;
    wakeWaiters();
}

void LoopProgress::handOn()
{
    if (done.load() >= neededBySleepers.load())
        wakeWaiters();
}

void LoopProgress::wakeWaiters()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        wanted.store (std::numeric_limits<int>::max());
        neededBySleepers.store (std::numeric_limits<int>::max());
    }
    changed.notify_all();
}

void LoopProgress::handOnEverything()
{
    for (auto* count : countsOfThisThread())
        count->handOn();
}

void LoopProgress::forgetThisThread()
{
    countsOfThisThread().clear();
}

void LoopProgress::waitFor (int needed, int enough)
{
    if (done.load() >= needed)
        return;
    // A waiter that asked for more than it needs may be asleep on what this thread has
    // published; this thread publishes nothing while it sleeps, so it wakes them first.
    handOnEverything();
    enough = juce::jmax (needed, enough);
    std::unique_lock<std::mutex> lock (mutex);
    while (done.load() < needed)
    {
        if (renderCancelled())
            throw RenderCancelled {};
        if (needed < neededBySleepers.load())
            neededBySleepers.store (needed);
        if (enough < wanted.load())
            wanted.store (enough);
        if (done.load() >= enough)
            break;
        // The stage that would wake it may have stopped for the cancel: a cancellable render's
        // waits look at the flag now and then; any other render sleeps until it is woken.
        if (renderCancelFlag != nullptr)
            changed.wait_for (lock, cancelPollInterval);
        else
            changed.wait (lock);
    }
}

std::atomic<int> loopRenderThreadLimit { -1 };

namespace
{
constexpr int renderBlock = 512;

/** Blocks a stage may run ahead of the one that reads its output. */
constexpr int ringBlocks = 32;

/** A stage that has to wait for its input sleeps until this many blocks are there, so that it
    wakes once for several. */
constexpr int readBatch = 8;

/** An FM slot's voices cost several times a sample slot's whole chain: its bank renders in
    this many parts, each on a thread of its own, so that it does not hold the render up. A
    part with one voice sounding costs about half of one with four, so more parts take more
    work in all, but each part's less. */
constexpr int fmVoiceParts = 4;

struct LoopTrigger
{
    juce::int64 offset = 0;
    int step = 0;
    float velocity = 127.0f;
    int ratchetIndex = 0;
    int ratchets = 1;
    bool plain = false;
    int nextStepPlays = -1;
};

struct LoopStepEvent
{
    juce::int64 offset = 0;
    StepEvent event;
};

/** A stage's output blocks (two channels) for the stage after it: written by one thread, read
    by another. */
struct BlockRing
{
    juce::AudioBuffer<float> audio { 2, ringBlocks * renderBlock };
    // Taken once here: the buffer's own accessors write a flag, which two threads must not.
    float* const channels[2] { audio.getWritePointer (0), audio.getWritePointer (1) };
    LoopProgress written, read;

    float* channel (int ch, int block) const noexcept { return channels[ch] + (block % ringBlocks) * renderBlock; }
    /** Room for the block; a writer that has to wait sleeps until half the ring is free,
        rather than waking for every block read. */
    void waitForRoom (int block) { read.waitFor (block + 1 - ringBlocks, block + 1 - ringBlocks / 2); }

    /** Waits for room, copies the block in and hands it on. */
    void put (int block, const float* left, const float* right, int n)
    {
        waitForRoom (block);
        juce::FloatVectorOperations::copy (channel (0, block), left, n);
        juce::FloatVectorOperations::copy (channel (1, block), right, n);
        written.publish (block + 1);
    }

    /** Waits for the block (sleeping, when it must, until a few are there). */
    void waitForBlock (int block) { written.waitFor (block + 1, block + readBatch); }

    /** Waits for the block, copies it out and frees its place. */
    void take (int block, float* left, float* right, int n)
    {
        waitForBlock (block);
        juce::FloatVectorOperations::copy (left, channel (0, block), n);
        juce::FloatVectorOperations::copy (right, channel (1, block), n);
        read.publish (block + 1);
    }
};

/** The units and voices of one slot for one render; large, so kept on the heap. */
struct LoopSlotContext
{
    SlotVoiceBank voices;
    GlideFilter filter;
    EqUnit eq;
    DriveToneUnit tone;
    DriveUnit drive;
    DelayUnit delay;
    ReverbUnit reverb;
    TrackSendState sends;
    float pan = 0.0f;
    TrackLevelState level;
    // Each stage's own work buffers: the front's track and scratch, the back's track. The delay
    // and the reverb work in place in their sends' rings.
    juce::AudioBuffer<float> track { 2, renderBlock }, scratch { 2, renderBlock }, back { 2, renderBlock };
};

float rawOf (const ZembritProcessor& p, int slot, ZembritProcessor::RawSlotParam id)
{
    return p.rawSlotParameter (slot, id);
}

/** One slot's render in stages, each a block at a time: the voices, which start the hits and
    render the slot sum; the front of the chain (filter, equaliser, drive, sends and pan); the
    delay and the reverb, each on its send; and the back, which adds them to the track, sets
    its level and width, ducks it and hands it on (into a ring for the mix, or added straight
    into mix buffers). They pass their blocks on through rings and wait only for what they
    read, so each may run on a thread of its own. */
class SlotPass
{
public:
    SlotPass (const ZembritProcessor& processor, int slotIndex, const LoopRenderPlan& renderPlan, double rate)
        : p (processor), slot (slotIndex), plan (renderPlan), sampleRate (rate)
    {
    }

    /** Takes the buffer and builds the lists; false when the slot has nothing to play. */
    bool prepare();

    void runVoiceBlock (int block);
    void runVoicePartBlock (int part, int block);
    SlotVoice* freeVoiceOfPartInTurn() noexcept;
    /** One part's voices of a block into the ring, handed on. */
    void renderVoicePart (BlockRing& ring, int part, int block);
    void runFrontBlock (int block);
    void runDelayBlock (int block);
    void runReverbBlock (int block);
    void runBackBlock (int block);
    void runKickFollowerBlock (int block);

    /** The front in three steps, so that two passes can run their units together: the voices'
        block and its locks; the filter, the equaliser and the drive; the sends and the pan. */
    void startFront (int block);
    void runFrontUnits() noexcept;
    void finishFront (int block);

    /** The units of two passes' blocks together, in the pair forms the live engine runs: the
        same samples and states as each pass on its own. */
    static void runFrontUnitsPair (SlotPass& a, SlotPass& b) noexcept;
    static void runDelayBlockPair (SlotPass& a, SlotPass& b, int block);
    static void runReverbBlockPair (SlotPass& a, SlotPass& b, int block);

    /** Every stage, in the order they hand blocks on. */
    void addStages (std::vector<std::function<void (int)>>& stages);

    /** Every stage of two passes, which run their chains' units as pairs: the voices of a
        bank in parts first, then the fronts (with the voices of the others), the delays, and
        the reverbs with the backs. Neither may be the kick's pre-render. */
    static void addPairStages (SlotPass& a, SlotPass& b, std::vector<std::function<void (int)>>& stages);

    int slotIndex() const noexcept { return slot; }

    BlockRing* out = nullptr;      // the chain's output for the mix, or else:
    float* mixLeft = nullptr;      // added straight into these
    float* mixRight = nullptr;
    LoopKickFeed* kick = nullptr;  // slot 0 writes it, the others duck under it

private:
    using P = ZembritProcessor;

    const ZembritProcessor& p;
    const int slot;
    const LoopRenderPlan& plan;
    const double sampleRate;

    P::SampleBuffer::Ptr buffer;
    // The render's own copies of the slot's envelopes: the processor's are the audio thread's.
    VoiceEnvelope ampEnvelope { 1.0f }, pitchEnvelope { 0.0f };
    bool loopMode = false, mono = false;
    float lpCutoff = 0.0f, hpCutoff = 0.0f, panValue = 0.0f, levelDb = 0.0f;
    std::vector<LoopTrigger> triggers;
    std::vector<LoopStepEvent> events;
    std::unique_ptr<LoopSlotContext> context;
    // The delay and the reverb turn their send blocks into their returns in place; the back
    // reads the returns there and frees the blocks for the front.
    BlockRing voiced, fronted, delaySends, reverbSends;
    LoopProgress delayed, reverbed;
    // Per place in the rings: the front wrote both sends as +0 throughout; the delay or the
    // reverb rested, leaving the silent send as its return. Each is written before the block
    // is handed on and read after it is taken, so the rings' counts order them.
    bool sendsSilent[ringBlocks] {}, delayRested[ringBlocks] {}, reverbRested[ringBlocks] {};

    /** The reverb at rest and its send known to be silence: it would only find that out. */
    bool reverbCanRest (int block) const noexcept
    {
        return sendsSilent[block % ringBlocks] && context->reverb.idle && zembrit::skipsIdleUnits();
    }
    // The bank in parts: part k renders voices k, k + parts, ... into its ring; the first part
    // also starts the hits, and the others render a block only once its hits are started.
    int voiceParts = 1;
    std::vector<std::unique_ptr<BlockRing>> partRings;
    LoopProgress started;
    // The kick's own output on its way to the side chain's envelope follower.
    std::unique_ptr<BlockRing> kickTrack;
    int startOrder = 0;
    size_t nextTrigger = 0, nextFrontEvent = 0, nextBackEvent = 0;

    // The front's block between its steps.
    StepEvent frontEvents[ZembritProcessor::maxStepEventsPerSlot];
    int frontEventCount = 0, frontLength = 0;
    TrackFilterLockEvents filterLocks;
    EqLockEvents eqLocks;
    TrackEqDriveSettings eqDrive;
    EqSettings eqBlock;

    int blockCount() const noexcept { return (int) ((plan.totalLength + renderBlock - 1) / renderBlock); }

    /** The samples in a block: renderBlock, but fewer in the last. */
    int blockLength (int block) const noexcept
    {
        return (int) juce::jmin ((juce::int64) renderBlock, plan.totalLength - (juce::int64) block * renderBlock);
    }

    /** The step events of a block, relative to it, from the cursor on. */
    int blockEvents (juce::int64 blockStart, juce::int64 blockEnd, size_t& cursor, StepEvent* into) const noexcept;
};

void SlotPass::addStages (std::vector<std::function<void (int)>>& stages)
{
    // Stages that cost little run together on one thread, so that the render has fewer blocks
    // to hand on and fewer threads to wake: a sample slot's voices with the front of its
    // chain, and the reverb with the back. An FM bank, the costliest stage, renders in parts of
    // its own; they wait for each other's last block before the first starts a hit, so they
    // are listed together: in turn on one thread they never wait.
    if (voiceParts == 1)
    {
        stages.push_back ([this] (int b) { runVoiceBlock (b); runFrontBlock (b); });
    }
    else
    {
        stages.push_back ([this] (int b) { runVoiceBlock (b); });
        for (int part = 1; part < voiceParts; ++part)
            stages.push_back ([this, part] (int b) { runVoicePartBlock (part, b); });
        stages.push_back ([this] (int b) { runFrontBlock (b); });
    }
    stages.push_back ([this] (int b) { runDelayBlock (b); });
    stages.push_back ([this] (int b) { runReverbBlock (b); runBackBlock (b); });
    if (slot == 0 && kick != nullptr)
    {
        kickTrack = std::make_unique<BlockRing>();
        stages.push_back ([this] (int b) { runKickFollowerBlock (b); });
    }
}

void SlotPass::addPairStages (SlotPass& a, SlotPass& b, std::vector<std::function<void (int)>>& stages)
{
    for (auto* pass : { &a, &b })
        if (pass->voiceParts > 1)
        {
            stages.push_back ([pass] (int k) { pass->runVoiceBlock (k); });
            for (int part = 1; part < pass->voiceParts; ++part)
                stages.push_back ([pass, part] (int k) { pass->runVoicePartBlock (part, k); });
        }

    stages.push_back ([&a, &b] (int k)
    {
        for (auto* pass : { &a, &b })
            if (pass->voiceParts == 1)
                pass->runVoiceBlock (k);
        a.startFront (k);
        b.startFront (k);
        runFrontUnitsPair (a, b);
        a.finishFront (k);
        b.finishFront (k);
    });
    stages.push_back ([&a, &b] (int k) { runDelayBlockPair (a, b, k); });
    stages.push_back ([&a, &b] (int k)
    {
        runReverbBlockPair (a, b, k);
        a.runBackBlock (k);
        b.runBackBlock (k);
    });
}

int SlotPass::blockEvents (juce::int64 blockStart, juce::int64 blockEnd, size_t& cursor, StepEvent* into) const noexcept
{
    int count = 0;
    for (; cursor < events.size() && events[cursor].offset < blockEnd; ++cursor)
        if (count < ZembritProcessor::maxStepEventsPerSlot)
        {
            into[count] = events[cursor].event;
            into[count++].sampleOffset = (int) (events[cursor].offset - blockStart);
        }
    return count;
}

bool SlotPass::prepare()
{
    if (! juce::isPositiveAndBelow (slot, P::numSlots))
        return false;

    const int length = juce::jlimit (1, P::numSteps, (int) p.patternLengths[slot].load());
    const double stepSamples = plan.stepSamples;
    const juce::int64 R = juce::jmax ((juce::int64) 1, (juce::int64) (length * stepSamples));
    const juce::int64 preRoll = (plan.keptStart + R - 1) / R;
    const juce::int64 cycles = (plan.totalLength - plan.keptStart + R - 1) / R;

    buffer = currentSlotBuffer (p, slot);
    const juce::uint32 active = p.activeSteps[(size_t) slot].load();
    if (buffer == nullptr || buffer->numSamples <= 0 || active == 0)
        return false;

    copySlotEnvelope (ampEnvelope, p.ampEnvelopes[(size_t) slot], 1.0f);
    copySlotEnvelope (pitchEnvelope, p.pitchEnvelopes[(size_t) slot], 0.0f);

    const bool sliced = ! buffer->realtimeFm && rawOf (p, slot, P::rawSliceMode) > 0.5f;
    loopMode = rawOf (p, slot, P::rawLoopOn) > 0.5f && ! sliced;
    mono = rawOf (p, slot, P::rawMono) > 0.5f;
    lpCutoff = rawOf (p, slot, P::rawLpCutoff);
    hpCutoff = rawOf (p, slot, P::rawHpCutoff);
    panValue = rawOf (p, slot, P::rawTrkPan);
    levelDb = rawOf (p, slot, P::rawLevel);
    const auto* shuffleParam = p.parameters.getRawParameterValue ("shuffle");
    const double shuffle = shuffleParam != nullptr ? shuffleParam->load() : 0.0;

    // The lists: every hit and every step boundary of every pass, absolute in the render.
    for (juce::int64 k = -preRoll; k < cycles; ++k)
        for (int j = 0; j < length; ++j)
        {
            const auto word = p.stepCycles[slot][j].load();
            bool plain = false, skipped = false;
            if (! stepCycleMatches (word, k))
            {
                if ((word & zembrit::cycleAutomationBit) != 0)
                    plain = true;
                else
                    skipped = true;
            }
            const bool isActive = (active >> j) & 1u;

            double s = 0.0;
            if (j % 2 == 1)
            {
                const float lock = p.shuffleStepLocks[j];
                s = 0.5 * ((! plain && ! std::isnan (lock)) ? (double) lock : shuffle);
            }
            double t = 0.0;
            const float timeLock = p.stepLocks[(int) StepLockKind::time][slot][j];
            if (! std::isnan (timeLock))
                t = timeLock * sampleRate / 1000.0;
            if (sliced && isActive)
                t += sliceGrooveOffset (p, slot, j, buffer.get(), plan.tempo) * stepSamples;

            const juce::int64 H = plan.keptStart + k * R + (juce::int64) ((j + s) * stepSamples + t);
            if (H < 0 || H >= plan.totalLength)
                continue;
            events.push_back ({ H, { 0, j, plain, skipped } });

            if (! isActive || skipped)
                continue;
            const int r = juce::jlimit (1, 3, (int) p.stepRatchets[slot][j].load());
            const int nextStep = (j + 1) % length;
            const int nextPlays = stepPlaysOnPass (p, slot, nextStep, j + 1 >= length ? k + 1 : k) ? 1 : 0;
            for (int i = 0; i < r; ++i)
            {
                const juce::int64 at = H + (juce::int64) (i * stepSamples / r);
                if (at < plan.totalLength)
                    triggers.push_back ({ at, j, p.stepVelocities[slot][j][i].load(), i, r, plain, nextPlays });
            }
        }
    std::stable_sort (triggers.begin(), triggers.end(), [] (const auto& a, const auto& b) { return a.offset < b.offset; });
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.offset < b.offset; });

    context = std::make_unique<LoopSlotContext>();
    auto& c = *context;
    for (auto& v : c.voices)
        v = newSlotVoice();
    c.filter.prepare (lpCutoff, hpCutoff, sampleRate);
    c.eq.prepare (sampleRate);
    c.tone.prepare (sampleRate);
    c.drive.prepare (sampleRate, rawOf (p, slot, P::rawDrive));
    c.delay.prepare (sampleRate, rawOf (p, slot, P::rawDelay), plan.tempo);
    c.reverb.prepare (sampleRate);
    c.pan = juce::jlimit (-1.0f, 1.0f, panValue);
    c.level.gain = trackLevelGain (levelDb);

    voiceParts = buffer->realtimeFm ? fmVoiceParts : 1;
    for (int part = 1; part < voiceParts; ++part)
        partRings.push_back (std::make_unique<BlockRing>());
    return true;
}

void SlotPass::runVoiceBlock (int block)
{
    const juce::int64 blockStart = (juce::int64) block * renderBlock;
    const int n = blockLength (block);
    const juce::int64 blockEnd = blockStart + n;
    const double stepSamples = plan.stepSamples;
    auto& c = *context;

    voiced.waitForRoom (block);

    // A hit may start or release any voice of the bank: every part must have rendered the
    // blocks before this one first.
    if (nextTrigger < triggers.size() && triggers[nextTrigger].offset < blockEnd)
        for (auto& ring : partRings)
            ring->written.waitFor (block);

    for (; nextTrigger < triggers.size() && triggers[nextTrigger].offset < blockEnd; ++nextTrigger)
    {
        const auto& h = triggers[nextTrigger];
        const int offset = (int) (h.offset - blockStart);
        if (mono)
            releaseSlotVoices (c.voices, offset);
        else if (loopMode)
            releaseSlotVoices (c.voices, offset, true);

        // Any free voice sounds the same; a bank in parts takes one of the part whose turn it
        // is, so that the parts' threads share the work.
        SlotVoice* chosen = voiceParts > 1 ? freeVoiceOfPartInTurn() : nullptr;
        if (chosen == nullptr)
        {
            for (auto& v : c.voices)
            {
                if (! v.active)
                {
                    chosen = &v;
                    break;
                }
                if (chosen == nullptr || v.startOrder < chosen->startOrder)
                    chosen = &v;
            }
        }

        TriggerInfo info;
        info.lengthSamples = (int) (stepSamples / h.ratchets);
        info.plain = h.plain;
        info.nextStepPlays = h.nextStepPlays;
        const int gate = p.effectiveGateSteps (slot, h.step);
        if (gate > 1 && h.ratchetIndex == h.ratchets - 1)
        {
            info.lengthSamples = (int) ((gate - 1 + 1.0 / h.ratchets) * stepSamples);
            info.gated = true;
        }
        const float v = h.velocity / 127.0f;
        startVoice (p, *chosen, slot, h.step, buffer.get(), sampleRate, v * v, info, offset, startOrder++,
                    &ampEnvelope, &pitchEnvelope);
    }

    // The other parts may render every block up to the one with the next hit.
    if (voiceParts > 1)
        started.publish (nextTrigger < triggers.size() ? (int) (triggers[nextTrigger].offset / renderBlock)
                                                       : blockCount());

    renderVoicePart (voiced, 0, block);
}

void SlotPass::renderVoicePart (BlockRing& ring, int part, int block)
{
    const int n = blockLength (block);
    float* left = ring.channel (0, block);
    float* right = ring.channel (1, block);
    juce::FloatVectorOperations::clear (left, n);
    juce::FloatVectorOperations::clear (right, n);
    renderVoiceBank (context->voices, ZembritProcessor::voicesPerSlot, buffer.get(), left, right, n, part, voiceParts);
    ring.written.publish (block + 1);
}

SlotVoice* SlotPass::freeVoiceOfPartInTurn() noexcept
{
    // The parts take the hits in turn, the last first (the first also starts the hits). Notes
    // of one slot last about as long as each other, so each part keeps its share of the
    // sounding voices; a part that has no free voice passes its turn on.
    auto& voices = context->voices;
    for (int k = 0; k < voiceParts; ++k)
    {
        const int part = voiceParts - 1 - (startOrder + k) % voiceParts;
        for (int i = part; i < ZembritProcessor::voicesPerSlot; i += voiceParts)
            if (! voices[(size_t) i].active)
                return &voices[(size_t) i];
    }
    return nullptr;
}

void SlotPass::runVoicePartBlock (int part, int block)
{
    auto& ring = *partRings[(size_t) (part - 1)];
    ring.waitForRoom (block);
    started.waitFor (block + 1);
    renderVoicePart (ring, part, block);
}

void SlotPass::runFrontBlock (int block)
{
    startFront (block);
    runFrontUnits();
    finishFront (block);
}

void SlotPass::startFront (int block)
{
    const juce::int64 blockStart = (juce::int64) block * renderBlock;
    const int n = blockLength (block);
    auto& c = *context;

    frontLength = n;
    frontEventCount = blockEvents (blockStart, blockStart + n, nextFrontEvent, frontEvents);

    for (auto* b : { &c.track, &c.scratch })
        b->setSize (2, n, false, false, true);
    float* left = c.track.getWritePointer (0);
    float* right = c.track.getWritePointer (1);
    voiced.take (block, left, right, n);
    for (auto& ring : partRings)
    {
        ring->waitForBlock (block);
        juce::FloatVectorOperations::add (left, ring->channel (0, block), n);
        juce::FloatVectorOperations::add (right, ring->channel (1, block), n);
        ring->read.publish (block + 1);
    }

    filterLocks.clear();
    eqLocks.clear();
    collectStageLocks (p, slot, frontEvents, frontEventCount, filterLocks, eqLocks);

    eqDrive = {};
    eqDrive.slot = slot;
    eqDrive.eq = rawOf (p, slot, P::rawEq);
    eqDrive.drive = rawOf (p, slot, P::rawDrive);
    eqDrive.driveTone = p.driveBlocks[(size_t) slot].driveTone;
    eqBlock = eqSettingsOf (p.eqBlocks[(size_t) slot]);
}

void SlotPass::runFrontUnits() noexcept
{
    auto& c = *context;
    float* left = c.track.getWritePointer (0);
    float* right = c.track.getWritePointer (1);
    applyTrackFilter (c.filter, left, right, frontLength, filterLocks, lpCutoff, hpCutoff);
    applyTrackEqAndDrive (eqDrive, eqBlock, c.track, c.eq, c.tone, c.drive, c.scratch, eqLocks, nullptr);
}

void SlotPass::runFrontUnitsPair (SlotPass& a, SlotPass& b) noexcept
{
    auto& ca = *a.context;
    auto& cb = *b.context;
    float* leftA = ca.track.getWritePointer (0);
    float* rightA = ca.track.getWritePointer (1);
    float* leftB = cb.track.getWritePointer (0);
    float* rightB = cb.track.getWritePointer (1);
    const int n = a.frontLength;

    applyTrackFilterPair ({ &ca.filter, leftA, rightA, &a.filterLocks, a.lpCutoff, a.hpCutoff },
                          { &cb.filter, leftB, rightB, &b.filterLocks, b.lpCutoff, b.hpCutoff }, n);
    processEqWithLocksPair ({ &ca.eq, leftA, rightA, &a.eqBlock, a.eqDrive.eq > 0.5f, &a.eqLocks },
                            { &cb.eq, leftB, rightB, &b.eqBlock, b.eqDrive.eq > 0.5f, &b.eqLocks }, n);
    applyTrackDrivePair ({ &a.eqDrive, &ca.track, &ca.tone, &ca.drive, &ca.scratch },
                         { &b.eqDrive, &cb.track, &cb.tone, &cb.drive, &cb.scratch }, nullptr);
}

void SlotPass::finishFront (int block)
{
    const int n = frontLength;
    auto& c = *context;
    float* left = c.track.getWritePointer (0);
    float* right = c.track.getWritePointer (1);

    // The sends go straight into their rings, once there is room in both.
    delaySends.waitForRoom (block);
    reverbSends.waitForRoom (block);
    sendsSilent[block % ringBlocks] = applyTrackSends (p, c.sends, left, right, delaySends.channel (0, block), delaySends.channel (1, block),
                     reverbSends.channel (0, block), reverbSends.channel (1, block), n, frontEvents, frontEventCount,
                     slot);
    delaySends.written.publish (block + 1);
    reverbSends.written.publish (block + 1);

    applyTrackPan (c.pan, left, right, n, panValue, sampleRate);
    fronted.put (block, left, right, n);
}

void SlotPass::runDelayBlock (int block)
{
    const int n = blockLength (block);
    auto& c = *context;

    delaySends.waitForBlock (block);
    float* channels[2] { delaySends.channel (0, block), delaySends.channel (1, block) };
    juce::AudioBuffer<float> send (channels, 2, n); // refers to the ring: nothing is allocated
    const auto delaySettings = delaySettingsOf (p.delayBlocks[(size_t) slot]);
    c.delay.process (send, 1.0f, plan.tempo, delaySettings);
    delayRested[block % ringBlocks] = zembrit::skipsIdleUnits() && c.delay.restedThisBlock;
    delayed.publish (block + 1);
}

void SlotPass::runReverbBlock (int block)
{
    const int n = blockLength (block);
    auto& c = *context;

    reverbSends.waitForBlock (block);
    float* rl = reverbSends.channel (0, block);
    float* rr = reverbSends.channel (1, block);
    const auto reverbSettings = reverbSettingsOf (p.reverbBlocks[(size_t) slot]);
    if (! reverbCanRest (block))
        c.reverb.process (rl, rr, n, reverbSettings);
    reverbRested[block % ringBlocks] = zembrit::skipsIdleUnits() && c.reverb.idle;
    reverbed.publish (block + 1);
}

void SlotPass::runDelayBlockPair (SlotPass& a, SlotPass& b, int block)
{
    const int n = a.blockLength (block);
    a.delaySends.waitForBlock (block);
    b.delaySends.waitForBlock (block);
    float* channelsA[2] { a.delaySends.channel (0, block), a.delaySends.channel (1, block) };
    float* channelsB[2] { b.delaySends.channel (0, block), b.delaySends.channel (1, block) };
    juce::AudioBuffer<float> sendA (channelsA, 2, n), sendB (channelsB, 2, n); // refer to the rings
    DelayUnit::processPair (a.context->delay, sendA, delaySettingsOf (a.p.delayBlocks[(size_t) a.slot]),
                            b.context->delay, sendB, delaySettingsOf (b.p.delayBlocks[(size_t) b.slot]), 1.0f,
                            a.plan.tempo);
    a.delayRested[block % ringBlocks] = zembrit::skipsIdleUnits() && a.context->delay.restedThisBlock;
    b.delayRested[block % ringBlocks] = zembrit::skipsIdleUnits() && b.context->delay.restedThisBlock;
    a.delayed.publish (block + 1);
    b.delayed.publish (block + 1);
}

void SlotPass::runReverbBlockPair (SlotPass& a, SlotPass& b, int block)
{
    const int n = a.blockLength (block);
    a.reverbSends.waitForBlock (block);
    b.reverbSends.waitForBlock (block);
    const bool restA = a.reverbCanRest (block), restB = b.reverbCanRest (block);
    if (! restA && ! restB)
    {
        ReverbUnit::processPair (a.context->reverb, a.reverbSends.channel (0, block), a.reverbSends.channel (1, block),
                                 reverbSettingsOf (a.p.reverbBlocks[(size_t) a.slot]),
                                 b.context->reverb, b.reverbSends.channel (0, block), b.reverbSends.channel (1, block),
                                 reverbSettingsOf (b.p.reverbBlocks[(size_t) b.slot]), n);
    }
    else
    {
        // The pair form gives the samples of two single runs: the one that works runs alone.
        for (auto* pass : { &a, &b })
            if (! pass->reverbCanRest (block))
                pass->context->reverb.process (pass->reverbSends.channel (0, block), pass->reverbSends.channel (1, block), n,
                                               reverbSettingsOf (pass->p.reverbBlocks[(size_t) pass->slot]));
    }
    for (auto* pass : { &a, &b })
        pass->reverbRested[block % ringBlocks] = zembrit::skipsIdleUnits() && pass->context->reverb.idle;
    a.reverbed.publish (block + 1);
    b.reverbed.publish (block + 1);
}

void SlotPass::runBackBlock (int block)
{
    const juce::int64 blockStart = (juce::int64) block * renderBlock;
    const int n = blockLength (block);
    auto& c = *context;

    StepEvent stepEvents[ZembritProcessor::maxStepEventsPerSlot];
    const int eventCount = blockEvents (blockStart, blockStart + n, nextBackEvent, stepEvents);

    c.back.setSize (2, n, false, false, true);
    float* left = c.back.getWritePointer (0);
    float* right = c.back.getWritePointer (1);
    fronted.take (block, left, right, n);

    // A rested unit's return is its silent send, +0 throughout: adding it would change only
    // the sign of the track's zeros, which the mix drops.
    delayed.waitFor (block + 1, block + readBatch);
    if (! delayRested[block % ringBlocks])
    {
        juce::FloatVectorOperations::add (left, delaySends.channel (0, block), n);
        juce::FloatVectorOperations::add (right, delaySends.channel (1, block), n);
    }
    delaySends.read.publish (block + 1);

    reverbed.waitFor (block + 1, block + readBatch);
    if (! reverbRested[block % ringBlocks])
    {
        juce::FloatVectorOperations::add (left, reverbSends.channel (0, block), n);
        juce::FloatVectorOperations::add (right, reverbSends.channel (1, block), n);
    }
    reverbSends.read.publish (block + 1);

    applyTrackLevel (p, c.level, left, right, n, stepEvents, eventCount, slot, levelDb, sampleRate);
    applyStereoWidth (left, right, n, p.driveBlocks[(size_t) slot].trackWidth);

    const float amount = p.driveBlocks[(size_t) slot].sidechain;
    if (slot != 0 && kick != nullptr && amount > 0.001f)
    {
        kick->ready.waitFor (block + 1, block + readBatch);
        if (! kick->failed.load (std::memory_order_relaxed))
            zembrit::duckUnderKick (left, right, kick->envelopeDb.get() + blockStart, n, -3.0f - 37.0f * amount);
    }

    if (out != nullptr)
    {
        out->put (block, left, right, n);
    }
    else if (mixLeft != nullptr && mixRight != nullptr)
    {
        juce::FloatVectorOperations::add (mixLeft + blockStart, left, n);
        juce::FloatVectorOperations::add (mixRight + blockStart, right, n);
    }

    if (kickTrack != nullptr)
        kickTrack->put (block, left, right, n);
}

void SlotPass::runKickFollowerBlock (int block)
{
    // The envelope follower of the side chain over the kick alone.
    const juce::int64 blockStart = (juce::int64) block * renderBlock;
    const int n = blockLength (block);
    auto& ring = *kickTrack;
    ring.waitForBlock (block);
    const float* left = ring.channel (0, block);
    const float* right = ring.channel (1, block);
    double env = kick->follower;
    double levels[renderBlock];
    for (int i = 0; i < n; ++i)
    {
        const double x = juce::jmax (std::abs (left[i]), std::abs (right[i]));
        env += (x - env) * (1.0 - (env < x ? kick->attack : kick->release));
        levels[i] = env + 1.0e-9;
    }
    zembrit::decibelsOfLevels (levels, kick->envelopeDb.get() + blockStart, n);
    ring.read.publish (block + 1);
    kick->follower = env;
    kick->ready.publish (block + 1);
}

int blockCount (const LoopRenderPlan& plan) noexcept
{
    return (int) ((plan.totalLength + renderBlock - 1) / renderBlock);
}

/** Starts body on a thread of its own, kept in threads; false, with nothing started, when the
    render's thread limit is reached or no thread can be had: then the caller runs it. */
bool startThread (std::vector<std::thread>& threads, std::function<void()> body)
{
    const int limit = loopRenderThreadLimit.load();
    if (limit >= 0 && (int) threads.size() >= limit)
        return false;
    try
    {
        threads.emplace_back (std::move (body));
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

/** Calls job (0 .. count - 1), each on a thread of its own where one can be had (within the
    render's thread limit), the rest here; returns when all are done. The first exception a
    job throws (an allocation that fails) is thrown here once all are done, as if the jobs had
    run here. */
void runSideBySide (int count, const std::function<void (int)>& job)
{
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto guarded = [&] (int i)
    {
        try
        {
            job (i);
        }
        catch (...)
        {
            const std::lock_guard<std::mutex> hold (failureLock);
            if (failure == nullptr)
                failure = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    std::vector<int> here;
    for (int i = 0; i < count; ++i)
        if (! startThread (threads, [&guarded, i] { guarded (i); }))
            here.push_back (i);
    for (int i : here)
        guarded (i);
    for (auto& t : threads)
        t.join();
    if (failure != nullptr)
        std::rethrow_exception (failure);
}

/** Runs block-wise stages to the end of the render: each on a thread of its own where one can
    be had, the rest here, block by block in list order, after which onBlock runs here for each
    block. Stages must be listed so that every stage waits only for stages before it, or for
    room in a ring that a later stage empties: then no order of the threads can deadlock. With a
    cancel flag, every stage looks at it before each block and its waits give up once it is set;
    false when the render stopped for it. */
bool runStages (const std::vector<std::function<void (int)>>& stages, int blocks,
                const std::function<void (int)>& onBlock, const std::atomic<bool>* cancel)
{
    const CancelScope scope (cancel);
    std::vector<std::thread> threads;
    std::vector<const std::function<void (int)>*> here;
    for (const auto& stage : stages)
    {
        const bool started = startThread (threads, [&stage, blocks, cancel] {
            const CancelScope stageScope (cancel);
            try
            {
                for (int b = 0; b < blocks && ! renderCancelled(); ++b)
                    stage (b);
            }
            catch (const RenderCancelled&)
            {
            }
            LoopProgress::handOnEverything(); // nothing more comes from this stage
        });
        if (! started)
            here.push_back (&stage); // it runs here, in turn
    }

    try
    {
        for (int b = 0; b < blocks && ! renderCancelled(); ++b)
        {
            for (const auto* stage : here)
                (*stage) (b);
            if (onBlock)
                onBlock (b);
        }
    }
    catch (const RenderCancelled&)
    {
    }
    LoopProgress::handOnEverything();
    for (auto& t : threads)
        t.join();
    LoopProgress::forgetThisThread(); // the counts end with the render
    return ! renderCancelled();
}
} // namespace

bool renderLoopBlocks (const ZembritProcessor& p, int slot, const LoopRenderPlan& plan, double sampleRate,
                       float* mixLeft, float* mixRight, LoopKickFeed* kick, const std::atomic<bool>* cancel)
{
    SlotPass pass (p, slot, plan, sampleRate);
    if (! pass.prepare())
        return false;
    pass.mixLeft = mixLeft;
    pass.mixRight = mixRight;
    pass.kick = kick;
    std::vector<std::function<void (int)>> stages;
    pass.addStages (stages);
    return runStages (stages, blockCount (plan), {}, cancel);
}

bool renderLoop (const ZembritProcessor& p, const int* slots, int count, bool includeMaster, double tempo,
                 double sampleRate, juce::AudioBuffer<float>& result, const std::atomic<bool>* cancel)
{
    LoopRenderPlan plan;
    if (! planLoopRender (p, slots, count, includeMaster, tempo, sampleRate, plan))
    {
        result.setSize (2, 0);
        return false;
    }

    const int total = (int) plan.totalLength;
    const int blocks = blockCount (plan);
    // Not cleared here: the mix stage clears each block before it adds into it, so that the
    // first touch of its pages is spread over the render instead of holding up its start.
    juce::AudioBuffer<float> mix (2, total);

    // The kick is rendered on its own for the side chain, listed or not, beside the other
    // slots, which wait for its envelope block by block.
    bool needsKick = false;
    for (int k = 0; k < count; ++k)
        if (slots[k] != 0 && juce::isPositiveAndBelow (slots[k], ZembritProcessor::numSlots)
            && p.driveBlocks[(size_t) slots[k]].sidechain.load() > 0.001f)
            needsKick = true;

    // Every slot pass runs its voices and its chain as stages of their own; the mix and the
    // master chain run here, block by block, as the passes hand their blocks on.
    LoopKickFeed feed;
    std::unique_ptr<SlotPass> kickPass;
    std::unique_ptr<BlockRing> kickOut;
    int listedKicks = 0;
    std::vector<std::unique_ptr<SlotPass>> passes;
    std::vector<std::unique_ptr<BlockRing>> outs;

    // The passes are built first and prepared side by side: each builds its lists and
    // allocates and clears its units' lines, which together take a while.
    if (needsKick)
        kickPass = std::make_unique<SlotPass> (p, 0, plan, sampleRate);
    for (int k = 0; k < count; ++k)
    {
        if (needsKick && slots[k] == 0)
        {
            // A listed kick takes its pre-render as it is: its own pass never ducks.
            ++listedKicks;
            continue;
        }
        passes.push_back (std::make_unique<SlotPass> (p, slots[k], plan, sampleRate));
    }
    {
        std::vector<SlotPass*> all;
        if (kickPass != nullptr)
            all.push_back (kickPass.get());
        for (auto& pass : passes)
            all.push_back (pass.get());
        std::vector<char> prepared (all.size(), 0);
        runSideBySide ((int) all.size(), [&all, &prepared] (int i) { prepared[(size_t) i] = all[(size_t) i]->prepare() ? 1 : 0; });

        size_t next = 0;
        if (kickPass != nullptr && ! prepared[next++])
            kickPass.reset();
        for (auto& pass : passes)
            if (! prepared[next++])
                pass.reset();
        passes.erase (std::remove (passes.begin(), passes.end(), nullptr), passes.end());
    }

    if (needsKick)
    {
        if (kickPass != nullptr)
        {
            feed.envelopeDb.reset (new float[(size_t) total]);
            feed.attack = std::exp (-1.0 / (0.0005 * sampleRate));
            feed.release = std::exp (-1.0 / (0.05 * sampleRate));
            kickPass->kick = &feed;
        }
        else
        {
            feed.failed.store (true, std::memory_order_relaxed);
            feed.ready.publish (blocks);
        }
    }
    for (auto& pass : passes)
    {
        outs.push_back (std::make_unique<BlockRing>());
        pass->out = outs.back().get();
        pass->kick = needsKick ? &feed : nullptr;
    }
    if (kickPass != nullptr && listedKicks > 0)
    {
        kickOut = std::make_unique<BlockRing>();
        kickPass->out = kickOut.get();
    }

    const bool anyRendered = ! passes.empty() || kickOut != nullptr;

    // The passes run two by two, as the live engine runs the slots' units (the kick's
    // pre-render on its own: the others wait for it).
    std::vector<std::function<void (int)>> stages;
    if (kickPass != nullptr)
        kickPass->addStages (stages);
    for (size_t k = 0; k < passes.size(); k += 2)
    {
        if (k + 1 < passes.size())
            SlotPass::addPairStages (*passes[k], *passes[k + 1], stages);
        else
            passes[k]->addStages (stages);
    }

    // The master units, each block run as soon as every pass has handed it on.
    auto raw = [&p] (const char* id) {
        const auto* v = p.parameters.getRawParameterValue (id);
        return v != nullptr ? v->load() : 0.0f;
    };
    const bool master = includeMaster && anyRendered;
    auto eq = std::make_unique<EqUnit>();
    auto compressor = std::make_unique<Compressor>();
    auto feedbackStage = std::make_unique<MasterFeedbackStage>();
    eq->prepare (sampleRate);
    eq->enableBlend = 1.0f; // always on, as the live master equaliser
    compressor->prepare (sampleRate);
    feedbackStage->prepare (sampleRate, raw ("masterDrive"));
    const float compAmount = raw ("compOn") > 0.5f ? raw ("comp") : 0.0f;
    const float gain = zembrit::decibelsToGainOrZero (raw ("masterVolume"));
    const float drive = raw ("masterDrive");
    const float bufferAmount = raw ("masterBfr");
    const float feedbackValue = raw ("masterFdbk");
    const auto eqSettings = eqSettingsOf (p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock]);

    // The sum, the master's equaliser and its compressor run as three more stages, the
    // feedback stage and the volume here, a few blocks behind them, all in place in the mix.
    LoopProgress summed, equalised, mixed;
    float* const mixLeft = mix.getWritePointer (0);
    float* const mixRight = mix.getWritePointer (1);
    auto mixBlock = [&] (int b)
    {
        const int start = b * renderBlock;
        const int n = juce::jmin (renderBlock, total - start);
        float* left = mixLeft + start;
        float* right = mixRight + start;
        juce::FloatVectorOperations::clear (left, n);
        juce::FloatVectorOperations::clear (right, n);

        // In list order, so that the sum is the same whichever pass finishes first.
        for (auto& ring : outs)
        {
            ring->waitForBlock (b);
            juce::FloatVectorOperations::add (left, ring->channel (0, b), n);
            juce::FloatVectorOperations::add (right, ring->channel (1, b), n);
            ring->read.publish (b + 1);
        }
        if (kickOut != nullptr)
        {
            kickOut->waitForBlock (b);
            for (int k = 0; k < listedKicks; ++k)
            {
                juce::FloatVectorOperations::add (left, kickOut->channel (0, b), n);
                juce::FloatVectorOperations::add (right, kickOut->channel (1, b), n);
            }
            kickOut->read.publish (b + 1);
        }

        (master ? summed : mixed).publish (b + 1);
    };
    stages.push_back (mixBlock);

    if (master)
    {
        stages.push_back ([&] (int b) {
            summed.waitFor (b + 1, b + readBatch);
            const int start = b * renderBlock;
            eq->process (mixLeft + start, mixRight + start, juce::jmin (renderBlock, total - start), eqSettings, true);
            equalised.publish (b + 1);
        });
        stages.push_back ([&] (int b) {
            equalised.waitFor (b + 1, b + readBatch);
            const int start = b * renderBlock;
            compressor->process (mixLeft + start, mixRight + start, juce::jmin (renderBlock, total - start), compAmount);
            mixed.publish (b + 1);
        });
    }

    // The kept repetition runs to the end of the render; each block's share of it is copied
    // out as soon as the block is finished, while the other stages go on.
    result.setSize (2, plan.loopLength);
    auto keepBlock = [&] (int start, int n)
    {
        const int from = juce::jmax (start, (int) plan.keptStart);
        if (from < start + n)
            for (int ch = 0; ch < 2; ++ch)
                result.copyFrom (ch, from - (int) plan.keptStart, mix, ch, from, start + n - from);
    };

    auto finishBlock = [&] (int b)
    {
        mixed.waitFor (b + 1, b + readBatch);
        const int start = b * renderBlock;
        const int n = juce::jmin (renderBlock, total - start);
        if (! master)
        {
            keepBlock (start, n);
            return;
        }
        float* left = mixLeft + start;
        float* right = mixRight + start;

        const int step = (int) std::floor ((double) (start % plan.loopLength) / plan.stepSamples) % ZembritProcessor::numSteps;
        const float lock = p.feedbackStepLocks[step];
        const float feedback = std::isnan (lock) ? feedbackValue : lock;
        for (int c = 0; c < n; c += MasterFeedbackStage::maxChunk)
        {
            const int m = juce::jmin (MasterFeedbackStage::maxChunk, n - c);
            feedbackStage->process (left + c, right + c, m, drive, feedback, bufferAmount);
        }
        juce::FloatVectorOperations::multiply (left, gain, n);
        juce::FloatVectorOperations::multiply (right, gain, n);
        keepBlock (start, n);
    };

    if (! runStages (stages, blocks, finishBlock, cancel))
    {
        result.setSize (2, 0);
        return false;
    }
    return true;
}
