#pragma once

// STAND-IN for the realtime FM voice, which is being built in sound/FmVoice.h. It has the
// interface the voices use (start, renderSample, time and length) and renders silence.
//
// Every use of FmVoice and of the FmSettings fields by the audio engine goes through the
// small functions at the bottom of this file, so that switching to the real voice means:
// include "sound/FmVoice.h" in place of the class below, and make the functions read the
// real fields.

#include "sound/FmSettings.h"

#include <juce_core/juce_core.h>

#include <algorithm>

/** Stand-in: keeps the time and the length of a note, renders silence. */
class FmVoice
{
public:
    struct Frame
    {
        double left = 0.0, right = 0.0;
    };

    FmVoice() = default;

    void start (const FmSettings& newSettings, double newSampleRate, double newPitchOffset,
                double newAttack, double decayScale, double velocity, double timbre)
    {
        juce::ignoreUnused (velocity, timbre);
        settings = newSettings;
        sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
        pitchOffset = newPitchOffset;
        attack = std::max (newAttack, 0.0);
        time = 0.0;

        // The real voice's length rule for the default settings (algorithm 2, 0.4 s decay).
        const double decay = decayScale < 1.0 ? 0.4 * decayScale : 0.4;
        length = std::min (1.2 * decay + 0.05, 2.5) + attack;
    }

    Frame renderSample (double pitchModulation)
    {
        juce::ignoreUnused (pitchModulation);
        time += 1.0 / sampleRate;
        return {};
    }

    FmSettings settings;
    double sampleRate = 48000.0;
    double time = 0.0;      // seconds since the note started
    double length = 0.0;    // seconds the note lasts
    double pitchOffset = 0.0;
    double attack = 0.0;
};

//==============================================================================
// The audio engine's only ways into the FM voice and its settings.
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

inline double fmVoiceTime (const FmVoice& voice) { return voice.time; }
inline double fmVoiceLength (const FmVoice& voice) { return voice.length; }

// Settings fields, with the real settings' defaults until the stand-in FmSettings has them.
inline double fmAmplitudeDecaySeconds (const FmSettings&) { return 0.4; }              // decay
inline int fmAlgorithm (const FmSettings&) { return 2; }                               // algo
inline double fmCarrier2Level (const FmSettings&) { return 0.5; }                      // c2Lvl
inline double fmOperator3DecaySeconds (const FmSettings&) { return 0.06; }             // decay time of operator 3
inline double fmCoreWidth (const FmSettings&) { return 0.0; }                          // coreWidth
} // namespace zembrit::fmlink
