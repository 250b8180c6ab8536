#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// The four pages of the window at the smallest, the default and the largest width. The tool
// paints at 4/3, so the editor is sized at three quarters of the width the picture shows; a
// page other than SAMPLE opens at once, as it does when a window is opened on it.

namespace
{
class PagePicture : public juce::Component
{
public:
    PagePicture (ZembritProcessor& p, ManualClock& clock, int page, int pictureWidth)
    {
        auto& state = p.parameterTree.state;
        const auto width = state.getProperty ("editorWidth");
        const int storedPage = p.pageMode;
        p.pageMode = page;
        ZembritEditor::Services services;
        services.clock = &clock;
        editor = std::make_unique<ZembritEditor> (p, services);
        const int w = pictureWidth * 3 / 4;
        editor->setSize (w, w * ZembritEditor::designHeight / ZembritEditor::designWidth);
        // A second of frames and ticks: the page, its drawer and the eased looks stand as a
        // user sees them once the window has settled.
        for (int frame = 0; frame < 60; ++frame)
        {
            clock.advance (1.0 / 60.0);
            editor->updateFrame();
            if (frame % 2 == 0)
                editor->timerCallback();
        }
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        // The picture leaves the processor as it found it.
        p.pageMode = storedPage;
        if (width.isVoid())
            state.removeProperty ("editorWidth", nullptr);
        else
            state.setProperty ("editorWidth", width, nullptr);
    }

    ~PagePicture() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

private:
    std::unique_ptr<ZembritEditor> editor;
};

struct Registrations
{
    Registrations()
    {
        const char* const pages[] = { "sample", "effects", "resynthesis", "master" };
        for (int page = 0; page < 4; ++page)
            for (int width : { 400, 800, 1000 })
                snapshotEntries().push_back ({ "editor-page", juce::String (pages[page]) + "-" + juce::String (width),
                                               [page, width] (SnapshotContext& c) {
                                                   return std::unique_ptr<juce::Component> (
                                                       std::make_unique<PagePicture> (c.processor, c.clock, page, width));
                                               } });
    }
};
const Registrations registrations;
} // namespace
