#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The column of four words at the right of the sample editor that picks the lower page:
    0 SAMPLE, 1 EFFECTS, 2 RESYNTHESIS, 3 MASTER. It draws only the words; the editor paints the
    current row's highlight behind it. Rows are 24 units high and read, from the top, in the
    order of the editor's page keys: SAMPLE, RESYNTHESIS, EFFECTS, MASTER. Message thread. */
class ModePicker : public juce::Component
{
public:
    static constexpr int numPages = 4;
    static constexpr float rowHeight = 24.0f;

    ModePicker();
    ~ModePicker() override;

    /** The page shown as current; set by a click and by the editor. */
    int currentPage = 0;
    /** Fired with the page the user picked; never for the current page. */
    std::function<void (int page)> onModeChange;

    /** The page whose row holds the point, or -1. */
    int modeAt (juce::Point<float> p) const;
    int getHoveredPage() const noexcept { return hoveredPage; }

    /** The row a page sits in, from the top. */
    static int rowOf (int page) noexcept;
    static juce::String pageWord (int page);

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    int hoveredPage = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModePicker)
};
