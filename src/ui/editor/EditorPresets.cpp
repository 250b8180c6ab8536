// Presets and undo. A preset is the whole state tree as XML in the presets folder; the header's
// name button opens the menu, its arrows step through the folder. Undo takes back the
// processor's newest undo step and brings the window in line with the state it restores.
//
// Files are only ever written through a temporary file that then replaces the target, so a
// failed write leaves the old preset whole; the name the window shows changes only once the
// file is really there.

#include "core/TextConstants.h"
#include "core/ZembritProcessor.h"
#include "platform/PlatformFolders.h"
#include "ui/editor/ZembritEditor.h"

namespace
{
constexpr int overwriteId = 1000, saveAsNewId = 1001, initId = 1002, openFolderId = 1003;
const juce::String presetExtension (".zembrit");

bool isPresetFile (const juce::File& f)
{
    // By hand: the file system's own pattern match is case-sensitive here.
    return f.getFileName().length() > presetExtension.length()
        && f.getFileName().endsWithIgnoreCase (presetExtension);
}
} // namespace

void ZembritEditor::wirePresetsSynthAndDice()
{
    if (auto* p = findProcessor())
        presetName = p->parameterTree.state.getProperty ("currentPresetName").toString();

    presetButton.onClick = [this] { showPresetMenu(); };
    presetPrev.onClick = [this] { stepPreset (-1); };
    presetNext.onClick = [this] { stepPreset (1); };
    presetMenu.onResult = [this] (int id) { handlePresetMenuResult (id); };
    undoButton.onClick = [this] { undoLastChange(); };

    synthButton.onClick = [this] {
        if (synthPage.pageSlot < 0)
            openSynthPage();
        else
            closeSynthPage (false);
    };
    synthPage.onMake = [this] (bool tweak) { startSynthesizeJob (tweak); };
    synthPage.onPreview = [this] {
        if (auto* p = findProcessor(); p != nullptr && synthPage.pageSlot >= 0)
            p->requestAudition (synthPage.pageSlot, true);
    };
    synthPage.onSave = [this] { saveRecipeToLibrary(); };
    synthPage.onUse = [this] { closeSynthPage (true); };
    synthPage.onCancel = [this] { closeSynthPage (false); };
    synthPage.onKindChange = [this] (int kind) {
        if (synthPage.pageSlot >= 0)
            synthKindByTrack[synthPage.pageSlot] = kind;
    };

    diceIcon.onClick = [this] { randomisePattern(); };
    patternWord.onClick = [this] { setDiceTarget (false); };
    notesWord.onClick = [this] { setDiceTarget (true); };
}

//==============================================================================
juce::File ZembritEditor::presetsFolder() const
{
    auto folder = zembrit::platform::documentsFolder().getChildFile ("Zembrit Presets");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::String ZembritEditor::presetNameOf (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

juce::Array<juce::File> ZembritEditor::listPresetFiles() const
{
    juce::Array<juce::File> files;
    const auto folder = presetsFolder();
    if (! folder.isDirectory())
        return files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (isPresetFile (f))
            files.add (f);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
    });
    return files;
}

void ZembritEditor::showPresetMenu()
{
    presetFiles = listPresetFiles();

    std::vector<PresetMenu::Item> rows;
    for (int i = 0; i < presetFiles.size(); ++i)
    {
        const auto name = presetNameOf (presetFiles[i]);
        rows.push_back ({ name.toUpperCase(), i + 1, name == presetName, true });
    }
    if (rows.empty())
        rows.push_back ({ "(no presets saved)", -1, false, false });

    std::vector<PresetMenu::Item> actions;
    if (presetName.isNotEmpty() && presetsFolder().getChildFile (presetName + presetExtension).existsAsFile())
        actions.push_back ({ "SAVE (OVERWRITE \"" + presetName.toUpperCase() + "\")", overwriteId, false, true });
    actions.push_back ({ "SAVE AS NEW" + zembrit::text::ellipsis(), saveAsNewId, false, true });
    actions.push_back ({ {}, 0, false, true });
    actions.push_back ({ "INIT (RESET TO DEFAULT)", initId, false, true });
    actions.push_back ({ "OPEN PRESETS FOLDER", openFolderId, false, true });

    presetMenu.setItems (std::move (rows), std::move (actions));
}

void ZembritEditor::handlePresetMenuResult (int id)
{
    if (id <= 0)
        return;
    if (id <= presetFiles.size())
    {
        loadPresetFromFile (presetFiles[id - 1]);
        return;
    }
    switch (id)
    {
        case overwriteId: savePresetToFile (presetsFolder().getChildFile (presetName + presetExtension)); break;
        case saveAsNewId: savePresetAs(); break;
        case initId:      initPreset(); break;
        case openFolderId: openPresetsFolder(); break;
        default: break;
    }
}

void ZembritEditor::stepPreset (int direction)
{
    const auto files = listPresetFiles();
    const int n = files.size();
    if (n == 0)
        return;
    int current = -1;
    for (int i = 0; i < n; ++i)
        if (presetNameOf (files[i]) == presetName)
            current = i;
    const int next = current < 0 ? (direction < 1 ? n - 1 : 0)
                                 : ((current + direction) % n + n) % n;
    loadPresetFromFile (files[next]);
}

void ZembritEditor::openPresetsFolder()
{
    // The folder itself as one argument of the launcher: no shell, whatever the path holds.
    launcher().openFolder (presetsFolder());
}

//==============================================================================
void ZembritEditor::savePresetAs()
{
    const auto name = presetName.isNotEmpty() ? presetName : juce::String ("My Preset");
    fileChooser = std::make_unique<juce::FileChooser> ("Save Preset", presetsFolder().getChildFile (name + presetExtension),
                                                       "*" + presetExtension);
    juce::Component::SafePointer<ZembritEditor> safe (this);
    launchFileChooser (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                           | juce::FileBrowserComponent::warnAboutOverwriting,
                       [safe] (const juce::FileChooser& chooser) {
                           if (safe != nullptr)
                               safe->savePresetChosen (chooser);
                       });
}

void ZembritEditor::savePresetChosen (const juce::FileChooser& chooser)
{
    savePresetToChosenFile (chooser.getResult());
}

void ZembritEditor::savePresetToChosenFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    const auto target = chosen.withFileExtension (presetExtension);

    // The dialog warned about the name as typed; a changed extension can land on another file.
    if (target != chosen && target.existsAsFile())
    {
        juce::Component::SafePointer<ZembritEditor> safe (this);
        auto answer = [safe, target] (bool replace) {
            if (safe != nullptr && replace)
                safe->savePresetToFile (target);
        };
        const auto question = "\"" + target.getFileName() + "\" already exists. Replace it?";
        if (confirmReplace)
        {
            confirmReplace (question, std::move (answer));
        }
        else
        {
            auto options = juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::QuestionIcon)
                               .withTitle ("Save Preset")
                               .withMessage (question)
                               .withButton ("Replace")
                               .withButton ("Cancel")
                               .withAssociatedComponent (this);
            juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
        }
        return;
    }
    savePresetToFile (target);
}

bool ZembritEditor::savePresetToFile (const juce::File& file)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return false;

    const auto xml = p->buildStateTree().createXml();
    // The writer goes through a temporary file beside the target and replaces it at the end.
    const bool written = xml != nullptr && file.getParentDirectory().isDirectory() && xml->writeTo (file);
    if (! written)
    {
        // The old name stays: the window never names a preset that is not on disk.
        sampleEditor.flashMessage ("COULDN'T SAVE IT", "The presets folder can't be written to",
                                   presetNameOf (file).toUpperCase());
        return false;
    }

    presetName = presetNameOf (file);
    presetButton.setButtonText (presetText (presetName));
    p->parameterTree.state.setProperty ("currentPresetName", presetName, nullptr);
    return true;
}

void ZembritEditor::loadPresetFromFile (const juce::File& file)
{
    const auto xml = juce::parseXML (file);
    // Only a saved state: any other XML would replace the whole state with defaults.
    if (xml == nullptr || ! xml->hasTagName ("Parameters"))
        return;
    auto* p = findProcessor();
    if (p == nullptr)
        return;

    lastInputMs = clock().nowMs();
    // The loaded state replaces the designed sound and the backup alike: an open synthesize
    // page closes as USE does, so that no CANCEL later puts the old sound over the preset's.
    closeSynthPage (true);
    p->loadStateTree (juce::ValueTree::fromXml (*xml));
    // The preset's slice starts belong to the sounds it loads: the first sound each track
    // shows from here on takes them as they are, hand-placed ones included.
    slicesDetectedFrom.fill (0);
    // Its patterns are kept as a window opened on them keeps them: moved markers no longer lay
    // a track's slices out anew over what the preset holds.
    autoMapped.fill (false);
    // The window keeps its size: a preset saved from another window size does not resize it.
    p->parameterTree.state.setProperty ("editorWidth", getWidth(), nullptr);

    presetName = presetNameOf (file);
    presetButton.setButtonText (presetText (presetName));
    p->parameterTree.state.setProperty ("currentPresetName", presetName, nullptr);

    pushStepGridPattern();
    const int slot = p->selectedSlot();
    selectedTrackChanged (slot);
    refreshSampleName();
    selectTrack (slot);
}

void ZembritEditor::initPreset()
{
    if (auto* p = findProcessor())
    {
        closeSynthPage (true);   // as a preset load does
        p->loadStateTree (juce::ValueTree ("Parameters"));
        p->parameterTree.state.setProperty ("editorWidth", getWidth(), nullptr);

        selectedSteps = 0;
        anchorStep = -1;
        stepGrid.setSelection (0, -1);
        cycleBox.setVisible (false);

        refreshTrackPage();
        refreshTrackKnobs();
        refreshLockMarks();

        actionBarFill = false;
        midiActionBar.fillOn = false;
        midiActionBar.releasePanToggle();

        selectTrack (p->selectedSlot());
        refreshSampleName();
        midiActionBar.repaint();
    }
    presetName = {};
    presetButton.setButtonText (presetText (presetName));
}

//==============================================================================
void ZembritEditor::undoLastChange()
{
    auto* p = findProcessor();
    if (p == nullptr || synthPage.pageSlot >= 0)
        return;
    if (cropFile.isNotEmpty())
        cancelPendingCrop();

    std::array<SampleRef, ZembritProcessor::numSlots> sourcesBefore;
    for (int t = 0; t < ZembritProcessor::numSlots; ++t)
        sourcesBefore[(size_t) t] = p->getSlotSource (t);

    const int slot = p->undo();
    if (slot < 0)
        return;

    // A sound the undo brings back comes with its slice starts: the first buffer of it that
    // shows takes them as they are, hand-placed ones included.
    for (int t = 0; t < ZembritProcessor::numSlots; ++t)
        if (! (p->getSlotSource (t) == sourcesBefore[(size_t) t]))
            slicesDetectedFrom[(size_t) t] = 0;
    // Nor does a moved marker lay slices out over the pattern the undo brought back.
    if (juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots))
        autoMapped[(size_t) slot] = false;

    presetName = p->parameterTree.state.getProperty ("currentPresetName").toString();
    presetButton.setButtonText (presetText (presetName));

    const int shown = p->selectedSlot();
    if (slot != shown && instrumentTabs.onSelect)
    {
        instrumentTabs.onSelect (slot);
    }
    else
    {
        selectedTrackChanged (shown);
        refreshSampleName();
        stepGrid.setNumSteps (juce::isPositiveAndBelow (shown, ZembritProcessor::numSlots)
                                  ? p->patternLengths[shown].load() : ZembritProcessor::numSteps);
        pushStepGridPattern();
        refreshStepPans();
        refreshStepLocks();
        refreshLockMarks();
        setStepSelection (selectedSteps, anchorStep);
        refreshLockDots();
        refreshTrackPage();
    }

    p->parameterChangeCounter.increment();
    repaint();
}
