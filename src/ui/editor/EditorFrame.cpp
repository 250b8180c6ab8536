// The per-frame update: everything of the window that moves with time and is not a view's own
// animation. The frame clock, the playing fade and the rim's cadence; the eased hover of the
// controls; the lock dots' light and breath; the dimming of a silenced track; the tab flashes
// from the audio thread's trigger counters; the tip cards; the sliding page panel; the
// analysers and the watch of the parameter-change counter.
//
// It runs at the display rate, so every store compares first and every repaint is driven by a
// change (the cycle box's excepted, which draws its own time); easing costs one exp per moving
// value. Values the audio thread publishes (trigger counts, the compressor's reduction, the
// change counter, the analyser ring) are relaxed atomics read once each.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
juce::String slotId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }

/** Eases with one time constant both ways and snaps within a tolerance; true when it moved. */
bool easeSymmetric (float& value, float target, float dt, float tau, float snap)
{
    if (value == target)
        return false;
    value += (1.0f - std::exp (-dt / tau)) * (target - value);
    if (std::abs (value - target) < snap)
        value = target;
    return true;
}

bool mouseButtonHeld()
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
           || juce::Desktop::getInstance().getMainMouseSource().isDragging();
}

/** The design-unit area as the window's pixels, widened by a pixel on every side. */
juce::Rectangle<int> windowArea (juce::Rectangle<float> design, float sx, float sy)
{
    return juce::Rectangle<float> (design.getX() * sx, design.getY() * sy, design.getWidth() * sx, design.getHeight() * sy)
        .expanded (1.0f)
        .getSmallestIntegerContainer();
}
} // namespace

void ZembritEditor::updateFrame()
{
    // 1. The frame step: at most 0.1 s, so a window that stood hidden does not jump.
    const double now = clock().nowMs();
    const float dt = lastFrameMs > 0.0 ? (float) juce::jmin ((now - lastFrameMs) / 1000.0, 0.1) : 1.0f / 60.0f;
    lastFrameMs = now;
    clockSeconds += dt;

    auto* p = findProcessor();
    const int t = p != nullptr ? p->selectedSlot() : 0;
    const bool slotInRange = p != nullptr && juce::isPositiveAndBelow (t, ZembritProcessor::numSlots);

    // 2. The playing fade.
    {
        const float target = p != nullptr && p->playingStepOfSelectedSlot() >= 0 ? 1.0f : 0.0f;
        playFade += (target - playFade) * juce::jmin (2.5f * dt, 1.0f);
        if (std::abs (target - playFade) < 0.002f)
            playFade = target;
        backdropTime += playFade * dt;
    }

    // 3. The rim drifts only while the transport plays and the window shows, at most 20 times a
    //    second, and only its four border strips are repainted.
    if (playFade > 0.0f && isShowing() && now - backdropLastMs >= 50.0)
    {
        backdropLastMs = now;
        backdrop.advance (backdropTime);
        ++backdropAdvances;
        const float sx = (float) getWidth() / (float) designWidth, sy = (float) getHeight() / (float) designHeight;
        for (const auto& strip : { juce::Rectangle<float> (0.0f, 0.0f, 600.0f, 3.5f), juce::Rectangle<float> (0.0f, 516.5f, 600.0f, 3.5f),
                                   juce::Rectangle<float> (0.0f, 3.5f, 3.5f, 513.0f), juce::Rectangle<float> (596.5f, 3.5f, 3.5f, 513.0f) })
            repaint (windowArea (strip, sx, sy));
    }

    // 4. The hover of the controls; three captions light with their control.
    for (auto& target : hoverTargets)
    {
        auto* c = target.component;
        const auto* parent = c->getParentComponent();
        const bool over = isHovered (*c) && c->isEnabled() && (parent == nullptr || parent->isEnabled());
        if (! smoothTowards (target.amount, over ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime))
            continue;
        c->getProperties().set ("hover", (double) target.amount);
        c->repaint();
        if (c == &exportHandle)
            exportCaption.repaint();
        else if (c == &diceIcon)
            diceCaption.repaint();
        else if (c == &synthButton)
            synthCaption.repaint();
    }

    // 5. How long the mouse has been over RECORD, for the lock dots' breath.
    if (! isHovered (recordButton))
        recordHoverSince = -1.0;
    else if (recordHoverSince < 0.0)
        recordHoverSince = clockSeconds;

    // 6. The lock dots.
    if (smoothTowards (lockLitLevel, lockDotTarget(), dt, 0.09f, 0.15f) || selectedSteps != 0 || recordOn)
        animateLockDots();

    // 7. The cycle box draws its own time.
    if (cycleBox.isVisible())
        cycleBox.repaint();

    // 8. A silenced track's controls fade back.
    if (slotInRange && smoothTowards (silenceFade, p->isSlotSilenced (t) ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime))
    {
        trackDimAlpha = 1.0f - silenceFade * 0.6f;
        dimTrackControls();
    }

    // 9. The effects page's title follows the track's name.
    if (p != nullptr)
        headerTrackTitle (*p);

    // 10. The envelope focus: ATTACK or DECAY held.
    smoothTowards (envelopeFocus, attackKnob.isMouseButtonDown() || decayKnob.isMouseButtonDown() ? 1.0f : 0.0f,
                   dt, hoverRiseTime, hoverFallTime);

    // 11.
    stepGrid.tick (dt);
    chooseHoverHint (dt);

    // 12. A tab flashes when its slot started a voice since the last frame.
    if (p != nullptr)
    {
        bool flashed = false;
        for (int i = 0; i < ZembritProcessor::numSlots; ++i)
        {
            const int count = p->getSlotTriggerCount (i);
            if (count != lastTriggerCounts[(size_t) i])
            {
                lastTriggerCounts[(size_t) i] = count;
                instrumentTabs.flash[(size_t) i] = 1.0f;
                flashed = true;
            }
        }
        if (flashed)
            instrumentTabs.repaint();
    }
    instrumentTabs.tick (dt);
    midiActionBar.tick (dt);
    sampleEditor.tick (dt);

    // 13. The track page's frame-driven looks.
    if (slotInRange)
    {
        auto& tree = p->parameterTree;
        bool marksChanged = false;
        for (int i = 0; i < ZembritProcessor::numSlots; ++i)
        {
            const bool mute = readParameter (tree, slotId ("mute", i)) > 0.5f;
            const bool solo = readParameter (tree, slotId ("solo", i)) > 0.5f;
            if (mute != instrumentTabs.muted[(size_t) i] || solo != instrumentTabs.soloed[(size_t) i])
            {
                instrumentTabs.muted[(size_t) i] = mute;
                instrumentTabs.soloed[(size_t) i] = solo;
                marksChanged = true;
            }
        }
        if (marksChanged)
            instrumentTabs.repaint();

        if (slicePrompt.kind != 0)
        {
            if (slicePrompt.slot != t || pageMode != 0)
                slicePrompt.dismiss();
            if (slicePrompt.kind != 0 && ! slicePrompt.isVisible() && panelOpen <= 0.0f)
            {
                slicePrompt.setVisible (true);
                slicePrompt.toFront (false);
            }
        }

        if (synthPage.pageSlot >= 0 && ! synthPage.isVisible() && panelOpen <= 0.0f)
        {
            synthPage.setVisible (true);
            synthPage.toFront (false);
            synthPage.grabKeyboardFocus();
        }
        if (synthPage.pageSlot >= 0 && (synthPage.pageSlot != t || pageMode != 0))
            closeSynthPage (true);

        refreshStretchWord();

        if (smoothTowards (resynthLook, readParameter (tree, slotId ("resynth", t)) > 0.5f ? 1.0f : 0.0f, dt, 0.15f, 0.15f))
            sampleEditor.setResynthAmount (resynthLook);

        const bool sliceMode = isSliceMode (t);
        if (smoothTowards (pitchLaneFade, isChromatic (t) && ! sliceMode ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime))
            stepGrid.setPitchLaneAmount (pitchLaneFade);

        refreshDiceWords();

        bool layoutMoved = false;
        if (sliceMode && selectedSteps == 0)
        {
            layoutMoved = smoothTowards (sliceLayoutFade, 1.0f, dt, hoverRiseTime, hoverFallTime);
        }
        else if (sliceLayoutFade > 0.0f)
        {
            // Leaving the slice layout is immediate: the grid needs its room back at once.
            sliceLayoutFade = 0.0f;
            layoutMoved = true;
        }
        if (layoutMoved || phaseButton.isVisible() == sliceMode)
        {
            layoutPages();
            refreshLockDots();
            repaint();
        }

        const bool sensShown = infoStrip.hoveredWord == "sens" || infoStrip.draggingSens;
        if (smoothTowards (sensLineFade, sensShown ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime))
            sampleEditor.setSensLine (0.9f - 0.51f * p->slotSlices[(size_t) t].sensitivity.load(), sensLineFade);

        bool squaresMoved = false;
        for (int k = 0; k < 3; ++k)
            if (smoothTowards (modeSquareGlow[(size_t) k], modeSquares.hoveredSquare == k ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime))
            {
                modeSquares.glow[k] = modeSquareGlow[(size_t) k];
                squaresMoved = true;
            }
        if (squaresMoved)
            modeSquares.repaint();

        if (selectedSteps != 0 && sliceMode)
            refreshTrackPage();
    }

    // 14. The badge glows slowly in and out.
    {
        const bool over = services.isHovered ? services.isHovered (brandBadge) : brandBadge.isMouseOver (false);
        if (smoothTowards (badgeGlow, over ? 1.0f : 0.0f, dt, 1.5f, 0.35f))
        {
            brandBadge.getProperties().set ("glow", (double) badgeGlow);
            brandBadge.repaint();
        }
    }

    if (p == nullptr)
        return;

    // 15. The page panel: open amount, height and the effects drawer.
    {
        const bool panelMoved = smoothTowards (panelOpen, pageMode != 0 ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime);
        const bool open = panelOpen > 0.97f;
        const int shown = pageMode != 0 ? pageMode : lastPageMode;

        float h = panelRects[2].getHeight();
        if (shown == 1)
        {
            const bool drawerShown = (pageMode != 0 || panelOpen > 0.01f) && ! aboutScreen.isVisible();
            if (drawerShown)
            {
                if (fxTab >= 0)
                {
                    h += (float) FxDrawer::fullHeight;
                    if (fxDrawer.page != fxTab)
                    {
                        fxDrawer.page = fxTab;
                        fxDrawer.repaint();
                    }
                }
                for (int i = 0; i < (int) fxNameButtons.size(); ++i)
                {
                    auto& b = fxNameButtons[(size_t) i];
                    const bool selected = fxTab >= 0 && i == fxTab;
                    if (b.selected != selected)
                    {
                        b.selected = selected;
                        b.repaint();
                    }
                }
            }
        }
        else if (shown == 2)
        {
            h = 150.0f;
        }
        else if (shown == 3)
        {
            h = 172.0f;
        }

        bool heightEased = false;
        if (panelHeight < 0.0f || (! open && pageMode != 0))
        {
            // Not yet open: the panel takes its height at once and slides in at it.
            heightEased = panelHeight != h;
            panelHeight = h;
        }
        else
        {
            heightEased = easeSymmetric (panelHeight, h, dt, 0.09f, 0.5f);
        }

        drawerOpen = shown == 1 ? juce::jlimit (0.0f, 1.0f, (panelHeight - 62.0f) / (float) FxDrawer::fullHeight) : 0.0f;

        if (smoothTowards (eqOffFade, eqButton.getToggleState() ? 1.0f : 0.0f, dt, hoverRiseTime, hoverFallTime))
        {
            fxDrawer.eqOffAmount = 1.0f - eqOffFade;
            fxDrawer.repaint();
        }
        if (slotInRange
            && smoothTowards (resynthOffFade, readParameter (p->parameterTree, slotId ("resynth", t)) > 0.5f ? 1.0f : 0.0f,
                              dt, hoverRiseTime, hoverFallTime))
        {
            resynthBox.offAmount = 1.0f - resynthOffFade;
            resynthBox.repaint();
        }

        if (panelMoved || heightEased)
        {
            layoutPages();
            repaint();
        }
    }

    // 16. The master page: the compressor's reduction and the mixer's levels.
    if (masterPage.isVisible())
    {
        const float reduction = p->masterCompressor.reductionMeter.load();
        if (std::abs (reduction - masterBox.gainReductionDb) > 0.05f)
        {
            masterBox.gainReductionDb = reduction;
            masterBox.repaint (MasterBox::gainReductionArea());
        }
        masterBox.syncFromProcessor();
    }

    // 17. What the audio thread feeds the analyser: the track on the EQ tab, the master on the
    //     MASTER page, else nothing. A new source starts from an empty ring.
    const bool eqTabShown = fxDrawer.isVisible() && fxDrawer.page == FxDrawer::eqPage;
    const int source = eqTabShown ? t : (masterPage.isVisible() ? AnalyserRing::masterSource : AnalyserRing::noSource);
    if (source != p->analyserRing.source.load())
    {
        p->analyserRing.source = source;
        p->analyserRing.clearSamples();
        fxDrawer.analyser.clear();
        masterBox.analyser.clear();
        fxDrawer.repaint();
        masterBox.repaint();
    }

    // 18. The shown analyser.
    if (eqTabShown && fxDrawer.processor != nullptr)
        updateAnalyserDisplay (fxDrawer.analyser, p->analyserRing, fxDrawer, fxDrawer.getEqArea(), dt);
    else if (source == AnalyserRing::masterSource && masterBox.processor != nullptr && masterBox.isShowing())
        updateAnalyserDisplay (masterBox.analyser, p->analyserRing, masterBox, masterBox.getEqArea(), dt);

    // 19. The EQ page shows the locks of the focus step.
    if (eqTabShown)
    {
        const int f = fxDrawer.getFocusStep ? fxDrawer.getFocusStep() : -1;
        if (f != fxDrawer.lastFocusStep)
        {
            fxDrawer.lastFocusStep = f;
            fxDrawer.repaint();
        }
    }

    // 20. Any parameter change (the host's automation included) redraws the effect pages.
    const auto changes = p->parameterChangeCounter.get();
    if (changes != lastChangeCount)
    {
        lastChangeCount = changes;
        if (fxDrawer.isVisible())
            fxDrawer.repaint();
        if (masterPage.isVisible())
            masterBox.repaint();
    }
}

float ZembritEditor::lockDotTarget() const
{
    if (selectedSteps != 0 || recordOn)
        return 1.0f;
    if (! isHovered (recordButton) || recordHoverSince < 0.0)
        return 0.0f;
    // While RECORD is hovered the dots breathe between 0.18 and 0.36, from the low end.
    const double b = std::sin ((clockSeconds - recordHoverSince) * juce::MathConstants<double>::twoPi / 1.2
                               - juce::MathConstants<double>::halfPi);
    return (float) ((0.5 * b + 0.5) * 0.18 + 0.18);
}

float ZembritEditor::lockBreath() const
{
    if (selectedSteps == 0 && ! recordOn)
        return 1.0f;
    return (float) ((0.5 * std::sin (clockSeconds * juce::MathConstants<double>::twoPi / 1.2) + 0.5) * 0.45 + 0.55);
}

void ZembritEditor::animateLockDots()
{
    const float lit = lockLitLevel, breath = lockBreath();
    juce::Component* const lockable[] = { &pitchKnob, &attackKnob, &decayKnob, &hpKnob, &lpKnob,
                                          &shuffleKnob, &reverseButton, &tapeStopButton, &looperKnob, &sliceStretchKnob,
                                          &timbreKnob, &delayKnob, &reverbKnob, &levelKnob };
    for (auto* c : lockable)
    {
        c->getProperties().set ("lockLit", (double) lit);
        c->getProperties().set ("lockBreath", (double) breath);
        c->repaint();
    }
    if (lit != sampleEditor.lockLit || breath != sampleEditor.lockBreath)
    {
        sampleEditor.lockLit = lit;
        sampleEditor.lockBreath = breath;
        sampleEditor.repaint();
    }
    masterBox.feedbackLockLit = lit;
    masterBox.feedbackLockBreath = breath;
    masterBox.repaint();
}

void ZembritEditor::chooseHoverHint (float dt)
{
    // Over counts the control itself here, not its children.
    auto over = [this] (const juce::Component& c) { return services.isHovered ? services.isHovered (c) : c.isMouseOver (false); };

    int chosen = -1;
    if (! mouseButtonHeld() && ! sampleBrowser.isVisible())
    {
        auto* p = findProcessor();
        if (resynthBox.isShowing() && resynthBox.hoveredControl() == ResynthBox::switchCode && ! resynthBox.isDragging())
            chosen = 0;
        else if (over (recordButton))
            chosen = 1;
        else if (over (synthButton) && synthPage.pageSlot < 0)
            chosen = 2;
        else if (over (undoButton))
            chosen = 3;
        else if (over (diceIcon) && p != nullptr && isSliceMode (p->selectedSlot()))
            chosen = 4;
    }
    if (chosen != shownTip)
    {
        shownTip = chosen;
        tipSince = clockSeconds;
    }

    for (int i = 0; i < (int) tipCards.size(); ++i)
    {
        auto& card = tipCards[(size_t) i];
        auto& fadeLevel = tipFades[(size_t) i];
        const float target = i == shownTip && clockSeconds - tipSince >= 0.6 - 1.0e-9 ? 1.0f : 0.0f;
        const bool moved = smoothTowards (fadeLevel, target, dt, 0.15f, 0.05f);
        if (! moved && fadeLevel <= 0.0f)
        {
            if (card.isVisible())
                card.setVisible (false);
            continue;
        }

        const auto size = tipCardSize (card.lines);
        const int w = size.x, h = size.y;
        juce::Rectangle<int> bounds;
        switch (i)
        {
            case 0:
            {
                const auto button = content.getLocalArea (&resynthBox, resynthBox.buttonRect.toNearestInt());
                bounds = { juce::jmin (594 - w, button.getX()), button.getBottom() + 6, w, h + 6 };
                break;
            }
            case 1: bounds = { recordButton.getX(), recordButton.getY() - h - 6, w, h + 6 }; break;
            case 2: bounds = { synthButton.getX(), synthButton.getBottom() + 4, w, h + 6 }; break;
            case 3: bounds = { undoButton.getX() + undoButton.getWidth() / 2 - w / 2, undoButton.getBottom() + 4, w, h + 6 }; break;
            default: bounds = { 594 - w, diceIcon.getY() - h - 6, w, h + 6 }; break;
        }

        const bool changed = moved || card.getBounds() != bounds || card.fade != fadeLevel || ! card.isVisible();
        card.setBounds (bounds);
        card.fade = fadeLevel;
        if (! card.isVisible())
        {
            card.setVisible (true);
            card.toFront (false);
        }
        if (changed)
            card.repaint();
    }
}
