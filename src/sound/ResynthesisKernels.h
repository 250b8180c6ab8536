#pragma once

// Loops of the resynthesis frames that also have an AVX2 path, chosen at run time. Each lane
// of a wide path runs the same IEEE operations as the two-lane one, so both give the same bits.

#include <complex>
#include <vector>

namespace zembrit::resynth
{
/** Where the spectral envelope is read for one destination bin: between bins index and
    index + 1 at the fraction, plus beyondTop (the fall past the top bin). */
struct EnvelopeTap
{
    int index = 0;
    double fraction = 0.0;
    double beyondTop = 0.0;
};

/** The taps of every destination bin, each part in an array of its own. */
struct EnvelopeTapTable
{
    explicit EnvelopeTapTable (size_t size) : index (size, 0), fraction (size, 0.0), beyondTop (size, 0.0) {}

    void set (size_t d, const EnvelopeTap& tap)
    {
        index[d] = tap.index;
        fraction[d] = tap.fraction;
        beyondTop[d] = tap.beyondTop;
    }

    std::vector<int> index;
    std::vector<double> fraction, beyondTop;
};

/** out[i] = signal[i]·window[i], i = 0..count-1. */
void windowedProduct (const float* signal, const double* window, int count, double* out) noexcept;

/** mag[k] = |x[k]|, k = 0..count-1. */
void magnitudes (const std::complex<double>* x, int count, double* mag) noexcept;

/** out[k] = ln (mag[k] + 1e-12), k = 0..count-1. */
void logOfMagnitudes (const double* mag, int count, double* out) noexcept;

/** logOfMagnitudes, and their running sums: sums[k + 1] = sums[k] + out[k] from the given
    sums[0], added in bin order. The sums' chain of additions runs alongside the logarithms
    instead of after them. */
void logOfMagnitudesWithSums (const double* mag, int count, double* out, double* sums) noexcept;

/** gain[d] = exp (clamp (env (formantTaps[d]) - env (sourceTaps[d]), -2.76, 2.07)) for
    d = first..last. */
void formantGains (const double* envelope, const EnvelopeTapTable& formantTaps, const EnvelopeTapTable& sourceTaps,
                   int first, int last, double* gain) noexcept;

/** For every bin k, the ring of bins around it whose mean level is its background: bins
    outerLo..outerEnd-1 without innerLo..innerEnd-1, ringCount of them (0: no ring). */
struct RingTable
{
    explicit RingTable (int topBin);

    std::vector<int> outerLo, outerEnd, innerLo, innerEnd;
    std::vector<double> ringCount;
};

/** What sets the body and air gain of each peak: its level, the running sums of the log
    magnitudes (logSums[k] is the sum below bin k) and the two gains. */
struct TonalGainInputs
{
    const int* peaks = nullptr;
    int count = 0;
    const double* logmag = nullptr;
    const double* logSums = nullptr;
    const RingTable* rings = nullptr;
    double noiseGain = 1.0, tonalGain = 1.0;
};

/** gain[p] = (1 - t)·noiseGain + t·tonalGain, t the tonality of peak p: how far it stands
    above its ring (in dB, 6 to 18 dB from noise to tone). gain has room for one more than
    the peaks. */
void tonalGains (const TonalGainInputs& in, double* gain) noexcept;

/** What the phase advances of a frame's peaks are computed from (see peakAdvances in the
    frame loop): the analysis pair's spectra, the previous frame's output and the tables of
    the expected advance ω_k and of e^(i·O·ω_k). */
struct PeakAdvanceInputs
{
    const int* peaks = nullptr;
    int count = 0;
    const std::complex<double>* x1 = nullptr;
    const std::complex<double>* x2 = nullptr;
    const std::complex<double>* previousAcc = nullptr;
    const double* advanceOfBin = nullptr;
    const std::complex<double>* shiftedBinAdvance = nullptr;
    bool pitchOn = false, reset = false;
    double pitchRatio = 1.0, sampleRate = 48000.0, binHz = 23.4375, hop = 256.0;
    int topBin = 1024;
};

/** Each peak's region rotation (1 on a reset or when its destination is off the spectrum)
    and, when the pitch moves, its bin shift (else 0). rotation and shift have room for one
    more than the peaks. */
void peakAdvances (const PeakAdvanceInputs& in, std::complex<double>* rotation, int* shift) noexcept;

namespace detail
{
/** peakAdvances with two-lane registers, from the peak `first` on. */
void peakAdvancesFrom (const PeakAdvanceInputs& in, int first, std::complex<double>* rotation, int* shift) noexcept;

/** The wide parts of the loops above: each does a leading run of whole groups of four and
    returns where the run ended (where it began when this build has no AVX2 code). Call only
    when the processor has AVX2. */
int windowedProductAvx2 (const float* signal, const double* window, int count, double* out) noexcept;
/** out[j] += window[j]·(signal[j]·scale) and weight[j] += window[j]² four at a time while
    whole groups fit below count; returns where it stopped. */
int overlapAddAvx2 (const double* signal, const double* window, double scale, int count, double* out, double* weight) noexcept;
/** out[j] += in[j]·rotation·a_j for the complex bins j = first.. two at a time while
    j + 1 <= last, a_j = gain, times mask[j] when there is a mask, times formantGain[j] when
    there is one (in, out and formantGain as seen from the bin); returns the first j not done. */
int addRotatedAvx2 (const double* in, double* out, const double* mask, const double* formantGain, double gain,
                    double rotationRe, double rotationIm, int first, int last) noexcept;
/** out[b] = sqrt ((sums[hi[b]] - sums[lo[b]]) / count[b]) for b = first.. four at a time
    while b + 3 <= last; returns the first b not done. */
int bandRootsAvx2 (const double* sums, const int* lo, const int* hi, const double* count, int first, int last,
                   double* out) noexcept;
/** next[i] = max (max (a[i], b[i]), max (c[i], d[i])) four at a time while whole groups fit
    below count; returns where it stopped. */
int maxOfFourAvx2 (const double* a, const double* b, const double* c, const double* d, int count, double* next) noexcept;
/** next[i] = max (a[i], b[i]) the same way. */
int maxOfTwoAvx2 (const double* a, const double* b, int count, double* next) noexcept;
/** q[i] = t[i] = max (floor, max (a[i], b[i])) the same way. */
int floorMaxAvx2 (const double* a, const double* b, double floor, int count, double* q, double* t) noexcept;
/** The peak test of bins k = first.. (above both neighbours on either side) four bins at a
    time while k + 3 <= last, each bin that passes appended to out[count]; returns the first
    bin not tested. out needs room for three more than the bins tested. */
int peakBinsAvx2 (const double* mag, int first, int last, int* out, int& count) noexcept;
int magnitudesAvx2 (const std::complex<double>* x, int count, double* mag) noexcept;
int logOfMagnitudesAvx2 (const double* mag, int count, double* out) noexcept;
int logOfMagnitudesWithSumsAvx2 (const double* mag, int count, double* out, double* sums) noexcept;
int formantGainsAvx2 (const double* envelope, const EnvelopeTapTable& formantTaps, const EnvelopeTapTable& sourceTaps,
                      int first, int last, double* gain) noexcept;
/** Rotations and bin shifts of the peaks in whole groups of four from the first; returns
    how many peaks it did (0 when this build has no AVX2 code). */
int peakAdvancesAvx2 (const PeakAdvanceInputs& in, std::complex<double>* rotation, int* shift) noexcept;
/** tonalGains in groups of four from the first; returns how many peaks it did. */
int tonalGainsAvx2 (const TonalGainInputs& in, double* gain) noexcept;
/** tonalGains with two-lane registers, from the peak `first` on. */
void tonalGainsFrom (const TonalGainInputs& in, int first, double* gain) noexcept;
} // namespace detail
} // namespace zembrit::resynth
