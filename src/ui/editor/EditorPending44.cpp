// Stand-ins for functions that other features of the window build.

#include "ui/editor/ZembritEditor.h"

// placeholder until its own work lands
void ZembritEditor::showSlice (int, int) {}
