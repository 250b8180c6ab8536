/*
 * Sets a level lock, opens the editor on the desktop, presses the lock's dot and compares one
 * pixel of the pill's area before and after. The first pixel has to be read before the press, and
 * the window must close before the typefaces are made again. The picture is also written to a PNG
 * file.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// An armed lock dot and its "DELETE AUTOMATION?" pill in a real window, painted by its peer.
TEST (EditorLockDotsOnScreen, AnArmedDotShowsItsPillOnScreen)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    zbgui::ProcessorHome home;
    auto& p = home.processor();
    p.setStepLock (StepLockKind::level, 0, 3, -6.0f);
    {
        ZembritEditor::Services s;
        s.jobMode = JobRunner::Mode::inlined;
        ZembritEditor window (p, std::move (s));
        window.setTopLeftPosition (40, 40);
        window.addToDesktop (juce::ComponentPeer::windowIsResizable);
        window.setVisible (true);
        zbgui::dispatchMessages (200);
        ASSERT_TRUE (window.isShowing());

        window.refreshLockDots();
        auto& dot = window.lockDots[9];
        ASSERT_TRUE (dot.isShowing());
        // Bounds inside the editor are in design units while the snapshot is in window pixels; an
        // 800-pixel window gives 800 / 600 = 1.333.
        const float scale = (float) window.getWidth() / (float) ZembritEditor::designWidth;
        auto pillPoint = [&window, scale] {
            const auto pill = window.deleteAutomationPill.getBounds();
            return juce::Point<int> (juce::roundToInt ((float) (pill.getX() + 3) * scale),
                                     juce::roundToInt ((float) pill.getCentreY() * scale));
        };
        // Puts the hidden pill above the dot, its bottom edge 3 units clear (21 - 18), so that the
        // first sample reads the ground it will cover.
        window.deleteAutomationPill.setBounds (dot.getX() + 5 - 59, dot.getY() - 21, 118, 18);
        const auto before = window.createComponentSnapshot (window.getLocalBounds()).getPixelAt (pillPoint().x, pillPoint().y);

        const auto centre = dot.getLocalBounds().toFloat().getCentre();
        zbgui::mouseDown (dot, centre);
        // The editor gets the same press, naming the dot as its source; the dot must still be
        // armed afterwards.
        window.mouseDown (zbgui::mouseEvent (dot, centre));
        zbgui::dispatchMessages (100);
        ASSERT_TRUE (dot.armed);
        ASSERT_TRUE (window.deleteAutomationPill.isShowing());

        const auto picture = window.createComponentSnapshot (window.getLocalBounds());
        const auto inside = picture.getPixelAt (pillPoint().x, pillPoint().y);
        EXPECT_NE (inside, before) << "the pill covers what was there";
        EXPECT_LT (inside.getBrightness(), 0.2f) << "the pill's dark ground";

        auto folder = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_PICTURES", {});
        const auto file = (folder.isNotEmpty() ? juce::File (folder) : home.root()).getChildFile ("lock-dot-armed-on-screen.png");
        // The named folder may not exist yet, and the picture could not be written without it.
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (zbgui::writePng (picture, file));
        window.removeFromDesktop();
    }
    makeEmbeddedTypefaces();
}
