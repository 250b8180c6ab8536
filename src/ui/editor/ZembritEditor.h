#pragma once

#include "core/SlotSlices.h"
#include "core/StepData.h"
#include "platform/ExternalLauncher.h"
#include "ui/editor/FrameTimer.h"
#include "sound/SampleRef.h"
#include "sound/SoundRecipe.h"
#include "ui/editor/TrackPageWidgets.h"
#include "ui/editor/UserClickButton.h"
#include "ui/jobs/JobRunner.h"
#include "ui/look/AboutScreen.h"
#include "ui/look/AnimatedBackdrop.h"
#include "ui/look/BrandBadge.h"
#include "ui/look/BrastovelHeader.h"
#include "ui/look/BrastovelLookAndFeel.h"
#include "ui/look/InstrumentTabs.h"
#include "ui/look/LevelMeter.h"
#include "ui/look/TabHint.h"
#include "ui/look/UiClock.h"
#include "ui/panels/FxDrawer.h"
#include "ui/panels/ExportMenu.h"
#include "ui/panels/MasterBox.h"
#include "ui/panels/ModePicker.h"
#include "ui/panels/PresetMenu.h"
#include "ui/panels/ResynthBox.h"
#include "ui/panels/SynthPage.h"
#include "ui/views/CropOverlay.h"
#include "ui/views/CycleBox.h"
#include "ui/views/InfoStrip.h"
#include "ui/views/MidiActionBar.h"
#include "ui/views/ModeSquares.h"
#include "ui/views/SampleBrowser.h"
#include "ui/views/SampleEditor.h"
#include "ui/views/SlicePrompt.h"
#include "ui/views/StepGrid.h"
#include "sound/SampleRef.h"
#include "sound/WaveformOverview.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <initializer_list>
#include <limits>
#include <map>
#include <functional>
#include <memory>
#include <random>
#include <vector>

class ZembritProcessor;

/** The instrument's editor window. Every panel and view lives on one 600 x 520 design surface
    (`content`) that `resized` scales to the window; the window's width and the open page are
    kept by the processor, so a window opened again looks as it was left.

    The editor holds no processor pointer: each operation downcasts the framework's processor
    reference when it runs and does nothing to the processor when that fails.

    Members are declared in the order they are built and stacked; they are destroyed in reverse,
    after the destructor has stopped and joined every background job. The members are public so
    that tests can read the editor's state; no panel reaches into them. */
class ZembritEditor : public juce::AudioProcessorEditor,
                      public juce::FileDragAndDropTarget,
                      public juce::Timer
{
public:
    // The window's own small widgets, written apart from it (EditorWidgets.h, TrackPageWidgets.h).
    using BackgroundCatcher = ZembritEditorWidgets::BackgroundCatcher;
    using LockDot = ZembritEditorWidgets::LockDot;
    using ConfirmPill = ZembritEditorWidgets::ConfirmPill;
    using DotsIcon = ZembritEditorWidgets::DotsIcon;
    using RandWord = ZembritEditorWidgets::RandWord;
    using AudioDragHandle = ZembritEditorWidgets::AudioDragHandle;
    using UndoButton = ZembritEditorWidgets::UndoButton;
    using HoverLabel = ZembritEditorWidgets::HoverLabel;
    using UserInputWatch = ZembritEditorWidgets::UserInputWatch;
    using DetentSlider = ZembritEditorWidgets::DetentSlider;
    using PhaseButton = ZembritEditorWidgets::PhaseButton;
    using EnvToggle = ZembritEditorWidgets::EnvToggle;
    using FxNameButton = ZembritEditorWidgets::FxNameButton;
    using WordButton = ZembritEditorWidgets::WordButton;
    using TipCard = ZembritEditorWidgets::TipCard;
    using FxHeader = ZembritEditorWidgets::FxHeader;
    using FxArrow = ZembritEditorWidgets::FxArrow;
    using PressOpens = ZembritEditorWidgets::PressOpens;
    using TriggerPad = ZembritEditorWidgets::TriggerPad;

    /** What the editor takes from outside, replaceable by tests: time, hover, the file dialog,
        programs started outside, background work and chance. Folders come from the platform
        layer, which tests redirect into a temporary home. */
    struct Services
    {
        UiClock* clock = nullptr;                                   // null: the system clock
        std::function<bool (const juce::Component&)> isHovered;    // empty: isMouseOver (true)
        /** Opens the editor's file dialog; empty: the dialog's own asynchronous launch. */
        std::function<void (juce::FileChooser&, int flags, std::function<void (const juce::FileChooser&)>)> launchChooser;
        zembrit::platform::ExternalLauncher* launcher = nullptr;   // null: the launcher in use
        JobRunner::Mode jobMode = JobRunner::Mode::threads;
        int jobThreads = 2;
        juce::uint32 randomSeed = 0;                                // 0: seeded from the system
    };

    explicit ZembritEditor (ZembritProcessor&);
    ZembritEditor (ZembritProcessor&, Services);
    ~ZembritEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void timerCallback() override;
    /** The per-frame step, driven by `vblank` while the window is on screen; tests call it. */
    void updateFrame();

    /** The processor behind the framework's reference, or null. */
    ZembritProcessor* findProcessor() const;

    /** The preset button's text for a stored preset name: upper case, the first 14 characters
        and "..." when longer, "DEFAULT" when empty. */
    static juce::String presetText (const juce::String& presetName);
    /** The window width a stored "editorWidth" opens at: 800 when missing or not a number, else
        clamped to 400..1000. */
    static int storedWidthToOpen (const juce::var& stored);

    // Seams.
    UiClock& clock() const { return services.clock != nullptr ? *services.clock : UiClock::system(); }
    bool isHovered (const juce::Component& c) const;
    void launchFileChooser (int flags, std::function<void (const juce::FileChooser&)> callback);
    zembrit::platform::ExternalLauncher& launcher() const;
    JobRunner& jobRunner() { return *jobs; }

    static constexpr int designWidth = 600;
    static constexpr int designHeight = 520;
    static constexpr int minimumWidth = 400, maximumWidth = 1000;
    static constexpr int defaultWidth = 800;
    static constexpr int timerIntervalMs = 33;

    Services services;
    /** The one runner of the window's slow work, shared by the browser. It goes last: the
        destructor has stopped every job and waited for it before any component goes. */
    std::unique_ptr<JobRunner> jobs;
    static constexpr int badgeImagesChannel = 0x6b01;
    std::mt19937 random;

    // Components, bottom of the build order first.
    BackgroundCatcher backgroundCatcher;
    std::array<LockDot, 16> lockDots { LockDot (0), LockDot (1), LockDot (2), LockDot (3),
                                       LockDot (4), LockDot (5), LockDot (6), LockDot (7),
                                       LockDot (8), LockDot (9), LockDot (10), LockDot (11),
                                       LockDot (12), LockDot (13), LockDot (14), LockDot (15) };
    ConfirmPill deleteAutomationPill;
    DotsIcon diceIcon;
    RandWord patternWord, notesWord;
    InstrumentTabs instrumentTabs;
    TabHint tabHint;
    AudioDragHandle exportHandle;
    UndoButton undoButton;
    HoverLabel exportCaption, diceCaption, synthCaption;
    AnimatedBackdrop backdrop;
    // The per-frame callback: a display-rate timer that runs only while the window is on screen.
    FrameTimer vblank { *this, [this] { updateFrame(); } };
    juce::Component content;
    juce::ComponentBoundsConstrainer constrainer;
    juce::ResizableCornerComponent cornerResizer { this, &constrainer };
    BrastovelLookAndFeel lookAndFeel;
    AboutScreen aboutScreen;
    BrastovelHeader header;
    LevelMeter levelMeter;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    DetentSlider levelKnob;
    juce::Label levelLabel;
    std::unique_ptr<SliderAttachment> levelAttachment;
    bool levelDragging = false;
    juce::Slider panKnob;
    juce::Label panLabel;
    std::unique_ptr<SliderAttachment> panAttachment;
    bool panDragging = false;
    juce::Slider driveKnob;
    juce::Label driveLabel;
    std::unique_ptr<SliderAttachment> driveAttachment;
    bool driveDragging = false;
    juce::Slider delayKnob;
    juce::Label delayLabel;
    std::unique_ptr<SliderAttachment> delayAttachment;
    bool delayDragging = false;
    juce::Slider reverbKnob;
    juce::Label reverbLabel;
    std::unique_ptr<SliderAttachment> reverbAttachment;
    bool reverbDragging = false;
    juce::Slider pitchKnob;
    juce::Label pitchLabel;
    std::unique_ptr<SliderAttachment> pitchAttachment;
    bool pitchDragging = false;
    juce::Slider hpKnob;
    juce::Label hpLabel;
    std::unique_ptr<SliderAttachment> hpAttachment;
    bool hpDragging = false;
    juce::Slider lpKnob;
    juce::Label lpLabel;
    std::unique_ptr<SliderAttachment> lpAttachment;
    bool lpDragging = false;
    juce::Slider shuffleKnob;
    juce::Label shuffleLabel;
    std::unique_ptr<SliderAttachment> shuffleAttachment;
    bool shuffleDragging = false;
    juce::Slider attackKnob;
    juce::Label attackLabel;
    std::unique_ptr<SliderAttachment> attackAttachment;
    bool attackDragging = false;
    juce::Slider decayKnob;
    juce::Label decayLabel;
    std::unique_ptr<SliderAttachment> decayAttachment;
    bool decayDragging = false;
    juce::Slider stretchKnob;
    std::unique_ptr<SliderAttachment> stretchAttachment;
    PhaseButton phaseButton;
    EnvToggle envToggle;
    CycleBox cycleBox;
    ModePicker modePicker;
    juce::Component panelClip, panelStrip, effectsPage, resynthPage, masterPage;
    FxDrawer fxDrawer;
    ResynthBox resynthBox;
    MasterBox masterBox;
    juce::TextButton eqButton { "EQ" };
    juce::Label eqLabel;
    std::unique_ptr<ButtonAttachment> eqAttachment;
    std::array<FxNameButton, 4> fxNameButtons;    // tabs 0 DELAY, 1 REVERB, 2 DRIVE, 3 EQ
    WordButton synthButton;
    std::array<TipCard, 5> tipCards;              // 0 resynthesis, 1 RECORD, 2 SYNTHESIZE, 3 undo, 4 slice dice
    FxHeader fxHeader;
    std::array<FxArrow, 2> fxArrows;              // previous, next track
    std::array<PressOpens, 4> knobPressOpeners;  // on the DELAY, REVERB, DRIVE knobs and the EQ switch
    TriggerPad auditionPad;
    juce::Component samplePageHolder;
    ModeSquares modeSquares;
    SlicePrompt slicePrompt;
    SynthPage synthPage;
    InfoStrip infoStrip;
    BrandBadge brandBadge;
    std::unique_ptr<ButtonAttachment> phaseAttachment;
    juce::TextButton presetButton, presetPrev { "<" }, presetNext { ">" };
    PresetMenu presetMenu;
    ExportMenu exportMenu;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::TextButton recordButton { "RECORD" };
    juce::TextButton monoButton { "MONO" };
    std::unique_ptr<ButtonAttachment> monoAttachment;
    UserClickButton reverseButton { "REV" };
    juce::Slider looperKnob;
    juce::Slider sliceStretchKnob;
    juce::Label sliceStretchLabel;
    bool sliceStretchDragging = false;
    std::unique_ptr<SliderAttachment> sliceStretchAttachment;
    UserClickButton tapeStopButton { "TAPE STOP" };
    juce::Label looperLabel, tapeStopLabel;
    juce::Label reverseLabel;
    juce::Slider timbreKnob;
    juce::Label timbreLabel;
    std::unique_ptr<SliderAttachment> timbreAttachment;
    bool timbreDragging = false;
    std::unique_ptr<ButtonAttachment> reverseAttachment; std::unique_ptr<SliderAttachment> looperAttachment; std::unique_ptr<ButtonAttachment> tapeStopAttachment;
    juce::TextButton sampleButton, samplePrev { "<" }, sampleNext { ">" };
    SampleEditor sampleEditor;
    CropOverlay cropOverlay;
    StepGrid stepGrid;
    MidiActionBar midiActionBar;
    SampleBrowser sampleBrowser { jobs.get() };  // shares the editor's runner, which outlives it
    // Last: it registers on the desktop when built and leaves first.
    UserInputWatch inputWatch { *this, lastInputMs };

    /** Opens effects tab 0 DELAY, 1 REVERB, 2 DRIVE or 3 EQ, marking its name button and
        showing its page in the drawer; -1 closes the open tab and the drawer keeps its page. */
    void selectFxTab (int tab);
    /** A name tab's click: opens its tab, or closes it when it is the open one. */
    void toggleFxTab (int tab);
    /** A press on an effect knob or the EQ switch: always opens its tab. */
    void openFxTabFromKnob (int tab);
    /** The export icon's press: hides the export menu when it shows, else renders and shows it. */
    void toggleExportMenu();

    // Editor state (what outlives a window lives in the processor).
    juce::uint32 selectedSteps = 0;
    juce::int32 anchorStep = -1;
    double lastInputMs = -1.0e9;
    juce::int32 pageMode = 0;      // 0 SAMPLE, 1 EFFECTS, 2 RESYNTHESIS, 3 MASTER
    juce::int32 lastPageMode = 1;  // the last page other than SAMPLE
    juce::int32 fxTab = 0;
    float panelOpen = 0.0f;
    float panelHeight = -1.0f;
    bool recordOn = false;
    std::array<int, 8> lastTriggerCounts {};
    std::int32_t lastChangeCount = 0;

    /** A control whose "hover" property the frame update eases. */
    struct HoverTarget
    {
        juce::Component* component = nullptr;
        float amount = 0.0f;
    };
    std::vector<HoverTarget> hoverTargets;

    //==============================================================================
    // Layout, scaling and pages (EditorLayout.cpp); track selection and the track page
    // (EditorTrackPage.cpp).

    /** The knob row's second arrangement: LOOPER, slice STRETCH and TAPE STOP in the row. */
    void layoutLooperAndTapeStop();
    /** Pairs of a control and its label in 60-unit slots across the rectangle's width. */
    void layoutButtonRow (std::initializer_list<std::pair<juce::Component*, juce::Component*>> pairs,
                          juce::Rectangle<int> area);
    /** The sample view, the page strip and its pages for the current open amount. */
    void layoutPages();
    /** Switches the page: 0 SAMPLE, 1 EFFECTS, 2 RESYNTHESIS, 3 MASTER (clamped). */
    void setPageMode (int mode);
    /** A click on the sample view while a page is open only brings the SAMPLE page back. */
    bool returnToSamplePage();
    /** The open page's height in units. */
    float panelTargetHeight() const;
    /** The track controls take `trackDimAlpha` (faded while the selected track is silenced). */
    void dimTrackControls();
    /** Every press on the surface: a press elsewhere disarms what waits for a second click. */
    void mouseDown (const juce::MouseEvent&) override;
    /** "TRACK n · NAME" for the selected slot; stored in `shownTrackTitle`, returned. */
    juce::String headerTrackTitle (ZembritProcessor&);
    /** The sample view's bounds for the current open amount and slice layout. */
    juce::Rectangle<int> sampleViewBounds() const;

    void selectTrack (int slot);
    void selectedTrackChanged (int slot);
    /** "2 SNARE": the tab number and the slot's name in capitals; empty without a processor. */
    juce::String trackLabel (int slot) const;
    void refreshSampleName();
    void renameTrack (int slot, const juce::String& name);
    void toggleTrackMute (int slot);
    void toggleTrackSolo (int slot);
    void stepTrackByArrow (int direction);
    int sliceOfStep (int step) const;
    bool isSliceMode (int slot) const;
    /** Brings every view of the track page in line with the selected slot; each store compares
        first, so a second call with nothing changed changes nothing. */
    void refreshTrackPage();
    /** Fills the tab strip's callbacks; the constructor calls it. */
    void wireTrackSelection();

    /** The loop length in bars a new sound most likely has: from a tempo in its file name
        ("95bpm", or a number that starts the name), else from the host tempo. */
    static int guessBarCount (const juce::String& fileName, double seconds, double hostTempo);
    /** The tempo a file name states: a run of digits (60..200) followed by "bpm", else one that
        starts the name; 0 for none. Digit runs of any length are read safely. */
    static int fileTempoOfName (const juce::String& name);
    /** The name a bar-count guess reads: the file name of a path (either slash) without its
        extension. */
    static juce::String barCountNameOf (const juce::String& path);

    juce::uint64 shownBufferSerial = 0;   // the buffer the sample view shows, by serial; 0 none
    bool envToggleShown = false;          // the AMP / PITCH switch shows (SAMPLE page, not slice mode)
    bool sampleViewCovered = false;       // what the sample view was last told: a page covers it
    bool sampleViewTall = false;          // the slice layout makes the sample view tall
    juce::Rectangle<int> sampleViewArea;
    int peakRebuilds = 0;                 // how often the view had to rebuild its peak columns
    int sampleViewRepaints = 0;           // refreshes that changed something the view draws

    std::array<juce::Rectangle<float>, 7> panelRects;
    juce::Rectangle<float> modePickerRect;
    float drawerOpen = 0.0f;
    float sliceLayoutFade = 0.0f;
    float trackDimAlpha = 1.0f, silenceFade = 0.0f;
    bool looperControlsShown = false;
    bool panEditMode = false;
    juce::String shownTrackTitle;
    float soundingAttack = std::numeric_limits<float>::quiet_NaN();
    float soundingDecay = std::numeric_limits<float>::quiet_NaN();
    bool soundingReverse = false;
    float sensLineFade = 0.0f;
    double clockSeconds = 0.0;
    std::array<float, 8> viewZoom { 1, 1, 1, 1, 1, 1, 1, 1 };
    std::array<float, 8> viewStart {};
    std::array<juce::int32, 8> currentSlice { -1, -1, -1, -1, -1, -1, -1, -1 };
    std::array<bool, 8> pendingNewSound {};
    std::array<juce::uint64, 8> bufferAtLoadRequest {};   // serial, 0 for none
    std::array<juce::uint64, 8> slicesDetectedFrom {};    // serial, 0 for none
    std::array<std::vector<int>, 8> sliceClassCache;


    //==============================================================================
    // The 33 ms tick and the lock-range marks (EditorTick.cpp). `timerCallback` is the tick;
    // tests call it directly with the injected clock and `juce::ModifierKeys::currentModifiers`.

    /** Stores the control's "lockLo", "lockHi" and "lockNow" (doubles) from the first n steps'
        locks and the parameter's own value, only when one of them changed (compared in float),
        and removes them when no lock is left. Returns the value in effect at the step. */
    float updateLockRange (int n, juce::Component& control, float value, int step,
                           const std::function<float (int)>& lockAt);
    /** Lit segments of the nine-segment meter for a peak: clamped to 0..1, NaN counts as 0. */
    static int meterSegmentsFor (float peak);
    /** The fourteen lockable controls of track t, while no step is selected. */
    void updateLockRanges (ZembritProcessor&, int t, int patternLength);
    /** A crop overlay waiting for another track than the shown one is dropped. */
    void cancelPendingCrop();
    /** Hooks the tick calls whose work is built with the features they serve; until then they
        do nothing. */
    void updateSampleStatus();
    void syncChromaticState();
    void recordKnobMovesAtPlayStep();
    void refreshLockMarks();
    void refreshLockDots();
    /** Tells the header's undo arrow whether there is something to undo (it joins the window
        with the header's widgets). */
    void showUndoAvailable (bool canUndo);
    /** The shown track's step nudges and pans into the grid. */
    void refreshStepLocks();
    void refreshStepPans();

    int undoTickCount = 0;
    int undoCheckpoints = 0;             // checkpoints the tick has taken, for tests
    bool undoButtonEnabled = false;      // what the undo button was last told
    bool actionBarChromatic = false, actionBarFill = false;
    juce::String cropFile;               // a file waiting in the crop overlay, "" none
    int cropTrack = -1;                  // the track it waits for

    /** The selected track's active steps, velocities, ratchets and gate lengths into the grid. */
    void pushStepGridPattern();

    //==============================================================================
    // Slices and the sample page's modes (EditorSlices.cpp, EditorSampleModes.cpp): finding,
    // classing and mapping a loop's slices, the slice edits from the grid and the sample view,
    // the mode squares, the slice prompt's answers, trims, loop points, zoom, playhead and the
    // envelope switch. Everything acts on the selected track.

    /** Fills the sample page's callbacks; the constructor calls it. */
    void wireSamplePage();

    /** Finds the slot's slice starts from its transients, unless they were placed by hand on the
        same source; with remap, an automatically mapped pattern follows them. */
    void detectSlices (int slot, bool remap);
    /** Class of every slice (0 low, 1 middle, 2 high or quiet), cached per track; also rewrites
        the slices' strengths. Empty without a buffer. */
    const std::vector<int>& sliceClasses (int slot);
    /** The slice of the class nearest (circularly, in the loop) to the step's place; -1 none. */
    int nearestSliceOfClass (int slot, int step, int sliceClass, bool preferStrong);
    /** Lays the slices onto a cleared pattern: one slice per step, a one-bar loop twice. */
    void mapSlicesToSteps (int slot);
    /** Detects and maps the slot's slices anew, forgetting hand edits and the fill. */
    void resliceTrack (int slot);
    /** A press (or a drag crossing an empty step) in one of the grid's slice rows. */
    void paintSliceStep (int step, int row, bool continuing);
    /** The grid picked an active step: audition its slice and show it. */
    void pickStepSlice (int step);
    /** A click on a slice while steps are selected: they all play it. */
    void setStepSlice (int slice);
    /** A click on a slice with no step selected. */
    void auditionSlice (int slice);
    /** Markers moved in the sample view: an untouched mapping follows them. */
    void slicesEdited();
    /** A slice dragged from the sample view over (or dropped on) the grid. */
    void dragSliceToGrid (int slice, juce::Point<int> screenPosition, bool dropped);
    /** The grid's selection strip moved (or, with copy, copied) the masked steps by offset. */
    void moveOrCopySelectedSteps (juce::uint32 mask, int offset, bool copy);
    /** Scrolls the sample view so that the slice is visible, when it is zoomed. */
    void showSlice (int slot, int slice);
    void setStepSliceIndex (int slot, int step, int slice);
    /** Gives a step a slice from the grid or the sample view: switched on first when it was off. */
    void placeSliceOnStep (ZembritProcessor&, int slot, int step, int slice);
    /** Slice mode with no step selected: the layout eases towards its overview. */
    bool isSliceOverview() const;

    bool isChromatic (int slot) const;
    /** The selected slot's playing buffer is a live FM sound. */
    bool isFmSound() const;
    void sampleModeChanged();
    void toggleSlicePrompt (bool wanted);
    void enterSliceMode (int slot);
    void leaveSliceMode (int slot);
    void confirmDroppedFiles (int slot);
    /** The info strip's RESET in slice mode: the slices mapped anew, tight. */
    void remapSlices();
    void resetTrim (int slot);
    /** The selected track's "trimStart" and "trimEnd" parameters; null where missing. */
    std::pair<juce::RangedAudioParameter*, juce::RangedAudioParameter*> trimParameters() const;
    void trimDragStarted();
    void trimHandleMoved (int handle, float start, float end);
    void trimDragEnded();
    void setLoopPoints (float start, float end);
    void zoomSampleView (float factor, float position);
    /** Where the playhead stands now, 0..1; negative when none shows. */
    float samplePlayPosition() const;
    void setEnvelopeView (int half);
    void setEnvelopeEnabled (int half, bool on);

    std::array<bool, 8> autoMapped {};
    std::array<juce::int64, 8> sliceClassHash {};
    juce::int32 heldSlice = -1;
    bool trimGestureOpen = false;

    /** Leaves the step selection without the refreshes that leaving it by hand runs. */
    void dropStepSelection();
    /** The selected track's velocities, ratchets, gates, active steps and length into the grid. */
    void pushSliceGridSteps();
    /** Switches the fill off and its light with it. */
    void clearTrackFill (int slot);

    //==============================================================================
    // Presets and undo, the synthesize page's actions and the random pattern dice
    // (EditorPresets.cpp, EditorSynthPage.cpp, EditorDice.cpp).

    /** Fills the preset, undo, synthesize and dice callbacks; the constructor calls it. */
    void wirePresetsSynthAndDice();

    /** Documents + "Zembrit Presets", made when missing. */
    juce::File presetsFolder() const;
    /** The ".zembrit" files of the presets folder (any case), sorted by path ignoring case. */
    juce::Array<juce::File> listPresetFiles() const;
    /** A preset's name: its file name without the extension. */
    static juce::String presetNameOf (const juce::File& file);
    void showPresetMenu();
    void handlePresetMenuResult (int id);
    void stepPreset (int direction);
    void savePresetAs();
    void savePresetChosen (const juce::FileChooser& chooser);
    /** The dialog's answer: saved with the ".zembrit" extension; asks first when that turns the
        name into another existing file. The empty file (a cancelled dialog) does nothing. */
    void savePresetToChosenFile (const juce::File& chosen);
    /** Writes the state as XML through a temporary file; on success the name becomes the
        file's, on failure the old name stays and the failure is shown. */
    bool savePresetToFile (const juce::File& file);
    void loadPresetFromFile (const juce::File& file);
    void initPreset();
    void openPresetsFolder();
    void undoLastChange();

    juce::String presetName;
    juce::Array<juce::File> presetFiles;
    /** Asks whether an existing file may be replaced; empty: an asynchronous alert window.
        Tests answer it. */
    std::function<void (const juce::String& question, std::function<void (bool)> answer)> confirmReplace;

    // The synthesize page.
    /** The drum kind a track designs: fixed for tracks 0..5, -1 for the free tracks 6 and 7. */
    static int fixedSynthKind (int track);
    void openSynthPage();
    void closeSynthPage (bool keep);
    void startSynthesizeJob (bool tweak);
    struct SynthResult
    {
        int track = -1;
        juce::String text, name;
        bool valid = false;
        float seconds = 0.0f;
    };
    /** The design job's body: a pure function of its inputs, polling stop between candidates. */
    static SynthResult synthesizeNewSound (int track, int kind, juce::uint32 seed, bool tweak,
                                           const SoundRecipe& base, const std::function<bool()>& stop);
    void applySynthesizedSound (const SynthResult& result);
    void saveRecipeToLibrary();
    /** The recipe text's lines with "\r\n" ends, as the saved file holds them. */
    static juce::String withCrLf (const juce::String& text);

    static constexpr int synthJobChannelBase = 0x4830;   // + track
    SampleRef synthBackupSource;
    std::array<float, 2> synthBackupTrims {};
    juce::String synthRecipeText;
    std::map<int, int> synthKindByTrack;
    std::array<int, 8> synthRequests {};                  // newest design request per track

    // The dice.
    void randomisePattern();
    void setDiceTarget (bool notes);
    void refreshDiceWords();
    /** Two bars of 16: the first spreads its hits evenly, the second shuffles eight of them. */
    static juce::uint32 randomStepMask (juce::Random& rng);
    void randomStepMaskThrow();
    void randomiseNotes();
    /** A new fill over the end of the selected track's pattern, while its fill is on. Every
        attempt works on a copy; only the chosen one reaches the processor. */
    void generateFill();
    void randomiseSliceGroove();
    struct GrooveStep
    {
        int sliceClass = -1;
        float velocity = 0.0f;
        int ratchet = 1;
        bool strong = false;
    };
    static std::array<GrooveStep, 32> generateGroove (juce::Random& rng, int length, const std::array<bool, 3>& hasClass);
    /** The 32 values of a NOTES throw, its anchors returned through anchors. */
    static std::array<int, 32> generateNoteValues (juce::Random& rng, juce::uint32 activeMask,
                                                   const std::array<int, 3>& previousAnchors,
                                                   std::array<int, 3>& anchors);
    juce::String formatStepLocks (juce::uint32 mask, int track, float fallback) const;
    /** Appends to a list of recent throws, keeping the last 50. */
    template <typename T>
    static void rememberThrow (std::vector<T>& list, const T& value)
    {
        list.push_back (value);
        if (list.size() > (size_t) maxRecentThrows)
            list.erase (list.begin());
    }
    /** The shared random source of the dice: the injected seed when tests give one, else the
        system's. */
    juce::Random& diceRandom();

    static constexpr int maxRecentThrows = 50;
    std::array<std::vector<juce::uint32>, 8> recentDiceMasks;
    std::array<std::vector<juce::String>, 8> recentNoteSets;
    std::array<std::array<int, 3>, 8> noteAnchors {};
    std::array<std::vector<juce::String>, 8> recentGrooves;
    std::array<std::vector<juce::String>, 8> recentFills;
    std::unique_ptr<juce::Random> seededDiceRandom;
    float shownBubbleLimit = -2.0f;

    //==============================================================================
    // Sample intake: drops, adding, cropping and load requests (EditorIntake.cpp); sample
    // status, the browser, folder stepping and relocation (EditorSampleStatus.cpp).
    // Nothing here decodes a file on the message thread: every read runs on the job runner
    // and hands its verdict back in order; a newer request of the same kind drops an older one.

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The registered basic formats' wildcards, then "*.zbdrum"; built once per process. */
    static const juce::String& acceptedFileWildcards();
    /** True when a file's name matches one of the wildcards, ignoring case (Linux wildcards
        are case-sensitive, the names users drop are not). */
    static bool matchesAcceptedWildcard (const juce::String& fileName);
    /** True when the file may be dropped or added: an existing file, not a folder, of an
        accepted kind, and not one of the window's own rendered loops. */
    static bool isAcceptedDropFile (const juce::String& path);

    /** Reads the files on the job runner, then adds them to the track that was selected. */
    void addFilesToTrack (const juce::StringArray& files);
    void assignSourceToTrack (const SampleRef& reference);
    void resetResynthParameters (int track);
    /** Leaves the load follow-up marks and asks the processor to load. */
    void requestTrackLoad (ZembritProcessor& processor, int track, const SampleRef& reference);
    void ensureFactoryFolders();
    void readNextPendingFile();
    void fileDecoded (const WaveformOverview& overview);
    void previewCrop (double startSeconds);
    void finishCrop (bool accept);
    /** The intake's callbacks; the constructor calls it. */
    void wireIntake();

    /** The verdict of one file read off the message thread. */
    struct FileVerdict
    {
        juce::String path, title, detail;
        bool tooLong = false;
    };
    /** What a batch read gave, applied on the message thread. */
    void filesRead (int track, const std::vector<FileVerdict>& verdicts);
    /** The accepted crop's check came back. */
    void cropChecked (int track, const juce::String& path, double start, const FileVerdict& verdict);

    void updateSampleStatusFor (ZembritProcessor&);
    /** The status line's path: whole up to 56 characters, else an ellipsis and the last 55. */
    static juce::String statusPathText (const juce::String& path);
    void openSampleBrowser();
    void loadFileIntoTrack (const juce::File& file, bool fromBrowser);
    /** The browsed or stepped file's read came back. */
    void browsedFileRead (int track, const juce::File& file, bool fromBrowser, const FileVerdict& verdict);
    void stepSampleFile (int direction);
    /** The files stepping goes through in a folder: accepted kinds, no hidden files, natural
        order ignoring case. */
    static juce::Array<juce::File> steppableFiles (const juce::File& folder);
    /** The track and a copy of its source as they were when the search for it opened. */
    struct RelocationRequest
    {
        int track = -1;
        SampleRef source;
    };
    void relocateMissingSample (int track);
    void relocateChosen (const juce::FileChooser& chooser, const RelocationRequest& request);
    void relocateChosenFile (const juce::File& chosen, const RelocationRequest& request);
    void dimUnderSynthPage();
    /** The browser's, the sample row's and the sample view's callbacks; the constructor calls it. */
    void wireSampleStatus();

    static constexpr int fileReadChannel = 0x4601;   // dropped and browsed files
    static constexpr int overviewChannel = 0x4602;   // the crop overlay's overview
    static constexpr int previewChannel = 0x4603;    // the crop's 30-second preview window
    static constexpr int cropCheckChannel = 0x4604;  // the accepted crop's check

    juce::StringArray pendingFiles;        // long files waiting for the crop overlay, oldest first
    juce::int32 cropRequest = 0;           // the newest overview read; raised at each read and cancel
    juce::StringArray droppedFiles;        // a drop held while the replace question is shown
    std::array<juce::int32, 8> pendingChromatic {};  // 1: the replaced sound was FM, 2: not
    std::array<bool, 8> pendingGateCheck {};
    bool cropCheckPending = false;         // an accepted crop is being checked; the queue waits
    RelocationRequest relocation;          // the newest search for a missing sample
    juce::String chooserTitle;             // what the open file dialog asks, for tests
    int fileReadsStarted = 0;              // file reads handed to the runner, for tests
    int statusTabRepaints = 0;             // tab repaints the status made, for tests

    //==============================================================================
    // Knobs, knob locks and the step grid's handlers (EditorKnobs.cpp, EditorKnobLocks.cpp,
    // EditorSteps.cpp).

    /** Fills the track knobs' drag callbacks, binds the controls to the selected track and
        gives every caption its idle text; the constructor calls it once. */
    void wireKnobs();
    /** Binds every per-track control to the parameters of the track; an id the tree lacks
        leaves its control unbound. */
    void attachTrackControls (int track);
    /** Binds all controls, SHUFFLE included, to the selected track again; idle captions. */
    void refreshTrackKnobs();
    /** The knob's value text while active, else its name. */
    void updateKnobLabel (juce::Slider& knob, bool active);
    void setKnobLabelText (juce::Label& label, const juce::String& text, bool active);
    /** The caption a knob shows for a value: its value text while active, else its name. */
    juce::String knobCaption (const juce::Slider& knob, double value, bool active) const;
    static juce::String percentText (double v);
    /** The STRETCH word's value: never above what the selected track's sound allows. */
    juce::String stretchText (double v) const;
    /** STRETCH reads "LENGTH" for resynthesis or an FM sound; once per frame. */
    void refreshStretchWord();
    void knobDragStarted (juce::Slider& knob);
    void knobValueChanged (juce::Slider& knob);
    void knobDragEnded (juce::Slider& knob);
    /** The dragging flag and the caption of a knob; null for knobs without one. */
    bool* draggingFlagOf (juce::Slider& knob);
    juce::Label* captionOf (juce::Slider& knob);

    /** Detaches the lockable controls and shows the anchor step's locks on them. */
    void showSelectionOnKnobs();
    /** The lock row a lockable knob writes; -1 for none, shuffleLockRow for the shared row. */
    int lockRowOf (const juce::Slider& knob) const;
    void writeKnobLock (ZembritProcessor&, int row, int track, int step, float value);
    void writeStepReverse();
    void writeStepTapeStop();
    void writeStepSwitchLock (StepLockKind kind, bool on);
    void recordToggled();
    float masterFeedbackValue();
    void setMasterFeedback (float v);
    void startAudition();
    void stopAudition();
    void wireKnobLocks();

    void setStepSelection (juce::uint32 mask, int anchor);
    void leaveStepSelection();
    void toggleStep (int stepNumber, bool on);
    void setStepVelocity (int stepNumber, float velocity);
    void setSubStepVelocity (int step, int hit, float velocity);
    void cycleStepRatchet (int step);
    void setStepGateLength (int step, int length);
    void setPatternLength (int length);
    void nudgeStepTiming (float delta);
    void resetStepTiming();
    void setStepPan (int step, float pan);
    void moveOrCopyStep (int from, int to, bool copy);
    void setStepPitchLock (int step, float semitones);
    /** Steps of the track that carry automation: a value lock other than the slice, an
        equaliser lock, a shared shuffle or feedback lock, or a cycle of two passes or more. */
    juce::uint32 lockMarkMask (ZembritProcessor&, int track) const;
    void wireStepGrid();

    static constexpr int shuffleLockRow = 100;
    bool looperDragging = false;
    double shownStretchLimit = -1.0;
    juce::int32 lastRecordedStep = -1;
    /** Set while controls are bound or unbound: the values the attachments push are no edit. */
    bool bindingControls = false;

    //==============================================================================
    // Action bar, lock dots, automation clearing, keys and the step clipboard
    // (EditorActionBar.cpp, EditorLockDots.cpp, EditorKeys.cpp).

    /** Fills the action bar's, the lock dots', the cycle box's clear and the effects drawer's
        lock callbacks; the constructor calls it. */
    void wireActionBar();

    void clearTrackSteps();
    void toggleFill();
    void toggleChromatic();
    /** A press on the random-velocity zone: the velocities as they are and 96 new targets. */
    void prepareVelocityRandomise();
    /** Every hit of the track moved from its press snapshot toward its target by amount. */
    void blendRandomVelocities (float amount);
    void snapshotVelocities();
    /** Level -1..1 toward 1 or 127, ramp -1..1 across the steps under consideration. */
    void shapeVelocities (float level, float ramp);
    /** A press on the pan zone: 32 new factors, 0.4..1.0 with random signs. */
    void drawRandomPanSpread();
    void applyPanSpread (float amount);
    void setPanEditMode (bool on);
    /** The next number 0 <= r < 1 and the next coin of the editor's own random source. */
    float nextRandomFloat();
    bool nextRandomBool();

    /** The steps actions act on: the selection, or all 32 steps when none is selected. */
    juce::uint32 stepsUnderConsideration() const;
    /** The lowest and the highest step of a non-empty mask. */
    static int lowestStepOf (juce::uint32 mask);
    static int highestStepOf (juce::uint32 mask);
    /** Whether lock dot `kind` may show beside its control now (its control is shown). */
    bool lockDotConditionHolds (int kind) const;
    bool hasLockOfKind (int kind) const;
    void clearLocksOfKind (int kind);
    void lockDotClicked (LockDot& dot);
    void disarmLockDots();
    /** Every value and equaliser lock but the slice lock, and the cycle words, of the steps
        under consideration; the shared shuffle and feedback rows stay. */
    void clearAutomation();
    void clearAutomationFromCycleBox (bool allSteps);

    bool keyPressed (const juce::KeyPress&) override;
    /** Ctrl+C and Ctrl+V on the selected steps of the shown track; false when not used. */
    bool copySelectedSteps();
    bool pasteSteps();
    bool clearSelectedSteps();
    bool stepSlicesByKey (int direction);

    struct ClipboardEntry
    {
        juce::int32 offset = 0;
        StepData step;
    };
    std::vector<ClipboardEntry> stepClipboard;

    std::array<float, 96> randomVelocitySnapshot {};
    std::array<float, 96> randomVelocityTargets {};
    std::array<float, 96> shapeVelocitySnapshot {};
    std::array<float, 32> panSpreadFactors {};

    /** Told whenever a key or the action bar hands work to a routine another part of the
        window builds (undo, fill generation, slice display), with its name and arguments, so
        that tests can see the hand-off whatever the routine does. */
    std::function<void (const juce::String& routine, int a, int b)> onHandOff;

    //==============================================================================
    // Painting, the animated rim, the About card and the per-frame update (EditorPaint.cpp,
    // EditorFrame.cpp).

    /** Shows the About card over the whole window, in front, without taking focus. */
    void showAboutScreen();
    void hideAboutScreen();
    /** Fills the header's title click and the About card's close; the constructor calls it. */
    void wirePainting();
    /** Picks, fades and places the tip cards. */
    void chooseHoverHint (float dt);
    /** The lock dots' light and breath into the lockable controls, the sample view and the
        master box. */
    void animateLockDots();
    float lockDotTarget() const;
    float lockBreath() const;
    /** The sample panel's outline at an inset, with the envelope switch's tab while it shows. */
    juce::Path sampleRecessShape (float inset) const;
    /** The rim's three strokes: the rounded rectangle inset by i, radius max(16 - i, 0). */
    static void strokeEditorOutline (juce::Graphics&, float inset, juce::Colour, float thickness);

    double lastFrameMs = 0.0;
    double backdropTime = 0.0, backdropLastMs = 0.0;
    float playFade = 0.0f;
    float lockLitLevel = 0.0f;
    float envelopeFocus = 0.0f;
    double recordHoverSince = -1.0;
    float resynthLook = 0.0f, pitchLaneFade = 0.0f;
    std::array<float, 3> modeSquareGlow {};
    float badgeGlow = 0.0f;
    float eqOffFade = 0.0f, resynthOffFade = 0.0f;
    int shownTip = -1;
    double tipSince = 0.0;
    std::array<float, 5> tipFades {};
    int backdropAdvances = 0;          // renders of the rim since the window opened, for tests
    /** The paint's unchanging layers (the textured ground, the tab panel, the knob-row panel
        and its dividers) at the window's pixel size, made again when what they show changes. */
    struct GroundKey
    {
        int width = 0, height = 0, tabPosition = -1;
        bool looperRow = false;
        int tabsX = 0;
        juce::Rectangle<float> knobBox, upper, lower, knobRow;
        bool operator== (const GroundKey& o) const
        {
            return width == o.width && height == o.height && tabPosition == o.tabPosition && looperRow == o.looperRow
                   && tabsX == o.tabsX && knobBox == o.knobBox && upper == o.upper && lower == o.lower && knobRow == o.knobRow;
        }
    };
    juce::Image groundImage;
    GroundKey groundKey;
    void paintStaticLayers (juce::Graphics&, int width, int height, int tabPosition);

private:
    void addControls();
    void restorePage (int storedPage);
    void fillHoverTargets();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZembritEditor)
};
