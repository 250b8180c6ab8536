#pragma once

/** A realtime FM sound in engine units: times in seconds, frequencies in hertz, the drop in
    octaves. Made from an FM recipe by fmSettingsFromRecipe, carried by a slot's sample
    buffer and played by the voices. A plain record of numbers, so that the audio thread
    copies it freely. The operator arrays are indexed by operator number - 1; entry 0
    belongs to the carrier and is never read. */
struct FmSettings
{
    FmSettings() = default;

    bool enabled = false;
    double pitch = 110.0;     // carrier frequency, Hz
    double drop = 0.0;        // pitch drop at the onset, octaves
    double sweep = 0.015;     // time constant of the drop, s
    double modDrop = 1.0;     // share of the drop the modulators follow
    int algo = 2;             // 0..3
    double ratio[4] { 1.0, 1.0, 2.0, 3.0 };
    double index[4] { 0.0, 0.0, 0.0, 0.0 };
    double decayTime[4] { 0.0, 0.06, 0.06, 0.02 }; // s
    double indexSus = 0.0;    // share of each index that does not decay
    double feedback = 0.0;    // operator-4 self-modulation
    double c2Lvl = 0.5;       // level of the second carrier (algorithm 1)
    double decay = 0.4;       // amplitude decay to -60 dB, s
    double shape = 0.3;       // decay shape 0..1
    double click = 0.0;
    double clickHz = 4000.0;
    double clickDecay = 0.003; // s
    double drive = 0.0;
    double lp = 20000.0;      // Hz
    double coreWidth = 0.0;   // 0 = mono
    float seed = 0.0f;
};
