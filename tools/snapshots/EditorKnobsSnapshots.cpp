#include "tools/snapshots/SnapshotRegistry.h"
#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

namespace
{
/** The window at 600 px (one pixel a design unit), with steps 2, 6 and 10 selected on the
    first track; step 6, the anchor, carries a pitch and a level lock, which the knobs show. */
class StepsSelectedPicture : public juce::Component
{
public:
    explicit StepsSelectedPicture (ZembritProcessor& p) : processor (p), editor (std::make_unique<ZembritEditor> (p))
    {
        editor->setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());

        p.setStepLock (StepLockKind::pitch, 0, 6, 7.0f);
        p.setStepLock (StepLockKind::level, 0, 6, -12.0f);
        p.setShuffleLock (10, 0.5f);
        editor->setStepSelection ((1u << 2) | (1u << 6) | (1u << 10), 6);
    }

    ~StepsSelectedPicture() override
    {
        // The tool's pictures share one processor: the locks go with this picture.
        editor.reset();
        processor.setStepLock (StepLockKind::pitch, 0, 6, zembrit::noLock());
        processor.setStepLock (StepLockKind::level, 0, 6, zembrit::noLock());
        processor.setShuffleLock (10, zembrit::noLock());
        makeEmbeddedTypefaces();
    }

private:
    ZembritProcessor& processor;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

ZEMBRIT_SNAPSHOT ("editor", "steps-selected", [] (SnapshotContext& c) {
    auto& state = c.processor.parameterTree.state;
    const auto width = state.getProperty ("editorWidth");
    auto picture = std::make_unique<StepsSelectedPicture> (c.processor);
    if (width.isVoid())
        state.removeProperty ("editorWidth", nullptr);
    else
        state.setProperty ("editorWidth", width, nullptr);
    return std::unique_ptr<juce::Component> (std::move (picture));
});
