// The voices as they rendered one output sample at a time, kept as the reference that the
// block renderers must match within float rounding.
#include "engine/VoiceRenderReference.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

using SampleBuffer = ZembritProcessor::SampleBuffer;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr int startRampLength = 32;   // output samples of the click-free start
constexpr int endDeclickLength = 32;  // source samples of the click-free end
constexpr int sliceFadeRoom = 32;     // how far past its end a forward slice may read
constexpr int tapeFadeLength = 96;

/** 2^x to within 1e-9 relative, for the per-sample pitch of an envelope: its latency sits in
    the chain from one sample's read position to the next, where the library's exp2 (and a
    long series) are slow. 2^x = 2^(k / 64) x e^r with a table of the 64 steps and a short
    series for the small rest r. */
double fastExp2 (double x) noexcept
{
    static const auto steps = []
    {
        std::array<double, 64> t {};
        for (size_t j = 0; j < t.size(); ++j)
            t[j] = std::exp2 ((double) j / 64.0);
        return t;
    }();

    const double scaled = juce::jlimit (-3840.0, 3840.0, x * 64.0);
    const double k = std::floor (scaled);
    const double r = (scaled - k) * (0.69314718055994531 / 64.0); // 0 <= r < 0.0109
    const double series = (1.0 + r) + (r * r) * (0.5 + r * (1.0 / 6.0));
    const auto ki = (std::int64_t) k;
    const auto bits = (std::uint64_t) (1023 + (ki >> 6)) << 52; // 2^floor(k / 64)
    double octave;
    std::memcpy (&octave, &bits, sizeof (octave));
    return steps[(size_t) (ki & 63)] * series * octave;
}

/** Cosine and sine of an angle in 0..pi/2 to about 1e-9, for the loop seam's equal-power fade. */
void quarterCosSin (double theta, float& cosine, float& sine) noexcept
{
    // Around the middle of the quarter, where |u| <= pi/4, short series are exact enough.
    const double u = theta - pi * 0.25;
    const double u2 = u * u;
    const double c = 1.0 - u2 * (1.0 / 2.0 - u2 * (1.0 / 24.0 - u2 * (1.0 / 720.0 - u2 * (1.0 / 40320.0 - u2 / 3628800.0))));
    const double s = u * (1.0 - u2 * (1.0 / 6.0 - u2 * (1.0 / 120.0 - u2 * (1.0 / 5040.0 - u2 * (1.0 / 362880.0 - u2 / 39916800.0)))));
    constexpr double r = 0.70710678118654752;
    cosine = (float) (r * (c - s)); // cos (pi/4 + u)
    sine = (float) (r * (c + s));   // sin (pi/4 + u)
}

/** The number of samples that can be read: the record's length, never beyond the audio. */
int readableLength (const SampleBuffer& b) noexcept
{
    return b.audio.getNumChannels() > 0 ? juce::jmin (b.numSamples, b.audio.getNumSamples()) : 0;
}

bool isStereo (const SampleBuffer& b) noexcept
{
    return juce::jmin (b.numChannels, b.audio.getNumChannels()) >= 2;
}

/** Linear interpolation of both channels at any position, the indices held inside the buffer. */
struct Frame
{
    float left, right;
};

Frame readAt (const float* c0, const float* c1, double position, int length) noexcept
{
    const double base = std::floor (position);
    const int i0 = base < 0.0 ? 0 : (base >= (double) length ? length - 1 : (int) base);
    const int i1 = juce::jmin (i0 + 1, length - 1);
    const auto frac = (float) (position - base);
    return { c0[i0] + (c0[i1] - c0[i0]) * frac, c1[i0] + (c1[i1] - c1[i0]) * frac };
}

/** fmod for x >= 0 and m > 0, without the library call's exact (and slow) reduction. */
double positiveFmod (double x, double m) noexcept
{
    double r = x - m * std::floor (x / m);
    if (r >= m)
        r -= m;
    return r < 0.0 ? 0.0 : r;
}

float squaredFade (double x, double length) noexcept
{
    if (x <= 0.0)
        return 0.0f;
    if (x >= length)
        return 1.0f;
    const double t = x / length;
    return (float) (t * t);
}

/** One output sample of the gate and the release: starts the release when the gate runs
    out and gives the release gain; false when the release has ended the voice. */
inline bool advanceGateAndRelease (SlotVoice& v, float& releaseGain) noexcept
{
    if (v.gateLeft == 0 && ! v.isReleasing())
        v.releaseLeft = v.releaseLength;
    else if (v.gateLeft > 0)
        --v.gateLeft;

    if (v.isReleasing())
    {
        if (v.releaseLeft == 0)
            return false;
        releaseGain = (float) v.releaseLeft / (float) juce::jmax (1, v.releaseLength);
        --v.releaseLeft;
    }
    return true;
}

void endVoice (SlotVoice& voice) noexcept
{
    voice.active = false;
    voice.blockOffset = 0;
}

void renderFmVoice (SlotVoice& v, const SampleBuffer& buffer, float* left, float* right, int numSamples) noexcept
{
    using namespace zembrit::fmlink;
    const double rate = buffer.sampleRate;
    const double envelopeScale = 1.0 / juce::jmax (1, buffer.sourceSamples > 0 ? buffer.sourceSamples : buffer.numSamples);
    const auto fmGain = (float) buffer.fmGain;

    for (int i = v.blockOffset; i < numSamples; ++i)
    {
        float r = 1.0f;
        if (! advanceGateAndRelease (v, r))
            return endVoice (v);

        if (fmVoiceTime (v.fm) >= fmVoiceLength (v.fm))
            return endVoice (v);

        const double envelopePosition = fmVoiceTime (v.fm) * rate * envelopeScale;
        const float amplitude = v.ampEnvelope != nullptr
                                    ? juce::jmax (0.0f, envelopeValueAt (*v.ampEnvelope, envelopePosition, v.ampCursor))
                                    : 1.0f;
        const double pitchOffset = v.pitchEnvelope != nullptr
                                       ? 24.0 * envelopeValueAt (*v.pitchEnvelope, envelopePosition, v.pitchCursor)
                                       : 0.0;

        const auto frame = v.fm.renderSample (pitchOffset);
        const auto outLeft = (float) frame.left, outRight = (float) frame.right;

        const float ramp = v.samplesPlayed < startRampLength ? (float) v.samplesPlayed / (float) startRampLength : 1.0f;
        if (v.samplesPlayed < std::numeric_limits<int>::max())
            ++v.samplesPlayed;

        const float gain = v.polarity * v.velocity * amplitude * ramp * r * fmGain;
        left[i] += outLeft * gain * v.gainLeft;
        right[i] += outRight * gain * v.gainRight;

        v.position = v.elapsed = fmVoiceTime (v.fm) * rate;
    }
    v.blockOffset = 0;
}
} // namespace

namespace zbtest
{
void referenceRenderVoice (SlotVoice& v, const SampleBuffer* buffer, float* left, float* right, int numSamples) noexcept
{
    if (! v.active)
        return;
    if (buffer == nullptr)
        buffer = v.buffer;
    if (buffer == nullptr)
        return endVoice (v);

    if (v.isFm)
        return renderFmVoice (v, *buffer, left, right, numSamples);

    const int length = readableLength (*buffer);
    if (length <= 0)
        return endVoice (v);

    const float* c0 = buffer->audio.getReadPointer (0);
    const float* c1 = isStereo (*buffer) ? buffer->audio.getReadPointer (1) : c0;
    const double envelopeScale = 1.0 / (double) juce::jmax (1, buffer->sourceSamples > 0 ? buffer->sourceSamples : buffer->numSamples);
    const bool stretched = v.stretch > 1.001;

    for (int i = v.blockOffset; i < numSamples; ++i)
    {
        // Gate and release.
        float r = 1.0f;
        if (! advanceGateAndRelease (v, r))
            return endVoice (v);

        // Loop seam: wrap or bounce, until the passes are used up.
        if (v.loopOn)
        {
            const bool crossed = v.increment > 0.0 ? v.position >= v.loopEnd : v.position < v.loopStart;
            if (crossed)
            {
                if (v.loopPassesLeft == 0)
                {
                    v.loopOn = false;
                }
                else
                {
                    if (v.loopPingPong)
                    {
                        const double bound = v.increment > 0.0 ? v.loopEnd : v.loopStart;
                        v.increment = -v.increment;
                        v.position = 2.0 * bound - v.position;
                    }
                    else
                    {
                        const int width = v.loopEnd - v.loopStart;
                        v.position += v.increment > 0.0 ? -width : width;
                    }
                    if (v.loopPassesLeft > 0)
                        --v.loopPassesLeft;
                    v.loopWrapped = true;
                }
            }
        }

        // Range; the end is never beyond this buffer, which may be shorter than the one the
        // voice started on.
        const int e = juce::jmin (v.endSample, length);
        if (! (v.position > -1.0 && v.position < (double) e))
            return endVoice (v);
        const int k = (int) v.position;
        int neighbour;
        if (v.reversed || v.increment < 0.0)
        {
            if (k < v.startSample)
                return endVoice (v);
            neighbour = juce::jmax (k - 1, v.startSample);
        }
        else
        {
            neighbour = juce::jmin (k + 1, e - 1);
        }

        // Gain.
        double g = 1.0;
        if (v.attackLength > 0.0)
            g *= voiceAttackGain (v.elapsed, v.attackLength);
        if (v.decayTime > 0.0)
        {
            const double d = std::exp (-v.elapsed / v.decayTime);
            if (d < 0.0003)
                return endVoice (v);
            g *= d;
        }
        const double distance = v.reversed ? v.position - v.startSample : (double) e - v.position;
        if (v.endFadeLength > 0.0 && distance < v.endFadeLength)
            g *= 0.5 - 0.5 * std::cos (pi * juce::jmax (distance / v.endFadeLength, 0.0));
        if (v.sliceFadeIn > 0.0)
            g *= squaredFade (v.position - v.sliceStart, v.sliceFadeIn);
        if (v.sliceFadeOut > 0.0)
            g *= squaredFade (v.sliceEnd - v.position, v.sliceFadeOut);

        const float ramp = v.samplesPlayed < startRampLength ? (float) v.samplesPlayed / (float) startRampLength : 1.0f;
        if (v.samplesPlayed < std::numeric_limits<int>::max())
            ++v.samplesPlayed;

        // Envelopes, over the sound's own timeline (a reversed voice runs it from the end).
        double step = v.increment;
        if (v.ampEnvelope != nullptr || v.pitchEnvelope != nullptr)
        {
            const double envelopePosition = (v.reversed ? buffer->numSamples - v.position : v.position) * envelopeScale;
            if (v.ampEnvelope != nullptr)
                g *= juce::jmax (0.0f, envelopeValueAt (*v.ampEnvelope, envelopePosition, v.ampCursor));
            if (v.pitchEnvelope != nullptr)
                step *= fastExp2 (2.0 * envelopeValueAt (*v.pitchEnvelope, envelopePosition, v.pitchCursor));
        }

        float tapeFade = 1.0f;
        if (v.tapeStopLength > 0)
        {
            const int c = v.tapeStopCounter++;
            if (c >= 0)
            {
                const double done = (double) c / (double) v.tapeStopLength;
                if (done >= 1.0)
                    return endVoice (v);
                step *= std::pow (juce::jmax (1.0 - done, 0.0), (double) v.tapeStopCurve);
                if (v.tapeStopLength - c < tapeFadeLength)
                    tapeFade = (float) (v.tapeStopLength - c - 1) / (float) tapeFadeLength;
            }
        }

        float declick = 1.0f;
        if (! v.loopOn && distance < endDeclickLength)
            declick = (float) juce::jmax (distance / endDeclickLength, 0.0);

        // Read: plain, or two grains at the stretched pace.
        float outLeft, outRight;
        double advance = step;
        bool grainsStartNow = false;

        if (! stretched || v.grainCountdown >= 1)
        {
            const auto frac = (float) (v.position - k);
            outLeft = c0[k] + (c0[neighbour] - c0[k]) * frac;
            outRight = c1[k] + (c1[neighbour] - c1[k]) * frac;

            if (stretched && --v.grainCountdown == 0)
            {
                v.smoothStates[0] = v.smoothStates[1] = outLeft;
                v.smoothStates[2] = v.smoothStates[3] = outRight;
                v.grainFadeLeft = v.grainFadeLength;
                v.grainFadePosition = v.position + step;
                grainsStartNow = true;
            }
        }
        else
        {
            const double direction = step >= 0.0 ? 1.0 : -1.0;
            const double gl = v.grainLength;
            const double phase = positiveFmod (std::abs (v.position - v.grainAnchor) * (v.stretch - 1.0), gl);
            // The second grain runs half a grain apart: fmod (gl / 2 + phase, gl), exactly.
            const double halfAhead = phase + gl * 0.5;
            const double phases[2] { phase, halfAhead >= gl ? halfAhead - gl : halfAhead };
            float grainLeft = 0.0f, grainRight = 0.0f;
            for (const double ph : phases)
            {
                const double readPoint = v.position - (gl - ph) * direction;
                if (readPoint >= 0.0 && readPoint < (double) length)
                {
                    const auto w = (float) (1.0 - std::abs (2.0 * ph / gl - 1.0));
                    const auto grain = readAt (c0, c1, readPoint, length);
                    grainLeft += grain.left * w;
                    grainRight += grain.right * w;
                }
            }

            const float a = v.smoothCoefficient;
            auto* st = v.smoothStates;
            st[0] += (grainLeft - st[0]) * a;
            st[1] += (st[0] - st[1]) * a;
            st[2] += (grainRight - st[2]) * a;
            st[3] += (st[2] - st[3]) * a;
            outLeft = st[1];
            outRight = st[3];

            if (v.grainFadeLeft > 0)
            {
                const auto t = 1.0f - (float) v.grainFadeLeft / (float) v.grainFadeLength;
                const auto plain = readAt (c0, c1, v.grainFadePosition, length);
                outLeft = plain.left * (1.0f - t) + outLeft * t;
                outRight = plain.right * (1.0f - t) + outRight * t;
                v.grainFadePosition += step;
                --v.grainFadeLeft;
            }
            advance = step / v.stretch;
        }

        // Equal-power crossfade across the loop seam with the sample one loop width away: the
        // half before the seam fades towards what follows the wrap, the half after it fades in
        // from what preceded it. Before the first wrap and on the pass that opens the loop the
        // voice plays straight through that half, so it is not faded there: mixing in the
        // other side of the seam would make the very jump the fade removes.
        if (v.loopOn && v.loopCrossfade > 0)
        {
            const double X = v.loopCrossfade;
            const double h = X * 0.5;
            const double W = v.loopEnd - v.loopStart;
            const bool wrapsNext = v.loopPassesLeft != 0;
            double t = -1.0, partnerPosition = 0.0;
            bool partnerFirst = false; // the partner takes the rising side of the fade

            if (v.increment > 0.0)
            {
                if (v.position >= v.loopEnd - h)
                {
                    if (wrapsNext)
                    {
                        t = (v.position - (v.loopEnd - h)) / X;
                        partnerPosition = v.position - W;
                        partnerFirst = true;
                    }
                }
                else if (v.position < v.loopStart + h && v.loopWrapped)
                {
                    t = (v.position - v.loopStart) / X + 0.5;
                    partnerPosition = v.position + W;
                }
            }
            else
            {
                if (v.position < v.loopStart + h)
                {
                    if (wrapsNext)
                    {
                        t = (v.loopStart + h - v.position) / X;
                        partnerPosition = v.position + W;
                        partnerFirst = true;
                    }
                }
                else if (v.position >= v.loopEnd - h && v.loopWrapped)
                {
                    t = (v.loopEnd - v.position) / X + 0.5;
                    partnerPosition = v.position - W;
                }
            }

            if (t >= 0.0)
            {
                float cosine, sine;
                quarterCosSin (juce::jlimit (0.0, 1.0, t) * pi * 0.5, cosine, sine);
                const float ownGain = partnerFirst ? cosine : sine;
                const float partnerGain = partnerFirst ? sine : cosine;
                const auto partner = readAt (c0, c1, partnerPosition, length);
                outLeft = ownGain * outLeft + partnerGain * partner.left;
                outRight = ownGain * outRight + partnerGain * partner.right;
            }
        }

        const float total = v.polarity * v.velocity * (float) g * ramp * declick * r * tapeFade;
        left[i] += outLeft * total * v.gainLeft;
        right[i] += outRight * total * v.gainRight;

        v.elapsed += std::abs (step);
        if (grainsStartNow)
        {
            // Granular playback reads half a grain behind its position, so that its first
            // grain continues the plain stream where it left off.
            const double direction = step >= 0.0 ? 1.0 : -1.0;
            v.position = v.grainAnchor = v.position + step + direction * v.grainLength * 0.5;
        }
        else
        {
            v.position += advance;
        }
    }
    v.blockOffset = 0;
}
} // namespace zbtest
