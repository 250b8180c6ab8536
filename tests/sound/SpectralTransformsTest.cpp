/*
 * Checks the double-precision transforms against slow but simple references, and the framework's
 * float FFT against both FFTW and the same direct sum. The chain of trust starts at directDft:
 * fftInPlace is compared with it, then serves as the reference for the real and even transforms,
 * and the partial and floored variants are compared with the full even transform. When several
 * tests fail together, start with the first one. Inputs come from seeded generators, so a failure
 * repeats with the same numbers.
 */
#include "sound/SpectralTransforms.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr long double pi = 3.141592653589793238462643383279502884L;

/** The plain definition, summed in long double. */
ComplexArray directDft (const ComplexArray& x, bool inverse)
{
    // Takes n * n steps, which is fine for the sizes used here. The angles are computed once for
    // the n possible positions, with a negative sign for the forward direction.
    const auto n = x.size();
    std::vector<long double> cosines (n), sines (n);
    for (size_t i = 0; i < n; ++i)
    {
        const long double a = (inverse ? 2 : -2) * pi * (long double) i / (long double) n;
        cosines[i] = std::cos (a);
        sines[i] = std::sin (a);
    }
    ComplexArray out (n);
    for (size_t k = 0; k < n; ++k)
    {
        long double re = 0, im = 0;
        // t follows j * k modulo n by adding k each time, so the product is never formed and the
        // table index stays below n. For n = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
        for (size_t j = 0, t = 0; j < n; ++j, t = (t + k) % n)
        {
            re += (long double) x[j].real() * cosines[t] - (long double) x[j].imag() * sines[t];
            im += (long double) x[j].real() * sines[t] + (long double) x[j].imag() * cosines[t];
        }
        // Only the inverse is scaled, by 1 / n, so forward followed by inverse gives the input
        // back. The transforms under test must follow the same convention.
        if (inverse)
        {
            re /= (long double) n;
            im /= (long double) n;
        }
        out[k] = { (double) re, (double) im };
    }
    return out;
}

ComplexArray randomSignal (size_t n, unsigned seed)
{
    // Dividing a 32-bit draw by 2^32 and subtracting 0.5 gives values from -0.5 up to but not
    // including 0.5. The engine is used directly because its sequence is fixed by the standard,
    // while that of the library's distributions is not. Braces evaluate left to right, so the real
    // part always takes the first draw.
    std::mt19937 rng (seed);
    ComplexArray x (n);
    for (auto& v : x)
        v = { (double) rng() / 4294967296.0 - 0.5, (double) rng() / 4294967296.0 - 0.5 };
    return x;
}

double largestDifference (const std::complex<double>* a, const std::complex<double>* b, size_t n)
{
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}
} // namespace

TEST (FftInPlace, AgreesWithTheDirectTransformForwardAndInverseOnAnyAlignment)
{
    // Size 1 is the edge case where the transform must return its input.
    for (const int size : { 1, 2, 8, 64, 1024, 2048 })
    {
        for (const bool inverse : { false, true })
        {
            for (const size_t offset : { (size_t) 0, (size_t) 1 })
            {
                SCOPED_TRACE (testing::Message() << "size " << size << (inverse ? " inverse" : " forward") << " offset " << offset);
                const auto x = randomSignal ((size_t) size, (unsigned) size);
                const auto expected = directDft (x, inverse);

                // The offset copy is misaligned for vector code: the transform must not care.
                ComplexArray storage ((size_t) size + offset);
                std::copy (x.begin(), x.end(), storage.begin() + (long) offset);
                fftInPlace (storage.data() + offset, size, inverse);
                // The allowance grows with the square root of the size, as rounding errors tend
                // to: 1e-12 for size 1 and 3.2e-11 for 1024.
                EXPECT_LT (largestDifference (storage.data() + offset, expected.data(), (size_t) size), 1e-12 * std::sqrt ((double) size));
            }
        }
    }
}

TEST (FftInPlace, RealHelpersAgreeWithTheComplexTransform)
{
    using namespace zembrit::spectral;
    for (const int size : { 16, 1024, 2048 })
    {
        SCOPED_TRACE (size);
        const auto a = randomSignal ((size_t) size, 1), b = randomSignal ((size_t) size, 2);
        // The real arrays and the complex copies hold the same numbers, the latter with zero
        // imaginary parts, so the complex transform gives the reference for each real helper.
        AlignedArray<double> ra ((size_t) size), rb ((size_t) size), back ((size_t) size);
        ComplexArray ca ((size_t) size), cb ((size_t) size);
        for (int i = 0; i < size; ++i)
        {
            ra[(size_t) i] = a[(size_t) i].real();
            rb[(size_t) i] = b[(size_t) i].real();
            ca[(size_t) i] = ra[(size_t) i];
            cb[(size_t) i] = rb[(size_t) i];
        }
        fftInPlace (ca, false);
        fftInPlace (cb, false);

        // The spectrum of a real signal repeats itself as conjugates above the middle, so size / 2
        // + 1 bins describe it fully: 9 for size 16.
        const auto half = (size_t) size / 2 + 1;
        AlignedArray<std::complex<double>> sa (half), sb (half), scratch ((size_t) size), single (half);
        // Two different signals go through one call, so anything leaking from one into the other
        // would show up as a difference. The scratch array is given size elements, not just half.
        forwardRealPair (ra.data(), rb.data(), size, sa.data(), sb.data(), scratch.data());
        EXPECT_LT (largestDifference (sa.data(), ca.data(), half), 1e-11);
        EXPECT_LT (largestDifference (sb.data(), cb.data(), half), 1e-11);

        forwardReal (ra.data(), size, single.data());
        EXPECT_LT (largestDifference (single.data(), ca.data(), half), 1e-11);

        // Back from the half spectrum to the signal.
        inverseHermitian (single.data(), size, back.data());
        double worst = 0.0;
        for (int i = 0; i < size; ++i)
            worst = std::max (worst, std::abs (back[(size_t) i] - ra[(size_t) i]));
        EXPECT_LT (worst, 1e-13);
    }
}

TEST (FftInPlace, EvenTransformIsTheTransformOfTheMirroredSequence)
{
    for (const int n : { 9, 1025, 2049 })
    {
        SCOPED_TRACE (n);
        // Mirroring n values without repeating the two ends gives 2 * (n - 1) points, a power of
        // two for each n tried: 9 becomes 16 and 1025 becomes 2048.
        const int full = 2 * (n - 1);
        const auto source = randomSignal ((size_t) n, 3);
        zembrit::spectral::AlignedArray<double> values ((size_t) n), result ((size_t) n);
        ComplexArray mirrored ((size_t) full);
        for (int i = 0; i < n; ++i)
            values[(size_t) i] = source[(size_t) i].real();
        // For n = 9, index 9 takes value 7 and index 15 takes value 1. Values 0 and 8 appear once,
        // the others twice, and evenRealTransform has to weight them the same way.
        for (int i = 0; i < full; ++i)
            mirrored[(size_t) i] = values[(size_t) (i < n ? i : full - i)];
        fftInPlace (mirrored, false);

        zembrit::spectral::evenRealTransform (values.data(), n, result.data());
        double worst = 0.0;
        for (int k = 0; k < n; ++k)
        {
            worst = std::max (worst, std::abs (result[(size_t) k] - mirrored[(size_t) k].real()));
            // A real, symmetric sequence has a real spectrum. An imaginary part here would mean
            // the mirroring is wrong, not the function under test.
            EXPECT_LT (std::abs (mirrored[(size_t) k].imag()), 1e-9);
        }
        EXPECT_LT (worst, 1e-10);
    }
}

TEST (FftInPlace, PartialEvenTransformGivesTheWholeTransformsValues)
{
    // Zero tails (the short and the long ones, crossing the middle) and cut outputs, within
    // and beyond the first of the running-sum stretches: the values given are the whole
    // transform's, bit for bit, and nothing past the cut is written.
    constexpr int n = 1025;
    const auto source = randomSignal ((size_t) n, 11);
    struct Case { int inputs, outputs; };
    // The first number is how many inputs are given and the second how many outputs are wanted.
    // 600 inputs reach past the middle of 1025, and { 30, 31 } cuts both sides at once.
    for (const auto c : { Case { 59, n }, Case { 1, n }, Case { 600, n }, Case { n, 59 }, Case { n, 2 },
                          Case { n, 260 }, Case { n, 700 }, Case { 30, 31 } })
    {
        SCOPED_TRACE (testing::Message() << c.inputs << " " << c.outputs);
        zembrit::spectral::AlignedArray<double> values ((size_t) n), whole ((size_t) n), part ((size_t) n);
        for (int i = 0; i < c.inputs; ++i)
            values[(size_t) i] = source[(size_t) i].real();
        // The whole transform has to run while the tail still holds zeros. Only afterwards is the
        // tail filled with large values, so that reading any of them would spoil the partial
        // result.
        zembrit::spectral::evenRealTransform (values.data(), n, whole.data());
        for (int i = c.inputs; i < n; ++i)
            values[(size_t) i] = 1.0e6; // must not be read
        // A marker value to show writes past the cut.
        for (int i = 0; i < n; ++i)
            part[(size_t) i] = -7.0;
        zembrit::spectral::evenRealTransformPart (values.data(), n, c.inputs, c.outputs, part.data());
        for (int k = 0; k < n; ++k)
        {
            // Compared without tolerance, so the partial version must do its arithmetic in the
            // same order as the whole one. ASSERT_EQ ends the test at the first wrong value,
            // leaving the remaining cases unrun.
            if (k < c.outputs)
                ASSERT_EQ (part[(size_t) k], whole[(size_t) k]) << k;
            else
                ASSERT_EQ (part[(size_t) k], -7.0) << k;
        }
    }
}

TEST (FftInPlace, EvenTransformWithAFloorIsTheLargerOfTheTwo)
{
    // a sparse input (as the envelope's cepstrum is) and a floor that wins about half the time
    constexpr int n = 1025;
    const auto source = randomSignal ((size_t) n, 13);
    zembrit::spectral::AlignedArray<double> values ((size_t) n), whole ((size_t) n), floorValues ((size_t) n), raised ((size_t) n);
    for (int i = 0; i < 59; ++i)
        values[(size_t) i] = source[(size_t) i].real();
    zembrit::spectral::evenRealTransform (values.data(), n, whole.data());
    // Built from the finished transform so that the winner is known for each output: even
    // positions lie above it and odd ones below, by 0.01 to 0.03. The offsets start +0.01, -0.02,
    // +0.03, -0.01, so the floor wins 513 of the 1025 outputs.
    for (int i = 0; i < n; ++i)
        floorValues[(size_t) i] = whole[(size_t) i] + (i % 2 == 0 ? 0.01 : -0.01) * (1 + i % 3);
    // 59 is the number of leading inputs that may be nonzero and has to match the loop that filled
    // them.
    zembrit::spectral::evenRealTransformAtLeast (values.data(), n, 59, floorValues.data(), raised.data());
    for (int k = 0; k < n; ++k)
        ASSERT_EQ (raised[(size_t) k], std::max (whole[(size_t) k], floorValues[(size_t) k])) << k;
}

//==============================================================================
// The framework's float FFT must run on FFTW (its built-in engine is many times slower) and
// give the transform's results.

TEST (JuceFft, RunsOnFftw)
{
    // With the same plan flags FFTW gives bit-identical results; the built-in engine rounds
    // differently.
    constexpr int order = 10, size = 1 << order;
    const juce::dsp::FFT fft (order);
    const auto x = randomSignal (size, 5);
    std::vector<juce::dsp::Complex<float>> in (size), viaJuce (size), viaFftw (size);
    // Both engines get the same floats, so a difference in the results can come only from the
    // arithmetic.
    for (int i = 0; i < size; ++i)
        in[(size_t) i] = { (float) x[(size_t) i].real(), (float) x[(size_t) i].imag() };
    fft.perform (in.data(), viaJuce.data(), false);

    // planned out of place on arrays of its own, as the framework plans
    std::vector<juce::dsp::Complex<float>> planIn (size), planOut (size);
    // FFTW_ESTIMATE chooses a plan without timing anything and leaves the arrays untouched.
    // FFTW_UNALIGNED allows the plan to run on other arrays whatever their alignment, which the
    // next call relies on. Those arrays must also be separate for input and output, as in the
    // plan. The casts work because both complex types are a pair of floats.
    auto* plan = fftwf_plan_dft_1d (size, reinterpret_cast<fftwf_complex*> (planIn.data()),
                                    reinterpret_cast<fftwf_complex*> (planOut.data()), FFTW_FORWARD,
                                    FFTW_UNALIGNED | FFTW_ESTIMATE);
    fftwf_execute_dft (plan, reinterpret_cast<fftwf_complex*> (in.data()), reinterpret_cast<fftwf_complex*> (viaFftw.data()));
    fftwf_destroy_plan (plan);

    // Counting the matches lets a failure show how many of the 1024 bins agree, not just that one
    // differs.
    int identical = 0;
    for (int i = 0; i < size; ++i)
        identical += viaJuce[(size_t) i] == viaFftw[(size_t) i] ? 1 : 0;
    EXPECT_EQ (identical, size);
}

TEST (JuceFft, ComplexRealAndMagnitudeTransformsAgreeWithTheDirectTransform)
{
    for (const int order : { 4, 8, 11 })
    {
        SCOPED_TRACE (order);
        const int size = 1 << order;
        const juce::dsp::FFT fft (order);
        const auto x = randomSignal ((size_t) size, (unsigned) order);
        // The forward sums grow with size, so the allowance does too: 3.2e-5 for 16 points and
        // about 0.0041 for 2048. The inverse is divided by size, and its allowance is divided
        // likewise.
        const double tolerance = 2e-6 * size;

        // perform, forward and inverse
        for (const bool inverse : { false, true })
        {
            std::vector<juce::dsp::Complex<float>> in ((size_t) size), out ((size_t) size);
            for (int i = 0; i < size; ++i)
                in[(size_t) i] = { (float) x[(size_t) i].real(), (float) x[(size_t) i].imag() };
            // The reference is computed from the floats after rounding, so the loss from double to
            // float in the input is not counted as an error of the transform.
            ComplexArray rounded ((size_t) size);
            for (int i = 0; i < size; ++i)
                rounded[(size_t) i] = { in[(size_t) i].real(), in[(size_t) i].imag() };
            const auto expected = directDft (rounded, inverse);
            fft.perform (in.data(), out.data(), inverse);
            double worst = 0.0;
            for (int i = 0; i < size; ++i)
                worst = std::max (worst, std::abs (std::complex<double> (out[(size_t) i].real(), out[(size_t) i].imag()) - expected[(size_t) i]));
            EXPECT_LT (worst, inverse ? tolerance / size : tolerance);
        }

        // the real-only transforms take the real parts
        ComplexArray realInput ((size_t) size);
        for (int i = 0; i < size; ++i)
            realInput[(size_t) i] = (double) (float) x[(size_t) i].real();
        const auto expected = directDft (realInput, false);

        for (const bool ignoreNegative : { false, true })
        {
            // Both calls work in place and need room for 2 * size floats, though only the first
            // size hold input. The transform fills the array with interleaved real and imaginary
            // parts.
            std::vector<float> data ((size_t) size * 2, 0.0f), magnitudes ((size_t) size * 2, 0.0f);
            for (int i = 0; i < size; ++i)
                data[(size_t) i] = magnitudes[(size_t) i] = (float) realInput[(size_t) i].real();
            fft.performRealOnlyForwardTransform (data.data(), ignoreNegative);
            fft.performFrequencyOnlyForwardTransform (magnitudes.data(), ignoreNegative);

            // When negative frequencies are ignored, only the bins up to and including the middle
            // are compared, 9 of 16 for order 4. Otherwise the mirrored upper bins must be right
            // as well.
            const int bins = ignoreNegative ? size / 2 + 1 : size;
            double worstBin = 0.0, worstMagnitude = 0.0;
            for (int k = 0; k < bins; ++k)
            {
                const std::complex<double> bin (data[(size_t) (2 * k)], data[(size_t) (2 * k + 1)]);
                worstBin = std::max (worstBin, std::abs (bin - expected[(size_t) k]));
                // Magnitudes are packed one per bin, so the index is k here and not 2 * k.
                worstMagnitude = std::max (worstMagnitude, std::abs ((double) magnitudes[(size_t) k] - std::abs (expected[(size_t) k])));
            }
            EXPECT_LT (worstBin, tolerance) << "ignoreNegativeFreqs " << ignoreNegative;
            EXPECT_LT (worstMagnitude, tolerance) << "ignoreNegativeFreqs " << ignoreNegative;
        }
    }
}
