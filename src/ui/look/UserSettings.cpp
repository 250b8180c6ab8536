#include "ui/look/UserSettings.h"

#include "platform/PlatformFiles.h"
#include "platform/PlatformFolders.h"

namespace
{
const char* const settingsRoot = "ZembritSettings";
const char* const gesturesAttribute = "tabGesturesUsed";

// The file is the user's own and small; a larger one is not ours and is not parsed.
constexpr juce::int64 maxSettingsBytes = 1 << 20;

std::unique_ptr<juce::XmlElement> parseSettings()
{
    juce::String text;
    if (! zembrit::platform::readWholeTextFile (userSettingsFile(), maxSettingsBytes, text))
        return nullptr;
    return juce::XmlDocument::parse (text);
}
} // namespace

juce::File userSettingsFile()
{
    return zembrit::platform::applicationDataFolder().getChildFile ("Zembrit").getChildFile ("settings.xml");
}

int readTabGesturesUsed()
{
    const auto document = parseSettings();
    return document != nullptr ? document->getIntAttribute (gesturesAttribute, 0) : 0;
}

bool writeTabGesturesUsed (int bits)
{
    auto document = parseSettings();
    if (document == nullptr)
        document = std::make_unique<juce::XmlElement> (settingsRoot);
    document->setAttribute (gesturesAttribute, bits);

    const auto file = userSettingsFile();
    if (! file.getParentDirectory().createDirectory())
        return false;
    // The framework's writer goes through a temporary file beside the target and then replaces
    // it, so a reader sees the old file or the new one, never a part.
    return document->writeTo (file, {});
}
