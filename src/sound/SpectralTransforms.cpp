#include "sound/SpectralTransforms.h"

#include "core/CpuFeatures.h"

#include <juce_core/juce_core.h>

#include <emmintrin.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>

namespace
{
// FFTW's planner is not thread-safe, its executor is: plans are made once per kind, size and
// alignment under one mutex and then used from any thread through the new-array calls.
enum class PlanKind
{
    forward,
    inverse,
    realForward,
    hermitianInverse,
    count
};

constexpr int maxOrder = 24;

std::mutex& plannerMutex()
{
    static std::mutex m;
    return m;
}

using PlanTable = std::array<std::array<std::array<std::atomic<fftw_plan>, 2>, maxOrder + 1>, (size_t) PlanKind::count>;

PlanTable& planTable()
{
    static PlanTable table {};
    return table;
}

int orderOf (int size) noexcept
{
    int order = 0;
    while ((1 << order) < size && order < 31)
        ++order;
    return order;
}

bool isAligned (const void* p) noexcept
{
    return fftw_alignment_of (reinterpret_cast<double*> (const_cast<void*> (p))) == 0;
}

fftw_plan makePlan (PlanKind kind, int size, bool aligned)
{
    // Plans are made on the planner's own arrays, never on the caller's data. Estimated, not
    // measured: measuring takes a good part of a second per plan on a busy machine, inside
    // the first render that needs it, where it would hold up a cancelled render; and an
    // estimated plan is the same on every run, so the same sound always renders the same.
    const unsigned flags = FFTW_ESTIMATE | (aligned ? 0u : (unsigned) FFTW_UNALIGNED);
    const auto points = (size_t) size;
    auto* a = static_cast<fftw_complex*> (fftw_malloc (sizeof (fftw_complex) * (points + 1)));
    auto* b = static_cast<fftw_complex*> (fftw_malloc (sizeof (fftw_complex) * (points + 1)));
    auto* ra = reinterpret_cast<double*> (a);
    auto* rb = reinterpret_cast<double*> (b);
    fftw_plan plan = nullptr;

    switch (kind)
    {
        case PlanKind::forward:          plan = fftw_plan_dft_1d (size, a, a, FFTW_FORWARD, flags); break;
        case PlanKind::inverse:          plan = fftw_plan_dft_1d (size, a, a, FFTW_BACKWARD, flags); break;
        case PlanKind::realForward:      plan = fftw_plan_dft_r2c_1d (size, ra, b, flags); break;
        case PlanKind::hermitianInverse: plan = fftw_plan_dft_c2r_1d (size, a, rb, flags); break;
        case PlanKind::count:            break;
    }

    fftw_free (a);
    fftw_free (b);
    return plan;
}

/** The plan for a kind and a size, chosen by whether all the arrays it will run on are
    aligned. */
fftw_plan planFor (PlanKind kind, int size, bool aligned)
{
    const int order = orderOf (size);
    auto& slot = planTable()[(size_t) kind][(size_t) order][aligned ? 1 : 0];
    if (auto* plan = slot.load (std::memory_order_acquire))
        return plan;

    const std::lock_guard<std::mutex> lock (plannerMutex());
    if (auto* plan = slot.load (std::memory_order_relaxed))
        return plan;
    auto* plan = makePlan (kind, size, aligned);
    slot.store (plan, std::memory_order_release);
    return plan;
}

bool isPowerOfTwo (int size) noexcept
{
    return size > 0 && (size & (size - 1)) == 0 && orderOf (size) <= maxOrder;
}
} // namespace

void fftInPlace (std::complex<double>* data, int size, bool inverse)
{
    if (data == nullptr || ! isPowerOfTwo (size))
    {
        jassertfalse;
        return;
    }
    if (size == 1)
        return;

    auto* plan = planFor (inverse ? PlanKind::inverse : PlanKind::forward, size, isAligned (data));
    auto* d = reinterpret_cast<fftw_complex*> (data);
    fftw_execute_dft (plan, d, d);

    if (inverse)
    {
        const double scale = 1.0 / (double) size;
        for (int i = 0; i < size; ++i)
            data[i] *= scale;
    }
}

std::vector<double> hannWindow (int size)
{
    std::vector<double> w ((size_t) juce::jmax (0, size));
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (int i = 0; i < size; ++i)
        w[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * (double) i / (double) size);
    return w;
}

namespace zembrit::spectral
{
template <typename T>
void AlignedArray<T>::allocate (size_t newCount)
{
    release();
    items = static_cast<T*> (fftw_malloc (sizeof (T) * juce::jmax ((size_t) 1, newCount)));
    count = newCount;
    clear();
}

template <typename T>
void AlignedArray<T>::clear() noexcept
{
    for (size_t i = 0; i < count; ++i)
        items[i] = T();
}

template <typename T>
void AlignedArray<T>::release() noexcept
{
    if (items != nullptr)
        fftw_free (items);
    items = nullptr;
    count = 0;
}

template class AlignedArray<double>;
template class AlignedArray<std::complex<double>>;

void forwardRealPair (const double* frameA, const double* frameB, int size,
                      std::complex<double>* spectrumA, std::complex<double>* spectrumB,
                      std::complex<double>*)
{
    // Two real transforms: with FFTW each costs well under half of one complex transform of
    // the same size, so packing the pair into one complex transform would be slower.
    forwardReal (frameA, size, spectrumA);
    forwardReal (frameB, size, spectrumB);
}

void forwardReal (const double* frame, int size, std::complex<double>* spectrum)
{
    auto* plan = planFor (PlanKind::realForward, size, isAligned (frame) && isAligned (spectrum));
    fftw_execute_dft_r2c (plan, const_cast<double*> (frame), reinterpret_cast<fftw_complex*> (spectrum));
}

void inverseHermitianUnscaled (std::complex<double>* half, int size, double* signal)
{
    auto* plan = planFor (PlanKind::hermitianInverse, size, isAligned (half) && isAligned (signal));
    fftw_execute_dft_c2r (plan, reinterpret_cast<fftw_complex*> (half), signal);
}

void inverseHermitian (std::complex<double>* half, int size, double* signal)
{
    inverseHermitianUnscaled (half, size, signal);
    const double scale = 1.0 / (double) size;
    for (int i = 0; i < size; ++i)
        signal[i] *= scale;
}

void evenRealTransform (const double* values, int n, double* result)
{
    evenRealTransformPart (values, n, n, n, result);
}

namespace
{
void evenTransform (const double* values, int n, int inputs, int outputs, const double* floorValues, double* result);
} // namespace

void evenRealTransformPart (const double* values, int n, int inputs, int outputs, double* result)
{
    evenTransform (values, n, inputs, outputs, nullptr, result);
}

void evenRealTransformAtLeast (const double* values, int n, int inputs, const double* floorValues, double* result)
{
    evenTransform (values, n, inputs, n, floorValues, result);
}

namespace
{
/** evenRealTransformPart; with floorValues (only when every result is wanted) each result
    is the larger of the coefficient and its floor, the coefficient first as _mm_max_pd
    takes it. */
void evenTransform (const double* values, int n, int inputs, int outputs, const double* floorValues, double* result)
{
    // With N = n - 1 points: z_j = (y_j + y_(N-j)) / 2 - sin(πj/N)·(y_j - y_(N-j)) has the
    // even coefficients as the real parts of its transform, and the odd ones follow from
    // the imaginary parts by a running sum from the first, which is summed directly. This
    // takes one real transform of N points in place of one of 2·N.
    const int size = n - 1;
    const int half = size / 2;
    inputs = std::clamp (inputs, 1, n);
    outputs = std::clamp (outputs, 1, n);
    struct Scratch
    {
        int size = 0;
        std::vector<double> sines, cosines;
        AlignedArray<double> z, sparseZ; // sparseZ: zero outside the last sparse call's ends
        int sparseInputs = 0;
        AlignedArray<std::complex<double>> spectrum;
        AlignedArray<double> odd;
    };
    thread_local Scratch scratch;
    if (scratch.size != size)
    {
        scratch.size = size;
        scratch.sines.resize ((size_t) size);
        scratch.cosines.resize ((size_t) size);
        const double pi = 3.14159265358979323846;
        for (int j = 0; j < size; ++j)
        {
            scratch.sines[(size_t) j] = std::sin (pi * (double) j / (double) size);
            scratch.cosines[(size_t) j] = std::cos (pi * (double) j / (double) size);
        }
        scratch.z.allocate ((size_t) size);
        scratch.sparseZ.allocate ((size_t) size);
        scratch.sparseInputs = 0;
        scratch.spectrum.allocate ((size_t) half + 1);
        scratch.odd.allocate ((size_t) half + 1);
    }

    const bool sparse = 2 * inputs < size;
    double* z = sparse ? scratch.sparseZ.data() : scratch.z.data();
    const double* sines = scratch.sines.data();
    const double* cosines = scratch.cosines.data();
    auto valueAt = [values, inputs] (int j) { return j < inputs ? values[j] : 0.0; };
    // The first odd coefficient is a sum over the whole input, in four running sums so that
    // the additions need not wait for each other; the wide pre-pass takes them along.
    double partial[4] = { 0.5 * (values[0] - valueAt (size)), 0.0, 0.0, 0.0 };
    int sumStart = 1;
    z[0] = 0.5 * (values[0] + valueAt (size));
    if (sparse)
    {
        // Only the first `inputs` values are non-zero: z is zero between them and their mirror.
        // Its own scratch keeps that middle zero from call to call; only what a longer call
        // before left there is cleared.
        for (int j = 1; j < inputs; ++j)
        {
            const double a = values[j], b = 0.0;
            z[j] = 0.5 * (a + b) - sines[j] * (a - b);
        }
        if (scratch.sparseInputs > inputs)
        {
            std::fill (z + inputs, z + scratch.sparseInputs, 0.0);
            std::fill (z + size - scratch.sparseInputs + 1, z + size - inputs + 1, 0.0);
        }
        scratch.sparseInputs = inputs;
        for (int j = size - inputs + 1; j < size; ++j)
        {
            const double a = 0.0, b = values[size - j];
            z[j] = 0.5 * (a + b) - sines[j] * (a - b);
        }
    }
    else if (inputs == n)
    {
        // four at a time where the processor has AVX2, else two, the mirrored ones read as one
        // and reversed
        int j = 1;
        if (zembrit::processorHasAvx2())
        {
            j = detail::evenPrePassAvx2 (values, sines, cosines, size, z, partial);
            sumStart = j;
        }
        const __m128d halfOf = _mm_set1_pd (0.5);
        for (; j + 1 < size; j += 2)
        {
            const __m128d a = _mm_loadu_pd (values + j);
            const __m128d mirrored = _mm_loadu_pd (values + size - j - 1);
            const __m128d b = _mm_shuffle_pd (mirrored, mirrored, 1);
            _mm_storeu_pd (z + j, _mm_sub_pd (_mm_mul_pd (halfOf, _mm_add_pd (a, b)),
                                              _mm_mul_pd (_mm_loadu_pd (sines + j), _mm_sub_pd (a, b))));
        }
        for (; j < size; ++j)
        {
            const double a = values[j], b = values[size - j];
            z[j] = 0.5 * (a + b) - sines[j] * (a - b);
        }
    }
    else
    {
        for (int j = 1; j < size; ++j)
        {
            const double a = valueAt (j), b = valueAt (size - j);
            z[j] = 0.5 * (a + b) - sines[j] * (a - b);
        }
    }

    int j = sumStart;
    const int sumEnd = std::min (size, inputs);
    if (sumEnd == size)
    {
        // the four sums as two pairs of lanes
        __m128d lanes01 = _mm_loadu_pd (partial), lanes23 = _mm_loadu_pd (partial + 2);
        for (; j + 3 < size; j += 4)
        {
            lanes01 = _mm_add_pd (lanes01, _mm_mul_pd (_mm_loadu_pd (values + j), _mm_loadu_pd (cosines + j)));
            lanes23 = _mm_add_pd (lanes23, _mm_mul_pd (_mm_loadu_pd (values + j + 2), _mm_loadu_pd (cosines + j + 2)));
        }
        _mm_storeu_pd (partial, lanes01);
        _mm_storeu_pd (partial + 2, lanes23);
    }
    for (; j + 3 < size && j < sumEnd; j += 4)
        for (int lane = 0; lane < 4; ++lane)
            partial[lane] += valueAt (j + lane) * cosines[j + lane];
    for (; j < sumEnd; ++j)
        partial[0] += values[j] * cosines[j];
    const double first = (partial[0] + partial[1]) + (partial[2] + partial[3]);

    auto* plan = planFor (PlanKind::realForward, size, true);
    auto* spectrum = scratch.spectrum.data();
    fftw_execute_dft_r2c (plan, z, reinterpret_cast<fftw_complex*> (spectrum));

    result[0] = 2.0 * spectrum[0].real();
    if (outputs > size)
        result[size] = 2.0 * spectrum[half].real();
    if (outputs > 1)
        result[1] = 2.0 * first;
    // With every coefficient wanted, the even ones are written with the odd ones below, a
    // pair to a store.
    if (outputs < n)
        for (int k = 1; k < half && 2 * k < outputs; ++k)
            result[2 * k] = 2.0 * spectrum[k].real();

    // The odd coefficients are a running sum over k = 1 .. half - 1. It runs in eight
    // stretches side by side, each started from the total of the ones before it, so that the
    // additions need not wait for each other; the last stretch takes the remainder. When
    // only the first stretch is asked for, it runs alone.
    constexpr int lanes = 8;
    const int stretch = (half - 1) / lanes;
    if (outputs <= 2 * stretch + 2)
    {
        double running = first;
        for (int k = 1; 2 * k + 1 < outputs; ++k)
        {
            running -= spectrum[k].imag();
            result[2 * k + 1] = 2.0 * running;
        }
        return;
    }

    double sums[lanes] = {};
    for (int step = 0; step < stretch; ++step)
        for (int lane = 0; lane < lanes - 1; ++lane)
            sums[lane] += spectrum[1 + lane * stretch + step].imag();
    double running[lanes];
    running[0] = first;
    for (int lane = 1; lane < lanes; ++lane)
        running[lane] = running[lane - 1] - sums[lane - 1];
    if (outputs == n)
    {
        // half of odd coefficient 2k + 1 goes to odd[k] first
        double* odd = scratch.odd.data();
        for (int step = 0; step < stretch; ++step)
        {
            for (int lane = 0; lane < lanes; ++lane)
            {
                const int k = 1 + lane * stretch + step;
                running[lane] -= spectrum[k].imag();
                odd[k] = running[lane];
            }
        }
        for (int k = 1 + lanes * stretch; k < half; ++k)
        {
            running[lanes - 1] -= spectrum[k].imag();
            odd[k] = running[lanes - 1];
        }
        const auto* parts = reinterpret_cast<const double*> (spectrum);
        const __m128d two = _mm_set1_pd (2.0);
        if (floorValues == nullptr)
        {
            for (int k = 1; k < half; ++k)
                _mm_storeu_pd (result + 2 * k, _mm_mul_pd (two, _mm_loadh_pd (_mm_load_sd (parts + 2 * k), odd + k)));
            return;
        }
        for (int k = 1; k < half; ++k)
            _mm_storeu_pd (result + 2 * k, _mm_max_pd (_mm_mul_pd (two, _mm_loadh_pd (_mm_load_sd (parts + 2 * k), odd + k)),
                                                       _mm_loadu_pd (floorValues + 2 * k)));
        for (const int i : { 0, 1, size })
            result[i] = _mm_cvtsd_f64 (_mm_max_sd (_mm_set_sd (result[i]), _mm_set_sd (floorValues[i])));
        return;
    }
    else
    {
        for (int step = 0; step < stretch; ++step)
        {
            for (int lane = 0; lane < lanes; ++lane)
            {
                const int k = 1 + lane * stretch + step;
                running[lane] -= spectrum[k].imag();
                if (2 * k + 1 < outputs)
                    result[2 * k + 1] = 2.0 * running[lane];
            }
        }
    }
    for (int k = 1 + lanes * stretch; k < half && 2 * k + 1 < outputs; ++k)
    {
        running[lanes - 1] -= spectrum[k].imag();
        result[2 * k + 1] = 2.0 * running[lanes - 1];
    }
}
} // namespace
} // namespace zembrit::spectral
