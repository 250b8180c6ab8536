#include "sound/ResynthesisAnalysis.h"
#include "sound/Resynthesis.h"

#include "core/CpuFeatures.h"
#include "sound/RenderScratch.h"
#include "sound/ResynthesisKernels.h"
#include "sound/VectorMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

using zembrit::spectral::AlignedArray;

namespace
{
constexpr double pi = 3.14159265358979323846;

// The analysis of a long sound takes a while: look at the render's cancel check every so
// many frames, so that a stale render stops well within 50 ms.
constexpr int framesPerCancelCheck = 32;

template <typename Sample>
void prefixSumsOfSquaresInto (const Sample* x, int n, std::vector<double>& sums)
{
    sums.resize ((size_t) n + 1);
    sums[0] = 0.0;
    for (int i = 0; i < n; ++i)
        sums[(size_t) i + 1] = sums[(size_t) i] + (double) x[i] * (double) x[i];
}

template <typename Sample>
std::vector<double> prefixSumsOfSquares (const Sample* x, int n)
{
    std::vector<double> sums;
    prefixSumsOfSquaresInto (x, n, sums);
    return sums;
}

std::vector<double> envelopeFromSums (const std::vector<double>& sums, int n, double sampleRate)
{
    const int half = (int) (0.005 * sampleRate) / 2;
    std::vector<double> env ((size_t) n);
    for (int j = 0; j < n; ++j)
    {
        const int a = std::max (j - half, 0), b = std::min (j + half + 1, n);
        env[(size_t) j] = (sums[(size_t) b] - sums[(size_t) a]) / (double) std::max (b - a, 1);
    }
    return env;
}

/** The centred moving mean of x² at sample j (over half samples each side, cut at the ends),
    from the running sums of x² (sums[k] is the sum below k): as envelopeFromSums gives it. */
inline double meanSquareAt (const std::vector<double>& sums, int j, int n, int half) noexcept
{
    const int a = std::max (j - half, 0), b = std::min (j + half + 1, n);
    return (sums[(size_t) b] - sums[(size_t) a]) / (double) std::max (b - a, 1);
}

/** The one test of a candidate attack: does the energy jump by 12 dB across it? The mean
    squares come from the running sums, only where a candidate looks. */
bool energyJumps (const std::vector<double>& sums, int m, int n, double sampleRate)
{
    const int half = (int) (0.005 * sampleRate) / 2;
    auto env = [&sums, n, half] (int j) { return meanSquareAt (sums, j, n, half); };
    const int preStart = std::max (m - (int) (0.02 * sampleRate), 0);
    const int preEnd = std::max (m - (int) (0.003 * sampleRate), 0);
    double pre = 0.0;
    if (preEnd > preStart)
    {
        for (int i = preStart; i < preEnd; ++i)
            pre += env (i);
        pre /= (double) (preEnd - preStart);
    }

    double post = 0.0;
    const int postEnd = std::min (m + (int) (0.015 * sampleRate), n);
    for (int i = m; i < postEnd; ++i)
        post = std::max (post, env (i));

    return 10.0 * std::log10 ((post + 1e-12) / (pre + 1e-12)) >= 12.0;
}
} // namespace

void windowedFrame (const float* signal, int numSamples, double x, const double* window, int fftSize,
                    const std::vector<double>* onsetPositions, double* frame)
{
    const long centre = std::lround (x);
    const long first = centre - fftSize / 2;
    long start = first, end = first + fftSize;

    if (onsetPositions != nullptr)
    {
        for (const double d : *onsetPositions)
        {
            if (d > x && (double) end > d)
                end = std::lround (d);
            if (d <= x && d > (double) start)
                start = std::lround (d);
        }
    }

    const long lo = std::max ({ start, 0L, first }), hi = std::min ({ end, (long) numSamples, first + fftSize });
    const int iLo = (int) (lo - first), iHi = (int) std::max (hi - first, (long) iLo);
    std::fill (frame, frame + iLo, 0.0);
    zembrit::resynth::windowedProduct (signal + first + iLo, window + iLo, iHi - iLo, frame + iLo);
    std::fill (frame + iHi, frame + fftSize, 0.0);
}

ComplexArray analysisFrame (const float* signal, int numSamples, double x, const std::vector<double>& window,
                            int fftSize, const std::vector<double>* onsetPositions)
{
    std::vector<double> frame ((size_t) fftSize);
    windowedFrame (signal, numSamples, x, window.data(), fftSize, onsetPositions, frame.data());

    ComplexArray spectrum ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        spectrum[(size_t) i] = { frame[(size_t) i], 0.0 };
    fftInPlace (spectrum, false);
    return spectrum;
}

std::vector<double> meanSquareEnvelope (const double* x, int numSamples, double sampleRate)
{
    return envelopeFromSums (prefixSumsOfSquares (x, numSamples), numSamples, sampleRate);
}

std::vector<double> meanSquareEnvelope (const float* x, int numSamples, double sampleRate)
{
    return envelopeFromSums (prefixSumsOfSquares (x, numSamples), numSamples, sampleRate);
}

namespace
{
/** zeroPhaseLowPass into y (numSamples values). */
void zeroPhaseLowPassInto (const float* x, int numSamples, double sampleRate, double* y)
{
    const double w = 2.0 * pi * 2500.0 / sampleRate;
    const double alpha = std::sin (w) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha, cw = std::cos (w);
    const double b0 = (1.0 - cw) / 2.0 / a0, b1 = (1.0 - cw) / a0, b2 = b0;
    const double a1 = -2.0 * cw / a0, a2 = (1.0 - alpha) / a0;

    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (int i = 0; i < numSamples; ++i)
    {
        const double in = x[i];
        const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = in; y2 = y1; y1 = out;
        y[i] = out;
    }

    x1 = x2 = y1 = y2 = 0.0;
    for (int i = numSamples; --i >= 0;)
    {
        const double in = y[i];
        const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1; x1 = in; y2 = y1; y1 = out;
        y[i] = out;
    }
}
} // namespace

std::vector<double> zeroPhaseLowPass (const float* x, int numSamples, double sampleRate)
{
    std::vector<double> y ((size_t) std::max (numSamples, 0));
    zeroPhaseLowPassInto (x, numSamples, sampleRate, y.data());
    return y;
}

std::vector<int> detectOnsets (const float* x, int n, double sr)
{
    constexpr int hop = 256, size = 1024;
    const int lastFrame = n / hop;
    const auto window = hannWindow (size);

    // Spectral flux of log magnitudes.
    std::vector<double> flux ((size_t) lastFrame + 1, 0.0);
    {
        AlignedArray<double> frame (size);
        AlignedArray<std::complex<double>> spectrum (size / 2 + 1);
        std::vector<double> previous (size / 2 + 1, 0.0), compressed (size / 2 + 1, 0.0);
        for (int i = 0; i <= lastFrame; ++i)
        {
            if (i % framesPerCancelCheck == 0 && isRenderCancelled())
                return {};
            windowedFrame (x, n, (double) (hop * i + size / 2), window.data(), size, nullptr, frame.data());
            zembrit::spectral::forwardReal (frame.data(), size, spectrum.data());
            // the compressed magnitudes two at a time, then the rises summed in bin order
            int k = 1;
            for (; k + 1 <= size / 2; k += 2)
            {
                const __m128d a = _mm_loadu_pd (reinterpret_cast<const double*> (spectrum.data() + k));
                const __m128d b = _mm_loadu_pd (reinterpret_cast<const double*> (spectrum.data() + k + 1));
                const __m128d sa = _mm_mul_pd (a, a), sb = _mm_mul_pd (b, b);
                const __m128d m = _mm_sqrt_pd (_mm_add_pd (_mm_unpacklo_pd (sa, sb), _mm_unpackhi_pd (sa, sb)));
                _mm_storeu_pd (compressed.data() + k, zembrit::vec::log (_mm_add_pd (_mm_set1_pd (1.0), _mm_mul_pd (_mm_set1_pd (10.0), m))));
            }
            for (; k <= size / 2; ++k)
            {
                const auto c = spectrum[(size_t) k];
                compressed[(size_t) k] = std::log (1.0 + 10.0 * std::sqrt (c.real() * c.real() + c.imag() * c.imag()));
            }
            double sum = 0.0;
            for (int bin = 1; bin <= size / 2; ++bin)
            {
                const double v = compressed[(size_t) bin];
                sum += std::max (0.0, v - previous[(size_t) bin]);
                previous[(size_t) bin] = v;
            }
            flux[(size_t) i] = sum;
        }
    }

    const double largest = *std::max_element (flux.begin(), flux.end());
    if (! (largest > 0.0))
        return {};
    for (auto& f : flux)
        f /= largest;

    if (isRenderCancelled())
        return {};
    // The energies of the whole signal and of its part above 2.5 kHz, as running sums of
    // squares: the tests read their moving means only around candidates.
    // The running sums live in this thread's scratch; called on its own (not from a render
    // that trims the scratch at its end) on a long sound, they are not kept past the limit.
    auto& scratch = zembrit::resynth::renderScratch();
    struct TrimSums
    {
        zembrit::resynth::RenderScratch& s;
        ~TrimSums()
        {
            if ((s.sumsFull.capacity() + s.sumsHigh.capacity()) * sizeof (double) > zembrit::resynth::RenderScratch::keptBytesLimit)
            {
                std::vector<double>().swap (s.sumsFull);
                std::vector<double>().swap (s.sumsHigh);
            }
        }
    } trimSums { scratch };
    auto& sumsFull = scratch.sumsFull;
    prefixSumsOfSquaresInto (x, n, sumsFull);
    if (isRenderCancelled())
        return {};
    // the low-passed signal one place up in the same array, each value read just before its
    // place takes the running sum
    auto& sumsHigh = scratch.sumsHigh;
    sumsHigh.resize ((size_t) n + 1);
    sumsHigh[0] = 0.0;
    zeroPhaseLowPassInto (x, n, sr, sumsHigh.data() + 1);
    if (isRenderCancelled())
        return {};
    for (int i = 0; i < n; ++i)
    {
        const double high = (double) x[i] - sumsHigh[(size_t) i + 1];
        sumsHigh[(size_t) i + 1] = sumsHigh[(size_t) i] + high * high;
    }

    // The loudest sample, four lanes at a time: a maximum is the same in any order, and
    // _mm_max_ps (v, peak) keeps peak when v is not a number, as std::max (peak, v) does.
    float peak = 0.0f;
    {
        const __m128 noSign = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        __m128 lanes = _mm_setzero_ps();
        int i = 0;
        for (; i + 3 < n; i += 4)
            lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), noSign), lanes);
        alignas (16) float part[4];
        _mm_store_ps (part, lanes);
        for (const float v : part)
            peak = std::max (peak, v);
        for (; i < n; ++i)
            peak = std::max (peak, std::abs (x[i]));
    }

    const int minFrames = (int) (0.05 * sr / hop);
    const int minGap = (int) (0.05 * sr);
    const int lead = (int) (0.002 * sr);
    int lastAccepted = -100000;
    std::vector<int> onsets;

    if (isRenderCancelled())
        return {};
    for (int e = 0; e <= lastFrame; ++e)
    {
        if (e % (8 * framesPerCancelCheck) == 0 && isRenderCancelled())
            return {};
        const int m0 = std::max (e - 8, 0), m1 = std::min (e + 8, lastFrame);
        double mean = 0.0;
        for (int j = m0; j <= m1; ++j)
            mean += flux[(size_t) j];
        mean /= (double) (m1 - m0 + 1);

        const double fe = flux[(size_t) e];
        bool isMaximum = true;
        for (int j = std::max (e - 3, 0); j <= std::min (e + 3, lastFrame) && isMaximum; ++j)
            isMaximum = fe >= flux[(size_t) j];
        if (! isMaximum || fe < 1.5 * mean + 0.08 || e - lastAccepted < minFrames)
            continue;

        const int w0 = std::max (hop * e - hop, 0), w1 = std::min (hop * e + size, n);
        float k = 0.0f;
        for (int i = w0; i < w1; ++i)
            k = std::max (k, std::abs (x[i]));
        if (k < 0.02f * peak)
            continue;

        int l = w0;
        for (int i = w0; i < w1; ++i)
        {
            if (std::abs (x[i]) > 0.3f * k)
            {
                l = i;
                break;
            }
        }
        int m = l - lead;
        if (m < 1)
            m = 0;

        if (! onsets.empty() && m - onsets.back() < minGap)
            continue;

        if (energyJumps (sumsFull, m, n, sr) || energyJumps (sumsHigh, m, n, sr))
        {
            onsets.push_back (m);
            lastAccepted = e;
        }
    }

    // The sound's own start counts as an attack when the first detected one comes late.
    int s = n;
    for (int i = 0; i < n; ++i)
    {
        if (std::abs (x[i]) >= 0.01f * peak)
        {
            s = i;
            break;
        }
    }
    s -= lead;
    if (s < 1)
        s = 0;
    if (onsets.empty() || onsets.front() > s + (int) (0.03 * sr))
        onsets.insert (onsets.begin(), s);

    return onsets;
}

std::vector<double> stretchWeights (const float* x, int n, const std::vector<int>& onsets, double sr)
{
    std::vector<double> weights;
    zembrit::resynth::stretchWeightsInto (x, n, onsets, sr, weights);
    return weights;
}

void zembrit::resynth::stretchWeightsInto (const float* x, int n, const std::vector<int>& onsets, double sr,
                                           std::vector<double>& weights)
{
    constexpr int hop = 128, size = 2048, bins = size / 2;
    const int b = n / hop;
    const auto window = hannWindow (size);
    const double hopMs = 128000.0 / sr;

    // Frame energies, and the spectral similarity of frames i0(k) and i1(k) around every frame k;
    // the smoothed spectra of the last five frames are kept in a ring.
    auto firstOf = [] (int k) { return std::max (k - 2, 0); };
    auto lastOf = [b] (int k) { return std::min (k + 2, b); };

    std::vector<double> energy ((size_t) b + 1), similarity ((size_t) b + 1, 1.0);
    {
        AlignedArray<double> frame (size);
        AlignedArray<std::complex<double>> spectrum (bins + 1);
        std::vector<double> sums (bins + 2);
        std::vector<std::vector<double>> ring (5, std::vector<double> (bins + 1, 0.0));
        int nextK = 0;

        // Each bin's power is smoothed over bins a..c, a band of ±6 % around it.
        std::vector<int> smoothLo (bins + 1, 0), smoothHi (bins + 1, 0);
        std::vector<double> smoothCount (bins + 1, 1.0);
        for (int l = 1; l <= bins; ++l)
        {
            const int h = std::max ((int) (0.06 * l), 1);
            const int a = std::max (l - h, 1), c = std::min (l + h, bins);
            smoothLo[(size_t) l] = a;
            smoothHi[(size_t) l] = c + 1;
            smoothCount[(size_t) l] = (double) (c - a + 1);
        }

        for (int j = 0; j <= b; ++j)
        {
            if (j % framesPerCancelCheck == 0 && isRenderCancelled())
            {
                weights.assign ((size_t) n, 1.0);
                return;
            }

            windowedFrame (x, n, (double) (hop * j), window.data(), size, nullptr, frame.data());
            zembrit::spectral::forwardReal (frame.data(), size, spectrum.data());

            // the last running sum is the frame's total power
            sums[0] = 0.0;
            for (int k = 0; k <= bins; ++k)
            {
                const auto c = spectrum[(size_t) k];
                sums[(size_t) k + 1] = sums[(size_t) k] + (c.real() * c.real() + c.imag() * c.imag());
            }
            energy[(size_t) j] = 10.0 * std::log10 (sums[(size_t) bins + 1] + 1e-20);

            // two bins at a time: the division and the root dominate
            auto& smooth = ring[(size_t) (j % 5)];
            int bin = zembrit::processorHasAvx2()
                          ? zembrit::resynth::detail::bandRootsAvx2 (sums.data(), smoothLo.data(), smoothHi.data(), smoothCount.data(),
                                                                     1, bins, smooth.data())
                          : 1;
            for (; bin + 1 <= bins; bin += 2)
            {
                const __m128d upper = _mm_set_pd (sums[(size_t) smoothHi[(size_t) bin + 1]], sums[(size_t) smoothHi[(size_t) bin]]);
                const __m128d lower = _mm_set_pd (sums[(size_t) smoothLo[(size_t) bin + 1]], sums[(size_t) smoothLo[(size_t) bin]]);
                _mm_storeu_pd (smooth.data() + bin, _mm_sqrt_pd (_mm_div_pd (_mm_sub_pd (upper, lower), _mm_loadu_pd (smoothCount.data() + bin))));
            }
            for (; bin <= bins; ++bin)
                smooth[(size_t) bin] = std::sqrt ((sums[(size_t) smoothHi[(size_t) bin]] - sums[(size_t) smoothLo[(size_t) bin]]) / smoothCount[(size_t) bin]);

            while (nextK <= b && lastOf (nextK) == j)
            {
                const auto& s0 = ring[(size_t) (firstOf (nextK) % 5)];
                const auto& s1 = smooth;
                // the three sums in two lanes each, odd and even bins apart (bins 1..1024)
                static_assert (bins % 2 == 0, "bins pair up");
                __m128d dots = _mm_setzero_pd(), norms0 = dots, norms1 = dots;
                for (int l = 1; l + 1 <= bins; l += 2)
                {
                    const __m128d a = _mm_loadu_pd (s0.data() + l), c = _mm_loadu_pd (s1.data() + l);
                    dots = _mm_add_pd (dots, _mm_mul_pd (a, c));
                    norms0 = _mm_add_pd (norms0, _mm_mul_pd (a, a));
                    norms1 = _mm_add_pd (norms1, _mm_mul_pd (c, c));
                }
                double lanes[3][2];
                _mm_storeu_pd (lanes[0], dots);
                _mm_storeu_pd (lanes[1], norms0);
                _mm_storeu_pd (lanes[2], norms1);
                double dot = lanes[0][0] + lanes[0][1], n0 = lanes[1][0] + lanes[1][1], n1 = lanes[2][0] + lanes[2][1];
                similarity[(size_t) nextK] = dot / std::sqrt (n0 * n1 + 1e-30);
                ++nextK;
            }
        }
    }

    const double emax = *std::max_element (energy.begin(), energy.end());

    std::vector<double> raw ((size_t) b + 1, 1.0);
    for (int k = 0; k <= b; ++k)
    {
        const int i0 = firstOf (k), i1 = lastOf (k);
        if (i0 == i1)
            continue;
        const double e0 = energy[(size_t) i0], e1 = energy[(size_t) i1];
        if (std::min (e0, e1) < emax - 50.0)
        {
            raw[(size_t) k] = 0.5;
            continue;
        }
        const double d = (double) (i1 - i0);
        double c = (e1 - e0) / (d * hopMs) * 10.0;
        c = c > 0.0 ? c / 3.0 : c / -12.0;
        const double f = (1.0 - similarity[(size_t) k]) * 4.0 / d / 0.02;
        raw[(size_t) k] = 1.0 / (f * f + c * c + 1.0);
    }

    const int hw = std::max ((int) std::lround (9.0 / hopMs), 1);
    std::vector<double> rawSums ((size_t) b + 2, 0.0), smoothed ((size_t) b + 1);
    for (int k = 0; k <= b; ++k)
        rawSums[(size_t) k + 1] = rawSums[(size_t) k] + raw[(size_t) k];
    for (int k = 0; k <= b; ++k)
    {
        const int a = std::max (k - hw, 0), c = std::min (k + hw, b);
        smoothed[(size_t) k] = (rawSums[(size_t) c + 1] - rawSums[(size_t) a]) / (double) (c - a + 1);
    }

    weights.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double q = (double) i / hop;
        const int idx = std::min ((int) q, b);
        const double m0 = smoothed[(size_t) idx], m1 = smoothed[(size_t) std::min (idx + 1, b)];
        weights[(size_t) i] = m0 + (m1 - m0) * (q - idx);
    }

    // Attacks keep their shape: no stretch from 1 ms before to 6 ms after, full at 16 ms.
    const double quiet = 0.006 * sr, ramp = 0.01 * sr;
    for (const int h : onsets)
    {
        const int l0 = std::max (h - (int) (0.001 * sr), 0), l1 = std::min (h + (int) (0.016 * sr), n);
        for (int l = l0; l < l1; ++l)
        {
            const double since = (double) (l - h);
            weights[(size_t) l] *= since < quiet ? 0.0 : (since - quiet) / ramp;
        }
    }
}

TimeMap buildTimeMap (const std::vector<double>& weights, const std::vector<int>& onsets, int n, double stretch)
{
    TimeMap map;
    zembrit::resynth::buildTimeMapInto (weights, onsets, n, stretch, map);
    return map;
}

void zembrit::resynth::buildTimeMapInto (const std::vector<double>& weightsIn, const std::vector<int>& onsets, int n,
                                         double stretch, TimeMap& map)
{
    map.onsetPositions.clear();
    n = std::max (n, 0);
    const double L = stretch;

    // A weight is 0 or at least 0.02 (1 past the given ones). Only a search that may meet the
    // rates' floor (a stretch below 1) reads them over and over: it gets them in an array.
    auto weightAt = [&weightsIn] (int i)
    {
        if (i >= (int) weightsIn.size())
            return 1.0;
        const double v = weightsIn[(size_t) i];
        return v > 0.0 ? std::max (v, 0.02) : 0.0;
    };
    std::vector<double> w;
    if (L < 1.0)
    {
        w.resize ((size_t) n);
        for (int i = 0; i < n; ++i)
            w[(size_t) i] = weightAt (i);
    }

    std::vector<int> bounds { 0 };
    for (const int o : onsets)
        if (o >= 1 && o < n)
            bounds.push_back (o);
    bounds.push_back (n);

    // Each sample's rate goes where the forward map will hold its running sum.
    map.forward.assign ((size_t) n + 1, L);
    map.forward[0] = 0.0;
    double* rate = map.forward.data() + 1;

    for (size_t s = 0; s + 1 < bounds.size(); ++s)
    {
        const int a = bounds[s], bEnd = bounds[s + 1];
        if (bEnd <= a)
            continue;
        const double target = L * (double) (bEnd - a);
        const double* segment = w.empty() ? nullptr : w.data() + a;
        const int length = bEnd - a;
        // Every weight is 0 or at least 0.02, so for a gain g >= 0 no rate reaches the 0.05
        // floor and the sum of the rates is the length plus g times the weights' sum: the
        // search for a stretch (g >= 0 throughout) then costs no pass over the segment.
        double weightSum = 0.0;
        if (L >= 1.0)
        {
            // four running sums, so that the additions need not wait for each other
            double lanes[4] = {};
            int i = 0;
            for (; i + 3 < length; i += 4)
                for (int l = 0; l < 4; ++l)
                    lanes[l] += weightAt (a + i + l);
            for (; i < length; ++i)
                lanes[0] += weightAt (a + i);
            weightSum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        }
        auto sumFor = [segment, length, weightSum] (double g)
        {
            if (g >= 0.0)
                return (double) length + g * weightSum;
            // Four running sums in two pairs of vector lanes, so that the additions need not
            // wait for each other.
            const __m128d gain = _mm_set1_pd (g), one = _mm_set1_pd (1.0), least = _mm_set1_pd (0.05);
            __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
            int i = 0;
            for (; i + 3 < length; i += 4)
            {
                s01 = _mm_add_pd (s01, _mm_max_pd (least, _mm_add_pd (one, _mm_mul_pd (gain, _mm_loadu_pd (segment + i)))));
                s23 = _mm_add_pd (s23, _mm_max_pd (least, _mm_add_pd (one, _mm_mul_pd (gain, _mm_loadu_pd (segment + i + 2)))));
            }
            double lanes[4];
            _mm_storeu_pd (lanes, s01);
            _mm_storeu_pd (lanes + 2, s23);
            for (; i < length; ++i)
                lanes[0] += std::max (0.05, 1.0 + g * segment[i]);
            return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
        };
        if (isRenderCancelled())
            break;

        double lo, hi;
        if (L >= 1.0)
        {
            lo = 0.0;
            hi = 1.0;
            while (sumFor (hi) < target && hi < 10000000.0)
                hi *= 2.0;
        }
        else
        {
            hi = 0.0;
            lo = -1.0;
            while (sumFor (lo) > target && lo > -10000000.0)
                lo *= 2.0;
        }

        for (int step = 0; step < 60; ++step)
        {
            if (step % 8 == 0 && isRenderCancelled())
                break;
            const double mid = (lo + hi) * 0.5;
            if (sumFor (mid) >= target)
                hi = mid;
            else
                lo = mid;
        }

        const double g = (lo + hi) * 0.5;
        if (std::abs (sumFor (g) - target) > 1.0)
            continue; // no solution within one sample: the plain stretch stays
        for (int i = a; i < bEnd; ++i)
            rate[i] = std::max (0.05, 1.0 + g * weightAt (i));
    }

    // A cancelled render throws the map away: the running sums and the inverse of a long
    // sound would only hold up its end.
    if (isRenderCancelled())
    {
        map.forward.clear();
        map.inverse.clear();
        return;
    }
    for (int i = 0; i < n; ++i)
        map.forward[(size_t) i + 1] = map.forward[(size_t) i] + map.forward[(size_t) i + 1];

    const int outLength = (int) std::ceil (map.forward[(size_t) n]);
    map.inverse.assign ((size_t) outLength + 1, 0.0);
    int i = 0;
    for (int j = 0; j <= outLength; ++j)
    {
        while (i < n - 1 && (double) j >= map.forward[(size_t) i + 1])
            ++i;
        const double span = n > 0 ? map.forward[(size_t) i + 1] - map.forward[(size_t) i] : 1.0;
        map.inverse[(size_t) j] = (double) i + ((double) j - map.forward[(size_t) i]) / std::max (span, 1e-9);
    }

    for (const int o : onsets)
        if (o > 0)
            map.onsetPositions.push_back ((double) o);
}

namespace zembrit::resynth
{
size_t RenderScratch::bytesHeld() const noexcept
{
    return mono.capacity() * sizeof (float)
         + (sumsFull.capacity() + sumsHigh.capacity() + weights.capacity() + map.forward.capacity()
            + map.inverse.capacity() + map.onsetPositions.capacity()) * sizeof (double);
}

void RenderScratch::releaseIfOverLimit()
{
    if (bytesHeld() <= keptBytesLimit)
        return;
    std::vector<float>().swap (mono);
    for (auto* v : { &sumsFull, &sumsHigh, &weights, &map.forward, &map.inverse, &map.onsetPositions })
        std::vector<double>().swap (*v);
}

RenderScratch& renderScratch()
{
    thread_local RenderScratch scratch;
    return scratch;
}
} // namespace zembrit::resynth
