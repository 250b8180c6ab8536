/*
 * Draws a level as nine segments, lit by the same thresholds that litSegments counts, so that
 * count changes exactly when the picture does.
 */
#include "ui/look/LevelMeter.h"

#include "ui/look/Palette.h"

LevelMeter::LevelMeter()
{
    setInterceptsMouseClicks (false, false);
}

int LevelMeter::litSegments (float value)
{
    int lit = 0;
    // A level of 0.5 passes 4/9 but not 5/9 and lights four.
    for (int i = 0; i < 9; ++i)
        if (value >= (float) (i + 1) / 9.0f)
            lit = i + 1;
    return lit;
}

void LevelMeter::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // Eight gaps of 1.5 take 12 units: w = 120 gives segments of 12.
    const float sw = (w - 12.0f) / 9.0f;
    for (int i = 0; i < 9; ++i)
    {
        const float x = (float) i * (sw + 1.5f);
        const bool lit = level >= (float) (i + 1) / 9.0f;
        if (lit)
            g.setColour (withAlphaByte (i < 3 ? accentColour() : i < 7 ? amberColour() : alertColour(), 0xbf));
        else
            g.setColour (withAlphaByte (juce::Colours::white, 15));
        g.fillRoundedRectangle (x, 0.0f, sw, h, 1.0f);
    }
}
