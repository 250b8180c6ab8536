#include "sound/SoundFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;

juce::AudioBuffer<float> makeSound (int samples, const std::function<double (double)>& signalAtSeconds, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto v = (float) signalAtSeconds (i / rate);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, v);
    }
    return b;
}

juce::AudioBuffer<float> sine (double hz, double seconds, double amplitude = 0.5)
{
    return makeSound ((int) (seconds * rate), [=] (double t) { return amplitude * std::sin (twoPi * hz * t); });
}

/** Decaying noise bursts starting at the given times in ms, each falling 20 dB in 3 ms. */
juce::AudioBuffer<float> bursts (std::initializer_list<double> startsMs)
{
    juce::Random random (7);
    std::vector<double> starts (startsMs);
    return makeSound ((int) (0.3 * rate), [&] (double t) {
        double env = 0.0;
        for (double s : starts)
            if (t * 1000.0 >= s)
                env = std::max (env, std::exp (-(t * 1000.0 - s) / 1.3));
        return env * (random.nextDouble() * 2.0 - 1.0);
    });
}

// Feature positions in the two vectors.
enum Kick { startPitch = 0, fundamental, sweepTime, level50, level100, level200, level400, attackHigh, harmonics, bodyHigh2k, bodyHigh7k };
enum Spectrum { level10 = 0, level500 = 5, band20 = 6, band200, band500, band1500, band4000, band8000, centroid, flatness, lowPeakHz, lowPeakiness, burstCount };
} // namespace

TEST (SoundFeatures, TooShortBuffersGiveNoFeaturesAndScoreAsMismatch)
{
    juce::AudioBuffer<float> b (1, 63);
    b.clear();
    b.setSample (0, 10, 0.5f);
    EXPECT_TRUE (measureRecipeFeatures (0, b, rate).empty());
    EXPECT_TRUE (measureRecipeFeatures (1, b, rate).empty());

    const std::vector<double> low (17, 0.0), high (17, 1.0);
    EXPECT_EQ (featureDistance (low, high, {}), 1.0e9);
    EXPECT_EQ (featureDistance ({}, {}, {}), 0.0);

    juce::AudioBuffer<float> sixtyFour (1, 64);
    sixtyFour.clear();
    sixtyFour.setSample (0, 10, 0.5f);
    EXPECT_EQ (measureRecipeFeatures (0, sixtyFour, rate).size(), (size_t) kickFeatureCount);
    EXPECT_EQ (measureRecipeFeatures (3, sixtyFour, rate).size(), (size_t) spectrumFeatureCount);
}

TEST (SoundFeatures, SilenceHasKickFeaturesButNoSpectrum)
{
    juce::AudioBuffer<float> silent (1, 48000);
    silent.clear();
    EXPECT_TRUE (measureSpectrumFeatures (silent, rate).empty());

    const auto f = measureRecipeFeatures (0, silent, rate);
    ASSERT_EQ (f.size(), (size_t) kickFeatureCount);
    EXPECT_NEAR (f[fundamental], std::log (50.0), 1e-12);
    EXPECT_NEAR (f[startPitch], std::log (52.5), 1e-12);
    EXPECT_NEAR (f[sweepTime], 0.0, 1e-12);
    for (int i = level50; i <= level400; ++i)
        EXPECT_DOUBLE_EQ (f[(size_t) i], -4.0) << i;
    for (int i : { attackHigh, harmonics, bodyHigh2k, bodyHigh7k })
        EXPECT_EQ (f[(size_t) i], 0.0) << i;
}

TEST (SoundFeatures, SteadySineKick)
{
    const auto f = measureRecipeFeatures (0, sine (100.0, 1.0), rate);
    ASSERT_EQ (f.size(), (size_t) kickFeatureCount);
    EXPECT_NEAR (f[fundamental], std::log (100.0), 1e-12);
    // At most one rising crossing fits in 1..7 ms, so the start pitch falls back to 1.05 F.
    EXPECT_NEAR (f[startPitch], std::log (105.0), 1e-12);
    // Steady level: every 20 ms window holds whole periods, as the reference window does.
    for (int i = level50; i <= level400; ++i)
        EXPECT_NEAR (f[(size_t) i], 0.0, 0.01) << i;
    // The low-pass's phase lag leaves a little of a pure low tone in the high share.
    EXPECT_LT (f[bodyHigh2k], 0.2);
    EXPECT_LT (f[bodyHigh7k], f[bodyHigh2k] * 0.5);
    EXPECT_LT (f[harmonics], 0.05);
}

TEST (SoundFeatures, FallingPitchKick)
{
    // 50 Hz plus 450 Hz falling with a 15 ms time constant: it starts near 400 Hz over the
    // first milliseconds and passes the geometric middle of start and end (about 140 Hz)
    // near 24 ms.
    const double tau = 0.015;
    double phase = 0.0;
    auto chirp = makeSound (48000, [&] (double t) {
        phase += twoPi * (50.0 + 450.0 * std::exp (-t / tau)) / rate;
        return std::sin (phase) * std::exp (-t / 0.4);
    });
    const auto f = measureRecipeFeatures (0, chirp, rate);
    ASSERT_EQ (f.size(), (size_t) kickFeatureCount);
    EXPECT_GE (std::exp (f[fundamental]), 50.0);
    EXPECT_LE (std::exp (f[fundamental]), 56.0);
    EXPECT_GT (std::exp (f[startPitch]), 280.0);
    EXPECT_LT (std::exp (f[startPitch]), 480.0);
    EXPECT_GT (std::exp (f[sweepTime]), 16.0);
    EXPECT_LT (std::exp (f[sweepTime]), 34.0);
    // The 0.4 s decay: 2.17 dB down per 100 ms.
    EXPECT_NEAR ((f[level100] - f[level200]) * 20.0, 20.0 * 0.25 / std::log (10.0), 0.5);
    EXPECT_GT (f[level50], f[level100]);
    EXPECT_GT (f[level200], f[level400]);
}

TEST (SoundFeatures, HarmonicsAndHighBandsOfAKick)
{
    // A 60 Hz body with a 3rd harmonic, plus a 9 kHz tone in the first 10 ms only.
    auto rich = makeSound (48000, [] (double t) {
        return 0.5 * std::sin (twoPi * 60.0 * t) + 0.25 * std::sin (twoPi * 180.0 * t)
             + (t < 0.010 ? 0.8 * std::sin (twoPi * 9000.0 * t) : 0.0);
    });
    const auto f = measureRecipeFeatures (0, rich, rate);
    ASSERT_EQ (f.size(), (size_t) kickFeatureCount);
    EXPECT_NEAR (std::exp (f[fundamental]), 60.0, 0.5);
    // G(3F) / G(F) = 1/4, so H = 0.5 and the feature ln (1 + 5).
    EXPECT_NEAR (f[harmonics], std::log (6.0), 0.05);
    EXPECT_GT (f[attackHigh], 0.6);
    EXPECT_LT (f[bodyHigh2k], 0.2);
}

TEST (SoundFeatures, StereoWithEqualChannelsMeasuresLikeMono)
{
    auto fn = [] (double t) { return std::exp (-t / 0.1) * std::sin (twoPi * (80.0 + 300.0 * std::exp (-t / 0.01)) * t); };
    const auto mono = makeSound (30000, fn, 1);
    const auto stereo = makeSound (30000, fn, 2);
    for (int kind : { 0, 1, 4 })
        EXPECT_EQ (measureRecipeFeatures (kind, mono, rate), measureRecipeFeatures (kind, stereo, rate)) << kind;
}

TEST (SoundFeatures, SpectrumOfALowSine)
{
    const auto f = measureSpectrumFeatures (sine (300.0, 1.0), rate);
    ASSERT_EQ (f.size(), (size_t) spectrumFeatureCount);
    EXPECT_NEAR (std::exp (f[lowPeakHz]), 300.0, 48000.0 / 4096.0);
    EXPECT_NEAR (std::exp (f[centroid]), 300.0, 20.0);
    EXPECT_GT (f[band200], 0.99);
    for (int i : { band500, band1500, band4000, band8000 })
        EXPECT_LT (f[(size_t) i], 0.05) << i;
    EXPECT_GT (f[lowPeakiness], 0.5);
    EXPECT_LT (f[flatness], 0.1);
    for (int i = level10; i <= level500; ++i)
        EXPECT_NEAR (f[(size_t) i], 0.0, 0.03) << i;
}

TEST (SoundFeatures, SpectrumLevelsStopAtTheEnd)
{
    // 100 ms of steady noise after 20 ms of silence: levels are timed from the onset.
    juce::Random random (3);
    auto b = makeSound ((int) (0.6 * rate), [&] (double t) {
        return (t >= 0.02 && t < 0.12) ? 0.5 * (random.nextDouble() * 2.0 - 1.0) : 0.0;
    });
    const auto f = measureSpectrumFeatures (b, rate);
    ASSERT_EQ (f.size(), (size_t) spectrumFeatureCount);
    const double expected[] = { 0.0, 0.0, 0.0, -4.0, -4.0, -4.0 };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (f[(size_t) i], expected[i], 0.1) << i;
    // White noise: spread over the bands by their widths, flat.
    EXPECT_GT (f[flatness], 0.4);
    EXPECT_GT (f[band8000], f[band4000]);
}

TEST (SoundFeatures, BurstsAreCountedInTheFirst60Ms)
{
    const struct { std::initializer_list<double> starts; double feature; } cases[] = {
        { { 0.0 }, 0.25 },
        { { 0.0, 12.0 }, 0.5 },
        { { 0.0, 10.0, 20.0, 30.0 }, 1.0 },
        { { 0.0, 15.0, 70.0 }, 0.5 }, // the third lies past 60 ms
    };
    for (const auto& c : cases)
    {
        const auto f = measureSpectrumFeatures (bursts (c.starts), rate);
        ASSERT_EQ (f.size(), (size_t) spectrumFeatureCount);
        EXPECT_EQ (f[burstCount], c.feature) << c.starts.size();
    }
}

TEST (SoundFeatures, ZeroCrossingFrequency)
{
    std::vector<double> x (4800);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (twoPi * 440.0 * (double) i / rate + 0.3);

    EXPECT_NEAR (zeroCrossingFrequency (x.data(), (int) x.size(), rate, 0, 4800), 440.0, 0.05);
    // A range past the end is cut to the signal.
    EXPECT_NEAR (zeroCrossingFrequency (x.data(), (int) x.size(), rate, -50, 100000), 440.0, 0.05);
    // About 1.4 periods: a single rising crossing.
    EXPECT_EQ (zeroCrossingFrequency (x.data(), (int) x.size(), rate, 0, 150), 0.0);
    EXPECT_EQ (zeroCrossingFrequency (x.data(), (int) x.size(), rate, 500, 400), 0.0);
}

TEST (SoundFeatures, RmsAndHighBandShare)
{
    const std::vector<double> ramp { 1.0, 2.0, 3.0, 4.0 };
    EXPECT_DOUBLE_EQ (rmsOfRange (ramp, 2, 2), std::sqrt (12.5));
    EXPECT_DOUBLE_EQ (rmsOfRange (ramp, -2, 3), 1.0);
    EXPECT_EQ (rmsOfRange (ramp, 4, 10), 0.0);

    auto tone = [] (double hz) {
        std::vector<double> x (9600);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin (twoPi * hz * (double) i / rate);
        return x;
    };
    // A low tone leaves only what the filters' phase lag puts into the difference.
    EXPECT_LT (highBandEnergyShare (tone (100.0), rate, 2500.0, 960, 9600), 0.02);
    EXPECT_GT (highBandEnergyShare (tone (10000.0), rate, 2000.0, 960, 9600), 0.99);
    // At the cut-off the two sections pass half the amplitude turned by 180 degrees, so the
    // signal minus the low band is 1.5 times the signal: a share of 2.25.
    EXPECT_NEAR (highBandEnergyShare (tone (2000.0), rate, 2000.0, 4800, 9600), 2.25, 0.02);
    EXPECT_EQ (highBandEnergyShare (std::vector<double> (100, 0.0), rate, 2000.0, 0, 100), 0.0);
    EXPECT_EQ (highBandEnergyShare (tone (100.0), rate, 2000.0, 500, 200), 0.0);
}

TEST (SoundFeatures, DistanceMarginsAndWidths)
{
    // Ranges: feature 0 is [0, 3] (margin 1), feature 3 is [0, 6] (margin 1), the others
    // collapsed to a point, whose width counts as 0.001.
    const std::vector<double> low { 0.0, 5.0, 5.0, 0.0 }, high { 3.0, 5.0, 5.0, 6.0 };
    const struct { double f0, f3, distance; } cases[] = {
        { 1.0, 3.0, 0.0 },   // inside
        { -1.0, 7.0, 0.0 },  // exactly at the margins
        { -4.0, 3.0, 1.0 },  // one width below the margin
        { 7.0, 3.0, 1.0 },   // one width above
        { 1.0, 13.0, 1.0 },  // the later features' margin is a sixth
        { -4.0, -7.0, 2.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (featureDistance (low, high, { c.f0, 5.0, 5.0, c.f3 }), c.distance, 1e-12) << c.f0 << " " << c.f3;

    // A point range: width 0.001, margin 0.001 / 3.
    EXPECT_NEAR (featureDistance (low, high, { 1.0, 5.0 + 0.001 / 3.0 + 0.002, 5.0, 3.0 }), 2.0, 1e-9);
    EXPECT_EQ (featureDistance (low, high, { 1.0, 5.0, 5.0 }), 1.0e9);
}

TEST (SoundFeatures, MeasuringOnSeveralThreadsAtOnce)
{
    // Design jobs measure side by side and share one transform.
    std::vector<juce::AudioBuffer<float>> sounds;
    for (int k = 0; k < 4; ++k)
        sounds.push_back (bursts ({ 0.0, 8.0 + 3.0 * k }));
    std::vector<std::vector<double>> alone;
    for (const auto& b : sounds)
        alone.push_back (measureSpectrumFeatures (b, rate));

    std::vector<std::vector<double>> together (sounds.size());
    std::vector<std::thread> threads;
    for (size_t k = 0; k < sounds.size(); ++k)
        threads.emplace_back ([&, k] {
            for (int repeat = 0; repeat < 50; ++repeat)
                together[k] = measureSpectrumFeatures (sounds[k], rate);
        });
    for (auto& t : threads)
        t.join();
    for (size_t k = 0; k < sounds.size(); ++k)
        EXPECT_EQ (together[k], alone[k]) << k;
}
