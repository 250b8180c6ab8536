// The drive's passes against the form that shaped one sample at a time with the library's
// exponential.
#include "engine/DriveUnit.h"

#include "engine/EngineMath.h"
#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
// Fades the drive in over the bottom of the knob: an amount of 0.01 gives 0.2, 0.0005 gives 0.01,
// and anything from 0.05 up gives 1.
float mixFor (float amount) noexcept
{
    return std::clamp (amount / 0.05f, 0.0f, 1.0f);
}

/** The drive as it was, one sample of both channels at a time. */
struct ReferenceDrive : public DriveUnit
{
    // Works on the ramps, emphasis state and make-up gain inherited from the base, so one prepare
    // call sets this form up exactly as it does the unit under test.
    void referenceProcess (juce::AudioBuffer<float>& buffer, float amount, const juce::AudioBuffer<float>* dry) noexcept
    {
        juce::ScopedNoDenormals noDenormals;

        drive.setTargetValue (std::pow (std::clamp (amount, 0.0f, 1.0f), driveExponent));
        mix.setTargetValue (mixFor (amount));

        const int numChannels = std::min (buffer.getNumChannels(), 2);
        const int count = buffer.getNumSamples();
        float* data[2] {};
        const float* reference[2] {};

        for (int c = 0; c < numChannels; ++c)
        {
            data[c] = buffer.getWritePointer (c);
            // Without a dry buffer the reference is the input itself, which works in place because
            // each sample is read into r before its slot is overwritten. A mono dry buffer serves
            // both channels.
            reference[c] = dry != nullptr ? dry->getReadPointer (std::min (c, dry->getNumChannels() - 1)) : data[c];
        }

        const auto g = makeupGain (amount);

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
        // Both rows travel out and back even in mono, where only the first is advanced, so the
        // second channel's memory survives unchanged.
        std::copy (&emphasisState[0][0], &emphasisState[0][0] + 8, &state[0][0]);

        for (int i = 0; i < count; ++i)
        {
            // The ramps step once per sample, outside the channel loop, so left and right share
            // the same drive and mix.
            const auto d = driveRamp.getNextValue();
            const auto m = mixRamp.getNextValue();

            // lastD starts at -1, which no drive value reaches, so the first shaped sample of a
            // block computes the normalisers.
            if (d != lastD && d >= 0.001f)
            {
                // At d = 0.5 this gives 5.5 for the positive half and 14.5 for the negative, so
                // negative swings saturate sooner. Dividing by tanh (k) brings an input of 1 back
                // to about 1 for either k.
                kPositive = 1.0f + 18.0f * d * d;
                kNegative = 1.0f + 54.0f * d * d;
                normPositive = 1.0f / std::tanh (kPositive);
                normNegative = 1.0f / std::tanh (kNegative);
                lastD = d;
            }

            for (int c = 0; c < numChannels; ++c)
            {
                const auto x = data[c][i];
                const auto r = reference[c][i];
                auto* st = state[c];
                // Direct form I: st[0] and st[1] hold the last two inputs, st[2] and st[3] the
                // last two outputs. The older value of each pair has to be moved before the newer
                // one is replaced.
                auto y = c0 * x + c1 * st[0] + c2 * st[1] - d1 * st[2] - d2 * st[3];
                st[1] = st[0];
                st[0] = x;
                st[3] = st[2];
                st[2] = y;

                if (d >= 0.001f)
                {
                    auto s = y >= 0.0f ? zembrit::fastTanh (kPositive * y) * normPositive
                                       : zembrit::fastTanh (kNegative * y) * normNegative;

                    // Blends the shaper in so it does not switch on with a step at 0.001: d =
                    // 0.0105 gives half of it, and at 0.02 the factor reaches 1.
                    if (d < 0.02f)
                        s = y + (s - y) * (d - 0.001f) / 0.019f;

                    y = s;
                }

                data[c][i] = r + (y - r) * m;
            }
        }

        drive = driveRamp;
        mix = mixRamp;
        std::copy (&state[0][0], &state[0][0] + 8, &emphasisState[0][0]);

        // Gliding from the previous block's gain to this one avoids a jump at the block edge. It
        // covers the dry share too, as it runs after the mix.
        for (int c = 0; c < numChannels; ++c)
            buffer.applyGainRamp (c, 0, count, lastMakeup, g);

        lastMakeup = g;
    }
};

TEST (DrivePasses, MatchThePerSampleDrive)
{
    // Amounts through the fade-in at the bottom of the knob, ramps between them, loud and quiet
    // input, a dry reference and none, mono and stereo, block lengths across the runs.
    struct Step { int length; float amount, gain; bool withDry; int channels; };
    const Step steps[] {
        { 64, 0.4f, 1.0f, false, 2 }, { 1, 0.4f, 1.0f, false, 2 }, { 700, 0.01f, 3.0f, true, 2 }, { 4096, 0.01f, 3.0f, true, 2 },
        { 333, 1.0f, 0.2f, false, 1 }, { 2000, 0.0005f, 1.0f, false, 2 }, { 600, 0.7f, 8.0f, true, 2 },
    };
    DriveUnit block;
    ReferenceDrive reference;
    block.prepare (48000.0, 0.4f);
    reference.prepare (48000.0, 0.4f);
    const auto input = enginetest::noise (20000, 5);

    int read = 0;
    float worst = 0.0f, peak = 0.0f;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& step : steps)
        {
            juce::AudioBuffer<float> a (step.channels, step.length), dry (step.channels, step.length);
            for (int c = 0; c < step.channels; ++c)
                for (int i = 0; i < step.length; ++i)
                {
                    // The offset of 13 samples gives the two channels different signals, so a
                    // mix-up between them would show.
                    const float x = step.gain * input[(size_t) ((read + i + 13 * c) % 20000)];
                    a.setSample (c, i, x);
                    dry.setSample (c, i, 0.5f * x);
                }
            read += step.length;
            // Copied before process overwrites a, so both forms start from the same input.
            juce::AudioBuffer<float> b (a);
            block.process (a, step.amount, step.withDry ? &dry : nullptr);
            reference.referenceProcess (b, step.amount, step.withDry ? &dry : nullptr);

            for (int c = 0; c < step.channels; ++c)
                for (int i = 0; i < step.length; ++i)
                {
                    peak = std::max (peak, std::abs (b.getSample (c, i)));
                    worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
                }
        }

    // Rules out a comparison of two silent outputs, which would meet the relative bound below with
    // 0 <= 0.
    EXPECT_GT (peak, 0.1f);
    EXPECT_LE (worst, 1.0e-6f * peak);
}
} // namespace
