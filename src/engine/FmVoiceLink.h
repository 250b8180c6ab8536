#pragma once

// The audio engine's only ways into the realtime FM voice and its settings.

#include "sound/FmSettings.h"
#include "sound/FmVoice.h"

namespace zembrit::fmlink
{
inline void startFmVoice (FmVoice& voice, const FmSettings& settings, double sampleRate, double pitchOffset,
                          double attackSeconds, double decayScale, double velocity, double timbre)
{
    voice.start (settings, sampleRate, pitchOffset, attackSeconds, decayScale, velocity, timbre);
}

/** numSamples frames, the values one frame at a time would give; pitchModulation (semitones on
    top of the note's pitch offset) holds one value per frame, or is null for none. In mono the
    right output equals the left. */
inline void renderFmFrames (FmVoice& voice, const double* pitchModulation, double* left, double* right, int numSamples)
{
    voice.renderBlock (pitchModulation, left, right, numSamples);
}

/** Several voices' next numSamples frames at once, each as renderFmFrames would give them. */
inline void renderFmVoicesTogether (FmVoice* const* voices, int count, const double* const* pitchModulation,
                                    double* const* left, double* const* right, int numSamples)
{
    FmVoice::renderVoices (voices, count, pitchModulation, left, right, numSamples);
}

inline double fmVoiceTime (const FmVoice& voice) { return voice.t; }
/** How far the voice's time moves with each frame: the voice adds exactly this per frame. */
inline double fmVoiceTimeStep (const FmVoice& voice) { return 1.0 / voice.sampleRate; }
inline double fmVoiceLength (const FmVoice& voice) { return voice.length; }

inline double fmAmplitudeDecaySeconds (const FmSettings& s) { return s.decay; }
inline int fmAlgorithm (const FmSettings& s) { return s.algo; }
inline double fmCarrier2Level (const FmSettings& s) { return s.c2Lvl; }
inline double fmOperator3DecaySeconds (const FmSettings& s) { return s.decayTime[2]; }
inline double fmCoreWidth (const FmSettings& s) { return s.coreWidth; }
} // namespace zembrit::fmlink
