/*
 * Draws a dimmed backdrop with a centred card holding the version, a web link and a close cross,
 * and turns mouse releases into opening the link or calling onClose. Painting and hit testing both
 * derive their geometry from the current size, so nothing is cached on resize. The only state kept
 * between events is linkHovered, which the mouse handlers set and paint reads.
 */
#include "ui/look/AboutScreen.h"

#include "platform/ExternalLauncher.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

const char* const AboutScreen::webSiteLabel = "brastovel.example";
const char* const AboutScreen::webSiteAddress = "https://brastovel.example/zembrit";

AboutScreen::~AboutScreen()
{
    // Drops the callback and whatever it captured before the members and the base class are torn
    // down.
    onClose = nullptr;
}

juce::Rectangle<int> AboutScreen::cardBounds() const
{
    const float w = (float) getWidth(), h = (float) getHeight();
    return { juce::roundToInt (0.25f * w), juce::roundToInt (0.3f * h), juce::roundToInt (0.5f * w),
             juce::roundToInt (0.4f * h) };
}

juce::Rectangle<float> AboutScreen::linkBounds() const
{
    // At 800 x 600 the card is (200, 180, 400, 240), so mid is 300 and the link spans y 316 to
    // 334. The font, offset and height must match those in paint, or the underline and the
    // clickable area drift off the text.
    const auto card = cardBounds();
    const int mid = card.getY() + card.getHeight() / 2;
    const float tw = textWidth (titleFont (13.0f), webSiteLabel);
    return { (float) (card.getX() + card.getWidth() / 2) - tw / 2.0f, (float) (mid + 16), tw, 18.0f };
}

bool AboutScreen::isOnLink (juce::Point<float> p) const
{
    // Grows the link by 4 pixels on each side; right and bottom edges are exclusive.
    const auto b = linkBounds();
    return p.x >= b.getX() - 4.0f && p.y >= b.getY() - 4.0f
        && p.x < b.getX() - 4.0f + juce::jmax (b.getWidth() + 8.0f, 0.0f)
        && p.y < b.getY() - 4.0f + juce::jmax (b.getHeight() + 8.0f, 0.0f);
}

void AboutScreen::mouseMove (const juce::MouseEvent& e)
{
    const bool hovered = isOnLink (e.position);
    if (hovered != linkHovered)
    {
        linkHovered = hovered;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void AboutScreen::mouseExit (const juce::MouseEvent&)
{
    // No further move arrives once the pointer has left, so the highlight has to be cleared here.
    if (linkHovered)
    {
        linkHovered = false;
        repaint();
    }
}

void AboutScreen::mouseUp (const juce::MouseEvent& e)
{
    // The link lies inside the card, so it is tested before the card branch swallows the click.
    if (isOnLink (e.position))
    {
        // When no browser can be started nothing is reported.
        zembrit::platform::ExternalLauncher::current().openUrl (webSiteAddress);
        return;
    }

    const float w = (float) getWidth(), h = (float) getHeight();
    const auto p = e.position;
    if (p.x >= 0.25f * w && p.x < 0.75f * w && p.y >= 0.3f * h && p.y < 0.7f * h)
    {
        // At 800 x 600 this box starts at (572, 184) and is centred on (584, 196), the middle of
        // the cross that paint draws.
        const juce::Rectangle<int> closeBox (juce::roundToInt (0.75f * w - 28.0f), juce::roundToInt (0.3f * h + 4.0f), 24, 24);
        if (closeBox.contains (e.getPosition()) && onClose)
            onClose();
        return;
    }
    // Outside the card, a release anywhere on the backdrop closes the screen.
    if (onClose)
        onClose();
}

void AboutScreen::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (withAlphaByte (juce::Colours::black, 140));
    g.fillRect (0.0f, 0.0f, w, h);

    const auto card = cardBounds();
    drawPopupCard (g, card.toFloat());

    g.setColour (withAlphaByte (inkColour(), 219));
    const float cx = 0.75f * w - 21.0f, cy = 0.3f * h + 11.0f;
    g.drawLine (cx, cy, cx + 10.0f, cy + 10.0f, 1.4f);
    g.drawLine (cx, cy + 10.0f, cx + 10.0f, cy, 1.4f);

    const int mid = card.getY() + card.getHeight() / 2;
    g.setFont (titleFont (13.0f));
    g.setColour (inkColour());
    g.drawText (juce::String ("Zembrit  v") + JucePlugin_VersionString,
                juce::Rectangle<int> (card.getX(), mid - 30, card.getWidth(), 20), juce::Justification::centred, true);

    const auto linkColour = withAlphaByte (inkColour(), 219).interpolatedWith (juce::Colours::white, linkHovered ? 1.0f : 0.0f);
    g.setColour (linkColour);
    g.drawText (webSiteLabel, juce::Rectangle<int> (card.getX(), mid + 16, card.getWidth(), 18), juce::Justification::centred, true);
    if (linkHovered)
    {
        const auto b = linkBounds();
        g.fillRect (b.getX(), b.getBottom() - 2.0f, b.getWidth(), 1.0f);
    }
}
