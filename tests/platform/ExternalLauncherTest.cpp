/*
 * Checks how folders, files and addresses are handed to the desktop's opener, and that no text in
 * them is split or run by a shell. Three of the tests put a RecordingLauncher in as
 * ExternalLauncher::current() through a ScopedOverride, so that an argument list can be compared
 * without a program starting. The last one starts touch through a real ExternalLauncher and reads
 * the outcome from the disk, once waitForStartedPrograms has returned.
 */
#include "platform/ExternalLauncher.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace zembrit::platform;

namespace
{
// Names a shell would take apart or run: each must reach the program as one argument.
const char* const hostileNames[] = {
    "$(touch x)",
    "a; touch x",
    "a && touch x",
    "`touch x`",
    "a | touch x",
    "it's \"quoted\" * ?",
    "-rf",
    "two  spaces\tand a tab",
};

// The action must look up ExternalLauncher::current() itself, since the override holds only until
// this returns. The recorder is not cleared: with one used before, an action that launches nothing
// gives back the earlier list.
juce::StringArray launchedBy (std::function<void()> action, RecordingLauncher& recorder)
{
    ExternalLauncher::ScopedOverride use (recorder);
    action();
    return recorder.launched.isEmpty() ? juce::StringArray() : recorder.launched.getLast();
}
} // namespace

TEST (ExternalLauncher, OpensAndRevealsWithOneXdgOpenArgumentForAnyName)
{
    const auto root = zbtest::makeTemporaryFolder ("launcher");
    for (auto* name : hostileNames)
    {
        SCOPED_TRACE (name);
        // Even "-rf" arrives as a full path starting with a slash, so the program cannot take it
        // for an option.
        const auto folder = root.getChildFile (name);
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile (juce::String (name) + ".wav");
        ASSERT_TRUE (file.replaceWithText ("x"));

        RecordingLauncher recorder;
        const juce::StringArray expected { "xdg-open", folder.getFullPathName() };
        EXPECT_EQ (launchedBy ([&] { ExternalLauncher::current().openFolder (folder); }, recorder), expected);
        // A file is shown by its folder; a folder is shown itself.
        EXPECT_EQ (launchedBy ([&] { ExternalLauncher::current().revealInFileManager (file); }, recorder), expected);
        EXPECT_EQ (launchedBy ([&] { ExternalLauncher::current().revealInFileManager (folder); }, recorder), expected);
        // All three calls expect the same list, so only the count shows that none of them returned
        // an earlier one.
        EXPECT_EQ (recorder.launched.size(), 3);
    }

    RecordingLauncher recorder;
    const juce::String address ("https://example.org/a?b=c&d=$(touch x)");
    EXPECT_EQ (launchedBy ([&] { ExternalLauncher::current().openUrl (address); }, recorder),
               juce::StringArray (juce::String ("xdg-open"), address));
}

TEST (ExternalLauncher, RefusesWhatNamesNothingAndStartsNothing)
{
    const auto root = zbtest::makeTemporaryFolder ("launcher-none");
    RecordingLauncher recorder;
    ExternalLauncher::ScopedOverride use (recorder);
    // Fetched after the override is in place, so a launch by mistake would show up in the
    // recorder.
    auto& launcher = ExternalLauncher::current();
    EXPECT_FALSE (launcher.openFolder (juce::File()));
    EXPECT_FALSE (launcher.openFolder (root.getChildFile ("missing")));
    EXPECT_FALSE (launcher.revealInFileManager (juce::File()));
    EXPECT_FALSE (launcher.revealInFileManager (root.getChildFile ("missing/inner.wav")));
    EXPECT_FALSE (launcher.openUrl (""));
    EXPECT_TRUE (recorder.launched.isEmpty());
}

TEST (ExternalLauncher, OverridesNestAndRestore)
{
    auto& real = ExternalLauncher::current();
    RecordingLauncher outer, inner;
    {
        ExternalLauncher::ScopedOverride a (outer);
        EXPECT_EQ (&ExternalLauncher::current(), &outer);
        {
            // Each override puts back the launcher it found, not the default: when b ends, outer
            // is current again.
            ExternalLauncher::ScopedOverride b (inner);
            EXPECT_EQ (&ExternalLauncher::current(), &inner);
        }
        EXPECT_EQ (&ExternalLauncher::current(), &outer);
    }
    EXPECT_EQ (&ExternalLauncher::current(), &real);
}

// The real launcher with a harmless program: every hostile name becomes exactly one file of
// that name, and nothing a shell would have run ("x") appears.
TEST (ExternalLauncher, RealLaunchPassesEachArgumentWholeWithoutAShell)
{
    const auto root = zbtest::makeTemporaryFolder ("launcher-real");
    ExternalLauncher real;
    juce::StringArray args { "touch" };
    for (auto* name : hostileNames)
        args.add (root.getChildFile (name).getFullPathName());
    ASSERT_TRUE (real.launch (args));
    ASSERT_TRUE (ExternalLauncher::waitForStartedPrograms (10000));

    juce::StringArray made;
    for (auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, false))
        made.add (f.getFileName());
    // The directory scan promises no order, so both lists are sorted the same way.
    made.sort (false);
    juce::StringArray expected (hostileNames, (int) std::size (hostileNames));
    expected.sort (false);
    EXPECT_EQ (made, expected);
    // A shell would create "x" in the working directory, where the listing of root cannot show it.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x").exists());

    EXPECT_FALSE (real.launch ({}));
    EXPECT_FALSE (real.launch ({ "zembrit-no-such-program" }));
    // touch exists, as the launch above shows, so here the empty argument alone causes the
    // refusal.
    EXPECT_FALSE (real.launch ({ "touch", "" }));
}
