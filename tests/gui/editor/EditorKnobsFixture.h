#pragma once

// The real editor on a real processor, for the tests of the track knobs, the knob locks and
// the step grid's edits: synthetic mouse into the knobs, the grid and the buttons; the
// processor's parameters and locks out.

#include "engine/EngineTestHelpers.h"
#include "gui/support/GuiHarness.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace zbknobs
{
inline bool isNoLock (float v) { return std::isnan (v); }

class EditorKnobsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
    }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    void setParameter (const juce::String& id, float value)
    {
        auto* p = home.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    float parameter (const juce::String& id) { return readParameter (home.parameters(), id); }
    float lock (StepLockKind kind, int slot, int step) { return proc().getStepLock (kind, slot, step); }

    /** A vertical drag on a rotary knob that ends at the value: 250 units of travel cover the
        knob's whole range. Steps of the way are sent, as a hand moves. */
    static void dragKnobTo (juce::Slider& knob, double value)
    {
        const auto centre = knob.getLocalBounds().toFloat().getCentre();
        const double dy = (knob.valueToProportionOfLength (value) - knob.valueToProportionOfLength (knob.getValue()))
                        * knob.getMouseDragSensitivity();
        zbgui::drag (knob, centre, centre.translated (0.0f, (float) -dy), 6);
    }

    /** A press that holds the knob, a move to the value, and no release yet. */
    static void holdKnobAt (juce::Slider& knob, double value)
    {
        const auto centre = knob.getLocalBounds().toFloat().getCentre();
        const double dy = (knob.valueToProportionOfLength (value) - knob.valueToProportionOfLength (knob.getValue()))
                        * knob.getMouseDragSensitivity();
        zbgui::mouseDown (knob, centre);
        zbgui::mouseDrag (knob, centre, centre.translated (0.0f, (float) -dy));
    }
    static void releaseKnob (juce::Slider& knob)
    {
        const auto centre = knob.getLocalBounds().toFloat().getCentre();
        zbgui::mouseUp (knob, centre, centre);
    }

    /** A click in the grid's selection strip over a step (no modifiers: that step alone). */
    void clickStripStep (int step, juce::ModifierKeys mods = {})
    {
        auto& g = e().stepGrid;
        zbgui::click (g, { g.colX (step) + g.columnWidth() / 2.0f, 24.0f }, mods);
    }
    /** A click in the middle of a step's cell in the step area. */
    void clickStepCell (int step)
    {
        auto& g = e().stepGrid;
        const auto cell = g.columnBounds (step);
        zbgui::click (g, { cell.getCentreX(), 32.0f + g.areaHeight() / 2.0f });
    }
    /** A user's click on a toggle. */
    static void clickButton (juce::Button& b)
    {
        zbgui::click (b, b.getLocalBounds().toFloat().getCentre());
    }

    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace zbknobs
