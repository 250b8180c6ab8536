/*
 * Builds the plugin's editor window, fills it with controls and takes it down again. The
 * constructor makes the fonts and the look first, then addControls sets up the components and
 * their stacking order, the wire functions connect them, and the stored page and width are applied
 * last. Controls reach the processor through findProcessor or a pointer handed to them, and much
 * of their behaviour runs through callbacks looked up when the user acts. Mouse hover, file
 * dialogs, the launcher, job threads and the random seed come from a Services object, so each can
 * be replaced from outside. The destructor stops the timer and the jobs before it detaches
 * listeners, look and fonts.
 */
#include "ui/editor/ZembritEditor.h"
#include "core/ZembritProcessor.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

namespace
{
/** Knob labels dimmed beside their knob: the ink at 0.82. */
juce::Colour dimTextColour() { return inkColour().withAlpha (0.82f); }

void makeRotaryKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

/** A knob that shows a word instead of a dial; dragged either way, 250 px for the full range. */
void makeWordKnob (juce::Slider& knob, const juce::String& word)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Without the word in its properties this would be a plain juce::Slider; storing it there
    // saves a subclass for each word.
    knob.setMouseDragSensitivity (250);
    knob.getProperties().set ("word", word);
}

// An empty text leaves the label's text alone, for labels whose caption is set elsewhere, and a
// label that isn't dim keeps the look's own text colour.
void makeKnobLabel (juce::Label& label, float height, bool dim, const juce::String& text = {})
{
    label.setFont (uiFont (height));
    label.setJustificationType (juce::Justification::centred);
    // A JUCE component takes clicks by default, so a label overlapping its knob would otherwise
    // swallow the press meant for it.
    label.setInterceptsMouseClicks (false, false);
    if (dim)
        label.setColour (juce::Label::textColourId, dimTextColour());
    if (text.isNotEmpty())
        label.setText (text, juce::dontSendNotification);
}

// The style name becomes the component ID, so one button class can carry several appearances. JUCE
// buttons don't change state on a click unless told to, hence the second call.
void makeToggle (juce::Button& b, const juce::String& style)
{
    b.setComponentID (style);
    b.setClickingTogglesState (true);
}
} // namespace

// Delegates with default services; where a service is empty, isHovered, launchFileChooser and
// launcher fall back to JUCE or to the process-wide launcher.
ZembritEditor::ZembritEditor (ZembritProcessor& p) : ZembritEditor (p, Services {}) {}

// The jobs and random initialisers read the member services, not the parameter s, which has been
// moved from by then; services must therefore be declared before both in the class. A seed of 0
// means "draw one from the system generator", while any other value makes the random sequence
// repeatable.
ZembritEditor::ZembritEditor (ZembritProcessor& p, Services s)
    : juce::AudioProcessorEditor (p),
      services (std::move (s)),
      jobs (std::make_unique<JobRunner> (services.jobMode, services.jobThreads)),
      random (services.randomSeed != 0 ? services.randomSeed : (juce::uint32) juce::Random::getSystemRandom().nextInt())
{
    // Every editor makes the shared typefaces anew; a second one replaces the first's, whose
    // fonts already made keep theirs.
    makeEmbeddedTypefaces();
    // The content gets the look directly because it joins the editor only near the end of this
    // constructor; until then it has no parent to inherit from. Both settings are undone in the
    // destructor.
    setLookAndFeel (&lookAndFeel);
    content.setLookAndFeel (&lookAndFeel);

    auto& state = p.parameterTree.state;
    // A state without this property gives an empty string, which presetText turns into "DEFAULT".
    presetButton.setButtonText (presetText (state.getProperty ("currentPresetName").toString()));
    presetButton.setComponentID ("preset");
    presetPrev.setComponentID ("arrowSmall");
    presetNext.setComponentID ("arrowSmall");

    // The present counts are the baseline, so a later comparison doesn't take hits from before the
    // window opened for new ones.
    for (int slot = 0; slot < (int) lastTriggerCounts.size(); ++slot)
        lastTriggerCounts[(size_t) slot] = p.getSlotTriggerCount (slot);
    lastChangeCount = p.parameterChangeCounter.get();

    wireTrackSelection();
    addControls();
    wireSamplePage();
    wireActionBar();
    wireIntake();
    wireSampleStatus();
    wirePainting();
    wirePresetsSynthAndDice();

    // Creating the attachment also gives the knob the parameter's range and current value, so the
    // knob needs no setup of its own for these.
    shuffleAttachment = std::make_unique<SliderAttachment> (p.parameterTree, "shuffle", shuffleKnob);
    wireKnobs();
    wireKnobLocks();
    wireStepGrid();
    refreshSampleName();
    ensureFactoryFolders();
    updateSampleStatus();
    refreshTrackPage();

    // The page and the open state of the strip are settled before setSize below, so the first
    // layout already has them.
    restorePage (p.pageMode);
    fillHoverTargets();

    addAndMakeVisible (content);
    addAndMakeVisible (cornerResizer);
    setWantsKeyboardFocus (true);
    // The editor's own mouseDown sees every press on the surface, nested children included, so
    // that a press elsewhere can disarm what waits for a second click.
    content.addMouseListener (this, true);

    // The height limits use the same integer formula as the opening size below, so a window opened
    // at either width limit also lands exactly on the matching height limit.
    constrainer.setFixedAspectRatio ((double) designWidth / designHeight);
    constrainer.setSizeLimits (minimumWidth, minimumWidth * designHeight / designWidth,
                               maximumWidth, maximumWidth * designHeight / designWidth);
    setConstrainer (&constrainer);

    // Timer callbacks arrive through the message loop, so the first tick can't run until this
    // constructor has returned.
    startTimer (timerIntervalMs);

    const int width = storedWidthToOpen (state.getProperty ("editorWidth"));
    // The size comes last because it triggers the first layout, which needs the children and the
    // restored page in place.
    setSize (width, width * designHeight / designWidth);
}

ZembritEditor::~ZembritEditor()
{
    // No job of ours outlives the window: each is told to stop and waited for before any
    // component goes; their hand-backs are dropped, and the idle threads are joined last.
    stopTimer();
    jobs->cancelAll();
    if (! jobs->waitUntilIdle (JobRunner::shutdownWaitMs))
        DBG ("ZembritEditor: a background job did not stop in time");

    // The processor outlives its editor, so whatever the window switched on there has to be handed
    // back. The render hold is lifted before the renderer is woken, otherwise it could wake to
    // find itself still held. Recording ends with the window too.
    if (auto* p = findProcessor())
    {
        p->setRenderHold (false);
        p->wakeRenderer();
        p->analyserRing.source = AnalyserRing::noSource;
        p->recordEnabled = false;
    }

    content.removeMouseListener (this);
    // Each opener listens to just one of these controls, but removing a listener that was never
    // added does nothing, so the loops needn't repeat the pairing from addControls. Afterwards no
    // control points at an opener, whichever is destroyed first.
    for (auto* control : std::initializer_list<juce::Component*> { &delayKnob, &reverbKnob, &driveKnob, &eqButton })
        for (auto& opener : knobPressOpeners)
            control->removeMouseListener (&opener);
    // JUCE requires that no component still uses a LookAndFeel when it is deleted, and lookAndFeel
    // is a member that goes right after this body.
    content.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    releaseEmbeddedTypefaces();
}

// Null when the processor is of another type; callers either test the result or pass it on as it
// is.
ZembritProcessor* ZembritEditor::findProcessor() const
{
    return dynamic_cast<ZembritProcessor*> (&processor);
}

juce::String ZembritEditor::presetText (const juce::String& presetName)
{
    if (presetName.isEmpty())
        return "DEFAULT";
    const auto upper = presetName.toUpperCase();
    // The limit counts the characters of the name, not the dots: "Late Night Drums" has 16 and
    // becomes "LATE NIGHT DRU...", and a name of 15 characters grows to 17. A name of exactly 14
    // stays whole.
    return upper.length() <= 14 ? upper : upper.substring (0, 14) + "...";
}

int ZembritEditor::storedWidthToOpen (const juce::var& stored)
{
    // A width that is not a number (a hand-edited or foreign state) opens the default window,
    // as a missing one does; numbers out of range take the nearest size the window allows.
    if (stored.isVoid() || stored.isUndefined())
        return defaultWidth;
    // Properties come back as strings when a ValueTree is read from XML, so a string is a normal
    // case here and not a sign of damage.
    if (stored.isString())
    {
        const auto text = stored.toString().trim();
        // Without this test a text such as "wide" would convert to 0 and open the smallest window
        // instead of the default one. Only the characters are checked, not the form of the number;
        // whatever the conversion makes of it is still limited below.
        if (text.isEmpty() || ! text.containsOnly ("-0123456789."))
            return defaultWidth;
    }
    else if (! (stored.isInt() || stored.isInt64() || stored.isDouble()))
    {
        // Booleans end up here as well; converted, true would count as a width of 1.
        return defaultWidth;
    }
    // The conversion drops a fraction before the limits apply, so 900.7 is treated as 900.
    return juce::jlimit (minimumWidth, maximumWidth, (int) stored);
}

// The replacement service decides alone when it is set. Otherwise the mouse counts as over a
// component when it is over one of its children too.
bool ZembritEditor::isHovered (const juce::Component& c) const
{
    return services.isHovered ? services.isHovered (c) : c.isMouseOver (true);
}

// The caller must have created fileChooser first and must keep it alive until the callback has
// run, since the dialog is asynchronous and this returns at once. Without a chooser, debug builds
// stop at the assertion, release builds return, and the callback is never called.
void ZembritEditor::launchFileChooser (int flags, std::function<void (const juce::FileChooser&)> callback)
{
    jassert (fileChooser != nullptr);
    if (fileChooser == nullptr)
        return;
    if (services.launchChooser)
        services.launchChooser (*fileChooser, flags, std::move (callback));
    else
        fileChooser->launchAsync (flags, std::move (callback));
}

// The process-wide launcher is asked for on each call and not kept, so replacing it takes effect
// while the window is open.
zembrit::platform::ExternalLauncher& ZembritEditor::launcher() const
{
    return services.launcher != nullptr ? *services.launcher : zembrit::platform::ExternalLauncher::current();
}

// The order of the calls is the stacking order: a sibling added later lies above the earlier ones
// and gets clicks first. Moving a line here can therefore hide a control or cut it off from the
// mouse. Components added with addHidden are already in their place in the stack but stay
// invisible until something shows them.
void ZembritEditor::addControls()
{
    auto* p = findProcessor();

    auto add = [this] (juce::Component& c) { content.addAndMakeVisible (c); };
    auto addHidden = [this] (juce::Component& c) { content.addChildComponent (c); };

    // At the very bottom it can only receive presses that no control above it takes.
    add (backgroundCatcher);
    backgroundCatcher.toBack();

    instrumentTabs.hint = &tabHint;
    instrumentTabs.clock = &clock();
    if (p != nullptr)
    {
        instrumentTabs.currentSlot = p->selectedSlot();
        for (int slot = 0; slot < (int) instrumentTabs.names.size(); ++slot)
            instrumentTabs.names[(size_t) slot] = p->getSlotName (slot);
    }
    add (instrumentTabs);
    addHidden (tabHint);

    makeToggle (monoButton, "monoText");
    add (monoButton);
    // RECORD goes in beside MONO and is raised above the header and menus further on.
    makeToggle (recordButton, "recText");
    add (recordButton);

    makeToggle (reverseButton, "roundToggle");
    add (reverseButton);
    makeRotaryKnob (sliceStretchKnob);
    addHidden (sliceStretchKnob);
    makeKnobLabel (sliceStretchLabel, 10.0f, false);
    addHidden (sliceStretchLabel);
    makeRotaryKnob (looperKnob);
    addHidden (looperKnob);
    makeToggle (tapeStopButton, "roundToggle");
    tapeStopButton.getProperties().set ("glyph", "tape");
    addHidden (tapeStopButton);
    makeKnobLabel (looperLabel, 10.0f, true, "LOOPER");
    addHidden (looperLabel);
    makeKnobLabel (tapeStopLabel, 10.0f, true, "TAPE STOP");
    addHidden (tapeStopLabel);
    makeRotaryKnob (timbreKnob);
    timbreKnob.getProperties().set ("bipolar", 0.5);
    addHidden (timbreKnob);
    makeKnobLabel (timbreLabel, 10.0f, true);
    addHidden (timbreLabel);

    sampleButton.setComponentID ("sampleDisplay");
    samplePrev.setComponentID ("arrow");
    sampleNext.setComponentID ("arrow");
    add (sampleButton);
    add (samplePrev);
    add (sampleNext);

    synthButton.setName ("SYNTHESIZE");
    addHidden (synthButton);
    // Each row is one card, in the order of tipCards. Rows with fewer than five lines are padded
    // with nullptr, which the loop below skips; a card with a sixth line needs a wider table.
    static const char* const tipLines[5][5] = {
        { "Rebuilds the current sample from its spectrum,", "so it can be reshaped with the controls below.",
          "While it's on, STRETCH becomes LENGTH, which", "keeps the attack intact and is higher quality", "than STRETCH." },
        { "With RECORD on and the sequencer playing,", "turning a knob or dragging a trim handle",
          "records that action onto the step that's playing.", nullptr, nullptr },
        { "You can generate a new sound for this track", "from oscillators, noise and envelopes. Try one,",
          "tweak it, and save the ones you like to your library.", nullptr, nullptr },
        { "Undo (Ctrl+Z)", nullptr, nullptr, nullptr, nullptr },
        { "Creates a new pattern from the current loop's slices.", "If patterns are sounding loose, try lowering the SENS",
          "percentage before clicking the dice: fewer slices", "can result in tighter patterns. To quantize,",
          "drag TIGHT to 100%." },
    };
    for (int card = 0; card < 5; ++card)
    {
        for (auto* line : tipLines[card])
            if (line != nullptr)
                tipCards[(size_t) card].lines.add (line);
        addHidden (tipCards[(size_t) card]);
    }
    synthCaption.text = "SYNTHESIZE";
    synthCaption.fontHeight = 10.0f;
    synthCaption.justification = juce::Justification::centredLeft;
    synthCaption.linked = &synthButton;
    add (synthCaption);

    addHidden (synthPage);
    sampleEditor.setClock (clock());
    // A click on the sample view while a page is open only brings the SAMPLE page back.
    sampleEditor.onBeforeClick = [this] { return returnToSamplePage(); };
    add (sampleEditor);
    if (p != nullptr)
    {
        // The grid opens on the selected track as it is now, so the first tick has nothing to
        // catch up.
        pushStepGridPattern();
        stepGrid.setNumSteps (p->getPatternLength (p->selectedSlot()));
        stepGrid.setPlayStep (p->playingStepOfSelectedSlot());
    }
    add (stepGrid);
    add (midiActionBar);
    addHidden (sampleBrowser);
    add (header);
    addHidden (presetMenu);
    exportMenu.processor = p;
    // The menu only borrows the runner. The editor owns it, so jobs started from the menu are also
    // cancelled and waited for in the destructor.
    exportMenu.jobs = jobs.get();
    addHidden (exportMenu);

    // RECORD was added early, so the header and both menus would cover it. The argument keeps it
    // from taking keyboard focus. The controls added from here on still end up above it.
    recordButton.toFront (false);
    add (presetButton);
    add (presetPrev);
    add (presetNext);

    makeRotaryKnob (levelKnob);
    add (levelKnob);
    makeKnobLabel (levelLabel, 10.0f, false);
    add (levelLabel);
    makeRotaryKnob (panKnob);
    panKnob.getProperties().set ("bipolar", 0.5);
    add (panKnob);
    makeKnobLabel (panLabel, 10.0f, false);
    add (panLabel);
    makeRotaryKnob (pitchKnob);
    pitchKnob.getProperties().set ("bipolar", 0.5);
    add (pitchKnob);
    makeRotaryKnob (hpKnob);
    add (hpKnob);
    makeRotaryKnob (lpKnob);
    lpKnob.getProperties().set ("fromEnd", true);
    add (lpKnob);
    makeRotaryKnob (shuffleKnob);
    add (shuffleKnob);
    makeWordKnob (attackKnob, "ATTACK");
    add (attackKnob);
    makeWordKnob (decayKnob, "DECAY");
    decayKnob.getProperties().set ("fromEnd", true);
    add (decayKnob);
    makeKnobLabel (pitchLabel, 10.0f, true);
    add (pitchLabel);
    makeKnobLabel (hpLabel, 10.0f, true);
    add (hpLabel);
    makeKnobLabel (lpLabel, 10.0f, true);
    add (lpLabel);
    makeKnobLabel (shuffleLabel, 10.0f, true);
    add (shuffleLabel);
    makeKnobLabel (attackLabel, 10.0f, true);
    addHidden (attackLabel);
    makeKnobLabel (decayLabel, 10.0f, true);
    addHidden (decayLabel);
    makeKnobLabel (reverseLabel, 10.0f, true, "REV");
    add (reverseLabel);
    makeWordKnob (stretchKnob, "STRETCH");
    add (stretchKnob);
    add (phaseButton);
    add (envToggle);

    cycleBox.processor = p;
    // The selected track is asked for on every call and not copied, so the box follows a change of
    // track without being told.
    cycleBox.getTrack = [this] {
        auto* zp = findProcessor();
        return zp != nullptr ? zp->selectedSlot() : 0;
    };
    cycleBox.getSelectedSteps = [this] { return selectedSteps; };
    cycleBox.getAnchorStep = [this] { return (int) anchorStep; };
    addHidden (cycleBox);
    // The holder lets clicks on its empty area fall through to what lies beneath, while its
    // children still receive theirs.
    samplePageHolder.setInterceptsMouseClicks (false, true);
    add (samplePageHolder);
    infoStrip.processor = p;
    add (infoStrip);
    addHidden (slicePrompt);
    // Dots 8, 10 and 11 are left out because they belong to pages of the panel: 8 and 11 go to
    // effectsPage and 10 to masterPage further down. A component has one parent at a time, so
    // adding them here as well would serve no purpose.
    for (auto i : { 0, 1, 2, 3, 4, 5, 6, 7, 9, 12, 13, 14, 15 })
        addHidden (lockDots[(size_t) i]);
    for (auto& dot : lockDots)
        dot.getProperties().set ("hover", 0.0f);
    deleteAutomationPill.setText ("DELETE AUTOMATION?", juce::dontSendNotification);
    deleteAutomationPill.setFont (uiFont (9.0f));
    deleteAutomationPill.setColour (juce::Label::textColourId, juce::Colour (0xffffa000));
    deleteAutomationPill.setJustificationType (juce::Justification::centred);
    deleteAutomationPill.setInterceptsMouseClicks (false, false);
    addHidden (deleteAutomationPill);
    add (diceIcon);
    diceCaption.text = "RANDOM PATTERN";
    diceCaption.fontHeight = 10.0f;
    diceCaption.linked = &diceIcon;
    add (diceCaption);
    patternWord.text = "PATTERN";
    notesWord.text = "NOTES";
    addHidden (patternWord);
    addHidden (notesWord);
    exportHandle.onClick = [this] { toggleExportMenu(); };
    add (exportHandle);
    add (undoButton);
    exportCaption.text = "EXPORT LOOPS";
    exportCaption.linked = &exportHandle;
    add (exportCaption);
    add (levelMeter);

    // As with samplePageHolder, only the children take clicks; an empty part of the panel must not
    // block the controls under it.
    for (auto* c : { &panelClip, &panelStrip, &effectsPage, &resynthPage, &masterPage })
        c->setInterceptsMouseClicks (false, true);
    add (panelClip);
    add (modePicker);
    add (auditionPad);
    // The badge does what a click on the header's title does.
    brandBadge.onClick = [this] {
        // The handler is looked up at the click, so it may be assigned after this line has run.
        // The test matters because calling an empty std::function throws.
        if (header.onTitleClick)
            header.onTitleClick();
    };
    add (brandBadge);
    // The badge's images take about 100 ms to make the first time in a process: made on a job,
    // the window opens at once and the badge appears when they are ready.
    if (! brandBadge.adoptSharedImages())
        jobs->submit (badgeImagesChannel, [this] (const JobRunner::Token&) -> std::function<void()> {
            // This is the slow part and touches only the shared images. The function it returns is
            // the hand-back that changes the badge; the destructor relies on pending hand-backs
            // being dropped, as this one captures the editor.
            BrandBadge::prepareSharedImages();
            return [this] { brandBadge.adoptSharedImages(); };
        });

    modeSquares.processor = p;
    samplePageHolder.addAndMakeVisible (modeSquares);

    // A JUCE parent clips what its children paint, so panelClip is the window through which the
    // strip and its pages are seen. The pages start hidden.
    panelClip.addAndMakeVisible (panelStrip);
    panelStrip.addChildComponent (effectsPage);
    panelStrip.addChildComponent (resynthPage);
    panelStrip.addChildComponent (masterPage);

    makeRotaryKnob (delayKnob);
    effectsPage.addAndMakeVisible (delayKnob);
    makeKnobLabel (delayLabel, 9.0f, false);
    effectsPage.addChildComponent (delayLabel);
    makeRotaryKnob (reverbKnob);
    effectsPage.addAndMakeVisible (reverbKnob);
    makeKnobLabel (reverbLabel, 9.0f, false);
    effectsPage.addChildComponent (reverbLabel);
    makeRotaryKnob (driveKnob);
    effectsPage.addAndMakeVisible (driveKnob);
    makeKnobLabel (driveLabel, 9.0f, false);
    effectsPage.addChildComponent (driveLabel);
    makeToggle (eqButton, "roundSwitch");
    effectsPage.addAndMakeVisible (eqButton);
    makeKnobLabel (eqLabel, 9.0f, true, "EQ");
    effectsPage.addChildComponent (eqLabel);
    effectsPage.addChildComponent (lockDots[8]);
    effectsPage.addChildComponent (lockDots[11]);
    fxHeader.setInterceptsMouseClicks (false, false);
    effectsPage.addAndMakeVisible (fxHeader);
    // Both arrows point left by default, so only the second needs changing.
    fxArrows[1].pointsLeft = false;
    for (auto& arrow : fxArrows)
        effectsPage.addAndMakeVisible (arrow);

    // The effect names double as the drawer's tabs and show their knob's caption, which hides.
    juce::Label* const tabCaptions[] = { &delayLabel, &reverbLabel, &driveLabel, &eqLabel };
    // These four tables share one index, the tab number that selectFxTab and fxDrawer.page also
    // use, so entries must be reordered together. The segment alone gives the place on screen:
    // DRIVE is tab 2 but sits in segment 3, the rightmost, and EQ is tab 3 in segment 2.
    const char* const tabNames[] = { "DELAY", "REVERB", "DRIVE", "EQ" };
    constexpr int tabSegments[] = { 0, 1, 3, 2 };  // on screen DELAY, REVERB, EQ, DRIVE
    juce::Component* const tabControls[] = { &delayKnob, &reverbKnob, &driveKnob, &eqButton };
    for (int i = 0; i < (int) fxNameButtons.size(); ++i)
    {
        auto& b = fxNameButtons[(size_t) i];
        b.name = tabNames[i];
        b.source = tabCaptions[i];
        b.segment = tabSegments[i];
        b.isHovered = [this] (const juce::Component& c) { return isHovered (c); };
        // The index is captured by value because the loop variable is gone by the time of a click.
        // A click on the name toggles the tab, while a press on its control below only opens it.
        b.onClick = [this, i] { toggleFxTab (i); };
        effectsPage.addAndMakeVisible (b);
        knobPressOpeners[(size_t) i].onPress = [this, i] { openFxTabFromKnob (i); };
        // The opener listens in addition to the control's own mouse handling, so the same press
        // that opens the tab also starts the drag or the click.
        tabControls[i]->addMouseListener (&knobPressOpeners[(size_t) i], false);
    }

    fxDrawer.processor = p;
    fxDrawer.getSelectedSteps = [this] { return selectedSteps; };
    // The drawer shows and edits the locks of the anchor step while steps are selected, else
    // those of the step that played last.
    fxDrawer.getFocusStep = [this] {
        // A selection whose anchor is negative falls through to the playing step, so no negative
        // step comes from this branch.
        if (selectedSteps != 0 && anchorStep >= 0)
            return (int) anchorStep;
        auto* zp = findProcessor();
        return zp != nullptr ? zp->playingStepOfSelectedSlot() : -1;
    };
    effectsPage.addChildComponent (fxDrawer);

    resynthBox.processor = p;
    resynthPage.addAndMakeVisible (resynthBox);

    masterBox.processor = p;
    // Each entry is a slot number and its position is the place in the mixer: slot 3 comes second,
    // and slots 1 and 2 follow it.
    masterBox.slotOrder = { 0, 3, 1, 2, 4, 5, 6, 7 };  // the slots in tab order
    // A click on another track's mute in the mixer selects that track, as its tab does.
    masterBox.onSelectTrack = [this] (int slot) {
        // Going through the tabs' own handler keeps a single path for changing the track.
        if (instrumentTabs.onSelect)
            instrumentTabs.onSelect (slot);
    };
    masterPage.addAndMakeVisible (masterBox);
    masterPage.addChildComponent (lockDots[10]);
}

void ZembritEditor::restorePage (int storedPage)
{
    // A stored page below SAMPLE opens SAMPLE with the strip shut; above MASTER opens MASTER.
    // A page other than SAMPLE shows open at once, with no slide.
    if (storedPage < 0)
    {
        pageMode = 0;
        panelOpen = 0.0f;
        modePicker.currentPage = 0;
        return;
    }
    // A stored 7 becomes 3, and then counts as an open page, with lastPageMode 3 and panelOpen 1.
    pageMode = juce::jmin (storedPage, 3);
    if (storedPage != 0)
    {
        // Only a page other than SAMPLE is remembered here; opening on SAMPLE leaves lastPageMode
        // as it was.
        lastPageMode = pageMode;
        panelOpen = 1.0f;
    }
    else
    {
        panelOpen = 0.0f;
    }
    modePicker.currentPage = pageMode;
}

void ZembritEditor::fillHoverTargets()
{
    juce::Component* const targets[] = {
        &monoButton, &recordButton, &reverseButton, &sampleButton, &samplePrev, &sampleNext, &presetButton,
        &presetPrev, &presetNext, &pitchKnob, &attackKnob, &decayKnob, &hpKnob, &lpKnob, &shuffleKnob,
        &delayKnob, &reverbKnob, &driveKnob, &levelKnob, &panKnob, &timbreKnob, &looperKnob, &tapeStopButton,
        &sliceStretchKnob, &stretchKnob, &phaseButton, &eqButton, &auditionPad, &undoButton, &exportHandle,
        &diceIcon, &patternWord, &notesWord, &synthButton,
    };
    // Clearing first keeps a repeated call from listing a component twice. The list holds plain
    // pointers to members of the editor, and each level starts at 0 together with the component's
    // "hover" property so that the two agree.
    hoverTargets.clear();
    for (auto* c : targets)
    {
        c->getProperties().set ("hover", 0.0f);
        hoverTargets.push_back ({ c, 0.0f });
    }
    for (auto& dot : lockDots)
    {
        dot.getProperties().set ("hover", 0.0f);
        hoverTargets.push_back ({ &dot, 0.0f });
    }
}

// Takes a tab number from 0, or -1 for none. With -1 no index matches in the loop, so all the
// names lose their highlight.
void ZembritEditor::selectFxTab (int tab)
{
    fxTab = tab;
    for (int i = 0; i < (int) fxNameButtons.size(); ++i)
    {
        fxNameButtons[(size_t) i].selected = tab == i;
        fxNameButtons[(size_t) i].repaint();
    }
    // Closing keeps the drawer's page, so it slides shut on what it showed.
    if (tab >= 0)
    {
        fxDrawer.page = tab;
        fxDrawer.repaint();
    }
}

// With tab 2 open, a click on 2 gives -1 and closes it, while a click on 0 switches straight to 0.
void ZembritEditor::toggleFxTab (int tab)
{
    selectFxTab (fxTab == tab ? -1 : tab);
}

// Never toggles: if it did, every second press on the same knob would close the tab the user is
// working with.
void ZembritEditor::openFxTabFromKnob (int tab)
{
    selectFxTab (tab);
}

// Goes by the menu's actual visibility and keeps no flag of its own, so a menu hidden in some
// other way still takes the refresh branch on the next click.
void ZembritEditor::toggleExportMenu()
{
    if (exportMenu.isVisible())
        exportMenu.setVisible (false);
    else
        exportMenu.refresh();
}

