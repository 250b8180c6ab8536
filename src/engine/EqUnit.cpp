/*
 * Filters mono or stereo audio in place through a high-pass, a low-pass and two bell sections,
 * then blends the result with the dry input by a fade that follows the unit's on/off state. Work
 * goes in chunks of up to 16 samples: planning a chunk moves the smoothed settings and renews
 * coefficients, and the samples then run through the sections with per-sample blends. Stereo
 * chunks run at once or are gathered into a plan that runs later, with two units side by side
 * where their work lines up. Filter states, blends and glides carry over between blocks, so
 * prepare comes first and locks change between process calls.
 */
#include "engine/EqUnit.h"

#include "core/CpuFeatures.h"
#include "engine/EngineMath.h"
#include "engine/EqSections.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <type_traits>
#include <utility>

namespace
{
using zembrit::eqsections::Coefficients;
using zembrit::eqsections::Plan;

// The 4th-order Butterworth pair, or a single Butterworth section for a 12 dB/octave band.
constexpr double butterworthPairQ[2] { 0.5411961, 1.30656296 };
// Stands in for the pair when stages is 1, where the one section must give the whole Butterworth
// response by itself.
constexpr double singleSectionQ = 0.70710678;
// In dB. A bell whose current and target gains are both below this counts as flat: its section is
// skipped, and it may be moved to a new frequency without a glide.
constexpr double flatGain = 1e-4;

// One step of an exponential glide; returns whether the value moved. The step that lands on the
// target also returns true, so the caller renews coefficients for the final value. Without the
// snap below 1e-6, the equality tests that detect a settled unit might not be met for a long time.
// From 0 to 1 with coefficient 0.5, the 20th call leaves about 9.5e-7 and snaps to 1.
bool smoothToward (double& value, double target, double coefficient) noexcept
{
    if (value == target)
        return false;

    value += (target - value) * coefficient;

    if (std::abs (target - value) < 1e-6)
        value = target;

    return true;
}

/** TptSection::tick on both channels at once: the same operations in the same order. */
inline __attribute__ ((always_inline)) __m128d tickPair (const Coefficients& c, __m128d& ic1, __m128d& ic2, __m128d x) noexcept
{
    // Lane 0 is the left channel and lane 1 the right. Both share one set of coefficients, while
    // ic1 and ic2 hold a separate state for each.
    const auto t = _mm_sub_pd (x, ic2);
    const auto band = _mm_add_pd (_mm_mul_pd (c.a1, ic1), _mm_mul_pd (c.a2, t));
    const auto low = _mm_add_pd (_mm_add_pd (ic2, _mm_mul_pd (c.a2, ic1)), _mm_mul_pd (c.a3, t));
    const auto two = _mm_set1_pd (2.0);
    // The states are overwritten in place, so band and low must both be finished first: low still
    // needs the old ic1.
    ic1 = _mm_sub_pd (_mm_mul_pd (two, band), ic1);
    ic2 = _mm_sub_pd (_mm_mul_pd (two, low), ic2);
    return _mm_add_pd (_mm_add_pd (_mm_mul_pd (c.m0, x), _mm_mul_pd (c.m1, band)), _mm_mul_pd (c.m2, low));
}

/** x + (y - x) * blend on both channels. */
inline __attribute__ ((always_inline)) __m128d blendPair (__m128d x, __m128d y, __m128d blend) noexcept
{
    return _mm_add_pd (x, _mm_mul_pd (_mm_sub_pd (y, x), blend));
}

// Reads sample n of each channel and widens the two floats to doubles, left in the low lane. Just
// one float is read per channel, so nothing past the end of the buffers is touched at the last
// sample.
inline __attribute__ ((always_inline)) __m128d loadPair (const float* left, const float* right, int n) noexcept
{
    return _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + n), _mm_load_ss (right + n)));
}

// Narrows both lanes to float and writes one sample to each channel; the shuffle brings the right
// lane down to position 0, where the single store takes it from.
inline __attribute__ ((always_inline)) void storePair (float* left, float* right, int n, __m128d value) noexcept
{
    const auto out = _mm_cvtpd_ps (value);
    _mm_store_ss (left + n, out);
    _mm_store_ss (right + n, _mm_shuffle_ps (out, out, 1));
}

/** The stereo sections over a planned run. The six sections form a chain inside each sample,
    but only through their states from one sample to the next: so section k works on sample
    t - k while section 0 takes sample t, and the six recursions run side by side instead of
    one after another. Each value still goes through the same operations in the same order.
    kind: bit 0 high-pass, 1 low-pass, 2 and 3 the bells, 4 two sections per pass. */
template <int kind>
void runStereoSections (TptSection* sections, float* left, float* right, const Plan& plan) noexcept
{
    // Every switch is a compile-time constant, so each kind gets a loop without branches on the
    // sections. For example, kind 21 is 16 + 4 + 1: a two-section high-pass followed by the first
    // bell.
    constexpr bool hpOn = (kind & 1) != 0, lpOn = (kind & 2) != 0, twoStages = (kind & 16) != 0;
    constexpr bool on[6] { hpOn, hpOn && twoStages, lpOn, lpOn && twoStages, (kind & 4) != 0, (kind & 8) != 0 };

    auto p0 = _mm_loadu_pd (sections[0].ic1), q0 = _mm_loadu_pd (sections[0].ic2);
    auto p1 = _mm_loadu_pd (sections[1].ic1), q1 = _mm_loadu_pd (sections[1].ic2);
    auto p2 = _mm_loadu_pd (sections[2].ic1), q2 = _mm_loadu_pd (sections[2].ic2);
    auto p3 = _mm_loadu_pd (sections[3].ic1), q3 = _mm_loadu_pd (sections[3].ic2);
    auto p4 = _mm_loadu_pd (sections[4].ic1), q4 = _mm_loadu_pd (sections[4].ic2);
    auto p5 = _mm_loadu_pd (sections[5].ic1), q5 = _mm_loadu_pd (sections[5].ic2);

    // v[k]: what section k (with its blend) gave at the last step; d: the low-pass input that
    // goes with v[2]; xPrev: the input of the last step.
    const auto zero = _mm_setzero_pd();
    auto v0 = zero, v1 = zero, v2 = zero, v3 = zero, v4 = zero, d = zero, xPrev = zero;
    const int length = plan.samples;

    // Later sections first, so that each reads what the one before it gave at the last step.
    const auto step = [&] (int t, auto checkedTag) noexcept __attribute__ ((always_inline))
    {
        constexpr bool checked = decltype (checkedTag)::value;
        // Near the ends of the run some sections have no sample yet or no more: at t = 2, sections
        // 3 to 5 would reach before sample 0. The unchecked form leaves out the test, so it may be
        // used only for 5 <= t < length.
        const auto has = [t, length] (int k) { return ! checked || (t - k >= 0 && t - k < length); };

        if (has (5))
        {
            const int n = t - 5;
            auto y = v4;
            if constexpr (on[5])
                y = tickPair (plan.coefficients[n][5], p5, q5, y);
            // The dry sample can still be read from the buffers here, because this store is the
            // first write to position n. Section 0 is already five samples ahead, so the writes
            // never reach input that is still to be read.
            storePair (left, right, n, blendPair (loadPair (left, right, n), y, plan.enabled[n]));
        }

        if (has (4))
        {
            if constexpr (on[4])
                v4 = tickPair (plan.coefficients[t - 4][4], p4, q4, v3);
            else
                v4 = v3;
        }

        if (has (3))
        {
            const int n = t - 3;
            auto l = v2;
            if constexpr (on[3])
                l = tickPair (plan.coefficients[n][3], p3, q3, l);
            // d and l both belong to sample t - 3. The section 2 block below replaces d with the
            // value for the next sample, so it has to come after this one.
            if constexpr (lpOn)
                v3 = blendPair (d, l, plan.lp[n]);
            else
                v3 = l;
        }

        if (has (2))
        {
            // Keeps the low-pass input beside v2 for one step, since section 3 needs it as the
            // unfiltered side of the blend when it reaches this sample.
            d = v1;
            if constexpr (on[2])
                v2 = tickPair (plan.coefficients[t - 2][2], p2, q2, v1);
            else
                v2 = v1;
        }

        if (has (1))
        {
            const int n = t - 1;
            auto h = v0;
            if constexpr (on[1])
                h = tickPair (plan.coefficients[n][1], p1, q1, h);
            // xPrev and v0 are both from sample t - 1 at this point, because section 0, which
            // overwrites them, comes last in the step.
            if constexpr (hpOn)
                v1 = blendPair (xPrev, h, plan.hp[n]);
            else
                v1 = h;
        }

        if (has (0))
        {
            const auto x = loadPair (left, right, t);
            if constexpr (on[0])
                v0 = tickPair (plan.coefficients[t][0], p0, q0, x);
            else
                v0 = x;
            xPrev = x;
        }
    };

    // Sample length - 1 leaves section 5 at t = length + 4, so a run of 16 samples needs steps 0
    // to 20 before the last output is stored.
    zembrit::runSkewedSteps<5> (length, step);

    // Sections that are off were loaded and not ticked, so writing them back leaves their states
    // as they were.
    const __m128d states[6][2] { { p0, q0 }, { p1, q1 }, { p2, q2 }, { p3, q3 }, { p4, q4 }, { p5, q5 } };

    for (int i = 0; i < 6; ++i)
    {
        _mm_storeu_pd (sections[i].ic1, states[i][0]);
        _mm_storeu_pd (sections[i].ic2, states[i][1]);
    }
}

/** A stereo chunk's blends: where they start, where they go and their steps. */
struct ChunkBlends
{
    // The enable fade has its own step because it keeps the slow rate even while the high-pass and
    // low-pass blends move at the fast one.
    float hp, lp, enabled, hpTarget, lpTarget, enableTarget, step, enableStep;
};

/** The sections of a chunk one sample after another, with only the states of the sections
    that run held in registers. */
template <int kind>
void runDirect (TptSection* sections, float* left, float* right, int length, ChunkBlends& blends) noexcept
{
    constexpr bool hpOn = (kind & 1) != 0, lpOn = (kind & 2) != 0, twoStages = (kind & 16) != 0;
    constexpr bool bell0 = (kind & 4) != 0, bell1 = (kind & 8) != 0;

    // Locals, so that the sample stores cannot be taken to change the blends or coefficients.
    // Only the sections that run are read and written back.
    auto hp = blends.hp, lp = blends.lp, enabled = blends.enabled;
    constexpr bool on[6] { hpOn, hpOn && twoStages, lpOn, lpOn && twoStages, bell0, bell1 };
    // Left unset for sections that are off; the constexpr tests below keep those entries from
    // being read.
    Coefficients c[6];

    for (int i = 0; i < 6; ++i)
        if (on[i])
            c[i].set (sections[i]);

    auto p0 = _mm_loadu_pd (sections[0].ic1), q0 = _mm_loadu_pd (sections[0].ic2);
    auto p1 = _mm_loadu_pd (sections[1].ic1), q1 = _mm_loadu_pd (sections[1].ic2);
    auto p2 = _mm_loadu_pd (sections[2].ic1), q2 = _mm_loadu_pd (sections[2].ic2);
    auto p3 = _mm_loadu_pd (sections[3].ic1), q3 = _mm_loadu_pd (sections[3].ic2);
    auto p4 = _mm_loadu_pd (sections[4].ic1), q4 = _mm_loadu_pd (sections[4].ic2);
    auto p5 = _mm_loadu_pd (sections[5].ic1), q5 = _mm_loadu_pd (sections[5].ic2);

    // Settled blends stay where they are: the steps toward them are left out.
    const bool settled = hp == blends.hpTarget && lp == blends.lpTarget && enabled == blends.enableTarget;

    for (int n = 0; n < length; ++n)
    {
        // The blends step before the sample is filtered, so the first sample of a chunk already
        // uses the moved value.
        if (! settled)
        {
            hp = zembrit::stepToward (hp, blends.hpTarget, blends.step);
            lp = zembrit::stepToward (lp, blends.lpTarget, blends.step);
            enabled = zembrit::stepToward (enabled, blends.enableTarget, blends.enableStep);
        }

        const auto x = loadPair (left, right, n);
        auto y = x;

        if constexpr (hpOn)
        {
            auto h = tickPair (c[0], p0, q0, y);
            if constexpr (twoStages)
                h = tickPair (c[1], p1, q1, h);
            // Blends against x, the input of the high-pass. The low-pass below blends against y
            // instead, so that fading it out brings back the high-passed signal and not the dry
            // one.
            y = blendPair (x, h, _mm_set1_pd ((double) hp));
        }

        if constexpr (lpOn)
        {
            auto l = tickPair (c[2], p2, q2, y);
            if constexpr (twoStages)
                l = tickPair (c[3], p3, q3, l);
            y = blendPair (y, l, _mm_set1_pd ((double) lp));
        }

        if constexpr (bell0)
            y = tickPair (c[4], p4, q4, y);
        if constexpr (bell1)
            y = tickPair (c[5], p5, q5, y);

        // x is still the untouched input, so enabled = 0 gives back the dry sample and enabled = 1
        // the full chain.
        storePair (left, right, n, blendPair (x, y, _mm_set1_pd ((double) enabled)));
    }

    const __m128d states[6][2] { { p0, q0 }, { p1, q1 }, { p2, q2 }, { p3, q3 }, { p4, q4 }, { p5, q5 } };

    for (int i = 0; i < 6; ++i)
    {
        if (on[i])
        {
            _mm_storeu_pd (sections[i].ic1, states[i][0]);
            _mm_storeu_pd (sections[i].ic2, states[i][1]);
        }
    }

    // The caller copies these back into the unit, so the next chunk goes on from the last sample's
    // blends.
    blends.hp = hp;
    blends.lp = lp;
    blends.enabled = enabled;
}

/** One unit of a paired direct run: its coefficients and states in registers. */
template <int kind>
struct DirectLane
{
    static constexpr bool hpOn = (kind & 1) != 0, lpOn = (kind & 2) != 0, twoStages = (kind & 16) != 0;
    static constexpr bool bell0 = (kind & 4) != 0, bell1 = (kind & 8) != 0;
    static constexpr bool on[6] { hpOn, hpOn && twoStages, lpOn, lpOn && twoStages, bell0, bell1 };

    Coefficients c0, c1, c2, c3, c4, c5;
    __m128d p0, q0, p1, q1, p2, q2, p3, q3, p4, q4, p5, q5;

    // Takes in the states of all six sections, so each register has a defined value, but
    // coefficients just for those that run. The others are neither ticked in step nor written in
    // store.
    void load (const TptSection* sections) noexcept
    {
        Coefficients* c[6] { &c0, &c1, &c2, &c3, &c4, &c5 };
        __m128d* p[6] { &p0, &p1, &p2, &p3, &p4, &p5 };
        __m128d* q[6] { &q0, &q1, &q2, &q3, &q4, &q5 };
        for (int i = 0; i < 6; ++i)
        {
            *p[i] = _mm_loadu_pd (sections[i].ic1);
            *q[i] = _mm_loadu_pd (sections[i].ic2);
            if (on[i])
                c[i]->set (sections[i]);
        }
    }

    void store (TptSection* sections) const noexcept
    {
        const __m128d states[6][2] { { p0, q0 }, { p1, q1 }, { p2, q2 }, { p3, q3 }, { p4, q4 }, { p5, q5 } };
        for (int i = 0; i < 6; ++i)
        {
            if (on[i])
            {
                _mm_storeu_pd (sections[i].ic1, states[i][0]);
                _mm_storeu_pd (sections[i].ic2, states[i][1]);
            }
        }
    }

    /** runDirect's sample: the same operations in the same order. */
    inline __attribute__ ((always_inline)) void step (const zembrit::eqsections::DirectPair::Unit& u, int n) noexcept
    {
        // The blends come ready-made from the unit's arrays, one value per sample, filled by
        // stepDirectBlends before the run. This lane therefore does no fading of its own and
        // leaves the blends in the EqUnit alone.
        const auto x = loadPair (u.left, u.right, n);
        auto y = x;

        if constexpr (hpOn)
        {
            auto h = tickPair (c0, p0, q0, y);
            if constexpr (twoStages)
                h = tickPair (c1, p1, q1, h);
            y = blendPair (x, h, _mm_set1_pd (u.hp[n]));
        }

        if constexpr (lpOn)
        {
            auto l = tickPair (c2, p2, q2, y);
            if constexpr (twoStages)
                l = tickPair (c3, p3, q3, l);
            y = blendPair (y, l, _mm_set1_pd (u.lp[n]));
        }

        if constexpr (bell0)
            y = tickPair (c4, p4, q4, y);
        if constexpr (bell1)
            y = tickPair (c5, p5, q5, y);

        storePair (u.left, u.right, n, blendPair (x, y, _mm_set1_pd (u.enabled[n])));
    }
};

/** Two units' direct chunks in one loop of SSE2 registers, for a build without the AVX form. */
template <int kind>
void runDirectPairSse2 (const zembrit::eqsections::DirectPair& pair) noexcept
{
    DirectLane<kind> a, b;
    a.load (pair.units[0].sections);
    b.load (pair.units[1].sections);

    // The lanes share no state, so alternating them sample by sample gives each unit the result it
    // would get alone. Both units must have the same kind and the same number of samples.
    for (int n = 0; n < pair.samples; ++n)
    {
        a.step (pair.units[0], n);
        b.step (pair.units[1], n);
    }

    a.store (pair.units[0].sections);
    b.store (pair.units[1].sections);
}

using DirectPairRun = void (*) (const zembrit::eqsections::DirectPair&) noexcept;

// Builds one instantiation per kind. The sequence runs from 0 to 31, so a table position equals
// the kind it was compiled for and the five flag bits can be used directly as the index.
template <int... kinds>
const DirectPairRun* directPairRunTable (std::integer_sequence<int, kinds...>) noexcept
{
    static const DirectPairRun table[] { &runDirectPairSse2<kinds>... };
    return table;
}

using DirectRun = void (*) (TptSection*, float*, float*, int, ChunkBlends&) noexcept;

template <int... kinds>
const DirectRun* directRunTable (std::integer_sequence<int, kinds...>) noexcept
{
    static const DirectRun table[] { &runDirect<kinds>... };
    return table;
}

using StereoRun = void (*) (TptSection*, float*, float*, const Plan&) noexcept;

template <int... kinds>
const StereoRun* stereoRunTable (std::integer_sequence<int, kinds...>) noexcept
{
    static const StereoRun table[] { &runStereoSections<kinds>... };
    return table;
}

// NaN marks a value that is not locked, and NaN never compares equal to itself. Without the first
// test each unlocked slot would count as a change, and setLocks would start a fast glide on every
// call.
bool sameLock (float a, float b) noexcept
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}
} // namespace

// Steps through the plan with SSE2 registers. flush comes here when the AVX2 form is not to be
// used or returns false.
void zembrit::eqsections::runPlan (TptSection* sections, float* left, float* right, const Plan& plan) noexcept
{
    stereoRunTable (std::make_integer_sequence<int, 32>())[plan.kind] (sections, left, right, plan);
}

void zembrit::eqsections::runDirectPair (const DirectPair& pair) noexcept
{
    directPairRunTable (std::make_integer_sequence<int, 32>())[pair.kind & 31] (pair);
}

double EqUnit::logOf20() noexcept    { return std::log (20.0); }
double EqUnit::logOf20000() noexcept { return std::log (20000.0); }
double EqUnit::logOf1000() noexcept  { return std::log (1000.0); }

// Must run before audio, and again when the sample rate changes, because the glide and fade steps
// and the filter coefficients depend on it. It also empties the filters and makes the next enabled
// block start at its settings while the enable blend fades in from 0.
void EqUnit::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    wideSections = zembrit::processorHasAvx2();
    // Glides step once per chunk, so the exponent holds the chunk length: 16 samples against 15 ms
    // here, 2 samples against 1 ms below. At 48000 Hz that is 1 - exp(-16 / 720), about 0.022, and
    // 1 - exp(-2 / 48), about 0.041.
    slowSmoothing = 1.0 - std::exp (-16.0 / (0.015 * sampleRate));
    fastSmoothing = 1.0 - std::exp (-2.0 / (0.001 * sampleRate));
    // Fades are linear and step once per sample: at 48000 Hz a full fade takes 48 samples at the
    // fast step and 480 at the slow one.
    fastFadeStep = (float) (1.0 / (0.001 * sampleRate));
    slowFadeStep = (float) (1.0 / (0.01 * sampleRate));
    clearSections();
    lastCounter = -1;
    snapPending = true;
    enableBlend = 0.0f;
    fastGlide = false;
    fastFade = false;
    coefficientsValid = false;
    restingFlagsValid = false;
}

// Empties the filter states alone; blends, glides, locks and targets go on from where they are.
void EqUnit::reset() noexcept
{
    clearSections();
}

void EqUnit::clearSections() noexcept
{
    for (auto& s : sections)
        s.clear();
}

// Slots 0 and 1 hold the high-pass and low-pass frequencies, slots 2 and 3 the first bell's
// frequency and gain, 4 and 5 the second bell's. NaN releases a slot to the block's own setting.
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

    // A changed lock must be heard quickly: the glides go to 2-sample chunks, the high-pass and
    // low-pass fades to the fast step, and forceUpdate has the settings taken again although the
    // block's change counter is the same. An unchanged set touches none of this.
    if (changed)
        fastGlide = forceUpdate = fastFade = true;
}

// Turns a block's settings and the locks into targets. current stays put, so planChunk can glide
// there, except for stages that are not heard yet, which are moved at once.
void EqUnit::takeSettings (const EqSettings& block) noexcept
{
    lastCounter = block.changeCounter;
    forceUpdate = false;
    restingFlagsValid = false;

    // A lock wins over the block's value until it is set to NaN again.
    const auto lockOr = [this] (int index, float value) { return std::isnan (locks[index]) ? value : locks[index]; };

    const auto hp = std::clamp ((double) lockOr (0, block.hpHz), 20.0, 20000.0);
    const auto lp = std::clamp ((double) lockOr (1, block.lpHz), 20.0, 20000.0);
    // Frequencies at the far ends of the range turn the stage off: a high-pass at 20 Hz or a
    // low-pass at 20000 Hz fades out and is then skipped.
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
            // Only the gain target goes to 0. Frequency and width stay, so a band that is removed
            // flattens out in place.
            target.gainDb[i] = 0.0;
            continue;
        }

        // Must be worked out before target.gainDb is overwritten below, since it asks whether the
        // bell was flat under the old settings. A bell still on its way up or down is not flat and
        // glides to its new frequency.
        const bool flat = std::abs (current.gainDb[i]) < flatGain && std::abs (target.gainDb[i]) < flatGain;
        // Glides run on the logarithm, so equal steps are equal frequency ratios. The upper limit
        // keeps the bell below half the sample rate: 21600 Hz at 48000 Hz.
        const auto frequency = std::clamp ((double) lockOr (2 + 2 * i, block.freq[i]), 10.0, 0.45 * sampleRate);
        target.freqLog[i] = std::log (frequency);
        target.width[i] = std::clamp ((double) block.width[i], 0.1, 20.0);
        target.gainDb[i] = std::clamp ((double) lockOr (3 + 2 * i, block.gain[i]), -12.0, 12.0);

        // A bell that was flat is heard nowhere yet: place it at once and let only its gain glide.
        if (flat)
        {
            current.freqLog[i] = target.freqLog[i];
            current.width[i] = target.width[i];
            // Old state belongs to the former frequency and would be heard as the gain rises.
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

    // Remembered for the next call, so that a stage counts as coming in just on the change from
    // inactive to active. If it returns while its fade-out is still above 0, it keeps its states
    // and glides from where it is.
    prevHpActive = hpActive;
    prevLpActive = lpActive;
}

// Renews the sections named by the flags from the current, gliding values. Sections 0 and 1 are
// the high-pass, 2 and 3 the low-pass, 4 and 5 the bells. The filter states are not touched here,
// so the sound goes on through a change.
void EqUnit::updateCoefficients (bool highPass, bool lowPass, bool bell0, bool bell1) noexcept
{
    for (int j = 0; j < stages; ++j)
    {
        const auto q = stages == 1 ? singleSectionQ : butterworthPairQ[j];

        if (highPass)
        {
            auto& high = sections[j];
            const auto k = tptCoefficients (high, sampleRate, std::exp (current.hpLog), 1.0 / q);
            // The output is x - k * band - low: what remains of the input once the band and low
            // parts are taken away.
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

        // The gain in dB is divided by 40, so a * a is the full linear gain. At the centre k *
        // band equals x, and the output is x + (a * a - 1) * x = a * a * x. For +12 dB, a is about
        // 1.995 and a * a about 3.98; at 0 dB, m1 is 0 and the input passes unchanged.
        const auto a = std::pow (10.0, current.gainDb[i] / 40.0);
        const auto w = std::clamp (current.width[i], 0.1, 20.0);
        auto& bell = sections[4 + i];
        const auto k = tptCoefficients (bell, sampleRate, std::exp (current.freqLog[i]), 1.0 / (w * a));
        bell.m0 = 1.0; bell.m1 = k * (a * a - 1.0); bell.m2 = 0.0;
    }
}

bool EqUnit::isAtRest (bool enable) const noexcept
{
    // The states first: a settled unit that still carries sound fails there, mostly on its
    // first running section, without the look at every value below.
    for (auto& section : sections)
        for (int ch = 0; ch < 2; ++ch)
            if (! zembrit::isNegligible (section.ic1[ch]) || ! zembrit::isNegligible (section.ic2[ch]))
                return false;

    // Any pending glide, fade or snap means that the next chunk would change something, so the
    // unit must run even on silence.
    if (fastGlide || forceUpdate || fastFade || snapPending
        || hpBlend != (hpActive ? 1.0f : 0.0f) || lpBlend != (lpActive ? 1.0f : 0.0f)
        || enableBlend != (enable ? 1.0f : 0.0f))
        return false;

    if (current.hpLog != target.hpLog || current.lpLog != target.lpLog)
        return false;

    for (int i = 0; i < 2; ++i)
        if (current.freqLog[i] != target.freqLog[i] || current.gainDb[i] != target.gainDb[i] || current.width[i] != target.width[i])
            return false;

    return true;
}

// Prepares one chunk and moves each glide by one step, so it must be called exactly once per
// chunk, before its samples run. The blends are just read here; the sample loops step them.
EqUnit::ChunkFlags EqUnit::planChunk (const EqSettings& block, float enableTarget) noexcept
{
    updateTargets (block);

    const auto c = fastGlide ? fastSmoothing : slowSmoothing;
    const bool hpMoved = smoothToward (current.hpLog, target.hpLog, c);
    const bool lpMoved = smoothToward (current.lpLog, target.lpLog, c);
    bool bellMoved[2] {};

    for (int i = 0; i < 2; ++i)
    {
        bellMoved[i] = smoothToward (current.freqLog[i], target.freqLog[i], c);
        // smoothToward stands left of the || so that it runs even when an earlier value has moved.
        // The other way round, the short circuit would hold gain and width still while the
        // frequency glides.
        bellMoved[i] = smoothToward (current.gainDb[i], target.gainDb[i], c) || bellMoved[i];
        bellMoved[i] = smoothToward (current.width[i], target.width[i], c) || bellMoved[i];
    }

    ChunkFlags flags;

    // Sections whose values did not move would get the same coefficients again.
    const bool all = ! coefficientsValid;
    flags.coefficientsChanged = all || hpMoved || lpMoved || bellMoved[0] || bellMoved[1];

    if (flags.coefficientsChanged)
        updateCoefficients (all || hpMoved, all || lpMoved, all || bellMoved[0], all || bellMoved[1]);

    coefficientsValid = true;

    // Ends the fast glide on the first chunk in which nothing moved, one chunk after the last
    // value landed.
    if (! (hpMoved || lpMoved || bellMoved[0] || bellMoved[1]))
        fastGlide = false;

    // An inactive stage keeps running until its blend has reached 0, so that it fades out instead
    // of stopping dead.
    flags.hpOn = hpBlend > 0.0f || hpActive;
    flags.lpOn = lpBlend > 0.0f || lpActive;
    flags.bellOn[0] = std::abs (current.gainDb[0]) > flatGain || std::abs (target.gainDb[0]) > flatGain;
    flags.bellOn[1] = std::abs (current.gainDb[1]) > flatGain || std::abs (target.gainDb[1]) > flatGain;
    flags.hpTarget = hpActive ? 1.0f : 0.0f;
    flags.lpTarget = lpActive ? 1.0f : 0.0f;
    flags.enableTarget = enableTarget;
    flags.blendStep = fastFade ? fastFadeStep : slowFadeStep;
    return flags;
}

void EqUnit::processMono (float* samples, int count, const EqSettings& block, float enableTarget) noexcept
{
    for (int start = 0; start < count;)
    {
        // The length is fixed before planChunk, which may clear fastGlide, so the chunk that ends
        // a fast glide is still a short one.
        const int chunk = std::min (count - start, fastGlide ? 2 : 16);
        const auto flags = planChunk (block, enableTarget);

        // Locals, so that the sample stores cannot be taken to change the blends.
        auto hp = hpBlend, lp = lpBlend, enabled = enableBlend;

        for (int n = start; n < start + chunk; ++n)
        {
            hp = zembrit::stepToward (hp, flags.hpTarget, flags.blendStep);
            lp = zembrit::stepToward (lp, flags.lpTarget, flags.blendStep);
            enabled = zembrit::stepToward (enabled, flags.enableTarget, slowFadeStep);

            const double x = samples[n];
            auto y = x;

            if (flags.hpOn)
            {
                auto h = y;

                // Mono uses channel 0 of each section's state and leaves channel 1 alone.
                for (int j = 0; j < stages; ++j)
                    h = sections[j].tick (0, h);

                y = x + (h - x) * hp;
            }

            if (flags.lpOn)
            {
                auto l = y;

                for (int j = 0; j < stages; ++j)
                    l = sections[2 + j].tick (0, l);

                y = y + (l - y) * lp;
            }

            for (int i = 0; i < 2; ++i)
                if (flags.bellOn[i])
                    y = sections[4 + i].tick (0, y);

            samples[n] = (float) (x + (y - x) * enabled);
        }

        hpBlend = hp;
        lpBlend = lp;
        enableBlend = enabled;

        // The fast step lasts until both stage blends have arrived; later changes to the settings
        // fade at the slow step again.
        if (hpBlend == flags.hpTarget && lpBlend == flags.lpTarget)
            fastFade = false;

        start += chunk;
    }
}

void EqUnit::processStereoChunk (float* left, float* right, int length, const ChunkFlags& flags) noexcept
{
    // The bits must match those the templates test, because kind picks the instantiation:
    // high-pass, low-pass and both bells with two sections per pass give 1 + 2 + 4 + 8 + 16 = 31.
    const int kind = (flags.hpOn ? 1 : 0) | (flags.lpOn ? 2 : 0) | (flags.bellOn[0] ? 4 : 0)
                   | (flags.bellOn[1] ? 8 : 0) | (stages >= 2 ? 16 : 0);
    ChunkBlends blends { hpBlend, lpBlend, enableBlend, flags.hpTarget, flags.lpTarget, flags.enableTarget,
                         flags.blendStep, slowFadeStep };
    directRunTable (std::make_integer_sequence<int, 32>())[kind] (sections, left, right, length, blends);
    hpBlend = blends.hp;
    lpBlend = blends.lp;
    enableBlend = blends.enabled;
}

/** One unit's way through a stereo block, chunk by chunk: chunks with enough sections in a
    row are gathered into plans, the others run sample by sample. */
struct EqUnit::StereoPass
{
    struct Chunk
    {
        int length = 0;
        ChunkFlags flags;
        int kind = 0;
        bool direct = false;
    };

    EqUnit& eq;
    float* left;
    float* right;
    int count;
    const EqSettings& block;
    float enableTarget;
    Plan plan;
    // start is the next sample to plan or run, planStart the first sample whose audio has not been
    // filtered. start == planStart + plan.samples holds between chunks, and each path below must
    // keep it.
    int planStart = 0;
    int start = 0;
    StereoPass* partner = nullptr; // another unit's pass whose plans may run with this one's

    StereoPass (EqUnit& unit, float* l, float* r, int n, const EqSettings& settings, float target) noexcept
        : eq (unit), left (l), right (r), count (n), block (settings), enableTarget (target)
    {
    }

    bool done() const noexcept { return start >= count; }

    /** The next chunk's length and glides. */
    Chunk next() noexcept
    {
        // Planning moves the unit's glides, so every chunk returned must be run, once and in
        // order.
        Chunk c;
        c.length = std::min (count - start, eq.fastGlide ? 2 : 16);

        // Planning can be skipped when the last planned chunk moved no value and nothing its flags
        // depend on has changed since. The stored blends are those from before that chunk ran, so
        // a fade in progress shows up as a difference here and forces new flags.
        if (eq.restingFlagsValid && block.changeCounter == eq.lastCounter && ! eq.forceUpdate
            && eq.hpBlend == eq.restingHp && eq.lpBlend == eq.restingLp && eq.fastFade == eq.restingFastFade
            && enableTarget == eq.restingEnableTarget)
        {
            c.flags = eq.restingFlags;
        }
        else
        {
            c.flags = eq.planChunk (block, enableTarget);
            // Flags that report new coefficients are not reused: the following chunk may have
            // moved further, and would otherwise take the same snapshot again.
            eq.restingFlagsValid = ! c.flags.coefficientsChanged;
            eq.restingFlags = c.flags;
            eq.restingHp = eq.hpBlend;
            eq.restingLp = eq.lpBlend;
            eq.restingFastFade = eq.fastFade;
            eq.restingEnableTarget = enableTarget;
        }

        const auto& flags = c.flags;
        c.kind = (flags.hpOn ? 1 : 0) | (flags.lpOn ? 2 : 0) | (flags.bellOn[0] ? 4 : 0)
               | (flags.bellOn[1] ? 8 : 0) | (eq.stages >= 2 ? 16 : 0);
        // A two-section high-pass and one bell make 3, so a 16-sample chunk is planned. A block of
        // 100 samples gives six such chunks, and the 4 samples left over run directly.
        const int sectionCount = ((flags.hpOn ? 1 : 0) + (flags.lpOn ? 1 : 0)) * (eq.stages >= 2 ? 2 : 1)
                               + (flags.bellOn[0] ? 1 : 0) + (flags.bellOn[1] ? 1 : 0);

        // One or two sections in a row wait little for each other, and a fast glide renews
        // the coefficients every two samples: there the plan would cost more than it saves.
        c.direct = sectionCount <= 2 || c.length < 16;
        return c;
    }

    void flush() noexcept
    {
        if (plan.samples == 0)
            return;

        // A partner's plan over the same stretch runs with this one. It may be cut shorter
        // than it would be alone: a plan's samples come out the same wherever it is cut.
        if (partner != nullptr && partner->planStart == planStart && eq.wideSections && partner->eq.wideSections
            && zembrit::eqsections::canRunAsPair (plan, partner->plan))
        {
            const zembrit::eqsections::PlanPair pair { { &plan, &partner->plan },
                                                       { eq.sections, partner->eq.sections },
                                                       { left + planStart, partner->left + planStart },
                                                       { right + planStart, partner->right + planStart } };

            // A false return means that the pair did not run, and this plan goes on alone below
            // while the partner keeps its own. After true, both plans are emptied, so the
            // partner's next flush does not filter the same samples twice.
            if (zembrit::eqsections::runPlanPairAvx2 (pair))
            {
                partner->planRan();
                planRan();
                return;
            }
        }

        if (! (eq.wideSections && zembrit::eqsections::runPlanAvx2 (eq.sections, left + planStart, right + planStart, plan)))
            zembrit::eqsections::runPlan (eq.sections, left + planStart, right + planStart, plan);

        planRan();
    }

    void planRan() noexcept
    {
        // Setting the snapshot count to 0 makes the next planned chunk store its coefficients
        // anew, even if they have not changed.
        planStart += plan.samples;
        plan.samples = 0;
        plan.snapshotCount = 0;
    }

    /** After a chunk that ran sample by sample. */
    void endDirect (const Chunk& c) noexcept
    {
        // Moving planStart by the chunk alone is right because the plan was flushed before the
        // direct run and is empty.
        planStart += c.length;

        if (eq.hpBlend == c.flags.hpTarget && eq.lpBlend == c.flags.lpTarget)
            eq.fastFade = false;

        start += c.length;
    }

    /** The blends of a chunk that runs sample by sample beside another unit's, stepped as
        the one-unit run steps them. */
    void stepDirectBlends (const Chunk& c, zembrit::eqsections::DirectPair::Unit& unit) noexcept
    {
        const auto& flags = c.flags;
        auto hp = eq.hpBlend, lp = eq.lpBlend, enabled = eq.enableBlend;
        const bool settled = hp == flags.hpTarget && lp == flags.lpTarget && enabled == flags.enableTarget;

        for (int n = 0; n < c.length; ++n)
        {
            if (! settled)
            {
                hp = zembrit::stepToward (hp, flags.hpTarget, flags.blendStep);
                lp = zembrit::stepToward (lp, flags.lpTarget, flags.blendStep);
                enabled = zembrit::stepToward (enabled, flags.enableTarget, eq.slowFadeStep);
            }

            // Written for settled blends too, since the paired loop reads a value for each sample.
            unit.hp[n] = (double) hp;
            unit.lp[n] = (double) lp;
            unit.enabled[n] = (double) enabled;
        }

        eq.hpBlend = hp;
        eq.lpBlend = lp;
        eq.enableBlend = enabled;
        unit.sections = eq.sections;
        unit.left = left + start;
        unit.right = right + start;
    }

    /** Runs or plans one chunk on its own. */
    void run (const Chunk& c) noexcept
    {
        const auto& flags = c.flags;
        const int chunk = c.length;

        if (c.direct)
        {
            // Samples planned earlier must pass through the filters first, because the direct run
            // continues from the states they leave behind.
            flush();
            eq.processStereoChunk (left + start, right + start, chunk, flags);
            endDirect (c);
            return;
        }

        const bool newSnapshot = flags.coefficientsChanged || plan.snapshotCount == 0;

        // A plan has one kind throughout and room for a fixed number of samples and snapshots, so
        // it runs before a chunk that does not fit. The blends were already stepped when its
        // chunks were added, but the filter states move on just now.
        if (plan.samples > 0
            && (c.kind != plan.kind || plan.samples + chunk > Plan::maxSamples
                || (newSnapshot && plan.snapshotCount == Plan::maxSnapshots)))
            flush();

        plan.kind = c.kind;

        // Tested again instead of using newSnapshot, because the flush above may have emptied the
        // snapshots: the chunk then needs one even with unchanged coefficients.
        if (flags.coefficientsChanged || plan.snapshotCount == 0)
        {
            auto* snapshot = plan.snapshots[plan.snapshotCount++];

            // Copies are needed because later chunks overwrite the coefficients in eq.sections
            // before this plan runs.
            for (int i = 0; i < 6; ++i)
                snapshot[i].set (eq.sections[i]);
        }

        const auto* chunkCoefficients = plan.snapshots[plan.snapshotCount - 1];
        auto hp = eq.hpBlend, lp = eq.lpBlend, enabled = eq.enableBlend;

        // Settled blends stay where they are: the steps toward them are left out.
        const bool settled = hp == flags.hpTarget && lp == flags.lpTarget && enabled == flags.enableTarget;

        for (int i = plan.samples; i < plan.samples + chunk; ++i)
        {
            if (! settled)
            {
                hp = zembrit::stepToward (hp, flags.hpTarget, flags.blendStep);
                lp = zembrit::stepToward (lp, flags.lpTarget, flags.blendStep);
                enabled = zembrit::stepToward (enabled, flags.enableTarget, eq.slowFadeStep);
            }

            // Samples point at their snapshot, so a settled unit shares one snapshot over many
            // chunks.
            plan.coefficients[i] = chunkCoefficients;
            plan.hp[i] = _mm_set1_pd ((double) hp);
            plan.lp[i] = _mm_set1_pd ((double) lp);
            plan.enabled[i] = _mm_set1_pd ((double) enabled);
        }

        eq.hpBlend = hp;
        eq.lpBlend = lp;
        eq.enableBlend = enabled;
        plan.samples += chunk;

        if (eq.hpBlend == flags.hpTarget && eq.lpBlend == flags.lpTarget)
            eq.fastFade = false;

        start += chunk;
    }
};

void EqUnit::processStereo (float* left, float* right, int count, const EqSettings& block, float enableTarget) noexcept
{
    StereoPass pass (*this, left, right, count, block, enableTarget);

    while (! pass.done())
        pass.run (pass.next());

    // The last chunks may still wait in the plan; without this their samples would stay unfiltered
    // and the states would lag behind.
    pass.flush();
}

bool EqUnit::startBlock (float* left, float* right, int count, const EqSettings& block, bool enable) noexcept
{
    // Switched off and fully faded out: the block is left as it is. The states are cleared once,
    // and snapPending makes the unit start at its settings when it is enabled again. While the
    // blend is still above 0, the unit goes on running to finish the fade.
    if (! enable && enableBlend <= 0.0f)
    {
        if (! snapPending)
        {
            clearSections();
            snapPending = true;
        }

        return false;
    }

    // Has to come before the snap, which copies target and reads hpActive and lpActive.
    updateTargets (block);

    if (snapPending)
    {
        // enableBlend is left out of the snap, so a unit that is switched on still fades in.
        current = target;
        hpBlend = hpActive ? 1.0f : 0.0f;
        lpBlend = lpActive ? 1.0f : 0.0f;
        clearSections();
        snapPending = false;
        coefficientsValid = false;
        restingFlagsValid = false;
    }

    // A silent block through a settled, empty unit stays silent and changes nothing.
    if (isAtRest (enable) && zembrit::isSilent (left, count) && zembrit::isSilent (right, count))
    {
        // Drops the negligible remainder that isAtRest lets through, so the states are exactly
        // zero afterwards.
        clearSections();
        return false;
    }

    return true;
}

void EqUnit::process (float* left, float* right, int count, const EqSettings& block, bool enable) noexcept
{
    // Decaying filter states would otherwise sink into denormal numbers, which many processors
    // handle much more slowly.
    zembrit::ScopedFlushDenormals noDenormals;

    if (! startBlock (left, right, count, block, enable))
        return;

    const float enableTarget = enable ? 1.0f : 0.0f;

    if (right != nullptr)
        processStereo (left, right, count, block, enableTarget);
    else
        processMono (left, count, block, enableTarget);
}

void EqUnit::processPair (EqUnit& a, float* leftA, float* rightA, const EqSettings& blockA, bool enableA,
                          EqUnit& b, float* leftB, float* rightB, const EqSettings& blockB, bool enableB,
                          int count) noexcept
{
    zembrit::ScopedFlushDenormals noDenormals;

    const bool runA = a.startBlock (leftA, rightA, count, blockA, enableA);
    const bool runB = b.startBlock (leftB, rightB, count, blockB, enableB);
    const float targetA = enableA ? 1.0f : 0.0f;
    const float targetB = enableB ? 1.0f : 0.0f;

    // Side by side only where the units run in AVX registers: in SSE2 registers two units'
    // recursions issued in one loop run no faster than one after the other.
    if (! (runA && runB && rightA != nullptr && rightB != nullptr && a.wideSections && b.wideSections))
    {
        if (runA)
            rightA != nullptr ? a.processStereo (leftA, rightA, count, blockA, targetA)
                              : a.processMono (leftA, count, blockA, targetA);
        if (runB)
            rightB != nullptr ? b.processStereo (leftB, rightB, count, blockB, targetB)
                              : b.processMono (leftB, count, blockB, targetB);
        return;
    }

    // Each unit goes through its own chunks in its own order; where both are at the same
    // sample with chunks of one length and kind that run sample by sample, the two run
    // side by side, and so do plans of one stretch and kind. A unit behind the other (after
    // fast glides of its own) catches up alone.
    StereoPass first (a, leftA, rightA, count, blockA, targetA);
    StereoPass second (b, leftB, rightB, count, blockB, targetB);
    first.partner = &second;
    second.partner = &first;
    zembrit::eqsections::DirectPair pair;

    while (! (first.done() && second.done()))
    {
        // With a fast glide in one unit, the first round leaves it at sample 2 and the other at
        // 16; it then runs seven more chunks alone until both stand at 16. Equal starts below the
        // common count also mean that neither pass is done, so next is not called on a finished
        // one.
        if (first.start != second.start)
        {
            auto& behind = first.start < second.start ? first : second;
            behind.run (behind.next());
            continue;
        }

        const auto chunkA = first.next();
        const auto chunkB = second.next();

        if (! (chunkA.direct && chunkB.direct && chunkA.length == chunkB.length && chunkA.kind == chunkB.kind))
        {
            // first may flush here and take the plan of second along. Both plans then cover the
            // same samples, because second has not added its chunk yet.
            first.run (chunkA);
            second.run (chunkB);
            continue;
        }

        // Both units' planned samples must be through the filters before the direct run reads the
        // states.
        first.flush();
        second.flush();
        first.stepDirectBlends (chunkA, pair.units[0]);
        second.stepDirectBlends (chunkB, pair.units[1]);
        pair.samples = chunkA.length;
        pair.kind = chunkA.kind;

        // The narrow form serves a build without the wide code.
        if (! zembrit::eqsections::runDirectPairAvx2 (pair))
            zembrit::eqsections::runDirectPair (pair);

        first.endDirect (chunkA);
        second.endDirect (chunkB);
    }

    // Runs both plans together if they match, in which case the second flush finds nothing left to
    // do.
    first.flush();
    second.flush();
}

// Splits the block at the events so that each set of locks takes effect at its own sample. With 64
// samples and events at 10 and 40, the runs are 0 to 10, 10 to 40 and 40 to 64.
void processEqWithLocks (EqUnit& eq, float* left, float* right, int count,
                         const EqSettings& block, bool enable, const EqLockEvents& events) noexcept
{
    int position = 0;

    const auto run = [&] (int end)
    {
        // Skips empty stretches, so several events at one offset apply one after another with no
        // audio between them. An offset before the current position does not go back: its locks
        // count from here on.
        if (end > position)
        {
            eq.process (left + position, right != nullptr ? right + position : nullptr,
                        end - position, block, enable);
            position = end;
        }
    };

    for (int e = 0; e < events.count; ++e)
    {
        // An offset at or past the end lets the whole block run first, and its locks are then in
        // place for the next block.
        run (std::clamp (events.events[e].offset, 0, count));
        eq.setLocks (events.events[e].values);
    }

    run (count);
}

void processEqWithLocksPair (const EqLockedBlock& a, const EqLockedBlock& b, int count) noexcept
{
    const auto& ea = *a.events;
    const auto& eb = *b.events;
    bool together = ea.count == eb.count;

    // Compares the offsets as they will be used: with 64 samples, offsets 64 and 70 both fall at
    // the end and still match. The lock values may differ, since each unit gets its own.
    for (int e = 0; together && e < ea.count; ++e)
        together = std::clamp (ea.events[e].offset, 0, count) == std::clamp (eb.events[e].offset, 0, count);

    if (! together)
    {
        // With different split points there are no common stretches to share, so each unit goes
        // through the block by itself.
        processEqWithLocks (*a.eq, a.left, a.right, count, *a.block, a.enable, ea);
        processEqWithLocks (*b.eq, b.left, b.right, count, *b.block, b.enable, eb);
        return;
    }

    int position = 0;

    const auto run = [&] (int end)
    {
        if (end > position)
        {
            // Null is passed on as null, because that is how processPair recognises a mono unit;
            // adding the offset would hide it.
            const auto at = [position] (float* x) { return x != nullptr ? x + position : nullptr; };
            EqUnit::processPair (*a.eq, at (a.left), at (a.right), *a.block, a.enable,
                                 *b.eq, at (b.left), at (b.right), *b.block, b.enable, end - position);
            position = end;
        }
    };

    for (int e = 0; e < ea.count; ++e)
    {
        run (std::clamp (ea.events[e].offset, 0, count));
        a.eq->setLocks (ea.events[e].values);
        b.eq->setLocks (eb.events[e].values);
    }

    run (count);
}
