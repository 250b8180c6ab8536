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

/** One frame; pitchModulation in semitones on top of the note's pitch offset. */
inline void renderFmFrame (FmVoice& voice, double pitchModulation, float& left, float& right)
{
    const auto frame = voice.renderSample (pitchModulation);
    left = (float) frame.left;
    right = (float) frame.right;
}

inline double fmVoiceTime (const FmVoice& voice) { return voice.t; }
inline double fmVoiceLength (const FmVoice& voice) { return voice.length; }

inline double fmAmplitudeDecaySeconds (const FmSettings& s) { return s.decay; }
inline int fmAlgorithm (const FmSettings& s) { return s.algo; }
inline double fmCarrier2Level (const FmSettings& s) { return s.c2Lvl; }
inline double fmOperator3DecaySeconds (const FmSettings& s) { return s.decayTime[2]; }
inline double fmCoreWidth (const FmSettings& s) { return s.coreWidth; }
} // namespace zembrit::fmlink
