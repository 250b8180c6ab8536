/*
 * Computes coefficients for the biquad and state-variable sections and runs the biquad over float
 * blocks in place. The coefficient functions write no state, so a filter can be retuned while its
 * memory carries on; zeroing that memory is the separate job of clear. Each processBiquad call
 * loads the state, works through its samples in order and stores the state back, so consecutive
 * blocks join up as one recursion.
 */
#include "engine/FilterSections.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

double clampCorner (double frequency, double sampleRate) noexcept
{
    // Staying below half the rate keeps the tangent in tptCoefficients finite and positive: at
    // 48000 Hz, a request for 30000 Hz becomes 21600 Hz. The rate must be high enough that 0.45
    // times it is at least 10, since std::clamp needs ordered bounds.
    return std::clamp (frequency, 10.0, 0.45 * sampleRate);
}
} // namespace

void BiquadSection::clear() noexcept
{
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
}

void processBiquad (BiquadSection& s, float* left, float* right, int count) noexcept
{
    if (left != nullptr && right != nullptr)
    {
        // Both channels side by side in one register: each recursion is serial in time, so the
        // two overlap. Every lane does the single-channel operations in their order.
        const auto b0 = _mm_set1_pd (s.b0), b1 = _mm_set1_pd (s.b1), b2 = _mm_set1_pd (s.b2);
        const auto a1 = _mm_set1_pd (s.a1), a2 = _mm_set1_pd (s.a2);
        auto z1 = _mm_loadu_pd (s.z1), z2 = _mm_loadu_pd (s.z2);

        for (int i = 0; i < count; ++i)
        {
            // Left goes to lane 0 and right to lane 1, matching the index order of the z1 and z2
            // arrays.
            const auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
            const auto y = _mm_add_pd (_mm_mul_pd (b0, x), z1);
            // Needs z2 from the previous sample, so it must run before z2 is overwritten.
            z1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (b1, x), _mm_mul_pd (a1, y)), z2);
            z2 = _mm_sub_pd (_mm_mul_pd (b2, x), _mm_mul_pd (a2, y));
            const auto out = _mm_cvtpd_ps (y);
            _mm_store_ss (left + i, out);
            _mm_store_ss (right + i, _mm_shuffle_ps (out, out, 1));
        }

        _mm_storeu_pd (s.z1, z1);
        _mm_storeu_pd (s.z2, z2);
        return;
    }

    float* channels[2] = { left, right };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = channels[ch];

        // A missing channel's state stays as it was.
        if (data == nullptr)
            continue;

        auto z1 = s.z1[ch], z2 = s.z2[ch];

        for (int i = 0; i < count; ++i)
        {
            const double x = data[i];
            const auto y = s.b0 * x + z1;
            z1 = s.b1 * x - s.a1 * y + z2;
            z2 = s.b2 * x - s.a2 * y;
            data[i] = (float) y;
        }

        s.z1[ch] = z1;
        s.z2[ch] = z2;
    }
}

void lowPassCoefficients (BiquadSection& s, double sampleRate, double frequency, double q) noexcept
{
    const auto w = 2.0 * pi * clampCorner (frequency, sampleRate) / sampleRate;
    // q is a divisor here and must not be zero.
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    const auto cosW = std::cos (w);
    s.a1 = -2.0 * cosW / a0;
    s.a2 = (1.0 - alpha) / a0;
    // The b terms sum to 2 (1 - cosW) / a0, the same as 1 + a1 + a2, so the gain at 0 Hz is one.
    s.b0 = s.b2 = (1.0 - cosW) / (2.0 * a0);
    s.b1 = (1.0 - cosW) / a0;
}

void highPassCoefficients (BiquadSection& s, double sampleRate, double frequency, double q) noexcept
{
    const auto w = 2.0 * pi * clampCorner (frequency, sampleRate) / sampleRate;
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    const auto cosW = std::cos (w);
    s.a1 = -2.0 * cosW / a0;
    s.a2 = (1.0 - alpha) / a0;
    s.b0 = s.b2 = (1.0 + cosW) / (2.0 * a0);
    // The minus sign makes the three b terms sum to zero, which blocks a constant input.
    s.b1 = -(1.0 + cosW) / a0;
}

void TptSection::clear() noexcept
{
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0;
}

double tptCoefficients (TptSection& s, double sampleRate, double frequency, double k) noexcept
{
    const auto g = std::tan (pi * clampCorner (frequency, sampleRate) / sampleRate);
    // With g = 1 and k = 1, a1, a2 and a3 all come to 1/3.
    s.a1 = 1.0 / (1.0 + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    return k;
}
