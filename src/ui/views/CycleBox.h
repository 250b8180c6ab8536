#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZembritProcessor;

/** The small panel that edits the cycle condition of the selected steps of the shown track: how
    many loop passes make a cycle, on which passes the steps play, and whether the condition
    gates the steps or only their automation; it also clears automation with a confirming second
    click and explains the condition in one sentence. Unlike the grid it writes the processor's
    cycle words itself, each in one whole-word store, for every selected step at once. */
class CycleBox : public juce::Component
{
public:
    CycleBox();

    /** The decoded condition of a cycle word. */
    struct Rule
    {
        int count = 1;   // 1..8
        int mask = 1;    // bits 0..7: the passes on which the step plays
        bool automation = false;
    };

    ZembritProcessor* processor = nullptr;
    std::function<int()> getTrack;
    std::function<juce::uint32()> getSelectedSteps;
    std::function<int()> getAnchorStep;
    std::function<void (bool allSteps)> onClearLocks;
    int hoveredPart = -1;
    int armedClear = -1;     // 0 SELECTED, 1 ALL, -1 none
    bool countDrag = false;
    int dragStartCount = 1;
    juce::Point<float> pressPos;

    enum Part { stepTab = 0, automationTab = 1, cyclesLabel = 2, selectedClear = 3, allClear = 4, firstCell = 10 };

    Rule readRule() const;
    void applyRule (const std::function<void (Rule&)>& edit);
    static int partAt (juce::Point<float> p);

    /** The word a rule is stored as. */
    static juce::int32 encode (const Rule& r);
    /** The rule a stored word reads as: a count of 0 is a plain step, above 8 reads as 8. */
    static Rule decode (juce::int32 word);

    /** The explaining sentence for a rule and the number of selected steps, the first candidate
        whose measured width fits 176 units. */
    static juce::String sentence (const Rule& r, int selectedCount, const std::function<float (const juce::String&)>& measure);
    /** The list of cycles with runs of three or more joined by an en dash, then ":" and the count. */
    static juce::String cycleList (const Rule& r);
    /** True when the selected steps hold conditions that read differently. */
    bool selectionIsMixed() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

private:
    juce::uint32 selectedSteps() const;
    int track() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CycleBox)
};

// The box's five edits of a rule.
std::function<void (CycleBox::Rule&)> cycleRuleStepCount (float wheelDeltaY);
std::function<void (CycleBox::Rule&)> cycleRuleResetCount();
std::function<void (CycleBox::Rule&)> cycleRuleSetCount (int n);
std::function<void (CycleBox::Rule&)> cycleRuleToggleCycle (int k);
std::function<void (CycleBox::Rule&)> cycleRuleSetAutomation (int part);
