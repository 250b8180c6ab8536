#include "sound/FmVoice.h"
#include "core/CpuFeatures.h"

#include "sound/DrumEngines.h"
#include "sound/VectorMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "sound/FmVoiceKernel.h"

namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

struct SineTable
{
    float values[4097];

    SineTable() noexcept
    {
        for (int k = 0; k <= 4096; ++k)
            values[k] = (float) std::sin (twoPi * (double) k / 4096.0);
    }
};

/** One 32-bit xorshift step (13, 17, 5); a state with its lowest bit set is never 0. */
inline std::uint32_t xorshift (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

/** Halves away from zero, for the algorithm row. */
int roundedAlgorithm (float value)
{
    const double r = std::round ((double) value);
    return (int) juce::jlimit (0.0, 3.0, std::isfinite (r) ? r : 0.0);
}
} // namespace

const float* fmSineTable() noexcept
{
    // Built by whichever thread asks first, the others waiting for it; read-only afterwards.
    static const SineTable table;
    return table.values;
}

namespace
{
struct SinePairs
{
    alignas (64) double values[2 * 4096];

    SinePairs() noexcept
    {
        const float* table = fmSineTable();
        for (int k = 0; k < 4096; ++k)
        {
            values[2 * k] = table[k];
            values[2 * k + 1] = (double) table[k + 1] - (double) table[k];
        }
    }
};
} // namespace

const double* zembrit::fmlanes::fmSinePairs() noexcept
{
    static const SinePairs pairs;
    return pairs.values;
}

//==============================================================================
FmSettings fmSettingsFromRecipe (const SoundRecipe& recipe)
{
    FmSettings s;
    if (recipe.kind != SoundKind::fm || ! recipe.isValid())
        return s;

    auto v = [&recipe] (const char* name) { return (double) recipeValue (recipe, name); };

    s.enabled = true;
    s.pitch = v ("pitch");
    s.drop = v ("drop") / 12.0;
    s.sweep = v ("sweep") * 0.001;
    s.modDrop = v ("modDrop");
    s.algo = roundedAlgorithm (recipeValue (recipe, "algo"));

    static const char* const ratioRows[] = { "op2Ratio", "op3Ratio", "op4Ratio" };
    static const char* const indexRows[] = { "op2Index", "op3Index", "op4Index" };
    static const char* const decayRows[] = { "op2Dec", "op3Dec", "op4Dec" };
    for (int n = 1; n < 4; ++n)
    {
        s.ratio[n] = v (ratioRows[n - 1]);
        s.index[n] = v (indexRows[n - 1]);
        s.decayTime[n] = v (decayRows[n - 1]) * 0.001;
    }

    s.indexSus = v ("indexSus");
    s.feedback = v ("feedback") * 2.5;
    s.c2Lvl = v ("c2Lvl");
    s.decay = v ("decay") * 0.001;
    s.shape = v ("shape");
    s.click = v ("click");
    s.clickHz = v ("clickHz");
    s.clickDecay = v ("clickDecay") * 0.001;
    s.drive = v ("drive");
    s.lp = v ("lp");
    s.coreWidth = v ("coreWidth");
    s.seed = recipeValue (recipe, "seed");
    return s;
}

//==============================================================================
namespace
{
std::atomic<bool> wideLanesAllowed { true };
} // namespace

void zembrit::fmlanes::allowWideLanes (bool allowed) noexcept
{
    wideLanesAllowed.store (allowed, std::memory_order_relaxed);
}

void zembrit::fmlanes::fillEnvelopes (const FmVoice& voice, const FrameTimes& times, FmFrames& frames, int n) noexcept
{
    if (wideLanesAllowed.load (std::memory_order_relaxed) && zembrit::processorHasAvx2()
        && fillEnvelopesAvx2 (voice, times, frames, n))
        return;
    fillEnvelopesOfFrames<Pair> (voice, times, frames, n);
}

void zembrit::fmlanes::runLanes (int kind, const LaneData* lanes, int count, int n, const double* table) noexcept
{
    if (count >= 3 && wideLanesAllowed.load (std::memory_order_relaxed) && zembrit::processorHasAvx2()
        && runLanesAvx2 (kind, lanes, count, n, table))
        return;
    runLanesOfKind<Pair> (kind, lanes, count, n, table);
}

FmVoice::FmVoice() noexcept
{
    // The tables and the processor check exist before any voice can reach the audio thread.
    fmSineTable();
    zembrit::fmlanes::fmSinePairs();
    zembrit::processorHasAvx2();
}

void FmVoice::start (const FmSettings& newSettings, double newSampleRate, double pitchOffsetSemitones,
                     double attackSeconds, double decayScale, double velocity, double timbre) noexcept
{
    settings = newSettings;
    sampleRate = newSampleRate;
    t = 0.0;
    pitchOffset = pitchOffsetSemitones;
    attack = std::max (attackSeconds, 0.0);
    auto& s = settings;
    s.algo = juce::jlimit (0, 3, s.algo);

    // Velocity and timbre move the modulation: x1/8 at timbre -1, x8 at +1.
    const double tau = juce::jlimit (-1.0, 1.0, timbre);
    const double v = juce::jlimit (0.0, 1.0, velocity);
    const double modulationScale = (0.8 + 0.2 * v) * std::pow (2.0, tau * (2.0 * tau * tau + 1.0));
    for (int n = 1; n < 4; ++n)
        s.index[n] *= modulationScale;

    if (decayScale < 1.0)
    {
        s.decay *= decayScale;
        for (int n = 1; n < 4; ++n)
            s.decayTime[n] *= decayScale;
    }

    const double h = (s.algo == 1 && s.c2Lvl > 0.0) ? s.decayTime[2] : 0.0;
    length = std::min (1.2 * std::max (h, s.decay) + 0.05, 2.5) + attack;

    const double w = s.coreWidth;
    stereo = w > 0.0;
    mid = 1.0 - w;
    side = std::sqrt (std::max (0.0, 1.0 - mid * mid));

    oversampledRate = 4.0 * sampleRate;
    frequencyLimit = 0.45 * oversampledRate;

    Biquad oversampling, clickBand, lowPass, highPass1, highPass2;
    filterCoefficients (oversampling, oversampledRate, 0.4 * sampleRate, 0.7071, FilterMode::lowPass);
    bandPassCoefficients (clickBand, sampleRate, s.clickHz, 0.9);
    filterCoefficients (lowPass, sampleRate, std::min (s.lp, 18000.0), 0.7071, FilterMode::lowPass);
    // Together a fourth-order Butterworth high-pass at 20 Hz.
    filterCoefficients (highPass1, sampleRate, 20.0, 0.5412, FilterMode::highPass);
    filterCoefficients (highPass2, sampleRate, 20.0, 1.3066, FilterMode::highPass);
    for (int i = 0; i < 8; ++i)
        filters[i] = oversampling;
    filters[8] = filters[9] = clickBand;
    filters[10] = filters[11] = filters[12] = filters[13] = lowPass;
    filters[14] = filters[16] = highPass1;
    filters[15] = filters[17] = highPass2;

    noiseStates[0] = mixSeed (s.seed, 5150) | 1u;
    noiseStates[1] = mixSeed (s.seed, 5151) | 1u;

    drive = 4.0 * s.drive + 1.0;
    norm = 1.0 / std::tanh (drive);

    // The second carrier of algorithm 1 leans the other way in the stereo field.
    const double a = s.algo == 1 ? 1.0 : 0.0;
    carrier1Gains[0] = 1.0 + 0.25 * w * a;
    carrier1Gains[1] = 1.0 - 0.25 * w * a;
    carrier2Gains[0] = (1.0 - 0.5 * w) * a * s.c2Lvl;
    carrier2Gains[1] = (1.0 + 0.5 * w) * a * s.c2Lvl;

    for (auto& p : phases[0])
        p = 0.0;
    phases[1][0] = 0.0;
    phases[1][1] = twoPi * 0.3 * w;
    phases[1][2] = twoPi * 0.55 * w;
    phases[1][3] = twoPi * 0.8 * w;
    op4Last[0] = op4Last[1] = op4Previous[0] = op4Previous[1] = 0.0;

    // The right channel's operators are detuned against each other.
    detune[1][0] = 1.0 + 0.0025 * w;
    detune[1][1] = 1.0 - 0.006 * w;
    detune[1][2] = 1.0 + 0.008 * w;
    detune[1][3] = 1.0 - 0.01 * w;

    amplitudeDecay = ShapedDecay (s.decay, s.shape);
    carrier2Decay = ShapedDecay (std::max (s.decayTime[2], 0.001), s.shape);
    sweepTime = std::max (s.sweep, 1.0e-5);
    clickTime = std::max (s.clickDecay, 1.0e-5);
    for (int n = 1; n < 4; ++n)
        indexTimes[n] = std::max (s.decayTime[n], 1.0e-5);
    feedbackHalf = 0.5 * s.feedback;

    // An operator reaches the output only through its index (the second carrier of
    // algorithm 1 through its level), and through the operators it modulates.
    const bool h2 = s.index[1] != 0.0, j3 = s.index[2] != 0.0, g4 = s.index[3] != 0.0;
    operatorUsed[0] = true;
    operatorUsed[1] = h2;
    switch (s.algo)
    {
        case 0:  operatorUsed[2] = h2 && j3;            operatorUsed[3] = operatorUsed[2] && g4; break;
        case 1:  operatorUsed[2] = s.c2Lvl != 0.0;      operatorUsed[3] = operatorUsed[2] && g4; break;
        case 3:  operatorUsed[2] = j3;                  operatorUsed[3] = j3 && g4; break;
        default: operatorUsed[2] = j3;                  operatorUsed[3] = g4; break;
    }
}

namespace
{
/** Which lane kernel a voice runs: its algorithm, and whether operator 4 feeds back
    (feedback 0 adds exactly nothing to operator 4's phase, so that kernel leaves out the
    dependency on the operator's last outputs). */
int laneKind (const FmVoice& v) noexcept
{
    return 2 * juce::jlimit (0, 3, v.settings.algo) + (v.settings.feedback != 0.0 ? 1 : 0);
}

//==============================================================================
/** One voice's part of a render call. */
struct VoiceRun
{
    FmVoice* voice = nullptr;
    const double* pitchModulation = nullptr;
    double* left = nullptr;
    double* right = nullptr;
    double lastPitchArgument = std::numeric_limits<double>::quiet_NaN();
    double pitchFactor = 1.0;
    FmFrames frames;
};

/** The envelopes, phase steps and click noise of the next n frames; the voice's time moves
    on. */
void prepareFrames (VoiceRun& run, int offset, int n) noexcept
{
    FmVoice& v = *run.voice;
    FmFrames& fr = run.frames;
    const double dt = 1.0 / v.sampleRate;

    zembrit::fmlanes::FrameTimes frameTimes;
    double* times = frameTimes.times;
    double* decayTimes = frameTimes.decayTimes;
    double* indexAttack = frameTimes.indexAttack;
    double* pitchFactors = frameTimes.pitchFactors;
    {
        // Locals, not the voice's and the run's members: the stores into the frame arrays
        // could alias those, which would put each frame's time behind a store and a load.
        double t = v.t;
        const double attack = v.attack, indexAttackTime = 1.6 * attack;
        // Both attack curves are exactly 1 from the end of the longer one on, and the
        // onset ramp from 0.3 ms on. (Written as attackCurve tests, so that an attack that
        // is not a number still goes through it.)
        const bool attacking = ! (attack <= 0.0) && ! (t >= indexAttackTime);
        const bool ramping = t < 0.0003;
        fr.bodyAsItIs = ! attacking && ! ramping;
        for (int f = 0; f < n; ++f)
        {
            times[f] = t;
            // Decays start after the attack; the pitch sweep and the click do not wait.
            decayTimes[f] = std::max (t - attack, 0.0);
            fr.carrierAttack[f] = attacking ? attackCurve (t, attack) : 1.0;
            indexAttack[f] = attacking ? attackCurve (t, indexAttackTime) : 1.0;
            fr.ramp[f] = ramping ? std::min (t / 0.0003, 1.0) : 1.0;
            t += dt;
        }
        v.t = t;

        double lastArgument = run.lastPitchArgument, factor = run.pitchFactor;
        const double* pitchModulation = run.pitchModulation;
        if (pitchModulation == nullptr)
        {
            const double pitchArgument = (0.0 + v.pitchOffset) / 12.0;
            if (! (pitchArgument == lastArgument))
            {
                factor = std::exp2 (pitchArgument);
                lastArgument = pitchArgument;
            }
            std::fill (pitchFactors, pitchFactors + n, factor);
        }
        else
        {
            for (int f = 0; f < n; ++f)
            {
                const double pitchArgument = (pitchModulation[offset + f] + v.pitchOffset) / 12.0;
                if (! (pitchArgument == lastArgument)) // the same argument, the same power
                {
                    factor = std::exp2 (pitchArgument);
                    lastArgument = pitchArgument;
                }
                pitchFactors[f] = factor;
            }
        }
        run.lastPitchArgument = lastArgument;
        run.pitchFactor = factor;
    }
    // The last frame repeated up to a whole number of the widest registers.
    for (int f = n; f < ((n + 3) & ~3); ++f)
    {
        times[f] = times[n - 1];
        decayTimes[f] = decayTimes[n - 1];
        indexAttack[f] = indexAttack[n - 1];
        pitchFactors[f] = pitchFactors[n - 1];
        fr.carrierAttack[f] = fr.carrierAttack[n - 1];
    }
    zembrit::fmlanes::fillEnvelopes (v, frameTimes, fr, n);

    // The click's noise: the right channel mixes its own with the left's by the width.
    // Without a click the noise is never heard (zeros from clearUnusedFrames).
    if (v.settings.click == 0.0)
        return;
    std::uint32_t noiseL = v.noiseStates[0], noiseR = v.noiseStates[1];
    for (int f = 0; f < n; ++f)
    {
        noiseL = xorshift (noiseL);
        const double nL = (double) noiseL * 0x1.0p-31 - 1.0;
        fr.clickNoise[0][f] = nL;
        if (v.stereo)
        {
            noiseR = xorshift (noiseR);
            const double nX = (double) noiseR * 0x1.0p-31 - 1.0;
            fr.clickNoise[1][f] = nX * v.side + nL * v.mid;
        }
    }
    v.noiseStates[0] = noiseL;
    v.noiseStates[1] = noiseR;
}

/** The lanes' output of the next n frames into the run's channels; a mono voice's right
    channel is its left. */
void finishFrames (VoiceRun& run, int offset, int n) noexcept
{
    const FmFrames& fr = run.frames;
    std::copy (fr.output[0], fr.output[0] + n, run.left + offset);
    if (run.right != nullptr)
        std::copy (fr.output[run.voice->stereo ? 1 : 0], fr.output[run.voice->stereo ? 1 : 0] + n, run.right + offset);
}

/** Up to eight voices of one lane kind, chunk by chunk. */
void renderBatch (VoiceRun* runs, int count, int kind, int numSamples) noexcept
{
    const double* table = zembrit::fmlanes::fmSinePairs();
    LaneData lanes[16];
    int laneCount = 0;
    for (int i = 0; i < count; ++i)
    {
        lanes[laneCount++] = { runs[i].voice, 0, &runs[i].frames };
        if (runs[i].voice->stereo)
            lanes[laneCount++] = { runs[i].voice, 1, &runs[i].frames };
    }

    bool computed[4] { true, false, false, false };
    bool clicking = false;
    for (int i = 0; i < count; ++i)
    {
        for (int m = 1; m < 4; ++m)
            computed[m] = computed[m] || runs[i].voice->operatorUsed[m];
        clicking = clicking || runs[i].voice->settings.click != 0.0;
    }
    for (int i = 0; i < count; ++i)
        clearUnusedFrames (*runs[i].voice, runs[i].frames, computed, clicking);

    for (int done = 0; done < numSamples; done += FmFrames::size)
    {
        const int n = std::min (FmFrames::size, numSamples - done);
        for (int i = 0; i < count; ++i)
            prepareFrames (runs[i], done, n);
        zembrit::fmlanes::runLanes (kind, lanes, laneCount, n, table);
        for (int i = 0; i < count; ++i)
            finishFrames (runs[i], done, n);
    }
}
} // namespace

FmVoice::Frame FmVoice::renderSample (double pitchModulation) noexcept
{
    Frame f;
    renderBlock (&pitchModulation, &f.left, &f.right, 1);
    return f;
}

void FmVoice::renderBlock (const double* pitchModulation, double* left, double* right, int numSamples) noexcept
{
    FmVoice* self = this;
    renderVoices (&self, 1, &pitchModulation, &left, &right, numSamples);
}

void FmVoice::renderVoices (FmVoice* const* voices, int count, const double* const* pitchModulation,
                            double* const* left, double* const* right, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // Voices of the same kernel go together, eight at a time: enough lanes for two sets of
    // the widest registers, little enough scratch memory (about 40 kB of stack) for any
    // audio thread.
    constexpr int batchSize = 8;
    VoiceRun runs[batchSize];

    for (int kind = 0; kind < 8; ++kind)
    {
        int inBatch = 0;
        for (int i = 0; i < count; ++i)
        {
            if (voices[i] == nullptr || left[i] == nullptr || laneKind (*voices[i]) != kind)
                continue;

            auto& run = runs[inBatch++];
            run.voice = voices[i];
            run.pitchModulation = pitchModulation != nullptr ? pitchModulation[i] : nullptr;
            run.left = left[i];
            run.right = right != nullptr ? right[i] : nullptr;
            run.lastPitchArgument = std::numeric_limits<double>::quiet_NaN();

            if (inBatch == batchSize)
            {
                renderBatch (runs, inBatch, kind, numSamples);
                inBatch = 0;
            }
        }
        if (inBatch > 0)
            renderBatch (runs, inBatch, kind, numSamples);
    }
}

//==============================================================================
void renderFmRecipe (const SoundRecipe& recipe, double sampleRate, std::vector<double>& left, std::vector<double>& right)
{
    left.clear();
    right.clear();
    if (! (sampleRate > 0.0))
        return;

    const auto settings = fmSettingsFromRecipe (recipe);
    if (! settings.enabled)
        return; // not an FM recipe

    FmVoice voice;
    voice.start (settings, sampleRate, 0.0, 0.0, 1.0, 1.0, 0.0);

    const auto n = (size_t) std::trunc (sampleRate * voice.length);
    left.assign (n, 0.0);
    if (voice.stereo)
        right.assign (n, 0.0);

    voice.renderBlock (nullptr, left.data(), voice.stereo ? right.data() : nullptr, (int) n);
}
