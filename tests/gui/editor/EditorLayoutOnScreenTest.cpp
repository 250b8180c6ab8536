#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// The corner grip of a real window, inside the test command's Xvfb server: a drag resizes the
// window in the design's aspect, the surface follows, and the width is kept for the next window.
TEST (EditorLayoutOnScreen, DraggingTheCornerKeepsTheAspectAndStoresTheWidth)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    zbgui::ProcessorHome home;
    auto& p = home.processor();
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditorIfNeeded());
        auto* editor = dynamic_cast<ZembritEditor*> (window.get());
        ASSERT_NE (editor, nullptr);
        window->setTopLeftPosition (20, 20);
        window->addToDesktop (juce::ComponentPeer::windowIsResizable);
        window->setVisible (true);
        zbgui::dispatchMessages (200);
        ASSERT_NE (window->getPeer(), nullptr);
        ASSERT_EQ (window->getWidth(), 800);

        struct Case
        {
            float dx, dy;
            int width;
        } cases[] = {
            { 100.0f, 0.0f, 900 },    // wider: the height follows
            { -200.0f, -173.0f, 700 }, // narrower and lower
            { 600.0f, 600.0f, 1000 }, // past the largest size
            { -900.0f, -900.0f, 400 },
        };
        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.dx) + ", " + juce::String (c.dy));
            auto& grip = editor->cornerResizer;
            const juce::Point<float> from (9.0f, 9.0f), to (9.0f + c.dx, 9.0f + c.dy);
            zbgui::mouseDown (grip, from);
            zbgui::mouseDrag (grip, from, to);
            zbgui::mouseUp (grip, from, to);
            zbgui::dispatchMessages (50);

            EXPECT_NEAR (window->getWidth(), c.width, 1);
            EXPECT_NEAR ((double) window->getWidth() / window->getHeight(), 600.0 / 520.0, 0.004);
            EXPECT_EQ ((int) p.parameterTree.state.getProperty ("editorWidth"), window->getWidth());
            EXPECT_NEAR (editor->content.getTransform().mat00, window->getWidth() / 600.0f, 1.0e-5f);
            EXPECT_EQ (editor->cornerResizer.getBounds(),
                       juce::Rectangle<int> (window->getWidth() - 18, window->getHeight() - 18, 18, 18));
        }
        window->removeFromDesktop();
    }
    makeEmbeddedTypefaces();

    // The next window opens at the width the drag left.
    std::unique_ptr<juce::AudioProcessorEditor> again (p.createEditorIfNeeded());
    EXPECT_EQ (again->getWidth(), 400);
    again.reset();
    makeEmbeddedTypefaces();
}
