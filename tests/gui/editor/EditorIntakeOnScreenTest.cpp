#include "gui/editor/IntakeFixture.h"
#include "gui/support/OnScreen.h"

// The intake in a real window under the test command's Xvfb server: a long file dropped (as
// XDND delivers it, through filesDropped) opens the crop overlay with the keyboard focus, so
// Return accepts it; a second drop asks before replacing; a missing file shows its card. Each
// state is captured from the window's peer.

namespace
{
class EditorIntakeOnScreen : public zbgui::IntakeFixture
{
protected:
    juce::Image capture (const juce::String& name)
    {
        zbgui::dispatchMessages (100);
        auto picture = editor->createComponentSnapshot (editor->getLocalBounds());
        auto folder = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_PICTURES", {});
        const auto file = (folder.isNotEmpty() ? juce::File (folder) : root()).getChildFile (name);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (zbgui::writePng (picture, file));
        return picture;
    }
};
} // namespace

TEST_F (EditorIntakeOnScreen, ADroppedLongFileIsCroppedWithTheKeyboardThenAReplaceIsAsked)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    reopen (JobRunner::Mode::threads);
    auto& e = *editor;
    e.setSize (800, 693);
    e.setTopLeftPosition (40, 40);
    e.addToDesktop (0);
    e.setVisible (true);
    zbgui::dispatchMessages (200);
    ASSERT_TRUE (e.isShowing());

    e.selectTrack (userSlot);
    const auto take = writeWav (root().getChildFile ("In/long take.wav"), 45.0, 8000.0);
    e.filesDropped ({ take.getFullPathName() }, 300, 300);
    ASSERT_TRUE (deliverUntil ([&] { return e.cropFile.isNotEmpty() && ! e.cropOverlay.isReading(); }));
    EXPECT_TRUE (e.cropOverlay.isShowing());
    EXPECT_TRUE (e.cropOverlay.hasKeyboardFocus (false));
    const auto cropPicture = capture ("intake-crop-on-screen.png");
    // The overlay's card covers the middle of the window.
    EXPECT_NE (cropPicture.getPixelAt (400, 330), juce::Colour (0xff1b1d21));

    // Return goes to the focused overlay: the crop is accepted and becomes the track's sound.
    juce::KeyPress returnKey (juce::KeyPress::returnKey);
    e.cropOverlay.keyPressed (returnKey);
    ASSERT_TRUE (deliverUntil ([&] { return ! proc().getSlotSource (userSlot).isEmpty(); }));
    EXPECT_EQ (proc().getSlotSource (userSlot).path, take.getFullPathName());

    e.filesDropped ({ writeWav (root().getChildFile ("In/short.wav"), 0.5).getFullPathName() }, 300, 300);
    EXPECT_TRUE (e.slicePrompt.isShowing());
    capture ("intake-replace-on-screen.png");
    e.slicePrompt.dismiss();

    {
        const juce::ScopedLock sl (proc().loaderLock);
        proc().slotStatuses[userSlot] = 3;
    }
    e.timerCallback();
    EXPECT_TRUE (e.sampleEditor.statusShown);
    capture ("intake-status-on-screen.png");

    e.removeFromDesktop();
}
