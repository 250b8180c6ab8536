// The AVX2 paths of the resynthesis frame loops (see ResynthesisKernels.h).
#include "sound/ResynthesisKernels.h"

#if defined(__GNUC__) && defined(__x86_64__)

#pragma GCC push_options
#pragma GCC target ("avx2")

#include "sound/VectorMathAvx2.h"

namespace zembrit::resynth::detail
{
int logOfMagnitudesAvx2 (const double* mag, int count, double* out) noexcept
{
    int k = 0;
    for (; k + 3 < count; k += 4)
        _mm256_storeu_pd (out + k, vec4::log (_mm256_add_pd (_mm256_loadu_pd (mag + k), _mm256_set1_pd (1e-12))));
    return k;
}

int formantGainsAvx2 (const double* e, const EnvelopeTap* formantTaps, const EnvelopeTap* sourceTaps,
                      int first, int last, double* gain) noexcept
{
    auto envelopeAt = [e] (const EnvelopeTap* t)
    {
        const __m256d a = _mm256_set_pd (e[t[3].index], e[t[2].index], e[t[1].index], e[t[0].index]);
        const __m256d b = _mm256_set_pd (e[t[3].index + 1], e[t[2].index + 1], e[t[1].index + 1], e[t[0].index + 1]);
        const __m256d fraction = _mm256_set_pd (t[3].fraction, t[2].fraction, t[1].fraction, t[0].fraction);
        const __m256d beyond = _mm256_set_pd (t[3].beyondTop, t[2].beyondTop, t[1].beyondTop, t[0].beyondTop);
        return _mm256_add_pd (_mm256_add_pd (a, _mm256_mul_pd (_mm256_sub_pd (b, a), fraction)), beyond);
    };
    int d = first;
    for (; d + 3 <= last; d += 4)
    {
        const __m256d difference = _mm256_sub_pd (envelopeAt (formantTaps + d), envelopeAt (sourceTaps + d));
        _mm256_storeu_pd (gain + d, vec4::exp (_mm256_min_pd (_mm256_max_pd (difference, _mm256_set1_pd (-2.76)),
                                                               _mm256_set1_pd (2.07))));
    }
    return d;
}
} // namespace zembrit::resynth::detail

#pragma GCC pop_options

#else

namespace zembrit::resynth::detail
{
int logOfMagnitudesAvx2 (const double*, int, double*) noexcept { return 0; }
int formantGainsAvx2 (const double*, const EnvelopeTap*, const EnvelopeTap*, int first, int, double*) noexcept { return first; }
} // namespace zembrit::resynth::detail

#endif
