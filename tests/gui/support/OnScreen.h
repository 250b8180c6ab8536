#pragma once

// For tests that need a window (suites ending in "OnScreen", run inside the test command's Xvfb
// server): whether a display is there, prepared as the framework prepares it in a standalone
// application.

namespace zbgui
{
/** True when an X display can be reached. The first call also installs the error handlers that
    the framework installs only in a standalone application: on a bare server with no window
    manager, some of the window hints it sets name atoms that do not exist, and Xlib's default
    handler would end the test process. */
bool screenAvailable();
} // namespace zbgui
