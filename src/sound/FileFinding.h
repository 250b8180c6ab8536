#pragma once

#include <juce_core/juce_core.h>

/** Paths in saved states come from Windows as well as from this system: "C:\A\b.wav",
    "\\server\share\b.wav" and "/home/u/b.wav" all have to be taken apart the same way. */

/** A drive or network path with its backslashes turned into "/", then without trailing "/".
    Other texts (relative ones) keep their backslashes. */
juce::String normaliseSamplePath (const juce::String& path);

/** The folder and file names of a path in order: normalised, split at "/", empty parts and a
    leading drive ("C:") dropped. */
juce::StringArray samplePathParts (const juce::String& path);

/** A name in the form used to match names spelled differently: lower case, combining marks
    (U+0300..U+036F) dropped, accented Latin letters replaced by their base letter. */
juce::String foldFileName (const juce::String& name);

/** Walks parts[first..] down from folder. A part that is not found literally is matched against
    the folder's entries: names of plain characters ignoring letter case (file systems here are
    case-sensitive, the ones saved paths come from often are not), other names in folded form.
    A "." or ".." part refuses the path. Returns the file reached or an empty file. */
juce::File resolvePathParts (const juce::File& folder, const juce::StringArray& parts, int first);

/** The home, Documents, Music and Desktop folders, then the mounted drives, without repeats. */
juce::Array<juce::File> defaultSearchFolders();

/** The longest time SampleRef::find spends on its search of the search folders. */
constexpr double fileSearchTimeLimitMs = 5000.0;

namespace zembrit
{
/** Lower-cases one character without the C library's locale: ASCII, Latin-1, Latin
    Extended-A, Greek and Cyrillic capitals; everything else is kept. */
juce::juce_wchar lowerCaseCharacter (juce::juce_wchar c);

/** Compares two texts character by character after lowerCaseCharacter. */
bool equalsIgnoringCase (const juce::String& a, const juce::String& b);

/** Orders two texts by lowerCaseCharacter, then exactly, so the order never depends on the
    process locale. */
int compareIgnoringCase (const juce::String& a, const juce::String& b);

/** True when every character of name is a letter, digit, blank or one of ._-()[]#&+,'!~@$%^=; */
bool isPlainFileName (const juce::String& name);
} // namespace zembrit
