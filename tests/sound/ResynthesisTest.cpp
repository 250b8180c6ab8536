/*
 * Renders short synthetic sounds through resynthesise and judges the result by its shape, by its
 * spectrum, or sample by sample against a second calculation. The tests on whole buffers share the
 * helpers below: settings go in with a mono signal, a buffer comes out, and its middle is turned
 * into a spectrum that is searched for peaks and levels. Two groups go beneath that entry point.
 * One builds the onsets and the time map itself and calls resynthesiseChannel, to rebuild the snap
 * gain exactly; the other checks trueEnvelope on made-up log spectra, once against a slow version
 * of the same steps.
 */
#include "sound/Resynthesis.h"

#include "core/ZembritProcessor.h"
#include "ResynthesisFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zbtest::resynth;

namespace
{
// A check that is false at each look, so these renders run to their end.
const RenderCancelCheck never = [] { return false; };

// Leaves the other controls at their defaults, so a test that sets one control sees the effect of
// that one alone.
RenderSettings resynthOn()
{
    RenderSettings s;
    s.resynth = true;
    return s;
}

juce::AudioBuffer<float> render (const std::vector<float>& x, const RenderSettings& s, int channels = 1)
{
    const auto in = bufferOf (x, channels);
    return resynthesise (in, in.getNumSamples(), sampleRate, s, never);
}

// Reads channel 0 from 4096 samples before the midpoint, away from the edges of the sound. Below
// 8192 samples that start would be negative, so the callers use sounds of a second.
std::vector<double> middleSpectrum (const juce::AudioBuffer<float>& b)
{
    return spectrumAt (b.getReadPointer (0), b.getNumSamples(), b.getNumSamples() / 2 - 4096);
}
} // namespace

TEST (Resynthesise, OutputShapes)
{
    const auto tone = voicedTone (0.5, 220.0, 1000.0);
    RenderSettings stretch2;
    stretch2.stretch = 2.0;

    struct Case
    {
        const char* name;
        int inputSamples, inputChannels;
        RenderSettings settings;
        int expectedSamples, expectedChannels;
    };
    const int n = (int) tone.size();
    // 63 and 64 samples stand on either side of the shortest input that is rendered: one gives a
    // buffer without channels, the other 128 samples at stretch 2.
    const std::vector<Case> cases {
        { "too short", 63, 1, stretch2, 0, 0 },
        { "shortest", 64, 1, stretch2, 128, 1 },
        { "copy mode keeps the length", n, 2, resynthOn(), n, 2 },
        { "stretch 2 doubles", n, 1, stretch2, 2 * n, 1 },
        { "three channels give two", n, 3, resynthOn(), n, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<float> x (tone.begin(), tone.begin() + c.inputSamples);
        const auto out = render (x, c.settings, c.inputChannels);
        EXPECT_EQ (out.getNumChannels(), c.expectedChannels);
        // Only the length has a tolerance, of one sample. The channel count is exact, and it is
        // what tells an empty result from a very short one.
        EXPECT_NEAR (out.getNumSamples(), c.expectedSamples, 1);
    }

    // The length asked for, 1000, is more than this buffer holds; the answer is an empty result.
    const juce::AudioBuffer<float> none;
    EXPECT_EQ (resynthesise (none, 1000, sampleRate, stretch2, never).getNumSamples(), 0);
    // A sample rate of zero also ends in an empty result, although the audio itself is good.
    const auto noRate = bufferOf (tone);
    EXPECT_EQ (resynthesise (noRate, noRate.getNumSamples(), 0.0, stretch2, never).getNumSamples(), 0);

    // Controls that are not numbers count as their defaults.
    auto broken = resynthOn();
    // The default stretch keeps the length, so a NaN stretch has to give back exactly as many
    // samples as went in.
    broken.stretch = broken.bodyAir = broken.snap = broken.pitch = std::numeric_limits<double>::quiet_NaN();
    const auto out = render (tone, broken);
    ASSERT_EQ (out.getNumSamples(), (int) tone.size());
    // NaN spreads through sums and products, so one control let through would show up here as
    // samples that are not finite.
    int finite = 0;
    for (int i = 0; i < out.getNumSamples(); ++i)
        finite += std::isfinite (out.getSample (0, i)) ? 1 : 0;
    EXPECT_EQ (finite, out.getNumSamples());
}

TEST (Resynthesise, DefaultControlsGiveTheInputBack)
{
    // Every frame in copy mode: the overlap-add rebuilds the sound (DC and the top bin aside).
    auto x = voicedTone (0.5, 180.0, 900.0);
    addInto (x, noise (0.5, 0.02f, 4));
    const auto out = render (x, resynthOn());
    ASSERT_EQ (out.getNumSamples(), (int) x.size());

    // Energies are summed without the first and last 2048 samples, so the ends of the render do
    // not count. The limit of -60 dB means an error energy below a millionth of the signal's: 10 *
    // log10 (1e-6) = -60.
    double error = 0.0, signal = 0.0;
    for (int i = 2048; i < (int) x.size() - 2048; ++i)
    {
        error += std::pow (out.getSample (0, i) - x[(size_t) i], 2.0);
        signal += std::pow (x[(size_t) i], 2.0);
    }
    EXPECT_LT (10.0 * std::log10 (error / signal), -60.0);
}

TEST (Resynthesise, StretchKeepsThePitchAndPitchMovesEveryPeak)
{
    const auto tone = voicedTone (1.0, 220.0, 700.0);
    const auto source = middleSpectrum (bufferOf (tone));

    // The resynth flag stays at its default here and is set in the next settings, so a stretch has
    // to keep the pitch either way.
    RenderSettings plainStretch;
    plainStretch.stretch = 2.0;
    auto resynthStretch = resynthOn();
    resynthStretch.stretch = 2.0;
    auto octaveUp = resynthOn();
    octaveUp.pitch = 12.0;

    // The two numbers are the expected ratios of frequency and of length. Twelve semitones give
    // 2^(12/12) = 2 for the frequency and leave the length alone. The first element spells out its
    // type because the braced ones after it cannot be deduced.
    for (const auto& [name, settings, ratio, lengthRatio] :
         { std::tuple<const char*, RenderSettings, double, double> { "stretch", plainStretch, 1.0, 2.0 },
           { "resynthesised stretch", resynthStretch, 1.0, 2.0 },
           { "pitch +12", octaveUp, 2.0, 1.0 } })
    {
        SCOPED_TRACE (name);
        const auto out = render (tone, settings);
        EXPECT_NEAR (out.getNumSamples(), lengthRatio * (double) tone.size(), 1.0);
        const auto m = middleSpectrum (out);
        // each of the first harmonics is found at its place times the ratio, as a clear peak
        for (const int h : { 1, 2, 3, 4 })
        {
            // The third harmonic, for example, is sought at 660 Hz, or at 1320 Hz an octave up. It
            // must stand 25 dB above the band 40 to 70 Hz higher, which lies in the valley before
            // the next harmonic, and the loudest point within 50 Hz must be no more than 12 Hz
            // off. The first check alone would accept a neighbouring peak that is louder.
            const double f = 220.0 * h * ratio;
            EXPECT_GT (decibels (levelNear (m, f, 12.0) / meanLevel (m, f + 40.0, f + 70.0)), 25.0) << "harmonic " << h;
            EXPECT_NEAR (loudestFrequency (m, f - 50.0, f + 50.0), f, 12.0) << "harmonic " << h;
        }
    }
    // Checks the input itself: of the multiples of 220 Hz, 660 is the nearest to the resonance at
    // 700 Hz.
    EXPECT_NEAR (loudestFrequency (source), 660.0, 12.0);
}

TEST (Resynthesise, FormantFollowsThePitchUnlessShiftedBack)
{
    // Harmonics of 200 Hz on a resonance at 1 kHz; the power centroid below 8 kHz shows where
    // the envelope sits.
    const auto tone = voicedTone (1.0, 200.0, 1000.0);
    auto centroidOf = [] (const juce::AudioBuffer<float>& b)
    {
        const auto m = middleSpectrum (b);
        double weighted = 0.0, total = 0.0;
        for (size_t k = 0; k < m.size() && (double) k * binHz() < 8000.0; ++k)
        {
            // Each bin's frequency is weighted by its power, so the strong harmonics around the
            // resonance decide the result and the weak ones hardly move it.
            weighted += m[k] * m[k] * (double) k * binHz();
            total += m[k] * m[k];
        }
        return weighted / total;
    };
    auto with = [&] (double pitch, double formant)
    {
        auto s = resynthOn();
        s.pitch = pitch;
        s.formant = formant;
        return render (tone, s);
    };

    // The source is rendered too, with both shifts at zero, so the ratios compare renders with
    // renders.
    const double source = centroidOf (with (0.0, 0.0));
    const double up = centroidOf (with (12.0, 0.0));
    const double upShiftedBack = centroidOf (with (12.0, -12.0));
    const auto down = with (0.0, -12.0);

    EXPECT_NEAR (up / source, 2.0, 0.2) << "the envelope moves with the pitch";
    // The envelope is read through a smoothing about 400 Hz wide and moved by at most 24 dB,
    // so it comes back most of the way, not all of it.
    EXPECT_LT (upShiftedBack / up, 0.75);
    // With the raised centroid near twice the source, a full return would give a ratio of 0.5 to
    // it. The two limits hold the result between the source and about 1.5 times the source.
    EXPECT_GT (upShiftedBack / source, 1.0);
    EXPECT_LT (centroidOf (down) / source, 0.8) << "formant alone lowers the envelope";
    // ... and leaves the harmonics where they are
    const double loudest = loudestFrequency (middleSpectrum (down));
    // The remainder is the signed distance to the nearest multiple of 200 Hz: a peak at 790 Hz
    // gives -10 and passes, one at 900 Hz gives 100 and fails.
    EXPECT_NEAR (std::remainder (loudest, 200.0), 0.0, 12.0) << loudest;
}

TEST (Resynthesise, SoundControlsMoveTheSpectrum)
{
    // A strong low tone, a weaker high tone, and noise.
    auto x = sineTone (1.0, 440.0, 0.4f);
    addInto (x, sineTone (1.0, 3100.0, 0.1f));
    addInto (x, noise (1.0, 0.05f, 8));
    // The levels below are taken relative to this render with default controls, so what they show
    // comes from the one control changed.
    const auto reference = middleSpectrum (render (x, resynthOn()));
    auto levels = [] (const std::vector<double>& m)
    {
        // Both tones lie far below 8 kHz, so the last value measures the noise alone.
        return std::tuple<double, double, double> { levelNear (m, 440.0), levelNear (m, 3100.0), meanLevel (m, 8000.0, 12000.0) };
    };
    const auto [strong0, weak0, noise0] = levels (reference);

    auto sparse = resynthOn();
    sparse.density = 0.0;
    const auto [strong1, weak1, noise1] = levels (middleSpectrum (render (x, sparse)));
    EXPECT_GT (decibels (strong1 / strong0), -3.0) << "density 0 keeps the strongest peak";
    EXPECT_LT (decibels (weak1 / weak0), -20.0) << "density 0 drops the others";
    EXPECT_LT (decibels (noise1 / noise0), -20.0);

    auto air = resynthOn();
    air.bodyAir = 1.0;
    const auto [strong2, weak2, noise2] = levels (middleSpectrum (render (x, air)));
    EXPECT_LT (decibels (strong2 / strong0), -20.0) << "air removes the tonal peaks";
    EXPECT_GT (decibels (noise2 / noise0), -3.0) << "air keeps the noise";

    auto body = resynthOn();
    body.bodyAir = -1.0;
    const auto [strong3, weak3, noise3] = levels (middleSpectrum (render (x, body)));
    // The weak tone is not judged for air or body; its level is bound only because a structured
    // binding takes the whole tuple.
    EXPECT_GT (decibels (strong3 / strong0), -3.0) << "body keeps the tonal peaks";
    EXPECT_LT (decibels (noise3 / noise0), -6.0) << "body removes the noise";
    (void) weak2;
    (void) weak3;
}

TEST (Resynthesise, SnapLiftsOrDucksTheAttacks)
{
    // A click well above a quiet tone, so that it is found as an attack.
    auto x = sineTone (1.0, 300.0, 0.05f);
    addClicks (x, { 0.5 }, 0.8f);
    auto peakAfterAttack = [] (const juce::AudioBuffer<float>& b)
    {
        // The window starts 2 ms before the click and ends 4 ms after it, so an attack placed
        // slightly early still falls inside.
        return b.getMagnitude (0, (int) (0.498 * sampleRate), (int) (0.006 * sampleRate));
    };
    auto withSnap = [&] (double snap)
    {
        auto s = resynthOn();
        s.snap = snap;
        return render (x, s);
    };

    // A snap of 1 adds nothing to the gain, 2 adds 3 at the attack and 0 takes away 1, as
    // SmallHelpers checks. The gain there is therefore 1, 4 or 0 and returns to 1 with a time
    // constant of 12 ms. This gives the ceiling of 4.01, and the ducked peak comes from the few
    // milliseconds in which the gain climbs back from 0.
    const auto plain = withSnap (1.0);
    const auto lifted = withSnap (2.0);
    const auto ducked = withSnap (0.0);
    const float reference = peakAfterAttack (plain);
    EXPECT_GT (peakAfterAttack (lifted), 2.0f * reference);
    EXPECT_LT (peakAfterAttack (lifted), 4.01f * reference);
    EXPECT_LT (peakAfterAttack (ducked), 0.6f * reference);

    // long after the attack all three agree
    const int late = (int) (0.8 * sampleRate);
    EXPECT_NEAR (lifted.getSample (0, late), plain.getSample (0, late), 1e-4f);
    EXPECT_NEAR (ducked.getSample (0, late), plain.getSample (0, late), 1e-4f);
}

TEST (Resynthesise, SnapGainIsTheDecayingLiftOfEveryAttackInTurn)
{
    // Attacks at the start, two whose 96 ms reaches overlap, a lone one, and one whose reach
    // runs past the end: each output sample is the plain render times the gain got by
    // applying every attack in order over the whole output.
    auto x = sineTone (1.2, 300.0, 0.05f);
    addClicks (x, { 0.0, 0.30, 0.36, 0.7, 1.17 }, 0.8f);
    const int n = (int) x.size();
    const auto onsets = detectOnsets (x.data(), n, sampleRate);
    // Five clicks go in and four onsets are enough: the expected gain is built from the onsets
    // found, so a click that is missed is missing on both sides.
    ASSERT_GE (onsets.size(), 4u);
    const auto map = buildTimeMap (stretchWeights (x.data(), n, onsets, sampleRate), onsets, n, 1.5);
    const int outLength = map.outputLength();

    // This render, with the default snap, is the one multiplied by the gain below, so that default
    // must itself leave the samples unchanged.
    ResynthControls controls;
    const auto plain = resynthesiseChannel (x.data(), n, map, onsets, sampleRate, controls);
    ASSERT_EQ ((int) plain.size(), outLength);

    for (const double snap : { 0.0, 0.4, 2.0 })
    {
        SCOPED_TRACE (snap);
        controls.snap = snap;
        const auto snapped = resynthesiseChannel (x.data(), n, map, onsets, sampleRate, controls);
        ASSERT_EQ (snapped.size(), plain.size());

        // In samples: at 48 kHz tau is 576, and the reach of 8 tau is 4608, or 96 ms. By then the
        // exponential is down to about 0.0003 and is cut off.
        const double v = snapGainAmount (snap), tau = 0.012 * sampleRate;
        std::vector<double> gain ((size_t) outLength, 1.0);
        for (const int o : onsets)
        {
            // Onsets are input positions, and the map turns them into output positions before
            // rounding to the nearest sample. One at or before zero is taken as it stands, without
            // a lookup.
            const double pos = o <= 0 ? (double) o : map.forward[(size_t) o];
            const long l = std::lround (pos);
            // Both ends are clamped to the output, so an attack near the end is cut short. Each
            // attack adds to what the earlier ones left and the sum is held at zero or above; at
            // snap 0 the gain is 1 - 1 = 0 on the attack's own sample.
            for (long j = std::max (l, 0L); j < std::min (l + (long) (8.0 * tau), (long) outLength); ++j)
                gain[(size_t) j] = std::max (0.0, gain[(size_t) j] + v * std::exp ((double) (l - j) / tau));
        }
        // The comparison is bit for bit. The gain is gathered in double and rounded to float once,
        // just before the product; rounding at another point could change the last bit.
        int differing = 0;
        for (int i = 0; i < outLength; ++i)
            differing += snapped[(size_t) i] != plain[(size_t) i] * (float) gain[(size_t) i] ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
}

TEST (Resynthesise, CancelCheckEndsTheRenderWithNothing)
{
    const auto tone = voicedTone (0.5, 220.0, 1000.0);
    const auto in = bufferOf (tone, 2);
    auto s = resynthOn();
    s.stretch = 1.5;

    // cancelled at its first look, somewhere in the frames, or not at all
    for (const int cancelAt : { 1, 20, 200, -1 })
    {
        SCOPED_TRACE (cancelAt);
        int looks = 0;
        // Stays true once reached, whatever number of looks follows. For -1 neither part can hold,
        // so the render finishes. The case of 200 also needs a render that looks at least that
        // often, as it would otherwise complete.
        const RenderCancelCheck check = [&] { return ++looks == cancelAt || (cancelAt > 0 && looks > cancelAt); };
        const auto out = resynthesise (in, in.getNumSamples(), sampleRate, s, check);
        if (cancelAt < 0)
            EXPECT_GT (out.getNumSamples(), 0);
        else
            EXPECT_EQ (out.getNumSamples(), 0);
        // The check refers to variables of this loop turn, so it must not stay in force after the
        // call, finished or cancelled.
        EXPECT_FALSE (isRenderCancelled()) << "the check belongs to the call only";
    }
}

TEST (Resynthesise, SmallHelpers)
{
    // Between 0 and 1 the amount is snap minus 1, and 2 gives 3. Values outside 0 to 2 are held at
    // the ends: 5 gives 3 and -1 gives -1.
    for (const auto& [snap, expected] : { std::pair<double, double> { 0.0, -1.0 }, { 0.5, -0.5 }, { 1.0, 0.0 }, { 2.0, 3.0 }, { 5.0, 3.0 }, { -1.0, -1.0 } })
        EXPECT_DOUBLE_EQ (snapGainAmount (snap), expected) << snap;

    const double pi = 3.14159265358979323846;
    for (const double x : { 0.0, 1.0, -3.0, 7.0, 100.0, -100.0 })
    {
        // Both conditions are needed: the result lies within half a turn of zero, and it differs
        // from the input by whole turns. For 7.0 that is 7 - 2 pi, about 0.717.
        const double w = wrapPhase (x);
        EXPECT_LE (std::abs (w), pi + 1e-12) << x;
        EXPECT_NEAR (std::remainder (x - w, 2.0 * pi), 0.0, 1e-9) << x;
    }
}

TEST (TrueEnvelope, RidesOnThePeaksOfAHarmonicSpectrum)
{
    // Harmonics every 20 bins on a smooth envelope, deep valleys between them.
    std::vector<double> logMag (1025), shape (1025);
    // The shape is a gentle slope with a bump of height 2 around bin 200. Only each twentieth bin
    // reaches it, the others lie 8 below.
    for (int k = 0; k <= 1024; ++k)
    {
        shape[(size_t) k] = -0.004 * k + 2.0 * std::exp (-std::pow ((k - 200) / 60.0, 2.0));
        logMag[(size_t) k] = k % 20 == 0 ? shape[(size_t) k] : shape[(size_t) k] - 8.0;
    }
    const auto env = trueEnvelope (logMag, 58);
    ASSERT_EQ (env.size(), 1025u);
    for (int k = 40; k <= 1000; k += 20)
        EXPECT_NEAR (env[(size_t) k], shape[(size_t) k], 0.5) << "harmonic at bin " << k;
    // These bins are midway between two harmonics. The envelope must pass over them by at least
    // half the valley's depth of 8.
    for (int k = 50; k <= 990; k += 20)
        EXPECT_GT (env[(size_t) k], logMag[(size_t) k] + 4.0) << "valley at bin " << k;
}

TEST (TrueEnvelope, IsTheIteratedCepstralSmoothingOfThePeakEnvelope)
{
    // The envelope against its definition done the slow way (window maxima by a plain scan,
    // each pass through whole complex transforms of the mirrored sequence), at the lowest,
    // the 48 kHz and the highest order, whose windows take different numbers of levels.
    std::mt19937 rng (17);
    std::vector<double> a (1025);
    for (int k = 0; k <= 1024; ++k)
        a[(size_t) k] = -0.003 * k + 3.0 * std::sin (k / 37.0) + 4.0 * (double) rng() / 4294967296.0 - (k % 7 == 0 ? 9.0 : 0.0);

    for (const int order : { 16, 58, 120 })
    {
        SCOPED_TRACE (order);
        const double top = *std::max_element (a.begin(), a.end());
        // Three decades below the highest value, about 6.9 in natural logarithms; lower values are
        // raised to this level.
        const double floorLevel = top - 3.0 * std::log (10.0);
        // The half width shrinks as the order rises: 64 bins at order 16, 17 at 58 and 8 at 120,
        // by whole-number division.
        const int half = std::max (2048 / (2 * order), 1);
        std::vector<double> q (1025), target (1025), e (1025);
        for (int i = 0; i <= 1024; ++i)
        {
            double m = floorLevel;
            for (int j = std::max (i - half, 0); j <= std::min (i + half, 1024); ++j)
                m = std::max (m, a[(size_t) j]);
            q[(size_t) i] = target[(size_t) i] = m;
        }
        for (int pass = 0; pass < 4; ++pass)
        {
            ComplexArray c (2048);
            for (int i = 0; i <= 1024; ++i)
                c[(size_t) i] = q[(size_t) i];
            // Bins 1 to 1023 are copied to 2047 down to 1025, while 0 and 1024 have no twin. The
            // sequence is then even and real, and so is its transform.
            for (int i = 1; i < 1024; ++i)
                c[(size_t) (2048 - i)] = q[(size_t) i];
            // Nothing here rescales, so this call and the later one with false have to undo each
            // other, scale included.
            fftInPlace (c, true);
            // Keeps coefficients 0 to order and their mirror images; at order 58 that clears 59 to
            // 1989.
            for (int i = order + 1; i <= 2047 - order; ++i)
                c[(size_t) i] = 0.0;
            for (int i = std::max (order - 3, 1); i <= order; ++i)
            {
                // Fades the last four kept coefficients, from a factor of about 0.90 to about
                // 0.10. The mirrored one needs the same factor, or the smoothed curve would not
                // stay real.
                const double taper = 0.5 + 0.5 * std::cos (3.14159265358979323846 * (i - order + 4) / 5.0);
                c[(size_t) i] *= taper;
                c[(size_t) (2048 - i)] *= taper;
            }
            fftInPlace (c, false);
            for (int i = 0; i <= 1024; ++i)
            {
                e[(size_t) i] = c[(size_t) i].real();
                // Where the smooth curve fell below the target it is pulled back up before the
                // next pass, which lifts the curve towards the peaks. The result is e, the last
                // smooth curve, and not q.
                q[(size_t) i] = std::max (e[(size_t) i], target[(size_t) i]);
            }
        }
        // Finds the first bin from 1 on after which the curve falls, and gives all bins below it
        // that value. If the curve first falls after bin 5, bins 0 to 4 take the value of bin 5.
        int level = 1024;
        for (int i = 1; i < 1024; ++i)
            if (e[(size_t) i + 1] < e[(size_t) i])
            {
                level = i;
                break;
            }
        for (int i = 0; i < level; ++i)
            e[(size_t) i] = e[(size_t) level];

        const auto env = trueEnvelope (a, order);
        double worst = 0.0;
        for (int i = 0; i <= 1024; ++i)
            worst = std::max (worst, std::abs (env[(size_t) i] - e[(size_t) i]));
        EXPECT_LT (worst, 1e-9);
    }
}
