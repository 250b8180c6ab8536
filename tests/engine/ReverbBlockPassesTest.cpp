// The reverb's block passes against the form that ran the whole network one sample at a time.
#include "engine/ReverbUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr double diffuserMs[2][4] { { 4.77, 3.59, 12.73, 9.31 }, { 5.23, 3.17, 11.89, 8.71 } };
constexpr double baseDelayMs[ReverbUnit::numLines] { 43.1, 49.7, 56.3, 62.9, 71.3, 79.1, 87.7, 97.3 };
constexpr float startSizeFactor = 0.7144f; // the size factor of the default size 0.58
// The check against this limit is written negated, so a NaN, which fails every comparison, is
// zeroed along with values of 8 and above.
constexpr float lineLimit = 8.0f;
// How the two input channels are spread over the lines, in line order.
constexpr float injectLeft[ReverbUnit::numLines] { 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f };
// Left feeds the even lines and right the odd ones, so no line gets both. Four entries of 0.5 have
// squares that sum to 1, which keeps the energy of each channel.
constexpr float injectRight[ReverbUnit::numLines] { 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, -0.5f };

// Linear interpolation in a ring. Only one length is added, so the position must not lie below
// -length. With length 100, position -0.25 becomes 99.75 and mixes a quarter of data[99] with
// three quarters of data[0].
inline float readWrapped (const float* data, int length, double position) noexcept
{
    if (position < 0.0)
        position += length;

    const auto i = (int) position;
    const auto f = (float) (position - i);
    const auto next = i + 1 >= length ? 0 : i + 1;
    return data[i] + (data[next] - data[i]) * f;
}

/** The reverb as it was, one sample of the whole network at a time. */
struct ReferenceReverb : public ReverbUnit
{
    // Works in place on the inherited state, so prepare must have run first and successive calls
    // continue one another. A null right means mono. The order is: set targets, handle silence,
    // derive the block's constants, run the network in chunks, then filter the result.
    void referenceProcess (float* left, float* right, int count, const ReverbSettings& cache) noexcept
    {
        if (count <= 0)
            return;

        juce::ScopedNoDenormals noDenormals;

        const auto s = (double) std::clamp (cache.size, 0.0f, 1.0f);
        // Decay time in seconds, growing exponentially with the size: 0.1 at 0, about 0.84 at 0.5
        // and 7 at 1.
        const auto decay = 0.1 * std::pow (70.0, s);
        size.setTargetValue ((float) (0.32 + 0.68 * s));
        // Held in samples: 20 ms at 48000 Hz is 960, and the 250 ms ceiling is 12000.
        preDelay.setTargetValue ((float) (std::clamp ((double) cache.preDelayMs, 0.0, 250.0) * sampleRate / 1000.0));

        // The counter moves only when one of the two values differs from the last call, so
        // unchanged settings leave it alone.
        if (cache.hpHz != band.hpHz || cache.lpHz != band.lpHz)
        {
            band.hpHz = cache.hpHz;
            band.lpHz = cache.lpHz;
            ++band.changeCounter;
        }

        // One nonzero sample in either channel ends the scan; a missing right channel counts as
        // silent.
        bool silent = true;

        for (int i = 0; i < count && silent; ++i)
            silent = left[i] == 0.0f && (right == nullptr || right[i] == 0.0f);

        if (silent)
        {
            // Compares the silence before this block, not counting the block itself. At size 0 and
            // 48000 Hz the rest begins after more than 0.85 * 48000 = 40800 samples, when the tail
            // has had its decay time and a margin.
            if ((double) silentSamples > (decay + 0.75) * sampleRate)
            {
                // The state is cleared once on entering the rest; further silent blocks return at
                // once. The buffers are left alone, as they already hold zeros.
                if (! idle)
                {
                    reset();
                    idle = true;
                }

                return;
            }

            silentSamples += count;
        }
        else
        {
            silentSamples = 0;

            // After a rest the room starts where it is set, not where it was.
            if (idle)
            {
                size.setCurrentAndTargetValue (size.getTargetValue());
                preDelay.setCurrentAndTargetValue (preDelay.getTargetValue());
            }
        }

        idle = false;

        // A smooth step over the top fifth of the size range: 0 up to 0.8, 1 at 1.0, and at 0.9 x
        // is 0.5 and sm is (3 - 1) * 0.25 = 0.5.
        const auto x = std::clamp ((s - 0.8) / 0.2, 0.0, 1.0);
        const auto sm = (3.0 - 2.0 * x) * x * x;
        // Coefficient of a one-pole low-pass whose cutoff rises from 7500 to 14000 Hz with sm. The
        // cap at 0.45 of the rate keeps it below half the sample rate: at 8000 Hz it is 3600 Hz.
        const auto pole = (float) std::exp (-twoPi * std::min (0.45 * sampleRate, 7500.0 + 6500.0 * sm) / sampleRate);
        // Read before the ramp advances, so the line gains hold for the whole block even while the
        // delays glide with the size.
        const auto u = (double) size.getCurrentValue();
        float lineGain[numLines];

        // Gives each line the loss for its own length, so that all fall by 60 dB in the decay
        // time. A 50 ms delay with a decay of 1 s gets 10^(-0.15), about 0.71 per round.
        for (int i = 0; i < numLines; ++i)
            lineGain[i] = (float) std::pow (10.0, -3.0 * u * baseDelay[i] / (decay * sampleRate));

        // Short rooms get weaker diffusion: 0.62 from a decay of 0.4 s upward, down to 0.155 at
        // 0.1 s.
        const auto diffusion = (float) (0.62 * std::clamp (decay / 0.4, 0.25, 1.0));
        // Longer decays build up more energy in the lines, so the output is scaled down: about
        // 1.34 at 0.1 s and 0.50 at 7 s.
        const auto outputGain = (float) (1.4091731 / std::sqrt (decay + 1.0));
        const auto depth = (float) ((0.35 + 0.25 * sm) * sampleRate / 1000.0);
        const auto damp = 1.0f - pole;
        const auto wrapLength = (float) maxLineLength;

        // Locals: the line stores could otherwise alias these floats and force reloads.
        float longest[numLines], state[numLines], base[numLines];
        // The ramps advance as copies and must be stored back after the loop, or the next block
        // would start them over from the old values.
        auto sizeRamp = size, preDelayRamp = preDelay;
        double lfoCos[numLines], lfoSin[numLines];
        float* rows[numLines];

        // The line modulators run as rotating phasors, started each block from their exact phases.
        for (int i = 0; i < numLines; ++i)
        {
            longest[i] = (float) (lineLength[i] - 2);
            base[i] = baseDelay[i];
            state[i] = damping[i];
            lfoCos[i] = std::cos (lfoPhase[i]);
            lfoSin[i] = std::sin (lfoPhase[i]);
            rows[i] = line (i);
        }

        constexpr int chunkLength = 256;
        // The fixed arrays bound the chunk: 700 samples run as 256, 256 and 188. Ramps, modulators
        // and ring positions carry on across the chunks, so the split does not change the result.
        float inL[chunkLength], inR[chunkLength];

        for (int chunkStart = 0; chunkStart < count; chunkStart += chunkLength)
        {
            const int n = std::min (chunkLength, count - chunkStart);
            float* outLeft = left + chunkStart;
            float* outRight = right != nullptr ? right + chunkStart : nullptr;

            // Pre-delay and input diffusion do not depend on the network, so they run ahead of it.
            for (int j = 0; j < n; ++j)
            {
                const auto p = preDelayRamp.getNextValue();
                // Stored before it is read, so a pre-delay of 0 returns the sample that just came
                // in.
                preDelayLine[0][(size_t) preDelayPos] = outLeft[j];
                // A mono send goes into both rings, so the right half of the network keeps running
                // and the stereo form can resume from it.
                preDelayLine[1][(size_t) preDelayPos] = outRight != nullptr ? outRight[j] : outLeft[j];
                inL[j] = readWrapped (preDelayLine[0].data(), preDelayLength, (double) preDelayPos - p);
                inR[j] = readWrapped (preDelayLine[1].data(), preDelayLength, (double) preDelayPos - p);

                if (++preDelayPos >= preDelayLength)
                    preDelayPos = 0;
            }

            // The diffusers are in series and get nothing back from the lines, so running each
            // over the whole chunk before the next gives the same samples as going through them
            // one sample at a time.
            for (auto& d : diffusers[0])
                for (int j = 0; j < n; ++j)
                    inL[j] = d.process (inL[j], diffusion);

            for (auto& d : diffusers[1])
                for (int j = 0; j < n; ++j)
                    inR[j] = d.process (inR[j], diffusion);

            for (int j = 0; j < n; ++j)
            {
                const auto g = sizeRamp.getNextValue();
                float distance[numLines], y[numLines];

                for (int i = 0; i < numLines; ++i)
                {
                    // The old cosine is kept because the sine's update needs it after lfoCos has
                    // been overwritten. The phasor turns before use, so the first sample of a
                    // block lies one increment past the stored phase.
                    const auto c = lfoCos[i];
                    lfoCos[i] = c * lfoRotation[i][0] - lfoSin[i] * lfoRotation[i][1];
                    lfoSin[i] = lfoSin[i] * lfoRotation[i][0] + c * lfoRotation[i][1];

                    // The modulation adds between 0 and twice the depth, so it only lengthens the
                    // delay.
                    const auto d = g * base[i] + depth * (1.0f + (float) lfoSin[i]);
                    // At least 1, because the slot at linePos is written only after the reads; a
                    // shorter distance would mix in a stale value. The upper bound keeps the read
                    // inside the line.
                    distance[i] = d < 1.0f ? 1.0f : std::min (d, longest[i]);
                }

                float sum = 0.0f;

                for (int i = 0; i < numLines; ++i)
                {
                    auto q = (float) linePos - distance[i];

                    if (q < 0.0f)
                        q += wrapLength;

                    const auto k = (int) q;
                    const auto f = q - (float) k;
                    const auto next = k + 1 >= maxLineLength ? 0 : k + 1;
                    const auto* row = rows[i];
                    const auto out = row[k] + (row[next] - row[k]) * f;
                    // The low-passed value, not the raw read, goes both to the feedback and to the
                    // output, so high frequencies die away faster on each round.
                    state[i] += (out - state[i]) * damp;
                    y[i] = state[i];
                    sum += y[i];
                }

                // With eight lines, taking a quarter of the sum from each is a Householder
                // reflection, which keeps the energy. A lone 1 becomes 0.75 and seven times -0.25,
                // whose squares again sum to 1, so the loss comes from the line gains and the
                // damping.
                const auto h = sum / 4.0f;
                const auto l = inL[j], r = inR[j];

                for (int i = 0; i < numLines; ++i)
                {
                    auto v = (y[i] - h) * lineGain[i] + injectLeft[i] * l + injectRight[i] * r;

                    // A numeric blow-up clears itself instead of ringing on.
                    if (! (std::abs (v) < lineLimit))
                        v = 0.0f;

                    rows[i][linePos] = v;
                }

                // All lines share one write position and one wrap length; they differ only in how
                // far back they read.
                if (++linePos >= maxLineLength)
                    linePos = 0;

                // The two sign patterns agree on four lines and differ on four, so they are
                // orthogonal and the channels come out different. The taps come before the
                // injection, so this sample's input is not in them.
                const auto outL = (y[0] - y[1] + y[2] - y[3] + y[4] - y[5] + y[6] - y[7]) * outputGain;
                const auto outR = (y[0] + y[1] - y[2] - y[3] + y[4] + y[5] - y[6] - y[7]) * outputGain;

                if (outRight != nullptr)
                {
                    outLeft[j] = outL;
                    outRight[j] = outR;
                }
                else
                {
                    outLeft[j] = (outL + outR) * 0.5f;
                }
            }
        }

        size = sizeRamp;
        preDelay = preDelayRamp;

        for (int i = 0; i < numLines; ++i)
        {
            damping[i] = state[i];
            // Advanced from the stored phase by the whole count, not taken from the rotated pair,
            // so the phasor's rounding errors end with the block.
            lfoPhase[i] = std::fmod (lfoPhase[i] + count * lfoIncrement[i], twoPi);
        }

        bandFilter.process (left, right, count, band, true);
    }
};

// Block lengths that cross every run boundary, size and pre-delay moves that ramp, a mono
// send, and sample rates where the shortest line is short.
struct Step { int length; float size, preDelayMs; bool mono; };
// One pass is 12258 samples, so the two passes with input run past the 20000 samples of noise and
// wrap around.
constexpr Step steps[] {
    { 64, 0.58f, 0.0f, false }, { 1, 0.58f, 0.0f, false }, { 700, 0.9f, 20.0f, false }, { 4096, 0.9f, 20.0f, false },
    { 333, 0.0f, 120.0f, false }, { 64, 0.0f, 120.0f, true }, { 2000, 1.0f, 3.0f, false }, { 5000, 0.3f, 0.0f, false },
};

TEST (ReverbBlockPasses, MatchThePerSampleNetwork)
{

    for (const double rate : { 8000.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto block = std::make_unique<ReverbUnit>();
        auto reference = std::make_unique<ReferenceReverb>();
        block->prepare (rate);
        reference->prepare (rate);
        const auto input = enginetest::noise (20000, 3);

        int read = 0;
        float worst = 0.0f, peak = 0.0f;
        // The units are kept over all passes, so every step starts from the tails and ramps of the
        // one before. The silence of the last pass stays too short for the rest: even at 8000 Hz
        // the final step has 7258 silent samples behind it and would need more than about 8860.
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& step : steps)
            {
                ReverbSettings s;
                s.size = step.size;
                s.preDelayMs = step.preDelayMs;
                std::vector<float> l ((size_t) step.length), r ((size_t) step.length);
                for (size_t i = 0; i < l.size(); ++i, ++read)
                {
                    // The input stops for the last pass, so the tails are compared too.
                    l[i] = pass < 2 ? input[(size_t) (read % 20000)] : 0.0f;
                    // The right channel is shifted and halved, so a mix-up of the channels would
                    // show.
                    r[i] = pass < 2 ? 0.5f * input[(size_t) ((read + 7) % 20000)] : 0.0f;
                }
                auto l2 = l, r2 = r;
                block->process (l.data(), step.mono ? nullptr : r.data(), step.length, s);
                reference->referenceProcess (l2.data(), step.mono ? nullptr : r2.data(), step.length, s);

                for (size_t i = 0; i < l.size(); ++i)
                {
                    peak = std::max ({ peak, std::abs (l2[i]), std::abs (r2[i]) });
                    // In the mono step both right buffers stay equal copies and add nothing to the
                    // error.
                    worst = std::max ({ worst, std::abs (l[i] - l2[i]), std::abs (r[i] - r2[i]) });
                }
            }

        // Two silent outputs would agree perfectly, so the peak has to show that there was sound.
        // The error bound is relative to it, at -120 dB.
        EXPECT_GT (peak, 0.05f);
        EXPECT_LE (worst, 1.0e-6f * peak);
    }
}

TEST (ReverbBlockPasses, WhatWentInAtNoPreDelayIsReadWhenThePreDelayGrows)
{
    // At no pre-delay the ring is written and read in one pass. A jump to the longest
    // pre-delay glides back faster than time runs, so the reads reach what went in before the
    // jump, past a wrap of the ring: it must be there as the per-sample network has it.
    auto block = std::make_unique<ReverbUnit>();
    auto reference = std::make_unique<ReferenceReverb>();
    block->prepare (48000.0);
    reference->prepare (48000.0);
    const auto input = enginetest::noise (40000, 11);
    float worst = 0.0f, peak = 0.0f;

    // 625 blocks of 64 fill the 40000 samples exactly, so the copy never runs past the input. The
    // jump comes with the block at 20032 and leaves 19968 samples for the glide and the reads that
    // follow.
    for (int start = 0; start < 40000; start += 64)
    {
        ReverbSettings s;
        s.size = 0.58f;
        s.preDelayMs = start < 20000 ? 0.0f : 250.0f;
        std::vector<float> l (input.begin() + start, input.begin() + start + 64), r (64);
        for (int i = 0; i < 64; ++i)
            r[(size_t) i] = 0.5f * input[(size_t) ((start + i + 7) % 40000)];
        auto l2 = l, r2 = r;
        block->process (l.data(), r.data(), 64, s);
        reference->referenceProcess (l2.data(), r2.data(), 64, s);

        for (size_t i = 0; i < l.size(); ++i)
        {
            peak = std::max ({ peak, std::abs (l2[i]), std::abs (r2[i]) });
            worst = std::max ({ worst, std::abs (l[i] - l2[i]), std::abs (r[i] - r2[i]) });
        }
    }

    EXPECT_GT (peak, 0.05f);
    EXPECT_LE (worst, 1.0e-6f * peak);
}

TEST (ReverbBlockPasses, WideRegistersGiveTheSameBits)
{
    // All eight lines in one register against four per register: the same operations lane by
    // lane, so every sample must be bit for bit the same, tails included.
    for (const double rate : { 8000.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto wide = std::make_unique<ReverbUnit>();
        auto narrow = std::make_unique<ReverbUnit>();
        wide->prepare (rate);
        narrow->prepare (rate);
        if (! wide->wideLines)
            GTEST_SKIP() << "no AVX2 on this processor";
        // Set after both units were prepared alike, so the line form is the only difference
        // between them.
        narrow->wideLines = false;
        const auto input = enginetest::noise (20000, 5);

        int read = 0, differing = 0;
        float peak = 0.0f;
        for (int pass = 0; pass < 3; ++pass)
            for (const auto& step : steps)
            {
                ReverbSettings s;
                s.size = step.size;
                s.preDelayMs = step.preDelayMs;
                std::vector<float> l ((size_t) step.length), r ((size_t) step.length);
                for (size_t i = 0; i < l.size(); ++i, ++read)
                {
                    l[i] = pass < 2 ? input[(size_t) (read % 20000)] : 0.0f;
                    r[i] = pass < 2 ? -0.7f * input[(size_t) ((read + 11) % 20000)] : 0.0f;
                }
                auto l2 = l, r2 = r;
                wide->process (l.data(), step.mono ? nullptr : r.data(), step.length, s);
                narrow->process (l2.data(), step.mono ? nullptr : r2.data(), step.length, s);

                for (size_t i = 0; i < l.size(); ++i)
                {
                    peak = std::max ({ peak, std::abs (l2[i]), std::abs (r2[i]) });
                    // Counts sample positions, so a difference in both channels at one position
                    // counts once. A NaN counts as different, even against another NaN.
                    differing += (l[i] != l2[i] || r[i] != r2[i]) ? 1 : 0;
                }
            }

        EXPECT_GT (peak, 0.05f);
        EXPECT_EQ (differing, 0);
    }
}
} // namespace

namespace
{
TEST (ReverbBlockPasses, CarriedModulatorsStayWithTheExactPhasesOverManyBlocks)
{
    // Host-sized blocks, so the modulators go on from block to block across several of their
    // re-anchorings, against the form that starts them from the exact phases every block.
    for (const int length : { 64, 37 })
    {
        SCOPED_TRACE (length);
        auto block = std::make_unique<ReverbUnit>();
        auto reference = std::make_unique<ReferenceReverb>();
        block->prepare (48000.0);
        reference->prepare (48000.0);
        const auto input = enginetest::noise (4800, 9);

        ReverbSettings s;
        s.size = 0.8f;
        float worst = 0.0f, peak = 0.0f;
        const int total = 5 * ReverbUnit::anchorSamples;
        std::vector<float> l ((size_t) length), r ((size_t) length);

        // The last block may run past the total; the input index wraps, so that is harmless. Both
        // buffers are refilled each time because process overwrites them.
        for (int start = 0; start < total; start += length)
        {
            for (int i = 0; i < length; ++i)
            {
                l[(size_t) i] = input[(size_t) ((start + i) % 4800)];
                r[(size_t) i] = -0.5f * input[(size_t) ((start + i + 13) % 4800)];
            }
            auto l2 = l, r2 = r;
            block->process (l.data(), r.data(), length, s);
            reference->referenceProcess (l2.data(), r2.data(), length, s);

            for (size_t i = 0; i < l.size(); ++i)
            {
                peak = std::max ({ peak, std::abs (l2[i]), std::abs (r2[i]) });
                worst = std::max ({ worst, std::abs (l[i] - l2[i]), std::abs (r[i] - r2[i]) });
            }
        }

        EXPECT_GT (peak, 0.05f);
        EXPECT_LE (worst, 1.0e-6f * peak);
    }
}
} // namespace
