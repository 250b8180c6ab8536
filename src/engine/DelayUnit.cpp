#include "engine/DelayUnit.h"

#include "core/CpuFeatures.h"
#include "engine/EngineMath.h"
#include "engine/WideMath.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double diffuserMs[2][4] { { 0.34, 0.69, 1.11, 1.76 }, { 0.39, 0.8, 1.23, 1.89 } };
constexpr float diffuserGain = 0.4f;
constexpr float wetGain = 1.1220185f; // +1 dB
constexpr int initialWorkLength = 4096;

float saturatorMakeup (float amount) noexcept
{
    const auto a = std::clamp (amount, 0.0f, 1.0f);
    const auto d = std::pow (a, 1.74f);
    return std::pow (10.0f, -0.4f * std::max (a - 0.5f, 0.0f))
         / std::sqrt (6.0f * d + 1.0f + 8.0f * std::max (d - 0.5f, 0.0f));
}

float mixFor (float amount) noexcept
{
    return std::clamp (amount / 0.05f, 0.0f, 1.0f);
}

double clampTempo (double bpm) noexcept
{
    return std::clamp (bpm, 20.0, 999.0);
}
} // namespace

void prepareDelayInputSaturator (DelayInputSaturator& s, double sampleRate, float amount) noexcept
{
    s.sampleRate = sampleRate;

    // 120 Hz bell, +6 dB, Q 1.
    const auto a = std::pow (10.0, 0.15);
    const auto w = 2.0 * pi * 120.0 / sampleRate;
    const auto alpha = std::sin (w) / 2.0;
    const auto a0 = 1.0 + alpha / a;
    s.b0 = (float) ((1.0 + alpha * a) / a0);
    s.b1 = s.a1 = (float) (-2.0 * std::cos (w) / a0);
    s.b2 = (float) ((1.0 - alpha * a) / a0);
    s.a2 = (float) ((1.0 - alpha / a) / a0);

    s.attack = (float) std::exp (-1.0 / (0.05 * sampleRate));
    s.release = (float) std::exp (-1.0 / (0.18 * sampleRate));

    const auto clamped = std::clamp (amount, 0.0f, 1.0f);
    s.drive.reset ((int) std::floor (0.012 * sampleRate));
    s.drive.setCurrentAndTargetValue (std::pow (clamped, 1.74f));
    s.mix.reset ((int) std::floor (0.015 * sampleRate));
    s.mix.setCurrentAndTargetValue (mixFor (amount));
    s.lastMakeup = saturatorMakeup (amount);

    for (auto& st : s.state)
        std::fill (std::begin (st), std::end (st), 0.0f);

    s.envelope[0] = s.envelope[1] = 0.0f;
}

namespace
{
constexpr int saturatorRun = 256;

/** One saturator's side of a call, in runs: a working copy of its state (the sample stores
    could otherwise alias its float fields) and each run's ramps and stages. */
struct SaturatorPass
{
    DelayInputSaturator s;
    float* data[2] {};
    int numChannels = 0, count = 0;
    float lastE = -1.0f, m = 1.0f, norm = 1.0f;
    bool settled = false; // the run's ramps are settled: only the first entry of each table is set
    float makeup = 1.0f;  // the make-up gain the curve applies as it stores, or 1 where end applies it
    bool madeUp = false;  // the curve applies the make-up gain
    alignas (16) float drives[saturatorRun], mixes[saturatorRun], shapes[saturatorRun], norms[saturatorRun];
    alignas (16) float lifted[2][saturatorRun], arguments[2][saturatorRun], exponentials[saturatorRun];
    alignas (16) float liftPairs[2 * saturatorRun], envelopePairs[2 * saturatorRun];

    void begin (const DelayInputSaturator& saturator, juce::AudioBuffer<float>& buffer, float amount) noexcept
    {
        s = saturator;

        if (amount != s.cachedAmount)
        {
            s.cachedAmount = amount;
            s.cachedDrive = std::pow (std::clamp (amount, 0.0f, 1.0f), 1.74f);
            s.cachedMakeup = saturatorMakeup (amount);
        }

        s.drive.setTargetValue (s.cachedDrive);
        s.mix.setTargetValue (mixFor (amount));

        // A steady make-up gain rides on the curve's stores, the same product as a pass over the
        // buffer afterwards; a gain on the move, or nothing at all (which the buffer's own gain
        // would clear to), is left to end.
        madeUp = s.lastMakeup == s.cachedMakeup && s.cachedMakeup != 0.0f;
        makeup = madeUp ? s.cachedMakeup : 1.0f;

        numChannels = std::min (buffer.getNumChannels(), 2);
        count = buffer.getNumSamples();

        for (int c = 0; c < numChannels; ++c)
            data[c] = buffer.getWritePointer (c);
    }

    /** The drive and mix ramps of a run. */
    void ramps (int n) noexcept
    {
        // Settled ramps give their targets at every sample: one entry stands for the run.
        settled = ! s.drive.isSmoothing() && ! s.mix.isSmoothing();

        for (int j = 0; j < (settled ? 1 : n); ++j)
        {
            const auto e = s.drive.getNextValue();
            mixes[j] = s.mix.getNextValue();

            if (e != lastE)
            {
                m = 14.0f * e + 1.0f;
                norm = 2.0f / std::max (0.001f, 1.0f - std::exp (-m));
                lastE = e;
            }

            drives[j] = e;
            shapes[j] = m;
            norms[j] = norm;
        }
    }

    /** After the lift and the follower: the loud samples tamed, the saturation four samples
        at a time with the exponentials in registers, and the mix. */
    void shape (int start, int n) noexcept
    {
        const auto threshold = _mm_set1_ps (0.28f), floorGain = _mm_set1_ps (0.42f), signBit = _mm_set1_ps (-0.0f);
        const auto zero = _mm_setzero_ps(), belowScale = _mm_set1_ps (1.3f);

        // Four samples of both channels at a time: the loud ones tamed, then the exponential's
        // argument each side of the curve needs (e^-z above zero, e^1.3z below), the same
        // operations lane by lane, then the channels taken apart.
        const auto shapeAndTame = [&] (__m128 y, __m128 level, __m128 shapeValues, __m128& argument) noexcept
        {
            const auto loud = _mm_cmpgt_ps (level, threshold);

            // The taming's division only where a lane is loud: most runs have none.
            if (_mm_movemask_ps (loud) != 0)
            {
                const auto tamed = _mm_mul_ps (y, _mm_max_ps (_mm_div_ps (threshold, level), floorGain));
                y = _mm_or_ps (_mm_and_ps (loud, tamed), _mm_andnot_ps (loud, y));
            }

            const auto z = _mm_mul_ps (shapeValues, y);
            const auto above = _mm_cmpge_ps (z, zero);
            argument = _mm_or_ps (_mm_and_ps (above, _mm_xor_ps (z, signBit)),
                                  _mm_andnot_ps (above, _mm_mul_ps (belowScale, z)));
            return y;
        };

        // A ramp's four values from j on: its table, or the one value of a settled run, held
        // in a register (the sample stores could otherwise alias the tables and force reloads).
        const bool held = settled;
        const int step = held ? 0 : 1;
        const auto heldDrive = _mm_set1_ps (drives[0]), heldShape = _mm_set1_ps (shapes[0]);
        const auto heldNorm = _mm_set1_ps (norms[0]), heldMix = _mm_set1_ps (mixes[0]);
        const auto four = [held] (const float* table, __m128 value, int j) noexcept
        {
            return held ? value : _mm_load_ps (table + j);
        };

        const auto gain = _mm_set1_ps (makeup);
        int j = 0;

        for (; j + 4 <= n; j += 4)
        {
            const auto shapes4 = four (shapes, heldShape, j);
            __m128 argumentA, argumentB;
            const auto yA = shapeAndTame (_mm_load_ps (liftPairs + 2 * j), _mm_load_ps (envelopePairs + 2 * j),
                                          _mm_unpacklo_ps (shapes4, shapes4), argumentA);
            const auto yB = shapeAndTame (_mm_load_ps (liftPairs + 2 * j + 4), _mm_load_ps (envelopePairs + 2 * j + 4),
                                          _mm_unpackhi_ps (shapes4, shapes4), argumentB);
            _mm_store_ps (lifted[0] + j, _mm_shuffle_ps (yA, yB, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_store_ps (lifted[1] + j, _mm_shuffle_ps (yA, yB, _MM_SHUFFLE (3, 1, 3, 1)));
            _mm_store_ps (arguments[0] + j, _mm_shuffle_ps (argumentA, argumentB, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_store_ps (arguments[1] + j, _mm_shuffle_ps (argumentA, argumentB, _MM_SHUFFLE (3, 1, 3, 1)));
        }

        for (; j < n; ++j)
        {
            __m128 argument;
            const auto pairOf = [] (const float* p) { return _mm_setr_ps (p[0], p[1], 0.0f, 0.0f); };
            const auto y = shapeAndTame (pairOf (liftPairs + 2 * j), pairOf (envelopePairs + 2 * j), _mm_set1_ps (shapes[j * step]), argument);
            alignas (16) float lanes[4], argumentLanes[4];
            _mm_store_ps (lanes, y);
            _mm_store_ps (argumentLanes, argument);
            lifted[0][j] = lanes[0];
            lifted[1][j] = lanes[1];
            arguments[0][j] = argumentLanes[0];
            arguments[1][j] = argumentLanes[1];
        }

        for (int c = 0; c < numChannels; ++c)
        {
            float* x = data[c] + start;
            const float* liftedChannel = lifted[c];
            const float* argumentChannel = arguments[c];

            // Where the processor has AVX2, the whole curve eight samples at a time; the rest below.
            const int done = zembrit::processorHasAvx2()
                               ? zembrit::widemath::saturatorShapeAvx2 ({ liftedChannel, argumentChannel, drives, shapes, norms, mixes, x, n, held, makeup })
                               : 0;

            for (j = done; j + 4 <= n; j += 4)
                _mm_store_ps (exponentials + j, zembrit::expOfFloats (_mm_load_ps (argumentChannel + j)));
            for (; j < n; ++j)
                exponentials[j] = std::exp (argumentChannel[j]);

            for (j = done; j + 4 <= n; j += 4)
            {
                const auto one = _mm_set1_ps (1.0f);
                const auto y = _mm_load_ps (liftedChannel + j);
                const auto e = four (drives, heldDrive, j);
                const auto z = _mm_mul_ps (four (shapes, heldShape, j), y);
                const auto rest = _mm_sub_ps (one, _mm_load_ps (exponentials + j));
                const auto above = _mm_cmpge_ps (z, _mm_setzero_ps());
                const auto shaped = _mm_or_ps (_mm_and_ps (above, rest), _mm_andnot_ps (above, _mm_mul_ps (_mm_set1_ps (-0.7f), rest)));
                const auto saturated = _mm_add_ps (y, _mm_mul_ps (e, _mm_sub_ps (_mm_mul_ps (four (norms, heldNorm, j), shaped), y)));
                const auto driven = _mm_cmpge_ps (e, _mm_set1_ps (0.001f));
                const auto out = _mm_or_ps (_mm_and_ps (driven, saturated), _mm_andnot_ps (driven, y));
                const auto in = _mm_loadu_ps (x + j);
                _mm_storeu_ps (x + j, _mm_mul_ps (_mm_add_ps (in, _mm_mul_ps (_mm_sub_ps (out, in), four (mixes, heldMix, j))), gain));
            }

            for (; j < n; ++j)
            {
                auto y = liftedChannel[j];
                const auto e = drives[j * step];

                if (e >= 0.001f)
                {
                    const auto z = shapes[j * step] * y;
                    const auto shaped = z >= 0.0f ? 1.0f - exponentials[j] : -0.7f * (1.0f - exponentials[j]);
                    y = y + e * (norms[j * step] * shaped - y);
                }

                x[j] = (x[j] + (y - x[j]) * mixes[j * step]) * makeup;
            }
        }
    }

    void end (DelayInputSaturator& saturator, juce::AudioBuffer<float>& buffer) noexcept
    {
        const auto g = s.cachedMakeup;

        for (int c = 0; c < numChannels && ! madeUp; ++c)
            buffer.applyGainRamp (c, 0, count, s.lastMakeup, g);

        s.lastMakeup = g;
        saturator = s;
    }
};

/** The lift and the level follower of a run of one or two saturators: serial in time, so the
    channels go side by side in one register (left and right of the first, then of the
    second) and their chains overlap; the follower's choices are masks. Every lane runs the
    same operations, so a saturator gives the same samples alone or beside another. */
void runLiftAndFollower (SaturatorPass* const* passes, int count, int start, int n) noexcept
{
    auto& a = *passes[0];
    auto& b = *passes[count > 1 ? 1 : 0];
    const auto lanes = [&a, &b] (float DelayInputSaturator::* field)
    {
        return _mm_setr_ps (a.s.*field, a.s.*field, b.s.*field, b.s.*field);
    };
    const auto states = [&a, &b] (int index)
    {
        return _mm_setr_ps (a.s.state[0][index], a.s.state[1][index], b.s.state[0][index], b.s.state[1][index]);
    };

    const auto b0 = lanes (&DelayInputSaturator::b0), b1 = lanes (&DelayInputSaturator::b1), b2 = lanes (&DelayInputSaturator::b2);
    const auto a1 = lanes (&DelayInputSaturator::a1), a2 = lanes (&DelayInputSaturator::a2);
    const auto attack = lanes (&DelayInputSaturator::attack), release = lanes (&DelayInputSaturator::release);
    const auto one = _mm_set1_ps (1.0f), signBit = _mm_set1_ps (-0.0f);
    auto x1 = states (0), x2 = states (1), y1 = states (2), y2 = states (3);
    auto env = _mm_setr_ps (a.s.envelope[0], a.s.envelope[1], b.s.envelope[0], b.s.envelope[1]);

    // A lone saturator's upper lanes run on zeros and are never stored.
    const bool two = count > 1;
    const float* leftA = a.data[0] + start;
    const float* rightA = a.numChannels > 1 ? a.data[1] + start : nullptr;
    const float* leftB = two ? b.data[0] + start : nullptr;
    const float* rightB = two && b.numChannels > 1 ? b.data[1] + start : nullptr;

    for (int j = 0; j < n; ++j)
    {
        const auto x = _mm_setr_ps (leftA[j], rightA != nullptr ? rightA[j] : 0.0f,
                                    leftB != nullptr ? leftB[j] : 0.0f, rightB != nullptr ? rightB[j] : 0.0f);
        const auto y = zembrit::biquadLanesStep (x, b0, b1, b2, a1, a2, x1, x2, y1, y2);

        // The release slows down as the level nears full scale and stops above it.
        const auto level = _mm_andnot_ps (signBit, y);
        const auto falling = _mm_cmple_ps (level, env);
        const auto slowed = _mm_add_ps (release, _mm_mul_ps (_mm_sub_ps (one, release), _mm_min_ps (env, one)));
        const auto coefficient = _mm_or_ps (_mm_and_ps (falling, slowed), _mm_andnot_ps (falling, attack));
        env = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, coefficient), level), _mm_mul_ps (coefficient, env));

        // Each channel pair's lift and level into one interleaved pair each; the taming and
        // the exponents' arguments, which nothing later in time waits on, follow.
        _mm_storel_pi (reinterpret_cast<__m64*> (a.liftPairs + 2 * j), y);
        _mm_storel_pi (reinterpret_cast<__m64*> (a.envelopePairs + 2 * j), env);
        if (two)
        {
            _mm_storeh_pi (reinterpret_cast<__m64*> (b.liftPairs + 2 * j), y);
            _mm_storeh_pi (reinterpret_cast<__m64*> (b.envelopePairs + 2 * j), env);
        }
    }

    alignas (16) float values[4];
    for (const auto& [state, index] : { std::pair { x1, 0 }, std::pair { x2, 1 }, std::pair { y1, 2 }, std::pair { y2, 3 } })
    {
        _mm_store_ps (values, state);
        for (int c = 0; c < a.numChannels; ++c)
            a.s.state[c][index] = values[c];
        for (int c = 0; two && c < b.numChannels; ++c)
            b.s.state[c][index] = values[2 + c];
    }
    _mm_store_ps (values, env);
    for (int c = 0; c < a.numChannels; ++c)
        a.s.envelope[c] = values[c];
    for (int c = 0; two && c < b.numChannels; ++c)
        b.s.envelope[c] = values[2 + c];
}

void runSaturators (SaturatorPass* const* passes, int count) noexcept
{
    for (int start = 0; start < passes[0]->count; start += saturatorRun)
    {
        const int n = std::min (saturatorRun, passes[0]->count - start);

        for (int k = 0; k < count; ++k)
            passes[k]->ramps (n);

        runLiftAndFollower (passes, count, start, n);

        for (int k = 0; k < count; ++k)
            passes[k]->shape (start, n);
    }
}
} // namespace

void processDelayInputSaturator (DelayInputSaturator& saturator, juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    SaturatorPass pass;
    pass.begin (saturator, buffer, amount);
    SaturatorPass* passes[] { &pass };
    runSaturators (passes, 1);
    pass.end (saturator, buffer);
}

void processDelayInputSaturatorPair (DelayInputSaturator& a, juce::AudioBuffer<float>& bufferA,
                                     DelayInputSaturator& b, juce::AudioBuffer<float>& bufferB, float amount) noexcept
{
    if (bufferA.getNumSamples() != bufferB.getNumSamples() || bufferA.getNumChannels() <= 0 || bufferB.getNumChannels() <= 0)
    {
        processDelayInputSaturator (a, bufferA, amount);
        processDelayInputSaturator (b, bufferB, amount);
        return;
    }

    SaturatorPass passA, passB;
    passA.begin (a, bufferA, amount);
    passB.begin (b, bufferB, amount);
    SaturatorPass* passes[] { &passA, &passB };
    runSaturators (passes, 2);
    passA.end (a, bufferA);
    passB.end (b, bufferB);
}

DelayUnit::DelayUnit()
{
    band.bandCount = 0;
}

void DelayUnit::prepare (double newSampleRate, float initialMix, double bpm)
{
    sampleRate = newSampleRate;
    lineLength = (int) std::ceil (2.0 * sampleRate) + 4;

    for (int c = 0; c < 2; ++c)
    {
        lineA[c].assign ((size_t) lineLength, 0.0f);
        lineB[c].assign ((size_t) lineLength, 0.0f);
    }

    writePos = 0;

    // Starts at 0.75 beat of the given tempo; process glides from there to the real time.
    time.reset ((int) std::floor (0.25 * sampleRate));
    time.setCurrentAndTargetValue ((float) std::min ((double) lineLength - 4.0, 45.0 / clampTempo (bpm) * sampleRate));
    mix.reset ((int) std::floor (0.02 * sampleRate));
    mix.setCurrentAndTargetValue (std::clamp (initialMix, 0.0f, 1.0f));

    prepareDelayInputSaturator (saturator, sampleRate, inputDrive);
    wet.setSize (2, initialWorkLength);
    input.setSize (2, initialWorkLength);

    bandFilter.stages = 2;
    bandFilter.prepare (sampleRate);
    bandFilter.enableBlend = 1.0f;

    for (int c = 0; c < 2; ++c)
        for (int d = 0; d < 4; ++d)
            diffusers[c][d].prepare (diffuserMs[c][d], sampleRate);

    for (auto& channel : dcState)
        for (auto& blocker : channel)
            blocker = {};

    dcCoefficient = (float) (1.0 - 2.0 * pi * 10.0 / sampleRate);

    // Everything is empty: the unit starts at rest, as if a whole line length of silence had
    // gone in, and wakes at its first sound or glide.
    quietSamples = lineLength;
    quietChannels = 2;
    atRest = statesAreEmpty();
}

void DelayUnit::process (juce::AudioBuffer<float>& buffer, float mixAmount, double bpm, const DelaySettings& cache) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;
    bool inputSilent = true;

    if (! beginBlock (buffer, mixAmount, bpm, cache, inputSilent))
        return;

    processDelayInputSaturator (saturator, input, inputDrive);
    const bool wroteSound = runLines (buffer, cache);
    bandFilter.process (wet.getWritePointer (0), buffer.getNumChannels() > 1 ? wet.getWritePointer (1) : nullptr,
                        buffer.getNumSamples(), band, true);
    finishBlock (buffer, inputSilent, wroteSound);
}

void DelayUnit::processPair (DelayUnit& a, juce::AudioBuffer<float>& bufferA, const DelaySettings& cacheA,
                             DelayUnit& b, juce::AudioBuffer<float>& bufferB, const DelaySettings& cacheB,
                             float mixAmount, double bpm) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;
    bool silentA = true, silentB = true;
    const bool runA = a.beginBlock (bufferA, mixAmount, bpm, cacheA, silentA);
    const bool runB = b.beginBlock (bufferB, mixAmount, bpm, cacheB, silentB);

    if (runA && runB)
    {
        processDelayInputSaturatorPair (a.saturator, a.input, b.saturator, b.input, inputDrive);
    }
    else
    {
        if (runA)
            processDelayInputSaturator (a.saturator, a.input, inputDrive);
        if (runB)
            processDelayInputSaturator (b.saturator, b.input, inputDrive);
    }

    const bool soundA = runA && a.runLines (bufferA, cacheA);
    const bool soundB = runB && b.runLines (bufferB, cacheB);

    // The band limiters pair up when both units run stereo over the same length.
    const int count = bufferA.getNumSamples();
    const bool stereoA = bufferA.getNumChannels() > 1, stereoB = bufferB.getNumChannels() > 1;
    if (runA && runB && stereoA && stereoB && bufferB.getNumSamples() == count)
    {
        EqUnit::processPair (a.bandFilter, a.wet.getWritePointer (0), a.wet.getWritePointer (1), a.band, true,
                             b.bandFilter, b.wet.getWritePointer (0), b.wet.getWritePointer (1), b.band, true, count);
    }
    else
    {
        if (runA)
            a.bandFilter.process (a.wet.getWritePointer (0), stereoA ? a.wet.getWritePointer (1) : nullptr, count, a.band, true);
        if (runB)
            b.bandFilter.process (b.wet.getWritePointer (0), stereoB ? b.wet.getWritePointer (1) : nullptr,
                                  bufferB.getNumSamples(), b.band, true);
    }

    if (runA)
        a.finishBlock (bufferA, silentA, soundA);
    if (runB)
        b.finishBlock (bufferB, silentB, soundB);
}

bool DelayUnit::beginBlock (juce::AudioBuffer<float>& buffer, float mixAmount, double bpm, const DelaySettings& cache,
                            bool& inputSilent) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int count = buffer.getNumSamples();
    const bool knownSilent = std::exchange (sendKnownSilent, false);
    restedThisBlock = false;

    if (numChannels <= 0 || count <= 0)
        return false;

    // The work buffers only grow when a block is longer than any before.
    wet.setSize (numChannels, count, false, false, true);
    input.setSize (numChannels, count, false, false, true);

    const auto tempo = clampTempo (bpm);
    const auto seconds = cache.sync ? cache.divisionFactor * 60.0 / tempo : cache.timeMs / 1000.0;
    const auto samples = seconds * sampleRate;
    time.setTargetValue ((float) (samples < 1.0 ? 1.0 : std::min ((double) lineLength - 4.0, samples)));

    if (cache.hpHz != band.hpHz || cache.lpHz != band.lpHz)
    {
        band.hpHz = cache.hpHz;
        band.lpHz = cache.lpHz;
        ++band.changeCounter;
    }

    mix.setTargetValue (std::clamp (mixAmount, 0.0f, 1.0f));

    inputSilent = true;

    // A send its writer knows to be +0 throughout is what the look would find.
    if (! knownSilent)
        for (int c = 0; c < numChannels; ++c)
            inputSilent = inputSilent && zembrit::isSilent (buffer.getReadPointer (c), count);

    // An empty delay fed silence gives silence and stays as it is; only the positions move.
    if (atRest && zembrit::skipsIdleUnits() && inputSilent && numChannels == quietChannels && ! time.isSmoothing() && ! mix.isSmoothing()
        && bandFilter.lastCounter == band.changeCounter)
    {
        writePos = (int) (((juce::int64) writePos + count) % lineLength);

        for (auto& channel : diffusers)
            for (auto& d : channel)
                d.position = (int) (((juce::int64) d.position + count) % d.length);

        restedThisBlock = true;
        return false;
    }

    atRest = false;

    for (int c = 0; c < numChannels; ++c)
        input.copyFrom (c, 0, buffer, c, 0, count);

    return true;
}

bool DelayUnit::runLines (juce::AudioBuffer<float>& buffer, const DelaySettings& cache) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int count = buffer.getNumSamples();
    const auto fb = std::clamp (cache.feedback, 0.0f, 0.99f);

    float* data[2] {};
    float* wetData[2] {};
    const float* in[2] {};
    float* a[2] {};
    float* b[2] {};

    for (int c = 0; c < numChannels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        wetData[c] = wet.getWritePointer (c);
        in[c] = input.getReadPointer (c);
        a[c] = lineA[c].data();
        b[c] = lineB[c].data();
    }

    const bool stereo = numChannels > 1;
    const auto r = dcCoefficient;

    // The gains of the mix last worked out, kept from block to block: the mix rarely moves.
    float lastM = gainsMix, dryGain = gainsDry, wetScale = gainsWet;

    // Locals: the sample stores could otherwise alias these floats and force reloads.
    auto timeRamp = time, mixRamp = mix;
    DcBlocker blockers[2][2];
    std::copy (&dcState[0][0], &dcState[0][0] + 4, &blockers[0][0]);
    const int length = lineLength;
    bool wroteSound = false;

    // The loop runs in stretches shorter than the delay time, so that a stretch reads only
    // what was written before it: the reads, the feedback, the saturation of what goes back
    // into the lines and the mix each run over the whole stretch in turn.
    constexpr int runLength = 256;
    alignas (16) float times[runLength], dryGains[runLength], wetScales[runLength];
    alignas (16) float echoA[2][runLength], echoB[2][runLength], workA[2][runLength], workB[2][runLength];
    int readIndex[runLength], readNext[runLength];
    float readFraction[runLength];

    for (int start = 0; start < count;)
    {
        const auto shortest = std::min (timeRamp.getCurrentValue(), timeRamp.getTargetValue());
        const int n = std::min ({ count - start, runLength, std::max (1, (int) shortest - 2) });

        // Settled ramps give their targets at every sample: the whole stretch at once.
        const bool settled = ! timeRamp.isSmoothing() && ! mixRamp.isSmoothing();

        for (int j = 0; j < (settled ? 1 : n); ++j)
        {
            times[j] = timeRamp.getNextValue();
            const auto m = mixRamp.getNextValue();

            if (m != lastM)
            {
                dryGain = (float) std::cos (m * pi / 2.0);
                wetScale = (float) std::sin (m * pi / 2.0) * wetGain;
                lastM = m;
            }

            dryGains[j] = dryGain;
            wetScales[j] = wetScale;
        }

        // A settled stretch reads its first entries only, in place of every sample's.
        const int step = settled ? 0 : 1;

        // Every line of both channels is read at the same fractional distance behind the write
        // position: the index and the fraction of each sample once for all four reads. At a
        // settled time the distance is the same exact number for the whole stretch, so the
        // reads sit side by side at one fraction; a stretch that does not reach the end of the
        // lines needs no table of them.
        const auto readPlace = [length] (int position, float distance, int& index, float& fraction)
        {
            auto p = position - (double) distance;

            // The distance never exceeds the line, so one wrap is enough.
            if (p < 0.0)
                p += length;

            index = (int) p;
            fraction = (float) (p - index);
        };

        int first = 0;
        float firstFraction = 0.0f;
        readPlace (writePos, times[0], first, firstFraction);
        const bool sideBySide = settled && first + n < length;

        if (! sideBySide)
        {
            int position = writePos;

            for (int j = 0; j < n; ++j)
            {
                int i;
                readPlace (position, times[j * step], i, readFraction[j]);
                readIndex[j] = i;
                readNext[j] = i + 1 >= length ? 0 : i + 1;

                if (++position >= length)
                    position = 0;
            }
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const float* la = a[c];
            const float* lb = b[c];
            int j = 0;

            if (sideBySide)
            {
                const auto f = _mm_set1_ps (firstFraction);

                for (; j + 4 <= n; j += 4)
                {
                    const auto a0 = _mm_loadu_ps (la + first + j), a1 = _mm_loadu_ps (la + first + j + 1);
                    const auto b0 = _mm_loadu_ps (lb + first + j), b1 = _mm_loadu_ps (lb + first + j + 1);
                    _mm_store_ps (echoA[c] + j, _mm_add_ps (a0, _mm_mul_ps (_mm_sub_ps (a1, a0), f)));
                    _mm_store_ps (echoB[c] + j, _mm_add_ps (b0, _mm_mul_ps (_mm_sub_ps (b1, b0), f)));
                }

                for (; j < n; ++j)
                {
                    const int i = first + j;
                    echoA[c][j] = la[i] + (la[i + 1] - la[i]) * firstFraction;
                    echoB[c][j] = lb[i] + (lb[i + 1] - lb[i]) * firstFraction;
                }
            }

            for (; j < n; ++j)
            {
                const int i = readIndex[j], next = readNext[j];
                const float f = readFraction[j];
                echoA[c][j] = la[i] + (la[next] - la[i]) * f;
                echoB[c][j] = lb[i] + (lb[next] - lb[i]) * f;
            }
        }

        // What goes into the lines is worked out in place where the stretch does not reach the
        // lines' end (it lies past every read of the stretch), else beside them and copied in.
        const bool inPlace = writePos + n <= length;
        float* intoA[2] { inPlace ? a[0] + writePos : workA[0], inPlace && stereo ? a[1] + writePos : workA[1] };
        float* intoB[2] { inPlace ? b[0] + writePos : workB[0], inPlace && stereo ? b[1] + writePos : workB[1] };

        // Line A takes the input and line B's echoes, line B takes line A's: each repeat moves
        // to the other line. What goes into each DC blocker and its difference from the sample
        // before are worked out over the stretch first; then the four blockers' recursions
        // (A and B of each channel) run side by side.
        {
            const auto feedback = _mm_set1_ps (fb);
            float* into[2][2] { { intoA[0], intoB[0] }, { intoA[1], intoB[1] } };

            for (int c = 0; c < numChannels; ++c)
            {
                const float* inputs = in[c] + start;
                const float* echoes[2] { echoB[c], echoA[c] };

                for (int line = 0; line < 2; ++line)
                {
                    // Line B's blocker takes no input: it still adds the zero, as the sum did.
                    float* u = into[c][line];
                    const float* e = echoes[line];
                    int j = 0;

                    if (line == 0)
                        for (; j + 4 <= n; j += 4)
                            _mm_storeu_ps (u + j, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (e + j), feedback), _mm_loadu_ps (inputs + j)));
                    else
                        for (; j + 4 <= n; j += 4)
                            _mm_storeu_ps (u + j, _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (e + j), feedback), _mm_setzero_ps()));

                    for (; j < n; ++j)
                        u[j] = e[j] * fb + (line == 0 ? inputs[j] : 0.0f);

                    // u[j] - u[j - 1], from the last step: the blockers' input differences,
                    // four at a time front to back, each register's last value kept for the next.
                    auto& blocker = blockers[c][line];
                    float previous = blocker.x1;
                    blocker.x1 = u[n - 1];

                    for (j = 0; j + 4 <= n; j += 4)
                    {
                        const auto current = _mm_loadu_ps (u + j);
                        const auto before = _mm_move_ss (_mm_shuffle_ps (current, current, _MM_SHUFFLE (2, 1, 0, 0)),
                                                         _mm_set_ss (previous));
                        previous = _mm_cvtss_f32 (_mm_shuffle_ps (current, current, _MM_SHUFFLE (3, 3, 3, 3)));
                        _mm_storeu_ps (u + j, _mm_sub_ps (current, before));
                    }

                    for (; j < n; ++j)
                    {
                        const float x = u[j];
                        u[j] = x - previous;
                        previous = x;
                    }
                }
            }

            if (stereo)
            {
                float y0 = blockers[0][0].y1, y1 = blockers[0][1].y1, y2 = blockers[1][0].y1, y3 = blockers[1][1].y1;
                float* d0 = intoA[0];
                float* d1 = intoB[0];
                float* d2 = intoA[1];
                float* d3 = intoB[1];

                for (int j = 0; j < n; ++j)
                {
                    y0 = d0[j] + r * y0; d0[j] = y0;
                    y1 = d1[j] + r * y1; d1[j] = y1;
                    y2 = d2[j] + r * y2; d2[j] = y2;
                    y3 = d3[j] + r * y3; d3[j] = y3;
                }

                blockers[0][0].y1 = y0;
                blockers[0][1].y1 = y1;
                blockers[1][0].y1 = y2;
                blockers[1][1].y1 = y3;
            }
            else
            {
                float y0 = blockers[0][0].y1, y1 = blockers[0][1].y1;
                float* d0 = intoA[0];
                float* d1 = intoB[0];

                for (int j = 0; j < n; ++j)
                {
                    y0 = d0[j] + r * y0; d0[j] = y0;
                    y1 = d1[j] + r * y1; d1[j] = y1;
                }

                blockers[0][0].y1 = y0;
                blockers[0][1].y1 = y1;
            }
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const int wide = zembrit::processorHasAvx2() ? zembrit::widemath::tanhBlockAvx2 (intoA[c], n) : 0;
            zembrit::fastTanhBlock (intoA[c] + wide, n - wide);

            if (zembrit::processorHasAvx2())
                zembrit::widemath::tanhBlockAvx2 (intoB[c], n);

            zembrit::fastTanhBlock (intoB[c] + wide, n - wide);

            for (int done = 0, at = writePos; done < n && ! inPlace;)
            {
                const int stretch = std::min (n - done, length - at);
                std::copy (intoA[c] + done, intoA[c] + done + stretch, a[c] + at);
                std::copy (intoB[c] + done, intoB[c] + done + stretch, b[c] + at);
                done += stretch;
                at = at + stretch >= length ? 0 : at + stretch;
            }

            for (int j = 0; j < n && ! wroteSound; ++j)
                wroteSound = ! zembrit::isNegligible (intoA[c][j]) || ! zembrit::isNegligible (intoB[c][j]);

            float* dry = data[c] + start;
            float* out = wetData[c] + start;
            const float* ea = echoA[c];
            const float* eb = echoB[c];

            // Left favours line A, right line B; a mono send takes both at 90 %. Four at a time.
            const int kind = stereo ? c : 2;
            const auto weight = _mm_set1_ps (0.8f), monoWeight = _mm_set1_ps (0.9f);
            const auto settledDry = _mm_set1_ps (dryGains[0]), settledWet = _mm_set1_ps (wetScales[0]);
            int j = 0;

            for (; j + 4 <= n; j += 4)
            {
                const auto va = _mm_load_ps (ea + j), vb = _mm_load_ps (eb + j);
                const auto sum = kind == 0 ? _mm_add_ps (va, _mm_mul_ps (weight, vb))
                               : kind == 1 ? _mm_add_ps (_mm_mul_ps (weight, va), vb)
                                           : _mm_mul_ps (monoWeight, _mm_add_ps (va, vb));
                const auto dryGain4 = settled ? settledDry : _mm_load_ps (dryGains + j);
                const auto wetScale4 = settled ? settledWet : _mm_load_ps (wetScales + j);
                _mm_storeu_ps (dry + j, _mm_mul_ps (_mm_loadu_ps (dry + j), dryGain4));
                _mm_storeu_ps (out + j, _mm_mul_ps (sum, wetScale4));
            }

            for (; j < n; ++j)
            {
                const auto s = stereo ? (c == 0 ? ea[j] + 0.8f * eb[j] : 0.8f * ea[j] + eb[j])
                                      : 0.9f * (ea[j] + eb[j]);
                dry[j] *= dryGains[j * step];
                out[j] = s * wetScales[j * step];
            }
        }

        writePos = (writePos + n) % length;
        start += n;
    }

    time = timeRamp;
    mix = mixRamp;
    gainsMix = lastM;
    gainsDry = dryGain;
    gainsWet = wetScale;
    std::copy (&blockers[0][0], &blockers[0][0] + 4, &dcState[0][0]);

    // The places the next block writes were last touched almost a line length ago, long out
    // of the caches: asked for now, they are there when the block writes them.
    const int reach = std::min (count + 16, length);

    for (int k = 0; k < reach; k += 16)
    {
        const int at = writePos + k < length ? writePos + k : writePos + k - length;

        for (int c = 0; c < numChannels; ++c)
        {
            __builtin_prefetch (a[c] + at, 1, 3);
            __builtin_prefetch (b[c] + at, 1, 3);
        }
    }

    return wroteSound;
}

void DelayUnit::finishBlock (juce::AudioBuffer<float>& buffer, bool inputSilent, bool wroteSound) noexcept
{
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int count = buffer.getNumSamples();

    // The diffusers sit after the feedback loop, so each can run over the whole block in turn.
    float* const diffused[2] { wet.getWritePointer (0), numChannels > 1 ? wet.getWritePointer (1) : nullptr };
    processDiffuserChains (diffusers, diffused, numChannels, count, diffuserGain, zembrit::processorHasAvx2());

    for (int c = 0; c < numChannels; ++c)
    {
        const float* w = diffused[c];
        float* out = buffer.getWritePointer (c);

        // The echoes onto the send, four at a time: the sums the library's vector add gives,
        // without its call and its alignment cases.
        int j = 0;

        for (; j + 4 <= count; j += 4)
            _mm_storeu_ps (out + j, _mm_add_ps (_mm_loadu_ps (out + j), _mm_loadu_ps (w + j)));

        for (; j < count; ++j)
            out[j] += w[j];
    }

    // Lines of a channel that is not processed keep what they hold: a change of channel count
    // starts the quiet count again.
    quietSamples = wroteSound || numChannels != quietChannels ? 0 : std::min (quietSamples + count, lineLength);
    quietChannels = numChannels;

    // Once a whole line length of zeros has gone in, the lines hold nothing.
    if (inputSilent && quietSamples >= lineLength && ! time.isSmoothing() && ! mix.isSmoothing() && statesAreEmpty())
    {
        atRest = true;
        clearStates();
    }
}

void DelayUnit::clearStates() noexcept
{
    for (auto& channel : dcState)
        for (auto& blocker : channel)
            blocker = {};

    for (int c = 0; c < 2; ++c)
    {
        saturator.envelope[c] = 0.0f;
        std::fill (std::begin (saturator.state[c]), std::end (saturator.state[c]), 0.0f);

        for (auto& d : diffusers[c])
            std::fill (d.ring.begin(), d.ring.end(), 0.0f);
    }

    bandFilter.reset();
}

bool DelayUnit::statesAreEmpty() const noexcept
{
    for (auto& channel : dcState)
        for (auto& blocker : channel)
            if (! zembrit::isNegligible (blocker.x1) || ! zembrit::isNegligible (blocker.y1))
                return false;

    for (int c = 0; c < 2; ++c)
    {
        // The level follower only acts above 0.28 and takes many seconds to fall to nothing;
        // well below its threshold it no longer matters.
        if (saturator.envelope[c] > 1e-6f)
            return false;

        for (auto v : saturator.state[c])
            if (! zembrit::isNegligible (v))
                return false;

        for (auto& d : diffusers[c])
            for (auto v : d.ring)
                if (! zembrit::isNegligible (v))
                    return false;
    }

    return ! saturator.drive.isSmoothing() && ! saturator.mix.isSmoothing() && bandFilter.isAtRest (true);
}
