// The AVX2 paths of the resynthesis frame loops (see ResynthesisKernels.h).
#include "sound/ResynthesisKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

#include "sound/VectorMathAvx2.h"

namespace zembrit::resynth::detail
{
namespace
{
/** c / |c| of four complex values, and 1 for a zero vector. */
inline void unitParts (__m256d re, __m256d im, __m256d& ur, __m256d& ui) noexcept
{
    using vec4::splat;
    // The two parts are divided by this length, so 3 + 4i has length 5 and becomes 0.6 + 0.8i.
    const __m256d m = _mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (re, re), _mm256_mul_pd (im, im)));
    // An ordered comparison is false for NaN as well as for zero, so a lane whose length is NaN
    // also ends as 1 + 0i.
    const __m256d nonZero = _mm256_cmp_pd (m, _mm256_setzero_pd(), _CMP_GT_OS);
    // Lanes of zero length get the divisor 1, since 0 / 0 would produce a NaN.
    const __m256d safe = _mm256_or_pd (_mm256_and_pd (nonZero, m), _mm256_andnot_pd (nonZero, splat (1.0)));
    // The real part of an unusable lane is set to 1 here and its imaginary part to 0 below.
    // Multiplying by the result then leaves a phase unchanged.
    ur = _mm256_or_pd (_mm256_and_pd (nonZero, _mm256_div_pd (re, safe)), _mm256_andnot_pd (nonZero, splat (1.0)));
    ui = _mm256_and_pd (nonZero, _mm256_div_pd (im, safe));
}

/** The pairs v[o0], v[o0 + 1] .. v[o3], v[o3 + 1] as (v[o0], .. v[o3]) in first and
    (v[o0 + 1], .. v[o3 + 1]) in second: one load a pair, then two shuffles. */
inline void pairsAt (const double* v, int o0, int o1, int o2, int o3, __m256d& first, __m256d& second) noexcept
{
    // Offsets 0 and 2 share one register and 1 and 3 the other because the unpack instructions
    // work inside each 128-bit half. Interleaving the low elements of both halves then yields o0,
    // o1, o2, o3 in order; pairing 0 with 1 would give o0, o2, o1, o3.
    const __m256d p02 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (v + o0)), _mm_loadu_pd (v + o2), 1);
    const __m256d p13 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (v + o1)), _mm_loadu_pd (v + o3), 1);
    first = _mm256_unpacklo_pd (p02, p13);
    second = _mm256_unpackhi_pd (p02, p13);
}

/** The real and imaginary parts of four complex values at the bins k. */
inline void complexPartsOf (const double* v, const int* k, __m256d& re, __m256d& im) noexcept
{
    // Bin k lies at doubles 2k and 2k + 1, so the pair loaded at 2k is exactly its real and
    // imaginary part.
    pairsAt (v, 2 * k[0], 2 * k[1], 2 * k[2], 2 * k[3], re, im);
}

/** The envelope at the four taps from d. */
inline __m256d envelopeAt (const double* e, const EnvelopeTapTable& taps, int d) noexcept
{
    // each tap's two neighbours in one load: faster than scalar loads or the gather
    const int* i = taps.index.data() + d;
    __m256d a, b;
    // Both e[index] and e[index + 1] are read even when the fraction is 0, so the entry after each
    // index must exist.
    pairsAt (e, i[0], i[1], i[2], i[3], a, b);
    const __m256d fraction = _mm256_loadu_pd (taps.fraction.data() + d);
    // Linear interpolation between the neighbours plus the tap's own offset: with a = 2, b = 4,
    // fraction 0.25 and beyondTop 0 the result is 2.5.
    return _mm256_add_pd (_mm256_add_pd (a, _mm256_mul_pd (_mm256_sub_pd (b, a), fraction)), _mm256_loadu_pd (taps.beyondTop.data() + d));
}
} // namespace

// Like the other Avx2 functions here, this one handles whole groups only and returns the first
// index it did not process, from which the caller has to carry on. With count = 10 it writes 0 to
// 7 and returns 8; with count below 4 it writes nothing and returns 0.
int windowedProductAvx2 (const float* signal, const double* window, int count, double* out) noexcept
{
    int i = 0;
    for (; i + 3 < count; i += 4)
        _mm256_storeu_pd (out + i, _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (signal + i)), _mm256_loadu_pd (window + i)));
    return i;
}

/** For each 4-bit mask, the positions of its set bits in order (the rest 0). */
const int* packedOffsets (int bits) noexcept
{
    // The table is a local static, built on the first call and only read afterwards; the language
    // makes that first construction thread-safe.
    struct Table
    {
        // Each row is 16 bytes, so aligning the array aligns every row, which the aligned load in
        // peakBinsAvx2 requires.
        alignas (16) int offsets[16][4] {};
        Table()
        {
            // For b = 0b1010 the set bits 1 and 3 go to the front and the row becomes 1, 3, 0, 0.
            for (int b = 0; b < 16; ++b)
                for (int l = 0, n = 0; l < 4; ++l)
                    if ((b >> l) & 1)
                        offsets[b][n++] = l;
        }
    };
    static const Table table;
    // There is no range check: bits must be 0 to 15, which is what the movemask of four doubles
    // delivers.
    return table.offsets[bits];
}

// Appends to out the bins that exceed their two lower neighbours and are not below their two upper
// ones. The strict test on one side only makes a flat top count once: in 1, 3, 3, 1 just the first
// 3 passes. Two values are read on either side, so mag must be readable from first - 2 to last +
// 2.
int peakBinsAvx2 (const double* mag, int first, int last, int* out, int& count) noexcept
{
    int k = first;
    for (; k + 3 <= last; k += 4)
    {
        const __m256d m = _mm256_loadu_pd (mag + k);
        const __m256d above = _mm256_and_pd (_mm256_and_pd (_mm256_cmp_pd (m, _mm256_loadu_pd (mag + k - 1), _CMP_GT_OS),
                                                            _mm256_cmp_pd (m, _mm256_loadu_pd (mag + k + 1), _CMP_GE_OS)),
                                             _mm256_and_pd (_mm256_cmp_pd (m, _mm256_loadu_pd (mag + k - 2), _CMP_GT_OS),
                                                            _mm256_cmp_pd (m, _mm256_loadu_pd (mag + k + 2), _CMP_GE_OS)));
        // the passing bins of the four packed to the front by a table, stored at once (the
        // store may run up to three places past the last peak)
        const int bits = _mm256_movemask_pd (above);
        // For k = 8 and mask 0b1001 the offsets are 0, 3, 0, 0, so 8, 11, 8, 8 are stored and
        // count grows by 2.
        const __m128i offsets = _mm_load_si128 (reinterpret_cast<const __m128i*> (packedOffsets (bits)));
        // All four places are written whatever the mask, so out needs room for four entries from
        // count onwards, even when no bin passes. The next store starts at the new count and
        // overwrites the leftovers.
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + count), _mm_add_epi32 (_mm_set1_epi32 (k), offsets));
        count += __builtin_popcount ((unsigned) bits);
    }
    return k;
}

// The four loads of a step come before its store and the index only rises. An input may therefore
// lie in the same array as next, provided it starts at or after next; one starting before it would
// read values already replaced.
int maxOfFourAvx2 (const double* a, const double* b, const double* c, const double* d, int count, double* next) noexcept
{
    int i = 0;
    for (; i + 3 < count; i += 4)
        _mm256_storeu_pd (next + i, _mm256_max_pd (_mm256_max_pd (_mm256_loadu_pd (a + i), _mm256_loadu_pd (b + i)),
                                                   _mm256_max_pd (_mm256_loadu_pd (c + i), _mm256_loadu_pd (d + i))));
    return i;
}

int maxOfTwoAvx2 (const double* a, const double* b, int count, double* next) noexcept
{
    int i = 0;
    for (; i + 3 < count; i += 4)
        _mm256_storeu_pd (next + i, _mm256_max_pd (_mm256_loadu_pd (a + i), _mm256_loadu_pd (b + i)));
    return i;
}

// The larger of a and b, raised to floor where both are lower, goes to q and t alike. With floor
// 0.1, a = 0.05 and b = 0.02 both receive 0.1.
int floorMaxAvx2 (const double* a, const double* b, double floor, int count, double* q, double* t) noexcept
{
    const __m256d floorLanes = _mm256_set1_pd (floor);
    int i = 0;
    for (; i + 3 < count; i += 4)
    {
        const __m256d m = _mm256_max_pd (floorLanes, _mm256_max_pd (_mm256_loadu_pd (a + i), _mm256_loadu_pd (b + i)));
        _mm256_storeu_pd (q + i, m);
        _mm256_storeu_pd (t + i, m);
    }
    return i;
}

// The root of each band's mean, with the band total taken as the difference of two running sums.
// For sums of 50 at hi and 14 at lo and a count of 4 the result is √(36 / 4) = 3. The count must
// not be zero, and the sums must not decrease from lo to hi, or the root is NaN.
int bandRootsAvx2 (const double* sums, const int* lo, const int* hi, const double* count, int first, int last,
                   double* out) noexcept
{
    int b = first;
    for (; b + 3 <= last; b += 4)
    {
        // The set intrinsic takes its highest lane first, hence the descending order; band b has
        // to land in lane 0 to match the load of count + b.
        const __m256d upper = _mm256_set_pd (sums[hi[b + 3]], sums[hi[b + 2]], sums[hi[b + 1]], sums[hi[b]]);
        const __m256d lower = _mm256_set_pd (sums[lo[b + 3]], sums[lo[b + 2]], sums[lo[b + 1]], sums[lo[b]]);
        _mm256_storeu_pd (out + b, _mm256_sqrt_pd (_mm256_div_pd (_mm256_sub_pd (upper, lower), _mm256_loadu_pd (count + b))));
    }
    return b;
}

int addRotatedAvx2 (const double* in, double* out, const double* mask, const double* formantGain, double gain,
                    double rotationRe, double rotationIm, int first, int last) noexcept
{
    // one complex value a half: (x·r - y·i, y·r + x·i) from the bins and their swapped copy
    const __m256d rotReal = _mm256_set1_pd (rotationRe);
    // From lane 0 upwards this reads -i, i, -i, i. The sign alternates because the swapped copy
    // holds y, x for each bin, and only the y product is subtracted.
    const __m256d rotImag = _mm256_set_pd (rotationIm, -rotationIm, rotationIm, -rotationIm);
    int j = first;
    // A register holds two complex bins, so the loop steps by two, and an odd bin at the end is
    // left to the caller.
    for (; j + 1 <= last; j += 2)
    {
        // Each bin has its own real factor; a null mask or formantGain simply counts as 1.
        double a0 = gain, a1 = gain;
        if (mask != nullptr)
        {
            a0 *= mask[j];
            a1 *= mask[j + 1];
        }
        if (formantGain != nullptr)
        {
            a0 *= formantGain[j];
            a1 *= formantGain[j + 1];
        }
        const __m256d v = _mm256_loadu_pd (in + 2 * j);
        const __m256d turned = _mm256_add_pd (_mm256_mul_pd (v, rotReal), _mm256_mul_pd (_mm256_permute_pd (v, 0x5), rotImag));
        // The result is added to what out already holds, so contributions from several calls build
        // up. Each factor appears twice in the register because it scales both parts of its bin.
        _mm256_storeu_pd (out + 2 * j, _mm256_add_pd (_mm256_loadu_pd (out + 2 * j), _mm256_mul_pd (turned, _mm256_set_pd (a1, a1, a0, a0))));
    }
    return j;
}

// Adds the windowed, scaled frame to out and the squared window to weight. The scale does not
// enter weight: window 0.5, signal 8 and scale 0.25 add 1 to out and 0.25 to weight. Both arrays
// accumulate, so they must hold valid values before the first frame.
int overlapAddAvx2 (const double* signal, const double* window, double scale, int count, double* out, double* weight) noexcept
{
    const __m256d scales = _mm256_set1_pd (scale);
    int j = 0;
    for (; j + 3 < count; j += 4)
    {
        const __m256d wp = _mm256_loadu_pd (window + j);
        _mm256_storeu_pd (out + j, _mm256_add_pd (_mm256_loadu_pd (out + j), _mm256_mul_pd (wp, _mm256_mul_pd (_mm256_loadu_pd (signal + j), scales))));
        _mm256_storeu_pd (weight + j, _mm256_add_pd (_mm256_loadu_pd (weight + j), _mm256_mul_pd (wp, wp)));
    }
    return j;
}

int magnitudesAvx2 (const std::complex<double>* x, int count, double* mag) noexcept
{
    // The standard guarantees that an array of std::complex<double> can be read as alternating
    // real and imaginary doubles.
    const auto* v = reinterpret_cast<const double*> (x);
    int k = 0;
    for (; k + 3 < count; k += 4)
    {
        const __m256d a = _mm256_loadu_pd (v + 2 * k), b = _mm256_loadu_pd (v + 2 * k + 4);
        // re² + im² of bins k, k + 2, k + 1, k + 3, put in order
        const __m256d sums = _mm256_hadd_pd (_mm256_mul_pd (a, a), _mm256_mul_pd (b, b));
        // The horizontal add works within 128-bit halves and leaves the order 0, 2, 1, 3; the
        // selector 0xd8 swaps the two middle lanes back.
        _mm256_storeu_pd (mag + k, _mm256_sqrt_pd (_mm256_permute4x64_pd (sums, 0xd8)));
    }
    return k;
}

// The small constant keeps the logarithm finite: a zero magnitude gives about -27.6 instead of
// minus infinity.
int logOfMagnitudesAvx2 (const double* mag, int count, double* out) noexcept
{
    int k = 0;
    for (; k + 3 < count; k += 4)
        _mm256_storeu_pd (out + k, vec4::log (_mm256_add_pd (_mm256_loadu_pd (mag + k), _mm256_set1_pd (1e-12))));
    return k;
}

// Also keeps running sums, so that the logs of bins a to b - 1 add up to sums[b] - sums[a]. The
// caller sets sums[0] first, and sums needs one entry more than out. On return sums[k] is filled
// for the returned k, so a following loop can continue from it.
int logOfMagnitudesWithSumsAvx2 (const double* mag, int count, double* out, double* sums) noexcept
{
    int k = 0;
    double running = sums[0];
    for (; k + 3 < count; k += 4)
    {
        // The logs pass through an aligned array because each sum depends on the one before and is
        // added one by one, in bin order.
        alignas (32) double v[4];
        _mm256_store_pd (v, vec4::log (_mm256_add_pd (_mm256_loadu_pd (mag + k), _mm256_set1_pd (1e-12))));
        _mm256_storeu_pd (out + k, _mm256_load_pd (v));
        for (int l = 0; l < 4; ++l)
        {
            running += v[l];
            sums[k + l + 1] = running;
        }
    }
    return k;
}

int formantGainsAvx2 (const double* e, const EnvelopeTapTable& formantTaps, const EnvelopeTapTable& sourceTaps,
                      int first, int last, double* gain) noexcept
{
    int d = first;
    for (; d + 3 <= last; d += 4)
    {
        // With e holding natural logarithms, the difference of two envelope values is the
        // logarithm of their ratio, and equal values give a gain of 1.
        const __m256d difference = _mm256_sub_pd (envelopeAt (e, formantTaps, d), envelopeAt (e, sourceTaps, d));
        // Limiting before the exponential keeps the gain between about 0.063 and 7.9, however far
        // the envelopes lie apart.
        _mm256_storeu_pd (gain + d, vec4::exp (_mm256_min_pd (_mm256_max_pd (difference, _mm256_set1_pd (-2.76)),
                                                               _mm256_set1_pd (2.07))));
    }
    return d;
}

// Works out, for each peak, the unit rotation that continues the phase of the previous output, and
// the number of bins the peak moves. The rotation is the advance from x1 to x2, times the unit of
// previousAcc at the destination, times the conjugate unit of x1.
int peakAdvancesAvx2 (const PeakAdvanceInputs& in, std::complex<double>* rotation, int* shift) noexcept
{
    using namespace vec4;
    constexpr double twoPi = 2.0 * 3.14159265358979323846;
    const auto* x1 = reinterpret_cast<const double*> (in.x1);
    const auto* x2 = reinterpret_cast<const double*> (in.x2);
    const auto* shifted = reinterpret_cast<const double*> (in.shiftedBinAdvance);
    int p = 0;
    for (; p + 4 <= in.count; p += 4)
    {
        const int* k = in.peaks + p;
        __m256d r1, i1, r2, i2;
        complexPartsOf (x1, k, r1, i1);
        complexPartsOf (x2, k, r2, i2);
        __m256d ur, ui;
        unitParts (r1, i1, ur, ui);

        // Flipping the sign bit gives the conjugate of x1. Its product with x2 has the phase of x2
        // minus that of x1, which is the advance between the two spectra.
        const __m256d negI1 = _mm256_xor_pd (i1, splat (-0.0));
        const __m256d dr = _mm256_sub_pd (_mm256_mul_pd (r2, r1), _mm256_mul_pd (i2, negI1));
        const __m256d di = _mm256_add_pd (_mm256_mul_pd (r2, negI1), _mm256_mul_pd (i2, r1));

        __m256d sr0, si0;
        // The shifts stay 0 without a pitch change, so each peak then keeps its own bin.
        double shifts[4] = { 0.0, 0.0, 0.0, 0.0 };
        if (in.pitchOn)
        {
            const double* w = in.advanceOfBin;
            const __m256d omega = _mm256_set_pd (w[k[3]], w[k[2]], w[k[1]], w[k[0]]);
            const __m256d turn = splat (twoPi);
            const __m256d offset = _mm256_sub_pd (atan2 (di, dr), omega);
            // The measured phase is known only up to whole turns, so the difference from the bin's
            // expected advance is wrapped to within half a turn. With a measured phase of 3 and
            // omega = 20 the offset is -17, which rounds to -3 turns and leaves 1.85; 20 + 1.85
            // equals 3 plus three turns.
            const __m256d deviation = _mm256_sub_pd (offset, _mm256_mul_pd (turn, vec4::detail::roundNearest (_mm256_div_pd (offset, turn))));
            const __m256d freq = _mm256_div_pd (_mm256_mul_pd (_mm256_div_pd (_mm256_add_pd (deviation, omega), splat (in.hop)), splat (in.sampleRate)), turn);
            const __m256d shiftedFreq = _mm256_mul_pd (freq, splat (in.pitchRatio));
            // The move is rounded to whole bins: 440 Hz at ratio 1.5 rises by 220 Hz, which is 22
            // bins when binHz is 10.
            _mm256_storeu_pd (shifts, vec4::detail::roundNearest (_mm256_div_pd (_mm256_sub_pd (shiftedFreq, freq), splat (in.binHz))));

            __m256d s, c;
            // Only the deviation is multiplied by the pitch ratio here. The rest of the advance
            // comes from the shiftedBinAdvance entry of the same bin, joined by a complex
            // multiplication.
            sincos (_mm256_mul_pd (splat (in.pitchRatio), deviation), s, c);
            __m256d tr, ti;
            complexPartsOf (shifted, k, tr, ti);
            sr0 = _mm256_sub_pd (_mm256_mul_pd (tr, c), _mm256_mul_pd (ti, s));
            si0 = _mm256_add_pd (_mm256_mul_pd (tr, s), _mm256_mul_pd (ti, c));
        }
        else
        {
            // Without a pitch change the measured advance is used directly, reduced to unit
            // length. It becomes 1 when either spectrum is zero at the bin.
            unitParts (dr, di, sr0, si0);
        }

        bool turns[4];
        double previousRe[4], previousIm[4];
        for (int l = 0; l < 4; ++l)
        {
            const int destination = k[l] + (int) shifts[l];
            // previousAcc is read only after this check, since a shift can carry a peak below bin
            // 0 or above topBin.
            turns[l] = ! in.reset && destination >= 0 && destination <= in.topBin;
            const auto previous = turns[l] ? in.previousAcc[destination] : std::complex<double> (1.0, 0.0);
            previousRe[l] = previous.real();
            previousIm[l] = previous.imag();
        }
        __m256d prevRe, prevIm;
        unitParts (_mm256_loadu_pd (previousRe), _mm256_loadu_pd (previousIm), prevRe, prevIm);
        const __m256d tr = _mm256_sub_pd (_mm256_mul_pd (sr0, prevRe), _mm256_mul_pd (si0, prevIm));
        const __m256d ti = _mm256_add_pd (_mm256_mul_pd (sr0, prevIm), _mm256_mul_pd (si0, prevRe));
        const __m256d negUi = _mm256_xor_pd (ui, splat (-0.0));
        double re[4], im[4];
        // For phases of 10° in the previous output, 30° of advance and 50° in x1 the rotation is
        // -10°. It turns a value with the phase of x1 to 40°, the previous phase plus the advance.
        _mm256_storeu_pd (re, _mm256_sub_pd (_mm256_mul_pd (tr, ur), _mm256_mul_pd (ti, negUi)));
        _mm256_storeu_pd (im, _mm256_add_pd (_mm256_mul_pd (tr, negUi), _mm256_mul_pd (ti, ur)));
        for (int l = 0; l < 4; ++l)
        {
            // After a reset or for a destination out of range the rotation is 1, so the phase is
            // left as it is.
            rotation[p + l] = turns[l] ? std::complex<double> (re[l], im[l]) : std::complex<double> (1.0, 0.0);
            // The shift is stored even when the destination is out of range, so it must not be
            // used as an index without a check of its own.
            shift[p + l] = (int) shifts[l];
        }
    }
    return p;
}

int tonalGainsAvx2 (const TonalGainInputs& in, double* gain) noexcept
{
    using vec4::splat;
    // The log magnitudes are natural logarithms; this factor of about 8.69 turns their differences
    // into decibels.
    const double toDb = 20.0 / std::log (10.0);
    const RingTable& r = *in.rings;
    const double* logSums = in.logSums;
    int p = 0;
    for (; p + 4 <= in.count; p += 4)
    {
        alignas (32) double ringSums[4], ringCounts[4], own[4];
        for (int l = 0; l < 4; ++l)
        {
            const auto k = (size_t) in.peaks[p + l];
            // The sum over the outer range minus that over the inner one leaves the bins around
            // the peak without the peak itself. The running sums must have the form
            // logOfMagnitudesWithSumsAvx2 writes, with the end indices exclusive.
            ringSums[l] = (logSums[r.outerEnd[k]] - logSums[r.outerLo[k]]) - (logSums[r.innerEnd[k]] - logSums[r.innerLo[k]]);
            ringCounts[l] = r.ringCount[k];
            own[l] = in.logmag[k];
        }
        const __m256d counts = _mm256_load_pd (ringCounts), level = _mm256_load_pd (own);
        const __m256d hasRing = _mm256_cmp_pd (counts, _mm256_setzero_pd(), _CMP_GT_OS);
        const __m256d mean = _mm256_div_pd (_mm256_load_pd (ringSums), _mm256_or_pd (_mm256_and_pd (hasRing, counts), _mm256_andnot_pd (hasRing, splat (1.0))));
        // A peak with an empty ring is compared with its own level, so its excess is 0 dB and it
        // receives noiseGain.
        const __m256d background = _mm256_or_pd (_mm256_and_pd (hasRing, mean), _mm256_andnot_pd (hasRing, level));
        // The excess over the background maps linearly to tonality: 6 dB or less gives 0, 12 dB
        // gives 0.5 and 18 dB or more gives 1.
        const __m256d above = _mm256_sub_pd (_mm256_div_pd (_mm256_mul_pd (_mm256_sub_pd (level, background), splat (toDb)), splat (12.0)), splat (0.5));
        const __m256d tonality = _mm256_min_pd (_mm256_max_pd (above, _mm256_setzero_pd()), splat (1.0));
        // The two gains are blended by tonality: at 0.5, with noiseGain 0.2 and tonalGain 1, the
        // peak gets 0.6.
        const __m256d g = _mm256_add_pd (_mm256_mul_pd (_mm256_sub_pd (splat (1.0), tonality), splat (in.noiseGain)),
                                         _mm256_mul_pd (tonality, splat (in.tonalGain)));
        _mm256_storeu_pd (gain + p, g);
    }
    return p;
}
} // namespace zembrit::resynth::detail

#pragma GCC pop_options

#else

namespace zembrit::resynth::detail
{
// Without GCC-style x86-64 support these versions write nothing and return the starting index, so
// the caller's own loop has to cover the whole range.
int windowedProductAvx2 (const float*, const double*, int, double*) noexcept { return 0; }
// Functions that take a first index return it rather than 0, as a loop resumed at 0 would run over
// bins outside the requested range. The peak count is left untouched.
int peakBinsAvx2 (const double*, int first, int, int*, int&) noexcept { return first; }
int maxOfFourAvx2 (const double*, const double*, const double*, const double*, int, double*) noexcept { return 0; }
int maxOfTwoAvx2 (const double*, const double*, int, double*) noexcept { return 0; }
int floorMaxAvx2 (const double*, const double*, double, int, double*, double*) noexcept { return 0; }
int bandRootsAvx2 (const double*, const int*, const int*, const double*, int first, int, double*) noexcept { return first; }
int addRotatedAvx2 (const double*, double*, const double*, const double*, double, double, double, int first, int) noexcept { return first; }
int overlapAddAvx2 (const double*, const double*, double, int, double*, double*) noexcept { return 0; }
int magnitudesAvx2 (const std::complex<double>*, int, double*) noexcept { return 0; }
int logOfMagnitudesAvx2 (const double*, int, double*) noexcept { return 0; }
int logOfMagnitudesWithSumsAvx2 (const double*, int, double*, double*) noexcept { return 0; }
int formantGainsAvx2 (const double*, const EnvelopeTapTable&, const EnvelopeTapTable&, int first, int, double*) noexcept { return first; }
int peakAdvancesAvx2 (const PeakAdvanceInputs&, std::complex<double>*, int*) noexcept { return 0; }
int tonalGainsAvx2 (const TonalGainInputs&, double*) noexcept { return 0; }
} // namespace zembrit::resynth::detail

#endif
