#pragma once

#include "engine/EqUnit.h"
#include "engine/FilterSections.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

struct AnalyserRing;

/** The drive's make-up table: decibels at the amounts 0, 0.1, ..., 1.0. */
const float* driveMakeupTable() noexcept;

/** The drive's make-up gain (linear) for an amount 0..1. */
float driveGainCurve (float amount) noexcept;

/** The corner of the drive tone's high-pass, which a bright tone (above 0) brings in:
    20 Hz at 0 up to 600 Hz at 1. The effects drawer draws the tone with it. */
inline double driveToneHighPassHz (double tone) noexcept { return 20.0 * std::pow (30.0, tone); }

/** The corner of its low-pass, which a dark tone (below 0) brings in: 20 kHz at 0 down to
    1.5 kHz at -1. */
inline double driveToneLowPassHz (double tone) noexcept { return 20000.0 * std::pow (0.075, -tone); }

/** A slot's saturation: a fixed 900 Hz emphasis, an asymmetric normalised tanh (negative
    half-waves driven three times harder), a fade-in over the first 5 % of the knob and a
    make-up gain from the table. */
struct DriveUnit
{
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    float driveExponent = 1.74f;
    const float* makeupTable = driveMakeupTable();
    double sampleRate = 48000.0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float emphasisState[2][4] {}; // x1, x2, y1, y2
    float lastMakeup = 1.0f;
    Ramp drive, mix;
    // The drive curve and make-up of the amount last asked for: the amount rarely changes.
    float cachedAmount = -1.0f, cachedExponent = 0.0f, cachedDrive = 0.0f, cachedMakeup = 1.0f;
    const float* cachedTable = nullptr;
    // The curve's gains and normalisers of the drive value last used: they depend only on it,
    // and it changes only while it ramps.
    struct Shape
    {
        float drive = -1.0f, kPositive = 1.0f, kNegative = 1.0f, normPositive = 1.0f, normNegative = 1.0f;
    } shape;

    void prepare (double newSampleRate, float amount) noexcept;

    /** In place on one or two channels; dry is the signal the unmixed part comes from (the
        post-equaliser copy in the slot chain), or the input itself when there is none. */
    void process (juce::AudioBuffer<float>& buffer, float amount, const juce::AudioBuffer<float>* dry) noexcept;

    /** Two slots' drives over blocks of one length: the same samples and states as
        a.process (...) followed by b.process (...), with the two units' emphasis filters in
        one register. */
    static void processPair (DriveUnit& a, juce::AudioBuffer<float>& bufferA, float amountA, const juce::AudioBuffer<float>* dryA,
                             DriveUnit& b, juce::AudioBuffer<float>& bufferB, float amountB, const juce::AudioBuffer<float>* dryB) noexcept;

    float makeupGain (float amount) const noexcept;
    bool emphasisIsEmpty() const noexcept;

private:
    struct Pass;
};

/** The drive tone: a high-pass (tone > 0) or low-pass (tone < 0) in front of the drive and the
    same filter again after it, so the tone colours only the driven part. */
struct DriveToneUnit
{
    double sampleRate = 48000.0;
    float tone = -9.0f; // a value no tone has, so the first setTone always sets the filters
    BiquadSection preHighPass, preLowPass, postHighPass, postLowPass;

    void prepare (double newSampleRate) noexcept;
    void setTone (float newTone) noexcept;

    /** The post filter, blended in by mix (the drive's own mix). */
    void process (float* left, float* right, int count, float mixAmount) noexcept;

    /** The pre filter on the signal the drive will see. */
    void processPre (float* left, float* right, int count) noexcept;
};

/** What the slot's equaliser-and-drive stage reads for one block. */
struct TrackEqDriveSettings
{
    int slot = 0;
    float eq = 0.0f;        // the slot's "eq" switch: on above 0.5
    float drive = 0.0f;     // "drive" 0..1
    float driveTone = 0.0f; // the drive tone -1..1
};

/** One slot and block: the equaliser with its step locks, the analyser tap (when analyser is
    given and watches this slot), then tone pre-filter, drive and tone post-filter. scratch is
    sized to two channels of the track's length (it grows only for a longer block). */
void applyTrackEqAndDrive (const TrackEqDriveSettings& settings, const EqSettings& eqBlock,
                           juce::AudioBuffer<float>& track, EqUnit& eq, DriveToneUnit& tone,
                           DriveUnit& driveUnit, juce::AudioBuffer<float>& scratch,
                           const EqLockEvents& events, AnalyserRing* analyser) noexcept;

/** The same after the equaliser: the analyser tap, the tone pre-filter, drive and tone
    post-filter, for a track whose equaliser has already run. */
void applyTrackDrive (const TrackEqDriveSettings& settings, juce::AudioBuffer<float>& track, DriveToneUnit& tone,
                      DriveUnit& driveUnit, juce::AudioBuffer<float>& scratch, AnalyserRing* analyser) noexcept;

/** One slot's share of a paired drive stage; scratch is the slot's own. */
struct TrackDriveBlock
{
    const TrackEqDriveSettings* settings;
    juce::AudioBuffer<float>* track;
    DriveToneUnit* tone;
    DriveUnit* drive;
    juce::AudioBuffer<float>* scratch;
};

/** applyTrackDrive on two slots' tracks with the two drives run together: the same samples and
    states as two separate calls. */
void applyTrackDrivePair (const TrackDriveBlock& a, const TrackDriveBlock& b, AnalyserRing* analyser) noexcept;
