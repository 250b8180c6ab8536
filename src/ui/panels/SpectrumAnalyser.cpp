#include "ui/panels/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
/** A quarter of the transform size: a full-scale sine under the Hann window peaks there, so it
    reads about 0 dB. */
constexpr double fullScaleMagnitude = SpectrumAnalyser::fftSize / 4.0;

/** Falls at most this far in one update, however long the frame was. */
constexpr double fallDbPerSecond = 40.0;
constexpr double longestFall = 0.1;

/** Below 8 kHz (or no rate at all) the bins are taken as 8 kHz wide; far beyond any real rate
    the columns would all fall into bin 0. */
double ringSampleRate (const AnalyserRing& ring) noexcept
{
    const double rate = ring.sampleRate.load();
    return (rate >= 8000.0 && rate <= 1.0e7) ? rate : 8000.0;
}

double columnFrequency (double column, double width) noexcept
{
    const double t = width > 0.0 ? std::clamp (column / width, 0.0, 1.0) : 0.0;
    return 20.0 * std::pow (1000.0, t);
}
} // namespace

SpectrumAnalyser::SpectrumAnalyser()
    : work ((size_t) fftSize * 2, 0.0f)
{
}

void SpectrumAnalyser::clear() noexcept
{
    bins.clear();
    active = false;
}

bool SpectrumAnalyser::update (const AnalyserRing& ring, juce::Rectangle<float> area, double dt)
{
    const double w = area.getWidth();
    if (! (w >= 0.0 && w < 1.0e6))
        return active;

    const int count = (int) w + 1;
    if ((int) bins.size() != count)
        bins.resize ((size_t) count, startDb);

    // The newest fftSize samples, oldest first. The index is masked rather than taken modulo so
    // that a write index out of range still lands inside the ring; a sample that is not a
    // number would spread over every bin, so it counts as silence.
    const int newest = ring.writeIndex.load();
    constexpr int mask = AnalyserRing::size - 1;
    static_assert ((AnalyserRing::size & mask) == 0, "the ring's size is a power of two");
    for (int k = 0; k < size; ++k)
    {
        const float s = ring.samples[(newest + fftSize + k) & mask].load();
        work[(size_t) k] = std::isfinite (s) ? s : 0.0f;
    }
    std::fill (work.begin() + size, work.end(), 0.0f);

    window.multiplyWithWindowingTable (work.data(), (size_t) size);
    fft.performFrequencyOnlyForwardTransform (work.data(), true);
    const float* m = work.data();

    const bool wasActive = active;
    active = false;

    const double binHz = ringSampleRate (ring) / size;
    const double frame = std::isfinite (dt) ? std::clamp (dt, 0.0, longestFall) : 0.0;
    const float fall = (float) (frame * fallDbPerSecond);

    for (int i = 0; i < count; ++i)
    {
        const double fc = columnFrequency (i, w);
        const double lo = columnFrequency (i - 0.5, w);
        const double hi = columnFrequency (i + 0.5, w);

        double mag = 0.0;
        if (hi / binHz - lo / binHz < 1.0)
        {
            // Narrower than a bin: between the two bins around the column's frequency.
            const double d = fc / binHz;
            const int j = std::clamp ((int) d, 0, numMagnitudes - 2);
            const double u = std::clamp (d - j, 0.0, 1.0);
            mag = (1.0 - u) * m[j] + u * m[j + 1];
        }
        else
        {
            // Wider: the loudest bin inside it, so a narrow peak is not lost between columns.
            const int j0 = std::max ((int) std::ceil (lo / binHz), 0);
            const int j1 = std::min ((int) std::floor (hi / binHz), numMagnitudes - 1);
            for (int j = j0; j <= j1; ++j)
                mag = std::max (mag, (double) m[j]);
        }

        // +3 dB per octave above 1 kHz (and less below), so that the pink spectrum of a mix
        // reads level.
        const double level = 20.0 * std::log10 (mag / fullScaleMagnitude + 1.0e-9) + 3.0 * std::log2 (fc / 1000.0);

        float& bin = bins[(size_t) i];
        bin = std::max (bin - fall, (float) level);
        if (bin > silentDb)
            active = true;
    }

    return active || wasActive;
}

void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& bins, float alpha)
{
    if (bins.empty())
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                        juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()));

    const float x0 = area.getX(), y0 = area.getY(), w = area.getWidth(), h = area.getHeight();
    juce::Path p;
    p.startNewSubPath (x0, y0 + h);
    for (size_t i = 0; i < bins.size(); ++i)
    {
        const float level = std::isfinite (bins[i]) ? bins[i] : SpectrumAnalyser::startDb;
        p.lineTo (x0 + (float) i, y0 + h * (1.0f - juce::jlimit (0.0f, 1.0f, (level + 78.0f) / 66.0f)));
    }
    p.lineTo (x0 + w, y0 + h);
    p.closeSubPath();

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (alpha * 0.16f), 0.0f, y0,
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, y0 + h, false));
    g.fillPath (p);
}

//==============================================================================
int watchedAnalyserSource (bool drawerEqPageShowing, int selectedSlot, bool masterPageShowing) noexcept
{
    if (drawerEqPageShowing)
        return juce::jlimit (0, 7, selectedSlot);
    return masterPageShowing ? AnalyserRing::masterSource : AnalyserRing::noSource;
}

bool followAnalyserSource (AnalyserRing& ring, int source, SpectrumAnalyser& drawerAnalyser,
                           SpectrumAnalyser& masterAnalyser)
{
    if (ring.source.load() == source)
        return false;

    // The audio thread may be writing the old source's samples meanwhile; at worst one frame
    // shows a few of them.
    ring.source.store (source);
    ring.clearSamples();
    drawerAnalyser.clear();
    masterAnalyser.clear();
    return true;
}

bool updateAnalyserDisplay (SpectrumAnalyser& analyser, const AnalyserRing& ring, juce::Component& panel,
                            juce::Rectangle<float> area, double dt)
{
    if (! analyser.update (ring, area, dt))
        return false;

    panel.repaint (area.expanded (2.0f).getSmallestIntegerContainer());
    return true;
}
