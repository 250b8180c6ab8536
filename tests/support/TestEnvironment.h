#pragma once

#include <juce_core/juce_core.h>

namespace zbtest
{
/** The temporary folder that stands in for the user's home folder in every test, so that no
    test reads or writes the real one. Made in main() before JUCE starts. */
juce::File temporaryHome();

/** A fresh, empty folder inside the temporary home. */
juce::File makeTemporaryFolder (const juce::String& name);
} // namespace zbtest
