#pragma once

#include "core/EffectCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The kit behind every filter and equaliser display of the lower pages: response curves over a
// logarithmic 20 Hz .. 20 kHz axis, the curve's handles, their hit test, the edits a drag, a
// double-click or a wheel notch make to an equaliser block, the frequency formatter, the panel
// ink and the panels' small drawing functions. Message thread only.
//
// Every reader takes either a plain EqState or the processor's EqCache. A cache is read field by
// field with relaxed loads into a state first (readEqState), never looked at as plain floats:
// the audio thread reads the same fields while the user drags.

/** A snapshot of one equaliser: the cache block's fields without its change counter. */
struct EqState
{
    float hpHz = 20.0f;        // 20 means off
    float lpHz = 20000.0f;     // 20000 means off
    juce::int32 bandCount = 0; // active peaking bands; readers clamp it to 0..2
    float bandHz[2] { 1000.0f, 1000.0f };
    float bandGainDb[2] { 0.0f, 0.0f };
    float bandQ[2] { 1.0f, 1.0f };

    /** bandCount clamped to the two bands there are. */
    int activeBands() const noexcept { return juce::jlimit (0, 2, (int) bandCount); }
};

/** The cache's fields, one relaxed load each. */
EqState readEqState (const EqCache& block) noexcept;

/** Handle ids, shared by the effects drawer and the master page as hit codes. */
namespace eqhandle
{
inline constexpr int highPass = 0;
inline constexpr int lowPass = 1;
inline constexpr int band1 = 2;
inline constexpr int band2 = 3;
inline constexpr int emptyArea = 9; // inside a display but on no handle: a click there adds a band
inline constexpr int outside = -1;
} // namespace eqhandle

/** One drawn handle. */
struct CurveHandle
{
    float x = 0.0f, y = 0.0f;
    float radius = 2.5f;
    bool hot = false;
};

struct EqHandlePosition
{
    juce::int32 id = 0;
    float x = 0.0f, y = 0.0f;
};

/** A handle's radius: 3.5 when its id is the hot or the dragged id, else 2.5. */
CurveHandle makeCurveHandle (int id, float x, float y, int hotId, int draggedId) noexcept;

//==============================================================================
// Formatting and ink

/** "999", "1k", "1.5k", "9.9k", "10k", "20k": whole hertz below 1000, then kilohertz with one
    decimal (no ".0") below 9950, then whole kilohertz. */
juce::String frequencyText (float hz);

/** The ink of the lower-page panels: each panel sets it for its paint and puts the previous one
    back afterwards. Starts as inkColour. */
juce::Colour& panelInk();
void setPanelInk (juce::Colour colour);
/** Sets the ink and returns the one it replaces. */
juce::Colour swapPanelInk (juce::Colour colour);

/** Sets the panel ink for a scope and restores the previous one when it ends, also when a paint
    is left by an exception. */
class ScopedPanelInk
{
public:
    explicit ScopedPanelInk (juce::Colour colour) : previous (swapPanelInk (colour)) {}
    ~ScopedPanelInk() { setPanelInk (previous); }

    ScopedPanelInk (const ScopedPanelInk&) = delete;
    ScopedPanelInk& operator= (const ScopedPanelInk&) = delete;

private:
    juce::Colour previous;
};

//==============================================================================
// Small drawing functions

/** A faint white rounded plate 2 units beyond the rectangle on every side. */
void drawControlBackdrop (juce::Graphics& g, juce::Rectangle<float> rect, float alpha);
/** A section title: uiFont 9, bright ink at alpha, centred left, no ellipsis. */
void drawPanelTitle (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text, float alpha);
/** A one-unit white line across the panel, 12 units in from either side. */
void drawPanelDivider (juce::Graphics& g, float y, float panelWidth);
void drawCurveHandle (juce::Graphics& g, const CurveHandle& handle, float alpha);
/** A curve through the points that stops short of each handle: points strictly closer to a
    handle's centre than its radius are left out and a new sub-path starts after each gap. */
juce::Path curveAroundHandles (const std::vector<juce::Point<float>>& points, const std::vector<CurveHandle>& handles);

//==============================================================================
// The frequency axis: f sits at x0 + w ln (f / 20) / ln 1000.

/** The x of a frequency over the area; frequencies that are not positive sit at the left edge. */
float frequencyToX (float hz, juce::Rectangle<float> area) noexcept;
/** The frequency of column x: 20 x 1000^t with t the column's place in the area, held to 0..1. */
float xToFrequency (float x, juce::Rectangle<float> area) noexcept;

//==============================================================================
// Responses, in dB. A corner at 20.5 Hz or below (HP) or 19999 Hz or above (LP) is off; so is a
// corner that is not a positive number.

/** High-pass and low-pass magnitude of order 4 (gentle) or 8. */
float filterResponseDb (float freq, float hpHz, float lpHz, bool gentle) noexcept;
/** The order-8 filters plus the active bands as cookbook peaking biquads at 48 kHz. */
float eqResponseDb (float freq, const EqState& eq) noexcept;
float eqResponseDb (float freq, const EqCache& eq) noexcept;

//==============================================================================
// Equaliser display

/** HP and LP riding on the whole curve, then one per active band at its gain. */
std::vector<EqHandlePosition> eqHandlePositions (const EqState& eq, juce::Rectangle<float> area, float rangeDb);
std::vector<EqHandlePosition> eqHandlePositions (const EqCache& eq, juce::Rectangle<float> area, float rangeDb);

/** Bands first, then HP and LP: the first handle within 8 units wins; else 9 inside the area
    grown by 4, else -1. */
int hitTestEqHandles (const EqState& eq, juce::Rectangle<float> area, float x, float y, float rangeDb);
int hitTestEqHandles (const EqCache& eq, juce::Rectangle<float> area, float x, float y, float rangeDb);

/** The equaliser's curve over the area (+rangeDb at the top), its handles, the spectrum bins
    behind it (none: nullptr) and its label line under it. hotId is the hovered id while
    nothing is dragged, else -1. */
void drawEqDisplay (juce::Graphics& g, const EqState& eq, juce::Rectangle<float> area, int hotId,
                    int draggedId, float alpha, float rangeDb, const std::vector<float>* bins);
void drawEqDisplay (juce::Graphics& g, const EqCache& eq, juce::Rectangle<float> area, int hotId,
                    int draggedId, float alpha, float rangeDb, const std::vector<float>* bins);

/** Where a send effect's band-pass handle sits: at the corner's x, on the curve that
    drawFilterCurve draws (0 dB at the top edge, -24 dB and below at the bottom). */
juce::Point<float> filterHandlePoint (juce::Rectangle<float> area, float cornerHz, float hpHz,
                                      float lpHz, bool gentle) noexcept;

/** A send effect's band-pass with its two handles; hot and dragged code 24 light the whole
    fill. */
void drawFilterCurve (juce::Graphics& g, juce::Rectangle<float> area, float hpHz, float lpHz,
                      int hotId, int draggedId, bool gentle);

//==============================================================================
// Equaliser edits. On a cache block every changed field is written with its own atomic
// exchange and then the block's change counter is incremented, so that the audio thread, which
// re-reads the block when the count moves, sees the edit; on a state (used as scratch) the
// fields are simply written.

/** Moves a handle to the point: HP and LP keep a ratio of 1.5 between them, a band takes the
    frequency and the gain. Any id bumps the counter, a known one also writes its fields. */
void dragEqHandle (EqCache& block, juce::Rectangle<float> area, int id, float x, float y, float rangeDb);
void dragEqHandle (EqState& block, juce::Rectangle<float> area, int id, float x, float y, float rangeDb);

/** HP to 20 Hz, LP to 20 kHz, or removal of a band (the bands above it move down). False for
    any other id, which changes nothing. */
bool resetEqHandle (EqCache& block, int id);
bool resetEqHandle (EqState& block, int id);

/** One wheel notch on a band: up widens it (Q / 1.15), down narrows it (Q x 1.15), within
    0.3..maxQ. False for HP, LP, empty space or no movement. */
bool scrollEqBandWidth (EqCache& block, int id, float wheelDeltaY, float maxQ);
bool scrollEqBandWidth (EqState& block, int id, float wheelDeltaY, float maxQ);
