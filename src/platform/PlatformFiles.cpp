#include "platform/PlatformFiles.h"

namespace zembrit::platform
{
bool isAbsolutePath (const juce::String& path)
{
    const auto first = path[0];
    return first == '/' || first == '\\' || (path.length() > 1 && path[1] == ':');
}

juce::File fileFromPath (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return {};
    return juce::File (path);
}

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    const auto base = folder.getFullPathName();
    if (base.isEmpty() || name.isEmpty() || name.containsChar ('/'))
        return {};

    // Built as text rather than with getChildFile, which would read a leading "~" as the home
    // folder and "." parts as steps.
    return juce::File (base.endsWithChar ('/') ? base + name : base + "/" + name);
}

bool pathExists (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.exists();
}

bool isExistingFile (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.existsAsFile();
}

juce::int64 fileSize (const juce::File& f)
{
    return isExistingFile (f) ? f.getSize() : 0;
}

juce::Array<juce::File> listEntries (const juce::File& folder)
{
    juce::Array<juce::File> entries;
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return entries;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        entries.add (entry.getFile());
    return entries;
}
} // namespace zembrit::platform
