#pragma once

#include "ui/jobs/JobRunner.h"
#include "ui/views/SampleBrowserListing.h"
#include "ui/views/SampleBrowserLists.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The sample browser: a card over the whole editor that lists one category at a time (the
    factory sounds, the starred files, the newest entries of the sample history, or a folder the
    user added), walks into sub-folders, stars, reveals and picks files for the selected track.
    Listings and folder tests run as jobs on the job runner, on copies; their results come back
    on the message thread and only the newest request's result is used, so a slow or absent
    drive never holds the editor. Everything else runs on the message thread. */
class SampleBrowser : public juce::Component
{
public:
    using SavedLists = BrowserSavedLists;
    using Entry = BrowserEntry;

    /** Jobs run on runner when one is given (the editor's, which must outlive the browser; one
        browser per runner, since a newer job of a channel replaces the older one), else on a
        runner of the browser's own, whose threads the destructor joins. */
    explicit SampleBrowser (JobRunner* runner = nullptr);
    /** Jobs run on a runner of the browser's own in that mode (inlined: at once, for tests and
        pictures). */
    explicit SampleBrowser (JobRunner::Mode ownRunnerMode);
    ~SampleBrowser() override;

    std::function<void (const juce::File&)> onFileChosen;
    std::function<void()> onClosed;

    SavedLists savedLists;
    juce::String badgeText;
    juce::String trackName;
    juce::String currentFile;
    int category = browserCategory::factory;
    int firstRow = 0;
    juce::StringArray subPath;
    std::vector<Entry> entries;
    std::vector<bool> folderOnline;
    bool scanning = false;
    bool offline = false;
    bool scrollToCurrent = false;
    std::atomic<int> listingRequest { 0 };
    int folderCheckRequest = 0;
    std::unique_ptr<juce::FileChooser> folderChooser;
    int hoverKind = 0;
    int hoverIndex = -1;
    bool hoverOnRemove = false;

    /** Opens the add-folder dialog in place of the framework's chooser when set (title, starting
        folder); the caller hands the chosen folder to addChosenFolder. */
    std::function<void (const juce::String& title, const juce::File& startFolder)> launchFolderChooser;

    /** The two channels the browser's jobs use on a runner it shares. */
    static constexpr int listingChannel = 0x5b01;
    static constexpr int folderTestChannel = 0x5b02;

    static constexpr int visibleRows = 13;

    void open (int slot, const juce::String& badge, const juce::String& name, const juce::String& currentFilePath);
    void setCurrentFile (const juce::String& path);
    void rescan();
    void close();

    juce::String categoryName (int index) const;
    /** The category's root folder: the factory folder or the added folder; empty for the others. */
    juce::String rootPathOf (int index) const;
    /** The category holding the current file for the side list's dot: Factory, else the first
        added folder holding it, else -1. */
    int holderOfCurrentFile() const;

    void deliverBrowserScan (int request, BrowserListing listing);
    void deliverFolderStatus (int request, std::vector<bool> flags);
    void addChosenFolder (const juce::File& chosen);
    void openFolderChooser();

    /** The header texts as drawn before fitting: the category and sub-path in capitals, and the
        file count (once the listing is in) with the category's description. */
    juce::String titleText() const;
    juce::String subtitleText() const;
    /** The scroll thumb; empty with 13 entries or fewer. */
    juce::Rectangle<float> scrollThumb() const;

    int rowAt (juce::Point<float> p) const;
    int greatestFirstRow() const;
    /** The side-list category at p (0, 1, 3, 4 + n), or -1. */
    int sideRowAt (juce::Point<float> p) const;
    void updateHover (juce::Point<float> p);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

    // Geometry in design units of the 600 x 520 space.
    static juce::Rectangle<float> cardBounds() { return { 24.0f, 73.0f, 552.0f, 374.0f }; }
    static juce::Rectangle<float> closeBox() { return { 546.0f, 81.0f, 24.0f, 24.0f }; }
    static juce::Rectangle<float> backBox() { return { 177.0f, 80.0f, 18.0f, 18.0f }; }
    static juce::Rectangle<float> addFolderBox() { return { 24.0f, 411.0f, 150.0f, 24.0f }; }
    static juce::Rectangle<float> fileListBounds() { return { 175.0f, 125.0f, 391.0f, 312.0f }; }
    /** The top of the side-list row of a category (0, 1, 3, 4 + n); -1 for others. */
    static float sideRowY (int cat);
    static float rowTop (int visibleRow) { return 125.0f + 24.0f * (float) visibleRow; }
    static juce::Rectangle<float> starBox (float c) { return { 531.0f, c - 10.0f, 20.0f, 20.0f }; }
    static juce::Rectangle<float> revealBox (float c) { return { 511.0f, c - 10.0f, 20.0f, 20.0f }; }

private:
    JobRunner& jobs() { return sharedRunner != nullptr ? *sharedRunner : *ownRunner; }
    bool selectIfInside (const juce::String& folderPath, int folderCategory);
    void selectCategory (int newCategory);
    void startFolderTest();
    void walkToPlayable (int direction);
    bool onUserFolder (int cat) const { return cat >= browserCategory::firstFolder; }
    bool isOfflineFolder (int cat) const;
    int fileCount() const;
    void paintSideList (juce::Graphics&);
    void paintRows (juce::Graphics&);
    void paintEmpty (juce::Graphics&);

    JobRunner* sharedRunner = nullptr;
    std::unique_ptr<JobRunner> ownRunner;
    juce::Point<float> hoverPoint { -1.0f, -1.0f };
    bool hoverOnReveal = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleBrowser)
};

/** A three-point open chevron at (x, y): s = 1 points right, s = -1 left. */
void drawChevron (juce::Graphics& g, float x, float y, float s, juce::Colour colour);
