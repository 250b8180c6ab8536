/*
 * Each picture builds a full editor on the shared processor, runs one action through the editor's
 * own handlers and then a single timer tick, all inside the constructor. The component that comes
 * back is therefore already in its final state. The stored editor width is read first and put back
 * last.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// The window after the user's own actions: the preset menu open over it, a thrown pattern, the
// NOTES dice on a chromatic track and the synthesize page with a designed sound. Jobs run inline,
// so the picture shows the design's result.

namespace
{
class ActionPicture : public juce::Component
{
public:
    ActionPicture (ZembritProcessor& p, const std::function<void (ZembritEditor&)>& act)
    {
        auto& state = p.parameterTree.state;
        // Read before the editor exists, since creating and sizing it can change this property.
        const auto width = state.getProperty ("editorWidth");
        ZembritEditor::Services s;
        s.jobMode = JobRunner::Mode::inlined;
        // A fixed seed makes the dice throw the same pattern on every run.
        s.randomSeed = 2024;
        editor = std::make_unique<ZembritEditor> (p, std::move (s));
        editor->setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        act (*editor);
        editor->timerCallback();
        // A void value means the property was absent, so it is removed again instead of being
        // stored.
        if (width.isVoid())
            state.removeProperty ("editorWidth", nullptr);
        else
            state.setProperty ("editorWidth", width, nullptr);
    }

    ~ActionPicture() override
    {
        // The editor goes first, so none of its components is alive while the shared typefaces are
        // made again.
        editor.reset();
        makeEmbeddedTypefaces();
    }

private:
    std::unique_ptr<ZembritEditor> editor;
};

// The action runs before this returns, so its lambda may capture the context by reference.
std::unique_ptr<juce::Component> picture (ZembritProcessor& p, std::function<void (ZembritEditor&)> act)
{
    return std::make_unique<ActionPicture> (p, act);
}
} // namespace

ZEMBRIT_SNAPSHOT ("editor-actions", "preset-menu", [] (SnapshotContext& c) {
    return picture (c.processor, [] (ZembritEditor& e) {
        e.savePresetToFile (e.presetsFolder().getChildFile ("Boom Bap.zembrit"));
        e.savePresetToFile (e.presetsFolder().getChildFile ("a long preset name here.zembrit"));
        e.presetButton.onClick();
    });
});

ZEMBRIT_SNAPSHOT ("editor-actions", "dice-thrown", [] (SnapshotContext& c) {
    return picture (c.processor, [] (ZembritEditor& e) { e.diceIcon.onClick(); });
});

ZEMBRIT_SNAPSHOT ("editor-actions", "dice-notes", [] (SnapshotContext& c) {
    return picture (c.processor, [&c] (ZembritEditor& e) {
        c.processor.setChromaticMask (1);
        // Both lane amounts are set to their end value by hand, as no frames are run here to bring
        // them there.
        e.pitchLaneFade = 1.0f;
        e.stepGrid.setPitchLaneAmount (1.0f);
        e.notesWord.onClick();
        e.diceIcon.onClick();
        e.refreshDiceWords();
    });
});

ZEMBRIT_SNAPSHOT ("editor-actions", "synth-page", [] (SnapshotContext& c) {
    return picture (c.processor, [] (ZembritEditor& e) {
        e.synthButton.onClick();
        e.synthPage.onMake (false);
    });
});
