/*
 * Adds delayed past output to each chunk, saturates the sum in place and only then writes the
 * result to two rings that later chunks read, so an echo goes through the saturator again on each
 * trip. prepare gives the rings their size and must run before process, which indexes them
 * unchecked. The feedback gain, the delay and the drive glide towards their targets sample by
 * sample, and their current values carry over from chunk to chunk in the members.
 */
#include "engine/MasterFeedbackStage.h"

#include "engine/EngineMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr float bias = 0.12f;
constexpr float feedbackScale = 0.28f;
constexpr float ringLimit = 64.0f;
// 34 samples short of the ring, so that the oldest read and its neighbour stay clear of the chunk
// about to be overwritten.
constexpr float longestDelay = 131038.0f;
constexpr float shortestDelay = 32.0f;
} // namespace

// Uses ln cosh h = |h| + ln (1 + e^(-2|h|)) - ln 2: for large h the exponential fades to 0 and
// leaves |h| - ln 2, where cosh itself would overflow.
double MasterFeedbackStage::antiderivative (double h) noexcept
{
    const auto a = std::abs (h);
    return std::log1p (std::exp (-2.0 * a)) + a - 0.69314718055994531;
}

MasterFeedbackStage::MasterFeedbackStage()
{
    resetSaturator();
}

// The state that endless silence would leave: the input rests at the bias and f must match it
// (about 0.0072), or the first slope after a reset would be wrong.
void MasterFeedbackStage::resetSaturator() noexcept
{
    for (auto& s : saturator)
        s = { bias, (float) antiderivative (bias), 0.0f, 0.0f };
}

void MasterFeedbackStage::prepare (double newSampleRate, float initialDrive)
{
    sampleRate = delaySampleRate = newSampleRate;
    // One-pole glides: 12 ms for the drive, 20 ms for the feedback gain, 15 ms for the delay. At
    // 48 kHz the drive covers about 0.17 % of the remaining distance per sample.
    driveCoefficient = (float) (1.0 - std::exp (-1.0 / (0.012 * sampleRate)));
    dcPole = (float) std::exp (-2.0 * pi * 10.0 / sampleRate);
    feedbackSmoothing = (float) (1.0 - std::exp (-1.0 / (0.02 * delaySampleRate)));
    delaySmoothing = (float) (1.0 - std::exp (-1.0 / (0.015 * delaySampleRate)));
    drive = std::clamp (initialDrive, 0.0f, 1.0f);
    // NaN equals nothing, so the next process call works out the delay again for the new rate.
    delayTargetFor = std::numeric_limits<float>::quiet_NaN();
    resetSaturator();

    for (auto& r : ring)
        r.assign ((size_t) ringLength, 0.0f);

    writePos = 0;
    feedback = 0.0f;
    delay = 0.0f;
}

void MasterFeedbackStage::process (float* left, float* right, int count, float driveAmount,
                                   float feedbackAmount, float buffer) noexcept
{
    jassert (count <= maxChunk);
    zembrit::ScopedFlushDenormals noDenormals;

    // A broken sample would otherwise poison the saturator's memory and the rings for good.
    for (int i = 0; i < count; ++i)
    {
        if (! std::isfinite (left[i]))
            left[i] = 0.0f;

        if (right != nullptr && ! std::isfinite (right[i]))
            right[i] = 0.0f;
    }

    // The delay's target changes only with the buffer amount.
    if (buffer != delayTargetFor)
    {
        // 500^buffer milliseconds: at 48 kHz, 0 gives 48 samples, 0.5 about 1073 and 1 gives
        // 24000. The lower bound takes effect below 32 kHz, where 1 ms is under 32 samples.
        delayTarget = std::clamp ((float) (std::pow (500.0, (double) buffer) * 0.001 * delaySampleRate),
                                  shortestDelay, longestDelay);
        delayTargetFor = buffer;
    }
    const auto target = delayTarget;

    if (delay <= 0.0f)
        delay = target;

    // Skipped once the gain has faded out; the rings are still written below, so feedback turned
    // up later finds recent output.
    if (feedbackAmount > 0.0f || feedback > 1e-6f)
    {
        const auto* ringL = ring[0].data();
        const auto* ringR = ring[1].data();
        auto gainNow = feedback, delayNow = delay;
        const auto gainStep = feedbackSmoothing, delayStep = delaySmoothing;

        // Settled glides no longer move (a step that gives the same value gives it for ever), and
        // a settled delay past the chunk reads at one fraction from consecutive places: the
        // chunk then reads four samples at a time, with the same operations as one at a time.
        const bool settled = gainNow + (feedbackAmount - gainNow) * gainStep == gainNow
                          && delayNow + (target - delayNow) * delayStep == delayNow
                          && delayNow >= (float) count;
        // Adding whole ring lengths keeps the place positive without changing its masked index:
        // writePos 10 and delay 48.25 give index 131033 and fraction 0.75.
        const auto settledPlace = writePos - (double) std::min (delayNow, longestDelay) + 4.0 * ringLength;
        const auto settledWhole = std::floor (settledPlace);
        const auto first = (int) settledWhole & (ringLength - 1);

        // The last read is at first + count, which must lie inside the ring; a chunk that would
        // wrap takes the loop below, which masks every index.
        if (settled && first + count < ringLength)
        {
            const auto gain = _mm_set1_ps (feedbackScale * gainNow);
            const auto f = _mm_set1_ps ((float) (settledPlace - settledWhole));
            float* channels[2] { left, right };
            const float* rings[2] { ringL + first, ringR + first };

            for (int c = 0; c < (right != nullptr ? 2 : 1); ++c)
            {
                float* x = channels[c];
                const float* r = rings[c];
                int i = 0;

                for (; i + 4 <= count; i += 4)
                {
                    const auto here = _mm_loadu_ps (r + i), after = _mm_loadu_ps (r + i + 1);
                    const auto value = _mm_add_ps (here, _mm_mul_ps (_mm_sub_ps (after, here), f));
                    _mm_storeu_ps (x + i, _mm_add_ps (_mm_loadu_ps (x + i), _mm_mul_ps (gain, value)));
                }

                for (; i < count; ++i)
                    x[i] += _mm_cvtss_f32 (gain) * (r[i] + (r[i + 1] - r[i]) * _mm_cvtss_f32 (f));
            }
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                gainNow += (feedbackAmount - gainNow) * gainStep;
                delayNow += (target - delayNow) * delayStep;

                // The chunk is written after it is processed: never read closer than its own samples.
                const auto d = delayNow < (float) (i + 1) ? (double) (i + 1) : (double) std::min (delayNow, longestDelay);
                const auto p = writePos + i - d + 4.0 * ringLength;
                const auto whole = std::floor (p);
                const auto k = (int) whole & (ringLength - 1);
                const auto next = (k + 1) & (ringLength - 1);
                const auto f = (float) (p - whole);
                const auto gain = feedbackScale * gainNow;

                left[i] += gain * (ringL[k] + (ringL[next] - ringL[k]) * f);

                if (right != nullptr)
                    right[i] += gain * (ringR[k] + (ringR[next] - ringR[k]) * f);
            }
        }

        feedback = gainNow;
        delay = delayNow;
    }

    saturate (left, right, count, driveAmount);

    auto* ringL = ring[0].data();
    auto* ringR = ring[1].data();

    for (int i = 0; i < count; ++i)
    {
        const auto k = (writePos + i) & (ringLength - 1);
        const auto l = left[i];
        const auto r = right != nullptr ? right[i] : l;
        // Only the ring's copy of a runaway sample is silenced, which breaks the loop's growth;
        // the output keeps it. With no right channel, both rings get the left one.
        ringL[k] = zembrit::isRunaway (l, ringLimit) ? 0.0f : l;
        ringR[k] = zembrit::isRunaway (r, ringLimit) ? 0.0f : r;
    }

    writePos = (writePos + count) & (ringLength - 1);
}

void MasterFeedbackStage::saturate (float* left, float* right, int count, float driveAmount) noexcept
{
    // The comparison also turns a NaN drive into 0.
    const auto t = std::min (driveAmount > 0.0f ? driveAmount : 0.0f, 1.0f);

    // Here the wet share is below 0.0002, so switching to the plain input makes no audible step.
    // The reset lets the next drive start from rest.
    if (t <= 0.0f && drive < 1e-5f)
    {
        drive = 0.0f;
        resetSaturator();
        return;
    }

    float* channels[2] = { left, right };
    const int numChannels = right != nullptr ? 2 : 1;
    const auto biasOut = std::tanh (bias);
    // The smoothed drive is never negative, so -1 forces the gains to be computed at the first
    // sample.
    float lastDrive = -1.0f, g = 1.0f, o = 1.0f, mix = 0.0f;

    // Locals: the sample stores could otherwise alias these floats and force reloads.
    SaturatorState states[2] { saturator[0], saturator[1] };
    auto smoothed = drive;
    const auto coefficient = driveCoefficient, pole = dcPole, reference = inputReference, trim = outputTrim;

    for (int i = 0; i < count; ++i)
    {
        smoothed += (t - smoothed) * coefficient;

        // Once the drive has settled the gains stay the same.
        if (smoothed != lastDrive)
        {
            // Drive 0..1 is 0..20 dB of gain, and half of what exceeds 6 dB is taken back at the
            // output: full drive gives g = 10 and -7 dB. The wet signal fades in over the first
            // 0.05 of drive, so 0.025 mixes half and half.
            g = std::pow (10.0f, smoothed);
            o = std::pow (10.0f, -0.5f * std::max (20.0f * smoothed - 6.0f, 0.0f) / 20.0f) * reference * trim;
            mix = std::min (smoothed / 0.05f, 1.0f);
            lastDrive = smoothed;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            auto& s = states[c];
            auto x = channels[c][i];

            if (! std::isfinite (x))
                x = 0.0f;

            // First-order antiderivative anti-aliasing: the mean of tanh between two inputs.
            const auto h = x * g / reference + bias;
            const auto fh = antiderivative (h);
            const auto step = h - s.h;
            // For a tiny step the quotient nears 0 / 0, so tanh at the midpoint stands in. A jump
            // of h from 0.12 to 1.12 gives about 0.52, the mean over the way, not tanh (1.12) =
            // 0.81.
            auto y = std::abs (step) > 1e-4f ? (float) ((fh - s.f) / (double) step) : zembrit::fastTanh ((h + s.h) * 0.5f);
            s.h = h;
            s.f = (float) fh;
            y -= biasOut;

            // The biased curve is asymmetric, so a signal shifts its mean even after biasOut is
            // removed; this 10 Hz high-pass takes the shift out before it can circulate in the
            // feedback.
            s.dcOut = s.dcOut * pole + (y - s.y);
            s.y = y;
            channels[c][i] = x + (s.dcOut * o - x) * mix;
        }
    }

    saturator[0] = states[0];
    saturator[1] = states[1];
    drive = smoothed;
}
