/*
 * Drives whole processors the way a host does and checks what they report, hold and release.
 * Switches are set through the host-facing parameters, while patterns, locks and statuses are read
 * or written directly on the processor's members. The tests follow an instance from its default
 * state through mute and solo decisions to rendering, editor creation and destruction. Each test
 * builds its own processor, but the embedded typefaces are shared between instances, so the test
 * for them first clears what is held.
 */
#include "core/ZembritProcessor.h"
#include "support/ProcessorRunner.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
// Goes through the parameter so that its listeners are notified, with 1 and 0 as the normalised on
// and off. A failed assertion returns from this helper only; the calling test carries on.
void setSwitch (ZembritProcessor& p, const char* base, int slot, bool on)
{
    auto* param = p.parameters.getParameter (zembrit::slotParamId (base, slot));
    ASSERT_NE (param, nullptr);
    param->setValueNotifyingHost (on ? 1.0f : 0.0f);
}
} // namespace

TEST (Processor, AnswersTheHostQueries)
{
    ZembritProcessor p;
    EXPECT_EQ (p.getName(), "Zembrit");
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 2.0);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // The index is ignored, so even values outside the single program, such as 5 and -1, get the
    // same name.
    for (int index : { 0, 5, -1 })
        EXPECT_EQ (p.getProgramName (index), "Default") << index;
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (Processor, HasOneStereoOutputBusAndNoInput)
{
    ZembritProcessor p;
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);

    // The layouts are only offered for a yes or no; the processor keeps its own. The third has a
    // valid output and is refused for its input bus alone.
    juce::AudioProcessor::BusesLayout stereo, mono, withInput;
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    withInput.outputBuses.add (juce::AudioChannelSet::stereo());
    withInput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.checkBusesLayoutSupported (stereo));
    EXPECT_FALSE (p.checkBusesLayoutSupported (mono));
    EXPECT_FALSE (p.checkBusesLayoutSupported (withInput));
}

TEST (Processor, FreshInstanceHoldsTheDefaultPatterns)
{
    ZembritProcessor p;
    // Bit n stands for step n, so each hex digit covers four steps. 0x44444444 has bit 2 set in
    // every digit: steps 2, 6, 10 and so on up to 30.
    const juce::uint32 masks[] = { 0x11111111u, 0x44444444u, 0u, 0x10101010u, 0u, 0u, 0u, 0u };
    for (int s = 0; s < 8; ++s)
    {
        EXPECT_EQ (p.activeSteps[(size_t) s].load(), masks[s]) << s;
        EXPECT_EQ ((int) p.patternLengths[s], 32);
        // Step numbers start at 0, so -1 is needed to say that no step has played.
        EXPECT_EQ ((int) p.playingSteps[s], -1);
        EXPECT_EQ ((int) p.lastTriggeredSteps[s], -1);
        for (int n = 0; n < 32; ++n)
        {
            for (int v = 0; v < 3; ++v)
                EXPECT_EQ ((float) p.stepVelocities[s][n][v], 127.0f);
            EXPECT_EQ ((int) p.stepRatchets[s][n], 1);
            EXPECT_EQ ((int) p.stepGates[s][n], 1);
            EXPECT_EQ ((float) p.stepPans[s][n], 0.0f);
            EXPECT_EQ ((int) p.stepCycles[s][n], 0);
            // NaN marks an empty lock because 0 is a usable value. It never equals itself, so it
            // has to be tested with isnan.
            for (int k = 0; k < ZembritProcessor::numLockKinds; ++k)
                EXPECT_TRUE (std::isnan ((float) p.stepLocks[k][s][n]));
            for (int r = 0; r < ZembritProcessor::numEqLockRows; ++r)
                EXPECT_TRUE (std::isnan ((float) p.eqStepLocks[s][r][n]));
        }
    }
    for (int n = 0; n < 32; ++n)
    {
        EXPECT_TRUE (std::isnan ((float) p.shuffleStepLocks[n]));
        EXPECT_TRUE (std::isnan ((float) p.feedbackStepLocks[n]));
    }
    // The kick on every fourth step from 0, the closed hat from 2, the snare on 4, 12, 20, 28.
    EXPECT_EQ (p.activeSteps[3].load(), (1u << 4) | (1u << 12) | (1u << 20) | (1u << 28));
    // The tempo is held as a whole number of hundredths: 12000 is 120.00.
    EXPECT_EQ ((int) p.tempoTimes100, 12000);
    EXPECT_EQ (p.selectedSlot(), 0);
}

TEST (Processor, ResolvesEveryRawParameterValue)
{
    ZembritProcessor p;
    // A null entry would crash code that reads a value through it, so every index is checked.
    for (int s = 0; s < 8; ++s)
        for (int i = 0; i < ZembritProcessor::numRawSlotParams; ++i)
            EXPECT_NE (p.rawSlotParams[s][i], nullptr) << s << " " << i;
    for (int i = 0; i < ZembritProcessor::numRawGlobalParams; ++i)
        EXPECT_NE (p.rawGlobalParams[i], nullptr) << i;
}

TEST (Processor, SoloOverridesMute)
{
    struct Case
    {
        juce::uint32 muted, soloed, silenced;
    };
    // Without a solo, the silenced slots are the muted ones. With one or more, they are all the
    // slots not soloed, whatever the mutes say: soloed 0x81 keeps slots 0 and 7 and silences the
    // other six, 0x7e.
    const Case cases[] = {
        { 0x00, 0x00, 0x00 },
        { 0x05, 0x00, 0x05 },
        { 0x04, 0x04, 0xfb }, // slot 2 soloed and muted still plays; all others are silenced
        { 0x00, 0x81, 0x7e },
        { 0xff, 0x10, 0xef },
    };
    ZembritProcessor p;
    for (const auto& c : cases)
    {
        // Both switches are written for all slots, off as well as on, so nothing remains from the
        // previous case. The checks wait for a second loop because a solo on a later slot changes
        // the answer for earlier ones.
        for (int s = 0; s < 8; ++s)
        {
            setSwitch (p, "mute", s, (c.muted >> s) & 1);
            setSwitch (p, "solo", s, (c.soloed >> s) & 1);
        }
        for (int s = 0; s < 8; ++s)
            EXPECT_EQ (p.isSlotSilenced (s), (bool) ((c.silenced >> s) & 1)) << "muted " << c.muted << " soloed " << c.soloed << " slot " << s;
    }
}

TEST (Processor, AudibleNeedsASoundStepsAndNoSilence)
{
    ZembritProcessor p;
    p.sampleLoader.stopThread (2000); // keep the statuses where the test puts them

    struct Case
    {
        int status;
        juce::uint32 mask;
        bool muted, audible;
    };
    // Only statuses 1 and 2 count as having a sound. The last two rows keep status 2 and take away
    // the steps or add a mute, to show that either is enough to make the slot inaudible.
    const Case cases[] = {
        { 0, 0x1, false, false }, { 1, 0x1, false, true }, { 2, 0x1, false, true },
        { 3, 0x1, false, false }, { 4, 0x1, false, false }, { 2, 0x0, false, false },
        { 2, 0x1, true, false },
    };
    for (const auto& c : cases)
    {
        p.slotStatuses[0] = c.status;
        p.activeSteps[0] = c.mask;
        setSwitch (p, "mute", 0, c.muted);
        EXPECT_EQ (p.isSlotAudible (0), c.audible) << c.status << " " << c.mask << " " << c.muted;
    }
    // Slots just outside 0 to 7 answer false instead of reading past the arrays.
    EXPECT_FALSE (p.isSlotAudible (-1));
    EXPECT_FALSE (p.isSlotAudible (8));
}

TEST (Processor, ThreadsRunAndStopPromptlyWhenIdle)
{
    // Repeating the cycle gives a stop request that is only sometimes missed more chances to show
    // up.
    for (int round = 0; round < 20; ++round)
    {
        auto p = std::make_unique<ZembritProcessor>();
        EXPECT_TRUE (p->sampleLoader.isThreadRunning());
        EXPECT_TRUE (p->slotRenderer.isThreadRunning());
        EXPECT_EQ (p->sampleLoader.getThreadName(), "Zembrit samples");
        EXPECT_EQ (p->slotRenderer.getThreadName(), "Zembrit renders");

        // The clock starts after the thread checks, so only the destructor is timed. It has to
        // wake both idle threads and wait for them to end.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.reset();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "destruction waited for a time-out";
    }
}

TEST (Processor, LastProcessorReleasesTheSharedTypefaces)
{
    // Typefaces may still be held from earlier in the same run; dropping them makes the counts
    // below start from none.
    releaseEmbeddedTypefaces();
    auto first = std::make_unique<ZembritProcessor>();
    // With two instances alive, destroying the first must leave all five typefaces in place for
    // the second.
    auto second = std::make_unique<ZembritProcessor>();
    makeEmbeddedTypefaces(); // what an editor does when it is built
    ASSERT_NE (getEmbeddedTypeface (EmbeddedFont::rubikRegular), nullptr);
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 5);

    first.reset();
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 5);
    second.reset();
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 0);
}

TEST (Processor, IsSilentAndAllocatesNothingPerBlock)
{
    ZembritProcessor p;
    zbtest::ProcessorRunner runner (p, 48000.0, 512);
    // The guard has to be on before rendering starts, or the blocks would run without the
    // allocation check.
    runner.guardAllocations = true;
    // One second is rendered with mixed block sizes, from a single sample to the full 512,
    // including 333, which is no power of two.
    const auto out = runner.render (48000, std::vector<int> { 512, 1, 64, 333 });
    // The peak covers all channels and must be exactly zero, so even faint noise fails.
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST (Processor, EditorIsCreatedAndDestroyed)
{
    ZembritProcessor p;
    // The caller owns the returned editor, hence the smart pointer.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 800);
    // The processor must forget its active editor before the object is deleted, otherwise it would
    // keep a dangling pointer and JUCE would assert.
    p.editorBeingDeleted (editor.get());
    editor.reset();
}
