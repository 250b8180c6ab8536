// Stand-ins for functions of other areas of the window that the slice and sample-mode edits
// call; each is replaced by its own area's definition.

#include "ui/editor/ZembritEditor.h"

// placeholder until its own work lands
void ZembritEditor::setStepSelection (juce::uint32 mask, int anchor)
{
    selectedSteps = mask;
    anchorStep = mask != 0 ? anchor : -1;
    stepGrid.setSelection (selectedSteps, anchorStep);
}
