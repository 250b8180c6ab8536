// The frame loops with a wide path give the same bits whichever path runs: each loop over a
// whole frame (wide groups where the processor has them) against the same loop run in pieces
// too short for a wide group.
#include "sound/ResynthesisKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
constexpr int count = 1025;

std::vector<double> spreadValues (unsigned seed, double lo, double hi)
{
    std::mt19937 rng (seed);
    std::vector<double> v ((size_t) count);
    for (auto& x : v)
        x = lo + (hi - lo) * (double) rng() / 4294967296.0;
    return v;
}
} // namespace

TEST (ResynthesisKernels, MagnitudesAreTheSameWholeAndInPairs)
{
    const auto re = spreadValues (3, -2.0, 2.0), im = spreadValues (4, -1e-3, 1e-3);
    std::vector<std::complex<double>> x ((size_t) count);
    for (int k = 0; k < count; ++k)
        x[(size_t) k] = { k % 50 == 0 ? 0.0 : re[(size_t) k], im[(size_t) k] };
    std::vector<double> whole ((size_t) count), pieces ((size_t) count);
    zembrit::resynth::magnitudes (x.data(), count, whole.data());
    for (int k = 0; k < count; k += 2)
        zembrit::resynth::magnitudes (x.data() + k, std::min (2, count - k), pieces.data() + k);
    for (int k = 0; k < count; ++k)
    {
        ASSERT_EQ (whole[(size_t) k], pieces[(size_t) k]) << k;
        ASSERT_EQ (whole[(size_t) k], std::sqrt (x[(size_t) k].real() * x[(size_t) k].real() + x[(size_t) k].imag() * x[(size_t) k].imag())) << k;
    }
}

TEST (ResynthesisKernels, LogOfMagnitudesIsTheSameWholeAndInPairs)
{
    // magnitudes from silence (0, raised by 1e-12) to loud, spread over many octaves
    auto mag = spreadValues (5, -30.0, 8.0);
    for (auto& m : mag)
        m = m < -25.0 ? 0.0 : std::exp (m);
    std::vector<double> whole ((size_t) count), pieces ((size_t) count);
    zembrit::resynth::logOfMagnitudes (mag.data(), count, whole.data());
    for (int k = 0; k < count; k += 2)
        zembrit::resynth::logOfMagnitudes (mag.data() + k, std::min (2, count - k), pieces.data() + k);
    for (int k = 0; k < count; ++k)
    {
        ASSERT_EQ (whole[(size_t) k], pieces[(size_t) k]) << k;
        ASSERT_NEAR (whole[(size_t) k], std::log (mag[(size_t) k] + 1e-12), 1e-13 * (1.0 + std::abs (whole[(size_t) k]))) << k;
    }

    // with their running sums: the same logarithms, and the sums added one bin at a time
    // from the given start, whole or in pieces of two, four and six (a single bin takes the
    // library's logarithm, as the last one of the whole does)
    std::vector<double> withSums ((size_t) count), sums ((size_t) count + 1, 0.0), pieceSums ((size_t) count + 1, 0.0);
    sums[0] = pieceSums[0] = 0.375;
    zembrit::resynth::logOfMagnitudesWithSums (mag.data(), count, withSums.data(), sums.data());
    for (int k = 0, piece = 2; k < count; k += piece, piece = piece % 6 + 2)
        zembrit::resynth::logOfMagnitudesWithSums (mag.data() + k, std::min (piece, count - k), pieces.data() + k, pieceSums.data() + k);
    double running = 0.375;
    for (int k = 0; k < count; ++k)
    {
        ASSERT_EQ (withSums[(size_t) k], whole[(size_t) k]) << k;
        ASSERT_EQ (pieces[(size_t) k], whole[(size_t) k]) << k;
        running += whole[(size_t) k];
        ASSERT_EQ (sums[(size_t) k + 1], running) << k;
        ASSERT_EQ (pieceSums[(size_t) k + 1], running) << k;
    }
}

TEST (ResynthesisKernels, FormantGainsAreTheSameWholeAndOneByOne)
{
    // an envelope with steep steps, so that the limits of the gain are met both ways, and taps
    // between bins, on the top bin and beyond it
    auto envelope = spreadValues (9, -12.0, 2.0);
    zembrit::resynth::EnvelopeTapTable formantTaps ((size_t) count), sourceTaps ((size_t) count);
    for (int d = 0; d < count; ++d)
    {
        auto tapAt = [] (double pos)
        {
            zembrit::resynth::EnvelopeTap t;
            t.index = std::min ((int) pos, count - 2);
            t.fraction = std::min (pos - t.index, 1.0);
            t.beyondTop = pos > count - 1 ? -0.125 * (pos - (count - 1)) : 0.0;
            return t;
        };
        formantTaps.set ((size_t) d, tapAt (d / 0.8));
        sourceTaps.set ((size_t) d, tapAt (d / 1.3));
    }
    std::vector<double> whole ((size_t) count, -1.0), single ((size_t) count, -1.0);
    zembrit::resynth::formantGains (envelope.data(), formantTaps, sourceTaps, 1, count - 2, whole.data());
    for (int d = 1; d <= count - 2; ++d)
        zembrit::resynth::formantGains (envelope.data(), formantTaps, sourceTaps, d, d, single.data());
    EXPECT_EQ (whole.front(), -1.0);
    EXPECT_EQ (whole.back(), -1.0);
    int limited = 0;
    for (int d = 1; d <= count - 2; ++d)
    {
        ASSERT_EQ (whole[(size_t) d], single[(size_t) d]) << d;
        ASSERT_GE (whole[(size_t) d], std::exp (-2.76) * (1.0 - 1e-15));
        ASSERT_LE (whole[(size_t) d], std::exp (2.07) * (1.0 + 1e-15));
        limited += std::abs (whole[(size_t) d] - std::exp (2.07)) < 1e-12 || std::abs (whole[(size_t) d] - std::exp (-2.76)) < 1e-12;
    }
    EXPECT_GT (limited, 0);
}

TEST (ResynthesisKernels, PeakAdvancesAreTheSameWithEitherPath)
{
    // Random spectra with a few zero bins (the zero-vector case), peaks near both ends so that
    // shifted destinations fall off the spectrum, and an odd count so that the two-lane loop
    // pairs its last peak with itself; with and without pitch, with and without a reset.
    using Complex = std::complex<double>;
    constexpr int topBin = 1024;
    std::mt19937 rng (21);
    auto uniform = [&rng] { return (double) rng() / 4294967296.0 - 0.5; };
    std::vector<Complex> x1 (topBin + 1), x2 (topBin + 1), previous (topBin + 1), shifted (topBin + 1);
    std::vector<double> advanceOfBin (topBin + 1);
    for (int k = 0; k <= topBin; ++k)
    {
        x1[(size_t) k] = k % 97 == 5 ? Complex() : Complex (uniform(), uniform());
        x2[(size_t) k] = Complex (uniform(), uniform());
        previous[(size_t) k] = k % 89 == 3 ? Complex() : Complex (uniform(), uniform());
        advanceOfBin[(size_t) k] = 2.0 * 3.14159265358979323846 * k * 256.0 / 2048.0;
    }
    std::vector<int> peaks;
    for (int k = 2; k < topBin - 1; k += 1 + (int) (rng() % 9))
        peaks.push_back (k);
    if (peaks.size() % 2 == 0)
        peaks.pop_back();

    for (const double semitones : { 0.0, 7.0, -19.0, 24.0 })
    {
        for (const bool reset : { false, true })
        {
            SCOPED_TRACE (testing::Message() << semitones << (reset ? " reset" : ""));
            zembrit::resynth::PeakAdvanceInputs in;
            in.pitchRatio = std::pow (2.0, semitones / 12.0);
            for (int k = 0; k <= topBin; ++k)
                shifted[(size_t) k] = std::polar (1.0, in.pitchRatio * advanceOfBin[(size_t) k]);
            in.peaks = peaks.data();
            in.count = (int) peaks.size();
            in.x1 = x1.data();
            in.x2 = x2.data();
            in.previousAcc = previous.data();
            in.advanceOfBin = advanceOfBin.data();
            in.shiftedBinAdvance = shifted.data();
            in.pitchOn = semitones != 0.0;
            in.reset = reset;
            in.topBin = topBin;

            std::vector<Complex> rotation (peaks.size() + 1), narrowRotation (peaks.size() + 1);
            std::vector<int> shift (peaks.size() + 1, -99), narrowShift (peaks.size() + 1, -99);
            zembrit::resynth::peakAdvances (in, rotation.data(), shift.data());
            zembrit::resynth::detail::peakAdvancesFrom (in, 0, narrowRotation.data(), narrowShift.data());
            int turned = 0, moved = 0;
            for (size_t p = 0; p < peaks.size(); ++p)
            {
                ASSERT_EQ (rotation[p].real(), narrowRotation[p].real()) << p;
                ASSERT_EQ (rotation[p].imag(), narrowRotation[p].imag()) << p;
                ASSERT_EQ (shift[p], narrowShift[p]) << p;
                ASSERT_NEAR (std::abs (rotation[p]), 1.0, 1e-12) << p;
                turned += rotation[p] != Complex (1.0, 0.0);
                moved += shift[p] != 0;
            }
            EXPECT_EQ (turned > 0, ! reset);
            EXPECT_EQ (moved > 0, in.pitchOn);
        }
    }
}

TEST (ResynthesisKernels, TonalGainsAreTheSameWithEitherPath)
{
    // levels from flat noise to sharp tones, peaks at both ends (rings cut by the edges) and
    // an odd count
    constexpr int topBin = 1024;
    auto logmag = spreadValues (8, -6.0, 0.0);
    std::vector<int> peaks;
    for (int k = 0; k <= topBin; k += 5 + k % 7)
    {
        peaks.push_back (k);
        logmag[(size_t) k] += (double) (k % 4) * 1.2;
    }
    if (peaks.size() % 2 == 0)
        peaks.pop_back();
    std::vector<double> logSums ((size_t) topBin + 2, 0.0);
    for (int k = 0; k <= topBin; ++k)
        logSums[(size_t) k + 1] = logSums[(size_t) k] + logmag[(size_t) k];
    const zembrit::resynth::RingTable rings (topBin);

    zembrit::resynth::TonalGainInputs in;
    in.peaks = peaks.data();
    in.count = (int) peaks.size();
    in.logmag = logmag.data();
    in.logSums = logSums.data();
    in.rings = &rings;
    in.noiseGain = 0.3;
    in.tonalGain = 1.0;
    std::vector<double> gain (peaks.size() + 1), narrow (peaks.size() + 1);
    zembrit::resynth::tonalGains (in, gain.data());
    zembrit::resynth::detail::tonalGainsFrom (in, 0, narrow.data());
    bool sawNoise = false, sawTone = false;
    for (size_t p = 0; p < peaks.size(); ++p)
    {
        ASSERT_EQ (gain[p], narrow[p]) << p;
        sawNoise |= gain[p] == 0.3;
        sawTone |= gain[p] == 1.0;
    }
    EXPECT_TRUE (sawNoise && sawTone);
}

TEST (ResynthesisKernels, WidePeakTestKeepsTheBinsAboveTheirNeighbours)
{
    // coarse levels, so that equal neighbours (ties) are common: a peak stands strictly above
    // the bins below it and at least as high as the bins above
    std::mt19937 rng (12);
    std::vector<double> mag ((size_t) count);
    for (auto& m : mag)
        m = (double) (rng() % 6);
    std::vector<int> wide ((size_t) count), expected;
    int found = 0;
    const int next = zembrit::resynth::detail::peakBinsAvx2 (mag.data(), 2, count - 3, wide.data(), found);
    for (int k = 2; k < next; ++k)
    {
        if (mag[(size_t) k] > mag[(size_t) k - 1] && mag[(size_t) k] >= mag[(size_t) k + 1]
            && mag[(size_t) k] > mag[(size_t) k - 2] && mag[(size_t) k] >= mag[(size_t) k + 2])
            expected.push_back (k);
    }
    wide.resize ((size_t) found);
    EXPECT_EQ (wide, expected);
    if (next > 2)
    {
        EXPECT_GT (found, 50);
    }
}

TEST (ResynthesisKernels, WideRegionSumIsTheBinByBinSum)
{
    // each bin turned by the rotation and scaled by the gain, mask and formant gain, in the
    // order the two-lane loop takes them, onto what the accumulator held
    const auto re = spreadValues (30, -1.0, 1.0), im = spreadValues (31, -1.0, 1.0);
    const auto mask = spreadValues (32, 0.0, 1.0), formant = spreadValues (33, 0.06, 7.9);
    const std::complex<double> rotation = std::polar (1.0, 2.1);
    for (const bool withMask : { false, true })
    {
        std::vector<std::complex<double>> in ((size_t) count), wide ((size_t) count), expected ((size_t) count);
        for (int k = 0; k < count; ++k)
        {
            in[(size_t) k] = { re[(size_t) k], im[(size_t) k] };
            wide[(size_t) k] = expected[(size_t) k] = { im[(size_t) k], 0.5 };
        }
        const int first = 3, last = 700;
        const int next = zembrit::resynth::detail::addRotatedAvx2 (reinterpret_cast<const double*> (in.data()),
                                                                    reinterpret_cast<double*> (wide.data()),
                                                                    withMask ? mask.data() : nullptr, formant.data(), 0.7,
                                                                    rotation.real(), rotation.imag(), first, last);
        for (int j = first; j < next; ++j)
        {
            double a = 0.7;
            if (withMask)
                a *= mask[(size_t) j];
            a *= formant[(size_t) j];
            const auto x = in[(size_t) j];
            const std::complex<double> turned (x.real() * rotation.real() - x.imag() * rotation.imag(),
                                               x.imag() * rotation.real() + x.real() * rotation.imag());
            expected[(size_t) j] = { expected[(size_t) j].real() + turned.real() * a, expected[(size_t) j].imag() + turned.imag() * a };
        }
        for (int k = 0; k < count; ++k)
        {
            ASSERT_EQ (wide[(size_t) k].real(), expected[(size_t) k].real()) << k;
            ASSERT_EQ (wide[(size_t) k].imag(), expected[(size_t) k].imag()) << k;
        }
    }
}
