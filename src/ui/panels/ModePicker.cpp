/*
 * Maps pages to rows through one table that hit testing and drawing share, so a word and its click
 * area stay together. Moving the mouse changes only the hover state; a press changes the current
 * page and then reports it through the callback.
 */
#include "ui/panels/ModePicker.h"

#include "ui/look/Palette.h"

ModePicker::ModePicker() = default;

ModePicker::~ModePicker()
{
    // The callback goes first: it may hold the editor that is being torn down.
    onModeChange = nullptr;
}

int ModePicker::rowOf (int page) noexcept
{
    // Indexed by page, not by row: page 1 sits in row 2 and page 2 in row 1.
    static constexpr int rows[numPages] { 0, 2, 1, 3 };
    return page >= 0 && page < numPages ? rows[page] : -1;
}

juce::String ModePicker::pageWord (int page)
{
    static const char* const words[numPages] { "SAMPLE", "EFFECTS", "RESYNTHESIS", "MASTER" };
    return page >= 0 && page < numPages ? juce::String (words[page]) : juce::String();
}

int ModePicker::modeAt (juce::Point<float> p) const
{
    if (! (p.x >= 0.0f && p.x < (float) getWidth()))
        return -1;

    for (int page = 0; page < numPages; ++page)
    {
        const float top = rowHeight * (float) rowOf (page);
        // The bottom edge is exclusive, so y = 24 falls in row 1, which is page 2, and y = 96
        // gives -1.
        if (p.y >= top && p.y < top + rowHeight)
            return page;
    }
    return -1;
}

void ModePicker::paint (juce::Graphics& g)
{
    g.setFont (uiFont (10.0f));
    for (int page = 0; page < numPages; ++page)
    {
        g.setColour (inkColour().withAlpha (page == hoveredPage ? 0.95f : 0.82f));

        // The outer rows sit a little in from the column's ends.
        const int row = rowOf (page);
        float top = rowHeight * (float) row;
        float bottom = top + rowHeight;
        // Only the text box shrinks, to 3..24 for row 0 and 73..93 for row 3; modeAt keeps full
        // rows.
        top += row == 0 ? 3.0f : 1.0f;
        if (row == numPages - 1)
            bottom -= 3.0f;

        g.drawText (pageWord (page), juce::Rectangle<float> (0.0f, top, (float) getWidth(), bottom - top),
                    juce::Justification::centred, false);
    }
}

void ModePicker::mouseMove (const juce::MouseEvent& e)
{
    const int page = modeAt (e.position);
    if (page != hoveredPage)
    {
        hoveredPage = page;
        repaint();
    }
}

void ModePicker::mouseExit (const juce::MouseEvent&)
{
    if (hoveredPage != -1)
    {
        hoveredPage = -1;
        repaint();
    }
}

void ModePicker::mouseDown (const juce::MouseEvent& e)
{
    const int page = modeAt (e.position);
    if (page == -1 || page == currentPage)
        return;

    // Set before the callback runs, so a handler reading currentPage sees the new page.
    currentPage = page;
    repaint();
    if (onModeChange)
        onModeChange (page);
}
