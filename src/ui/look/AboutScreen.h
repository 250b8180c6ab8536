#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The About card: product name, version and the maker's web link on a card over a darkened
    editor. A click outside the card or on its close mark closes it; a click on the link opens
    the web site through the platform launcher (an argument list, never a shell) and leaves the
    card open. */
class AboutScreen : public juce::Component
{
public:
    AboutScreen() = default;
    ~AboutScreen() override;

    std::function<void()> onClose;
    bool linkHovered = false;

    /** The link's text on the card and the address it opens. The address is a constant, so
        nothing from outside can change what is launched. */
    static const char* const webSiteLabel;
    static const char* const webSiteAddress;

    /** The card, in whole units: a quarter of the width in from each side, 0.3 of the height
        from the top, 0.4 of the height tall. */
    juce::Rectangle<int> cardBounds() const;
    /** Where the link text stands. */
    juce::Rectangle<float> linkBounds() const;
    /** The link's hit area: its bounds grown by 4 on every side. */
    bool isOnLink (juce::Point<float> p) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutScreen)
};
