#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

// The effect tabs and the export icon through the real window: synthetic presses on its own
// members. Listeners added to the effect knobs see no synthetic event headless, so a knob press
// is handed to the knob's opener with the knob as the event's component.

namespace
{
struct EditorFxTabs : ::testing::Test
{
    // An editor's close, and the last processor's, empties the shared typefaces the other GUI
    // tests draw with: they are made again once everything here has gone.
    struct FontsMadeAgain
    {
        ~FontsMadeAgain() { makeEmbeddedTypefaces(); }
    } fontsMadeAgain;

    zbgui::ProcessorHome home;

    std::unique_ptr<ZembritEditor> openOnEffects()
    {
        home.processor().pageMode = 1;
        auto e = std::make_unique<ZembritEditor> (home.processor());
        // Where the layout puts the name tabs (DELAY, REVERB, EQ, DRIVE from the left).
        const int left[] = { 316, 360, 448, 404 };
        for (int i = 0; i < 4; ++i)
            e->fxNameButtons[(size_t) i].setBounds (left[i], 117, 44, 16);
        e->exportHandle.setBounds (574, 6, 20, 20);
        return e;
    }

    static juce::String selectedTabs (const ZembritEditor& e)
    {
        juce::String s;
        for (auto& b : e.fxNameButtons)
            s << (b.selected ? "1" : "0");
        return s;
    }
};
} // namespace

TEST_F (EditorFxTabs, ANameTabOpensItsPageAndASecondClickClosesItKeepingThePage)
{
    auto editor = openOnEffects();
    auto& e = *editor;
    ASSERT_EQ (e.pageMode, 1);
    EXPECT_EQ (e.fxTab, 0);

    zbgui::click (e.fxNameButtons[1], { 22.0f, 8.0f }); // REVERB
    EXPECT_EQ (e.fxTab, 1);
    EXPECT_EQ (e.fxDrawer.page, FxDrawer::reverbPage);
    EXPECT_EQ (selectedTabs (e), "0100");

    zbgui::click (e.fxNameButtons[1], { 22.0f, 8.0f });
    EXPECT_EQ (e.fxTab, -1);
    EXPECT_EQ (e.fxDrawer.page, FxDrawer::reverbPage); // the drawer keeps the page it slides shut on
    EXPECT_EQ (selectedTabs (e), "0000");

    // A release outside the tab does nothing.
    zbgui::mouseDown (e.fxNameButtons[3], { 22.0f, 8.0f });
    zbgui::mouseUp (e.fxNameButtons[3], { 22.0f, 8.0f }, { 60.0f, 8.0f });
    EXPECT_EQ (e.fxTab, -1);

    // The EQ tab is the third from the left, tab 3.
    zbgui::click (e.fxNameButtons[3], { 22.0f, 8.0f });
    EXPECT_EQ (e.fxTab, 3);
    EXPECT_EQ (e.fxDrawer.page, FxDrawer::eqPage);
    EXPECT_EQ (selectedTabs (e), "0001");
}

TEST_F (EditorFxTabs, PressingAnEffectKnobAlwaysOpensItsTab)
{
    auto editor = openOnEffects();
    auto& e = *editor;
    juce::Component* const controls[] = { &e.delayKnob, &e.reverbKnob, &e.driveKnob, &e.eqButton };
    const auto press = [&] (int i) {
        e.knobPressOpeners[(size_t) i].mouseDown (zbgui::mouseEvent (*controls[i], { 5.0f, 5.0f },
                                                                    juce::ModifierKeys::leftButtonModifier));
    };

    press (2); // DRIVE
    EXPECT_EQ (e.fxTab, 2);
    EXPECT_EQ (e.fxDrawer.page, FxDrawer::drivePage);
    EXPECT_EQ (selectedTabs (e), "0010");
    press (2); // a second press keeps it open
    EXPECT_EQ (e.fxTab, 2);

    zbgui::click (e.fxNameButtons[2], { 22.0f, 8.0f }); // closed by its name
    EXPECT_EQ (e.fxTab, -1);
    press (0); // the DELAY knob opens tab 0 again
    EXPECT_EQ (e.fxTab, 0);
    EXPECT_EQ (e.fxDrawer.page, FxDrawer::delayPage);
    press (3);
    EXPECT_EQ (e.fxTab, 3);
}

TEST_F (EditorFxTabs, TheNameTabsShowTheirKnobsHiddenCaptions)
{
    auto editor = openOnEffects();
    auto& e = *editor;
    const juce::Label* captions[] = { &e.delayLabel, &e.reverbLabel, &e.driveLabel, &e.eqLabel };
    const char* names[] = { "DELAY", "REVERB", "DRIVE", "EQ" };
    for (int i = 0; i < 4; ++i)
    {
        auto& b = e.fxNameButtons[(size_t) i];
        EXPECT_EQ (b.name, names[i]);
        EXPECT_EQ (b.source, captions[i]);
        EXPECT_FALSE (captions[i]->isVisible());
    }
    e.driveLabel.setText ("50 %", juce::dontSendNotification); // what the dragged knob's caption says
    EXPECT_EQ (e.fxNameButtons[2].shownText(), "50 %");
    // On screen DELAY, REVERB, EQ, DRIVE: each draws its slice of the one outline.
    EXPECT_EQ (e.fxNameButtons[0].segment, 0);
    EXPECT_EQ (e.fxNameButtons[1].segment, 1);
    EXPECT_EQ (e.fxNameButtons[3].segment, 2);
    EXPECT_EQ (e.fxNameButtons[2].segment, 3);
}

TEST_F (EditorFxTabs, TheExportIconShowsTheMenuFreshAndHidesItWithoutRendering)
{
    auto editor = openOnEffects();
    auto& e = *editor;
    ASSERT_FALSE (e.exportMenu.isVisible());
    const int before = e.exportMenu.jobNumber.load();

    zbgui::mouseDown (e.exportHandle, { 10.0f, 10.0f });
    EXPECT_TRUE (e.exportMenu.isVisible());
    EXPECT_EQ (e.exportMenu.jobNumber.load(), before + 1); // rows rebuilt, a render started
    EXPECT_TRUE (e.exportMenu.rows[0].title.startsWith ("TRACK "));
    EXPECT_EQ (e.exportMenu.rows[1].title, "MASTER MIX");

    zbgui::mouseDown (e.exportHandle, { 10.0f, 10.0f });
    EXPECT_FALSE (e.exportMenu.isVisible());
    EXPECT_EQ (e.exportMenu.jobNumber.load(), before + 1); // hidden, nothing rendered again

    zbgui::mouseDown (e.exportHandle, { 10.0f, 10.0f });
    EXPECT_TRUE (e.exportMenu.isVisible());
    EXPECT_EQ (e.exportMenu.jobNumber.load(), before + 2);
    juce::ModifierKeys::currentModifiers = {};
}
