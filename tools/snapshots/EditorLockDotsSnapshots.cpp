#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

namespace
{
/** The whole editor at 600 x 520 with one lock dot armed, so its pill shows over the knobs.
    The editor closes before the next picture; the shared typefaces are made again. */
class ArmedDotPicture : public juce::Component
{
public:
    ArmedDotPicture (ZembritProcessor& p, int dotIndex, StepLockKind kind, float value)
    {
        const auto width = p.parameterTree.state.getProperty ("editorWidth");
        p.setStepLock (kind, p.selectedSlot(), 3, value);
        editor = std::make_unique<ZembritEditor> (p);
        editor->setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
        editor->refreshLockDots();
        auto& dot = editor->lockDots[(size_t) dotIndex];
        if (dot.onClick)
            dot.onClick (dot);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        if (width.isVoid())
            p.parameterTree.state.removeProperty ("editorWidth", nullptr);
        else
            p.parameterTree.state.setProperty ("editorWidth", width, nullptr);
    }

    ~ArmedDotPicture() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

private:
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

ZEMBRIT_SNAPSHOT ("editor-lock-dot", "armed-pitch", [] (SnapshotContext& c) {
    return std::unique_ptr<juce::Component> (std::make_unique<ArmedDotPicture> (c.processor, 0, StepLockKind::pitch, 5.0f));
});

ZEMBRIT_SNAPSHOT ("editor-lock-dot", "armed-level", [] (SnapshotContext& c) {
    return std::unique_ptr<juce::Component> (std::make_unique<ArmedDotPicture> (c.processor, 9, StepLockKind::level, -6.0f));
});
