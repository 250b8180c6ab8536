// The editor's layout: one 600 x 520 design surface scaled to the window, the placement of every
// child in design units, the two arrangements of the knob row, the page strip that slides the
// EFFECTS, RESYNTHESIS and MASTER pages over the sample area, the dimming of a silenced track and
// the disarming of pending confirmations by a press elsewhere.

#include "core/TextConstants.h"
#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
/** Nearest integer, a half going to the even neighbour (as the layout's figures are given). */
int rnd (double x) { return (int) std::nearbyint (x); }

/** The framework keeps alpha as a byte and repaints only when that byte changes, so an
    unchanged value costs nothing. */
void setAlphaIfChanged (juce::Component& c, float alpha) { c.setAlpha (alpha); }

/** A lock dot beside its control: at the control's right edge - 9 and its top - 3. */
void dotBeside (juce::Component& dot, const juce::Component& c)
{
    // The dot covers x right - 9 to right + 3 and y top - 3 to top + 9. The control's own
    // coordinates are copied without conversion, so dot and control must share a parent, and the
    // control must be placed first.
    dot.setBounds (c.getRight() - 9, c.getY() - 3, 12, 12);
}
} // namespace

// The order of steps matters: a rectangle is set before anything measured from it, the knob row
// gets its first arrangement before layoutLooperAndTapeStop() may replace it, and the dots are
// refreshed last because the pill is placed from their bounds.
void ZembritEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    auto* p = findProcessor();

    // Only sizes the window allows are kept: a host that forces another size scales the
    // surface but leaves the stored width alone.
    if (p != nullptr && w >= minimumWidth && w <= maximumWidth)
        p->parameterTree.state.setProperty ("editorWidth", w, nullptr);

    // The surface keeps its design size and only the transform changes, so child coordinates never
    // depend on the window. The two axes scale separately: 900 x 780 gives 1.5 on both, while
    // another aspect ratio stretches the picture.
    content.setBounds (0, 0, designWidth, designHeight);
    content.setTransform (juce::AffineTransform::scale ((float) w / (float) designWidth,
                                                        (float) h / (float) designHeight));
    // These two are placed in window pixels, not design units, so the grip stays 18 pixels wide at
    // any scale.
    cornerResizer.setBounds (w - 18, h - 18, 18, 18);
    aboutScreen.setBounds (0, 0, w, h);

    const juce::Rectangle<int> whole (0, 0, designWidth, designHeight);
    for (auto* c : std::initializer_list<juce::Component*> { &sampleBrowser, &presetMenu, &exportMenu, &cropOverlay, &backgroundCatcher })
        c->setBounds (whole);

    header.setBounds (0, 0, 600, 32);
    levelMeter.setBounds (100, 14, 48, 4);
    presetPrev.setBounds (310, 4, 18, 24);
    presetButton.setBounds (328, 4, 128, 24);
    presetNext.setBounds (456, 4, 18, 24);
    exportHandle.setBounds (574, 6, 20, 20);
    undoButton.setBounds (276, 6, 20, 20);
    exportCaption.setBounds (424, 6, 140, 20);

    // This has to be filled before the effect knobs, which take their places from it through the
    // reference fx below.
    panelRects[2] = { 308.0f, 72.0f, 192.0f, 62.0f };
    instrumentTabs.setBounds (6, 34, 588, 16);
    samplePrev.setBounds (10, 50, 18, 22);
    sampleButton.setBounds (28, 50, 132, 22);
    sampleNext.setBounds (160, 50, 18, 22);
    synthButton.setBounds (192, 50, 22, 22);
    synthCaption.setBounds (synthButton.getRight() + 3, 50, 90, 22);
    sampleViewArea = { 10, 72, 472, 116 };

    brandBadge.setBounds (517, 252, 76, 76);
    modePicker.setBounds (508, 72, 82, 96);
    modePickerRect = modePicker.getBounds().toFloat();
    // The pad is centred between the picker's bottom and y 255: the bottom is 168, (168 + 255) / 2
    // is 211 in whole numbers, so the pad runs from 193 to 229.
    auditionPad.setBounds (modePicker.getX(), (modePicker.getBottom() + 255) / 2 - 18, modePicker.getWidth(), 36);
    panelClip.setBounds (0, 0, 504, 520);
    for (auto* page : { &effectsPage, &resynthPage, &masterPage })
        page->setBounds (whole);

    // The effect knobs sit around the middle of the EFFECTS page's knob area; on screen the
    // order is DELAY, REVERB, EQ, DRIVE.
    const auto& fx = panelRects[2];
    // With the present rectangle cx is 404 and cy is 72. The four controls then start at x 326,
    // 370, 414 and 458, 44 apart, each centred over a caption 44 wide.
    const int cx = (int) (fx.getX() + fx.getWidth() / 2.0f), cy = (int) fx.getY();
    delayKnob.setBounds (cx - 78, cy + 19, 24, 24);
    delayLabel.setBounds (cx - 88, cy + 47, 44, 12);
    reverbKnob.setBounds (cx - 34, cy + 19, 24, 24);
    reverbLabel.setBounds (cx - 44, cy + 47, 44, 12);
    driveKnob.setBounds (cx + 54, cy + 19, 24, 24);
    driveLabel.setBounds (cx + 44, cy + 47, 44, 12);
    eqButton.setBounds (cx + 10, cy + 19, 24, 24);
    eqLabel.setBounds (cx, cy + 47, 44, 12);
    // Each name tab sits over its knob's hidden caption.
    fxNameButtons[0].setBounds (cx - 88, cy + 45, 44, 16);
    fxNameButtons[1].setBounds (cx - 44, cy + 45, 44, 16);
    fxNameButtons[2].setBounds (cx + 44, cy + 45, 44, 16);
    fxNameButtons[3].setBounds (cx, cy + 45, 44, 16);

    monoButton.setVisible (false);
    // The title runs from 320 to 463, which leaves room for the two arrows at 469 and 485 before
    // the picker at 508.
    fxHeader.setBounds ((int) fx.getX() + 12, (int) fx.getY() + 4, modePicker.getX() - (int) fx.getX() - 57, 13);
    fxArrows[0].setBounds (modePicker.getX() - 39, (int) fx.getY() + 1, 16, 17);
    fxArrows[1].setBounds (modePicker.getX() - 23, (int) fx.getY() + 1, 16, 17);
    if (p != nullptr)
        headerTrackTitle (*p);

    fxDrawer.setBounds ((int) fx.getX(), (int) fx.getBottom(), 192, 86);
    // The heights 150 and 172 are also returned by panelTargetHeight(), which sizes the clip;
    // change them together or an open page is cut short or the clip reaches below it.
    resynthBox.setBounds (308, 72, 192, 150);
    masterBox.setBounds (308, 72, 192, 172);

    phaseButton.setBounds (16, 190, 86, 14);
    attackKnob.setBounds (16, 206, 86, 14);
    decayKnob.setBounds (16, 222, 86, 14);
    stretchKnob.setBounds (16, 238, 86, 14);

    stepGrid.setBounds (4, 338, 592, 112);
    panelRects[6] = stepGrid.getBounds().toFloat();
    const int g = stepGrid.getBottom();
    // The button is centred 27.5 below the grid: 450 + 27.5 rounds to 478, so its top is 470.
    recordButton.setBounds (18, rnd (g + 27.5) - 8, 76, 16);
    midiActionBar.setBounds (0, g, 600, 64);
    diceIcon.setBounds (568, stepGrid.getY(), 16, 16);
    diceCaption.setBounds (400, stepGrid.getY(), 160, 16);
    patternWord.setBounds (466, stepGrid.getY(), 58, 16);
    notesWord.setBounds (524, stepGrid.getY(), 44, 16);
    {
        // The two words end just left of the dice, NOTES first and PATTERN before it.
        const float r = (float) diceIcon.getX() - 8.0f;
        // textRight is measured inside each word's own bounds, so the word's x is subtracted: r is
        // 560 and NOTES starts at 524, which gives 36. PATTERN also gives up the measured width of
        // NOTES and a gap of 8.
        notesWord.textRight = r - (float) notesWord.getX();
        patternWord.textRight = r - textWidth (uiFont (10.0f), "NOTES") - 8.0f - (float) patternWord.getX();
    }
    refreshDiceWords();

    panelRects[0] = { 12.0f, 256.0f, 140.0f, 72.0f };
    panelRects[1] = { 168.0f, 256.0f, 314.0f, 72.0f };
    panelRects[5] = { 12.0f, 256.0f, 470.0f, 72.0f };
    panelRects[3] = { 6.0f, 50.0f, 588.0f, 281.0f };
    panelRects[4] = { 6.0f, 334.0f, 588.0f, (float) (g + 66 - 334) };

    // Knob row, first arrangement.
    dimTrackControls();
    // The two cells are centred at x 52 and 112. The 40-unit squares are then reduced by 3 on each
    // side to 34, at y 267, matching the controls of the right box.
    layoutButtonRow ({ { &pitchKnob, &pitchLabel }, { &reverseButton, &reverseLabel } },
                     panelRects[0].toNearestInt());
    pitchKnob.setBounds (pitchKnob.getBounds().reduced (3));
    reverseButton.setBounds (reverseButton.getBounds().reduced (3));
    // TIMBRE and REVERSE share one place. lockDotConditionHolds() lets the dot of only one of them
    // show, depending on whether the timbre knob is visible.
    timbreKnob.setBounds (reverseButton.getBounds());
    timbreLabel.setBounds (reverseLabel.getBounds());

    const std::pair<int, std::pair<juce::Component*, juce::Component*>> rightBox[] = {
        { 204, { &hpKnob, &hpLabel } },   { 258, { &lpKnob, &lpLabel } },
        { 346, { &shuffleKnob, &shuffleLabel } }, { 413, { &panKnob, &panLabel } },
        { 459, { &levelKnob, &levelLabel } },
    };
    for (auto& [centre, pair] : rightBox)
    {
        if (pair.first != nullptr)
            pair.first->setBounds (centre - 17, 267, 34, 34);
        // PAN and LEVEL stand only 46 apart, so they get the narrow captions, 391 to 435 and 437
        // to 481; at 60 wide the two would overlap.
        const int labelWidth = centre <= 412 ? 60 : 44;
        pair.second->setBounds (centre - labelWidth / 2, 304, labelWidth, 14);
    }

    dotBeside (lockDots[0], pitchKnob);
    dotBeside (lockDots[3], reverseButton);
    dotBeside (lockDots[4], hpKnob);
    dotBeside (lockDots[5], lpKnob);
    dotBeside (lockDots[6], shuffleKnob);
    // These rows are 86 wide and 14 high, so the dot follows the word rather than the control's
    // right edge. The measured width is rounded up to keep the dot off the last letter.
    lockDots[1].setBounds (attackKnob.getX() + (int) std::ceil (textWidth (uiFont (10.0f), "ATTACK")) + 1, attackKnob.getY() + 2, 10, 10);
    lockDots[2].setBounds (decayKnob.getX() + (int) std::ceil (textWidth (uiFont (10.0f), "DECAY")) + 1, decayKnob.getY() + 2, 10, 10);
    // This place is provisional, since the view still has its bounds from the previous pass.
    // layoutPages() sets the dot again from the current right edge.
    lockDots[7].setBounds (sampleEditor.getRight() - 12, sampleEditor.getY() + 14, 12, 12);
    dotBeside (lockDots[8], delayKnob);
    dotBeside (lockDots[11], reverbKnob);
    dotBeside (lockDots[9], levelKnob);
    lockDots[10].setBounds (407, 228, 10, 10);
    lockDots[12].setBounds (lockDots[3].getBounds());

    // This runs after the first arrangement because, when the looper controls are shown, it
    // overwrites the places of the knobs and dots set above.
    layoutLooperAndTapeStop();
    layoutPages();
    refreshLockDots();
}

void ZembritEditor::layoutButtonRow (std::initializer_list<std::pair<juce::Component*, juce::Component*>> pairs,
                                     juce::Rectangle<int> area)
{
    const int n = (int) pairs.size();
    int i = 0;
    for (auto& [control, label] : pairs)
    {
        // Cells are 60 wide and the group is centred in the area. For two pairs in an area at x
        // 12, 140 wide, the margin is 10, so the first centre is 30 + 12 + 10 = 52.
        const int c = (int) ((i + 0.5) * 60.0 + area.getX() + (area.getWidth() - n * 60) / 2.0);
        if (control != nullptr)
            control->setBounds (c - 20, 264, 40, 40);
        if (label != nullptr)
            label->setBounds (c - 30, 304, 60, 14);
        ++i;
    }
}

// With the looper controls hidden this only switches visibility and returns; it does not put the
// knobs back. Leaving the second arrangement therefore takes a full resized(), which sets the
// first one again.
void ZembritEditor::layoutLooperAndTapeStop()
{
    const bool s = looperControlsShown;
    shuffleKnob.setVisible (! s);
    shuffleLabel.setVisible (! s);
    for (auto* c : std::initializer_list<juce::Component*> { &looperKnob, &tapeStopButton, &looperLabel, &tapeStopLabel,
                                                            &sliceStretchKnob, &sliceStretchLabel })
        c->setVisible (s);

    // Setting a component property does not redraw the component, so each knob is repainted
    // explicitly.
    panKnob.getProperties().set ("light", s);
    panKnob.repaint();
    levelKnob.getProperties().set ("light", s);
    levelKnob.repaint();

    if (! s)
        return;

    // Nine slots across the row; PAN and LEVEL take 0.7 of a slot each.
    struct Slot
    {
        juce::Component* control;
        juce::Component* label;
        bool small;
    };
    const Slot slots[] = {
        { &pitchKnob, &pitchLabel, false },         { &sliceStretchKnob, &sliceStretchLabel, false },
        { &reverseButton, &reverseLabel, false },   { &looperKnob, &looperLabel, false },
        { &tapeStopButton, &tapeStopLabel, false }, { &hpKnob, &hpLabel, false },
        { &lpKnob, &lpLabel, false },               { &panKnob, &panLabel, true },
        { &levelKnob, &levelLabel, true },
    };
    // Seven full slots and two of 0.7 make 8.4 slots, so a full one is about 55.95 wide and a
    // small one about 39.17. Starting at 12, the row ends at 482. Adding or resizing a slot means
    // changing 8.4 too.
    const float normalWidth = 470.0f / 8.4f, smallWidth = normalWidth * 0.7f;
    float d = 12.0f;
    for (auto& slot : slots)
    {
        const float width = slot.small ? smallWidth : normalWidth;
        // Only the centre is rounded while d stays fractional, so rounding errors do not add up
        // along the row. The first centres are 40 and 96; PAN and LEVEL come to 423 and 462.
        const int c = rnd (d + width / 2.0f);
        const int size = slot.small ? rnd (34 * 0.72) : 34;
        // A small control is 24 instead of 34, and half the difference is added to its top, 272
        // instead of 267, so all controls share one middle line.
        if (slot.control != nullptr)
            slot.control->setBounds (c - size / 2, 267 + (34 - size) / 2, size, size);
        const int k = slot.small ? 19 : 27;
        slot.label->setBounds (c - k - 4, 304, slot.small ? 47 : 63, 14);
        d += width;
    }

    // Both followers of REVERSE, the timbre pair here and dot 12 below, are copied again because
    // REVERSE has just moved.
    timbreKnob.setBounds (reverseButton.getBounds());
    timbreLabel.setBounds (reverseLabel.getBounds());

    dotBeside (lockDots[0], pitchKnob);
    dotBeside (lockDots[3], reverseButton);
    dotBeside (lockDots[4], hpKnob);
    dotBeside (lockDots[5], lpKnob);
    dotBeside (lockDots[9], levelKnob);
    dotBeside (lockDots[13], tapeStopButton);
    dotBeside (lockDots[14], looperKnob);
    dotBeside (lockDots[15], sliceStretchKnob);
    lockDots[12].setBounds (lockDots[3].getBounds());
    // The shuffle knob is hidden here, but its dot may still be made visible, as
    // lockDotConditionHolds() sets no condition for it. Empty bounds keep it from being drawn or
    // clicked.
    lockDots[6].setBounds ({});
}

// Shut and outside the slice layout the view is 429 x 116 at (53, 72). A fully open panel moves
// its right edge from 482 to 282, and a full slice fade makes it 62 taller.
juce::Rectangle<int> ZembritEditor::sampleViewBounds() const
{
    const int e = rnd (62.0 * sliceLayoutFade);
    const int right = rnd (482.0 - 200.0 * panelOpen);
    return { 53, 72, right - 53, 116 + e };
}

// Everything is computed afresh from panelOpen, drawerOpen, sliceLayoutFade and the current page,
// so it can be called at any point of a slide or fade. Repaints of the sample view are tied to
// changes of state, not to every call.
void ZembritEditor::layoutPages()
{
    auto* p = findProcessor();
    const float open = panelOpen;
    // These two lines repeat the sums in sampleViewBounds(). They must stay the same, or the
    // controls below drift away from the view's edges.
    const int e = rnd (62.0 * sliceLayoutFade);
    const int right = rnd (482.0 - 200.0 * open);
    const bool sliceMode = p != nullptr && isSliceMode (p->selectedSlot());

    // The sample view shrinks from the right while the page strip comes in.
    sampleViewArea = sampleViewBounds();

    sampleEditor.setBounds (sampleViewArea);
    // pageMode changes at once while the panel may still be moving, so the view counts as covered
    // from the choice of a page until the panel is practically shut again.
    const bool covered = pageMode != 0 || open > 0.01f;
    if (covered != sampleViewCovered)
    {
        sampleViewCovered = covered;
        // A covered view takes no input and forgets what it was hovering or dragging.
        auto& v = sampleEditor;
        v.inputBlocked = covered;
        if (covered)
        {
            // In these fields -1 stands for no handle, marker, slice or point. Without the reset a
            // drag begun before the page opened would still be set when the view is uncovered.
            v.hoverTrimHandle = v.dragTrimHandle = v.hoverLoopHandle = v.dragLoopHandle = -1;
            v.hoverMarker = v.dragMarker = v.hoverSlice = v.hoverFade = v.dragFade = -1;
            v.hoverEnvPoint = v.dragEnvPoint = -1;
            v.scrollDragging = v.scrollHover = false;
            if (v.isVisible())
                v.updateMouseCursor();
        }
        v.repaint();
        ++sampleViewRepaints;
    }

    // The envelope switch: the refresh shows it once the SAMPLE page stands open again; a
    // covered view hides it at once.
    if (! envToggleShown && pageMode == 0 && open < 0.01f && p != nullptr && ! sliceMode)
    {
        refreshTrackPage();
    }
    else if (envToggleShown && covered)
    {
        // The flag is cleared along with the visibility, because the branch above asks for a
        // refresh only while it is false.
        envToggleShown = false;
        envToggle.setVisible (false);
        repaint();
    }

    slicePrompt.setBounds (sampleViewArea);
    synthPage.setBounds (sampleViewArea);

    // The holder ends at x 53, exactly where the sample view starts, and grows by the same e, so
    // the two stay joined in the slice layout.
    samplePageHolder.setBounds (10, 72, 43, 116 + e);
    samplePageHolder.setVisible (true);
    modeSquares.setBounds (0, 0, 39, 116 + e);

    infoStrip.setBounds (61, 75, right - 69, 12);
    infoStrip.opacity = 1.0f - open;
    infoStrip.setVisible (open < 0.99f);
    // The strip fades out with the opening panel but stops taking clicks almost at once, so a
    // half-faded strip cannot catch a press.
    infoStrip.setInterceptsMouseClicks (open < 0.03f, open < 0.03f);
    infoStrip.repaint();

    envToggle.setBounds (right - 70, 188 + e, 70, 16);

    const bool sampleControls = ! sliceMode;
    // The dots for attack, decay and trim depend on the attack knob's visibility, so they follow a
    // change made here at the next refreshLockDots().
    for (auto* c : std::initializer_list<juce::Component*> { &phaseButton, &attackKnob, &decayKnob, &stretchKnob })
        c->setVisible (sampleControls);

    // The halfway point turns a gradual fade into a single switch, so this repaint comes once per
    // crossing.
    const bool tall = sliceLayoutFade > 0.5f;
    if (tall != sampleViewTall)
    {
        sampleViewTall = tall;
        sampleEditor.repaint();
        ++sampleViewRepaints;
    }

    cycleBox.setBounds (sliceMode ? 12 : rnd (110.0 - 22.0 * open), 188, 192, 66);
    lockDots[7].setBounds (right - 12, 86, 12, 12);

    // The page area grows from the picker's height to the open page's while it slides in;
    // shut, it ends at the picker's bottom.
    const float target = panelHeight >= 0.0f ? panelHeight : panelTargetHeight();
    const float hp = modePickerRect.getHeight();
    // With the picker 96 high and a 150 target, a half-open panel is 123 high and the clip ends at
    // 195. A target of 62 would shrink the area below the picker, so jmax holds it at 96.
    const float height = juce::jmax (hp, hp + (target - hp) * open);
    panelClip.setBounds (0, 0, 504, rnd (height + modePickerRect.getY()));

    // Shut, the strip is shifted 200 to the right: a page box that starts at 308 lies at 508, past
    // the clip's edge at 504. The strip itself never takes clicks, and its children do only once
    // it is nearly in place.
    panelStrip.setBounds (rnd ((1.0 - open) * 200.0), 0, 600, 520);
    panelStrip.setInterceptsMouseClicks (false, open > 0.97f);

    // On closing, pageMode is already 0 while the panel is still open, so the last page stays
    // visible until it has slid out.
    const int shown = pageMode != 0 ? pageMode : lastPageMode;
    effectsPage.setVisible (open > 0.001f && shown == 1);
    resynthPage.setVisible (open > 0.001f && shown == 2);
    masterPage.setVisible (open > 0.001f && shown == 3);

    fxDrawer.openAmount = drawerOpen;
    fxDrawer.setVisible (drawerOpen > 0.02f);
    fxDrawer.repaint();
}

// When the SAMPLE page is chosen the last page's height is used, so a closing page keeps its
// height. EFFECTS is 62 high, plus the drawer if a tab is selected.
float ZembritEditor::panelTargetHeight() const
{
    const int page = pageMode != 0 ? pageMode : lastPageMode;
    if (page == 2)
        return 150.0f;
    if (page == 3)
        return 172.0f;
    return 62.0f + (page == 1 && fxTab >= 0 ? FxDrawer::fullHeight : 0.0f);
}

// Zero and negative values both choose the SAMPLE page and leave lastPageMode alone for the
// closing slide; values above 3 become 3. The tab is chosen before layoutPages(), since the target
// height depends on it.
void ZembritEditor::setPageMode (int mode)
{
    if (mode < 0)
    {
        pageMode = 0;
    }
    else
    {
        pageMode = juce::jmin (mode, 3);
        if (mode != 0)
            lastPageMode = pageMode;
        // EFFECTS never opens on no tab: DELAY is the first one shown.
        if (pageMode == 1 && fxTab < 0)
            selectFxTab (FxDrawer::delayPage);
    }

    modePicker.currentPage = pageMode;
    modePicker.repaint();

    if (auto* p = findProcessor())
        p->pageMode = pageMode;

    layoutPages();
    repaint();
}

// The result tells the caller whether a page was actually closed; false means nothing was changed.
bool ZembritEditor::returnToSamplePage()
{
    if (pageMode == 0)
        return false;
    setPageMode (0);
    return true;
}

// Needs panelRects 3 and 4, which resized() fills first. Only direct children of the surface are
// visited, as a component's alpha also applies to everything inside it.
void ZembritEditor::dimTrackControls()
{
    const auto area = panelRects[3].getUnion (panelRects[4]).toNearestInt();
    const juce::Component* const keepFull[] = {
        &instrumentTabs, &tabHint, &header, &presetMenu, &exportMenu, &presetButton, &presetPrev, &presetNext,
        &sampleBrowser, &slicePrompt, &levelMeter, &exportHandle, &cropOverlay, &reverseButton, &reverseLabel,
    };
    for (auto* child : content.getChildren())
    {
        // Menus and overlays that span the whole surface would always meet the area, so they have
        // to be listed to stay at full strength.
        if (std::find (std::begin (keepFull), std::end (keepFull), child) != std::end (keepFull))
            continue;
        if (! child->getBounds().getIntersection (area).isEmpty())
            setAlphaIfChanged (*child, trackDimAlpha);
    }
    // REV is dimmed wherever it stands, in either arrangement.
    setAlphaIfChanged (reverseButton, trackDimAlpha);
    setAlphaIfChanged (reverseLabel, trackDimAlpha);
}

// Each pending confirmation is checked on its own, so one press can cancel several. A press on the
// component that owns a confirmation leaves it standing, so that its second click can still carry
// it out.
void ZembritEditor::mouseDown (const juce::MouseEvent& e)
{
    auto* c = e.eventComponent;

    // A click on the armed dot itself is the dot's second click; it handles that.
    bool onArmedDot = false;
    for (auto& dot : lockDots)
        onArmedDot = onArmedDot || (dot.armed && c == &dot);
    if (! onArmedDot)
        disarmLockDots();

    if (midiActionBar.clearArmed && c != &midiActionBar)
    {
        midiActionBar.clearArmed = false;
        midiActionBar.repaint();
    }

    if (c != &cycleBox && cycleBox.armedClear >= 0)
    {
        cycleBox.armedClear = -1;
        cycleBox.repaint();
    }

    if (panEditMode)
    {
        bool inGridOrBar = false;
        // The parents are walked because the press may land on a child of the grid or the bar,
        // which still counts as inside.
        for (auto* k = c; k != nullptr && ! inGridOrBar; k = k->getParentComponent())
            inGridOrBar = k == &stepGrid || k == &midiActionBar;
        if (! inGridOrBar)
            midiActionBar.releasePanToggle();
    }
}

juce::String ZembritEditor::headerTrackTitle (ZembritProcessor& p)
{
    const int slot = p.selectedSlot();
    // The number is the tab's position counted from 1, not the slot index: a slot at position 2
    // reads TRACK 3. A slot outside 0 to 7 gives 0.
    const int n = juce::isPositiveAndBelow (slot, 8) ? InstrumentTabs::positionOfSlot (slot) + 1 : 0;
    auto title = "TRACK " + juce::String (n) + zembrit::text::spacedMiddleDot() + p.getSlotName (slot).toUpperCase();
    if (title != shownTrackTitle)
        shownTrackTitle = title;
    // The header keeps its own copy of the title and is compared separately, so it is repainted
    // only when its text really differs.
    if (title != fxHeader.title)
    {
        fxHeader.title = title;
        fxHeader.repaint();
    }
    return title;
}
