/*
 * Clicks and drags the words of the info strip and checks three kinds of result: the text and lit
 * state of the words, the values written to the slice record or the parameters, and the callbacks
 * noted in the editor's log. The fixture selects track 1, so the helpers read and write that
 * slot's data. Slice mode decides which set of words is laid out, so the tests set it before
 * anything else. Words are looked up by id in a new layout each time, so a position kept from
 * before a text change may no longer fit.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"
#include "gui/views/GestureCounter.h"

#include "core/TextConstants.h"
#include "engine/SequencerClock.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"
#include "ui/views/InfoStrip.h"

namespace
{
struct InfoStripFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    InfoStrip strip;

    InfoStripFixture()
    {
        editor.hold (strip, { 116, 204, 472, 12 });
        strip.processor = &editor.processor();
        strip.onDetect = editor.log.recorder<> ("detect");
        strip.onSliceReset = editor.log.recorder<> ("sliceReset");
        strip.onChanged = editor.log.recorder<> ("changed");
        strip.onRemap = editor.log.recorder<> ("remap");
        setParameterWithGesture (tree(), "instrumentType", 1.0f);
        // In hundredths, so 120 BPM. A bar of four beats then lasts 2 s, and the 2 s set below
        // make exactly one bar.
        editor.processor().tempoTimes100 = 12000;
        strip.seconds = 2.0f;
    }

    juce::AudioProcessorValueTreeState& tree() { return editor.parameters(); }
    SlotSlices& slices() { return editor.processor().slotSlices[1]; }
    void sliceMode (bool on) { setParameterWithGesture (tree(), "sliceMode1", on ? 1.0f : 0.0f); }

    // Returns a copy from a new layout, or a default word with an empty id when the present mode
    // or width leaves it out. at() turns that second case into a test failure.
    InfoStrip::Word word (const juce::String& id)
    {
        for (auto& w : strip.layoutWords())
            if (w.id == id)
                return w;
        return {};
    }
    juce::Point<float> at (const juce::String& id)
    {
        auto w = word (id);
        EXPECT_TRUE (w.id.isNotEmpty()) << id;
        return { w.x + w.width / 2.0f, 6.0f };
    }
    // Keeps the order of the layout, so one comparison covers both which words appear and their
    // sequence.
    juce::String ids()
    {
        juce::StringArray a;
        for (auto& w : strip.layoutWords())
            a.add (w.id);
        return a.joinIntoString (" ");
    }
};
} // namespace

TEST_F (InfoStripFixture, SliceWordsShowTheDefaultsAndTheLoopsTempo)
{
    sliceMode (true);
    EXPECT_EQ (ids(), "sens bars bpm groove flow fadeAll reset mono");
    EXPECT_EQ (word ("sens").text, "SENS 50%");
    EXPECT_EQ (word ("groove").text, "TIGHT 0%");
    EXPECT_TRUE (word ("flow").lit);
    EXPECT_FALSE (word ("fadeAll").lit);
    EXPECT_EQ (word ("bars").text, "1 BAR");
    EXPECT_EQ (word ("bpm").text, "120 BPM");
    EXPECT_FALSE (word ("bpm").lit);
    // Laid out from measured widths with the table's gaps.
    const auto sens = word ("sens"), bars = word ("bars");
    EXPECT_EQ (sens.x, 0.0f);
    EXPECT_EQ (sens.width, std::ceil (textWidth (uiFont (9.0f), "SENS 50%")));
    EXPECT_EQ (bars.x, sens.width + 16.0f);
    // MONO is placed from the right edge, ending one pixel short of 472, instead of following the
    // words on the left.
    EXPECT_EQ (word ("mono").x, 472.0f - std::ceil (textWidth (uiFont (10.0f), "MONO")) - 1.0f);

    // Four bars at 8 s: the note about long loops appears where it fits.
    slices().bars = 4;
    // Four bars are 16 beats, and 16 beats in 8 s are again 120 BPM.
    strip.seconds = 8.0f;
    EXPECT_EQ (word ("bars").text, "4 BARS");
    EXPECT_EQ (word ("bpm").text, "120 BPM");
    EXPECT_EQ (word ("note").text, "BARS 1" + zembrit::text::enDash() + "2 ON THE STEPS");
    // A sample without length has to give a tempo of 0 and not a division by zero.
    strip.seconds = 0.0f;
    EXPECT_EQ (word ("bpm").text, "0 BPM");
}

TEST_F (InfoStripFixture, BarsCycleThroughTheEnginesCounts)
{
    sliceMode (true);
    slices().bars = 4;
    // From 4 the clicks go up to 8, wrap to 1 and climb back to 4. The shift-click after the loop
    // steps the other way, from 4 to 2, which makes five resets in all.
    for (int expected : { 8, 1, 2, 4 })
    {
        zbgui::click (strip, at ("bars"));
        EXPECT_EQ (sampleLoopBars (slices(), 2.0, 120.0), expected);
    }
    zbgui::click (strip, at ("bars"), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (slices().bars.load(), 2);
    EXPECT_EQ (editor.log.count ("sliceReset"), 5);
    EXPECT_EQ (editor.log.count ("detect"), 0);
    // Without the reset callback the strip asks for a detection instead.
    strip.onSliceReset = nullptr;
    slices().edited = true;
    zbgui::click (strip, at ("bars"));
    EXPECT_EQ (editor.log.count ("detect"), 1);
    EXPECT_FALSE (slices().edited.load());
}

TEST_F (InfoStripFixture, SensitivityAndGrooveFollowVerticalDrags)
{
    sliceMode (true);
    slices().edited = true;
    const auto from = at ("sens");
    // Upwards raises the value. The 60 pixels cover at least the half from the default 0.5 to 1,
    // and the second drag shows that it stays clamped there.
    zbgui::drag (strip, from, from + juce::Point<float> (0.0f, -60.0f), 6);
    EXPECT_FLOAT_EQ (slices().sensitivity.load(), 1.0f);
    EXPECT_FALSE (slices().edited.load());
    EXPECT_EQ (editor.log.count ("detect"), 6); // one detection per drag event
    zbgui::drag (strip, from, from + juce::Point<float> (0.0f, -30.0f), 2);
    EXPECT_FLOAT_EQ (slices().sensitivity.load(), 1.0f);
    zbgui::doubleClick (strip, at ("sens"));
    EXPECT_FLOAT_EQ (slices().sensitivity.load(), 0.5f);

    const auto groove = at ("groove");
    // 75 pixels raise the groove from 0 to 0.5, so its full range takes 150 pixels, a slower rate
    // than that of the sensitivity.
    zbgui::drag (strip, groove, groove + juce::Point<float> (0.0f, -75.0f), 3);
    EXPECT_FLOAT_EQ (slices().groove.load(), 0.5f);
    EXPECT_EQ (word ("groove").text, "TIGHT 50%");
}

TEST_F (InfoStripFixture, AllSharesTheFadesOfTheSliceWithTheLargestSum)
{
    sliceMode (true);
    auto& s = slices();
    s.count = 4;
    // The sums are 0.2, 0.5, 0.4 and 0.5. The tied slices hold the same pair, so 0.3 and 0.2 are
    // right whichever of them is taken.
    const float ins[] = { 0.1f, 0.3f, 0.2f, 0.3f }, outs[] = { 0.1f, 0.2f, 0.2f, 0.2f }; // slices 1 and 3 tie
    for (int i = 0; i < 4; ++i)
    {
        s.fadeIn[i] = ins[i];
        s.fadeOut[i] = outs[i];
    }
    zbgui::click (strip, at ("fadeAll"));
    EXPECT_TRUE (s.fadeAll.load());
    // Runs to maxSlices and not to the count of 4, because the shared pair has to reach the unused
    // entries too.
    for (int i = 0; i < SlotSlices::maxSlices; ++i)
    {
        EXPECT_FLOAT_EQ (s.fadeIn[i].load(), 0.3f);
        EXPECT_FLOAT_EQ (s.fadeOut[i].load(), 0.2f);
    }
    EXPECT_EQ (editor.log.count ("changed"), 1);
    zbgui::click (strip, at ("fadeAll"));
    EXPECT_FALSE (s.fadeAll.load());

    // A slice count out of range neither crashes nor reads past the record.
    s.count = 500;
    zbgui::click (strip, at ("fadeAll"));
    // Switched off by hand so that the next click switches it on again, this time with a negative
    // count.
    s.fadeAll = false;
    s.count = -3;
    zbgui::click (strip, at ("fadeAll"));
    EXPECT_TRUE (s.fadeAll.load());

    zbgui::click (strip, at ("flow"));
    EXPECT_FALSE (s.flow.load());
    zbgui::click (strip, at ("reset"));
    EXPECT_EQ (editor.log.count ("remap"), 1);
}

TEST_F (InfoStripFixture, LoopWordsSwitchTheLoopAndItsCrossfadeIsOneGesture)
{
    sliceMode (false);
    EXPECT_EQ (ids(), "loopOn mono");
    setParameterWithGesture (tree(), "trimStart1", 0.2f);
    setParameterWithGesture (tree(), "trimEnd1", 0.7f);
    // The first switch-on finds no loop region set, so it takes over the trim range of 0.2 to 0.7.
    zbgui::click (strip, at ("loopOn"));
    EXPECT_GT (readParameter (tree(), "loopOn1"), 0.5f);
    EXPECT_NEAR (readParameter (tree(), "loopStart1"), 0.2f, 1e-3f);
    EXPECT_NEAR (readParameter (tree(), "loopEnd1"), 0.7f, 1e-3f);
    EXPECT_EQ (ids(), "loopOn fwd pingpong xfade mono");
    EXPECT_TRUE (word ("fwd").lit);

    // With a region already set, switching on keeps it.
    zbgui::click (strip, at ("loopOn"));
    // Moving the trim start tells the two outcomes apart: a loop start copied again would read 0,
    // a kept one 0.2.
    setParameterWithGesture (tree(), "trimStart1", 0.0f);
    zbgui::click (strip, at ("loopOn"));
    EXPECT_NEAR (readParameter (tree(), "loopStart1"), 0.2f, 1e-3f);

    zbgui::click (strip, at ("pingpong"));
    EXPECT_TRUE (word ("pingpong").lit);
    zbgui::click (strip, at ("fwd"));
    EXPECT_FALSE (word ("pingpong").lit);

    // Attached just before the drag so that it counts nothing else. As a local it detaches before
    // the fixture's parameters are destroyed.
    zbgui::GestureCounter gestures (tree().getParameter ("loopXfade1"));
    const float start = readParameter (tree(), "loopXfade1");
    const auto from = at ("xfade");
    zbgui::drag (strip, from, from + juce::Point<float> (0.0f, -30.0f), 5);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_GE (gestures.changes, 1);
    // 30 pixels at 150 per unit are 0.2, limited to 1 in case the starting value is above 0.8.
    EXPECT_NEAR (readParameter (tree(), "loopXfade1"), juce::jlimit (0.0f, 1.0f, start + 0.2f), 0.02f);
    EXPECT_EQ (strip.heldParameter, nullptr);

    zbgui::click (strip, at ("mono"));
    EXPECT_TRUE (word ("mono").lit);
}

TEST_F (InfoStripFixture, HitsHaveSlackAndANarrowStripKeepsMono)
{
    sliceMode (true);
    const auto sens = word ("sens");
    // The slack is 3 pixels on both sides, with the right end exclusive. As sens starts at x 0,
    // this first point lies left of the strip itself.
    EXPECT_EQ (strip.wordAt (sens.x - 3.0f + 0.01f), "sens");
    EXPECT_EQ (strip.wordAt (sens.x + sens.width + 2.99f), "sens");
    EXPECT_EQ (strip.wordAt (sens.x + sens.width + 3.0f), "");

    strip.setSize (200, 12);
    EXPECT_EQ (ids().fromLastOccurrenceOf (" ", false, false), "mono");
    EXPECT_FALSE (ids().contains ("reset"));

    // Without a processor the strip has to be inert: no hits, no callbacks, and nothing drawn in
    // the pixels sampled along its middle.
    strip.processor = nullptr;
    EXPECT_EQ (strip.wordAt (5.0f), "");
    zbgui::click (strip, { 5.0f, 6.0f });
    EXPECT_TRUE (editor.log.calls.empty());
    auto image = zbgui::snapshot (strip, 1.0f);
    for (int x = 0; x < image.getWidth(); x += 2)
        ASSERT_EQ (image.getPixelAt (x, 6).getAlpha(), 0);
}

TEST_F (InfoStripFixture, APaintFitsItsShareOfTheFrame)
{
    sliceMode (true);
    // The median of 15 paints is recorded in either case, but held to the limit of 1.5 ms only
    // where timings mean something.
    const double ms = zbgui::medianPaintMs (strip, zbgui::largestScale, 15);
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, 0.5 * 3.0);
}
