// What the window says about each track's sound and the ways to pick another file without
// leaving it: the status card of the selected track and the tabs' warning marks, the sample
// browser opened for the selected track, the previous/next arrows through the sample's folder,
// and the search for a missing sample, which the sample history then remembers for every other
// reference to the same folder. Browsing and stepping leave no trace in the history; only
// drops and crops do (EditorIntake.cpp).

#include "core/TextConstants.h"
#include "core/ZembritProcessor.h"
#include "platform/PlatformFolders.h"
#include "sound/FileFinding.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "ui/editor/ZembritEditor.h"

namespace
{
bool isAbsoluteSamplePath (const juce::String& path)
{
    return path.startsWithChar ('/') || path.startsWithChar ('\\')
        || (path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':');
}

/** A path that can name a file here: a Windows path saved in a state cannot. */
juce::File fileOfPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

//==============================================================================
juce::String ZembritEditor::statusPathText (const juce::String& path)
{
    constexpr int whole = 56;
    if (path.length() <= whole)
        return path;
    return zembrit::text::ellipsis() + path.getLastCharacters (whole - 1);
}

void ZembritEditor::updateSampleStatus()
{
    if (auto* p = findProcessor())
        updateSampleStatusFor (*p);
}

void ZembritEditor::updateSampleStatusFor (ZembritProcessor& p)
{
    bool tabsChanged = false;
    for (int slot = 0; slot < ZembritProcessor::numSlots; ++slot)
    {
        const auto name = p.getSlotName (slot);
        if (instrumentTabs.names[(size_t) slot] != name)
        {
            instrumentTabs.names[(size_t) slot] = name;
            tabsChanged = true;
        }
        const int status = p.getSlotStatus (slot);
        const bool problem = status == 3 || status == 4;
        if (instrumentTabs.problem[(size_t) slot] != problem)
        {
            instrumentTabs.problem[(size_t) slot] = problem;
            tabsChanged = true;
        }
    }
    if (tabsChanged)
    {
        ++statusTabRepaints;
        instrumentTabs.repaint();
    }

    const int t = p.selectedSlot();
    const int s = p.getSlotStatus (t);
    juce::String title, detail, third;
    bool clickable = false;
    if (s == 3 || s == 4)
    {
        const auto source = p.getSlotSource (t);
        title = s == 3 ? "SAMPLE NOT FOUND" : "CAN'T READ SAMPLE";
        detail = s == 3 ? juce::String ("Click to find it") : p.getSlotStatusText (t);
        third = statusPathText (source.path);
        clickable = true;
    }
    else if (s == 1 && p.getSlotBuffer (t) == nullptr)
    {
        // Only a first load says so: a sound being replaced still plays the old one.
        title = "LOADING";
        third = p.getSlotSource (t).getDisplayName().toUpperCase();
    }
    sampleEditor.setStatus (title, detail, third, clickable);
}

//==============================================================================
void ZembritEditor::openSampleBrowser()
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    sampleBrowser.setBounds (0, 0, designWidth, designHeight);
    const auto source = p->getSlotSource (t);
    const auto current = isAbsoluteSamplePath (source.path) ? source.path : juce::String();
    sampleBrowser.open (t, slotNumberText (t), p->getSlotName (t), current);
    sampleBrowser.grabKeyboardFocus();
}

void ZembritEditor::loadFileIntoTrack (const juce::File& file, bool fromBrowser)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    const auto path = file.getFullPathName();
    ++fileReadsStarted;
    // The same channel as dropped files: stepping quickly through a folder reads only the file
    // the user stopped at.
    jobs->submit (fileReadChannel, [this, t, file, path, fromBrowser] (const JobRunner::Token& token) -> std::function<void()> {
        auto result = loadSoundFile (file, -1.0, [&token] { return token.shouldStop(); });
        if (token.shouldStop())
            return {};
        FileVerdict verdict { path, result.title, result.detail, result.tooLong };
        return [this, t, file, fromBrowser, verdict] { browsedFileRead (t, file, fromBrowser, verdict); };
    });
}

void ZembritEditor::browsedFileRead (int t, const juce::File& file, bool fromBrowser, const FileVerdict& verdict)
{
    auto* p = findProcessor();
    if (p == nullptr || p->selectedSlot() != t)
        return;

    if (verdict.title.isNotEmpty())
    {
        // Closed directly: its closed callback would clear the step selection.
        sampleBrowser.setVisible (false);
        if (verdict.tooLong)
        {
            pendingFiles.add (file.getFullPathName());
            if (cropFile.isEmpty())
                readNextPendingFile();
        }
        else
        {
            sampleEditor.flashMessage (verdict.title, verdict.detail, file.getFileNameWithoutExtension().toUpperCase());
        }
        return;
    }

    if (synthPage.pageSlot == t)
        closeSynthPage (true);   // as a dropped sound does
    requestTrackLoad (*p, t, SampleRef::fromFile (file, libraryFolder(), -1.0));
    resetTrim (t);
    refreshSampleName();
    sampleBrowser.savedLists.addRecent (file.getFullPathName());
    sampleBrowser.setCurrentFile (file.getFullPathName());
    if (fromBrowser)
        p->requestAudition (t, false);
}

//==============================================================================
juce::Array<juce::File> ZembritEditor::steppableFiles (const juce::File& folder)
{
    juce::Array<juce::File> files;
    // Listed whole and matched here: the framework's wildcards are case-sensitive on Linux.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*"))
        if (! f.getFileName().startsWithChar ('.') && matchesAcceptedWildcard (f.getFileName()))
            files.add (f);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileName().compareNatural (b.getFileName(), false) < 0;
    });
    return files;
}

void ZembritEditor::stepSampleFile (int direction)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    const auto source = p->getSlotSource (t);

    juce::File current, folder;
    if (p->getSlotStatus (t) == 2 && isAbsoluteSamplePath (source.path) && juce::File::isAbsolutePath (source.path))
    {
        current = juce::File (source.path);
        folder = current.getParentDirectory();
    }
    else
    {
        folder = slotFactorySoundsFolder (t);
    }
    if (folder == juce::File() || ! folder.isDirectory())
        return;

    const auto files = steppableFiles (folder);
    const int n = files.size();
    if (n == 0)
        return;

    int index = -1;
    if (current != juce::File())
        for (int i = 0; i < n && index < 0; ++i)
            if (files[i].getFullPathName().equalsIgnoreCase (current.getFullPathName()))
                index = i;

    const int next = index >= 0 ? (n + (index + direction) % n) % n : (direction < 0 ? n - 1 : 0);
    loadFileIntoTrack (files[next], false);
}

//==============================================================================
void ZembritEditor::relocateMissingSample (int track)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    relocation = { track, p->getSlotSource (track) };
    const auto parts = samplePathParts (relocation.source.rel.isNotEmpty() ? relocation.source.rel : relocation.source.path);
    const auto name = parts.isEmpty() ? juce::String() : parts[parts.size() - 1];

    auto start = zembrit::platform::documentsFolder();
    if (! start.isDirectory())
        start = juce::File();
    chooserTitle = "Where is " + name + "?";
    fileChooser = std::make_unique<juce::FileChooser> (chooserTitle, start, acceptedFileWildcards());
    juce::Component::SafePointer<ZembritEditor> safe (this);
    const auto request = relocation;
    launchFileChooser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [safe, request] (const juce::FileChooser& chooser) {
                           if (auto* e = safe.getComponent())
                               e->relocateChosen (chooser, request);
                       });
}

void ZembritEditor::relocateChosen (const juce::FileChooser& chooser, const RelocationRequest& request)
{
    relocateChosenFile (chooser.getResult(), request);
}

void ZembritEditor::relocateChosenFile (const juce::File& chosen, const RelocationRequest& request)
{
    auto* p = findProcessor();
    if (p == nullptr || chosen == juce::File() || ! juce::isPositiveAndBelow (request.track, ZembritProcessor::numSlots))
        return;
    lastInputMs = juce::Time::getMillisecondCounterHiRes();
    // A cropped sample keeps its crop; trims, resynthesis and slices stay as they are.
    const auto found = SampleRef::fromFile (chosen, libraryFolder(), request.source.cropStart);
    relocateInSampleLibrary (request.track, request.source, found, chosen);
    p->requestSlotLoad (request.track, found, true);
    // Other tracks whose files lay in the same moved folder find them through the new move.
    p->retryFailedSlots();
    ensureFactoryFolders();
    refreshSampleName();
}

//==============================================================================
void ZembritEditor::dimUnderSynthPage()
{
    const bool open = synthPage.pageSlot >= 0;
    const float alpha = open ? 89.0f / 255.0f : 1.0f;
    for (auto* c : { static_cast<juce::Component*> (&modeSquares), static_cast<juce::Component*> (&envToggle) })
    {
        if (c->getAlpha() != alpha)
            c->setAlpha (alpha);
        c->setInterceptsMouseClicks (! open, ! open);
    }
    // The switch's glow reaches 4 units beyond it.
    if (auto* parent = envToggle.getParentComponent())
        parent->repaint (envToggle.getBounds().expanded (0, 4));
}

void ZembritEditor::wireSampleStatus()
{
    sampleButton.onClick = [this] { openSampleBrowser(); };
    samplePrev.onClick = [this] { stepSampleFile (-1); };
    sampleNext.onClick = [this] { stepSampleFile (1); };
    sampleEditor.onNameClick = [this] { openSampleBrowser(); };
    sampleEditor.onFindMissing = [this] {
        if (auto* p = findProcessor())
            relocateMissingSample (p->selectedSlot());
    };
    sampleEditor.onScroll = [this] (float start) {
        if (auto* p = findProcessor())
        {
            const int t = p->selectedSlot();
            if (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
                viewStart[(size_t) t] = start;
        }
    };
    sampleBrowser.onFileChosen = [this] (const juce::File& file) { loadFileIntoTrack (file, true); };
    sampleBrowser.onClosed = [this] {
        // The browser's close drops the step selection as a click elsewhere would, but leaves
        // the lock dots, the shown slice and RECORD as they are.
        selectedSteps = 0;
        anchorStep = -1;
        stepGrid.setSelection (0, -1);
        stepGrid.repaint();
        cycleBox.setVisible (false);
        refreshTrackPage();
        refreshTrackKnobs();
        refreshLockMarks();
    };
}
