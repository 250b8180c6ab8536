/*
 * Lays out, hit-tests and paints the sound design page, and turns clicks and keys into calls to
 * the owner's callbacks. layoutZones is the one source of button geometry: zoneAt searches it for
 * the mouse and paint draws from it, so zone names such as "new" or "kind3" tie layout, hover,
 * click and drawing together. mouseDown applies the same enabling conditions that paint uses to
 * dim a button, so the two must change together. A click on the preview starts a timer that runs
 * down two short light effects and stops itself when both reach zero.
 */
#include "ui/panels/SynthPage.h"

#include "core/TextConstants.h"
#include "ui/look/Palette.h"

namespace
{
// An out-of-range kind takes the nearest end of the six-entry word tables instead of reading past
// them: 7 gives 5, -1 gives 0.
int clampKind (int kind) { return juce::jlimit (0, 5, kind); }

juce::Colour titleInk() { return juce::Colour (0xffe8d4a8).interpolatedWith (juce::Colour (0xffdddddd), 0.35f); }
const juce::Colour pageFill (0xff0e0e0e);

// labelWidth and drawLabel both ask this, so measuring and drawing agree. Both then drop exactly
// one character, so the sign has to be a single character.
bool startsWithPlaySign (const juce::String& label) { return label.startsWith (zembrit::text::playArrow()); }

// The play sign's box: a triangle as tall as the capitals, drawn where the glyph would stand.
float playSignWidth (const juce::Font& font) { return font.getHeight() * 0.62f; }
} // namespace

SynthPage::SynthPage()
{
    // keyPressed needs the focus to receive Escape and Return.
    setWantsKeyboardFocus (true);
}

SynthPage::~SynthPage()
{
    // Ends the callbacks while the object is still a whole SynthPage, before its base classes are
    // destroyed.
    stopTimer();
}

juce::String SynthPage::chipWord (int k)
{
    static const char* words[] = { "KICK", "SNARE", "CLAP", "CLOSED HH", "OPEN HH", "FM" };
    return words[clampKind (k)];
}

juce::String SynthPage::descriptionWord (int k)
{
    static const char* words[] = { "kick drum", "snare", "clap", "closed hi-hat", "open hi-hat", "FM sound" };
    return words[clampKind (k)];
}

juce::String SynthPage::libraryFolder (int k)
{
    static const char* words[] = { "Kick", "Snare", "Clap", "Closed hh", "Open hh", "FM" };
    return words[clampKind (k)];
}

float SynthPage::labelWidth (const juce::Font& font, const juce::String& label)
{
    if (startsWithPlaySign (label))
        return playSignWidth (font) + textWidth (font, label.substring (1));
    return textWidth (font, label);
}

// Computed afresh on each call from the fonts and showKindPicker, so there is no stored layout to
// go stale.
std::vector<SynthPage::Zone> SynthPage::layoutZones() const
{
    std::vector<Zone> zones;
    if (showKindPicker)
    {
        const auto chipFont = uiFont (9.0f);
        float x = 10.0f;
        for (int k = 0; k < 6; ++k)
        {
            const auto label = chipWord (k);
            // Rounded up to a whole pixel plus 5 px on each side: a word 21.3 px wide makes a 32
            // px chip, and the next one starts 35 px further on.
            const float w = std::ceil (textWidth (chipFont, label)) + 10.0f;
            zones.push_back ({ "kind" + juce::String (k), { x, 7.0f, w, 9.0f }, label });
            x += w + 3.0f;
        }
    }

    const auto buttonFont = uiFont (10.0f);
    // Places one row of buttons from x = 8 with 6 px between them. The button named by gapAfter
    // gets 8 px more, 14 in all, which sets the preview apart from the two that make sounds.
    auto row = [&] (float y, std::initializer_list<std::pair<const char*, juce::String>> buttons, const char* gapAfter) {
        float x = 8.0f;
        for (auto& [name, label] : buttons)
        {
            const float w = std::ceil (labelWidth (buttonFont, label)) + 14.0f;
            zones.push_back ({ name, { x, y, w, 15.0f }, label });
            x += w + 6.0f;
            // The name is wrapped in a String because comparing two char pointers would compare
            // addresses, not text.
            if (gapAfter != nullptr && juce::String (name) == gapAfter)
                x += 8.0f;
        }
    };
    row (38.0f, { { "new", "MAKE NEW" }, { "vary", "TWEAK" }, { "preview", zembrit::text::previewSoundLabel() } }, "vary");
    row (81.0f, { { "save", "SAVE" }, { "use", "USE" }, { "cancel", "CANCEL" } }, nullptr);
    return zones;
}

juce::String SynthPage::zoneAt (juce::Point<float> p) const
{
    for (auto& z : layoutZones())
    {
        const auto& a = z.area;
        if (p.x >= a.getX() && p.x < a.getRight() && p.y >= a.getY() && p.y < a.getBottom())
            return z.name;
    }
    // An empty name means no zone: it matches no branch of mouseDown and ends the hover in
    // setHoverZone.
    return {};
}

void SynthPage::setHoverZone (const juce::String& name)
{
    // Repaints only when the pointer enters another zone, not on each mouse move.
    if (name == hoverZone)
        return;
    hoverZone = name;
    repaint();
}

void SynthPage::mouseMove (const juce::MouseEvent& e) { setHoverZone (zoneAt (e.position)); }

void SynthPage::mouseExit (const juce::MouseEvent&) { setHoverZone ({}); }

// Acts on the press, not the release. CANCEL, the preview and the kind chips also work while a job
// is busy; the other buttons wait for it to end.
void SynthPage::mouseDown (const juce::MouseEvent& e)
{
    const auto z = zoneAt (e.position);
    const bool sound = hasSound();
    if (z == "cancel")
    {
        if (onCancel) onCancel();
    }
    else if (z == "new")
    {
        if (! busy && onMake) onMake (false);
    }
    else if (z == "vary")
    {
        if (sound && ! busy && onMake) onMake (true);
    }
    else if (z == "preview")
    {
        if (! sound)
            return;
        // The light follows the sound's length within limits: a 4 s sound lights the button for
        // 2.5 s, a 0.05 s one for 0.15 s.
        previewGlow = juce::jlimit (0.15f, 2.5f, previewLength);
        // paint shows the button unlit while this runs, so a second click on an already lit button
        // is still visible as a blink.
        pressFlash = 0.07f;
        startTimer (timerIntervalMs);
        repaint();
        if (onPreview) onPreview();
    }
    else if (z == "save")
    {
        // After a save the button does nothing until the saved flag is cleared again.
        if (sound && ! saved && ! busy && onSave) onSave();
    }
    else if (z == "use")
    {
        if (sound && ! busy && onUse) onUse();
    }
    else if (z.startsWith ("kind"))
    {
        // The digit follows the four letters of "kind", so "kind3" gives 3. layoutZones creates
        // only kind0 to kind5, which keeps the value in range.
        kind = z.substring (4).getIntValue();
        repaint();
        if (onKindChange) onKindChange (kind);
    }
}

bool SynthPage::keyPressed (const juce::KeyPress& key)
{
    // Combinations with Shift, Ctrl or Alt are reported as unhandled, so other key handlers can
    // still use them.
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    if (! plain)
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        if (onCancel) onCancel();
        return true;
    }
    // Return has the same conditions as the USE button; when they fail, the key is passed on as
    // unhandled.
    if (key.getKeyCode() == juce::KeyPress::returnKey && hasSound() && ! busy)
    {
        if (onUse) onUse();
        return true;
    }
    return false;
}

void SynthPage::timerCallback()
{
    // Each tick takes off a fixed 1/60 s and does not measure the time that really passed, so a
    // glow of 0.25 s lasts about 15 ticks.
    previewGlow = juce::jmax (0.0f, previewGlow - 1.0f / 60.0f);
    pressFlash = juce::jmax (0.0f, pressFlash - 1.0f / 60.0f);
    if (previewGlow <= 0.0f && pressFlash <= 0.0f)
        stopTimer();
    // Also needed on the tick that stops the timer, since that one draws the button without its
    // glow.
    repaint();
}

juce::String SynthPage::statusText() const
{
    // Asked first because a TWEAK runs while a sound exists, and that sound's name would hide the
    // work in progress.
    if (busy)
        return zembrit::text::synthesizing();
    if (hasSound())
        return soundName.toUpperCase() + " " + zembrit::text::middleDot() + " "
               + (saved ? zembrit::text::savedToLibrary() + libraryFolder (kind)
                        : juce::String ("NOT SAVED: stored in this project only"));
    return "Press MAKE NEW.";
}

namespace
{
juce::String descriptionText (int kind)
{
    return "MAKE NEW synthesizes a new " + SynthPage::descriptionWord (kind) + ". TWEAK varies the current one.";
}

juce::String titleText (int kind)
{
    return "SYNTHESIZE " + zembrit::text::middleDot() + " " + SynthPage::chipWord (kind);
}
} // namespace

bool SynthPage::titleOnOneLine() const
{
    const float t = (float) getWidth() - 20.0f;
    const auto f = uiFont (10.0f);
    // The 16 px are the least gap between the two texts: at a width of 420 they may take 378 px
    // together. The picker rules the shared row out because its chips reach down to y 16 and that
    // row starts at y 14.
    return ! showKindPicker && t - 6.0f >= textWidth (f, descriptionText (kind)) + textWidth (f, titleText (kind)) + 16.0f;
}

void SynthPage::drawLabel (juce::Graphics& g, const juce::String& label, juce::Rectangle<float> area) const
{
    if (! startsWithPlaySign (label))
    {
        g.drawText (label, area, juce::Justification::centred, false);
        return;
    }
    const auto font = g.getCurrentFont();
    const auto rest = label.substring (1);
    const float sign = playSignWidth (font);
    const float total = sign + textWidth (font, rest);
    // Sign and text are centred as one unit: a 6.2 px sign with 60 px of text starts 33.1 px left
    // of the centre.
    const float x0 = area.getCentreX() - total * 0.5f;
    const float capHeight = font.getAscent() * 0.72f;
    // At about 0.62 of the ascent the triangle stays within the 0.62 of the full height that
    // playSignWidth reserves, so it does not touch the text.
    const float signW = capHeight * 0.86f;
    fillPlayTriangle (g, { x0, area.getCentreY() - capHeight * 0.5f, signW, capHeight });
    g.drawText (rest, juce::Rectangle<float> (x0 + sign, area.getY(), total - sign + 1.0f, area.getHeight()),
                juce::Justification::centredLeft, false);
}

void SynthPage::drawZoneButton (juce::Graphics& g, const Zone& zone, juce::Colour c, bool hot, bool enabled) const
{
    g.setFont (uiFont (10.0f));
    if (! enabled)
        c = c.withAlpha (disabledAlpha);
    const auto& a = zone.area;
    // A disabled button ignores hot, so hovering does not make it look clickable.
    if (hot && enabled)
    {
        g.setColour (c);
        g.fillRoundedRectangle (a, 2.0f);
        g.setColour (darkInkColour());
        drawLabel (g, zone.label, a);
        return;
    }
    g.setColour (enabled ? c.withMultipliedAlpha (0.85f) : c);
    // The half-pixel inset puts the 1 px line on whole pixels inside the area.
    g.drawRoundedRectangle (a.getX() + 0.5f, a.getY() + 0.5f, juce::jmax (a.getWidth() - 1.0f, 0.0f),
                            juce::jmax (a.getHeight() - 1.0f, 0.0f), 2.0f, 1.0f);
    g.setColour (c);
    drawLabel (g, zone.label, a);
}

void SynthPage::paint (juce::Graphics& g)
{
    if (pageSlot < 0)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float t = w - 20.0f;
    const auto T = titleInk();
    const bool sound = hasSound();

    // The shape meets the left edge, leaves 3 px free on the other sides and rounds only the top
    // right corner.
    juce::Path back;
    back.startNewSubPath (0.0f, 3.0f);
    back.lineTo (w - 8.5f, 3.0f);
    back.quadraticTo (w - 3.0f, 3.0f, w - 3.0f, 8.5f);
    back.lineTo (w - 3.0f, h - 3.0f);
    back.lineTo (0.0f, h - 3.0f);
    back.closeSubPath();
    g.setColour (pageFill);
    g.fillPath (back);

    const bool oneLine = titleOnOneLine();
    const auto f10 = uiFont (10.0f);
    g.setFont (f10);
    g.setColour (T);
    g.drawText (titleText (kind), juce::Rectangle<float> (8.0f, oneLine ? 14.0f : 5.0f, juce::jmax (t - 6.0f, 0.0f), 13.0f),
                juce::Justification::centredRight, false);

    const auto zones = layoutZones();
    // Clamped like the words, so an out-of-range kind still marks the chip whose texts are shown.
    const auto selected = "kind" + juce::String (clampKind (kind));
    g.setFont (uiFont (9.0f));
    for (auto& z : zones)
    {
        if (! z.name.startsWith ("kind"))
            continue;
        const bool isSelected = z.name == selected;
        if (isSelected || z.name == hoverZone)
        {
            g.setColour (isSelected ? T : T.withAlpha (0.2f));
            g.fillRoundedRectangle (z.area, 2.0f);
        }
        g.setColour (isSelected ? pageFill : T);
        g.drawText (z.label, z.area, juce::Justification::centred, false);
    }

    g.setFont (f10);
    g.setColour (T.withAlpha (153.0f / 255.0f));
    g.drawText (descriptionText (kind), juce::Rectangle<float> (10.0f, oneLine ? 14.0f : 20.0f, t, 13.0f),
                juce::Justification::centredLeft, false);

    // The last argument of each call repeats the condition mouseDown tests for that zone. The
    // preview is the one button that also lights up without the mouse, for as long as its glow
    // lasts.
    for (auto& z : zones)
    {
        const bool hovered = z.name == hoverZone;
        if (z.name == "new")
            drawZoneButton (g, z, T, hovered, ! busy);
        else if (z.name == "vary")
            drawZoneButton (g, z, T, hovered, sound && ! busy);
        else if (z.name == "preview")
            drawZoneButton (g, z, accentColour(), (hovered || previewGlow > 0.0f) && pressFlash <= 0.0f, sound);
        else if (z.name == "save")
            drawZoneButton (g, z, amberColour(), hovered, sound && ! saved && ! busy);
        else if (z.name == "use")
            drawZoneButton (g, z, accentColour(), hovered, sound && ! busy);
        else if (z.name == "cancel")
            drawZoneButton (g, z, juce::Colour (0xffff3d5a), hovered, true);
    }

    g.setColour (juce::Colours::black.withAlpha (115.0f / 255.0f));
    g.fillRoundedRectangle (8.0f, 60.0f, t, 14.0f, 2.0f);
    // The lamp is faint without a sound or during a job, accent coloured once saved and amber
    // while unsaved.
    g.setColour (! sound || busy ? T.withAlpha (46.0f / 255.0f) : (saved ? accentColour() : amberColour()));
    g.fillEllipse (14.0f, 64.5f, 5.0f, 5.0f);

    g.setFont (f10);
    g.setColour (T.withAlpha (153.0f / 255.0f));
    // A long name is cut with an ellipsis so the status stays inside its row.
    g.drawText (statusText(), juce::Rectangle<float> (24.0f, 60.0f, juce::jmax (juce::jmax (t - 16.0f, 0.0f) - 4.0f, 0.0f), 14.0f),
                juce::Justification::centredLeft, true);
}
