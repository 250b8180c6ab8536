/*
 * Draws the title in a fixed box and routes a mouse release to one of two optional callbacks by
 * its x position, whether or not the mouse was dragged.
 */
#include "ui/look/BrastovelHeader.h"

#include "ui/look/Palette.h"

BrastovelHeader::~BrastovelHeader()
{
    onTitleClick = nullptr;
    onClick = nullptr;
}

void BrastovelHeader::mouseUp (const juce::MouseEvent& e)
{
    const int x = e.getPosition().x;
    if (x >= titleLeft && x <= titleRight)
    {
        // Without a title handler the click ends here and does not reach onClick.
        if (onTitleClick)
            onTitleClick();
    }
    else if (onClick)
    {
        onClick();
    }
}

void BrastovelHeader::paint (juce::Graphics& g)
{
    g.setFont (titleFont (17.0f));
    g.setColour (brightInkColour());
    g.drawText ("ZEMBRIT", juce::Rectangle<float> (16.0f, 0.0f, 96.0f, (float) getHeight()),
                juce::Justification::centredLeft, true);
}
