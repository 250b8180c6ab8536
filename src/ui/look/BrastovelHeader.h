#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The title strip across the top of the editor. It draws only the product title; the editor
    paints what lies behind. A click on the title opens the About card, any other click on the
    strip is a plain click on the header. */
class BrastovelHeader : public juce::Component
{
public:
    BrastovelHeader() = default;
    ~BrastovelHeader() override;

    std::function<void()> onTitleClick;
    std::function<void()> onClick;

    /** The title's clickable span, inclusive, in x (y is not tested). */
    static constexpr int titleLeft = 12, titleRight = 112;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrastovelHeader)
};
