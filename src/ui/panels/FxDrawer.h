#pragma once

#include "ui/panels/SpectrumAnalyser.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ZembritProcessor;
struct DelayCache;
struct EqState;

/** The drawer under the effect knobs of the EFFECTS page: small displays of the selected slot's
    delay (page 0), reverb (1) and drive (2), edited with the mouse, and the slot's equaliser
    (page 3). Drawn entirely in paint with its own hit codes, in design units (192 x 86).

    Delay, reverb and drive change only through their host parameters: the drawer sets the
    parameter bound to a cache field, and the processor's parameter listener writes the field
    that the audio thread reads. A drag holds the change gesture of every parameter it touched
    until the mouse goes up. Message thread only. */
class FxDrawer : public juce::Component
{
public:
    static constexpr int delayPage = 0;
    static constexpr int reverbPage = 1;
    static constexpr int drivePage = 2;
    static constexpr int eqPage = 3;
    static constexpr float fullHeight = 86.0f;

    /** Hit codes of pages 0 to 2 (page 3 uses the equaliser display's handle ids). */
    enum Code
    {
        none = -1,
        filterHighPass = 0,
        filterLowPass = 1,
        delayBoxCode = 20,
        trackWidth = 21,
        syncWord = 22,
        driveTone = 23,
        wholeBand = 24,
        preDelay = 25,
        reverbSize = 26,
        sidechain = 27,
        delayTimeText = 910,
        feedbackText = 911,
        preDelayText = 912,
        sizeText = 913,
        highPassText = 914,
        lowPassText = 915,
    };

    FxDrawer();
    ~FxDrawer() override;

    // Set by the editor.
    ZembritProcessor* processor = nullptr;
    int page = delayPage;
    float openAmount = 1.0f;
    float eqOffAmount = 0.0f;
    std::function<juce::uint32()> getSelectedSteps;
    std::function<int()> getFocusStep;
    std::function<void()> onLocksChanged;
    /** The control being dragged (a Code or an equaliser handle), for the editor's recording. */
    int dragControl() const noexcept { return dragged; }

    /** The spectrum behind the equaliser page; the editor drives it every frame. */
    SpectrumAnalyser analyser;
    /** The focus step the editor last repainted the equaliser page for. */
    int lastFocusStep = -2;

    /** The equaliser display's area, where the editor repaints the spectrum. */
    juce::Rectangle<float> getEqArea() const noexcept { return eqBox; }

    /** The hit code at a point of the component, or -1; -1 everywhere while there is no
        processor or the drawer is less than half open. */
    int controlAt (juce::Point<float> p) const;

    /** Sets the host parameter bound to the cache field (a delay division factor becomes its
        choice index), beginning its change gesture once per drag. */
    void setBoundValue (const void* field, float value);
    /** Ends every change gesture the drag began. */
    void endGestures();

    /** The slot's equaliser as the EQ page shows it: the cache's fields, with the step's locks
        laid over them when step is 0..31 (a missing lock, NaN, leaves the cache's value).
        lockedFlags, when given, are four flags by handle id (HP, LP, band 1, band 2): set where
        a lock took the place of a cache value. A locked frequency is held to 20 Hz .. 20 kHz and a
        locked gain to the page's range, as the engine plays them. */
    void copyEqState (EqState& out, int slot, int step, bool* lockedFlags) const;
    /** While steps are selected: the dragged handle moved to the point against the focus step's
        locked values, written as the same locks into every selected step. Neither the cache
        nor the host parameters change. */
    void dragEqLocks (int slot, juce::Point<float> p);
    /** Switches the slot's EQ on (one gesture) when it is off. */
    void enableSlotEq (int slot);

    /** The EQ page's range in dB and its bands' highest Q. */
    static constexpr float eqRangeDb = 12.0f;
    static constexpr float eqMaxQ = 10.0f;

    /** One beat at the host's tempo (120 BPM when none is known). */
    double beatMs() const;
    /** The delay's heard time: its own time when free, the division at the tempo when synced. */
    double delayTimeMs (const DelayCache& delay) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** Parameters whose change gesture this drag began. */
    juce::Array<juce::RangedAudioParameter*> heldParameters;

private:
    const juce::Rectangle<float> preDelayBox { 12.0f, 18.0f, 38.0f, 44.0f };
    const juce::Rectangle<float> sizeBox { 58.0f, 18.0f, 34.0f, 44.0f };
    const juce::Rectangle<float> delayBox { 12.0f, 18.0f, 80.0f, 44.0f };
    const juce::Rectangle<float> filterBox { 100.0f, 18.0f, 80.0f, 44.0f };
    const juce::Rectangle<float> eqBox { 12.0f, 18.0f, 168.0f, 44.0f };
    const juce::Rectangle<float> syncWordBox { 58.0f, 4.0f, 34.0f, 13.0f };

    float startSidechain = 0.0f;
    int hovered = none;
    int dragged = none;
    juce::Point<float> downPosition;
    double startTime = 375.0;
    float startFeedback = 0.52f;
    float startWidth = 1.0f, startTone = 0.0f;
    float startHp = 20.0f, startLp = 20000.0f;
    float startPreDelay = 0.0f, startSize = 0.0f;
    bool startSync = true;

    int slot() const;
    bool isEditable() const;
    /** The corners of the page's band-pass: the delay's on page 0, the reverb's on page 1. */
    void pageFilter (float& hpHz, float& lpHz) const;
    bool filterHandleNear (juce::Point<float> p, float frequency) const;
    int filterControlAt (juce::Point<float> p) const;

    void stepSyncWord (bool backwards);
    void applyDrag (int code, juce::Point<float> p);
    void setHighPass (float hz);
    void setLowPass (float hz);
    void resetControl (int code);

    void drawValueLabels (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& left,
                          const juce::String& right, int leftCode, int rightCode) const;
    void paintDelayPage (juce::Graphics& g, int hot);
    void paintReverbPage (juce::Graphics& g, int hot);
    void paintDrivePage (juce::Graphics& g, int hot);

    // The equaliser page (FxDrawerEqPage.cpp): what the drawer's common flow calls on page 3.
    bool hasSelectedSteps() const;
    int focusStep() const;
    void paintEqPage (juce::Graphics& g, int hot);
    int eqControlAt (juce::Point<float> p) const;
    void eqMouseDown (int code, const juce::MouseEvent& e);
    void eqMouseDrag (const juce::MouseEvent& e);
    void eqDoubleClick (int code);
    void eqWheel (int code, float deltaY);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FxDrawer)
};

/** The nine delay divisions' index for a length in beats: the first within 0.0001, else 4. */
int delayDivisionIndex (float factor);
/** The drive tone's low-pass corner, 20 kHz for a bright or flat tone. */
double toneLowpassHz (double tone);
/** The reverb's decay time for a size 0..1. */
double reverbSizeSeconds (double size);
