/*
 * Steps the editor's frame update by hand and checks what each frame leaves behind. In the
 * fixture, frame() moves the manual clock and then calls updateFrame(); the tests read the eased
 * members, the component properties and the processor state it writes. The very first frame takes
 * a fixed step whatever the clock says, so many cases spend it with frame (0.0) before they
 * measure anything. The AnimatedBackdrop cases need no editor, and the last case runs frames while
 * a second thread renders audio.
 */
#include "gui/support/GuiHarness.h"
#include "support/ProcessorRunner.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/AnimatedBackdrop.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

// The window's per-frame update on a real processor, driven by hand: the editor's clock is a
// ManualClock and a hover probe says which controls the mouse is over (headless, the framework
// knows of no mouse). Nothing sleeps; the Concurrency case runs under ThreadSanitizer too.

namespace
{
class EditorFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        // The probe compares addresses only: a component put into hovered stays under the mouse
        // until the test removes it, whatever its bounds or visibility.
        s.isHovered = [this] (const juce::Component& c) { return hovered.count (&c) > 0; };
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
    }
    void TearDown() override
    {
        // The modifiers are global to the process. Clearing them here also covers a test that
        // stopped early with a button held, which would otherwise suppress the tips in later
        // tests.
        juce::ModifierKeys::currentModifiers = {};
        editor.reset();
        makeEmbeddedTypefaces();
    }

    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    // Takes the value in the parameter's own units and converts it to the 0 to 1 range the host
    // call expects. A failed ASSERT leaves only this helper, so the calling test runs on.
    void setParameter (const juce::String& id, float value)
    {
        auto* p = home.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    /** One frame after seconds on the editor's clock. */
    void frame (double seconds)
    {
        clock.advance (seconds);
        e().updateFrame();
    }
    void frames (int n, double seconds)
    {
        for (int i = 0; i < n; ++i)
            frame (seconds);
    }
    /** The sequencer plays (or stands) on the selected track, as the audio thread publishes it. */
    void setPlaying (bool playing) { proc().playingSteps[proc().selectedSlot()] = playing ? 0 : -1; }
    // A property that was never set reads as 0.0, the same as a control that is fully dark.
    static double prop (juce::Component& c, const char* id) { return (double) c.getProperties()[id]; }

    // Members are destroyed in reverse order, so the clock, the processor and the hover set all
    // outlive the editor that uses them.
    ManualClock clock;
    zbgui::ProcessorHome home;
    std::set<const juce::Component*> hovered;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

//==============================================================================
TEST_F (EditorFrame, TheFirstFrameStepsASixtiethAndLaterOnesAtMostATenth)
{
    // The clock has not moved, yet the editor advances by 1/60 s: the first frame has no earlier
    // one to measure from.
    frame (0.0);
    EXPECT_NEAR (e().clockSeconds, 1.0 / 60.0, 1e-6);
    frame (0.02);
    EXPECT_NEAR (e().clockSeconds, 1.0 / 60.0 + 0.02, 1e-6);
    // A window hidden for seconds advances every animation by a tenth only.
    frame (5.0);
    // 1/60 + 0.02 from the earlier frames, plus 0.1 for the five seconds.
    EXPECT_NEAR (e().clockSeconds, 1.0 / 60.0 + 0.12, 1e-6);
}

TEST_F (EditorFrame, ThePlayingFadeRisesAtTwoAndAHalfPerSecondAndTheRimNeverMovesHeadless)
{
    frame (0.0);
    EXPECT_EQ (e().playFade, 0.0f);
    setPlaying (true);
    frame (0.1);
    // 2.5 per second for 0.1 s gives 0.25. The backdrop's time then moves by the step scaled with
    // the new fade, 0.1 * 0.25 = 0.025, so the rim's motion starts gently.
    EXPECT_NEAR (e().playFade, 0.25f, 1e-5);
    EXPECT_NEAR (e().backdropTime, 0.025, 1e-5);
    // Three seconds is far more than the 0.4 s the rise takes; the exact 1.0 shows that the fade
    // stops at its end.
    frames (30, 0.1);
    EXPECT_EQ (e().playFade, 1.0f);
    // Off screen there is no rim to show: it is never re-rendered, and no frame timer runs.
    EXPECT_EQ (e().backdropAdvances, 0);
    EXPECT_FALSE (e().vblank.isRunning());
    setPlaying (false);
    frames (30, 0.1);
    EXPECT_EQ (e().playFade, 0.0f);
}

TEST_F (EditorFrame, HoverEasesTheControlsPropertyAndLeavesDisabledControlsDark)
{
    frame (0.0);
    hovered.insert (&e().exportHandle);
    hovered.insert (&e().undoButton);
    e().undoButton.setEnabled (false);
    frames (30, 0.02);
    EXPECT_EQ (prop (e().exportHandle, "hover"), 1.0);
    EXPECT_EQ (prop (e().undoButton, "hover"), 0.0);
    EXPECT_EQ (prop (e().monoButton, "hover"), 0.0);

    // Every one of the fifty targets eases, hidden ones included (they light as soon as shown).
    ASSERT_EQ (e().hoverTargets.size(), 50u);
    for (auto& target : e().hoverTargets)
        hovered.insert (target.component);
    frames (30, 0.02);
    for (auto& target : e().hoverTargets)
    {
        auto* c = target.component;
        // A control counts as disabled when its parent is, so the expected value looks at both.
        const bool enabled = c->isEnabled() && (c->getParentComponent() == nullptr || c->getParentComponent()->isEnabled());
        EXPECT_EQ (prop (*c, "hover"), enabled ? 1.0 : 0.0) << c->getName() << " " << c->getComponentID();
    }

    hovered.clear();
    // One short frame must leave the value strictly between the ends: the light fades out instead
    // of switching off.
    frame (0.02);
    const double falling = prop (e().exportHandle, "hover");
    EXPECT_GT (falling, 0.0);
    EXPECT_LT (falling, 1.0);
    frames (60, 0.02);
    EXPECT_EQ (prop (e().exportHandle, "hover"), 0.0);
}

TEST_F (EditorFrame, RecordHoverBreathesTheLockDotsAndASelectionLightsThemFully)
{
    frame (0.0);
    // With no hover and RECORD off the dots aim at dark, and the breath factor rests at 1.
    EXPECT_EQ (e().lockDotTarget(), 0.0f);
    EXPECT_EQ (e().lockBreath(), 1.0f);

    hovered.insert (&e().recordButton);
    frame (0.02);
    // The breath starts at its low point when the hover begins, not at whatever phase the clock
    // has. 12 * 0.05 = 0.6 s later it has climbed from 0.18 to 0.36.
    EXPECT_NEAR (e().lockDotTarget(), 0.18f, 1e-5);
    frames (12, 0.05); // half a period: the top of the breath
    EXPECT_NEAR (e().lockDotTarget(), 0.36f, 1e-4);
    EXPECT_GT (e().lockLitLevel, 0.0f);
    EXPECT_NEAR (prop (e().pitchKnob, "lockLit"), e().lockLitLevel, 1e-6);

    // RECORD on: the dots are lit and breathe between 0.55 and 1.0 with a 1.2 s period.
    e().recordOn = true;
    EXPECT_EQ (e().lockDotTarget(), 1.0f);
    // The clock is set directly to pick a phase. The breath swings 0.225 around 0.775 as a sine:
    // at 0.6 s, half the period, it crosses the middle, and at 0.3 s, a quarter, it peaks at 1.0.
    e().clockSeconds = 0.6;
    EXPECT_NEAR (e().lockBreath(), 0.775f, 1e-5);
    e().clockSeconds = 0.3;
    EXPECT_NEAR (e().lockBreath(), 1.0f, 1e-5);
    frame (0.02);
    EXPECT_NEAR (prop (e().levelKnob, "lockBreath"), e().lockBreath(), 1e-5);
    // These parts take the level as a plain member, not as a property, and must hold exactly the
    // value the knobs got, or their dots would breathe out of step.
    EXPECT_EQ (e().sampleEditor.lockBreath, (float) prop (e().levelKnob, "lockBreath"));
    EXPECT_EQ (e().masterBox.feedbackLockLit, e().lockLitLevel);
}

TEST_F (EditorFrame, TheUndoTipWaitsSixTenthsOfASecondAndNeverShowsWhileAButtonIsHeld)
{
    frame (0.0);
    auto& card = e().tipCards[3];
    hovered.insert (&e().undoButton);
    // This frame chooses the card and starts its wait; the card itself stays hidden.
    frame (0.01);
    EXPECT_EQ (e().shownTip, 3);
    // 10 * 0.059 = 0.59 s, just short of the wait, and the next 0.01 completes it. The wait is
    // split into small frames because a single long one would count as a tenth of a second only.
    frames (10, 0.059);
    EXPECT_FALSE (card.isVisible());
    frame (0.01);
    ASSERT_TRUE (card.isVisible());
    EXPECT_GT (card.fade, 0.0f);
    EXPECT_EQ (card.getParentComponent(), &e().content);
    // Centred under the arrow, four units below it.
    const auto size = tipCardSize (card.lines);
    const auto& undo = e().undoButton;
    EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (undo.getX() + undo.getWidth() / 2 - size.x / 2, undo.getBottom() + 4,
                                                       size.x, size.y + 6));

    // Leaving fades it out in about 0.05 s and hides it.
    hovered.clear();
    frames (20, 0.02);
    EXPECT_FALSE (card.isVisible());

    // With a mouse button down no card is chosen at all.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    hovered.insert (&e().recordButton);
    // A full second, well past the wait, so a missing card cannot be put down to the delay.
    frames (20, 0.05);
    EXPECT_EQ (e().shownTip, -1);
    EXPECT_FALSE (e().tipCards[1].isVisible());
}

TEST_F (EditorFrame, TheSliceDiceTipShowsOnlyInSliceMode)
{
    frame (0.0);
    hovered.insert (&e().diceIcon);
    // One second in the largest steps a frame accepts. Slice mode was never switched on, so
    // hovering the dice must choose no card at all.
    frames (10, 0.1);
    EXPECT_EQ (e().shownTip, -1);
    EXPECT_FALSE (e().tipCards[4].isVisible());
}

TEST_F (EditorFrame, TheEffectsPanelGrowsFromSixtyTwoToOneFortyEightOnceATabIsChosen)
{
    frame (0.0);
    e().setPageMode (1);
    // Toggling the tab that is already open closes it and leaves fxTab at -1, which keeps the
    // panel at its low height.
    e().toggleFxTab (e().fxTab); // closes the tab the page opened on
    ASSERT_EQ (e().fxTab, -1);
    frames (30, 0.05);
    EXPECT_EQ (e().panelOpen, 1.0f);
    EXPECT_EQ (e().panelHeight, 62.0f);
    EXPECT_EQ (e().drawerOpen, 0.0f);

    e().toggleFxTab (2);
    frame (0.09);
    // The height eases exponentially with a time constant of 0.09 s. After one constant it has
    // covered 1 - 1/e, about 63 %, of the 86 units between 62 and 148, which makes about 116.4.
    EXPECT_NEAR (e().panelHeight, 62.0f + 86.0f * (1.0f - std::exp (-1.0f)), 0.01f);
    frames (30, 0.05);
    // An exponential ease only approaches its target, so the exact comparison relies on the height
    // snapping to 148 once it is close.
    EXPECT_EQ (e().panelHeight, 148.0f);
    EXPECT_EQ (e().drawerOpen, 1.0f);
    EXPECT_EQ (e().fxDrawer.page, 2);
    EXPECT_TRUE (e().fxNameButtons[2].selected);
    EXPECT_FALSE (e().fxNameButtons[0].selected);
}

TEST_F (EditorFrame, TheAnalyserFeedsTheShownDisplayAndStartsEachSourceFromSilence)
{
    const int t = proc().selectedSlot();
    struct Case { const char* name; int page; int tab; int source; };
    const Case cases[] = {
        { "MASTER page", 3, 0, AnalyserRing::masterSource },
        { "EQ tab", 1, FxDrawer::eqPage, t },
        { "DELAY tab", 1, FxDrawer::delayPage, AnalyserRing::noSource },
        { "RESYNTHESIS page", 2, 0, AnalyserRing::noSource },
        { "EQ tab again", 1, FxDrawer::eqPage, t },
        { "SAMPLE page", 0, 0, AnalyserRing::noSource },
    };
    frame (0.0);
    for (const auto& c : cases)
    {
        auto& ring = proc().analyserRing;
        // Fills the ring with a non-zero level, so that a clear on the source change can be seen.
        for (auto& s : ring.samples)
            s = 0.5f;
        // Read before the page changes, as the clear is expected only when the source differs.
        // Going from the DELAY tab to the RESYNTHESIS page keeps noSource and skips the check;
        // returning to the EQ tab must not bring old samples back.
        const int before = ring.source.load();
        e().setPageMode (c.page);
        if (c.page == 1)
            e().selectFxTab (c.tab);
        frames (40, 0.05);
        EXPECT_EQ (ring.source.load(), c.source) << c.name;
        if (before != c.source)
        {
            bool silent = true;
            for (auto& s : ring.samples)
                silent = silent && s.load() == 0.0f;
            EXPECT_TRUE (silent) << c.name << ": the ring was not cleared";
        }
    }
}

TEST_F (EditorFrame, ATriggerFlashesItsTabAndMuteSoloAndSilenceFollowTheParameters)
{
    frame (0.0);
    // Bumps the slot's counter by hand in place of a real trigger; the frame notices that the
    // count has changed.
    proc().triggerCounts[3].fetch_add (1);
    frame (0.01);
    EXPECT_GT (e().instrumentTabs.flash[3], 0.5f);
    EXPECT_EQ (e().instrumentTabs.flash[2], 0.0f);

    setParameter ("mute2", 1.0f);
    frame (0.01);
    EXPECT_TRUE (e().instrumentTabs.muted[2]);
    EXPECT_FALSE (e().instrumentTabs.soloed[2]);

    // Another slot soloed: the selected track's controls dim to 0.4.
    ASSERT_EQ (proc().selectedSlot(), 0);
    // Slot 5 is soloed while slot 0 is selected, so the selected track is the silent one.
    setParameter ("solo5", 1.0f);
    frames (40, 0.05);
    EXPECT_TRUE (e().instrumentTabs.soloed[5]);
    EXPECT_NEAR (e().trackDimAlpha, 0.4f, 1e-5);
    // JUCE stores a component's alpha in 8 bits, so it reads back in steps of about 0.004 and
    // needs the wider tolerance.
    EXPECT_NEAR (e().pitchKnob.getAlpha(), 0.4f, 0.01f);
    setParameter ("solo5", 0.0f);
    frames (40, 0.05);
    EXPECT_EQ (e().trackDimAlpha, 1.0f);
}

TEST_F (EditorFrame, TheMasterPageShowsTheCompressorsReductionPastAFiftiethOfADecibel)
{
    e().setPageMode (3);
    frames (30, 0.05);
    ASSERT_TRUE (e().masterPage.isVisible());
    proc().masterCompressor.reductionMeter = 3.0f;
    frame (0.02);
    EXPECT_EQ (e().masterBox.gainReductionDb, 3.0f);
    proc().masterCompressor.reductionMeter = 3.04f;
    frame (0.02);
    // A change of 0.04 dB leaves the shown value alone, while the later drop of 0.1 dB gets
    // through, so tiny meter movements cause no update.
    EXPECT_EQ (e().masterBox.gainReductionDb, 3.0f);
    proc().masterCompressor.reductionMeter = 2.9f;
    frame (0.02);
    EXPECT_EQ (e().masterBox.gainReductionDb, 2.9f);

    // The change counter is followed.
    setParameter ("masterVolume", -3.0f);
    frame (0.02);
    EXPECT_EQ (e().lastChangeCount, proc().parameterChangeCounter.get());
}

TEST_F (EditorFrame, TheTitleAndTheBadgeOpenTheAboutCardOverTheWholeWindowAndItsCloseHidesIt)
{
    // Calling an empty std::function throws, so the test makes sure the callback is set first.
    ASSERT_TRUE (e().header.onTitleClick);
    e().header.onTitleClick();
    EXPECT_TRUE (e().aboutScreen.isVisible());
    // The card is a child of the editor itself, not of content where the tips live, and being the
    // last child puts it in front of everything else.
    EXPECT_EQ (e().aboutScreen.getParentComponent(), &e());
    EXPECT_EQ (e().aboutScreen.getBounds(), e().getLocalBounds());
    EXPECT_EQ (e().getChildren().getLast(), &e().aboutScreen);
    ASSERT_TRUE (e().aboutScreen.onClose);
    e().aboutScreen.onClose();
    EXPECT_FALSE (e().aboutScreen.isVisible());

    e().brandBadge.onClick();
    EXPECT_TRUE (e().aboutScreen.isVisible());
    // While it shows, the effects page aims at its height without the drawer.
    e().setPageMode (1);
    // A negative height makes the next frame jump straight to its target. An ordinary ease would
    // cover only a small part of the way in one frame, and 62 could not be reached exactly.
    e().panelHeight = -1.0f;
    frame (0.02);
    EXPECT_EQ (e().panelHeight, 62.0f);
}

//==============================================================================
// The rim's backdrop: a pure function of its phase.

TEST (AnimatedBackdrop, ItsTablesAreAPermutationASmoothRingAndNormalisedColours)
{
    AnimatedBackdrop b;
    std::set<int> seen;
    // The second half repeats the first, so an index that runs past 255, up to 511, finds its
    // entry without wrapping.
    for (int k = 0; k < 256; ++k)
    {
        seen.insert (b.perm[(size_t) k]);
        EXPECT_EQ (b.perm[(size_t) k + 256], b.perm[(size_t) k]);
    }
    EXPECT_EQ (seen.size(), 256u);

    const float x = 0.9573f;
    // The profile follows the smoothstep curve 3x² - 2x³, here about 0.995. It falls to zero
    // halfway round, and entry 1024 equals entry 0 so that the ring closes without a seam.
    EXPECT_NEAR (b.ringProfile[0], (3.0f - 2.0f * x) * x * x, 1e-3f);
    EXPECT_EQ (b.ringProfile[512], 0.0f);
    EXPECT_EQ (b.ringProfile[1024], b.ringProfile[0]);

    // Each colour channel is normalised by itself, over all the palette's entries.
    for (int ch = 0; ch < 3; ++ch)
    {
        float sum = 0.0f;
        for (auto& c : b.palette)
            sum += c[(size_t) ch];
        EXPECT_NEAR (sum, 1.0f, 1e-5f) << ch;
    }
}

TEST (AnimatedBackdrop, TheRimBandHoldsOnlyPixelsNearTheRoundedOutline)
{
    AnimatedBackdrop b;
    EXPECT_EQ (b.findPixel (0, 0), nullptr);   // outside the rounded corner
    EXPECT_EQ (b.findPixel (300, 260), nullptr);
    EXPECT_EQ (b.findPixel (300, 6), nullptr);  // deeper than 3.5 units
    const auto* top = b.findPixel (300, 1);
    ASSERT_NE (top, nullptr);
    // The pixel's centre lies 1.5 units inside the edge, so depth is not that distance itself.
    EXPECT_FLOAT_EQ (top->depth, 0.75f);
    EXPECT_TRUE (top->topEdge);
    const auto* left = b.findPixel (1, 260);
    ASSERT_NE (left, nullptr);
    EXPECT_FALSE (left->topEdge);

    for (const auto& p : b.rimPixels)
    {
        const float cx = (float) p.x + 0.5f, cy = (float) p.y + 0.5f;
        const float dx = std::min (cx, 600.0f - cx), dy = std::min (cy, 520.0f - cy);
        // Works out the distance to the outline independently. Within 16 units of two sides the
        // outline is an arc of radius 16, elsewhere the nearest side counts: pixel (1, 260) has dx
        // = 1.5 and dy = 259.5, so e = 1.5. Negative values lie outside the outline.
        const float e = dx < 16.0f && dy < 16.0f ? 16.0f - std::hypot (16.0f - dx, 16.0f - dy) : std::min (dx, dy);
        ASSERT_GE (e, -1.0f) << p.x << ", " << p.y;
        ASSERT_LE (e, 3.5f) << p.x << ", " << p.y;
        ASSERT_GE (p.shade, 0.82f);
        ASSERT_LE (p.shade, 1.0f);
    }
    // The straight sides alone make 2 * (568 + 488) = 2112 pixels for a band one pixel deep. The
    // active cells must stay under a quarter of the grid, since the interior is never drawn.
    EXPECT_GT (b.rimPixels.size(), 2000u);
    EXPECT_LT (b.activeCells.size(), (size_t) (AnimatedBackdrop::cellsAcross * AnimatedBackdrop::cellsDown / 4));
}

TEST (AnimatedBackdrop, ARenderIsOpaqueOnTheRimTransparentElsewhereAndTheSameAtOneTime)
{
    AnimatedBackdrop a, b;
    a.advance (12.5);
    // The detour through 3.0 shows that advance() takes an absolute time: if it added up or kept
    // anything from the earlier render, the two images would differ.
    b.advance (3.0);
    b.advance (12.5);
    EXPECT_TRUE (a.rendered);
    int different = 0;
    for (int y = 0; y < AnimatedBackdrop::height; ++y)
        for (int x = 0; x < AnimatedBackdrop::width; ++x)
        {
            const auto pa = a.image.getPixelAt (x, y);
            ASSERT_EQ (pa.getARGB(), b.image.getPixelAt (x, y).getARGB()) << x << ", " << y;
            ASSERT_EQ (pa.getAlpha(), a.findPixel (x, y) != nullptr ? 255 : 0) << x << ", " << y;
        }
    AnimatedBackdrop c;
    c.advance (0.0);
    for (const auto& p : a.rimPixels)
        different += a.image.getPixelAt (p.x, p.y) != c.image.getPixelAt (p.x, p.y) ? 1 : 0;
    EXPECT_GT (different, (int) a.rimPixels.size() / 4); // the pattern moves with time
}

//==============================================================================
TEST (ConcurrencyEditorFrame, FramesAndTicksRunAgainstTheAudioThreadWithTheAnalysersShown)
{
    zbgui::ProcessorHome home;
    auto& p = home.processor();
    ManualClock clock;
    ZembritEditor::Services s;
    s.clock = &clock;
    s.jobMode = JobRunner::Mode::inlined;
    auto editor = std::make_unique<ZembritEditor> (p, std::move (s));
    zbtest::ProcessorRunner runner (p);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Renders block after block with no pacing, to meet the frames at as many points as possible.
    // Nothing before the join may return early, because destroying a thread that is still joinable
    // ends the process.
    std::thread audio ([&] {
        while (! stop.load())
        {
            runner.render (512, 512);
            ++blocks;
        }
    });

    // Five seconds on the master page, five on the EQ tab; both sides must have run.
    const auto start = std::chrono::steady_clock::now();
    const auto half = start + std::chrono::seconds (5), end = start + std::chrono::seconds (10);
    int frames = 0;
    bool onEq = false;
    editor->setPageMode (3);
    // Time alone is not enough: on a slow run the loop goes on until 20 blocks and 40 frames have
    // really happened.
    while (std::chrono::steady_clock::now() < end || blocks.load() < 20 || frames < 40)
    {
        if (! onEq && std::chrono::steady_clock::now() >= half)
        {
            onEq = true;
            editor->setPageMode (1);
            editor->selectFxTab (FxDrawer::eqPage);
        }
        clock.advance (0.01);
        editor->updateFrame();
        // The editor's timer callback is called by hand on every third frame, on the same thread
        // as the frames.
        if (++frames % 3 == 0)
            editor->timerCallback();
    }
    stop = true;
    // The audio thread has to be finished before the editor is destroyed and before the processor
    // and runner go out of scope.
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (p.analyserRing.source.load(), p.selectedSlot());
    editor.reset();
    makeEmbeddedTypefaces();
}
