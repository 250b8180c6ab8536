// The delay's stretch passes and its input saturator against the forms that ran one sample at
// a time with the library's exponentials.
#include "engine/DelayUnit.h"

#include "engine/EngineMath.h"
#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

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

/** Reads a line at a fractional distance behind the write position. */
inline float readLine (const float* line, int length, int writePos, double distance) noexcept
{
    auto p = writePos - distance;

    // The distance never exceeds the line, so one wrap is enough.
    if (p < 0.0)
        p += length;

    const auto i = (int) p;
    const auto f = (float) (p - i);
    const auto next = i + 1 >= length ? 0 : i + 1;
    return line[i] + (line[next] - line[i]) * f;
}

void referenceSaturator (DelayInputSaturator& saturator, juce::AudioBuffer<float>& buffer, float amount) noexcept
{
    // Works on a copy: the sample stores could otherwise alias its float fields.
    auto s = saturator;

    s.drive.setTargetValue (std::pow (std::clamp (amount, 0.0f, 1.0f), 1.74f));
    s.mix.setTargetValue (mixFor (amount));

    const int numChannels = std::min (buffer.getNumChannels(), 2);
    const int count = buffer.getNumSamples();
    float* data[2] {};

    for (int c = 0; c < numChannels; ++c)
        data[c] = buffer.getWritePointer (c);

    float lastE = -1.0f, m = 1.0f, norm = 1.0f;

    for (int i = 0; i < count; ++i)
    {
        const auto e = s.drive.getNextValue();
        const auto mixValue = s.mix.getNextValue();

        if (e != lastE)
        {
            m = 14.0f * e + 1.0f;
            norm = 2.0f / std::max (0.001f, 1.0f - std::exp (-m));
            lastE = e;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const auto x = data[c][i];
            auto* st = s.state[c];
            auto y = s.b0 * x + s.b1 * st[0] + s.b2 * st[1] - s.a1 * st[2] - s.a2 * st[3];
            st[1] = st[0];
            st[0] = x;
            st[3] = st[2];
            st[2] = y;

            // The release slows down as the level nears full scale and stops above it.
            auto& env = s.envelope[c];
            const auto level = std::abs (y);
            const auto coefficient = level <= env ? s.release + (1.0f - s.release) * std::min (env, 1.0f) : s.attack;
            env = (1.0f - coefficient) * level + coefficient * env;

            if (env > 0.28f)
                y *= std::max (0.28f / env, 0.42f);

            if (e >= 0.001f)
            {
                const auto z = m * y;
                const auto n = z >= 0.0f ? 1.0f - std::exp (-z) : -0.7f * (1.0f - std::exp (1.3f * z));
                y = y + e * (norm * n - y);
            }

            data[c][i] = x + (y - x) * mixValue;
        }
    }

    const auto g = saturatorMakeup (amount);

    for (int c = 0; c < numChannels; ++c)
        buffer.applyGainRamp (c, 0, count, s.lastMakeup, g);

    s.lastMakeup = g;
    saturator = s;
}

/** The delay as it was, one sample of both lines at a time. */
struct ReferenceDelay : public DelayUnit
{
    void referenceProcess (juce::AudioBuffer<float>& buffer, float mixAmount, double bpm, const DelaySettings& cache) noexcept
    {
        juce::ScopedNoDenormals noDenormals;

        const int numChannels = std::min (buffer.getNumChannels(), 2);
        const int count = buffer.getNumSamples();

        if (numChannels <= 0 || count <= 0)
            return;

        // The work buffers only grow when a block is longer than any before.
        wet.setSize (numChannels, count, false, false, true);
        input.setSize (numChannels, count, false, false, true);

        const auto tempo = clampTempo (bpm);
        const auto seconds = cache.sync ? cache.divisionFactor * 60.0 / tempo : cache.timeMs / 1000.0;
        const auto samples = seconds * sampleRate;
        time.setTargetValue ((float) (samples < 1.0 ? 1.0 : std::min ((double) lineLength - 4.0, samples)));

        const auto fb = std::clamp (cache.feedback, 0.0f, 0.99f);

        if (cache.hpHz != band.hpHz || cache.lpHz != band.lpHz)
        {
            band.hpHz = cache.hpHz;
            band.lpHz = cache.lpHz;
            ++band.changeCounter;
        }

        mix.setTargetValue (std::clamp (mixAmount, 0.0f, 1.0f));

        bool inputSilent = true;

        for (int c = 0; c < numChannels; ++c)
            inputSilent = inputSilent && zembrit::isSilent (buffer.getReadPointer (c), count);

        // An empty delay fed silence gives silence and stays as it is; only the positions move.
        if (atRest && inputSilent && numChannels == quietChannels && ! time.isSmoothing() && ! mix.isSmoothing()
            && bandFilter.lastCounter == band.changeCounter)
        {
            writePos = (int) (((juce::int64) writePos + count) % lineLength);

            for (auto& channel : diffusers)
                for (auto& d : channel)
                    d.position = (int) (((juce::int64) d.position + count) % d.length);

            return;
        }

        atRest = false;

        for (int c = 0; c < numChannels; ++c)
            input.copyFrom (c, 0, buffer, c, 0, count);

        referenceSaturator (saturator, input, inputDrive);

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
        float lastM = -1.0f, dryGain = 1.0f, wetScale = 0.0f;

        // Locals: the sample stores could otherwise alias these floats and force reloads.
        auto timeRamp = time, mixRamp = mix;
        DcBlocker blockers[2][2];
        std::copy (&dcState[0][0], &dcState[0][0] + 4, &blockers[0][0]);
        const int length = lineLength;
        int position = writePos;
        bool wroteSound = false;

        for (int i = 0; i < count; ++i)
        {
            const auto t = timeRamp.getNextValue();
            const auto m = mixRamp.getNextValue();

            if (m != lastM)
            {
                dryGain = (float) std::cos (m * pi / 2.0);
                wetScale = (float) std::sin (m * pi / 2.0) * wetGain;
                lastM = m;
            }

            for (int c = 0; c < numChannels; ++c)
            {
                const auto echoA = readLine (a[c], length, position, t);
                const auto echoB = readLine (b[c], length, position, t);

                // Line A takes the input and line B's echoes, line B takes line A's: each repeat
                // moves to the other line.
                auto& blockA = blockers[c][0];
                const auto u = echoB * fb + in[c][i];
                const auto yA = u - blockA.x1 + r * blockA.y1;
                blockA.x1 = u;
                blockA.y1 = yA;
                const auto writtenA = zembrit::fastTanh (yA);
                a[c][position] = writtenA;

                auto& blockB = blockers[c][1];
                const auto v = echoA * fb;
                const auto yB = v - blockB.x1 + r * blockB.y1;
                blockB.x1 = v;
                blockB.y1 = yB;
                const auto writtenB = zembrit::fastTanh (yB);
                b[c][position] = writtenB;
                wroteSound = wroteSound || ! zembrit::isNegligible (writtenA) || ! zembrit::isNegligible (writtenB);

                const auto s = stereo ? (c == 0 ? echoA + 0.8f * echoB : 0.8f * echoA + echoB)
                                      : 0.9f * (echoA + echoB);
                data[c][i] *= dryGain;
                wetData[c][i] = s * wetScale;
            }

            if (++position >= length)
                position = 0;
        }

        time = timeRamp;
        mix = mixRamp;
        std::copy (&blockers[0][0], &blockers[0][0] + 4, &dcState[0][0]);
        writePos = position;

        bandFilter.process (wetData[0], wetData[1], count, band, true);

        // The diffusers sit after the feedback loop, so each can run over the whole block in turn.
        for (int c = 0; c < numChannels; ++c)
        {
            auto* w = wetData[c];

            for (auto& d : diffusers[c])
                for (int i = 0; i < count; ++i)
                    w[i] = d.process (w[i], diffuserGain);

            juce::FloatVectorOperations::add (data[c], w, count);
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
};

TEST (DelayStretches, FastTanhBlockMatchesTheLiteralForm)
{
    // Across the switch between the series and the exponential form, both signs, zero, tiny,
    // large, and an odd count that leaves a tail for the one-at-a-time loop.
    std::vector<float> x;
    for (float v = -12.0f; v <= 12.0f; v += 0.0137f)
        x.push_back (v);
    for (const float v : { 0.0f, -0.0f, 0.25f, -0.25f, 0.2499999f, 1.0e-20f, 30.0f, -90.0f })
        x.push_back (v);
    auto y = x;
    zembrit::fastTanhBlock (y.data(), (int) y.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float literal = zembrit::fastTanh (x[i]);
        EXPECT_NEAR (y[i], literal, 1.2e-7f * std::max (1.0f, std::abs (literal))) << x[i];
        EXPECT_EQ (std::signbit (y[i]), std::signbit (literal)) << x[i];
    }
}

TEST (DelayStretches, FloatExponentialIsWithinTwoUnitsOfTheLibrary)
{
    for (float x = -87.0f; x <= 88.0f; x += 0.0731f)
    {
        alignas (16) float in[4] { x, -x * 0.5f, x * 0.01f, 0.0f }, out[4];
        _mm_store_ps (out, zembrit::expOfFloats (_mm_load_ps (in)));
        for (int i = 0; i < 4; ++i)
        {
            const float literal = std::exp (in[i]);
            EXPECT_NEAR (out[i], literal, 2.4e-7f * literal) << in[i];
        }
    }
}

TEST (DelayStretches, MatchThePerSampleDelay)
{
    // Block lengths across the stretch boundaries, a delay time gliding to a few samples (so
    // that stretches shrink to one sample) and back, a loud send that drives the saturator and
    // the feedback, a mono block, and the tails after the input stops.
    struct Step { int length; double bpm; bool sync; float timeMs, feedback, mix; int channels; float gain; };
    const Step steps[] {
        { 64, 120.0, true, 0.0f, 0.52f, 0.3f, 2, 1.0f }, { 1, 120.0, true, 0.0f, 0.52f, 0.3f, 2, 1.0f },
        { 700, 120.0, true, 0.0f, 0.9f, 0.8f, 2, 4.0f }, { 4096, 97.0, true, 0.0f, 0.9f, 0.8f, 2, 4.0f },
        { 2000, 97.0, false, 0.05f, 0.7f, 1.0f, 2, 1.0f }, { 13000, 97.0, false, 0.05f, 0.7f, 1.0f, 2, 1.0f },
        { 333, 97.0, false, 2.0f, 0.6f, 0.5f, 2, 0.5f }, { 5000, 140.0, false, 30.0f, 0.99f, 0.5f, 2, 1.0f },
        { 64, 140.0, true, 0.0f, 0.5f, 0.5f, 1, 1.0f }, { 64, 140.0, true, 0.0f, 0.5f, 0.5f, 1, 1.0f },
    };

    auto block = std::make_unique<DelayUnit>();
    auto reference = std::make_unique<ReferenceDelay>();
    block->prepare (48000.0, 0.3f, 120.0);
    reference->prepare (48000.0, 0.3f, 120.0);
    const auto input = enginetest::noise (30000, 9);

    int read = 0;
    float worst = 0.0f, peak = 0.0f;
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& step : steps)
        {
            DelaySettings s;
            s.sync = step.sync;
            s.timeMs = step.timeMs;
            s.feedback = step.feedback;
            juce::AudioBuffer<float> a (step.channels, step.length);
            for (int c = 0; c < step.channels; ++c)
                for (int i = 0; i < step.length; ++i)
                    a.setSample (c, i, pass < 2 ? step.gain * input[(size_t) ((read + i + 11 * c) % 30000)] : 0.0f);
            read += step.length;
            juce::AudioBuffer<float> b (a);
            block->process (a, step.mix, step.bpm, s);
            reference->referenceProcess (b, step.mix, step.bpm, s);

            for (int c = 0; c < step.channels; ++c)
                for (int i = 0; i < step.length; ++i)
                {
                    peak = std::max (peak, std::abs (b.getSample (c, i)));
                    worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                }
        }

    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (worst, 1.0e-6f * peak);
}

TEST (DelayStretches, SaturatorFollowsItsAmountAsThePerSampleFormDoes)
{
    // The make-up gain holds, ramps to a new amount's, ramps to exactly one (no drive) and holds
    // again, over block lengths that leave tails for the narrow loops.
    struct Step { int length; float amount; };
    const Step steps[] { { 64, 0.45f }, { 37, 0.45f }, { 64, 0.8f }, { 128, 0.8f }, { 64, 0.0f }, { 29, 0.0f }, { 200, 0.3f }, { 64, 0.3f } };

    DelayInputSaturator block, reference;
    prepareDelayInputSaturator (block, 48000.0, 0.45f);
    prepareDelayInputSaturator (reference, 48000.0, 0.45f);
    const auto input = enginetest::noise (4000, 5);

    int read = 0;
    float worst = 0.0f, peak = 0.0f;
    for (const auto& step : steps)
    {
        juce::AudioBuffer<float> a (2, step.length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < step.length; ++i)
                a.setSample (c, i, 1.5f * input[(size_t) (read + i + 7 * c)]);
        read += step.length;
        juce::AudioBuffer<float> b (a);
        {
            zembrit::ScopedFlushDenormals noDenormals;
            processDelayInputSaturator (block, a, step.amount);
        }
        referenceSaturator (reference, b, step.amount);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < step.length; ++i)
            {
                peak = std::max (peak, std::abs (b.getSample (c, i)));
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
            }
    }

    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (worst, 1.0e-6f * peak);
}
} // namespace
