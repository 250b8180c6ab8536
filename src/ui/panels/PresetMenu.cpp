/*
 * Lays out, hit-tests and draws a popup of two stacked lists, then hides and reports the chosen
 * id. setItems stores the lists and derives the card, the list area and the first scroll, which
 * the mouse handlers and paint then rely on. itemAt is the one hit test: hovering, clicking and
 * scrolling go through it, and it repeats the row positions that paint uses, so a change to a
 * row's place has to be made in both. Preset rows move with scroll, while action rows stay fixed
 * below them through actionTop.
 */
#include "ui/panels/PresetMenu.h"

#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <cmath>

bool hidePopupOnEscape (juce::Component& popup, const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    popup.setVisible (false);
    return true;
}

PresetMenu::PresetMenu()
{
    setWantsKeyboardFocus (true);
}

PresetMenu::~PresetMenu()
{
    onResult = nullptr;
}

// Scroll and hover are indices into the old lists, so they are cleared before the new layout. With
// 20 presets and row 10 ticked, scroll becomes min(13, 7) = 7; with row 18 ticked it stops at 13,
// the last full page. If several rows are ticked, the last one decides.
void PresetMenu::setItems (std::vector<Item> presetItems, std::vector<Item> actionItems)
{
    presets = std::move (presetItems);
    actions = std::move (actionItems);
    scroll = 0;
    wheelAccum = 0.0f;
    hoverList = hoverRow = -1;

    const int n = (int) presets.size();
    const int v = visibleRows();
    float actionHeight = 0.0f;
    for (auto& a : actions)
        actionHeight += a.id != 0 ? rowHeight : separatorHeight;
    // The 36 units are 28 above the list, for the title, and 8 below the last action; the 11 are
    // the divider gap. Ten presets with two actions and a separator give 168 + 47 + 59 = 274.
    card = { 180.0f, 30.0f, 240.0f, rowHeight * (float) v + 36.0f + 11.0f + actionHeight };
    list = { 184.0f, 58.0f, 232.0f, rowHeight * (float) v };

    // The ticked row shows as the fourth visible one where the list allows it.
    for (int i = 0; i < n; ++i)
        if (presets[(size_t) i].ticked)
            scroll = i < 3 ? 0 : juce::jmin (juce::jmax (n - maxVisibleRows, 0), i - 3);

    setVisible (true);
    toFront (true);
    // Escape reaches keyPressed only with keyboard focus, and a component can take focus only once
    // it is showing, so this follows setVisible.
    grabKeyboardFocus();
    repaint();
}

float PresetMenu::actionTop (int j) const
{
    // With seven or more presets the first action starts at 58 + 168 + 11 = 237; after one row and
    // one separator the next starts at 272.
    float y = 58.0f + rowHeight * (float) visibleRows() + 11.0f;
    for (int k = 0; k < j && k < (int) actions.size(); ++k)
        y += actions[(size_t) k].id != 0 ? rowHeight : separatorHeight;
    return y;
}

std::pair<int, int> PresetMenu::itemAt (juce::Point<float> p) const
{
    const int n = (int) presets.size();
    if (list.contains (p))
    {
        for (int i = scroll; i < juce::jmin (scroll + maxVisibleRows, n); ++i)
        {
            const float top = 58.0f + rowHeight * (float) (i - scroll);
            if (presets[(size_t) i].enabled && p.y >= top && p.y < top + rowHeight)
                return { 0, i };
        }
        // A disabled preset ends here as no hit, without trying the actions.
        return { -1, -1 };
    }
    for (int j = 0; j < (int) actions.size(); ++j)
    {
        const auto& a = actions[(size_t) j];
        if (a.id == 0 || ! a.enabled)
            continue;
        const float top = actionTop (j);
        if (p.x >= list.getX() && p.x < list.getRight() && p.y >= top && p.y < top + rowHeight)
            return { 1, j };
    }
    return { -1, -1 };
}

void PresetMenu::setHover (std::pair<int, int> hover)
{
    if (hover.first == hoverList && hover.second == hoverRow)
        return;
    hoverList = hover.first;
    hoverRow = hover.second;
    repaint();
}

void PresetMenu::mouseMove (const juce::MouseEvent& e)
{
    setHover (itemAt (e.position));
}

void PresetMenu::mouseExit (const juce::MouseEvent&)
{
    setHover ({ -1, -1 });
}

void PresetMenu::mouseDown (const juce::MouseEvent& e)
{
    const auto [which, row] = itemAt (e.position);
    if (which < 0)
    {
        if (! card.contains (e.position))
            setVisible (false);
        return;
    }
    const int id = which == 0 ? presets[(size_t) row].id : actions[(size_t) row].id;
    // The id is copied and the menu hidden before the callback runs, so a handler that calls
    // setItems again gets new lists and a menu that stays open.
    setVisible (false);
    if (onResult)
        onResult (id);
}

void PresetMenu::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const int n = (int) presets.size();
    if (! list.contains (e.position) || n <= maxVisibleRows)
        return;
    // One unit of wheel movement is six rows; downward movement scrolls toward later rows.
    wheelAccum -= wheel.deltaY * 6.0f;
    // Small movements add up until they make a whole row. Two steps of deltaY 0.1 bring the sum to
    // -1.2: scroll goes back one row and -0.2 is kept. Whole rows are removed even at the end of
    // the list, so turning back responds at once.
    const int k = (int) wheelAccum; // toward zero
    if (k == 0)
        return;
    wheelAccum -= (float) k;
    const int newScroll = juce::jmin (juce::jmax (scroll + k, 0), n - maxVisibleRows);
    if (newScroll != scroll)
    {
        scroll = newScroll;
        // The rows moved under a still mouse. Going through setHover would skip the repaint when
        // the hover stays at none, although the list has scrolled.
        const auto hover = itemAt (e.position);
        hoverList = hover.first;
        hoverRow = hover.second;
        repaint();
    }
}

bool PresetMenu::keyPressed (const juce::KeyPress& key)
{
    return hidePopupOnEscape (*this, key);
}

void PresetMenu::paint (juce::Graphics& g)
{
    const int n = (int) presets.size();
    drawPopupCard (g, card);

    g.setFont (uiFont (9.0f));
    g.setColour (juce::Colour (0x8cdddddd));
    g.drawText ("PRESETS", juce::Rectangle<float> (card.getX() + 26.0f, card.getY() + 10.0f, card.getWidth() - 26.0f, 18.0f),
                juce::Justification::centredLeft, false);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (list.toNearestInt());
        for (int i = 0; i < n; ++i)
        {
            const float top = 58.0f + rowHeight * (float) (i - scroll);
            if (top + rowHeight <= list.getY() || top >= list.getBottom())
                continue; // outside the clip: nothing of it would show
            const auto& item = presets[(size_t) i];
            drawMenuRow (g, { list.getX(), top, list.getWidth(), rowHeight }, item.text,
                         hoverList == 0 && hoverRow == i ? 1.0f : 0.0f, item.ticked, item.enabled,
                         n > maxVisibleRows ? 8.0f : 0.0f);
        }
    }

    if (n > maxVisibleRows)
    {
        const juce::Rectangle<float> track (list.getRight() - 5.0f, list.getY() + 4.0f, 3.0f, list.getHeight() - 8.0f);
        g.setColour (withAlphaByte (juce::Colours::white, 13));
        g.fillRoundedRectangle (track, 1.5f);
        // For 14 presets the track is 160 high and the thumb 80; for 100 presets the share would
        // be 11.2, so the minimum of 14 applies. The travel is the track less the thumb, which
        // puts the last page exactly at the bottom.
        const float h = juce::jmax (track.getHeight() * (float) maxVisibleRows / (float) n, 14.0f);
        const float y = track.getY() + (float) scroll / (float) (n - maxVisibleRows) * (track.getHeight() - h);
        g.setColour (withAlphaByte (juce::Colours::white, 64));
        g.fillRoundedRectangle (track.getX(), y, track.getWidth(), h, 1.5f);
    }

    drawRowDivider (g, list.getX() + 10.0f, list.getRight() - 10.0f, list.getBottom() + 5.5f);

    for (int j = 0; j < (int) actions.size(); ++j)
    {
        const auto& a = actions[(size_t) j];
        const float top = actionTop (j);
        if (a.id != 0)
        {
            drawMenuRow (g, { list.getX(), top, list.getWidth(), rowHeight }, a.text,
                         hoverList == 1 && hoverRow == j ? 1.0f : 0.0f, a.ticked, a.enabled, 0.0f);
        }
        else
        {
            g.setColour (withAlphaByte (juce::Colours::white, 18));
            // Rounding puts the one-unit line on a whole coordinate in the middle of the
            // separator's 11 units.
            g.fillRect (list.getX() + 10.0f, (float) std::round (top + 5.5f), list.getWidth() - 20.0f, 1.0f);
        }
    }
}
