/*
 * Checks the editor against real time and a real pointer. The fixture puts a ZembritEditor with
 * its own processor on the desktop, passing no Services. Each test then pumps messages with
 * zbgui::dispatchMessages, which lets the frame timer deliver its frames, and reads the editor's
 * members directly. Timing therefore varies from run to run, so the tests use bounds and polling
 * rather than exact frame counts.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// The per-frame update in a real window (inside the test command's Xvfb server): the frame
// timer starts by itself once the window is on screen, a real pointer over the undo arrow
// brings its tip after 0.6 s, and with the transport stopped the window's picture stands still.

namespace
{
class EditorFrameOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! zbgui::screenAvailable())
            GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";
        home = std::make_unique<zbgui::ProcessorHome>();
        editor = std::make_unique<ZembritEditor> (home->processor());
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // The window starts at (40, 40), so a pointer at (1, 1) hovers over nothing in it.
        juce::Desktop::setMousePosition ({ 1, 1 });
        zbgui::dispatchMessages (200);
    }
    void TearDown() override
    {
        // A skipped SetUp still reaches TearDown, with editor and home both null.
        if (editor != nullptr)
            editor->removeFromDesktop();
        // The editor refers to the processor inside home, so it has to go first.
        editor.reset();
        home.reset();
        makeEmbeddedTypefaces();
    }

    std::unique_ptr<zbgui::ProcessorHome> home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

TEST_F (EditorFrameOnScreen, TheFrameTimerRunsByItselfWhileTheWindowIsOnScreen)
{
    ASSERT_NE (editor->getPeer(), nullptr);
    EXPECT_TRUE (editor->vblank.isRunning());
    EXPECT_EQ (editor->vblank.intervalMs(), 1000 / FrameTimer::refreshRateFor (*editor));
    const int before = editor->vblank.framesDelivered();
    const double clockBefore = editor->clockSeconds;
    zbgui::dispatchMessages (300);
    // Six frames in 300 ms is one per 50 ms, so a slow display still passes.
    EXPECT_GT (editor->vblank.framesDelivered(), before + 5);
    EXPECT_GT (editor->clockSeconds, clockBefore);

    // Taken off the screen, it stops at its next tick at the latest.
    editor->removeFromDesktop();
    zbgui::dispatchMessages (100);
    EXPECT_FALSE (editor->vblank.isRunning());
    // Counted only after the wait, because one last tick may still arrive once the window is gone.
    const int stopped = editor->vblank.framesDelivered();
    zbgui::dispatchMessages (100);
    EXPECT_EQ (editor->vblank.framesDelivered(), stopped);
}

TEST_F (EditorFrameOnScreen, ThePointerOverTheUndoArrowShowsItsTipAfterSixTenths)
{
    const auto centre = editor->content.localPointToGlobal (editor->undoButton.getBounds().getCentre());
    juce::Desktop::setMousePosition (centre);
    auto& card = editor->tipCards[3];
    for (int waited = 0; waited < 3000 && ! card.isVisible(); waited += 50)
        zbgui::dispatchMessages (50);
    ASSERT_TRUE (card.isVisible()) << "no tip within 3 s";
    EXPECT_EQ (editor->shownTip, 3);
    // Measured on the editor's own clock, not by the loop's waits; 1e-6 allows for rounding in the
    // summed frame steps.
    EXPECT_GE (editor->clockSeconds - editor->tipSince, 0.6 - 1e-6);
    zbgui::dispatchMessages (1200);
    EXPECT_EQ (card.fade, 1.0f);

    juce::Desktop::setMousePosition ({ 1, 1 });
    zbgui::dispatchMessages (300);
    EXPECT_FALSE (card.isVisible());
}

TEST_F (EditorFrameOnScreen, WithTheTransportStoppedTwoPicturesAreTheSame)
{
    zbgui::dispatchMessages (500); // every eased value settles
    // A snapshot paints the component afresh, so the two pictures compare the editor's state and
    // not what was last drawn on screen.
    const auto first = editor->createComponentSnapshot (editor->getLocalBounds());
    zbgui::dispatchMessages (400);
    const auto second = editor->createComponentSnapshot (editor->getLocalBounds());
    ASSERT_EQ (first.getBounds(), second.getBounds());
    int differing = 0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
            differing += first.getPixelAt (x, y) != second.getPixelAt (x, y) ? 1 : 0;
    if (differing != 0)
    {
        zbgui::writePng (first, zbgui::failureImageFolder().getChildFile ("stopped-first.png"));
        zbgui::writePng (second, zbgui::failureImageFolder().getChildFile ("stopped-second.png"));
    }
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (editor->backdropAdvances, 0);
}
