/*
 * Tests the link in both directions between the effect fields the processor holds and the host
 * parameters bound to them. A parameter change writes its field and steps counters; a push or a
 * bound edit carries field values to the parameters, which bound them and hand the accepted value
 * back. Each test gets a fresh processor with a recorder attached, so that counters start at 0 and
 * the recorded ids show what the host was told, in order.
 */
#include "core/CoreTestHelpers.h"
#include "core/ParameterTexts.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
/** What the host sees: gestures begun and ended, values sent. */
struct HostRecorder : public juce::AudioProcessorListener
{
    juce::StringArray begun, ended, changed;
    // Has to be set before the first callback, since idOf dereferences it.
    juce::AudioProcessor* processor = nullptr;

    juce::String idOf (int index) const
    {
        // A parameter without an id is recorded as an empty string, which then shows up in the
        // list comparisons.
        auto* param = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor->getParameters()[index]);
        return param != nullptr ? param->paramID : juce::String();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.add (idOf (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun.add (idOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended.add (idOf (index)); }

    void clear() { begun.clear(); ended.clear(); changed.clear(); }
};

class ParameterCache : public ::testing::Test
{
protected:
    // Declared before the reference below, because members are initialised in declaration order
    // and the reference binds to the object this pointer owns.
    std::unique_ptr<ZembritProcessor> owner = std::make_unique<ZembritProcessor>();
    ZembritProcessor& p = *owner;
    HostRecorder host;

    void SetUp() override
    {
        host.processor = &p;
        p.addListener (&host);
    }
    // The recorder is destroyed before the processor, being declared later, so it has to leave the
    // listener list first.
    void TearDown() override { p.removeListener (&host); }

    // The parameter's current value in its own units, not 0..1. The id has to exist, as the
    // pointer is not checked.
    float plainValue (const juce::String& id) const
    {
        auto* param = p.parameters.getParameter (id);
        return param->convertFrom0to1 (param->getValue());
    }
};

TEST_F (ParameterCache, RowsBindEveryEffectParameterInOrder)
{
    const auto& rows = p.getCacheRows();
    // 8 slots with 13 delay, reverb and drive rows each give 104; 9 equaliser blocks with 8 rows
    // each give 72. Row 103 is thus 7 * 13 + 12, the last one of slot 7, and the master block
    // starts at 104 + 8 * 8 = 168.
    ASSERT_EQ (rows.size(), 176u);

    const std::pair<int, const char*> ids[] {
        { 0, "dlySync0" }, { 1, "dlyDiv0" }, { 12, "sc0" }, { 13, "dlySync1" }, { 103, "sc7" },
        { 104, "eqHp0" }, { 106, "eq1Freq0" }, { 111, "eq2Q0" }, { 112, "eqHp1" }, { 167, "eq2Q7" },
        { 168, "masterEqHp" }, { 171, "masterEq1Gain" }, { 175, "masterEq2Q" },
    };
    for (const auto& [row, id] : ids)
    {
        ASSERT_NE (rows[(size_t) row].parameter, nullptr) << id;
        EXPECT_EQ (rows[(size_t) row].parameter->paramID, juce::String (id)) << "row " << row;
    }

    int boolRows = 0, divisionRows = 0, counted = 0;
    for (const auto& row : rows)
    {
        EXPECT_NE (row.parameter, nullptr);
        // Comparing the two null tests with "not equal" acts as an exclusive or: it fails when
        // both pointers are set and when neither is.
        EXPECT_NE (row.value == nullptr, row.flag == nullptr) << "exactly one field per row";
        boolRows += row.flag != nullptr ? 1 : 0;
        divisionRows += row.isDivision ? 1 : 0;
        counted += row.changeCounter != nullptr ? 1 : 0;
    }
    EXPECT_EQ (boolRows, 8);
    EXPECT_EQ (divisionRows, 8);
    EXPECT_EQ (counted, 72) << "only the equaliser rows carry a block counter";
    EXPECT_EQ (rows[171].changeCounter, &p.eqBlocks[ZembritProcessor::masterEqBlock].changeCounter);
    // Row 113 is 104 + 8 + 1, the second row of slot 1's block, and shares that block's counter.
    EXPECT_EQ (rows[113].changeCounter, &p.eqBlocks[1].changeCounter);
}

TEST_F (ParameterCache, ChangesWriteTheirFieldAndStepTheirCounters)
{
    struct Case
    {
        const char* id;
        float newValue;
        // The field's address is the key by which its row is looked up below, which also lets
        // float and bool fields share one table.
        const void* field;
        float expected;      // bool fields as 0 or 1
        int eqBlock;         // whose counter moves, or -1
    };
    // Values are plain ones, and for a division the value is an index: 2.5 rounds to 2 and gives
    // 1.0, while -1 and 12 are held to 0 and 8 and give 2.0 and 0.25. A switch is on only above
    // 0.5. The cases run in order on one processor, so repeated ids overwrite each other.
    const Case cases[] {
        { "dlyDiv0", 4.0f, &p.delayBlocks[0].divisionFactor, 0.75f, -1 },
        { "dlyDiv0", 2.5f, &p.delayBlocks[0].divisionFactor, 1.0f, -1 },    // halves to even
        { "dlyDiv0", -1.0f, &p.delayBlocks[0].divisionFactor, 2.0f, -1 },
        { "dlyDiv0", 12.0f, &p.delayBlocks[0].divisionFactor, 0.25f, -1 },
        { "dlySync3", 0.5f, &p.delayBlocks[3].sync, 0.0f, -1 },
        { "dlySync3", 0.51f, &p.delayBlocks[3].sync, 1.0f, -1 },
        { "dlyTime5", 800.0f, &p.delayBlocks[5].timeMs, 800.0f, -1 },
        { "rvbSize2", 0.1f, &p.reverbBlocks[2].size, 0.1f, -1 },
        { "trkWidth7", 1.5f, &p.driveBlocks[7].trackWidth, 1.5f, -1 },
        { "sc1", 0.4f, &p.driveBlocks[1].sidechain, 0.4f, -1 },
        { "eq2Gain5", -3.0f, &p.eqBlocks[5].gain[1], -3.0f, 5 },
        { "eqLp0", 9000.0f, &p.eqBlocks[0].lpHz, 9000.0f, 0 },
        { "masterEq1Q", 2.0f, &p.eqBlocks[8].width[0], 2.0f, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Counters run on from case to case, so each case compares with a snapshot taken just
        // before its call.
        std::array<std::int32_t, ZembritProcessor::numEqBlocks> before {};
        for (size_t b = 0; b < before.size(); ++b)
            before[b] = p.eqBlocks[b].changeCounter.get();
        const auto globalBefore = p.parameterChangeCounter.get();

        // Called directly instead of through the host, which lets values such as 12 arrive that
        // the parameter itself would not hold.
        p.parameterChanged (c.id, c.newValue);

        EXPECT_EQ (p.parameterChangeCounter.get(), globalBefore + 1);
        // With eqBlock at -1 no index matches, so every block counter has to stay where it was.
        for (int b = 0; b < ZembritProcessor::numEqBlocks; ++b)
            EXPECT_EQ (p.eqBlocks[(size_t) b].changeCounter.get(), before[(size_t) b] + (b == c.eqBlock ? 1 : 0)) << "block " << b;

        const auto& row = p.cacheRows[(size_t) p.cacheRowByField.at (c.field)];
        const float got = row.flag != nullptr ? (row.flag->load() ? 1.0f : 0.0f) : row.value->load();
        EXPECT_EQ (got, c.expected);
    }

    // Parameters without a row change nothing and count nothing.
    const auto globalBefore = p.parameterChangeCounter.get();
    // The first id is a real parameter without a cached field, the second does not exist, and the
    // third call takes the first one's way through the host.
    p.parameterChanged ("masterVolume", 0.3f);
    p.parameterChanged ("noSuchParameter", 1.0f);
    zbtest::setParameter (p, "masterVolume", 0.3f);
    EXPECT_EQ (p.parameterChangeCounter.get(), globalBefore);
}

TEST_F (ParameterCache, HostChangesReachTheFields)
{
    zbtest::setParameter (p, "dlyTime3", 800.0f);
    zbtest::setParameter (p, "dlyDiv6", 2.0f);
    zbtest::setParameter (p, "dlySync6", 0.0f);
    zbtest::setParameter (p, "masterEqHp", 120.0f);

    // The value went to 0..1 and back through a logarithmic range, so it is compared with a
    // tolerance.
    EXPECT_NEAR (p.delayBlocks[3].timeMs.load(), 800.0f, 0.01f);
    EXPECT_EQ (p.delayBlocks[6].divisionFactor.load(), 1.0f);
    EXPECT_FALSE (p.delayBlocks[6].sync.load());
    EXPECT_NEAR (p.eqBlocks[8].hpHz.load(), 120.0f, 0.01f);
    EXPECT_EQ (p.eqBlocks[8].changeCounter.get(), 1);
    // One count for each of the four parameters set above; just one of them belongs to an
    // equaliser block.
    EXPECT_EQ (p.parameterChangeCounter.get(), 4);
}

TEST_F (ParameterCache, PushSendsDivisionsAsTheirNearestIndex)
{
    struct Case { float factor; int index; };
    // 0.7 is nearer to the two thirds of 1/4T (index 3) than to the 0.75 of 1/8. (index 4).
    // Factors of 0 and below go to index 0, although 0.25 at index 8 would be numerically closest.
    const Case cases[] {
        { 0.7f, 3 }, { 0.68f, 3 },   // the second leaves the parameter where it is
        { 1.2f, 2 }, { 3.0f, 0 }, { 0.1f, 8 }, { 0.0f, 0 }, { -1.0f, 0 }, { 0.75f, 4 },
    };
    for (const auto& c : cases)
    {
        // The cases share one slot, so each starts from the index the previous one left. With 0.68
        // the index is already 3 and only the field has to be corrected.
        p.delayBlocks[1].divisionFactor = c.factor;
        p.pushCachedParametersToHost();
        EXPECT_EQ (juce::roundToInt (plainValue ("dlyDiv1")), c.index) << "factor " << c.factor;
        EXPECT_EQ (p.delayBlocks[1].divisionFactor.load(), delayDivisionFactors()[(size_t) c.index].factor)
            << "the field holds the exact factor of the division, factor " << c.factor;
    }
    EXPECT_TRUE (host.begun.isEmpty()) << "a push begins no gesture";
}

TEST_F (ParameterCache, PushBoundsOutOfRangeFieldsByTheirParameters)
{
    // Outside the 10 to 2000 ms of its parameter, as is the gain of 20 outside its -12 to 12.
    // Storing into a field does not check the range.
    p.delayBlocks[4].timeMs = 5000.0f;
    p.delayBlocks[4].sync = false;
    p.eqBlocks[2].gain[0] = 20.0f;
    const auto before = p.parameterChangeCounter.get();

    p.pushCachedParametersToHost();
    EXPECT_FLOAT_EQ (plainValue ("dlyTime4"), 2000.0f);
    EXPECT_FLOAT_EQ (p.delayBlocks[4].timeMs.load(), 2000.0f);
    EXPECT_EQ (plainValue ("dlySync4"), 0.0f);
    EXPECT_FLOAT_EQ (p.eqBlocks[2].gain[0].load(), 12.0f);
    // Asks only that the count moved, leaving open how many steps one push takes.
    EXPECT_GT (p.parameterChangeCounter.get(), before);
    EXPECT_TRUE (host.changed.contains ("dlyTime4"));

    // Again, with the parameter already at its end: the field still follows it.
    p.delayBlocks[4].timeMs = 5000.0f;
    // The bounded value equals what the parameter holds, so a change notification cannot be relied
    // on to correct the field here.
    p.pushCachedParametersToHost();
    EXPECT_FLOAT_EQ (p.delayBlocks[4].timeMs.load(), 2000.0f);

    // Untouched fields push to the values their parameters already hold.
    EXPECT_NEAR (plainValue ("dlyTime0"), 375.0f, 0.01f);
    EXPECT_NEAR (plainValue ("rvbLp7"), 8000.0f, 0.1f);
    EXPECT_EQ (plainValue ("dlySync7"), 1.0f);
}

TEST_F (ParameterCache, BoundEqualiserEditsBeginOneGesturePerParameter)
{
    auto& eq = p.eqBlocks[2];
    // The memory of one drag: it holds the parameters whose gesture is open and goes into each
    // call, which adds a parameter only when its gesture begins.
    juce::Array<juce::RangedAudioParameter*> gestures;

    // Index 0 is bell 1 and index 1 is bell 2, hence the ids eq1Gain2 and eq2Freq2 for slot 2. The
    // fields are written before the counter steps.
    eq.gain[0].exchange (6.0f);
    eq.freq[1].exchange (500.0f);
    eq.changeCounter.increment();
    p.setBoundParameters (&eq, gestures);

    EXPECT_EQ (host.begun, juce::StringArray ({ "eq1Gain2", "eq2Freq2" }));
    EXPECT_EQ (host.changed, juce::StringArray ({ "eq1Gain2", "eq2Freq2" }));
    EXPECT_EQ (gestures.size(), 2);
    EXPECT_NEAR (plainValue ("eq1Gain2"), 6.0f, 1.0e-4f);
    EXPECT_NEAR (plainValue ("eq2Freq2"), 500.0f, 0.01f);
    // Taking over the stored value matters for the next call: a rounding difference left between
    // field and parameter would look like a new edit and be sent again.
    EXPECT_EQ (eq.freq[1].load(), plainValue ("eq2Freq2")) << "the field holds the value as the parameter stores it";
    // One step from the edit itself and one for each of the two parameters that were sent.
    EXPECT_EQ (eq.changeCounter.get(), 3);

    // The same drag goes on: values are sent, no gesture is begun again.
    host.clear();
    eq.gain[0].exchange (3.0f);
    eq.changeCounter.increment();
    p.setBoundParameters (&eq, gestures);
    EXPECT_TRUE (host.begun.isEmpty());
    EXPECT_EQ (host.changed, juce::StringArray ({ "eq1Gain2" }));
    EXPECT_EQ (gestures.size(), 2);

    // Nothing changed: nothing is sent.
    host.clear();
    p.setBoundParameters (&eq, gestures);
    EXPECT_TRUE (host.begun.isEmpty());
    EXPECT_TRUE (host.changed.isEmpty());

    // The caller ends the gestures when the drag is over.
    for (auto* param : gestures)
        param->endChangeGesture();
    // An emptied list makes the next drag begin its gestures anew.
    gestures.clear();
    EXPECT_EQ (host.ended, juce::StringArray ({ "eq1Gain2", "eq2Freq2" }));

    // A block that is not one of the processor's does nothing.
    EqCache stray;
    // Holds a changed gain, so the empty lists below show that the block's identity decides and
    // not its content.
    stray.gain[0] = 9.0f;
    host.clear();
    p.setBoundParameters (&stray, gestures);
    EXPECT_TRUE (host.changed.isEmpty());
    EXPECT_TRUE (gestures.isEmpty());

    // The master block is bound too, with its own narrower range.
    auto& master = p.eqBlocks[ZembritProcessor::masterEqBlock];
    master.gain[1].exchange (10.0f);
    p.setBoundParameters (&master, gestures);
    EXPECT_EQ (host.begun, juce::StringArray ({ "masterEq2Gain" }));
    // 10 dB would fit a slot's range of 12 but is held to the master's 6, and the field receives
    // the bounded value.
    EXPECT_FLOAT_EQ (master.gain[1].load(), 6.0f);
}

TEST_F (ParameterCache, FieldsFindTheirParameters)
{
    // Fields of different types are looked up by address alone, so the pointers are untyped.
    const std::pair<const void*, const char*> bound[] {
        { &p.delayBlocks[2].timeMs, "dlyTime2" },
        { &p.delayBlocks[0].sync, "dlySync0" },
        { &p.reverbBlocks[7].preDelayMs, "rvbPre7" },
        { &p.driveBlocks[4].driveTone, "drvTone4" },
        { &p.eqBlocks[3].hpHz, "eqHp3" },
        { &p.eqBlocks[ZembritProcessor::masterEqBlock].width[1], "masterEq2Q" },
    };
    for (const auto& [field, id] : bound)
    {
        auto* param = p.parameterForCacheValue (field);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_EQ (param->paramID, juce::String (id));
    }

    EXPECT_EQ (p.parameterForCacheValue (&p.eqBlocks[3].bandCount), nullptr) << "the bell count has no parameter";
    EXPECT_EQ (p.parameterForCacheValue (&p.chromaticMask), nullptr);

    // A division factor becomes its index. Other fields pass unchanged and unbounded: 0.7 stays
    // 0.7 even for the delay time, whose range starts at 10.
    EXPECT_EQ (p.hostValueForCacheValue (&p.delayBlocks[5].divisionFactor, 0.7f), 3.0f);
    EXPECT_EQ (p.hostValueForCacheValue (&p.delayBlocks[5].divisionFactor, 0.25f), 8.0f);
    EXPECT_EQ (p.hostValueForCacheValue (&p.delayBlocks[5].timeMs, 0.7f), 0.7f);
    EXPECT_EQ (p.hostValueForCacheValue (&p.chromaticMask, 0.7f), 0.7f);
}

} // namespace
