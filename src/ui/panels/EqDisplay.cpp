/*
 * Turns an equaliser's or band-pass's settings into a curve with handles, and pointer gestures
 * back into settings. An EqCache is first copied into an EqState; the responses are then computed
 * in dB for each pixel column and mapped to a height. Drawing and hit testing take their handles
 * from the same position function, so what is picked is what is seen. The edits are templates over
 * two small field adapters, which gives a live cache and a scratch state the same arithmetic and
 * limits. All drawing takes its accent from one shared panel ink, which a panel has to set before
 * it paints.
 */
#include "ui/panels/EqDisplay.h"

#include "core/NumberText.h"
#include "ui/look/Palette.h"
#include "ui/panels/SpectrumAnalyser.h"

#include <algorithm>
#include <cmath>

namespace
{
// The stored off values, 20 and 20000 Hz, fall on the off side of these limits with a little room
// to spare, so an off corner adds no loss at all instead of 3 dB at the edge of the display.
constexpr float offHighPassHz = 20.5f;
constexpr float offLowPassHz = 19999.0f;
constexpr double displayRate = 48000.0; // the band curves are drawn at this rate, whatever the host's
// Wider than the largest drawn radius, 3.5, so a handle can be picked from slightly beside it.
constexpr float handleReach = 8.0f;
constexpr float lowestQ = 0.3f;

/** A corner that filters: at or beyond its off value, or not a positive number, it is off. */
bool highPassOn (double hpHz) noexcept { return hpHz > offHighPassHz && std::isfinite (hpHz); }
// Needs no separate finite test: NaN fails both comparisons, plus infinity fails the first and
// minus infinity the second.
bool lowPassOn (double lpHz) noexcept { return lpHz < offLowPassHz && lpHz > 0.0; }

/** One corner's loss of an order-n filter: 10 log10 (ratio^n + 1). */
double cornerLossDb (double ratio, int n) noexcept
{
    // At the corner the ratio is 1 and the loss is 10 log10 2, about 3 dB, whatever the order. One
    // octave beyond it the ratio is 2: order 8 gives 10 log10 257, about 24.1 dB, and order 4
    // about 12.3 dB.
    return 10.0 * std::log10 (std::pow (ratio, n) + 1.0);
}

// Adds the two corners' losses as a negative number of dB, 0 when both are off. The high-pass
// ratio is corner over frequency and the low-pass ratio its inverse, so each loss grows on the
// side its filter cuts. The result is unbounded; the public functions pass it through finiteDb.
double filterLossDb (double freq, double hpHz, double lpHz, int n) noexcept
{
    double db = 0.0;
    if (highPassOn (hpHz))
        db -= cornerLossDb (hpHz / freq, n);
    if (lowPassOn (lpHz))
        db -= cornerLossDb (freq / lpHz, n);
    return db;
}

/** A response that the curve and the handles can place: finite, within a wide bound. */
float finiteDb (double db) noexcept
{
    // Tested before the clamp because NaN fails both of its comparisons and would come out
    // unchanged. Infinities need no test: the clamp brings them to 1000 or -1000.
    if (std::isnan (db))
        return 0.0f;
    return (float) std::clamp (db, -1000.0, 1000.0);
}

/** The magnitude in dB at freq of the cookbook peaking biquad at 48 kHz. */
double peakingBandDb (double freq, double bandHz, double gainDb, double q) noexcept
{
    // A band with an unusable value adds 0 dB, so one bad number cannot spoil the sum for the
    // whole curve. Q must be above zero because alpha divides by it.
    if (! (std::isfinite (bandHz) && std::isfinite (gainDb) && q > 0.0 && std::isfinite (q)))
        return 0.0;

    // The divisor is 40, not 20, because this factor multiplies alpha in the numerator and divides
    // it in the denominator. At the centre frequency the two combine to a squared: 12 dB gives a
    // of about 1.995 and a peak of about 3.98, which is 12 dB again.
    const double a = std::pow (10.0, gainDb / 40.0);
    const double w0 = juce::MathConstants<double>::twoPi * bandHz / displayRate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const double cw0 = std::cos (w0);
    const double b0 = 1.0 + alpha * a, b1 = -2.0 * cw0, b2 = 1.0 - alpha * a;
    const double a0 = 1.0 + alpha / a, a1 = -2.0 * cw0, a2 = 1.0 - alpha / a;

    // Evaluates both polynomials on the unit circle at freq: the cosine terms form the real part,
    // the sine terms the imaginary part. The sign of the imaginary part is dropped since only the
    // magnitude is used.
    const double w = juce::MathConstants<double>::twoPi * freq / displayRate;
    const double c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2.0 * w), s2 = std::sin (2.0 * w);
    const double n = std::hypot (b0 + b1 * c1 + b2 * c2, b1 * s1 + b2 * s2);
    const double d = std::hypot (a0 + a1 * c1 + a2 * c2, a1 * s1 + a2 * s2);
    // Written as a negated test so that NaN is caught as well as zero; neither leaves a ratio
    // whose logarithm could be drawn.
    if (! (n > 0.0 && d > 0.0))
        return 0.0;
    return 20.0 * std::log10 (n / d);
}

// Puts 0 dB at half height, +rangeDb at the top edge and -rangeDb at the bottom, and holds
// anything beyond on the edge. With a top of 10, a height of 100 and a range of 12, a value of 6
// dB gives 0.5 - 6/24 = 0.25 and so y = 35. A range that is not positive counts as 1 to keep the
// division valid.
float curveY (float db, juce::Rectangle<float> area, float rangeDb) noexcept
{
    const float range = rangeDb > 0.0f ? rangeDb : 1.0f;
    return area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, 0.5f - db / (2.0f * range));
}

float gridX (float hz, juce::Rectangle<float> area) noexcept { return frequencyToX (hz, area); }

void fillGridLines (juce::Graphics& g, juce::Rectangle<float> area)
{
    // On this axis a decade is a third of the width, so the lines fall at about 0.233, 0.566 and
    // 0.900 of it.
    for (const float hz : { 100.0f, 1000.0f, 10000.0f })
        g.fillRect (gridX (hz, area), area.getY(), 1.0f, area.getHeight());
}

/** The curve as a stroke that stops short of each handle: points strictly closer to a handle's
    centre than its radius are left out and the path starts again after the gap. */
juce::Path strokeAroundHandles (const std::vector<juce::Point<float>>& points, const std::vector<CurveHandle>& handles)
{
    juce::Path p;
    bool drawing = false;
    for (const auto& pt : points)
    {
        const bool covered = std::any_of (handles.begin(), handles.end(), [&pt] (const CurveHandle& h) {
            return pt.getDistanceFrom ({ h.x, h.y }) < h.radius;
        });
        if (covered)
        {
            // Makes the next uncovered point open a new sub-path; without it a straight line would
            // be drawn across the handle.
            drawing = false;
            continue;
        }
        if (drawing)
            p.lineTo (pt);
        else
            p.startNewSubPath (pt);
        drawing = true;
    }
    return p;
}

void strokeCurve (juce::Graphics& g, const juce::Path& p)
{
    // Butt ends stop exactly at the last point, so the stroke does not reach further into the gap
    // left for a handle.
    g.strokePath (p, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
// The edits, written once for both kinds of block: a cache's fields are exchanged atomically and
// its counter bumped afterwards, a scratch state's fields are plain.

struct CacheFields
{
    // A reference, so the adapter can be passed by value to the edit templates and still change
    // the caller's block.
    EqCache& b;

    float hp() const noexcept { return b.hpHz.load(); }
    float lp() const noexcept { return b.lpHz.load(); }
    // Clamped on reading because resetHandle uses it as the bound for indexing two-element arrays.
    int bands() const noexcept { return juce::jlimit (0, 2, (int) b.bandCount.load()); }
    float hz (int j) const noexcept { return b.freq[j].load(); }
    float gain (int j) const noexcept { return b.gain[j].load(); }
    float q (int j) const noexcept { return b.width[j].load(); }

    void setHp (float v) noexcept { b.hpHz.exchange (v); }
    void setLp (float v) noexcept { b.lpHz.exchange (v); }
    void setBands (int n) noexcept { b.bandCount.exchange (n); }
    void setHz (int j, float v) noexcept { b.freq[j].exchange (v); }
    void setGain (int j, float v) noexcept { b.gain[j].exchange (v); }
    void setQ (int j, float v) noexcept { b.width[j].exchange (v); }
    // Call it after the last field write of an edit: a reader that waits for the count to move
    // must not be told before the values are there.
    void bump() noexcept { b.changeCounter.increment(); }
};

// Offers the same member names as CacheFields, which is all the edit templates ask for. A state
// has no change counter, so bump() is empty.
struct StateFields
{
    EqState& s;

    float hp() const noexcept { return s.hpHz; }
    float lp() const noexcept { return s.lpHz; }
    int bands() const noexcept { return s.activeBands(); }
    float hz (int j) const noexcept { return s.bandHz[j]; }
    float gain (int j) const noexcept { return s.bandGainDb[j]; }
    float q (int j) const noexcept { return s.bandQ[j]; }

    void setHp (float v) noexcept { s.hpHz = v; }
    void setLp (float v) noexcept { s.lpHz = v; }
    void setBands (int n) noexcept { s.bandCount = n; }
    void setHz (int j, float v) noexcept { s.bandHz[j] = v; }
    void setGain (int j, float v) noexcept { s.bandGainDb[j] = v; }
    void setQ (int j, float v) noexcept { s.bandQ[j] = v; }
    void bump() noexcept {}
};

bool isBandId (int id) noexcept { return id == eqhandle::band1 || id == eqhandle::band2; }

// Converts the pointer's place to a frequency on the logarithmic axis and, for a band, to a gain,
// then limits both before storing them. Half way across the area gives 20 x 1000^0.5, about 632
// Hz. An id that is no handle falls through to the counter alone.
template <typename Fields>
void dragHandle (Fields f, juce::Rectangle<float> area, int id, float x, float y, float rangeDb)
{
    // An area without width counts as its left edge, which avoids dividing by zero; a pointer
    // outside the area is held to the nearer side.
    const float t = area.getWidth() > 0.0f ? juce::jlimit (0.0f, 1.0f, (x - area.getX()) / area.getWidth()) : 0.0f;
    const float hz = 20.0f * std::pow (1000.0f, t);

    if (id == eqhandle::highPass)
    {
        // The ceiling follows the current low-pass: with LP at 3000 Hz, HP stops at 2000 Hz
        // however far it is pulled.
        f.setHp (hz < 20.0f ? 20.0f : std::min (hz, f.lp() / 1.5f));
    }
    else if (id == eqhandle::lowPass)
    {
        // The HP bound wins over the 20 kHz ceiling: LP stays 1.5 times above HP.
        const float floorHz = f.hp() * 1.5f;
        // With HP at 1000 Hz the floor is 1500 Hz, so a drag to 1200 Hz stores 1500.
        f.setLp (hz < floorHz ? floorHz : std::min (hz, 20000.0f));
    }
    else if (isBandId (id))
    {
        const int j = id - eqhandle::band1;
        const float h = area.getHeight() > 0.0f ? area.getHeight() : 1.0f;
        f.setHz (j, juce::jlimit (20.0f, 20000.0f, hz));
        // The inverse of curveY, so the handle lands under the pointer: a quarter of the way down
        // with a range of 12 gives (0.5 - 0.25) x 24 = 6 dB. rangeDb must not be negative, or the
        // limits passed to jlimit are the wrong way round.
        f.setGain (j, juce::jlimit (-rangeDb, rangeDb, (0.5f - (y - area.getY()) / h) * 2.0f * rangeDb));
    }

    f.bump();
}

// Returns true whenever the id names a handle, even if the values were already at their defaults,
// and the counter moves in that case too.
template <typename Fields>
bool resetHandle (Fields f, int id)
{
    if (id == eqhandle::highPass)
    {
        f.setHp (20.0f);
    }
    else if (id == eqhandle::lowPass)
    {
        f.setLp (20000.0f);
    }
    else if (isBandId (id))
    {
        // Removing the first of two bands copies band 1 into place 0 and lowers the count to 1.
        // Removing the second needs no copy, because the loop starts beyond n - 2. The vacated
        // place keeps its old values, which readers skip because of the count.
        const int n = f.bands();
        for (int k = id - eqhandle::band1; k <= n - 2; ++k)
        {
            f.setHz (k, f.hz (k + 1));
            f.setGain (k, f.gain (k + 1));
            f.setQ (k, f.q (k + 1));
        }
        f.setBands (std::max (n - 1, 0));
    }
    else
    {
        return false;
    }

    f.bump();
    return true;
}

// Changes only the Q of one band, by a fixed factor per call. At a limit the value stays put but
// the counter is still bumped and the result is still true.
template <typename Fields>
bool scrollWidth (Fields f, int id, float wheelDeltaY, float maxQ)
{
    if (! isBandId (id) || wheelDeltaY == 0.0f || ! std::isfinite (wheelDeltaY))
        return false;

    const int j = id - eqhandle::band1;
    // Only the sign of the delta counts, not its size. From a Q of 1, one notch up gives about
    // 0.87 and one notch down 1.15.
    const float q = wheelDeltaY > 0.0f ? f.q (j) / 1.15f : f.q (j) * 1.15f;
    // The finite test also repairs a stored Q of NaN or infinity, which would otherwise survive
    // every further notch; it restarts at the lowest Q.
    f.setQ (j, (q < lowestQ || ! std::isfinite (q)) ? lowestQ : std::min (q, maxQ));
    f.bump();
    return true;
}
} // namespace

//==============================================================================
EqState readEqState (const EqCache& block) noexcept
{
    // The fields are loaded one after another, not as a unit. Callers should take one state and
    // work from it, so that everything they derive agrees.
    EqState s;
    s.hpHz = block.hpHz.load();
    s.lpHz = block.lpHz.load();
    // Copied as stored, out-of-range values included; loops over the bands must go through
    // activeBands().
    s.bandCount = block.bandCount.load();
    for (int j = 0; j < 2; ++j)
    {
        s.bandHz[j] = block.freq[j].load();
        s.bandGainDb[j] = block.gain[j].load();
        s.bandQ[j] = block.width[j].load();
    }
    return s;
}

// The dragged id counts as hot too, so a handle stays large and lit while the pointer runs away
// from it. The radius chosen here also sets the size of the gap in the curve.
CurveHandle makeCurveHandle (int id, float x, float y, int hotId, int draggedId) noexcept
{
    const bool hot = id == hotId || id == draggedId;
    return { x, y, hot ? 3.5f : 2.5f, hot };
}

//==============================================================================
juce::String frequencyText (float hz)
{
    // NaN and infinities are shown as "0", since rounding them to an integer has no defined
    // result.
    if (! std::isfinite (hz))
        hz = 0.0f;

    // The rounded value picks the branch: 999.4 gives "999", while 999.6 rounds to 1000 and goes
    // on to become "1k" below.
    if (juce::roundToInt (hz) < 1000)
        return juce::String (juce::roundToInt (hz));

    // From 9950 Hz one decimal would round up to "10.0", so whole kilohertz take over there.
    if (hz < 9950.0f)
    {
        // 1500 Hz gives "1.5k"; 2000 Hz gives "2.0", which loses its last two characters and
        // becomes "2k".
        auto text = zembrit::fixedDecimals (hz / 1000.0, 1);
        if (text.endsWith (".0"))
            text = text.dropLastCharacters (2);
        return text + "k";
    }

    // Halves away from zero, as the one-decimal texts below 9950 Hz round.
    return juce::String ((juce::int64) std::round (hz / 1000.0)) + "k";
}

juce::Colour& panelInk()
{
    // One colour for the whole program, created on first use. The function returns a reference to
    // it, so an assignment through it affects all later painting.
    static juce::Colour ink (0xffdddddd);
    return ink;
}

void setPanelInk (juce::Colour colour)
{
    panelInk() = colour;
}

// The caller has to hand the returned colour back when its paint ends, or the next panel draws in
// the wrong ink; ScopedPanelInk does this by itself.
juce::Colour swapPanelInk (juce::Colour colour)
{
    const auto previous = panelInk();
    panelInk() = colour;
    return previous;
}

//==============================================================================
void drawControlBackdrop (juce::Graphics& g, juce::Rectangle<float> rect, float alpha)
{
    g.setColour (juce::Colours::white.withAlpha (alpha));
    // Two units on each side add 4 to the width and height; a strongly negative size is held at
    // zero.
    g.fillRoundedRectangle (rect.getX() - 2.0f, rect.getY() - 2.0f, std::max (0.0f, rect.getWidth() + 4.0f),
                            std::max (0.0f, rect.getHeight() + 4.0f), 4.0f);
}

void drawPanelTitle (juce::Graphics& g, juce::Rectangle<float> rect, const juce::String& text, float alpha)
{
    g.setFont (uiFont (9.0f));
    g.setColour (juce::Colour (0xffececec).withAlpha (alpha));
    g.drawText (text, rect, juce::Justification::centredLeft, false);
}

void drawPanelDivider (juce::Graphics& g, float y, float panelWidth)
{
    g.setColour (withAlphaByte (juce::Colours::white, 0x12));
    g.fillRect (12.0f, y, panelWidth - 24.0f, 1.0f);
}

// Draws a half-transparent body and then a stronger outline. A hot handle uses a brighter form of
// the current panel ink for both; the others have a dark body and an outline in the ink itself.
void drawCurveHandle (juce::Graphics& g, const CurveHandle& handle, float alpha)
{
    const auto lit = panelInk().brighter (0.3f);
    const auto circle = juce::Rectangle<float> (handle.radius * 2.0f, handle.radius * 2.0f).withCentre ({ handle.x, handle.y });

    g.setColour ((handle.hot ? lit : juce::Colour (0xff151515)).withAlpha (alpha * 0.5f));
    g.fillEllipse (circle);

    g.setColour (handle.hot ? lit.withAlpha (alpha * 0.9f) : panelInk().withAlpha (alpha * 0.7f));
    g.drawEllipse (circle, 1.2f);
}

juce::Path curveAroundHandles (const std::vector<juce::Point<float>>& points, const std::vector<CurveHandle>& handles)
{
    return strokeAroundHandles (points, handles);
}

//==============================================================================
float frequencyToX (float hz, juce::Rectangle<float> area) noexcept
{
    // A frequency that is no positive number (a bad saved value) sits on the left edge rather
    // than at minus infinity; far beyond 20 kHz it stops one display width to the right.
    const double t = hz > 0.0f ? std::log ((double) hz / 20.0) / std::log (1000.0) : 0.0;
    // 20 Hz gives 0, about 632 Hz gives 0.5 and 20 kHz gives 1. An infinite frequency makes t
    // infinite, and the clamp turns that into 2.
    return area.getX() + area.getWidth() * (float) std::clamp (t, -1.0, 2.0);
}

float xToFrequency (float x, juce::Rectangle<float> area) noexcept
{
    const float t = area.getWidth() > 0.0f ? juce::jlimit (0.0f, 1.0f, (x - area.getX()) / area.getWidth()) : 0.0f;
    // A NaN column passes through jlimit unchanged, so it is caught here and read as 20 Hz.
    return 20.0f * std::pow (1000.0f, std::isfinite (t) ? t : 0.0f);
}

float filterResponseDb (float freq, float hpHz, float lpHz, bool gentle) noexcept
{
    return finiteDb (filterLossDb (freq, hpHz, lpHz, gentle ? 4 : 8));
}

float eqResponseDb (float freq, const EqState& eq) noexcept
{
    // Filters and bands act one after the other, so their magnitudes multiply and their dB values
    // add up.
    double db = filterLossDb (freq, eq.hpHz, eq.lpHz, 8);
    for (int i = 0; i < eq.activeBands(); ++i)
        db += peakingBandDb (freq, eq.bandHz[i], eq.bandGainDb[i], eq.bandQ[i]);
    return finiteDb (db);
}

// Copies the whole block on each call. For a full curve, read one state first and use the other
// overload, as drawEqDisplay does.
float eqResponseDb (float freq, const EqCache& eq) noexcept
{
    return eqResponseDb (freq, readEqState (eq));
}

//==============================================================================
std::vector<EqHandlePosition> eqHandlePositions (const EqState& eq, juce::Rectangle<float> area, float rangeDb)
{
    std::vector<EqHandlePosition> positions;
    positions.reserve (4);
    // The corner handles take their height from the complete response at their own frequency, so a
    // boost nearby lifts them too. With no bands and LP far away, an active HP sits about 3 dB
    // down.
    positions.push_back ({ eqhandle::highPass, frequencyToX (eq.hpHz, area), curveY (eqResponseDb (eq.hpHz, eq), area, rangeDb) });
    positions.push_back ({ eqhandle::lowPass, frequencyToX (eq.lpHz, area), curveY (eqResponseDb (eq.lpHz, eq), area, rangeDb) });
    for (int i = 0; i < eq.activeBands(); ++i)
    {
        // A band's handle shows its own gain, not the summed curve, so it can lie off the stroke
        // where filters or the other band also act. That keeps it matched to the gain a drag
        // stores. A gain that is not finite is drawn at 0 dB because NaN would pass through
        // curveY.
        const float gain = std::isfinite (eq.bandGainDb[i]) ? eq.bandGainDb[i] : 0.0f;
        positions.push_back ({ eqhandle::band1 + i, frequencyToX (eq.bandHz[i], area), curveY (gain, area, rangeDb) });
    }
    return positions;
}

std::vector<EqHandlePosition> eqHandlePositions (const EqCache& eq, juce::Rectangle<float> area, float rangeDb)
{
    return eqHandlePositions (readEqState (eq), area, rangeDb);
}

int hitTestEqHandles (const EqState& eq, juce::Rectangle<float> area, float x, float y, float rangeDb)
{
    const auto positions = eqHandlePositions (eq, area, rangeDb);
    const juce::Point<float> point (x, y);

    // Bands first: a band lying on the HP or LP handle is the one picked there.
    for (const bool bands : { true, false })
        for (const auto& h : positions)
            if ((h.id >= eqhandle::band1) == bands && point.getDistanceFrom ({ h.x, h.y }) <= handleReach)
                return h.id;

    // The right and bottom edges are exclusive. The handles were tested before this, so one that
    // reaches beyond the grown area is still found.
    const auto grown = area.expanded (4.0f);
    if (x >= grown.getX() && x < grown.getRight() && y >= grown.getY() && y < grown.getBottom())
        return eqhandle::emptyArea;
    return eqhandle::outside;
}

int hitTestEqHandles (const EqCache& eq, juce::Rectangle<float> area, float x, float y, float rangeDb)
{
    return hitTestEqHandles (readEqState (eq), area, x, y, rangeDb);
}

void drawEqDisplay (juce::Graphics& g, const EqState& eq, juce::Rectangle<float> area, int hotId,
                    int draggedId, float alpha, float rangeDb, const std::vector<float>* bins)
{
    const float x0 = area.getX(), y0 = area.getY(), w = area.getWidth(), h = area.getHeight();

    drawControlBackdrop (g, area, alpha * 0.03f);

    g.setColour (juce::Colours::white.withAlpha (alpha * 0.05f));
    fillGridLines (g, area);

    if (bins != nullptr)
        drawSpectrum (g, area, *bins, alpha);

    g.setColour (juce::Colours::white.withAlpha (alpha * 0.05f));
    g.fillRect (x0, y0 + h / 2.0f, w, 1.0f);

    std::vector<juce::Point<float>> points;
    // A negative width gives 0 columns, and the loop still adds one point. With a width of 200.5
    // the last point lies at x0 + 200, and the fill's bottom corner covers the rest.
    const int columns = std::max (0, (int) w);
    points.reserve ((size_t) columns + 1);
    for (int i = 0; i <= columns; ++i)
    {
        const float x = x0 + (float) i;
        points.push_back ({ x, curveY (eqResponseDb (xToFrequency (x, area), eq), area, rangeDb) });
    }

    const auto ink = panelInk();
    juce::Path fill;
    // The outline runs from the bottom left up along the curve to the bottom right, so the fill
    // always hangs below the curve.
    fill.startNewSubPath (x0, y0 + h);
    for (const auto& pt : points)
        fill.lineTo (pt);
    fill.lineTo (x0 + w, y0 + h);
    fill.closeSubPath();
    // Both gradient points share x = 0, which makes it purely vertical: faint ink at the top,
    // fully transparent at the bottom.
    g.setGradientFill (juce::ColourGradient (ink.withAlpha (alpha * 0.09f), 0.0f, y0, ink.withAlpha (0.0f), 0.0f, y0 + h, false));
    g.fillPath (fill);

    // Built before the stroke, because their positions and radii decide where it breaks; they are
    // painted after it.
    std::vector<CurveHandle> handles;
    for (const auto& pos : eqHandlePositions (eq, area, rangeDb))
        handles.push_back (makeCurveHandle (pos.id, pos.x, pos.y, hotId, draggedId));

    g.setColour (ink.withAlpha (alpha * 0.5f));
    strokeCurve (g, strokeAroundHandles (points, handles));

    for (const auto& handle : handles)
        drawCurveHandle (g, handle, alpha);

    // The label line: the band being dragged or hovered, else the two corners.
    g.setFont (uiFont (9.0f));
    g.setColour (sandColour().withAlpha (alpha * 0.8f));
    const juce::Rectangle<float> label (x0, y0 + h + 4.0f, w, 12.0f);
    // A dragged band wins over a hovered one; -1 means neither is a band.
    const int labelled = isBandId (draggedId) ? draggedId : (isBandId (hotId) ? hotId : -1);
    const int band = labelled - eqhandle::band1;
    // An id can outlast its band, for instance just after a removal; the count test then falls
    // back to the corner labels instead of showing a stale place.
    if (labelled >= 0 && band < eq.activeBands())
    {
        const float gainDb = std::isfinite (eq.bandGainDb[band]) ? eq.bandGainDb[band] : 0.0f;
        const int gain = juce::roundToInt (gainDb);
        // The minus sign comes with the number, the plus has to be added. 1500 Hz at 5.7 dB reads
        // "1.5k  +6", and 0.4 dB reads "0" without a sign.
        const auto text = frequencyText (eq.bandHz[band]) + "  " + (gain >= 1 ? "+" : "") + juce::String (gain);
        g.drawText (text, label, juce::Justification::centred, false);
    }
    else
    {
        g.drawText (highPassOn (eq.hpHz) ? frequencyText (eq.hpHz) : juce::String ("HP"), label,
                    juce::Justification::centredLeft, false);
        g.drawText (eq.lpHz < offLowPassHz ? frequencyText (eq.lpHz) : juce::String ("LP"), label,
                    juce::Justification::centredRight, false);
    }
}

// Takes one snapshot for the whole paint, so curve, handles and label show the same values.
void drawEqDisplay (juce::Graphics& g, const EqCache& eq, juce::Rectangle<float> area, int hotId,
                    int draggedId, float alpha, float rangeDb, const std::vector<float>* bins)
{
    drawEqDisplay (g, readEqState (eq), area, hotId, draggedId, alpha, rangeDb, bins);
}

//==============================================================================
juce::Point<float> filterHandlePoint (juce::Rectangle<float> area, float cornerHz, float hpHz, float lpHz,
                                      bool gentle) noexcept
{
    // Filters alone never rise above 0 dB, so the full height is used for loss: 3 dB down is an
    // eighth of it, 10 units in an area 80 high. cornerHz is expected to be the HP or LP corner
    // that the handle stands for.
    const float db = filterResponseDb (cornerHz, hpHz, lpHz, gentle);
    return { frequencyToX (cornerHz, area),
             area.getY() + area.getHeight() * juce::jlimit (0.0f, 1.0f, -db / 24.0f) };
}

void drawFilterCurve (juce::Graphics& g, juce::Rectangle<float> area, float hpHz, float lpHz,
                      int hotId, int draggedId, bool gentle)
{
    // A hit code outside the handle ids, so it lights the fill without making either handle hot.
    constexpr int wholeBand = 24;
    const float x0 = area.getX(), y0 = area.getY(), w = area.getWidth(), h = area.getHeight();

    drawControlBackdrop (g, area, 0.03f);
    g.setColour (withAlphaByte (juce::Colours::white, 0x0d));
    fillGridLines (g, area);

    std::vector<juce::Point<float>> points;
    const int columns = std::max (0, (int) w);
    points.reserve ((size_t) columns + 1);
    for (int i = 0; i <= columns; ++i)
    {
        const float x = x0 + (float) i;
        const float db = filterResponseDb (xToFrequency (x, area), hpHz, lpHz, gentle);
        // The same mapping as in filterHandlePoint; change both together, or the handles leave the
        // curve.
        points.push_back ({ x, y0 + h * juce::jlimit (0.0f, 1.0f, -db / 24.0f) });
    }

    const auto ink = panelInk();
    juce::Path fill;
    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            fill.startNewSubPath (points[i]);
        else
            fill.lineTo (points[i]);
    }
    // Closes the shape through the two bottom corners, right one first, so that its outline does
    // not cross itself.
    fill.lineTo (x0 + w, y0 + h);
    fill.lineTo (x0, y0 + h);
    fill.closeSubPath();
    g.setColour (ink.withAlpha (hotId == wholeBand || draggedId == wholeBand ? 0.18f : 0.1f));
    g.fillPath (fill);

    const auto hp = filterHandlePoint (area, hpHz, hpHz, lpHz, gentle);
    const auto lp = filterHandlePoint (area, lpHz, hpHz, lpHz, gentle);
    const std::vector<CurveHandle> handles { makeCurveHandle (eqhandle::highPass, hp.x, hp.y, hotId, draggedId),
                                             makeCurveHandle (eqhandle::lowPass, lp.x, lp.y, hotId, draggedId) };

    g.setColour (withAlphaByte (ink, 0x80));
    strokeCurve (g, strokeAroundHandles (points, handles));

    for (const auto& handle : handles)
        drawCurveHandle (g, handle, 1.0f);
}

//==============================================================================
void dragEqHandle (EqCache& block, juce::Rectangle<float> area, int id, float x, float y, float rangeDb)
{
    dragHandle (CacheFields { block }, area, id, x, y, rangeDb);
}

void dragEqHandle (EqState& block, juce::Rectangle<float> area, int id, float x, float y, float rangeDb)
{
    dragHandle (StateFields { block }, area, id, x, y, rangeDb);
}

bool resetEqHandle (EqCache& block, int id)
{
    return resetHandle (CacheFields { block }, id);
}

bool resetEqHandle (EqState& block, int id)
{
    return resetHandle (StateFields { block }, id);
}

bool scrollEqBandWidth (EqCache& block, int id, float wheelDeltaY, float maxQ)
{
    return scrollWidth (CacheFields { block }, id, wheelDeltaY, maxQ);
}

bool scrollEqBandWidth (EqState& block, int id, float wheelDeltaY, float maxQ)
{
    return scrollWidth (StateFields { block }, id, wheelDeltaY, maxQ);
}
