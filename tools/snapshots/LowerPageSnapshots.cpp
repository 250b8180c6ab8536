// The drawer's equaliser page, the master page and the resynthesis panel, fed as the editor
// feeds them.

#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/panels/FxDrawer.h"
#include "ui/panels/MasterBox.h"
#include "ui/panels/ResynthBox.h"

#include <cmath>

namespace
{
// Takes the value in the parameter's own units, such as -6 for a level, and converts it to the 0
// to 1 range that the host call wants.
void setParam (SnapshotContext& ctx, const juce::String& id, float value)
{
    // An unknown id is skipped without a word, so a misspelt one leaves the default in the
    // picture.
    if (auto* p = ctx.parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

/** A drum-like mix in a ring, shown to an analyser for a few frames. */
void showSpectrum (SpectrumAnalyser& analyser, juce::Rectangle<float> area, double lowHz)
{
    // Lives only for this call, so the analyser has to take what it needs during the updates
    // below.
    AnalyserRing ring;
    // The fixed seed gives the same noise on each run, which keeps the pictures comparable.
    juce::Random random (23);
    float low = 0.0f;
    for (int i = 0; i < AnalyserRing::size; ++i)
    {
        // A one-pole low-pass: each sample moves low 5 % of the way towards a new random value
        // between -1 and 1, which turns white noise into rumble.
        low += 0.05f * (random.nextFloat() * 2.0f - 1.0f - low);
        double s = 0.6 * low + 0.02 * (random.nextFloat() * 2.0f - 1.0f);
        // The second partial follows the first: a lowHz of 70 gives tones at 70, 210 and 4200 Hz
        // for a sample rate of 48000.
        for (const auto& [hz, level] : { std::pair<double, double> { lowHz, 0.4 }, { 3.0 * lowHz, 0.12 }, { 4200.0, 0.04 } })
            s += level * std::sin (juce::MathConstants<double>::twoPi * hz * i / 48000.0);
        ring.samples[i] = (float) s;
    }
    // The time step is passed in, so four frames stand for about 67 ms without any waiting.
    for (int frame = 0; frame < 4; ++frame)
        analyser.update (ring, area, 1.0 / 60.0);
}

// Writes both bands whatever the band count says, so a caller with one band still has to pass
// values for the second. The change counter goes up last, once the whole set is in place.
void setEq (EqCache& eq, float hp, float lp, int bands, float f1, float g1, float q1, float f2, float g2, float q2)
{
    eq.hpHz.exchange (hp);
    eq.lpHz.exchange (lp);
    eq.freq[0].exchange (f1);
    eq.gain[0].exchange (g1);
    eq.width[0].exchange (q1);
    eq.freq[1].exchange (f2);
    eq.gain[1].exchange (g2);
    eq.width[1].exchange (q2);
    eq.bandCount.exchange (bands);
    eq.changeCounter.increment();
}

/** The drawer on its EQ page for slot 5, with two bands and locks on step 4. */
std::unique_ptr<FxDrawer> eqPage (SnapshotContext& ctx, juce::uint32 selection, int focus)
{
    // One number selects the instrument, ends the parameter id ("eq5") and indexes the EQ block
    // and its locks. These have to agree, or the page would be filled for one slot and show
    // another.
    constexpr int slot = 5;
    setParam (ctx, "instrumentType", (float) slot);
    setParam (ctx, "eq" + juce::String (slot), 1.0f);
    auto& proc = ctx.processor;
    setEq (proc.eqBlocks[slot], 45.0f, 14000.0f, 2, 300.0f, -4.0f, 1.2f, 3000.0f, 5.0f, 1.8f);
    // Clears the slot's locks on all steps first, so that the three set below are the only ones
    // left.
    for (int n = 0; n < ZembritProcessor::numSteps; ++n)
        for (int r = 0; r < zembrit::numEqLockRows; ++r)
            proc.eqStepLocks[slot][r][n] = zembrit::noLock();
    // The locks sit well away from the block's own values, 160 against 45, 6000 against 3000 and 9
    // against 5, so that locked and unlocked handles can be told apart.
    proc.eqStepLocks[slot][zembrit::eqLockHp][4] = 160.0f;
    proc.eqStepLocks[slot][zembrit::eqLockBell2Freq][4] = 6000.0f;
    proc.eqStepLocks[slot][zembrit::eqLockBell2Gain][4] = 9.0f;

    auto d = std::make_unique<FxDrawer>();
    d->setSize (192, 86);
    d->processor = &proc;
    d->page = FxDrawer::eqPage;
    d->openAmount = 1.0f;
    d->eqOffAmount = 0.0f;
    // Both callbacks capture by value because they are called after this function has returned. In
    // the selection bit n stands for step n, so steps 4 and 9 make 528.
    d->getSelectedSteps = [selection] { return selection; };
    d->getFocusStep = [focus] { return focus; };
    showSpectrum (d->analyser, d->getEqArea(), 70.0);
    return d;
}

/** The master page with the mixer set as a small kit would have it. */
std::unique_ptr<MasterBox> masterPage (SnapshotContext& ctx, int soloSlot, bool compOn, float reductionDb)
{
    setParam (ctx, "instrumentType", 3.0f);
    const float levels[8] { 0.0f, -6.0f, -9.0f, -2.0f, -4.0f, -12.0f, -60.0f, -4.0f };
    // Slot 4 is the one muted slot in each master picture; a soloSlot of -1 equals no index and
    // leaves every solo off.
    for (int s = 0; s < 8; ++s)
    {
        setParam (ctx, "level" + juce::String (s), levels[s]);
        setParam (ctx, "solo" + juce::String (s), s == soloSlot ? 1.0f : 0.0f);
        setParam (ctx, "mute" + juce::String (s), s == 4 ? 1.0f : 0.0f);
    }
    setParam (ctx, "masterVolume", -1.0f);
    setParam (ctx, "compOn", compOn ? 1.0f : 0.0f);
    setParam (ctx, "comp", 0.55f);
    setParam (ctx, "masterDrive", 0.3f);
    setParam (ctx, "masterFdbk", 0.15f);
    setParam (ctx, "masterBfr", 0.482f);
    // The band count is 1, so the last three values only fill the second band's fields.
    setEq (ctx.processor.eqBlocks[ZembritProcessor::masterEqBlock], 30.0f, 18000.0f, 1, 2500.0f, 2.5f, 0.7f, 1000.0f, 0.0f, 0.3f);

    auto m = std::make_unique<MasterBox>();
    m->setSize (192, 172);
    m->processor = &ctx.processor;
    // Positions and slot numbers differ here: the second position holds slot 3, whose level is -2,
    // not slot 1 with -6.
    m->slotOrder = { 0, 3, 1, 2, 4, 5, 6, 7 };
    m->gainReductionDb = reductionDb;
    showSpectrum (m->analyser, m->getEqArea(), 55.0);
    // Comes after the processor pointer and the parameters, so that it finds the finished mix.
    m->syncFromProcessor();
    return m;
}

// The on flag goes to two places, the slot's parameter and the panel's offAmount, which runs the
// other way: on gives 0, off gives 1.
std::unique_ptr<ResynthBox> resynthPanel (SnapshotContext& ctx, bool on)
{
    constexpr int slot = 2;
    setParam (ctx, "instrumentType", (float) slot);
    setParam (ctx, "resynth" + juce::String (slot), on ? 1.0f : 0.0f);
    setParam (ctx, "bodyAir" + juce::String (slot), 0.3f);
    setParam (ctx, "snap" + juce::String (slot), 1.25f);
    setParam (ctx, "density" + juce::String (slot), 0.6f);
    setParam (ctx, "formant" + juce::String (slot), -3.0f);

    auto r = std::make_unique<ResynthBox>();
    r->setSize (192, 150);
    r->processor = &ctx.processor;
    r->offAmount = on ? 0.0f : 1.0f;
    return r;
}
} // namespace

// Steps selected, focus on step 4: the locked HP and band 2 drawn filled.
ZEMBRIT_SNAPSHOT ("fx-eq-page", "locks", [] (SnapshotContext& ctx) { return eqPage (ctx, (1u << 4) | (1u << 9), 4); });
// No selection, step 4 playing: small dots where its locks move the handles.
ZEMBRIT_SNAPSHOT ("fx-eq-page", "dots", [] (SnapshotContext& ctx) { return eqPage (ctx, 0u, 4); });
// Reuses the finished page and changes only the amount the drawer holds; the parameter "eq5" stays
// at 1. A focus of -1 names no step.
ZEMBRIT_SNAPSHOT ("fx-eq-page", "eq-off", [] (SnapshotContext& ctx) {
    auto d = eqPage (ctx, 0u, -1);
    d->eqOffAmount = 1.0f;
    return d;
});
ZEMBRIT_SNAPSHOT ("master-page", "plain", [] (SnapshotContext& ctx) { return masterPage (ctx, -1, false, 0.0f); });
ZEMBRIT_SNAPSHOT ("master-page", "solo", [] (SnapshotContext& ctx) { return masterPage (ctx, 3, false, 0.0f); });
// The 5 dB of reduction is handed in, since no audio is run through the processor to produce any.
ZEMBRIT_SNAPSHOT ("master-page", "comp-on", [] (SnapshotContext& ctx) { return masterPage (ctx, -1, true, 5.0f); });
ZEMBRIT_SNAPSHOT ("resynth-panel", "on", [] (SnapshotContext& ctx) { return resynthPanel (ctx, true); });
ZEMBRIT_SNAPSHOT ("resynth-panel", "off", [] (SnapshotContext& ctx) { return resynthPanel (ctx, false); });
