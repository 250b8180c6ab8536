#pragma once

#include <complex>
#include <cstddef>
#include <vector>

using ComplexArray = std::vector<std::complex<double>>;

/** In-place discrete Fourier transform of a power-of-two number of complex doubles: the
    forward kernel is e^(-2πi·k/N); the inverse uses e^(+2πi·k/N) and divides every element
    by N. Safe to call from several threads at once. */
void fftInPlace (std::complex<double>* data, int size, bool inverse);
inline void fftInPlace (ComplexArray& data, bool inverse) { fftInPlace (data.data(), (int) data.size(), inverse); }

/** The periodic Hann window: 0.5 - 0.5·cos(2πi/N), i = 0..N-1. */
std::vector<double> hannWindow (int size);

namespace zembrit::spectral
{
/** Memory aligned the way the transform library's vector code wants it; sized once. */
template <typename T>
class AlignedArray
{
public:
    AlignedArray() = default;
    explicit AlignedArray (size_t initialCount) { allocate (initialCount); }
    ~AlignedArray() { release(); }
    AlignedArray (const AlignedArray&) = delete;
    AlignedArray& operator= (const AlignedArray&) = delete;

    void allocate (size_t count);
    T* data() noexcept { return items; }
    const T* data() const noexcept { return items; }
    T& operator[] (size_t i) noexcept { return items[i]; }
    const T& operator[] (size_t i) const noexcept { return items[i]; }
    size_t size() const noexcept { return count; }
    void clear() noexcept;

private:
    void release() noexcept;
    T* items = nullptr;
    size_t count = 0;
};

extern template class AlignedArray<double>;
extern template class AlignedArray<std::complex<double>>;

/** The forward transforms of two real frames of `size` points: bins 0..size/2 of each go to
    `spectrumA` and `spectrumB`. `scratch` (size values) is room the transform may use. */
void forwardRealPair (const double* frameA, const double* frameB, int size,
                      std::complex<double>* spectrumA, std::complex<double>* spectrumB,
                      std::complex<double>* scratch);

/** The forward transform of one real frame: bins 0..size/2. */
void forwardReal (const double* frame, int size, std::complex<double>* spectrum);

/** The real signal whose spectrum is Hermitian with bins 0..size/2 given (the upper half is
    their conjugate mirror), divided by size as the inverse transform is. The imaginary parts
    of bins 0 and size/2 are ignored. `half` is overwritten. */
void inverseHermitian (std::complex<double>* half, int size, double* signal);

/** inverseHermitian without the division by size: for a caller that scales only the part it
    reads, by multiplying with 1 / size as inverseHermitian does. */
void inverseHermitianUnscaled (std::complex<double>* half, int size, double* signal);

/** The transform of a real, even sequence given by its first n values (the full sequence has
    2·(n - 1) points, value i mirrored at 2·(n - 1) - i): n real values, unnormalised. */
void evenRealTransform (const double* values, int n, double* result);

/** evenRealTransform when only the first `inputs` values can be non-zero (the rest are taken
    as zero and not read) and only the first `outputs` results are wanted (the rest are left
    as they were). The results it gives are those of the whole transform. */
void evenRealTransformPart (const double* values, int n, int inputs, int outputs, double* result);

/** evenRealTransformPart with every result wanted, each raised to at least floorValues[i]
    (n values; NaN in either gives the floor). */
void evenRealTransformAtLeast (const double* values, int n, int inputs, const double* floorValues, double* result);

namespace detail
{
/** z[j] = (y_j + y_(size-j)) / 2 - sines[j]·(y_j - y_(size-j)) for j = 1.. in groups of four in
    AVX2 registers, as far as whole groups reach below size, and y_j·cosines[j] added to
    partial[(j - 1) % 4]; returns the first j not done (1 when this build has no AVX2 code).
    Call only when the processor has AVX2. */
int evenPrePassAvx2 (const double* values, const double* sines, const double* cosines, int size, double* z,
                     double* partial) noexcept;
} // namespace detail
} // namespace zembrit::spectral
