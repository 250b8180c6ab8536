/*
 * Poses four parts of the sample page: the crop overlay, the mode squares, the slice prompt and
 * the info strip. The overlay and the prompt are filled through their own members alone, while the
 * squares and the strip also read a processor whose track 0 parameters are written before the
 * component is made. Each helper turns a few flags into one state, and the registrations at the
 * end choose the combinations. The runner makes a new processor for each picture, so nothing set
 * here has to be put back.
 */
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/views/CropOverlay.h"
#include "ui/views/InfoStrip.h"
#include "ui/views/ModeSquares.h"
#include "ui/views/SlicePrompt.h"

#include <cmath>

namespace
{
// Selects instrument 0 and adds "0" to each id, so "gate" becomes "gate0" and the values land on
// the selected track.
void setTrackParameters (SnapshotContext& c, std::initializer_list<std::pair<const char*, float>> values)
{
    setParameterWithGesture (c.parameters, "instrumentType", 0.0f);
    for (auto& [id, v] : values)
        setParameterWithGesture (c.parameters, juce::String (id) + "0", v);
}

std::unique_ptr<juce::Component> crop (bool ready)
{
    auto o = std::make_unique<CropOverlay>();
    o->setSize (600, 520);
    o->fileLabel = "Field recording, long take.wav";
    o->trackName = "1 KICK";
    o->durationSeconds = 95.0;
    o->startSeconds = 21.0;
    // Without this the peak lists stay empty, which is the reading state.
    if (ready)
    {
        for (int i = 0; i < 480; ++i)
        {
            // The first sine gives 0 to 1 and the second factor 0.2 to 1, so env stays between
            // 0.25 and 1 and never passes full scale.
            const float env = 0.25f + 0.75f * std::abs (std::sin ((float) i * 0.021f)) * (0.6f + 0.4f * std::sin ((float) i * 0.37f));
            o->peakMax.push_back (env);
            o->peakMin.push_back (-env * 0.9f);
        }
    }
    return o;
}

std::unique_ptr<juce::Component> squares (SnapshotContext& c, bool gate, bool slice, bool fm, bool chromatic)
{
    setTrackParameters (c, { { "gate", gate ? 1.0f : 0.0f }, { "sliceMode", slice ? 1.0f : 0.0f } });
    auto s = std::make_unique<ModeSquares>();
    s->setSize (39, 140);
    s->processor = &c.processor;
    // Captured by value, since the squares outlive this call.
    s->isFmSound = [fm] { return fm; };
    s->isChromatic = [chromatic] { return chromatic; };
    s->glow[0] = 0.6f;
    return s;
}

std::unique_ptr<juce::Component> prompt (int kind, bool hint)
{
    auto p = std::make_unique<SlicePrompt>();
    p->setSize (472, 116);
    p->detail = "THE CURRENT SAMPLE AND ITS RESYNTHESIS WILL BE LOST";
    p->showBarsHint = hint;
    // Kind 2 is never passed to show: it is opened as kind 1 and the field is changed afterwards,
    // so the order of these lines matters. Detail and hint are set before the prompt is shown.
    p->show (kind == 2 ? 1 : kind, 0);
    if (kind == 2)
        p->kind = 2;
    // Keeps a timer tick from altering the prompt before it is painted.
    p->stopTimer();
    return p;
}

std::unique_ptr<juce::Component> strip (SnapshotContext& c, bool slice)
{
    setTrackParameters (c, { { "sliceMode", slice ? 1.0f : 0.0f }, { "loopOn", 1.0f }, { "mono", 1.0f } });
    // Slice mode gets 4 bars, which over the 8 seconds below makes 2 seconds a bar. The hovered
    // word follows the same flag.
    c.processor.slotSlices[0].bars = slice ? 4 : 0;
    auto s = std::make_unique<InfoStrip>();
    s->setSize (472, 12);
    s->processor = &c.processor;
    s->seconds = 8.0f;
    s->hoveredWord = slice ? "bars" : "xfade";
    return s;
}
} // namespace

ZEMBRIT_SNAPSHOT ("crop-overlay", "reading", [] (SnapshotContext&) { return crop (false); });
ZEMBRIT_SNAPSHOT ("crop-overlay", "ready", [] (SnapshotContext&) { return crop (true); });
ZEMBRIT_SNAPSHOT ("mode-squares", "gate", [] (SnapshotContext& c) { return squares (c, true, false, false, true); });
ZEMBRIT_SNAPSHOT ("mode-squares", "slice", [] (SnapshotContext& c) { return squares (c, false, true, false, true); });
ZEMBRIT_SNAPSHOT ("mode-squares", "fm", [] (SnapshotContext& c) { return squares (c, false, false, true, false); });
ZEMBRIT_SNAPSHOT ("slice-prompt", "1", [] (SnapshotContext&) { return prompt (1, false); });
ZEMBRIT_SNAPSHOT ("slice-prompt", "2", [] (SnapshotContext&) { return prompt (2, false); });
ZEMBRIT_SNAPSHOT ("slice-prompt", "3", [] (SnapshotContext&) { return prompt (3, false); });
ZEMBRIT_SNAPSHOT ("slice-prompt", "4", [] (SnapshotContext&) { return prompt (4, true); });
ZEMBRIT_SNAPSHOT ("info-strip", "slice", [] (SnapshotContext& c) { return strip (c, true); });
ZEMBRIT_SNAPSHOT ("info-strip", "loop", [] (SnapshotContext& c) { return strip (c, false); });
