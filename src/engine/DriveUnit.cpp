#include "engine/DriveUnit.h"

#include "engine/AnalyserRing.h"
#include "core/CpuFeatures.h"
#include "engine/EngineMath.h"
#include "engine/WideMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float flatTone = 0.001f;
constexpr int toneChunk = 512;

float mixFor (float amount) noexcept
{
    return std::clamp (amount / 0.05f, 0.0f, 1.0f);
}
} // namespace

const float* driveMakeupTable() noexcept
{
    static const float table[11] { 0.0f, -1.4f, -1.5f, -2.3f, -4.0f, -5.9f, -7.2f, -8.1f, -8.6f, -8.8f, -8.8f };
    return table;
}

float driveGainCurve (float amount) noexcept
{
    return zembrit::decibelsToGainOrZero (zembrit::interpolateDecibelTable (driveMakeupTable(), amount));
}

float DriveUnit::makeupGain (float amount) const noexcept
{
    return zembrit::decibelsToGainOrZero (zembrit::interpolateDecibelTable (makeupTable, amount));
}

bool DriveUnit::emphasisIsEmpty() const noexcept
{
    for (auto& channel : emphasisState)
        for (auto v : channel)
            if (! zembrit::isNegligible (v))
                return false;

    return true;
}

void DriveUnit::prepare (double newSampleRate, float amount) noexcept
{
    sampleRate = newSampleRate;

    // 900 Hz bell, +1.5 dB, Q 1.
    const auto a = std::pow (10.0, 0.0375);
    const auto w = 2.0 * pi * 900.0 / sampleRate;
    const auto alpha = std::sin (w) / 2.0;
    const auto a0 = 1.0 + alpha / a;
    b0 = (float) ((1.0 + alpha * a) / a0);
    b1 = a1 = (float) (-2.0 * std::cos (w) / a0);
    b2 = (float) ((1.0 - alpha * a) / a0);
    a2 = (float) ((1.0 - alpha / a) / a0);

    const auto clamped = std::clamp (amount, 0.0f, 1.0f);
    drive.reset ((int) std::floor (0.012 * sampleRate));
    drive.setCurrentAndTargetValue (std::pow (clamped, driveExponent));
    mix.reset ((int) std::floor (0.015 * sampleRate));
    mix.setCurrentAndTargetValue (mixFor (amount));
    lastMakeup = makeupGain (amount);

    for (auto& s : emphasisState)
        std::fill (std::begin (s), std::end (s), 0.0f);
}

void DriveUnit::process (juce::AudioBuffer<float>& buffer, float amount, const juce::AudioBuffer<float>* dry) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    if (amount != cachedAmount || driveExponent != cachedExponent || makeupTable != cachedTable)
    {
        cachedAmount = amount;
        cachedExponent = driveExponent;
        cachedTable = makeupTable;
        cachedDrive = std::pow (std::clamp (amount, 0.0f, 1.0f), driveExponent);
        cachedMakeup = makeupGain (amount);
    }

    drive.setTargetValue (cachedDrive);
    mix.setTargetValue (mixFor (amount));

    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int count = buffer.getNumSamples();
    float* data[2] {};
    const float* reference[2] {};

    for (int c = 0; c < numChannels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        reference[c] = dry != nullptr ? dry->getReadPointer (std::min (c, dry->getNumChannels() - 1)) : data[c];
    }

    const auto g = cachedMakeup;

    // Silence through an empty, settled drive stays silence.
    if (! drive.isSmoothing() && ! mix.isSmoothing() && g == lastMakeup && emphasisIsEmpty())
    {
        bool silent = true;

        for (int c = 0; c < numChannels; ++c)
            silent = silent && zembrit::isSilent (data[c], count) && zembrit::isSilent (reference[c], count);

        if (silent)
        {
            for (auto& channel : emphasisState)
                std::fill (std::begin (channel), std::end (channel), 0.0f);

            return;
        }
    }

    // The normalisers depend only on the drive, which changes only while it ramps.
    float lastD = -1.0f, kPositive = 1.0f, kNegative = 1.0f, normPositive = 1.0f, normNegative = 1.0f;

    // Locals: the sample stores could otherwise alias these floats and force reloads.
    auto driveRamp = drive, mixRamp = mix;
    const auto c0 = b0, c1 = b1, c2 = b2, d1 = a1, d2 = a2;
    float state[2][4];
    std::copy (&emphasisState[0][0], &emphasisState[0][0] + 8, &state[0][0]);

    // In runs: the ramps and the normalisers, then each channel's emphasis filter (serial),
    // then the shaping with the tanh four samples at a time.
    constexpr int runLength = 256;
    float drives[runLength], mixes[runLength], gainsPositive[runLength], gainsNegative[runLength];
    float normsPositive[runLength], normsNegative[runLength], emphasisedPair[2][runLength], shaped[runLength];

    for (int start = 0; start < count; start += runLength)
    {
        const int n = std::min (runLength, count - start);

        // Settled ramps give their targets at every sample: the whole run at once.
        const bool settled = ! driveRamp.isSmoothing() && ! mixRamp.isSmoothing();

        for (int j = 0; j < (settled ? 1 : n); ++j)
        {
            const auto d = driveRamp.getNextValue();
            mixes[j] = mixRamp.getNextValue();

            if (d != lastD && d >= 0.001f)
            {
                kPositive = 1.0f + 18.0f * d * d;
                kNegative = 1.0f + 54.0f * d * d;
                normPositive = 1.0f / std::tanh (kPositive);
                normNegative = 1.0f / std::tanh (kNegative);
                lastD = d;
            }

            drives[j] = d;
            gainsPositive[j] = kPositive;
            gainsNegative[j] = kNegative;
            normsPositive[j] = normPositive;
            normsNegative[j] = normNegative;
        }

        if (settled)
        {
            for (auto* run : { drives, mixes, gainsPositive, gainsNegative, normsPositive, normsNegative })
                std::fill (run + 1, run + n, run[0]);
        }

        // The emphasis filters of both channels side by side in one register: each is serial
        // in time, so the two chains overlap. Every lane does the single-channel operations.
        if (numChannels == 2)
        {
            const auto k0 = _mm_set1_ps (c0), k1 = _mm_set1_ps (c1), k2 = _mm_set1_ps (c2);
            const auto e1 = _mm_set1_ps (d1), e2 = _mm_set1_ps (d2);
            auto x1 = _mm_setr_ps (state[0][0], state[1][0], 0.0f, 0.0f);
            auto x2 = _mm_setr_ps (state[0][1], state[1][1], 0.0f, 0.0f);
            auto y1 = _mm_setr_ps (state[0][2], state[1][2], 0.0f, 0.0f);
            auto y2 = _mm_setr_ps (state[0][3], state[1][3], 0.0f, 0.0f);
            const float* left = data[0] + start;
            const float* right = data[1] + start;

            for (int j = 0; j < n; ++j)
            {
                const auto x = _mm_unpacklo_ps (_mm_load_ss (left + j), _mm_load_ss (right + j));
                const auto y = zembrit::biquadLanesStep (x, k0, k1, k2, e1, e2, x1, x2, y1, y2);
                _mm_store_ss (emphasisedPair[0] + j, y);
                _mm_store_ss (emphasisedPair[1] + j, _mm_shuffle_ps (y, y, 1));
            }

            alignas (16) float lanes[4][4];
            _mm_store_ps (lanes[0], x1);
            _mm_store_ps (lanes[1], x2);
            _mm_store_ps (lanes[2], y1);
            _mm_store_ps (lanes[3], y2);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4; ++i)
                    state[c][i] = lanes[i][c];
        }

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = data[c] + start;
            const float* r = reference[c] + start;
            auto* st = state[c];
            float* emphasised = emphasisedPair[c];

            if (numChannels != 2)
            {
                for (int j = 0; j < n; ++j)
                {
                    const auto y = c0 * x[j] + c1 * st[0] + c2 * st[1] - d1 * st[2] - d2 * st[3];
                    st[1] = st[0];
                    st[0] = x[j];
                    st[3] = st[2];
                    st[2] = y;
                    emphasised[j] = y;
                }
            }

            // Plain selections, no branches on the sign of the signal: loops the compiler
            // vectorises.
            for (int j = 0; j < n; ++j)
            {
                const auto y = emphasised[j];
                shaped[j] = (y >= 0.0f ? gainsPositive[j] : gainsNegative[j]) * y;
            }

            const int wide = zembrit::processorHasAvx2() ? zembrit::widemath::tanhBlockAvx2 (shaped, n) : 0;
            zembrit::fastTanhBlock (shaped + wide, n - wide);

            // The same selections as masks, four samples at a time.
            int j = 0;

            for (; j + 4 <= n; j += 4)
            {
                const auto y = _mm_loadu_ps (emphasised + j);
                const auto d = _mm_loadu_ps (drives + j);
                const auto positive = _mm_cmpge_ps (y, _mm_setzero_ps());
                const auto norm = _mm_or_ps (_mm_and_ps (positive, _mm_loadu_ps (normsPositive + j)),
                                             _mm_andnot_ps (positive, _mm_loadu_ps (normsNegative + j)));
                const auto full = _mm_mul_ps (_mm_loadu_ps (shaped + j), norm);
                const auto faded = _mm_add_ps (y, _mm_div_ps (_mm_mul_ps (_mm_sub_ps (full, y), _mm_sub_ps (d, _mm_set1_ps (0.001f))),
                                                              _mm_set1_ps (0.019f)));
                const auto driven = _mm_cmpge_ps (d, _mm_set1_ps (0.001f));
                const auto fading = _mm_cmplt_ps (d, _mm_set1_ps (0.02f));
                const auto wet = _mm_or_ps (_mm_and_ps (fading, faded), _mm_andnot_ps (fading, full));
                const auto out = _mm_or_ps (_mm_and_ps (driven, wet), _mm_andnot_ps (driven, y));
                const auto ref = _mm_loadu_ps (r + j);
                _mm_storeu_ps (x + j, _mm_add_ps (ref, _mm_mul_ps (_mm_sub_ps (out, ref), _mm_loadu_ps (mixes + j))));
            }

            for (; j < n; ++j)
            {
                const auto y = emphasised[j];
                const auto d = drives[j];
                const auto full = shaped[j] * (y >= 0.0f ? normsPositive[j] : normsNegative[j]);
                const auto faded = y + (full - y) * (d - 0.001f) / 0.019f;
                const auto out = d >= 0.001f ? (d < 0.02f ? faded : full) : y;
                x[j] = r[j] + (out - r[j]) * mixes[j];
            }
        }
    }

    drive = driveRamp;
    mix = mixRamp;
    std::copy (&state[0][0], &state[0][0] + 8, &emphasisState[0][0]);

    for (int c = 0; c < numChannels; ++c)
        buffer.applyGainRamp (c, 0, count, lastMakeup, g);

    lastMakeup = g;
}

void DriveToneUnit::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    tone = -9.0f;
    preHighPass.clear();
    preLowPass.clear();
    postHighPass.clear();
    postLowPass.clear();
}

void DriveToneUnit::setTone (float newTone) noexcept
{
    if (newTone == tone)
        return;

    const bool flat = std::abs (tone) <= flatTone;

    if (newTone > flatTone)
    {
        // A high-pass that was not in use starts from rest.
        if (flat || tone < 0.0f)
        {
            preHighPass.clear();
            postHighPass.clear();
        }

        const auto corner = 20.0 * std::pow (30.0, (double) newTone);
        highPassCoefficients (preHighPass, sampleRate, corner, 0.7071);
        highPassCoefficients (postHighPass, sampleRate, corner, 0.7071);
    }
    else if (newTone < -flatTone)
    {
        if (flat || tone > 0.0f)
        {
            preLowPass.clear();
            postLowPass.clear();
        }

        const auto corner = 20000.0 * std::pow (0.075, (double) -newTone);
        lowPassCoefficients (preLowPass, sampleRate, corner, 0.7071);
        lowPassCoefficients (postLowPass, sampleRate, corner, 0.7071);
    }

    tone = newTone;
}

namespace
{
/** Runs a tone section unless silence meets a section with nothing left in it (which is then
    cleared, so tiny states cannot hang on for good). */
void processToneSection (BiquadSection& section, float* left, float* right, int count) noexcept
{
    const bool empty = zembrit::isNegligible (section.z1[0]) && zembrit::isNegligible (section.z2[0])
                    && zembrit::isNegligible (section.z1[1]) && zembrit::isNegligible (section.z2[1]);

    if (empty && zembrit::isSilent (left, count) && zembrit::isSilent (right, count))
    {
        section.clear();
        return;
    }

    processBiquad (section, left, right, count);
}
} // namespace

void DriveToneUnit::processPre (float* left, float* right, int count) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    if (tone > flatTone)
        processToneSection (preHighPass, left, right, count);
    else if (tone < -flatTone)
        processToneSection (preLowPass, left, right, count);
}

void DriveToneUnit::process (float* left, float* right, int count, float mixAmount) noexcept
{
    if (std::abs (tone) <= flatTone || mixAmount <= 0.0f)
    {
        postHighPass.clear();
        postLowPass.clear();
        return;
    }

    zembrit::ScopedFlushDenormals noDenormals;
    auto& section = tone > 0.0f ? postHighPass : postLowPass;
    float copy[2][toneChunk];

    for (int start = 0; start < count; start += toneChunk)
    {
        const int n = std::min (toneChunk, count - start);
        float* channels[2] = { left + start, right != nullptr ? right + start : nullptr };

        for (int c = 0; c < 2; ++c)
            if (channels[c] != nullptr)
                std::copy (channels[c], channels[c] + n, copy[c]);

        processToneSection (section, copy[0], right != nullptr ? copy[1] : nullptr, n);

        for (int c = 0; c < 2; ++c)
            if (channels[c] != nullptr)
                for (int i = 0; i < n; ++i)
                    channels[c][i] += (copy[c][i] - channels[c][i]) * mixAmount;
    }
}

void applyTrackEqAndDrive (const TrackEqDriveSettings& settings, const EqSettings& eqBlock,
                           juce::AudioBuffer<float>& track, EqUnit& eq, DriveToneUnit& tone,
                           DriveUnit& driveUnit, juce::AudioBuffer<float>& scratch,
                           const EqLockEvents& events, AnalyserRing* analyser) noexcept
{
    const int count = track.getNumSamples();
    const int numChannels = std::min (track.getNumChannels(), 2);

    if (count <= 0 || numChannels <= 0)
        return;

    zembrit::ScopedFlushDenormals noDenormals;

    float* left = track.getWritePointer (0);
    float* right = numChannels > 1 ? track.getWritePointer (1) : nullptr;

    processEqWithLocks (eq, left, right, count, eqBlock, settings.eq > 0.5f, events);
    applyTrackDrive (settings, track, tone, driveUnit, scratch, analyser);
}

void applyTrackDrive (const TrackEqDriveSettings& settings, juce::AudioBuffer<float>& track, DriveToneUnit& tone,
                      DriveUnit& driveUnit, juce::AudioBuffer<float>& scratch, AnalyserRing* analyser) noexcept
{
    const int count = track.getNumSamples();
    const int numChannels = std::min (track.getNumChannels(), 2);

    if (count <= 0 || numChannels <= 0)
        return;

    zembrit::ScopedFlushDenormals noDenormals;

    float* left = track.getWritePointer (0);
    float* right = numChannels > 1 ? track.getWritePointer (1) : nullptr;

    if (analyser != nullptr && analyser->source.load() == settings.slot)
        pushAnalyserSamples (*analyser, left, right, count);

    // The post-equaliser copy is what the drive mixes back in below its 5 % fade-in. Only a
    // block longer than any before makes the scratch buffer grow.
    scratch.setSize (2, count, true, false, true);

    for (int c = 0; c < 2; ++c)
        scratch.copyFrom (c, 0, track, std::min (c, numChannels - 1), 0, count);

    tone.setTone (settings.driveTone);
    tone.processPre (left, right, count);
    driveUnit.process (track, settings.drive, &scratch);
    tone.process (left, right, count, std::clamp (settings.drive / 0.05f, 0.0f, 1.0f));
}
