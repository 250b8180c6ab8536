#pragma once

#include "platform/PlatformFolders.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace zbtest
{
enum class AudioFileKind { wav, aiff, flac };

/** sample (channel, index) for every sample of a generated file. */
using SampleGenerator = std::function<float (int channel, juce::int64 index)>;

/** Writes a generated audio file (deleting any old one first); returns false when the writer
    could not be made. Large files are written in blocks. */
bool writeAudioFile (const juce::File& file, AudioFileKind kind, double rate, int channels, int bits,
                     juce::int64 numSamples, const SampleGenerator& generator);

/** A sine of freq Hz at amplitude amp. */
SampleGenerator sine (double freq, double rate, float amp = 0.5f);

/** Writes bytes to file, replacing it. */
void writeBytes (const juce::File& file, const void* data, size_t size);

/** Cuts file to its first newSize bytes. */
void truncateFile (const juce::File& file, juce::int64 newSize);

/** A fresh temporary folder with every platform folder pointed into it for the test's life. */
class RedirectedFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = makeTemporaryFolder ("root");
        redirect = std::make_unique<zembrit::platform::ScopedFolderRedirect> (root);
    }

    void TearDown() override
    {
        redirect.reset();
        root.deleteRecursively();
    }

    /** Makes the folders of a relative path below root and returns the folder. */
    juce::File folder (const juce::String& relative) const
    {
        auto f = root.getChildFile (relative);
        f.createDirectory();
        return f;
    }

    /** Writes a file of size bytes (any content) at a path relative to root. */
    juce::File fileOfSize (const juce::String& relative, int size) const
    {
        auto f = root.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        juce::MemoryBlock block ((size_t) size, true);
        f.replaceWithData (block.getData(), block.getSize());
        return f;
    }

    juce::File root;
    std::unique_ptr<zembrit::platform::ScopedFolderRedirect> redirect;
};
} // namespace zbtest
