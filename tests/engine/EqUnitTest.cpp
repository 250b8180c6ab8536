/*
 * Checks the equaliser by its measured sound and by bit comparison. Most tests prepare one or more
 * units at a sample rate, let glides settle on silence where a steady response is needed, then
 * process a signal in place in short blocks. The result is held against a formula, the dry input
 * or a second unit given settings of its own. A unit carries glides, fades, locks and filter
 * memories from one call to the next, so tests build new units for their cases, and units meant to
 * match must see the same sequence of blocks, settings and locks.
 */
#include "engine/EqUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace enginetest;

namespace
{
// Marks a parameter without a lock in the sets of six lock values; a set made wholly of it
// releases the locks. NaN compares unequal even to itself, so a test for it needs std::isnan and
// never ==.
constexpr float none = std::numeric_limits<float>::quiet_NaN();

// Both bands are filled in whatever count says, and count alone decides how many are in use. A
// band can thus be dropped or brought back with its frequency, gain and width intact. The two pass
// filters stay at their defaults.
EqSettings bells (float f1, float g1, float w1, int count = 1, float f2 = 1000.0f, float g2 = 0.0f, float w2 = 1.0f)
{
    EqSettings s;
    s.bandCount = count;
    s.freq[0] = f1; s.gain[0] = g1; s.width[0] = w1;
    s.freq[1] = f2; s.gain[1] = g2; s.width[1] = w2;
    return s;
}

/** An equaliser that has run long enough on silence for every glide and fade to settle. */
void settle (EqUnit& eq, const EqSettings& s, bool enable = true, int samples = 48000)
{
    // Silence lets time pass without leaving a signal in the filters, so an impulse sent
    // afterwards measures the filter alone. The default of 48000 samples is one second at 48 kHz,
    // against glides of 15 ms.
    std::vector<float> l ((size_t) samples, 0.0f), r ((size_t) samples, 0.0f);
    runStereo ([&] (float* a, float* b, int n) { eq.process (a, b, n, s, enable); }, l, r);
}

// The returned function holds eq and s by reference, so both must outlive it, and a change made to
// s afterwards takes effect at the next block. Only enable is fixed at the time of the call.
StereoProcess processWith (EqUnit& eq, const EqSettings& s, bool enable = true)
{
    return [&eq, &s, enable] (float* l, float* r, int n) { eq.process (l, r, n, s, enable); };
}

/** Runs the noise through the unit with one lock event at a sample offset; returns the left output. */
std::vector<float> runWithEvents (EqUnit& eq, const EqSettings& s, const std::vector<float>& input,
                                  const std::vector<std::pair<int, std::array<float, 6>>>& locks)
{
    // Both channels get the same input, which is why returning the left one is enough.
    auto l = input, r = input;
    const auto length = (int) input.size();

    for (int start = 0; start < length; start += blockSize)
    {
        // Built anew for each block, because event offsets count from the block's start. A lock at
        // sample 4837 falls in the block starting at 4800 and is added at offset 37.
        EqLockEvents events;

        for (auto& [at, values] : locks)
            if (at >= start && at < start + blockSize)
            {
                float v[6];
                std::copy (values.begin(), values.end(), v);
                events.add (at - start, v);
            }

        // Hands over a full block each time, so the input length must be a multiple of 64. The
        // 24000 samples used below make exactly 375 blocks.
        processEqWithLocks (eq, l.data() + start, r.data() + start, blockSize, s, true, events);
    }

    return l;
}
} // namespace

// Transparent here means equal to the last bit, so a filter left running at 0 dB, with its
// rounding, would already fail.
TEST (EqUnit, DisabledOrNeutralEqualiserIsBitTransparent)
{
    const auto input = noise (48000);
    EqSettings shaping = bells (3000.0f, 9.0f, 2.0f, 2, 200.0f, -6.0f, 1.0f);
    shaping.hpHz = 300.0f;
    shaping.lpHz = 5000.0f;

    // enable holds for the measured run; enabledBefore first gives the unit a past with sound in
    // its filters, which must leave no trace once the fade-out has ended.
    struct Case { const char* name; EqSettings settings; bool enable; bool enabledBefore; };
    const Case cases[] = {
        { "disabled from the start", shaping, false, false },
        { "enabled with nothing active", EqSettings {}, true, false },
        { "disabled after running and fading out", shaping, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqUnit eq;
        eq.prepare (48000.0);

        if (c.enabledBefore)
        {
            // Loads the filters with a noise of another seed. The 4800 disabled samples that
            // follow last 100 ms, ten times the fade, so the measured run starts with the fade
            // surely over.
            auto warm = noise (4800, 99), warmR = warm;
            runStereo (processWith (eq, c.settings, true), warm, warmR);
            settle (eq, c.settings, false, 4800); // the 10 ms fade-out
        }

        auto l = input, r = input;
        runStereo (processWith (eq, c.settings, c.enable), l, r);
        EXPECT_TRUE (sameBits (l, input));
        EXPECT_TRUE (sameBits (r, input));
    }
}

TEST (EqUnit, BellMeasuresItsGainAtItsCentre)
{
    // measuredAt is separate from freq because the bell may sit elsewhere than asked: 25000 Hz
    // lies above half of a 48 kHz rate, and the bell lands at 0.45 x 48000 = 21600 Hz.
    struct Case { double sampleRate; float freq, gain, width; double measuredAt, expectedDb; };
    const Case cases[] = {
        { 48000.0, 1000.0f, 6.0f, 1.0f, 1000.0, 6.0 },
        { 44100.0, 3000.0f, -9.0f, 2.0f, 3000.0, -9.0 },
        { 96000.0, 100.0f, 12.0f, 0.5f, 100.0, 12.0 },
        { 48000.0, 2000.0f, 18.0f, 1.0f, 2000.0, 12.0 },   // gain clamped to 12 dB
        { 48000.0, 25000.0f, 6.0f, 1.0f, 21600.0, 6.0 },   // placed at 0.45 x rate
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.freq << " Hz " << c.gain << " dB at " << c.sampleRate);
        EqUnit eq;
        eq.prepare (c.sampleRate);
        const auto s = bells (c.freq, c.gain, c.width);
        // The gain must have stopped gliding before the impulse, since the spectrum of an impulse
        // response describes a filter only while its coefficients stand still.
        settle (eq, s);
        // 131072 samples are a power of two, so the FFT needs no padding, and at 48 kHz its bins
        // lie about 0.37 Hz apart. That is fine enough to read a centre as low as 100 Hz.
        const auto response = impulseResponse (processWith (eq, s), 1 << 17);
        EXPECT_NEAR (responseDb (response, c.sampleRate, c.measuredAt), c.expectedDb, 0.02);
        // A thirtieth of the centre is far down the bell's skirt, 33 Hz for a bell at 1 kHz, where
        // the level must be back near 0 dB. This catches a gain applied to the whole signal.
        EXPECT_NEAR (responseDb (response, c.sampleRate, c.measuredAt / 30.0), 0.0, 0.15);
    }
}

TEST (EqUnit, HighAndLowPassCornersAreThreeDecibelsDown)
{
    // Two sections make a 4th-order Butterworth (24 dB/octave), one the reverb's 12 dB/octave.
    struct Case { int stages; float hp, lp; double sampleRate; };
    // Each row uses one filter and leaves the other at its end of the range, 20 Hz for the
    // high-pass or 20000 Hz for the low-pass.
    const Case cases[] = {
        { 2, 200.0f, 20000.0f, 48000.0 },
        { 2, 20.0f, 2000.0f, 48000.0 },
        { 1, 150.0f, 20000.0f, 44100.0 },
        { 1, 20.0f, 1000.0f, 96000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "stages " << c.stages << " hp " << c.hp << " lp " << c.lp);
        EqUnit eq;
        eq.stages = c.stages;
        eq.prepare (c.sampleRate);
        EqSettings s;
        s.hpHz = c.hp;
        s.lpHz = c.lp;
        settle (eq, s);
        const auto response = impulseResponse (processWith (eq, s), 1 << 17);
        const bool highPass = c.hp > 20.0f;
        const double corner = highPass ? c.hp : c.lp;
        // At the corner the frequency ratio is 1, so the power falls to 1 / (1 + 1) for a
        // Butterworth of whatever order: 10 log10 (0.5) = -3.0103 dB, with one stage as with two.
        EXPECT_NEAR (responseDb (response, c.sampleRate, corner), -3.0103, 0.02);

        for (double octaves : { 1.0, 2.0 })
        {
            // Steps into the stop band, downwards for a high-pass and upwards for a low-pass. With
            // two stages at 200 Hz, the point at 100 Hz has a ratio close to 2, giving 1 + 2^8 =
            // 257 or about -24.1 dB; one stage gives 1 + 2^4 = 17, about -12.3 dB.
            const auto f = highPass ? corner / std::pow (2.0, octaves) : corner * std::pow (2.0, octaves);
            EXPECT_NEAR (responseDb (response, c.sampleRate, f), butterworthDb (f, corner, c.sampleRate, 2 * c.stages, highPass), 0.05) << f << " Hz";
        }
    }
}

TEST (EqUnit, HighPassSwitchedOnJumpsToItsCornerAndFadesIn)
{
    // A 50 Hz tone under a high-pass raised from 20 Hz (off) to 200 Hz: the stage must start
    // at 200 Hz rather than sweep up from 20 Hz, so after the 10 ms fade it matches a unit that
    // was at 200 Hz all along.
    const double fs = 48000.0;
    const auto input = sine (48000, fs, 50.0, 0.5);
    EqSettings off, on;
    on.hpHz = 200.0f;
    // The counter moves along with the values, as it does wherever these tests change a running
    // unit's settings.
    on.changeCounter = 1;

    EqUnit eq, reference;
    eq.prepare (fs);
    reference.prepare (fs);
    auto l = input, r = input, refL = input, refR = input;
    // 4800 is 75 blocks of 64, so the change falls exactly on a block edge and the bit comparison
    // up to it covers only blocks run with the filter off.
    const int change = 4800;

    for (int start = 0; start < 48000; start += blockSize)
    {
        eq.process (l.data() + start, r.data() + start, blockSize, start < change ? off : on, true);
        reference.process (refL.data() + start, refR.data() + start, blockSize, on, true);
    }

    EXPECT_TRUE (sameBits (std::vector<float> (l.begin(), l.begin() + change), std::vector<float> (input.begin(), input.begin() + change)));
    // The first millisecond after the switch is still mostly the dry tone: no click.
    EXPECT_GT (rms (l, change, 48), 0.8 * rms (input, change, 48));
    // 40 ms on: a sweep from 20 Hz would still be near 170 Hz and differ by about 3 dB.
    EXPECT_LT (residualDb (l, refL, change + 1920, 960), -60.0);
}

TEST (EqUnit, BellFromFlatPlacesItselfAndGlidesItsGainOverFifteenMilliseconds)
{
    // 3 kHz at 48 kHz is exactly 16 samples a period, so each period's RMS reads the gain.
    const double fs = 48000.0;
    EqUnit eq;
    eq.prepare (fs);
    EqSettings flat = bells (1000.0f, 0.0f, 1.0f), lifted = bells (3000.0f, 6.0f, 1.0f);
    lifted.changeCounter = 1;
    // Leaves the unit with a flat bell at 1 kHz. As a flat bell is inaudible, it may jump to 3 kHz
    // at once and only its gain has to glide; a glide in frequency as well would make the early
    // readings too low.
    settle (eq, flat);

    const auto input = sine (9600, fs, 3000.0, 0.1);
    auto l = input, r = input;
    runStereo (processWith (eq, lifted), l, r);

    for (double ms : { 5.0, 15.0, 30.0, 60.0, 150.0 })
    {
        // 48 samples a millisecond; each of the chosen times is a whole number of 16-sample
        // periods, such as 240 samples or 15 periods at 5 ms.
        const auto at = (int) (ms * 48.0);
        const auto measured = toDb (rms (l, at, 16) / rms (input, at, 16));
        // An exponential approach with a time constant of 15 ms: about 1.70 dB after 5 ms, 3.79 dB
        // after 15 ms and nearly the full 6 dB after 150 ms.
        const auto expected = 6.0 * (1.0 - std::exp (-ms / 15.0));
        EXPECT_NEAR (measured, expected, 0.3) << "at " << ms << " ms";
    }
}

TEST (EqUnit, StepLocksAreReachedInAboutOneMillisecondAndReleasedAsFast)
{
    const double fs = 48000.0;
    const auto input = noise (24000, 5);
    // The offsets put both events inside a block, at samples 37 and 11 of theirs, so the unit has
    // to split the block to act on time.
    const int lockAt = 4800 + 37, releaseAt = 14400 + 11;
    const auto base = bells (1000.0f, 6.0f, 1.0f);

    // index is the position in the set of six lock values, and value is what that parameter is
    // locked to.
    struct Case { const char* name; int index; float value; };
    const Case cases[] = {
        { "bell 1 gain", 3, 12.0f },
        { "bell 1 frequency", 2, 4000.0f },
        { "high-pass from off", 0, 500.0f },
        { "low-pass from off", 1, 2000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // release is copied while lock still holds nothing but none, so the locked value must be
        // written after this line.
        std::array<float, 6> lock { none, none, none, none, none, none }, release = lock;
        lock[(size_t) c.index] = c.value;

        auto locked = base;
        // Gives the order of the six lock values: high-pass, low-pass, then frequency and gain of
        // bell 1 and of bell 2. Writing through it sets the same value as a plain setting, which
        // the lock must end up sounding like.
        float* fields[6] = { &locked.hpHz, &locked.lpHz, &locked.freq[0], &locked.gain[0], &locked.freq[1], &locked.gain[1] };
        *fields[c.index] = c.value;

        EqUnit eq, atLock, atBase;
        for (auto* u : { &eq, &atLock, &atBase })
            u->prepare (fs);

        // One unit goes through the lock and its release, while the references hold the locked and
        // the base settings from the first sample. Being at their targets throughout, they show
        // where the glides should end.
        const auto out = runWithEvents (eq, base, input, { { lockAt, lock }, { releaseAt, release } });
        const auto lockedRef = runWithEvents (atLock, locked, input, {});
        const auto baseRef = runWithEvents (atBase, base, input, {});

        // Float rounding alone leaves a residual of around -150 dB, so this limit asks for
        // practically equal samples until the lock arrives.
        EXPECT_LT (residualDb (out, baseRef, 0, lockAt), -200.0);
        EXPECT_GT (residualDb (out, lockedRef, lockAt, 24), -30.0);   // not there at once
        // 1 ms smoothing (and 1 ms fades) are there after 8 ms; 15 ms smoothing, or the slow
        // smoothing run in 2-sample chunks, would still be 40 dB away.
        EXPECT_LT (residualDb (out, lockedRef, lockAt + 384, 480), -60.0);
        // 384 samples are 8 ms, or eight time constants of 1 ms, after which e^-8 or about 0.0003
        // of the change remains: some -69 dB, below the limit.
        EXPECT_LT (residualDb (out, baseRef, releaseAt + 384, 480), -60.0);
    }
}

TEST (EqUnit, DroppedBellGlidesToFlatAndThenSwitchesOff)
{
    const double fs = 48000.0;
    const auto input = noise (48000, 11);
    auto both = bells (1000.0f, 4.0f, 1.0f, 2, 5000.0f, 6.0f, 2.0f);
    // Keeps the second bell's values and lowers only the count, so the unit must itself bring the
    // dropped bell down to flat.
    auto one = both;
    one.bandCount = 1;
    one.changeCounter = 1;

    EqUnit eq, reference;
    eq.prepare (fs);
    reference.prepare (fs);
    auto l = input, r = input, refL = input, refR = input;
    const int drop = 4800;

    for (int start = 0; start < 48000; start += blockSize)
    {
        eq.process (l.data() + start, r.data() + start, blockSize, start < drop ? both : one, true);
        reference.process (refL.data() + start, refR.data() + start, blockSize, one, true);
    }

    EXPECT_GT (residualDb (l, refL, drop + 480, 480), -40.0); // still gliding 10 ms later
    const int off = drop + 14400;                              // 300 ms: far below 1e-4 dB
    // After 20 time constants of 15 ms the 6 dB have shrunk to about 1e-8 dB. Equal bits over the
    // remaining 28800 samples show that the bell is really off, as one still running near 0 dB
    // would alter the rounding.
    EXPECT_TRUE (sameBits (std::vector<float> (l.begin() + off, l.end()), std::vector<float> (refL.begin() + off, refL.end())));
}

TEST (EqUnit, SilencedEqualiserRestsAndThenAnswersLikeAFreshOne)
{
    const double fs = 48000.0;
    const auto s = bells (1000.0f, 6.0f, 1.0f, 2, 5000.0f, -4.0f, 2.0f);
    EqUnit resting, fresh;
    resting.prepare (fs);
    fresh.prepare (fs);

    auto burst = noise (4800, 13);
    burst.resize (48000, 0.0f); // 0.1 s of sound, then silence until the states are empty
    // Copied after the resize, so both channels have the full 48000 samples.
    auto r = burst;
    runStereo (processWith (resting, s), burst, r);
    // The fresh unit gets 100 ms of silence to finish its starting glides, so that the two units
    // can differ only by the sound one of them has heard.
    settle (fresh, s, true, 4800);
    EXPECT_TRUE (resting.isAtRest (true));

    const auto input = noise (4800, 14);
    auto a = input, aR = input, b = input, bR = input;
    runStereo (processWith (resting, s), a, aR);
    runStereo (processWith (fresh, s), b, bR);
    EXPECT_TRUE (sameBits (a, b));
    // Guards the comparison above, which would also hold if both units passed the input through
    // untouched.
    EXPECT_FALSE (sameBits (a, input));
}

TEST (EqUnit, StereoPathMatchesTwoMonoUnits)
{
    // The stereo path runs both channels side by side in registers; each channel must come out
    // as a one-channel unit gives it, through glides, locks, fades, the disable fade-out and a
    // band limiter's single stage.
    for (const int stages : { 2, 1 })
    {
        SCOPED_TRACE (stages);
        EqUnit stereo, left, right;
        for (auto* eq : { &stereo, &left, &right })
        {
            eq->stages = stages;
            eq->prepare (48000.0);
        }

        auto s = bells (300.0f, 6.0f, 0.7f, 2, 5000.0f, -4.0f, 2.0f);
        s.hpHz = 80.0f;
        s.lpHz = 9000.0f;
        const auto inL = noise (48000, 21), inR = noise (48000, 22);
        auto outL = inL, outR = inR, monoL = inL, monoR = inR;

        int position = 0, block = 0;
        // Three rounds of each length make 24 blocks and 21117 samples. The settings change at
        // block 5, a block of one sample, and the locks arrive at block 8, the last of the
        // 333-sample ones.
        for (const int length : { 64, 1, 333, 2048, 17, 4000, 64, 512 })
            for (int repeat = 0; repeat < 3 && position + length <= 48000; ++repeat, ++block)
            {
                if (block == 5)
                {
                    s.gain[0] = -9.0f;
                    s.hpHz = 200.0f;
                    ++s.changeCounter;
                }
                if (block == 8)
                    for (auto* eq : { &stereo, &left, &right })
                        eq->setLocks ({ none, 4000.0f, 800.0f, 3.0f, none, none });
                // The disable comes as the second group of 64-sample blocks begins. The fade of
                // 480 samples runs through those three blocks, 192 samples, and ends inside the
                // first block of 512.
                const bool enable = block < 18;
                stereo.process (outL.data() + position, outR.data() + position, length, s, enable);
                // A null right channel makes the unit process one channel only.
                left.process (monoL.data() + position, nullptr, length, s, enable);
                right.process (monoR.data() + position, nullptr, length, s, enable);
                position += length;
            }

        // Makes sure that the run got past block 18, at sample 19389, and so covered the fade-out
        // too.
        ASSERT_GT (position, 20000);
        EXPECT_NE (outL, inL);
        EXPECT_EQ (outL, monoL);
        EXPECT_EQ (outR, monoR);
    }
}

TEST (EqUnit, WideAndNarrowStereoPathsMatchTheMonoUnit)
{
    // Both stereo paths run the sections of a sample one after another across samples; each
    // channel must still come out as a one-channel unit gives it, whichever sections are on,
    // with blocks shorter than the chain, band changes between blocks and lock glides whose
    // coefficients change every two samples.
    struct Change
    {
        int block;
        float hpHz, lpHz;
        int bands;
        float gain0, gain1;
        bool lock;
    };

    // Entries must be in rising block order and below 32, the number of blocks run; the reader
    // waits for its next entry, so one out of order would hold up those behind it.
    const std::vector<std::vector<Change>> scripts {
        { { 0, 120.0f, 20000.0f, 0, 0.0f, 0.0f, false }, { 6, 20.0f, 20000.0f, 1, 5.0f, 0.0f, false },
          { 12, 20.0f, 8000.0f, 2, 5.0f, -6.0f, true }, { 20, 300.0f, 8000.0f, 0, 0.0f, 0.0f, false } },
        { { 0, 20.0f, 20000.0f, 2, 0.0f, 7.0f, false }, { 4, 60.0f, 12000.0f, 2, -3.0f, 7.0f, true },
          { 9, 20.0f, 20000.0f, 1, -3.0f, 0.0f, true }, { 15, 20.0f, 3000.0f, 0, 0.0f, 0.0f, false } },
    };

    for (size_t script = 0; script < scripts.size(); ++script)
        for (const int stages : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << "script " << script << ", stages " << stages);
            EqUnit wide, narrow, left, right;

            for (auto* eq : { &wide, &narrow, &left, &right })
            {
                eq->stages = stages;
                eq->prepare (48000.0);
            }

            // Only this unit is forced to the narrow form; the unit named wide keeps what it had
            // after prepare.
            narrow.wideSections = false;
            const auto inL = noise (30000, 31), inR = noise (30000, 32);
            auto wideL = inL, wideR = inR, narrowL = inL, narrowR = inR, monoL = inL, monoR = inR;
            EqSettings s;
            s.freq[0] = 400.0f;
            s.freq[1] = 6000.0f;
            s.width[1] = 3.0f;
            int position = 0, block = 0;
            size_t next = 0;

            for (const int length : { 3, 64, 5, 1, 200, 64, 7, 64, 130, 2, 64, 900, 64, 6, 64, 4000 })
                for (int repeat = 0; repeat < 2; ++repeat, ++block)
                {
                    const auto& changes = scripts[script];

                    if (next < changes.size() && changes[next].block == block)
                    {
                        const auto& c = changes[next++];
                        s.hpHz = c.hpHz;
                        s.lpHz = c.lpHz;
                        s.bandCount = c.bands;
                        s.gain[0] = c.gain0;
                        s.gain[1] = c.gain1;
                        ++s.changeCounter;

                        const float locked[6] { 150.0f, none, 900.0f, -8.0f, none, none };
                        const float unlocked[6] { none, none, none, none, none, none };

                        for (auto* eq : { &wide, &narrow, &left, &right })
                        {
                            // A change without a lock releases the earlier ones, so the second
                            // script keeps its lock from block 4 until block 15.
                            if (c.lock)
                                eq->setLocks (locked);
                            else
                                eq->setLocks (unlocked);
                        }
                    }

                    wide.process (wideL.data() + position, wideR.data() + position, length, s, true);
                    narrow.process (narrowL.data() + position, narrowR.data() + position, length, s, true);
                    left.process (monoL.data() + position, nullptr, length, s, true);
                    right.process (monoR.data() + position, nullptr, length, s, true);
                    position += length;
                }

            ASSERT_LE (position, 30000);
            // Checking one channel against its input is enough, as the others are compared with
            // the mono runs. Samples after the 11276 processed ones are untouched input in all the
            // buffers, so whole vectors can be compared.
            EXPECT_NE (monoL, inL);
            EXPECT_TRUE (sameBits (wideL, monoL));
            EXPECT_TRUE (sameBits (wideR, monoR));
            EXPECT_TRUE (sameBits (narrowL, monoL));
            EXPECT_TRUE (sameBits (narrowR, monoR));
        }
}

TEST (EqUnit, TwoUnitsTogetherGiveTheBitsOfTwoSeparateRuns)
{
    // Two units with settings of their own: chains that match (and so run side by side) and
    // chains that differ, a lock glide in one unit only (its chunks of two samples put the
    // units at different samples until it settles), a disabled stretch that fades, silence,
    // and blocks of any length. Both the wide and the narrow form.
    struct Change
    {
        int block;
        float hpHz, lpHz;
        int bands;
        float gain0;
        int lock; // 0 none, 1 lock, 2 release
    };

    // Both scripts change at blocks 9 and 14, where the units get the same kinds of filter with
    // different values; at other blocks only one unit changes, so their chains drift apart and
    // meet again.
    const std::vector<Change> scriptA {
        { 0, 150.0f, 8000.0f, 0, 0.0f, 0 }, { 5, 150.0f, 8000.0f, 0, 0.0f, 1 }, { 9, 20.0f, 20000.0f, 1, 6.0f, 2 },
        { 14, 300.0f, 5000.0f, 0, 0.0f, 0 }, { 22, 300.0f, 5000.0f, 2, -4.0f, 1 },
    };
    const std::vector<Change> scriptB {
        { 0, 90.0f, 11000.0f, 0, 0.0f, 0 }, { 9, 20.0f, 20000.0f, 1, -5.0f, 0 }, { 12, 20.0f, 20000.0f, 1, -5.0f, 1 },
        { 14, 60.0f, 3000.0f, 0, 0.0f, 2 }, { 26, 60.0f, 3000.0f, 2, 3.0f, 0 },
    };
    const float locked[6] { 400.0f, 2500.0f, 900.0f, -8.0f, none, none };
    const float unlocked[6] { none, none, none, none, none, none };

    for (const bool wideSections : { true, false })
        for (const int stages : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << "wide " << wideSections << ", stages " << stages);
            std::array<EqUnit, 2> together, alone;
            for (auto* units : { &together, &alone })
                for (auto& eq : *units)
                {
                    eq.stages = stages;
                    eq.prepare (48000.0);
                    // Can only switch the wide form off: a unit that does not have it on after
                    // prepare stays narrow in both rounds.
                    eq.wideSections = eq.wideSections && wideSections;
                }

            std::array<std::vector<float>, 4> in { noise (20000, 41), noise (20000, 42), noise (20000, 43), noise (20000, 44) };
            for (int i = 9000; i < 11000; ++i)
                in[2][(size_t) i] = in[3][(size_t) i] = 0.0f; // unit B hears silence for a while
            // The pair works in place on in and the separate units on ins, so the copy must be
            // taken before the first block.
            auto ins = in;
            std::array<EqSettings, 2> settings;
            for (auto& s : settings)
            {
                s.freq[0] = 500.0f;
                s.freq[1] = 7000.0f;
                s.width[1] = 2.0f;
                s.gain[1] = 5.0f;
            }
            size_t next[2] {};
            int position = 0, block = 0;

            for (const int length : { 64, 3, 64, 17, 1, 64, 200, 64, 64, 5, 64, 64, 130, 64, 2, 64, 64, 900, 64, 64,
                                      7, 64, 64, 64, 64, 33, 64, 64, 64, 64, 64, 64 })
            {
                for (int u = 0; u < 2; ++u)
                {
                    const auto& script = u == 0 ? scriptA : scriptB;
                    if (next[u] < script.size() && script[next[u]].block == block)
                    {
                        const auto& c = script[next[u]++];
                        auto& s = settings[(size_t) u];
                        s.hpHz = c.hpHz;
                        s.lpHz = c.lpHz;
                        s.bandCount = c.bands;
                        s.gain[0] = c.gain0;
                        ++s.changeCounter;
                        // Zero leaves the locks as they are, unlike the test before, where a
                        // change without a lock releases them. The same call goes to the paired
                        // unit and to its lone twin.
                        if (c.lock != 0)
                            for (auto* units : { &together, &alone })
                                (*units)[(size_t) u].setLocks (c.lock == 1 ? locked : unlocked);
                    }
                }

                // Unit A is off for blocks 18 to 20, 64 + 64 + 7 = 135 samples, and unit B for
                // blocks 24 and 25, 97 samples. Both are shorter than the 480-sample fade, so each
                // unit is switched on again in the middle of it.
                const bool enable = block < 18 || block > 20;
                const bool enableB = block < 24 || block > 25;
                EqUnit::processPair (together[0], in[0].data() + position, in[1].data() + position, settings[0], enable,
                                     together[1], in[2].data() + position, in[3].data() + position, settings[1], enableB,
                                     length);
                alone[0].process (ins[0].data() + position, ins[1].data() + position, length, settings[0], enable);
                alone[1].process (ins[2].data() + position, ins[3].data() + position, length, settings[1], enableB);

                for (size_t c = 0; c < 4; ++c)
                    for (int i = position; i < position + length; ++i)
                        ASSERT_EQ (in[c][(size_t) i], ins[c][(size_t) i]) << "block " << block << " channel " << c << " sample " << i;
                // Compares the filter memories too, as a difference there may not have reached the
                // output yet and would be blamed on a later block.
                for (size_t u = 0; u < 2; ++u)
                    for (int k = 0; k < 6; ++k)
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            ASSERT_EQ (together[u].sections[k].ic1[ch], alone[u].sections[k].ic1[ch]);
                            ASSERT_EQ (together[u].sections[k].ic2[ch], alone[u].sections[k].ic2[ch]);
                        }

                position += length;
                ++block;
            }
        }
}

TEST (EqUnit, TwoSlotsWithLocksTogetherGiveTheBitsOfTwoSeparateRuns)
{
    // Lock events on the same offsets in both slots (steps every slot plays), on different
    // offsets, in one slot only, and past the block's end.
    struct Block { int length; std::vector<int> offsetsA, offsetsB; };
    // A block of 64 has offsets 0 to 63, so 64 and 70 lie past its end, while 299 is the last
    // sample of the 300-sample block.
    const Block blocks[] {
        { 64, { 10 }, { 10 } }, { 64, {}, {} }, { 64, { 0, 40 }, { 0, 40 } }, { 64, { 5 }, { 6 } },
        { 64, { 20 }, {} }, { 300, { 1, 150, 299 }, { 1, 150, 299 } }, { 64, { 70 }, { 64 } }, { 17, {}, {} },
    };
    EqUnit together[2], alone[2];
    for (auto* eq : { &together[0], &together[1], &alone[0], &alone[1] })
        eq->prepare (48000.0);

    // One bell each: chains that run sample by sample, so that the stretches pair up.
    EqSettings settings[2] { bells (800.0f, 6.0f, 1.0f), bells (3000.0f, -4.0f, 2.0f) };
    auto in = noise (2000, 51);
    int read = 0, lockIndex = 0;

    for (int pass = 0; pass < 3; ++pass)
        for (const auto& b : blocks)
        {
            EqLockEvents events[2];
            for (int u = 0; u < 2; ++u)
                for (int offset : u == 0 ? b.offsetsA : b.offsetsB)
                {
                    // The gains run through -4, -2, 0, 2 and 4 dB. The count is shared by both
                    // slots, so events on the same offset still carry different values: the first
                    // block gives -4 to one and -2 to the other.
                    const float gain = (float) (lockIndex++ % 5) * 2.0f - 4.0f;
                    // Reads the count after its increment, so the third event is the first to lock
                    // the low-pass as well, together with a gain of 0 dB.
                    const float values[6] { none, lockIndex % 3 == 0 ? 5000.0f : none, none, gain, none, none };
                    events[u].add (offset, values);
                }

            std::array<std::vector<float>, 4> x;
            for (size_t c = 0; c < 4; ++c)
                for (int i = 0; i < b.length; ++i)
                    x[c].push_back (in[((size_t) (read + i) + 13 * c) % in.size()]);
            read += b.length;
            auto y = x;

            // The second slot is off for the whole middle pass, long enough for its fade to end
            // and for about 220 samples fully off, and comes back on in the last pass. Its lock
            // events keep arriving meanwhile.
            const bool enableB = pass != 1;
            processEqWithLocksPair ({ &together[0], x[0].data(), x[1].data(), &settings[0], true, &events[0] },
                                    { &together[1], x[2].data(), x[3].data(), &settings[1], enableB, &events[1] }, b.length);
            processEqWithLocks (alone[0], y[0].data(), y[1].data(), b.length, settings[0], true, events[0]);
            processEqWithLocks (alone[1], y[2].data(), y[3].data(), b.length, settings[1], enableB, events[1]);

            for (size_t c = 0; c < 4; ++c)
                for (int i = 0; i < b.length; ++i)
                    ASSERT_EQ (x[c][(size_t) i], y[c][(size_t) i]) << "channel " << c << " sample " << i;
            for (int u = 0; u < 2; ++u)
                for (int k = 0; k < 6; ++k)
                {
                    const float t = together[u].locks[k], a = alone[u].locks[k];
                    // Two released locks are both NaN and would fail a plain equality check, so
                    // NaN has to be matched with NaN separately.
                    ASSERT_TRUE (std::isnan (a) ? std::isnan (t) : t == a) << "unit " << u << " lock " << k;
                }
        }
}
