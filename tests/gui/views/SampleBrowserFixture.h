#pragma once

#include "gui/support/GuiHarness.h"

#include "core/TextConstants.h"
#include "platform/PlatformFolders.h"
#include "sound/SampleLibrary.h"
#include "ui/views/SampleBrowser.h"

namespace zbgui
{
/** A list of texts of mixed kinds (literals and Strings). */
inline juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray a;
    for (const auto& s : items)
        a.add (s);
    return a;
}

/** A file with a few bytes in it, its folders made. */
inline juce::File makeFile (const juce::File& f)
{
    f.getParentDirectory().createDirectory();
    f.replaceWithText ("RIFF");
    return f;
}

/** The browser held at its editor bounds over the stand-in's temporary home, its jobs run at once
    (inline runner) unless a test makes its own. The callbacks are recorded as the editor would
    receive them. */
struct SampleBrowserFixture : ::testing::Test
{
    EditorStandIn editor;
    juce::File factory = libraryFolder().getChildFile ("Factory Sounds");
    SampleBrowser browser { JobRunner::Mode::inlined };

    SampleBrowserFixture()
    {
        editor.hold (browser, { 0, 0, 600, 520 });
        browser.setVisible (false);
        browser.onFileChosen = editor.log.recorder<const juce::File&> ("fileChosen");
        browser.onClosed = editor.log.recorder<> ("closed");
    }

    static juce::File userFolder (const juce::String& name) { return zembrit::platform::homeFolder().getChildFile (name); }

    /** The centre of file-list row r (0 at the top). */
    static juce::Point<float> rowPoint (int r, float x = 300.0f) { return { x, 137.0f + 24.0f * (float) r }; }
    static juce::Point<float> sidePoint (int category, float x = 80.0f) { return { x, SampleBrowser::sideRowY (category) + 12.0f }; }

    /** The listed names joined by "|", folders in brackets. */
    juce::String names() const
    {
        juce::StringArray n;
        for (auto& e : browser.entries)
            n.add ((e.isFolder ? "[" : "") + e.name + (e.isFolder ? "]" : ""));
        return n.joinIntoString ("|");
    }
    static juce::String joined (std::initializer_list<juce::String> items) { return strings (items).joinIntoString ("|"); }

    void setFavourites (const juce::StringArray& paths)
    {
        browser.savedLists.favourites = paths;
        browser.savedLists.save();
    }
    void setFolders (const juce::StringArray& paths)
    {
        browser.savedLists.folders = paths;
        browser.savedLists.save();
    }
};
} // namespace zbgui
