// Functions the frame update calls that are built with other parts of the window.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

// placeholder until its own work lands

// placeholder until its own work lands
void ZembritEditor::refreshDiceWords() {}

// placeholder until its own work lands
bool ZembritEditor::isChromatic (int slot) const
{
    auto* p = findProcessor();
    return p != nullptr && juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots) && (p->chromaticMask.load() & (1 << slot)) != 0;
}

// placeholder until its own work lands
void ZembritEditor::closeSynthPage (bool) {}
