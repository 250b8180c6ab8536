#pragma once

#include <juce_core/juce_core.h>

// The user settings file: "settings.xml" in the folder "Zembrit" of the application-data folder,
// one XML document whose root (normally "ZembritSettings") carries the attribute
// "tabGesturesUsed", the bit set of the tab gestures already used (1 mute, 2 solo, 4 rename).
// The file may hold more than this program writes: it is read, changed and written back whole,
// so foreign attributes, children and even another root name survive. Message thread.

/** The settings file's path. */
juce::File userSettingsFile();

/** The bit set stored in the file; 0 when the file, its document or the attribute is missing
    or the file cannot be read or parsed. */
int readTabGesturesUsed();

/** Stores the bit set in the file, creating the file and its folder when missing. A failed
    write is silent: false, and nothing else happens. */
bool writeTabGesturesUsed (int bits);
