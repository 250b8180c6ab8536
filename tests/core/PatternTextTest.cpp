// Pattern text (a slot's whole pattern on one line) and the fill patterns kept in the state.
#include "core/StateTestHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace zbtest;

// The fixture is built anew for each test, so edits to a slot never carry over into the next test.
class PatternText : public ::testing::Test
{
protected:
    // The owner must stay declared above the reference: members are initialised in declaration
    // order, and the reference is bound to what the owner holds.
    std::unique_ptr<ZembritProcessor> owner = freshProcessor();
    ZembritProcessor& p = *owner;

    /** A pattern text whose 32 steps are all the given entry. */
    static juce::String textWithSteps (const juce::String& header, const juce::String& entry, int steps = 32)
    {
        // Each entry brings its own leading semicolon, so 32 steps after the header make 33
        // tokens. Another step count yields a text that the reader has to refuse.
        juce::String text (header);
        for (int n = 0; n < steps; ++n)
            text << ';' << entry;
        return text;
    }

    // An unset lock is written as a lone n. A step has 17 value locks and six equaliser locks,
    // hence the 23 fields in the expected entries.
    static juce::String nFields (int count) { return juce::String::repeatedString (" n", count); }
};

TEST_F (PatternText, ADefaultStepIsWrittenAsItsFields)
{
    // Only bit 0 is set, so step 0 is active and step 1 is not; their two entries differ in the
    // first field alone.
    p.activeSteps[4].store (1u);
    const auto text = p.writePatternText (4);
    const auto tokens = juce::StringArray::fromTokens (text, ";", {});
    ASSERT_EQ (tokens.size(), 33);
    EXPECT_EQ (tokens[0], "p1 32");
    EXPECT_EQ (tokens[1], "1 127.00000 127.00000 127.00000 1 1 0.00000 0" + nFields (23));
    EXPECT_EQ (tokens[2], "0 127.00000 127.00000 127.00000 1 1 0.00000 0" + nFields (23));
}

TEST_F (PatternText, WritingThenReadingRestoresEveryStep)
{
    // The fixed seed repeats the same values in every run. Taking remainders of the raw generator
    // output also avoids the standard distributions, whose results may differ between libraries.
    std::mt19937 rng (7);
    auto random = [&rng] (double low, double high) { return (float) (low + (high - low) * (rng() % 100001) / 100000.0); };

    const int slot = 6;
    for (int n = 0; n < 32; ++n)
    {
        StepData d;
        d.active = (rng() & 1) != 0;
        for (auto& v : d.velocity)
            v = random (1.0, 127.0);
        d.ratchet = 1 + (int) (rng() % 3);
        d.gateSteps = 1 + (int) (rng() % 32);
        d.pan = random (-1.0, 1.0);
        // The cast lets the whole 32-bit range through, negative numbers included.
        d.cycle = (juce::int32) rng();
        // About a third of the locks stay empty, so both the n marker and real numbers pass
        // through the text.
        for (auto& lock : d.locks)
            lock = rng() % 3 == 0 ? zembrit::noLock() : random (-100.0, 100.0);
        for (auto& lock : d.eqLocks)
            lock = rng() % 3 == 0 ? zembrit::noLock() : random (20.0, 20000.0);
        // These two locks belong to rows shared by all slots. They are set here to prove that they
        // stay out of the text.
        d.shuffleLock = 0.25f;
        d.feedbackLock = 0.5f;
        p.writeStep (slot, n, d);
    }
    // The length is shorter than the pattern on purpose: steps beyond 13 must still be written and
    // restored.
    p.setPatternLength (slot, 13);

    const auto text = p.writePatternText (slot);
    auto other = freshProcessor();
    // This differs from the 0.25 written in the source processor, so a reader that touched the
    // shared row would be noticed below.
    other->setShuffleLock (3, 0.75f);
    other->readPatternText (slot, text);

    EXPECT_EQ (other->activeSteps[(size_t) slot].load(), p.activeSteps[(size_t) slot].load());
    EXPECT_EQ (other->getPatternLength (slot), 13);
    // The text keeps five decimals, so the source value is rounded in the same way before it is
    // compared. The small tolerances then only have to absorb float precision.
    auto rounded = [] (float v) { return std::round ((double) v * 100000.0) / 100000.0; };
    for (int n = 0; n < 32; ++n)
    {
        const auto a = p.readStep (slot, n), b = other->readStep (slot, n);
        for (int h = 0; h < 3; ++h)
            EXPECT_NEAR (b.velocity[h], rounded (a.velocity[h]), 1e-4) << n;
        EXPECT_EQ (b.ratchet, a.ratchet);
        EXPECT_EQ (b.gateSteps, a.gateSteps);
        EXPECT_NEAR (b.pan, rounded (a.pan), 1e-6);
        EXPECT_EQ (b.cycle, a.cycle);
        for (int k = 0; k < ZembritProcessor::numLockKinds; ++k)
        {
            // Emptiness is compared first, because a NaN is never near anything and would fail the
            // numeric check even where both locks are empty.
            EXPECT_EQ (std::isnan (b.locks[k]), std::isnan (a.locks[k])) << n << " lock " << k;
            if (! std::isnan (a.locks[k]))
            {
                EXPECT_NEAR (b.locks[k], rounded (a.locks[k]), 1e-4);
            }
        }
        // An empty lock is replaced by -1, which lies outside the 20 to 20000 used here, so an
        // empty lock against a set one still fails. The tolerance is wider because floats near
        // 20000 are about 0.002 apart.
        for (int r = 0; r < ZembritProcessor::numEqLockRows; ++r)
            EXPECT_NEAR (std::isnan (b.eqLocks[r]) ? -1.0 : b.eqLocks[r], std::isnan (a.eqLocks[r]) ? -1.0 : rounded (a.eqLocks[r]), 2e-3);
    }
    EXPECT_EQ (other->getShuffleLock (3), 0.75f) << "the shared rows are not part of the text";
    EXPECT_TRUE (isNoLock (other->getFeedbackLock (3)));

    // Read back, the text is written again the same.
    EXPECT_EQ (other->writePatternText (slot), text);
}

TEST_F (PatternText, AnythingElseChangesNothing)
{
    // A lock that differs from the defaults makes a partial reset visible in the text.
    p.setStepLock (StepLockKind::pitch, 2, 0, 3.0f);
    const auto before = p.writePatternText (2);
    // The refused texts have one step too few, another version, no space after the version, no
    // content at all, and a header without steps. Each must be turned down before anything is
    // stored.
    for (const auto& text : { textWithSteps ("p1 16", "1", 31), textWithSteps ("p2 16", "1"), textWithSteps ("p116", "1"),
                              juce::String(), juce::String ("p1 32") })
    {
        p.readPatternText (2, text);
        EXPECT_EQ (p.writePatternText (2), before) << text;
    }
}

TEST_F (PatternText, HeaderLengths)
{
    // The length is held to 1 to 32. A word that is no number counts as 0 and so becomes 1, and
    // anything after the number is ignored.
    const std::pair<const char*, int> cases[] { { "p1 40", 32 }, { "p1 0", 1 }, { "p1 x", 1 }, { "p1 7 trailing", 7 }, { "p1 -4", 1 } };
    for (auto [header, length] : cases)
    {
        p.readPatternText (1, textWithSteps (header, "1"));
        EXPECT_EQ (p.getPatternLength (1), length) << header;
    }
}

TEST_F (PatternText, StepEntriesOfBothLayoutsAndOfFewFields)
{
    // The older layout: 16 value locks, no slice stretch, then the six equaliser locks.
    juce::String older ("1 100 100 100 2 3 0.5 0");
    // This entry has 30 fields against 31 in the current layout, under the same header. Were it
    // read as the current one, 201 would land in the slice stretch and the equaliser locks would
    // shift by one.
    for (int k = 0; k < 16; ++k)
        older << ' ' << (k + 1);
    older << " 201 202 203 204 205 206";

    juce::String current ("1 100 100 100 2 3 0.5 0");
    for (int k = 0; k < 17; ++k)
        current << ' ' << (k + 1);
    current << " 201 202 203 204 205 206";

    p.readPatternText (3, textWithSteps ("p1 32", older));
    auto d = p.readStep (3, 0);
    EXPECT_EQ (d.lock (StepLockKind::repeat), 16.0f);
    EXPECT_TRUE (isNoLock (d.lock (StepLockKind::sliceStretch)));
    EXPECT_EQ (d.eqLocks[0], 201.0f);
    EXPECT_EQ (d.eqLocks[5], 206.0f);

    // The same slot is read again, so the slice stretch that was empty must now be filled with 17.
    p.readPatternText (3, textWithSteps ("p1 32", current));
    d = p.readStep (3, 0);
    EXPECT_EQ (d.lock (StepLockKind::sliceStretch), 17.0f);
    EXPECT_EQ (d.eqLocks[0], 201.0f);

    // A lone "0" (or nothing at all) is an inactive default step.
    for (const char* entry : { "0", "" })
    {
        p.readPatternText (3, textWithSteps ("p1 32", entry));
        d = p.readStep (3, 5);
        EXPECT_FALSE (d.active) << entry;
        EXPECT_EQ (d.velocity[1], 127.0f);
        EXPECT_EQ (d.ratchet, 1);
        EXPECT_EQ (d.gateSteps, 1);
        EXPECT_EQ (d.pan, 0.0f);
        EXPECT_EQ (d.cycle, 0);
        // The slot still held locks from the entries read above, so a zero mask shows that short
        // entries clear old locks as well as filling in defaults.
        EXPECT_EQ (p.lockedStepsMask (3), 0u);
    }
}

TEST_F (PatternText, HoldsForeignValuesToTheRangesOfAStep)
{
    // Velocities, pans and gates outside what a step can take, or "n" where a number must
    // stand, would otherwise reach the voices as they are.
    p.readPatternText (0, textWithSteps ("p1 32", "1 500 -3 n 9 99 n n x"));
    const auto d = p.readStep (0, 0);
    EXPECT_EQ (d.velocity[0], 127.0f);
    EXPECT_EQ (d.velocity[1], 1.0f);
    // For a velocity, n falls back to the default of 127, whereas in the pan and cycle fields it
    // gives 0. The numbers are clamped: 500 to 127, -3 to 1, ratchet 9 to 3 and gate 99 to 32.
    EXPECT_EQ (d.velocity[2], 127.0f);
    EXPECT_EQ (d.ratchet, 3);
    EXPECT_EQ (d.gateSteps, 32);
    EXPECT_EQ (d.pan, 0.0f);
    EXPECT_EQ (d.cycle, 0);
    EXPECT_EQ (d.lock (StepLockKind::pitch), 0.0f) << "text that is no number reads 0";
}

//==============================================================================
TEST_F (PatternText, FillsSwitchWithTheMainPattern)
{
    const int slot = 3;
    // Slot 3 starts with only some steps active, so the main pattern can be told apart from a full
    // fill.
    const auto main = p.activeSteps[slot].load();
    p.setStepLock (StepLockKind::level, slot, 4, -3.0f);
    EXPECT_FALSE (p.hasFillPattern (slot));

    p.toggleFill (slot);
    EXPECT_TRUE (p.isFillOn (slot));
    EXPECT_EQ (p.activeSteps[slot].load(), 0xffffffffu) << "a first fill has every step";
    EXPECT_EQ (p.getStepLock (StepLockKind::level, slot, 4), -3.0f) << "other values as in the main pattern";
    EXPECT_TRUE (p.getFillMainText (slot).startsWith ("p1 32;"));

    // Edit the fill, switch back, and the fill comes back as it was left.
    p.writeStep (slot, 9, {});
    p.toggleFill (slot);
    EXPECT_FALSE (p.isFillOn (slot));
    EXPECT_EQ (p.activeSteps[slot].load(), main);
    EXPECT_TRUE (p.hasFillPattern (slot));
    // The main text is kept only while the fill is shown; once the main pattern is back, it is
    // empty.
    EXPECT_TRUE (p.getFillMainText (slot).isEmpty());

    p.toggleFill (slot);
    // The default step written at 9 is inactive, so only bit 9 is missing from the full mask.
    EXPECT_EQ (p.activeSteps[slot].load(), 0xffffffffu & ~(1u << 9));

    // Restoring the main pattern while it shows does nothing.
    p.restoreMainPattern (slot);
    // The call before this one has already left the fill, so this second call is the one that
    // meets a shown main pattern.
    p.restoreMainPattern (slot);
    EXPECT_EQ (p.activeSteps[slot].load(), main);
}

TEST_F (PatternText, AnOlderStoredFillIsAStepMask)
{
    const int slot = 2;
    // 252645135 is 0x0f0f0f0f: the first four steps of each group of eight.
    loadXml (p, "<Parameters fillMask2=\"252645135\"/>");
    ASSERT_TRUE (p.hasFillPattern (slot));

    p.toggleFill (slot);
    EXPECT_EQ (p.activeSteps[slot].load(), 0x0f0f0f0fu);
    p.toggleFill (slot);
    EXPECT_EQ (p.activeSteps[slot].load(), 0u);
    // Switching the fill on and off replaces the old mask property with a pattern text, so the
    // older form is converted by use.
    EXPECT_FALSE (p.parameters.state.hasProperty ("fillMask2"));
    EXPECT_TRUE (p.parameters.state["fillData2"].toString().startsWith ("p1 "));

    // A main pattern stored as a mask (older states) comes back as that mask.
    loadXml (p, "<Parameters fillOn5=\"1\" fillMain5=\"4369\"/>");
    // The loaded state says that the fill is shown, which is what lets the restore take effect.
    // 4369 is 0x1111, steps 0, 4, 8 and 12.
    p.restoreMainPattern (5);
    EXPECT_EQ (p.activeSteps[5].load(), 4369u);
}

TEST_F (PatternText, ClearingTheFillKeepsTheShownPattern)
{
    p.toggleFill (1);
    // Clearing discards the main pattern that was put aside, not the steps on show.
    p.clearFill (1);
    EXPECT_FALSE (p.isFillOn (1));
    EXPECT_FALSE (p.hasFillPattern (1));
    EXPECT_EQ (p.activeSteps[1].load(), 0xffffffffu);
    // Two switches go to a new fill and back. Ending on the full mask instead of 0x44444444 proves
    // that the former main pattern is gone.
    p.toggleFill (1);
    p.toggleFill (1);
    EXPECT_EQ (p.activeSteps[1].load(), 0xffffffffu) << "the fill is now the main pattern";
}

TEST_F (PatternText, ShownFillsSurviveASaveAndLoad)
{
    p.toggleFill (0);
    // Switching step 0 off gives the fill a mask of its own, 0xfffffffe, so a newly made full fill
    // could not pass for the saved one.
    p.writeStep (0, 0, {});
    auto other = freshProcessor();
    loadState (*other, saveState (p));
    EXPECT_TRUE (other->isFillOn (0));
    EXPECT_EQ (other->activeSteps[0].load(), 0xfffffffeu);
    // Leaving the fill after loading shows that the hidden main pattern travelled with the state
    // too.
    other->toggleFill (0);
    EXPECT_EQ (other->activeSteps[0].load(), 0x11111111u);
}
} // namespace
