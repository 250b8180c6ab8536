#pragma once

#include "core/SlotEnvelope.h"
#include "core/SlotSlices.h"
#include "core/ZembritProcessor.h"
#include "ui/look/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The waveform view of the selected track's sound on the sample page. Each bar is scaled by the
    gain a voice of the track would apply (attack, decay, end fade, slice fades, amplitude
    envelope), so the picture shows what is heard; over it come the trims, the loop region, the
    slices, the envelope, the playhead, the zoom scroll bar and the message cards.

    The editor window sets the state members and repaints; the view reports what the user did
    through its callbacks and never changes its zoom, the trims, the loop or any parameter itself.
    The only shared records it writes are the track's slices and the shown envelope, from the
    mouse handlers, one atomic exchange per value and one change-counter step per envelope edit.
    Message thread only. */
class SampleEditor : public juce::Component,
                     public juce::Timer
{
public:
    using BufferPtr = ZembritProcessor::SampleBuffer::Ptr;

    SampleEditor();
    ~SampleEditor() override;

    //==============================================================================
    // Callbacks; an empty one is skipped.
    std::function<float()> getPlayPosition;                          // 0..1, negative when nothing plays
    std::function<void()> onTrimDragStart;
    std::function<void (int handle, float start, float end)> onTrimChange; // handle 0 start, 1 end
    std::function<void()> onTrimDragEnd;
    std::function<void()> onNameClick;
    std::function<void()> onFindMissing;
    std::function<void (float viewStart)> onScroll;
    std::function<bool()> onBeforeClick;                             // true: the click is consumed
    std::function<void (float factor, float viewPosition)> onZoom;
    std::function<void (int slice)> onSliceForSteps;
    std::function<void()> onSlicesEdited;
    std::function<void (int slice)> onSliceAudition;
    std::function<void (int slice, juce::Point<int> screenPosition, int dropped)> onSliceDrag;
    std::function<void (float start, float end)> onLoopChange;

    //==============================================================================
    // State. View positions are fractions 0..1 of the whole shown (stretched) sound; sample-time
    // positions are view positions divided by contentFraction.
    BufferPtr shownBuffer;                 // what the track plays now; null = no sound
    BufferPtr peakSource;                  // what the peak cache was built from
    std::vector<float> peakMin, peakMax;   // per cache column, normalised
    float trimStart = 0.0f, trimEnd = 1.0f; // view positions in playing direction
    float attackShown = 0.0f, decayShown = 1.0f;
    int attackSlice = -1;                  // the slice that uses the shown pair; -1 = all
    float attackBase = 0.0f, decayBase = 1.0f;
    bool reversed = false;
    bool inverted = false;
    SlotEnvelope* ampEnvelope = nullptr;   // not owned
    SlotEnvelope* pitchEnvelope = nullptr; // not owned
    int shownEnvelope = -1;                // -1 none, 0 amplitude, 1 pitch
    int hoverEnvPoint = -1, dragEnvPoint = -1;
    bool pointsFull = false;
    float viewWidth = 1.0f;                // 0.01..100
    float viewStart = 0.0f;
    bool scrollDragging = false, scrollHover = false;
    float scrollAnchorX = 0.0f, scrollStartAtGrab = 0.0f;
    SlotSlices* slices = nullptr;          // not owned; set only in slice mode
    bool stepsSelected = false;
    int stepSlice = -1;
    int gridHoverSlice = -1;
    int hoverMarker = -1, dragMarker = -1;
    int hoverSlice = -1;
    float soundingStart = -1.0f, soundingEnd = -1.0f;
    int pressedSlice = -1;
    bool pressMoved = false;
    juce::Point<float> pressPoint;
    float sensLevel = 0.5f, sensVisible = 0.0f;
    std::vector<int> sliceRows;
    bool showSliceRow = false;
    bool inputBlocked = false;
    int pickedSlice = -1;
    int hoverFade = -1, dragFade = -1;     // slice x 2 + (0 fade-in, 1 fade-out)
    float fadeGrabOffset = 0.0f;
    float contentFraction = 1.0f;          // source length / shown length, 0.01..100
    float displayStretch = 1.0f;
    bool resynthOn = false;
    float resynthAmount = 0.0f;
    float handlesAlpha = 1.0f;
    bool loopShown = false;
    float loopStart = 0.0f, loopEnd = 1.0f; // sample-time positions
    float loopXfade = 0.0f;
    int hoverLoopHandle = -1, dragLoopHandle = -1; // 0 start, 1 end, 2 the region
    float loopGrabPos = 0.0f, loopStartAtGrab = 0.0f, loopLengthAtGrab = 0.0f;
    float lockLit = 0.0f, lockBreath = 1.0f;
    float gainOverlay = 0.0f;
    int hoverTrimHandle = -1, dragTrimHandle = -1; // 0 left, 1 right (screen terms)
    float trimGlow[2] { 0.0f, 0.0f };
    float lastPlayPos = -1.0f;
    bool dropHintShown = false;
    juce::String dropHintText;
    juce::String flashLines[3];
    juce::String statusLines[3];
    bool statusShown = false;

    //==============================================================================
    void setResynthAmount (float amount);
    void setShownEnvelope (int which);
    void setSensLine (float level, float visibility);
    void setDropHint (bool shown, const juce::String& text);
    /** Shows the message card for six seconds after the last call. */
    void flashMessage (const juce::String& title, const juce::String& sentence, const juce::String& detail);
    void setStatus (const juce::String& title, const juce::String& sentence, const juce::String& detail, bool shown);
    /** Eases the trim handles' glow; true (and a repaint) when it moved. Once per display frame. */
    bool tick (float seconds);
    /** The display-frame follower: repaints when the play position moved. The frame callback
        calls it while the view is on a window; it can be called directly. */
    void sampleEditorFollowPlayhead();
    /** The clock the message card's six seconds are measured on. */
    void setClock (UiClock& c) { clock = &c; }

    /** The length in samples that every gain and time computation uses. */
    int scaledLength() const;
    void rebuildPeaks();

    // Coordinates (design units of the component).
    float xOfView (float v) const;
    float viewPosAt (float x) const;
    float samplePosAt (float x) const;
    float waveBottom() const;
    float waveCentreY() const;
    float waveHalfHeight() const;
    float envValueAtY (float y) const;
    int sliceCount() const;
    float sliceStartOf (int i) const;
    float sliceEnd (int i) const;
    float fadeHandleX (int slice, int which) const;

    /** The gain a voice would apply at cache column a of columns. */
    float gainAtColumn (int a, int columns) const;

    /** The slice range drawn highlighted. */
    struct Highlight
    {
        bool hasRange = false;
        float from = 0.0f, to = 0.0f;
        juce::Colour colour;
        int slice = -1; // -1 when there is none or the range is a sounding one
    };
    Highlight highlight() const;
    /** How strongly a bar over view positions s..t shows the loop, 0..1. */
    float loopEmphasis (float s, float t) const;
    juce::Colour rowColour (int slice) const;
    /** The slice text row: the named slice (-1 for the hint) and the two texts. */
    struct SliceRowText
    {
        int slice = -1;
        juce::String left, right;
        bool rightShown = false;
    };
    SliceRowText sliceRowText() const;

    // Hit tests; -1 (false) for none.
    bool isOverScrollBar (juce::Point<float> p) const;
    int envPointAt (juce::Point<float> p) const;
    int fadeHandleAt (juce::Point<float> p) const;
    int loopHandleAt (juce::Point<float> p) const;
    int sliceMarkerAt (juce::Point<float> p) const;
    int trimHandleAt (juce::Point<float> p) const;
    int sliceAt (float x) const;

    void setViewStart (float v);
    void setSliceFade (int slice, int which, float amount);

    //==============================================================================
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    struct GainContext;
    GainContext makeGainContext() const;
    static float gainAt (const GainContext&, int a, int columns);

    SlotEnvelope* envelopeShown() const;
    float leftTrimPoint() const;
    float rightTrimPoint() const;
    int toParameterHandle (int screenHandle) const;

    void paintCard (juce::Graphics&, const juce::String* lines);
    void paintWaveform (juce::Graphics&, float scale);
    void paintSliceHighlight (juce::Graphics&, const Highlight&, float scale);
    void paintLoopRegion (juce::Graphics&);
    void fillLoopSpan (juce::Graphics&, float from, float to, float alpha);
    void fillSliceBand (juce::Graphics&, int slice, juce::Colour colour);
    void paintSliceLayers (juce::Graphics&, float scale);
    void paintSliceFades (juce::Graphics&, float scale);
    bool drawSliceFades (juce::Graphics&, float scale);
    void paintTrimHandles (juce::Graphics&, float scale);
    void paintTrimTimes (juce::Graphics&);
    void paintEnvelope (juce::Graphics&);
    void paintSliceRow (juce::Graphics&);
    void paintScrollBar (juce::Graphics&);

    void removeEnvelopePoint (SlotEnvelope&, int index, int count);
    bool addSliceMarker (float v);
    void removeSliceMarker (int marker);

    UiClock* clock = &UiClock::system();
    double flashStartedMs = 0.0;
    juce::VBlankAttachment frameFollower;
    juce::Image fadeLayer;                   // the slice fades, at the device scale
    std::vector<float> fadeLayerKey, fadeLayerKeyScratch; // what the picture was drawn from
    bool fadeLayerDrawn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleEditor)
};

// Shared functions of the sample page.

/** Below 1000 the rounded value and " ms", else seconds with two decimals and " s". */
juce::String formatMilliseconds (double ms);
/** 1 outside the last fadeLength samples, else a raised-cosine fall to 0 at the end. */
double raisedCosineFade (double remaining, double fadeLength);
/** The value label of an envelope point: half semitones with one decimal ("+12.5 st") on the
    pitch envelope, a percentage on the amplitude one. */
juce::String envelopePointLabel (bool pitch, float y);
/** The first count slice starts (count clamped to 1..64). */
std::vector<float> copySlicePoints (const SlotSlices& slices);
/** A threshold between two groups of values found by two-means on their logarithms; the
    fallback when there are fewer than three values, a group empties or the centres lie within
    a factor 2.5 of each other. */
float twoMeansThreshold (const std::vector<float>& values, float fallback, float low, float high);
