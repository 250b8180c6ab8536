#pragma once

#include "engine/AllpassDiffuser.h"
#include "engine/EqUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** The reverb's decay time in seconds for a size 0..1 (held there): 0.1 s up to 7 s. The loop
    render's tail and the effects drawer's size label use it too. */
inline double reverbDecaySeconds (double size) noexcept
{
    return 0.1 * std::pow (70.0, std::clamp (size, 0.0, 1.0));
}

/** What the reverb reads of its slot's reverb record at every block. */
struct ReverbSettings
{
    float preDelayMs = 0.0f; // 0..250
    float size = 0.58f;      // 0..1: decay 0.1 s .. 7 s
    float hpHz = 150.0f;     // band of the reverb
    float lpHz = 8000.0f;
};

/** A slot's send reverb: an eight-line feedback delay network with pre-delay, input diffusion,
    slowly modulated lines, damping and a band limiter. It idles, at no cost, once its input
    has been silent for longer than its tail. */
struct ReverbUnit
{
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    static constexpr int numLines = 8;

    double sampleRate = 44100.0;
    std::vector<float> preDelayLine[2];
    int preDelayLength = 1;
    int preDelayPos = 0;
    AllpassDiffuser diffusers[2][4];
    std::vector<float> lines; // numLines rows of maxLineLength
    int lineLength[numLines] {};
    int maxLineLength = 1;
    int linePos = 0;
    int safeRun = 1; // the longest run of samples the network may take at once (set in prepare)
    float baseDelay[numLines] {};
    float longestDistance[numLines] {}; // the farthest back each line may be read: its length less two
    double lfoIncrement[numLines] {};
    double lfoPhase[numLines] {};
    double lfoRotation[numLines][2] {}; // cos and sin of the increment
    // The modulators' phasors as the last block left them: the next block goes on from them,
    // and every anchorSamples they start again from the exact phases, so the rounding of the
    // rotations never builds up.
    double lfoCarriedCos[numLines] {}, lfoCarriedSin[numLines] {};
    int samplesSinceAnchor = -1; // -1: start from the exact phases
    static constexpr int anchorSamples = 8192;
    // What the size alone decides, kept with the size (clamped) it came from.
    double shapeForSize = -1.0;
    double decayOfSize = 0.0, smoothOfSize = 0.0;
    float poleOfSize = 0.0f, diffusionOfSize = 0.0f, outputGainOfSize = 0.0f, depthOfSize = 0.0f;
    float damping[numLines] {};
    float lineGains[numLines] {};  // the feedback gains for the size and decay below
    double gainsForSize = -1.0, gainsForDecay = -1.0;
    int silentSamples = silentAfterReset;
    bool idle = false;
    bool wideLines = false; // the line passes in AVX registers (set in prepare where the processor has them)
    Ramp size, preDelay;
    EqSettings band;
    EqUnit bandFilter;

    static constexpr int silentAfterReset = 1073741823;

    void prepare (double newSampleRate);

    /** Clears every line and state, as after a long silence. */
    void reset() noexcept;

    /** Replaces the reverb send in place by the wet signal. */
    void process (float* left, float* right, int count, const ReverbSettings& cache) noexcept;

    /** Two slots' reverbs over one block length: the same samples and states as a.process (...)
        followed by b.process (...), with the two band limiters run side by side. */
    static void processPair (ReverbUnit& a, float* leftA, float* rightA, const ReverbSettings& cacheA,
                             ReverbUnit& b, float* leftB, float* rightB, const ReverbSettings& cacheB,
                             int count) noexcept;

    /** Everything but the band limiter; false when the unit idles and the block is left as it is. */
    bool processLines (float* left, float* right, int count, const ReverbSettings& cache) noexcept;

    float* line (int index) noexcept { return lines.data() + (std::size_t) index * (std::size_t) maxLineLength; }
};
