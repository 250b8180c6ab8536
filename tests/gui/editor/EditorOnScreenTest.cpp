#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// The real editor in a real window, as a host opens it: made by the processor, put on the
// desktop, painted by its peer, captured and closed. Runs inside the test command's Xvfb server.
TEST (EditorOnScreen, TheProcessorsEditorOpensPaintsAndCloses)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    zbgui::ProcessorHome home;
    auto& p = home.processor();
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<ZembritEditor*> (window.get()), nullptr);
        EXPECT_EQ (p.getActiveEditor(), window.get());
        window->setTopLeftPosition (40, 40);
        window->addToDesktop (juce::ComponentPeer::windowIsResizable);
        window->setVisible (true);
        zbgui::dispatchMessages (200);
        ASSERT_NE (window->getPeer(), nullptr);
        EXPECT_TRUE (window->isShowing());
        EXPECT_EQ (window->getWidth(), 800);
        EXPECT_EQ (window->getHeight(), 693);

        const auto picture = window->createComponentSnapshot (window->getLocalBounds());
        EXPECT_EQ (picture.getWidth(), 800);
        EXPECT_EQ (picture.getHeight(), 693);
        // Something is drawn on the window's ground.
        const auto ground = picture.getPixelAt (2, 2);
        bool drawn = false;
        for (int x = 0; x < picture.getWidth() && ! drawn; x += 2)
            drawn = picture.getPixelAt (x, picture.getHeight() / 2) != ground;
        EXPECT_TRUE (drawn);

        auto folder = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_PICTURES", {});
        const auto file = (folder.isNotEmpty() ? juce::File (folder) : home.root()).getChildFile ("editor-on-screen.png");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (zbgui::writePng (picture, file));
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid());

        window->removeFromDesktop();
    }
    EXPECT_EQ (p.getActiveEditor(), nullptr);
    makeEmbeddedTypefaces();
}
