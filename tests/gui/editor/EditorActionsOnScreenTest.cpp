#include "gui/support/GuiHarness.h"
#include "gui/support/OnScreen.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

// The processor's own editor in a real window, driven as a user drives it: a preset loaded, the
// dice thrown and a sound designed on the synthesize page with the real job pool; a picture of
// each. Runs inside the test command's Xvfb server.
TEST (EditorActionsOnScreen, APresetTheDiceAndADesignedSoundInARealWindow)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    zbgui::ProcessorHome home;
    auto& p = home.processor();
    {
        std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditorIfNeeded());
        auto* e = dynamic_cast<ZembritEditor*> (window.get());
        ASSERT_NE (e, nullptr);
        window->setTopLeftPosition (40, 40);
        window->addToDesktop (juce::ComponentPeer::windowIsResizable);
        window->setVisible (true);
        zbgui::dispatchMessages (200);
        ASSERT_TRUE (window->isShowing());

        auto folder = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_PICTURES", {});
        const auto pictures = folder.isNotEmpty() ? juce::File (folder) : home.root();
        pictures.createDirectory();
        auto capture = [&] (const char* name) {
            zbgui::dispatchMessages (100);
            const auto picture = window->createComponentSnapshot (window->getLocalBounds());
            EXPECT_TRUE (zbgui::writePng (picture, pictures.getChildFile (name)));
        };

        // A preset saved with another pattern, then loaded from the menu.
        const auto pattern = p.activeSteps[0].load();
        p.activeSteps[0] = 0x0f0f0f0fu;
        ASSERT_TRUE (e->savePresetToFile (e->presetsFolder().getChildFile ("Screen.zembrit")));
        p.activeSteps[0] = pattern;
        e->presetButton.onClick();
        ASSERT_EQ (e->presetMenu.presets.size(), 1u);
        // A click on the row, as the user makes it: the menu hides itself and loads.
        const auto row = e->presetMenu.list;
        zbgui::click (e->presetMenu, { row.getX() + 20.0f, row.getY() + PresetMenu::rowHeight / 2.0f });
        EXPECT_FALSE (e->presetMenu.isVisible());
        EXPECT_EQ (p.activeSteps[0].load(), 0x0f0f0f0fu);
        EXPECT_EQ (e->presetButton.getButtonText(), "SCREEN");
        capture ("editor-preset-loaded.png");

        e->diceIcon.onClick();
        EXPECT_NE (p.activeSteps[0].load(), 0x0f0f0f0fu);
        capture ("editor-dice-thrown.png");

        e->synthButton.onClick();
        e->synthPage.onMake (false);
        ASSERT_TRUE (e->jobRunner().waitUntilIdle (20000));
        zbgui::dispatchMessages (100);
        EXPECT_FALSE (e->synthPage.busy);
        EXPECT_TRUE (e->synthPage.soundName.startsWith ("Syn Kick "));
        capture ("editor-synth-page.png");
        e->synthPage.onUse();

        window->removeFromDesktop();
    }
    EXPECT_EQ (p.getActiveEditor(), nullptr);
    makeEmbeddedTypefaces();
}
