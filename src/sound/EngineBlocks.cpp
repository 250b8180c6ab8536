#include "sound/EngineBlocks.h"

#include "sound/VectorMath.h"

#include <algorithm>
#include <limits>

//==============================================================================
void filterCoefficients (Biquad& f, double sampleRate, double frequency, double q, FilterMode mode)
{
    // Clamped, never rejected: a recipe stretched or pitched past its ranges still renders.
    const double hz = frequency < 10.0 ? 10.0 : std::min (frequency, 0.45 * sampleRate);
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    const double cosW = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * q);
    const double a0 = 1.0 + alpha;

    switch (mode)
    {
        case FilterMode::lowPass:
            f.b0 = (1.0 - cosW) / 2.0 / a0;
            f.b1 = (1.0 - cosW) / a0;
            f.b2 = f.b0;
            break;
        case FilterMode::highPass:
            f.b0 = (1.0 + cosW) / 2.0 / a0;
            f.b1 = -(1.0 + cosW) / a0;
            f.b2 = f.b0;
            break;
        case FilterMode::bandPass:
            f.b0 = alpha / a0;
            f.b1 = 0.0;
            f.b2 = -alpha / a0;
            break;
    }

    f.a1 = -2.0 * cosW / a0;
    f.a2 = (1.0 - alpha) / a0;
}

void bandPassCoefficients (Biquad& biquad, double sampleRate, double frequency, double q)
{
    filterCoefficients (biquad, sampleRate, frequency, q, FilterMode::bandPass);
}

//==============================================================================
ShapedDecay::ShapedDecay (double T, double shape, double minTime)
    : power (0.6 * std::pow (4.166666666666667, shape)),
      timeConstant (std::max (T / std::pow (6.91, 1.0 / power), minTime))
{
}

size_t ShapedDecay::fill (double* out, size_t count, std::uint64_t first, double sampleRate, double offset) const noexcept
{
    const __m128d p = _mm_set1_pd (power), zero = _mm_setzero_pd();
    size_t j = 0;
    for (; j + 2 <= count; j += 2)
    {
        const double t0 = (double) (first + j) / sampleRate - offset, t1 = (double) (first + j + 1) / sampleRate - offset;
        if (! (t0 > 0.0))
        {
            out[j] = (*this) (t0);
            out[j + 1] = (*this) (t1);
            continue;
        }
        // t / T' as the scalar form divides, so that the logarithm sees the same argument.
        const __m128d ratio = _mm_div_pd (_mm_set_pd (t1, t0), _mm_set1_pd (timeConstant));
        const __m128d inner = zembrit::vec::exp (_mm_mul_pd (p, zembrit::vec::log (ratio)));
        const __m128d y = zembrit::vec::exp (_mm_sub_pd (zero, inner));
        _mm_storeu_pd (out + j, y);
        if (_mm_movemask_pd (_mm_cmpeq_pd (y, zero)) == 3)
            return j + 2;
    }
    for (; j < count; ++j)
        out[j] = (*this) ((double) (first + j) / sampleRate - offset);
    return count;
}

double shapedDecay (double t, double T, double shape)
{
    return ShapedDecay (T, shape) (t);
}

double attackCurve (double t, double A)
{
    if (A <= 0.0 || t >= A)
        return 1.0;
    return (std::exp (3.0 * t / A) - 1.0) / (std::exp (3.0) - 1.0);
}

//==============================================================================
namespace
{
/** std::round (halves away from zero) without a library call or a branch, so that the
    compiler can vectorise the loops that use it; exact for every double. */
inline double roundHalfAway (double x) noexcept
{
    constexpr double big = 4503599627370496.0; // 2^52: adding it rounds to a whole number
    const double a = std::abs (x);
    double r = (a + big) - big;                 // nearest, ties to even
    r += (r - a == -0.5) ? 1.0 : 0.0;           // a tie that went down goes up instead
    return std::copysign (a < big ? r : a, x);
}

/** How far n can move back over samples that are all exactly 0 (minus 0 too), four at a
    time; the caller finishes the last few one by one. A NaN is never passed over. */
size_t skipZeroEnd (const double* x, size_t n) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    while (n >= 4)
    {
        const __m128d a = _mm_cmpeq_pd (_mm_loadu_pd (x + n - 4), zero);
        const __m128d b = _mm_cmpeq_pd (_mm_loadu_pd (x + n - 2), zero);
        if (_mm_movemask_pd (_mm_and_pd (a, b)) != 3)
            break;
        n -= 4;
    }
    return n;
}

/** How far n can move back, while it stays above floorCount, over samples whose magnitude
    is under quiet in x and, when given, y; four at a time, the caller finishing the rest. */
size_t skipQuietEnd (const double* x, const double* y, size_t n, size_t floorCount, double quiet) noexcept
{
    const __m128d signBit = _mm_set1_pd (-0.0), limit = _mm_set1_pd (quiet);
    auto under = [&] (const double* p) {
        return _mm_and_pd (_mm_cmplt_pd (_mm_andnot_pd (signBit, _mm_loadu_pd (p)), limit),
                           _mm_cmplt_pd (_mm_andnot_pd (signBit, _mm_loadu_pd (p + 2)), limit));
    };
    while (n >= floorCount + 4)
    {
        __m128d all = under (x + n - 4);
        if (y != nullptr)
            all = _mm_and_pd (all, under (y + n - 4));
        if (_mm_movemask_pd (all) != 3)
            break;
        n -= 4;
    }
    return n;
}
} // namespace

void applyGrit (std::vector<double>& channel, double grit)
{
    if (! (grit > 0.0))
        return;

    const auto k = (size_t) std::floor (4.0 * grit) + 1;
    const double q = std::pow (2.0, 15.0 - 9.0 * grit);
    double* x = channel.data();
    // Zero quantises to zero: an engine's silent tail is left as it is.
    size_t n = skipZeroEnd (x, channel.size());
    while (n > 0 && x[n - 1] == 0.0)
        --n;

    if (k == 1)
    {
        for (size_t i = 0; i < n; ++i)
            x[i] = roundHalfAway (x[i] * q) / q;
        return;
    }

    // Every k-th sample is quantised and held until the next one.
    for (size_t i = 0; i < n; i += k)
    {
        const double held = roundHalfAway (x[i] * q) / q;
        for (size_t j = i; j < std::min (i + k, channel.size()); ++j)
            x[j] = held;
    }
}

//==============================================================================
/** Upper bound of the sum of |g_n| for the impulse response g of 1 / (1 + a1 z^-1 + a2 z^-2);
    infinite when a pole is not inside the unit circle. */
static double allPoleSum (double a1, double a2) noexcept
{
    constexpr double infinite = std::numeric_limits<double>::infinity();
    const double disc = a1 * a1 - 4.0 * a2;
    if (disc >= 0.0)
    {
        const double s = std::sqrt (disc);
        const double p1 = std::abs ((-a1 + s) * 0.5), p2 = std::abs ((-a1 - s) * 0.5);
        return (p1 < 1.0 && p2 < 1.0) ? 1.0 / ((1.0 - p1) * (1.0 - p2)) : infinite;
    }

    // Complex poles r e^(+-i theta): |g_n| <= r^n / sin theta, and also <= (n + 1) r^n.
    const double r = std::sqrt (a2);
    if (! (r < 1.0))
        return infinite;
    const double c = -a1 / (2.0 * r);
    const double sine = std::sqrt (std::max (0.0, 1.0 - c * c));
    const double viaSine = sine > 0.0 ? 1.0 / ((1.0 - r) * sine) : infinite;
    return std::min (viaSine, 1.0 / ((1.0 - r) * (1.0 - r)));
}

double biquadRingingSum (const Biquad& f) noexcept
{
    const double y0 = std::abs (f.z1);
    const double y1 = std::abs (f.a1) * y0 + std::abs (f.z2);
    return y0 + (y1 + std::abs (f.a2) * y0) * allPoleSum (f.a1, f.a2);
}

double biquadGain (const Biquad& f) noexcept
{
    Biquad g = f;
    g.resetState();
    double sum = std::abs (g.process (1.0));
    for (int k = 1; k < 8192; ++k)
    {
        sum += std::abs (g.process (0.0));
        if ((k & 255) == 0)
        {
            // Counting on only tightens the bound of the rest by its own small size.
            const double rest = biquadRingingSum (g);
            if (rest <= 1.0e-3 * sum)
                return sum + rest;
        }
    }
    return sum + biquadRingingSum (g);
}

double biquadRinging (const Biquad& f) noexcept
{
    const double y0 = std::abs (f.z1);
    const double y1 = std::abs (f.a1) * y0 + std::abs (f.z2);
    return (y0 + y1 + std::abs (f.a2) * y0) * std::max (1.0, allPoleSum (f.a1, f.a2));
}

double biquadFreePeak (const Biquad& f) noexcept
{
    Biquad g = f;
    double loudest = 0.0;
    for (int k = 0; k < 256; ++k)
        loudest = std::max (loudest, std::abs (g.process (0.0)));
    return std::min (biquadRinging (f), std::max (loudest, biquadRinging (g)));
}

//==============================================================================
FloorValues FloorValues::fromRecipe (const SoundRecipe& recipe)
{
    FloorValues v;
    v.floor = recipeValue (recipe, "floor");
    v.floorTone = recipeValue (recipe, "floorTone");
    v.floorLen = recipeValue (recipe, "floorLen");
    v.crackle = recipeValue (recipe, "crackle");
    v.crackleLvl = recipeValue (recipe, "crackleLvl");
    v.width = recipeValue (recipe, "width");
    v.crackleDecay = recipeValue (recipe, "crackleDecay");
    return v;
}

namespace
{
/** One side (left or right) of the floor layer: its bed noise, two low-passes and its
    crackle generator. */
struct FloorSide
{
    MersenneTwister noise, crackle;
    Biquad lp1, lp2;

    FloorSide (float seed, std::uint32_t noiseSalt, std::uint32_t crackleSalt, const Biquad& lowPass)
        : noise (mixSeed (seed, noiseSalt)), crackle (mixSeed (seed, crackleSalt)), lp1 (lowPass), lp2 (lowPass)
    {
    }

    double bed (double level, double envelope)
    {
        const double n = randomNoise (noise) * 1.7;
        return envelope * level * lp2.process (lp1.process (n));
    }

    void crackleStep (double& state, double chance, double level, double envelope)
    {
        if (chance > randomUniform (crackle))
        {
            const double sign = randomUniform (crackle) < 0.5 ? -1.0 : 1.0;
            const double u3 = randomUniform (crackle);
            // 0.3 plus an exponential variable of mean 1.
            state += (0.3 - std::log (1.0 - u3)) * level * sign * envelope;
        }
    }
};

void floorLayer (std::vector<double>& left, std::vector<double>& right, const FloorValues& fv,
                 double sampleRate, float seed, bool kickVariant)
{
    const double width = fv.width;
    if (kickVariant && width > 0.0 && right.empty())
        right = left;

    const double floorLevel = fv.floor > 0.0f ? std::pow (10.0, (50.0 * fv.floor - 80.0) / 20.0) : 0.0;
    const double crackleLevel = std::pow (10.0, (55.0 * fv.crackleLvl - 75.0) / 20.0);
    if (floorLevel <= 0.0 && fv.crackle <= 0.0f)
        return;

    const double mid = 1.0 - width;
    const double side = std::sqrt (std::max (0.0, 1.0 - mid * mid));
    if (width > 0.0 && right.empty())
        right = left;

    Biquad lowPass;
    filterCoefficients (lowPass, sampleRate, fv.floorTone, 0.7071, FilterMode::lowPass);
    FloorSide l (seed, 987, 4242, lowPass);
    FloorSide r (seed, 988, 4243, lowPass);

    const bool wide = width > 0.0;
    const bool hasBed = floorLevel > 0.0; // without a bed its draws could never be heard
    const bool hasCrackle = fv.crackle > 0.0f;
    const double crackleChance = fv.crackle / sampleRate;
    const double g = std::exp (-1.0 / (0.001 * fv.crackleDecay * sampleRate));
    const double Tf = 0.001 * fv.floorLen;
    const double fadeStart = 2.0 / 3.0 * Tf;
    const size_t length = left.size();
    // In double first: a stretched floorLen may be far longer than any buffer.
    const size_t bedSamples = kickVariant ? length
                                          : (size_t) std::min (std::max (0.0, std::trunc (Tf * sampleRate)), (double) length);
    const bool hasRight = ! right.empty() && right.size() == length; // engines make both alike

    double cl = 0.0, cr = 0.0;
    size_t i = 0;
    for (; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        if (i >= bedSamples || (kickVariant && ! (t < Tf)))
            break;

        const double e = t < 0.002 ? t / 0.002 : (t > fadeStart ? (Tf - t) / (Tf / 3.0) : 1.0);
        double fl = 0.0, fr = 0.0;
        if (hasBed)
            fl = l.bed (floorLevel, e);
        if (hasCrackle)
            l.crackleStep (cl, crackleChance, crackleLevel, e);

        if (wide)
        {
            if (hasBed)
                fr = r.bed (floorLevel, e);
            if (hasCrackle)
                r.crackleStep (cr, crackleChance, crackleLevel, e);
        }

        left[i] += fl + cl;
        if (hasRight)
            right[i] += wide ? fr * side + fl * mid + cl * mid + cr * side : fl + cl;

        cl *= g;
        cr *= g;
    }

    // Past the bed only the crackle rings out, until nothing of it can be heard (or
    // represented): below 1e-300 it would only cost subnormal arithmetic.
    for (; i < length && (std::abs (cl) > 1.0e-300 || std::abs (cr) > 1.0e-300); ++i)
    {
        left[i] += cl;
        if (hasRight)
            right[i] += wide ? cl * mid + cr * side : cl;
        cl *= g;
        cr *= g;
    }
}
} // namespace

void addFloorLayer (std::vector<double>& left, std::vector<double>& right,
                    const FloorValues& floorValues, double sampleRate, float seed)
{
    floorLayer (left, right, floorValues, sampleRate, seed, false);
}

void addKickFloorLayer (std::vector<double>& left, std::vector<double>& right,
                        const FloorValues& floorValues, double sampleRate, float seed)
{
    floorLayer (left, right, floorValues, sampleRate, seed, true);
}

//==============================================================================
namespace
{
/** The largest |x| of a vector, four lanes at a time. A NaN sample is passed over as
    std::max (peak, |x|) passes it over: maxpd returns its second operand then. */
double largestMagnitude (const std::vector<double>& x) noexcept
{
    const __m128d signBit = _mm_set1_pd (-0.0);
    __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
    const double* p = x.data();
    const size_t n = x.size();
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        a = _mm_max_pd (_mm_andnot_pd (signBit, _mm_loadu_pd (p + i)), a);
        b = _mm_max_pd (_mm_andnot_pd (signBit, _mm_loadu_pd (p + i + 2)), b);
    }
    double lanes[4];
    _mm_storeu_pd (lanes, a);
    _mm_storeu_pd (lanes + 2, b);
    double peak = 0.0;
    for (double v : lanes)
        peak = std::max (peak, v);
    for (; i < n; ++i)
        peak = std::max (peak, std::abs (p[i]));
    return peak;
}
} // namespace

juce::AudioBuffer<float> finishRender (const std::vector<double>& left, const std::vector<double>& right,
                                       double sampleRate)
{
    const double peak = std::max (largestMagnitude (left), largestMagnitude (right));

    if (! (peak > 1.0e-9))
        return {};

    const bool stereo = right.size() == left.size();
    const double quiet = peak * std::pow (10.0, -3.5); // -70 dB below the peak

    size_t n = skipQuietEnd (left.data(), stereo ? right.data() : nullptr, left.size(), 1, quiet);
    while (n > 1 && std::abs (left[n - 1]) < quiet && (! stereo || std::abs (right[n - 1]) < quiet))
        --n;

    const auto fiveMs = (size_t) std::trunc (0.005 * sampleRate);
    n = std::min (n + fiveMs, left.size());

    const double gain = std::pow (10.0, -0.05) / peak;
    const size_t m = std::min (fiveMs, n / 4);

    juce::AudioBuffer<float> out (stereo ? 2 : 1, (int) n);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        const auto& in = ch == 0 ? left : right;
        auto* dest = out.getWritePointer (ch);
        for (size_t i = 0; i < n; ++i)
        {
            double y = gain * in[i];
            if (i >= n - m)
                y = y * (double) (n - i) / (double) m;
            dest[i] = (float) y;
        }
    }
    return out;
}

double measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n <= 0)
        return -120.0;

    std::vector<double> ms ((size_t) n, 0.0);
    Biquad lowCut, presence;
    filterCoefficients (lowCut, sampleRate, std::min (150.0, 0.45 * sampleRate), 0.7071, FilterMode::highPass);
    filterCoefficients (presence, sampleRate, std::min (2000.0, 0.45 * sampleRate), 0.7071, FilterMode::highPass);

    for (int ch = 0; ch < channels; ++ch)
    {
        Biquad hp1 = lowCut, hp2 = lowCut, hp3 = presence;
        const auto* x = buffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const double y = hp2.process (hp1.process (x[i]));
            const double h = hp3.process (y);
            const double s = y + 0.585 * h; // about +4 dB above 2 kHz
            ms[(size_t) i] += s * s;
        }
    }

    int window = (int) std::trunc (0.1 * sampleRate);
    if (window < 2)
        window = 1;

    double sum = 0.0, loudest = 0.0;
    for (int i = 0; i < n; ++i)
    {
        sum += ms[(size_t) i];
        if (i >= window)
            sum -= ms[(size_t) (i - window)];
        loudest = std::max (loudest, sum);
    }

    return 10.0 * std::log10 (loudest / window / std::max (1, channels) + 1.0e-20);
}

namespace
{
void applyGain (juce::AudioBuffer<float>& buffer, double gain)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = (float) ((double) x[i] * gain);
    }
}

// Bends everything above 0.5346 smoothly towards 0.891 (-1 dB); single precision on purpose.
void softClip (juce::AudioBuffer<float>& buffer)
{
    constexpr float knee = 0.5346f, range = 0.35639995f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float a = std::abs (x[i]);
            if (a > knee)
                x[i] = std::copysign (std::tanh ((a - knee) / range) * range + knee, x[i]);
        }
    }
}
} // namespace

void normaliseLoudness (juce::AudioBuffer<float>& buffer, double targetDb, double sampleRate)
{
    if (buffer.getNumSamples() <= 0)
        return;

    const double e = measureLoudness (buffer, sampleRate) - targetDb;
    if (e > 0.0)
    {
        applyGain (buffer, std::pow (10.0, -e / 20.0));
        return;
    }

    if (e < -0.05)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            const double d = targetDb - measureLoudness (buffer, sampleRate);
            if (d <= 0.05)
                return;
            applyGain (buffer, std::pow (10.0, std::min (d, 4.0) / 20.0));
            softClip (buffer);
        }
    }
}
