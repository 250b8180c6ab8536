// Routines of other areas of the window that the action bar, the lock dots and the keys call.
// Each stands in for its own area's work until that lands.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

// placeholder until its own work lands
void ZembritEditor::setStepSliceIndex (int slot, int step, int slice)
{
    if (auto* p = findProcessor())
        p->setStepLock (StepLockKind::slice, slot, step, (float) slice);
}
