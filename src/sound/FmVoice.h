#pragma once

#include "sound/EngineBlocks.h"
#include "sound/FmSettings.h"
#include "sound/SoundRecipe.h"

#include <cstdint>
#include <emmintrin.h>
#include <vector>

/** The FM drum voice: four sine operators with four algorithms, operator-4 self-feedback,
    a noise click, drive and a filter chain, computed at four times the sample rate. The
    offline render of FM recipes and the audio engine's live FM notes run the same code.

    A plain record with no heap memory: the audio engine copies it into its voices, and
    starting or rendering it never allocates. One thread owns a voice at a time. */
struct FmVoice
{
    struct Frame
    {
        double left = 0.0, right = 0.0;
    };

    /** A voice that has ended (length 0): default settings at 48,000 Hz, every filter the
        identity, mono. */
    FmVoice() noexcept;

    /** Prepares a new note. Velocity (0..1) and timbre (-1..1) scale the modulation
        indexes; a decayScale below 1 shortens the decays (never lengthens them); attack
        delays the decays and fades the carrier in. */
    void start (const FmSettings& newSettings, double newSampleRate, double pitchOffsetSemitones,
                double attackSeconds, double decayScale, double velocity, double timbre) noexcept;

    /** One output frame; the time moves on by one sample. pitchModulation (semitones) is
        added to the pitch offset. In mono the right output equals the left. The audio
        engine renders blocks instead: a frame at a time costs several times as much. */
    Frame renderSample (double pitchModulation) noexcept;

    /** numSamples frames, the values renderSample would give one by one, into left and
        right (right may be null). pitchModulation holds one value per frame, or is null for
        none. */
    void renderBlock (const double* pitchModulation, double* left, double* right, int numSamples) noexcept;

    /** Renders the next numSamples frames of several voices together, each exactly as its
        own renderBlock would: the voices' independent filter and feedback chains are
        interleaved, so that the processor works on several at once. Entry i of the arrays
        belongs to voice i; pitchModulation may be null, and so may any of its entries or
        of right's. */
    static void renderVoices (FmVoice* const* voices, int count, const double* const* pitchModulation,
                              double* const* left, double* const* right, int numSamples) noexcept;

    /** The voice's time has reached its length: the note is over. */
    bool hasEnded() const noexcept { return t >= length; }

    //==============================================================================
    FmSettings settings;       // as started: indexes and decays already scaled
    double sampleRate = 48000.0;
    double t = 0.0;            // seconds since the start
    double length = 0.0;       // seconds
    double pitchOffset = 0.0;  // semitones
    double attack = 0.0;       // seconds

    double phases[2][4] {};    // radians, [channel][operator - 1]
    double op4Last[2] {}, op4Previous[2] {};

    // 0-3 left and 4-7 right oversampling low-passes, 8-9 click band-passes,
    // 10-11 left and 12-13 right low-passes, 14-15 left and 16-17 right high-passes.
    Biquad filters[18];

    std::uint32_t noiseStates[2] { 1u, 2u };
    double drive = 1.0, norm = 1.0;
    double mid = 1.0, side = 0.0;
    double carrier1Gains[2] { 1.0, 1.0 };
    double carrier2Gains[2] { 0.0, 0.0 };
    bool stereo = false;

    // Fixed for the note by start(), so that the per-sample work is only what changes.
    ShapedDecay amplitudeDecay { 0.4, 0.3 }, carrier2Decay { 0.06, 0.3 };
    double sweepTime = 0.015, clickTime = 0.003;
    double indexTimes[4] { 1.0, 1.0, 1.0, 1.0 };
    double oversampledRate = 192000.0, frequencyLimit = 86400.0;
    double detune[2][4] { { 1.0, 1.0, 1.0, 1.0 }, { 1.0, 1.0, 1.0, 1.0 } };
    double feedbackHalf = 0.0;
    // Which operators can reach the output: one whose index (or, for the second carrier,
    // level) is 0 adds exactly nothing, so it is not computed.
    bool operatorUsed[4] { true, false, false, false };
};

/** Scale from radians to sine table steps. */
constexpr double fmSineIndexScale = 4096.0 / (2.0 * 3.141592653589793238);

/** The sine table of the FM operators: 4,097 values sin (2 pi k / 4096), k = 0..4096,
    built once on first use and shared, read-only, by every voice on every thread. */
const float* fmSineTable() noexcept;

/** The sine table step below y (a phase in table steps), wrapped to the table, and that
    step's distance below y: floor (y) by truncation and one down for negative fractions, in
    the forms the paired-lane lookup uses, so that every lookup gives the same bits. */
inline std::size_t fmSineStep (double y, double& fraction) noexcept
{
    const auto i = (std::uint32_t) _mm_cvttsd_si32 (_mm_set_sd (y));
    double below = (double) (std::int32_t) i;
    std::uint32_t down = 0;
    if (below > y)
    {
        below -= 1.0;
        down = 1;
    }
    fraction = y - below;
    return (std::size_t) ((i - down) & 4095u);
}

/** sin (phase) from the table with linear interpolation; negative phases wrap too. Valid
    for |phase| below 3 million radians, far beyond what a voice reaches; beyond that the
    value is wrong but finite. */
inline double fmSine (const float* table, double phase) noexcept
{
    double fraction;
    const auto j = fmSineStep (phase * fmSineIndexScale, fraction);
    const double a = table[j];
    return a + ((double) table[j + 1] - a) * fraction;
}

/** The realtime settings of an FM recipe; the defaults (enabled false) for any other
    recipe or an invalid one. */
FmSettings fmSettingsFromRecipe (const SoundRecipe& recipe);
