/*
 * Paints a caption card whose background, border and text all scale their alpha by fade, so they
 * appear and vanish together.
 */
#include "ui/look/TabHint.h"

#include "ui/look/Palette.h"

TabHint::TabHint()
{
    setInterceptsMouseClicks (false, false);
}

void TabHint::paint (juce::Graphics& g)
{
    if (fade <= 0.0f || text.isEmpty())
        return;
    const float f = fade;
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (withAlphaFraction (juce::Colour (0xff151515), 0.97f * f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (withAlphaFraction (juce::Colours::white, 0.09f * f));
    // The half-unit inset keeps the 1-unit stroke inside the bounds; jmax stops tiny sizes going
    // negative.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 2.5f, 1.0f);
    g.setFont (uiFont (9.0f));
    g.setColour (withAlphaFraction (inkColour(), 0.86f * f));
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, false);
}
