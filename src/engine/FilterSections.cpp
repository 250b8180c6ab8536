#include "engine/FilterSections.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

double clampCorner (double frequency, double sampleRate) noexcept
{
    return std::clamp (frequency, 10.0, 0.45 * sampleRate);
}
} // namespace

void BiquadSection::clear() noexcept
{
    z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
}

void processBiquad (BiquadSection& s, float* left, float* right, int count) noexcept
{
    float* channels[2] = { left, right };

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* data = channels[ch];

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
    const auto alpha = std::sin (w) / (2.0 * q);
    const auto a0 = 1.0 + alpha;
    const auto cosW = std::cos (w);
    s.a1 = -2.0 * cosW / a0;
    s.a2 = (1.0 - alpha) / a0;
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
    s.b1 = -(1.0 + cosW) / a0;
}

void TptSection::clear() noexcept
{
    ic1[0] = ic1[1] = ic2[0] = ic2[1] = 0.0;
}

double tptCoefficients (TptSection& s, double sampleRate, double frequency, double k) noexcept
{
    const auto g = std::tan (pi * clampCorner (frequency, sampleRate) / sampleRate);
    s.a1 = 1.0 / (1.0 + g * (g + k));
    s.a2 = g * s.a1;
    s.a3 = g * s.a2;
    return k;
}
