// The factory sounds: the recipe files shipped in the source tree are the design tables'
// examples, they travel inside the instrument, and every processor writes those missing from
// the user's factory folders before its empty slots take their defaults, never replacing or
// touching a file that is already there.
#include "core/StateTestHelpers.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"
#include "sound/FactoryDesignTable.h"
#include "sound/FactorySounds.h"
#include "sound/RecipeText.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const juce::File sourceTree { ZEMBRIT_SOURCE_DIR };

juce::File shippedSounds() { return sourceTree.getChildFile ("resources/factory-sounds"); }

// The total over the six slots: 45 kicks, 33 closed hats, 13 open hats, 28 snares, 12 claps and 43
// FM sounds. A sound added to a table must be counted here too.
constexpr int numShippedSounds = 174;

/** The drum kind each factory slot plays: Kick, Closed hh, Open hh, Snare, Clap, FM. */
constexpr int slotKinds[] = { SoundKind::kick, SoundKind::closedHat, SoundKind::openHat,
                              SoundKind::snare, SoundKind::clap, SoundKind::fm };

/** The first usable factory sound of each factory slot. */
const char* const firstSounds[] = { "Kick/01 Kick.zbdrum", "Closed hh/01 Closed hh.zbdrum", "Open hh/07 Open hh.zbdrum",
                                    "Snare/01 Snare.zbdrum", "Clap/02 Clap.zbdrum", "FM/01 FM.zbdrum" };

TEST (FactorySounds, ShippedFilesAreTheTablesExamples)
{
    for (int slot = 0; slot < 6; ++slot)
    {
        const int kind = slotKinds[slot];
        const auto folder = shippedSounds().getChildFile (slotFactoryFolderName (slot));
        const auto& table = factoryDesignTable (kind);

        // The pattern takes any file name, so a stray file of another type changes the count.
        // Equal counts plus one readable file per recipe below leave no room for extras.
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*");
        EXPECT_EQ ((size_t) files.size(), table.recipes.size()) << folder.getFullPathName();

        for (const auto& r : table.recipes)
        {
            const auto file = folder.getChildFile (juce::String (r.name) + ".zbdrum");
            SoundRecipe parsed;
            ASSERT_TRUE (parseRecipeText (file.loadFileAsString(), parsed)) << file.getFullPathName();
            EXPECT_EQ (parsed.kind, kind) << r.name;
            EXPECT_EQ (parsed.version, r.version) << r.name;
            EXPECT_EQ (parsed.name, juce::String (r.name));
            // Compared without tolerance, so the text form must carry enough digits to give back
            // the same floats.
            EXPECT_EQ (parsed.values, r.values) << r.name;
        }
    }
}

/** Every file below folder by its relative path, sorted. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    // Searches the subfolders but does not enter linked ones. Hidden files are included, which
    // differences() needs to find leftovers.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        names.add (f.getRelativePathFrom (folder));
    // Directory order varies between systems; sorting by exact case lets two lists be compared
    // directly.
    names.sort (false);
    return names;
}

// Bytes as a string: the framework's comparison of two empty memory blocks hands memcmp null
// pointers, which the undefined-behaviour checks stop on.
std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock block;
    // The result is ignored: a file that cannot be read yields an empty string, just as an empty
    // file does.
    f.loadFileAsData (block);
    return block.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
}

TEST (FactorySounds, TheInstrumentCarriesEveryShippedFileByteForByte)
{
    const auto& sounds = embeddedFactorySounds();
    juce::StringArray names;
    for (const auto& sound : sounds)
    {
        names.add (sound.relativePath);
        const auto shipped = bytesOf (shippedSounds().getChildFile (sound.relativePath));
        EXPECT_EQ (std::string (sound.data, (size_t) sound.size), shipped) << sound.relativePath;
    }
    // names is not sorted first, so the embedded list itself must already be in the sorted order
    // of namesIn. A missing, extra or doubled entry shows here as well.
    EXPECT_EQ (names, namesIn (shippedSounds()));
    EXPECT_EQ (names.size(), numShippedSounds);
}

/** A temporary home with every platform folder in it, and its factory folder. */
class FactoryHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = zbtest::makeTemporaryFolder ("factory-home");
        // The redirection must be in force before factorySoundsFolder() is called, or the path
        // would point into the real home and the tests would delete files there.
        redirect = std::make_unique<zembrit::platform::ScopedFolderRedirect> (home);
        factory = factorySoundsFolder();
        // The pointer is swapped out in one step and kept, so TearDown can put back whatever was
        // set before.
        previousSounds = factorySoundsToWrite.exchange (nullptr); // the embedded sounds
    }

    void TearDown() override
    {
        factorySoundsToWrite = previousSounds;
        redirect.reset();
        home.deleteRecursively();
    }

    static void waitIdle (ZembritProcessor& p)
    {
        // A failed ASSERT returns from this helper but not from the test that called it, which
        // goes on with its own checks. The limit is 20 seconds.
        ASSERT_TRUE (p.loaderIdleEvent.wait (20000)) << "the loader never finished";
    }

    /** Shipped files that are not as shipped below factory, and entries no write should leave
        (hidden temporary files). */
    juce::StringArray differences (const juce::StringArray& except) const
    {
        juce::StringArray out;
        // A file that is missing from factory reads as empty and so differs from a shipped file
        // with content.
        for (const auto& name : namesIn (shippedSounds()))
            if (! except.contains (name) && bytesOf (factory.getChildFile (name)) != bytesOf (shippedSounds().getChildFile (name)))
                out.add (name);
        for (const auto& name : namesIn (factory))
            if (juce::File (name).getFileName().startsWithChar ('.'))
                out.add ("left over: " + name);
        return out;
    }

    juce::File home, factory;
    std::unique_ptr<zembrit::platform::ScopedFolderRedirect> redirect;
    const std::vector<EmbeddedFactorySound>* previousSounds = nullptr;
};

TEST_F (FactoryHome, EveryProcessorWritesWhatIsMissingAndTouchesNothingElse)
{
    // Slot 3 takes this file as its default in the second case and is expected to play, so the
    // text has to be a valid recipe, though it is a kick in the snare folder.
    const juce::String changedText = "zbdrum 2\nkind=kick\nname=mine\nstart=90\n";
    struct Case
    {
        const char* name;
        // Runs after the factory folder is deleted and before a processor exists, so it sets the
        // state the processor finds.
        std::function<void (const juce::File& factory)> prepare;
        juce::StringArray notAsShipped; // files that must keep what the home had
        int written;
        int blockedSlot;                // a slot whose folder cannot be written, or -1
    };
    const auto copyAll = [] (const juce::File& factory)
    {
        ASSERT_TRUE (shippedSounds().copyDirectoryTo (factory));
    };
    const Case cases[] = {
        { "an empty home", [] (const juce::File&) {}, {}, numShippedSounds, -1 },
        { "the user changed a factory file",
          [&] (const juce::File& factory)
          {
              copyAll (factory);
              ASSERT_TRUE (factory.getChildFile ("Snare/01 Snare.zbdrum").replaceWithText (changedText));
          },
          { "Snare/01 Snare.zbdrum" }, 0, -1 },
        { "the user deleted two factory files",
          [&] (const juce::File& factory)
          {
              // 01 Kick is also the kick slot's default, so the slot can play it only if the
              // missing file is written before the default is chosen. 172 files are there, hence 2
              // are written.
              copyAll (factory);
              ASSERT_TRUE (factory.getChildFile ("Kick/01 Kick.zbdrum").deleteFile());
              ASSERT_TRUE (factory.getChildFile ("FM/17 FM.zbdrum").deleteFile());
          },
          {}, 2, -1 },
        { "the user added files of their own",
          [] (const juce::File& factory)
          {
              ASSERT_TRUE (factory.getChildFile ("Kick").createDirectory());
              ASSERT_TRUE (factory.getChildFile ("Kick/My kick.zbdrum").replaceWithText ("my own"));
              ASSERT_TRUE (factory.getChildFile ("Mine/loop.wav").create().wasOk());
          },
          {}, numShippedSounds, -1 },
        { "a file where the closed hats' folder should be",
          [] (const juce::File& factory)
          {
              ASSERT_TRUE (factory.getChildFile ("Closed hh").create().wasOk());
              // The 33 closed hats have nowhere to go, which leaves 174 - 33 = 141 files written,
              // and slot 1 stays empty.
              ASSERT_TRUE (factory.getChildFile ("Closed hh").replaceWithText ("not a folder"));
          },
          {}, numShippedSounds - 33, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        factory.deleteRecursively();
        ASSERT_TRUE (factory.getParentDirectory().createDirectory());
        c.prepare (factory);
        // Taken after prepare and before the processor starts, so it holds just the files the
        // processor must leave alone.
        const auto before = [&]
        {
            std::map<juce::String, std::string> files;
            for (const auto& name : namesIn (factory))
                files[name] = bytesOf (factory.getChildFile (name));
            return files;
        }();

        auto p = zbtest::freshProcessor();
        waitIdle (*p);

        EXPECT_EQ (p->factorySoundsWrite.written, c.written);
        for (const auto& [name, bytes] : before)
            EXPECT_EQ (bytesOf (factory.getChildFile (name)), bytes) << name << " was there and must stay as it was";

        juce::StringArray skipped (c.notAsShipped);
        if (c.blockedSlot >= 0)
        {
            const auto kind = slotFactoryFolderName (c.blockedSlot);
            EXPECT_EQ (factory.getChildFile (kind).loadFileAsString(), "not a folder");
            for (const auto& name : namesIn (shippedSounds()))
                if (name.startsWith (kind + "/"))
                    skipped.add (name);
            EXPECT_EQ (p->factorySoundsWrite.failed, 33);
        }
        EXPECT_EQ (differences (skipped), juce::StringArray());

        for (int slot = 0; slot < ZembritProcessor::numSlots; ++slot)
        {
            // The first six slots have a factory folder; later ones, and the blocked one, are
            // expected to have status 0 with no buffer and no status text, so a missing default is
            // no error.
            const bool sounds = slot < 6 && slot != c.blockedSlot;
            EXPECT_EQ (p->getSlotStatus (slot), sounds ? 2 : 0) << slot;
            EXPECT_EQ (p->getSlotStatusText (slot), "") << slot;
            EXPECT_EQ (p->getSlotBuffer (slot) != nullptr, sounds) << slot;
            if (sounds)
            {
                EXPECT_EQ (p->getSlotSource (slot).rel, "Factory Sounds/" + juce::String (firstSounds[slot])) << slot;
            }
        }
    }
}

TEST_F (FactoryHome, ARequestMadeWhileTheDefaultIsBeingChosenWins)
{
    // Made at once after construction: before, while or after the loader chooses the kick
    // slot's default, the request is what the slot ends with; the other slots get theirs.
    SampleRef own;
    // No row is given, yet status 2 is expected, so a recipe may leave out its values.
    own.recipeText = "zbdrum 3\nkind=kick\nname=mine\n";
    struct Case { const char* name; SampleRef ref; bool force; int status; };
    const Case cases[] = {
        { "a recipe", own, false, 2 },
        { "a forced recipe", own, true, 2 },
        { "no sound", SampleRef(), false, 0 },
    };
    for (const auto& c : cases)
    {
        // Repeated because the outcome could depend on timing. The factory files stay between
        // rounds, so after the first processor there is nothing left to write.
        for (int round = 0; round < 5; ++round)
        {
            SCOPED_TRACE (juce::String (c.name) + ", round " + juce::String (round));
            auto p = zbtest::freshProcessor();
            // Nothing is waited for between construction and request, so the loader may still be
            // at work on the defaults.
            p->requestSlotLoad (0, c.ref, c.force);
            waitIdle (*p);
            EXPECT_TRUE (p->getSlotSource (0) == c.ref);
            EXPECT_EQ (p->getSlotStatus (0), c.status);
            EXPECT_EQ (p->getSlotBuffer (0) != nullptr, c.status == 2);
            EXPECT_EQ (p->getSlotSource (3).rel, "Factory Sounds/" + juce::String (firstSounds[3]));
            EXPECT_EQ (p->getSlotStatus (3), 2);
        }
    }
}

TEST_F (FactoryHome, TwoProcessorsStartingAtOnceWriteEachFileOnceAndWhole)
{
    for (int round = 0; round < 3; ++round)
    {
        factory.deleteRecursively();
        std::unique_ptr<ZembritProcessor> processors[2];
        std::atomic<int> ready { 0 };
        auto make = [&] (int i)
        {
            ++ready;
            // Each thread spins until both have arrived, which makes the two constructors start
            // close together.
            while (ready.load() < 2)
                std::this_thread::yield();
            processors[i] = std::make_unique<ZembritProcessor>();
        };
        std::thread first (make, 0), second (make, 1);
        first.join();
        second.join();

        int written = 0;
        for (auto& p : processors)
        {
            waitIdle (*p);
            written += p->factorySoundsWrite.written;
            EXPECT_EQ (p->factorySoundsWrite.failed, 0);
            EXPECT_EQ (p->getSlotStatus (0), 2);
        }
        // A file counted by both processors would push the sum above 174, and one left by both
        // would keep it below.
        EXPECT_EQ (written, numShippedSounds) << "round " << round;
        EXPECT_EQ (differences ({}), juce::StringArray());
    }
}

TEST_F (FactoryHome, WritersRacingOverOneFolderEachWriteAFileAtMostOnce)
{
    const auto& sounds = embeddedFactorySounds();
    for (int round = 0; round < 10; ++round)
    {
        factory.deleteRecursively();
        std::atomic<int> ready { 0 };
        FactorySoundsWrite results[4];
        std::vector<std::thread> writers;
        // result is a reference to an array element, so capturing it by reference stays valid
        // after the loop moves on. Each writer fills its own element and needs no lock.
        for (auto& result : results)
            writers.emplace_back ([&]
            {
                ++ready;
                while (ready.load() < 4)
                    std::this_thread::yield();
                result = writeMissingFactorySounds (factory, sounds);
            });
        for (auto& w : writers)
            w.join();

        int written = 0;
        for (const auto& r : results)
        {
            written += r.written;
            // Losing the race for a file counts as already there, so the two counts together cover
            // the whole set and none is left as failed.
            EXPECT_EQ (r.written + r.alreadyThere, numShippedSounds);
        }
        // Over four writers the already-there counts then add up to 4 * 174 - 174 = 522.
        EXPECT_EQ (written, numShippedSounds) << "round " << round;
        EXPECT_EQ (differences ({}), juce::StringArray());
    }
}

TEST_F (FactoryHome, ANewFileNeverReplacesWhatIsAtItsPath)
{
    const auto folder = home.getChildFile ("new");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a.zbdrum");
    using zembrit::platform::NewFileResult;

    EXPECT_EQ (zembrit::platform::writeNewFile (file, "one", 3), NewFileResult::written);
    EXPECT_EQ (file.loadFileAsString(), "one");
    EXPECT_EQ (zembrit::platform::writeNewFile (file, "two", 3), NewFileResult::alreadyThere);
    EXPECT_EQ (file.loadFileAsString(), "one");

    // A dangling link and a folder count as something there; a missing folder fails.
    const auto link = folder.getChildFile ("link.zbdrum");
    // The call is made on the target and creates the link. The target does not exist, so a plain
    // existence check that follows links would take the path for free.
    ASSERT_TRUE (folder.getChildFile ("nowhere").createSymbolicLink (link, true));
    EXPECT_EQ (zembrit::platform::writeNewFile (link, "x", 1), NewFileResult::alreadyThere);
    // Nor may the write go through the link and create its target.
    EXPECT_FALSE (folder.getChildFile ("nowhere").exists());
    EXPECT_EQ (zembrit::platform::writeNewFile (folder, "x", 1), NewFileResult::alreadyThere);
    // The parent folder is missing and is not created, as the listing below shows.
    EXPECT_EQ (zembrit::platform::writeNewFile (folder.getChildFile ("gone/b.zbdrum"), "x", 1), NewFileResult::failed);
    juce::StringArray left;
    for (const auto& entry : zembrit::platform::listEntries (folder))
        left.add (entry.getFileName());
    left.sort (false);
    EXPECT_EQ (left, juce::StringArray ({ "a.zbdrum", "link.zbdrum" })) << "no temporary file left";
}
} // namespace
