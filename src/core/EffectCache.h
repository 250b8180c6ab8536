#pragma once

#include "core/Relaxed.h"

#include <juce_core/juce_core.h>

// Mirrors of a slot's (and the master's) effect parameters. The parameter cache writes them
// from parameter changes, the state reader and the effects and master panels edit them in
// place on the message thread, and the audio engine reads them field by field at every block.
// Every field is a 32-bit number or a byte, so a reader never sees a torn value; it may see
// one field of an edit before the next one, which the units tolerate.
//
// Only the equaliser block carries a change counter: its unit recomputes coefficients when
// the counter moves. The delay, reverb and drive blocks are read afresh every block.

struct DelayCache
{
    zembrit::Relaxed<bool> sync { true };              // "dlySync": the time follows the tempo
    zembrit::Relaxed<float> divisionFactor { 0.75f };  // "dlyDiv" as a length in beats, not its index
    zembrit::Relaxed<float> timeMs { 375.0f };         // "dlyTime", 10..2000
    zembrit::Relaxed<float> feedback { 0.52f };        // "dlyFdbk", 0..0.99
    zembrit::Relaxed<float> hpHz { 100.0f };           // "dlyHp": low corner of the band-pass
    zembrit::Relaxed<float> lpHz { 6000.0f };          // "dlyLp": high corner of the band-pass
};

struct ReverbCache
{
    zembrit::Relaxed<float> preDelayMs { 0.0f };       // "rvbPre", 0..250
    zembrit::Relaxed<float> size { 0.58f };            // "rvbSize", 0..1
    zembrit::Relaxed<float> hpHz { 150.0f };           // "rvbHp"
    zembrit::Relaxed<float> lpHz { 8000.0f };          // "rvbLp"
};

struct DriveCache
{
    zembrit::Relaxed<float> driveTone { 0.0f };        // "drvTone", -1 dark .. 1 bright
    zembrit::Relaxed<float> trackWidth { 1.0f };       // "trkWidth", 0..1.5
    zembrit::Relaxed<float> sidechain { 0.0f };        // "sc": ducking from the kick slot, 0..1
};

/** A slot's track equaliser or the master equaliser; also the settings block the equaliser
    unit takes (the delay and reverb keep one of their own for their band limiters), which is
    why it copies. A writer stores fields, then increments the counter. */
struct EqCache
{
    static constexpr int numBells = 2;

    zembrit::Relaxed<float> hpHz { 20.0f };
    zembrit::Relaxed<float> lpHz { 20000.0f };
    zembrit::Relaxed<juce::int32> bandCount { 0 };     // active bells 0..2; no host parameter
    zembrit::Relaxed<float> freq[numBells] { 1000.0f, 1000.0f };
    zembrit::Relaxed<float> gain[numBells] { 0.0f, 0.0f };   // dB
    zembrit::Relaxed<float> width[numBells] { 1.0f, 1.0f };  // Q
    zembrit::ChangeCounter changeCounter;
};
