/*
 * Drives the editor by writing its fields, calling its layout methods and comparing bounds,
 * visibility and flags with tables of worked values. A test writes fields such as pageMode,
 * panelOpen or looperControlsShown first and then calls layoutPages() or resized(), which turn
 * them into positions. The cases of one table share a single editor, so a case sets up what it
 * depends on or relies on what the previous case left. Positions are in units of the 600 by 520
 * design surface, except those of the corner grip and the about screen, which are in window
 * pixels.
 */
#include "core/TextConstants.h"
#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

// The real editor, never on the desktop: how it scales the design surface, where the pages and
// the sample view sit as the strip slides, how the page switch behaves, what a press elsewhere
// disarms and which controls fade while the selected track is silenced.

namespace
{
// gtest builds a new fixture object for each TEST_F, so the processor's state and the editor's
// fields start afresh every time. The typefaces are shared beyond the fixture, which is why
// TearDown() has to restore them.
class EditorLayout : public ::testing::Test
{
protected:
    void SetUp() override { editor = std::make_unique<ZembritEditor> (home.processor()); }
    // An editor's close empties the shared typefaces the other GUI tests draw with.
    void TearDown() override
    {
        // The editor has to go first: its close empties the shared typefaces, so making them
        // before this line would leave later tests without them.
        editor.reset();
        makeEmbeddedTypefaces();
    }

    juce::ValueTree& state() { return home.processor().parameterTree.state; }
    void setParameter (const juce::String& id, float value)
    {
        // Takes a value in the parameter's own range, such as slot 7, and normalises it, because
        // setValueNotifyingHost() expects 0 to 1. A failed ASSERT_NE leaves only this helper; the
        // calling test runs on.
        auto* p = home.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** The strip at rest: open amount p, on page, with the drawer shut. */
    void settle (int page, float open)
    {
        // Writes the fields directly instead of going through setPageMode(), so any open amount
        // can be laid out, even one half way. Page 0 leaves lastPageMode alone, as the strip still
        // needs to know which page it is leaving.
        editor->pageMode = page;
        if (page != 0)
            editor->lastPageMode = page;
        editor->panelOpen = open;
        editor->layoutPages();
    }

    // Declared before the editor so that it is destroyed after it: the editor is built on this
    // processor and must not outlive it.
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};

using R = juce::Rectangle<int>;
} // namespace

// The two axes scale separately: 800 / 600 gives 1.3333 while 693 / 520 gives 1.3327, because
// window heights are whole pixels. The order of the cases matters, since the last two expect the
// 400 that the third one stored.
TEST_F (EditorLayout, OneTransformScalesTheSurfaceAndOnlyAllowedWidthsAreStored)
{
    struct Case
    {
        int w, h;
        float sx, sy;
        int stored;
    } cases[] = {
        { 800, 693, 1.3333f, 1.3327f, 800 },
        { 1000, 866, 1.6667f, 1.6654f, 1000 },
        { 400, 346, 0.6667f, 0.6654f, 400 },
        // A host may force any size: the surface scales, the stored width stays.
        { 1200, 1040, 2.0f, 2.0f, 400 },
        { 300, 260, 0.5f, 0.5f, 400 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        editor->setSize (c.w, c.h);
        const auto t = editor->content.getTransform();
        EXPECT_NEAR (t.mat00, c.sx, 1.0e-4f);
        EXPECT_NEAR (t.mat11, c.sy, 1.0e-4f);
        EXPECT_EQ (t.mat01, 0.0f);
        EXPECT_EQ (t.mat02, 0.0f);
        // Scaling lives in the transform alone, so the surface keeps its design bounds at any
        // window size. The grip and the about screen below follow the window's real width and
        // height instead.
        EXPECT_EQ (editor->content.getBounds(), R (0, 0, 600, 520));
        EXPECT_EQ ((int) state().getProperty ("editorWidth"), c.stored);
        EXPECT_EQ (editor->cornerResizer.getBounds(), R (c.w - 18, c.h - 18, 18, 18));
        EXPECT_EQ (editor->aboutScreen.getBounds(), R (0, 0, c.w, c.h));
    }
}

TEST_F (EditorLayout, TheSampleViewAndThePagesMoveWithTheOpenAmount)
{
    // Between shut and open the values run in a straight line. At 0.5 the sample view is 429 - 200
    // * 0.5 = 329 wide, the strip stands at 200 * (1 - 0.5) = 100 and the cycle box at 110 - 22 *
    // 0.5 = 99.
    struct Case
    {
        const char* name;
        int page;
        int fxTab;
        float open;
        R sampleView;
        // The open clip height reaches the bottom of the page's panel: 72 + 150 = 222 for
        // RESYNTHESIS and 72 + 172 = 244 for MASTER. EFFECTS needs 134 + 86 = 220 for its drawer,
        // but stays at 168 with no tab open. MASTER half way is 168 + (244 - 168) / 2 = 206.
        int stripX, clipHeight, cycleX;
        bool effects, resynth, master, pagesTakeClicks, infoShown;
    } cases[] = {
        { "shut", 0, 0, 0.0f, { 53, 72, 429, 116 }, 200, 168, 110, false, false, false, false, true },
        { "EFFECTS open, a tab open", 1, 0, 1.0f, { 53, 72, 229, 116 }, 0, 72 + 148, 88, true, false, false, true, false },
        { "EFFECTS open, no tab", 1, -1, 1.0f, { 53, 72, 229, 116 }, 0, 168, 88, true, false, false, true, false },
        { "RESYNTHESIS open", 2, 0, 1.0f, { 53, 72, 229, 116 }, 0, 222, 88, false, true, false, true, false },
        { "MASTER open", 3, 0, 1.0f, { 53, 72, 229, 116 }, 0, 244, 88, false, false, true, true, false },
        { "MASTER half way", 3, 0, 0.5f, { 53, 72, 329, 116 }, 100, 206, 99, false, false, true, false, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->fxTab = c.fxTab;
        settle (c.page, c.open);
        EXPECT_EQ (editor->sampleViewArea, c.sampleView);
        // The prompts over the sample view take its bounds.
        EXPECT_EQ (editor->sampleEditor.getBounds(), c.sampleView);
        EXPECT_EQ (editor->slicePrompt.getBounds(), c.sampleView);
        EXPECT_EQ (editor->synthPage.getBounds(), c.sampleView);
        EXPECT_EQ (editor->panelStrip.getX(), c.stripX);
        EXPECT_EQ (editor->panelClip.getBounds(), R (0, 0, 504, c.clipHeight));
        EXPECT_EQ (editor->cycleBox.getX(), c.cycleX);
        // The strip starts at 61 and ends 8 units before the sample view's right edge, so it
        // narrows with the view: 413 wide when shut, 213 when fully open.
        EXPECT_EQ (editor->infoStrip.getBounds(), R (61, 75, c.sampleView.getRight() - 61 - 8, 12));
        EXPECT_NEAR (editor->infoStrip.opacity, 1.0f - c.open, 1.0e-6f);
        EXPECT_EQ (editor->infoStrip.isVisible(), c.infoShown);
        EXPECT_EQ (editor->effectsPage.isVisible(), c.effects);
        EXPECT_EQ (editor->resynthPage.isVisible(), c.resynth);
        EXPECT_EQ (editor->masterPage.isVisible(), c.master);
        // Both start at the opposite of what a fully open page should report, so a call that wrote
        // nothing would fail here. The strip itself must let clicks through; its pages take them
        // only once fully open, not half way.
        bool self = true, children = false;
        editor->panelStrip.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_EQ (children, c.pagesTakeClicks);
        // Either condition is enough: a chosen page covers the view even before the strip has
        // moved, and a strip still sliding covers it after the page has gone back to 0. The sample
        // editor's input is blocked for exactly as long.
        EXPECT_EQ (editor->sampleViewCovered, c.page != 0 || c.open > 0.01f);
        EXPECT_EQ (editor->sampleEditor.inputBlocked, editor->sampleViewCovered);
        EXPECT_EQ (editor->samplePageHolder.getBounds(), R (10, 72, 43, 116));
        // The pages' panels stand still inside the sliding strip.
        EXPECT_EQ (editor->resynthBox.getBounds(), R (308, 72, 192, 150));
        EXPECT_EQ (editor->masterBox.getBounds(), R (308, 72, 192, 172));
        EXPECT_EQ (editor->fxDrawer.getBounds(), R (308, 134, 192, 86));
    }

    // Sliding shut, the strip keeps showing the page it leaves.
    settle (3, 1.0f);
    // Only pageMode changes here; lastPageMode is still 3 from settle(), and that is what keeps
    // MASTER visible at open amount 0.3.
    editor->pageMode = 0;
    editor->panelOpen = 0.3f;
    editor->layoutPages();
    EXPECT_TRUE (editor->masterPage.isVisible());

    // In slice mode the cycle box moves to the left edge and the sample words go.
    setParameter ("sliceMode" + juce::String (home.processor().selectedSlot()), 1.0f);
    // Lays the strip out again now that the slice parameter is set; the cycle box would otherwise
    // stand at 110, as in the shut case above.
    settle (0, 0.0f);
    EXPECT_EQ (editor->cycleBox.getX(), 12);
    EXPECT_FALSE (editor->attackKnob.isVisible());
    EXPECT_FALSE (editor->stretchKnob.isVisible());
    // The slice layout grows the sample view by 62 units and makes it tall.
    editor->sliceLayoutFade = 1.0f;
    // The fade is applied in full at 1.0: 116 + 62 = 178 units of height, with the view's position
    // and width unchanged.
    editor->layoutPages();
    EXPECT_EQ (editor->sampleViewArea, R (53, 72, 429, 178));
    EXPECT_TRUE (editor->sampleViewTall);
}

// In the first arrangement a knob is centred over its label: the pitch label spans 22 to 82, its
// centre is 52, and a 34-unit knob starts at 52 - 17 = 35. The timbre knob and the reverse button
// share one place in both arrangements, so equal bounds there are intended.
TEST_F (EditorLayout, TheKnobRowHasTwoArrangements)
{
    auto& e = *editor;
    // First arrangement: the left box by the 60-unit slot rule, the right box at fixed centres.
    const std::pair<juce::Component*, R> first[] = {
        { &e.pitchKnob, { 35, 267, 34, 34 } },    { &e.pitchLabel, { 22, 304, 60, 14 } },
        { &e.reverseButton, { 95, 267, 34, 34 } }, { &e.reverseLabel, { 82, 304, 60, 14 } },
        { &e.timbreKnob, { 95, 267, 34, 34 } },   { &e.hpKnob, { 187, 267, 34, 34 } },
        { &e.hpLabel, { 174, 304, 60, 14 } },     { &e.shuffleKnob, { 329, 267, 34, 34 } },
        { &e.panKnob, { 396, 267, 34, 34 } },     { &e.panLabel, { 391, 304, 44, 14 } },
        { &e.levelLabel, { 437, 304, 44, 14 } },  { &e.recordButton, { 18, 470, 76, 16 } },
    };
    for (auto& [c, bounds] : first)
        EXPECT_EQ (c->getBounds(), bounds) << c->getComponentID();
    EXPECT_TRUE (e.shuffleKnob.isVisible());
    EXPECT_FALSE (e.looperKnob.isVisible());

    // resized() reads this flag to choose the arrangement, so it has to be set before the call.
    e.looperControlsShown = true;
    e.resized();
    // The large knobs now stand 56 units apart: 23, 79, 135 and so on to 359. The pan knob shrinks
    // to 24 units but keeps the row's centre line, as 272 + 12 equals 267 + 17.
    const std::pair<juce::Component*, R> second[] = {
        { &e.pitchKnob, { 23, 267, 34, 34 } },         { &e.pitchLabel, { 9, 304, 63, 14 } },
        { &e.sliceStretchKnob, { 79, 267, 34, 34 } },  { &e.reverseButton, { 135, 267, 34, 34 } },
        { &e.looperKnob, { 191, 267, 34, 34 } },       { &e.tapeStopButton, { 247, 267, 34, 34 } },
        { &e.tapeStopLabel, { 233, 304, 63, 14 } },    { &e.hpKnob, { 303, 267, 34, 34 } },
        { &e.lpKnob, { 359, 267, 34, 34 } },           { &e.panKnob, { 411, 272, 24, 24 } },
        { &e.panLabel, { 400, 304, 47, 14 } },         { &e.levelLabel, { 439, 304, 47, 14 } },
        { &e.timbreKnob, { 135, 267, 34, 34 } },
    };
    for (auto& [c, bounds] : second)
        EXPECT_EQ (c->getBounds(), bounds);
    EXPECT_FALSE (e.shuffleKnob.isVisible());
    EXPECT_FALSE (e.shuffleLabel.isVisible());
    for (auto* c : std::initializer_list<juce::Component*> { &e.looperKnob, &e.tapeStopButton, &e.looperLabel,
                                                            &e.tapeStopLabel, &e.sliceStretchKnob, &e.sliceStretchLabel })
        EXPECT_TRUE (c->isVisible());
    EXPECT_TRUE ((bool) e.panKnob.getProperties()["light"]);

    // Switching back must undo the second arrangement completely, including the pan knob's size.
    // The "light" check passes whether the property is false or removed, since an absent property
    // converts to false.
    e.looperControlsShown = false;
    e.resized();
    EXPECT_FALSE ((bool) e.panKnob.getProperties()["light"]);
    EXPECT_EQ (e.panKnob.getBounds(), R (396, 267, 34, 34));
}

TEST_F (EditorLayout, SetPageModeClampsRemembersAndStoresThePage)
{
    struct Case
    {
        const char* name;
        int lastBefore, fxTabBefore, mode;
        int page, last, fxTab, stored;
    } cases[] = {
        { "7 opens MASTER", 1, 0, 7, 3, 3, 0, 3 },
        { "-1 shows SAMPLE and keeps the last page", 2, 0, -1, 0, 2, 0, 0 },
        { "0 shows SAMPLE", 3, 1, 0, 0, 3, 1, 0 },
        { "EFFECTS with no tab opens DELAY", 3, -1, 1, 1, 1, 0, 1 },
        { "EFFECTS keeps an open tab", 3, 2, 1, 1, 1, 2, 1 },
        { "RESYNTHESIS leaves no tab alone", 1, -1, 2, 2, 2, -1, 2 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case sets its own starting page and tab. The drawer's 3 is a marker: it survives
        // unless setPageMode() writes the drawer, which is expected only when EFFECTS opens with
        // no tab and falls back to tab 0.
        editor->lastPageMode = c.lastBefore;
        editor->fxTab = c.fxTabBefore;
        editor->fxDrawer.page = 3;
        editor->setPageMode (c.mode);
        EXPECT_EQ (editor->pageMode, c.page);
        EXPECT_EQ (editor->lastPageMode, c.last);
        EXPECT_EQ (editor->fxTab, c.fxTab);
        EXPECT_EQ (editor->modePicker.currentPage, c.page);
        EXPECT_EQ (home.processor().pageMode, c.stored);
        EXPECT_EQ (editor->fxDrawer.page, c.fxTabBefore < 0 && c.page == 1 ? 0 : 3);
        if (c.fxTabBefore < 0 && c.page == 1)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (editor->fxNameButtons[(size_t) i].selected, i == 0);
    }
    // On screen the name tabs read DELAY, REVERB, EQ, DRIVE over their knobs.
    const R tabs[] = { { 316, 117, 44, 16 }, { 360, 117, 44, 16 }, { 448, 117, 44, 16 }, { 404, 117, 44, 16 } };
    // The array order is not the order on screen: index 2 stands at 448 and index 3 at 404, so
    // from left to right the buttons are 0, 1, 3, 2.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (editor->fxNameButtons[(size_t) i].getBounds(), tabs[i]);

    // A click on the sample view while a page is open only brings SAMPLE back.
    editor->setPageMode (2);
    // The result tells whether a page was closed: true from page 2, then false because SAMPLE
    // already shows. The click further down takes the same way back through the sample editor, and
    // the processor's stored page must follow.
    EXPECT_TRUE (editor->returnToSamplePage());
    EXPECT_EQ (editor->pageMode, 0);
    EXPECT_FALSE (editor->returnToSamplePage());
    editor->setPageMode (3);
    zbgui::click (editor->sampleEditor, { 200.0f, 60.0f });
    EXPECT_EQ (editor->pageMode, 0);
    EXPECT_EQ (home.processor().pageMode, 0);
}

TEST_F (EditorLayout, APressElsewhereDisarmsWhatWaitsForASecondClick)
{
    // The editor's mouseDown() is called directly with an event that names another component, as
    // when it listens to its children. It decides by that component what to disarm: the bar and
    // the cycle box each keep their own armed state, and pan mode survives a press on the bar or
    // the step grid.
    auto& e = *editor;
    struct Case
    {
        const char* name;
        juce::Component* target;
        bool barArmed, cycleArmed, panReleased;
    } cases[] = {
        { "the action bar", &e.midiActionBar, true, false, false },
        { "the cycle box", &e.cycleBox, false, true, true },
        { "the step grid", &e.stepGrid, false, false, false },
        { "the sample button", &e.sampleButton, false, false, true },
        { "the tabs", &e.instrumentTabs, false, false, true },
        { "the empty surface", &e.content, false, false, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        zbgui::CallLog log;
        // Everything is armed anew for each case, and the callback is replaced because it records
        // into this case's own log. Pan mode is released through that callback with false, and -1
        // in armedClear means that nothing is armed.
        e.midiActionBar.clearArmed = true;
        e.cycleBox.armedClear = 1;
        e.panEditMode = true;
        e.midiActionBar.panToggle = true;
        e.midiActionBar.onPanModeToggle = log.recorder<bool> ("panMode");
        e.mouseDown (zbgui::mouseEvent (*c.target, { 2.0f, 2.0f }));
        EXPECT_EQ (e.midiActionBar.clearArmed, c.barArmed);
        EXPECT_EQ (e.cycleBox.armedClear, c.cycleArmed ? 1 : -1);
        // Must stop the test on failure, as the next check reads the last recorded call, which
        // exists only if the count is right.
        ASSERT_EQ (log.count ("panMode"), c.panReleased ? 1 : 0) << log.describe();
        if (c.panReleased)
            EXPECT_FALSE ((bool) log.last ("panMode")->args[0]);
    }
}

TEST_F (EditorLayout, ASilencedTrackFadesTheTrackControlsOnly)
{
    auto& e = *editor;
    e.trackDimAlpha = 0.4f;
    e.dimTrackControls();
    // Stored as a byte: 0.4 reads back as 102 / 255.
    const float dim = 102.0f / 255.0f;
    for (auto* c : std::initializer_list<juce::Component*> { &e.stepGrid, &e.midiActionBar, &e.pitchKnob, &e.panelClip,
                                                            &e.sampleButton, &e.reverseButton, &e.reverseLabel,
                                                            &e.infoStrip, &e.modePicker })
        EXPECT_FLOAT_EQ (c->getAlpha(), dim) << c->getComponentID();
    for (auto* c : std::initializer_list<juce::Component*> { &e.instrumentTabs, &e.header, &e.presetButton, &e.presetPrev,
                                                            &e.presetNext, &e.levelMeter, &e.sampleBrowser, &e.exportHandle,
                                                            &e.presetMenu, &e.exportMenu, &e.slicePrompt })
        EXPECT_FLOAT_EQ (c->getAlpha(), 1.0f);

    // 0.41 * 255 = 104.55, which is stored as 105: the alpha is rounded, not cut off. Returning to
    // 1.0 must then restore full opacity.
    e.trackDimAlpha = 0.41f;
    e.dimTrackControls();
    EXPECT_FLOAT_EQ (e.stepGrid.getAlpha(), 105.0f / 255.0f);
    e.trackDimAlpha = 1.0f;
    e.dimTrackControls();
    EXPECT_FLOAT_EQ (e.stepGrid.getAlpha(), 1.0f);
}

TEST_F (EditorLayout, TheEffectsTitleNamesTheTrackByItsTabNumber)
{
    using zembrit::text::middleDot;
    // Slot numbers and tab numbers differ: slot 3 is the second tab and slot 1 the third, so a
    // title made from slot + 1 would fail these cases.
    struct Case
    {
        int slot;
        juce::String title;
    } cases[] = {
        { 3, "TRACK 2 " + middleDot() + " SNARE" },
        { 0, "TRACK 1 " + middleDot() + " KICK" },
        { 1, "TRACK 3 " + middleDot() + " CLOSED HH" },
        { 7, "TRACK 8 " + middleDot() + " USER" },
    };
    for (auto& c : cases)
    {
        // No refresh is called after this, so shownTrackTitle must already have followed the
        // parameter when the setter returns.
        setParameter ("instrumentType", (float) c.slot);
        EXPECT_EQ (editor->headerTrackTitle (home.processor()), c.title);
        EXPECT_EQ (editor->shownTrackTitle, c.title);
    }
}
