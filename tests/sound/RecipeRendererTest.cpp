#include "sound/DrumEngines.h"
#include "sound/EngineBlocks.h"
#include "sound/KickEngine.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <set>
#include <thread>
#include <utility>

namespace
{
using Settings = std::initializer_list<std::pair<const char*, double>>;

/** A kick of the version at every row's fallback, then the given rows. */
SoundRecipe kick (int version, Settings settings = {})
{
    auto r = fallbackRecipe (SoundKind::kick, version);
    const auto& table = recipeParamTable (r.kind, r.version);
    RecipeParams p (table, r);
    for (auto [name, value] : settings)
    {
        EXPECT_GE (findRecipeParam (table, name), 0) << name;
        p.set (name, value);
    }
    return r;
}

/** A kick with no floor layer, so that only the engine itself is heard. */
SoundRecipe plainKick (int version, Settings settings = {})
{
    auto r = kick (version, settings);
    if (version >= 3)
    {
        RecipeParams p (r);
        p.set ("floor", 0.0);
        p.set ("crackle", 0.0);
        for (auto [name, value] : settings)
            p.set (name, value);
    }
    return r;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

float peakOf (const juce::AudioBuffer<float>& b, int from = 0, int to = -1)
{
    to = to < 0 ? b.getNumSamples() : std::min (to, b.getNumSamples());
    float p = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < to; ++i)
            p = std::max (p, std::abs (b.getSample (ch, i)));
    return p;
}

/** Frequency of a sine-like signal from its rising zero crossings between two times. */
double frequencyBetween (const juce::AudioBuffer<float>& b, double rate, double t0, double t1)
{
    const int from = (int) (t0 * rate), to = std::min ((int) (t1 * rate), b.getNumSamples());
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = from + 1; i < to; ++i)
    {
        const float a = b.getSample (0, i - 1), c = b.getSample (0, i);
        if (a < 0.0f && c >= 0.0f)
        {
            const double at = (double) (i - 1) + (double) a / (double) (a - c);
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? (double) crossings * rate / (last - first) : 0.0;
}

const float minusOneDb = (float) std::pow (10.0, -0.05);
} // namespace

//==============================================================================
TEST (KickRender, EveryVersionAtEveryRate)
{
    for (int version : { 1, 2, 3 })
        for (double rate : { 44100.0, 48000.0, 96000.0 })
        {
            const auto out = renderRecipe (kick (version), rate);
            SCOPED_TRACE (testing::Message() << "version " << version << " at " << rate);
            ASSERT_EQ (out.getNumChannels(), 1); // the fallback kick has no width
            ASSERT_GT (out.getNumSamples(), (int) (0.1 * rate));
            EXPECT_LE (out.getNumSamples(), (int) std::trunc (2.5 * rate));
            EXPECT_NEAR (peakOf (out), minusOneDb, 1.0e-6f);
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;

            // The tail ends quietly: its last sample lies far below the peak.
            EXPECT_LT (std::abs (out.getSample (0, out.getNumSamples() - 1)), 1.0e-3f);
        }
}

TEST (KickRender, LengthCapAndTailTrim)
{
    constexpr double rate = 48000.0;
    // A kick still loud at 2.5 s is cut there; a short one ends soon after it fades.
    const auto longKick = renderRecipe (plainKick (2, { { "decay", 2000 }, { "subDecay", 2500 }, { "sub", 1 }, { "shape", 1 } }), rate);
    EXPECT_EQ (longKick.getNumSamples(), 120000);

    const auto shortKick = renderRecipe (plainKick (2, { { "decay", 40 }, { "subDecay", 60 }, { "noiseDecay", 5 },
                                                         { "shape", 1 }, { "sub", 0 } }), rate);
    EXPECT_LT (shortKick.getNumSamples(), (int) (0.2 * rate));

    // After trimming, the last 5 ms hold nothing above -70 dB of the peak.
    const int n = shortKick.getNumSamples();
    EXPECT_LT (peakOf (shortKick, n - 240), minusOneDb * (float) std::pow (10.0, -3.5) * 1.01f);
    EXPECT_GE (peakOf (shortKick, n - 260, n - 240), minusOneDb * (float) std::pow (10.0, -3.5) * 0.99f);
}

TEST (KickRender, RepeatableAndSeeded)
{
    // Rendering twice gives the same bits, also on several threads at once.
    const auto recipe = kick (3, { { "seed", 4711 }, { "width", 0.5 }, { "crackle", 40 } });
    const auto first = renderRecipe (recipe, 48000.0);
    ASSERT_EQ (first.getNumChannels(), 2);
    EXPECT_TRUE (identical (first, renderRecipe (recipe, 48000.0)));

    std::vector<juce::AudioBuffer<float>> results (4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back ([&r, &recipe] { r = renderRecipe (recipe, 48000.0); });
    for (auto& t : threads)
        t.join();
    for (const auto& r : results)
        EXPECT_TRUE (identical (r, first));

    // Version 3 mixes its seed into the body noise and the floor layer.
    EXPECT_FALSE (identical (first, renderRecipe (kick (3, { { "seed", 4712 }, { "width", 0.5 }, { "crackle", 40 } }), 48000.0)));
    const auto noiseOnly = plainKick (3, { { "noise", 1 }, { "seed", 1 } });
    EXPECT_FALSE (identical (renderRecipe (noiseOnly, 48000.0),
                             renderRecipe (plainKick (3, { { "noise", 1 }, { "seed", 2 } }), 48000.0)));
    // Seeds that round to the same whole number draw the same stream.
    EXPECT_TRUE (identical (renderRecipe (kick (3, { { "seed", 7.2 } }), 48000.0),
                            renderRecipe (kick (3, { { "seed", 6.8 } }), 48000.0)));

    // Version 2 has no seed row: it draws from the bare salts, like a version-3 seed of 0.
    auto v2 = kick (2, { { "noise", 0.8 }, { "click", 0.7 } });
    auto v3 = plainKick (3, { { "noise", 0.8 }, { "click", 0.7 }, { "seed", 0 } });
    EXPECT_TRUE (identical (renderRecipe (v2, 48000.0), renderRecipe (v3, 48000.0)));
}

TEST (KickRender, WidthMakesStereo)
{
    // No floor and no crackle: two identical channels.
    const auto wide = renderRecipe (plainKick (3, { { "width", 0.6 } }), 48000.0);
    ASSERT_EQ (wide.getNumChannels(), 2);
    for (int i = 0; i < wide.getNumSamples(); ++i)
        ASSERT_EQ (wide.getSample (0, i), wide.getSample (1, i)) << i;
    EXPECT_EQ (renderRecipe (plainKick (3, { { "width", 0.0 } }), 48000.0).getNumChannels(), 1);

    // With a floor the right channel gets beds of its own.
    const auto floored = renderRecipe (kick (3, { { "width", 1.0 }, { "floor", 1.0 } }), 48000.0);
    ASSERT_EQ (floored.getNumChannels(), 2);
    int differing = 0;
    for (int i = 0; i < floored.getNumSamples(); ++i)
        differing += floored.getSample (0, i) != floored.getSample (1, i) ? 1 : 0;
    EXPECT_GT (differing, 1000);
}

TEST (KickRender, PitchSweepsFromStartToEnd)
{
    constexpr double rate = 48000.0;
    const Settings body { { "start", 400 }, { "end", 50 }, { "sweep", 10 }, { "click", 0 }, { "noise", 0 },
                          { "drive", 0 }, { "tone", 18000 }, { "sub", 0 }, { "decay", 2000 }, { "shape", 1 } };
    for (int version : { 2, 3 })
    {
        const auto out = renderRecipe (plainKick (version, body), rate);
        EXPECT_NEAR (frequencyBetween (out, rate, 0.2, 0.6), 50.0, 0.2) << version;
        EXPECT_GT (frequencyBetween (out, rate, 0.0, 0.01), 150.0) << version;
    }

    // With start below end the pitch rises.
    const auto rising = renderRecipe (plainKick (2, { { "start", 40 }, { "end", 110 }, { "sweep", 30 }, { "click", 0 },
                                                      { "noise", 0 }, { "sub", 0 }, { "decay", 2000 }, { "shape", 1 } }), rate);
    EXPECT_LT (frequencyBetween (rising, rate, 0.0, 0.04), 90.0);
    EXPECT_NEAR (frequencyBetween (rising, rate, 0.3, 0.8), 110.0, 0.5);

    // A sweep far below 0.1 ms acts as 0.1 ms: the pitch is at its end almost at once.
    auto instant = plainKick (2, body);
    auto atFloor = instant;
    const int sweepRow = findRecipeParam (recipeParamTable (0, 2), "sweep");
    instant.values[(size_t) sweepRow] = 0.001f; // below the row's range, as a transform can leave it
    atFloor.values[(size_t) sweepRow] = 0.1f;
    const auto a = renderRecipe (instant, rate);
    EXPECT_TRUE (identical (a, renderRecipe (atFloor, rate)));
    EXPECT_NEAR (frequencyBetween (a, rate, 0.002, 0.2), 50.0, 0.3);
}

TEST (KickRender, Version1HoldsBeforeItsDecay)
{
    constexpr double rate = 48000.0;
    const auto held = renderRecipe (kick (1, { { "hold", 250 }, { "decay", 40 }, { "sub", 0 }, { "click", 0 },
                                              { "start", 60 }, { "end", 60 }, { "drive", 0 } }), rate);
    const float early = peakOf (held, (int) (0.05 * rate), (int) (0.1 * rate));
    const float late = peakOf (held, (int) (0.2 * rate), (int) (0.245 * rate));
    EXPECT_NEAR (late / early, 1.0f, 0.01f);
    // 40 ms after the hold the decay has reached -60 dB.
    EXPECT_LT (peakOf (held, (int) (0.295 * rate), (int) (0.305 * rate)) / early, 0.0015f);
    EXPECT_GT (held.getNumSamples(), (int) (0.25 * rate));
}

TEST (KickRender, DriveAndGrit)
{
    constexpr double rate = 48000.0;
    // Drive 0 still passes the body through tanh (x) / tanh (1): a loud sine is bent.
    const Settings sine { { "start", 100 }, { "end", 100 }, { "click", 0 }, { "noise", 0 }, { "sub", 1 },
                          { "subDecay", 2500 }, { "decay", 2000 }, { "shape", 1 }, { "tone", 18000 } };
    auto drive0 = plainKick (2, sine);
    RecipeParams (drive0).set ("drive", 0.0);
    const auto bent = renderRecipe (drive0, rate);
    // Body amplitude up to 2 (sub plus decay): tanh flattens the crests, so samples pile up
    // near the peak far more than a pure sine's would.
    int nearPeak = 0;
    const int from = (int) (0.05 * rate), to = (int) (0.07 * rate); // two cycles, hardly decayed
    const float top = peakOf (bent, from, to);
    for (int i = from; i < to; ++i)
        nearPeak += std::abs (bent.getSample (0, i)) > 0.95f * top ? 1 : 0;
    EXPECT_GT (nearPeak, (int) (0.3 * (to - from)));

    // Grit 1: steps of 1/64 (scaled by the finishing gain) held for 5 samples.
    auto gritty = kick (2, { { "grit", 1 } });
    const auto g = renderRecipe (gritty, rate);
    const int fadeFrom = g.getNumSamples() - 240;
    for (int i = 0; i + 1 < fadeFrom; ++i)
    {
        if (i % 5 != 4)
        {
            ASSERT_EQ (g.getSample (0, i), g.getSample (0, i + 1)) << i;
        }
    }

    std::set<float> levels;
    for (int i = 0; i < fadeFrom; ++i)
        levels.insert (std::abs (g.getSample (0, i)));
    EXPECT_LE (levels.size(), 70u); // the 64 steps of a unit range, 0 and a little overshoot
}

//==============================================================================
TEST (RecipeRender, DispatchAndFailures)
{
    EXPECT_EQ (renderRecipe (SoundRecipe(), 48000.0).getNumChannels(), 0);
    auto wrongCount = kick (3);
    wrongCount.values.pop_back();
    EXPECT_EQ (renderRecipe (wrongCount, 48000.0).getNumSamples(), 0);
    auto otherKind = kick (3);
    otherKind.kind = 6;
    EXPECT_EQ (renderRecipe (otherKind, 48000.0).getNumSamples(), 0);
    EXPECT_EQ (renderRecipe (kick (3), 0.0).getNumSamples(), 0);

    double target = 0.0;
    EXPECT_TRUE (modalLoudnessTarget (SoundKind::clap, target));
    EXPECT_EQ (target, -18.0);
    EXPECT_TRUE (modalLoudnessTarget (SoundKind::closedHat, target));
    EXPECT_EQ (target, -16.0);
    EXPECT_TRUE (modalLoudnessTarget (SoundKind::openHat, target));
    EXPECT_EQ (target, -11.0);
    EXPECT_FALSE (modalLoudnessTarget (SoundKind::snare, target));
    EXPECT_FALSE (modalLoudnessTarget (SoundKind::kick, target));
}

TEST (RecipeRender, FmPathEndsEightDecibelsDown)
{
    // The FM path's closing stages on a raw engine output: -1 dB, then -8 dB (about 0.355).
    auto fm = fallbackRecipe (SoundKind::fm, 1);
    std::vector<double> left (24000), right;
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = std::sin (0.01 * (double) i) * std::exp (-(double) i / 4000.0) * 3.0;

    const auto out = finishFmRender (fm, left, right, 48000.0);
    ASSERT_EQ (out.getNumChannels(), 1);
    EXPECT_NEAR (peakOf (out), 0.891251 * std::pow (10.0, -0.4), 1.0e-5);

    // Its floor rows are found by name: a wide floor makes it stereo.
    RecipeParams p (fm);
    p.set ("floor", 0.5);
    p.set ("width", 1.0);
    std::vector<double> l2 (left.begin(), left.end()), r2;
    for (size_t i = 0; i < l2.size(); ++i)
        l2[i] = std::sin (0.01 * (double) i) * std::exp (-(double) i / 4000.0) * 3.0;
    EXPECT_EQ (finishFmRender (fm, l2, r2, 48000.0).getNumChannels(), 2);
}

TEST (RecipeRender, TextFrontEnd)
{
    const auto recipe = kick (3, { { "decay", 150 }, { "subDecay", 200 }, { "floorLen", 100 }, { "start", 300 },
                                   { "end", 60 }, { "noiseDecay", 20 } });
    const auto text = writeRecipeText (recipe);
    SoundRecipe back;
    ASSERT_TRUE (parseRecipeText (text, back));

    const auto plain = renderRecipeText (text, 1.0, 0.0);
    EXPECT_TRUE (identical (plain, renderRecipe (back, 48000.0)));
    EXPECT_TRUE (identical (plain, renderRecipeText (text, 1.00005, 0.00005)));

    // Stretch lengthens the sound; a pitch of +12 semitones doubles its frequency.
    const auto stretched = renderRecipeText (text, 2.0, 0.0);
    EXPECT_GT (stretched.getNumSamples(), plain.getNumSamples() * 3 / 2);
    const auto octaveUp = renderRecipeText (writeRecipeText (plainKick (2, { { "start", 50 }, { "end", 50 },
                                                                            { "click", 0 }, { "noise", 0 },
                                                                            { "decay", 1000 }, { "shape", 1 } })), 1.0, 12.0);
    EXPECT_NEAR (frequencyBetween (octaveUp, 48000.0, 0.1, 0.5), 100.0, 0.3);

    EXPECT_EQ (renderRecipeText ("", 1.0, 0.0).getNumChannels(), 0);
    EXPECT_EQ (renderRecipeText ("zbdrum 3\nkind=Kick\n", 1.0, 0.0).getNumChannels(), 0);
    EXPECT_EQ (renderRecipeText ("ZBDRUM 3\nkind=kick\n", 1.0, 0.0).getNumChannels(), 0);
    EXPECT_GT (renderRecipeText ("zbdrum 3\nkind=kick\n", 1.0, 0.0).getNumSamples(), 0);
}

TEST (RecipeRender, OneEngineOutputFinishedWithSeveralFloorLayers)
{
    // The designer closes one engine run with and without a floor layer; each must be the
    // very sound a fresh render of that recipe gives.
    auto recipeOf = [] (int kind, int version, Settings settings) {
        auto r = fallbackRecipe (kind, version);
        RecipeParams p (r);
        for (auto [name, value] : settings)
            p.set (name, value);
        return r;
    };
    const SoundRecipe recipes[] = {
        recipeOf (1, 3, { { "coreWidth", 0.4 }, { "seed", 12 } }),
        recipeOf (3, 3, { { "loudNorm", 1 }, { "seed", 5 } }),
        recipeOf (5, 1, { { "coreWidth", 0.6 }, { "seed", 3 } }),
        recipeOf (2, 1, { { "seed", 8 } }), // no separate stages: rendered anew
        kick (3, { { "seed", 9 } }),
    };
    const Settings floors[] = {
        { { "floor", 0 }, { "crackle", 0 } },
        { { "floor", 0.6 }, { "floorLen", 300 }, { "crackle", 40 }, { "crackleLvl", 0.5 }, { "width", 0.7 } },
    };
    for (auto r : recipes)
    {
        // Rendered with a layer, closed with another and with none, as the designer does.
        RecipeParams (r).set ("floor", 0.3);
        RecipeParams (r).set ("floorLen", 900);
        const auto dry = renderDryRecipe (r, 48000.0);
        EXPECT_EQ (dry.split, r.kind == 5 || (r.kind != 0 && r.version > 1)) << r.kind;
        for (const auto& f : floors)
        {
            auto withFloor = r;
            RecipeParams p (withFloor);
            for (auto [name, value] : f)
                p.set (name, value);
            const auto expected = renderRecipe (withFloor, 48000.0);
            EXPECT_GT (expected.getNumSamples(), 0);
            EXPECT_TRUE (identical (finishDryRecipe (dry, withFloor, 48000.0), expected)) << r.kind << "/" << r.version;
        }
    }
}

TEST (RecipeRender, BareEngineOutputTakesALayerThatEndsBeforeTheSound)
{
    // The designer renders a candidate's engine without its layer (the shorter run of the
    // bare sound) and closes it with a layer no longer than the bare sound's -50 dB length:
    // within float rounding of a fresh render with that layer, at the same length.
    struct Case
    {
        int kind;
        Settings settings;
    };
    const Case cases[] = {
        { 1, { { "m1Dec", 120 }, { "noiseDecay", 150 }, { "seed", 3 } } },
        { 2, { { "bursts", 4 }, { "room", 0.4 }, { "roomDecay", 600 }, { "coreWidth", 0.5 }, { "seed", 5 } } },
        { 3, { { "metal", 0.8 }, { "grit", 0.2 }, { "seed", 8 } } },
        { 4, { { "noiseDecay", 700 }, { "room", 0.2 }, { "seed", 13 } } },
    };
    for (const auto& c : cases)
    {
        auto bare = fallbackRecipe (c.kind, 3);
        RecipeParams (bare).set ("floor", 0.0);
        RecipeParams (bare).set ("crackle", 0.0);
        for (auto [name, value] : c.settings)
            RecipeParams (bare).set (name, value);

        const auto dry = renderDryRecipe (bare, 48000.0);
        const auto alone = finishDryRecipe (dry, bare, 48000.0);
        float peak = 0.0f;
        for (int ch = 0; ch < alone.getNumChannels(); ++ch)
            peak = std::max (peak, alone.getMagnitude (ch, 0, alone.getNumSamples()));
        int last = 0;
        for (int ch = 0; ch < alone.getNumChannels(); ++ch)
            for (int i = 0; i < alone.getNumSamples(); ++i)
                if (std::abs (alone.getSample (ch, i)) > 0.00316f * peak)
                    last = std::max (last, i);

        auto layered = bare;
        RecipeParams p (layered);
        p.set ("floor", 0.6);
        p.set ("floorTone", 5000.0);
        p.set ("floorLen", (double) last / 48.0);
        p.set ("crackle", 60.0);
        p.set ("crackleLvl", 0.7);
        p.set ("width", 0.5);
        const auto closed = finishDryRecipe (dry, layered, 48000.0);
        const auto fresh = renderRecipe (layered, 48000.0);
        ASSERT_EQ (closed.getNumChannels(), fresh.getNumChannels()) << c.kind;
        ASSERT_EQ (closed.getNumSamples(), fresh.getNumSamples()) << c.kind;
        float worst = 0.0f;
        for (int ch = 0; ch < fresh.getNumChannels(); ++ch)
            for (int i = 0; i < fresh.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (closed.getSample (ch, i) - fresh.getSample (ch, i)));
        EXPECT_LE (worst, 1.2e-7f) << c.kind;
    }
}
