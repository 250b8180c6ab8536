/*
 * These tests act on the editor through mouse events, host-style parameter writes and direct
 * calls, then compare what a knob or its caption shows with the processor's parameters. The
 * caption tests feed values straight into the text functions first and repeat the check through
 * real drags. The binding tests change the selected track or the bound slot and look for values
 * leaking between a knob and the wrong track. GoogleTest builds a new fixture for every test, so
 * each one starts from a new processor with track parameters at their defaults.
 */
#include "gui/editor/EditorKnobsFixture.h"

#include "core/TextConstants.h"

// The track knobs: what they are bound to, the texts their captions show, and the renderer
// hold of a PITCH drag. Knobs are dragged with synthetic mouse events on the real editor.

namespace
{
using Fixture = zbknobs::EditorKnobsFixture;
// Adds nothing to the fixture: TEST_F names the suite after its class, so the subclass gives these
// tests a suite of their own.
class EditorKnobs : public Fixture
{
};
} // namespace

TEST_F (EditorKnobs, CaptionsShowTheValueWhileActiveAndTheNameAtRest)
{
    auto& ed = e();
    struct Case
    {
        // Points at the editor's own slider because the text depends on which knob is asked: 1.0
        // reads R100 on PAN but 100% on REVERB.
        juce::Slider* knob;
        double value;
        juce::String active, idle;
    } cases[] = {
        { &ed.levelKnob, 2.6, "+3", "LEVEL" },   { &ed.levelKnob, -12.0, "-12", "LEVEL" },
        { &ed.levelKnob, 0.2, "0", "LEVEL" },     { &ed.panKnob, 0.0, "C", "PAN" },
        { &ed.panKnob, -0.35, "L35", "PAN" },     { &ed.panKnob, 1.0, "R100", "PAN" },
        { &ed.pitchKnob, -3.5, "-3.5 ST", "PITCH" }, { &ed.pitchKnob, 0.0, "+0.0 ST", "PITCH" },
        { &ed.pitchKnob, -0.04, "+0.0 ST", "PITCH" }, { &ed.driveKnob, 0.456, "46%", "DRIVE" },
        { &ed.delayKnob, 0.25, "25%", "DELAY" },  { &ed.reverbKnob, 1.0, "100%", "REVERB" },
        { &ed.hpKnob, 1500.0, "1.5k", "HP" },     { &ed.lpKnob, 20000.0, "20k", "LP" },
        { &ed.shuffleKnob, 0.3, "30%", "SHUFFLE" }, { &ed.looperKnob, 0.0005, "OFF", "LOOPER" },
        { &ed.looperKnob, 0.02, "1/2", "LOOPER" }, { &ed.sliceStretchKnob, 0.001, "OFF", "STRETCH" },
        { &ed.sliceStretchKnob, 1.0, "2.00" + zembrit::text::times(), "STRETCH" },
        { &ed.sliceStretchKnob, 0.5, "1.50" + zembrit::text::times(), "STRETCH" },
        { &ed.timbreKnob, 0.2, "+20%", "TIMBRE" }, { &ed.timbreKnob, 0.0, "0%", "TIMBRE" },
        { &ed.timbreKnob, -0.35, "-35%", "TIMBRE" },
    };
    // The value is passed as an argument and no knob moves here, so the cases cannot affect one
    // another. The near-zero rows pin the order of rounding and sign: -0.04 must round first and
    // read +0.0 ST, never -0.0 ST.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.idle + " at " + juce::String (c.value));
        EXPECT_EQ (ed.knobCaption (*c.knob, c.value, true), c.active);
        EXPECT_EQ (ed.knobCaption (*c.knob, c.value, false), c.idle);
    }

    // Through a drag: the value while it moves, the name and its colour back at the release.
    const auto centre = ed.panKnob.getLocalBounds().toFloat().getCentre();
    zbgui::mouseDown (ed.panKnob, centre);
    // PAN runs from -1 to 1, so 25 of the 250 units of travel add 0.2 to the centred 0, which
    // reads R20.
    zbgui::mouseDrag (ed.panKnob, centre, centre.translated (0.0f, -25.0f)); // a tenth of the range up
    EXPECT_EQ (ed.panLabel.getText(), "R20");
    EXPECT_EQ (ed.panLabel.findColour (juce::Label::textColourId), juce::Colour (0xffedddbc));
    zbgui::mouseUp (ed.panKnob, centre, centre.translated (0.0f, -25.0f));
    EXPECT_EQ (ed.panLabel.getText(), "PAN");
    EXPECT_EQ (ed.panLabel.findColour (juce::Label::textColourId), juce::Colour (0xd1dddddd));
    // Read after the release, since letting go may reset the caption but must keep the dragged
    // value.
    EXPECT_NEAR (parameter ("trkPan0"), 0.2f, 1.0e-4f);

    // The hidden effect captions are what the effect name buttons show.
    holdKnobAt (ed.delayKnob, 0.5);
    EXPECT_EQ (ed.delayLabel.getText(), "50%");
    EXPECT_EQ (ed.fxNameButtons[0].shownText(), "50%");
    releaseKnob (ed.delayKnob);
    EXPECT_EQ (ed.fxNameButtons[0].shownText(), "DELAY");
}

TEST_F (EditorKnobs, StretchShowsNoMoreThanTheSoundAllowsAndReadsLengthForResynthesis)
{
    // A 7.5 s sound reaches 15 s at stretch 2.
    zbtest::publishLoadedBuffer (proc(), 0, zbtest::constantBuffer (360000));
    EXPECT_EQ (e().stretchText (5.0), "200%");
    EXPECT_EQ (e().stretchText (1.5), "150%");
    // The parameter is set past the sound's limit, and the knob's own text function must cap it
    // just as the direct call does: 15 s / 7.5 s = 2, hence 200%.
    setParameter ("stretch0", 5.0f);
    EXPECT_EQ (e().stretchKnob.getTextFromValue (e().stretchKnob.getValue()), "200%");

    e().refreshStretchWord();
    EXPECT_EQ (e().stretchKnob.getProperties()["word"].toString(), "STRETCH");
    EXPECT_DOUBLE_EQ (e().shownStretchLimit, 2.0);
    // The word is checked after an explicit refresh each time, in both directions, so a word that
    // sticks at LENGTH would fail.
    setParameter ("resynth0", 1.0f);
    e().refreshStretchWord();
    EXPECT_EQ (e().stretchKnob.getProperties()["word"].toString(), "LENGTH");
    setParameter ("resynth0", 0.0f);
    e().refreshStretchWord();
    EXPECT_EQ (e().stretchKnob.getProperties()["word"].toString(), "STRETCH");
}

TEST_F (EditorKnobs, KnobsFollowTheSelectedTrackAndReturnToTheirDefaultOnADoubleClick)
{
    setParameter ("level3", 2.0f);
    setParameter ("pitch3", 7.0f);
    setParameter ("reverse3", 1.0f);
    // Track 0 gets a value unlike track 3's, so a rebind that wrote one track's knob position into
    // the other would show up.
    setParameter ("pitch0", -2.0f);
    e().selectTrack (3);
    EXPECT_DOUBLE_EQ (e().levelKnob.getValue(), 2.0);
    EXPECT_DOUBLE_EQ (e().pitchKnob.getValue(), 7.0);
    EXPECT_TRUE (e().reverseButton.getToggleState());
    EXPECT_FLOAT_EQ (parameter ("pitch0"), -2.0f) << "the track left behind keeps its values";

    // The tolerance is there because the value comes from a mouse distance, not from a direct
    // write.
    dragKnobTo (e().pitchKnob, 12.0);
    EXPECT_NEAR (parameter ("pitch3"), 12.0f, 0.05f);
    EXPECT_FLOAT_EQ (parameter ("pitch0"), -2.0f);

    const auto centre = e().levelKnob.getLocalBounds().toFloat().getCentre();
    zbgui::doubleClick (e().levelKnob, centre);
    EXPECT_FLOAT_EQ (parameter ("level3"), -4.0f);
    EXPECT_EQ (e().levelLabel.getText(), "LEVEL");

    // A host change moves the knob and leaves its name showing.
    setParameter ("level3", -20.0f);
    EXPECT_DOUBLE_EQ (e().levelKnob.getValue(), -20.0);
    EXPECT_EQ (e().levelLabel.getText(), "LEVEL");
}

TEST_F (EditorKnobs, ATrackWithoutParametersLeavesTheControlsUnbound)
{
    e().attachTrackControls (8); // no slot 8: none of its ids exist
    EXPECT_EQ (e().pitchAttachment, nullptr);
    EXPECT_EQ (e().reverseAttachment, nullptr);
    EXPECT_EQ (e().stretchAttachment, nullptr);
    // With no attachment the drag moves only the slider, so track 0 must keep its 0.
    dragKnobTo (e().pitchKnob, 6.0);
    EXPECT_FLOAT_EQ (parameter ("pitch0"), 0.0f);

    // Rebinding must pull the slider from the 6 it was just dragged to back to the parameter's 0,
    // not push the 6 into the parameter.
    e().refreshTrackKnobs();
    EXPECT_NE (e().pitchAttachment, nullptr);
    EXPECT_NE (e().shuffleAttachment, nullptr);
    EXPECT_DOUBLE_EQ (e().pitchKnob.getValue(), 0.0);
}

TEST_F (EditorKnobs, APitchDragHoldsTheRendererAndKeepsItsCaptionThroughATrackChange)
{
    auto& ed = e();
    holdKnobAt (ed.pitchKnob, 3.5);
    // LEVEL is held as well for contrast: after the track change its caption returns to the name,
    // while PITCH keeps its value.
    holdKnobAt (ed.levelKnob, -10.0);
    EXPECT_TRUE (proc().renderHold.load());
    EXPECT_EQ (ed.pitchLabel.getText(), "+3.5 ST");

    // The track changes with both knobs still pressed, so binding happens in mid-drag and the hold
    // has to outlast it.
    ed.selectTrack (2);
    EXPECT_EQ (ed.pitchLabel.getText(), "+3.5 ST") << "the drag still shows its value";
    EXPECT_EQ (ed.levelLabel.getText(), "LEVEL");
    EXPECT_TRUE (proc().renderHold.load());

    releaseKnob (ed.pitchKnob);
    releaseKnob (ed.levelKnob);
    EXPECT_FALSE (proc().renderHold.load());
    EXPECT_EQ (ed.pitchLabel.getText(), "PITCH");
    // The slider stood at 3.5 when track 2 was bound; a 0 here shows that neither the rebind nor
    // the release wrote it there.
    EXPECT_FLOAT_EQ (parameter ("pitch2"), 0.0f) << "binding the new track moved none of its values";
}
