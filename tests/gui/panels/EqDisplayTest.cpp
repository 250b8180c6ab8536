/*
 * Checks the equaliser display from its arithmetic up to its pixels: frequency labels, filter and
 * band responses, handle positions and picking, edits by drag, reset and wheel, and finally
 * painting and its cost. The same functions take a plain EqState or an EqCache, whose fields are
 * loaded one at a time and whose change counter tells that an edit happened; several tests run
 * both and expect equal results. Handle ids run through everything: 0 is the high-pass, 1 the
 * low-pass, 2 and 3 the bands, 9 the display away from any handle and -1 outside it. Nearly all
 * geometry is measured in one fixed box with a range of 12 dB either way.
 */
#include "gui/panels/PanelProbes.h"

#include "ui/look/Palette.h"
#include "ui/panels/EqDisplay.h"
#include "ui/panels/SpectrumAnalyser.h"

#include <cmath>
#include <iostream>

namespace
{
// Runs from 12 to 180 across and from 18 to 62 down, with 0 dB at y = 40. At a range of 12 dB one
// decibel is 44 / 24, about 1.83 units.
const juce::Rectangle<float> eqBox { 12.0f, 18.0f, 168.0f, 44.0f };

// The gains of -6 and +6 dB put the bands at three quarters and one quarter of the box's height.
// The widths keep their defaults.
EqState twoBands()
{
    EqState s;
    s.hpHz = 100.0f;
    s.lpHz = 8000.0f;
    s.bandCount = 2;
    s.bandHz[0] = 300.0f;
    s.bandGainDb[0] = -6.0f;
    s.bandHz[1] = 3000.0f;
    s.bandGainDb[1] = 6.0f;
    return s;
}

// Leaves the change counter alone, so a test can count only the edits made afterwards. Both band
// slots are copied whatever bandCount says, which carries a spoiled count across without indexing
// past the arrays.
void store (EqCache& c, const EqState& s)
{
    c.hpHz = s.hpHz;
    c.lpHz = s.lpHz;
    c.bandCount = s.bandCount;
    for (int j = 0; j < 2; ++j)
    {
        c.freq[j] = s.bandHz[j];
        c.gain[j] = s.bandGainDb[j];
        c.width[j] = s.bandQ[j];
    }
}

/** A display as a panel draws it: the drawer's area, ink and range. */
struct EqDisplayPanel : juce::Component
{
    EqState state;
    int hotId = -1, draggedId = -1;
    // Not owned: the vector must outlive each paint. Null draws the display without a spectrum.
    const std::vector<float>* bins = nullptr;

    EqDisplayPanel() { setSize (192, 86); }

    void paint (juce::Graphics& g) override
    {
        // The ink is shared state that the drawing reads, so it is set for this paint only and put
        // back on leaving.
        const ScopedPanelInk ink (amberColour());
        drawEqDisplay (g, state, eqBox, hotId, draggedId, 1.0f, 12.0f, bins);
    }
};

// Finds a handle through the same positions that drawing and picking are checked against. A
// missing id fails the test but returns the origin, so the remaining checks still run.
juce::Point<float> handleAt (const EqState& s, int id)
{
    for (auto& h : eqHandlePositions (s, eqBox, 12.0f))
        if (h.id == id)
            return { h.x, h.y };
    ADD_FAILURE() << "no handle " << id;
    return {};
}
} // namespace

TEST (EqDisplay, FrequencyTextRoundsToWholeHertzThenKilohertz)
{
    // Rounding to whole hertz comes first, so 999.6 becomes 1000 and reads "1k". Below 10 kHz one
    // decimal is kept unless it is zero: 1250 gives "1.3k" and 2000 gives "2k". From 9950 on the
    // text is in whole kilohertz, and NaN reads as 0.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "0" }, { 20.0f, "20" }, { 999.4f, "999" }, { 999.6f, "1k" }, { 1000.0f, "1k" },
        { 1250.0f, "1.3k" }, { 1500.0f, "1.5k" }, { 2000.0f, "2k" }, { 9949.0f, "9.9k" },
        { 9950.0f, "10k" }, { 15500.0f, "16k" }, { 20000.0f, "20k" }, { 22500.0f, "23k" },
        { std::numeric_limits<float>::quiet_NaN(), "0" },
    };
    for (auto& [hz, text] : cases)
        EXPECT_EQ (frequencyText (hz), juce::String (text)) << hz;
}

TEST (EqDisplay, ResponsesOfTheFiltersAndBands)
{
    EqState band;
    band.bandCount = 1;
    band.bandHz[0] = 1000.0f;
    band.bandGainDb[0] = 6.0f;
    EqState ignoredBand = band;
    ignoredBand.bandCount = 0;

    struct Case
    {
        const char* name;
        float db, expected, tolerance;
    };
    // An octave below its corner a filter of order n loses 10 log10 (1 + 2^n) dB, which is 24.1
    // for order 8 and 12.3 for the gentle order 4. At the corner it is 3.01 for either. Corners a
    // little inside the ends, such as 20.5 and 19999 Hz, already count as off and must give
    // exactly 0.
    const Case cases[] = {
        { "HP 100 at its corner", filterResponseDb (100.0f, 100.0f, 20000.0f, false), -3.01f, 0.01f },
        { "HP 100 an octave down, order 8", filterResponseDb (50.0f, 100.0f, 20000.0f, false), -24.1f, 0.05f },
        { "HP 100 an octave down, gentle", filterResponseDb (50.0f, 100.0f, 20000.0f, true), -12.3f, 0.05f },
        { "LP 1000 at its corner", filterResponseDb (1000.0f, 20.0f, 1000.0f, true), -3.01f, 0.01f },
        { "HP at 20.5 Hz is off", filterResponseDb (20.0f, 20.5f, 20000.0f, false), 0.0f, 0.0f },
        { "LP at 19999 Hz is off", filterResponseDb (20000.0f, 20.0f, 19999.0f, false), 0.0f, 0.0f },
        { "+6 dB band at its centre", eqResponseDb (1000.0f, band), 6.0f, 0.005f },
        { "+6 dB band four octaves away", eqResponseDb (62.5f, band), 0.0f, 0.1f },
        { "band count 0 ignores the band", eqResponseDb (1000.0f, ignoredBand), 0.0f, 0.0f },
        { "the equaliser's HP is order 8", eqResponseDb (50.0f, [] { EqState s; s.hpHz = 100.0f; return s; }()), -24.1f, 0.05f },
    };
    for (auto& c : cases)
        EXPECT_NEAR (c.db, c.expected, c.tolerance) << c.name;

    // A cache reads the same as the state it holds.
    EqCache cache;
    store (cache, twoBands());
    for (const float hz : { 40.0f, 300.0f, 1000.0f, 3000.0f, 12000.0f })
        EXPECT_EQ (eqResponseDb (hz, cache), eqResponseDb (hz, twoBands())) << hz;
}

TEST (EqDisplay, HandlesRideOnTheCurveAndBandsArePickedFirst)
{
    auto s = twoBands();
    const auto positions = eqHandlePositions (s, eqBox, 12.0f);
    ASSERT_EQ (positions.size(), 4u);
    EXPECT_EQ (positions[0].id, 0);
    EXPECT_EQ (positions[1].id, 1);
    EXPECT_EQ (positions[2].id, 2);
    EXPECT_EQ (positions[3].id, 3);
    // HP and LP sit on the whole curve; the bands at their own gains (+12 dB at the top).
    EXPECT_NEAR (positions[0].y, eqBox.getY() + eqBox.getHeight() * (0.5f - eqResponseDb (100.0f, s) / 24.0f), 1e-4);
    // -6 dB lies a quarter of the 24 dB span under the middle: 0.5 + 6 / 24 = 0.75, or y = 51.
    EXPECT_NEAR (positions[2].y, eqBox.getY() + eqBox.getHeight() * 0.75f, 1e-4);
    EXPECT_NEAR (positions[3].y, eqBox.getY() + eqBox.getHeight() * 0.25f, 1e-4);
    // The axis is logarithmic over the three decades from 20 Hz to 20 kHz, so 3000 Hz lies at ln
    // 150 / ln 1000, about 0.725 of the width, near x = 133.9.
    EXPECT_NEAR (positions[3].x, eqBox.getX() + eqBox.getWidth() * std::log (150.0f) / std::log (1000.0f), 1e-3);

    struct Case
    {
        const char* name;
        juce::Point<float> p;
        int expected;
    };
    const auto lp = handleAt (s, 1);
    // The box is grown by 4 units on each side for picking. Its left and top edges, 8 and 14,
    // still belong to it, while the bottom edge at 66 does not.
    const Case cases[] = {
        { "on HP", handleAt (s, 0), 0 },
        { "7 units right of LP", lp + juce::Point<float> (7.0f, 0.0f), 1 },
        { "on band 1", handleAt (s, 2), 2 },
        { "empty display", { 60.0f, 20.0f }, 9 },
        { "just inside the grown edge", { 8.0f, 14.0f }, 9 },
        { "just outside it", { 7.9f, 14.0f }, -1 },
        { "below the display", { 60.0f, 66.0f }, -1 },
    };
    for (auto& c : cases)
        EXPECT_EQ (hitTestEqHandles (s, eqBox, c.p.x, c.p.y, 12.0f), c.expected) << c.name;

    // A band on top of the LP handle is the one picked there.
    s.bandHz[1] = s.lpHz;
    // The response is read while the band still has +6 dB, so it comes to about 3 dB. With that as
    // the band's new gain the low-pass handle lies near 0 dB, some 5.5 units below the band's. The
    // probe is exactly on the low-pass handle, and the band must still win.
    s.bandGainDb[1] = eqResponseDb (s.lpHz, s);
    EXPECT_EQ (hitTestEqHandles (s, eqBox, handleAt (s, 1).x, handleAt (s, 1).y, 12.0f), 3);

    // Without bands the stored band fields are nowhere.
    s.bandCount = 0;
    EXPECT_EQ (eqHandlePositions (s, eqBox, 12.0f).size(), 2u);
    // The high-pass handle stands near x = 51, too far away to be picked from 35.
    EXPECT_EQ (hitTestEqHandles (s, eqBox, 35.0f, 40.0f, 12.0f), 9);
}

TEST (EqDisplay, DragsWriteTheirFieldsAndAlwaysBumpTheCounter)
{
    struct Case
    {
        const char* name;
        float hp, lp;
        int id;
        juce::Point<float> to;
        float expectHp, expectLp, expectHz, expectGain;
    };
    const float right = eqBox.getRight(), left = eqBox.getX(), top = eqBox.getY();
    // The corners keep a ratio of at least 1.5: a high-pass dragged to 20 kHz stops at 3000 / 1.5
    // = 2000. The low-pass is held to 15000 * 1.5 = 22500 even though that is beyond the display's
    // 20 kHz. Positions outside the box count as its nearest edge, and the middle is the geometric
    // mean, 20 * sqrt (1000) or about 632 Hz. Where band 1 is not dragged, its 1000 Hz and 0 dB
    // are the defaults.
    const Case cases[] = {
        { "HP to the right edge stops 1.5 below LP", 100.0f, 3000.0f, 0, { right, 40.0f }, 2000.0f, 3000.0f, 1000.0f, 0.0f },
        { "HP beyond the left edge is off", 100.0f, 3000.0f, 0, { left - 30.0f, 40.0f }, 20.0f, 3000.0f, 1000.0f, 0.0f },
        { "LP below HP 15 kHz goes to 22.5 kHz", 15000.0f, 20000.0f, 1, { left, 40.0f }, 15000.0f, 22500.0f, 1000.0f, 0.0f },
        { "LP to the right edge is off", 20.0f, 5000.0f, 1, { right + 10.0f, 40.0f }, 20.0f, 20000.0f, 1000.0f, 0.0f },
        { "band 1 to the top left", 20.0f, 20000.0f, 2, { left, top - 5.0f }, 20.0f, 20000.0f, 20.0f, 12.0f },
        { "band 1 to the middle", 20.0f, 20000.0f, 2, { eqBox.getCentreX(), eqBox.getCentreY() }, 20.0f, 20000.0f,
          20.0f * std::sqrt (1000.0f), 0.0f },
        { "band 1 below the display", 20.0f, 20000.0f, 2, { right, 100.0f }, 20.0f, 20000.0f, 20000.0f, -12.0f },
        { "an unknown id", 100.0f, 3000.0f, 7, { right, 40.0f }, 100.0f, 3000.0f, 1000.0f, 0.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqCache cache;
        cache.hpHz = c.hp;
        cache.lpHz = c.lp;
        cache.bandCount = 1;
        const int counter = cache.changeCounter.get();
        dragEqHandle (cache, eqBox, c.id, c.to.x, c.to.y, 12.0f);
        // One step for each call, also for the unknown id, which leaves all the fields as they
        // were.
        EXPECT_EQ (cache.changeCounter.get(), counter + 1);
        // The frequency comes back from a position through an exponential, so the tolerance is
        // relative.
        EXPECT_NEAR (cache.hpHz.load(), c.expectHp, c.expectHp * 1e-4f);
        EXPECT_NEAR (cache.lpHz.load(), c.expectLp, c.expectLp * 1e-4f);
        EXPECT_NEAR (cache.freq[0].load(), c.expectHz, c.expectHz * 1e-4f);
        EXPECT_NEAR (cache.gain[0].load(), c.expectGain, 1e-4f);

        // A scratch state takes the same edit.
        EqState scratch;
        scratch.hpHz = c.hp;
        scratch.lpHz = c.lp;
        scratch.bandCount = 1;
        dragEqHandle (scratch, eqBox, c.id, c.to.x, c.to.y, 12.0f);
        // Exact equality: the plain state and the cache must go through the same arithmetic.
        EXPECT_EQ (scratch.hpHz, cache.hpHz.load());
        EXPECT_EQ (scratch.lpHz, cache.lpHz.load());
        EXPECT_EQ (scratch.bandHz[0], cache.freq[0].load());
        EXPECT_EQ (scratch.bandGainDb[0], cache.gain[0].load());
    }
}

TEST (EqDisplay, ResetPutsCornersBackAndRemovesBands)
{
    struct Case
    {
        const char* name;
        int bands, id;
        bool changed;
        int expectBands;
        float expectHp, expectLp, band0Hz, band0Gain;
    };
    // Band 1 at 300 Hz -6 dB, band 2 at 3 kHz +6 dB, HP 100, LP 8k.
    const Case cases[] = {
        { "HP", 2, 0, true, 2, 20.0f, 8000.0f, 300.0f, -6.0f },
        { "LP", 2, 1, true, 2, 100.0f, 20000.0f, 300.0f, -6.0f },
        { "band 1 of two: band 2 moves down", 2, 2, true, 1, 100.0f, 8000.0f, 3000.0f, 6.0f },
        { "band 2 of two", 2, 3, true, 1, 100.0f, 8000.0f, 300.0f, -6.0f },
        { "the only band", 1, 2, true, 0, 100.0f, 8000.0f, 300.0f, -6.0f },
        { "the empty display", 2, 9, false, 2, 100.0f, 8000.0f, 300.0f, -6.0f },
        { "outside", 2, -1, false, 2, 100.0f, 8000.0f, 300.0f, -6.0f },
        { "a band count of 3 reads as 2", 3, 2, true, 1, 100.0f, 8000.0f, 3000.0f, 6.0f },
        { "a band count of -1 reads as none", -1, 2, true, 0, 100.0f, 8000.0f, 300.0f, -6.0f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = twoBands();
        s.bandQ[1] = 4.0f;
        s.bandCount = c.bands;
        EqCache cache;
        store (cache, s);
        const int counter = cache.changeCounter.get();

        EXPECT_EQ (resetEqHandle (cache, c.id), c.changed);
        // Unlike a drag, a reset that changes nothing must leave the counter alone, so whoever
        // watches it sees no false edit.
        EXPECT_EQ (cache.changeCounter.get(), counter + (c.changed ? 1 : 0));
        EXPECT_EQ (cache.bandCount.load(), c.expectBands);
        EXPECT_EQ (cache.hpHz.load(), c.expectHp);
        EXPECT_EQ (cache.lpHz.load(), c.expectLp);
        EXPECT_EQ (cache.freq[0].load(), c.band0Hz);
        EXPECT_EQ (cache.gain[0].load(), c.band0Gain);

        EXPECT_EQ (resetEqHandle (s, c.id), c.changed);
        EXPECT_EQ (s.bandCount, c.expectBands);
        EXPECT_EQ (s.bandHz[0], c.band0Hz);
    }
}

TEST (EqDisplay, TheWheelStepsABandsWidthWithinItsLimits)
{
    struct Case
    {
        const char* name;
        int id;
        float q, delta;
        bool changed;
        float expectQ;
    };
    // Only the sign of the delta matters, one step being a factor of 1.15. Up divides Q and so
    // widens the band, down multiplies it. The result is then held to 0.3 and the limit passed in:
    // 0.31 / 1.15 is about 0.27 and becomes 0.3, while 9.5 * 1.15 is about 10.9 and becomes 10.
    const Case cases[] = {
        { "up widens", 2, 1.0f, 0.5f, true, 1.0f / 1.15f },
        { "down narrows", 3, 1.0f, -0.5f, true, 1.15f },
        { "any notch size is one step", 2, 1.0f, 40.0f, true, 1.0f / 1.15f },
        { "0.31 up stops at 0.3", 2, 0.31f, 0.1f, true, 0.3f },
        { "9.5 down stops at the limit", 2, 9.5f, -0.1f, true, 10.0f },
        { "no movement", 2, 1.0f, 0.0f, false, 1.0f },
        { "the HP handle", 0, 1.0f, 0.5f, false, 1.0f },
        { "the LP handle", 1, 1.0f, 0.5f, false, 1.0f },
        { "the empty display", 9, 1.0f, 0.5f, false, 1.0f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EqCache cache;
        cache.bandCount = 2;
        // Id 3 edits slot 1 and id 2 slot 0. For the ids that are no band, slot 0 is watched to
        // see that it stays put.
        const int j = c.id == 3 ? 1 : 0;
        cache.width[j] = c.q;
        const int counter = cache.changeCounter.get();
        EXPECT_EQ (scrollEqBandWidth (cache, c.id, c.delta, 10.0f), c.changed);
        EXPECT_NEAR (cache.width[j].load(), c.expectQ, 1e-5f);
        EXPECT_EQ (cache.changeCounter.get(), counter + (c.changed ? 1 : 0));
    }

    // The master page's limit is 3.
    EqState s;
    // 2.9 * 1.15 is about 3.3, which the limit passed in cuts to exactly 3.
    s.bandQ[0] = 2.9f;
    EXPECT_TRUE (scrollEqBandWidth (s, 2, -1.0f, 3.0f));
    EXPECT_EQ (s.bandQ[0], 3.0f);
}

TEST (EqDisplay, BadValuesInABlockGiveFinitePositionsAndNoBandBeyondTwo)
{
    struct Case
    {
        const char* name;
        std::function<void (EqState&)> spoil;
        size_t handles;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The handle count is the two corners plus the band count held to 0 to 2. Bad frequencies,
    // widths and gains do not remove a handle; they only have to give it a finite place.
    const Case cases[] = {
        { "band count 3", [] (EqState& s) { s.bandCount = 3; }, 4 },
        { "band count -1", [] (EqState& s) { s.bandCount = -1; }, 2 },
        { "band at 0 Hz", [] (EqState& s) { s.bandHz[0] = 0.0f; }, 4 },
        { "bands above Nyquist", [] (EqState& s) { s.bandHz[0] = 30000.0f; s.bandHz[1] = 1.0e9f; }, 4 },
        { "corners at 0 Hz", [] (EqState& s) { s.hpHz = 0.0f; s.lpHz = 0.0f; }, 4 },
        { "corners above Nyquist", [] (EqState& s) { s.hpHz = 40000.0f; s.lpHz = 90000.0f; }, 4 },
        { "a Q of 0 and a NaN gain", [=] (EqState& s) { s.bandQ[0] = 0.0f; s.bandGainDb[1] = nan; }, 4 },
        { "NaN corners", [=] (EqState& s) { s.hpHz = nan; s.lpHz = nan; }, 4 },
    };

    EqDisplayPanel panel;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = twoBands();
        c.spoil (s);

        const auto positions = eqHandlePositions (s, eqBox, 12.0f);
        EXPECT_EQ (positions.size(), c.handles);
        for (auto& h : positions)
            EXPECT_TRUE (std::isfinite (h.x) && std::isfinite (h.y)) << h.id;
        // Stops at the first bad column, since one broken value tends to spoil the whole curve.
        for (float x = eqBox.getX(); x <= eqBox.getRight(); x += 1.0f)
            ASSERT_TRUE (std::isfinite (eqResponseDb (xToFrequency (x, eqBox), s)));
        for (const float hz : { 0.0f, 24000.0f, 96000.0f })
            EXPECT_TRUE (std::isfinite (filterResponseDb (hz, s.hpHz, s.lpHz, false)));

        // The returned values do not matter here. The calls must come through the spoiled values,
        // and the reset must leave a usable count even when it started at 3 or -1.
        EqCache cache;
        store (cache, s);
        hitTestEqHandles (cache, eqBox, 50.0f, 40.0f, 12.0f);
        resetEqHandle (cache, 3);
        EXPECT_GE (cache.bandCount.load(), 0);
        EXPECT_LE (cache.bandCount.load(), 2);

        panel.state = s;
        // Asks for band 2 to be lit even in the case where no band is active.
        panel.hotId = 3;
        zbgui::snapshot (panel); // must not assert or crash
    }
}

TEST (EqDisplay, TheLabelLineShowsTheDraggedOrHoveredBandElseTheCorners)
{
    EqDisplayPanel panel;
    // The label line starts 4 units under the box and is 12 high, from y = 66 to 78 in a panel 86
    // high.
    const juce::Rectangle<float> label (eqBox.getX(), eqBox.getBottom() + 4.0f, eqBox.getWidth(), 12.0f);
    const auto font = uiFont (9.0f);
    constexpr float scale = 3.0f;

    struct Case
    {
        const char* name;
        int bands, hot, dragged;
        float hp, lp, band0Hz, band0Gain;
        const char *centre, *left, *right;
    };
    // Band gains are rounded to whole decibels and only a rounded gain above zero gets a plus, so
    // 3.2 reads "+3" and 0.4 reads "0". An id beyond the active bands counts as no band. A corner
    // that is off shows its name in place of a frequency.
    const Case cases[] = {
        { "hovered band", 2, 2, -1, 100.0f, 8000.0f, 1200.0f, 3.2f, "1.2k  +3", "", "" },
        { "negative gain", 1, 2, -1, 100.0f, 8000.0f, 250.0f, -6.0f, "250  -6", "", "" },
        { "no gain, no sign", 1, 2, -1, 100.0f, 8000.0f, 250.0f, 0.4f, "250  0", "", "" },
        { "the dragged band wins over the hovered one", 2, 2, 3, 100.0f, 8000.0f, 250.0f, 0.0f, "3k  +6", "", "" },
        { "a hovered band that is not active", 1, 3, -1, 150.0f, 5000.0f, 250.0f, 0.0f, "", "150", "5k" },
        { "no band: the corners", 2, 0, -1, 150.0f, 5000.0f, 250.0f, 0.0f, "", "150", "5k" },
        { "filters off", 2, -1, -1, 20.5f, 19999.0f, 250.0f, 0.0f, "", "HP", "LP" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = twoBands();
        s.bandCount = c.bands;
        s.hpHz = c.hp;
        s.lpHz = c.lp;
        s.bandHz[0] = c.band0Hz;
        s.bandGainDb[0] = c.band0Gain;
        panel.state = s;
        panel.hotId = c.hot;
        panel.draggedId = c.dragged;
        const auto image = zbgui::snapshot (panel, scale);

        // An empty centre text marks the cases where the corners are shown instead of a band.
        if (*c.centre != 0)
        {
            EXPECT_GT (zbgui::textMatch (image, scale, label, c.centre, font, juce::Justification::centred), 0.9f);
        }
        else
        {
            // Each word alone in its half of the line.
            const auto leftHalf = label.withWidth (label.getWidth() / 2.0f);
            EXPECT_GT (zbgui::textMatch (image, scale, leftHalf, c.left, font, juce::Justification::centredLeft), 0.9f);
            const auto rightHalf = leftHalf.withX (label.getCentreX());
            EXPECT_GT (zbgui::textMatch (image, scale, rightHalf, c.right, font, juce::Justification::centredRight), 0.9f);
        }
    }
}

TEST (EqDisplay, TheCurveTheHandlesAndTheSpectrumAreDrawnInThePanelInk)
{
    EqDisplayPanel panel;
    panel.state = twoBands();
    constexpr float scale = 4.0f;

    // A hot handle is filled with the ink brightened, a cold one dark.
    panel.hotId = 3;
    auto image = zbgui::snapshot (panel, scale);
    const auto band2 = handleAt (panel.state, 3), band1 = handleAt (panel.state, 2);
    const auto lit = amberColour().brighter (0.3f);
    // The panel paints no ground of its own, so the snapshot stays transparent behind the display
    // and the expected colours carry an alpha.
    EXPECT_TRUE (zbgui::pixelNear (image, scale, band2, lit.withAlpha (0.5f), 12, "eq-hot-handle"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, band1, juce::Colour (0xff151515).withAlpha (0.5f), 12, "eq-cold-handle"));

    // The stroke stops short of a handle: just outside the hot handle's ring, along the curve, the
    // stroke is drawn again.
    const float x = band2.x + 8.0f;
    // The height comes from the whole response, as the curve is drawn from it, and not from the
    // band's gain alone.
    const float y = eqBox.getY() + eqBox.getHeight() * (0.5f - eqResponseDb (xToFrequency (x, eqBox), panel.state) / 24.0f);
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, { x, y }, juce::Colours::transparentBlack, 40, "eq-stroke"));

    // No spectrum without bins; with a sine's bins, the area under the sine's column is lit and
    // far from it (below -78 dB) nothing is added.
    const juce::Point<float> underSine (frequencyToX (996.1f, eqBox), eqBox.getY() + 4.0f);
    const juce::Point<float> quiet (frequencyToX (60.0f, eqBox), eqBox.getY() + 4.0f);

    // 85 cycles in 4096 samples is 996.1 Hz at 48 kHz, the frequency that underSine is placed at.
    AnalyserRing ring;
    for (int i = 0; i < AnalyserRing::size; ++i)
        ring.samples[i] = (float) std::sin (juce::MathConstants<double>::twoPi * 85.0 * i / 4096.0);
    SpectrumAnalyser analyser;
    analyser.update (ring, eqBox, 1.0 / 60.0);
    // Points into the analyser, which has to stay alive until the snapshot is taken.
    panel.bins = &analyser.bins;
    const auto withSpectrum = zbgui::snapshot (panel, scale);

    // The earlier image has the same state and the same hot handle, so the difference in alpha
    // comes from the spectrum alone.
    EXPECT_GT (zbgui::probe (withSpectrum, scale, underSine).getAlpha(), zbgui::probe (image, scale, underSine).getAlpha() + 4);
    EXPECT_TRUE (zbgui::pixelNear (withSpectrum, scale, quiet, zbgui::probe (image, scale, quiet), 2, "eq-quiet-spectrum"));
}

TEST (EqDisplay, ThePanelInkIsSwappedForAPaintAndPutBack)
{
    const auto before = panelInk();
    EXPECT_EQ (swapPanelInk (juce::Colour (0xff123456)), before);
    EXPECT_EQ (panelInk(), juce::Colour (0xff123456));
    {
        const ScopedPanelInk scoped (alertColour());
        EXPECT_EQ (panelInk(), alertColour());
    }
    EXPECT_EQ (panelInk(), juce::Colour (0xff123456));
    // The ink must come back when a paint is left by an exception too, which works because the
    // scoped object's destructor runs while the stack unwinds.
    try
    {
        const ScopedPanelInk scoped (amberColour());
        throw std::runtime_error ("paint left early");
    }
    catch (const std::runtime_error&) {}
    EXPECT_EQ (panelInk(), juce::Colour (0xff123456));
    // The ink outlives this test, so the one found at the start is put back for those that follow.
    setPanelInk (before);
}

TEST (EqDisplay, TheCurveOverASpectrumPaintsWithinTheDrawersShareOfTheFrame)
{
    // The drawer's 192 x 86 units of the 600 x 520 design space: 5.3 % of 10 ms.
    const double budgetMs = 10.0 * 192.0 * 86.0 / (600.0 * 520.0);
    AnalyserRing ring;
    // A fixed seed gives the same noise on each run, so the measured times can be compared.
    juce::Random random (3);
    for (auto& s : ring.samples)
        s = random.nextFloat() * 2.0f - 1.0f;
    SpectrumAnalyser analyser;
    analyser.update (ring, eqBox, 1.0 / 60.0);
    // Without an active analyser the measurement would leave out the spectrum and pass too easily.
    ASSERT_TRUE (analyser.active);

    EqDisplayPanel panel;
    panel.state = twoBands();
    panel.hotId = 2;
    panel.bins = &analyser.bins;
    const double ms = zbgui::medianPaintMs (panel, zbgui::largestScale, 31);
    std::cout << "[ figure   ] equaliser display with spectrum at 5/3: " << ms << " ms median (budget " << budgetMs << " ms)\n";
    // The figure is printed in any case, but it is held to the budget only where timings mean
    // something, and then with a margin for a busy machine.
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, budgetMs * zbgui::busyMachineMargin);
}
