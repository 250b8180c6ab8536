/*
 * Measures the drive, its tone filter and the chain that joins them to the equaliser. Constant
 * levels held until the units settle give points on the shaping curve, and impulse responses give
 * the tone corners. The chain is compared bit for bit with a lone equaliser, and the paired drive
 * call with two single ones. Every unit carries state from block to block, so it has to be
 * prepared first, and units that are compared must receive the same blocks in the same order.
 */
#include "engine/AnalyserRing.h"
#include "engine/DriveUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <memory>

using namespace enginetest;

namespace
{
/** The last sample after a long run of a constant input through a prepared drive. */
float steadyDrive (float amount, float level)
{
    DriveUnit drive;
    drive.prepare (48000.0, amount);
    juce::AudioBuffer<float> block (2, blockSize);

    for (int b = 0; b < 750; ++b)
    {
        // The drive works in place, so the level is written again before every block; otherwise
        // the next one would shape its own output.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), level, blockSize);

        drive.process (block, amount, nullptr);
    }

    return block.getSample (1, blockSize - 1);
}
} // namespace

TEST (DriveUnit, SteadyLevelsFollowTheAsymmetricCurveAndMakeUp)
{
    // Expected values from the drive curve: shaping k = 1 + 18 d^2 (positive) or 1 + 54 d^2
    // (negative) with d = amount^1.74, mixed in by amount / 0.05, times the make-up table.
    struct Case { float amount, level, expected; };
    // In the first row d = 1 and k = 19: tanh (19 x 0.02) = 0.3627, times the make-up of 0.3631,
    // is 0.1317. The negative row has k = 55: tanh (1.1) = 0.8005, which gives -0.2906. At amount
    // 0 the mix is 0 and the make-up 0 dB, so the input comes back.
    const Case cases[] = {
        { 1.0f, 0.02f, 0.1316911f },  { 1.0f, -0.02f, -0.2906436f },
        { 1.0f, 1.0f, 0.3630781f },   { 1.0f, -1.0f, -0.3630781f }, // -8.8 dB make-up at full scale
        { 0.5f, 0.5f, 0.4424714f },   { 0.5f, -0.5f, -0.5040571f },
        { 0.03f, 0.5f, 0.4803815f },  { 0.03f, 1.0f, 0.9527962f },  // faded in and mixed at 60 %
        { 0.0f, 0.5f, 0.5f },         { 0.0f, -1.0f, -1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (steadyDrive (c.amount, c.level), c.expected, 2e-5f) << "amount " << c.amount << " level " << c.level;
}

TEST (DriveUnit, MakeupCurveReadsTheTable)
{
    struct Case { float amount, db; };
    // The last two amounts lie outside 0 to 1 and expect the values at the ends. Between points
    // the curve is straight in decibels: the 0.03 row of the steady-level test implies -0.42 dB,
    // three tenths of the way to -1.4.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.1f, -1.4f }, { 0.25f, -1.9f }, { 0.55f, -6.55f },
                           { 1.0f, -8.8f }, { 1.7f, -8.8f }, { -0.3f, 0.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (juce::Decibels::gainToDecibels (driveGainCurve (c.amount)), c.db, 1e-4) << c.amount;
}

TEST (DriveToneUnit, ToneCornersAreThreeDecibelsDown)
{
    // One unit through the sequence, so each change of sign starts the other pair from rest.
    struct Case { float tone; bool highPass; double corner; };
    // The expected corners move exponentially with the tone: 20 x 30^tone Hz for the high-pass, so
    // 0.5 gives 109.5 Hz, and 20000 x 0.075^|tone| Hz for the low-pass, so -0.5 gives 5477 Hz.
    const Case cases[] = {
        { 1.0f, true, 600.0 },
        { 0.5f, true, 109.5445 },
        { -0.5f, false, 5477.226 },
        { -1.0f, false, 1500.0 },
        { 0.25f, true, 46.8069 },
    };

    DriveToneUnit tone;
    tone.prepare (48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tone " << c.tone);
        tone.setTone (c.tone);
        // 131072 samples are about 2.7 s at 48 kHz, long enough for the 46.8 Hz corner to ring out
        // within the response.
        const auto response = impulseResponse ([&] (float* l, float* r, int n) { tone.process (l, r, n, 1.0f); }, 1 << 17);
        EXPECT_NEAR (responseDb (response, 48000.0, c.corner), -3.0103, 0.02);
        // A factor of 20 into the pass band, 12 kHz for the 600 Hz high-pass and 75 Hz for the
        // 1500 Hz low-pass, where the gain has to be back at unity.
        EXPECT_NEAR (responseDb (response, 48000.0, c.highPass ? c.corner * 20.0 : c.corner / 20.0), 0.0, 0.05);
    }

    // So near the centre the signal must come through untouched. Bits are compared because even a
    // filter with its corner at the edge of the band would alter them.
    tone.setTone (0.0005f);
    auto l = noise (512), r = l;
    const auto input = l;
    tone.process (l.data(), r.data(), 512, 1.0f);
    EXPECT_TRUE (sameBits (l, input));
}

TEST (TrackEqAndDrive, DriveZeroLeavesThePostEqualiserSignalAndFeedsTheAnalyser)
{
    const double fs = 48000.0;
    const auto input = noise (4800, 21);
    EqSettings eqBlock;
    eqBlock.bandCount = 1;
    eqBlock.freq[0] = 2000.0f;
    eqBlock.gain[0] = 6.0f;

    EqUnit chainEq, aloneEq;
    chainEq.prepare (fs);
    aloneEq.prepare (fs);
    DriveToneUnit tone;
    tone.prepare (fs);
    DriveUnit drive;
    drive.prepare (fs, 0.0f);
    auto ring = std::make_unique<AnalyserRing>();
    // Matches settings.slot below; the chain feeds the ring only for the slot named here.
    ring->source = 3;

    juce::AudioBuffer<float> track (2, blockSize), scratch (2, blockSize);
    std::vector<float> chainOut, aloneOut, analysed;
    TrackEqDriveSettings settings;
    settings.slot = 3;
    settings.eq = 1.0f;
    settings.driveTone = 0.7f;
    EqLockEvents noEvents;

    for (int start = 0; start < 4800; start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            track.copyFrom (c, 0, input.data() + start, blockSize);

        std::vector<float> l (input.begin() + start, input.begin() + start + blockSize), r = l;
        aloneEq.process (l.data(), r.data(), blockSize, eqBlock, true);
        aloneOut.insert (aloneOut.end(), l.begin(), l.end());

        // Taken before the call, as it marks where this block's samples will begin in the ring;
        // the modulo below follows them around its end.
        const auto before = ring->writeIndex.load();
        applyTrackEqAndDrive (settings, eqBlock, track, chainEq, tone, drive, scratch, noEvents, ring.get());
        chainOut.insert (chainOut.end(), track.getReadPointer (0), track.getReadPointer (0) + blockSize);

        for (int i = 0; i < blockSize; ++i)
            analysed.push_back (ring->samples[(before + i) % AnalyserRing::size]);
    }

    EXPECT_TRUE (sameBits (chainOut, aloneOut));
    EXPECT_TRUE (sameBits (analysed, aloneOut)); // both channels alike: their mean is the channel

    // Another slot's chain leaves the ring alone.
    settings.slot = 4;
    const auto index = ring->writeIndex.load();
    // Cleared first because the blocks of slot 3 may have left it set; staying false then shows
    // that slot 4 wrote nothing.
    ring->writtenThisBlock = false;
    applyTrackEqAndDrive (settings, eqBlock, track, chainEq, tone, drive, scratch, noEvents, ring.get());
    EXPECT_EQ (ring->writeIndex.load(), index);
    EXPECT_FALSE (ring->writtenThisBlock.load());
}

TEST (TrackEqAndDrive, ToneColoursOnlyTheDrivenPart)
{
    // With drive at 1 and a bright tone (600 Hz high-pass before and after the drive), the
    // fundamental of a quiet 100 Hz tone loses much more than a 5 kHz one; with the tone flat
    // both pass alike.
    const double fs = 48000.0;
    // Returns the gain in dB at one frequency. Units are built anew for each call, so no state
    // passes between measurements. The input of 0.001 is small enough to keep tanh nearly
    // straight, which leaves the filters to account for the differences in level.
    auto levelThrough = [fs] (float toneValue, double frequency)
    {
        EqUnit eq;
        eq.prepare (fs);
        DriveToneUnit tone;
        tone.prepare (fs);
        DriveUnit drive;
        drive.prepare (fs, 1.0f);
        juce::AudioBuffer<float> track (2, blockSize), scratch (2, blockSize);
        const auto input = sine (24000, fs, frequency, 0.001);
        std::vector<float> out;
        TrackEqDriveSettings settings;
        settings.drive = 1.0f;
        settings.driveTone = toneValue;
        EqLockEvents noEvents;

        for (int start = 0; start < 24000; start += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                track.copyFrom (c, 0, input.data() + start, blockSize);

            applyTrackEqAndDrive (settings, EqSettings {}, track, eq, tone, drive, scratch, noEvents, nullptr);
            out.insert (out.end(), track.getReadPointer (0), track.getReadPointer (0) + blockSize);
        }

        // Only the second half of the run is measured, after the filters and ramps have settled.
        return toDb (toneAmplitude (out, 12000, 12000, frequency, fs) / 0.001);
    };

    const auto flatLow = levelThrough (0.0f, 100.0), flatHigh = levelThrough (0.0f, 5000.0);
    const auto brightLow = levelThrough (1.0f, 100.0), brightHigh = levelThrough (1.0f, 5000.0);
    EXPECT_NEAR (flatLow, flatHigh, 0.5);
    EXPECT_NEAR (brightHigh, flatHigh, 0.1);
    // Two 2-pole high-passes at 600 Hz: about 2 x 31 dB at 100 Hz.
    EXPECT_LT (brightLow, flatLow - 55.0);
}

TEST (DriveUnit, TwoUnitsTogetherGiveTheBitsOfTwoSeparateRuns)
{
    // Amounts of their own that ramp at different blocks (through the fade-in below 0.02 and
    // to zero), a dry copy apart from the input, silence in one unit, and blocks longer than
    // a run of the shaping.
    struct Block { int length; float amountA, amountB; bool silentB; };
    // The two silentB rows differ: the first leaves B's amount at 0.9, the second moves it to 0.3,
    // so silence meets both an unchanged target and a new one.
    const Block blocks[] {
        { 64, 0.5f, 0.2f, false }, { 64, 0.5f, 0.9f, false }, { 300, 0.01f, 0.9f, false }, { 64, 0.0f, 0.9f, false },
        { 64, 0.7f, 0.9f, true }, { 700, 0.7f, 0.3f, true }, { 17, 0.7f, 0.3f, false }, { 64, 1.0f, 0.0f, false },
    };
    DriveUnit together[2], alone[2];
    for (auto* d : { &together[0], &together[1], &alone[0], &alone[1] })
        d->prepare (48000.0, 0.4f);

    const auto input = noise (4000, 61);
    int read = 0;

    // The second pass starts from the state the last row left, with the amounts coming from 1 and
    // 0 instead of the prepared 0.4.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& b : blocks)
        {
            juce::AudioBuffer<float> x[2] { { 2, b.length }, { 2, b.length } }, dry[2] { { 2, b.length }, { 2, b.length } };
            for (int u = 0; u < 2; ++u)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < b.length; ++i)
                    {
                        // Offsets of 0, 31, 62 and 93 samples give all four channels different
                        // input, so swapped units or channels cannot pass.
                        const float v = u == 1 && b.silentB ? 0.0f : input[(size_t) ((read + i + 31 * (2 * u + c)) % 4000)];
                        x[u].setSample (c, i, v);
                        dry[u].setSample (c, i, 0.5f * v);
                    }
            read += b.length;
            // Taken before processPair overwrites x, so the single units get the same input.
            juce::AudioBuffer<float> y[2] { x[0], x[1] };

            DriveUnit::processPair (together[0], x[0], b.amountA, &dry[0], together[1], x[1], b.amountB, &dry[1]);
            alone[0].process (y[0], b.amountA, &dry[0]);
            alone[1].process (y[1], b.amountB, &dry[1]);

            for (int u = 0; u < 2; ++u)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < b.length; ++i)
                        ASSERT_EQ (x[u].getSample (c, i), y[u].getSample (c, i)) << "unit " << u << " channel " << c << " sample " << i;
                // State is compared as well as output, since a difference here might only be heard
                // in a later block.
                for (int c = 0; c < 2; ++c)
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ (together[u].emphasisState[c][k], alone[u].emphasisState[c][k]);
                ASSERT_EQ (together[u].lastMakeup, alone[u].lastMakeup);
                ASSERT_EQ (together[u].drive.getCurrentValue(), alone[u].drive.getCurrentValue());
            }
        }
}
