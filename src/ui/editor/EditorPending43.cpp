// Functions the frame update calls that are built with other parts of the window.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

// placeholder until its own work lands
void ZembritEditor::refreshDiceWords() {}

// placeholder until its own work lands
void ZembritEditor::closeSynthPage (bool) {}
