// The factory sounds: the recipe files shipped in the source tree are the design tables'
// examples, and the install step puts them where the empty slots look for their defaults
// without ever replacing a file that is already there.
#include "core/StateTestHelpers.h"
#include "platform/PlatformFolders.h"
#include "sound/FactoryDesignTable.h"
#include "sound/RecipeText.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::File sourceTree { ZEMBRIT_SOURCE_DIR };

juce::File shippedSounds() { return sourceTree.getChildFile ("resources/factory-sounds"); }

/** The drum kind each factory slot plays: Kick, Closed hh, Open hh, Snare, Clap, FM. */
constexpr int slotKinds[] = { SoundKind::kick, SoundKind::closedHat, SoundKind::openHat,
                              SoundKind::snare, SoundKind::clap, SoundKind::fm };

TEST (FactorySounds, ShippedFilesAreTheTablesExamples)
{
    for (int slot = 0; slot < 6; ++slot)
    {
        const int kind = slotKinds[slot];
        const auto folder = shippedSounds().getChildFile (slotFactoryFolderName (slot));
        const auto& table = factoryDesignTable (kind);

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
            EXPECT_EQ (parsed.values, r.values) << r.name;
        }
    }
}

/** Runs the install step as the run command does, for a user whose home is `home`. */
juce::String runInstall (const juce::File& home)
{
    juce::ChildProcess install;
    const juce::StringArray command { "/usr/bin/env", "HOME=" + home.getFullPathName(), "bash",
                                      sourceTree.getChildFile ("scripts/install-factory-sounds.sh").getFullPathName() };
    if (! install.start (command))
        return "not started";
    const auto output = install.readAllProcessOutput();
    return install.getExitCode() == 0 ? juce::String() : "failed: " + output;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

TEST (FactorySounds, FreshInstallGivesEverySlotItsFirstFactorySound)
{
    const auto home = zbtest::makeTemporaryFolder ("fresh-install");
    ASSERT_EQ (runInstall (home), "");

    const auto installed = home.getChildFile ("Documents/Zembrit Presets/Factory Sounds");
    EXPECT_EQ (namesIn (installed), namesIn (shippedSounds()));

    const zembrit::platform::ScopedFolderRedirect redirect (home);
    const char* firsts[] = { "Kick/01 Kick.zbdrum", "Closed hh/01 Closed hh.zbdrum", "Open hh/07 Open hh.zbdrum",
                             "Snare/01 Snare.zbdrum", "Clap/02 Clap.zbdrum", "FM/01 FM.zbdrum" };
    auto p = zbtest::freshProcessor();
    const juce::ScopedLock sl (p->loaderLock);
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ (p->slotSources[(size_t) slot].rel, "Factory Sounds/" + juce::String (firsts[slot])) << slot;
    EXPECT_TRUE (p->slotSources[6].isEmpty() && p->slotSources[7].isEmpty());
}

TEST (FactorySounds, InstallNeverReplacesWhatIsThere)
{
    const auto home = zbtest::makeTemporaryFolder ("user-install");
    const auto installed = home.getChildFile ("Documents/Zembrit Presets/Factory Sounds");
    const auto changed = installed.getChildFile ("Kick/01 Kick.zbdrum");
    const auto own = installed.getChildFile ("Kick/My kick.zbdrum");
    const juce::String changedText = "zbdrum 2\nkind=kick\nname=mine\nstart=90\n";
    ASSERT_TRUE (installed.getChildFile ("Kick").createDirectory());
    ASSERT_TRUE (changed.replaceWithText (changedText, false, false, "\n"));
    ASSERT_TRUE (own.replaceWithText ("my own"));
    const auto removed = installed.getChildFile ("Snare/02 Snare.zbdrum");

    ASSERT_EQ (runInstall (home), "");
    EXPECT_EQ (changed.loadFileAsString(), changedText);
    EXPECT_EQ (own.loadFileAsString(), "my own");
    EXPECT_EQ (removed.loadFileAsString(), shippedSounds().getChildFile ("Snare/02 Snare.zbdrum").loadFileAsString());

    // A second run finds everything in place: a factory file the user deleted comes back,
    // the changed one stays changed.
    ASSERT_TRUE (removed.deleteFile());
    ASSERT_EQ (runInstall (home), "");
    EXPECT_TRUE (removed.existsAsFile());
    EXPECT_EQ (changed.loadFileAsString(), changedText);
}

/** Points HOME at another folder while it lives, so that the framework resolves the user's
    folders there as it does for a real user. */
struct ScopedHome
{
    explicit ScopedHome (const juce::File& home) : previous (std::getenv ("HOME"))
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

    juce::String previous;
};

TEST (FactorySounds, InstallFindsTheDocumentsFolderTheInstrumentUses)
{
    // (user-dirs.dirs text, whether the named folder exists, where Documents is below home)
    struct Case { const char* dirs; bool folderExists; const char* documents; };
    const Case cases[] = {
        { "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", true, "Dokumente" },
        { "# comment\n  XDG_DOCUMENTS_DIR='$HOME/My Papers'\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", true, "My Papers" },
        { "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n", false, "Documents" },
        { "XDG_MUSIC_DIR=\"$HOME/Music\"\n", false, "Documents" },
    };
    for (const auto& c : cases)
    {
        const auto home = zbtest::makeTemporaryFolder ("xdg-install");
        ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").create().wasOk());
        ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs").replaceWithText (c.dirs));
        if (c.folderExists)
        {
            ASSERT_TRUE (home.getChildFile (c.documents).createDirectory());
        }

        ASSERT_EQ (runInstall (home), "");
        const auto expected = home.getChildFile (c.documents).getChildFile ("Zembrit Presets");
        EXPECT_TRUE (expected.getChildFile ("Factory Sounds/FM/01 FM.zbdrum").existsAsFile()) << c.dirs;

        const ScopedHome scopedHome (home);
        EXPECT_EQ (libraryFolder(), expected) << c.dirs;
    }
}
} // namespace
