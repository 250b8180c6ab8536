#include "support/TestEnvironment.h"
#include "sound/FactorySounds.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
juce::File& homeFolder()
{
    static juce::File folder;
    return folder;
}
} // namespace

namespace zbtest
{
juce::File temporaryHome() { return homeFolder(); }

juce::File makeTemporaryFolder (const juce::String& name)
{
    auto folder = homeFolder().getChildFile ("tmp").getNonexistentChildFile (name, {}, false);
    folder.createDirectory();
    return folder;
}
} // namespace zbtest

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Point HOME (and with it Documents and the application data folder) at a private
    // folder before anything asks for it.
    char pattern[] = "/tmp/zembrit-test-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    if (made == nullptr)
        return 2;
    setenv ("HOME", made, 1);
    unsetenv ("XDG_CONFIG_HOME");
    unsetenv ("XDG_DATA_HOME");
    unsetenv ("XDG_DOCUMENTS_DIR");
    homeFolder() = juce::File (juce::String (made));

    // Processors leave the temporary homes as the tests made them: the tests of what the
    // instrument plays and keeps expect empty slots unless they give a factory folder its
    // sounds themselves. The tests of the factory sounds switch the writing on.
    static const std::vector<EmbeddedFactorySound> noFactorySounds;
    factorySoundsToWrite = &noFactorySounds;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    homeFolder().deleteRecursively();
    return result;
}
