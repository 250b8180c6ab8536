#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A toggle that knows whether its click came from the user. A parameter attachment sets its
    toggle with a synchronous notification, which runs onClick as a real click does; handlers
    that must act on the user's clicks alone (writing a step lock) ask `isUserClick`.

    Keyboard clicks go through the button's posted click message, which counts as the user's
    too; the window keeps the keyboard for its own commands, so the button takes no focus. */
class UserClickButton : public juce::TextButton
{
public:
    explicit UserClickButton (const juce::String& text);
    ~UserClickButton() override;

    /** True only while a click the user made is being delivered. */
    bool isUserClick() const noexcept { return userClicking; }

    void mouseUp (const juce::MouseEvent&) override;
    void handleCommandMessage (int commandId) override;

private:
    bool userClicking = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserClickButton)
};
