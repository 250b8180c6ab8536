#include "gui/support/GuiHarness.h"

#include "sound/WaveformOverview.h"
#include "support/TestEnvironment.h"
#include "ui/views/CropOverlay.h"

namespace
{
// Members are destroyed in reverse order, so the overlay goes before the editor that holds it and
// the log its callbacks write to.
struct CropOverlayFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    CropOverlay overlay;

    CropOverlayFixture()
    {
        editor.hold (overlay, { 0, 0, 600, 520 });
        overlay.onStartChange = editor.log.recorder<double> ("startChange");
        overlay.onAccept = editor.log.recorder<double> ("accept");
        overlay.onCancel = editor.log.recorder<> ("cancel");
        overlay.fileLabel = "long take.wav";
        overlay.trackName = "1 KICK";
    }

    // What the editor's job hands in once the file is read.
    void handIn (double duration)
    {
        overlay.durationSeconds = duration;
        // 480 columns give one for each unit of the strip. A duration without peaks leaves the
        // overlay reading.
        overlay.peakMin.assign (480, -0.5f);
        overlay.peakMax.assign (480, 0.5f);
    }
};
} // namespace

TEST_F (CropOverlayFixture, TheBoxIsThirtySecondsOfTheStrip)
{
    struct Case { double duration; float width; bool apart; };
    // The width is 30 / duration * 480, held between 10 and 480: 180 s gives 80, while 20000 s
    // would give 0.72 and is raised to 10. The times stop being drawn apart between 130 s (110.8
    // wide) and 131 s (109.9 wide).
    for (auto c : { Case { 30.0, 480.0f, true }, Case { 30.01, (float) (30.0 / 30.01 * 480.0), true }, Case { 180.0, 80.0f, false },
                    Case { 1200.0, 12.0f, false }, Case { 20000.0, 10.0f, false }, Case { 130.0, (float) (30.0 / 130.0 * 480.0), true },
                    Case { 131.0, (float) (30.0 / 131.0 * 480.0), false }, Case { 0.0, 480.0f, true } })
    {
        overlay.durationSeconds = c.duration;
        EXPECT_NEAR (overlay.boxWidth(), c.width, 1e-3f) << c.duration;
        EXPECT_EQ (overlay.timesDrawnApart(), c.apart) << c.duration;
        // A duration of 0 must not turn the box position into a division by zero.
        EXPECT_TRUE (std::isfinite (overlay.boxX()));
    }
    // A short time keeps two decimals and a longer one keeps one, so 125.04 loses its last digit.
    EXPECT_EQ (formatCropSeconds (4.25), "4.25 s");
    EXPECT_EQ (formatCropSeconds (31.5), "31.5 s");
    EXPECT_EQ (formatCropSeconds (0.0), "0.00 s");
    EXPECT_EQ (formatCropSeconds (125.04), "125.0 s");
}

TEST_F (CropOverlayFixture, APressJumpsOrCentresAndTheStartIsReportedOnRelease)
{
    handIn (180.0);
    // Outside the box: it centres on the mouse at once.
    zbgui::mouseDown (overlay, { 300.0f, 250.0f });
    EXPECT_TRUE (overlay.boxDragging);
    // The box is 80 wide, so centring on 300 puts its left edge at 260, which is 200 into the
    // strip: 200 / 480 * 180 = 75 s.
    EXPECT_NEAR (overlay.startSeconds, (300.0 - 40.0 - 60.0) / 480.0 * 180.0, 1e-6);
    // The start already follows the mouse, but the callback waits for the release.
    EXPECT_EQ (editor.log.count ("startChange"), 0);
    zbgui::mouseUp (overlay, { 300.0f, 250.0f }, { 300.0f, 250.0f });
    ASSERT_EQ (editor.log.count ("startChange"), 1);
    EXPECT_NEAR ((double) editor.log.last ("startChange")->args[0], 75.0, 1e-6);

    // Inside the box: it keeps where it was grabbed.
    overlay.startSeconds = 0.0;
    // The box starts at 60, so a press at 70 grabs it 10 units in. Letting go at 110 leaves its
    // edge at 100, which is 15 s.
    zbgui::drag (overlay, { 70.0f, 250.0f }, { 110.0f, 250.0f });
    EXPECT_NEAR (overlay.startSeconds, (110.0 - 10.0 - 60.0) / 480.0 * 180.0, 1e-6);

    // The box stops at the strip's end and the start at the duration less 30 s.
    zbgui::drag (overlay, { 100.0f, 250.0f }, { 900.0f, 250.0f });
    EXPECT_DOUBLE_EQ (overlay.startSeconds, 150.0);
    EXPECT_FLOAT_EQ (overlay.boxX() + overlay.boxWidth(), 540.0f);
    // The box now covers 460 to 540, so 500 grabs it, and the far overshoot stops at 0.
    zbgui::drag (overlay, { 500.0f, 250.0f }, { -300.0f, 250.0f });
    EXPECT_DOUBLE_EQ (overlay.startSeconds, 0.0);

    // A press outside the strip does nothing.
    editor.log.clear();
    // This point lies below the strip and on no button, so the emptied log must stay empty.
    zbgui::click (overlay, { 300.0f, 310.0f });
    EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
}

TEST_F (CropOverlayFixture, AddAndReturnWaitForTheFileEscapeAlwaysCancels)
{
    // Only the duration is set: without peaks the file still counts as being read.
    overlay.durationSeconds = 95.0;
    const auto add = CropOverlay::addBounds().getCentre(), cancel = CropOverlay::cancelBounds().getCentre();
    zbgui::click (overlay, add);
    // An unused key returns false, which lets a parent component have it.
    EXPECT_FALSE (zbgui::key (overlay, juce::KeyPress (juce::KeyPress::returnKey)));
    zbgui::mouseDown (overlay, { 300.0f, 250.0f }); // no box to drag yet
    EXPECT_FALSE (overlay.boxDragging);
    EXPECT_EQ (editor.log.count ("accept"), 0);
    EXPECT_TRUE (zbgui::key (overlay, juce::KeyPress (juce::KeyPress::escapeKey)));
    zbgui::click (overlay, cancel);
    // One cancel from Escape and one from the button.
    EXPECT_EQ (editor.log.count ("cancel"), 2);
    // Escape with shift is not taken as Escape.
    EXPECT_FALSE (zbgui::key (overlay, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));

    handIn (95.0);
    overlay.startSeconds = 12.5;
    EXPECT_TRUE (zbgui::key (overlay, juce::KeyPress (juce::KeyPress::returnKey)));
    // Buttons act on release, wherever the press was.
    zbgui::mouseDown (overlay, { 5.0f, 5.0f });
    zbgui::mouseUp (overlay, { 5.0f, 5.0f }, add);
    // Return gave the first accept and the button the second.
    ASSERT_EQ (editor.log.count ("accept"), 2);
    EXPECT_EQ ((double) editor.log.last ("accept")->args[0], 12.5);

    overlay.close();
    EXPECT_FALSE (overlay.isVisible());
    // Closing also puts the overlay back into its reading state, although a file had been handed
    // in.
    EXPECT_TRUE (overlay.isReading());
}

TEST_F (CropOverlayFixture, AnOverviewOfARealFileIsDrawnWithTheBoxLit)
{
    // A 40 s file, read as the editor's job reads it, then handed in.
    auto file = zbtest::makeTemporaryFolder ("crop").getChildFile ("long.wav");
    {
        // The inner scope destroys the writer before the file is read, which completes the header
        // and flushes the samples.
        juce::WavAudioFormat wav;
        // Once created, the writer owns the stream and deletes it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 8000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (1, 8000 * 40);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.8f * std::sin ((float) i * 0.2f));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    auto overview = readWaveformOverview (file);
    ASSERT_TRUE (overview.valid);
    overlay.peakMin = overview.columnMin;
    overlay.peakMax = overview.columnMax;
    overlay.durationSeconds = overview.lengthSeconds;
    overlay.startSeconds = 0.0;

    const float scale = 2.0f;
    auto image = zbgui::snapshot (overlay, scale);
    // Bars under the box (the first 30 of 40 s) stand out more than those past it.
    const float barY = 254.0f - 10.0f;
    // Bars are 2.5 units apart. Bar 20 is near x = 111 and bar 180 near x = 511, while the box
    // covers 360 units and ends at 420, so the two probes fall on either side of its edge.
    const float inside = zbgui::probe (image, scale, { 60.55f + 0.7f + 2.5f * 20.0f, barY }).getBrightness();
    const float outside = zbgui::probe (image, scale, { 60.55f + 0.7f + 2.5f * 180.0f, barY }).getBrightness();
    EXPECT_GT (inside, outside + 0.2f);

    // A file of no length stays in its reading state.
    auto empty = zbtest::makeTemporaryFolder ("crop").getChildFile ("empty.wav");
    empty.replaceWithText ("");
    auto nothing = readWaveformOverview (empty);
    overlay.peakMin = nothing.columnMin;
    overlay.peakMax = nothing.columnMax;
    // The duration is still the 40 s of the file before, so the missing peaks alone bring the
    // reading state back.
    EXPECT_TRUE (overlay.isReading());
}

TEST_F (CropOverlayFixture, BadValuesDrawWithoutNaNGeometry)
{
    handIn (1200.0);
    // One bad value in each list has to pass through painting without spoiling the geometry.
    overlay.peakMax[3] = std::numeric_limits<float>::quiet_NaN();
    overlay.peakMin[4] = -std::numeric_limits<float>::infinity();
    overlay.startSeconds = 1170.0;
    auto image = zbgui::snapshot (overlay, 1.0f);
    EXPECT_TRUE (std::isfinite (overlay.boxX()));
    // 1170 s is the last valid start, so even the 12 unit box ends exactly at the strip's end.
    EXPECT_FLOAT_EQ (overlay.boxX() + overlay.boxWidth(), 540.0f);
    // Seven columns and no duration: painting must cope with fewer columns than the strip has
    // units. Getting through the snapshot is the real check.
    overlay.peakMin.resize (7);
    overlay.peakMax.resize (7);
    overlay.durationSeconds = 0.0;
    image = zbgui::snapshot (overlay, 1.0f);
    EXPECT_EQ (image.getWidth(), 600);
}
