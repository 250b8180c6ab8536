#include "engine/LoopRender.h"
#include "engine/CacheSettings.h"

#include <cmath>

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
        tail = juce::jmax (tail, 0.1 * std::pow (70.0, juce::jlimit (0.0, 1.0, (double) reverb.size.load()))
                                     + reverb.preDelayMs.load() / 1000.0);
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
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
constexpr int renderBlock = 512;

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
    juce::AudioBuffer<float> track { 2, renderBlock }, delaySend { 2, renderBlock },
        reverbSend { 2, renderBlock }, scratch { 2, renderBlock };
};

float rawOf (const ZembritProcessor& p, int slot, ZembritProcessor::RawSlotParam id)
{
    return p.rawSlotParameter (slot, id);
}

} // namespace

bool renderLoopBlocks (const ZembritProcessor& p, int slot, const LoopRenderPlan& plan, double sampleRate,
                       float* mixLeft, float* mixRight, LoopKickFeed* kick)
{
    using P = ZembritProcessor;
    if (! juce::isPositiveAndBelow (slot, P::numSlots))
        return false;

    const int length = juce::jlimit (1, P::numSteps, (int) p.patternLengths[slot].load());
    const double stepSamples = plan.stepSamples;
    const juce::int64 R = juce::jmax ((juce::int64) 1, (juce::int64) (length * stepSamples));
    const juce::int64 preRoll = (plan.keptStart + R - 1) / R;
    const juce::int64 cycles = (plan.totalLength - plan.keptStart + R - 1) / R;

    const auto buffer = currentSlotBuffer (p, slot);
    const juce::uint32 active = p.activeSteps[(size_t) slot].load();
    if (buffer == nullptr || buffer->numSamples <= 0 || active == 0)
        return false;

    const bool sliced = ! buffer->realtimeFm && rawOf (p, slot, P::rawSliceMode) > 0.5f;
    const bool loopMode = rawOf (p, slot, P::rawLoopOn) > 0.5f && ! sliced;
    const bool mono = rawOf (p, slot, P::rawMono) > 0.5f;
    const float lpCutoff = rawOf (p, slot, P::rawLpCutoff);
    const float hpCutoff = rawOf (p, slot, P::rawHpCutoff);
    const float panValue = rawOf (p, slot, P::rawTrkPan);
    const float levelDb = rawOf (p, slot, P::rawLevel);
    const auto* shuffleParam = p.parameters.getRawParameterValue ("shuffle");
    const double shuffle = shuffleParam != nullptr ? shuffleParam->load() : 0.0;

    // The lists: every hit and every step boundary of every pass, absolute in the render.
    std::vector<LoopTrigger> triggers;
    std::vector<LoopStepEvent> events;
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

    auto context = std::make_unique<LoopSlotContext>();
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
    int startOrder = 0;

    size_t nextTrigger = 0, nextEvent = 0;
    StepEvent blockEvents[ZembritProcessor::maxStepEventsPerSlot];
    for (juce::int64 blockStart = 0; blockStart < plan.totalLength; blockStart += renderBlock)
    {
        const int n = (int) juce::jmin ((juce::int64) renderBlock, plan.totalLength - blockStart);
        const juce::int64 blockEnd = blockStart + n;

        for (; nextTrigger < triggers.size() && triggers[nextTrigger].offset < blockEnd; ++nextTrigger)
        {
            const auto& h = triggers[nextTrigger];
            const int offset = (int) (h.offset - blockStart);
            if (mono)
                releaseSlotVoices (c.voices, offset);
            else if (loopMode)
                releaseSlotVoices (c.voices, offset, true);

            SlotVoice* chosen = nullptr;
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
            startVoice (p, *chosen, slot, h.step, buffer.get(), sampleRate, v * v, info, offset, startOrder++);
        }

        int eventCount = 0;
        for (; nextEvent < events.size() && events[nextEvent].offset < blockEnd; ++nextEvent)
            if (eventCount < ZembritProcessor::maxStepEventsPerSlot)
            {
                auto e = events[nextEvent].event;
                e.sampleOffset = (int) (events[nextEvent].offset - blockStart);
                blockEvents[eventCount++] = e;
            }

        for (auto* b : { &c.track, &c.delaySend, &c.reverbSend, &c.scratch })
            b->setSize (2, n, false, false, true);
        float* left = c.track.getWritePointer (0);
        float* right = c.track.getWritePointer (1);
        c.track.clear();
        renderVoiceBank (c.voices, ZembritProcessor::voicesPerSlot, buffer.get(), left, right, n);

        TrackFilterLockEvents filterLocks;
        EqLockEvents eqLocks;
        collectStageLocks (p, slot, blockEvents, eventCount, filterLocks, eqLocks);
        applyTrackFilter (c.filter, left, right, n, filterLocks, lpCutoff, hpCutoff);

        TrackEqDriveSettings eqDrive;
        eqDrive.slot = slot;
        eqDrive.eq = rawOf (p, slot, P::rawEq);
        eqDrive.drive = rawOf (p, slot, P::rawDrive);
        eqDrive.driveTone = p.driveBlocks[(size_t) slot].driveTone;
        applyTrackEqAndDrive (eqDrive, eqSettingsOf (p.eqBlocks[(size_t) slot]), c.track, c.eq, c.tone, c.drive,
                              c.scratch, eqLocks, nullptr);

        float* dl = c.delaySend.getWritePointer (0);
        float* dr = c.delaySend.getWritePointer (1);
        float* rl = c.reverbSend.getWritePointer (0);
        float* rr = c.reverbSend.getWritePointer (1);
        applyTrackSends (p, c.sends, left, right, dl, dr, rl, rr, n, blockEvents, eventCount, slot);
        applyTrackPan (c.pan, left, right, n, panValue, sampleRate);

        const auto delaySettings = delaySettingsOf (p.delayBlocks[(size_t) slot]);
        c.delay.process (c.delaySend, 1.0f, plan.tempo, delaySettings);
        juce::FloatVectorOperations::add (left, dl, n);
        juce::FloatVectorOperations::add (right, dr, n);

        const auto reverbSettings = reverbSettingsOf (p.reverbBlocks[(size_t) slot]);
        c.reverb.process (rl, rr, n, reverbSettings);
        juce::FloatVectorOperations::add (left, rl, n);
        juce::FloatVectorOperations::add (right, rr, n);

        applyTrackLevel (p, c.level, left, right, n, blockEvents, eventCount, slot, levelDb, sampleRate);
        applyStereoWidth (left, right, n, p.driveBlocks[(size_t) slot].trackWidth);

        const float amount = p.driveBlocks[(size_t) slot].sidechain;
        if (slot != 0 && kick != nullptr && amount > 0.001f)
        {
            // The kick renders beside this pass; its envelope is far ahead nearly always.
            while (kick->readyUpTo.load (std::memory_order_acquire) < blockEnd)
                std::this_thread::yield();
            if (! kick->failed.load (std::memory_order_relaxed))
                zembrit::duckUnderKick (left, right, kick->envelopeDb.data() + blockStart, n, -3.0f - 37.0f * amount);
        }

        juce::FloatVectorOperations::add (mixLeft + blockStart, left, n);
        juce::FloatVectorOperations::add (mixRight + blockStart, right, n);

        if (slot == 0 && kick != nullptr)
        {
            // The envelope follower of the side chain over the kick alone.
            double env = kick->follower;
            for (juce::int64 i = blockStart; i < blockEnd; ++i)
            {
                const double x = juce::jmax (std::abs (mixLeft[i]), std::abs (mixRight[i]));
                env += (x - env) * (1.0 - (env < x ? kick->attack : kick->release));
                kick->envelopeDb[(size_t) i] = (float) (20.0 * std::log10 (env + 1.0e-9));
            }
            kick->follower = env;
            kick->readyUpTo.store (blockEnd, std::memory_order_release);
        }
    }
    return true;
}

namespace
{
/** The most extra memory the parallel passes may take for their own mix buffers. */
constexpr juce::int64 parallelBufferBytes = (juce::int64) 256 << 20;

/** Renders the slots' passes into the mix, several slots at once: worker w takes every W-th
    slot into a mix of its own, in list order, and the workers' mixes are added in worker order
    when all have finished, so the sum is the same whichever thread finishes first and two
    renders stay identical to the bit. Worker 0 adds straight into the mix. With one worker (one
    slot, one core, or a render too long for the memory the extra mixes take) it is the plain
    loop over the slots. */
bool renderSlotsInParallel (const ZembritProcessor& p, const std::vector<int>& jobs, const LoopRenderPlan& plan,
                            double sampleRate, juce::AudioBuffer<float>& mix, LoopKickFeed* kick)
{
    const int total = mix.getNumSamples();
    const auto bytesPerMix = (juce::int64) total * 2 * (juce::int64) sizeof (float);
    const int cores = (int) juce::jmax (1u, std::thread::hardware_concurrency());
    const int workers = (int) juce::jmin ((juce::int64) jobs.size(), (juce::int64) cores, (juce::int64) 8,
                                          1 + parallelBufferBytes / juce::jmax ((juce::int64) 1, bytesPerMix));

    auto runWorker = [&] (int w, float* left, float* right)
    {
        bool rendered = false;
        for (size_t k = (size_t) w; k < jobs.size(); k += (size_t) workers)
            rendered |= renderLoopBlocks (p, jobs[k], plan, sampleRate, left, right, kick);
        return rendered;
    };

    if (workers <= 1)
        return runWorker (0, mix.getWritePointer (0), mix.getWritePointer (1));

    std::vector<juce::AudioBuffer<float>> own ((size_t) workers - 1);
    std::vector<char> rendered ((size_t) workers, 0);
    std::vector<std::thread> threads;
    std::vector<int> inline_;
    for (int w = 1; w < workers; ++w)
    {
        auto& b = own[(size_t) w - 1];
        b.setSize (2, total);
        b.clear();
        try
        {
            threads.emplace_back ([&, w] { rendered[(size_t) w] = runWorker (w, b.getWritePointer (0), b.getWritePointer (1)) ? 1 : 0; });
        }
        catch (const std::system_error&)
        {
            inline_.push_back (w); // no thread to be had: this share runs here afterwards
        }
    }

    rendered[0] = runWorker (0, mix.getWritePointer (0), mix.getWritePointer (1)) ? 1 : 0;
    for (const int w : inline_)
    {
        auto& b = own[(size_t) w - 1];
        rendered[(size_t) w] = runWorker (w, b.getWritePointer (0), b.getWritePointer (1)) ? 1 : 0;
    }
    for (auto& t : threads)
        t.join();

    bool any = false;
    for (int w = 0; w < workers; ++w)
    {
        any = any || rendered[(size_t) w] != 0;
        if (w > 0)
            for (int ch = 0; ch < 2; ++ch)
                mix.addFrom (ch, 0, own[(size_t) w - 1], ch, 0, total);
    }
    return any;
}
} // namespace

bool renderLoop (const ZembritProcessor& p, const int* slots, int count, bool includeMaster, double tempo,
                 double sampleRate, juce::AudioBuffer<float>& result)
{
    LoopRenderPlan plan;
    if (! planLoopRender (p, slots, count, includeMaster, tempo, sampleRate, plan))
    {
        result.setSize (2, 0);
        return false;
    }

    const int total = (int) plan.totalLength;
    juce::AudioBuffer<float> mix (2, total);
    mix.clear();

    // The kick is rendered on its own for the side chain, listed or not, on a thread of its
    // own while the other slots render and wait for its envelope block by block.
    bool needsKick = false;
    for (int k = 0; k < count; ++k)
        if (slots[k] != 0 && juce::isPositiveAndBelow (slots[k], ZembritProcessor::numSlots)
            && p.driveBlocks[(size_t) slots[k]].sidechain.load() > 0.001f)
            needsKick = true;

    // A listed kick takes its pre-render as it is: its own pass never ducks.
    std::vector<int> jobs;
    int listedKicks = 0;
    for (int k = 0; k < count; ++k)
    {
        if (needsKick && slots[k] == 0)
            ++listedKicks;
        else
            jobs.push_back (slots[k]);
    }

    juce::AudioBuffer<float> kick;
    LoopKickFeed feed;
    bool kickRendered = false;
    std::thread kickThread;
    if (needsKick)
    {
        kick.setSize (2, total);
        kick.clear();
        feed.envelopeDb.assign ((size_t) total, 0.0f);
        feed.attack = std::exp (-1.0 / (0.0005 * sampleRate));
        feed.release = std::exp (-1.0 / (0.05 * sampleRate));
        auto renderKick = [&]
        {
            kickRendered = renderLoopBlocks (p, 0, plan, sampleRate, kick.getWritePointer (0), kick.getWritePointer (1), &feed);
            if (! kickRendered)
                feed.failed.store (true, std::memory_order_relaxed);
            feed.readyUpTo.store (plan.totalLength, std::memory_order_release);
        };
        try
        {
            kickThread = std::thread (renderKick);
        }
        catch (const std::system_error&)
        {
            renderKick(); // no thread to be had: the kick goes first
        }
    }

    bool anyRendered = renderSlotsInParallel (p, jobs, plan, sampleRate, mix, needsKick ? &feed : nullptr);
    if (kickThread.joinable())
        kickThread.join();

    if (kickRendered)
        for (int k = 0; k < listedKicks; ++k)
        {
            mix.addFrom (0, 0, kick, 0, 0, total);
            mix.addFrom (1, 0, kick, 1, 0, total);
            anyRendered = true;
        }
    kick.setSize (0, 0);

    if (includeMaster && anyRendered)
    {
        auto raw = [&p] (const char* id) {
            const auto* v = p.parameters.getRawParameterValue (id);
            return v != nullptr ? v->load() : 0.0f;
        };
        auto eq = std::make_unique<EqUnit>();
        auto compressor = std::make_unique<Compressor>();
        auto feedbackStage = std::make_unique<MasterFeedbackStage>();
        eq->prepare (sampleRate);
        compressor->prepare (sampleRate);
        feedbackStage->prepare (sampleRate, raw ("masterDrive"));
        const float compAmount = raw ("compOn") > 0.5f ? raw ("comp") : 0.0f;
        const float gain = zembrit::decibelsToGainOrZero (raw ("masterVolume"));
        const float drive = raw ("masterDrive");
        const float bufferAmount = raw ("masterBfr");
        const float feedbackValue = raw ("masterFdbk");
        const auto eqSettings = eqSettingsOf (p.eqBlocks[(size_t) ZembritProcessor::masterEqBlock]);

        for (int start = 0; start < total; start += renderBlock)
        {
            const int n = juce::jmin (renderBlock, total - start);
            float* left = mix.getWritePointer (0, start);
            float* right = mix.getWritePointer (1, start);
            eq->process (left, right, n, eqSettings, true);
            compressor->process (left, right, n, compAmount);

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
        }
    }

    result.setSize (2, plan.loopLength);
    for (int ch = 0; ch < 2; ++ch)
        result.copyFrom (ch, 0, mix, ch, (int) plan.keptStart, plan.loopLength);
    return true;
}
