#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

namespace
{
/** The editor is the window, so it scales its own surface: at 600 px wide it draws the design
    units one to one, and the tool's 4/3 then gives the default window's 800 px. The holder
    closes the editor before the next picture and makes the shared typefaces again, which an
    editor's close releases. */
class EditorPicture : public juce::Component
{
public:
    explicit EditorPicture (ZembritProcessor& p) : editor (std::make_unique<ZembritEditor> (p))
    {
        editor->setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
    }

    ~EditorPicture() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

private:
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

ZEMBRIT_SNAPSHOT ("editor", "default", [] (SnapshotContext& c) {
    auto& state = c.processor.parameterTree.state;
    const auto width = state.getProperty ("editorWidth");
    auto picture = std::make_unique<EditorPicture> (c.processor);
    // The picture leaves the stored width as it found it.
    if (width.isVoid())
        state.removeProperty ("editorWidth", nullptr);
    else
        state.setProperty ("editorWidth", width, nullptr);
    return std::unique_ptr<juce::Component> (std::move (picture));
});
