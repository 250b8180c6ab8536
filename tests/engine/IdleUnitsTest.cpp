// Units whose settings and input make them silent skip their sample loops: a send of 0 into a
// delay or reverb that holds nothing, a drive at 0, a slot with nothing sounding. Each case is
// rendered twice through the whole processor, skipping and with every unit made to work, and
// the two must agree bit for bit, across wake-ups that fall inside blocks of 37 and 64 samples.
#include "engine/EngineMath.h"
#include "engine/LoopRender.h"
#include "support/ProcessorRunner.h"
#include "support/ReferenceKits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace
{
constexpr double rate = 48000.0;

struct Case
{
    const char* name;
    std::function<void (ZembritProcessor&)> configure;
    // Called before each block with the block's first sample: knob moves between blocks.
    std::function<void (ZembritProcessor&, juce::int64)> beforeBlock;
};

juce::AudioBuffer<float> render (const Case& c, int blockSize, bool skip)
{
    zembrit::idleUnitsSkip = skip;
    auto processor = std::make_unique<ZembritProcessor>();
    zbkits::configurePlainKit (*processor);
    if (c.configure)
        c.configure (*processor);
    zbtest::ProcessorRunner runner (*processor, rate, 512);
    auto& p = *processor;
    if (c.beforeBlock)
        runner.beforeBlock = [&] (juce::int64 first, int) { c.beforeBlock (p, first); };
    auto out = runner.render (9 * (int) rate, blockSize);
    zembrit::idleUnitsSkip = true;
    return out;
}

void setSlotKnob (ZembritProcessor& p, const char* id, int slot, float value)
{
    auto* param = p.parameters.getParameter (zembrit::slotParamId (id, slot));
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** True when the two renders hold the same bits; otherwise says where they first differ. */
::testing::AssertionResult sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float x = a.getSample (ch, i), y = b.getSample (ch, i);
            if (std::memcmp (&x, &y, sizeof x) != 0)
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": " << x << " against " << y;
        }
    return ::testing::AssertionSuccess();
}

const Case cases[] {
    // The plain kit as it is: the toms, the open hat and the crash sit idle most of the time
    // and wake at their one hit.
    { "the plain kit", {}, {} },
    // Sends that open on the open hat's and a tom's one step, long after their units rested.
    { "a delay send that opens at a step",
      [] (ZembritProcessor& p) { p.stepLocks[(int) StepLockKind::delay][3][14] = 0.8f; }, {} },
    // The reverb keeps its own rest, which starts the room afresh: the worked render rests it
    // too, and what is compared is the skipped send and return.
    { "a reverb send that opens at a step",
      [] (ZembritProcessor& p) { p.stepLocks[(int) StepLockKind::reverb][4][22] = 0.6f; }, {} },
    // A send open from the start wakes a delay that was prepared at rest.
    { "a delay send open from the start",
      [] (ZembritProcessor& p) { setSlotKnob (p, "delay", 0, 0.3f); }, {} },
    { "a delay send turned up and down again", {},
      [] (ZembritProcessor& p, juce::int64 first)
      {
          if (first >= 5 * (juce::int64) rate)
              setSlotKnob (p, "delay", 2, first < 6 * (juce::int64) rate ? 0.4f : 0.0f);
      } },
    // A snare that starts to duck under the kick inside a pass, long after the kick's
    // follower went on alone.
    { "a slot that starts to duck", {},
      [] (ZembritProcessor& p, juce::int64 first)
      { p.driveBlocks[1].sidechain = first >= 5 * (juce::int64) rate ? 0.5f : 0.0f; } },
    // A drive turned up while the snare sounds and back to 0.
    { "a drive turned up and down again", {},
      [] (ZembritProcessor& p, juce::int64 first)
      {
          if (first >= 4 * (juce::int64) rate + 1000)
              setSlotKnob (p, "drive", 1, first < 6 * (juce::int64) rate ? 0.3f : 0.0f);
      } },
};
} // namespace

TEST (IdleUnits, SkippedBlocksGiveTheBitsOfWorkedOnes)
{
    for (const auto& c : cases)
        for (int blockSize : { 37, 64 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", blocks of " + juce::String (blockSize));
            const auto skipped = render (c, blockSize, true);
            const auto worked = render (c, blockSize, false);
            EXPECT_TRUE (sameBits (skipped, worked));
            EXPECT_GT (skipped.getMagnitude (0, 0, skipped.getNumSamples()), 0.05f);
        }
}

TEST (IdleUnits, TheLoopRenderSkipsToTheBitsItWouldWorkOut)
{
    const int slots[] { 0, 1, 2, 3, 4, 5, 6, 7 };
    for (const auto& c : cases)
    {
        if (c.beforeBlock)
            continue; // the loop render reads the knobs once
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> loops[2];
        for (bool skip : { true, false })
        {
            zembrit::idleUnitsSkip = skip;
            auto processor = std::make_unique<ZembritProcessor>();
            zbkits::configurePlainKit (*processor);
            if (c.configure)
                c.configure (*processor);
            ASSERT_TRUE (renderLoop (*processor, slots, 8, true, 120.0, rate, loops[skip ? 0 : 1]));
        }
        zembrit::idleUnitsSkip = true;
        EXPECT_TRUE (sameBits (loops[0], loops[1]));
        EXPECT_GT (loops[0].getMagnitude (0, 0, loops[0].getNumSamples()), 0.05f);
    }
}
