/*
 * Renders drum recipes and judges the resulting audio by measurement: version 1 of the snare, clap
 * and hats through the classic engine, versions 2 and 3 through the modal one, kicks through their
 * own. A test starts from fallback rows or random draws, changes the rows it turns on, renders,
 * then hands the buffer to helpers for bit equality, peak, level, pitch or the strength of one
 * frequency. Burst times and room line lengths are checked as plans, without audio. The last two
 * tests render a recipe twice, with and without early stopping, and compare the finished sounds.
 * Tests share only constants, so their order does not matter.
 */
#include "sound/DrumEngines.h"
#include "sound/EngineBlocks.h"
#include "sound/KickEngine.h"
#include "sound/RecipeRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace
{
// The helpers that take times in seconds turn them into sample positions with this rate, so they
// suit only buffers rendered at it. The 44100 render in the fallback test is therefore checked for
// length alone.
constexpr double rate = 48000.0;
using Settings = std::initializer_list<std::pair<const char*, double>>;

/** A recipe of the kind and version at every row's fallback, then the given rows (stored as
    given, even past a row's range, as a stretched recipe can hold them). */
SoundRecipe recipe (int kind, int version, Settings settings = {})
{
    // The table is looked up from the kind and version of the returned recipe, so the row indexes
    // fit the values they are used on.
    auto r = fallbackRecipe (kind, version);
    const auto& table = recipeParamTable (r.kind, r.version);
    for (auto [name, value] : settings)
    {
        // An unknown row name marks the test as failed and is then skipped. EXPECT_GE does not
        // stop the function, so the if below is what keeps -1 from becoming a huge index. A row
        // given twice keeps the later value.
        const int i = findRecipeParam (table, name);
        EXPECT_GE (i, 0) << name;
        if (i >= 0)
            r.values[(size_t) i] = (float) value;
    }
    return r;
}

// Compares bits, not values: 0.0 and -0.0 count as different, and two NaNs with the same bits
// count as equal. Tests that care about NaN call allFinite as well.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The shapes must match before memcmp runs, because it reads a's sample count from both
    // buffers. Two empty buffers of the same shape are identical, so a test that needs sound has
    // to check that separately.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// NaN fails ordinary comparisons without being noticed in a maximum, so this looks at the samples
// one by one and stops at the first bad one.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

// The largest absolute sample over all channels, so a stereo sound is judged by its louder side.
// An empty buffer gives 0.
float peakOf (const juce::AudioBuffer<float>& b)
{
    return b.getNumSamples() > 0 ? b.getMagnitude (0, b.getNumSamples()) : 0.0f;
}

/** Root mean square of channel 0 between two times. */
double rmsBetween (const juce::AudioBuffer<float>& b, double t0, double t1)
{
    // Times are cut to whole samples and the end is clamped to the buffer: 0.3 to 0.5 s means
    // samples 14400 up to 24000, or fewer if the sound is shorter.
    const int from = (int) (t0 * rate), to = std::min ((int) (t1 * rate), b.getNumSamples());
    // A sound that ended before t0 counts as silent, which also avoids dividing by zero below.
    if (to <= from)
        return 0.0;
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) b.getSample (0, i) * b.getSample (0, i);
    return std::sqrt (sum / (to - from));
}

/** Amplitude of one frequency in channel 0 over a stretch (a single DFT bin, Hann window). */
double amplitudeAt (const juce::AudioBuffer<float>& b, double hz, double t0, double t1)
{
    // The stretch must overlap the sound: with no samples windowSum stays 0 and the result would
    // be 0 / 0. It should also be long enough to separate the frequencies compared. Over 0.25 s
    // the Hann window's main lobe reaches about 8 Hz to either side, so 200 and 300 Hz do not leak
    // into each other.
    const int from = (int) (t0 * rate), to = std::min ((int) (t1 * rate), b.getNumSamples());
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = from; i < to; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (i - from) / (to - from));
        // The phase counts from the start of the buffer, not of the stretch. Taking the magnitude
        // of re and im below makes that offset, and the signal's own phase, irrelevant.
        const double phase = 2.0 * juce::MathConstants<double>::pi * hz * i / rate;
        re += w * b.getSample (0, i) * std::cos (phase);
        im += w * b.getSample (0, i) * std::sin (phase);
        windowSum += w;
    }
    // A sine of amplitude A correlates to A / 2 times the window's sum, so the factor 2 and the
    // division give back A whatever the length of the stretch.
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

/** Frequency of a sine-like signal from its rising zero crossings between two times. */
double frequencyBetween (const juce::AudioBuffer<float>& b, double t0, double t1)
{
    // Meant for one dominant sine: noise or a strong second partial adds crossings of its own and
    // raises the result.
    const int from = (int) (t0 * rate), to = std::min ((int) (t1 * rate), b.getNumSamples());
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = b.getSample (0, i - 1), c = b.getSample (0, i);
        // A sample of exactly 0 ends a crossing but cannot start one, so a wave that touches 0 on
        // its way up is counted once.
        if (a < 0.0f && c >= 0.0f)
        {
            // Places the crossing between the two samples by a straight line. With a = -0.1, c =
            // 0.3 and i = 10 it lies at 9 + 0.25 = 9.25. Without this, short stretches would be
            // off by up to a sample at either end.
            const double at = (double) (i - 1) + (double) a / (double) (a - c);
            // The first crossing only opens the measurement, so crossings counts whole periods: 11
            // crossings 240 samples apart give 10 periods over 2400 samples, which is 200 Hz.
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // Fewer than two crossings make no full period and give 0, which fails the tests that expect a
    // pitch.
    return crossings > 0 ? (double) crossings * rate / (last - first) : 0.0;
}

// The four kinds that both the classic and the modal engine render; each of the two gives an empty
// buffer for a kick.
const int drumKinds[] = { SoundKind::snare, SoundKind::clap, SoundKind::closedHat, SoundKind::openHat };
// 10^(-1/20), about 0.891: the peak that finished drum sounds are expected to have.
const float minusOneDb = (float) std::pow (10.0, -0.05);

/** A modal recipe with nothing but the parts a case turns on: no modes, metal, noise,
    attack or room. */
SoundRecipe bareModal (int kind, int version, Settings settings)
{
    // The parts are zeroed first and the caller's settings written afterwards, so a setting such
    // as m1Lvl 1 turns its part back on. Rows not named here or by the caller stay at their
    // fallback.
    auto r = recipe (kind, version, { { "m1Lvl", 0 }, { "m2Lvl", 0 }, { "m3Lvl", 0 }, { "m4Lvl", 0 }, { "m5Lvl", 0 },
                                      { "m6Lvl", 0 }, { "metal", 0 }, { "noise", 0 }, { "attack", 0 }, { "room", 0 } });
    const auto& table = recipeParamTable (kind, version);
    // The index is used unchecked here, unlike in recipe, so a name must exist in the table of
    // this kind and version.
    for (auto [name, value] : settings)
        r.values[(size_t) findRecipeParam (table, name)] = (float) value;
    return r;
}
} // namespace

//==============================================================================
TEST (RecipeRender, FallbackOfEveryKindAndVersion)
{
    struct Case
    {
        int kind, version;
        float peak;
    };
    // The fm fallback peaks 8 dB below the drums: 0.891 x 0.398 is about 0.355, or -9 dB.
    const float fmPeak = minusOneDb * (float) std::pow (10.0, -0.4);
    const Case cases[] = {
        { SoundKind::kick, 1, minusOneDb },      { SoundKind::kick, 2, minusOneDb },      { SoundKind::kick, 3, minusOneDb },
        { SoundKind::snare, 1, minusOneDb },     { SoundKind::snare, 2, minusOneDb },     { SoundKind::snare, 3, minusOneDb },
        { SoundKind::clap, 1, minusOneDb },      { SoundKind::clap, 2, minusOneDb },      { SoundKind::clap, 3, minusOneDb },
        { SoundKind::closedHat, 1, minusOneDb }, { SoundKind::closedHat, 2, minusOneDb }, { SoundKind::closedHat, 3, minusOneDb },
        { SoundKind::openHat, 1, minusOneDb },   { SoundKind::openHat, 2, minusOneDb },   { SoundKind::openHat, 3, minusOneDb },
        { SoundKind::fm, 1, fmPeak },
    };
    // The ASSERT lines in this loop end the whole test, so later cases are not tried after one of
    // them fails. The trace names the case in any failure message.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << SoundKind::textName (c.kind) << " version " << c.version);
        const auto r = recipe (c.kind, c.version);
        ASSERT_TRUE (r.isValid());
        const auto out = renderRecipe (r, rate);
        ASSERT_EQ (out.getNumChannels(), 1); // no fallback has any width
        // The bounds are 960 and 120000 samples: longer than a bare click, and no longer than the
        // 2.5 s that the engines compute at most.
        EXPECT_GT (out.getNumSamples(), (int) (0.02 * rate));
        EXPECT_LE (out.getNumSamples(), (int) (2.5 * rate));
        EXPECT_TRUE (allFinite (out));
        EXPECT_NEAR (peakOf (out), c.peak, 1e-6f);
        // The second render starts from the same recipe, so a difference would mean that state is
        // left over from the first or that randomness does not come from the seed.
        EXPECT_TRUE (identical (out, renderRecipe (r, rate)));
        EXPECT_GT (renderRecipe (r, 44100.0).getNumSamples(), 0);
    }
}

//==============================================================================
TEST (ClassicDrum, RepeatableAndSeeded)
{
    for (int kind : drumKinds)
    {
        SCOPED_TRACE (SoundKind::textName (kind));
        // Three claims rest on this one render: the same seed repeats it to the bit, another seed
        // changes it, and renderRecipe passes version 1 on without further processing.
        const auto a = renderClassicDrum (recipe (kind, 1, { { "seed", 11 } }), rate);
        EXPECT_TRUE (identical (a, renderClassicDrum (recipe (kind, 1, { { "seed", 11 } }), rate)));
        EXPECT_FALSE (identical (a, renderClassicDrum (recipe (kind, 1, { { "seed", 12 } }), rate)));
        EXPECT_TRUE (identical (a, renderRecipe (recipe (kind, 1, { { "seed", 11 } }), rate))); // returned unchanged
    }

    // The seed moves the noise, never the snare's sines or the hat's partials.
    for (int kind : { SoundKind::snare, SoundKind::openHat })
    {
        // two copies the finished one, so after the seed rows are set the recipes differ in
        // nothing else.
        auto one = recipe (kind, 1, { { "noise", 0 }, { "click", 0 } }), two = one;
        const auto seedRow = (size_t) findRecipeParam (recipeParamTable (kind, 1), "seed");
        one.values[seedRow] = 1.0f;
        two.values[seedRow] = 2.0f;
        EXPECT_TRUE (identical (renderClassicDrum (one, rate), renderClassicDrum (two, rate))) << kind;
    }
}

TEST (ClassicDrum, SnareSines)
{
    // Removes whatever would blur a pitch measurement: noise, click, pitch drop, grit and drive.
    // The long bodyDecay keeps the sine strong through the measured 0.05 to 0.3 s. A tone of 200
    // and a ratio of 1.5 put the second sine at 300 Hz.
    const Settings sines { { "noise", 0 }, { "click", 0 }, { "drop", 0 }, { "tone", 200 }, { "ratio", 1.5 }, { "mode2", 0 },
                           { "grit", 0 },
                           { "body", 0.3 }, { "bodyDecay", 600 }, { "drive", 0 }, { "lp", 20000 } };
    // mode2 0: a single sine at the tone.
    auto single = recipe (SoundKind::snare, 1, sines);
    const auto s = renderClassicDrum (single, rate);
    // 0.25 s holds about 50 periods of 200 Hz, enough to pin the pitch to 0.2 Hz. The next check
    // wants the 300 Hz sine at least 40 dB below it.
    EXPECT_NEAR (frequencyBetween (s, 0.05, 0.3), 200.0, 0.2);
    EXPECT_LT (amplitudeAt (s, 300.0, 0.05, 0.3), 0.01 * amplitudeAt (s, 200.0, 0.05, 0.3));

    // mode2 1: both sines equally loud.
    auto both = single;
    // Set by position rather than by name: 2 is the mode2 row, and 3 further down is the drop. A
    // change in the order of the snare's version 1 table would make these lines change other rows.
    both.values[2] = 1.0f;
    const auto b = renderClassicDrum (both, rate);
    EXPECT_NEAR (amplitudeAt (b, 300.0, 0.05, 0.3) / amplitudeAt (b, 200.0, 0.05, 0.3), 1.0, 0.05);

    // The drop starts the pitch higher: 1 + 1.5 drop at the onset.
    auto dropped = single;
    dropped.values[3] = 1.0f;
    dropped.values[4] = 40.0f;
    // A drop of 1 starts the pitch at 2.5 x 200 = 500 Hz and lets it fall. The average over the
    // first 10 ms has to stay above 350 Hz, well clear of the undropped 200.
    EXPECT_GT (frequencyBetween (renderClassicDrum (dropped, rate), 0.0, 0.01), 350.0);

    // A body decay of 0 (as no row allows, but a recipe may hold) leaves only the noise,
    // finite.
    auto noBody = recipe (SoundKind::snare, 1, { { "bodyDecay", 0 } });
    const auto n = renderClassicDrum (noBody, rate);
    // Checked first because allFinite accepts an empty buffer. A division by the zero decay would
    // show up as NaN or infinity.
    EXPECT_GT (n.getNumSamples(), 0);
    EXPECT_TRUE (allFinite (n));
}

TEST (ClassicDrum, ClapBursts)
{
    struct Case
    {
        double bursts;
        int count;
    };
    // The count is rounded to the nearest whole number, halves up, then held between 2 and 6: 2.4
    // gives 2, 2.5 gives 3, 0 gives 2 and 9 gives 6.
    const Case counts[] = { { 2.4, 2 }, { 2.5, 3 }, { 1.0, 2 }, { 0.0, 2 }, { 5.5, 6 }, { 6.6, 6 }, { 9.0, 6 } };
    for (const auto& c : counts)
        EXPECT_EQ (classicClapBursts (recipe (SoundKind::clap, 1, { { "bursts", c.bursts } })).count, c.count) << c.bursts;

    // Without jitter the bursts are exactly spacing apart; with it they vary by up to half.
    const auto even = classicClapBursts (recipe (SoundKind::clap, 1, { { "bursts", 5 }, { "spacing", 12 }, { "jitter", 0 } }));
    const auto jittered = classicClapBursts (recipe (SoundKind::clap, 1, { { "bursts", 6 }, { "spacing", 12 }, { "jitter", 1 }, { "seed", 3 } }));
    // Five bursts at a spacing of 12 ms start at 0, 12, 24, 36 and 48 ms.
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR (even.times[(size_t) j], 0.012 * j, 1e-12) << j;
    // The bounds below would also accept evenly spaced bursts, so at least one gap must differ
    // from 12 ms by over 0.1 ms to show that jitter acts.
    bool varied = false;
    for (int j = 1; j < 6; ++j)
    {
        // Jitter is bounded per gap, not per burst time: 12 ms give or take half is 6 to 18 ms,
        // while the distance from the even grid may add up over several bursts.
        const double gap = jittered.times[(size_t) j] - jittered.times[(size_t) j - 1];
        EXPECT_GE (gap, 0.006);
        EXPECT_LE (gap, 0.018);
        varied = varied || std::abs (gap - 0.012) > 1e-4;
    }
    EXPECT_TRUE (varied);

    // The right channel's bursts move by at most 1.2 ms with full width, never before 0.
    const auto wide = classicClapBursts (recipe (SoundKind::clap, 1, { { "bursts", 6 }, { "coreWidth", 1 }, { "seed", 5 } }));
    for (int j = 0; j < 6; ++j)
    {
        // The small extra allowance covers rounding in the subtraction. The first burst starts at
        // 0, so its right copy can only move later, which the next line holds.
        EXPECT_LE (std::abs (wide.rightTimes[(size_t) j] - wide.times[(size_t) j]), 0.0012 + 1e-12);
        EXPECT_GE (wide.rightTimes[(size_t) j], 0.0);
        // Classic bursts are equally loud; a rise towards the last one belongs to modalBursts.
        EXPECT_EQ (wide.levels[(size_t) j], 1.0);
    }
    EXPECT_EQ (even.rightTimes, even.times); // no width, no offsets

    // The bursts are heard where they are planned: short bursts, no tail, no body.
    const auto out = renderClassicDrum (recipe (SoundKind::clap, 1, { { "bursts", 4 }, { "spacing", 15 }, { "jitter", 0 },
                                                                      { "burstDecay", 0.8 }, { "tail", 0 }, { "body", 0 } }), rate);
    // Starts at 1 because the first burst has nothing before it to compare with. For the burst at
    // 30 ms the level over 30 to 32 ms must be 20 times, or 26 dB above, that over 24 to 29 ms.
    // This quiet stretch begins 9 ms after the previous burst, and ends 1 ms early so that no part
    // of the new one slips in.
    for (int j = 1; j < 4; ++j)
    {
        const double at = 0.015 * j;
        EXPECT_GT (rmsBetween (out, at, at + 0.002), 20.0 * rmsBetween (out, at - 0.006, at - 0.001)) << j;
    }
}

TEST (ClassicDrum, WidthMakesStereo)
{
    for (int kind : drumKinds)
    {
        SCOPED_TRACE (SoundKind::textName (kind));
        EXPECT_EQ (renderClassicDrum (recipe (kind, 1, { { "coreWidth", 0 } }), rate).getNumChannels(), 1);

        const auto wide = renderClassicDrum (recipe (kind, 1, { { "coreWidth", 0.6 } }), rate);
        ASSERT_EQ (wide.getNumChannels(), 2);
        // Two channels alone would not prove width, as both could hold the same sound. More than
        // half of the sample pairs must differ.
        int differing = 0;
        for (int i = 0; i < wide.getNumSamples(); ++i)
            differing += wide.getSample (0, i) != wide.getSample (1, i) ? 1 : 0;
        EXPECT_GT (differing, wide.getNumSamples() / 2);

        // The floor layer's width makes a mono core stereo.
        EXPECT_EQ (renderClassicDrum (recipe (kind, 1, { { "floor", 0.8 }, { "width", 1 } }), rate).getNumChannels(), 2);
    }
}

TEST (ClassicDrum, HatClickIsFullBand)
{
    // The body is filtered high; the click is the raw noise, so it reaches low frequencies.
    const Settings high { { "metal", 0 }, { "hp", 12000 }, { "bpHz", 14000 }, { "lp", 20000 }, { "decay", 200 },
                          { "grit", 0 }, { "drive", 0 } };
    // The two recipes differ only in click and noise, which are swapped between 0 and 1; metal is
    // off in both. What lowShare reports can thus be put down to one part.
    auto bodyOnly = recipe (SoundKind::openHat, 1, high);
    auto clickOnly = bodyOnly;
    const auto& table = recipeParamTable (SoundKind::openHat, 1);
    bodyOnly.values[(size_t) findRecipeParam (table, "click")] = 0.0f;
    bodyOnly.values[(size_t) findRecipeParam (table, "noise")] = 1.0f;
    clickOnly.values[(size_t) findRecipeParam (table, "click")] = 1.0f;
    clickOnly.values[(size_t) findRecipeParam (table, "noise")] = 0.0f;

    // The share of energy that passes a 2 kHz low pass during the first 5 ms (240 samples), where
    // the click sits. Being a ratio, it does not depend on how loud either render is, but the
    // start must not be silent.
    auto lowShare = [] (const juce::AudioBuffer<float>& b)
    {
        Biquad lp1, lp2;
        filterCoefficients (lp1, rate, 2000.0, 0.7071, FilterMode::lowPass);
        // Copied before any sample has passed, so both filters start from the same state. Two in a
        // row fall by about 24 dB per octave, enough to keep the body's energy above 12 kHz out of
        // the low sum.
        lp2 = lp1;
        double low = 0.0, all = 0.0;
        for (int i = 0; i < std::min (b.getNumSamples(), (int) (0.005 * rate)); ++i)
        {
            const double x = b.getSample (0, i), y = lp2.process (lp1.process (x));
            low += y * y;
            all += x * x;
        }
        return low / all;
    };
    // The limits are 30 times apart, so the test does not hang on the exact noise a seed gives.
    EXPECT_GT (lowShare (renderClassicDrum (clickOnly, rate)), 0.03);
    EXPECT_LT (lowShare (renderClassicDrum (bodyOnly, rate)), 0.001);
}

TEST (ClassicDrum, RefusesWhatItCannotRender)
{
    // Refusal shows as a buffer with no channels, not as an exception. It covers foreign kinds, a
    // value count that does not fit the table and a sample rate of 0.
    EXPECT_EQ (renderClassicDrum (recipe (SoundKind::kick, 1), rate).getNumChannels(), 0);
    EXPECT_EQ (renderClassicDrum (recipe (SoundKind::fm, 1), rate).getNumChannels(), 0);
    auto wrongCount = recipe (SoundKind::snare, 1);
    // One value short: the engine has to compare the count with its table before it reads rows by
    // position.
    wrongCount.values.pop_back();
    EXPECT_EQ (renderClassicDrum (wrongCount, rate).getNumChannels(), 0);
    EXPECT_EQ (renderClassicDrum (recipe (SoundKind::snare, 2), rate).getNumChannels(), 0); // the modal table's count
    EXPECT_EQ (renderClassicDrum (recipe (SoundKind::clap, 1), 0.0).getNumChannels(), 0);
}

//==============================================================================
TEST (ModalDrum, BurstPlan)
{
    struct Case
    {
        double bursts, rise;
        std::vector<double> levelsDb;
    };
    // Levels run in equal dB steps from -burstRise up to 0 at the last burst: four bursts with a
    // rise of 12 step by 12 / 3 = 4 dB. A single burst has no steps to divide by and sits at 0 dB.
    const Case cases[] = {
        { 0.4, 12.0, { 0.0 } },                              // one burst: just the last
        { 1.0, 0.0, { 0.0 } },
        { 2.5, 6.0, { -6.0, -3.0, 0.0 } },                   // halves round away from zero
        { 4.0, 12.0, { -12.0, -8.0, -4.0, 0.0 } },
        { 3.0, -6.0, { 6.0, 3.0, 0.0 } },                    // falling towards the last
        { 9.0, 10.0, { -10.0, -8.0, -6.0, -4.0, -2.0, 0.0 } }, // at most 6
    };
    for (const auto& c : cases)
    {
        const auto b = modalBursts (recipe (SoundKind::clap, 3, { { "bursts", c.bursts }, { "burstRise", c.rise },
                                                                   { "burstVar", 0 } }));
        // ASSERT, because the loop below reads levelsDb up to the count and would run past its end
        // if the two differed.
        ASSERT_EQ (b.count, (int) c.levelsDb.size()) << c.bursts;
        for (int j = 0; j < b.count; ++j)
            EXPECT_NEAR (20.0 * std::log10 (b.levels[(size_t) j]), c.levelsDb[(size_t) j], 1e-9) << c.bursts << " " << j;
        EXPECT_EQ (b.times[0], 0.0);
    }

    // burstVar moves every level but the last by up to 6 dB x burstVar, the same way each time.
    const auto varied = recipe (SoundKind::clap, 3, { { "bursts", 5 }, { "burstRise", 12 }, { "burstVar", 0.5 }, { "seed", 8 } });
    const auto v = modalBursts (varied);
    EXPECT_EQ (v.levels, modalBursts (varied).levels);
    // Compared exactly: the last burst is the reference for the others and takes no variation.
    EXPECT_EQ (v.levels[4], 1.0);
    // The levels before variation: a rise of 12 over five bursts gives steps of 3 dB. With
    // burstVar 0.5 each may then move by up to 6 x 0.5 = 3 dB.
    const double plan[] = { -12.0, -9.0, -6.0, -3.0 };
    bool moved = false;
    for (int j = 0; j < 4; ++j)
    {
        const double dB = 20.0 * std::log10 (v.levels[(size_t) j]);
        EXPECT_LE (std::abs (dB - plan[j]), 3.0 + 1e-9);
        // Staying within 3 dB would also hold if burstVar did nothing, so one level has to have
        // moved.
        moved = moved || std::abs (dB - plan[j]) > 0.01;
    }
    EXPECT_TRUE (moved);

    // Spacing without jitter; the right channel's offsets follow the width.
    const auto spaced = modalBursts (recipe (SoundKind::clap, 3, { { "bursts", 3 }, { "spacing", 7 }, { "jitter", 0 }, { "coreWidth", 0 } }));
    // The third burst comes two spacings of 7 ms after the first.
    EXPECT_NEAR (spaced.times[2], 0.014, 1e-12);
    EXPECT_EQ (spaced.rightTimes, spaced.times);
}

TEST (ModalDrum, RoomLines)
{
    struct Case
    {
        double size, sampleRate;
        std::array<int, 4> lengths;
    };
    // Lengths follow the size times the rate. From 0.3 x 48000 = 14400 to 3 x 96000 = 288000 is a
    // factor of 20, and the first line grows from 162 to 3254 samples to match. The four lines
    // keep different lengths except at the lower limit.
    const Case cases[] = {
        { 0.3, 48000.0, { 162, 226, 275, 344 } },
        { 1.0, 44100.0, { 498, 692, 842, 1053 } },
        { 3.0, 96000.0, { 3254, 4521, 5500, 6883 } },
        { 0.001, 48000.0, { 1, 1, 1, 1 } }, // below 2 samples: 1
    };
    for (const auto& c : cases)
        EXPECT_EQ (modalRoomLineLengths (c.size, c.sampleRate), c.lengths) << c.size << " " << c.sampleRate;

    // Without room the lines are never heard; with it the sound rings on.
    const auto dry = recipe (SoundKind::snare, 3, { { "room", 0 }, { "roomSize", 0.3 } });
    EXPECT_TRUE (identical (renderModalDrum (dry, rate),
                            renderModalDrum (recipe (SoundKind::snare, 3, { { "room", 0 }, { "roomSize", 3 } }), rate)));
    // Only a very short attack sounds, so the dry render ends quickly and extra length must come
    // from the room.
    const auto click = bareModal (SoundKind::clap, 3, { { "attack", 1 }, { "attackDec", 0.5 }, { "roomDecay", 800 } });
    auto roomy = click;
    roomy.values[(size_t) findRecipeParam (recipeParamTable (SoundKind::clap, 3), "room")] = 1.0f;
    const auto a = renderModalDrum (click, rate), b = renderModalDrum (roomy, rate);
    // The finished buffer's length follows the audible sound, so ringing on shows as at least 4800
    // more samples.
    EXPECT_GT (b.getNumSamples(), a.getNumSamples() + (int) (0.1 * rate));
}

TEST (ModalDrum, VersionsAndModes)
{
    // Version 2 ignores bodyDrop; version 3 drops low modes with it.
    EXPECT_TRUE (identical (renderModalDrum (bareModal (SoundKind::snare, 2, { { "m1Hz", 200 }, { "m1Lvl", 1 }, { "bodyDrop", 0 } }), rate),
                            renderModalDrum (bareModal (SoundKind::snare, 2, { { "m1Hz", 200 }, { "m1Lvl", 1 }, { "bodyDrop", 1 } }), rate)));
    const auto still = renderModalDrum (bareModal (SoundKind::snare, 3, { { "m1Hz", 200 }, { "m1Lvl", 1 }, { "m1Dec", 500 }, { "bodyDrop", 0 } }), rate);
    const auto dropped = renderModalDrum (bareModal (SoundKind::snare, 3, { { "m1Hz", 200 }, { "m1Lvl", 1 }, { "m1Dec", 500 }, { "bodyDrop", 1 }, { "sweep", 30 } }), rate);
    // 50 ms hold about ten periods, which allows a tolerance of 1 Hz. The dropped mode is measured
    // over the first 10 ms only, while its pitch is still high, and must be above twice its
    // resting 200 Hz.
    EXPECT_NEAR (frequencyBetween (still, 0.0, 0.05), 200.0, 1.0);
    EXPECT_GT (frequencyBetween (dropped, 0.0, 0.01), 400.0);

    // A mode above 1 kHz is a pure sine in version 2 (no seed can change it) and partly
    // filtered noise in version 3.
    for (int version : { 2, 3 })
    {
        // The two recipes differ in the seed alone. The single mode is the only part that sounds,
        // so a difference must come from noise inside the mode itself.
        const auto one = renderModalDrum (bareModal (SoundKind::closedHat, version, { { "m1Hz", 4000 }, { "m1Lvl", 1 }, { "seed", 1 } }), rate);
        const auto two = renderModalDrum (bareModal (SoundKind::closedHat, version, { { "m1Hz", 4000 }, { "m1Lvl", 1 }, { "seed", 2 } }), rate);
        EXPECT_EQ (identical (one, two), version == 2) << version;
    }

    // A silent mode costs nothing and draws nothing: moving it changes no sample.
    EXPECT_TRUE (identical (renderModalDrum (bareModal (SoundKind::clap, 3, { { "m1Hz", 3000 }, { "m1Lvl", 1 }, { "m2Hz", 4000 } }), rate),
                            renderModalDrum (bareModal (SoundKind::clap, 3, { { "m1Hz", 3000 }, { "m1Lvl", 1 }, { "m2Hz", 9000 } }), rate)));
    // With every part off there is nothing to hear.
    EXPECT_EQ (renderModalDrum (bareModal (SoundKind::clap, 3, {}), rate).getNumChannels(), 0);
}

TEST (ModalDrum, TailGateAndWidth)
{
    // tailTone 19999 and above switches the tail filter off.
    auto withTone = [] (double hz) { return renderModalDrum (recipe (SoundKind::clap, 3, { { "tailTone", hz }, { "seed", 4 } }), rate); };
    // The fixed seed keeps the noise the same in these renders, so differences come from the
    // filter. 19999 and 19998 pin the switching point from both sides.
    const auto off = withTone (20000.0);
    EXPECT_TRUE (identical (off, withTone (19999.0)));
    EXPECT_FALSE (identical (off, withTone (19998.0)));
    EXPECT_FALSE (identical (off, withTone (2000.0)));

    // The mode gate lets the modes through only while the bursts sound.
    const Settings ring { { "m1Hz", 500 }, { "m1Lvl", 1 }, { "m1Dec", 1500 }, { "bursts", 1 }, { "noiseDecay", 40 } };
    auto gated = [&ring] (double gate)
    {
        // bareModal sets the levels of the other modes to 0, so what is left after 0.3 s is the
        // ringing of the 500 Hz mode and nothing from its neighbours.
        auto r = bareModal (SoundKind::snare, 3, ring);
        r.values[(size_t) findRecipeParam (recipeParamTable (SoundKind::snare, 3), "modeGate")] = (float) gate;
        return renderModalDrum (r, rate);
    };
    const auto open = gated (0.0), closed = gated (1.0);
    // Open, the mode must still be within 20 dB of its early level at 0.3 to 0.5 s; gated, it must
    // be more than 80 dB down, since the one burst has long faded by then.
    EXPECT_GT (rmsBetween (open, 0.3, 0.5), 0.1 * rmsBetween (open, 0.005, 0.02));
    EXPECT_LT (rmsBetween (closed, 0.3, 0.5), 1e-4 * rmsBetween (closed, 0.005, 0.02));

    for (int kind : drumKinds)
    {
        // Stereo can come from either side: coreWidth widens the drum itself, while floor with
        // width adds a stereo layer to a mono drum.
        EXPECT_EQ (renderModalDrum (recipe (kind, 3), rate).getNumChannels(), 1) << kind;
        EXPECT_EQ (renderModalDrum (recipe (kind, 3, { { "coreWidth", 0.5 } }), rate).getNumChannels(), 2) << kind;
        EXPECT_EQ (renderModalDrum (recipe (kind, 2, { { "floor", 0.5 }, { "width", 0.5 } }), rate).getNumChannels(), 2) << kind;
    }
}

TEST (ModalDrum, LoudnessNormalisation)
{
    // Sounds louder than their kind's target come down to it exactly; quieter ones are
    // raised by at most 8 dB, and their soft-clipped top stays under -1 dB.
    const Settings sounds[] = {
        {},
        { { "noise", 0.1 }, { "noiseDecay", 20 }, { "bursts", 1 }, { "m1Lvl", 1 }, { "m1Hz", 300 } },
        { { "noise", 1 }, { "noiseDecay", 60 }, { "bursts", 2 }, { "metal", 0.5 } },
        { { "bursts", 1 }, { "noiseDecay", 5 }, { "noiseShape", 0 }, { "metal", 0 }, { "attack", 0 }, { "m1Lvl", 0 },
          { "m2Lvl", 0 }, { "m3Lvl", 0 }, { "m4Lvl", 0 }, { "m5Lvl", 0 }, { "m6Lvl", 0 } },
        { { "bursts", 1 }, { "noiseDecay", 30 }, { "noiseShape", 0.8 }, { "metal", 0 }, { "attack", 0 }, { "m1Lvl", 0 },
          { "m2Lvl", 0 }, { "m3Lvl", 0 }, { "m4Lvl", 0 }, { "m5Lvl", 0 }, { "m6Lvl", 0 } },
    };
    const std::pair<int, double> targets[] = { { SoundKind::clap, -18.0 }, { SoundKind::closedHat, -16.0 }, { SoundKind::openHat, -11.0 } };
    // Count how often either branch below is taken. If a change to the engine put the sounds all
    // on one side of their targets, half of the test would otherwise pass without running.
    int loud = 0, quiet = 0;
    for (auto [kind, target] : targets)
        for (const auto& settings : sounds)
        {
            auto r = recipe (kind, 3, settings);
            // Measured on the engine's own output, which does not include the loudness step;
            // renderRecipe's result does once loudNorm is 1. The difference between before and
            // after is therefore the step's effect.
            const auto raw = renderModalDrum (r, rate);
            const double before = measureLoudness (raw, rate);
            r.values[(size_t) findRecipeParam (recipeParamTable (kind, 3), "loudNorm")] = 1.0f;
            const auto out = renderRecipe (r, rate);
            const double after = measureLoudness (out, rate);
            SCOPED_TRACE (testing::Message() << SoundKind::textName (kind) << " from " << before);
            if (before >= target)
            {
                // Turning a sound down is plain gain without clipping, so it lands on the target.
                EXPECT_NEAR (after, target, 0.1);
                ++loud;
            }
            else
            {
                // A raised sound need not reach its target, because the gain is capped and
                // clipping takes some loudness off. A closed hat at -30 can rise to about -22 and
                // stays short of -16. It must still gain at least 0.5 dB, and the extra 0.1 allows
                // for measuring.
                EXPECT_GT (after, before + 0.5);
                EXPECT_LE (after, target + 0.1);
                EXPECT_LE (after - before, 8.1);
                EXPECT_LE (peakOf (out), minusOneDb + 1e-6f);
                ++quiet;
            }
        }
    EXPECT_GT (loud, 3);
    EXPECT_GT (quiet, 3);

    // loudNorm switches at 0.5; snares are never normalised.
    for (auto [kind, value, changes] : { std::tuple<int, double, bool> { SoundKind::clap, 0.4, false },
                                         { SoundKind::clap, 0.5, true }, { SoundKind::openHat, 0.5, true },
                                         { SoundKind::snare, 1.0, false } })
    {
        // Uses version 2 where the loop above used 3, so the switch is checked in both modal
        // versions.
        const auto r = recipe (kind, 2, { { "loudNorm", value } });
        EXPECT_EQ (identical (renderRecipe (r, rate), renderModalDrum (r, rate)), ! changes) << kind << " " << value;
    }
}

TEST (ModalDrum, RefusesWhatItCannotRender)
{
    // The same refusals as in the classic engine, with the roles swapped: here version 1 has the
    // wrong count of values.
    auto wrongCount = recipe (SoundKind::snare, 3);
    wrongCount.values.pop_back();
    EXPECT_EQ (renderModalDrum (wrongCount, rate).getNumChannels(), 0);
    EXPECT_EQ (renderModalDrum (recipe (SoundKind::kick, 3), rate).getNumChannels(), 0);
    EXPECT_EQ (renderModalDrum (recipe (SoundKind::snare, 1), rate).getNumChannels(), 0);

    // Turns on several parts that draw random numbers or keep state between samples, such as
    // crackle and room, which makes the repeat render a stricter check than the bare fallback.
    const auto r = recipe (SoundKind::openHat, 3, { { "seed", 77 }, { "coreWidth", 0.4 }, { "room", 0.5 }, { "crackle", 30 } });
    const auto out = renderModalDrum (r, rate);
    EXPECT_TRUE (identical (out, renderModalDrum (r, rate)));
    EXPECT_TRUE (allFinite (out));
    EXPECT_NEAR (peakOf (out), minusOneDb, 1e-6f);
}

TEST (ModalDrum, MatchesItsReferenceRenders)
{
    // Renders of the engine as first written (a plain sine per mode, a sine call per
    // sample), kept as numbers: a faster formulation may move samples by float rounding
    // only. No grit, whose quantiser would turn rounding into whole steps.
    struct Reference { int channels, samples; double absSum; float samples12[12]; };
    // Rows not named in a case come from the fallback, so a change to a fallback value can move
    // these numbers as well as a change to the engine. The first column of numbers is the channel
    // count, then length, sum of absolute samples and twelve single samples.
    const std::pair<SoundRecipe, Reference> cases[] = {
        { recipe (1, 3, { { "grit", 0 }, { "seed", 11 }, { "coreWidth", 0.4 }, { "m2Hz", 2500 }, { "m4Hz", 7000 }, { "bodyDrop", 0.6 }, { "drop", 0.5 } }),
          { 2, 17021, 3042.52304, { 0, 0.00608049147f, -6.56400953e-05f, 0.0323292501f, -0.000549716642f, -0.0669626519f, -0.00121790462f, -0.178093836f, 0.00123974704f, -0.150599927f, 0.00158924097f, 0.71301353f } } },
        { recipe (1, 2, { { "grit", 0 }, { "seed", 5 }, { "drop", 0.8 } }),
          { 1, 16894, 1666.26635, { 0, 0.0178382881f, -8.43256712e-05f, 0.0169587806f, -0.000410587149f, 0.0202147141f, 7.86550227e-05f, 0.0884209871f, -0.000334332173f, -0.0216896012f, 0.00228884816f, -0.366042614f } } },
        { recipe (3, 3, { { "grit", 0 }, { "seed", 7 }, { "loudNorm", 1 }, { "m1Hz", 4000 }, { "m3Hz", 9000 } }),
          { 1, 16679, 676.359281, { 0, 0.00286751473f, -0.000153709771f, 0.00974631403f, 5.25704854e-05f, -0.0102862138f, 0.000348840054f, -0.00115431158f, -0.000341792736f, 0.038437251f, -0.000150123655f, 0.123751827f } } },
        { recipe (4, 3, { { "grit", 0 }, { "seed", 3 }, { "m1Dec", 1800 }, { "m2Dec", 1500 }, { "m1Hz", 300 }, { "room", 0 } }),
          { 1, 93242, 4118.2786, { 0, -0.0387665406f, 0.05963457f, -0.0156525206f, -0.010187312f, 0.0128627177f, -0.00725675561f, 0.00258648465f, -0.000622301537f, 0.000212970554f, -0.000227603785f, 0.000220579153f } } },
    };
    for (const auto& [r, ref] : cases)
    {
        const auto b = renderRecipe (r, 48000.0);
        // ASSERT for the shape: the channel and positions read below are worked out from the
        // reference and must exist in the render.
        ASSERT_EQ (b.getNumChannels(), ref.channels);
        ASSERT_EQ (b.getNumSamples(), ref.samples);
        double sum = 0.0;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += std::abs (b.getSample (ch, i));
        // The sum covers the whole sound, so it notices a change between the twelve sample points.
        // It is relative, one part in a million.
        EXPECT_NEAR (sum, ref.absSum, 1e-6 * ref.absSum);
        // Steps of 7919 samples, wrapped at the length, spread the points over the sound: with
        // 17021 samples they start at 0, 7919, 15838 and 6736. They are read from the last
        // channel, the right one in stereo. 2e-7 is about three float steps for samples between
        // 0.5 and 1.
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR (b.getSample (ref.channels - 1, (int) ((k * 7919L) % ref.samples)), ref.samples12[k], 2e-7) << k;
    }
}

TEST (ModalDrum, StoppingEarlyKeepsTheFinishedSound)
{
    // Random recipes over the whole modal table: the engine that stops once the rest can no
    // longer be heard gives the finished sound of the engine that computes all 2.5 s, to
    // the bit without a floor layer and within float rounding of the peak with one.
    juce::Random random (2024);
    // The generator has a fixed seed, so the same 40 recipes are drawn on each run and a failing k
    // can be reproduced.
    int stoppedEarly = 0;
    for (int k = 0; k < 40; ++k)
    {
        SoundRecipe r;
        // The kind changes with each k and the version after four, so the eight combinations come
        // round every 8 recipes, five times in all.
        r.kind = 1 + k % 4;
        r.version = 2 + (k / 4) % 2;
        for (const auto& row : recipeParamTable (r.kind, r.version))
        {
            // One draw per row, in table order, so that values line up with the table. A row added
            // to the table shifts the later draws and gives different recipes.
            const float u = random.nextFloat();
            // Log rows are drawn evenly by ratio: from 20 to 20000, u = 0.5 gives about 632, where
            // a linear draw would give 10010. They need a minimum above 0.
            r.values.push_back (row.logScale ? row.min * std::pow (row.max / row.min, u) : row.min + (row.max - row.min) * u);
        }
        // Made only after the values are filled in, since p.get reads them further down.
        RecipeParams p (r);
        // True for 14 of the 40 recipes; the other 26 have to match to the bit.
        const bool withFloor = k % 3 == 0;
        if (! withFloor)
        {
            p.set ("floor", 0.0);
            p.set ("crackle", 0.0);
        }
        // Tied to the kind as well: kinds 1 and 3 have an even k and lose their room, kinds 2 and
        // 4 keep the drawn one.
        if (k % 2 == 0)
            p.set ("room", 0.0);
        // Eight recipes, two of each kind, run without grit; the others keep the value drawn.
        if (k % 5 == 0)
            p.set ("grit", 0.0);
        // Shorter decays for some, so that most sounds end well before 2.5 s.
        if (k % 4 != 3)
            for (const char* row : { "m1Dec", "m2Dec", "m3Dec", "m4Dec", "m5Dec", "m6Dec", "metalDec", "noiseDecay", "roomDecay" })
                p.set (row, p.get (row) * 0.2);

        std::vector<double> fastL, fastR, fullL, fullR;
        // The last argument is the only difference between the two renders: true lets the engine
        // stop once the rest cannot be heard, false makes it compute the full length.
        ASSERT_TRUE (renderModalDrumDry (r, rate, fastL, fastR, true));
        ASSERT_TRUE (renderModalDrumDry (r, rate, fullL, fullR, false));
        // An early stop leaves zeros to the end of the buffer. Only a render whose full version
        // still has something in its last sample counts, so a sound that dies out by itself is not
        // taken for a stop.
        stoppedEarly += fastL.back() == 0.0 && fullL.back() != 0.0 ? 1 : 0;

        // Both go through the same closing step, since the promise is about the finished sound:
        // the raw buffers do differ in the tail that was left out.
        const auto fast = closeModalDrum (r, fastL, fastR, rate);
        const auto full = closeModalDrum (r, fullL, fullR, rate);
        if (! withFloor)
        {
            EXPECT_TRUE (identical (fast, full)) << k;
            continue;
        }
        // The loop below takes its bounds from full and reads fast at the same positions, so the
        // shapes have to agree first.
        ASSERT_EQ (fast.getNumChannels(), full.getNumChannels()) << k;
        ASSERT_EQ (fast.getNumSamples(), full.getNumSamples()) << k;
        float worst = 0.0f;
        for (int ch = 0; ch < full.getNumChannels(); ++ch)
            for (int i = 0; i < full.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (fast.getSample (ch, i) - full.getSample (ch, i)));
        // About 2^-23, the gap between 1 and the next float.
        EXPECT_LE (worst, 1.2e-7f) << k;
    }
    // Without this the comparison could pass by never stopping early. Recipes with k % 4 == 3 keep
    // their long decays, so 30 of the 40 are shortened and at least 20 must really have stopped.
    EXPECT_GE (stoppedEarly, 20);
}

TEST (KickDrum, StoppingEarlyKeepsTheFinishedSound)
{
    // Random kicks of versions 2 and 3: the engine that stops once the rest can no longer be
    // heard finishes to the sound of the one that computes all 2.5 s, to the bit without a
    // floor layer and within float rounding of the peak with one.
    juce::Random random (77);
    int stoppedEarly = 0;
    for (int k = 0; k < 40; ++k)
    {
        SoundRecipe r;
        r.kind = SoundKind::kick;
        // Even k gives version 2, odd k version 3.
        r.version = 2 + k % 2;
        for (const auto& row : recipeParamTable (r.kind, r.version))
        {
            const float u = random.nextFloat();
            r.values.push_back (row.logScale ? row.min * std::pow (row.max / row.min, u) : row.min + (row.max - row.min) * u);
        }
        RecipeParams p (r);
        // Ten of the 20 version 3 kicks keep their floor layer. Version 2 kicks have no floor rows
        // changed and are still held to the bit.
        const bool withFloor = r.version == 3 && k % 4 == 1;
        if (r.version == 3 && ! withFloor)
        {
            p.set ("floor", 0.0);
            p.set ("crackle", 0.0);
        }
        // Eight kicks, four of each version, run without grit.
        if (k % 5 == 0)
            p.set ("grit", 0.0);
        // Shortens 27 of the 40 to a tenth, more than the 20 early stops asked for at the end.
        if (k % 3 != 2)
            for (const char* row : { "decay", "subDecay", "noiseDecay" })
                p.set (row, p.get (row) * 0.1);

        std::vector<double> fastL, fastR, fullL, fullR;
        renderKickDrum (r, rate, fastL, fastR, true);
        renderKickDrum (r, rate, fullL, fullR, false);
        // Stopping early must not shorten the raw buffer, only leave its end at zero. The count
        // below depends on that: it steps back 48000 samples from the end, which needs a buffer of
        // at least 1 s.
        ASSERT_EQ (fastL.size(), fullL.size());
        // Grit can round a real tail to 0 too, so count the renders left zero for over 1 s.
        stoppedEarly += std::all_of (fastL.end() - 48000, fastL.end(), [] (double x) { return x == 0.0; }) ? 1 : 0;

        // finishRender gets no recipe, unlike closeModalDrum, so whatever depends on the recipe is
        // already in the buffers.
        const auto fast = finishRender (fastL, fastR, rate);
        const auto full = finishRender (fullL, fullR, rate);
        if (! withFloor)
        {
            EXPECT_TRUE (identical (fast, full)) << k;
            continue;
        }
        ASSERT_EQ (fast.getNumChannels(), full.getNumChannels()) << k;
        ASSERT_EQ (fast.getNumSamples(), full.getNumSamples()) << k;
        float worst = 0.0f;
        for (int ch = 0; ch < full.getNumChannels(); ++ch)
            for (int i = 0; i < full.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (fast.getSample (ch, i) - full.getSample (ch, i)));
        EXPECT_LE (worst, 1.2e-7f) << k;
    }
    // As with the modal drums, guards against the two renders agreeing only because neither
    // stopped early.
    EXPECT_GE (stoppedEarly, 20);
}
