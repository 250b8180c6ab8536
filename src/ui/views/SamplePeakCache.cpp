#include "ui/views/SamplePeakCache.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Lowest and highest value of a run, both starting at 0. NaN never wins a comparison, so it is
    passed over; an infinite value is caught afterwards and the run read again without it. */
void runExtremes (const float* s, int count, float& lo, float& hi) noexcept
{
    float a = lo, b = hi;
    for (int k = 0; k < count; ++k)
    {
        const float v = s[k];
        a = v < a ? v : a;
        b = v > b ? v : b;
    }
    if (! std::isfinite (a) || ! std::isfinite (b))
    {
        a = lo;
        b = hi;
        for (int k = 0; k < count; ++k)
        {
            const float v = s[k];
            if (std::isfinite (v))
            {
                a = std::min (a, v);
                b = std::max (b, v);
            }
        }
    }
    lo = a;
    hi = b;
}

/** The summed length of all columns when column j lasts max(0.05, f w[j] + 1). Columns of
    weight 0 always last 1 and are counted once, as fixedCount. */
double stretchedLength (const std::vector<float>& w, int fixedCount, double f) noexcept
{
    double sum = (double) fixedCount;
    for (float wj : w)
        sum += std::max (0.05, f * (double) wj + 1.0);
    return sum;
}
} // namespace

void buildPeakCache (const juce::AudioBuffer<float>& audio, int numSamples, const PeakCacheRequest& request,
                     std::vector<float>& minima, std::vector<float>& maxima)
{
    minima.clear();
    maxima.clear();

    const int L = std::min (numSamples, audio.getNumSamples());
    const int channels = audio.getNumChannels();
    if (L <= 0 || channels <= 0 || request.width <= 0)
        return;

    // The owner keeps the view width inside 0.01..100; anything else is read as the nearest.
    float viewWidth = request.viewWidth;
    if (! std::isfinite (viewWidth))
        viewWidth = 1.0f;
    viewWidth = juce::jlimit (0.01f, 100.0f, viewWidth);
    float stretch = request.displayStretch;
    if (! (stretch > 0.0f) || ! std::isfinite (stretch))
        stretch = 1.0f;

    // Two columns per pixel at the current zoom, across the whole sound.
    const int base = std::max (2, (int) (2.0 * request.width / std::min (viewWidth, 1.0f)));
    int n = base;
    if (stretch != 1.0f)
        n = std::max (2, (int) std::lround ((double) base / juce::jlimit (0.25, 1.0, (double) stretch)));

    std::vector<float> lo ((size_t) n, 0.0f), hi ((size_t) n, 0.0f);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const int from = (int) ((juce::int64) i * L / n);
        const int to = std::max (from + 1, (int) ((juce::int64) (i + 1) * L / n));
        float a = 0.0f, b = 0.0f;
        for (int c = 0; c < channels; ++c)
            runExtremes (audio.getReadPointer (c) + from, to - from, a, b);
        lo[(size_t) i] = a;
        hi[(size_t) i] = b;
        peak = std::max (peak, std::max (b, -a));
    }
    if (peak > 0.0f)
    {
        const float scale = 1.0f / peak;
        for (int i = 0; i < n; ++i)
        {
            lo[(size_t) i] *= scale;
            hi[(size_t) i] *= scale;
        }
    }

    if (stretch == 1.0f)
    {
        minima = std::move (lo);
        maxima = std::move (hi);
        return;
    }

    // Stretch preview: each column lasts max(0.05, f w + 1); f makes the columns add up to the
    // stretched length. A uniform stretch weighs every column alike; the transient-keeping one
    // leaves the first 6 ms and the fast rises and falls (weights near 0) at their length.
    std::vector<double> ends ((size_t) n + 1, 0.0);
    if (! request.keepTransients)
    {
        const double each = std::max (0.05, (double) stretch);
        for (int j = 0; j < n; ++j)
            ends[(size_t) j + 1] = ends[(size_t) j] + each;
    }
    else
    {
        const double rate = request.sampleRate > 0.0 ? request.sampleRate : 44100.0;
        const double colMs = ((double) L / n) / rate * 1000.0;

        // Levels from a 7-column mean of the absolute peaks, through running sums.
        std::vector<double> sums ((size_t) n + 1, 0.0);
        for (int j = 0; j < n; ++j)
            sums[(size_t) j + 1] = sums[(size_t) j] + (double) std::max (std::abs (lo[(size_t) j]), std::abs (hi[(size_t) j]));
        std::vector<double> level ((size_t) n);
        for (int j = 0; j < n; ++j)
        {
            const int a = std::max (0, j - 3), b = std::min (n - 1, j + 3);
            level[(size_t) j] = 20.0 * std::log10 ((sums[(size_t) b + 1] - sums[(size_t) a]) / (b - a + 1) + 0.0001);
        }

        const double keptColumns = colMs > 0.0 ? std::ceil (6.0 / colMs) : (double) n;
        const int kept = (int) std::min ((double) n, std::max (0.0, keptColumns));
        std::vector<float> w ((size_t) n, 0.0f);
        for (int j = kept; j < n; ++j)
        {
            const int a = std::max (j - 2, 0), b = std::min (j + 2, n - 1);
            double s = b > a ? (level[(size_t) b] - level[(size_t) a]) / (double) (b - a) / colMs * 10.0 : 0.0;
            s = s > 0.0 ? s / 3.0 : -s / 12.0;
            w[(size_t) j] = (float) std::max (0.02, 1.0 / (s * s + 1.0));
        }

        // The sum is searched over the weighted columns only; the kept ones add 1 each.
        std::vector<float> weighted (w.begin() + kept, w.end());
        const double target = (double) n * stretch;
        double a, b;
        if (stretch < 1.0f)
        {
            a = -1.0;
            b = 0.0;
            while (stretchedLength (weighted, kept, a) > target && a > -10000000.0)
                a *= 2.0;
        }
        else
        {
            a = 0.0;
            b = 1.0;
            while (stretchedLength (weighted, kept, b) < target && b < 10000000.0)
                b *= 2.0;
        }
        for (int step = 0; step < 50; ++step)
        {
            const double mid = (a + b) * 0.5;
            if (stretchedLength (weighted, kept, mid) >= target)
                b = mid;
            else
                a = mid;
        }
        const double f = (a + b) * 0.5;
        for (int j = 0; j < n; ++j)
            ends[(size_t) j + 1] = ends[(size_t) j] + std::max (0.05, f * (double) w[(size_t) j] + 1.0);
    }

    // Back into base columns: column k takes every stretched column that overlaps its share.
    minima.assign ((size_t) base, 0.0f);
    maxima.assign ((size_t) base, 0.0f);
    const double step = ends[(size_t) n] / base;
    int j = 0;
    for (int k = 0; k < base; ++k)
    {
        const double begin = k * step, end = (k + 1) * step;
        while (j < n - 1 && ! (begin < ends[(size_t) j + 1]))
            ++j;
        float a = lo[(size_t) j], b = hi[(size_t) j];
        for (int m = j + 1; m < n && ends[(size_t) m] < end; ++m)
        {
            a = std::min (a, lo[(size_t) m]);
            b = std::max (b, hi[(size_t) m]);
        }
        minima[(size_t) k] = a;
        maxima[(size_t) k] = b;
    }
}
