#pragma once

#include <juce_core/juce_core.h>

namespace zembrit::text
{
// Texts with characters above 127 must be built from UTF-8 explicitly; JUCE asserts on a
// plain const char* holding them. This is the one file whose literals may hold such bytes
// (tests/core/TextLiteralsTest.cpp checks every other source file of src/); comments anywhere
// may.
inline juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

inline juce::String times()      { return utf8 ("\xc3\x97"); }         // ×
inline juce::String ellipsis()   { return utf8 ("\xe2\x80\xa6"); }     // …
inline juce::String middleDot()  { return utf8 ("\xc2\xb7"); }         // ·
inline juce::String enDash()     { return utf8 ("\xe2\x80\x93"); }     // –
inline juce::String minusSign()  { return utf8 ("\xe2\x88\x92"); }     // −
inline juce::String rightAngle() { return utf8 ("\xe2\x80\xba"); }     // ›
inline juce::String playArrow()  { return utf8 ("\xe2\x96\xb6"); }     // ▶
inline juce::String degreeSign() { return utf8 ("\xc2\xb0"); }         // °

// The phase switch's caption: "180°" while the phase is inverted, else "0°".
inline juce::String phaseCaption (bool inverted) { return (inverted ? "180" : "0") + degreeSign(); }

// The synthesize page's status texts.
inline juce::String synthesizing()      { return "Synthesizing" + ellipsis(); }
inline juce::String savedToLibrary()    { return "SAVED to Library " + rightAngle() + " Synthesized " + rightAngle() + " "; }
inline juce::String previewSoundLabel() { return playArrow() + " PREVIEW SOUND"; }
// The loop export menu's texts.
inline juce::String renderingRows()     { return "RENDERING" + ellipsis(); }
inline juce::String spacedTimes()       { return " " + times() + " "; }
inline juce::String spacedMiddleDot()   { return " " + middleDot() + " "; }
} // namespace zembrit::text
