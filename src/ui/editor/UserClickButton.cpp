#include "ui/editor/UserClickButton.h"

UserClickButton::UserClickButton (const juce::String& text) : juce::TextButton (text)
{
    setWantsKeyboardFocus (false);
}

UserClickButton::~UserClickButton() = default;

void UserClickButton::mouseUp (const juce::MouseEvent& e)
{
    const juce::ScopedValueSetter<bool> clicking (userClicking, true);
    juce::TextButton::mouseUp (e);
}

void UserClickButton::handleCommandMessage (int commandId)
{
    // The only message a button posts to itself is its own triggered click.
    const juce::ScopedValueSetter<bool> clicking (userClicking, true);
    juce::TextButton::handleCommandMessage (commandId);
}
