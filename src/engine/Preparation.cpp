// What the host calls around the audio callback: preparation for a sample rate and block
// size, and the release of the voices.
#include "engine/TrackStages.h"
#include "engine/EngineMath.h"
#include "engine/VoicePlayback.h"

#include <cmath>

void ZembritProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    const int n = juce::jmax (maximumExpectedSamplesPerBlock, 1);

    // Buffers keep their memory when they do not grow.
    for (auto* b : { &previewMix, &slotSum })
        b->setSize (2, n, false, false, true);

    // Four seconds per slot; the clock records at most half of it as one window.
    const int ringLength = juce::jmax (0, (int) (4.0 * sampleRate));
    for (auto& ring : looperRings)
    {
        ring.setSize (2, ringLength, false, false, true);
        for (int c = 0; c < ring.getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (ring.getWritePointer (c), ringLength);
    }

    blockStartSample = 0;

    for (auto* b : { &eqScratch, &sidechainSource })
        b->setSize (2, n, false, false, true);
    for (auto& road : slotRoads)
        for (auto* b : { &road.track, &road.delaySend, &road.reverbSend, &road.postEq })
            b->setSize (2, n, false, false, true);
    kickEnvelopeDb.setSize (1, n, false, false, true);
    duckGains.setSize (1, n, false, false, true);
    duckGainsValid = false;

    kickFollower.attack = 1.0 - std::exp (-1.0 / (0.0005 * sampleRate));
    kickFollower.release = 1.0 - std::exp (-1.0 / (0.05 * sampleRate));
    kickFollower.state = 0.0;

    for (auto& voices : slotVoices)
        for (auto& v : voices)
            v = newSlotVoice();

    const double tempo = tempoTimes100.load() / 100.0;
    for (int s = 0; s < numSlots; ++s)
    {
        const auto i = (size_t) s;
        trackFilters[i].prepare (rawSlotValue (s, rawLpCutoff), rawSlotValue (s, rawHpCutoff), sampleRate);
        trackLevelStates[i] = TrackLevelState();
        trackLevelStates[i].gain = trackLevelGain (rawSlotValue (s, rawLevel));
        trackSendStates[i] = TrackSendState();
        trackPans[i] = juce::jlimit (-1.0f, 1.0f, rawSlotValue (s, rawTrkPan));
        driveUnits[i].prepare (sampleRate, rawSlotValue (s, rawDrive));
        driveToneUnits[i].prepare (sampleRate);
        delayUnits[i].prepare (sampleRate, rawSlotValue (s, rawDelay), tempo);
        reverbUnits[i].prepare (sampleRate);
        slotEqUnits[i].prepare (sampleRate);
    }

    masterEqUnit.prepare (sampleRate);
    // The master equaliser has no switch: it is on from the first block, not faded in.
    masterEqUnit.enableBlend = 1.0f;
    analyserRing.sampleRate.exchange ((float) sampleRate);
    masterCompressor.prepare (sampleRate);

    // The master gain starts where the knob is, so no ramp runs at the start.
    const float volume = rawMasterVolume != nullptr ? rawMasterVolume->load() : 0.0f;
    masterGainSmoother.reset ((int) std::floor (0.02 * sampleRate));
    masterGainSmoother.setCurrentAndTargetValue (zembrit::decibelsToGainOrZero (volume));
    masterGainRamp.free();
    masterGainRamp.calloc ((size_t) n);
    masterGainRampCapacity = n;

    masterFeedbackStage.prepare (sampleRate, rawGlobalValue (rawMasterDrive));

    if (getLatencySamples() != 0)
        setLatencySamples (0); // tells the host

    shuffleSmoother.reset ((int) std::floor (0.08 * sampleRate));
    shuffleSmoother.setCurrentAndTargetValue (rawShuffle != nullptr ? (double) rawShuffle->load() : 0.0);
}

void ZembritProcessor::releaseResources()
{
    for (auto& voices : slotVoices)
        for (auto& v : voices)
            v = newSlotVoice();
}
