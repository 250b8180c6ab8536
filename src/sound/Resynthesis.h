#pragma once

#include "sound/ResynthesisAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

struct RenderSettings;

/** The five sound controls of a resynthesis (ranges: bodyAir -1..1, snap 0..2, density 0..1,
    formant -12..12 semitones, pitch -24..24 semitones). */
struct ResynthControls
{
    double bodyAir = 0.0;
    double snap = 1.0;
    double density = 1.0;
    double formant = 0.0;
    double pitch = 0.0;
};

/** Asked while a render runs; true abandons it. */
using RenderCancelCheck = std::function<bool()>;

/** Stretches (and with resynth on, spectrally rebuilds) the first two channels of a sound.
    Empty (0 channels, 0 samples) when the input is shorter than 64 samples, has no channel,
    or the cancel check reported true at any of its polls. Runs on the calling thread. */
juce::AudioBuffer<float> resynthesise (const juce::AudioBuffer<float>& audio, int numSamples, double sampleRate,
                                       const RenderSettings& settings, const RenderCancelCheck& cancel);

/** True while a resynthesis runs on this thread and its cancel check reports true. */
bool isRenderCancelled();

/** Phase-vocoder stretch of one channel along the map (timing only); empty when cancelled. */
std::vector<float> stretchChannel (const float* x, int numSamples, const TimeMap& map);

/** Peak-based resynthesis of one channel along the map, with the sound controls applied;
    empty when cancelled. */
std::vector<float> resynthesiseChannel (const float* x, int numSamples, const TimeMap& map,
                                        const std::vector<int>& onsets, double sampleRate,
                                        const ResynthControls& controls);

/** The spectral envelope (1025 natural-log magnitudes) that rides on the peaks of a 2048-point
    frame's log magnitudes, from an iterated cepstral smoothing of the given order. */
std::vector<double> trueEnvelope (const std::vector<double>& logMagnitudes, int order);

/** The attack gain of a snap value: -1 at 0, 0 at 1, 3 at 2. */
double snapGainAmount (double snap);

/** x brought into -π..π by whole turns (halves away from zero). */
double wrapPhase (double x);
