/*
 * Pictures the badge at glow 0, 0.5 and 1, handed over as the component property "glow" rather
 * than through a method.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/BrandBadge.h"

namespace
{
// The badge at its editor size on the dark ground, at a glow strength.
struct BadgeOnGround : juce::Component
{
    BrandBadge badge;

    explicit BadgeOnGround (float glow)
    {
        setSize (84, 84);
        addAndMakeVisible (badge);
        // The 76 pixel badge leaves a margin of 4 on each side: 4 + 76 + 4 = 84.
        badge.setBounds (4, 4, 76, 76);
        badge.getProperties().set ("glow", glow);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1c1d)); }
};
} // namespace

ZEMBRIT_SNAPSHOT ("badge", "plain", [] (SnapshotContext&) { return std::make_unique<BadgeOnGround> (0.0f); });
ZEMBRIT_SNAPSHOT ("badge", "half-glow", [] (SnapshotContext&) { return std::make_unique<BadgeOnGround> (0.5f); });
ZEMBRIT_SNAPSHOT ("badge", "glow", [] (SnapshotContext&) { return std::make_unique<BadgeOnGround> (1.0f); });
