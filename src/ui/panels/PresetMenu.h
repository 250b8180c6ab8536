#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

/** Escape without Shift, Ctrl or Alt hides the popup card and is used; any other key is not.
    Shared by the preset menu and the loop export menu. */
bool hidePopupOnEscape (juce::Component& popup, const juce::KeyPress& key);

/** The popup card "PRESETS" under the preset name: a scrolling list of preset rows (at most
    seven visible) above a short list of action rows. It knows nothing of preset files: the owner
    builds both lists and acts on the chosen row's id. The component covers the whole design
    space and draws only its card; a click outside the card or Escape hides it. */
class PresetMenu : public juce::Component
{
public:
    struct Item
    {
        juce::String text;
        int id = 0;           // reported when chosen; 0 in the action list is a separator
        bool ticked = false;
        bool enabled = true;
    };

    PresetMenu();
    ~PresetMenu() override;

    std::function<void (int id)> onResult;  // after the menu has hidden itself
    std::vector<Item> presets;
    std::vector<Item> actions;
    juce::Rectangle<float> card;
    juce::Rectangle<float> list;
    int scroll = 0;
    float wheelAccum = 0.0f;
    int hoverList = -1, hoverRow = -1;

    /** Takes both lists, lays the card out, brings the ticked row into view and shows the menu. */
    void setItems (std::vector<Item> presetItems, std::vector<Item> actionItems);
    /** The enabled row under a point as (list, row): list 0 the presets, 1 the actions; (-1, -1)
        for none. */
    std::pair<int, int> itemAt (juce::Point<float> p) const;

    /** The top of action row j. */
    float actionTop (int j) const;

    static constexpr int maxVisibleRows = 7;
    static constexpr float rowHeight = 24.0f, separatorHeight = 11.0f;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    int visibleRows() const { return juce::jmin ((int) presets.size(), maxVisibleRows); }
    void setHover (std::pair<int, int> hover);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenu)
};
