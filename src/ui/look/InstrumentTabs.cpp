/*
 * Draws a row of eight tabs and turns mouse input on them into select, mute, solo and rename
 * callbacks. mouseDown finds the slot under the pointer, closes an open rename and picks the
 * gesture; the row reports it and leaves names, muted, soloed and currentSlot for the owner to
 * change. The other mouse handlers just record pointer state, which tick turns into glow and a
 * fading hint once per frame. Slot numbers index the arrays, display positions give the geometry,
 * and displayOrder links the two.
 */
#include "ui/look/InstrumentTabs.h"

#include "core/TextConstants.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"
#include "ui/look/UserSettings.h"

#include <cmath>

// Searches displayOrder: slot 3 is found at position 1, slot 1 at position 2. A slot that is not
// in the table gives 0, the same answer as slot 0, so callers must pass 0 to 7.
int InstrumentTabs::positionOfSlot (int slot)
{
    for (int p = 0; p < 8; ++p)
        if (displayOrder[(size_t) p] == slot)
            return p;
    return 0;
}

float InstrumentTabs::tabLeft (int position)
{
    // 588 / 8 rounded half away from zero: widths alternate 74 and 73, starting with 74.
    return (float) std::round (position * (rowWidth / 8.0f));
}

int slotTypeAtTabX (float x)
{
    // A tab owns its left edge but not its right, so neighbours never both match: x = 73.9 is
    // position 0 (slot 0), x = 74 is position 1 (slot 3).
    for (int p = 0; p < 8; ++p)
        if (x >= InstrumentTabs::tabLeft (p) && x < InstrumentTabs::tabRight (p))
            return InstrumentTabs::displayOrder[(size_t) p];
    return -1;
}

juce::String slotNumberText (int slot)
{
    return juce::String (InstrumentTabs::positionOfSlot (slot) + 1);
}

int slotTypeAtOffset (int slot, int offset)
{
    // Adding 8 before the modulo keeps the index from going negative: slot 0 with offset -1 gives
    // (0 - 1 + 8) % 8 = 7, which is slot 7. Slot 3 sits at position 1, so offset 1 leads to
    // position 2, slot 1.
    return InstrumentTabs::displayOrder[(size_t) ((InstrumentTabs::positionOfSlot (slot) + offset + 8) % 8)];
}

juce::String tabHintText (int bits, bool renameAllowed)
{
    juce::StringArray parts;
    if ((bits & 1) == 0)
        parts.add ("CLICK: MUTE");
    if ((bits & 2) == 0)
        parts.add ("RIGHT-CLICK: SOLO");
    // With bits at 3 the text is empty on a tab that cannot be renamed, while a user tab still
    // offers the rename.
    if ((bits & 4) == 0 && renameAllowed)
        parts.add ("DOUBLE-CLICK: RENAME");
    return parts.joinIntoString ("  " + zembrit::text::middleDot() + "  ");
}

//==============================================================================
InstrumentTabs::InstrumentTabs()
{
    renameEditor.setMultiLine (false);
    renameEditor.setJustification (juce::Justification::centredLeft);
    renameEditor.setBorder ({});
    renameEditor.setIndents (0, 0);
    renameEditor.setInputRestrictions (maxNameLength);
    renameEditor.setSelectAllWhenFocused (true);
    renameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    renameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    renameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    renameEditor.onReturnKey = [this] { commitTabRename(); };
    // Losing the focus commits just as Return does, so clicking elsewhere keeps the typed name; of
    // these three callbacks only Escape drops it.
    renameEditor.onFocusLost = [this] { commitTabRename(); };
    renameEditor.onEscapeKey = [this] { cancelTabRename(); };
    addChildComponent (renameEditor);

    gesturesUsed = readTabGesturesUsed();
}

InstrumentTabs::~InstrumentTabs()
{
    // The callbacks capture this, and the editor is destroyed after this body has run. Emptying
    // them keeps a focus loss during teardown from calling into a row that is half gone.
    renameEditor.onReturnKey = nullptr;
    renameEditor.onFocusLost = nullptr;
    renameEditor.onEscapeKey = nullptr;
}

void InstrumentTabs::commitTabRename()
{
    endRename (true);
}

// Ends the rename without calling onRename, so the typed text is dropped and the tab shows its old
// name again.
void InstrumentTabs::cancelTabRename()
{
    if (renamingSlot < 0)
        return;
    renamingSlot = -1;
    renameEditor.setVisible (false);
    repaint();
}

void InstrumentTabs::endRename (bool commit)
{
    if (renamingSlot < 0)
        return;
    const int slot = renamingSlot;
    // Cleared before the editor is hidden, because hiding it can take its focus and lead back here
    // through onFocusLost. That call then finds -1 and returns, so one rename reports one name.
    // The slot is copied first since the callback still needs it.
    renamingSlot = -1;
    renameEditor.setVisible (false);
    // The text goes out as typed, even when it is empty or unchanged; the owner decides what to
    // store in names.
    if (commit && onRename)
        onRename (slot, renameEditor.getText());
    repaint();
}

void InstrumentTabs::markGestureUsed (int bit)
{
    // The settings file is written only when a bit is new, so repeated clicks cost no disk access.
    // Bits add up: mute then solo gives 1, then 3.
    if ((gesturesUsed & bit) != 0)
        return;
    gesturesUsed |= bit;
    writeTabGesturesUsed (gesturesUsed); // a failed write is silent; the bit stays in memory
}

void InstrumentTabs::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    const int slot = slotTypeAtTabX (e.position.x);
    if (slot < 0)
    {
        endRename (true);
        if (onDismiss)
            onDismiss();
        return;
    }
    if (slot == renamingSlot)
        return; // the click belongs to the name editor
    // A press on another tab commits the open rename first, so onRename arrives before the solo,
    // mute or select callback of the same press.
    endRename (true);

    if (e.mods.isRightButtonDown())
    {
        if (onSoloToggle)
            onSoloToggle (slot);
        markGestureUsed (2);
        return;
    }

    const double t = clock->nowSeconds();
    // A press counts as a single click unless it hits the same user tab (slot 6 or 7) within 0.35
    // s. Slot 7 pressed at 10.0 and 10.3 s opens the rename; at 10.0 and 10.4 s it makes two
    // single clicks. On slots 0 to 5 quick presses stay single clicks, so each one acts at once.
    if (slot != lastClickSlot || ! (t - lastClickTime < doubleClickSeconds) || slot < 6)
    {
        if (slot == currentSlot)
        {
            if (onMuteToggle)
                onMuteToggle (slot);
            markGestureUsed (1);
        }
        else if (onSelect)
        {
            onSelect (slot);
        }
        lastClickSlot = slot;
        lastClickTime = t;
        lastClickWasOnCurrent = (slot == currentSlot);
        return;
    }

    // A double click on a user tab: the first click's mute is taken back before the rename.
    if (lastClickWasOnCurrent && onMuteToggle)
        onMuteToggle (slot);
    // Forgets the pair, so that a quick press after the rename has closed counts as a first click
    // again.
    lastClickSlot = -1;
    renamingSlot = slot;

    const int p = positionOfSlot (slot);
    const float x0 = tabLeft (p), w = tabRight (p) - x0;
    // Font and text colour come before setText, because the editor applies them only to text added
    // afterwards.
    renameEditor.setFont (uiFont (10.0f));
    renameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffececec));
    renameEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    renameEditor.setColour (juce::TextEditor::highlightColourId, withAlphaByte (juce::Colours::white, 46));
    renameEditor.setText (names[(size_t) slot], false);
    // The editor starts where the name is drawn during a rename: 4 for the margin, 11 for the
    // number box and 4 for the gap make 19. At position 6 (441 to 515) it covers x 460 to 513,
    // which leaves 2 units at the right.
    renameEditor.setBounds (juce::roundToInt (x0 + 19.0f), 1, juce::roundToInt (w - 21.0f), getHeight() - 2);
    // A component must be showing before it can take the keyboard focus, so the order of these two
    // calls matters.
    renameEditor.setVisible (true);
    renameEditor.grabKeyboardFocus();
    renameEditor.selectAll();
    repaint();
    markGestureUsed (4);
}

void InstrumentTabs::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    // The hint has to wait its full rest time again after a click.
    hoverTime = 0.0f;
}

void InstrumentTabs::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The cast drops the fraction, so a step must reach 3 pixels to restart the rest time: (2, 2)
    // is 2.83 and counts as 2, which is still resting. The distance is measured from the previous
    // move event.
    if ((int) std::hypot ((double) (p.x - lastMouseX), (double) (p.y - lastMouseY)) > 2)
        hoverTime = 0.0f;
    lastMouseX = p.x;
    lastMouseY = p.y;
    hoveredSlot = slotTypeAtTabX (e.position.x);
}

void InstrumentTabs::mouseExit (const juce::MouseEvent&)
{
    hoveredSlot = -1;
}

bool InstrumentTabs::tick (float dt)
{
    bool changed = false;
    for (int s = 0; s < 8; ++s)
    {
        const float target = s == hoveredSlot ? 1.0f : 0.0f;
        changed |= smoothTowards (hoverGlow[(size_t) s], target, dt, hoverRiseTime, hoverFallTime);
        if (flash[(size_t) s] > 0.0f)
        {
            // The flash falls in a straight line from 1 to 0 in 0.12 s: a frame of 0.03 s takes
            // off 0.25.
            flash[(size_t) s] = juce::jmax (flash[(size_t) s] - dt / 0.12f, 0.0f);
            changed = true;
        }
    }
    if (changed)
        repaint();

    hoverTime += dt;

    if (hint != nullptr)
    {
        const auto text = hoveredSlot >= 0 ? tabHintText (gesturesUsed, hoveredSlot >= 6) : juce::String();
        const bool wanted = hoveredSlot >= 0 && renamingSlot < 0 && ! pressed && hoverTime >= hintRestSeconds
                         && text.isNotEmpty();
        // The hint is placed only while it is wanted, so it keeps its last text and position while
        // it fades out.
        if (wanted && (text != hint->text || hoveredSlot != hintSlot))
            showHint (hoveredSlot, text);

        const bool moved = smoothTowards (hintFade, wanted ? 1.0f : 0.0f, dt, 0.07f, 0.05f);
        if (moved || hint->fade != hintFade)
        {
            hint->fade = hintFade;
            hint->setVisible (hintFade > 0.0f);
            hint->repaint();
            changed = true;
        }
    }
    return changed;
}

void InstrumentTabs::showHint (int slot, const juce::String& text)
{
    if (hint == nullptr)
        return;
    hintSlot = slot;
    hint->text = text;
    // The 16 leaves 8 units on either side of the text. With w = 100 the clamp below keeps x
    // between 8 and 492.
    const int w = (int) std::ceil (textWidth (uiFont (9.0f), text)) + 16;
    const int p = positionOfSlot (slot);
    const float g = tabLeft (p), h = tabRight (p);
    int x = juce::roundToInt ((float) getX() + g + (h - g) / 2.0f - (float) w / 2.0f);
    // The clamp is in the parent's coordinates, whose design width is 600.
    if (x < 8)
        x = 8;
    else if (x > 592 - w)
        x = 592 - w;
    hint->setBounds (x, getBottom() + 3, w, 16);
    // Raised above its siblings without taking the keyboard focus.
    hint->toFront (false);
}

const InstrumentTabs::FittedName& InstrumentTabs::fittedName (int slot, float available)
{
    auto& f = fitted[(size_t) slot];
    const auto upper = names[(size_t) slot].toUpperCase();
    // The entry is rebuilt when the upper-cased name or the width differs. The initial width of -1
    // makes the first call fill it, since real tabs ask for 52 or 53.
    if (f.source != upper || f.available != available)
    {
        const auto font = uiFont (10.0f);
        f.source = upper;
        f.available = available;
        f.text = fitWithEllipsis (font, upper, available);
        f.width = textWidth (font, f.text);
    }
    return f;
}

void InstrumentTabs::paint (juce::Graphics& g)
{
    const float H = (float) getHeight();
    bool anySolo = false;
    for (bool s : soloed)
        anySolo |= s;

    const auto nameFont = uiFont (10.0f);
    const auto numberFont = titleFont (13.5f);

    for (int p = 0; p < 8; ++p)
    {
        const int s = displayOrder[(size_t) p];
        const auto si = (size_t) s;
        const float x0 = tabLeft (p), x1 = tabRight (p), w = x1 - x0;
        const bool current = s == currentSlot;
        const float glow = current ? 0.0f : hoverGlow[si];

        // The row's two outer corners are rounder than those between tabs.
        const float rl = p == 0 ? 11.0f : 5.0f, rr = p == 7 ? 11.0f : 5.0f;
        juce::Path path;
        path.startNewSubPath (x0, H);
        path.lineTo (x0, rl);
        path.quadraticTo (x0, 0.0f, x0 + rl, 0.0f);
        path.lineTo (x1 - rr, 0.0f);
        path.quadraticTo (x1, 0.0f, x1, rr);
        path.lineTo (x1, H);
        path.closeSubPath();

        if (current)
        {
            g.setGradientFill (juce::ColourGradient::vertical (withAlphaByte (juce::Colours::white, 26), 0.0f,
                                                               withAlphaByte (juce::Colours::white, 13), H));
            g.fillPath (path);
            g.setGradientFill (juce::ColourGradient::vertical (withAlphaByte (juce::Colours::white, 41), 0.0f,
                                                               withAlphaByte (juce::Colours::white, 0), H));
            g.strokePath (path, juce::PathStrokeType (1.0f));
        }
        else if (glow > 0.0f)
        {
            g.setColour (withAlphaFraction (juce::Colours::white, 0.022f * glow));
            g.fillPath (path);
        }

        // The divider sits on a tab's left edge and is left out on both sides of the current tab,
        // whose outline already marks them.
        if (p > 0 && ! current && displayOrder[(size_t) p - 1] != currentSlot)
        {
            g.setColour (withAlphaByte (juce::Colours::white, 26));
            g.fillRect (x0, 4.0f, 1.0f, H - 8.0f);
        }

        // Any solo overrules the mutes: every slot without solo is then silenced, muted or not.
        // The branches below run by priority, so a silenced slot shows grey even when its sound
        // has a problem.
        const bool silenced = anySolo ? ! soloed[si] : muted[si];
        juce::Colour box, name;
        if (soloed[si])
        {
            box = name = accentColour();
        }
        else if (silenced)
        {
            box = name = withAlphaFraction (juce::Colour (0xff6e6e6e), current ? 1.0f : 0.7f);
        }
        else if (problem[si])
        {
            if (current)
            {
                box = name = juce::Colour (0xffff637b);
            }
            else
            {
                box = withAlphaFraction (juce::Colour (0xffff637b), 0.72f + 0.28f * glow);
                name = withAlphaFraction (juce::Colour (0xffff637b), 0.52f + 0.28f * glow);
            }
        }
        else if (current)
        {
            box = amberColour();
            name = inkColour();
        }
        else
        {
            box = withAlphaFraction (inkColour(), 0.72f + 0.28f * glow);
            name = withAlphaFraction (inkColour(), 0.52f + 0.28f * glow);
        }
        if (flash[si] > 0.01f)
            box = box.interpolatedWith (juce::Colour (0xffececec), flash[si] * 0.85f);

        const auto& label = fittedName (s, w - 21.0f);
        const float tw = label.width;
        const bool editing = renamingSlot == s;

        // Box, gap and name are centred as one group of 11 + 4 + tw. With w = 74 and tw = 39 the
        // box starts at x0 + 10 and the name ends at x0 + 64, 10 short of the edge.
        const float bx = editing ? x0 + 4.0f : x0 + ((w - 15.0f) - tw) / 2.0f;
        const juce::Rectangle<float> boxArea (bx, (H - 11.0f) / 2.0f, 11.0f, 11.0f);
        g.setColour (box);
        g.fillRoundedRectangle (boxArea, 3.0f);
        g.setColour (juce::Colour (0xff101214));
        g.setFont (numberFont);
        g.drawText (slotNumberText (s), boxArea, juce::Justification::centred, false);

        if (! editing)
        {
            g.setColour (name);
            g.setFont (nameFont);
            g.drawText (label.text, juce::Rectangle<float> (bx + 15.0f, 0.0f, tw + 1.0f, H),
                        juce::Justification::centredLeft, false);
            // The strike line marks a slot's own mute; one silenced only by another slot's solo is
            // dimmed without it.
            if (muted[si] && ! soloed[si])
                g.fillRect (bx + 14.0f, (float) std::round (H / 2.0f) - 0.5f, tw + 2.0f, 1.0f);
        }
    }
}
