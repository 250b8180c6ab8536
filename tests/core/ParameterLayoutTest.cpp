/*
 * Pins down the parameter list the host sees: ids, order, names, ranges, defaults, automation
 * flags and value texts. Two tables hold the expectations, one for the general parameters and one
 * for the equaliser parts, and the tests expand them over the slots and the master block.
 * checkFloat compares one float parameter with its row for both tables. One processor serves the
 * whole suite, so the tests must only read it: a value set in one would upset the default checks
 * in another.
 */
#include "core/ParameterLayout.h"
#include "core/ZembritProcessor.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
// Decides which JUCE parameter class a row is cast to and which of its columns are read.
enum class Kind { floating, choice, toggle };

// Expected properties of one global parameter or, with perSlot set, of the same parameter in each
// slot.
struct Row
{
    const char* base;   // per-slot base id, or a global id
    const char* name;   // base name (the slot number is appended for per-slot rows)
    bool perSlot;
    Kind kind;
    // Read for floating rows only. Where log is set the skew column is ignored and a skew of 1 is
    // expected.
    float start, end, step, skew;
    bool log;
    float defaultValue; // plain value; choice index; switch 0/1
    bool automatable;
    // Null skips the text check of a floating row. Choice rows always compare it, so they need a
    // text; switches never read it.
    const char* defaultText;
};

// Fills the range columns of choices and switches, which no check reads.
constexpr float na = 0.0f;

// The whole host table: bases, names, ranges, defaults, automation and the text at the default.
const Row rows[] = {
    { "masterVolume", "Master Volume", false, Kind::floating, -60, 6, 1, 1, false, 0, true, nullptr },
    { "instrumentType", "Instrument", false, Kind::choice, na, na, na, na, false, 0, false, "1 Kick" },
    { "pitch", "Pitch", true, Kind::floating, -24, 24, 0.1f, 1, false, 0, true, nullptr },
    { "lpCutoff", "LP Cutoff", true, Kind::floating, 20, 20000, 1, 0.3f, false, 20000, true, nullptr },
    { "hpCutoff", "HP Cutoff", true, Kind::floating, 20, 20000, 1, 0.3f, false, 20, true, nullptr },
    { "level", "Level", true, Kind::floating, -60, 6, 1, 1, false, -4, true, nullptr },
    { "mute", "Mute", true, Kind::toggle, na, na, na, na, false, 0, true, nullptr },
    { "solo", "Solo", true, Kind::toggle, na, na, na, na, false, 0, true, nullptr },
    { "shuffle", "Shuffle", false, Kind::floating, 0, 1, 0, 1, false, 0, true, nullptr },
    { "gate", "Gate", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "sliceMode", "Slice", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "mono", "Mono", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "loopOn", "Loop", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "loopStart", "Loop Start", true, Kind::floating, 0, 1, 0, 1, false, 0, true, nullptr },
    { "loopEnd", "Loop End", true, Kind::floating, 0, 1, 0, 1, false, 1, true, nullptr },
    { "loopXfade", "Loop Crossfade", true, Kind::floating, 0, 1, 0, 1, false, 0, true, nullptr },
    { "loopPing", "Loop Ping-Pong", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "reverse", "Reverse", true, Kind::toggle, na, na, na, na, false, 0, true, nullptr },
    { "bright", "Timbre", true, Kind::floating, -1, 1, 0, 1, false, 0, true, nullptr },
    { "attack", "Attack", true, Kind::floating, 0, 1, 0, 1, false, 0, true, "0%" },
    { "decay", "Decay", true, Kind::floating, 0, 1, 0, 1, false, 1, true, "100%" },
    { "drive", "Drive", true, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, nullptr },
    { "delay", "Delay", true, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, nullptr },
    { "reverb", "Reverb", true, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, nullptr },
    { "eq", "EQ", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "phase", "Phase", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "stretch", "Stretch", true, Kind::floating, 0.25f, 10, 0.01f, 0.4f, false, 1, true, "100%" },
    { "resynth", "Resynthesize", true, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "bodyAir", "Body/Air", true, Kind::floating, -1, 1, 0.01f, 1, false, 0, true, "50/50" },
    { "snap", "Snap", true, Kind::floating, 0, 2, 0.01f, 1, false, 1, true, "0%" },
    { "density", "Density", true, Kind::floating, 0, 1, 0.01f, 1, false, 1, true, "100%" },
    { "formant", "Formant", true, Kind::floating, -12, 12, 0.1f, 1, false, 0, true, "0 ST" },
    { "compOn", "Master Comp On", false, Kind::toggle, na, na, na, na, false, 0, false, nullptr },
    { "comp", "Master Comp", false, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, nullptr },
    { "masterDrive", "Master Drive", false, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, nullptr },
    { "masterFdbk", "Master Feedback", false, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, nullptr },
    { "masterBfr", "Master Buffer", false, Kind::floating, 0, 1, 0.001f, 1, false, 0.482f, true, nullptr },
    { "trimStart", "Trim Start", true, Kind::floating, 0, 1, 0, 1, false, 0, true, nullptr },
    { "trimEnd", "Trim End", true, Kind::floating, 0, 1, 0, 1, false, 1, true, nullptr },
    { "dlySync", "Delay Sync", true, Kind::toggle, na, na, na, na, false, 1, false, nullptr },
    { "dlyDiv", "Delay Division", true, Kind::choice, na, na, na, na, false, 4, true, "1/8." },
    { "dlyTime", "Delay Time", true, Kind::floating, 10, 2000, 0, 1, true, 375, true, "375 ms" },
    { "dlyFdbk", "Delay Feedback", true, Kind::floating, 0, 0.99f, 0, 1, false, 0.52f, true, "52%" },
    { "dlyHp", "Delay Bandpass Low", true, Kind::floating, 20, 20000, 0, 1, true, 100, true, "100 Hz" },
    { "dlyLp", "Delay Bandpass High", true, Kind::floating, 20, 20000, 0, 1, true, 6000, true, "6.0 kHz" },
    { "rvbPre", "Reverb Pre-Delay", true, Kind::floating, 0, 250, 0, 1, false, 0, true, "0 ms" },
    { "rvbSize", "Reverb Size", true, Kind::floating, 0, 1, 0, 1, false, 0.58f, true, "58%" },
    { "rvbHp", "Reverb Bandpass Low", true, Kind::floating, 20, 20000, 0, 1, true, 150, true, "150 Hz" },
    { "rvbLp", "Reverb Bandpass High", true, Kind::floating, 20, 20000, 0, 1, true, 8000, true, "8.0 kHz" },
    { "drvTone", "Drive Tone", true, Kind::floating, -1, 1, 0, 1, false, 0, true, "Full" },
    { "trkWidth", "Track Width", true, Kind::floating, 0, 1.5f, 0, 1, false, 1, true, "100%" },
    { "sc", "Sidechain", true, Kind::floating, 0, 1, 0, 1, false, 0, true, "0%" },
    { "trkPan", "Track Pan", true, Kind::floating, -1, 1, 0.01f, 1, false, 0, false, "C" },
    { "repeat", "Looper", true, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, "OFF" },
    { "tapeStop", "Tape Stop", true, Kind::toggle, na, na, na, na, false, 0, true, nullptr },
    { "slStretch", "Slice Stretch", true, Kind::floating, 0, 1, 0.001f, 1, false, 0, true, "1.00\xc3\x97" },
};

// One equaliser parameter, expected once per slot and once for the master.
struct EqRow
{
    // Goes behind "eq" or "masterEq" and before the slot index: "1Gain" becomes eq1Gain2 for slot
    // 2 and masterEq1Gain for the master.
    const char* part;
    const char* partName;
    // The upper ends may differ between slot and master. A negative start only marks a symmetric
    // range, whose lower end is taken from the upper one.
    float start, slotEnd, masterEnd;
    bool log;
    float defaultValue;
    const char* defaultText;
};

// Slot and master differ in the gains, 12 against 6 dB, and in the upper end of Q, 10 against 3;
// the other ranges are shared.
const EqRow eqRows[] = {
    { "Hp", "HP", 20, 20000, 20000, true, 20, "20 Hz" },
    { "Lp", "LP", 20, 20000, 20000, true, 20000, "20.0 kHz" },
    { "1Freq", "Bell 1 Freq", 10, 20000, 20000, true, 1000, "1.0 kHz" },
    { "1Gain", "Bell 1 Gain", -12, 12, 6, false, 0, "0.0 dB" },
    { "1Q", "Bell 1 Q", 0.3f, 10, 3, true, 1, "Q 1.00" },
    { "2Freq", "Bell 2 Freq", 10, 20000, 20000, true, 1000, "1.0 kHz" },
    { "2Gain", "Bell 2 Gain", -12, 12, 6, false, 0, "0.0 dB" },
    { "2Q", "Bell 2 Q", 0.3f, 10, 3, true, 1, "Q 1.00" },
};

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, not before each test.
    static void SetUpTestSuite() { processor = std::make_unique<ZembritProcessor>(); }
    // Releases the processor at the end of the suite instead of leaving it to the destruction of
    // static objects at program exit.
    static void TearDownTestSuite() { processor.reset(); }

    static juce::RangedAudioParameter* param (const juce::String& id)
    {
        // Gives null for an unknown id, so callers assert on the result before using it.
        return processor->parameters.getParameter (id);
    }

    static void checkFloat (const juce::String& id, float start, float end, float step, float skew, bool log,
                            float def, const char* text)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (param (id));
        // A failed assertion leaves only this helper; the calling loop goes on with the next
        // parameter.
        ASSERT_NE (p, nullptr) << id;
        const auto& r = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (r.start, start) << id;
        EXPECT_FLOAT_EQ (r.end, end) << id;
        EXPECT_FLOAT_EQ (r.interval, step) << id;
        // Logarithmic ranges do their mapping through conversion functions of their own and keep
        // the neutral skew of 1.
        EXPECT_FLOAT_EQ (r.skew, log ? 1.0f : skew) << id;
        // The tolerance grows with the default: 0.0001 for values up to 1, 0.0375 for 375 ms and 2
        // for 20000 Hz.
        EXPECT_NEAR (p->get(), def, 1e-4f * juce::jmax (1.0f, std::abs (def))) << id;
        if (text != nullptr)
        {
            // Some expected texts hold characters beyond ASCII as UTF-8 bytes, so the literal has
            // to be decoded as UTF-8 before comparing.
            EXPECT_EQ (p->getCurrentValueAsText(), juce::String (juce::CharPointer_UTF8 (text))) << id;
        }
        // For 20 to 20000 Hz the middle is about 632 Hz, for the delay time's 10 to 2000 ms about
        // 141 ms; a linear range would give 10010 and 1005.
        if (log)
        {
            // Halfway along the knob is the geometric middle of a log range.
            EXPECT_NEAR (r.convertFrom0to1 (0.5f), std::sqrt (start * end), 0.01f * std::sqrt (start * end)) << id;
            // Both directions have to be inverses of each other, or a value would drift each time
            // it passes through the host.
            EXPECT_NEAR (r.convertTo0to1 (r.convertFrom0to1 (0.3f)), 0.3f, 1e-5f) << id;
            // A position beyond the end of the knob gives the end value instead of running on
            // along the curve.
            EXPECT_FLOAT_EQ (r.convertFrom0to1 (1.5f), r.convertFrom0to1 (1.0f)) << id;
        }
    }

    static inline std::unique_ptr<ZembritProcessor> processor;
};
} // namespace

TEST_F (ParameterLayoutTest, HasAllParametersWithDistinctIds)
{
    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), zembrit::numHostParameters);

    // A set drops duplicates, so its size equals the parameter count only when no id occurs twice.
    std::set<juce::String> ids;
    int notAutomatable = 0;
    for (auto* p : params)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        ids.insert (ranged->getParameterID());
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // No separate unit label: the unit is part of the value text, as in "375 ms".
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_FALSE (ranged->isMetaParameter());
        notAutomatable += ranged->isAutomatable() ? 0 : 1;
    }
    EXPECT_EQ (ids.size(), (size_t) zembrit::numHostParameters);
    // Two global ones, instrumentType and compOn, plus ten per-slot ones times 8: gate, sliceMode,
    // mono, loopOn, loopPing, eq, phase, resynth, dlySync and trkPan.
    EXPECT_EQ (notAutomatable, 82);
}

TEST_F (ParameterLayoutTest, HostIndexesFollowTheGroupOrder)
{
    // In groups of several parameters a slot's entries stay together: level3 is 10 + 3 * 5 + 2 =
    // 27, the third of five in slot 3, and dlyTime5 is 256 + 5 * 13 + 2 = 323. The effect and
    // equaliser groups have the same inner order as the cache rows. Hosts may address parameters
    // by index, so a parameter inserted in the middle would shift those behind it.
    const std::pair<const char*, int> cases[] = {
        { "masterVolume", 0 }, { "instrumentType", 1 }, { "pitch0", 2 }, { "pitch7", 9 },
        { "lpCutoff0", 10 }, { "level3", 27 }, { "solo7", 49 }, { "shuffle", 50 }, { "gate0", 51 },
        { "loopPing7", 114 }, { "reverse0", 115 }, { "drive0", 147 }, { "eq0", 171 },
        { "formant7", 234 }, { "compOn", 235 }, { "masterBfr", 239 }, { "trimStart0", 240 },
        { "dlySync0", 256 }, { "dlyTime5", 323 }, { "sc7", 359 }, { "eqHp0", 360 },
        { "eq1Gain2", 379 }, { "eq2Q7", 423 }, { "masterEqHp", 424 }, { "masterEq2Q", 431 },
        { "trkPan0", 432 }, { "repeat0", 440 }, { "tapeStop7", 455 }, { "slStretch0", 456 },
        { "slStretch7", 463 },
    };
    const auto& params = processor->getParameters();
    for (auto [id, index] : cases)
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[index])->getParameterID(), id) << index;
}

TEST_F (ParameterLayoutTest, EveryBaseHasItsNameRangeDefaultAndText)
{
    for (const auto& row : rows)
    {
        // A global row makes a single pass, in which the slot number goes unused.
        for (int slot = 0; slot < (row.perSlot ? zembrit::numSlots : 1); ++slot)
        {
            // Ids count slots from 0 and names from 1: pitch0 is called "Pitch 1".
            const juce::String id = row.perSlot ? zembrit::slotParamId (row.base, slot) : juce::String (row.base);
            const juce::String name = row.perSlot ? juce::String (row.name) + " " + juce::String (slot + 1)
                                                  : juce::String (row.name);
            auto* p = param (id);
            ASSERT_NE (p, nullptr) << id;
            // The 100 is the longest name the caller accepts, ample for the names here, so none is
            // cut short.
            EXPECT_EQ (p->getName (100), name) << id;
            EXPECT_EQ (p->isAutomatable(), row.automatable) << id;

            switch (row.kind)
            {
                case Kind::floating:
                    checkFloat (id, row.start, row.end, row.step, row.skew, row.log, row.defaultValue, row.defaultText);
                    break;
                case Kind::choice:
                {
                    auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                    ASSERT_NE (c, nullptr) << id;
                    // The table keeps the default index in its float column, hence the cast.
                    EXPECT_EQ (c->getIndex(), (int) row.defaultValue) << id;
                    EXPECT_EQ (c->getCurrentChoiceName(), row.defaultText) << id;
                    break;
                }
                case Kind::toggle:
                {
                    auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                    ASSERT_NE (b, nullptr) << id;
                    EXPECT_EQ (b->get(), row.defaultValue > 0.5f) << id;
                    break;
                }
            }
        }
    }
}

TEST_F (ParameterLayoutTest, EqualisersHaveTheirRangesAndTexts)
{
    // Slots 0 to 7 first; the extra pass with index 8 is the master.
    for (int eq = 0; eq <= zembrit::numSlots; ++eq)
    {
        const bool master = eq == zembrit::numSlots;
        for (const auto& row : eqRows)
        {
            const juce::String id = master ? "masterEq" + juce::String (row.part)
                                           : "eq" + juce::String (row.part) + juce::String (eq);
            const juce::String name = master ? "Master EQ " + juce::String (row.partName)
                                             : "EQ " + juce::String (row.partName) + " " + juce::String (eq + 1);
            auto* p = param (id);
            ASSERT_NE (p, nullptr) << id;
            EXPECT_EQ (p->getName (100), name);
            EXPECT_TRUE (p->isAutomatable());
            const float end = master ? row.masterEnd : row.slotEnd;
            // The -12 in the table turns into -6 for the master, whose gain ends at 6.
            const float start = row.start < 0 ? -end : row.start; // the gains are symmetric
            // The equaliser ranges have no step and no skew, so these two are fixed here and not
            // in the table.
            checkFloat (id, start, end, 0, 1, row.log, row.defaultValue, row.defaultText);
        }
    }
}

TEST_F (ParameterLayoutTest, ChoiceItems)
{
    auto* instrument = dynamic_cast<juce::AudioParameterChoice*> (param ("instrumentType"));
    ASSERT_NE (instrument, nullptr);
    // The order of the items is the stored index and does not follow the numbers in the texts: "2
    // Snare" is index 3. Reordering them would change what a saved index selects.
    EXPECT_EQ (instrument->choices, (juce::StringArray { "1 Kick", "3 Closed HH", "4 Open HH", "2 Snare",
                                                         "5 Clap", "6 FM", "7 User", "8 User" }));

    auto* division = dynamic_cast<juce::AudioParameterChoice*> (param ("dlyDiv6"));
    ASSERT_NE (division, nullptr);
    // Not sorted by length: 1/4T, two thirds of a beat, comes before 1/8., three quarters of one.
    // The default index 4 is 1/8., and one slot stands for the others here.
    EXPECT_EQ (division->choices, (juce::StringArray { "1/2", "1/4.", "1/4", "1/4T", "1/8.", "1/8", "1/8T",
                                                       "1/16.", "1/16" }));
}

TEST_F (ParameterLayoutTest, ValueTextsGoThroughTheirFunctions)
{
    // A few non-default values, through the parameter as a host would ask.
    const std::tuple<const char*, float, const char*> cases[] = {
        { "formant2", 3.4f, "+3 ST" }, { "snap0", 2.0f, "+100%" }, { "bodyAir1", 0.25f, "38/62" },
        { "eq1Gain4", 3.0f, "+3.0 dB" }, { "masterEq2Q", 0.3f, "Q 0.30" }, { "trkPan5", -0.5f, "L50" },
        { "repeat3", 1.0f, "1/128" }, { "drvTone7", -0.25f, "Dark 25%" }, { "rvbPre0", 250.0f, "250 ms" },
        { "dlyLp2", 999.4f, "999 Hz" },
    };
    // Some texts are relative to a centre: snap runs from 0 to 2 with 1 as 0%, so 2 reads +100%.
    // For bodyAir at 0.25 the shares are 37.5 and 62.5, shown as 38/62 so that they still add up
    // to 100. 999.4 Hz stays below the switch to kHz.
    for (auto [id, value, text] : cases)
    {
        auto* p = param (id);
        ASSERT_NE (p, nullptr) << id;
        // The value goes in as a 0..1 position, so the text comes from what the range makes of it
        // on the way back. The 100 is the longest text accepted.
        EXPECT_EQ (p->getText (p->convertTo0to1 (value), 100), text) << id;
    }
}
