/*
 * Reduces a rendered sound to a short vector of numbers and scores such a vector against low and
 * high limits. Kind 0 gets the pitch-and-sweep measurement, other kinds the spectrum one. Both
 * first let Prepared mix to mono and find the onset, then place their windows in milliseconds
 * counted from it. A sound that can't be measured gives an empty vector, which featureDistance
 * turns into a huge distance when limits exist. The limits are matched to the features by
 * position, so the order of the push_back calls is part of the contract.
 */
#include "sound/SoundFeatures.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

/** Second-order low-pass with Q near 1/sqrt 2, run over a whole signal from zero state. */
struct FeatureLowPass
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

    // The cut-off must stay below half the sample rate: above it sin (w) and so alpha turn
    // negative, a2 exceeds 1 and the filter grows without bound. The callers here cap it at 0.45
    // of the rate.
    FeatureLowPass (double cutOff, double sampleRate)
    {
        const double w = twoPi * cutOff / sampleRate;
        const double cw = std::cos (w);
        const double alpha = std::sin (w) / 1.4142;
        const double a0 = 1.0 + alpha;
        b0 = (1.0 - cw) / 2.0 / a0;
        b2 = b0;
        b1 = (1.0 - cw) / a0;
        a1 = -2.0 * cw / a0;
        a2 = (1.0 - alpha) / a0;
    }

    // Filters in place. The state is local, so one object can serve several passes, each from
    // silence; count must not exceed x.size().
    void run (std::vector<double>& x, size_t count) const noexcept
    {
        double z1 = 0.0, z2 = 0.0;
        for (size_t i = 0; i < count; ++i)
        {
            const double in = x[i];
            const double y = b0 * in + z1;
            z1 = b1 * in - a1 * y + z2;
            z2 = b2 * in - a2 * y;
            x[i] = y;
        }
    }
};

/** The signal low-passed `passes` times over its first `count` samples (the filters run
    forward from zero state, so a prefix is exactly what the whole run would give there);
    the rest is left zero. */
std::vector<double> lowPassed (const std::vector<double>& m, double sampleRate, double cutOff, int passes,
                               std::int64_t count)
{
    // A negative count filters nothing and one past the end means the whole signal. The result
    // keeps the full length either way, so sample positions stay valid in it.
    const auto k = (size_t) juce::jlimit<std::int64_t> (0, (std::int64_t) m.size(), count);
    std::vector<double> x (m.size(), 0.0);
    std::copy (m.begin(), m.begin() + (std::ptrdiff_t) k, x.begin());
    const FeatureLowPass lp (cutOff, sampleRate);
    // Each pass adds another 12 dB per octave above the cut-off, and about 3 dB of loss at the
    // cut-off itself.
    for (int p = 0; p < passes; ++p)
        lp.run (x, k);
    return x;
}

/** Level of a window relative to the reference, in twentieths of a dB: -4 is 80 dB down. */
double levelOf (double rms, double reference)
{
    // The small addend keeps the logarithm finite for a silent window, which then lands on the
    // floor of -4. Half the reference gives -6.02 dB, so about -0.30. The reference must be above
    // zero, and there is no upper limit.
    return std::max (20.0 * std::log10 (rms / reference + 1.0e-9), -80.0) / 20.0;
}

/** What both measurements start from: the mono signal, its peak and the onset. */
struct Prepared
{
    std::vector<double> m;
    int n = 0;
    double peak = 0.0;
    int onset = 0;
    int perMs = 0; // whole samples per millisecond, may be 0 below 1 kHz

    // Expects a fresh object, since peak is only ever raised. Returns false below 64 samples;
    // silence is accepted, so a caller that can't use it must check peak itself.
    bool prepare (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        n = buffer.getNumSamples();
        if (n < 64)
            return false;

        m = featureMonoSignal (buffer);
        for (double v : m)
            peak = std::max (peak, std::abs (v));

        // The onset is the first sample within 30 dB of the peak. The last sample is the fallback
        // when no earlier one qualifies. In silence the threshold is 0, so the onset is sample 0.
        onset = std::max (0, n - 1);
        const double threshold = 0.0316 * peak;
        for (int j = 0; j <= n - 2; ++j)
            if (std::abs (m[(size_t) j]) >= threshold)
            {
                onset = j;
                break;
            }

        // Rounded down, so window times are slightly short at some rates: 44.1 kHz gives 44
        // samples, or 0.998 ms.
        perMs = (int) std::floor (sampleRate * 0.001);
        return true;
    }

    // Root mean square over [start, end). A window that runs past the signal is averaged over the
    // part inside only; one wholly outside gives 0, which levelOf reports as -4.
    double rms (std::int64_t start, std::int64_t end) const
    {
        start = std::max<std::int64_t> (start, 0);
        end = std::min<std::int64_t> (end, n);
        if (end <= start)
            return 0.0;

        double sum = 0.0;
        for (auto i = start; i < end; ++i)
            sum += m[(size_t) i] * m[(size_t) i];
        return std::sqrt (sum / (double) (end - start));
    }
};

/** Goertzel powers of an already weighted segment at up to eight frequencies, in one pass:
    the eight recurrences are independent, so they overlap in the processor instead of each
    waiting on its own previous sample. Each is computed exactly as it would be alone. */
void goertzelPowers (const std::vector<double>& x, const double* frequencies, int count, double sampleRate, double* powers)
{
    constexpr int lanes = 8;
    double k[lanes], s1[lanes] {}, s2[lanes] {};
    // count must be 1 to 8. Unused lanes repeat the last frequency, which keeps the inner loop at
    // a fixed length; their results are never read.
    for (int j = 0; j < lanes; ++j)
        k[j] = 2.0 * std::cos (twoPi * frequencies[std::min (j, count - 1)] / sampleRate);

    for (double v : x)
        for (int j = 0; j < lanes; ++j)
        {
            const double s = v + k[j] * s1[j] - s2[j];
            s2[j] = s1[j];
            s1[j] = s;
        }

    // The squared magnitude follows from the last two states alone. It isn't divided by the
    // segment's length, so powers compare only within one segment.
    for (int j = 0; j < count; ++j)
        powers[j] = s1[j] * s1[j] + s2[j] * s2[j] - k[j] * s1[j] * s2[j];
}

// Order 12 means 4096 points and must agree with fftSize in measureSpectrumFeatures. The language
// guarantees that the static is constructed once even if threads arrive together.
const juce::dsp::FFT& spectrumFft()
{
    // One plan for every thread: FFTW plans are costly to make and safe to execute at once.
    static const juce::dsp::FFT fft (12);
    return fft;
}
} // namespace

//==============================================================================
std::vector<double> featureMonoSignal (const juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    // Channels are averaged, so identical ones keep their level while parts in opposite phase
    // cancel and go unmeasured.
    const float c = (float) std::max (1, channels);
    std::vector<double> m ((size_t) std::max (0, n), 0.0);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = buffer.getReadPointer (ch);
        for (int j = 0; j < n; ++j)
            m[(size_t) j] += (double) (x[j] / c);
    }
    return m;
}

// Counts rising zero crossings and divides the whole periods between the first and the last by
// their time. Crossings at 100, 580 and 1060 at 48 kHz give 2 * 48000 / 960 = 100 Hz. Fewer than
// two crossings give 0, meaning no pitch found.
double zeroCrossingFrequency (const double* x, int length, double sampleRate, int start, int end)
{
    int count = 0;
    double first = 0.0, last = 0.0;
    for (int i = std::max (start, 1); i < std::min (end, length); ++i)
    {
        if (x[i - 1] < 0.0 && x[i] >= 0.0)
        {
            // Straight-line interpolation between the two samples: -0.2 then 0.6 at i = 100 gives
            // 100 - 0.6 / 0.8 = 99.25. The divisor is positive because the signs differ.
            const double position = (double) i - x[i] / (x[i] - x[i - 1]);
            if (count == 0)
                first = position;
            last = position;
            ++count;
        }
    }
    return (count > 1 && last > first) ? (double) (count - 1) * sampleRate / (last - first) : 0.0;
}

// Takes a length, where Prepared::rms takes an end. The sum is formed in 64 bits so that a large
// start plus length can't overflow before it is clamped.
double rmsOfRange (const std::vector<double>& signal, int start, int length)
{
    const auto s = std::max<std::int64_t> (start, 0);
    const auto e = std::min<std::int64_t> ((std::int64_t) start + length, (std::int64_t) signal.size());
    if (e <= s)
        return 0.0;

    double sum = 0.0;
    for (auto i = s; i < e; ++i)
        sum += signal[(size_t) i] * signal[(size_t) i];
    return std::sqrt (sum / (double) (e - s));
}

// Low-passes twice and treats the remainder x - y as the high band. The filter's phase shift stays
// in that remainder, so the ratio isn't confined to 0..1: a steady tone at the cut-off comes out
// as -0.5 x, leaving 1.5 x and a ratio of 2.25.
double highBandEnergyShare (const std::vector<double>& signal, double sampleRate, double cutOff, int start, int end)
{
    const int n = (int) signal.size();
    const double fc = std::min (std::max (cutOff, 10.0), 0.45 * sampleRate);
    const int s = juce::jlimit (0, n, start);
    const int e = juce::jlimit (s, n, end);

    const FeatureLowPass lp (fc, sampleRate);
    double z1a = 0.0, z2a = 0.0, z1b = 0.0, z2b = 0.0;
    double high = 0.0, total = 0.0;
    // Runs from sample 0, not from s, so that the filters have settled on the preceding signal
    // when summing begins.
    for (int i = 0; i < e; ++i)
    {
        const double x = signal[(size_t) i];
        const double ya = lp.b0 * x + z1a;
        z1a = lp.b1 * x - lp.a1 * ya + z2a;
        z2a = lp.b2 * x - lp.a2 * ya;
        const double y = lp.b0 * ya + z1b;
        z1b = lp.b1 * ya - lp.a1 * y + z2b;
        z2b = lp.b2 * ya - lp.a2 * y;

        if (i >= s)
        {
            high += (x - y) * (x - y);
            total += x * x;
        }
    }
    // A practically silent range gives 0 instead of a ratio of rounding noise.
    return total > 1.0e-14 ? high / total : 0.0;
}

//==============================================================================
std::vector<double> measureRecipeFeatures (int kind, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (kind != 0)
        return measureSpectrumFeatures (buffer, sampleRate);

    Prepared p;
    if (! p.prepare (buffer, sampleRate))
        return {};

    const auto& m = p.m;
    const int n = p.n;
    // Kept in 64 bits so that sums such as o + 308 * u can't overflow.
    const std::int64_t o = p.onset, u = p.perMs;

    // The loudest 10 ms of the first 65 ms is the reference for the levels.
    double reference = 0.0;
    for (int k = 0; k <= 55; k += 5)
        reference = std::max (reference, p.rms (o + k * u, o + (k + 10) * u));
    reference = std::max (reference, 1.0e-9);

    // Fundamental: the strongest whole frequency of 25..150 Hz over 30..150 ms.
    double fundamental = 50.0, harmonic = 0.0;
    {
        const auto a = o + 30 * u;
        const auto b = std::min<std::int64_t> (o + 150 * u, n);
        const auto length = b - a;
        // A shorter remainder keeps the defaults of 50 Hz and no harmonics, and length - 1 can't
        // be zero in the window formula.
        if (length >= 65)
        {
            std::vector<double> segment ((size_t) length);
            for (std::int64_t k = 0; k < length; ++k)
                segment[(size_t) k] = (0.5 - 0.5 * std::cos (twoPi * (double) k / (double) (length - 1)))
                                      * m[(size_t) (a + k)];

            double best = 0.0;
            // Steps through the range in blocks of eight; the last starts at 145 and holds only
            // six, 145 to 150. The strict comparison below leaves a tie with the lower frequency.
            for (int f0 = 25; f0 <= 150; f0 += 8)
            {
                const int count = std::min (8, 151 - f0);
                double frequencies[8], powers[8];
                for (int j = 0; j < count; ++j)
                    frequencies[j] = f0 + j;
                goertzelPowers (segment, frequencies, count, sampleRate, powers);
                for (int j = 0; j < count; ++j)
                    if (powers[j] > best)
                    {
                        best = powers[j];
                        fundamental = f0 + j;
                    }
            }

            // The fundamental and its 2nd to 6th harmonics.
            double frequencies[6], powers[6];
            for (int h = 1; h <= 6; ++h)
                frequencies[h - 1] = h * fundamental;
            goertzelPowers (segment, frequencies, 6, sampleRate, powers);
            if (powers[0] > 0.0)
            {
                double upper = 0.0;
                for (int h = 2; h <= 6; ++h)
                    upper += powers[h - 1];
                // The root turns a power ratio into an amplitude ratio: upper harmonics with 0.09
                // of the fundamental's power give 0.3, later stored as log (1 + 3) = 1.39.
                harmonic = std::sqrt (upper / powers[0]);
            }
        }
    }

    // Only the start pitch window (to 7 ms) and the sweep windows (to 308 ms) are read.
    const auto a = lowPassed (m, sampleRate, std::min (0.45 * sampleRate, 800.0), 4, o + 7 * u);
    // Reads 1 to 7 ms after the onset. A result of 0, or one not above the fundamental, is
    // replaced by a value 5% above it, so the sweep target stays above the fundamental too.
    double startPitch = zeroCrossingFrequency (a.data(), n, sampleRate, (int) (o + u), (int) (o + 7 * u));
    if (! (startPitch > fundamental))
        startPitch = 1.05 * fundamental;

    // Sweep time: the first 8 ms window whose pitch has fallen to the geometric middle.
    const auto b = lowPassed (m, sampleRate, std::min (0.45 * sampleRate, 1200.0), 2, o + 308 * u);
    // The middle in octaves, not in Hz: 800 Hz falling to 50 Hz gives 200 Hz.
    const double target = std::sqrt (startPitch * fundamental);
    double sweepMs = 1.0;
    for (auto q = o + 2 * u; u > 0 && q < o + 300 * u; q += u)
    {
        if (q + 8 * u >= n)
            break;

        // A 0 means no pitch was found and must not pass for a fallen one. The time recorded is
        // the window's centre: a window starting 20 ms after the onset counts as 24 ms. If none
        // qualifies, sweepMs stays at 1.
        const double g = zeroCrossingFrequency (b.data(), n, sampleRate, (int) q, (int) (q + 8 * u));
        if (g > 0.0 && g <= target)
        {
            sweepMs = std::max (0.5, (double) (q + 4 * u - o) / sampleRate * 1000.0);
            break;
        }
    }

    // The first three entries are logarithms, so equal pitch or time ratios count as equal
    // distances; featureDistance gives these three positions a wider margin.
    std::vector<double> features;
    features.reserve (kickFeatureCount);
    features.push_back (std::log (startPitch));
    features.push_back (std::log (fundamental));
    features.push_back (std::log (sweepMs));
    for (int t : { 50, 100, 200, 400 })
        features.push_back (levelOf (p.rms (o + t * u, o + t * u + 20 * u), reference));
    features.push_back (std::sqrt (highBandEnergyShare (m, sampleRate, 2500.0, (int) o, (int) (o + 15 * u))));
    features.push_back (std::log (1.0 + 10.0 * harmonic));
    features.push_back (std::sqrt (highBandEnergyShare (m, sampleRate, 2000.0, (int) (o + 20 * u), (int) (o + 200 * u))));
    features.push_back (std::sqrt (highBandEnergyShare (m, sampleRate, 7000.0, (int) (o + 20 * u), (int) (o + 200 * u))));
    return features;
}

std::vector<double> measureSpectrumFeatures (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    Prepared p;
    if (! p.prepare (buffer, sampleRate) || p.peak <= 1.0e-9)
        return {};

    const auto& m = p.m;
    const int n = p.n;
    // At least one sample here, so the windows still advance at very low sample rates.
    const std::int64_t o = p.onset, e = std::max (1, p.perMs);

    double reference = 0.0;
    for (int k = 0; k <= 28; k += 2)
        reference = std::max (reference, p.rms (o + k * e, o + (k + 4) * e));
    reference = std::max (reference, 1.0e-12);

    std::vector<double> features;
    features.reserve (spectrumFeatureCount);
    for (int t : { 10, 30, 60, 120, 250, 500 })
        features.push_back (levelOf (p.rms (o + t * e, o + (t + 10) * e), reference));

    // 4096 Hann-weighted samples from the onset, zero beyond the end.
    constexpr int fftSize = 4096;
    // Twice the transform size, because the in-place transform returns interleaved real and
    // imaginary parts.
    std::vector<float> data ((size_t) fftSize * 2, 0.0f);
    for (int j = 0; j < fftSize && o + j < n; ++j)
        data[(size_t) j] = (float) ((0.5 - 0.5 * std::cos (twoPi * j / (double) (fftSize - 1))) * m[(size_t) (o + j)]);
    spectrumFft().performRealOnlyForwardTransform (data.data(), true);

    // Bands include their lower edge and exclude the upper. Power outside 20 Hz to 20 kHz still
    // enters total, so the shares needn't add up to 1.
    static constexpr std::array<double, 7> bandEdges { 20.0, 200.0, 500.0, 1500.0, 4000.0, 8000.0, 20000.0 };
    std::array<double, 6> bands {};
    double total = 1.0e-20, centroid = 0.0;
    int flatCount = 0, lowCount = 0;
    double flatSum = 0.0, flatLogSum = 0.0, lowSum = 0.0, strongest = 0.0, strongestHz = 200.0;
    // Leaves out bin 0, so a constant offset doesn't count, and the bin at half the sample rate.
    for (int k = 1; k <= fftSize / 2 - 1; ++k)
    {
        const double re = data[(size_t) (2 * k)], im = data[(size_t) (2 * k + 1)];
        const double power = re * re + im * im;
        const double f = k * sampleRate / fftSize;
        total += power;
        centroid += f * power;
        for (size_t band = 0; band < bands.size(); ++band)
            if (f >= bandEdges[band] && f < bandEdges[band + 1])
                bands[band] += power;
        if (f >= 500.0 && f <= 16000.0)
        {
            ++flatCount;
            flatSum += power;
            flatLogSum += std::log (power + 1.0e-20);
        }
        if (f >= 100.0 && f <= 600.0)
        {
            ++lowCount;
            lowSum += power;
            if (power > strongest)
            {
                strongest = power;
                strongestHz = f;
            }
        }
    }

    for (double band : bands)
        features.push_back (std::sqrt (band / total));
    features.push_back (std::log (std::max (50.0, centroid / total)));
    // Geometric over arithmetic mean of the bin powers: near 1 for an even spectrum, near 0 for a
    // few sharp tones. Powers 1 and 4 give 2 / 2.5 = 0.8.
    features.push_back (flatCount > 0 && flatSum > 0.0
                            ? std::exp (flatLogSum / flatCount) / (flatSum / flatCount) : 0.0);
    features.push_back (std::log (strongestHz));
    // How far the strongest low bin stands above the average one: 20 times the mean gives 0.25 *
    // ln 20 = 0.75.
    features.push_back (lowCount > 0 && lowSum > 0.0 ? 0.25 * std::log (strongest / (lowSum / lowCount)) : 0.0);

    // Bursts: a rise of more than 3 dB out of a dip of more than 3 dB, in 1 ms steps.
    int bursts = 1;
    // The two 3 dB thresholds keep small ripples from counting. Levels -10, -20, -22, -18 enter
    // the dip at -20, since that is below -13, and count a second burst at -18, since that is
    // above -19. The peak then restarts from -18.
    bool inDip = false;
    double dipMin = 1.0e9, burstPeak = -1.0e9;
    for (int k = 0; k < 60; ++k)
    {
        const double level = 20.0 * std::log10 (p.rms (o + k * e, o + (k + 1) * e) + 1.0e-12);
        if (inDip)
        {
            dipMin = std::min (dipMin, level);
            if (level > dipMin + 3.0)
            {
                inDip = false;
                ++bursts;
                burstPeak = level;
            }
        }
        else
        {
            burstPeak = std::max (burstPeak, level);
            if (level < burstPeak - 3.0)
            {
                inDip = true;
                dipMin = level;
            }
        }
    }
    features.push_back (0.25 * bursts);
    return features;
}

// Sums how far each feature lies outside its range, in units of that range's width, so 0 means all
// are within their margins. A size mismatch, such as an empty measurement against real limits,
// returns a value far beyond ordinary distances.
double featureDistance (const std::vector<double>& low, const std::vector<double>& high,
                        const std::vector<double>& features)
{
    if (features.size() != low.size())
        return 1.0e9;

    double sum = 0.0;
    for (size_t i = 0; i < features.size(); ++i)
    {
        const double hi = i < high.size() ? high[i] : low[i];
        // The minimum avoids division by zero, but makes a collapsed range very strict: a feature
        // 0.01 away costs about 10.
        const double width = std::max (hi - low[i], 0.001);
        // With limits 2 and 5, a value of 6.5 costs (1.5 - 1) / 3 = 0.17 in the first three
        // positions and (1.5 - 0.5) / 3 = 0.33 in later ones.
        const double margin = i < 3 ? width / 3.0 : width / 6.0;
        const double x = features[i];
        if (x < low[i] - margin)
            sum += (low[i] - margin - x) / width;
        else if (x > hi + margin)
            sum += (x - hi - margin) / width;
    }
    return sum;
}
