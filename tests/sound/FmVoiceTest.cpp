/*
 * Holds the optimised FM voice against a plain reference that computes the same sound one sample
 * at a time, within a small tolerance, and against itself bit for bit when voices render side by
 * side. Around that it checks the steps on either side of the voice: recipe values turned into
 * settings, the scaling and length fixed by start, and the offline render and live buffer built on
 * top. A voice must be started before it renders, and it carries phases, filters, noise and time
 * from block to block, so the comparisons feed both sides the same pitch values in the same order.
 */
#include "sound/DrumEngines.h"
#include "sound/FmSampleBuffer.h"
#include "FmTestSettings.h"
#include "sound/FmVoice.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"

#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace
{
constexpr double twoPi = 2.0 * 3.141592653589793238;

using Settings = std::initializer_list<std::pair<const char*, double>>;

SoundRecipe fmRecipe (Settings settings = {})
{
    auto r = fallbackRecipe (SoundKind::fm, 1);
    const auto& table = recipeParamTable (r.kind, r.version);
    RecipeParams p (table, r);
    for (auto [name, value] : settings)
    {
        // A misspelt name would otherwise change nothing and leave the case testing the defaults.
        EXPECT_GE (findRecipeParam (table, name), 0) << name;
        // Stored as given, past the row's range when a case asks for it.
        for (size_t i = 0; i < table.size(); ++i)
            if (std::string_view (table[i].name) == name)
                r.values[i] = (float) value;
    }
    return r;
}

//==============================================================================
/** The voice exactly as the algorithm reads, one sample at a time and with nothing left
    out, to hold the optimised voice against. */
struct ReferenceVoice
{
    FmSettings s;
    double sr = 48000.0, t = 0.0, length = 0.0, pitchOffset = 0.0, attack = 0.0;
    // Phases in radians by channel and operator. last and previous hold operator 4's two latest
    // outputs per channel, which its feedback needs.
    double ph[2][4] {}, last[2] {}, previous[2] {};
    // By index: 0 to 3 and 4 to 7 are the low-passes of the left and right channel at four times
    // the rate, 8 and 9 the click band-passes, 10 to 13 the output low-passes and 14 to 17 the
    // output high-passes, two per channel. Filters with equal coefficients stay separate because
    // each keeps its own state.
    Biquad f[18];
    std::uint32_t noise[2] {};
    double D = 1.0, norm = 1.0, mid = 1.0, side = 0.0, c1[2] {}, c2[2] {};
    bool stereo = false;

    // Indices and decays are scaled first, since the length is taken from the scaled decays. The
    // scaling works on the voice's own copy of the settings.
    void start (const FmSettings& settings, double rate, double offset, double attackTime, double decayScale,
                double velocity, double timbre)
    {
        s = settings;
        sr = rate;
        t = 0.0;
        pitchOffset = offset;
        attack = std::max (attackTime, 0.0);
        const double tau = std::clamp (timbre, -1.0, 1.0), v = std::clamp (velocity, 0.0, 1.0);
        // Timbre acts as a curve in octaves: 0.5 gives 0.5 * (2 * 0.25 + 1) = 0.75, a factor of
        // 2^0.75, while small values act almost linearly. Velocity takes away at most a fifth, so
        // 0.5 gives 0.9. Operator 1 is a carrier and has no index to scale.
        for (int n = 1; n < 4; ++n)
            s.index[n] *= (0.8 + 0.2 * v) * std::pow (2.0, tau * (2.0 * tau * tau + 1.0));
        // The scale can only shorten; from 1 upwards the decays stay as they are.
        if (decayScale < 1.0)
        {
            s.decay *= decayScale;
            for (int n = 1; n < 4; ++n)
                s.decayTime[n] *= decayScale;
        }
        const double h = (s.algo == 1 && s.c2Lvl > 0.0) ? s.decayTime[2] : 0.0;
        // The attack is added after the cap, so a slow attack doesn't cut into the 2.5 s left for
        // the decay.
        length = std::min (1.2 * std::max (h, s.decay) + 0.05, 2.5) + attack;
        const double w = s.coreWidth;
        stereo = w > 0.0;
        mid = 1.0 - w;
        // The squares of mid and side add up to 1, so mixing two independent noises keeps the
        // click's power: width 0.2 gives 0.8 and 0.6. The max keeps the root real for a width
        // above 2.
        side = std::sqrt (std::max (0.0, 1.0 - mid * mid));
        // These run inside the fourfold loop, hence the rate of 4 * sr. The cutoff of 0.4 * sr,
        // 19200 Hz at 48 kHz, lies below half the output rate, so what would fold back is damped
        // before samples are dropped.
        for (int i = 0; i < 8; ++i)
            filterCoefficients (f[i], 4.0 * sr, 0.4 * sr, 0.7071, FilterMode::lowPass);
        bandPassCoefficients (f[8], sr, s.clickHz, 0.9);
        bandPassCoefficients (f[9], sr, s.clickHz, 0.9);
        for (int i = 10; i < 14; ++i)
            filterCoefficients (f[i], sr, std::min (s.lp, 18000.0), 0.7071, FilterMode::lowPass);
        // Two second-order stages with these two Q values in series make a fourth-order
        // Butterworth high-pass at 20 Hz.
        for (int i : { 14, 16 })
            filterCoefficients (f[i], sr, 20.0, 0.5412, FilterMode::highPass);
        for (int i : { 15, 17 })
            filterCoefficients (f[i], sr, 20.0, 1.3066, FilterMode::highPass);
        // The set lowest bit keeps the state from being zero, where the noise generator would
        // stick. Different second arguments give the channels separate noise.
        noise[0] = mixSeed (s.seed, 5150) | 1u;
        noise[1] = mixSeed (s.seed, 5151) | 1u;
        D = 4.0 * s.drive + 1.0;
        // Scales the tanh so that an input of 1 still comes out as 1 at any drive; drive 0.5 gives
        // D = 3 and a norm of about 1.005.
        norm = 1.0 / std::tanh (D);
        const double a = s.algo == 1 ? 1.0 : 0.0;
        // With width, the first carrier leans left and the second right. In algorithm 1 at width
        // 0.6 and c2Lvl 0.7, c1 is 1.15 and 0.85 and c2 is 0.49 and 0.91.
        c1[0] = 1.0 + 0.25 * w * a;
        c1[1] = 1.0 - 0.25 * w * a;
        c2[0] = (1.0 - 0.5 * w) * a * s.c2Lvl;
        c2[1] = (1.0 + 0.5 * w) * a * s.c2Lvl;
        // The right channel's modulators start ahead by a share of a turn that grows with the
        // width. The carrier starts at 0 in both channels.
        const double right[4] = { 0.0, twoPi * 0.3 * w, twoPi * 0.55 * w, twoPi * 0.8 * w };
        for (int n = 0; n < 4; ++n)
        {
            ph[0][n] = 0.0;
            ph[1][n] = right[n];
        }
    }

    // One xorshift round. Zero maps to zero and nothing else does, so a state seeded nonzero never
    // gets stuck.
    static std::uint32_t step (std::uint32_t x)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }

    // Envelopes and frequencies are worked out once per output sample and held over its four
    // substeps. Within a substep the operators read their phases before these advance, so the
    // first output uses the phases set by start.
    std::pair<double, double> sample (double pm)
    {
        const float* S = fmSineTable();
        // The decays wait until the attack is over, so T stays 0 during it. The pitch sweep and
        // the click run on t instead and begin with the note.
        const double T = std::max (t - attack, 0.0);
        // The modulation gets an attack 1.6 times as long as the level's, so the tone brightens
        // more slowly than it gets loud.
        const double aC = attackCurve (t, attack), aI = attackCurve (t, 1.6 * attack);
        const double sw = std::exp (-t / std::max (s.sweep, 1e-5));
        // pm and the offset are in semitones, so together 12 doubles the frequency.
        const double k = std::pow (2.0, (pm + pitchOffset) / 12.0);
        const double fc = s.pitch * k * std::pow (2.0, s.drop * sw);
        // The modulators follow just the modDrop share of the drop, so their ratio to the carrier
        // shifts during the sweep. With pitch 140, drop 1.5 and modDrop 0.6 the carrier starts
        // near 396 Hz and the modulators' base near 261 Hz.
        const double fmod = s.pitch * k * std::pow (2.0, s.modDrop * s.drop * sw);
        double I[4] {};
        // An index falls towards its sustained share, not to zero: with index 3 and indexSus 0.1
        // it goes from 3 to 0.3. The floor of 1e-5 avoids a division by zero.
        for (int n = 1; n < 4; ++n)
            I[n] = (std::exp (-T / std::max (s.decayTime[n], 1e-5)) * (1.0 - s.indexSus) + s.indexSus) * s.index[n] * aI;
        // The names follow the operators out of order: G belongs to 4, H to 2 and J to 3.
        const double G = I[3], H = I[1], J = I[2];
        const double A = shapedDecay (T, s.decay, s.shape);
        const double A2 = s.algo == 1 ? shapedDecay (T, std::max (s.decayTime[2], 0.001), s.shape) : 0.0;
        const double R = 4.0 * sr, w = s.coreWidth;
        // Width detunes the right channel alone. At 0.6 its carrier runs at 1.0015 times the
        // left's and operator 2 at 0.9964 times.
        const double detune[2][4] = { { 1, 1, 1, 1 }, { 1 + 0.0025 * w, 1 - 0.006 * w, 1 + 0.008 * w, 1 - 0.01 * w } };

        double body[2] {};
        for (int sub = 0; sub < 4; ++sub)
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
            {
                double* p = ph[c];
                // Operator 4 feeds back the mean of its last two outputs. The older one is moved
                // on before the newest is stored; the other way round both would hold the same
                // value.
                const double o4 = fmSine (S, p[3] + 0.5 * s.feedback * (last[c] + previous[c]));
                previous[c] = last[c];
                last[c] = o4;
                double U = 0.0;
                // Algorithm 0 is a chain, 4 into 3 into 2 into 1, so the operators must be
                // evaluated in that order. Algorithm 1 has two pairs, 2 into 1 and 4 into 3, both
                // heard. Algorithm 2 feeds 2, 3 and 4 into 1 side by side, and algorithm 3 feeds 4
                // into 3, then 2 and 3 into 1.
                if (s.algo == 0)
                {
                    const double o3 = fmSine (S, p[2] + o4 * G), o2 = fmSine (S, p[1] + o3 * J);
                    U = fmSine (S, p[0] + o2 * H) * A;
                }
                else if (s.algo == 1)
                {
                    const double o2 = fmSine (S, p[1]), o3 = fmSine (S, p[2] + o4 * G);
                    // Each carrier has its own envelope and channel gain: operator 3 uses A2 and
                    // c2, operator 1 uses A and c1.
                    U = o3 * A2 * c2[c] + fmSine (S, p[0] + o2 * H) * A * c1[c];
                }
                else if (s.algo == 2)
                {
                    const double o2 = fmSine (S, p[1]), o3 = fmSine (S, p[2]);
                    U = fmSine (S, p[0] + o2 * H + o3 * J + o4 * G) * A;
                }
                else
                {
                    const double o3 = fmSine (S, p[2] + o4 * G), o2 = fmSine (S, p[1]);
                    U = fmSine (S, p[0] + o2 * H + o3 * J) * A;
                }
                // A frequency is held to 0.45 of the fourfold rate, 86400 Hz at 48 kHz, so a phase
                // moves by less than half a turn per substep.
                p[0] += std::min (fc * detune[c][0], 0.45 * R) * twoPi / R;
                for (int n = 1; n < 4; ++n)
                    p[n] += std::min (fmod * s.ratio[n] * detune[c][n], 0.45 * R) * twoPi / R;
                for (int n = 0; n < 4; ++n)
                    if (p[n] > twoPi)
                        p[n] = std::fmod (p[n], twoPi);
                for (int i = 0; i < 4; ++i)
                    U = f[4 * c + i].process (U);
                // Later substeps overwrite earlier ones, so the fourth is what remains. The
                // filters must still run in all four, or their state would be wrong.
                body[c] = U;
            }

        noise[0] = step (noise[0]);
        // Maps the 32-bit state to a value between -1 and 1.
        const double nL = (double) noise[0] * std::pow (2.0, -31.0) - 1.0;
        const double E = std::exp (-t / std::max (s.clickDecay, 1e-5)) * 2.0 * s.click * aC;
        auto chain = [&] (int c, double n)
        {
            // The body fades in over 0.3 ms, about 14 samples at 48 kHz, and is zero in the first
            // sample, so a phase offset cannot start it with a jump. The click skips that fade.
            // Both are summed before the tanh and share its drive.
            const double x = std::tanh ((f[8 + c].process (n) * E + body[c] * std::min (t / 0.0003, 1.0) * aC) * D) * norm;
            // Read from the inside out: both low-passes, then both high-passes.
            return f[15 + 2 * c].process (f[14 + 2 * c].process (f[11 + 2 * c].process (f[10 + 2 * c].process (x))));
        };
        const double l = chain (0, nL);
        // A mono voice copies the left channel, and its second noise generator stands still.
        double r = l;
        if (stereo)
        {
            noise[1] = step (noise[1]);
            const double nX = (double) noise[1] * std::pow (2.0, -31.0) - 1.0;
            // The right click keeps a share of the left noise, so the channels drift apart
            // gradually as the width grows and share nothing at width 1.
            r = chain (1, nX * side + nL * mid);
        }
        // Time advances last, so the first sample is computed at t = 0.
        t += 1.0 / sr;
        return { l, r };
    }
};

double peakOf (const std::vector<double>& v)
{
    double p = 0.0;
    for (auto x : v)
        p = std::max (p, std::abs (x));
    return p;
}
} // namespace

//==============================================================================
TEST (FmSettings, FromRecipe)
{
    const auto s = fmSettingsFromRecipe (fmRecipe ({ { "pitch", 220 }, { "drop", 24 }, { "sweep", 30 }, { "op3Ratio", 2.5 },
                                                     { "op4Index", 7 }, { "op2Dec", 500 }, { "feedback", 0.4 },
                                                     { "decay", 900 }, { "clickDecay", 12 }, { "coreWidth", 0.3 },
                                                     { "seed", 1234 } }));
    EXPECT_TRUE (s.enabled);
    EXPECT_DOUBLE_EQ (s.pitch, 220.0);
    EXPECT_DOUBLE_EQ (s.drop, 2.0);                   // semitones to octaves
    EXPECT_NEAR (s.sweep, 0.03, 1e-9);                // ms to s
    EXPECT_NEAR (s.ratio[2], 2.5, 1e-6);
    EXPECT_DOUBLE_EQ (s.index[3], 7.0);
    EXPECT_NEAR (s.decayTime[1], 0.5, 1e-9);
    EXPECT_NEAR (s.feedback, 1.0, 1e-6);              // x 2.5
    EXPECT_NEAR (s.decay, 0.9, 1e-9);
    EXPECT_NEAR (s.clickDecay, 0.012, 1e-9);
    EXPECT_NEAR (s.coreWidth, 0.3, 1e-6);
    EXPECT_EQ (s.seed, 1234.0f);

    // The algorithm rounds halves away from zero and is held to 0..3.
    const std::pair<double, int> algos[] = { { -2.0, 0 }, { 0.49, 0 }, { 0.5, 1 }, { 1.5, 2 }, { 2.5, 3 }, { 3.0, 3 }, { 7.0, 3 } };
    // Rounding halves to even would give 0 for 0.5 and 2 for 2.5, so these two cases tell the
    // rules apart. -2 and 7 test the clamping.
    for (auto [value, expected] : algos)
        EXPECT_EQ (fmSettingsFromRecipe (fmRecipe ({ { "algo", value } })).algo, expected) << value;

    // Anything but a valid FM recipe gives the defaults, switched off.
    auto snare = fallbackRecipe (SoundKind::snare, 1);
    // The right kind but one value short, so the kind alone must not be enough to accept a recipe.
    auto shortFm = fmRecipe();
    shortFm.values.pop_back();
    for (const auto& r : { snare, shortFm })
    {
        const auto d = fmSettingsFromRecipe (r);
        EXPECT_FALSE (d.enabled);
        EXPECT_EQ (d.pitch, 110.0);
        EXPECT_EQ (d.algo, 2);
        EXPECT_EQ (d.ratio[3], 3.0);
        EXPECT_EQ (d.decayTime[3], 0.02);
        EXPECT_EQ (d.lp, 20000.0);
    }
}

TEST (FmVoice, SineTable)
{
    const float* table = fmSineTable();
    EXPECT_EQ (table, fmSineTable()); // one shared table
    for (int k = 0; k <= 4096; k += 7)
        ASSERT_EQ (table[k], (float) std::sin (twoPi * k / 4096.0)) << k;
    // The loop above steps by 7 and ends at 4095, so the closing entry needs its own check. It
    // repeats the start of the turn, giving the last interval an upper neighbour.
    EXPECT_EQ (table[4096], (float) std::sin (twoPi));

    // Linear interpolation: exact at the table points, halfway between them, within the
    // interpolation error everywhere, negative phases included.
    EXPECT_EQ (fmSine (table, twoPi * 100.0 / 4096.0), (double) table[100]);
    EXPECT_NEAR (fmSine (table, twoPi * 100.5 / 4096.0), 0.5 * ((double) table[100] + table[101]), 1e-15);
    double worst = 0.0;
    for (double p = -40.0; p < 40.0; p += 0.0137)
        worst = std::max (worst, std::abs (fmSine (table, p) - std::sin (p)));
    // Linear interpolation errs by at most an eighth of the squared step: (2 pi / 4096)^2 / 8 is
    // about 2.9e-7. Rounding the entries to float adds about 3e-8, which the limit still covers.
    EXPECT_LT (worst, 4e-7);
}

TEST (FmVoice, StartSetsLengthAndScales)
{
    struct Case
    {
        double decay, op3Decay, c2Lvl;
        int algo;
        double attack, decayScale, expected;
    };
    const Case cases[] = {
        { 0.4, 0.06, 0.5, 2, 0.0, 1.0, 1.2 * 0.4 + 0.05 },
        { 2.0, 0.06, 0.5, 2, 0.0, 1.0, 2.45 },           // the longest decay a recipe row holds
        { 4.0, 0.06, 0.5, 2, 0.0, 1.0, 2.5 },            // a stretched one is capped at 2.5 s
        { 4.0, 0.06, 0.5, 2, 0.3, 1.0, 2.8 },            // plus the attack
        { 0.4, 0.06, 0.5, 2, 0.0, 2.0, 0.53 },           // a scale above 1 changes nothing
        { 0.4, 0.06, 0.5, 2, 0.0, 0.5, 1.2 * 0.2 + 0.05 },
        { 0.2, 0.9, 0.5, 1, 0.0, 1.0, 1.2 * 0.9 + 0.05 }, // the second carrier rings longer
        { 0.2, 0.9, 0.0, 1, 0.0, 1.0, 1.2 * 0.2 + 0.05 }, // ... unless it is silent
        { 0.2, 0.9, 0.5, 0, 0.0, 1.0, 1.2 * 0.2 + 0.05 }, // ... or the algorithm has none
    };
    for (const auto& c : cases)
    {
        FmSettings s;
        s.decay = c.decay;
        s.decayTime[2] = c.op3Decay;
        s.c2Lvl = c.c2Lvl;
        s.algo = c.algo;
        FmVoice v;
        v.start (s, 48000.0, 0.0, c.attack, c.decayScale, 1.0, 0.0);
        EXPECT_NEAR (v.length, c.expected, 1e-12) << c.decay << " " << c.algo << " " << c.decayScale;
    }

    // Velocity and timbre scale the modulation: x1/8 at timbre -1, x8 at +1, x0.8 at velocity 0.
    const std::tuple<double, double, double> scales[] = { { 1.0, 0.0, 1.0 }, { 1.0, -1.0, 0.125 }, { 1.0, 1.0, 8.0 },
                                                          { 0.0, 0.0, 0.8 }, { 2.0, 3.0, 8.0 }, { 1.0, 0.5, std::pow (2.0, 0.75) } };
    // Velocity 2 and timbre 3 are clamped to 1, hence the plain factor of 8.
    for (auto [velocity, timbre, factor] : scales)
    {
        FmSettings s;
        s.index[1] = 2.0;
        s.index[3] = 1.0;
        FmVoice v;
        v.start (s, 48000.0, 0.0, 0.0, 1.0, velocity, timbre);
        EXPECT_NEAR (v.settings.index[1], 2.0 * factor, 1e-12) << velocity << " " << timbre;
        EXPECT_NEAR (v.settings.index[3], factor, 1e-12);
        // Scaling is a product, so a modulator that is off stays off at any timbre.
        EXPECT_EQ (v.settings.index[2], 0.0);
    }

    // A voice that was never started already counts as ended.
    FmVoice silent;
    EXPECT_TRUE (silent.hasEnded());
    EXPECT_FALSE (silent.stereo);
}

TEST (FmVoice, MatchesTheAlgorithmSampleBySample)
{
    struct Case
    {
        int algo;
        double width, feedback, attack, velocity, timbre, offset, rate;
    };
    const Case cases[] = {
        { 0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 48000.0 },
        { 0, 0.7, 0.8, 0.01, 0.6, 0.3, -5.0, 44100.0 },
        { 1, 0.0, 0.5, 0.0, 1.0, -0.5, 3.0, 48000.0 },
        { 1, 1.0, 0.0, 0.004, 0.9, 0.0, 0.0, 96000.0 },
        { 2, 0.0, 1.5, 0.0, 0.3, 1.0, 12.0, 48000.0 },
        { 2, 0.4, 0.0, 0.0, 1.0, 0.0, 0.0, 48000.0 },
        { 3, 0.0, 0.0, 0.02, 1.0, 0.2, 0.0, 48000.0 },
        { 3, 0.5, 2.5, 0.0, 0.7, -1.0, -12.0, 22050.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "algo " << c.algo << " width " << c.width << " feedback " << c.feedback);
        const auto s = zbtest::busyFmSettings (c.algo, c.width, c.feedback);
        FmVoice voice;
        ReferenceVoice reference;
        voice.start (s, c.rate, c.offset, c.attack, 1.0, c.velocity, c.timbre);
        reference.start (s, c.rate, c.offset, c.attack, 1.0, c.velocity, c.timbre);
        EXPECT_EQ (voice.length, reference.length);

        // Blocks of uneven sizes, with a pitch wobble, and a few single samples.
        const int n = (int) (0.3 * c.rate);
        std::vector<double> pm ((size_t) n), left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; ++i)
            pm[(size_t) i] = 0.7 * std::sin (i * 0.001);
        int done = 0;
        // The sizes add up to 1554 frames, which fit even the shortest case of 6615, so all of
        // them run. State lost or advanced wrongly at a block's edge would show as a difference
        // after it.
        for (int size : { 1, 7, 33, 512, 1, 1000 })
            if (done + size <= n)
            {
                voice.renderBlock (pm.data() + done, left.data() + done, right.data() + done, size);
                done += size;
            }
        voice.renderBlock (pm.data() + done, left.data() + done, right.data() + done, n - done);

        double worst = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // The reference keeps state between calls too, so it has to be stepped through the
            // samples in order.
            const auto [l, r] = reference.sample (pm[(size_t) i]);
            worst = std::max ({ worst, std::abs (l - left[(size_t) i]), std::abs (r - right[(size_t) i]) });
        }
        // A tolerance rather than equal bits, since the two may order their arithmetic
        // differently. The peak check keeps two silent outputs from passing as a match.
        EXPECT_LT (worst, 1e-9);
        EXPECT_GT (peakOf (left), 0.05);
        EXPECT_NEAR (voice.t, reference.t, 1e-12);
    }
}

TEST (FmVoice, VoicesRenderedTogetherGiveTheSameBits)
{
    // Stereo and mono voices of every kernel, some sharing a kernel, rendered one by one and
    // then side by side: the samples must not change by a bit.
    std::vector<FmSettings> settings;
    for (int algo = 0; algo < 4; ++algo)
        for (double feedback : { 0.0, 1.0 })
            for (double width : { 0.0, 0.6 })
                settings.push_back (zbtest::busyFmSettings (algo, width, feedback));
    auto sparse = zbtest::busyFmSettings (2, 0.0, 0.0);
    sparse.index[2] = sparse.index[3] = 0.0; // operators that cannot be heard are left out
    // Added twice so that two voices with equal settings run side by side.
    settings.push_back (sparse);
    settings.push_back (sparse);
    auto silentSecond = zbtest::busyFmSettings (1, 0.3, 0.7);
    silentSecond.c2Lvl = 0.0;
    settings.push_back (silentSecond);

    const int n = 3000;
    const size_t count = settings.size();
    std::vector<FmVoice> alone (count), together (count);
    std::vector<std::vector<double>> la (count, std::vector<double> (n)), ra = la, lt = la, rt = la, pm = la;
    std::vector<FmVoice*> voices;
    std::vector<double*> lefts, rights;
    std::vector<const double*> pms;
    for (size_t i = 0; i < count; ++i)
    {
        for (int k = 0; k < n; ++k)
            pm[i][(size_t) k] = 0.3 * std::sin (k * 0.002 * (double) (i + 1));
        // Offset, velocity and pitch wobble differ from voice to voice, so samples landing in a
        // neighbour's output would be noticed. The velocity falls to 0.1 for the last of the 19
        // voices and stays above zero.
        alone[i].start (settings[i], 48000.0, 0.5 * (double) i, 0.0, 1.0, 1.0 - 0.05 * (double) i, 0.1);
        // Copied after start and before any rendering, so both sides begin from the same state.
        together[i] = alone[i];
        alone[i].renderBlock (pm[i].data(), la[i].data(), ra[i].data(), n);
        voices.push_back (&together[i]);
        lefts.push_back (lt[i].data());
        rights.push_back (rt[i].data());
        pms.push_back (pm[i].data());
    }

    // The voices rendered alone took all 3000 frames in one block; here they come in six of 500,
    // so the result must not depend on the block length either.
    for (int done = 0; done < n; done += 500)
    {
        std::vector<double*> l, r;
        std::vector<const double*> p;
        for (size_t i = 0; i < count; ++i)
        {
            l.push_back (lefts[i] + done);
            r.push_back (rights[i] + done);
            p.push_back (pms[i] + done);
        }
        FmVoice::renderVoices (voices.data(), (int) count, p.data(), l.data(), r.data(), 500);
    }

    for (size_t i = 0; i < count; ++i)
    {
        // Comparing memory is stricter than comparing values: it tells 0.0 from -0.0.
        EXPECT_EQ (std::memcmp (la[i].data(), lt[i].data(), sizeof (double) * n), 0) << i;
        EXPECT_EQ (std::memcmp (ra[i].data(), rt[i].data(), sizeof (double) * n), 0) << i;
        EXPECT_EQ (alone[i].t, together[i].t);
    }

    // Null entries are skipped; renderSample is renderBlock of one frame.
    FmVoice a, b;
    // Entry 5 is algorithm 1 without feedback at width 0.6, so both channels carry their own
    // signal.
    a.start (settings[5], 48000.0, 0.0, 0.0, 1.0, 1.0, 0.0);
    b = a;
    double l1[16], r1[16];
    a.renderBlock (nullptr, l1, r1, 16);
    for (int i = 0; i < 16; ++i)
    {
        // A constant pitch of 0.0 must match the null pitch array used for the block.
        const auto frame = b.renderSample (0.0);
        ASSERT_EQ (frame.left, l1[i]);
        ASSERT_EQ (frame.right, r1[i]);
    }
    // Passing means returning without touching the null voice, pitch array or outputs.
    FmVoice* none[] = { nullptr };
    double* noOut[] = { nullptr };
    FmVoice::renderVoices (none, 1, nullptr, noOut, noOut, 16);
}

TEST (FmVoice, StereoWidthAndLimits)
{
    auto s = zbtest::busyFmSettings (2, 0.0, 0.5);
    FmVoice mono;
    mono.start (s, 48000.0, 0.0, 0.0, 1.0, 1.0, 0.0);
    for (int i = 0; i < 2000; ++i)
    {
        const auto f = mono.renderSample (0.0);
        ASSERT_EQ (f.left, f.right) << i;
    }

    // With width the channels differ from the first sample on (here the click's noise).
    s.coreWidth = 0.2;
    FmVoice wide;
    wide.start (s, 48000.0, 0.0, 0.0, 1.0, 1.0, 0.0);
    const auto first = wide.renderSample (0.0);
    EXPECT_NE (first.left, first.right);

    // A frequency above 1.8 x the sample rate is held there: two carriers far past the limit
    // render the same.
    auto high = fmRecipe ({ { "pitch", 20000 }, { "clickDecay", 1 } });
    auto higher = fmRecipe ({ { "pitch", 40000 }, { "clickDecay", 1 } });
    std::vector<double> l1, r1, l2, r2;
    // At a rate of 8000 Hz the limit is 14400 Hz, below both pitches.
    renderFmRecipe (high, 8000.0, l1, r1);
    renderFmRecipe (higher, 8000.0, l2, r2);
    ASSERT_FALSE (l1.empty());
    EXPECT_EQ (l1, l2);
    std::vector<double> l3, r3;
    // 8000 Hz lies under the limit and has to sound different; otherwise the match above could
    // just mean that the pitch is ignored.
    renderFmRecipe (fmRecipe ({ { "pitch", 8000 }, { "clickDecay", 1 } }), 8000.0, l3, r3);
    EXPECT_NE (l1, l3);
}

TEST (FmVoice, RealtimeRenderAllocatesNothing)
{
    const auto s = zbtest::busyFmSettings (1, 0.5, 0.3);
    std::vector<FmVoice> voices (6);
    std::vector<double> left (6 * 512), right (6 * 512);
    std::vector<FmVoice*> pointers;
    std::vector<double*> lefts, rights;
    for (int i = 0; i < 6; ++i)
    {
        pointers.push_back (&voices[(size_t) i]);
        lefts.push_back (left.data() + 512 * i);
        rights.push_back (right.data() + 512 * i);
    }

    // Counting starts here, after the vectors have been filled, so that start and the three ways
    // of rendering are all that is measured.
    zbtest::RealtimeScope realtime;
    for (int i = 0; i < 6; ++i)
        voices[(size_t) i].start (s, 48000.0, (double) i, 0.001, 0.8, 0.9, 0.0);
    for (int block = 0; block < 8; ++block)
    {
        FmVoice::renderVoices (pointers.data(), 6, nullptr, lefts.data(), rights.data(), 512);
        voices[0].renderBlock (nullptr, lefts[0], rights[0], 512);
        voices[1].renderSample (0.25);
    }
    EXPECT_EQ (realtime.allocations(), 0u);
}

//==============================================================================
TEST (FmRender, OfflineRenderOfRecipes)
{
    constexpr double rate = 48000.0;
    std::vector<double> left, right;
    renderFmRecipe (fmRecipe(), rate, left, right);
    // The default decay of 0.4 s gives about 0.53 s of sound; a partial last frame is dropped.
    EXPECT_EQ (left.size(), (size_t) std::trunc (rate * (1.2 * 0.4 + 0.05)));
    EXPECT_TRUE (right.empty()); // mono
    EXPECT_GT (peakOf (left), 0.1);

    renderFmRecipe (fmRecipe ({ { "coreWidth", 0.5 }, { "decay", 3000 } }), rate, left, right);
    // A decay of 3 s would give 3.65 s and is cut to the 2.5 s limit.
    EXPECT_EQ (left.size(), (size_t) (2.5 * rate));
    EXPECT_EQ (right.size(), left.size());
    EXPECT_NE (left, right);

    // Not an FM recipe: nothing.
    auto notFm = fmRecipe();
    // The values still fit an FM recipe, so the kind alone must turn it away.
    notFm.kind = SoundKind::clap;
    renderFmRecipe (notFm, rate, left, right);
    // Both vectors still held the previous render, so being empty shows that they were cleared.
    EXPECT_TRUE (left.empty());
    EXPECT_TRUE (right.empty());

    // The offline render is the voice itself.
    FmVoice voice;
    voice.start (fmSettingsFromRecipe (fmRecipe ({ { "algo", 0 }, { "op3Index", 3 } })), rate, 0.0, 0.0, 1.0, 1.0, 0.0);
    renderFmRecipe (fmRecipe ({ { "algo", 0 }, { "op3Index", 3 } }), rate, left, right);
    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ (voice.renderSample (0.0).left, left[i]) << i;
}

TEST (FmRender, BufferSettingsAndLiveLevel)
{
    const auto recipe = fmRecipe ({ { "decay", 300 }, { "op2Dec", 80 }, { "sweep", 12 }, { "clickDecay", 4 },
                                    { "click", 0.3 }, { "coreWidth", 0.25 } });
    const auto text = writeRecipeText (recipe);

    ZembritProcessor::SampleBuffer::Ptr buffer (new ZembritProcessor::SampleBuffer());
    fmSettingsFromRecipeText (*buffer, text, 1.0);
    ASSERT_TRUE (buffer->realtimeFm);
    EXPECT_TRUE (buffer->fmSettings.enabled);
    SoundRecipe parsed;
    ASSERT_TRUE (parseRecipeText (text, parsed));
    // Compared with the parsed text rather than the recipe it was written from, as the buffer
    // knows nothing but the text.
    EXPECT_EQ (buffer->fmSettings.decay, fmSettingsFromRecipe (parsed).decay);

    // The live voice times the gain peaks where renderRecipe puts the sound, 9 dB down,
    // before the floor layer.
    FmVoice live;
    live.start (buffer->fmSettings, 48000.0, 0.0, 0.0, 1.0, 1.0, 0.0);
    double peak = 0.0;
    while (! live.hasEnded())
    {
        const auto f = live.renderSample (0.0);
        peak = std::max ({ peak, std::abs (f.left), std::abs (f.right) });
    }
    // 10^(-9 / 20) = 10^-0.45, about 0.355.
    EXPECT_NEAR (peak * buffer->fmGain, std::pow (10.0, -0.45), 1e-9);
    const auto offline = renderRecipe (parsed, 48000.0);
    EXPECT_NEAR (offline.getMagnitude (0, offline.getNumSamples()), std::pow (10.0, -0.45), 1e-6);

    // The slot's stretch lengthens the decays but not the sweep or the click.
    ZembritProcessor::SampleBuffer stretched;
    // The decay goes from 0.3 to 0.6 s and operator 2's from 0.08 to 0.16 s. The stretch has to be
    // in the settings, since a decay scale above 1 has no effect in start.
    fmSettingsFromRecipeText (stretched, text, 2.0);
    EXPECT_NEAR (stretched.fmSettings.decay, 2.0 * buffer->fmSettings.decay, 1e-6);
    EXPECT_NEAR (stretched.fmSettings.decayTime[1], 2.0 * buffer->fmSettings.decayTime[1], 1e-6);
    EXPECT_EQ (stretched.fmSettings.sweep, buffer->fmSettings.sweep);
    EXPECT_EQ (stretched.fmSettings.clickDecay, buffer->fmSettings.clickDecay);

    // Text that is not an FM recipe leaves the buffer as it was.
    auto snare = fallbackRecipe (SoundKind::snare, 3);
    // Another kind of recipe, an unknown kind and empty text.
    for (const juce::String& other : { writeRecipeText (snare), juce::String ("zbdrum 1\nkind=fmx\n"), juce::String() })
    {
        ZembritProcessor::SampleBuffer untouched;
        fmSettingsFromRecipeText (untouched, other, 1.0);
        EXPECT_FALSE (untouched.realtimeFm);
        EXPECT_FALSE (untouched.fmSettings.enabled);
        EXPECT_EQ (untouched.fmGain, 1.0);
    }
}
