/*
 * Shows one question card at a time over its parent and reports the answer through callbacks. The
 * member kind drives everything: 0 is closed, 1 asks to slice, 2 is the calculating display, 3
 * asks to leave slice mode and 4 to replace a sample. show() opens a card and starts the timer,
 * and mouse and keys then answer it. Kinds 3 and 4 call back at once, while a confirmed kind 1
 * turns into kind 2 and calls back from the timer after two seconds. Painting and hit testing
 * share the same bounds functions, so what is drawn is what can be clicked.
 */
#include "ui/views/SlicePrompt.h"

#include "ui/look/Palette.h"

#include <cmath>

namespace
{
juce::Colour cardInk() { return sandColour().interpolatedWith (inkColour(), 0.35f); }
// Also the text colour of the highlighted answer, whose box is filled with the ink colour.
const juce::Colour cardFill (0xff0e0e0e);
const char* const hintFirstLine = "SLICES SOUNDING OFF?";
const char* const hintAdjust = "ADJUST";
const char* const hintBars = "BARS";
const char* const hintRest = "TO MATCH THE LOOP'S LENGTH";

// Measures in the same font that paint() uses for these texts; the card's width and the answer
// boxes rely on the two agreeing.
float width10 (const juce::String& s) { return textWidth (uiFont (10.0f), s); }
} // namespace

SlicePrompt::SlicePrompt()
{
    setWantsKeyboardFocus (true);
}

SlicePrompt::~SlicePrompt()
{
    stopTimer();
}

juce::String SlicePrompt::titleText() const
{
    switch (kind)
    {
        case 1: return "GENERATE SLICE POINTS + MAP TO SEQUENCER?";
        case 2: return "CALCULATING";
        case 3: return "LEAVE SLICE MODE?";
        case 4: return "REPLACE SAMPLE?";
        default: return {};
    }
}

juce::String SlicePrompt::secondLine() const
{
    if (kind == 3) return "SLICES AND SEQUENCE WILL BE LOST";
    if (kind == 4) return detail;
    return {};
}

juce::String SlicePrompt::answerText (int answer) const
{
    static const char* answers[][2] = { { "YES", "NO" }, { "LEAVE", "STAY" }, { "REPLACE", "KEEP" } };
    // Kinds 0 and 2 have no answers and yield an empty text. In each row the first entry is the
    // one that goes ahead, the second the one that backs out.
    const int row = kind == 1 ? 0 : kind == 3 ? 1 : kind == 4 ? 2 : -1;
    if (row < 0 || answer < 0 || answer > 1)
        return {};
    return answers[row][answer];
}

// The component is made visible before it asks for the keyboard, since focus can only go to a
// component that is showing. Hover and elapsed time are reset so that nothing carries over from
// the card before.
void SlicePrompt::show (int newKind, int newSlot)
{
    kind = newKind;
    slot = newSlot;
    hoveredAnswer = -1;
    elapsed = 0.0;
    setVisible (true);
    toFront (false);
    grabKeyboardFocus();
    startTimer (timerIntervalMs);
    repaint();
}

void SlicePrompt::dismiss()
{
    // Calling this on a closed prompt is harmless. It clears kind and slot, so code that needs
    // them afterwards has to copy them first.
    if (kind == 0)
        return;
    kind = 0;
    slot = -1;
    stopTimer();
    setVisible (false);
}

juce::Rectangle<float> SlicePrompt::cardBounds() const
{
    // The taller base height of kinds 3 and 4 makes room for the second line. The hint adds 38
    // units, so kind 1 grows from 46 to 84.
    float h = kind == 2 ? 26.0f : kind == 1 ? 46.0f : 58.0f;
    if (hasHint())
        h += 38.0f;
    float w = juce::jmax (190.0f, std::ceil (width10 (titleText())) + 28.0f);
    if (kind == 3 || kind == 4)
        w = juce::jmax (w, std::ceil (textWidth (uiFont (9.0f), secondLine())) + 28.0f);
    // The wider of the two hint lines counts. In the second, one 10 is the padding of the frame
    // around the middle word and the other the two gaps of 5 beside it, matching the layout in
    // paint().
    if (hasHint())
        w = juce::jmax (w, std::ceil (juce::jmax (width10 (hintFirstLine),
                                                 width10 (hintBars) + width10 (hintAdjust) + 10.0f + width10 (hintRest) + 10.0f))
                               + 40.0f);
    const float x = (float) juce::roundToInt (((float) getWidth() - w) / 2.0f);
    const float y = (float) juce::roundToInt (((float) getHeight() - h) / 2.0f);
    return { x, y, w, h };
}

juce::Rectangle<float> SlicePrompt::answerBounds (int answer) const
{
    const auto card = cardBounds();
    const float a = std::ceil (width10 (answerText (0))), b = std::ceil (width10 (answerText (1)));
    // Each box is its text plus 10 wide, with 10 between the two, and the pair is centred. Texts
    // of 30 and 20 on a card centred at 100 take 80 in all: the first box starts at 60 and the
    // second at 60 + 30 + 20 = 110.
    const float firstX = (float) juce::roundToInt (card.getCentreX() - (a + 10.0f + b + 10.0f + 10.0f) / 2.0f);
    const float y = card.getBottom() - 19.0f;
    if (answer == 0)
        return { firstX, y, a + 10.0f, 13.0f };
    return { firstX + a + 20.0f, y, b + 10.0f, 13.0f };
}

int SlicePrompt::answerAt (juce::Point<float> p) const
{
    if (kind != 1 && kind != 3 && kind != 4)
        return -1;
    for (int i = 0; i < 2; ++i)
        if (answerBounds (i).contains (p))
            return i;
    return -1;
}

void SlicePrompt::mouseMove (const juce::MouseEvent& e)
{
    const int a = answerAt (e.position);
    if (a == hoveredAnswer)
        return;
    hoveredAnswer = a;
    repaint();
}

void SlicePrompt::mouseExit (const juce::MouseEvent&)
{
    if (hoveredAnswer < 0)
        return;
    hoveredAnswer = -1;
    repaint();
}

// The slot and the running timer are kept from show(); only the clock starts again, so the two
// seconds count from the confirmation.
void SlicePrompt::startCalculating()
{
    kind = 2;
    elapsed = 0.0;
    repaint();
}

void SlicePrompt::confirmFirstAnswer()
{
    // Copied before dismiss() clears them. Closing comes first so that a callback may open another
    // prompt without having it closed again on return.
    const int k = kind, s = slot;
    dismiss();
    if (k == 3 && onSliceLeave) onSliceLeave (s);
    if (k == 4 && onFilesConfirm) onFilesConfirm (s);
}

void SlicePrompt::mouseDown (const juce::MouseEvent& e)
{
    const int answer = answerAt (e.position);
    const bool inCard = cardBounds().contains (e.position);
    if (kind == 1)
    {
        // This card is generous: a click anywhere on it except on the second answer confirms.
        // Kinds 3 and 4, which discard something, need a click right on the first answer, and
        // elsewhere on the card nothing happens.
        if (answer == 1 || ! inCard)
            dismiss();
        else
            startCalculating();
    }
    else if (kind == 3 || kind == 4)
    {
        if (answer == 0)
            confirmFirstAnswer();
        else if (answer == 1 || ! inCard)
            dismiss();
    }
}

bool SlicePrompt::keyPressed (const juce::KeyPress& key)
{
    const auto m = key.getModifiers();
    // Key presses with one of these modifiers are left to other handlers.
    if (m.isShiftDown() || m.isCtrlDown() || m.isAltDown())
        return false;
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        // The calculating display cannot be dismissed with Escape; the key is passed on instead.
        if (kind == 2)
            return false;
        dismiss();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (kind == 1)
            startCalculating();
        else if (kind == 3 || kind == 4)
            confirmFirstAnswer();
        // Return is also swallowed while calculating, though it does nothing there.
        return true;
    }
    return false;
}

void SlicePrompt::timerCallback()
{
    // A fixed step per tick: the card stays up for 60 ticks whatever the timer's real pace.
    elapsed += 1.0 / 30.0;
    // Adding 1/30 sixty times need not give exactly 2.0; the small tolerance keeps a rounding
    // error from costing an extra tick.
    if (kind == 2 && elapsed >= 2.0 - 1e-9)
    {
        // Taken before dismiss() resets it to -1.
        const int s = slot;
        dismiss();
        if (onSliceConfirm) onSliceConfirm (s);
        return;
    }
    // Repainted at every tick so that the block behind the calculating text can blink.
    repaint();
}

void SlicePrompt::paint (juce::Graphics& g)
{
    if (kind == 0)
        return;
    const auto c = cardInk();
    const auto card = cardBounds();
    g.fillAll (juce::Colour (0x8c0b0b0b));
    g.setColour (cardFill);
    g.fillRect (card);
    g.setColour (c.withAlpha ((juce::uint8) 204));
    g.drawRect (card, 1.0f);

    const auto f10 = uiFont (10.0f);
    g.setFont (f10);
    if (kind == 2)
    {
        const float tw = width10 (titleText());
        // The 9 units are the blinking block and its gap, 6 + 3. They count in the centring even
        // while the block is hidden, so the text does not jump.
        const float x = card.getCentreX() - (tw + 9.0f) / 2.0f;
        g.setColour (c);
        g.drawText (titleText(), juce::Rectangle<float> (x, card.getY() + 6.0f, tw + 1.0f, 14.0f), juce::Justification::centredLeft, false);
        // Shown for the first quarter of every half second, and so visible as soon as the
        // calculation starts at elapsed 0.
        if (std::fmod (elapsed, 0.5) < 0.25)
            g.fillRect (x + tw + 3.0f, card.getY() + 8.5f, 6.0f, 9.0f);
        return;
    }

    g.setColour (c);
    g.drawText (titleText(), juce::Rectangle<float> (card.getX(), card.getY() + 6.0f, card.getWidth(), 14.0f),
                juce::Justification::centred, false);
    if (kind == 3 || kind == 4)
    {
        g.setFont (uiFont (9.0f));
        g.setColour (c.withAlpha ((juce::uint8) 153));
        g.drawText (secondLine(), juce::Rectangle<float> (card.getX(), card.getY() + 18.0f, card.getWidth(), 14.0f),
                    juce::Justification::centred, false);
    }

    if (hasHint())
    {
        // Kind 4 has a second line under its title, so its hint box starts 12 units lower.
        const float y0 = card.getY() + (kind == 4 ? 36.0f : 24.0f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 115));
        g.fillRoundedRectangle (card.getX() + 8.0f, y0, card.getWidth() - 16.0f, 32.0f, 2.0f);
        g.setFont (f10);
        g.setColour (c);
        g.drawText (hintFirstLine, juce::Rectangle<float> (card.getX() + 8.0f, y0 + 1.0f, card.getWidth() - 16.0f, 13.0f),
                    juce::Justification::centred, false);

        const float y1 = y0 + 16.0f;
        const float wa = width10 (hintAdjust), wb = width10 (hintBars), wr = width10 (hintRest);
        const float frame = wb + 10.0f;
        // The line is drawn in three pieces because the middle word has a frame and its own
        // colour. Their total width is worked out first to centre them as one.
        float x = card.getCentreX() - (wa + 5.0f + frame + 5.0f + wr) / 2.0f;
        g.setColour (c.withAlpha ((juce::uint8) 178));
        g.drawText (hintAdjust, juce::Rectangle<float> (x, y1, wa + 1.0f, 13.0f), juce::Justification::centredLeft, false);
        x += wa + 5.0f;
        g.setColour (amberColour().withAlpha ((juce::uint8) 217));
        g.drawRoundedRectangle (x + 0.5f, y1 + 0.5f, frame - 1.0f, 12.0f, 2.0f, 1.0f);
        g.setColour (amberColour());
        g.drawText (hintBars, juce::Rectangle<float> (x, y1, frame, 13.0f), juce::Justification::centred, false);
        x += frame + 5.0f;
        g.setColour (c.withAlpha ((juce::uint8) 178));
        g.drawText (hintRest, juce::Rectangle<float> (x, y1, wr + 1.0f, 13.0f), juce::Justification::centredLeft, false);
    }

    // With nothing hovered the first answer is lit, the one that Return chooses.
    const int highlighted = hoveredAnswer >= 0 ? hoveredAnswer : 0;
    g.setFont (f10);
    for (int i = 0; i < 2; ++i)
    {
        const auto r = answerBounds (i);
        if (i == highlighted)
        {
            g.setColour (c);
            g.fillRect (r);
            g.setColour (cardFill);
        }
        else
            g.setColour (c);
        g.drawText (answerText (i), r, juce::Justification::centred, false);
    }
}
