/*
 * Shows the header and the About card on a dark ground through one template, which owns the
 * component and places it at the given bounds. State is set on the content after it is built, as
 * the hovered link does.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/AboutScreen.h"
#include "ui/look/BrastovelHeader.h"

namespace
{
// A component on the editor's dark ground, at its editor bounds.
template <typename C>
struct OnGround : juce::Component
{
    C content;

    OnGround (int w, int h, juce::Rectangle<int> at)
    {
        setSize (w, h);
        addAndMakeVisible (content);
        content.setBounds (at);
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1b1c1d));
        // A few stand-in editor shapes, so that the About card's dimming shows.
        g.setColour (juce::Colour (0xff2a2c2e));
        // The shapes start at x = 20, 116 and so on up to 500, so the last ends at 580 and both
        // margins are 20. They begin at y = 60, below the 32 units of the header's picture, so
        // they show only behind the card.
        for (int i = 0; i < 6; ++i)
            g.fillRoundedRectangle (20.0f + 96.0f * (float) i, 60.0f, 80.0f, 400.0f, 8.0f);
    }
};
} // namespace

ZEMBRIT_SNAPSHOT ("header", "plain", [] (SnapshotContext&) {
    auto b = std::make_unique<OnGround<BrastovelHeader>> (600, 32, juce::Rectangle<int> (0, 0, 600, 32));
    return std::unique_ptr<juce::Component> (std::move (b));
});
ZEMBRIT_SNAPSHOT ("about-card", "plain", [] (SnapshotContext&) {
    auto b = std::make_unique<OnGround<AboutScreen>> (600, 520, juce::Rectangle<int> (0, 0, 600, 520));
    return std::unique_ptr<juce::Component> (std::move (b));
});
ZEMBRIT_SNAPSHOT ("about-card", "link-hovered", [] (SnapshotContext&) {
    auto b = std::make_unique<OnGround<AboutScreen>> (600, 520, juce::Rectangle<int> (0, 0, 600, 520));
    b->content.linkHovered = true;
    return std::unique_ptr<juce::Component> (std::move (b));
});
