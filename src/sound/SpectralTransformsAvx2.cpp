// The AVX2 path of the even transform's mirrored pre-pass: each lane runs the same IEEE
// operations as the two-lane loop (no fused multiply-adds), so both give the same bits.
#include "sound/SpectralTransforms.h"

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

#include <immintrin.h>

namespace zembrit::spectral::detail
{
int evenPrePassAvx2 (const double* values, const double* sines, const double* cosines, int size, double* z,
                     double* partial) noexcept
{
    const __m256d half = _mm256_set1_pd (0.5);
    __m256d sums = _mm256_loadu_pd (partial);
    int j = 1;
    for (; j + 3 < size; j += 4)
    {
        const __m256d a = _mm256_loadu_pd (values + j);
        const __m256d b = _mm256_permute4x64_pd (_mm256_loadu_pd (values + size - j - 3), 0x1b); // y_(size-j) first
        _mm256_storeu_pd (z + j, _mm256_sub_pd (_mm256_mul_pd (half, _mm256_add_pd (a, b)),
                                                _mm256_mul_pd (_mm256_loadu_pd (sines + j), _mm256_sub_pd (a, b))));
        sums = _mm256_add_pd (sums, _mm256_mul_pd (a, _mm256_loadu_pd (cosines + j)));
    }
    _mm256_storeu_pd (partial, sums);
    return j;
}
} // namespace zembrit::spectral::detail

#pragma GCC pop_options

#else

namespace zembrit::spectral::detail
{
int evenPrePassAvx2 (const double*, const double*, const double*, int, double*, double*) noexcept { return 1; }
} // namespace zembrit::spectral::detail

#endif
