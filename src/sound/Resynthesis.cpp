#include "sound/Resynthesis.h"

#include "core/ZembritProcessor.h"
#include "core/CpuFeatures.h"
#include "sound/RenderScratch.h"
#include "sound/ResynthesisKernels.h"
#include "sound/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

using zembrit::spectral::AlignedArray;
using Complex = std::complex<double>;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr int frameSize = 2048;
constexpr int hop = 256;
constexpr int bins = frameSize / 2; // the top bin's index; bins 0..1024 are kept

thread_local const RenderCancelCheck* renderCancelSlot = nullptr;

struct CancelSlotScope
{
    explicit CancelSlotScope (const RenderCancelCheck* check) { renderCancelSlot = check; }
    ~CancelSlotScope() { renderCancelSlot = nullptr; }
};

const std::vector<double>& synthesisWindow()
{
    static const std::vector<double> w = hannWindow (frameSize);
    return w;
}

/** Expected phase advance of bin k over one hop. */
inline double binAdvance (int k) noexcept { return twoPi * (double) k * (double) hop / (double) frameSize; }

inline double magnitudeOf (Complex c) noexcept { return std::sqrt (c.real() * c.real() + c.imag() * c.imag()); }

/** The plain complex product (no recovery of infinite parts, which never occur here). */
inline Complex mul (Complex a, Complex b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

/** e^(i·arg c), with arg 0 = 0: phases are carried as unit vectors, so that no bin needs an
    arc tangent and a peak needs one only when the pitch moves. */
inline Complex unitOf (Complex c) noexcept
{
    const double m = magnitudeOf (c);
    return m > 0.0 ? c / m : Complex (1.0, 0.0);
}

/** Bins that stand above both neighbours on either side; bin 1 alone when there are none.
    Written without branches: on a noisy spectrum every test is a coin toss. */
void findPeaks (const double* mag, std::vector<int>& peaks)
{
    peaks.resize (bins);
    int* out = peaks.data();
    int count = 0;
    int k = zembrit::processorHasAvx2() ? zembrit::resynth::detail::peakBinsAvx2 (mag, 2, bins - 2, out, count) : 2;
    for (; k + 1 <= bins - 2; k += 2)
    {
        // bins k and k + 1 against their neighbours at once
        const __m128d m = _mm_loadu_pd (mag + k);
        const __m128d above = _mm_and_pd (_mm_and_pd (_mm_cmpgt_pd (m, _mm_loadu_pd (mag + k - 1)), _mm_cmpge_pd (m, _mm_loadu_pd (mag + k + 1))),
                                          _mm_and_pd (_mm_cmpgt_pd (m, _mm_loadu_pd (mag + k - 2)), _mm_cmpge_pd (m, _mm_loadu_pd (mag + k + 2))));
        const int bits = _mm_movemask_pd (above);
        out[count] = k;
        count += bits & 1;
        out[count] = k + 1;
        count += bits >> 1;
    }
    for (; k <= bins - 2; ++k)
    {
        const double m = mag[k];
        const int isPeak = (int) (m > mag[k - 1]) & (int) (m >= mag[k + 1]) & (int) (m > mag[k - 2]) & (int) (m >= mag[k + 2]);
        out[count] = k;
        count += isPeak;
    }
    if (count == 0)
        out[count++] = 1;
    peaks.resize ((size_t) count);
}

/** The bins that belong to peak p: those nearer to it than to its neighbours (the lower
    peak at equal distance); together they cover 0..1024. */
inline int regionStartOf (const std::vector<int>& peaks, size_t p) noexcept
{
    return p == 0 ? 0 : (peaks[p - 1] + peaks[p]) / 2 + 1;
}

inline int regionEndOf (const std::vector<int>& peaks, size_t p) noexcept
{
    return p + 1 == peaks.size() ? bins : (peaks[p] + peaks[p + 1]) / 2;
}

/** What the peaks of a frame carry from its analysis pair into the synthesis: the rotation
    of each peak's region and, when the pitch moves, the bins its energy moves by. Sized for a whole frame (plus one for the pairs),
    so that a render allocates them once. */
struct PeakAdvances
{
    explicit PeakAdvances (double pitchRatio)
        : rotation (bins + 2), shift (bins + 2, 0), shiftedBinAdvance (bins + 1), advanceOfBin (bins + 1)
    {
        for (int k = 0; k <= bins; ++k)
        {
            advanceOfBin[(size_t) k] = binAdvance (k);
            shiftedBinAdvance[(size_t) k] = std::polar (1.0, pitchRatio * binAdvance (k));
        }
    }

    std::vector<Complex> rotation; // what the peak's region is turned by: 1 on a reset
    std::vector<int> shift;
    std::vector<Complex> shiftedBinAdvance; // e^(i·O·ω_k)
    std::vector<double> advanceOfBin;       // ω_k
};

/** What the frame loop knows of one output frame. */
struct FrameContext
{
    double position = 0.0; // input position the frame plays
    bool first = false;
    bool reset = false;    // first frame, or the frame crossed an onset
    double localRate = 1.0;
};

/** The shared frame loop: analysis pairs along the map, a spectrum built by `build`, and a
    window-normalised overlap-add that never lets a frame reach across an onset. Writes the
    map's output length of samples to result; false when the render was cancelled. */
template <typename Build>
bool runFrames (const float* x, int n, const TimeMap& map, bool capAtInputEnd, float* result, Build&& build)
{
    const int outLength = map.outputLength();
    const auto& w = synthesisWindow();
    const auto& onsets = map.onsetPositions;

    AlignedArray<double> frameA (frameSize), frameB (frameSize), signal (frameSize);
    AlignedArray<Complex> x1 (bins + 1), x2 (bins + 1), y (bins + 1), scratch (frameSize);

    // A frame adds to the 2048 output samples around its centre t, and no later frame reaches
    // below t + hop - 1024: the sums live in a ring, and each sample is finished once no frame
    // can add to it any more.
    constexpr long ringSize = 4 * frameSize, ringMask = ringSize - 1;
    std::vector<double> out ((size_t) ringSize, 0.0), weight ((size_t) ringSize, 0.0);
    long finished = 0;
    auto finishUpTo = [&] (long end)
    {
        end = std::min (end, (long) outLength);
        // in the ring's unbroken runs, two samples at a time
        const __m128d least = _mm_set1_pd (0.9), zero = _mm_setzero_pd();
        while (finished < end)
        {
            const long r0 = finished & ringMask;
            const long chunk = std::min (end - finished, ringSize - r0);
            double* o = out.data() + r0;
            double* wt = weight.data() + r0;
            float* samples = result + finished;
            long j = 0;
            for (; j + 1 < chunk; j += 2)
            {
                const __m128 v = _mm_cvtpd_ps (_mm_div_pd (_mm_loadu_pd (o + j), _mm_max_pd (_mm_loadu_pd (wt + j), least)));
                _mm_storel_pi (reinterpret_cast<__m64*> (samples + j), v);
                _mm_storeu_pd (o + j, zero);
                _mm_storeu_pd (wt + j, zero);
            }
            for (; j < chunk; ++j)
            {
                samples[j] = (float) (o[j] / std::max (wt[j], 0.9));
                o[j] = 0.0;
                wt[j] = 0.0;
            }
            finished += chunk;
        }
    };

    size_t onsetIndex = 0;
    const double scale = 1.0 / (double) frameSize;
    const bool wide = zembrit::processorHasAvx2();

    for (long t = 0; t < (long) outLength + frameSize / 2; t += hop)
    {
        if (isRenderCancelled())
            return false;

        // The map is read once a frame, a page or so apart: ask for the next frames' entries
        // now, so that the loads below do not wait on memory (prefetches never fault).
        {
            const double* ahead = map.inverse.data() + std::min (t + 2 * hop, (long) outLength);
            _mm_prefetch (reinterpret_cast<const char*> (ahead), _MM_HINT_T0);
            const double next = map.inverse[(size_t) std::min (t + hop, (long) outLength)];
            const int v = juce::jlimit (0, std::max (n - 1, 0), (int) next);
            _mm_prefetch (reinterpret_cast<const char*> (map.forward.data() + v), _MM_HINT_T0);
            _mm_prefetch (reinterpret_cast<const char*> (map.forward.data() + v + 1), _MM_HINT_T0);
        }

        FrameContext frame;
        frame.position = map.inverse[(size_t) std::min (t, (long) outLength)];
        const double f = frame.position;

        bool crossed = false;
        while (onsetIndex < onsets.size() && f >= onsets[onsetIndex])
        {
            ++onsetIndex;
            crossed = true;
        }
        frame.first = t == 0;
        frame.reset = crossed || frame.first;
        const int u = juce::jlimit (0, std::max (n - 1, 0), (int) f);
        frame.localRate = map.forward[(size_t) u + 1] - map.forward[(size_t) u];

        windowedFrame (x, n, f, w.data(), frameSize, &onsets, frameA.data());
        windowedFrame (x, n, f + hop, w.data(), frameSize, &onsets, frameB.data());
        zembrit::spectral::forwardRealPair (frameA.data(), frameB.data(), frameSize, x1.data(), x2.data(), scratch.data());

        build (frame, x1.data(), x2.data(), y.data());
        // scaled by 1 / 2048 below, only where the frame is added
        zembrit::spectral::inverseHermitianUnscaled (y.data(), frameSize, signal.data());

        // The frame adds only between the onsets around its input position and fades out
        // over the 64 samples before the next one.
        const long k = std::lround (f);
        long hi = k + frameSize / 2, lo = k - frameSize / 2;
        for (const double d : onsets)
        {
            if (f < d && d < (double) (k + frameSize / 2))
                hi = std::min (hi, std::lround (d));
            if ((double) (k - frameSize / 2) < d && d <= f)
                lo = std::max (lo, std::lround (d));
        }
        lo = std::max (lo, 0L);
        if (capAtInputEnd)
            hi = std::min (hi, (long) n + frameSize);

        const long base = k - frameSize / 2, outBase = t - frameSize / 2;
        const long iStart = std::max ({ 0L, -outBase, lo - base });
        const long iEnd = std::min ({ (long) frameSize, (long) outLength - outBase, hi - base });
        const long fadeStart = std::max (iStart, std::min (iEnd, hi - 64 - base));
        // in the runs between the ring's wraps, four samples at a time with AVX2, else two
        for (long i = iStart; i < fadeStart;)
        {
            const long r0 = (outBase + i) & ringMask;
            const long chunk = std::min (fadeStart - i, ringSize - r0);
            double* o = out.data() + r0;
            double* wt = weight.data() + r0;
            const double* wi = w.data() + i;
            const double* si = signal.data() + i;
            long j = wide ? zembrit::resynth::detail::overlapAddAvx2 (signal.data() + i, w.data() + i, scale, (int) chunk, o, wt) : 0;
            const __m128d scalePair = _mm_set1_pd (scale);
            for (; j + 1 < chunk; j += 2)
            {
                const __m128d wp = _mm_loadu_pd (wi + j);
                _mm_storeu_pd (o + j, _mm_add_pd (_mm_loadu_pd (o + j), _mm_mul_pd (wp, _mm_mul_pd (_mm_loadu_pd (si + j), scalePair))));
                _mm_storeu_pd (wt + j, _mm_add_pd (_mm_loadu_pd (wt + j), _mm_mul_pd (wp, wp)));
            }
            for (; j < chunk; ++j)
            {
                o[j] += wi[j] * (si[j] * scale);
                wt[j] += wi[j] * wi[j];
            }
            i += chunk;
        }
        for (long i = fadeStart; i < iEnd; ++i)
        {
            const double g = std::min (1.0, (double) (hi - (base + i)) / 64.0);
            const double wi = w[(size_t) i];
            const auto r = (size_t) ((outBase + i) & ringMask);
            out[r] += g * wi * (signal[(size_t) i] * scale);
            weight[r] += g * wi * wi;
        }

        finishUpTo (t + hop - frameSize / 2);
    }

    finishUpTo (outLength);
    return true;
}

/** Room for the envelope's window maxima, grown once per thread and then reused. */
std::vector<double>& windowScratch (size_t size)
{
    thread_local std::vector<double> scratch;
    if (scratch.size() < size)
        scratch.resize (size);
    return scratch;
}

/** The lifter of the envelope's cepstrum: 1 up to the order, but for a raised-cosine fade
    over its last four coefficients. */
std::vector<double> cepstralTaper (int order)
{
    std::vector<double> taper ((size_t) order + 1, 1.0);
    for (int i = std::max (order - 3, 1); i <= order; ++i)
        taper[(size_t) i] = 0.5 + 0.5 * std::cos (pi * (double) (i - order + 4) / 5.0);
    return taper;
}

/** |x[k]| of bins 0..1024. */
void magnitudesOf (const Complex* x, double* mag)
{
    zembrit::resynth::magnitudes (x, bins + 1, mag);
}


/** trueEnvelope on preallocated memory: q, target, c and e hold 1025 values each. */
void trueEnvelopeInto (const double* a, int order, const std::vector<double>& taper, double* q, double* target,
                       double* c, double* e)
{
    constexpr int count = bins + 1;
    double top = a[0];
    {
        // two lanes, two chains
        __m128d m0 = _mm_set1_pd (a[0]), m1 = m0;
        int i = 0;
        for (; i + 3 < count; i += 4)
        {
            m0 = _mm_max_pd (m0, _mm_loadu_pd (a + i));
            m1 = _mm_max_pd (m1, _mm_loadu_pd (a + i + 2));
        }
        double lanes[2];
        _mm_storeu_pd (lanes, _mm_max_pd (m0, m1));
        top = std::max (lanes[0], lanes[1]);
        for (; i < count; ++i)
            top = std::max (top, a[i]);
    }
    const double floorLevel = top - 3.0 * std::log (10.0);
    const int half = std::max (frameSize / (2 * order), 1);

    // The maximum over bins i - half .. i + half: the maxima of runs of 4, 16 ... bins, each
    // from four runs of the level before (two for the last level that fits), then two
    // overlapping runs of the longest cover the window. Every level is one pass with no chain
    // from bin to bin.
    const int width = 2 * half + 1;
    const int padded = count + 2 * half;
    // Both levels in one block, the second a little past the first: two arrays a multiple
    // of 4 KiB apart would make every load wait on the store before it.
    double* run = windowScratch ((size_t) (2 * padded + 40)).data();
    double* next = run + padded + 20;
    const double lowest = -std::numeric_limits<double>::infinity();
    std::fill (run, run + half, lowest);
    std::copy (a, a + count, run + half);
    std::fill (run + half + count, run + padded, lowest);
    int length = 1; // run[i] is the maximum of bins i .. i + length - 1 (padded indices)
    while (2 * length <= width)
    {
        // four runs at a time where they fit, else two: maxima are exact, so any grouping
        // gives the same values
        const int runs = 4 * length <= width ? 4 : 2;
        const int valid = padded - runs * length + 1;
        const bool wide = zembrit::processorHasAvx2();
        int i = 0;
        if (runs == 4)
        {
            const double *r0 = run, *r1 = run + length, *r2 = run + 2 * length, *r3 = run + 3 * length;
            if (wide)
                i = zembrit::resynth::detail::maxOfFourAvx2 (r0, r1, r2, r3, valid, next);
            for (; i + 1 < valid; i += 2)
                _mm_storeu_pd (next + i, _mm_max_pd (_mm_max_pd (_mm_loadu_pd (r0 + i), _mm_loadu_pd (r1 + i)),
                                                     _mm_max_pd (_mm_loadu_pd (r2 + i), _mm_loadu_pd (r3 + i))));
            for (; i < valid; ++i)
                next[i] = std::max (std::max (r0[i], r1[i]), std::max (r2[i], r3[i]));
        }
        else
        {
            if (wide)
                i = zembrit::resynth::detail::maxOfTwoAvx2 (run, run + length, valid, next);
            for (; i + 1 < valid; i += 2)
                _mm_storeu_pd (next + i, _mm_max_pd (_mm_loadu_pd (run + i), _mm_loadu_pd (run + i + length)));
            for (; i < valid; ++i)
                next[i] = std::max (run[i], run[i + length]);
        }
        std::swap (run, next);
        length *= runs;
    }
    {
        // padded index of bin i - half is i; the second run ends at bin i + half
        const __m128d floorPair = _mm_set1_pd (floorLevel);
        int i = zembrit::processorHasAvx2()
                    ? zembrit::resynth::detail::floorMaxAvx2 (run, run + width - length, floorLevel, count, q, target)
                    : 0;
        for (; i + 1 < count; i += 2)
        {
            const __m128d m = _mm_max_pd (floorPair, _mm_max_pd (_mm_loadu_pd (run + i), _mm_loadu_pd (run + i + width - length)));
            _mm_storeu_pd (q + i, m);
            _mm_storeu_pd (target + i, m);
        }
        for (; i < count; ++i)
        {
            q[i] = std::max (floorLevel, std::max (run[i], run[i + width - length]));
            target[i] = q[i];
        }
    }

    for (int pass = 0; pass < 4; ++pass)
    {
        // The cepstrum of the even spectrum, cut to its low quefrencies and back.
        // Only the low quefrencies are wanted from the first transform and are non-zero in the
        // second.
        const int kept = std::min (order, count - 1);
        zembrit::spectral::evenRealTransformPart (q, count, count, kept + 1, c);
        const double scale = 1.0 / (double) frameSize;
        c[0] *= scale;
        for (int i = 1; i <= kept; ++i)
            c[i] *= scale * taper[(size_t) i];
        // the passes before the last need e only as q = max (e, T)
        if (pass < 3)
            zembrit::spectral::evenRealTransformAtLeast (c, count, kept + 1, target, q);
        else
            zembrit::spectral::evenRealTransformPart (c, count, kept + 1, count, e);
    }

    int level = bins;
    for (int i = 1; i < bins; ++i)
    {
        if (e[i + 1] < e[i])
        {
            level = i;
            break;
        }
    }
    for (int i = 0; i < level; ++i)
        e[i] = e[level];
}
} // namespace

//==============================================================================
namespace zembrit::resynth
{
void windowedProduct (const float* signal, const double* window, int count, double* out) noexcept
{
    int i = processorHasAvx2() ? detail::windowedProductAvx2 (signal, window, count, out) : 0;
    for (; i < count; ++i)
        out[i] = (double) signal[i] * window[i];
}

void magnitudes (const Complex* x, int count, double* mag) noexcept
{
    // two at a time where the processor has no AVX2
    int k = processorHasAvx2() ? detail::magnitudesAvx2 (x, count, mag) : 0;
    for (; k + 1 < count; k += 2)
    {
        const __m128d a = _mm_loadu_pd (reinterpret_cast<const double*> (x + k));
        const __m128d b = _mm_loadu_pd (reinterpret_cast<const double*> (x + k + 1));
        const __m128d sa = _mm_mul_pd (a, a), sb = _mm_mul_pd (b, b);
        _mm_storeu_pd (mag + k, _mm_sqrt_pd (_mm_add_pd (_mm_unpacklo_pd (sa, sb), _mm_unpackhi_pd (sa, sb))));
    }
    for (; k < count; ++k)
        mag[k] = magnitudeOf (x[k]);
}

void logOfMagnitudes (const double* mag, int count, double* out) noexcept
{
    int k = processorHasAvx2() ? detail::logOfMagnitudesAvx2 (mag, count, out) : 0;
    for (; k + 1 < count; k += 2)
    {
        const __m128d v = _mm_add_pd (_mm_loadu_pd (mag + k), _mm_set1_pd (1e-12));
        _mm_storeu_pd (out + k, zembrit::vec::log (v));
    }
    for (; k < count; ++k)
        out[k] = std::log (mag[k] + 1e-12);
}

void logOfMagnitudesWithSums (const double* mag, int count, double* out, double* sums) noexcept
{
    int k = processorHasAvx2() ? detail::logOfMagnitudesWithSumsAvx2 (mag, count, out, sums) : 0;
    double running = sums[k];
    for (; k + 1 < count; k += 2)
    {
        const __m128d v = zembrit::vec::log (_mm_add_pd (_mm_loadu_pd (mag + k), _mm_set1_pd (1e-12)));
        _mm_storeu_pd (out + k, v);
        running += _mm_cvtsd_f64 (v);
        sums[k + 1] = running;
        running += _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
        sums[k + 2] = running;
    }
    for (; k < count; ++k)
    {
        out[k] = std::log (mag[k] + 1e-12);
        running += out[k];
        sums[k + 1] = running;
    }
}

void formantGains (const double* e, const EnvelopeTapTable& formantTaps, const EnvelopeTapTable& sourceTaps,
                   int first, int last, double* gain) noexcept
{
    // two destination bins at a time, a last odd one paired with itself
    auto envPair = [e] (const EnvelopeTapTable& taps, int d0, int d1)
    {
        const int i0 = taps.index[(size_t) d0], i1 = taps.index[(size_t) d1];
        const __m128d a = _mm_set_pd (e[i1], e[i0]), b = _mm_set_pd (e[i1 + 1], e[i0 + 1]);
        return _mm_add_pd (_mm_add_pd (a, _mm_mul_pd (_mm_sub_pd (b, a), _mm_set_pd (taps.fraction[(size_t) d1], taps.fraction[(size_t) d0]))),
                           _mm_set_pd (taps.beyondTop[(size_t) d1], taps.beyondTop[(size_t) d0]));
    };
    int d = processorHasAvx2() ? detail::formantGainsAvx2 (e, formantTaps, sourceTaps, first, last, gain) : first;
    for (; d <= last; d += 2)
    {
        const int d1 = std::min (d + 1, last);
        const __m128d difference = _mm_sub_pd (envPair (formantTaps, d, d1), envPair (sourceTaps, d, d1));
        const __m128d g = zembrit::vec::exp (_mm_min_pd (_mm_max_pd (difference, _mm_set1_pd (-2.76)), _mm_set1_pd (2.07)));
        if (d1 > d)
            _mm_storeu_pd (gain + d, g);
        else
            gain[d] = _mm_cvtsd_f64 (g);
    }
}
RingTable::RingTable (int topBin)
    : outerLo ((size_t) topBin + 1), outerEnd ((size_t) topBin + 1), innerLo ((size_t) topBin + 1), innerEnd ((size_t) topBin + 1),
      ringCount ((size_t) topBin + 1)
{
    for (int k = 0; k <= topBin; ++k)
    {
        const int ringWidth = 12 + (int) (0.04 * k);
        const int oLo = std::max (k - ringWidth, 0), oHi = std::min (k + ringWidth, topBin);
        const int iLo = std::max (k - 3, 0), iHi = std::min (k + 3, topBin);
        const int count = (oHi - oLo + 1) - (iHi - iLo + 1);
        outerLo[(size_t) k] = oLo;
        outerEnd[(size_t) k] = oHi + 1;
        innerLo[(size_t) k] = iLo;
        innerEnd[(size_t) k] = iHi + 1;
        ringCount[(size_t) k] = count > 0 ? (double) count : 0.0;
    }
}

void tonalGains (const TonalGainInputs& in, double* gain) noexcept
{
    const int first = processorHasAvx2() ? detail::tonalGainsAvx2 (in, gain) : 0;
    detail::tonalGainsFrom (in, first, gain);
}

namespace detail
{
void tonalGainsFrom (const TonalGainInputs& in, int firstPeak, double* gain) noexcept
{
    const double toDb = 20.0 / std::log (10.0);
    const RingTable& r = *in.rings;
    const double* logSums = in.logSums;
    // two peaks at a time, a last odd one paired with itself
    for (int p = firstPeak; p < in.count; p += 2)
    {
        double ringSums[2], ringCounts[2], own[2];
        for (int l = 0; l < 2; ++l)
        {
            const auto k = (size_t) in.peaks[std::min (p + l, in.count - 1)];
            ringSums[l] = (logSums[r.outerEnd[k]] - logSums[r.outerLo[k]]) - (logSums[r.innerEnd[k]] - logSums[r.innerLo[k]]);
            ringCounts[l] = r.ringCount[k];
            own[l] = in.logmag[k];
        }
        const __m128d counts = _mm_loadu_pd (ringCounts), level = _mm_loadu_pd (own);
        const __m128d hasRing = _mm_cmpgt_pd (counts, _mm_setzero_pd());
        const __m128d mean = _mm_div_pd (_mm_loadu_pd (ringSums), _mm_or_pd (_mm_and_pd (hasRing, counts), _mm_andnot_pd (hasRing, _mm_set1_pd (1.0))));
        const __m128d background = _mm_or_pd (_mm_and_pd (hasRing, mean), _mm_andnot_pd (hasRing, level));
        const __m128d above = _mm_sub_pd (_mm_div_pd (_mm_mul_pd (_mm_sub_pd (level, background), _mm_set1_pd (toDb)), _mm_set1_pd (12.0)), _mm_set1_pd (0.5));
        const __m128d tonality = _mm_min_pd (_mm_max_pd (above, _mm_setzero_pd()), _mm_set1_pd (1.0));
        const __m128d g = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (_mm_set1_pd (1.0), tonality), _mm_set1_pd (in.noiseGain)),
                                      _mm_mul_pd (tonality, _mm_set1_pd (in.tonalGain)));
        _mm_storeu_pd (gain + p, g);
    }
}
} // namespace detail

void peakAdvances (const PeakAdvanceInputs& in, Complex* rotation, int* shift) noexcept
{
    const int first = processorHasAvx2() ? detail::peakAdvancesAvx2 (in, rotation, shift) : 0;
    detail::peakAdvancesFrom (in, first, rotation, shift);
}

namespace detail
{
/** The advance is the unit vector of the measured phase difference; when the pitch moves it
    is O·(ω_k + deviation), from the table of O·ω_k and the small angle O·deviation, and the
    deviation also gives the peak's frequency and so its bin shift. Two peaks at a time, a
    last odd one paired with itself (rotation and shift have room for one past the end). */
void peakAdvancesFrom (const PeakAdvanceInputs& in, int firstPeak, Complex* rotation, int* shift) noexcept
{
    using namespace zembrit::vec;
    const auto count = (size_t) in.count;
    const Complex* x1 = in.x1;
    const Complex* x2 = in.x2;
    const bool pitchOn = in.pitchOn, reset = in.reset;
    const double pitchRatio = in.pitchRatio, sr = in.sampleRate, binHz = in.binHz;
    auto realsOf = [] (const Complex* x, int a, int b) { return _mm_set_pd (x[b].real(), x[a].real()); };
    auto imagsOf = [] (const Complex* x, int a, int b) { return _mm_set_pd (x[b].imag(), x[a].imag()); };
    // c / |c|, and 1 for a zero vector
    auto unitParts = [] (__m128d re, __m128d im, __m128d& ur, __m128d& ui)
    {
        const __m128d m = _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (re, re), _mm_mul_pd (im, im)));
        const __m128d nonZero = _mm_cmpgt_pd (m, _mm_setzero_pd());
        const __m128d safe = _mm_or_pd (_mm_and_pd (nonZero, m), _mm_andnot_pd (nonZero, splat (1.0)));
        ur = _mm_or_pd (_mm_and_pd (nonZero, _mm_div_pd (re, safe)), _mm_andnot_pd (nonZero, splat (1.0)));
        ui = _mm_and_pd (nonZero, _mm_div_pd (im, safe));
    };

    for (size_t p = (size_t) firstPeak; p < count; p += 2)
    {
        const int ka = in.peaks[p], kb = in.peaks[std::min (p + 1, count - 1)];
        const __m128d r1 = realsOf (x1, ka, kb), i1 = imagsOf (x1, ka, kb);
        const __m128d r2 = realsOf (x2, ka, kb), i2 = imagsOf (x2, ka, kb);
        __m128d ur, ui;
        unitParts (r1, i1, ur, ui);

        // x2 · conj (x1)
        const __m128d negI1 = _mm_xor_pd (i1, splat (-0.0));
        const __m128d dr = _mm_sub_pd (_mm_mul_pd (r2, r1), _mm_mul_pd (i2, negI1));
        const __m128d di = _mm_add_pd (_mm_mul_pd (r2, negI1), _mm_mul_pd (i2, r1));

        __m128d sr0, si0;
        double shifts[2] = { 0.0, 0.0 };
        if (pitchOn)
        {
            const __m128d omega = _mm_set_pd (in.advanceOfBin[kb], in.advanceOfBin[ka]);
            const __m128d turn = splat (twoPi);
            const __m128d offset = _mm_sub_pd (atan2 (di, dr), omega);
            const __m128d deviation = _mm_sub_pd (offset, _mm_mul_pd (turn, zembrit::vec::detail::roundNearest (_mm_div_pd (offset, turn))));
            const __m128d freq = _mm_div_pd (_mm_mul_pd (_mm_div_pd (_mm_add_pd (deviation, omega), splat (in.hop)), splat (sr)), turn);
            const __m128d shiftedFreq = _mm_mul_pd (freq, splat (pitchRatio));
            _mm_storeu_pd (shifts, zembrit::vec::detail::roundNearest (_mm_div_pd (_mm_sub_pd (shiftedFreq, freq), splat (binHz))));

            __m128d s, c;
            sincos (_mm_mul_pd (splat (pitchRatio), deviation), s, c);
            const Complex& ta = in.shiftedBinAdvance[ka];
            const Complex& tb = in.shiftedBinAdvance[kb];
            const __m128d tr = _mm_set_pd (tb.real(), ta.real()), ti = _mm_set_pd (tb.imag(), ta.imag());
            sr0 = _mm_sub_pd (_mm_mul_pd (tr, c), _mm_mul_pd (ti, s));
            si0 = _mm_add_pd (_mm_mul_pd (tr, s), _mm_mul_pd (ti, c));
        }
        else
        {
            unitParts (dr, di, sr0, si0);
        }

        // The region's rotation: the advance from the phase the previous frame left at the
        // destination bin, less the peak's own phase. A reset, or a destination off the
        // spectrum, keeps the analysis phases.
        const int destinations[2] = { ka + (int) shifts[0], kb + (int) shifts[1] };
        bool turns[2];
        Complex previous[2];
        for (size_t l = 0; l < 2; ++l)
        {
            turns[l] = ! reset && destinations[l] >= 0 && destinations[l] <= in.topBin;
            previous[l] = turns[l] ? in.previousAcc[destinations[l]] : Complex (1.0, 0.0);
        }
        __m128d prevRe, prevIm;
        unitParts (_mm_set_pd (previous[1].real(), previous[0].real()), _mm_set_pd (previous[1].imag(), previous[0].imag()), prevRe, prevIm);
        // step · previous, then · conj (unit)
        const __m128d tr = _mm_sub_pd (_mm_mul_pd (sr0, prevRe), _mm_mul_pd (si0, prevIm));
        const __m128d ti = _mm_add_pd (_mm_mul_pd (sr0, prevIm), _mm_mul_pd (si0, prevRe));
        const __m128d negUi = _mm_xor_pd (ui, splat (-0.0));
        const __m128d rr = _mm_sub_pd (_mm_mul_pd (tr, ur), _mm_mul_pd (ti, negUi));
        const __m128d ri = _mm_add_pd (_mm_mul_pd (tr, negUi), _mm_mul_pd (ti, ur));

        double out[2][2];
        _mm_storeu_pd (out[0], rr);
        _mm_storeu_pd (out[1], ri);
        for (size_t l = 0; l < 2; ++l)
        {
            rotation[p + l] = turns[l] ? Complex (out[0][l], out[1][l]) : Complex (1.0, 0.0);
            shift[p + l] = (int) shifts[l];
        }
    }
}

} // namespace detail
} // namespace zembrit::resynth

bool isRenderCancelled()
{
    return renderCancelSlot != nullptr && *renderCancelSlot && (*renderCancelSlot)();
}

double snapGainAmount (double snap)
{
    const double v = juce::jlimit (0.0, 2.0, snap) - 1.0;
    return v >= 0.0 ? v * 3.0 : v;
}

double wrapPhase (double x)
{
    return x - twoPi * std::round (x / twoPi);
}

std::vector<double> trueEnvelope (const std::vector<double>& logMagnitudes, int order)
{
    constexpr int count = bins + 1;
    std::vector<double> a ((size_t) count, 0.0);
    std::copy_n (logMagnitudes.begin(), std::min ((size_t) count, logMagnitudes.size()), a.begin());
    AlignedArray<double> q (count), t (count), c (count), e (count);
    const int m = juce::jlimit (1, bins - 1, order);
    trueEnvelopeInto (a.data(), m, cepstralTaper (m), q.data(), t.data(), c.data(), e.data());
    return std::vector<double> (e.data(), e.data() + count);
}

namespace
{
bool stretchChannelInto (const float* x, int n, const TimeMap& map, float* result)
{
    // Synthesis phases are kept as unit vectors: the previous frame's phase of bin b is
    // unit (previousSpectrum[b]) · previousRotation[b], which is only ever needed at the next
    // frame's peaks.
    std::vector<Complex> previousSpectrum (bins + 1, Complex()), previousRotation (bins + 1, Complex (1.0, 0.0));
    std::vector<Complex> peakRotation (bins + 1);
    std::vector<double> mag (bins + 1);
    std::vector<int> peaks;
    peaks.reserve (bins);

    return runFrames (x, n, map, false, result, [&] (const FrameContext& frame, const Complex* x1, const Complex* x2, Complex* y)
    {
        const bool copy = frame.reset || std::abs (frame.localRate - 1.0) < 0.08;
        if (copy)
        {
            std::copy (x1, x1 + bins + 1, y);
            std::copy (x1, x1 + bins + 1, previousSpectrum.begin());
            std::fill (previousRotation.begin(), previousRotation.end(), Complex (1.0, 0.0));
            return;
        }

        magnitudesOf (x1, mag.data());
        findPeaks (mag.data(), peaks);

        // A peak advances by its measured phase difference over one hop from where the
        // previous frame left its bin: synth = previous + (ph2 - ph1), all as unit vectors;
        // its rotation is synth - ph1.
        for (const int k : peaks)
        {
            const Complex u1 = unitOf (x1[k]);
            const Complex previous = unitOf (previousSpectrum[(size_t) k]) * previousRotation[(size_t) k];
            const Complex advance = unitOf (x2[k] * std::conj (u1));
            peakRotation[(size_t) k] = unitOf (previous * advance * std::conj (u1));
        }

        // Every bin follows its nearest peak (the lower one at equal distance).
        for (size_t p = 0; p < peaks.size(); ++p)
        {
            const auto rotation = peakRotation[(size_t) peaks[p]];
            const int end = regionEndOf (peaks, p);
            for (int b = regionStartOf (peaks, p); b <= end; ++b)
            {
                y[b] = mul (x1[b], rotation);
                previousRotation[(size_t) b] = rotation;
            }
        }
        std::copy (x1, x1 + bins + 1, previousSpectrum.begin());
    });
}

bool resynthesiseChannelInto (const float* x, int n, const TimeMap& map, const std::vector<int>& onsets,
                              double sr, const ResynthControls& controls, float* result)
{
    const double pitchRatio = std::pow (2.0, juce::jlimit (-48.0, 48.0, controls.pitch) / 12.0);
    const double formantRatio = std::pow (2.0, juce::jlimit (-12.0, 12.0, controls.formant) / 12.0);
    const double dens = juce::jlimit (0.0, 1.0, controls.density);
    const bool pitchOn = std::abs (pitchRatio - 1.0) > 0.0001;
    const bool formantOn = std::abs (formantRatio - 1.0) > 0.001;
    const bool densityOn = dens < 0.999;
    const int order = juce::jlimit (16, 120, (int) std::lround (0.0012 * sr));
    const double noiseGain = std::min (1.0 + controls.bodyAir, 1.0);
    const double tonalGain = std::min (1.0 - controls.bodyAir, 1.0);
    const double binHz = sr / (double) frameSize;

    std::vector<Complex> previousAcc (bins + 1, Complex());
    PeakAdvances advances (pitchRatio);
    std::vector<double> peakGain (bins + 2, 1.0);
    const zembrit::resynth::RingTable rings (bins);
    std::vector<double> mag (bins + 1), logmag (bins + 1), logSums (bins + 2, 0.0);
    std::vector<double> mask (bins + 1, 1.0), smoothedMask (bins + 1, 1.0), peakMags;
    AlignedArray<double> envelope (bins + 1), q (bins + 1), target (bins + 1), cepstrum (bins + 1);
    std::vector<double> formantGain (bins + 1, 1.0);
    const auto taper = cepstralTaper (order);
    std::vector<int> peaks;
    peaks.reserve (bins);
    peakMags.reserve (bins);

    // The envelope at a fractional bin: between bins it is interpolated, beyond the top bin it
    // keeps falling by 0.125 a bin. The places it is read at are the same in every frame.
    using zembrit::resynth::EnvelopeTap;
    auto tapAt = [] (double pos)
    {
        EnvelopeTap tap; // index bins - 1 with fraction 1 stands for the top bin itself
        if (pos >= (double) bins)
        {
            tap.index = bins - 1;
            tap.fraction = 1.0;
            tap.beyondTop = -0.125 * (pos - (double) bins);
            return tap;
        }
        tap.index = std::max ((int) std::floor (pos), 0);
        tap.fraction = juce::jlimit (0.0, 1.0, pos - (double) tap.index);
        return tap;
    };
    zembrit::resynth::EnvelopeTapTable formantTaps (bins + 1), sourceTaps (bins + 1);
    for (int d = 1; d < bins; ++d)
    {
        formantTaps.set ((size_t) d, tapAt ((double) d / (formantRatio * pitchRatio)));
        sourceTaps.set ((size_t) d, tapAt ((double) d / pitchRatio));
    }

    const bool wide = zembrit::processorHasAvx2();
    const bool done = runFrames (x, n, map, true, result, [&] (const FrameContext& frame, const Complex* x1, const Complex* x2, Complex* acc)
    {
        const bool copy = ! pitchOn && (frame.first || std::abs (frame.localRate - 1.0) < 0.08);
        const bool reset = frame.reset;

        magnitudesOf (x1, mag.data());
        zembrit::resynth::logOfMagnitudesWithSums (mag.data(), bins + 1, logmag.data(), logSums.data());
        findPeaks (mag.data(), peaks);

        // The formant gain depends only on the destination bin: moving the envelope from where
        // the transposition left it to Q·O times its place in the source.
        if (formantOn)
        {
            trueEnvelopeInto (logmag.data(), order, taper, q.data(), target.data(), cepstrum.data(), envelope.data());
            zembrit::resynth::formantGains (envelope.data(), formantTaps, sourceTaps, 1, bins - 1, formantGain.data());
        }

        auto regionStart = [&] (size_t p) { return regionStartOf (peaks, p); };
        auto regionEnd = [&] (size_t p) { return regionEndOf (peaks, p); };

        if (densityOn)
        {
            const int count = (int) peaks.size();
            const int keep = std::max ((int) std::lround (std::pow ((double) count, dens)), 1);
            peakMags.clear();
            for (const int k : peaks)
                peakMags.push_back (mag[(size_t) k]);
            std::nth_element (peakMags.begin(), peakMags.begin() + (keep - 1), peakMags.end(), std::greater<double>());
            const double threshold = peakMags[(size_t) keep - 1];

            for (size_t p = 0; p < peaks.size(); ++p)
            {
                const double m = mag[(size_t) peaks[p]] >= threshold ? 1.0 : 0.0;
                for (int j = regionStart (p); j <= regionEnd (p); ++j)
                    mask[(size_t) j] = m;
            }
            for (int j = 0; j <= bins; ++j)
                smoothedMask[(size_t) j] = reset ? mask[(size_t) j] : smoothedMask[(size_t) j] + 0.4 * (mask[(size_t) j] - smoothedMask[(size_t) j]);
        }

        std::fill (acc, acc + bins + 1, Complex());

        if (! copy)
        {
            zembrit::resynth::PeakAdvanceInputs in;
            in.peaks = peaks.data();
            in.count = (int) peaks.size();
            in.x1 = x1;
            in.x2 = x2;
            in.previousAcc = previousAcc.data();
            in.advanceOfBin = advances.advanceOfBin.data();
            in.shiftedBinAdvance = advances.shiftedBinAdvance.data();
            in.pitchOn = pitchOn;
            in.reset = reset;
            in.pitchRatio = pitchRatio;
            in.sampleRate = sr;
            in.binHz = binHz;
            in.hop = (double) hop;
            in.topBin = bins;
            zembrit::resynth::peakAdvances (in, advances.rotation.data(), advances.shift.data());
        }

        // Tonality: how far each peak stands above the ring of bins around it, which sets its
        // share of body and air.
        {
            zembrit::resynth::TonalGainInputs in;
            in.peaks = peaks.data();
            in.count = (int) peaks.size();
            in.logmag = logmag.data();
            in.logSums = logSums.data();
            in.rings = &rings;
            in.noiseGain = noiseGain;
            in.tonalGain = tonalGain;
            zembrit::resynth::tonalGains (in, peakGain.data());
        }

        for (size_t p = 0; p < peaks.size(); ++p)
        {
            const int shift = copy ? 0 : advances.shift[p];
            const double gain = peakGain[p];

            // The peak's phase: its own on a reset, else the previous frame's phase at the
            // destination bin advanced by the shifted frequency; every bin of its region keeps
            // its offset from the peak.
            const Complex rotation = copy ? Complex (1.0, 0.0) : advances.rotation[p];

            const int jLo = std::max (regionStart (p), 1 - shift), jHi = std::min (regionEnd (p), bins - 1 - shift);
            // one complex value a vector: (x·r - y·i, y·r + x·i) from x1 and its swapped copy
            const __m128d rotReal = _mm_set1_pd (rotation.real()), rotImag = _mm_set_pd (rotation.imag(), -rotation.imag());
            auto* out = reinterpret_cast<double*> (acc + shift);
            const auto* in = reinterpret_cast<const double*> (x1);
            int j = jLo;
            if (wide)
                j = zembrit::resynth::detail::addRotatedAvx2 (in, out, densityOn ? smoothedMask.data() : nullptr,
                                                               formantOn ? formantGain.data() + shift : nullptr, gain,
                                                               rotation.real(), rotation.imag(), jLo, jHi);
            for (; j <= jHi; ++j)
            {
                double a = gain;
                if (densityOn)
                    a *= smoothedMask[(size_t) j];
                if (formantOn)
                    a *= formantGain[(size_t) (j + shift)];
                const __m128d v = _mm_loadu_pd (in + 2 * j);
                const __m128d turned = _mm_add_pd (_mm_mul_pd (v, rotReal), _mm_mul_pd (_mm_shuffle_pd (v, v, 1), rotImag));
                _mm_storeu_pd (out + 2 * j, _mm_add_pd (_mm_loadu_pd (out + 2 * j), _mm_mul_pd (turned, _mm_set1_pd (a))));
            }
        }

        std::copy (acc, acc + bins + 1, previousAcc.begin());
    });

    if (! done)
        return false;

    // Snap: lift (or duck) each attack, decaying over 12 ms.
    const double v = snapGainAmount (controls.snap);
    if (std::abs (v) <= 0.001)
        return true;

    const int outLength = map.outputLength();
    const double tau = 0.012 * sr;
    const long reach = (long) (8.0 * tau);
    std::vector<long> starts;
    starts.reserve (onsets.size());
    for (const int o : onsets)
    {
        double pos;
        if (o <= 0)
            pos = (double) o;
        else if (o >= n)
            pos = (double) (o - n) + map.forward[(size_t) n];
        else
            pos = map.forward[(size_t) o];
        starts.push_back (std::lround (pos));
    }

    // The gain is 1 outside the attacks' reach, so it is worked out only over each run of
    // overlapping reaches (the attacks come in order), not over the whole output: a sound's
    // length in doubles per channel would be mostly fresh memory holding 1.
    auto lift = [&] (size_t first, size_t last, long from, long to, std::vector<double>& gain)
    {
        gain.assign ((size_t) (to - from), 1.0);
        for (size_t a = first; a < last; ++a)
        {
            const long l = starts[a];
            const long end = std::min (l + reach, (long) outLength);
            for (long j = std::max (l, 0L); j < end; ++j)
                gain[(size_t) (j - from)] = std::max (0.0, gain[(size_t) (j - from)] + v * std::exp ((double) (l - j) / tau));
        }
        for (long i = from; i < to; ++i)
            result[i] *= (float) gain[(size_t) (i - from)];
    };

    std::vector<double> gain;
    if (! std::is_sorted (starts.begin(), starts.end()))
    {
        lift (0, starts.size(), 0, outLength, gain);
        return true;
    }
    for (size_t a = 0; a < starts.size();)
    {
        const long from = std::max (starts[a], 0L);
        long to = std::min (starts[a] + reach, (long) outLength);
        size_t last = a + 1;
        while (last < starts.size() && std::max (starts[last], 0L) < to)
            to = std::max (to, std::min (starts[last++] + reach, (long) outLength));
        if (from < to)
            lift (a, last, from, to, gain);
        a = last;
    }
    return true;
}
} // namespace

std::vector<float> stretchChannel (const float* x, int n, const TimeMap& map)
{
    std::vector<float> result ((size_t) map.outputLength());
    if (! stretchChannelInto (x, n, map, result.data()))
        return {};
    return result;
}

std::vector<float> resynthesiseChannel (const float* x, int n, const TimeMap& map, const std::vector<int>& onsets,
                                        double sr, const ResynthControls& controls)
{
    std::vector<float> result ((size_t) map.outputLength());
    if (! resynthesiseChannelInto (x, n, map, onsets, sr, controls, result.data()))
        return {};
    return result;
}

juce::AudioBuffer<float> resynthesise (const juce::AudioBuffer<float>& audio, int numSamples, double sampleRate,
                                       const RenderSettings& settings, const RenderCancelCheck& cancel)
{
    const CancelSlotScope scope (&cancel);
    // Spectra of decaying sounds and the tails of the envelope reach the subnormal range,
    // where every operation costs a hundred times more; nothing audible lives there.
    const juce::ScopedNoDenormals noDenormals;

    numSamples = std::min (numSamples, audio.getNumSamples());
    // Every frequency and time constant comes from the rate: without one there is nothing to do.
    if (numSamples < 64 || audio.getNumChannels() < 1 || ! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        return {};

    // The sound-length arrays live in this thread's scratch; whatever way the render ends,
    // a scratch grown past its limit is given back.
    auto& scratch = zembrit::resynth::renderScratch();
    struct Trim
    {
        zembrit::resynth::RenderScratch& s;
        ~Trim() { s.releaseIfOverLimit(); }
    } trim { scratch };

    const int channels = std::min (audio.getNumChannels(), 2);
    auto& mono = scratch.mono;
    mono.resize ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += audio.getReadPointer (c)[i];
        mono[(size_t) i] = sum / (float) channels;
    }

    const auto onsets = detectOnsets (mono.data(), numSamples, sampleRate);
    if (isRenderCancelled())
        return {};

    auto finiteOr = [] (double x, double fallback) { return std::isfinite (x) ? x : fallback; };
    const double stretch = juce::jlimit (0.25, 10.0, finiteOr (settings.stretch, 1.0));

    auto& weights = scratch.weights;
    if (settings.resynth && std::abs (stretch - 1.0) > 0.0001)
        zembrit::resynth::stretchWeightsInto (mono.data(), numSamples, onsets, sampleRate, weights);
    else
        weights.assign ((size_t) numSamples, 1.0);

    const auto& map = scratch.map;
    zembrit::resynth::buildTimeMapInto (weights, onsets, numSamples, stretch, scratch.map);
    if (isRenderCancelled())
        return {};

    ResynthControls controls;
    controls.bodyAir = juce::jlimit (-1.0, 1.0, finiteOr (settings.bodyAir, 0.0));
    controls.snap = finiteOr (settings.snap, 1.0);
    controls.density = finiteOr (settings.density, 1.0);
    controls.formant = finiteOr (settings.formant, 0.0);
    controls.pitch = settings.resynth ? finiteOr (settings.pitch, 0.0) : 0.0;

    // each channel's frames write straight into the result
    const int length = map.outputLength();
    if (length <= 0)
        return {};
    juce::AudioBuffer<float> out (channels, length);
    for (int c = 0; c < channels; ++c)
    {
        const float* x = audio.getReadPointer (c);
        float* y = out.getWritePointer (c);
        const bool done = settings.resynth ? resynthesiseChannelInto (x, numSamples, map, onsets, sampleRate, controls, y)
                                           : stretchChannelInto (x, numSamples, map, y);
        if (isRenderCancelled() || ! done)
            return {};
    }
    return out;
}
