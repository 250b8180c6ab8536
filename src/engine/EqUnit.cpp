#include "engine/EqUnit.h"

#include "engine/EngineMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
// The 4th-order Butterworth pair, or a single Butterworth section for a 12 dB/octave band.
constexpr double butterworthPairQ[2] { 0.5411961, 1.30656296 };
constexpr double singleSectionQ = 0.70710678;
constexpr double flatGain = 1e-4;

bool smoothToward (double& value, double target, double coefficient) noexcept
{
    if (value == target)
        return false;

    value += (target - value) * coefficient;

    if (std::abs (target - value) < 1e-6)
        value = target;

    return true;
}

/** A section's coefficients on both channels, for the stereo chunk. */
struct TptCoefficients
{
    __m128d a1, a2, a3, m0, m1, m2;

    explicit TptCoefficients (const TptSection& s) noexcept
        : a1 (_mm_set1_pd (s.a1)), a2 (_mm_set1_pd (s.a2)), a3 (_mm_set1_pd (s.a3)),
          m0 (_mm_set1_pd (s.m0)), m1 (_mm_set1_pd (s.m1)), m2 (_mm_set1_pd (s.m2))
    {
    }
};

/** TptSection::tick on both channels at once: the same operations in the same order. */
inline __m128d tickPair (const TptCoefficients& c, __m128d& ic1, __m128d& ic2, __m128d x) noexcept
{
    const auto t = _mm_sub_pd (x, ic2);
    const auto band = _mm_add_pd (_mm_mul_pd (c.a1, ic1), _mm_mul_pd (c.a2, t));
    const auto low = _mm_add_pd (_mm_add_pd (ic2, _mm_mul_pd (c.a2, ic1)), _mm_mul_pd (c.a3, t));
    const auto two = _mm_set1_pd (2.0);
    ic1 = _mm_sub_pd (_mm_mul_pd (two, band), ic1);
    ic2 = _mm_sub_pd (_mm_mul_pd (two, low), ic2);
    return _mm_add_pd (_mm_add_pd (_mm_mul_pd (c.m0, x), _mm_mul_pd (c.m1, band)), _mm_mul_pd (c.m2, low));
}

/** x + (y - x) * blend on both channels. */
inline __m128d blendPair (__m128d x, __m128d y, float blend) noexcept
{
    return _mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (y, x), _mm_set1_pd ((double) blend)));
}

bool sameLock (float a, float b) noexcept
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}
} // namespace

double EqUnit::logOf20() noexcept    { return std::log (20.0); }
double EqUnit::logOf20000() noexcept { return std::log (20000.0); }
double EqUnit::logOf1000() noexcept  { return std::log (1000.0); }

void EqUnit::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    slowSmoothing = 1.0 - std::exp (-16.0 / (0.015 * sampleRate));
    fastSmoothing = 1.0 - std::exp (-2.0 / (0.001 * sampleRate));
    fastFadeStep = (float) (1.0 / (0.001 * sampleRate));
    slowFadeStep = (float) (1.0 / (0.01 * sampleRate));
    clearSections();
    lastCounter = -1;
    snapPending = true;
    enableBlend = 0.0f;
    fastGlide = false;
    fastFade = false;
    coefficientsValid = false;
}

void EqUnit::reset() noexcept
{
    clearSections();
}

void EqUnit::clearSections() noexcept
{
    for (auto& s : sections)
        s.clear();
}

void EqUnit::setLocks (const float (&values)[6]) noexcept
{
    bool changed = false;

    for (int i = 0; i < 6; ++i)
    {
        if (! sameLock (values[i], locks[i]))
        {
            locks[i] = values[i];
            changed = true;
        }
    }

    if (changed)
        fastGlide = forceUpdate = fastFade = true;
}

void EqUnit::updateTargets (const EqSettings& block) noexcept
{
    if (block.changeCounter == lastCounter && ! forceUpdate)
        return;

    lastCounter = block.changeCounter;
    forceUpdate = false;

    const auto lockOr = [this] (int index, float value) { return std::isnan (locks[index]) ? value : locks[index]; };

    const auto hp = std::clamp ((double) lockOr (0, block.hpHz), 20.0, 20000.0);
    const auto lp = std::clamp ((double) lockOr (1, block.lpHz), 20.0, 20000.0);
    hpActive = hp > 20.5;
    lpActive = lp < 19999.0;

    // An inactive stage keeps its last frequency, so it fades out where it was.
    if (hpActive)
        target.hpLog = std::log (hp);

    if (lpActive)
        target.lpLog = std::log (lp);

    const auto bands = std::clamp (block.bandCount, 0, 2);

    for (int i = 0; i < 2; ++i)
    {
        if (i >= bands)
        {
            target.gainDb[i] = 0.0;
            continue;
        }

        const bool flat = std::abs (current.gainDb[i]) < flatGain && std::abs (target.gainDb[i]) < flatGain;
        const auto frequency = std::clamp ((double) lockOr (2 + 2 * i, block.freq[i]), 10.0, 0.45 * sampleRate);
        target.freqLog[i] = std::log (frequency);
        target.width[i] = std::clamp ((double) block.width[i], 0.1, 20.0);
        target.gainDb[i] = std::clamp ((double) lockOr (3 + 2 * i, block.gain[i]), -12.0, 12.0);

        // A bell that was flat is heard nowhere yet: place it at once and let only its gain glide.
        if (flat)
        {
            current.freqLog[i] = target.freqLog[i];
            current.width[i] = target.width[i];
            sections[4 + i].clear();
            coefficientsValid = false;
        }
    }

    // A stage that comes in from silence starts at its frequency instead of sweeping there.
    if (! prevHpActive && hpActive && hpBlend <= 0.0f)
    {
        current.hpLog = target.hpLog;
        sections[0].clear();
        sections[1].clear();
        coefficientsValid = false;
    }

    if (! prevLpActive && lpActive && lpBlend <= 0.0f)
    {
        current.lpLog = target.lpLog;
        sections[2].clear();
        sections[3].clear();
        coefficientsValid = false;
    }

    prevHpActive = hpActive;
    prevLpActive = lpActive;
}

void EqUnit::updateCoefficients (bool highPass, bool lowPass, bool bell0, bool bell1) noexcept
{
    for (int j = 0; j < stages; ++j)
    {
        const auto q = stages == 1 ? singleSectionQ : butterworthPairQ[j];

        if (highPass)
        {
            auto& high = sections[j];
            const auto k = tptCoefficients (high, sampleRate, std::exp (current.hpLog), 1.0 / q);
            high.m0 = 1.0; high.m1 = -k; high.m2 = -1.0;
        }

        if (lowPass)
        {
            auto& low = sections[2 + j];
            tptCoefficients (low, sampleRate, std::exp (current.lpLog), 1.0 / q);
            low.m0 = 0.0; low.m1 = 0.0; low.m2 = 1.0;
        }
    }

    const bool bells[2] { bell0, bell1 };

    for (int i = 0; i < 2; ++i)
    {
        if (! bells[i])
            continue;

        const auto a = std::pow (10.0, current.gainDb[i] / 40.0);
        const auto w = std::clamp (current.width[i], 0.1, 20.0);
        auto& bell = sections[4 + i];
        const auto k = tptCoefficients (bell, sampleRate, std::exp (current.freqLog[i]), 1.0 / (w * a));
        bell.m0 = 1.0; bell.m1 = k * (a * a - 1.0); bell.m2 = 0.0;
    }
}

bool EqUnit::isAtRest (bool enable) const noexcept
{
    if (fastGlide || forceUpdate || fastFade || snapPending
        || hpBlend != (hpActive ? 1.0f : 0.0f) || lpBlend != (lpActive ? 1.0f : 0.0f)
        || enableBlend != (enable ? 1.0f : 0.0f))
        return false;

    if (current.hpLog != target.hpLog || current.lpLog != target.lpLog)
        return false;

    for (int i = 0; i < 2; ++i)
        if (current.freqLog[i] != target.freqLog[i] || current.gainDb[i] != target.gainDb[i] || current.width[i] != target.width[i])
            return false;

    for (auto& section : sections)
        for (int ch = 0; ch < 2; ++ch)
            if (! zembrit::isNegligible (section.ic1[ch]) || ! zembrit::isNegligible (section.ic2[ch]))
                return false;

    return true;
}

template <int numChannels>
void EqUnit::processChunk (float* const* channels, int start, int length, const ChunkFlags& flags) noexcept
{
    // Locals, so that the sample stores cannot be taken to change the blends.
    auto hp = hpBlend, lp = lpBlend, enabled = enableBlend;
    const auto enableStep = slowFadeStep;

    if constexpr (numChannels == 2)
    {
        // Left and right in the two halves of each register. The states, which carry the
        // recursions, are named locals so that they stay in registers for the whole chunk;
        // the coefficients are read from memory off the recursions' path.
        const TptCoefficients c[6] { TptCoefficients (sections[0]), TptCoefficients (sections[1]),
                                     TptCoefficients (sections[2]), TptCoefficients (sections[3]),
                                     TptCoefficients (sections[4]), TptCoefficients (sections[5]) };
        auto p0 = _mm_loadu_pd (sections[0].ic1), q0 = _mm_loadu_pd (sections[0].ic2);
        auto p1 = _mm_loadu_pd (sections[1].ic1), q1 = _mm_loadu_pd (sections[1].ic2);
        auto p2 = _mm_loadu_pd (sections[2].ic1), q2 = _mm_loadu_pd (sections[2].ic2);
        auto p3 = _mm_loadu_pd (sections[3].ic1), q3 = _mm_loadu_pd (sections[3].ic2);
        auto p4 = _mm_loadu_pd (sections[4].ic1), q4 = _mm_loadu_pd (sections[4].ic2);
        auto p5 = _mm_loadu_pd (sections[5].ic1), q5 = _mm_loadu_pd (sections[5].ic2);
        const bool twoStages = stages >= 2;
        float* left = channels[0];
        float* right = channels[1];

        // Settled blends stay where they are: the steps toward them are left out.
        const bool settled = hp == flags.hpTarget && lp == flags.lpTarget && enabled == flags.enableTarget;

        for (int n = start; n < start + length; ++n)
        {
            if (! settled)
            {
                hp = zembrit::stepToward (hp, flags.hpTarget, flags.blendStep);
                lp = zembrit::stepToward (lp, flags.lpTarget, flags.blendStep);
                enabled = zembrit::stepToward (enabled, flags.enableTarget, enableStep);
            }

            const auto x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + n), _mm_load_ss (right + n)));
            auto y = x;

            if (flags.hpOn)
            {
                auto h = tickPair (c[0], p0, q0, y);
                if (twoStages)
                    h = tickPair (c[1], p1, q1, h);
                y = blendPair (x, h, hp);
            }

            if (flags.lpOn)
            {
                auto l = tickPair (c[2], p2, q2, y);
                if (twoStages)
                    l = tickPair (c[3], p3, q3, l);
                y = blendPair (y, l, lp);
            }

            if (flags.bellOn[0])
                y = tickPair (c[4], p4, q4, y);
            if (flags.bellOn[1])
                y = tickPair (c[5], p5, q5, y);

            const auto out = _mm_cvtpd_ps (blendPair (x, y, enabled));
            _mm_store_ss (left + n, out);
            _mm_store_ss (right + n, _mm_shuffle_ps (out, out, 1));
        }

        const __m128d states[6][2] { { p0, q0 }, { p1, q1 }, { p2, q2 }, { p3, q3 }, { p4, q4 }, { p5, q5 } };
        for (int i = 0; i < 6; ++i)
        {
            _mm_storeu_pd (sections[i].ic1, states[i][0]);
            _mm_storeu_pd (sections[i].ic2, states[i][1]);
        }

        hpBlend = hp;
        lpBlend = lp;
        enableBlend = enabled;
        return;
    }

    for (int n = start; n < start + length; ++n)
    {
        hp = zembrit::stepToward (hp, flags.hpTarget, flags.blendStep);
        lp = zembrit::stepToward (lp, flags.lpTarget, flags.blendStep);
        enabled = zembrit::stepToward (enabled, flags.enableTarget, enableStep);

        // Both channels side by side, so their independent recursions overlap.
        double x[2], y[2];

        for (int ch = 0; ch < numChannels; ++ch)
            y[ch] = x[ch] = channels[ch][n];

        if (flags.hpOn)
        {
            double h[2];

            for (int ch = 0; ch < numChannels; ++ch)
                h[ch] = y[ch];

            for (int j = 0; j < stages; ++j)
                for (int ch = 0; ch < numChannels; ++ch)
                    h[ch] = sections[j].tick (ch, h[ch]);

            for (int ch = 0; ch < numChannels; ++ch)
                y[ch] = x[ch] + (h[ch] - x[ch]) * hp;
        }

        if (flags.lpOn)
        {
            double l[2];

            for (int ch = 0; ch < numChannels; ++ch)
                l[ch] = y[ch];

            for (int j = 0; j < stages; ++j)
                for (int ch = 0; ch < numChannels; ++ch)
                    l[ch] = sections[2 + j].tick (ch, l[ch]);

            for (int ch = 0; ch < numChannels; ++ch)
                y[ch] = y[ch] + (l[ch] - y[ch]) * lp;
        }

        for (int i = 0; i < 2; ++i)
            if (flags.bellOn[i])
                for (int ch = 0; ch < numChannels; ++ch)
                    y[ch] = sections[4 + i].tick (ch, y[ch]);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][n] = (float) (x[ch] + (y[ch] - x[ch]) * enabled);
    }

    hpBlend = hp;
    lpBlend = lp;
    enableBlend = enabled;
}

void EqUnit::process (float* left, float* right, int count, const EqSettings& block, bool enable) noexcept
{
    if (! enable && enableBlend <= 0.0f)
    {
        if (! snapPending)
        {
            clearSections();
            snapPending = true;
        }

        return;
    }

    juce::ScopedNoDenormals noDenormals;

    updateTargets (block);

    if (snapPending)
    {
        current = target;
        hpBlend = hpActive ? 1.0f : 0.0f;
        lpBlend = lpActive ? 1.0f : 0.0f;
        clearSections();
        snapPending = false;
        coefficientsValid = false;
    }

    // A silent block through a settled, empty unit stays silent and changes nothing.
    if (isAtRest (enable) && zembrit::isSilent (left, count) && zembrit::isSilent (right, count))
    {
        clearSections();
        return;
    }

    float* channels[2] = { left, right };
    const float enableTarget = enable ? 1.0f : 0.0f;

    for (int start = 0; start < count;)
    {
        const int chunk = std::min (count - start, fastGlide ? 2 : 16);

        updateTargets (block);

        const auto c = fastGlide ? fastSmoothing : slowSmoothing;
        const bool hpMoved = smoothToward (current.hpLog, target.hpLog, c);
        const bool lpMoved = smoothToward (current.lpLog, target.lpLog, c);
        bool bellMoved[2] {};

        for (int i = 0; i < 2; ++i)
        {
            bellMoved[i] = smoothToward (current.freqLog[i], target.freqLog[i], c);
            bellMoved[i] = smoothToward (current.gainDb[i], target.gainDb[i], c) || bellMoved[i];
            bellMoved[i] = smoothToward (current.width[i], target.width[i], c) || bellMoved[i];
        }

        // Sections whose values did not move would get the same coefficients again.
        const bool all = ! coefficientsValid;

        if (all || hpMoved || lpMoved || bellMoved[0] || bellMoved[1])
            updateCoefficients (all || hpMoved, all || lpMoved, all || bellMoved[0], all || bellMoved[1]);

        coefficientsValid = true;

        if (! (hpMoved || lpMoved || bellMoved[0] || bellMoved[1]))
            fastGlide = false;

        ChunkFlags flags;
        flags.hpOn = hpBlend > 0.0f || hpActive;
        flags.lpOn = lpBlend > 0.0f || lpActive;
        flags.bellOn[0] = std::abs (current.gainDb[0]) > flatGain || std::abs (target.gainDb[0]) > flatGain;
        flags.bellOn[1] = std::abs (current.gainDb[1]) > flatGain || std::abs (target.gainDb[1]) > flatGain;
        flags.hpTarget = hpActive ? 1.0f : 0.0f;
        flags.lpTarget = lpActive ? 1.0f : 0.0f;
        flags.enableTarget = enableTarget;
        flags.blendStep = fastFade ? fastFadeStep : slowFadeStep;

        if (right != nullptr)
            processChunk<2> (channels, start, chunk, flags);
        else
            processChunk<1> (channels, start, chunk, flags);

        if (hpBlend == flags.hpTarget && lpBlend == flags.lpTarget)
            fastFade = false;

        start += chunk;
    }
}

void processEqWithLocks (EqUnit& eq, float* left, float* right, int count,
                         const EqSettings& block, bool enable, const EqLockEvents& events) noexcept
{
    int position = 0;

    const auto run = [&] (int end)
    {
        if (end > position)
        {
            eq.process (left + position, right != nullptr ? right + position : nullptr,
                        end - position, block, enable);
            position = end;
        }
    };

    for (int e = 0; e < events.count; ++e)
    {
        run (std::clamp (events.events[e].offset, 0, count));
        eq.setLocks (events.events[e].values);
    }

    run (count);
}
