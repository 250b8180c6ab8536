// The X11 types are needed to install the handlers through the framework's loaded Xlib.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "gui/support/OnScreen.h"

namespace zbgui
{
namespace
{
int ignoreError (::Display*, XErrorEvent*) { return 0; }
} // namespace

bool screenAvailable()
{
    static const bool available = [] {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return false;
        // Opens the display (and loads Xlib) before anything asks for a window.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return false;
        juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreError);
        return true;
    }();
    return available;
}
} // namespace zbgui
