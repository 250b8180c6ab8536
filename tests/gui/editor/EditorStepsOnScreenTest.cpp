/*
 * Drives the processor's own editor in a desktop window with simulated mouse input and checks that
 * locks pass both ways. A lock stored before the window opens must reach a knob, and a knob drag
 * must come back as a lock on each selected step. The knobs show the anchor, the step clicked
 * last. The window has to be showing before the clicks, since focus and visibility are checked
 * too.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

// The track page with steps selected, in a real window: the selection is made with clicks in
// the grid's selection strip, a LEVEL drag then writes the selected steps' locks; the window
// is captured as the user sees it.
TEST (EditorStepsOnScreen, SelectedStepsShowTheirLocksAndTakeAKnobDrag)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    zbgui::ProcessorHome home;
    auto& p = home.processor();
    // Stored before the editor exists, so the 7 expected on the pitch knob below can only come
    // from reading this lock.
    p.setStepLock (StepLockKind::pitch, 0, 6, 7.0f);
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditorIfNeeded());
        auto* editor = dynamic_cast<ZembritEditor*> (window.get());
        ASSERT_NE (editor, nullptr);
        window->setTopLeftPosition (40, 40);
        window->addToDesktop (juce::ComponentPeer::windowIsResizable);
        window->setVisible (true);
        zbgui::dispatchMessages (200);
        ASSERT_TRUE (window->isShowing());

        auto& grid = editor->stepGrid;
        auto strip = [&grid] (int step) { return juce::Point<float> (grid.colX (step) + grid.columnWidth() / 2.0f, 24.0f); };
        zbgui::click (grid, strip (2));
        zbgui::click (grid, strip (10), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        // Step 6 is clicked last although it lies between the others: the anchor follows the order
        // of clicks, not the position.
        zbgui::click (grid, strip (6), juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));
        ASSERT_EQ (editor->selectedSteps, (1u << 2) | (1u << 6) | (1u << 10));
        EXPECT_EQ (editor->anchorStep, 6);
        EXPECT_TRUE (editor->hasKeyboardFocus (false)) << "the step keys reach the window";
        EXPECT_DOUBLE_EQ (editor->pitchKnob.getValue(), 7.0);

        auto& level = editor->levelKnob;
        const auto centre = level.getLocalBounds().toFloat().getCentre();
        zbgui::drag (level, centre, centre.translated (0.0f, 40.0f), 6);
        const float written = p.getStepLock (StepLockKind::level, 0, 6);
        EXPECT_LT (written, -4.0f);
        for (int s : { 2, 10 })
            EXPECT_FLOAT_EQ (p.getStepLock (StepLockKind::level, 0, s), written);
        // The track's own level must keep its -4 while the three steps take the dragged value.
        EXPECT_FLOAT_EQ (readParameter (p.parameterTree, "level0"), -4.0f);
        // Called by hand so that the refresh does not depend on when the timer fires.
        editor->timerCallback();
        zbgui::dispatchMessages (100);
        EXPECT_TRUE (editor->cycleBox.isShowing());

        const auto picture = window->createComponentSnapshot (window->getLocalBounds());
        auto folder = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_PICTURES", {});
        const auto file = (folder.isNotEmpty() ? juce::File (folder) : home.root()).getChildFile ("editor-steps-selected-on-screen.png");
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (zbgui::writePng (picture, file));

        window->removeFromDesktop();
    }
    makeEmbeddedTypefaces();
}
