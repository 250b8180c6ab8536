// Functions of the sample page's modes and the track knobs that the intake calls, until their
// own work lands.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

// placeholder until its own work lands
void ZembritEditor::refreshTrackKnobs() {}
