#include "ui/views/SampleBrowserLists.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

namespace
{
// A lists file is a few kilobytes; anything far beyond that is not ours to parse.
constexpr juce::int64 maxListsFileBytes = 8 * 1024 * 1024;

void appendUnique (juce::StringArray& list, const juce::String& path)
{
    if (! list.contains (path))
        list.add (path);
}

void removeEvery (juce::StringArray& list, const juce::String& path)
{
    for (int i = list.size(); --i >= 0;)
        if (list[i] == path)
            list.remove (i);
}
} // namespace

juce::File browserStateFile()
{
    const auto appData = zembrit::platform::applicationDataFolder();
    if (appData.getFullPathName().isEmpty())
        return {};
    return appData.getChildFile ("Zembrit").getChildFile ("browser.xml");
}

void BrowserSavedLists::load()
{
    folders.clear();
    favourites.clear();
    recents.clear();

    juce::String text;
    if (! zembrit::platform::readWholeTextFile (browserStateFile(), maxListsFileBytes, text))
        return;

    // Parsed from text, so that a document type in the file cannot make the parser read other
    // files.
    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr)
        return;

    for (auto* child : root->getChildIterator())
    {
        const auto path = child->getStringAttribute ("path");
        if (path.isEmpty())
            continue;

        // Compared by hand: the framework's tag test asserts on a difference of case alone.
        const auto tag = child->getTagName();
        if (tag.equalsIgnoreCase ("Folder"))
            appendUnique (folders, path);
        else if (tag.equalsIgnoreCase ("Favorite"))
            appendUnique (favourites, path);
        else if (tag.equalsIgnoreCase ("Recent"))
            appendUnique (recents, path);
    }
}

void BrowserSavedLists::save() const
{
    const auto file = browserStateFile();
    if (file.getFullPathName().isEmpty())
        return;

    juce::XmlElement root ("SampleBrowser");
    const auto addAll = [&root] (const char* tag, const juce::StringArray& paths) {
        for (const auto& p : paths)
            root.createNewChildElement (tag)->setAttribute ("path", p);
    };
    addAll ("Folder", folders);
    addAll ("Favorite", favourites);
    addAll ("Recent", recents);

    if (! file.getParentDirectory().createDirectory())
        return;

    // Default text format: UTF-8 declaration, wrap at 60, "\r\n"; through a temporary file.
    root.writeTo (file);
}

void BrowserSavedLists::addRecent (const juce::String& path)
{
    if (path.isEmpty())
        return;
    removeEvery (recents, path);
    recents.insert (0, path);
    while (recents.size() > maxRecents)
        recents.remove (maxRecents);
    save();
}

void BrowserSavedLists::toggleFavourite (const juce::String& path)
{
    if (path.isEmpty())
        return;
    if (favourites.contains (path))
        removeEvery (favourites, path);
    else
        favourites.add (path);
    save();
}
