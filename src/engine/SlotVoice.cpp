#include "engine/VoicePlayback.h"
#include "engine/PlainRun.h"
#include "core/CpuFeatures.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

using SampleBuffer = ZembritProcessor::SampleBuffer;

const std::array<double, 64>& fastExp2Steps() noexcept
{
    // Built by whichever thread asks first, the others waiting for it; read-only afterwards.
    static const auto steps = []
    {
        std::array<double, 64> t {};
        for (size_t j = 0; j < t.size(); ++j)
            t[j] = std::exp2 ((double) j / 64.0);
        return t;
    }();
    return steps;
}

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
    const auto& steps = fastExp2Steps();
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

/** Nearest integer, halves away from zero, held inside the int range. */
int roundHalfAway (double x) noexcept
{
    const double r = std::round (x);
    if (! (r > (double) std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (r >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) r;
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

/** How many of the next samples (at most maxRun) a sample voice plays plainly: no loop, grains,
    tape stop, envelopes or slice fades; past its start ramp and attack; not releasing and no
    gate end among them; far enough from the end of its range that the de-click does not touch
    them (the end fade may); above the level where the decay ends it. 0 when the next sample needs
    the full per-sample treatment. */
int plainRunLength (const SlotVoice& v, int length, int maxRun) noexcept
{
    if (v.loopOn || v.stretch > 1.001 || v.tapeStopLength > 0 || v.ampEnvelope != nullptr || v.pitchEnvelope != nullptr
        || v.sliceFadeIn > 0.0 || v.sliceFadeOut > 0.0 || v.isReleasing() || v.samplesPlayed < startRampLength
        || (v.attackLength > 0.0 && v.elapsed < v.attackLength))
        return 0;

    // Only the plain directions: forward reading upwards, reversed reading downwards.
    const bool backwards = v.increment < 0.0;
    if (backwards != v.reversed)
        return 0;
    const double speed = std::abs (v.increment);
    if (! (speed > 0.0) || ! (v.position >= 0.0))
        return 0;

    double m = maxRun;
    if (v.gateLeft >= 0)
        m = juce::jmin (m, (double) v.gateLeft);

    // The buffer may be shorter than the one the voice started on: a reversed voice can sit
    // beyond its end.
    const int e = juce::jmin (v.endSample, length);
    if (! (v.position + 1.0 < (double) e))
        return 0;
    // m is a whole number, so floor (b) - k < m exactly when b < m + k: a bound far beyond the
    // run (or not a number) leaves it as it is without the floor.
    const double distance = v.reversed ? v.position - v.startSample : (double) e - v.position;
    const double guard = (double) endDeclickLength + 1.0;
    if (const double b = (distance - guard) / speed; b < m + 1.0)
        m = std::floor (b) - 1.0;

    if (v.decayTime > 0.0)
    {
        // The decay ends the voice below 0.0003 = e^-8.1117; runs stop two samples short of it.
        const double lastElapsed = v.decayTime * 8.111728083308073;
        if (const double b = (lastElapsed - v.elapsed) / speed; b < m + 2.0)
            m = std::floor (b) - 2.0;
    }

    return m >= 8.0 ? (int) m : 0;
}

/** The two neighbours of four read points: here (the sample at each index) and next (one step
    on in the reading direction), each pair taken with one 64-bit load. */
template <bool forwards>
inline void readPairs (const float* c, const int* k, __m128& here, __m128& next) noexcept
{
    const int shift = forwards ? 0 : -1;
    const auto p0 = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (c + k[0] + shift)));
    const auto p1 = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (c + k[1] + shift)));
    const auto p2 = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (c + k[2] + shift)));
    const auto p3 = _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (c + k[3] + shift)));
    const auto a = _mm_movelh_ps (p0, p1); // [c(k0 + shift), c(k0 + shift + 1), c(k1 + shift), ...]
    const auto b = _mm_movelh_ps (p2, p3);
    const auto lower = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
    const auto upper = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    here = forwards ? lower : upper;
    next = forwards ? upper : lower;
}

/** The end fade at distance from the end of the range: 1 from its length on. */
inline __m128d endFade (__m128d distance, double fadeLength) noexcept
{
    using namespace zembrit::plainrun;
    const auto t = _mm_div_pd (distance, _mm_set1_pd (fadeLength));
    const auto x = _mm_mul_pd (t, _mm_set1_pd (halfPi));
    const auto x2 = _mm_mul_pd (x, x);
    auto s = _mm_set1_pd (fadeSeries[7]);
    for (int i = 6; i >= 0; --i)
        s = _mm_add_pd (_mm_mul_pd (s, x2), _mm_set1_pd (fadeSeries[i]));
    s = _mm_mul_pd (s, x);
    const auto inside = _mm_cmplt_pd (t, _mm_set1_pd (1.0));
    return _mm_or_pd (_mm_and_pd (inside, _mm_mul_pd (s, s)), _mm_andnot_pd (inside, _mm_set1_pd (1.0)));
}

inline double endFade (double distance, double fadeLength) noexcept
{
    return _mm_cvtsd_f64 (endFade (_mm_set1_pd (distance), fadeLength));
}

/** The mix of a plain run, four samples at a time. The read position and the decay move in four
    lanes, each by four samples' worth per step, so that no sample waits for the one before it;
    every chunk starts them again from the run's start in closed form, so their rounding cannot
    build up over a long run. whole: the run reads whole positions one apart, each sample
    itself; the gains are the same lanes either way. steady: no decay and no end fade, so that
    every sample's gain is the level itself (the lanes would hold 1 and multiply it by 1) and no
    gain lanes are kept. */
template <bool forwards, bool mono, bool fades, bool whole = false, bool steady = false>
void mixPlainRun (const zembrit::plainrun::Run& plain) noexcept
{
    static_assert (! whole || (forwards && ! fades));
    static_assert (! steady || ! fades);
    const auto fadeEnd = _mm_set1_pd (plain.fadeEnd);
    const float* c0 = plain.c0;
    const float* c1 = plain.c1;
    const int run = plain.length;
    const double start = plain.start, step = plain.step, elapsed = plain.elapsed, speed = plain.speed;
    const double decayTime = plain.decayTime;
    const float level = plain.level, gainLeft = plain.gainLeft, gainRight = plain.gainRight;
    const bool decays = ! steady && decayTime > 0.0;
    const double factor = decays ? std::exp (-speed / decayTime) : 1.0;
    const double factor2 = factor * factor;
    const auto factor4 = _mm_set1_pd (factor2 * factor2);
    const auto step4 = _mm_set1_pd (4.0 * step);
    const auto levelV = _mm_set1_ps (level);
    const auto gainLeftV = _mm_set1_ps (gainLeft), gainRightV = _mm_set1_ps (gainRight);
    constexpr int chunk = zembrit::plainrun::chunkLength;
    constexpr int direction = forwards ? 1 : -1;

    for (int done = 0; done < run; done += chunk)
    {
        const int n = juce::jmin (chunk, run - done);
        const double p = start + (double) done * step;
        const double d = decays ? std::exp (-(elapsed + (double) done * speed) / decayTime) : 1.0;
        auto positionA = _mm_setr_pd (p, start + (double) (done + 1) * step);
        auto positionB = _mm_setr_pd (start + (double) (done + 2) * step, start + (double) (done + 3) * step);
        auto decayA = steady ? _mm_set1_pd (1.0) : _mm_setr_pd (d, d * factor);
        auto decayB = steady ? _mm_set1_pd (1.0) : _mm_setr_pd (d * factor2, d * factor2 * factor);
        float* outLeft = plain.left + done;
        float* outRight = plain.right + done;
        alignas (16) int k[4];
        int j = 0;

        for (; j + 4 <= n; j += 4)
        {
            const auto kA = _mm_cvttpd_epi32 (positionA);
            const auto kB = _mm_cvttpd_epi32 (positionB);
            const auto f = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (positionA, _mm_cvtepi32_pd (kA))),
                                          _mm_cvtpd_ps (_mm_sub_pd (positionB, _mm_cvtepi32_pd (kB))));
            auto g = levelV;
            if constexpr (! steady)
            {
                auto gainA = decayA, gainB = decayB;
                if constexpr (fades)
                {
                    gainA = _mm_mul_pd (gainA, endFade (forwards ? _mm_sub_pd (fadeEnd, positionA) : _mm_sub_pd (positionA, fadeEnd), plain.fadeLength));
                    gainB = _mm_mul_pd (gainB, endFade (forwards ? _mm_sub_pd (fadeEnd, positionB) : _mm_sub_pd (positionB, fadeEnd), plain.fadeLength));
                }
                g = _mm_mul_ps (levelV, _mm_movelh_ps (_mm_cvtpd_ps (gainA), _mm_cvtpd_ps (gainB)));
                decayA = _mm_mul_pd (decayA, factor4);
                decayB = _mm_mul_pd (decayB, factor4);
            }
            _mm_store_si128 (reinterpret_cast<__m128i*> (k), _mm_unpacklo_epi64 (kA, kB));
            if constexpr (! whole)
            {
                positionA = _mm_add_pd (positionA, step4);
                positionB = _mm_add_pd (positionB, step4);
            }

            __m128 l, r;
            if constexpr (whole)
            {
                const int first = (int) start + done + j;
                l = _mm_mul_ps (_mm_loadu_ps (c0 + first), g);
                r = mono ? l : _mm_mul_ps (_mm_loadu_ps (c1 + first), g);
            }
            else
            {
                __m128 here0, next0;
                readPairs<forwards> (c0, k, here0, next0);
                l = _mm_mul_ps (_mm_add_ps (here0, _mm_mul_ps (_mm_sub_ps (next0, here0), f)), g);
                r = l;
                if constexpr (! mono)
                {
                    __m128 here1, next1;
                    readPairs<forwards> (c1, k, here1, next1);
                    r = _mm_mul_ps (_mm_add_ps (here1, _mm_mul_ps (_mm_sub_ps (next1, here1), f)), g);
                }
            }
            _mm_storeu_ps (outLeft + j, _mm_add_ps (_mm_loadu_ps (outLeft + j), _mm_mul_ps (l, gainLeftV)));
            _mm_storeu_ps (outRight + j, _mm_add_ps (_mm_loadu_ps (outRight + j), _mm_mul_ps (r, gainRightV)));
        }

        if (j < n)
        {
            // Whole positions are the run's start and the count of samples since, exactly, and
            // a steady run's lanes would all hold 1: neither needs its lanes here.
            alignas (16) double position[4], decay[4];
            if constexpr (! whole)
            {
                _mm_store_pd (position, positionA);
                _mm_store_pd (position + 2, positionB);
            }
            if constexpr (! steady)
            {
                _mm_store_pd (decay, decayA);
                _mm_store_pd (decay + 2, decayB);
            }
            for (int q = 0; j < n; ++j, ++q)
            {
                const int i = whole ? (int) start + done + j : (int) position[q];
                const auto frac = whole ? 0.0f : (float) (position[q] - i);
                double gain = steady ? 1.0 : decay[q];
                if constexpr (fades)
                    gain *= endFade (forwards ? plain.fadeEnd - position[q] : position[q] - plain.fadeEnd, plain.fadeLength);
                const float g = level * (float) gain;
                const float outLeftSample = whole ? c0[i] : c0[i] + (c0[i + direction] - c0[i]) * frac;
                const float outRightSample = mono ? outLeftSample : whole ? c1[i] : c1[i] + (c1[i + direction] - c1[i]) * frac;
                outLeft[j] += outLeftSample * g * gainLeft;
                outRight[j] += outRightSample * g * gainRight;
            }
        }
    }
}

/** Whether plain runs mix in AVX2 registers: asked once, as the library loads, instead of at
    every run. */
const bool wideRuns = zembrit::processorHasAvx2();

/** Renders a run that plainRunLength allowed: the per-sample stages that act on it reduce to
    interpolation, the decay and the end fade, the gains in the same order as the full form. */
void renderPlainRun (SlotVoice& v, const float* c0, const float* c1, int length, float* left, float* right, int run) noexcept
{
    const double start = v.position, elapsed = v.elapsed;
    const double step = v.increment;
    const double speed = std::abs (step);
    zembrit::plainrun::Run plain;
    plain.c0 = c0;
    plain.c1 = c1;
    plain.left = left;
    plain.right = right;
    plain.length = run;
    plain.start = start;
    plain.step = step;
    plain.elapsed = elapsed;
    plain.speed = speed;
    plain.decayTime = v.decayTime;
    plain.fadeEnd = v.reversed ? (double) v.startSample : (double) juce::jmin (v.endSample, length);
    plain.fadeLength = v.endFadeLength;
    plain.level = v.polarity * v.velocity;
    plain.gainLeft = v.gainLeft;
    plain.gainRight = v.gainRight;

    if (! (wideRuns && zembrit::plainrun::mixAvx2 (plain)))
        zembrit::plainrun::mixSse2 (plain);

    v.position = start + (double) run * step;
    v.elapsed = elapsed + (double) run * speed;
    if (v.gateLeft > 0)
        v.gateLeft -= run;
    v.samplesPlayed = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (juce::int64) v.samplesPlayed + run);
}

void endVoice (SlotVoice& voice) noexcept
{
    voice.active = false;
    voice.blockOffset = 0;
}

/** Reads a value that a step may lock: the lock when the trigger has a lock step and the lock
    is set, else the slot's parameter. */
struct LockedValues
{
    const ZembritProcessor& p;
    int slot;
    int lockStep; // -1: no step, or a plain trigger

    double operator() (StepLockKind kind, ZembritProcessor::RawSlotParam param) const noexcept
    {
        if (lockStep >= 0)
        {
            const float lock = p.stepLocks[(int) kind][slot][lockStep];
            if (! std::isnan (lock))
                return lock;
        }
        return p.rawSlotParameter (slot, param);
    }
};

void setPan (SlotVoice& voice, double pan, bool balanceLaw) noexcept
{
    pan = juce::jlimit (-1.0, 1.0, pan);
    if (balanceLaw)
    {
        voice.gainLeft = (float) (pan > 0.0 ? 1.0 - pan : 1.0);
        voice.gainRight = (float) (pan < 0.0 ? 1.0 + pan : 1.0);
    }
    else
    {
        const double theta = (pan + 1.0) * pi * 0.25;
        voice.gainLeft = (float) std::cos (theta);
        voice.gainRight = (float) std::sin (theta);
    }
}

/** Polarity, envelopes and gate: the same for sample and FM voices. */
void finishVoice (const ZembritProcessor& p, SlotVoice& voice, int slot, const TriggerInfo& info,
                  const VoiceEnvelope* ampEnvelope, const VoiceEnvelope* pitchEnvelope) noexcept
{
    voice.polarity = p.rawSlotParameter (slot, ZembritProcessor::rawPhase) > 0.5f ? -1.0f : 1.0f;

    const auto& amp = ampEnvelope != nullptr ? *ampEnvelope : p.ampEnvelopeCopies[(size_t) slot];
    const auto& pitch = pitchEnvelope != nullptr ? *pitchEnvelope : p.pitchEnvelopeCopies[(size_t) slot];
    voice.ampEnvelope = amp.flat ? nullptr : &amp;
    voice.pitchEnvelope = pitch.flat ? nullptr : &pitch;
    voice.ampCursor = voice.pitchCursor = 1;

    // A note is held until its note-off or the release request; a note-less gated trigger
    // lasts its length (one sample when it has none).
    if (info.gated || p.rawSlotParameter (slot, ZembritProcessor::rawGate) > 0.5f)
        voice.gateLeft = info.note >= 0 ? SlotVoice::heldGate : juce::jmax (info.lengthSamples, 1);
}

/** One FM voice's share of a run of output samples: gate, release, envelopes and the end of
    the note worked out first, following the voice's time as it will move, so that the run of
    frames stops exactly where the note does; then the frames mixed in. */
struct FmRun
{
    static constexpr int size = 32;

    SlotVoice* voice = nullptr;
    const SampleBuffer* buffer = nullptr;
    int from = 0, count = 0;
    bool ends = false;
    double pitch[size], frameLeft[size], frameRight[size];
    float gains[size];

    /** The gains and pitches of samples from..to - 1 (at most size of them). */
    void plan (int start, int end) noexcept
    {
        using namespace zembrit::fmlink;
        auto& v = *voice;
        const double rate = buffer->sampleRate;
        const double envelopeScale = 1.0 / juce::jmax (1, buffer->sourceSamples > 0 ? buffer->sourceSamples : buffer->numSamples);
        const auto fmGain = (float) buffer->fmGain;
        const double timeStep = fmVoiceTimeStep (v.fm);
        const double length = fmVoiceLength (v.fm);
        double t = fmVoiceTime (v.fm);

        from = start;
        count = 0;
        ends = false;

        if (v.gateLeft < 0 && ! v.isReleasing() && v.ampEnvelope == nullptr && v.pitchEnvelope == nullptr
            && v.samplesPlayed >= startRampLength)
        {
            // Most of a note: no gate, release, envelope or start ramp, so every gain is the
            // same and only the note's end can stop the run (the same sums as below).
            const float gain = v.polarity * v.velocity * fmGain;

            // Far from the note's end: the times the loop below would add up stay within a few
            // units in their last place of the exact sum, so none of them can reach the length,
            // and the run is whole without adding them one by one.
            const int n = end - start;
            if (t + (double) n * timeStep + (double) (n + 4) * length * 1.0e-15 < length)
            {
                std::fill (gains, gains + n, gain);
                count = n;
            }
            else
            {
                for (int i = start; i < end; ++i, ++count)
                {
                    if (t >= length)
                    {
                        ends = true;
                        break;
                    }
                    gains[count] = gain;
                    t += timeStep;
                }
            }
            v.samplesPlayed = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (juce::int64) v.samplesPlayed + count);
            return;
        }

        for (int i = start; i < end; ++i, ++count)
        {
            float r = 1.0f;
            if (! advanceGateAndRelease (v, r) || t >= length)
            {
                ends = true;
                break;
            }

            const double envelopePosition = t * rate * envelopeScale;
            const float amplitude = v.ampEnvelope != nullptr
                                        ? juce::jmax (0.0f, envelopeValueAt (*v.ampEnvelope, envelopePosition, v.ampCursor))
                                        : 1.0f;
            pitch[count] = v.pitchEnvelope != nullptr
                               ? 24.0 * envelopeValueAt (*v.pitchEnvelope, envelopePosition, v.pitchCursor)
                               : 0.0;

            const float ramp = v.samplesPlayed < startRampLength ? (float) v.samplesPlayed / (float) startRampLength : 1.0f;
            if (v.samplesPlayed < std::numeric_limits<int>::max())
                ++v.samplesPlayed;

            gains[count] = v.polarity * v.velocity * amplitude * ramp * r * fmGain;
            t += timeStep;
        }
    }

    const double* pitchOrNull() const noexcept { return voice->pitchEnvelope != nullptr ? pitch : nullptr; }

    /** Adds the rendered frames; ends the voice when its note ended in the run. */
    void mix (float* left, float* right) noexcept
    {
        auto& v = *voice;
        if (count > 0)
        {
            float* outLeft = left + from;
            float* outRight = right + from;
            const float gainLeft = v.gainLeft, gainRight = v.gainRight;
            for (int k = 0; k < count; ++k)
            {
                outLeft[k] += (float) frameLeft[k] * gains[k] * gainLeft;
                outRight[k] += (float) frameRight[k] * gains[k] * gainRight;
            }
            v.position = v.elapsed = zembrit::fmlink::fmVoiceTime (v.fm) * buffer->sampleRate;
        }
        if (ends)
            endVoice (v);
    }
};

/** FM voices, each with the buffer it plays, over a block. The oversampled voice renders whole
    runs of frames, several times cheaper than one at a time, and the voices whose runs cover
    the same samples render together, so that the widest registers take several voices at
    once. */
void renderFmVoices (SlotVoice* const* voices, const SampleBuffer* const* buffers, int count,
                     float* left, float* right, int numSamples) noexcept
{
    constexpr int batch = 8;
    FmRun runs[batch];

    for (int first = 0; first < count; first += batch)
    {
        const int inBatch = juce::jmin (batch, count - first);

        for (int start = 0; start < numSamples; start += FmRun::size)
        {
            const int end = juce::jmin (numSamples, start + FmRun::size);
            FmVoice* together[batch];
            double* lefts[batch];
            double* rights[batch];
            const double* pitches[batch];
            int togetherCount = 0;

            for (int k = 0; k < inBatch; ++k)
            {
                auto& run = runs[k];
                run.voice = voices[first + k];
                run.buffer = buffers[first + k];
                run.count = 0;
                run.ends = false;
                auto& v = *run.voice;
                if (! v.active || v.blockOffset >= end)
                    continue;

                run.plan (juce::jmax (v.blockOffset, start), end);
                if (run.count == end - start)
                {
                    together[togetherCount] = &v.fm;
                    lefts[togetherCount] = run.frameLeft;
                    rights[togetherCount] = run.frameRight;
                    pitches[togetherCount] = run.pitchOrNull();
                    ++togetherCount;
                }
                else if (run.count > 0)
                {
                    zembrit::fmlink::renderFmFrames (v.fm, run.pitchOrNull(), run.frameLeft, run.frameRight, run.count);
                }
            }

            if (togetherCount > 0)
                zembrit::fmlink::renderFmVoicesTogether (together, togetherCount, pitches, lefts, rights, end - start);

            for (int k = 0; k < inBatch; ++k)
                if (runs[k].voice->active && (runs[k].count > 0 || runs[k].ends))
                    runs[k].mix (left, right);
        }

        for (int k = 0; k < inBatch; ++k)
            if (voices[first + k]->active)
                voices[first + k]->blockOffset = 0;
    }
}

void renderFmVoice (SlotVoice& v, const SampleBuffer& buffer, float* left, float* right, int numSamples) noexcept
{
    SlotVoice* voice = &v;
    const SampleBuffer* b = &buffer;
    renderFmVoices (&voice, &b, 1, left, right, numSamples);
}
} // namespace

void zembrit::plainrun::mixSse2 (const Run& run) noexcept
{
    using Mix = void (*) (const Run&) noexcept;
    static constexpr Mix forms[12] { mixPlainRun<false, false, false>, mixPlainRun<false, false, true>,
                                     mixPlainRun<false, true, false>, mixPlainRun<false, true, true>,
                                     mixPlainRun<true, false, false>, mixPlainRun<true, false, true>,
                                     mixPlainRun<true, true, false>, mixPlainRun<true, true, true>,
                                     mixPlainRun<false, false, false, false, true>, mixPlainRun<false, true, false, false, true>,
                                     mixPlainRun<true, false, false, false, true>, mixPlainRun<true, true, false, false, true> };
    const bool mono = run.c0 == run.c1;
    const bool steady = ! (run.decayTime > 0.0) && ! (run.fadeLength > 0.0);
    if (readsWholePositions (run))
    {
        if (steady)
            (mono ? mixPlainRun<true, true, false, true, true> : mixPlainRun<true, false, false, true, true>) (run);
        else
            (mono ? mixPlainRun<true, true, false, true> : mixPlainRun<true, false, false, true>) (run);
        return;
    }
    if (steady)
        forms[8 + (run.step > 0.0 ? 2 : 0) + (mono ? 1 : 0)] (run);
    else
        forms[(run.step > 0.0 ? 4 : 0) + (mono ? 2 : 0) + (run.fadeLength > 0.0 ? 1 : 0)] (run);
}

//==============================================================================
double attackLengthSamples (double a, double R) noexcept
{
    if (! (a > 0.0))
        return 0.0;
    const double shortest = 0.0015 * R;
    return shortest * std::pow (2.0 * R / shortest, a);
}

double voiceAttackGain (double t, double T) noexcept
{
    if (T > 0.0 && t < T)
        return (std::exp (3.0 * t / T) - 1.0) / (std::exp (3.0) - 1.0);
    return 1.0;
}

double decayTimeConstant (double d, double R) noexcept
{
    if (! (1.0 - d > 0.001))
        return 0.0;
    return 2.0 * R * std::pow (0.005, std::pow (1.0 - d, 0.55));
}

double decayFadeLength (double d, double n) noexcept
{
    if (! (1.0 - d > 0.001) || n <= 0.0)
        return 0.0;
    return juce::jmin (1.0, std::pow (1.0 - d, 0.55)) * n;
}

SampleRange trimRange (int n, double a, double b) noexcept
{
    if (n < 1)
        return { 0, 0 };
    // Held in the double domain first, so that no fraction overflows the conversion.
    const double first = std::floor ((double) n * juce::jlimit (0.0, 1.0, std::isnan (a) ? 0.0 : a));
    const double last = std::ceil ((double) n * juce::jlimit (0.0, 1.0, std::isnan (b) ? 1.0 : b));
    SampleRange r;
    r.start = juce::jlimit (0, n - 1, (int) first);
    r.end = juce::jlimit (r.start + 1, n, (int) last);
    return r;
}

double sliceFadeGain (double x, double length) noexcept
{
    return (double) squaredFade (x, length);
}

//==============================================================================
void syncSlotEnvelope (VoiceEnvelope& copy, const SlotEnvelope& envelope, juce::int32& lastSeen, float defaultValue) noexcept
{
    const auto before = envelope.changeCounter.get();
    if (before == lastSeen)
        return;

    // Acquire loads keep the second look at the counter after every read of the record.
    constexpr auto acquire = std::memory_order_acquire;
    VoiceEnvelope fresh (defaultValue);
    if (envelope.enabled.value.load (acquire))
    {
        fresh.pointCount = juce::jlimit (2, SlotEnvelope::maxPoints, (int) envelope.pointCount.value.load (acquire));
        fresh.flat = true;
        for (int i = 0; i < fresh.pointCount; ++i)
        {
            fresh.x[i] = envelope.x[i].value.load (acquire);
            fresh.y[i] = envelope.y[i].value.load (acquire);
            fresh.flat = fresh.flat && std::abs (fresh.y[i] - defaultValue) <= 0.0001f;
        }
        for (int i = 1; i < fresh.pointCount; ++i)
        {
            const double run = (double) fresh.x[i] - fresh.x[i - 1];
            fresh.slope[i] = run > 0.0 ? (float) (((double) fresh.y[i] - fresh.y[i - 1]) / run) : 0.0f;
        }
    }

    if (envelope.changeCounter.get() != before)
        return;

    copy = fresh;
    lastSeen = before;
}

bool copySlotEnvelope (VoiceEnvelope& copy, const SlotEnvelope& envelope, float defaultValue) noexcept
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto counter = envelope.changeCounter.get();
        auto seen = counter ^ 1; // anything but the counter, so that the copy is taken
        syncSlotEnvelope (copy, envelope, seen, defaultValue);
        if (seen == counter)
            return true;
    }
    return false;
}

//==============================================================================
const SlotVoice& newSlotVoice() noexcept
{
    static const SlotVoice fresh;
    return fresh;
}

bool startVoice (const ZembritProcessor& p, SlotVoice& voice, int slot, int step, const SampleBuffer* buffer,
                 double outputRate, float gain, const TriggerInfo& info, int blockOffset, int startOrder,
                 const VoiceEnvelope* ampEnvelope, const VoiceEnvelope* pitchEnvelope) noexcept
{
    using P = ZembritProcessor;

    if (buffer == nullptr || ! juce::isPositiveAndBelow (slot, P::numSlots) || buffer->numSamples <= 0
        || ! (buffer->sampleRate > 0.0) || ! (outputRate > 0.0))
        return false;

    if (! juce::isPositiveAndBelow (step, P::numSteps))
        step = -1;

    const int L = buffer->numSamples;
    const double bufferRate = buffer->sampleRate;
    const LockedValues value { p, slot, info.plain ? -1 : step };
    auto parameter = [&] (P::RawSlotParam param) { return (double) p.rawSlotParameter (slot, param); };

    // Range: a slice of the sample, or its trimmed part.
    const bool sliceMode = ! buffer->realtimeFm && parameter (P::rawSliceMode) > 0.5;
    SampleRange range;
    double entryPoint = 0.0, sliceStart = 0.0, sliceEnd = 0.0, sliceFadeIn = 0.0, sliceFadeOut = 0.0;

    if (sliceMode)
    {
        const auto& slices = p.slotSlices[(size_t) slot];
        const int count = juce::jlimit (1, SlotSlices::maxSlices, (int) slices.count.load());

        double index = 0.0;
        if (info.slice >= 0)
            index = info.slice;
        else if (step >= 0)
        {
            // The slice lock holds for plain triggers too.
            const float lock = p.stepLocks[(int) StepLockKind::slice][slot][step];
            index = std::isnan (lock) ? 0.0 : std::nearbyint ((double) lock);
        }
        if (! (index >= 0.0 && index < (double) count))
            return false;

        const int s = (int) index;
        const double a = info.wholeSample ? 0.0 : (double) slices.positions[s].load();
        const double b = (info.wholeSample || s == count - 1) ? 1.0 : (double) slices.positions[s + 1].load();

        range.start = juce::jlimit (0, L - 1, roundHalfAway ((double) L * a));
        range.end = juce::jlimit (range.start + 1, L, roundHalfAway ((double) L * b));
        sliceStart = a * L;
        sliceEnd = b * L;
        entryPoint = juce::jlimit (0.0, (double) (L - 1), a * L);

        if (! info.wholeSample)
        {
            const double q = juce::jlimit (0.0, 1.0, (double) slices.fadeIn[s].load());
            const double f = juce::jlimit (0.0, 1.0 - q, (double) slices.fadeOut[s].load());
            sliceFadeIn = q * (sliceEnd - sliceStart);
            sliceFadeOut = f * (sliceEnd - sliceStart);
        }
    }
    else
    {
        range = trimRange (L, value (StepLockKind::trimStart, P::rawTrimStart), value (StepLockKind::trimEnd, P::rawTrimEnd));
    }

    const double pan = step >= 0 ? (double) p.stepPans[slot][step].load() : 0.0;

    // A realtime FM sound: one FM note, no range, slices, loop, reverse or stretch.
    if (buffer->realtimeFm && ! buffer->resynthesized)
    {
        using namespace zembrit::fmlink;
        const auto& fmSettings = buffer->fmSettings;
        const double semitones = value (StepLockKind::pitch, P::rawPitch) + info.pitchOffset;
        const double attack = value (StepLockKind::attack, P::rawAttack);
        const double decay = value (StepLockKind::decay, P::rawDecay);
        const double timbre = value (StepLockKind::bright, P::rawBright);

        const double T = decayTimeConstant (decay, 1.0);
        double D = fmAmplitudeDecaySeconds (fmSettings);
        if (fmAlgorithm (fmSettings) == 1 && fmCarrier2Level (fmSettings) > 0.0)
            D = juce::jmax (D, fmOperator3DecaySeconds (fmSettings));
        const double decayScale = T > 0.0 ? juce::jmin (1.0, 6.91 * T / juce::jmax (D, 0.001)) : 1.0;

        voice = newSlotVoice();
        voice.active = true;
        voice.isFm = true;
        voice.buffer = buffer;
        voice.blockOffset = blockOffset;
        voice.velocity = gain;
        voice.startOrder = startOrder;
        voice.note = info.note;
        startFmVoice (voice.fm, fmSettings, outputRate, semitones, attackLengthSamples (attack, 1.0), decayScale,
                      std::sqrt (juce::jlimit (0.0, 1.0, (double) gain)), timbre);

        setPan (voice, pan, fmCoreWidth (fmSettings) > 0.0);
        finishVoice (p, voice, slot, info, ampEnvelope, pitchEnvelope);
        return true;
    }

    // A sample voice.
    const double semitones = value (StepLockKind::pitch, P::rawPitch) + info.pitchOffset - buffer->renderPitch;
    const bool reverse = value (StepLockKind::reverse, P::rawReverse) > 0.5;
    const double rate = std::exp2 (semitones / 12.0) * bufferRate / outputRate;

    voice = newSlotVoice();
    voice.active = true;
    voice.buffer = buffer;
    voice.blockOffset = blockOffset;
    voice.velocity = gain;
    voice.startOrder = startOrder;
    voice.startSample = range.start;
    voice.endSample = range.end;
    voice.reversed = reverse;
    voice.note = info.note;
    voice.sliceStart = sliceStart;
    voice.sliceEnd = sliceEnd;
    voice.sliceFadeIn = sliceFadeIn;
    voice.sliceFadeOut = sliceFadeOut;

    if (reverse)
    {
        voice.increment = -rate;
        voice.position = range.end - 1;
    }
    else
    {
        voice.increment = rate;
        voice.position = sliceMode ? juce::jmax (0.0, entryPoint + rate * info.subSampleOffset) : (double) range.start;
    }

    if (sliceMode)
    {
        // Room for the squared fade-out to reach zero past the slice end.
        if (! reverse)
            voice.endSample = juce::jmin (voice.endSample + sliceFadeRoom, L);

        const double s = juce::jlimit (0.0, 1.0, value (StepLockKind::sliceStretch, P::rawSlStretch)) + 1.0;
        if (s > 1.001)
        {
            voice.stretch = s;
            voice.grainAnchor = voice.position;
            voice.grainLength = 0.04 * bufferRate;
            voice.grainCountdown = juce::jmax (1, (int) (0.015 * outputRate));
            voice.grainFadeLength = juce::jmax (1, (int) (0.008 * outputRate));
            const double cutoff = juce::jmin (0.9 * 0.5 * bufferRate / s, 0.45 * outputRate);
            voice.smoothCoefficient = (float) (1.0 - std::exp (-2.0 * pi * cutoff / outputRate));
        }
    }

    const double decay = value (StepLockKind::decay, P::rawDecay);
    voice.attackLength = attackLengthSamples (value (StepLockKind::attack, P::rawAttack), bufferRate);
    voice.decayTime = decayTimeConstant (decay, bufferRate);
    voice.endFadeLength = decayFadeLength (decay, range.end - range.start);

    setPan (voice, pan, isStereo (*buffer));

    // Slice flow: a mono slot's slice plays on to the end of the sample while the next step
    // is silent.
    if (sliceMode && step >= 0 && info.slice < 0 && ! reverse && p.slotSlices[(size_t) slot].flow.load()
        && sliceFadeOut == 0.0 && voice.endFadeLength == 0.0 && parameter (P::rawMono) > 0.5)
    {
        bool nextPlays = false;
        if (info.nextStepPlays == -1)
        {
            const int length = juce::jlimit (1, P::numSteps, (int) p.patternLengths[slot].load());
            const int next = (step + 1) % length;
            nextPlays = ((p.activeSteps[(size_t) slot].load (std::memory_order_relaxed) >> next) & 1u) != 0;
        }
        else
        {
            nextPlays = info.nextStepPlays == 1;
        }

        if (! nextPlays)
        {
            voice.pendingEnd = voice.endSample;
            voice.endSample = L;
            voice.sliceEnd = L;
        }
    }

    finishVoice (p, voice, slot, info, ampEnvelope, pitchEnvelope);

    if (! sliceMode && parameter (P::rawLoopOn) > 0.5)
    {
        const int S = buffer->sourceSamples > 0 ? buffer->sourceSamples : L;
        double a = parameter (P::rawLoopStart) * S;
        double b = parameter (P::rawLoopEnd) * S;
        if (reverse)
        {
            // A reversed voice loops the mirror image of the region.
            const double mirroredStart = L - b;
            b = L - a;
            a = mirroredStart;
        }

        const int ls = roundHalfAway (a);
        voice.loopStart = ls >= voice.startSample ? juce::jmin (ls, voice.endSample - 2) : voice.startSample;
        const int le = roundHalfAway (b);
        voice.loopEnd = le >= voice.loopStart + 2 ? juce::jmin (le, voice.endSample) : voice.loopStart + 2;

        const int width = voice.loopEnd - voice.loopStart;
        voice.loopOn = width >= 16;
        voice.loopPingPong = parameter (P::rawLoopPing) > 0.5;
        voice.loopPassesLeft = voice.gateLeft != -1 ? -1 : (voice.loopPingPong ? 16 : 8);

        if (voice.loopPingPong)
        {
            voice.loopCrossfade = 0;
        }
        else
        {
            const int room = juce::jmin (voice.loopStart, L - voice.loopEnd);
            const int x = (int) (width * parameter (P::rawLoopXfade) * 0.5);
            voice.loopCrossfade = 2 * juce::jmax (0, juce::jmin (room, x, width / 2));
        }

        if (voice.loopOn)
            voice.endFadeLength = 0.0;
    }

    return true;
}

//==============================================================================
void renderVoice (SlotVoice& v, const SampleBuffer* buffer, float* left, float* right, int numSamples) noexcept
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
    // The envelopes' timeline; a voice without envelopes has no use for it.
    const double envelopeScale = v.ampEnvelope != nullptr || v.pitchEnvelope != nullptr
                                     ? 1.0 / (double) juce::jmax (1, buffer->sourceSamples > 0 ? buffer->sourceSamples : buffer->numSamples)
                                     : 0.0;
    const bool stretched = v.stretch > 1.001;

    for (int i = v.blockOffset; i < numSamples; ++i)
    {
        // Most of a drum hit needs only interpolation and its decay: those runs go the short way.
        if (const int run = plainRunLength (v, length, numSamples - i); run > 0)
        {
            renderPlainRun (v, c0, c1, length, left + i, right + i, run);
            i += run - 1;
            continue;
        }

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

namespace
{
/** renderVoice for the active voices among those that forEachIndex names, in its order; the FM
    voices are gathered and render together after the others. */
template <typename ForEachIndex>
void renderBankVoices (SlotVoice* voices, const SampleBuffer* slotBuffer, float* left, float* right, int numSamples,
                       ForEachIndex&& forEachIndex) noexcept
{
    constexpr int most = ZembritProcessor::voicesPerSlot;
    SlotVoice* fm[most];
    const SampleBuffer* fmBuffers[most];
    int fmCount = 0;

    forEachIndex ([&] (int i) noexcept
    {
        auto& v = voices[i];
        if (! v.active)
            return;
        const auto* b = v.buffer != nullptr ? v.buffer : slotBuffer;
        if (v.isFm && b != nullptr && fmCount < most)
        {
            fm[fmCount] = &v;
            fmBuffers[fmCount++] = b;
        }
        else
        {
            renderVoice (v, b, left, right, numSamples);
        }
    });

    if (fmCount > 0)
        renderFmVoices (fm, fmBuffers, fmCount, left, right, numSamples);
}
} // namespace

void renderVoiceBank (SlotVoice* voices, int count, const SampleBuffer* slotBuffer, float* left, float* right,
                      int numSamples, int first, int stride) noexcept
{
    renderBankVoices (voices, slotBuffer, left, right, numSamples, [&] (auto&& render)
    {
        for (int i = juce::jmax (0, first); i < count; i += juce::jmax (1, stride))
            render (i);
    });
}

std::uint32_t renderVoiceBankOfMask (SlotVoice* voices, std::uint32_t mask, const SampleBuffer* slotBuffer,
                                     float* left, float* right, int numSamples) noexcept
{
    const auto forEachBit = [mask] (auto&& body)
    {
        for (auto m = mask; m != 0; m &= m - 1)
            body (__builtin_ctz (m));
    };

    renderBankVoices (voices, slotBuffer, left, right, numSamples, forEachBit);

    // The voices that ended in this block leave the mask; the others stay for the next.
    std::uint32_t sounding = 0;
    forEachBit ([&] (int i) noexcept
    {
        if (voices[i].active)
            sounding |= 1u << i;
    });
    return sounding;
}

void askForVoiceReads (const SlotVoice* voices, std::uint32_t mask, const SampleBuffer* slotBuffer, int numSamples) noexcept
{
    for (auto m = mask; m != 0; m &= m - 1)
    {
        const auto& v = voices[__builtin_ctz (m)];
        const auto* b = v.buffer != nullptr ? v.buffer : slotBuffer;
        if (! v.active || v.isFm || b == nullptr)
            continue;

        const int length = readableLength (*b);
        const double reach = v.position + (double) numSamples * v.increment;
        const double first = juce::jmax (0.0, juce::jmin (v.position, reach));
        const double last = juce::jmin ((double) length - 1.0, juce::jmax (v.position, reach) + 1.0);
        if (! (first <= last))
            continue; // past the end, or a place that is not a number

        const float* c0 = b->audio.getReadPointer (0);
        const float* c1 = isStereo (*b) ? b->audio.getReadPointer (1) : c0;

        // Sixteen floats to a cache line.
        for (int k = (int) first; (double) k <= last; k += 16)
        {
            __builtin_prefetch (c0 + k, 0, 3);
            if (c1 != c0)
                __builtin_prefetch (c1 + k, 0, 3);
        }
    }
}

void releaseSlotVoices (SlotVoiceBank& voices, int offset, bool loopingOnly) noexcept
{
    for (auto& v : voices)
    {
        if (! v.active || v.isReleasing() || (loopingOnly && ! v.loopOn))
            continue;
        const int rel = juce::jmax (0, offset - v.blockOffset);
        if (v.gateLeft < 0 || rel < v.gateLeft)
            v.gateLeft = rel;
        v.releaseLength = v.pendingEnd >= 0 ? SlotVoice::flowReleaseLength : SlotVoice::defaultReleaseLength;
    }
}
