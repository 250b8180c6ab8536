/*
 * Checks the compressor's static curve, its bypass at zero amount, its peak detector's timing and
 * its sample-by-sample gains. The first tests feed steady or single-impulse signals, whose settled
 * gain or decay can be worked out by hand. The last runs the compressor beside a plain per-sample
 * model that inherits its state and coefficients, so both must be prepared alike and fed the same
 * blocks in the same order. State carries over from call to call, so the block order inside a test
 * matters.
 */
#include "engine/Compressor.h"
#include "engine/EngineMath.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace
{
/** A square wave at a constant peak of -6.02 dB (0.5): the detector sees one steady level. */
std::vector<float> steadySquare (int length)
{
    std::vector<float> x ((size_t) length);

    // The sign flips every 240 samples while the magnitude stays 0.5, so a detector working on
    // absolute values sees no ripple.
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (i / 240) % 2 == 0 ? 0.5f : -0.5f;

    return x;
}
} // namespace

TEST (Compressor, SteadyLevelIsReducedFourToOneAboveItsThreshold)
{
    // Net gain = make-up(amount) - 3/4 of the level above -30 x amount dB, at -6.02 dB in.
    struct Case { float amount; double netDb; };
    // At amount 0.5 the threshold is -15 dB, the level lies 8.98 dB above it, three quarters of
    // that is 6.73 dB, and 3.4 - 6.73 gives -3.33 dB net.
    const Case cases[] = {
        { 1.0f, 9.5 - 0.75 * (30.0 - 6.0206) },   // -8.48: the -8.5 dB of a full amount
        { 0.5f, 3.4 - 0.75 * (15.0 - 6.0206) },
        { 0.25f, 0.7 - 0.75 * (7.5 - 6.0206) },   // make-up halfway between 0.4 and 1.0
        { 0.1f, 0.0 },                             // threshold -3 dB: nothing to do
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "amount " << c.amount);
        Compressor comp;
        comp.prepare (48000.0);
        // Two seconds at 48 kHz let the amount glide and the reduction settle before the last
        // sample is measured.
        const auto input = steadySquare (96000);
        auto l = input, r = input;
        runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, c.amount); }, l, r);

        EXPECT_NEAR (toDb (std::abs (l.back() / input.back())), c.netDb, 0.01);
        EXPECT_NEAR (toDb (std::abs (r.back() / input.back())), c.netDb, 0.01);
        EXPECT_NEAR (comp.reductionMeter, comp.reduction, 0.01);
    }
}

TEST (Compressor, SettledZeroAmountLeavesTheBlockUntouched)
{
    Compressor comp;
    comp.prepare (48000.0);
    auto warm = steadySquare (9600), warmR = warm;
    runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, 1.0f); }, warm, warmR);
    EXPECT_GT (comp.reductionMeter, 1.0f);

    // The amount glides down over 30 ms; after that the compressor is out of the way.
    std::vector<float> ramp (1536, 0.5f), rampR = ramp;
    // 1536 samples are 32 ms, just past the glide's 1440, so the next call starts with the amount
    // at rest on zero.
    runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, 0.0f); }, ramp, rampR);

    const auto input = noise (4800);
    auto l = input, r = input;
    runStereo ([&] (float* a, float* b, int n) { comp.process (a, b, n, 0.0f); }, l, r);
    EXPECT_TRUE (sameBits (l, input));
    EXPECT_TRUE (sameBits (r, input));
    EXPECT_EQ (comp.reductionMeter, 0.0f);
}

TEST (Compressor, PeakDetectorHoldsTenMillisecondsThenReleasesInTwo)
{
    const double fs = 44100.0; // 441 samples of hold
    Compressor comp;
    comp.prepare (fs);
    std::vector<float> l (2048, 0.0f);
    l[0] = 1.0f;
    // The impulse loads the hold and the 441 zeros after it use it up, so the peak is still
    // exactly 1 here; the next zero is the first to release it.
    comp.process (l.data(), nullptr, 1 + 441, 1.0f);
    EXPECT_EQ (comp.peak, 1.0f);

    comp.process (l.data() + 442, nullptr, 1, 1.0f);
    EXPECT_LT (comp.peak, 1.0f);

    comp.process (l.data() + 443, nullptr, 87, 1.0f); // 2 ms of release in all
    // One release step above and 87 here make 88, against a time constant of 88.2 samples, so
    // about 0.369 remains.
    EXPECT_NEAR (comp.peak, std::exp (-88.0 / 88.2), 0.01);
}

namespace
{
/** The compressor's gain computer one sample at a time, with the library's power of ten. */
struct ReferenceCompressor : public Compressor
{
    void referenceProcess (float* left, float* right, int count, float newAmount) noexcept
    {
        amount.setTargetValue (std::clamp (newAmount, 0.0f, 1.0f));

        // Both conditions are needed: a zero target that is still gliding must keep computing
        // gains, or the level would jump.
        if (amount.getTargetValue() < 0.001f && ! amount.isSmoothing())
        {
            amount.setCurrentAndTargetValue (0.0f);
            reduction = peak = reductionMeter = 0.0f;
            holdCount = 0;
            return;
        }

        float blockMax = 0.0f;

        for (int i = 0; i < count; ++i)
        {
            const auto e = amount.getNextValue();
            // The louder channel drives one gain for both, which keeps the stereo balance.
            const auto x = right != nullptr ? std::max (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);

            // Equality also reloads the hold, so a steady level never starts to release.
            if (x >= peak)
            {
                peak = x;
                holdCount = holdLength;
            }
            else if (holdCount > 0)
                --holdCount;
            else
                peak += (x - peak) * peakRelease;

            const auto level = peak > 0.0f ? std::max (20.0f * std::log10 (peak), -120.0f) : -120.0f;
            const auto threshold = -30.0f * e;
            // With e = 1 and a peak of 0.5, the level of -6.02 dB comes out at -24.0 dB, which
            // makes over about 17.98 dB.
            const auto out = level <= threshold ? level : threshold + (level - threshold) / 4.0f;
            const auto over = std::max (level - out, 0.0f);
            reduction += (over - reduction) * (over > reduction ? reductionAttack : reductionRelease);

            const auto db = zembrit::interpolateDecibelTable (compressorMakeupTable(), e) - reduction;
            const auto gain = db <= -100.0 ? 0.0f : (float) std::pow (10.0, db / 20.0);
            left[i] *= gain;

            if (right != nullptr)
                right[i] *= gain;

            blockMax = std::max (blockMax, reduction);
        }

        // Raising the coefficient to the sample count makes the meter's speed independent of how
        // the audio is cut into blocks.
        const auto c = blockMax > reductionMeter ? meterRise : meterFall;
        reductionMeter = reductionMeter + (1.0f - std::pow (c, (float) count)) * (blockMax - reductionMeter);
    }
};

TEST (Compressor, GainsFollowTheLibraryPowerOfTen)
{
    // Bursts of noise at changing levels under a moving amount, in uneven blocks, stereo and
    // mono: every sample within float rounding of the gains the library's pow gives.
    Compressor comp;
    ReferenceCompressor reference;
    comp.prepare (48000.0);
    reference.prepare (48000.0);
    const auto input = noise (48000, 17);

    constexpr int lengths[] { 64, 1, 333, 64, 4096, 17, 512 };
    // The zero amount lasts 512 samples, shorter than the glide, so the gain computer keeps
    // running and the final meter stays above zero.
    constexpr float amounts[] { 0.8f, 0.8f, 0.2f, 1.0f, 1.0f, 0.5f, 0.0f };
    float worst = 0.0f, peakOut = 0.0f;
    int read = 0;

    for (int pass = 0; pass < 6; ++pass)
        for (size_t k = 0; k < std::size (lengths); ++k)
        {
            const int n = lengths[k];
            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i, ++read)
            {
                const float level = ((read / 3000) % 3 == 0) ? 1.5f : 0.1f;
                l[(size_t) i] = level * input[(size_t) (read % 48000)];
                // Inverting, scaling and shifting the right channel makes the two differ, so the
                // linked detector has to choose between them.
                r[(size_t) i] = -0.6f * level * input[(size_t) ((read + 5) % 48000)];
            }
            auto l2 = l, r2 = r;
            const bool mono = pass == 3;
            comp.process (l.data(), mono ? nullptr : r.data(), n, amounts[k]);
            reference.referenceProcess (l2.data(), mono ? nullptr : r2.data(), n, amounts[k]);

            for (size_t i = 0; i < l.size(); ++i)
            {
                peakOut = std::max ({ peakOut, std::abs (l2[i]), std::abs (r2[i]) });
                worst = std::max ({ worst, std::abs (l[i] - l2[i]), std::abs (r[i] - r2[i]) });
            }
            // Only the decibel-to-gain step may differ between the two, so the meters must agree
            // exactly.
            EXPECT_EQ (comp.reductionMeter, reference.reductionMeter);
        }

    // These two checks keep the comparison from passing on silence or on an idle compressor.
    EXPECT_GT (peakOut, 0.5f);
    EXPECT_GT (reference.reductionMeter, 0.0f);
    EXPECT_LE (worst, 1.0e-6f * peakOut);
}
} // namespace
