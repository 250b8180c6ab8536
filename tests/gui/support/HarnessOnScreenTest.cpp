#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"

// Tests whose suite ends in "OnScreen" run inside the test command's Xvfb server (label
// gui-window); everything else runs with no display at all. This one shows that the server is
// there for them: a display list and a real window peer.
TEST (HarnessOnScreen, AWindowGetsAPeerInsideTheServer)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_GT (display->totalArea.getWidth(), 0);

    juce::Component window;
    window.setBounds (10, 10, 120, 80);
    window.setVisible (true);
    window.addToDesktop (0);
    EXPECT_NE (window.getPeer(), nullptr);
    EXPECT_TRUE (window.isShowing());
    zbgui::dispatchMessages (20);
    window.removeFromDesktop();
    EXPECT_EQ (window.getPeer(), nullptr);
}
