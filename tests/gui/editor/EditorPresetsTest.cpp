#include "gui/support/GuiHarness.h"
#include "platform/ExternalLauncher.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

// Presets and undo in the real editor over a processor whose Documents folder lies in a
// temporary home: the menu's rows, stepping, save (through the dialog seam), INIT and load,
// the failures that must leave the shown name alone, and undo end to end with the injected
// clock.

namespace
{
class EditorPresets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        s.launcher = &launcher;
        s.launchChooser = [this] (juce::FileChooser&, int flags, std::function<void (const juce::FileChooser&)>) {
            chooserFlags = flags;
            ++chooserLaunches;
        };
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
        e().confirmReplace = [this] (const juce::String& question, std::function<void (bool)> answer) {
            questions.add (question);
            if (answer)
                answer (replaceAnswer);
        };
    }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    juce::File folder() const { return home.root().getChildFile ("Documents").getChildFile ("Zembrit Presets"); }
    juce::var state (const char* id) { return proc().parameterTree.state.getProperty (id); }

    /** The menu as it opens from the preset button. */
    void openMenu() { e().presetButton.onClick(); }
    juce::StringArray presetRows()
    {
        juce::StringArray rows;
        for (const auto& r : e().presetMenu.presets)
            rows.add (r.text + (r.ticked ? " *" : "") + (r.enabled ? "" : " (off)"));
        return rows;
    }
    std::vector<int> actionIds()
    {
        std::vector<int> ids;
        for (const auto& r : e().presetMenu.actions)
            ids.push_back (r.id);
        return ids;
    }
    /** A preset file holding the current state with the given pattern on slot 0. */
    juce::File writePreset (const juce::String& fileName, juce::uint32 pattern)
    {
        const auto before = proc().activeSteps[0].load();
        proc().activeSteps[0] = pattern;
        auto f = folder().getChildFile (fileName);
        folder().createDirectory();
        EXPECT_TRUE (proc().buildStateTree().createXml()->writeTo (f));
        proc().activeSteps[0] = before;
        return f;
    }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            clock.advance (0.033);
            e().timerCallback();
        }
    }

    ManualClock clock;
    zbgui::ProcessorHome home;
    zembrit::platform::RecordingLauncher launcher;
    std::unique_ptr<ZembritEditor> editor;
    int chooserFlags = 0;
    int chooserLaunches = 0;
    juce::StringArray questions;
    bool replaceAnswer = false;
};
} // namespace

TEST_F (EditorPresets, TheMenuListsPresetFilesInPathOrderAndTicksTheExactName)
{
    struct Case
    {
        juce::StringArray files;
        juce::String presetName;
        juce::StringArray rows;
        bool overwriteRow;
    };
    const Case cases[] = {
        { {}, "", { "(no presets saved) (off)" }, false },
        { { "b.zembrit", "A.zembrit", "c.ZEMBRIT", "notes.txt" }, "b", { "A", "B *", "C" }, true },
        { { "b.zembrit", "A.zembrit", "c.ZEMBRIT" }, "B", { "A", "B", "C" }, false },
        { { "A.zembrit", "c.ZEMBRIT" }, "b", { "A", "C" }, false },   // its file went: no overwrite
    };
    for (const auto& c : cases)
    {
        folder().deleteRecursively();
        for (const auto& f : c.files)
            writePreset (f, 1);
        e().presetName = c.presetName;
        openMenu();
        SCOPED_TRACE (c.files.joinIntoString (" ") + " / " + c.presetName);
        EXPECT_TRUE (folder().isDirectory());
        EXPECT_EQ (presetRows(), c.rows);
        auto expected = std::vector<int> { 1001, 0, 1002, 1003 };
        if (c.overwriteRow)
            expected.insert (expected.begin(), 1000);
        EXPECT_EQ (actionIds(), expected);
        EXPECT_TRUE (e().presetMenu.isVisible());
    }
}

TEST_F (EditorPresets, TheArrowsStepThroughThePresetsAndWrap)
{
    writePreset ("b.zembrit", 0x2);
    writePreset ("A.zembrit", 0x1);
    writePreset ("c.ZEMBRIT", 0x4);

    struct Step
    {
        juce::String from;
        int direction;
        juce::String to;
        juce::uint32 pattern;
    };
    const Step steps[] = {
        { "", 1, "A", 0x1 }, { "", -1, "c", 0x4 }, { "A", 1, "b", 0x2 }, { "c", 1, "A", 0x1 },
        { "A", -1, "c", 0x4 }, { "gone", 1, "A", 0x1 }, { "gone", -1, "c", 0x4 },
    };
    for (const auto& s : steps)
    {
        e().presetName = s.from;
        (s.direction < 0 ? e().presetPrev : e().presetNext).onClick();
        EXPECT_EQ (e().presetName, s.to) << s.from << " " << s.direction;
        EXPECT_EQ (proc().activeSteps[0].load(), s.pattern);
        EXPECT_EQ (state ("currentPresetName").toString(), s.to);
    }

    folder().deleteRecursively();
    e().presetName = "A";
    e().presetNext.onClick();
    EXPECT_EQ (e().presetName, "A");
}

TEST_F (EditorPresets, APatternALockAndASlotNameGoThroughSaveInitAndLoad)
{
    auto& p = proc();
    const auto defaultPattern = p.activeSteps[0].load();
    p.activeSteps[0] = 0x00ff00f1u;
    p.setStepLock (StepLockKind::pitch, 0, 4, 7.0f);
    p.setSlotName (6, "Cowbell");
    const int width = e().getWidth();

    // SAVE AS NEW opens the dialog at the current name; "Kit.txt" is saved as Kit.zembrit.
    e().presetName = "";
    openMenu();
    e().presetMenu.onResult (1001);
    EXPECT_EQ (chooserLaunches, 1);
    EXPECT_NE (e().fileChooser, nullptr);
    EXPECT_NE (chooserFlags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE (chooserFlags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    e().savePresetToChosenFile (folder().getChildFile ("Kit.txt"));

    const auto kit = folder().getChildFile ("Kit.zembrit");
    ASSERT_TRUE (kit.existsAsFile());
    EXPECT_FALSE (folder().getChildFile ("Kit.txt").exists());
    const auto text = kit.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_EQ (e().presetButton.getButtonText(), "KIT");
    EXPECT_EQ (state ("currentPresetName").toString(), "Kit");

    // INIT: everything back to its defaults, the window keeps its width.
    openMenu();
    e().presetMenu.onResult (1002);
    EXPECT_EQ (p.activeSteps[0].load(), defaultPattern);
    EXPECT_TRUE (std::isnan (p.getStepLock (StepLockKind::pitch, 0, 4)));
    EXPECT_EQ (p.getSlotName (6), "User");
    EXPECT_EQ (e().presetButton.getButtonText(), "DEFAULT");
    EXPECT_FALSE (proc().parameterTree.state.hasProperty ("currentPresetName"));
    EXPECT_EQ ((int) state ("editorWidth"), width);
    openMenu();
    EXPECT_EQ (actionIds().front(), 1001);

    // Load through the menu row; the window's width survives a preset saved at another size.
    kit.replaceWithText (kit.loadFileAsString().replace ("editorWidth=\"" + juce::String (width) + "\"",
                                                         "editorWidth=\"1000\""));
    openMenu();
    ASSERT_EQ (presetRows(), juce::StringArray { "KIT" });
    e().presetMenu.onResult (1);
    EXPECT_EQ (p.activeSteps[0].load(), 0x00ff00f1u);
    EXPECT_EQ (p.getStepLock (StepLockKind::pitch, 0, 4), 7.0f);
    EXPECT_EQ (p.getSlotName (6), "Cowbell");
    EXPECT_EQ (e().stepGrid.getActiveSteps(), 0x00ff00f1u);
    EXPECT_EQ (e().presetButton.getButtonText(), "KIT");
    EXPECT_EQ ((int) state ("editorWidth"), width);
}

TEST_F (EditorPresets, FailedSavesAndForeignFilesLeaveNameAndStateAlone)
{
    writePreset ("Old.zembrit", 1);
    e().presetNext.onClick();
    ASSERT_EQ (e().presetName, "Old");
    const auto pattern = proc().activeSteps[0].load();

    // XML with another root, and a file that is not XML at all, change nothing.
    folder().getChildFile ("Other.zembrit").replaceWithText ("<Other activeSteps0=\"255\"/>");
    folder().getChildFile ("Broken.zembrit").replaceWithText ("not xml");
    for (auto* name : { "Other.zembrit", "Broken.zembrit" })
    {
        e().loadPresetFromFile (folder().getChildFile (name));
        EXPECT_EQ (e().presetName, "Old");
        EXPECT_EQ (proc().activeSteps[0].load(), pattern);
    }

    // Kit.txt turns into an existing Kit.zembrit: the user is asked, and "no" keeps the file.
    const auto kit = writePreset ("Kit.zembrit", 0x7);
    const auto kitText = kit.loadFileAsString();
    e().savePresetToChosenFile (folder().getChildFile ("Kit.txt"));
    ASSERT_EQ (questions.size(), 1);
    EXPECT_TRUE (questions[0].contains ("Kit.zembrit"));
    EXPECT_EQ (kit.loadFileAsString(), kitText);
    EXPECT_EQ (e().presetName, "Old");
    replaceAnswer = true;
    e().savePresetToChosenFile (folder().getChildFile ("Kit.txt"));
    EXPECT_EQ (questions.size(), 2);
    EXPECT_EQ (e().presetName, "Kit");
    // The name as typed, already ".zembrit", was the dialog's own question: no second one.
    e().savePresetToChosenFile (kit);
    EXPECT_EQ (questions.size(), 2);

    // A write that fails (the folder is a plain file) keeps the old name everywhere.
    folder().deleteRecursively();
    folder().replaceWithText ("in the way");
    EXPECT_FALSE (e().savePresetToFile (folder().getChildFile ("New.zembrit")));
    EXPECT_EQ (e().sampleEditor.flashLines[0], "COULDN'T SAVE IT");
    EXPECT_EQ (e().sampleEditor.flashLines[2], "NEW");
    e().presetMenu.onResult (0);
    EXPECT_EQ (e().presetName, "Kit");
    EXPECT_EQ (e().presetButton.getButtonText(), "KIT");
    EXPECT_EQ (state ("currentPresetName").toString(), "Kit");
    folder().deleteFile();
}

TEST_F (EditorPresets, OpenPresetsFolderLaunchesTheFolderAsOneArgument)
{
    openMenu();
    e().presetMenu.onResult (1003);
    ASSERT_EQ (launcher.launched.size(), 1);
    EXPECT_EQ (launcher.launched[0], (juce::StringArray { "xdg-open", folder().getFullPathName() }));
}

TEST_F (EditorPresets, CtrlZRestoresTheStateBeforeAKnobMoveAndUndoSelectsTheEntrysTrack)
{
    auto& p = proc();
    ticks (12);
    EXPECT_FALSE (e().undoButton.enabled);
    const float before = readParameter (p.parameterTree, "shuffle");

    // The SHUFFLE knob moved in the window, by the user.
    e().shuffleKnob.setValue (e().shuffleKnob.getMaximum(), juce::sendNotificationSync);
    e().lastInputMs = clock.nowMs();
    ticks (12);
    ASSERT_NE (readParameter (p.parameterTree, "shuffle"), before);
    EXPECT_TRUE (e().undoButton.enabled);

    // Ctrl+Z, as the user presses it.
    EXPECT_TRUE (zbgui::key (e(), juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FLOAT_EQ (readParameter (p.parameterTree, "shuffle"), before);
    EXPECT_EQ (e().shuffleKnob.getValue(), (double) before);
    ticks (2);
    EXPECT_FALSE (e().undoButton.enabled);

    // An edit on track 4 (slot 3), then track 2 shown: undo goes back to track 4.
    setParameterWithGesture (p.parameterTree, "instrumentType", 3.0f);
    ticks (12);
    const auto trackFourPattern = p.activeSteps[3].load();
    p.activeSteps[3] = 0xf0u;
    e().lastInputMs = clock.nowMs();
    ticks (12);
    e().instrumentTabs.onSelect (1);
    ticks (12);
    ASSERT_EQ (p.selectedSlot(), 1);
    e().undoLastChange();
    EXPECT_EQ (p.selectedSlot(), 3);
    EXPECT_EQ (p.activeSteps[3].load(), trackFourPattern);

    // Refused while the synthesize page is open, and nothing at all with an empty history.
    const auto history = p.undoHistory.size();
    e().synthPage.pageSlot = 3;
    e().undoLastChange();
    EXPECT_EQ (p.undoHistory.size(), history);
    e().synthPage.pageSlot = -1;
}
