#include "engine/DelayUnit.h"

#include "engine/EngineMath.h"

#include <algorithm>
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

void processDelayInputSaturator (DelayInputSaturator& saturator, juce::AudioBuffer<float>& buffer, float amount) noexcept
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
    quietSamples = 0;
    atRest = false;
}

void DelayUnit::process (juce::AudioBuffer<float>& buffer, float mixAmount, double bpm, const DelaySettings& cache) noexcept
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

    processDelayInputSaturator (saturator, input, inputDrive);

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
