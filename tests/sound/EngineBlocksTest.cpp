/*
 * Checks the engine's sound building blocks against references that don't depend on them:
 * std::mt19937, std::tanh, closed-form exponentials, and filter gains measured with sines. Signals
 * begin as vectors of doubles, which the grit and floor layer functions change in place.
 * finishRender turns such vectors into a trimmed, normalised float buffer, and the loudness
 * functions work on buffers of that kind. Each test builds its own generators, filters and
 * signals, so the tests can run in any order. Exact comparison marks results that must match bit
 * for bit, while a tolerance marks rounding, measurement or random spread.
 */
#include "sound/EngineBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

/** Steady-state gain of a biquad for a sine, measured on the output after it settled. */
double measuredGain (Biquad f, double sampleRate, double frequency)
{
    // One second lets the filter's start-up transient die away before half a second is measured;
    // at 48 kHz that is 48000 samples, then 24000. The filter is taken by value, so the caller's
    // copy keeps its state.
    const int settle = (int) sampleRate, measure = (int) sampleRate / 2;
    double peak = 0.0;
    for (int i = 0; i < settle + measure; ++i)
    {
        const double y = f.process (std::sin (2.0 * pi * frequency * i / sampleRate));
        if (i >= settle)
            peak = std::max (peak, std::abs (y));
    }
    return peak;
}

// Fills the first part of a zeroed vector with a sine. 0.3 s in a total of 0.5 s at 48 kHz gives
// 14400 sine samples in 24000. A burst longer than the total is cut off at the end of the vector.
std::vector<double> sineBurst (double sampleRate, double frequency, double amplitude, double seconds, double total)
{
    std::vector<double> v ((size_t) (total * sampleRate), 0.0);
    for (size_t i = 0; i < (size_t) (seconds * sampleRate) && i < v.size(); ++i)
        v[i] = amplitude * std::sin (2.0 * pi * frequency * (double) i / sampleRate);
    return v;
}

// Narrows to float and writes the same signal to every channel, so a stereo buffer made here has
// two identical sides.
juce::AudioBuffer<float> toBuffer (const std::vector<double>& v, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, (int) v.size());
    for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < v.size(); ++i)
            b.setSample (ch, (int) i, (float) v[i]);
    return b;
}

// Takes the largest magnitude over all channels; a buffer without channels gives 0.
float bufferPeak (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        p = std::max (p, b.getMagnitude (ch, 0, b.getNumSamples()));
    return p;
}

// The result has the length of a. Where b is shorter it counts as zero, so an empty b returns a
// unchanged.
std::vector<double> difference (const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - (i < b.size() ? b[i] : 0.0);
    return d;
}

// Holds the tone and crackle settings fixed so that a test varies just what it is about. floorLen
// and crackleDecay are in milliseconds. A zero floor or crackle switches that part off.
FloorValues floorOf (float floor, float crackle, float width, float floorLen = 100.0f)
{
    FloorValues f;
    f.floor = floor;
    f.floorTone = 4000.0f;
    f.floorLen = floorLen;
    f.crackle = crackle;
    f.crackleLvl = 0.8f;
    f.width = width;
    f.crackleDecay = 0.5f;
    return f;
}
} // namespace

//==============================================================================
TEST (EngineRandom, MersenneTwisterMatchesTheStandardEngine)
{
    // The seeds include both ends of the 32-bit range.
    for (std::uint32_t seed : { 0u, 1u, 777u, 1234u, 5489u, 2654435761u, 0xffffffffu })
    {
        std::mt19937 reference (seed);
        MersenneTwister ours (seed);
        for (int i = 0; i < 3000; ++i) // several regenerations of the 624-word state
            ASSERT_EQ (ours(), (std::uint32_t) reference()) << "seed " << seed << " output " << i;
    }
}

TEST (EngineRandom, UniformDrawUsesTwoOutputsInOrder)
{
    std::mt19937 reference (4242);
    MersenneTwister ours (4242);
    for (int i = 0; i < 1000; ++i)
    {
        // The declarators are evaluated left to right, so a is the first output and b the second.
        // The order matters because b supplies the high bits and a the low ones.
        const std::uint64_t a = reference(), b = reference();
        // b is shifted up by 21 bits and the top 21 bits of a fill the gap, giving a 53-bit
        // integer divided by 2^53. With a = 4096 and b = 1 that is (2097152 + 2) / 2^53. The
        // largest integer is 2^53 - 1, so the result stays below 1, and a double holds each step
        // exactly.
        const double expected = ((double) b * 2097152.0 + std::floor ((double) a / 2048.0)) / 9007199254740992.0;
        const double u = randomUniform (ours);
        ASSERT_EQ (u, expected);
        ASSERT_GE (u, 0.0);
        ASSERT_LT (u, 1.0);
    }
    // Two generators with equal seeds are needed, since each call advances its generator. The
    // noise maps [0, 1) to [-1, 1): a draw of 0.25 becomes -0.5.
    MersenneTwister again (4242);
    MersenneTwister forNoise (4242);
    EXPECT_EQ (randomNoise (forNoise), 2.0 * randomUniform (again) - 1.0);
}

//==============================================================================
TEST (EngineFilters, MeasuredResponses)
{
    struct Case { FilterMode mode; double cutoff, q, probe, gain, tolerance; };
    // At the corner a low or high pass has a gain equal to its q. The 10 kHz probes repeat after
    // 24 samples, 15 degrees apart, so the largest sample can miss the true crest by 7.5 degrees
    // and read up to 0.9 % low; the high pass row allows for that.
    const Case cases[] = {
        { FilterMode::lowPass, 1000.0, 0.7071, 1000.0, 0.7071, 0.003 },  // -3 dB at the corner
        { FilterMode::lowPass, 1000.0, 0.7071, 100.0, 1.0, 0.003 },
        { FilterMode::lowPass, 1000.0, 0.7071, 10000.0, 0.0073, 0.0005 }, // 12 dB per octave, warped
        { FilterMode::highPass, 1000.0, 0.7071, 1000.0, 0.7071, 0.003 },
        { FilterMode::highPass, 1000.0, 0.7071, 100.0, 0.01, 0.002 },
        { FilterMode::highPass, 1000.0, 0.7071, 10000.0, 1.0, 0.01 },
        { FilterMode::bandPass, 2000.0, 0.9, 2000.0, 1.0, 0.003 },       // 0 dB peak
        { FilterMode::bandPass, 2000.0, 4.0, 2000.0, 1.0, 0.003 },
        { FilterMode::bandPass, 2000.0, 4.0, 1000.0, 0.16, 0.02 },
    };
    for (const auto& c : cases)
    {
        Biquad f;
        filterCoefficients (f, 48000.0, c.cutoff, c.q, c.mode);
        EXPECT_NEAR (measuredGain (f, 48000.0, c.probe), c.gain, c.tolerance)
            << (int) c.mode << " at " << c.probe;
    }

    // The dedicated band pass function must give the same coefficients as the general one in band
    // pass mode, bit for bit.
    Biquad bp, bp1;
    bandPassCoefficients (bp, 44100.0, 3000.0, 0.8);
    filterCoefficients (bp1, 44100.0, 3000.0, 0.8, FilterMode::bandPass);
    EXPECT_EQ (bp.b0, bp1.b0);
    EXPECT_EQ (bp.a2, bp1.a2);
    EXPECT_EQ (bp.b2, -bp.b0);
}

TEST (EngineFilters, FrequencyIsClampedNotRejected)
{
    // Returns all five coefficients, so one comparison covers the whole filter.
    auto coefficients = [] (double rate, double hz) {
        Biquad f;
        filterCoefficients (f, rate, hz, 0.7071, FilterMode::lowPass);
        return std::vector<double> { f.b0, f.b1, f.b2, f.a1, f.a2 };
    };
    // The upper limit is 0.45 of the sample rate: 48000 * 0.45 = 21600 Hz. The lower limit is 10
    // Hz, which also catches negative input.
    EXPECT_EQ (coefficients (48000.0, 30000.0), coefficients (48000.0, 21600.0));
    EXPECT_EQ (coefficients (48000.0, 1.0e9), coefficients (48000.0, 21600.0));
    EXPECT_EQ (coefficients (44100.0, 3.0), coefficients (44100.0, 10.0));
    EXPECT_EQ (coefficients (44100.0, -50.0), coefficients (44100.0, 10.0));

    Biquad fresh;
    // A filter without coefficients set passes its input through. The second sample shows that
    // nothing of the first lingers in the state.
    EXPECT_EQ (fresh.process (0.25), 0.25);
    EXPECT_EQ (fresh.process (-3.0), -3.0);
}

//==============================================================================
TEST (EngineEnvelopes, ShapedDecayReachesMinus60dBAtItsTime)
{
    for (double shape : { 0.0, 0.3, 0.5, 1.0 })
        for (double T : { 0.04, 0.3, 2.0 })
        {
            // exp (-6.91) is about 0.001, or -60 dB. The shape bends the curve on the way but must
            // not move this point.
            EXPECT_NEAR (shapedDecay (T, T, shape), std::exp (-6.91), 1.0e-12) << shape << " " << T;
            EXPECT_EQ (shapedDecay (0.0, T, shape), 1.0);
        }

    // Shape 0 falls fast at first, shape 1 holds near 1 and then falls steeply.
    EXPECT_LT (shapedDecay (0.1, 1.0, 0.0), 0.5);
    EXPECT_GT (shapedDecay (0.1, 1.0, 1.0), 0.97);
    // The curves cross at T, so beyond it the order turns round and the steep shape is the lower
    // one.
    EXPECT_LT (shapedDecay (1.5, 1.0, 1.0), shapedDecay (1.5, 1.0, 0.0));

    // The time constant is held at 1e-5 s, or at a floor the caller chooses.
    EXPECT_NEAR (shapedDecay (1.0e-5, 0.0, 0.0), std::exp (-1.0), 1.0e-12);
    // After one time constant the value is exp (-1), about 0.368. Here the third argument sets
    // that constant to 1e-4 s, although the decay time is 0.
    EXPECT_NEAR (ShapedDecay (0.0, 1.0, 1.0e-4) (1.0e-4), std::exp (-1.0), 1.0e-12);
}

TEST (EngineEnvelopes, AttackCurve)
{
    // A zero or negative attack means full level at once, even at time 0, where dividing the time
    // by the attack would give no usable number.
    EXPECT_EQ (attackCurve (0.0, 0.0), 1.0);
    EXPECT_EQ (attackCurve (0.001, -1.0), 1.0);
    EXPECT_EQ (attackCurve (0.01, 0.01), 1.0);
    EXPECT_EQ (attackCurve (0.0, 0.01), 0.0);
    // The curve starts slowly: halfway through the attack it has reached about 0.18.
    EXPECT_NEAR (attackCurve (0.005, 0.01), (std::exp (1.5) - 1.0) / (std::exp (3.0) - 1.0), 1.0e-15);
}

TEST (EngineEnvelopes, DecayingExpFollowsTheExponential)
{
    for (double rate : { 44100.0, 96000.0 })
        for (double T : { 1.0e-4, 0.0035, 0.05, 1.2 })
        {
            // next() takes no time argument, so any drift would build up over the 2.5 s. Comparing
            // each output with a directly computed exponential exposes it.
            DecayingExp e (T, rate);
            double worst = 0.0;
            for (int i = 0; i < (int) (2.5 * rate); ++i)
            {
                const double exact = std::exp (-((double) i / rate) / T);
                const double v = e.next();
                // Relative error means little near the bottom of the double range, where precision
                // is lost: with T = 1e-4 the exact value underflows to 0. There the output just
                // has to be tiny.
                if (exact > 1.0e-290)
                    worst = std::max (worst, std::abs (v - exact) / exact);
                else
                    ASSERT_LE (v, 1.0e-280);
            }
            EXPECT_LT (worst, 1.0e-12) << rate << " " << T;
        }

    // Started late, with its own time origin.
    DecayingExp late (0.01, 48000.0, 4800, 0.1);
    // Sample 4800 at 48 kHz lies at 0.1 s, which is also the time origin, so the first output is
    // 1. The next is one sample later, exp (-1 / 480), about 0.998.
    EXPECT_NEAR (late.next(), 1.0, 1.0e-15);
    EXPECT_NEAR (late.next(), std::exp (-(4801.0 / 48000.0 - 0.1) / 0.01), 1.0e-15);
}

TEST (EngineEnvelopes, FastTanhMatchesTanh)
{
    // x grows by a constant factor, giving about 35000 points spread evenly over the orders of
    // magnitude. The error is relative to tanh (x), so small inputs are held to the same precision
    // as large ones.
    double worst = 0.0;
    for (double x = 1.0e-9; x < 40.0; x *= 1.0007)
        for (double s : { -1.0, 1.0 })
            worst = std::max (worst, std::abs (fastTanh (s * x) - std::tanh (s * x)) / std::tanh (x));
    EXPECT_LT (worst, 1.0e-15);
    EXPECT_EQ (fastTanh (0.0), 0.0);
    EXPECT_EQ (fastTanh (1.0e300), 1.0);
    EXPECT_EQ (fastTanh (-std::numeric_limits<double>::infinity()), -1.0);
    // A NaN has to come out as a NaN and not be mistaken for a saturated value.
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<double>::quiet_NaN())));
}

//==============================================================================
TEST (EngineGrit, QuantisesAndHolds)
{
    // The ramp crosses zero, so both signs are rounded. It rises 0.065 over five samples, about
    // four steps of 1/64, so a wrong hold length shows up.
    std::vector<double> ramp (40);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 0.013 * (double) i - 0.2;

    auto untouched = ramp;
    applyGrit (untouched, 0.0);
    EXPECT_EQ (untouched, ramp);

    auto crushed = ramp;
    applyGrit (crushed, 1.0); // steps of 1/64, each held for 5 samples
    for (size_t i = 0; i < ramp.size(); ++i)
    {
        // i - i % 5 is the sample that opened the hold. For i = 7 it is sample 5, -0.135, and
        // -8.64 steps round to -9, giving -0.140625.
        const double held = ramp[i - i % 5];
        EXPECT_EQ (crushed[i], std::round (held * 64.0) / 64.0) << i;
    }

    // grit 0.5: k = 3, steps of 2^-10.5.
    auto half = ramp;
    applyGrit (half, 0.5);
    const double q = std::pow (2.0, 10.5);
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_EQ (half[i], std::round (ramp[i - i % 3] * q) / q) << i;

    // Halves go away from zero.
    std::vector<double> ties { 1.5 / 64.0, -1.5 / 64.0, 0.5 / 64.0, -0.5 / 64.0, 2.5 / 64.0,
                               0.49999999999999994 / 64.0, 1.0e17 / 64.0, -4503599627370497.0 / 64.0 };
    // Each value gets a vector of its own; in a shared one the five-sample hold would overwrite
    // the neighbours with the first value.
    for (auto& t : ties)
    {
        std::vector<double> one { t };
        applyGrit (one, 1.0);
        t = one[0] * 64.0;
    }
    // The last three rule out rounding by adding 0.5 and taking the floor. 0.49999999999999994 is
    // the largest double below 0.5 and would become 1, and at the size of -4503599627370497 (2^52
    // + 1) a double has no room for a half.
    EXPECT_EQ (ties, (std::vector<double> { 2.0, -2.0, 1.0, -1.0, 3.0, 0.0, 1.0e17, -4503599627370497.0 }));
}

TEST (EngineGrit, SilentEndIsLeftSilentWhereverTheSoundStops)
{
    // The hold of the last quantised sample must not run into the zero tail, for a tail
    // starting at every offset against the hold length and the four-sample scan.
    for (size_t last = 0; last < 12; ++last)
    {
        std::vector<double> x (23, 0.0);
        // A negative zero has to count as silence too.
        x[3] = -0.0;
        x[last] = 0.3;
        applyGrit (x, 1.0); // held for 5 samples
        for (size_t i = 0; i < x.size(); ++i)
        {
            // A sample is heard only if it opens a hold. With last = 5 the value 19/64 fills
            // samples 5 to 9; with last = 7 the sample falls inside the hold of the zero at 5 and
            // vanishes.
            const bool held = last % 5 == 0 && i >= last && i < last + 5;
            EXPECT_EQ (x[i], held ? std::round (0.3 * 64.0) / 64.0 : 0.0) << last << " " << i;
        }
    }

    std::vector<double> nan (16, 0.0);
    nan[12] = std::numeric_limits<double>::quiet_NaN(); // k = 3: held over 12..14
    applyGrit (nan, 0.5);
    EXPECT_TRUE (std::isnan (nan[12]) && std::isnan (nan[14]));
    // Sample 15 opens a new hold and reads its own zero, so the NaN spreads no further.
    EXPECT_EQ (nan[15], 0.0);
}

//==============================================================================
TEST (EngineFloorLayer, NothingToAddChangesNothing)
{
    const auto signal = sineBurst (48000.0, 100.0, 0.5, 0.5, 0.5);
    auto left = signal;
    // An empty right vector stands for a mono sound. With nothing to add it stays empty even at
    // full width.
    std::vector<double> right;
    addFloorLayer (left, right, floorOf (0.0f, 0.0f, 1.0f), 48000.0, 3.0f);
    EXPECT_EQ (left, signal);
    EXPECT_TRUE (right.empty());

    // The kick's variant still turns a wide kick into two identical channels.
    addKickFloorLayer (left, right, floorOf (0.0f, 0.0f, 0.7f), 48000.0, 3.0f);
    EXPECT_EQ (left, signal);
    EXPECT_EQ (right, signal);

    // At width 0 the kick stays mono as well.
    std::vector<double> kickLeft = signal, kickRight;
    addKickFloorLayer (kickLeft, kickRight, floorOf (0.0f, 0.0f, 0.0f), 48000.0, 3.0f);
    EXPECT_TRUE (kickRight.empty());
}

TEST (EngineFloorLayer, BedLengthLevelAndSeed)
{
    constexpr double rate = 48000.0;
    const std::vector<double> silence ((size_t) rate, 0.0);

    // Adding the layer to silence leaves the bed by itself, ready to be compared.
    auto bedOf = [&] (float floor, float seed, float floorLen) {
        auto left = silence;
        std::vector<double> right;
        addFloorLayer (left, right, floorOf (floor, 0.0f, 0.0f, floorLen), rate, seed);
        EXPECT_TRUE (right.empty());
        return left;
    };

    const auto bed = bedOf (1.0f, 0.0f, 100.0f);
    // 100 ms at 48 kHz is 4800 samples; from there on the output must be exactly 0, not merely
    // quiet.
    const size_t n = (size_t) (0.1 * rate);
    double loudest = 0.0;
    for (size_t i = 0; i < bed.size(); ++i)
    {
        if (i >= n)
        {
            ASSERT_EQ (bed[i], 0.0) << i;
        }
        loudest = std::max (loudest, std::abs (bed[i]));
    }
    EXPECT_GT (loudest, 0.001);
    EXPECT_LT (loudest, 0.2);
    EXPECT_EQ (bed[0], 0.0); // fades in over 2 ms from 0

    // The level runs over 50 dB: the same noise 25 dB lower at floor 0.5.
    const auto quieter = bedOf (0.5f, 0.0f, 100.0f);
    // 25 dB is a factor of about 17.8. The samples can be compared one by one because the level
    // scales the noise without changing the draws.
    for (size_t i = 0; i < n; i += 97)
        EXPECT_NEAR (quieter[i] * std::pow (10.0, 25.0 / 20.0), bed[i], 1.0e-15);

    // A bed stretched past the buffer covers all of it.
    const auto endless = bedOf (1.0f, 0.0f, 1.0e30f);
    // 1e30 ms would be about 4.8e31 samples, more than a 64-bit integer holds, so the length has
    // to be limited to the buffer before it becomes a count.
    EXPECT_NE (endless.back(), 0.0);

    // Seeds that round alike draw alike; others draw differently.
    EXPECT_EQ (bedOf (1.0f, 0.4f, 100.0f), bed);
    EXPECT_NE (bedOf (1.0f, 1.0f, 100.0f), bed);
}

TEST (EngineFloorLayer, WidthMixesTwoBeds)
{
    constexpr double rate = 44100.0;
    const auto mono = sineBurst (rate, 80.0, 0.6, 0.4, 0.4);

    // Clears right so that each call starts from mono, and keeps the seed fixed so that the beds
    // of different widths can be compared.
    auto render = [&] (float width, std::vector<double>& right) {
        auto left = mono;
        right.clear();
        addFloorLayer (left, right, floorOf (0.8f, 0.0f, width, 300.0f), rate, 11.0f);
        return left;
    };

    std::vector<double> rightNarrow, rightWide, rightHalf;
    const auto leftNarrow = render (0.0f, rightNarrow);
    const auto leftWide = render (1.0f, rightWide);
    const auto leftHalf = render (0.5f, rightHalf);

    // The left keeps the mono signal plus its own bed, whatever the width.
    EXPECT_TRUE (rightNarrow.empty());
    // Exact equality requires that the right bed takes no random draws away from the left one.
    EXPECT_EQ (leftWide, leftNarrow);
    EXPECT_EQ (leftHalf, leftNarrow);
    ASSERT_EQ (rightWide.size(), mono.size());

    // At full width the right gets an independent bed; in between it mixes both.
    const auto bedL = difference (leftNarrow, mono);
    const auto bedR = difference (rightWide, mono);
    EXPECT_NE (bedL, bedR);
    // The squares of the two weights add up to 1 (0.25 + 0.75), so mixing two independent beds of
    // equal power keeps that power.
    const double mid = 0.5, side = std::sqrt (0.75);
    for (size_t i = 0; i < mono.size(); i += 13)
        EXPECT_NEAR (rightHalf[i] - mono[i], bedR[i] * side + bedL[i] * mid, 1.0e-15) << i;
}

TEST (EngineFloorLayer, CrackleStopsWithTheBedButRingsOut)
{
    constexpr double rate = 48000.0;
    std::vector<double> left ((size_t) (0.5 * rate), 0.0), right;
    auto fv = floorOf (0.0f, 150.0f, 0.0f, 200.0f);
    addFloorLayer (left, right, fv, rate, 5.0f);

    const size_t n = (size_t) (0.2 * rate);
    // The crackle state shrinks by this factor per sample. A decay of 0.5 ms is 24 samples at 48
    // kHz, so g = exp (-1 / 24), about 0.959.
    const double g = std::exp (-1.0 / (0.001 * fv.crackleDecay * rate));
    int impulses = 0;
    // Without a new impulse a sample is exactly the previous one times g, apart from rounding, so
    // a larger deviation marks an impulse. The expected count is 30; the wide bounds leave room
    // for chance.
    for (size_t i = 1; i < n; ++i)
        if (std::abs (left[i] - left[i - 1] * g) > 1.0e-12)
            ++impulses;
    // About 150 per second over 0.2 s.
    EXPECT_GT (impulses, 10);
    EXPECT_LT (impulses, 60);

    // After the bed no new impulse: the state only decays.
    EXPECT_NE (left[n], 0.0);
    // The remaining 0.3 s are 600 time constants, a factor of about 1e-261. That is still far
    // above the tolerance, so the decay is checked down to the last sample.
    for (size_t i = n + 1; i < left.size(); ++i)
        ASSERT_NEAR (left[i], left[i - 1] * g, 1.0e-300) << i;
}

//==============================================================================
TEST (EngineFinish, PeakTrimAndFade)
{
    constexpr double rate = 48000.0;
    std::vector<double> left (2000, 1.0e-5); // below -70 dB of the peak: trimmed
    // The largest magnitude is negative, so the peak must be taken from absolute values. It is
    // scaled to -1 dB, about 0.891.
    left[10] = -2.0;
    left[100] = 0.5;
    const auto out = finishRender (left, {}, rate);

    ASSERT_EQ (out.getNumChannels(), 1);
    ASSERT_EQ (out.getNumSamples(), 101 + 240); // the last loud sample, then 5 ms
    EXPECT_FLOAT_EQ (out.getSample (0, 10), (float) -std::pow (10.0, -0.05));
    EXPECT_FLOAT_EQ (bufferPeak (out), (float) std::pow (10.0, -0.05));

    // A linear fade over min (240, n / 4) = 85 samples, ending at 1/m.
    const int n = out.getNumSamples(), m = 85;
    const double gain = std::pow (10.0, -0.05) / 2.0;
    EXPECT_FLOAT_EQ (out.getSample (0, 100), (float) (gain * 0.5));
    // The fade factor is (n - i) / m. It is 85/85 on its first sample, n - m, so there is no jump
    // from the sample before it, and 1/85 on the last.
    EXPECT_FLOAT_EQ (out.getSample (0, n - m - 1), (float) (gain * 1.0e-5));
    EXPECT_FLOAT_EQ (out.getSample (0, n - m), (float) (gain * 1.0e-5));
    EXPECT_FLOAT_EQ (out.getSample (0, n - 1), (float) (gain * 1.0e-5 / m));
    EXPECT_FLOAT_EQ (out.getSample (0, n - 40), (float) (gain * 1.0e-5 * 40.0 / m));

    // Nothing quiet at the end: the full length, capped.
    std::vector<double> loud (500, 0.25);
    // 500 samples plus the 240 of tail would run past the end, so the input length wins.
    EXPECT_EQ (finishRender (loud, {}, rate).getNumSamples(), 500);

    // Three samples are too short to fade (m = 0).
    const auto tiny = finishRender ({ 1.0, 0.5, 0.25 }, {}, rate);
    ASSERT_EQ (tiny.getNumSamples(), 3);
    // 3 / 4 is 0 in integer arithmetic. The fade must then be skipped, without a division by m,
    // and the last sample keeps its full gain.
    EXPECT_FLOAT_EQ (tiny.getSample (0, 2), (float) (0.25 * std::pow (10.0, -0.05)));

    // At 44.1 kHz the kept tail is 220 samples.
    std::vector<double> short441 (3000, 0.0);
    // 5 ms at 44.1 kHz is 220.5 samples, cut to 220; with the one loud sample that makes 221.
    short441[0] = 1.0;
    EXPECT_EQ (finishRender (short441, {}, 44100.0).getNumSamples(), 221);
}

TEST (EngineFinish, ChannelsAndSilence)
{
    std::vector<double> silent (1000, 1.0e-10);
    // Input this quiet yields an empty buffer. Normalising it would raise it by a factor of nearly
    // 9e9.
    EXPECT_EQ (finishRender (silent, silent, 48000.0).getNumChannels(), 0);
    EXPECT_EQ (finishRender (silent, {}, 48000.0).getNumSamples(), 0);
    EXPECT_EQ (finishRender ({}, {}, 48000.0).getNumChannels(), 0);

    std::vector<double> left (1000, 0.0), right (1000, 0.0);
    left[0] = 1.0;
    right[700] = -0.5; // the right channel keeps the tail alive
    const auto stereo = finishRender (left, right, 48000.0);
    ASSERT_EQ (stereo.getNumChannels(), 2);
    EXPECT_EQ (stereo.getNumSamples(), 701 + 240);
    // Both channels share one gain, taken from the louder left, so the balance is kept. Scaled by
    // itself, the right would peak at 0.891.
    EXPECT_FLOAT_EQ (stereo.getSample (1, 700), (float) (-0.5 * std::pow (10.0, -0.05)));

    // The quiet end is trimmed to the last loud sample in either channel, whatever its
    // offset; a NaN counts as loud.
    for (size_t last = 500; last < 509; ++last)
    {
        // 1e-6 lies 120 dB below the peak, so this background counts as quiet although it isn't
        // zero.
        std::vector<double> l (1000, 1.0e-6), r (1000, 0.0);
        l[0] = 1.0;
        (last % 2 == 0 ? l : r)[last] = 0.5;
        EXPECT_EQ (finishRender (l, r, 48000.0).getNumSamples(), (int) last + 1 + 240) << last;
        // For an odd offset the loud sample is in the right channel. Without that channel only
        // l[0] is loud, leaving 1 + 240 samples.
        EXPECT_EQ (finishRender (l, {}, 48000.0).getNumSamples(), last % 2 == 0 ? (int) last + 1 + 240 : 241) << last;
    }
    std::vector<double> withNan (1000, 0.0);
    withNan[0] = 1.0;
    withNan[600] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ (finishRender (withNan, {}, 48000.0).getNumSamples(), 841);

    // A right vector of another length makes no second channel.
    right.resize (999);
    EXPECT_EQ (finishRender (left, right, 48000.0).getNumChannels(), 1);
}

//==============================================================================
TEST (EngineLoudness, Measurement)
{
    constexpr double rate = 48000.0;
    // -120 is the result for a buffer with nothing to measure, where a logarithm of zero would
    // give minus infinity.
    EXPECT_EQ (measureLoudness (juce::AudioBuffer<float>(), rate), -120.0);

    const auto sine = toBuffer (sineBurst (rate, 1000.0, 0.25, 0.3, 0.5));
    const auto louder = toBuffer (sineBurst (rate, 1000.0, 0.5, 0.3, 0.5));
    const auto shortBurst = toBuffer (sineBurst (rate, 1000.0, 0.25, 0.01, 0.5));
    const auto stereo = toBuffer (sineBurst (rate, 1000.0, 0.25, 0.3, 0.5), 2);
    const double l = measureLoudness (sine, rate);

    // Doubling the amplitude adds 20 * log10 (2) = 6.02 dB.
    EXPECT_NEAR (measureLoudness (louder, rate) - l, 6.0206, 0.01);
    EXPECT_NEAR (measureLoudness (stereo, rate), l, 1.0e-9);      // averaged over channels
    // A tenth of the window's energy is 10 dB less. An average over the whole buffer would give
    // about -14.8 dB, since the burst is 30 times shorter.
    EXPECT_NEAR (measureLoudness (shortBurst, rate) - l, -10.0, 0.3); // 10 ms of a 100 ms window

    // The presence shelf lifts highs by a few dB; lows are cut.
    const auto high = toBuffer (sineBurst (rate, 8000.0, 0.25, 0.3, 0.5));
    const auto low = toBuffer (sineBurst (rate, 60.0, 0.25, 0.3, 0.5));
    EXPECT_GT (measureLoudness (high, rate) - l, 3.0);
    EXPECT_LT (measureLoudness (high, rate) - l, 6.0);
    EXPECT_LT (measureLoudness (low, rate) - l, -10.0);
}

TEST (EngineLoudness, Normalisation)
{
    constexpr double rate = 48000.0;
    // A finished-looking sound: a decaying noise burst peaking at -1 dB.
    std::vector<double> v ((size_t) (0.4 * rate));
    // The fixed seed makes the noise, and with it the sample counts checked below, the same on
    // each run.
    MersenneTwister g (99);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = randomNoise (g) * std::exp (-(double) i / (0.05 * rate));
    const auto original = finishRender (v, {}, rate);
    const double measured = measureLoudness (original, rate);

    // 3 dB too loud: lowered by exactly 3 dB, nothing clipped.
    auto down = original;
    normaliseLoudness (down, measured - 3.0, rate);
    EXPECT_NEAR (measureLoudness (down, rate), measured - 3.0, 1.0e-6);
    for (int i = 0; i < down.getNumSamples(); i += 7)
        ASSERT_NEAR (down.getSample (0, i), original.getSample (0, i) * std::pow (10.0, -3.0 / 20.0), 1.0e-7);

    // 10 dB too quiet: +4 dB, measured again, +4 dB more, soft-clipped each time.
    auto up = original;
    normaliseLoudness (up, measured + 10.0, rate);
    // However far the target lies above, the peak must stay at or below about -1 dB.
    EXPECT_LE (bufferPeak (up), 0.891f);
    // Two raises of 4 dB would add 8 dB if nothing were clipped; the soft clip takes away part of
    // that, though less than 3 dB.
    EXPECT_LT (measureLoudness (up, rate), measured + 8.0);
    EXPECT_GT (measureLoudness (up, rate), measured + 5.0);
    const double once = std::pow (10.0, 4.0 / 20.0), both = once * once;
    int quietSamples = 0, clippedSamples = 0;
    for (int i = 0; i < up.getNumSamples(); ++i)
    {
        const double x = std::abs (original.getSample (0, i));
        const double y = std::abs (up.getSample (0, i));
        // The factors are about 1.585 and 2.512. A sample of 0.1 ends at 0.251, untouched by the
        // clip, while 0.5 reaches 0.79 in the first pass and is bent. Samples between about 0.211
        // and 0.341 fit neither case and are not checked.
        if (x * both < 0.53) // below the soft clip's knee after both raises
        {
            ASSERT_NEAR (y, x * both, 1.0e-6) << i;
            ++quietSamples;
        }
        else if (x * once > 0.54) // bent already in the first pass
        {
            ASSERT_LT (y, x * both) << i;
            ++clippedSamples;
        }
    }
    // Makes sure both branches were really exercised, so the loop can't pass by checking next to
    // nothing.
    EXPECT_GT (quietSamples, 1000);
    EXPECT_GT (clippedSamples, 10);

    // Close enough already: left alone.
    auto near = original;
    normaliseLoudness (near, measured + 0.04, rate);
    // The samples must be identical, not just close: a gap of 0.04 dB must not cause even a tiny
    // gain change.
    for (int i = 0; i < near.getNumSamples(); ++i)
        ASSERT_EQ (near.getSample (0, i), original.getSample (0, i));

    juce::AudioBuffer<float> empty;
    // An empty buffer measures far below the target, yet it must come back empty.
    normaliseLoudness (empty, -18.0, rate);
    EXPECT_EQ (empty.getNumSamples(), 0);
}
