// The audio callback: the road of one block from the host's empty buffer to the stereo
// output, and the wait for the background threads when the host renders offline.
#include "engine/AnalyserRing.h"
#include "engine/CacheSettings.h"
#include "engine/EngineMath.h"
#include "engine/TrackStages.h"
#include "engine/VoicePlayback.h"

#include <cmath>
#include <xmmintrin.h>

namespace
{
using zembrit::loudestVoiceSum;

/** NaN, infinite and runaway samples become silence before they reach any unit's state. */
void silenceBrokenSamples (float* x, int count) noexcept
{
    // Four at a time: a sample that is not below the limit (a NaN is not) is masked to zero.
    const auto limit = _mm_set1_ps (loudestVoiceSum), signBit = _mm_set1_ps (-0.0f);
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        // Clearing the sign bit gives the magnitude, so one compare covers both signs. The mask is
        // all ones where a sample stays and all zeros where it goes.
        const auto v = _mm_loadu_ps (x + i);
        _mm_storeu_ps (x + i, _mm_and_ps (_mm_cmplt_ps (_mm_andnot_ps (signBit, v), limit), v));
    }

    // The last one to three samples. The test is negated on purpose: a NaN fails every comparison,
    // so asking for "at or above the limit" would let it through.
    for (; i < count; ++i)
        if (! (std::abs (x[i]) < loudestVoiceSum))
            x[i] = 0.0f;
}

/** Gives a work buffer the block's length; only a block longer than any before allocates. */
void sizeForBlock (juce::AudioBuffer<float>& buffer, int numSamples, int channels = 2) noexcept
{
    // Old contents are neither kept nor cleared, so whoever uses the buffer must fill or clear it
    // before reading.
    buffer.setSize (channels, numSamples, false, false, true);
}

// The value of analyserRing.source that picks the master bus; values from 0 up to numSlots - 1
// pick a slot.
constexpr int masterAnalyserSource = 8;

/** Sorted by offset; events at one offset keep the clock's order. */
void sortByOffset (StepEvent* events, int count) noexcept
{
    // Insertion sort, in place and without allocating. The strict comparison is what keeps equal
    // offsets in order: with offsets 0, 64, 32 the last event passes 64 and stops behind 0, and a
    // second 64 would stop behind the first.
    for (int i = 1; i < count; ++i)
    {
        const auto e = events[i];
        int j = i;
        for (; j > 0 && events[j - 1].sampleOffset > e.sampleOffset; --j)
            events[j] = events[j - 1];
        events[j] = e;
    }
}
} // namespace

//==============================================================================
void ZembritProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // Cleared before any return, so a block that ends early is silence, and because the slots are
    // added to the output rather than written over it.
    buffer.clear();

    waitForBackgroundThreadsOffline();

    const int numSamples = buffer.getNumSamples();
    // Nothing has been picked up yet, so leaving here owes no endBlockBuffers.
    if (numSamples <= 0 || buffer.getNumChannels() <= 0)
        return;

    const int selected = audioSelectedSlot();
    servePreviewRequests (pickUpBlockBuffers());
    serveAuditionRequest();

    // Drops the last block's step events. These counts bound the lists that sorting, locks, sends
    // and level read later, so they must be zero before the clock runs.
    stepEventCounts.fill (0);
    runTransportAndClock (numSamples);
    serveRequestsAfterSequencer (midi, numSamples, selected);

    runMixingRoad (buffer, numSamples);

    // Moved on only after the mix, so that during the whole block it still names the block's first
    // sample.
    blockStartSample += numSamples;
    endBlockBuffers();
}

void ZembritProcessor::waitForBackgroundThreadsOffline()
{
    if (! isNonRealtime())
    {
        // A realtime block arms the wait again, so the next change to offline rendering waits once
        // more.
        offlineWaitDone = false;
        return;
    }
    if (offlineWaitDone)
        return;

    // An offline render must hear every sound that was requested: the loader finishes its
    // queue, then the renderer makes two more passes over the slots.
    loaderIdleEvent.wait (offlineWaitLimits.loaderMs);

    waitForRenderer (offlineWaitLimits.rendererMs, offlineWaitLimits.pollMs);

    // Set whether or not a wait ran into its limit: the render then goes on with what is there
    // instead of stalling at every block.
    offlineWaitDone = true;
}

//==============================================================================
void ZembritProcessor::runMixingRoad (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    // Written out one by one: each is only a size check in nearly every block, and lists of
    // the buffers would cost more to build than the checks themselves.
    sizeForBlock (slotSum, numSamples);
    sizeForBlock (eqScratch, numSamples);
    sizeForBlock (sidechainSource, numSamples);
    for (auto& road : slotRoads)
    {
        sizeForBlock (road.track, numSamples);
        sizeForBlock (road.delaySend, numSamples);
        sizeForBlock (road.reverbSend, numSamples);
        sizeForBlock (road.postEq, numSamples);
    }
    sizeForBlock (kickEnvelopeDb, numSamples, 1);
    sizeForBlock (duckGains, numSamples, 1);
    // The stored gains belong to the last block's kick and must not be applied to this one.
    duckGainsValid = false;
    // Slot 0 fills this only when it sounds. Left uncleared, a silent kick would have the follower
    // track stale samples instead of releasing.
    sidechainSource.clear();

    syncEnvelopeCopies();
    // Lowered before any stage can write to the ring, so that the check after the slots can tell
    // whether silence is still owed.
    analyserRing.writtenThisBlock = false;

    for (int s = 0; s < numSlots; ++s)
        askForVoiceReads (slotVoices[s], slotVoiceMasks[s], blockBuffers[(size_t) s], numSamples);

    // From here the slots advance together, one stage at a time, rather than each slot running to
    // its end. That is what lets the filters, equalisers, drives and returns take several slots in
    // one call.
    for (int s = 0; s < numSlots; ++s)
        slotRoads[(size_t) s].sounding = startSlotChain (s, numSamples);

    runTrackFilters (numSamples);

    for (int s = 0; s < numSlots; ++s)
    {
        auto& road = slotRoads[(size_t) s];
        // A slot that is already silent skips its looper, and one whose filter blew up leaves the
        // road here: the later stages look only at sounding.
        road.sounding = road.sounding && runSlotLooper (s, numSamples);
    }

    runSlotEqualisers (numSamples);
    runSlotDrives();

    // The front of every sounding slot comes before any return, since it fills the sends that the
    // delays and reverbs then process in place.
    for (int s = 0; s < numSlots; ++s)
        if (slotRoads[(size_t) s].sounding)
            runSlotFront (s, numSamples);

    runSlotReturns (numSamples);

    for (int s = 0; s < numSlots; ++s)
    {
        // The kick is slot 0, so its track has been copied by now, and no other slot has been
        // ducked yet. This stands before the check for a silent slot because the follower must
        // advance once per block even when slot 1 does not play.
        if (s == 1)
            followKick (numSamples);

        auto& road = slotRoads[(size_t) s];
        if (! road.sounding)
            continue;

        runSlotBack (s, numSamples);

        // The kick is taken before its mute ramp, so a muted kick still ducks the others.
        if (s == 0)
        {
            // Taken after level and width, so both of them shape how hard the kick ducks the other
            // slots.
            sidechainSource.copyFrom (0, 0, road.track, 0, 0, numSamples);
            sidechainSource.copyFrom (1, 0, road.track, 1, 0, numSamples);
        }
        else
        {
            applySidechainDucking (s, road.track.getWritePointer (0), road.track.getWritePointer (1), numSamples);
        }
        mixSlotIntoOutput (s, road.track, output, numSamples);
    }

    publishPlayhead (numSamples);

    // A watched slot that played nothing still moves the analyser on, with silence.
    if (juce::isPositiveAndBelow (analyserRing.source.load(), numSlots) && ! analyserRing.writtenThisBlock.load())
        pushAnalyserSilence (analyserRing, numSamples);

    // The order matters: the master bus writes the gain ramp that the previews are multiplied by,
    // and the peak is measured last so that it includes them.
    processMasterBus (output, numSamples);
    addPreviewVoices (output, numSamples);
    updateOutputPeak (output, numSamples);
}

void ZembritProcessor::computeKickEnvelope (int numSamples) noexcept
{
    // Kept so that writeKickEnvelope can go back to the start of this block.
    kickFollowerAtBlockStart = kickFollower.state;
    writeKickEnvelope (numSamples);
}

void ZembritProcessor::followKick (int numSamples) noexcept
{
    // Where idle units are not skipped this starts out true, and the full pass runs whatever the
    // slots ask for.
    bool anyDucks = ! zembrit::skipsIdleUnits();
    for (int s = 1; s < numSlots; ++s)
        anyDucks = anyDucks || driveBlocks[(size_t) s].sidechain > 0.001f;

    if (anyDucks)
    {
        computeKickEnvelope (numSamples);
        return;
    }

    // The same starting point is saved here, in case a slot asks for the decibels later in this
    // block.
    kickFollowerAtBlockStart = kickFollower.state;
    duckGainsValid = false;

    // No slot ducks: the follower alone, with the very operations of the full pass, so that a
    // slot that starts to duck finds it where it would have been.
    const float* left = sidechainSource.getReadPointer (0);
    const float* right = sidechainSource.getReadPointer (1);
    auto state = kickFollower.state;
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = juce::jmax (std::abs (left[i]), std::abs (right[i]));
        // A one-pole follower: the state covers a fixed share of the distance at each sample, one
        // share for rising and another for falling. From 0.5 towards 1.0 with a share of 0.1 it
        // moves to 0.55.
        state += (x - state) * (x > state ? kickFollower.attack : kickFollower.release);
    }
    kickFollower.state = state;
    // The decibels still describe an earlier block; applySidechainDucking sees this flag and has
    // them written on demand.
    kickEnvelopeDbValid = false;
}

void ZembritProcessor::writeKickEnvelope (int numSamples) noexcept
{
    // Rewinding makes this pass repeatable. After the light pass in followKick the state already
    // stands at the block's end, and going on from there would follow the same kick twice.
    kickFollower.state = kickFollowerAtBlockStart;
    const float* left = sidechainSource.getReadPointer (0);
    const float* right = sidechainSource.getReadPointer (1);
    float* db = kickEnvelopeDb.getWritePointer (0);
    auto state = kickFollower.state;

    // The follower is serial; its levels go to decibels a run at a time, where they vectorise.
    constexpr int run = 256;
    // A fixed array on the stack, so nothing is allocated. A block of 600 samples goes through as
    // 256, 256 and 88.
    double levels[run];

    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            const double x = juce::jmax (std::abs (left[start + i]), std::abs (right[start + i]));
            state += (x - state) * (x > state ? kickFollower.attack : kickFollower.release);
            // The small offset keeps the logarithm away from zero: a silent kick reads as about
            // -180 dB instead of minus infinity.
            levels[i] = state + 1.0e-9;
        }

        zembrit::decibelsOfLevels (levels, db + start, n);
    }
    kickFollower.state = state;
    // Gains worked out from the previous decibels no longer match.
    duckGainsValid = false;
    kickEnvelopeDbValid = true;
}

void ZembritProcessor::applySidechainDucking (int slot, int numSamples) noexcept
{
    applySidechainDucking (slot, slotSum.getWritePointer (0), slotSum.getWritePointer (1), numSamples);
}

void ZembritProcessor::applySidechainDucking (int slot, float* left, float* right, int numSamples) noexcept
{
    const float amount = driveBlocks[(size_t) slot].sidechain;
    // Negated so that a NaN amount also leaves the slot untouched.
    if (! (amount > 0.001f))
        return;

    // A slot that began to duck after the kick's block was followed: the decibels now.
    if (! kickEnvelopeDbValid)
        writeKickEnvelope (numSamples);

    // A larger amount lowers the threshold: just above 0 it is close to -3 dB, 0.5 gives -21.5 dB
    // and 1 gives -40 dB.
    const float threshold = -3.0f - 37.0f * amount;
    const float* db = kickEnvelopeDb.getReadPointer (0);

    // The shared gains have no room for this block, so the slot is ducked directly and nothing is
    // stored for the next one.
    if (duckGains.getNumSamples() < numSamples)
    {
        zembrit::duckUnderKick (left, right, db, numSamples, threshold);
        return;
    }

    float* gains = duckGains.getWritePointer (0);
    // Slots with the same amount share one set of gains, and equal amounts give exactly equal
    // thresholds. Only the last set is kept: amounts of 0.5, 0.5, 0.8 compute it twice, but 0.5,
    // 0.8, 0.5 three times.
    if (! (duckGainsValid && threshold == duckGainsThreshold))
    {
        zembrit::kickDuckGains (gains, db, numSamples, threshold);
        duckGainsThreshold = threshold;
        duckGainsValid = true;
    }

    // Both channels take the same gain, so ducking does not shift the stereo image.
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] *= gains[i];
        right[i] *= gains[i];
    }
}

void ZembritProcessor::publishPlayhead (int numSamples) noexcept
{
    const int selected = audioSelectedSlot();
    const SlotVoice* newest = nullptr;
    // Several voices can sound at once; the one with the highest startOrder is shown. If none is
    // active, or the selected slot is out of range, newest stays null.
    if (juce::isPositiveAndBelow (selected, numSlots))
        for (const auto& v : slotVoices[selected])
            if (v.active && (newest == nullptr || v.startOrder > newest->startOrder))
                newest = &v;

    const SampleBuffer* buffer = nullptr;
    // A voice may carry its own buffer, and its position then counts within that one; otherwise it
    // plays the slot's buffer for this block.
    if (newest != nullptr)
        buffer = newest->buffer != nullptr ? newest->buffer : blockBuffers[(size_t) selected];

    if (buffer != nullptr && buffer->numSamples > 0)
    {
        const double length = (double) buffer->numSamples;
        // Both values are fractions of the buffer, the speed per second: an increment of 1 at
        // 44100 Hz through 88200 samples gives 0.5.
        playheadSpeed = (float) (newest->increment * sampleRate / length);
        playheadPosition = (float) (newest->position / length);
    }
    else
    {
        playheadSpeed = 0.0f;
        // A negative position lies outside the buffer and so marks that nothing is playing.
        playheadPosition = -1.0f;
    }
    playheadBlockSeconds = (float) (numSamples / juce::jmax (sampleRate, 1.0));
    // With the time of this block, a reader can work out the playhead between blocks from position
    // and speed.
    playheadTimeMs = juce::Time::getMillisecondCounterHiRes();
}

void ZembritProcessor::updateOutputPeak (const juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    float blockPeak = 0.0f;
    for (int c = 0; c < output.getNumChannels(); ++c)
        blockPeak = juce::jmax (blockPeak, output.getMagnitude (c, 0, numSamples));

    // The exponential is worked out again only when the block length or the sample rate changes.
    if (numSamples != peakDecayForLength || sampleRate != peakDecayForRate)
    {
        // A fall with a time constant of 0.3 seconds, whatever the block length: 480 samples at
        // 48000 Hz are 10 ms and keep about 0.967 of the peak.
        peakDecayOfBlock = std::exp (-(double) numSamples / (0.3 * juce::jmax (sampleRate, 1.0)));
        peakDecayForLength = numSamples;
        peakDecayForRate = sampleRate;
    }
    // A louder block raises the peak at once; otherwise the held value fades by this block's
    // factor.
    outputPeak = juce::jmax (blockPeak, (float) (outputPeak.load() * peakDecayOfBlock));
}

bool ZembritProcessor::startSlotChain (int slot, int numSamples) noexcept
{
    const auto i = (size_t) slot;
    const auto* buffer = blockBuffers[i];
    // Returns before the track is cleared, so road.track still holds old samples. Later stages
    // must check sounding before they read it.
    if (buffer == nullptr || buffer->numSamples <= 0)
    {
        stopSlotVoices (slot);
        return false;
    }

    auto& road = slotRoads[i];
    float* left = road.track.getWritePointer (0);
    float* right = road.track.getWritePointer (1);
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);

    renderSlotVoices (slot, left, right, numSamples);
    silenceBrokenSamples (left, numSamples);
    silenceBrokenSamples (right, numSamples);

    auto* events = stepEvents[slot];
    // Sorted once here; the locks, the sends and the level all read this same list afterwards.
    sortByOffset (events, stepEventCounts[i]);

    // Each stage takes the locks it holds from the step events: the filter and the equaliser
    // from every event (a plain pass releases them), the sends only from steps that play.
    road.filterLocks.clear();
    road.eqLocks.clear();
    collectStageLocks (*this, slot, events, stepEventCounts[i], road.filterLocks, road.eqLocks);
    return true;
}

void ZembritProcessor::runTrackFilters (int numSamples) noexcept
{
    const auto blockOf = [this] (int slot)
    {
        auto& road = slotRoads[(size_t) slot];
        return TrackFilterBlock { &trackFilters[(size_t) slot], road.track.getWritePointer (0),
                                  road.track.getWritePointer (1), &road.filterLocks,
                                  rawSlotValue (slot, rawLpCutoff), rawSlotValue (slot, rawHpCutoff) };
    };

    // Four slots at a time, then two, then one.
    int sounding[numSlots];
    int soundingCount = 0;
    // Packing the sounding slots together leaves no gaps in the groups: seven of them run as one
    // four, one pair and one single.
    for (int s = 0; s < numSlots; ++s)
        if (slotRoads[(size_t) s].sounding)
            sounding[soundingCount++] = s;

    int next = 0;
    for (; next + 4 <= soundingCount; next += 4)
    {
        const TrackFilterBlock blocks[4] { blockOf (sounding[next]), blockOf (sounding[next + 1]),
                                           blockOf (sounding[next + 2]), blockOf (sounding[next + 3]) };
        applyTrackFilterQuad (blocks, numSamples);
    }

    // Fewer than four slots are left, so this runs at most once and leaves at most one slot over.
    for (; next + 2 <= soundingCount; next += 2)
        applyTrackFilterPair (blockOf (sounding[next]), blockOf (sounding[next + 1]), numSamples);

    if (next < soundingCount)
    {
        const auto b = blockOf (sounding[next]);
        applyTrackFilter (*b.filter, b.left, b.right, numSamples, *b.events, b.lpTarget, b.hpTarget);
    }
}

bool ZembritProcessor::runSlotLooper (int slot, int numSamples) noexcept
{
    const auto i = (size_t) slot;
    auto& road = slotRoads[i];
    applySlotLooper (*this, slot, road.track.getWritePointer (0), road.track.getWritePointer (1), numSamples);

    // A filter that blew up starts again from its knobs; the slot is silent for this block.
    auto& filter = trackFilters[i];
    // Checked in every block, because a recursive filter that holds a NaN or an infinity would not
    // recover by itself.
    if (! filter.hasFiniteState())
    {
        filter.prepare (rawSlotValue (slot, rawLpCutoff), rawSlotValue (slot, rawHpCutoff), sampleRate);
        return false;
    }
    return true;
}

void ZembritProcessor::runSlotEqualisers (int numSamples) noexcept
{
    const auto blockOf = [this] (int slot, const EqSettings& settings)
    {
        auto& road = slotRoads[(size_t) slot];
        return EqLockedBlock { &slotEqUnits[(size_t) slot], road.track.getWritePointer (0), road.track.getWritePointer (1),
                               &settings, rawSlotValue (slot, rawEq) > 0.5f, &road.eqLocks };
    };

    forSoundingSlotPairs ([&] (int first, int second)
    {
        // The block keeps only a pointer to its settings, so they need a named local that outlives
        // it; a temporary would be gone before the equaliser runs.
        const auto settingsA = eqSettingsOf (eqBlocks[(size_t) first]);
        const auto a = blockOf (first, settingsA);

        // A negative second means that this slot has no partner and runs alone.
        if (second < 0)
        {
            processEqWithLocks (*a.eq, a.left, a.right, numSamples, *a.block, a.enable, *a.events);
            return;
        }

        const auto settingsB = eqSettingsOf (eqBlocks[(size_t) second]);
        processEqWithLocksPair (a, blockOf (second, settingsB), numSamples);
    });
}

void ZembritProcessor::runSlotDrives() noexcept
{
    const auto settingsOf = [this] (int slot)
    {
        TrackEqDriveSettings eqDrive;
        eqDrive.slot = slot;
        eqDrive.eq = rawSlotValue (slot, rawEq);
        eqDrive.drive = rawSlotValue (slot, rawDrive);
        eqDrive.driveTone = driveBlocks[(size_t) slot].driveTone;
        return eqDrive;
    };

    const auto blockOf = [this] (int slot, const TrackEqDriveSettings& settings)
    {
        const auto i = (size_t) slot;
        return TrackDriveBlock { &settings, &slotRoads[i].track, &driveToneUnits[i], &driveUnits[i], &slotRoads[i].postEq };
    };

    forSoundingSlotPairs ([&] (int first, int second)
    {
        const auto a = settingsOf (first);

        if (second < 0)
        {
            applyTrackDrive (a, slotRoads[(size_t) first].track, driveToneUnits[(size_t) first], driveUnits[(size_t) first],
                             slotRoads[(size_t) first].postEq, &analyserRing);
            return;
        }

        // Held in a local for the same reason as the equaliser's settings: the drive block points
        // to it.
        const auto b = settingsOf (second);
        applyTrackDrivePair (blockOf (first, a), blockOf (second, b), &analyserRing);
    });
}

void ZembritProcessor::runSlotFront (int slot, int numSamples) noexcept
{
    const auto i = (size_t) slot;
    auto& road = slotRoads[i];
    float* left = road.track.getWritePointer (0);
    float* right = road.track.getWritePointer (1);

    const auto* events = stepEvents[slot];
    // The returned flag tells runSlotReturns that this block's sends are silent, which is what
    // allows a resting unit to be left alone.
    road.sendsSilent = applyTrackSends (*this, trackSendStates[i], left, right, road.delaySend.getWritePointer (0),
                     road.delaySend.getWritePointer (1), road.reverbSend.getWritePointer (0),
                     road.reverbSend.getWritePointer (1), numSamples, events, stepEventCounts[i], slot);

    // The sends were taken before the pan, so the returns keep their own stereo image.
    applyTrackPan (trackPans[i], left, right, numSamples, rawSlotValue (slot, rawTrkPan), sampleRate);
}

void ZembritProcessor::runSlotReturns (int numSamples) noexcept
{
    // The tempo is stored in hundredths: 12050 stands for 120.5.
    const double tempo = tempoTimes100.load() / 100.0;

    // A unit that rested gave back its silent send, +0 throughout: adding it would change
    // nothing but the sign of the track's zeros, which the mix into the output drops.
    const auto addReturn = [this, numSamples] (int slot, const juce::AudioBuffer<float>& wet)
    {
        // The buffer's address tells which unit the return came from, so callers must pass the
        // slot's own delaySend or reverbSend, not a copy.
        if (zembrit::skipsIdleUnits()
            && (&wet == &slotRoads[(size_t) slot].delaySend ? delayUnits[(size_t) slot].restedThisBlock
                                                            : reverbUnits[(size_t) slot].idle))
            return;
        auto& track = slotRoads[(size_t) slot].track;
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::add (track.getWritePointer (c), wet.getReadPointer (c), numSamples);
    };

    // Each unit's return is added once its unit has run; the slots' units are independent, so
    // two slots' units can run together.
    const auto runDelays = [&] (int first, int second)
    {
        // Set before the units run, since it describes the send they are about to process.
        for (const int s : { first, second })
            if (s >= 0)
                delayUnits[(size_t) s].sendKnownSilent = slotRoads[(size_t) s].sendsSilent && zembrit::skipsIdleUnits();

        const auto delay = [this] (int slot) { return delaySettingsOf (delayBlocks[(size_t) slot]); };

        if (first < 0 || second < 0)
        {
            for (const int s : { first, second })
            {
                if (s < 0)
                    continue;

                const auto i = (size_t) s;
                // The delay works in place: the buffer goes in as the send and comes out as the
                // return added to the track.
                delayUnits[i].process (slotRoads[i].delaySend, 1.0f, tempo, delay (s));
                addReturn (s, slotRoads[i].delaySend);
            }
            return;
        }

        auto& a = slotRoads[(size_t) first];
        auto& b = slotRoads[(size_t) second];
        DelayUnit::processPair (delayUnits[(size_t) first], a.delaySend, delay (first),
                                delayUnits[(size_t) second], b.delaySend, delay (second), 1.0f, tempo);
        addReturn (first, a.delaySend);
        addReturn (second, b.delaySend);
    };

    // A reverb at rest fed a send known to be silence would only find it silent and stay at
    // rest: it is not asked. Its settings are read again the block it wakes.
    const auto reverbRests = [this] (int slot)
    {
        return slot >= 0 && slotRoads[(size_t) slot].sendsSilent && reverbUnits[(size_t) slot].idle
            && zembrit::skipsIdleUnits();
    };

    const auto runReverbs = [&] (int first, int second)
    {
        // The second slot is tested first, so the one that may move into first place is known to
        // be awake. If only the first rests, the second runs alone; if both rest, first ends up
        // negative and nothing runs.
        if (reverbRests (second))
            second = -1;
        if (reverbRests (first))
        {
            first = second;
            second = -1;
        }
        if (first < 0)
            return;

        const auto reverb = [this] (int slot) { return reverbSettingsOf (reverbBlocks[(size_t) slot]); };
        auto& a = slotRoads[(size_t) first];

        if (second < 0)
        {
            reverbUnits[(size_t) first].process (a.reverbSend.getWritePointer (0), a.reverbSend.getWritePointer (1),
                                                 numSamples, reverb (first));
            addReturn (first, a.reverbSend);
            return;
        }

        auto& b = slotRoads[(size_t) second];
        ReverbUnit::processPair (reverbUnits[(size_t) first], a.reverbSend.getWritePointer (0),
                                 a.reverbSend.getWritePointer (1), reverb (first),
                                 reverbUnits[(size_t) second], b.reverbSend.getWritePointer (0),
                                 b.reverbSend.getWritePointer (1), reverb (second), numSamples);
        addReturn (first, a.reverbSend);
        addReturn (second, b.reverbSend);
    };

    // All delays finish before the first reverb. Both returns go into the track and neither feeds
    // the other's send.
    forSoundingSlotPairs (runDelays);
    forSoundingSlotPairs (runReverbs);
}

void ZembritProcessor::runSlotBack (int slot, int numSamples) noexcept
{
    const auto i = (size_t) slot;
    auto& road = slotRoads[i];
    float* left = road.track.getWritePointer (0);
    float* right = road.track.getWritePointer (1);

    // The level comes after the returns were added, so the slot's level and its step locks also
    // scale the delay and reverb tails.
    applyTrackLevel (*this, trackLevelStates[i], left, right, numSamples, stepEvents[slot], stepEventCounts[i], slot,
                     rawSlotValue (slot, rawLevel), sampleRate);
    applyStereoWidth (left, right, numSamples, driveBlocks[i].trackWidth);
}

void ZembritProcessor::mixSlotIntoOutput (int slot, const juce::AudioBuffer<float>& track,
                                          juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    const auto i = (size_t) slot;
    // A full mute fade takes 3 ms: at 44100 Hz that is 132 samples and a step of 1/132. The lower
    // bound of 1 keeps the division valid at very low rates.
    const float step = 1.0f / (float) juce::jmax (1, (int) (0.003 * sampleRate));
    const int switchAt = muteSwitchOffsets[i];
    float g = muteGains[i];
    // Starts from the state already applied, not the one asked for, because the change only takes
    // effect at switchAt.
    float target = slotSilencedApplied[i] ? 0.0f : 1.0f;

    // Fully muted with no switch ahead: there is nothing to add and no ramp to advance.
    if (g <= 0.0f && target == 0.0f && switchAt < 0)
        return;

    const float* in[2] { track.getReadPointer (0), track.getReadPointer (1) };
    // With a mono output the right pointer is null and that channel is left out of the mix.
    float* out[2] { output.getWritePointer (0), output.getNumChannels() > 1 ? output.getWritePointer (1) : nullptr };

    // Settled and no switch in this block: the same gain at every sample.
    if (switchAt < 0 && g == target)
    {
        for (int c = 0; c < 2; ++c)
            if (auto* o = out[c])
            {
                const float* x = in[c];
                for (int n = 0; n < numSamples; ++n)
                    o[n] += g * x[n];
            }
        return;
    }

    for (int n = 0; n < numSamples; ++n)
    {
        // With a switch at 100, samples 0 to 99 keep the old target and sample 100 takes the first
        // step towards the new one.
        if (n == switchAt)
            target = slotSilenced[i] ? 0.0f : 1.0f;
        g = zembrit::stepToward (g, target, step);

        for (int c = 0; c < 2; ++c)
            if (out[c] != nullptr)
                out[c][n] += g * in[c][n];
    }

    if (switchAt >= 0)
        slotSilencedApplied[i] = slotSilenced[i];
    // Kept across blocks so that a fade can outlast one: in blocks of 64 samples, a fade of 132
    // samples ends in the third.
    muteGains[i] = g;

    // Unmuting starts from silence.
    if (slotSilencedApplied[i] && g <= 0.0f)
        stopSlotVoices (slot);
}

void ZembritProcessor::processMasterBus (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    float* left = output.getWritePointer (0);
    float* right = output.getNumChannels() > 1 ? output.getWritePointer (1) : nullptr;
    // The units work in stereo; a mono host buffer (never accepted as a layout) is run through
    // the spare work buffer's right channel.
    if (right == nullptr)
    {
        // Relies on runMixingRoad having sized eqScratch for this block. Only the left channel
        // reaches the host.
        right = eqScratch.getWritePointer (1);
        juce::FloatVectorOperations::copy (right, left, numSamples);
    }

    masterEqUnit.process (left, right, numSamples, eqSettingsOf (eqBlocks[(size_t) masterEqBlock]), true);
    // The master is tapped after its equaliser but before compression, feedback and volume, so
    // those do not show in the analyser.
    if (analyserRing.source.load() == masterAnalyserSource)
        pushAnalyserSamples (analyserRing, left, right, numSamples);

    const float compOn = rawGlobalValue (rawCompOn);
    // Switched off, the compressor is still called, with an amount of 0, so it goes on receiving
    // the signal.
    masterCompressor.process (left, right, numSamples, compOn > 0.5f ? rawGlobalValue (rawComp) : 0.0f);

    float feedback = rawGlobalValue (rawMasterFdbk);
    // A step's lock replaces the knob only while the transport plays and the current step lies
    // inside the pattern.
    if (transportPlaying.load() && juce::isPositiveAndBelow (currentSixteenth, numSteps))
    {
        const float locked = feedbackStepLocks[currentSixteenth];
        // NaN marks a step without a lock, so a lock of 0 still counts as one.
        if (! std::isnan (locked))
            feedback = locked;
    }
    const float bufferAmount = rawGlobalValue (rawMasterBfr);
    const float drive = rawGlobalValue (rawMasterDrive);
    // The stage takes at most maxChunk samples per call, so longer blocks are cut up; the settings
    // stay the same for all the pieces.
    for (int start = 0; start < numSamples; start += MasterFeedbackStage::maxChunk)
    {
        const int length = juce::jmin (MasterFeedbackStage::maxChunk, numSamples - start);
        masterFeedbackStage.process (left + start, right + start, length, drive, feedback, bufferAmount);
    }

    // Master volume, kept per sample so that the previews follow the same ramp.
    if (numSamples > masterGainRampCapacity)
    {
        masterGainRamp.free();
        masterGainRamp.calloc ((size_t) numSamples);
        masterGainRampCapacity = numSamples;
    }
    const float volume = rawMasterVolume != nullptr ? rawMasterVolume->load (std::memory_order_relaxed) : 0.0f;
    // The conversion from decibels is repeated only when the volume has changed.
    if (! (volume == masterGainForVolume))
    {
        masterGainOfVolume = zembrit::decibelsToGainOrZero (volume);
        masterGainForVolume = volume;
    }
    masterGainSmoother.setTargetValue (masterGainOfVolume);
    // The smoother advances here and must do so just once per sample; the previews reuse the
    // stored ramp instead of asking it again, which would move it twice as fast.
    for (int i = 0; i < numSamples; ++i)
        masterGainRamp[i] = masterGainSmoother.getNextValue();

    for (int c = 0; c < output.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply (output.getWritePointer (c), masterGainRamp.get(), numSamples);
}

void ZembritProcessor::addPreviewVoices (juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    sizeForBlock (previewMix, numSamples);
    float* left = previewMix.getWritePointer (0);
    float* right = previewMix.getWritePointer (1);
    juce::FloatVectorOperations::clear (left, numSamples);
    juce::FloatVectorOperations::clear (right, numSamples);

    // Previews bypass the master equaliser, compressor and feedback stage, but follow the
    // master volume.
    if (! renderPreviewVoices (left, right, numSamples))
        return;

    // This is the ramp processMasterBus wrote for the same block, so that call must come first.
    const float* ramp = masterGainRamp.get();
    juce::FloatVectorOperations::multiply (left, ramp, numSamples);
    juce::FloatVectorOperations::multiply (right, ramp, numSamples);
    output.addFrom (0, 0, left, numSamples);
    if (output.getNumChannels() > 1)
        output.addFrom (1, 0, right, numSamples);
}
