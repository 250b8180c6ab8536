/*
 * Builds ZembritEditor objects against a real processor and checks their members directly, without
 * a window on screen. A test seeds the processor first (state tree, page, pattern, track), because
 * the editor takes these in while it is constructed; it then opens the editor, inspects or drives
 * it, and in the closing tests destroys it to look at what the processor is left with. The
 * processor belongs to the fixture and outlives the editors, so it carries values from one window
 * to the next within a test. Where time, hover, dialogs, jobs or chance matter, the test passes a
 * Services object to the constructor. Work done by jobs comes back through the message queue, so
 * those tests wait or pump messages before they judge the result.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/BrandBadge.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

// The editor window on a real processor, never on the desktop: what it builds, how it stacks
// and hides its children, what it restores from the processor, and what is left once it closes.

namespace
{
// GoogleTest builds a new fixture for each test, so a width or page stored by one test can't reach
// the next. Editors are locals of the test bodies: they are destroyed before TearDown runs and
// before home goes, which keeps the processor they refer to alive for as long as they need it.
class EditorShell : public ::testing::Test
{
protected:
    // An editor's close empties the shared typefaces the other GUI tests draw with.
    void TearDown() override { makeEmbeddedTypefaces(); }

    // Returns the live tree by reference, so a property set here is what the next editor reads
    // when it opens. A copy of the reference stays valid only while home lives.
    juce::ValueTree& state() { return home.processor().parameterTree.state; }

    // Opens with the default Services. The caller owns the editor, and resetting or dropping the
    // pointer is what closes the window. Tests that need their own clock, jobs or seed construct
    // ZembritEditor themselves.
    std::unique_ptr<ZembritEditor> open() { return std::make_unique<ZembritEditor> (home.processor()); }

    zbgui::ProcessorHome home;
};

// Finds a child's name by comparing addresses with the editor's own members, so it works for
// components that carry no name or ID. The expected lists in the stacking test are written in
// these names. A member that becomes a child must be added here as well, or it turns up there as
// "unnamed child".
juce::String nameOf (const ZembritEditor& e, const juce::Component* c)
{
    // The table holds addresses inside this one editor, so it is rebuilt on each call and can't be
    // made static: a second editor has its members elsewhere.
    const std::pair<const juce::Component*, const char*> names[] = {
        { &e.monoButton, "monoButton" }, { &e.recordButton, "recordButton" }, { &e.reverseButton, "reverseButton" },
        { &e.sliceStretchKnob, "sliceStretchKnob" }, { &e.sliceStretchLabel, "sliceStretchLabel" },
        { &e.looperKnob, "looperKnob" }, { &e.tapeStopButton, "tapeStopButton" }, { &e.looperLabel, "looperLabel" },
        { &e.tapeStopLabel, "tapeStopLabel" }, { &e.timbreKnob, "timbreKnob" }, { &e.timbreLabel, "timbreLabel" },
        { &e.sampleButton, "sampleButton" }, { &e.samplePrev, "samplePrev" }, { &e.sampleNext, "sampleNext" },
        { &e.synthPage, "synthPage" }, { &e.stepGrid, "stepGrid" }, { &e.midiActionBar, "midiActionBar" },
        { &e.presetButton, "presetButton" }, { &e.presetPrev, "presetPrev" }, { &e.presetNext, "presetNext" },
        { &e.levelLabel, "levelLabel" }, { &e.panKnob, "panKnob" }, { &e.panLabel, "panLabel" },
        { &e.pitchKnob, "pitchKnob" }, { &e.hpKnob, "hpKnob" }, { &e.lpKnob, "lpKnob" },
        { &e.shuffleKnob, "shuffleKnob" }, { &e.attackKnob, "attackKnob" }, { &e.decayKnob, "decayKnob" },
        { &e.pitchLabel, "pitchLabel" }, { &e.hpLabel, "hpLabel" }, { &e.lpLabel, "lpLabel" },
        { &e.shuffleLabel, "shuffleLabel" }, { &e.attackLabel, "attackLabel" }, { &e.decayLabel, "decayLabel" },
        { &e.reverseLabel, "reverseLabel" }, { &e.stretchKnob, "stretchKnob" }, { &e.cycleBox, "cycleBox" },
        { &e.samplePageHolder, "samplePageHolder" }, { &e.infoStrip, "infoStrip" },
        { &e.slicePrompt, "slicePrompt" }, { &e.panelClip, "panelClip" }, { &e.modeSquares, "modeSquares" },
        { &e.panelStrip, "panelStrip" }, { &e.effectsPage, "effectsPage" }, { &e.resynthPage, "resynthPage" },
        { &e.masterPage, "masterPage" }, { &e.delayKnob, "delayKnob" }, { &e.delayLabel, "delayLabel" },
        { &e.reverbKnob, "reverbKnob" }, { &e.reverbLabel, "reverbLabel" }, { &e.driveKnob, "driveKnob" },
        { &e.driveLabel, "driveLabel" }, { &e.eqButton, "eqButton" }, { &e.eqLabel, "eqLabel" },
        { &e.sampleBrowser, "sampleBrowser" }, { &e.modePicker, "modePicker" }, { &e.fxDrawer, "fxDrawer" },
        { &e.instrumentTabs, "instrumentTabs" }, { &e.tabHint, "tabHint" }, { &e.header, "header" },
        { &e.presetMenu, "presetMenu" }, { &e.exportMenu, "exportMenu" }, { &e.levelMeter, "levelMeter" },
        { &e.brandBadge, "brandBadge" }, { &e.aboutScreen, "aboutScreen" },
        { &e.sampleEditor, "sampleEditor" },
        { &e.resynthBox, "resynthBox" }, { &e.masterBox, "masterBox" },
        { &e.content, "content" }, { &e.cornerResizer, "cornerResizer" }, { &e.cropOverlay, "cropOverlay" },
        { &e.exportHandle, "exportHandle" }, { &e.fxNameButtons[0], "fxNameButtons 0" },
        { &e.fxNameButtons[1], "fxNameButtons 1" }, { &e.fxNameButtons[2], "fxNameButtons 2" },
        { &e.fxNameButtons[3], "fxNameButtons 3" },
        { &e.backgroundCatcher, "backgroundCatcher" }, { &e.deleteAutomationPill, "deleteAutomationPill" },
        { &e.diceIcon, "diceIcon" }, { &e.patternWord, "patternWord" }, { &e.notesWord, "notesWord" },
        { &e.undoButton, "undoButton" }, { &e.exportCaption, "exportCaption" }, { &e.diceCaption, "diceCaption" },
        { &e.synthCaption, "synthCaption" }, { &e.levelKnob, "levelKnob" }, { &e.phaseButton, "phaseButton" },
        { &e.envToggle, "envToggle" }, { &e.synthButton, "synthButton" }, { &e.fxHeader, "fxHeader" },
        { &e.fxArrows[0], "fxArrows 0" }, { &e.fxArrows[1], "fxArrows 1" }, { &e.auditionPad, "auditionPad" },
    };
    for (auto& [component, name] : names)
        if (component == c)
            return name;
    // Arrays are named by index, so lockDots[10] gives "lockDots 10". That lets the stacking test
    // tell which dot sits on which page.
    for (size_t i = 0; i < e.lockDots.size(); ++i)
        if (&e.lockDots[i] == c)
            return "lockDots " + juce::String ((int) i);
    for (size_t i = 0; i < e.tipCards.size(); ++i)
        if (&e.tipCards[i] == c)
            return "tipCards " + juce::String ((int) i);
    return "unnamed child";
}

/** The children of a component, bottom first, as "name" or "name (hidden)". */
juce::StringArray stack (const ZembritEditor& e, const juce::Component& parent)
{
    juce::StringArray out;
    // JUCE keeps children in back to front order, so the list reads as the stacking order.
    // isVisible reports the child's own flag and not that of its parents: resynthBox appears
    // without "(hidden)" although the page that holds it is hidden.
    for (auto* c : parent.getChildren())
        out.add (nameOf (e, c) + (c->isVisible() ? "" : " (hidden)"));
    return out;
}
} // namespace

TEST_F (EditorShell, OpensAtTheStoredWidthAndKeepsTheAspect)
{
    struct Case
    {
        const char* name;
        juce::var stored;  // void: no property
        // The width is cut to a whole number and held between 400 and 1000; the height is width *
        // 520 / 600 with the fraction dropped. So 700 gives 606.67 and then 606, and 650.7 becomes
        // 650 and gives 563. A number too small, 0 included, ends at 400, while text that holds no
        // number counts as nothing stored and gives the default 800.
        int width, height;
    } cases[] = {
        { "none", {}, 800, 693 },
        { "399", 399, 400, 346 },
        { "1001", 1001, 1000, 866 },
        { "700", 700, 700, 606 },
        { "0", 0, 400, 346 },
        { "5000", 5000, 1000, 866 },
        { "negative", -20, 400, 346 },
        { "fraction", 650.7, 650, 563 },
        { "number as text", "700", 700, 606 },
        { "text", "wide", 800, 693 },
        { "empty text", "", 800, 693 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // All rows share one processor, and each opened editor writes its width back into it. The
        // "none" row must therefore remove the property, or it would depend on what was stored
        // before it.
        if (c.stored.isVoid())
            state().removeProperty ("editorWidth", nullptr);
        else
            state().setProperty ("editorWidth", c.stored, nullptr);
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.width);
        EXPECT_EQ (editor->getHeight(), c.height);
        // The window keeps its width in the processor, so the next window opens the same.
        EXPECT_EQ ((int) state().getProperty ("editorWidth"), c.width);
        // The design surface fills the window exactly.
        const auto corner = editor->content.getLocalPoint (editor.get(), juce::Point<float> ((float) c.width, (float) c.height));
        // Both axes must fit to a hundredth, which a single scale for both could not do. At 700 x
        // 606 the horizontal scale is 700 / 600 = 1.1667; used vertically it would put the lower
        // edge at 519.4. The vertical scale has to come from the height, 606 / 520 = 1.1654, to
        // reach 520.
        EXPECT_NEAR (corner.x, 600.0f, 0.01f);
        EXPECT_NEAR (corner.y, 520.0f, 0.01f);
        // The resizer is a child of the window and not of the scaled surface, so it stays 18
        // pixels square in the bottom right corner at every width in the table.
        EXPECT_EQ (editor->cornerResizer.getBounds(), juce::Rectangle<int> (c.width - 18, c.height - 18, 18, 18));
    }
}

TEST_F (EditorShell, ResizingStaysWithinLimitsAndStoresOnlyWidthsTheWindowAllows)
{
    auto editor = open();
    auto* constrainer = editor->getConstrainer();
    // The pointer is compared with the address of a member, so passing also proves it isn't null.
    // It has to be an ASSERT because the lines below dereference it.
    ASSERT_EQ (constrainer, &editor->constrainer);
    EXPECT_EQ (constrainer->getMinimumWidth(), 400);
    EXPECT_EQ (constrainer->getMinimumHeight(), 346);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1000);
    EXPECT_EQ (constrainer->getMaximumHeight(), 866);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 600.0 / 520.0);
    EXPECT_TRUE (editor->isResizable());

    // 900 * 520 / 600 is 780, so this size lies inside the limits and has the right aspect. It
    // sets the stored value that the next step must leave alone.
    editor->setSize (900, 780);
    EXPECT_EQ ((int) state().getProperty ("editorWidth"), 900);
    // A host that forces a size outside the limits gets a scaled surface, and nothing stored.
    editor->setSize (1200, 1040);
    // setSize goes straight to the component and does not ask the constrainer, so the window
    // really becomes 1200 wide. The editor itself must refuse to store that width, and the 900
    // from before has to survive.
    EXPECT_EQ ((int) state().getProperty ("editorWidth"), 900);
    // 1200 / 600 is 2: the surface follows the forced size even beyond the largest width the
    // constrainer allows.
    EXPECT_NEAR (editor->content.getTransform().mat00, 2.0f, 1.0e-5f);
    // The first window has to be gone before the second opens, so that the width can only come
    // from the processor's state.
    editor.reset();
    EXPECT_EQ (open()->getWidth(), 900);
}

TEST_F (EditorShell, ThePresetButtonShowsTheStoredNameInCapitals)
{
    struct Case
    {
        juce::var stored;  // void: no property
        // Names of up to 14 characters are shown whole; a longer one keeps its first 14 and gets
        // three dots. "Dusty Breaks 01" has 15, so it is cut after the 0. A missing name and an
        // empty one both read DEFAULT.
        juce::String text;
    } cases[] = {
        { {}, "DEFAULT" },
        { "", "DEFAULT" },
        { "kit", "KIT" },
        { "Dusty Breaks 01", "DUSTY BREAKS 0..." },  // 15 characters
        { "Dusty Breaks 1", "DUSTY BREAKS 1" },      // 14 characters
        { "a", "A" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        if (c.stored.isVoid())
            state().removeProperty ("currentPresetName", nullptr);
        else
            state().setProperty ("currentPresetName", c.stored, nullptr);
        EXPECT_EQ (open()->presetButton.getButtonText(), c.text);
    }
}

TEST_F (EditorShell, OpensOnTheStoredPageWithTheStripAlreadyOpen)
{
    struct Case
    {
        // The stored page is held between 0 and 3: -1 opens as 0 and 7 opens as 3. lastPage never
        // falls below 1, so after opening on page 0 it still names a page the strip can show.
        int stored, page, lastPage;
        float open;
    } cases[] = {
        { -1, 0, 1, 0.0f },
        { 0, 0, 1, 0.0f },
        { 1, 1, 1, 1.0f },
        { 2, 2, 2, 1.0f },
        { 3, 3, 3, 1.0f },
        { 7, 3, 3, 1.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        home.processor().pageMode = c.stored;
        auto editor = open();
        EXPECT_EQ (editor->pageMode, c.page);
        EXPECT_EQ (editor->lastPageMode, c.lastPage);
        // No messages are dispatched between the constructor and this line, so no timer can have
        // moved the strip. The value must be exactly 0 or 1 from the start and not on its way
        // there, which is why the floats are compared without a tolerance.
        EXPECT_EQ (editor->panelOpen, c.open);
        EXPECT_EQ (editor->modePicker.currentPage, c.page);
        // A usable window whatever was stored.
        EXPECT_EQ (editor->getWidth(), 800);
        const auto picture = zbgui::snapshot (*editor, 1.0f);
        EXPECT_EQ (picture.getWidth(), 800);
    }
}

TEST_F (EditorShell, ChildrenStackInBuildOrderWithTheOverlaysAndLaterControlsHidden)
{
    auto editor = open();
    auto& e = *editor;
    // Order and visibility are both part of the check: moving an addAndMakeVisible call in the
    // editor changes this list. Thirteen of the sixteen lock dots sit on the surface; 8 and 11
    // belong to the effects page and 10 to the master page, as the checks below show, so the gaps
    // in the numbering here are right.
    const juce::StringArray content {
        "backgroundCatcher", "instrumentTabs", "tabHint (hidden)", "monoButton (hidden)", "reverseButton", "sliceStretchKnob (hidden)", "sliceStretchLabel (hidden)",
        "looperKnob (hidden)", "tapeStopButton (hidden)", "looperLabel (hidden)", "tapeStopLabel (hidden)",
        "timbreKnob (hidden)", "timbreLabel (hidden)", "sampleButton", "samplePrev", "sampleNext",
        "synthButton", "tipCards 0 (hidden)", "tipCards 1 (hidden)", "tipCards 2 (hidden)",
        "tipCards 3 (hidden)", "tipCards 4 (hidden)", "synthCaption", "synthPage (hidden)", "sampleEditor", "stepGrid", "midiActionBar", "sampleBrowser (hidden)", "header", "presetMenu (hidden)",
        "exportMenu (hidden)", "recordButton", "presetButton", "presetPrev",
        "presetNext", "levelKnob", "levelLabel", "panKnob", "panLabel", "pitchKnob", "hpKnob", "lpKnob", "shuffleKnob",
        "attackKnob", "decayKnob", "pitchLabel", "hpLabel", "lpLabel", "shuffleLabel", "attackLabel (hidden)",
        "decayLabel (hidden)", "reverseLabel", "stretchKnob", "phaseButton", "envToggle", "cycleBox (hidden)",
        "samplePageHolder", "infoStrip", "slicePrompt (hidden)", "lockDots 0 (hidden)", "lockDots 1 (hidden)",
        "lockDots 2 (hidden)", "lockDots 3 (hidden)", "lockDots 4 (hidden)", "lockDots 5 (hidden)",
        "lockDots 6 (hidden)", "lockDots 7 (hidden)", "lockDots 9 (hidden)", "lockDots 12 (hidden)",
        "lockDots 13 (hidden)", "lockDots 14 (hidden)", "lockDots 15 (hidden)", "deleteAutomationPill (hidden)",
        "diceIcon", "diceCaption", "patternWord (hidden)", "notesWord (hidden)", "exportHandle", "undoButton",
        "exportCaption", "levelMeter", "panelClip", "modePicker", "auditionPad", "brandBadge",
    };
    // The lists are joined into one string, so a failure prints both whole orders and a moved
    // child can be found by comparing them.
    EXPECT_EQ (stack (e, e.content).joinIntoString (", "), content.joinIntoString (", "));
    EXPECT_EQ (stack (e, e).joinIntoString (", "), "content, cornerResizer");
    EXPECT_EQ (stack (e, e.samplePageHolder).joinIntoString (", "), "modeSquares");
    EXPECT_EQ (stack (e, e.panelClip).joinIntoString (", "), "panelStrip");
    EXPECT_EQ (stack (e, e.panelStrip).joinIntoString (", "),
               "effectsPage (hidden), resynthPage (hidden), masterPage (hidden)");
    EXPECT_EQ (stack (e, e.resynthPage).joinIntoString (", "), "resynthBox");
    EXPECT_EQ (stack (e, e.masterPage).joinIntoString (", "), "masterBox, lockDots 10 (hidden)");
    EXPECT_EQ (stack (e, e.effectsPage).joinIntoString (", "),
               "delayKnob, delayLabel (hidden), reverbKnob, reverbLabel (hidden), driveKnob, driveLabel (hidden), "
               "eqButton, eqLabel (hidden), lockDots 8 (hidden), lockDots 11 (hidden), fxHeader, fxArrows 0, "
               "fxArrows 1, fxNameButtons 0, fxNameButtons 1, fxNameButtons 2, fxNameButtons 3, "
               "fxDrawer (hidden)");
    // The crop chooser joins the surface when the first long file comes in.
    EXPECT_EQ (e.cropOverlay.getParentComponent(), nullptr);
    // The about card joins the window itself when it is first shown.
    EXPECT_EQ (e.aboutScreen.getParentComponent(), nullptr);
    EXPECT_EQ (e.instrumentTabs.hint, &e.tabHint);
    EXPECT_EQ (e.slicePrompt.kind, 0);

    // The holders pass clicks through to what they hold; labels take none. (The strip's pages
    // take clicks only once it is open: the layout's own test looks at that.)
    for (auto* holder : { &e.samplePageHolder, &e.panelClip, &e.effectsPage, &e.resynthPage, &e.masterPage })
    {
        // Both flags start as the opposite of what is expected, so the test can pass only if the
        // call has really written them.
        bool self = true, children = false;
        holder->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self) << nameOf (e, holder);
        EXPECT_TRUE (children) << nameOf (e, holder);
    }
}

TEST_F (EditorShell, ControlsCarryTheirStylesTextsAndLooks)
{
    auto editor = open();
    auto& e = *editor;
    struct ButtonCase
    {
        juce::TextButton* button;
        const char* id;
        const char* text;
        bool toggles;
    } buttons[] = {
        { &e.reverseButton, "roundToggle", "REV", true },    { &e.tapeStopButton, "roundToggle", "TAPE STOP", true },
        { &e.monoButton, "monoText", "MONO", true },         { &e.recordButton, "recText", "RECORD", true },
        { &e.eqButton, "roundSwitch", "EQ", true },          { &e.presetPrev, "arrowSmall", "<", false },
        { &e.presetNext, "arrowSmall", ">", false },         { &e.presetButton, "preset", "DEFAULT", false },
        { &e.sampleButton, "sampleDisplay", nullptr, false }, // names the sound (the track page test)     { &e.samplePrev, "arrow", "<", false },
        { &e.sampleNext, "arrow", ">", false },
    };
    for (auto& b : buttons)
    {
        // The trace names the row by ID and caption, since several buttons share an ID, such as
        // the two small arrows.
        SCOPED_TRACE (b.id + juce::String (" ") + (b.text != nullptr ? b.text : ""));
        EXPECT_EQ (b.button->getComponentID(), b.id);
        // A null text means that the caption is left unchecked for that row; ID and toggling are
        // still compared.
        if (b.text != nullptr)
            EXPECT_EQ (b.button->getButtonText(), b.text);
        EXPECT_EQ (b.button->getClickingTogglesState(), b.toggles);
    }
    EXPECT_EQ (e.tapeStopButton.getProperties()["glyph"].toString(), "tape");

    for (auto* knob : { &e.panKnob, &e.driveKnob, &e.delayKnob, &e.reverbKnob, &e.pitchKnob, &e.hpKnob, &e.lpKnob,
                        &e.shuffleKnob, &e.looperKnob, &e.sliceStretchKnob, &e.timbreKnob })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag) << nameOf (e, knob);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox) << nameOf (e, knob);
    }
    struct WordCase
    {
        juce::Slider* knob;
        const char* word;
    } words[] = { { &e.attackKnob, "ATTACK" }, { &e.decayKnob, "DECAY" }, { &e.stretchKnob, "STRETCH" } };
    for (auto& w : words)
    {
        EXPECT_EQ (w.knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << w.word;
        EXPECT_EQ (w.knob->getProperties()["word"].toString(), w.word);
        // In JUCE this is the number of pixels the mouse travels to cover the slider's whole
        // range.
        EXPECT_EQ (w.knob->getMouseDragSensitivity(), 250) << w.word;
    }
    for (auto* knob : { &e.panKnob, &e.pitchKnob, &e.timbreKnob })
        EXPECT_EQ ((double) knob->getProperties()["bipolar"], 0.5) << nameOf (e, knob);
    for (auto* knob : { &e.lpKnob, &e.decayKnob })
        EXPECT_TRUE ((bool) knob->getProperties()["fromEnd"]) << nameOf (e, knob);

    const auto dim = inkColour().withAlpha (0.82f);
    struct LabelCase
    {
        juce::Label* label;
        float height;
        bool dim;
        // attackLabel and decayLabel are expected to be empty: the words ATTACK and DECAY are held
        // in the "word" property of their knobs, checked above.
        const char* text;
    } labels[] = {
        // Every knob's caption opens on its idle name in the idle colour, which is the dim ink.
        { &e.levelLabel, 10, true, "LEVEL" },  { &e.panLabel, 10, true, "PAN" },   { &e.driveLabel, 9, true, "DRIVE" },
        { &e.delayLabel, 9, true, "DELAY" },   { &e.reverbLabel, 9, true, "REVERB" }, { &e.pitchLabel, 10, true, "PITCH" },
        { &e.hpLabel, 10, true, "HP" },        { &e.lpLabel, 10, true, "LP" },     { &e.shuffleLabel, 10, true, "SHUFFLE" },
        { &e.attackLabel, 10, true, "" },      { &e.decayLabel, 10, true, "" },    { &e.looperLabel, 10, true, "LOOPER" },
        { &e.sliceStretchLabel, 10, true, "STRETCH" }, { &e.timbreLabel, 10, true, "TIMBRE" }, { &e.reverseLabel, 10, true, "REV" },
        { &e.tapeStopLabel, 10, true, "TAPE STOP" }, { &e.eqLabel, 9, true, "EQ" },
    };
    for (auto& l : labels)
    {
        SCOPED_TRACE (nameOf (e, l.label));
        EXPECT_FLOAT_EQ (l.label->getFont().getHeight(), l.height);
        EXPECT_EQ (l.label->getText(), l.text);
        EXPECT_EQ (l.label->getJustificationType(), juce::Justification::centred);
        // findColour falls back to the look and feel when a label has no colour of its own, so
        // this first makes sure that the label itself carries one.
        EXPECT_EQ (l.label->isColourSpecified (juce::Label::textColourId), l.dim);
        if (l.dim)
            EXPECT_EQ (l.label->findColour (juce::Label::textColourId), dim);
        bool self = true, children = true;
        l.label->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }

    // Everything on the surface draws with the editor's look.
    EXPECT_EQ (&e.getLookAndFeel(), &e.lookAndFeel);
    // A component without a look of its own takes its parent's. Asking a direct child of the
    // surface and a label nested in the effects page shows that nothing on the way down to them
    // replaces the editor's look.
    EXPECT_EQ (&e.stepGrid.getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (&e.eqLabel.getLookAndFeel(), &e.lookAndFeel);
    // The typefaces are shared by the whole process. Five are held while the editor is open, and
    // the closing test expects none afterwards.
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 5);
}

TEST_F (EditorShell, HoverTargetsStartAtRest)
{
    auto editor = open();
    auto& e = *editor;
    const juce::Component* expected[] = {
        &e.monoButton, &e.recordButton, &e.reverseButton, &e.sampleButton, &e.samplePrev, &e.sampleNext,
        &e.presetButton, &e.presetPrev, &e.presetNext, &e.pitchKnob, &e.attackKnob, &e.decayKnob, &e.hpKnob,
        &e.lpKnob, &e.shuffleKnob, &e.delayKnob, &e.reverbKnob, &e.driveKnob, &e.levelKnob, &e.panKnob,
        &e.timbreKnob, &e.looperKnob, &e.tapeStopButton, &e.sliceStretchKnob, &e.stretchKnob, &e.phaseButton,
        &e.eqButton, &e.auditionPad, &e.undoButton, &e.exportHandle, &e.diceIcon, &e.patternWord, &e.notesWord,
        &e.synthButton,
    };
    // The list holds 34 components and then the 16 lock dots, 50 in all. It must be an ASSERT:
    // with more targets than that, the loop below would index past the end of lockDots.
    ASSERT_EQ (e.hoverTargets.size(), std::size (expected) + 16);
    for (size_t i = 0; i < e.hoverTargets.size(); ++i)
    {
        // Positions 0 to 33 come from the list and 34 to 49 are the dots in order, so target 34 is
        // lockDots[0] and target 49 is lockDots[15].
        const juce::Component* want = i < std::size (expected) ? expected[i] : &e.lockDots[i - std::size (expected)];
        EXPECT_EQ (e.hoverTargets[i].component, want) << i;
        EXPECT_EQ (e.hoverTargets[i].amount, 0.0f);
        // A missing property also converts to 0, so the value check below would pass without it.
        // This line proves that the property has been set.
        EXPECT_TRUE (e.hoverTargets[i].component->getProperties().contains ("hover"));
        EXPECT_EQ ((float) e.hoverTargets[i].component->getProperties()["hover"], 0.0f);
    }
}

TEST_F (EditorShell, OpensShowingTheProcessorAsItIs)
{
    auto& p = home.processor();
    // The track is chosen first, because setSelectedPattern names no slot and works on the
    // selected one. The pattern then lands on slot 3, the same slot that gets a length of 12 and
    // that the editor opens on.
    setParameterWithGesture (p.parameterTree, "instrumentType", 3.0f);
    p.setSlotName (7, "Vox");
    p.setSelectedPattern (0x0000f00fu);
    p.setPatternLength (3, 12);
    p.setStepVelocity (1, 0, 40.0f);
    setParameterWithGesture (p.parameterTree, "shuffle", 0.4f);

    auto editor = open();
    auto& e = *editor;
    // The mask sets steps 0 to 3 and 12 to 15. With 12 steps the upper four lie past the end of
    // the pattern, yet the grid must hand back the whole mask and not trim it to the length.
    EXPECT_EQ (e.stepGrid.getActiveSteps(), 0x0000f00fu);
    EXPECT_EQ (e.stepGrid.getNumSteps(), 12);
    EXPECT_EQ (e.cycleBox.processor, &p);
    EXPECT_EQ (e.infoStrip.processor, &p);
    EXPECT_EQ (e.modeSquares.processor, &p);
    EXPECT_EQ (e.fxDrawer.processor, &p);
    EXPECT_EQ (e.resynthBox.processor, &p);
    EXPECT_EQ (e.masterBox.processor, &p);
    // Position in the mixer and slot number differ: the second column shows slot 3, the third slot
    // 1 and the fourth slot 2. The mixer click test below relies on this order.
    EXPECT_EQ (e.masterBox.slotOrder, (std::array<int, 8> { 0, 3, 1, 2, 4, 5, 6, 7 }));
    EXPECT_EQ (e.exportMenu.processor, &p);
    EXPECT_EQ (e.exportMenu.jobs, &e.jobRunner());
    EXPECT_EQ (e.instrumentTabs.currentSlot, 3);
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ (e.instrumentTabs.names[(size_t) slot], p.getSlotName (slot));
    EXPECT_EQ (e.instrumentTabs.names[6], "User");
    EXPECT_EQ (e.instrumentTabs.names[7], "Vox");
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_EQ (e.lastTriggerCounts[(size_t) slot], p.getSlotTriggerCount (slot));
    // The selection is a bit mask with one bit per step, and an anchor of -1 means no step.
    EXPECT_EQ (e.selectedSteps, 0u);
    EXPECT_EQ (e.anchorStep, -1);

    // SHUFFLE is the one knob bound from the start: it shows the parameter and moves it.
    EXPECT_NEAR (e.shuffleKnob.getValue(), 0.4, 1.0e-4);
    // The synchronous notification runs the knob's listeners before setValue returns, so the
    // parameter can be read on the next line without pumping messages.
    e.shuffleKnob.setValue (0.75, juce::sendNotificationSync);
    EXPECT_NEAR (p.parameterTree.getRawParameterValue ("shuffle")->load(), 0.75f, 1.0e-4f);
}

TEST_F (EditorShell, ClosingHandsTheSharedStateBackToTheProcessor)
{
    auto& p = home.processor();
    auto editor = open();
    // These three are set on the processor directly and not through the editor's controls, so the
    // close has to clear them whoever set them.
    p.setRenderHold (true);
    p.analyserRing.source = 3;
    p.recordEnabled = true;
    editor.reset();

    EXPECT_FALSE (p.renderHold.load());
    EXPECT_EQ ((int) p.analyserRing.source, AnalyserRing::noSource);
    EXPECT_FALSE (p.recordEnabled.load());
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 0);

    // What outlives the window is still there for the next one.
    p.parameterTree.state.setProperty ("editorWidth", 640, nullptr);
    p.pageMode = 2;
    auto next = open();
    EXPECT_EQ (next->getWidth(), 640);
    EXPECT_EQ (next->pageMode, 2);
}

TEST_F (EditorShell, ClosingWhileAJobWaitsStopsItAndNothingRunsAfter)
{
    ZembritEditor::Services services;
    // One thread makes the order certain: while the first job runs, the second can only wait in
    // the queue.
    services.jobThreads = 1;
    auto editor = std::make_unique<ZembritEditor> (home.processor(), services);
    ASSERT_EQ (editor->jobRunner().getMode(), JobRunner::Mode::threads);

    struct Seen
    {
        std::atomic<bool> started { false }, sawStop { false }, queuedRan { false }, handedBack { false };
        juce::WaitableEvent startedEvent;
    };
    // Shared ownership keeps the flags alive for as long as a job or its hand-back exists, even if
    // an ASSERT ends the test early or a callback arrives late.
    auto seen = std::make_shared<Seen>();

    editor->jobRunner().submit (1, [seen] (const JobRunner::Token& token) -> std::function<void()> {
        seen->started = true;
        seen->startedEvent.signal();
        // The job ends only when it is told to stop. If the close didn't signal the token before
        // waiting for the thread, the test would hang here.
        while (! token.shouldStop())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        seen->sawStop = true;
        return [seen] { seen->handedBack = true; };
    });
    // Behind it on the one thread, a job that must never start.
    editor->jobRunner().submit (2, [seen] (const JobRunner::Token&) -> std::function<void()> {
        seen->queuedRan = true;
        return [seen] { seen->handedBack = true; };
    });
    // The close may begin only once the first job is running. Otherwise it could be dropped from
    // the queue unstarted, and sawStop would stay false for the wrong reason.
    ASSERT_TRUE (seen->startedEvent.wait (5000));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - before;

    // Read straight after the reset with no waiting, so it holds only if the destructor itself
    // waited for the running job to return.
    EXPECT_TRUE (seen->sawStop.load()) << "the window closed before its job had ended";
    EXPECT_FALSE (seen->queuedRan.load());
    EXPECT_LT (closeMs, 1000.0) << "the close waits for a job that was told to stop";
    // A hand-back reaches the message thread through the queue. Pumping it gives a stray one the
    // chance to run, without which the check below would prove nothing.
    zbgui::dispatchMessages (50);
    EXPECT_FALSE (seen->handedBack.load()) << "a job's result arrived after its window closed";
}

TEST_F (EditorShell, TakesItsClockHoverDialogLauncherJobsAndChanceFromOutside)
{
    // The clock, launcher and counter are declared before the editors that point to them, so they
    // are destroyed after them.
    ManualClock clock (50.0);
    zembrit::platform::RecordingLauncher launcher;
    int chooserLaunches = 0;
    ZembritEditor::Services services;
    services.clock = &clock;
    services.isHovered = [] (const juce::Component& c) { return c.getComponentID() == "recText"; };
    services.launchChooser = [&] (juce::FileChooser&, int, std::function<void (const juce::FileChooser&)>) { ++chooserLaunches; };
    services.launcher = &launcher;
    services.jobMode = JobRunner::Mode::inlined;
    services.randomSeed = 1234;

    ZembritEditor a (home.processor(), services);
    EXPECT_EQ (&a.clock(), &clock);
    EXPECT_EQ (a.instrumentTabs.clock, &clock);
    EXPECT_TRUE (a.isHovered (a.recordButton));
    EXPECT_FALSE (a.isHovered (a.monoButton));
    EXPECT_EQ (&a.launcher(), &launcher);
    EXPECT_EQ (a.jobRunner().getMode(), JobRunner::Mode::inlined);

    // The editor's fileChooser must be set before the launch, since a chooser is what the launch
    // function receives by reference. The replacement only counts the call, so no dialog opens and
    // the completion callback doesn't run.
    a.fileChooser = std::make_unique<juce::FileChooser> ("Save", home.root(), "*.zembrit");
    a.launchFileChooser (juce::FileBrowserComponent::saveMode, [] (const juce::FileChooser&) {});
    EXPECT_EQ (chooserLaunches, 1);

    bool ranInline = false;
    // In inlined mode both the job and the function it returns run before submit comes back. That
    // is why capturing a local by reference is fine here and no messages need to be pumped.
    a.jobRunner().submit (1, [&] (const JobRunner::Token&) -> std::function<void()> { return [&] { ranInline = true; }; });
    EXPECT_TRUE (ranInline);

    // The same seed throws the same numbers.
    ZembritEditor b (home.processor(), services);
    EXPECT_EQ (a.random(), b.random());

    // Without seams: the system clock, and no hover headless.
    ZembritEditor plain (home.processor());
    EXPECT_EQ (&plain.clock(), &UiClock::system());
    EXPECT_FALSE (plain.isHovered (plain.recordButton));
    EXPECT_EQ (&plain.launcher(), &zembrit::platform::ExternalLauncher::current());
}

TEST_F (EditorShell, TheCycleBoxEditsTheSelectedStepsOfTheSelectedTrack)
{
    auto& p = home.processor();
    setParameterWithGesture (p.parameterTree, "instrumentType", 5.0f);
    auto editor = open();
    auto& e = *editor;
    // Steps 2 and 7 as bits: 4 + 128 = 132. The selection is written into the open editor, so the
    // box has to look it up when the wheel turns and not keep what it saw at construction.
    e.selectedSteps = (1u << 2) | (1u << 7);
    e.anchorStep = 2;
    e.cycleBox.setBounds (110, 188, 192, 66);
    // The point is the middle of the 192 x 66 box set above. One notch upwards raises the count
    // from 1 to 2.
    zbgui::wheel (e.cycleBox, { 96.0f, 33.0f }, 1.0f);

    // Goes through all 256 combinations of slot and step, so a change that spills onto another
    // track or an unselected step is caught as well.
    for (int slot = 0; slot < 8; ++slot)
        for (int step = 0; step < 32; ++step)
        {
            const bool edited = slot == 5 && (step == 2 || step == 7);
            EXPECT_EQ (CycleBox::decode (p.stepCycles[slot][step].load()).count, edited ? 2 : 1)
                << "slot " << slot << " step " << step;
        }
}

TEST_F (EditorShell, TheDrawerFollowsTheAnchorStepAndTheBrowserListsOnTheEditorsRunner)
{
    ZembritEditor::Services services;
    services.jobMode = JobRunner::Mode::inlined;
    ZembritEditor e (home.processor(), services);

    // With no selection the drawer shows the step that played last: none while stopped.
    EXPECT_EQ (e.fxDrawer.getFocusStep(), -1);
    EXPECT_EQ (e.fxDrawer.getSelectedSteps(), 0u);
    e.selectedSteps = 1u << 9;
    e.anchorStep = 9;
    EXPECT_EQ (e.fxDrawer.getFocusStep(), 9);
    EXPECT_EQ (e.fxDrawer.getSelectedSteps(), 1u << 9);
    e.selectedSteps = 0;
    // anchorStep is still 9 here. The anchor counts only while something is selected, so clearing
    // the mask alone is enough to send the focus back to -1.
    EXPECT_EQ (e.fxDrawer.getFocusStep(), -1);

    // The browser's listing runs on the editor's runner: inline here, so it is there at once.
    e.sampleBrowser.open (0, "1", "KICK", {});
    EXPECT_FALSE (e.sampleBrowser.scanning);
    EXPECT_TRUE (e.sampleBrowser.isVisible());
}

TEST_F (EditorShell, TheBadgeDoesWhatTheHeadersTitleDoes)
{
    auto editor = open();
    auto& e = *editor;
    e.brandBadge.setBounds (517, 252, 76, 76);
    zbgui::click (e.brandBadge, { 38.0f, 38.0f });  // no title action yet: nothing happens

    int titleClicks = 0;
    // The handler is put in place after the editor was built and after a first click. The badge
    // must therefore look it up at each click; a copy taken during construction would still be
    // empty.
    e.header.onTitleClick = [&] { ++titleClicks; };
    zbgui::click (e.brandBadge, { 38.0f, 38.0f });
    EXPECT_EQ (titleClicks, 1);
}

TEST_F (EditorShell, ClosingDuringAnExportReturnsPromptlyAndDeliversNothing)
{
    auto editor = std::make_unique<ZembritEditor> (home.processor());
    // This reference points into the editor and must not be used after the reset below.
    auto& menu = editor->exportMenu;
    menu.setBounds (0, 0, 600, 520);
    menu.refresh();
    ASSERT_TRUE (menu.isVisible());
    // Makes sure that there is work in progress when the window closes. Without an active job the
    // timing below would measure an ordinary close.
    ASSERT_GT (editor->jobRunner().activeJobs(), 0) << "the export did not start on the editor's runner";

    const auto before = juce::Time::getMillisecondCounterHiRes();
    editor.reset();
    const auto closeMs = juce::Time::getMillisecondCounterHiRes() - before;
    EXPECT_LT (closeMs, 1000.0);
    std::cout << "[ figures  ] close during an export: " << closeMs << " ms\n";
    zbgui::dispatchMessages (50);  // a late hand-back would reach a dead menu here
}

TEST_F (EditorShell, AClickOnAnotherTracksNumberInTheMixerSelectsItAsItsTabDoes)
{
    auto editor = open();
    auto& e = *editor;
    auto& box = e.masterBox;
    box.setBounds (308, 72, 192, 172);

    // The second mixer column shows the second tab's slot, 3.
    juce::Point<float> cell { -1.0f, -1.0f };
    // Searches row by row from the top for the first point that the box reports as the second
    // column's number, so the test needs no copy of the layout. The -1 in cell.x means not found
    // yet and ends both loops as soon as it is replaced.
    for (float y = 0.0f; y < 172.0f && cell.x < 0.0f; y += 1.0f)
        for (float x = 0.0f; x < 192.0f && cell.x < 0.0f; x += 1.0f)
            if (box.controlAt ({ x, y }) == MasterBox::firstNumber + 1)
                cell = { x, y };
    ASSERT_GE (cell.x, 0.0f) << "no number cell in the second column";

    // The tab strip's own action selects the track; recorded here instead.
    std::vector<int> selected;
    // Replaces the editor's own action, so the track isn't really switched. The click arrives here
    // only if the mixer goes through the tab strip's callback, and column index 1 must arrive as
    // slot 3.
    e.instrumentTabs.onSelect = [&] (int slot) { selected.push_back (slot); };
    zbgui::click (box, cell);
    EXPECT_EQ (selected, std::vector<int> { 3 });
}

TEST_F (EditorShell, TheFirstWindowOfAProcessOpensWithoutHoldingTheMessageThread)
{
    // The badge's images, the slowest thing to make, come from a job: the window opens at once
    // and the badge takes them when the job hands them back.
    ZembritEditor::Services services;
    // The figure is that of a first window only if the process runs this test by itself; after
    // other tests that opened editors, whatever they left loaded shortens it.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    auto editor = std::make_unique<ZembritEditor> (home.processor(), services);
    const auto openMs = juce::Time::getMillisecondCounterHiRes() - before;
    std::cout << "[ figure   ] first editor of the process opened in " << openMs << " ms" << std::endl;
    // 50 ms is the limit for anything on the message thread; measured alone it opens in about 45.
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (openMs, 50.0 * zbgui::busyMachineMargin);

    // Looks two levels down, since the badge is a child of the surface, which is a child of the
    // window. A null result is caught by the ASSERT before the pointer is used.
    auto* badge = [&]() -> BrandBadge* {
        for (auto* c : editor->getChildren())
            for (auto* inner : c->getChildren())
                if (auto* b = dynamic_cast<BrandBadge*> (inner))
                    return b;
        return nullptr;
    }();
    ASSERT_NE (badge, nullptr);
    // The order matters: first the job has to finish, then the queue has to be pumped, because its
    // result is handed over on the message thread. Before both steps textImage may still be
    // invalid.
    EXPECT_TRUE (editor->jobRunner().waitUntilIdle (10000));
    zbgui::dispatchMessages (50);
    EXPECT_TRUE (badge->textImage.isValid());
}
