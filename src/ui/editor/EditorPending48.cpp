// Operations of other editor features that presets, the synthesize page and the dice call.
// Each is a minimal stand-in until its own work lands.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

// placeholder until its own work lands
bool ZembritEditor::isChromatic (int slot) const
{
    auto* p = findProcessor();
    return p != nullptr && juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots)
        && (p->chromaticMask.load() & (1 << slot)) != 0;
}

// placeholder until its own work lands: every slice of the slot in class 1
const std::vector<int>& ZembritEditor::sliceClasses (int slot)
{
    static const std::vector<int> none;
    auto* p = findProcessor();
    if (p == nullptr || ! juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots))
        return none;
    auto& classes = sliceClassCache[(size_t) slot];
    classes.assign ((size_t) juce::jlimit (1, 64, (int) p->slotSlices[(size_t) slot].count.load()), 1);
    return classes;
}

// placeholder until its own work lands: the first slice of the class
int ZembritEditor::nearestSliceOfClass (int slot, int, int sliceClass, bool)
{
    const auto& classes = sliceClasses (slot);
    for (size_t i = 0; i < classes.size(); ++i)
        if (classes[i] == sliceClass)
            return (int) i;
    return -1;
}
