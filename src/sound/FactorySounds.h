#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <vector>

/** One factory sound file carried inside the instrument. */
struct EmbeddedFactorySound
{
    juce::String relativePath; // below "Factory Sounds", folders joined by "/": "Kick/01 Kick.zbdrum"
    const char* data = nullptr;
    int size = 0;
};

/** Every factory sound carried inside the instrument, in path order: the files of
    resources/factory-sounds, byte for byte. Built on first use from any thread. */
const std::vector<EmbeddedFactorySound>& embeddedFactorySounds();

/** The sounds that each processor writes into the user's factory folders; null (the start
    value) for the embedded ones. Tests that give a home factory sounds of their own point it
    at an empty list. */
extern std::atomic<const std::vector<EmbeddedFactorySound>*> factorySoundsToWrite;

/** Library folder + "Factory Sounds"; empty when the Documents folder is unknown. */
juce::File factorySoundsFolder();

/** What one writeMissingFactorySounds pass did, in files. */
struct FactorySoundsWrite
{
    int written = 0;
    int alreadyThere = 0;
    int failed = 0;
};

/** Writes into folder each sound of the list that has nothing at its path there, creating
    the folders it needs. Whatever is already at a sound's path (the user's changed file, a
    folder, another instance's fresh copy) stays exactly as it is, and nothing else in the
    folders is touched. Each file is written whole beside its target and moved into place by a
    move that never replaces, so two instances writing at once each write a file at most once
    and never leave a part of one. A folder that cannot be made (a file in its place, a full or
    read-only disk) costs only its own files. Stops between two files once shouldStop says so. */
FactorySoundsWrite writeMissingFactorySounds (const juce::File& folder, const std::vector<EmbeddedFactorySound>& sounds,
                                              const std::function<bool()>& shouldStop = nullptr);
