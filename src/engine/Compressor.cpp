/*
 * Each sample's louder channel drives one gain for both channels, so the stereo balance stays put.
 * Samples go in runs of up to 64: a peak detector with hold, the static curve, smoothing of the
 * reduction in decibels, then make-up and conversion to linear gain. prepare must come before
 * process, because it derives the coefficients, hold length and ramp length from the sample rate.
 * Detector, smoother, hold count and ramp carry over between calls, so a stream's blocks must
 * arrive in order.
 */
#include "engine/Compressor.h"

#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

const float* compressorMakeupTable() noexcept
{
    static const float table[11] { 0.0f, 0.0f, 0.4f, 1.0f, 2.1f, 3.4f, 4.7f, 5.9f, 7.2f, 8.4f, 9.5f };
    return table;
}

void Compressor::prepare (double sampleRate) noexcept
{
    reductionMeter = 0.0f;
    // The meter factors are the share kept per sample, which process raises to the block length.
    meterFall = (float) std::exp (-1.0 / (0.3 * sampleRate));
    meterRise = (float) std::exp (-1.0 / (0.02 * sampleRate));
    // These are the share of the remaining distance covered per sample: at 48 kHz the 30 ms attack
    // is 1 - exp(-1/1440), about 0.0007.
    reductionAttack = (float) (1.0 - std::exp (-1.0 / (0.03 * sampleRate)));
    reductionRelease = (float) (1.0 - std::exp (-1.0 / (0.04 * sampleRate)));
    peakRelease = (float) (1.0 - std::exp (-1.0 / (0.002 * sampleRate)));
    reduction = 0.0f;
    peak = 0.0f;
    holdLength = (juce::int32) std::lround (0.01 * sampleRate);
    holdCount = 0;
    amount.reset ((int) std::floor (0.03 * sampleRate));
    amount.setCurrentAndTargetValue (0.0f);
    // No block length equals -1, so the next process call works out the meter powers from the new
    // factors.
    meterPowersFor = -1;
}

void Compressor::process (float* left, float* right, int count, float newAmount) noexcept
{
    amount.setTargetValue (std::clamp (newAmount, 0.0f, 1.0f));

    // The ramp must also have finished, so turning the amount down to 0 fades out instead of
    // jumping.
    if (amount.getTargetValue() < 0.001f && ! amount.isSmoothing())
    {
        amount.setCurrentAndTargetValue (0.0f);
        reduction = peak = reductionMeter = 0.0f;
        holdCount = 0;
        return;
    }

    zembrit::ScopedFlushDenormals noDenormals;

    const auto* table = compressorMakeupTable();
    float blockMax = 0.0f;

    // Locals: the sample stores could otherwise alias these floats and force reloads.
    auto ramp = amount;
    auto detector = peak, smoothed = reduction;
    auto hold = holdCount;
    const auto attack = reductionAttack, release = reductionRelease, fall = peakRelease;
    // NaN equals nothing, so the first sample fills both cached values.
    float levelOf = std::numeric_limits<float>::quiet_NaN(), level = -120.0f;
    float makeupOf = std::numeric_limits<float>::quiet_NaN();
    double makeup = 0.0;

    // The detector and the smoothed reduction run sample by sample; the gains they give, powers
    // of ten, are then taken two at a time for a run.
    constexpr int runLength = 64;
    alignas (16) double decibels[runLength];
    const auto toExponent = _mm_set1_pd (2.302585092994045684 / 20.0);
    const auto silenceBelow = _mm_set1_pd (-100.0);

    for (int start = 0; start < count; start += runLength)
    {
        const int n = std::min (runLength, count - start);
        float* l = left + start;
        float* r = right != nullptr ? right + start : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const auto e = ramp.getNextValue();
            const auto x = r != nullptr ? std::max (std::abs (l[i]), std::abs (r[i])) : std::abs (l[i]);

            // An equal peak also restarts the hold; only once it has run out does the detector
            // fall.
            if (x >= detector)
            {
                detector = x;
                hold = holdLength;
            }
            else if (hold > 0)
            {
                --hold;
            }
            else
            {
                detector += (x - detector) * fall;
            }

            // The detector holds its peak for a while and the amount rarely moves: their
            // logarithm and table value are worked out only when they change.
            if (! (detector == levelOf))
            {
                levelOf = detector;
                level = detector > 0.0f ? std::max (20.0f * std::log10 (detector), -120.0f) : -120.0f;
            }
            if (! (e == makeupOf))
            {
                makeupOf = e;
                makeup = zembrit::interpolateDecibelTable (table, e);
            }
            // At -6 dB and amount 0.5 the threshold is -15 dB, the output -12.75 dB and the
            // reduction 6.75 dB.
            const auto over = compressorReductionDb (level, e);
            smoothed += (over - smoothed) * (over > smoothed ? attack : release);

            decibels[i] = makeup - smoothed;
            blockMax = std::max (blockMax, smoothed);
        }

        int i = 0;
        for (; i + 2 <= n; i += 2)
        {
            // -100 dB and below is silence, as decibelsToGainOrZero has it.
            const auto d = _mm_load_pd (decibels + i);
            alignas (16) double g[2];
            _mm_store_pd (g, _mm_andnot_pd (_mm_cmple_pd (d, silenceBelow), zembrit::vec::exp (_mm_mul_pd (d, toExponent))));
            l[i] *= (float) g[0];
            l[i + 1] *= (float) g[1];

            if (r != nullptr)
            {
                r[i] *= (float) g[0];
                r[i + 1] *= (float) g[1];
            }
        }

        // Only an odd-length last run leaves a sample here.
        for (; i < n; ++i)
        {
            const auto gain = zembrit::decibelsToGainOrZero (decibels[i]);
            l[i] *= gain;

            if (r != nullptr)
                r[i] *= gain;
        }
    }

    amount = ramp;
    peak = detector;
    reduction = smoothed;
    holdCount = hold;

    // One step with the power equals count single steps towards a constant blockMax: 512 samples
    // at 48 kHz keep exp(-512/14400), about 0.965, when falling.
    if (count != meterPowersFor)
    {
        meterRisePower = std::pow (meterRise, (float) count);
        meterFallPower = std::pow (meterFall, (float) count);
        meterPowersFor = count;
    }
    const float meter = reductionMeter.load();
    const auto power = blockMax > meter ? meterRisePower : meterFallPower;
    reductionMeter = meter + (1.0f - power) * (blockMax - meter);
}
