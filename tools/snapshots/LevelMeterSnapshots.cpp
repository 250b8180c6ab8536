/*
 * Draws level meters at fixed levels, one below the other, with each level written straight into
 * its meter. A single level gives a picture of one meter, and the last registration stacks eight
 * for comparison.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/LevelMeter.h"

namespace
{
// One meter at its editor size on the dark ground, or a column of them at several levels.
struct MeterColumn : juce::Component
{
    juce::OwnedArray<LevelMeter> meters;

    explicit MeterColumn (std::initializer_list<float> levels)
    {
        // Each level takes 8 units: a meter of 4 with 2 above and 2 below. One level makes a
        // picture 8 high and eight levels make 64, so the last meter keeps its margin.
        setSize (56, 8 * (int) levels.size());
        int y = 2;
        for (float level : levels)
        {
            auto* m = meters.add (new LevelMeter());
            m->level = level;
            addAndMakeVisible (m);
            m->setBounds (4, y, 48, 4);
            y += 8;
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1b1c1d)); }
};

std::unique_ptr<juce::Component> column (std::initializer_list<float> levels)
{
    return std::make_unique<MeterColumn> (levels);
}
} // namespace

ZEMBRIT_SNAPSHOT ("level-meter", "silent", [] (SnapshotContext&) { return column ({ 0.0f }); });
ZEMBRIT_SNAPSHOT ("level-meter", "low", [] (SnapshotContext&) { return column ({ 1.0f / 9.0f }); });
ZEMBRIT_SNAPSHOT ("level-meter", "loud", [] (SnapshotContext&) { return column ({ 0.8f }); });
ZEMBRIT_SNAPSHOT ("level-meter", "full", [] (SnapshotContext&) { return column ({ 1.0f }); });
ZEMBRIT_SNAPSHOT ("level-meter", "levels", [] (SnapshotContext&) {
    return column ({ 0.0f, 1.0f / 9.0f, 0.34f, 0.5f, 0.7f, 0.8f, 0.9f, 1.0f });
});
