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
    shape = {};

    for (auto& s : emphasisState)
        std::fill (std::begin (s), std::end (s), 0.0f);
}

/** One unit's way through a block: the ramps and normalisers of each run, the emphasis
    filters (serial in time), then the shaping with the tanh four samples at a time. */
struct DriveUnit::Pass
{
    static constexpr int runLength = 256;

    DriveUnit& unit;
    juce::AudioBuffer<float>& buffer;
    int numChannels = 0, count = 0;
    float* data[2] {};
    const float* reference[2] {};
    float g = 1.0f;

    // The unit's curve values, worked on here and given back at the end.
    float lastD = -1.0f, kPositive = 1.0f, kNegative = 1.0f, normPositive = 1.0f, normNegative = 1.0f;

    // Locals: the sample stores could otherwise alias these floats and force reloads.
    Ramp driveRamp, mixRamp;
    float c0 = 1.0f, c1 = 0.0f, c2 = 0.0f, d1 = 0.0f, d2 = 0.0f;
    float state[2][4] {};

    float drives[runLength], mixes[runLength], gainsPositive[runLength], gainsNegative[runLength];
    float normsPositive[runLength], normsNegative[runLength], emphasisedPair[2][runLength], shaped[runLength];

    Pass (DriveUnit& u, juce::AudioBuffer<float>& b) noexcept : unit (u), buffer (b) {}

    /** The block's targets; false when the block is silence through an empty, settled drive
        (the unit is then done with it). */
    bool begin (float amount, const juce::AudioBuffer<float>* dry) noexcept
    {
        if (amount != unit.cachedAmount || unit.driveExponent != unit.cachedExponent || unit.makeupTable != unit.cachedTable)
        {
            unit.cachedAmount = amount;
            unit.cachedExponent = unit.driveExponent;
            unit.cachedTable = unit.makeupTable;
            unit.cachedDrive = std::pow (std::clamp (amount, 0.0f, 1.0f), unit.driveExponent);
            unit.cachedMakeup = unit.makeupGain (amount);
        }

        unit.drive.setTargetValue (unit.cachedDrive);
        unit.mix.setTargetValue (mixFor (amount));

        numChannels = std::min (buffer.getNumChannels(), 2);
        count = buffer.getNumSamples();

        for (int c = 0; c < numChannels; ++c)
        {
            data[c] = buffer.getWritePointer (c);
            reference[c] = dry != nullptr ? dry->getReadPointer (std::min (c, dry->getNumChannels() - 1)) : data[c];
        }

        g = unit.cachedMakeup;

        // Silence through an empty, settled drive stays silence.
        if (! unit.drive.isSmoothing() && ! unit.mix.isSmoothing() && g == unit.lastMakeup && unit.emphasisIsEmpty())
        {
            bool silent = true;

            for (int c = 0; c < numChannels; ++c)
                silent = silent && zembrit::isSilent (data[c], count) && zembrit::isSilent (reference[c], count);

            if (silent)
            {
                for (auto& channel : unit.emphasisState)
                    std::fill (std::begin (channel), std::end (channel), 0.0f);

                return false;
            }
        }

        driveRamp = unit.drive;
        mixRamp = unit.mix;
        lastD = unit.shape.drive;
        kPositive = unit.shape.kPositive;
        kNegative = unit.shape.kNegative;
        normPositive = unit.shape.normPositive;
        normNegative = unit.shape.normNegative;
        c0 = unit.b0; c1 = unit.b1; c2 = unit.b2; d1 = unit.a1; d2 = unit.a2;
        std::copy (&unit.emphasisState[0][0], &unit.emphasisState[0][0] + 8, &state[0][0]);
        return true;
    }

    /** The ramps and normalisers of the run of n samples. */
    void prepareRun (int n) noexcept
    {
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

        // All six runs in one loop, four samples at a time: the arrays have room for a
        // rounded-up run, and nothing reads past its n samples.
        static_assert (runLength % 4 == 0, "a rounded-up run must fit the arrays");
        if (settled)
        {
            const auto d = _mm_set1_ps (drives[0]), m = _mm_set1_ps (mixes[0]);
            const auto kp = _mm_set1_ps (gainsPositive[0]), kn = _mm_set1_ps (gainsNegative[0]);
            const auto np = _mm_set1_ps (normsPositive[0]), nn = _mm_set1_ps (normsNegative[0]);

            for (int j = 0; j < n; j += 4)
            {
                _mm_storeu_ps (drives + j, d);
                _mm_storeu_ps (mixes + j, m);
                _mm_storeu_ps (gainsPositive + j, kp);
                _mm_storeu_ps (gainsNegative + j, kn);
                _mm_storeu_ps (normsPositive + j, np);
                _mm_storeu_ps (normsNegative + j, nn);
            }
        }
    }

    /** The emphasis filters of a run: lanes 0 and 1 this unit's left and right; lanes 2 and 3
        a second stereo unit's, or nothing. Each lane is serial in time, so the chains overlap;
        every lane does the single-channel operations. */
    static void emphasiseStereo (Pass& p, Pass* q, int start, int n) noexcept
    {
        const auto lanes = [q] (float first, float second) { return _mm_setr_ps (first, first, q != nullptr ? second : 0.0f, q != nullptr ? second : 0.0f); };
        const auto k0 = q != nullptr ? lanes (p.c0, q->c0) : _mm_set1_ps (p.c0);
        const auto k1 = q != nullptr ? lanes (p.c1, q->c1) : _mm_set1_ps (p.c1);
        const auto k2 = q != nullptr ? lanes (p.c2, q->c2) : _mm_set1_ps (p.c2);
        const auto e1 = q != nullptr ? lanes (p.d1, q->d1) : _mm_set1_ps (p.d1);
        const auto e2 = q != nullptr ? lanes (p.d2, q->d2) : _mm_set1_ps (p.d2);
        const auto stateLanes = [&p, q] (int i)
        {
            return _mm_setr_ps (p.state[0][i], p.state[1][i], q != nullptr ? q->state[0][i] : 0.0f, q != nullptr ? q->state[1][i] : 0.0f);
        };
        auto x1 = stateLanes (0), x2 = stateLanes (1), y1 = stateLanes (2), y2 = stateLanes (3);
        const float* left = p.data[0] + start;
        const float* right = p.data[1] + start;

        if (q == nullptr)
        {
            for (int j = 0; j < n; ++j)
            {
                const auto x = _mm_unpacklo_ps (_mm_load_ss (left + j), _mm_load_ss (right + j));
                const auto y = zembrit::biquadLanesStep (x, k0, k1, k2, e1, e2, x1, x2, y1, y2);
                _mm_store_ss (p.emphasisedPair[0] + j, y);
                _mm_store_ss (p.emphasisedPair[1] + j, _mm_shuffle_ps (y, y, 1));
            }
        }
        else
        {
            const float* left2 = q->data[0] + start;
            const float* right2 = q->data[1] + start;

            for (int j = 0; j < n; ++j)
            {
                const auto x = _mm_setr_ps (left[j], right[j], left2[j], right2[j]);
                const auto y = zembrit::biquadLanesStep (x, k0, k1, k2, e1, e2, x1, x2, y1, y2);
                alignas (16) float out[4];
                _mm_store_ps (out, y);
                p.emphasisedPair[0][j] = out[0];
                p.emphasisedPair[1][j] = out[1];
                q->emphasisedPair[0][j] = out[2];
                q->emphasisedPair[1][j] = out[3];
            }
        }

        alignas (16) float states[4][4];
        _mm_store_ps (states[0], x1);
        _mm_store_ps (states[1], x2);
        _mm_store_ps (states[2], y1);
        _mm_store_ps (states[3], y2);

        for (int i = 0; i < 4; ++i)
        {
            p.state[0][i] = states[i][0];
            p.state[1][i] = states[i][1];
            if (q != nullptr)
            {
                q->state[0][i] = states[i][2];
                q->state[1][i] = states[i][3];
            }
        }
    }

    /** The shaping of a run whose emphasis (for two channels) is done. */
    void shapeRun (int start, int n) noexcept
    {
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

            // Where the processor has AVX2, every stage eight samples at a time; the rest below.
            int k = 0;

            if (zembrit::processorHasAvx2())
                k = zembrit::widemath::driveShapeAvx2 ({ emphasised, gainsPositive, gainsNegative, normsPositive, normsNegative,
                                                         drives, mixes, r, x, n });

            const int done = k;

            // The gain of each sample's sign, selected by masks four samples at a time.
            for (; k + 4 <= n; k += 4)
            {
                const auto y = _mm_loadu_ps (emphasised + k);
                const auto positive = _mm_cmpge_ps (y, _mm_setzero_ps());
                const auto gain = _mm_or_ps (_mm_and_ps (positive, _mm_loadu_ps (gainsPositive + k)),
                                             _mm_andnot_ps (positive, _mm_loadu_ps (gainsNegative + k)));
                _mm_storeu_ps (shaped + k, _mm_mul_ps (gain, y));
            }

            for (; k < n; ++k)
            {
                const auto y = emphasised[k];
                shaped[k] = (y >= 0.0f ? gainsPositive[k] : gainsNegative[k]) * y;
            }

            zembrit::fastTanhBlock (shaped + done, n - done);

            // The same selections as masks, four samples at a time.
            int j = done;

            for (; j + 4 <= n; j += 4)
            {
                const auto y = _mm_loadu_ps (emphasised + j);
                const auto d = _mm_loadu_ps (drives + j);
                const auto positive = _mm_cmpge_ps (y, _mm_setzero_ps());
                const auto norm = _mm_or_ps (_mm_and_ps (positive, _mm_loadu_ps (normsPositive + j)),
                                             _mm_andnot_ps (positive, _mm_loadu_ps (normsNegative + j)));
                const auto full = _mm_mul_ps (_mm_loadu_ps (shaped + j), norm);
                const auto driven = _mm_cmpge_ps (d, _mm_set1_ps (0.001f));
                const auto fading = _mm_cmplt_ps (d, _mm_set1_ps (0.02f));
                auto wet = full;

                // The fade-in's division only where a lane is still fading in: rarely.
                if (_mm_movemask_ps (fading) != 0)
                {
                    const auto faded = _mm_add_ps (y, _mm_div_ps (_mm_mul_ps (_mm_sub_ps (full, y), _mm_sub_ps (d, _mm_set1_ps (0.001f))),
                                                                  _mm_set1_ps (0.019f)));
                    wet = _mm_or_ps (_mm_and_ps (fading, faded), _mm_andnot_ps (fading, full));
                }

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

    void end() noexcept
    {
        unit.drive = driveRamp;
        unit.mix = mixRamp;
        unit.shape = { lastD, kPositive, kNegative, normPositive, normNegative };
        std::copy (&state[0][0], &state[0][0] + 8, &unit.emphasisState[0][0]);

        for (int c = 0; c < numChannels; ++c)
            buffer.applyGainRamp (c, 0, count, unit.lastMakeup, g);

        unit.lastMakeup = g;
    }

    /** A drive mixed out (its mix settled at 0) gives each sample as r + (out - r) * 0: the
        dry signal itself, but for the sign of a zero, which the adds downstream drop. Only
        its emphasis filter must go on, so that it wakes with the states it would have had. */
    bool mixedOut() const noexcept
    {
        return ! mixRamp.isSmoothing() && mixRamp.getTargetValue() == 0.0f && ! driveRamp.isSmoothing()
            && driveRamp.getTargetValue() < 0.001f && zembrit::skipsIdleUnits();
    }

    /** A run of a mixed-out drive: the emphasis states of a mono unit (a stereo one's run in
        emphasiseStereo), then the dry signal as the output. */
    void keepDryRun (int start, int n) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            float* x = data[c] + start;
            const float* r = reference[c] + start;
            auto* st = state[c];

            if (numChannels != 2)
            {
                for (int j = 0; j < n; ++j)
                {
                    const auto y = c0 * x[j] + c1 * st[0] + c2 * st[1] - d1 * st[2] - d2 * st[3];
                    st[1] = st[0];
                    st[0] = x[j];
                    st[3] = st[2];
                    st[2] = y;
                }
            }

            if (x != r)
                std::copy (r, r + n, x);
        }
    }

    /** One run of this unit once its emphasis (for two channels) is done. */
    void finishRun (bool dryOnly, int start, int n) noexcept
    {
        if (dryOnly)
        {
            keepDryRun (start, n);
        }
        else
        {
            shapeRun (start, n);
        }
    }

    /** The whole block of one unit. */
    void runAlone() noexcept
    {
        const bool dryOnly = mixedOut();

        for (int start = 0; start < count; start += runLength)
        {
            const int n = std::min (runLength, count - start);
            if (! dryOnly)
                prepareRun (n);
            if (numChannels == 2)
                emphasiseStereo (*this, nullptr, start, n);
            finishRun (dryOnly, start, n);
        }

        end();
    }
};

void DriveUnit::process (juce::AudioBuffer<float>& buffer, float amount, const juce::AudioBuffer<float>* dry) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    Pass pass (*this, buffer);
    if (pass.begin (amount, dry))
        pass.runAlone();
}

void DriveUnit::processPair (DriveUnit& a, juce::AudioBuffer<float>& bufferA, float amountA, const juce::AudioBuffer<float>* dryA,
                             DriveUnit& b, juce::AudioBuffer<float>& bufferB, float amountB, const juce::AudioBuffer<float>* dryB) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    Pass first (a, bufferA), second (b, bufferB);
    const bool runA = first.begin (amountA, dryA);
    const bool runB = second.begin (amountB, dryB);

    if (! (runA && runB && first.numChannels == 2 && second.numChannels == 2 && first.count == second.count))
    {
        if (runA)
            first.runAlone();
        if (runB)
            second.runAlone();
        return;
    }

    // The two units' emphasis filters share one register; the rest runs unit by unit.
    const bool mixedOutA = first.mixedOut(), mixedOutB = second.mixedOut();
    for (int start = 0; start < first.count; start += Pass::runLength)
    {
        const int n = std::min (Pass::runLength, first.count - start);
        if (! mixedOutA)
            first.prepareRun (n);
        if (! mixedOutB)
            second.prepareRun (n);
        Pass::emphasiseStereo (first, &second, start, n);
        first.finishRun (mixedOutA, start, n);
        second.finishRun (mixedOutB, start, n);
    }

    first.end();
    second.end();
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

        const auto corner = driveToneHighPassHz ((double) newTone);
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

        const auto corner = driveToneLowPassHz ((double) newTone);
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

namespace
{
/** The drive stage up to the drive itself: the analyser tap, the post-equaliser copy and the
    tone pre-filter. False for an empty track. */
bool startTrackDrive (const TrackDriveBlock& b, AnalyserRing* analyser) noexcept
{
    auto& track = *b.track;
    const int count = track.getNumSamples();
    const int numChannels = std::min (track.getNumChannels(), 2);

    if (count <= 0 || numChannels <= 0)
        return false;

    float* left = track.getWritePointer (0);
    float* right = numChannels > 1 ? track.getWritePointer (1) : nullptr;

    if (analyser != nullptr && analyser->source.load() == b.settings->slot)
        pushAnalyserSamples (*analyser, left, right, count);

    // The post-equaliser copy is what the drive mixes back in below its 5 % fade-in. Only a
    // block longer than any before makes the scratch buffer grow: the copy below overwrites
    // it, and a resize that kept the old content would allocate at every longer block.
    b.scratch->setSize (2, count, false, false, true);

    for (int c = 0; c < 2; ++c)
        b.scratch->copyFrom (c, 0, track, std::min (c, numChannels - 1), 0, count);

    b.tone->setTone (b.settings->driveTone);
    b.tone->processPre (left, right, count);
    return true;
}

/** The tone post-filter after the drive. */
void endTrackDrive (const TrackDriveBlock& b) noexcept
{
    auto& track = *b.track;
    const int numChannels = std::min (track.getNumChannels(), 2);
    b.tone->process (track.getWritePointer (0), numChannels > 1 ? track.getWritePointer (1) : nullptr,
                     track.getNumSamples(), std::clamp (b.settings->drive / 0.05f, 0.0f, 1.0f));
}
} // namespace

void applyTrackDrive (const TrackEqDriveSettings& settings, juce::AudioBuffer<float>& track, DriveToneUnit& tone,
                      DriveUnit& driveUnit, juce::AudioBuffer<float>& scratch, AnalyserRing* analyser) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    const TrackDriveBlock b { &settings, &track, &tone, &driveUnit, &scratch };
    if (! startTrackDrive (b, analyser))
        return;

    driveUnit.process (track, settings.drive, &scratch);
    endTrackDrive (b);
}

void applyTrackDrivePair (const TrackDriveBlock& a, const TrackDriveBlock& b, AnalyserRing* analyser) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    const bool runA = startTrackDrive (a, analyser);
    const bool runB = startTrackDrive (b, analyser);

    if (runA && runB)
    {
        DriveUnit::processPair (*a.drive, *a.track, a.settings->drive, a.scratch, *b.drive, *b.track, b.settings->drive, b.scratch);
    }
    else
    {
        if (runA)
            a.drive->process (*a.track, a.settings->drive, a.scratch);
        if (runB)
            b.drive->process (*b.track, b.settings->drive, b.scratch);
    }

    if (runA)
        endTrackDrive (a);
    if (runB)
        endTrackDrive (b);
}
