// A function of the sample page's modes that the intake calls, until its own work lands.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

// placeholder until its own work lands
void ZembritEditor::resetTrim (int track)
{
    if (auto* p = findProcessor())
    {
        setParameterWithGesture (p->parameterTree, "trimStart" + juce::String (track), 0.0f);
        setParameterWithGesture (p->parameterTree, "trimEnd" + juce::String (track), 1.0f);
    }
}
