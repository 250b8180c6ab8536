#pragma once

// Every panel registers its pictures here, as <panel>-<state>.png, for zembrit-snapshots:
//
//     ZEMBRIT_SNAPSHOT ("step-grid", "busy", [] (SnapshotContext& ctx) {
//         auto grid = std::make_unique<StepGrid>();
//         grid->setBounds (0, 0, 592, 112);   // design units, its size in the editor
//         ... feed it ...
//         return std::unique_ptr<juce::Component> (std::move (grid));
//     });
//
// The tool paints each component alone at the default window's scale (4/3) into a PNG of its
// real size. Registrations sit in tools/snapshots/*.cpp, which are compiled into the tool.

#include "core/ZembritProcessor.h"
#include "ui/look/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** What a registration gets: a real processor in a temporary home and a clock that stands. */
struct SnapshotContext
{
    ZembritProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    ManualClock& clock;
};

struct SnapshotEntry
{
    juce::String panel, state;
    std::function<std::unique_ptr<juce::Component> (SnapshotContext&)> make;
};

std::vector<SnapshotEntry>& snapshotEntries();

struct SnapshotRegistrar
{
    SnapshotRegistrar (const char* panel, const char* state,
                       std::function<std::unique_ptr<juce::Component> (SnapshotContext&)> make)
    {
        snapshotEntries().push_back ({ panel, state, std::move (make) });
    }
};

#define ZEMBRIT_SNAPSHOT_CAT2(a, b) a##b
#define ZEMBRIT_SNAPSHOT_CAT(a, b) ZEMBRIT_SNAPSHOT_CAT2 (a, b)
#define ZEMBRIT_SNAPSHOT(panel, state, maker) \
    static SnapshotRegistrar ZEMBRIT_SNAPSHOT_CAT (zembritSnapshot_, __LINE__) (panel, state, maker)
