/*
 * Checks folder lookup, path rules and file reading against a real file system. Most folder tests
 * hold a ScopedFolderRedirect to a fresh temporary folder, and lookups such as homeFolder()
 * resolve below it until the scope ends. The file tests build awkward entries, among them pipes,
 * looping links and a file replaced while it is read, and expect a refusal or a whole result, not
 * a wait or a cut text. POSIX calls make the entries and read the modes that juce::File does not
 * cover.
 */
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zembrit::platform;

namespace
{
// Uses lstat, so a link is judged itself and not by its target. The mask keeps the nine permission
// bits and drops the file type; -1 equals no mode, so a missing entry fails any comparison.
int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
} // namespace

TEST (PlatformFolders, FollowTheFrameworksLocationsWithoutARedirect)
{
    EXPECT_EQ (homeFolder(), juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_EQ (documentsFolder(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_EQ (applicationDataFolder(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
    // The checks above only show agreement with JUCE; these two fix the layout itself, which the
    // redirects must repeat under their own root.
    EXPECT_EQ (applicationDataFolder(), homeFolder().getChildFile (".config"));
    EXPECT_EQ (documentsFolder(), homeFolder().getChildFile ("Documents"));
}

TEST (PlatformFolders, RedirectMovesEveryFolderAndNests)
{
    const auto outer = zbtest::makeTemporaryFolder ("outer");
    const auto inner = zbtest::makeTemporaryFolder ("inner");
    {
        ScopedFolderRedirect a (outer);
        EXPECT_EQ (homeFolder(), outer);
        EXPECT_EQ (documentsFolder(), outer.getChildFile ("Documents"));
        EXPECT_EQ (applicationDataFolder(), outer.getChildFile (".config"));
        EXPECT_EQ (musicFolder(), outer.getChildFile ("Music"));
        EXPECT_EQ (desktopFolder(), outer.getChildFile ("Desktop"));
        EXPECT_TRUE (temporaryFolder().isAChildOf (outer));
        {
            ScopedFolderRedirect b (inner);
            EXPECT_EQ (homeFolder(), inner);
        }
        EXPECT_EQ (homeFolder(), outer);
    }
    EXPECT_EQ (homeFolder(), zbtest::temporaryHome());
}

TEST (PlatformFolders, TemporaryFolderIsPrivateAndNotTheSharedTmp)
{
    const auto root = zbtest::makeTemporaryFolder ("temp");
    ScopedFolderRedirect redirect (root);

    // Nothing here makes .cache/Zembrit/Temp beforehand, so the call itself has to create it, with
    // both Zembrit and Temp closed to other users.
    const auto temp = temporaryFolder();
    ASSERT_TRUE (temp.isDirectory());
    EXPECT_EQ (temp, root.getChildFile (".cache/Zembrit/Temp"));
    EXPECT_EQ (modeOf (temp), 0700);
    EXPECT_EQ (modeOf (temp.getParentDirectory()), 0700);

    // A folder left open to others is closed again.
    ::chmod (temp.getFullPathName().toRawUTF8(), 0777);
    // The mode is enforced on later calls too, not just at creation: 0777 goes back to 0700 and
    // the same folder is returned.
    EXPECT_EQ (temporaryFolder(), temp);
    EXPECT_EQ (modeOf (temp), 0700);
}

TEST (PlatformFolders, TemporaryFolderRefusesAPlantedLink)
{
    const auto root = zbtest::makeTemporaryFolder ("planted");
    const auto elsewhere = zbtest::makeTemporaryFolder ("elsewhere");
    ScopedFolderRedirect redirect (root);

    root.getChildFile (".cache").createDirectory();
    // The link takes the place of Zembrit, the middle of the path. A check of Temp alone would
    // miss it and create Temp inside elsewhere. The refusal is an empty File.
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile (".cache/Zembrit"), false));
    EXPECT_EQ (temporaryFolder(), juce::File());
    EXPECT_FALSE (elsewhere.getChildFile ("Temp").exists());
}

TEST (PlatformFolders, DriveRootsAreMountPointsTwoLevelsDeep)
{
    const auto root = zbtest::makeTemporaryFolder ("drives");
    ScopedFolderRedirect redirect (root);
    EXPECT_TRUE (driveRoots().isEmpty());

    // Levels count from media, run/media and mnt: media/alice is the first and media/alice/STICK
    // the second, so both are listed, while Deep is a third and left out. A plain file is no drive
    // root.
    for (auto* path : { "media/usb", "media/alice/STICK/Deep", "media/alice/Backup", "run/media/bob/DISK", "mnt/data" })
        root.getChildFile (path).createDirectory();
    root.getChildFile ("mnt/notAFolder.txt").create();

    // The order is part of the result, as found is compared unsorted: media, then run/media, then
    // mnt, with names sorted inside each and a folder ahead of its children.
    const juce::StringArray expected { "media/alice", "media/alice/Backup", "media/alice/STICK", "media/usb",
                                       "run/media/bob", "run/media/bob/DISK", "mnt/data" };
    juce::StringArray found;
    for (const auto& f : driveRoots())
        found.add (f.getRelativePathFrom (root));
    EXPECT_EQ (found, expected);
}

TEST (PlatformFiles, AbsolutePathsIncludeTheWindowsForms)
{
    // The two answers differ for Windows forms: "C:\Samples\k.wav" is absolute, so it must not be
    // joined to a folder, yet it names no file here and fileFromPath gives an empty File.
    // "~/k.wav" is neither, as the tilde is not expanded.
    struct Case { const char* path; bool absolute; bool namesFileHere; };
    const Case cases[] = {
        { "/home/u/k.wav", true, true },     { "C:\\Samples\\k.wav", true, false },
        { "c:/Samples/k.wav", true, false }, { "\\\\server\\share\\k.wav", true, false },
        { "\\Samples\\k.wav", true, false }, { "Samples/k.wav", false, false },
        { "~/k.wav", false, false },         { "", false, false },
        { "k", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isAbsolutePath (c.path), c.absolute) << c.path;
        EXPECT_EQ (fileFromPath (c.path) != juce::File(), c.namesFileHere) << c.path;
    }
}

TEST (PlatformFiles, ChildNamesAreTakenLiterally)
{
    const auto folder = zbtest::makeTemporaryFolder ("children");
    // juce::File::getChildFile takes a leading tilde for an absolute path and would leave the
    // folder, so childFile has to join such a name differently.
    EXPECT_EQ (childFile (folder, "~home.wav").getParentDirectory(), folder);
    EXPECT_EQ (childFile (folder, "a b.wav"), folder.getChildFile ("a b.wav"));
    EXPECT_EQ (childFile (juce::File ("/"), "etc"), juce::File ("/etc"));
    // A slash would reach below the folder, so the name is refused with an empty File, as are an
    // empty name and an empty parent.
    EXPECT_EQ (childFile (folder, "a/b"), juce::File());
    EXPECT_EQ (childFile (folder, ""), juce::File());
    EXPECT_EQ (childFile (juce::File(), "x"), juce::File());
}

TEST (PlatformFiles, ExistenceAndSizeTests)
{
    const auto folder = zbtest::makeTemporaryFolder ("tests");
    const auto file = folder.getChildFile ("f.bin");
    file.replaceWithText ("12345");
    const auto hidden = folder.getChildFile (".hidden");
    hidden.create();

    EXPECT_TRUE (pathExists (folder));
    EXPECT_FALSE (isExistingFile (folder));
    // The size is 0 for a folder and for a missing file alike, so 0 does not tell an empty file
    // from either.
    EXPECT_EQ (fileSize (folder), 0);
    EXPECT_TRUE (pathExists (file));
    EXPECT_TRUE (isExistingFile (file));
    EXPECT_EQ (fileSize (file), 5);
    EXPECT_FALSE (pathExists (folder.getChildFile ("missing")));
    EXPECT_EQ (fileSize (folder.getChildFile ("missing")), 0);
    EXPECT_FALSE (pathExists (juce::File()));

    // Hidden names count, while "." and ".." do not: f.bin and .hidden make two.
    const auto entries = listEntries (folder);
    EXPECT_EQ (entries.size(), 2);
    EXPECT_TRUE (entries.contains (hidden));
    EXPECT_TRUE (listEntries (file).isEmpty());
}

TEST (PlatformFiles, WholeTextFilesAreReadToTheEndOfTheOpenedFile)
{
    const auto folder = zbtest::makeTemporaryFolder ("wholetext");
    const auto file = folder.getChildFile ("t.xml");
    // The sign in the middle is one character but two bytes, giving 8 characters in 9 bytes. The
    // limit counts bytes: 9 passes and 8 is refused, where a count of characters would let 8
    // through.
    const juce::String written = juce::String ("<a>") + juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + "</a>";
    file.replaceWithText (written);
    const auto size = file.getSize();

    struct Case { juce::File f; juce::int64 maxBytes; bool ok; };
    const Case cases[] = {
        { file, size, true },
        { file, size - 1, false },           // too large: refused, not cut
        { folder.getChildFile ("missing.xml"), 100, false },
        { folder, 100, false },
    };
    for (const auto& c : cases)
    {
        // Starts filled to show that a failed read empties the text and does not leave the old
        // content behind.
        juce::String text = "stale";
        EXPECT_EQ (readWholeTextFile (c.f, c.maxBytes, text), c.ok) << c.f.getFullPathName();
        EXPECT_EQ (text, c.ok ? written : juce::String()) << c.f.getFullPathName();
    }

    // The kernel reports size 0 for this file yet gives its text.
    juce::String status;
    ASSERT_TRUE (readWholeTextFile (juce::File ("/proc/self/status"), 1 << 20, status));
    EXPECT_TRUE (status.startsWith ("Name:"));
    folder.deleteRecursively();
}

TEST (PlatformFiles, WholeTextFileReadRacingARenameGetsOneWholeVersion)
{
    // A writer that replaces the file by rename, in turn with a long and a short version; a
    // reader that stops at the size the path reports once the short one is in place cuts the
    // long one it opened.
    const auto folder = zbtest::makeTemporaryFolder ("renamerace");
    const auto target = folder.getChildFile ("history.xml");
    const auto longer = folder.getChildFile ("long.xml");
    const auto shorter = folder.getChildFile ("short.xml");
    // The long version has 20,007 bytes and the short one 11, so a read cut at the wrong size
    // matches neither text.
    const auto longText = "<r>" + juce::String::repeatedString ("<e a=\"1\"/>", 2000) + "</r>";
    const auto shortText = juce::String ("<r><e/></r>");
    longer.replaceWithText (longText);
    shorter.replaceWithText (shortText);
    longer.copyFileTo (target);

    std::atomic<bool> stop { false };
    std::thread writer ([&] {
        const auto staging = folder.getChildFile ("staging.xml").getFullPathName();
        for (int i = 0; ! stop.load(); ++i)
        {
            // The hard link gives the source a second name and rename moves that onto the target
            // in one step, so the target is never absent or half written. The versions must
            // alternate: renaming between two names of the same file does nothing, which would
            // leave staging in place and make every later link fail.
            const auto& source = (i % 2 == 0 ? shorter : longer).getFullPathName();
            if (::link (source.toRawUTF8(), staging.toRawUTF8()) == 0)
                ::rename (staging.toRawUTF8(), target.getFullPathName().toRawUTF8());
        }
    });

    int reads = 0, cut = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 300.0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        juce::String text;
        if (readWholeTextFile (target, 1 << 20, text))
        {
            ++reads;
            cut += (text == longText || text == shortText) ? 0 : 1;
        }
    }
    // The thread uses locals by reference and files in the folder, so it is joined before either
    // goes. No ASSERT stands between its start and the join, since an early return would destroy a
    // running thread and end the program.
    stop = true;
    writer.join();

    // Failed reads are not counted as cut, so without this floor a reader that refused everything
    // would pass.
    EXPECT_GT (reads, 100);
    EXPECT_EQ (cut, 0);
    folder.deleteRecursively();
}

TEST (PlatformFiles, OnlyRegularFilesOpenAndOpeningNeverWaits)
{
    // The entries made first all end in .wav, so a refusal must come from what the entry is and
    // not from its extension. The link to /dev/zero matters because a read there would never reach
    // an end.
    const auto folder = zbtest::makeTemporaryFolder ("regular");
    const auto pipe = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0); // no writer: a plain open would wait
    const auto dir = folder.getChildFile ("dir.wav");
    dir.createDirectory();
    const auto loop = folder.getChildFile ("loop.wav");
    ASSERT_EQ (::symlink (loop.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);
    const auto device = folder.getChildFile ("zero.wav");
    ASSERT_EQ (::symlink ("/dev/zero", device.getFullPathName().toRawUTF8()), 0);

    for (const auto& f : { pipe, dir, loop, device, folder.getChildFile ("gone.wav"), juce::File() })
    {
        SCOPED_TRACE (f.getFullPathName());
        EXPECT_EQ (RegularFileInputStream::open (f), nullptr);
        EXPECT_FALSE (isRegularFile (f));
        juce::String text;
        EXPECT_FALSE (readWholeTextFile (f, 1024, text));
    }

    // A regular file, also through a link: seekable, and a read that the file can no longer
    // fill (cut after it was opened) is counted.
    const auto file = folder.getChildFile ("data.bin");
    file.replaceWithText ("0123456789");
    const auto linked = folder.getChildFile ("linked.bin");
    ASSERT_EQ (::symlink (file.getFullPathName().toRawUTF8(), linked.getFullPathName().toRawUTF8()), 0);
    const auto in = RegularFileInputStream::open (linked);
    ASSERT_NE (in, nullptr);
    EXPECT_TRUE (isRegularFile (linked));
    EXPECT_EQ (in->getTotalLength(), 10);
    char bytes[8] {};
    // Four of the ten bytes remain from position 6, so this read ends exactly at the end and the
    // next one gives 0.
    EXPECT_TRUE (in->setPosition (6));
    EXPECT_EQ (in->read (bytes, 4), 4);
    EXPECT_EQ (juce::String (bytes, 4), "6789");
    EXPECT_TRUE (in->isExhausted());
    EXPECT_EQ (in->read (bytes, 4), 0);
    EXPECT_EQ (in->shortReads(), 0) << "reading at the end is no short read";

    // The stream was opened at 10 bytes, so 6 from position 2 were to be expected; only bytes 2 to
    // 4 are left. The read returns 3 and the counter rises by one for the read, not by the 3 bytes
    // missing.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 5), 0);
    in->setPosition (2);
    EXPECT_EQ (in->read (bytes, 6), 3);
    EXPECT_EQ (in->shortReads(), 1);
    in->clearShortReads();
    EXPECT_EQ (in->shortReads(), 0);
    folder.deleteRecursively();
}
