// The state tree: a round trip of everything it holds into a fresh instance, and how the
// sequencer, effect, envelope and slice properties read back, older forms included.
#include "core/StateLists.h"
#include "core/StateTestHelpers.h"
#include "core/TextConstants.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace
{
using namespace zbtest;

/** A decimal that the lists write and read back exactly: a whole number of units. */
float exactDecimal (std::mt19937& rng, int lowUnits, int highUnits, double unit)
{
    // The span is inclusive, so both ends can come up: -10000 to 10000 gives 20001 choices, and a
    // draw of 3 with unit 0.0001 becomes -0.9997. The span is cast to unsigned so that the
    // remainder is never negative, and the product is formed in double and narrowed to float once.
    const int k = lowUnits + (int) (rng() % (juce::uint32) (highUnits - lowUnits + 1));
    return (float) (k * unit);
}

/** Sets every value the state holds to something a fresh instance does not have. */
void fillEveryValue (ZembritProcessor& p, std::mt19937& rng)
{
    // Parameters first: the effect fields follow their parameters.
    for (auto* param : p.getParameters())
        param->setValueNotifyingHost ((float) (rng() % 1001) / 1000.0f);

    // All values come from one generator in a fixed order, so adding, removing or moving a draw
    // changes every random value after it.
    for (int s = 0; s < 8; ++s)
    {
        p.setPatternLength (s, 1 + (int) (rng() % 32));
        for (int n = 0; n < 32; ++n)
        {
            // The ranges below stay inside what loading accepts. A value outside them would be
            // clamped on the way into the second instance and the comparison would fail.
            StepData d;
            d.active = (rng() & 1) != 0;
            // Starts at 1, not 0: a stored velocity of 0 reads back as 1.
            for (auto& v : d.velocity)
                v = (float) (1 + rng() % 127);
            d.ratchet = 1 + (int) (rng() % 3);
            d.gateSteps = 1 + (int) (rng() % 32);
            d.pan = exactDecimal (rng, -10000, 10000, 0.0001);
            // The whole 32-bit word, negative values included, because cycle words are read back
            // without a clamp.
            d.cycle = (juce::int32) rng();
            // About half of the steps carry no lock, so both kinds of list entry are written. The
            // numbers run from -20 to 20 in steps of five decimals.
            for (auto& lock : d.locks)
                lock = rng() % 2 == 0 ? zembrit::noLock() : exactDecimal (rng, -2000000, 2000000, 0.00001);
            // Equaliser locks use three decimals and run from 0 to 2000, unlike the five decimals
            // of the locks above.
            for (auto& lock : d.eqLocks)
                lock = rng() % 2 == 0 ? zembrit::noLock() : exactDecimal (rng, 0, 2000000, 0.001);
            d.shuffleLock = rng() % 2 == 0 ? zembrit::noLock() : exactDecimal (rng, 0, 100000, 0.00001);
            d.feedbackLock = rng() % 2 == 0 ? zembrit::noLock() : exactDecimal (rng, 0, 100000, 0.00001);
            p.writeStep (s, n, d);
        }

        auto& eq = p.eqBlocks[(size_t) s];
        eq.bandCount.exchange ((int) (rng() % 3));

        for (auto* e : { &p.ampEnvelopes[(size_t) s], &p.pitchEnvelopes[(size_t) s] })
        {
            // From 2 to 32 points. A list with fewer than two points falls back to the default
            // envelope and one with more than 32 is cut, so neither would survive the round trip.
            const int points = 2 + (int) (rng() % 31);
            for (int i = 0; i < points; ++i)
            {
                // The x values are not sorted; the round trip expects the points back in the order
                // in which they were stored.
                e->x[i].exchange (exactDecimal (rng, 0, 10000, 0.0001));
                e->y[i].exchange (exactDecimal (rng, -10000, 10000, 0.0001));
            }
            // The points are in place before their count is stored, and the counter steps last,
            // once the envelope is complete.
            e->pointCount.exchange (points);
            e->enabled.exchange ((rng() & 1) != 0);
            e->changeCounter.increment();
        }

        auto& sl = p.slotSlices[(size_t) s];
        sl.sensitivity.exchange (exactDecimal (rng, 0, 10000, 0.0001));
        sl.divisionsPerBar.exchange (1 + (int) (rng() % 64));
        sl.bars.exchange ((int) (rng() % 9));
        sl.edited.exchange ((rng() & 1) != 0);
        // At least one slice, at most the 64 that the arrays hold.
        const int count = 1 + (int) (rng() % 64);
        sl.count.exchange (count);
        // Starts at 1 because the first slice stays at 0, which loading enforces. Each start falls
        // in its own band of 0.015, so the starts rise strictly: slice 1 lies from 0.015 to
        // 0.029999 and slice 63 stays below 0.96.
        for (int i = 1; i < count; ++i)
            sl.positions[i].exchange ((float) (i * 15000 + (int) (rng() % 15000)) / 1000000.0f);
        // Even slots get fades. Odd slots keep all fades at 0 and the flag off, a state whose fade
        // property is left out on saving, so the absent form is covered too.
        const bool fades = s % 2 == 0;
        sl.fadeAll.exchange (fades && (rng() & 1) != 0);
        for (int k = 0; k < 64; ++k)
        {
            sl.fadeIn[k].exchange (fades ? exactDecimal (rng, 0, 10000, 0.0001) : 0.0f);
            sl.fadeOut[k].exchange (fades ? exactDecimal (rng, 0, 10000, 0.0001) : 0.0f);
        }
        // Mostly not a round decimal, unlike the values from exactDecimal. The comparison is
        // exact, so the saved text must hold enough digits to give the same float back.
        sl.groove.exchange ((float) (rng() % 1000) / 999.0f);
        sl.flow.exchange ((rng() & 1) != 0);
        // From 0 to 64, drawn independently of the slice count, so the two counts may differ.
        const int strengths = (int) (rng() % 65);
        for (int i = 0; i < strengths; ++i)
            sl.strength[i].exchange (exactDecimal (rng, 0, 1000, 0.001));
        sl.strengthCount.exchange (strengths);
    }
    // Block 8 is the master equaliser, which the loop over the eight slots does not reach.
    p.eqBlocks[8].bandCount.exchange (2);

    p.setChromaticMask ((juce::int32) rng());
    // Holds the characters that XML must escape, so a save that failed to escape them would show
    // up here.
    p.setSlotName (6, "Perc <&> \"loop\"");
    // Explicit UTF-8 bytes. The escape before "sse" ends there only because s is no hexadecimal
    // digit; a letter from a to f in its place would be taken into the escape.
    p.setSlotName (7, zembrit::text::utf8 ("B\xc3\xa4sse ") + zembrit::text::times());

    // Fills: slot 1 shows its fill, slot 2 keeps one hidden, slot 3 has the older mask form.
    p.toggleFill (1);
    // Set after the toggle, so the lock is made while the fill of slot 1 is on.
    p.setStepLock (StepLockKind::level, 1, 4, -6.0f);
    p.toggleFill (2);
    // The second toggle switches the fill off again, which leaves slot 2 with a fill that is not
    // showing.
    p.toggleFill (2);
    // Written straight into the tree, since this form is only read from older states and not set
    // through a method here.
    p.parameters.state.setProperty ("fillMask3", 0x0f0f0f0f, nullptr);

    // Three kinds of source: a recipe held as text, a file with a crop position, and a file that
    // also has a path relative to its library.
    SampleRef recipe, cropped, library;
    // Line breaks, quotes and angle brackets must all come back unchanged.
    recipe.recipeText = "zbdrum 3\nkind=kick\nname=Deep <one> & \"two\"\ntune=0.5000\n";
    cropped.path = "/music/loops/break.wav";
    cropped.size = 123456;
    cropped.cropStart = 12.345;
    library.path = "/home/u/Documents/Zembrit Presets/Snares/s.wav";
    library.rel = "Snares/s.wav";
    // Larger than 4294967295, so a size squeezed into 32 bits anywhere on the way would come back
    // different.
    library.size = 9999999999;
    p.requestSlotLoad (5, recipe, true);
    p.requestSlotLoad (6, cropped, true);
    p.requestSlotLoad (7, library, true);

    p.parameters.state.setProperty ("editorWidth", 912, nullptr);
    p.parameters.state.setProperty ("currentPresetName", "My set", nullptr);
}

// Matches by prefix, so that one entry covers a whole family: "dlyFx" accepts dlyFx0 to dlyFx7. A
// true result makes expectSameStates compare the list number by number with a tolerance instead of
// as text.
bool mirrorsParameters (const juce::Identifier& key)
{
    const auto name = key.toString();
    for (auto* base : { "dlyFx", "rvbFx", "drvFx", "eqFx", "masterEq" })
        if (name.startsWith (base))
            return true;
    return false;
}

// The last character must be a slot digit from 0 to 7, so an id that merely starts with one of the
// two words is not counted.
bool isPerformanceParameter (const juce::String& id)
{
    return (id.startsWith ("repeat") || id.startsWith ("tapeStop")) && id.getLastCharacter() >= '0' && id.getLastCharacter() <= '7';
}

// Compares two saved states property by property and parameter by parameter. With
// performanceZeroed the second state must hold 0 for the performance parameters, whatever the
// first one held. A failed ASSERT ends only this helper; the calling test carries on.
void expectSameStates (const juce::MemoryBlock& first, const juce::MemoryBlock& second, bool performanceZeroed)
{
    const auto a = treeOf (first), b = treeOf (second);
    ASSERT_TRUE (a.isValid() && b.isValid());

    // With equal counts, looking up each name of the first tree in the second is enough. A
    // property missing from the second reads as empty text and shows up as a difference.
    ASSERT_EQ (a.getNumProperties(), b.getNumProperties());
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (! mirrorsParameters (name))
        {
            // Compared as text, so that a number kept in its native kind equals the same number
            // read from XML.
            EXPECT_EQ (a[name].toString(), b[name].toString()) << name.toString();
            continue;
        }

        // Lists of fields that mirror parameters: a log-range parameter may move by float
        // round-off on its first load (the framework hands values over normalised), which
        // can tip the fourth decimal.
        const auto x = parseFloatList (a[name]), y = parseFloatList (b[name]);
        // The loop below indexes both lists by the length of the first, so a difference in length
        // has to stop here.
        ASSERT_EQ (x.size(), y.size()) << name.toString();
        // The fixed part covers small values and the relative part large ones: for 20000 the
        // allowance is 0.0001 + 0.02 = 0.0201.
        for (size_t k = 0; k < x.size(); ++k)
            EXPECT_NEAR (x[k], y[k], 1.0e-4f + 1.0e-6f * std::abs (x[k])) << name.toString() << " entry " << k;
    }

    ASSERT_EQ (a.getNumChildren(), b.getNumChildren());
    for (int j = 0; j < a.getNumChildren(); ++j)
    {
        const auto id = a.getChild (j)["id"].toString();
        // Looked up by id, so the comparison does not assume that both trees list their parameters
        // in the same order.
        const auto other = ZembritProcessor::findChildById (b, id, j);
        ASSERT_TRUE (other.isValid()) << id;
        // The tolerance used below is relative with a floor: 0.5 may differ by 0.000001 and 8000
        // by 0.008.
        const float was = a.getChild (j)["value"], now = other["value"];
        if (performanceZeroed && isPerformanceParameter (id))
            EXPECT_EQ (now, 0.0f) << id;
        else
            EXPECT_NEAR (now, was, 1.0e-6f * juce::jmax (1.0f, std::abs (was))) << id;
    }
}

// Compares the live fields of two instances, not their saved text. A field that is neither written
// nor read would leave the two saved states equal and is caught only here.
void expectSameModel (ZembritProcessor& a, ZembritProcessor& b)
{
    for (int s = 0; s < 8; ++s)
    {
        // One bit per step, which is why the step loop below does not compare the active flag
        // again.
        EXPECT_EQ (a.activeSteps[(size_t) s].load(), b.activeSteps[(size_t) s].load()) << s;
        EXPECT_EQ (a.getPatternLength (s), b.getPatternLength (s));
        for (int n = 0; n < 32; ++n)
        {
            const auto x = a.readStep (s, n), y = b.readStep (s, n);
            const auto where = "slot " + std::to_string (s) + " step " + std::to_string (n);
            EXPECT_EQ (std::memcmp (x.velocity, y.velocity, sizeof (x.velocity)), 0) << where;
            EXPECT_EQ (x.ratchet, y.ratchet) << where;
            EXPECT_EQ (x.gateSteps, y.gateSteps) << where;
            EXPECT_EQ (x.pan, y.pan) << where;
            EXPECT_EQ (x.cycle, y.cycle) << where;
            // Bitwise, so that no lock and a lock compare as they should.
            EXPECT_EQ (std::memcmp (x.locks, y.locks, sizeof (x.locks)), 0) << where;
            EXPECT_EQ (std::memcmp (x.eqLocks, y.eqLocks, sizeof (x.eqLocks)), 0) << where;
            EXPECT_EQ (std::memcmp (&x.shuffleLock, &y.shuffleLock, sizeof (float)), 0) << where;
            EXPECT_EQ (std::memcmp (&x.feedbackLock, &y.feedbackLock, sizeof (float)), 0) << where;
        }

        for (bool amp : { true, false })
        {
            const auto& e = amp ? a.ampEnvelopes[(size_t) s] : a.pitchEnvelopes[(size_t) s];
            const auto& f = amp ? b.ampEnvelopes[(size_t) s] : b.pitchEnvelopes[(size_t) s];
            // Has to hold before the points are compared. Points beyond the count are not part of
            // the envelope and are not looked at.
            ASSERT_EQ (e.pointCount.load(), f.pointCount.load());
            EXPECT_EQ (e.enabled.load(), f.enabled.load());
            for (int i = 0; i < e.pointCount.load(); ++i)
                EXPECT_TRUE (e.x[i].load() == f.x[i].load() && e.y[i].load() == f.y[i].load()) << s << " point " << i;
        }

        const auto& sa = a.slotSlices[(size_t) s];
        const auto& sb = b.slotSlices[(size_t) s];
        EXPECT_EQ (sa.sensitivity.load(), sb.sensitivity.load());
        EXPECT_EQ (sa.divisionsPerBar.load(), sb.divisionsPerBar.load());
        EXPECT_EQ (sa.bars.load(), sb.bars.load());
        EXPECT_EQ (sa.edited.load(), sb.edited.load());
        ASSERT_EQ (sa.count.load(), sb.count.load());
        for (int i = 0; i < sa.count.load(); ++i)
            EXPECT_EQ (sa.positions[i].load(), sb.positions[i].load()) << s << " slice " << i;
        EXPECT_EQ (sa.fadeAll.load(), sb.fadeAll.load());
        // All 64 pairs, whatever the slice count is, because the saved list holds every pair.
        for (int k = 0; k < 64; ++k)
            EXPECT_TRUE (sa.fadeIn[k].load() == sb.fadeIn[k].load() && sa.fadeOut[k].load() == sb.fadeOut[k].load()) << s;
        EXPECT_EQ (sa.groove.load(), sb.groove.load());
        EXPECT_EQ (sa.flow.load(), sb.flow.load());
        ASSERT_EQ (sa.strengthCount.load(), sb.strengthCount.load());
        for (int i = 0; i < sa.strengthCount.load(); ++i)
            EXPECT_EQ (sa.strength[i].load(), sb.strength[i].load());

        // These fields are derived from parameters, so they get a tolerance where the stored
        // values above must match exactly. One field per effect stands for its block.
        EXPECT_NEAR (a.delayBlocks[(size_t) s].timeMs.load(), b.delayBlocks[(size_t) s].timeMs.load(), 1e-3f);
        EXPECT_NEAR (a.reverbBlocks[(size_t) s].lpHz.load(), b.reverbBlocks[(size_t) s].lpHz.load(), 1e-2f);
        EXPECT_FLOAT_EQ (a.driveBlocks[(size_t) s].driveTone.load(), b.driveBlocks[(size_t) s].driveTone.load());

        EXPECT_EQ (a.getSlotName (s), b.getSlotName (s));
        EXPECT_EQ (a.isFillOn (s), b.isFillOn (s));
        EXPECT_EQ (a.hasFillPattern (s), b.hasFillPattern (s));
        EXPECT_EQ (a.getFillMainText (s), b.getFillMainText (s));
    }

    // Nine blocks: one for each of the eight slots, then the master.
    for (int e = 0; e < 9; ++e)
    {
        const auto& x = a.eqBlocks[(size_t) e];
        const auto& y = b.eqBlocks[(size_t) e];
        EXPECT_EQ (x.bandCount.load(), y.bandCount.load()) << e;
        // Relative tolerance: 1000 may be off by 0.01.
        EXPECT_NEAR (x.freq[1].load(), y.freq[1].load(), 1e-5f * x.freq[1].load()) << e;
        EXPECT_NEAR (x.width[0].load(), y.width[0].load(), 1e-5f) << e;
    }

    EXPECT_EQ (a.chromaticMask.load(), b.chromaticMask.load());
    // The slot sources are read under each instance's own loader lock. Both locks are held until
    // the function returns.
    const juce::ScopedLock la (a.loaderLock);
    const juce::ScopedLock lb (b.loaderLock);
    for (int s = 0; s < 8; ++s)
    {
        EXPECT_EQ (a.slotSources[(size_t) s].recipeText, b.slotSources[(size_t) s].recipeText);
        EXPECT_EQ (a.slotSources[(size_t) s].path, b.slotSources[(size_t) s].path);
        EXPECT_EQ (a.slotSources[(size_t) s].rel, b.slotSources[(size_t) s].rel);
        EXPECT_EQ (a.slotSources[(size_t) s].size, b.slotSources[(size_t) s].size);
        EXPECT_EQ (a.slotSources[(size_t) s].cropStart, b.slotSources[(size_t) s].cropStart);
    }
}

TEST (StateTree, EverythingRoundTripsIntoAFreshInstance)
{
    // A fixed seed, and a generator whose output the C++ standard defines, so a failure comes back
    // with the same values on each run.
    std::mt19937 rng (20240611);
    auto a = freshProcessor();
    fillEveryValue (*a, rng);
    const auto first = saveState (*a);

    auto b = freshProcessor();
    loadState (*b, first);
    const auto second = saveState (*b);
    // The fill randomises the performance parameters as well, and loading is expected to set them
    // to 0, hence the last argument.
    expectSameStates (first, second, true);
    expectSameModel (*a, *b);
    // Checked on its own because the comparison above would also pass if both saves had lost the
    // property.
    EXPECT_EQ (treeOf (second)["editorWidth"].toString(), "912");

    // From then on the state is a fixed point: a third instance saves the same bytes.
    auto c = freshProcessor();
    // Starts from the second save, not the first. The first load may still shift a parameter by
    // round-off and resets the performance parameters, so exact equality is due only from here on.
    loadState (*c, second);
    EXPECT_EQ (xmlTextOf (saveState (*c)), xmlTextOf (second));

    // The tree operations alone, as undo and presets use them, with native property kinds.
    auto d = freshProcessor();
    d->loadStateTree (b->buildStateTree());
    EXPECT_EQ (xmlTextOf (saveState (*d)), xmlTextOf (second));
}

//==============================================================================
// Reading the sequencer properties. Each case loads a tree holding the given root properties
// into an instance whose slot 1 was filled with known values first.

struct SequencerCase
{
    // Shown with a failure through SCOPED_TRACE, so that it is clear which case of the table
    // failed.
    const char* name;
    // Pasted as it stands into the Parameters tag, so it must be valid attribute text with its own
    // quotes.
    juce::String properties;
    std::function<void (ZembritProcessor&)> check;
};

void prepareKnownValues (ZembritProcessor& p)
{
    // 50 is neither the default of 127 nor a value that clamping produces, so an entry that still
    // reads 50 after loading was left alone.
    for (int n = 0; n < 32; ++n)
        for (int h = 0; h < 3; ++h)
            p.stepVelocities[1][n][h] = 50.0f;
    // The two time lock cases depend on this: slot 2 is in slice mode while slot 0 is not.
    setParameter (p, "sliceMode2", 1.0f);
}

float velocity (ZembritProcessor& p, int slot, int step, int hit = 0) { return p.stepVelocities[slot][step][hit]; }
float lock (ZembritProcessor& p, StepLockKind kind, int slot, int step) { return p.getStepLock (kind, slot, step); }

TEST (StateTree, SequencerPropertiesReadWithTheirClampsAndDefaults)
{
    const SequencerCase cases[] {
        { "all 32 bits", "active1=\"4294967295\"", [] (ZembritProcessor& p) { EXPECT_EQ (p.activeSteps[1].load(), 0xffffffffu); } },
        { "minus one", "active1=\"-1\"", [] (ZembritProcessor& p) { EXPECT_EQ (p.activeSteps[1].load(), 0xffffffffu); } },
        { "velocities with a mask", "active1=\"3\" pattern1=\"0 64 200\"", [] (ZembritProcessor& p)
          {
              // With a mask present the velocities are only clamped to 1 and 127, and the mask
              // alone decides which steps are on.
              EXPECT_EQ (velocity (p, 1, 0), 1.0f);
              EXPECT_EQ (velocity (p, 1, 1), 64.0f);
              EXPECT_EQ (velocity (p, 1, 2), 127.0f);
              EXPECT_EQ (velocity (p, 1, 3), 50.0f) << "beyond the list: unchanged";
              EXPECT_EQ (p.activeSteps[1].load(), 3u);
          } },
        { "the old pattern format", "pattern1=\"0 64 200\"", [] (ZembritProcessor& p)
          {
              // Without a mask the velocities decide. 0 switches step 0 off, 64 and 200 switch
              // steps 1 and 2 on, which gives 2 + 4 = 6.
              EXPECT_EQ (p.activeSteps[1].load(), 6u) << "a velocity below 1 was an empty step";
              // The empty step gets the full velocity, not the clamped 1 it would get beside a
              // mask.
              EXPECT_EQ (velocity (p, 1, 0), 127.0f);
              EXPECT_EQ (velocity (p, 1, 1), 64.0f);
              EXPECT_EQ (velocity (p, 1, 2), 127.0f) << "clamped, or it would change at the next save";
              EXPECT_EQ (velocity (p, 1, 3), 50.0f);
          } },
        { "no mask and no pattern", "", [] (ZembritProcessor& p)
          {
              // Each hexadecimal 4 sets the third of its four steps, so steps 2, 6, 10 and so on
              // up to 30 are on.
              EXPECT_EQ (p.activeSteps[1].load(), 0x44444444u);
              EXPECT_EQ (velocity (p, 1, 7), 127.0f);
          } },
        { "gates", "gateLen1=\"0 40 5\"", [] (ZembritProcessor& p)
          {
              // 0 is raised to 1, 40 is lowered to 32, and a step beyond the list gets 1 instead
              // of keeping its old gate.
              EXPECT_EQ (p.stepGates[1][0].load(), 1);
              EXPECT_EQ (p.stepGates[1][1].load(), 32);
              EXPECT_EQ (p.stepGates[1][2].load(), 5);
              EXPECT_EQ (p.stepGates[1][3].load(), 1);
          } },
        { "C-style integers", "gateLen1=\"+7  12x  -3 9999999999999999999999\"", [] (ZembritProcessor& p)
          {
              // Each single space separates, so a double space leaves an empty entry. The entries
              // read +7 as 7, empty as 1, 12x as 12, empty as 1, -3 as 1 and the huge number as
              // 32; the seventh is missing and gives 1.
              const int expected[] { 7, 1, 12, 1, 1, 32, 1 };
              for (int n = 0; n < 7; ++n)
                  EXPECT_EQ (p.stepGates[1][n].load(), expected[n]) << n;
          } },
        { "ratchets and later hits", "active1=\"1\" pattern1=\"90 80\" ratchet1=\"0 2 7\" velSub1=\"10 0 300\"", [] (ZembritProcessor& p)
          {
              EXPECT_EQ (p.stepRatchets[1][0].load(), 1);
              EXPECT_EQ (p.stepRatchets[1][1].load(), 2);
              EXPECT_EQ (p.stepRatchets[1][2].load(), 3);
              EXPECT_EQ (p.stepRatchets[1][3].load(), 1);
              // The list holds two numbers per step, for the second and third hit: 10 and 0 belong
              // to step 0, 300 is the second hit of step 1, and its third hit is missing.
              EXPECT_EQ (velocity (p, 1, 0, 1), 10.0f);
              EXPECT_EQ (velocity (p, 1, 0, 2), 1.0f);
              EXPECT_EQ (velocity (p, 1, 1, 1), 127.0f);
              EXPECT_EQ (velocity (p, 1, 1, 2), 80.0f) << "a missing entry copies the first hit";
          } },
        { "no ratchets, no later hits", "active1=\"1\" pattern1=\"90\"", [] (ZembritProcessor& p)
          {
              EXPECT_EQ (p.stepRatchets[1][0].load(), 1);
              EXPECT_EQ (velocity (p, 1, 0, 2), 90.0f);
              // Step 5 kept its known first hit of 50, and its later hits are copied from that.
              EXPECT_EQ (velocity (p, 1, 5, 1), 50.0f) << "the first hit of a step beyond the pattern list";
          } },
        { "pans", "pan1=\"2 -3 0.25 nan\"", [] (ZembritProcessor& p)
          {
              // 2 and -3 are clamped, and nan counts as the centre, just like the missing fifth
              // entry.
              const float expected[] { 1.0f, -1.0f, 0.25f, 0.0f, 0.0f };
              for (int n = 0; n < 5; ++n)
                  EXPECT_EQ (p.stepPans[1][n].load(), expected[n]) << n;
          } },
        { "pattern length 0", "patLen1=\"0\"", [] (ZembritProcessor& p) { EXPECT_EQ (p.getPatternLength (1), 1); } },
        { "pattern length 99", "patLen1=\"99\"", [] (ZembritProcessor& p) { EXPECT_EQ (p.getPatternLength (1), 32); } },
        { "no pattern length", "", [] (ZembritProcessor& p) { EXPECT_EQ (p.getPatternLength (1), 32); } },
        { "lock entries", "plDly1=\"n 0.5 x inf\"", [] (ZembritProcessor& p)
          {
              // Only the entry n and a missing entry mean no lock. Text that is no number still
              // makes a lock, with the value 0.
              EXPECT_TRUE (isNoLock (lock (p, StepLockKind::delay, 1, 0)));
              EXPECT_EQ (lock (p, StepLockKind::delay, 1, 1), 0.5f);
              EXPECT_EQ (lock (p, StepLockKind::delay, 1, 2), 0.0f);
              EXPECT_EQ (lock (p, StepLockKind::delay, 1, 3), 0.0f) << "no finite number: 0";
              EXPECT_TRUE (isNoLock (lock (p, StepLockKind::delay, 1, 4)));
          } },
        { "old combined envelope locks", "plAD1=\"-0.5 n 0.25\"", [] (ZembritProcessor& p)
          {
              // A negative entry becomes a decay lock with the attack at 0; a positive one becomes
              // an attack lock with the decay at 1.
              EXPECT_EQ (lock (p, StepLockKind::attack, 1, 0), 0.0f);
              EXPECT_EQ (lock (p, StepLockKind::decay, 1, 0), 0.5f);
              EXPECT_TRUE (isNoLock (lock (p, StepLockKind::attack, 1, 1)));
              EXPECT_TRUE (isNoLock (lock (p, StepLockKind::decay, 1, 1)));
              EXPECT_EQ (lock (p, StepLockKind::attack, 1, 2), 0.25f);
              EXPECT_EQ (lock (p, StepLockKind::decay, 1, 2), 1.0f);
              EXPECT_TRUE (isNoLock (lock (p, StepLockKind::attack, 1, 3)));
          } },
        { "combined locks beside new ones", "plAD1=\"-0.5\" plAtk1=\"0.1\"", [] (ZembritProcessor& p)
          {
              EXPECT_EQ (lock (p, StepLockKind::attack, 1, 0), 0.1f);
              // One new list is enough to set the combined one aside entirely. Otherwise the decay
              // would read 0.5 here.
              EXPECT_TRUE (isNoLock (lock (p, StepLockKind::decay, 1, 0)));
          } },
        { "time locks of an older state in slice mode", "plTime2=\"5 6\" plTime0=\"7\"", [] (ZembritProcessor& p)
          {
              // Without the sliceTiming mark, time locks are dropped for a slot in slice mode and
              // kept for the others.
              EXPECT_TRUE (isNoLock (lock (p, StepLockKind::time, 2, 0)));
              EXPECT_EQ (lock (p, StepLockKind::time, 0, 0), 7.0f);
          } },
        { "time locks that follow slices", "sliceTiming=\"1\" plTime2=\"5 6\"", [] (ZembritProcessor& p)
          {
              EXPECT_EQ (lock (p, StepLockKind::time, 2, 1), 6.0f);
          } },
        { "equaliser rows come before slots", "plEq4_1=\"n 300\"", [] (ZembritProcessor& p)
          {
              // The name gives row 4 and then slot 1, while the array is indexed by slot first.
              // The second check catches the two being swapped.
              EXPECT_EQ (p.eqStepLocks[1][4][1].load(), 300.0f);
              EXPECT_TRUE (isNoLock (p.eqStepLocks[4][1][1].load()));
          } },
        { "shared rows", "plFdbk=\"0.5\" plShuffle=\"n n 0.25\"", [] (ZembritProcessor& p)
          {
              // These names carry no slot number: there is one row for all slots, and the index is
              // the step.
              EXPECT_EQ (p.getFeedbackLock (0), 0.5f);
              EXPECT_TRUE (isNoLock (p.getFeedbackLock (1)));
              EXPECT_EQ (p.getShuffleLock (2), 0.25f);
          } },
        { "cycle words as they stand", "cyc1=\"70000 -1\"", [] (ZembritProcessor& p)
          {
              // 70000 does not fit into 16 bits and -1 is negative; neither may be clamped or cut.
              EXPECT_EQ (p.stepCycles[1][0].load(), 70000);
              EXPECT_EQ (p.stepCycles[1][1].load(), -1);
              EXPECT_EQ (p.stepCycles[1][2].load(), 0);
          } },
        { "chromatic mask", "chromaticMask=\"5\"", [] (ZembritProcessor& p) { EXPECT_EQ (p.chromaticMask.load(), 5); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = freshProcessor();
        // Must run before the load, since the cases check which of these values the load replaces
        // and which it keeps.
        prepareKnownValues (*p);
        loadXml (*p, "<Parameters " + c.properties + "/>");
        c.check (*p);
    }
}

//==============================================================================
TEST (StateTree, EffectEnvelopeAndSlicePropertiesReadWithTheirClampsAndDefaults)
{
    const SequencerCase cases[] {
        { "nothing stored", "", [] (ZembritProcessor& p)
          {
              for (int s = 0; s < 8; ++s)
              {
                  const auto& sl = p.slotSlices[(size_t) s];
                  // A slot with nothing stored still has one slice, starting at 0, so its count is
                  // not 0.
                  EXPECT_EQ (sl.count.load(), 1);
                  EXPECT_EQ (sl.positions[0].load(), 0.0f);
                  EXPECT_EQ (sl.sensitivity.load(), 0.5f);
                  EXPECT_EQ (sl.groove.load(), 1.0f);
                  EXPECT_TRUE (sl.flow.load());
                  EXPECT_EQ (sl.strengthCount.load(), 0);
                  EXPECT_EQ (sl.fadeIn[3].load(), 0.0f);
                  EXPECT_FALSE (p.ampEnvelopes[(size_t) s].enabled.load());
                  EXPECT_EQ (p.ampEnvelopes[(size_t) s].pointCount.load(), 2);
                  EXPECT_EQ (p.ampEnvelopes[(size_t) s].y[1].load(), 1.0f);
                  EXPECT_EQ (p.pitchEnvelopes[(size_t) s].y[0].load(), 0.0f);
                  EXPECT_TRUE (p.delayBlocks[(size_t) s].sync.load());
                  EXPECT_NEAR (p.delayBlocks[(size_t) s].timeMs.load(), 375.0f, 1e-3f);
                  EXPECT_EQ (p.eqBlocks[(size_t) s].bandCount.load(), 0);
              }
              EXPECT_NEAR (p.eqBlocks[8].lpHz.load(), 20000.0f, 1e-2f);
          } },
        { "delay sync off", "dlyFx1=\"0\"", [] (ZembritProcessor& p)
          {
              EXPECT_FALSE (p.delayBlocks[1].sync.load());
              // A short list is allowed: the sync flag is taken from it and the feedback entry it
              // lacks falls back to a default.
              EXPECT_NEAR (p.delayBlocks[1].feedback.load(), 0.52f, 1e-6f);
          } },
        { "reverb and drive clamps", "rvbFx1=\"300 2 200 9000\" drvFx1=\"1 2 3 -2 5\"", [] (ZembritProcessor& p)
          {
              // 300 is cut to 250 and 2 to 1, while 200 lies within its range and passes
              // unchanged.
              EXPECT_EQ (p.reverbBlocks[1].preDelayMs.load(), 250.0f);
              EXPECT_EQ (p.reverbBlocks[1].size.load(), 1.0f);
              EXPECT_NEAR (p.reverbBlocks[1].hpHz.load(), 200.0f, 1e-3f);
              EXPECT_EQ (p.driveBlocks[1].trackWidth.load(), 1.5f);
              EXPECT_EQ (p.driveBlocks[1].driveTone.load(), -1.0f);
              EXPECT_EQ (p.driveBlocks[1].sidechain.load(), 1.0f);
          } },
        { "short amplitude envelope", "envA1=\"0 0.5 1\"", [] (ZembritProcessor& p)
          {
              // Three numbers make one point and a leftover, which is too few, so the default
              // envelope of two points at 1 takes their place.
              EXPECT_EQ (p.ampEnvelopes[1].pointCount.load(), 2);
              EXPECT_EQ (p.ampEnvelopes[1].y[0].load(), 1.0f);
          } },
        { "two points and an odd entry", "envP1=\"0 0.2 1 -0.3 7\" envOn1=\"0 1\"", [] (ZembritProcessor& p)
          {
              // Five numbers make two points, and the odd 7 is dropped. The flags of envOn1 are
              // the amplitude's first, then the pitch's.
              EXPECT_EQ (p.pitchEnvelopes[1].pointCount.load(), 2);
              EXPECT_EQ (p.pitchEnvelopes[1].y[1].load(), -0.3f);
              EXPECT_TRUE (p.pitchEnvelopes[1].enabled.load());
              EXPECT_FALSE (p.ampEnvelopes[1].enabled.load());
          } },
        { "at most 32 points", "envA1=\"" + juce::String::repeatedString ("0.5 ", 69) + "0.5\"", [] (ZembritProcessor& p)
          {
              // 70 numbers are 35 points, of which the first 32 are kept.
              EXPECT_EQ (p.ampEnvelopes[1].pointCount.load(), 32);
          } },
        { "slices of the first versions", "slices1=\"1 0.3 16 0 0 3 0.2 0.5 0.8\"", [] (ZembritProcessor& p)
          {
              const auto& sl = p.slotSlices[1];
              // Without a sensRange mark the stored mode 1 and sensitivity 0.3 are not used and
              // read as 0 and 0.5. The starts are kept, except that the first is forced from 0.2
              // to 0.
              EXPECT_EQ (sl.mode.load(), 0);
              EXPECT_FLOAT_EQ (sl.sensitivity.load(), 0.5f);
              ASSERT_EQ (sl.count.load(), 3);
              EXPECT_EQ (sl.positions[0].load(), 0.0f);
              EXPECT_EQ (sl.positions[1].load(), 0.5f);
              EXPECT_EQ (sl.positions[2].load(), 0.8f);
          } },
        { "sensitivity format 1", "sensRange=\"1\" slices1=\"0 0.3 16 0 0 3 0.2 0.5 0.8\"", [] (ZembritProcessor& p)
          {
              // Format 1 is converted by halving: 0.3 becomes 0.15. Format 2 in the next case is
              // taken as it stands.
              EXPECT_FLOAT_EQ (p.slotSlices[1].sensitivity.load(), 0.15f);
          } },
        { "sensitivity format 2", "sensRange=\"2\" slices1=\"0 0.3 16 2 1 200\"", [] (ZembritProcessor& p)
          {
              const auto& sl = p.slotSlices[1];
              EXPECT_FLOAT_EQ (sl.sensitivity.load(), 0.3f);
              EXPECT_EQ (sl.bars.load(), 2);
              EXPECT_TRUE (sl.edited.load());
              // The stored count of 200 is cut to the 64 slices that the arrays hold.
              EXPECT_EQ (sl.count.load(), 64);
              EXPECT_EQ (sl.positions[63].load(), 0.0f) << "a missing start reads 0";
          } },
        { "strengths", "sliceStr1=\"3 0.5\"", [] (ZembritProcessor& p)
          {
              const auto& sl = p.slotSlices[1];
              // The first number is the count, the strengths follow. Only one is given, so the
              // others up to the count read 1.
              EXPECT_EQ (sl.strengthCount.load(), 3);
              EXPECT_EQ (sl.strength[0].load(), 0.5f);
              EXPECT_EQ (sl.strength[2].load(), 1.0f);
          } },
        { "fades, groove and flow", "sliceFade1=\"1 0.5 2 -1\" sliceGroove1=\"3\" sliceFlow1=\"0\"", [] (ZembritProcessor& p)
          {
              const auto& sl = p.slotSlices[1];
              // The list starts with the flag, then holds a fade in and a fade out for each slice:
              // 0.5 and 2 for the first, -1 for the second. Each is clamped to the range from 0 to
              // 1.
              EXPECT_TRUE (sl.fadeAll.load());
              EXPECT_EQ (sl.fadeIn[0].load(), 0.5f);
              EXPECT_EQ (sl.fadeOut[0].load(), 1.0f);
              EXPECT_EQ (sl.fadeIn[1].load(), 0.0f);
              EXPECT_EQ (sl.groove.load(), 1.0f);
              EXPECT_FALSE (sl.flow.load());
          } },
        { "band counts", "eqFx1=\"20 20000 2.7\" eqFx2=\"20 20000 -1\"", [] (ZembritProcessor& p)
          {
              // The count is cut to a whole number, not rounded: 2.7 gives 2. A negative count
              // gives 0.
              EXPECT_EQ (p.eqBlocks[1].bandCount.load(), 2);
              EXPECT_EQ (p.eqBlocks[2].bandCount.load(), 0);
          } },
        { "master and slot equaliser bounds", "masterEq=\"20 20000 2 1000 -9 5 2000 9 0.5\" eqFx3=\"20 20000 2 1000 -9 5 1000 0 1\"", [] (ZembritProcessor& p)
          {
              const auto& m = p.eqBlocks[8];
              // The list holds two cutoffs and the band count, then frequency, gain and width for
              // each band. The master limits gains to 6 either way and widths to 3, so -9 and 5
              // become -6 and 3; slot 3 keeps the same two numbers.
              EXPECT_EQ (m.gain[0].load(), -6.0f);
              EXPECT_EQ (m.width[0].load(), 3.0f);
              EXPECT_EQ (m.gain[1].load(), 6.0f);
              EXPECT_EQ (m.width[1].load(), 0.5f) << "no lower bound";
              EXPECT_EQ (p.eqBlocks[3].gain[0].load(), -9.0f) << "within the slot parameter's range";
              EXPECT_EQ (p.eqBlocks[3].width[0].load(), 5.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = freshProcessor();
        // A value other than the default, so that the strengths case proves a missing entry is set
        // to 1 and not merely left alone.
        p->slotSlices[1].strength[2].exchange (0.25f);
        loadXml (*p, "<Parameters " + c.properties + "/>");
        c.check (*p);
    }
}

TEST (StateTree, WritesFadesOnlyWhenThereAreAnyAndDropsTheOldQuality)
{
    auto p = freshProcessor();
    loadXml (*p, "<Parameters sliceQ3=\"0.7\" sliceFade3=\"0 0 0\" sliceFade4=\"0 0.25\"/>");
    const auto tree = treeOf (saveState (*p));
    EXPECT_FALSE (tree.hasProperty ("sliceQ3"));
    // Three zeros mean no fade at all, so the property is not written back.
    EXPECT_FALSE (tree.hasProperty ("sliceFade3"));
    const auto fades = tree["sliceFade4"].toString();
    EXPECT_TRUE (fades.startsWith ("0 0.2500 0.0000 0.0000 0.0000")) << fades;
    // One flag and two fades for each of the 64 slices: 1 + 2 * 64 = 129. The list is written in
    // full although only one fade was given.
    EXPECT_EQ (juce::StringArray::fromTokens (fades, " ", {}).size(), 129);
}

TEST (StateTree, EnvelopeCountersStepOnlyWhenTheirFlagChanges)
{
    auto p = freshProcessor();
    // The checks count from here, because building the instance may already have stepped the
    // counter.
    const auto amp = p->ampEnvelopes[2].changeCounter.get();
    loadXml (*p, "<Parameters/>");
    EXPECT_EQ (p->ampEnvelopes[2].changeCounter.get(), amp + 1) << "the points were read; the flag stayed";
    loadXml (*p, "<Parameters envOn2=\"1 0\"/>");
    // The second load adds two steps, one for reading the points and one for the flag going from
    // off to on: 1 + 2 = 3.
    EXPECT_EQ (p->ampEnvelopes[2].changeCounter.get(), amp + 3);
}
} // namespace
