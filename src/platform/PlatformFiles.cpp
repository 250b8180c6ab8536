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

bool readWholeTextFile (const juce::File& f, juce::int64 maxBytes, juce::String& text)
{
    text = {};
    if (! isExistingFile (f))
        return false;

    juce::FileInputStream in (f);
    if (! in.openedOk())
        return false;

    // Read from the open file until it ends; asking the path for the length could see a newer,
    // shorter file put in its place meanwhile.
    juce::MemoryBlock data;
    char chunk[16384];
    for (;;)
    {
        const int got = in.read (chunk, (int) sizeof (chunk));
        if (got <= 0)
            break;
        if ((juce::int64) data.getSize() + got > maxBytes)
            return false;
        data.append (chunk, (size_t) got);
    }

    text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    return true;
}
} // namespace zembrit::platform
