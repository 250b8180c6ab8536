#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

#include <set>

// The window's own painting in the states the page pictures do not show: the About card over
// the window, the rim after it has drifted while playing, the last tab selected (the panel's
// top-right corner squared) and a tip card shown by the frame update. The tool paints at 4/3,
// so the editor is sized at 600 x 520 to give the default window's picture.

namespace
{
class PaintPicture : public juce::Component
{
public:
    PaintPicture (ZembritProcessor& p, ManualClock& clock, const std::function<void (ZembritEditor&, std::set<const juce::Component*>&)>& setUp)
    {
        auto& state = p.parameterTree.state;
        const auto width = state.getProperty ("editorWidth");
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        s.isHovered = [this] (const juce::Component& c) { return hovered.count (&c) > 0; };
        editor = std::make_unique<ZembritEditor> (p, std::move (s));
        editor->setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setUp (*editor, hovered);
        if (width.isVoid())
            state.removeProperty ("editorWidth", nullptr);
        else
            state.setProperty ("editorWidth", width, nullptr);
    }

    ~PaintPicture() override
    {
        if (restore)
            restore();
        editor.reset();
        makeEmbeddedTypefaces();
    }

    /** Puts back what the picture changed in the shared processor. */
    std::function<void()> restore;

private:
    std::set<const juce::Component*> hovered;
    std::unique_ptr<ZembritEditor> editor;
};

std::unique_ptr<juce::Component> picture (SnapshotContext& c, std::function<void (ZembritEditor&, std::set<const juce::Component*>&)> setUp)
{
    return std::make_unique<PaintPicture> (c.processor, c.clock, setUp);
}
} // namespace

ZEMBRIT_SNAPSHOT ("editor-paint", "about", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, auto&) { e.header.onTitleClick(); });
});

ZEMBRIT_SNAPSHOT ("editor-paint", "rim-playing", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, auto&) {
        e.backdrop.advance (40.0);
        e.repaint();
    });
});

namespace
{
std::unique_ptr<juce::Component> lastTabPicture (SnapshotContext& c)
{
    auto* type = c.parameters.getParameter ("instrumentType");
    const float before = type->getValue();
    type->setValueNotifyingHost (type->convertTo0to1 (7.0f));
    auto made = std::make_unique<PaintPicture> (c.processor, c.clock, [] (ZembritEditor& e, auto&) { e.timerCallback(); });
    made->restore = [type, before] { type->setValueNotifyingHost (before); };
    return made;
}
} // namespace

ZEMBRIT_SNAPSHOT ("editor-paint", "last-tab", lastTabPicture);

ZEMBRIT_SNAPSHOT ("editor-paint", "record-tip", [] (SnapshotContext& c) {
    return picture (c, [&c] (ZembritEditor& e, auto& hovered) {
        hovered.insert (&e.recordButton);
        for (int i = 0; i < 30; ++i)
        {
            c.clock.advance (0.05);
            e.updateFrame();
        }
    });
});
