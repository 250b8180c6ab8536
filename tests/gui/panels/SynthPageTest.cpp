/*
 * Drives a SynthPage without a window: each test sets the page's public state, clicks the centre
 * of a named zone or sends a key, then checks the recorded callbacks, the status text, the zone
 * geometry or single pixels of a snapshot. The fixture ties every callback to one shared log, so
 * tests that count calls clear it first or count from an empty start. Zones are laid out afresh
 * for each lookup because they depend on the page's current state. The page's timer is stepped by
 * calling its callback directly, which keeps the timing tests independent of real time.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "core/TextConstants.h"
#include "ui/look/Palette.h"
#include "ui/panels/SynthPage.h"

namespace
{
// The page as the editor opens it over the sample view (472 x 116), every callback recorded.
struct SynthPageFixture : ::testing::Test
{
    // Declared before page so that it is destroyed after it: the page's callbacks hold a pointer
    // to editor.log, and the page is still a child of the editor when it goes.
    zbgui::EditorStandIn editor;
    SynthPage page;

    SynthPageFixture()
    {
        // Position and size in the editor's 600 x 520 space. Only the size matters to the tests,
        // since probes and clicks use the page's own coordinates.
        editor.hold (page, { 116, 218, 472, 116 });
        page.onMake = editor.log.recorder<bool> ("make");
        page.onPreview = editor.log.recorder<> ("preview");
        page.onSave = editor.log.recorder<> ("save");
        page.onUse = editor.log.recorder<> ("use");
        page.onCancel = editor.log.recorder<> ("cancel");
        page.onKindChange = editor.log.recorder<int> ("kind");
        // A slot of -1 means a closed page, which paints nothing, so a slot must be set before any
        // snapshot can show something.
        page.pageSlot = 2;
    }

    SynthPage::Zone zone (const juce::String& name)
    {
        // Laid out again on every call: a new size, kind or picker setting moves or removes zones,
        // and an older list would send clicks to the wrong place.
        zones = page.layoutZones();
        for (auto& z : zones)
            if (z.name == name)
                return z;
        // A missing zone ends the test with its name, where an empty rectangle would turn into a
        // click at the origin that fires nothing and could pass as a disabled button.
        throw std::runtime_error ("no zone " + name.toStdString());
    }

    void press (const juce::String& name) { zbgui::click (page, zone (name).area.getCentre()); }

    // Sets only the three values that decide which controls are enabled. Kind, preview length and
    // hover keep whatever the test gave them, and an empty name stands for no sound.
    void setState (bool sound, bool busy, bool saved)
    {
        page.soundName = sound ? "Dusty Kick 3" : "";
        page.busy = busy;
        page.saved = saved;
    }

    std::vector<SynthPage::Zone> zones;
};

// The page draws translucent colours over an opaque fill; this works out the opaque colour a probe
// should then find. The order of the arguments matters, as overlaidWith is called on the lower
// colour.
juce::Colour over (juce::Colour top, juce::Colour bottom) { return bottom.overlaidWith (top); }
} // namespace

TEST_F (SynthPageFixture, ControlsAndKeysFireOnlyWhatTheStateAllows)
{
    struct Case
    {
        const char* state;
        bool sound, busy, saved;
        // fired callback per control; "" = nothing
        const char *newer, *vary, *preview, *save, *use, *cancel, *returnKey, *escapeKey;
    };
    // Busy blocks everything that would make, store or hand over a sound, but an existing sound
    // can still be previewed. Saved blocks only a second save. Cancel works in every row.
    const Case cases[] = {
        { "no sound", false, false, false, "make", "", "", "", "", "cancel", "", "cancel" },
        { "ready", true, false, false, "make", "make", "preview", "save", "use", "cancel", "use", "cancel" },
        { "saved", true, false, true, "make", "make", "preview", "", "use", "cancel", "use", "cancel" },
        { "busy", true, true, false, "", "", "preview", "", "", "cancel", "", "cancel" },
        { "busy, no sound", false, true, false, "", "", "", "", "", "cancel", "", "cancel" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        setState (c.sound, c.busy, c.saved);
        const std::pair<const char*, const char*> controls[] = {
            { "new", c.newer }, { "vary", c.vary }, { "preview", c.preview },
            { "save", c.save }, { "use", c.use }, { "cancel", c.cancel },
        };
        for (auto& [control, fired] : controls)
        {
            // Cleared before each press so that the call count below belongs to this control
            // alone.
            editor.log.clear();
            press (control);
            SCOPED_TRACE (control);
            // Tests the first character, so an empty string in the table means that the press must
            // fire nothing at all.
            if (*fired == 0)
                EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
            else
            {
                // Must be an ASSERT: the next line indexes calls[0], which does not exist when
                // nothing was fired.
                ASSERT_EQ (editor.log.calls.size(), 1u) << editor.log.describe();
                EXPECT_EQ (editor.log.calls[0].name, fired);
            }
        }

        editor.log.clear();
        // The result matters as much as the callback: a key the page reports as unused can travel
        // on to its parent, so Return must be refused when there is nothing to use.
        const bool returnUsed = zbgui::key (page, juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (returnUsed, *c.returnKey != 0);
        EXPECT_EQ (editor.log.count ("use"), *c.returnKey != 0 ? 1 : 0);
        EXPECT_TRUE (zbgui::key (page, juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_EQ (editor.log.count ("cancel"), 1);
        // The preview press may have started the page's timer; it is stopped so that no glow runs
        // on into the next row.
        page.stopTimer();
    }

    // MAKE NEW and TWEAK tell the owner which one was asked for.
    setState (true, false, false);
    // Clears the Return and Escape calls of the last row, so the two make calls stand at indexes 0
    // and 1.
    editor.log.clear();
    press ("new");
    press ("vary");
    ASSERT_EQ (editor.log.count ("make"), 2);
    // The flag is false for a new sound and true for a variation of the current one.
    EXPECT_FALSE ((bool) editor.log.calls[0].args[0]);
    EXPECT_TRUE ((bool) editor.log.calls[1].args[0]);
}

TEST_F (SynthPageFixture, ModifiedAndOtherKeysAreLeftUnused)
{
    // In this state plain Return and Escape both act, so silence below comes from the modifier or
    // the other key and not from a disabled control.
    setState (true, false, false);
    const juce::KeyPress unused[] = {
        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0),
        juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::ctrlModifier, 0),
        juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::altModifier, 0),
        juce::KeyPress (juce::KeyPress::spaceKey),
        juce::KeyPress ('s'),
    };
    // Each key must be both refused and without effect; the log is checked once after all of them.
    for (auto& k : unused)
        EXPECT_FALSE (zbgui::key (page, k)) << k.getTextDescription();
    EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
}

TEST_F (SynthPageFixture, DisabledButtonsAreDrawnFaint)
{
    // The opaque page background, needed because outlines are drawn translucent and mix with it.
    const auto pageFill = juce::Colour (0xff0e0e0e);
    const float scale = 2.0f;
    setState (false, false, false);
    // Without a sound, SAVE, USE and PREVIEW are all disabled in one picture, while CANCEL serves
    // as the enabled counterpart.
    auto image = zbgui::snapshot (page, scale);
    // The outline's left edge at mid height: SAVE, USE and TWEAK disabled, CANCEL always on.
    auto edge = [&] (const juce::String& name) {
        // At scale 2 an offset of 0.75 falls on the second pixel of the edge: a zone at x 8 is
        // probed at floor (8.75 * 2) = 17.
        auto a = zone (name).area;
        return juce::Point<float> (a.getX() + 0.75f, a.getCentreY());
    };
    // withAlpha replaces the alpha with the disabled value, while the enabled outlines below scale
    // the colour's own alpha by 0.85.
    const auto faintAmber = over (amberColour().withAlpha (SynthPage::disabledAlpha), pageFill);
    const auto faintAccent = over (accentColour().withAlpha (SynthPage::disabledAlpha), pageFill);
    EXPECT_TRUE (zbgui::pixelNear (image, scale, edge ("save"), faintAmber, 3, "synth-disabled-save"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, edge ("use"), faintAccent, 3, "synth-disabled-use"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, edge ("preview"), faintAccent, 3, "synth-disabled-preview"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, edge ("cancel"),
                                   over (juce::Colour (0xffff3d5a).withMultipliedAlpha (0.85f), pageFill), 3,
                                   "synth-enabled-cancel"));

    // A sound that is not yet saved enables SAVE, so the same edge must now show the stronger
    // outline.
    setState (true, false, false);
    image = zbgui::snapshot (page, scale);
    EXPECT_TRUE (zbgui::pixelNear (image, scale, edge ("save"), over (amberColour().withMultipliedAlpha (0.85f), pageFill), 3,
                                   "synth-enabled-save"));
    // A hovered enabled button is filled.
    page.setHoverZone ("use");
    // A snapshot is a finished picture, so the hover change shows only in a new one.
    image = zbgui::snapshot (page, scale);
    // Probed close to the corner, inside the outline, where the fill shows without the label in
    // the way.
    auto useArea = zone ("use").area;
    EXPECT_TRUE (zbgui::pixelNear (image, scale, { useArea.getX() + 2.0f, useArea.getY() + 2.5f }, accentColour(), 3, "synth-hot-use"));
}

TEST_F (SynthPageFixture, StatusTextsFollowTheState)
{
    setState (false, false, false);
    EXPECT_EQ (page.statusText(), "Press MAKE NEW.");
    // Busy takes precedence over the missing sound: the text reports the work and not the
    // invitation to press MAKE NEW.
    setState (false, true, false);
    EXPECT_EQ (page.statusText(), zembrit::text::synthesizing());
    setState (true, false, false);
    // Mixed case on purpose: the text shows the name in capitals.
    page.soundName = "Dusty kick";
    EXPECT_EQ (page.statusText(), "DUSTY KICK " + zembrit::text::middleDot() + " NOT SAVED: stored in this project only");
    // Kind 3 selects the library folder that the text must end with once the sound is saved.
    page.kind = 3;
    page.saved = true;
    EXPECT_TRUE (page.statusText().endsWith (zembrit::text::rightAngle() + " Closed hh")) << page.statusText();
    EXPECT_TRUE (page.statusText().contains ("SAVED to Library " + zembrit::text::rightAngle() + " Synthesized "));

    // The dot: dim without a sound, accent once saved, amber while not saved.
    const float scale = 2.0f;
    // Takes a new picture on each call, because saved changes between the two checks. The point
    // lands on pixel (33, 134) at scale 2.
    auto dotColour = [&] { return zbgui::probe (zbgui::snapshot (page, scale), scale, { 16.5f, 67.0f }); };
    EXPECT_EQ (dotColour(), accentColour());
    page.saved = false;
    EXPECT_EQ (dotColour(), amberColour());
}

TEST_F (SynthPageFixture, ThePreviewGlowsForTheSoundsLengthWithinLimits)
{
    setState (true, false, false);
    struct Case { float length, lit; };
    // The glow lasts as long as the sound, held between 0.15 s and 2.5 s: 5 s and 60 s both give
    // 2.5, 0.05 s and 0 give 0.15, and 1 s passes unchanged.
    for (auto c : { Case { 5.0f, 2.5f }, Case { 0.05f, 0.15f }, Case { 0.0f, 0.15f }, Case { 60.0f, 2.5f }, Case { 1.0f, 1.0f } })
    {
        SCOPED_TRACE (c.length);
        page.previewLength = c.length;
        press ("preview");
        EXPECT_FLOAT_EQ (page.previewGlow, c.lit);
        EXPECT_FLOAT_EQ (page.pressFlash, 0.07f);
        EXPECT_TRUE (page.isTimerRunning());
        // The longest glow needs about 150 ticks, so the limit of 1000 only ends the loop if the
        // timer never stops itself.
        int ticks = 0;
        while (page.isTimerRunning() && ticks < 1000)
        {
            page.timerCallback();
            ++ticks;
        }
        // One tick drops 1/60 s; the float sum may leave a last sliver for one tick more.
        EXPECT_NEAR (ticks, c.lit * 60.0f, 1.0f);
        // Exactly zero, not merely small: the countdown must not pass below zero. The flash of
        // 0.07 s is shorter than the shortest glow, so it has run out as well.
        EXPECT_EQ (page.previewGlow, 0.0f);
        EXPECT_EQ (page.pressFlash, 0.0f);
    }
    // One call for each length, since the log is not cleared between them.
    EXPECT_EQ (editor.log.count ("preview"), 5);
}

TEST_F (SynthPageFixture, ThePreviewIsDrawnUnlitForItsFirstMoments)
{
    setState (true, false, false);
    page.previewLength = 1.0f;
    const float scale = 2.0f;
    auto a = zone ("preview").area;
    // Near the corner, inside the outline, so that the probe reads the button's fill.
    const juce::Point<float> inside (a.getX() + 2.0f, a.getY() + 2.5f);
    const auto pageFill = juce::Colour (0xff0e0e0e);

    press ("preview");
    EXPECT_TRUE (zbgui::pixelNear (zbgui::snapshot (page, scale), scale, inside, pageFill, 3, "synth-preview-flash"));
    // Four ticks, 0.067 s, would still lie within the flash. After five, about 0.92 s of the
    // one-second glow remains, so the button must be lit.
    for (int i = 0; i < 5; ++i) // 5/60 s > 0.07 s
        page.timerCallback();
    EXPECT_TRUE (zbgui::pixelNear (zbgui::snapshot (page, scale), scale, inside, accentColour(), 3, "synth-preview-lit"));
    // Most of the glow is still left, so the timer would otherwise keep running.
    page.stopTimer();
}

TEST_F (SynthPageFixture, KindChipsAreLaidOutFromMeasuredWidthsAndAlwaysReport)
{
    page.showKindPicker = true;
    const auto f9 = uiFont (9.0f);
    // Chips start at x 10 with gaps of 3. A word 13.2 wide gives a chip of 14 + 10 = 24, and the
    // next chip starts at 37.
    float x = 10.0f;
    for (int k = 0; k < 6; ++k)
    {
        auto z = zone ("kind" + juce::String (k));
        EXPECT_EQ (z.label, SynthPage::chipWord (k));
        EXPECT_FLOAT_EQ (z.area.getX(), x);
        EXPECT_FLOAT_EQ (z.area.getWidth(), std::ceil (textWidth (f9, z.label)) + 10.0f);
        EXPECT_EQ (z.area.getY(), 7.0f);
        x += z.area.getWidth() + 3.0f;
    }

    // Pressing the chip that is already selected must still report, so kind is set to 3 before
    // kind3 is pressed.
    page.kind = 3;
    press ("kind3");
    press ("kind5");
    ASSERT_EQ (editor.log.count ("kind"), 2);
    EXPECT_EQ ((int) editor.log.calls[0].args[0], 3);
    EXPECT_EQ ((int) editor.log.calls[1].args[0], 5);
    // The page takes over the pressed kind itself; the recording callback does not set it.
    EXPECT_EQ (page.kind, 5);

    // With the picker hidden its chips must have no zones, or clicks would hit chips that nobody
    // can see.
    page.showKindPicker = false;
    zones = page.layoutZones();
    EXPECT_TRUE (std::none_of (zones.begin(), zones.end(), [] (auto& z) { return z.name.startsWith ("kind"); }));
}

TEST_F (SynthPageFixture, ButtonRowsAreLaidOutFromMeasuredWidths)
{
    const auto f10 = uiFont (10.0f);
    // Rounded up to whole units before the padding of 14 is added, which keeps every button edge
    // on a whole coordinate.
    auto width = [&] (const juce::String& label) { return std::ceil (SynthPage::labelWidth (f10, label)) + 14.0f; };
    auto made = zone ("new");
    EXPECT_FLOAT_EQ (made.area.getX(), 8.0f);
    EXPECT_FLOAT_EQ (made.area.getWidth(), width ("MAKE NEW"));
    const float varyX = 8.0f + made.area.getWidth() + 6.0f;
    EXPECT_FLOAT_EQ (zone ("vary").area.getX(), varyX);
    // PREVIEW stands 8 further away than the normal gap of 6. With widths of 70 and 50, vary
    // starts at 84 and preview at 84 + 50 + 14 = 148.
    const float previewX = varyX + zone ("vary").area.getWidth() + 6.0f + 8.0f;
    EXPECT_FLOAT_EQ (zone ("preview").area.getX(), previewX);
    // The play sign counts with its own advance, wider than nothing and than a blank.
    EXPECT_GT (zone ("preview").area.getWidth(), width ("PREVIEW SOUND"));
    EXPECT_EQ (zone ("preview").label, zembrit::text::previewSoundLabel());
    // SAVE starts the second row, back at the left margin.
    EXPECT_FLOAT_EQ (zone ("save").area.getX(), 8.0f);
    EXPECT_EQ (zone ("save").area.getY(), 81.0f);
    EXPECT_FLOAT_EQ (zone ("use").area.getX(), 8.0f + zone ("save").area.getWidth() + 6.0f);
    // A point outside every zone gives an empty name, not an error.
    EXPECT_EQ (page.zoneAt ({ 1.0f, 1.0f }), "");
    // Left and top edges belong to the zone, the right edge does not.
    EXPECT_EQ (page.zoneAt ({ 8.0f, 38.0f }), "new");
    // This point lies in the gap before vary, so counting the right edge would make new one step
    // too wide.
    EXPECT_EQ (page.zoneAt ({ made.area.getRight(), 40.0f }), "");
}

TEST_F (SynthPageFixture, WideAndNarrowLayoutsOfTitleAndDescription)
{
    // The expected words are those of kind 0, as the test leaves page.kind alone; both texts must
    // match the page's wording or the measured width is wrong.
    const auto f10 = uiFont (10.0f);
    auto title = "SYNTHESIZE " + zembrit::text::middleDot() + " " + SynthPage::chipWord (0);
    auto description = "MAKE NEW synthesizes a new " + SynthPage::descriptionWord (0) + ". TWEAK varies the current one.";
    // The smallest whole width that holds both texts with their margins and gap. The page must
    // switch layouts right at this value.
    const int needed = (int) std::ceil (20.0f + 6.0f + textWidth (f10, title) + textWidth (f10, description) + 16.0f);

    page.setSize (needed, 116);
    EXPECT_TRUE (page.titleOnOneLine());
    page.setSize (needed - 2, 116);
    EXPECT_FALSE (page.titleOnOneLine());
    // With 200 units to spare, only the kind picker can be the reason for leaving the one-line
    // layout.
    page.setSize (needed + 200, 116);
    page.showKindPicker = true;
    EXPECT_FALSE (page.titleOnOneLine());

    // Narrow: the title stands right-aligned on the top row (y 5..18), nothing of it at y 24.
    page.showKindPicker = false;
    page.setSize (needed - 2, 116);
    const float scale = 2.0f;
    auto image = zbgui::snapshot (page, scale);
    const auto pageFill = juce::Colour (0xff0e0e0e);
    // Glyph shapes depend on the font, so a whole patch near the right end is searched for any
    // pixel that differs from the fill. Steps of 0.5 visit every pixel at scale 2.
    bool inkAtTop = false;
    for (float x = (float) page.getWidth() - 60.0f; x < page.getWidth() - 14.0f; x += 0.5f)
        for (float y = 8.0f; y < 15.0f; y += 0.5f)
            inkAtTop |= zbgui::probe (image, scale, { x, y }) != pageFill;
    EXPECT_TRUE (inkAtTop);
}

TEST_F (SynthPageFixture, BadInputNeverBreaksThePage)
{
    // One kind below the range and one above it, each with a name of 600 characters and a preview
    // length of zero.
    for (int k : { -3, 9 })
    {
        page.kind = k;
        page.soundName = juce::String::repeatedString ("VERY LONG NAME ", 40);
        page.previewLength = 0.0f;
        auto image = zbgui::snapshot (page, 2.0f);
        // The status text stays inside its row: nothing right of the row's end.
        const float rowEnd = 24.0f + (page.getWidth() - 20.0f - 16.0f - 4.0f);
        // At width 472 the row ends at 24 + 432 = 456, so x runs from 457 to 459.5. Each pixel
        // must show the plain row shade over the page fill, with no trace of text.
        for (float x = rowEnd + 1.0f; x < page.getWidth() - 12.0f; x += 0.5f)
            EXPECT_EQ (zbgui::probe (image, 2.0f, { x, 67.0f }), over (juce::Colours::black.withAlpha (115.0f / 255.0f), juce::Colour (0xff0e0e0e)));
    }
    // Kinds past the end are treated as the last one and negative kinds as the first, so the
    // lookups never index outside their tables.
    EXPECT_EQ (SynthPage::chipWord (9), "FM");
    EXPECT_EQ (SynthPage::libraryFolder (-3), "Kick");
    EXPECT_EQ (SynthPage::descriptionWord (42), "FM sound");

    page.kind = 1;
    page.soundName = "";
    page.busy = true;
    // The log is still empty here, as painting fires no callbacks, so it needs no clearing before
    // these presses.
    press ("new");
    press ("save");
    press ("use");
    EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
}

TEST_F (SynthPageFixture, AClosedPageDrawsNothing)
{
    page.pageSlot = -1;
    // A name gives the page something it could draw, so an empty picture is down to the closed
    // slot.
    page.soundName = "Something";
    auto image = zbgui::snapshot (page, 1.0f);
    // The snapshot starts out transparent, so alpha 0 means untouched. Every seventh pixel both
    // ways gives 68 x 17 samples, and ASSERT stops at the first painted one instead of reporting
    // hundreds.
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST_F (SynthPageFixture, AFullPaintFitsItsShareOfTheFrame)
{
    setState (true, false, false);
    // The picker and a lit preview are switched on so that the measured paint includes them.
    page.showKindPicker = true;
    page.previewGlow = 1.0f;
    const double ms = zbgui::medianPaintMs (page, zbgui::largestScale, 15);
    // Recorded on every machine, even where the limit below is not checked.
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    // 472 x 116 of 600 x 520 is 17.5 % of the 10 ms budget; measured with room for a busy machine.
    if (zbgui::paintTimesAreMeaningful())
    {
        // The share of 1.75 ms is rounded up to 1.8 and tripled, which makes the limit 5.4 ms.
        EXPECT_LT (ms, 1.8 * 3.0);
    }
}
