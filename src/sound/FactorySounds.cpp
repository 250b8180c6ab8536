#include "sound/FactorySounds.h"
#include "platform/PlatformFiles.h"
#include "sound/SampleLibrary.h"

#include "FactorySoundData.h"

#include <map>

namespace
{
// Generated from the files under resources/factory-sounds when the build is configured.
const char* const factorySoundPaths[] = {
#include "FactorySoundPaths.inc"
};
/** Makes the folder and those above it. Another instance may make any of them between the
    look and the make: the framework then reports a failure, but the folder is there all the
    same. */
bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent == folder || ! makeFolder (parent))
        return false;
    return folder.createDirectory().wasOk() || folder.isDirectory();
}
} // namespace

const std::vector<EmbeddedFactorySound>& embeddedFactorySounds()
{
    static const std::vector<EmbeddedFactorySound> sounds = []
    {
        // The embedded data knows each file by its name only; the build makes sure that no two
        // factory sounds share one.
        std::map<juce::String, std::pair<const char*, int>> byName;
        for (int i = 0; i < FactorySoundData::namedResourceListSize; ++i)
        {
            int size = 0;
            const auto* data = FactorySoundData::getNamedResource (FactorySoundData::namedResourceList[i], size);
            byName[juce::String::fromUTF8 (FactorySoundData::originalFilenames[i])] = { data, size };
        }

        std::vector<EmbeddedFactorySound> list;
        for (const auto* path : factorySoundPaths)
        {
            const auto relative = juce::String::fromUTF8 (path);
            const auto found = byName.find (relative.fromLastOccurrenceOf ("/", false, false));
            if (found != byName.end() && found->second.first != nullptr)
                list.push_back ({ relative, found->second.first, found->second.second });
        }
        return list;
    }();
    return sounds;
}

std::atomic<const std::vector<EmbeddedFactorySound>*> factorySoundsToWrite { nullptr };

juce::File factorySoundsFolder()
{
    const auto library = libraryFolder();
    if (library.getFullPathName().isEmpty())
        return {};
    return library.getChildFile ("Factory Sounds");
}

FactorySoundsWrite writeMissingFactorySounds (const juce::File& folder, const std::vector<EmbeddedFactorySound>& sounds,
                                              const std::function<bool()>& shouldStop)
{
    FactorySoundsWrite result;
    if (folder.getFullPathName().isEmpty())
    {
        result.failed = (int) sounds.size();
        return result;
    }

    // A folder that could not be made is not tried again for each of its files.
    juce::StringArray unwritable;
    for (const auto& sound : sounds)
    {
        if (shouldStop != nullptr && shouldStop())
            break;

        const auto target = folder.getChildFile (sound.relativePath);
        if (zembrit::platform::pathExists (target) || target.isSymbolicLink())
        {
            ++result.alreadyThere;
            continue;
        }

        const auto parent = target.getParentDirectory();
        const auto parentPath = parent.getFullPathName();
        if (unwritable.contains (parentPath) || ! makeFolder (parent))
        {
            unwritable.addIfNotAlreadyThere (parentPath);
            ++result.failed;
            continue;
        }

        switch (zembrit::platform::writeNewFile (target, sound.data, (size_t) sound.size))
        {
            case zembrit::platform::NewFileResult::written:      ++result.written; break;
            case zembrit::platform::NewFileResult::alreadyThere: ++result.alreadyThere; break;
            case zembrit::platform::NewFileResult::failed:       ++result.failed; break;
        }
    }
    return result;
}
