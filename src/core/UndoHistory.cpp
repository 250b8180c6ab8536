// The undo history: snapshots of the whole state tree, committed once a change has settled,
// with changes that did not come from the user folded in so that undo never reverts them.
#include "core/ZembritProcessor.h"

namespace
{
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

/** The performance controls that never make or take back a step: every slot's repeat and
    tape stop ("repeat3"). */
bool isPerformanceParameter (const juce::String& id)
{
    for (const char* base : { "repeat", "tapeStop" })
    {
        const int length = (int) std::strlen (base);
        if (id.length() == length + 1 && id.startsWith (base))
        {
            const auto digit = id[length];
            if (digit >= '0' && digit <= '7')
                return true;
        }
    }
    return false;
}
} // namespace

//==============================================================================
void ZembritProcessor::UndoParamWatch::setCount (int numParameters)
{
    count = juce::jmax (0, numParameters);
    flags.assign ((size_t) count, 0);
}

void ZembritProcessor::UndoParamWatch::parameterValueChanged (int parameterIndex, float)
{
    // Called on whichever thread changed the parameter; only the message thread marks it,
    // so the flags are set and cleared on the same thread.
    if (! juce::isPositiveAndBelow (parameterIndex, count))
        return;

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
        flags[(size_t) parameterIndex] = 1;
}

bool ZembritProcessor::UndoParamWatch::isFlagged (int parameterIndex) const noexcept
{
    return juce::isPositiveAndBelow (parameterIndex, count) && flags[(size_t) parameterIndex] != 0;
}

void ZembritProcessor::UndoParamWatch::clearFlags() noexcept
{
    std::fill (flags.begin(), flags.end(), (juce::uint8) 0);
}

//==============================================================================
juce::ValueTree ZembritProcessor::takeUndoSnapshot()
{
    auto snapshot = buildStateTree();
    snapshot.removeProperty ("editorWidth", nullptr);

    for (auto child : snapshot)
    {
        const auto id = child.getProperty (idProperty).toString();
        if (id == "instrumentType" || isPerformanceParameter (id))
            child.setProperty (valueProperty, 0, nullptr);
    }
    return snapshot;
}

juce::ValueTree ZembritProcessor::findChildById (const juce::ValueTree& tree, const juce::String& id, int hintIndex)
{
    const auto hinted = tree.getChild (hintIndex);
    if (hinted.isValid() && hinted.getProperty (idProperty).toString() == id)
        return hinted;

    for (const auto& child : tree)
        if (child.getProperty (idProperty).toString() == id)
            return child;
    return {};
}

bool ZembritProcessor::treesEquivalent (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties()
        || a.getNumChildren() != b.getNumChildren())
        return false;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        const auto* other = b.getPropertyPointer (name);
        if (other == nullptr || *other != a.getProperty (name))
            return false;
    }

    for (int j = 0; j < a.getNumChildren(); ++j)
    {
        const auto child = a.getChild (j);
        const auto counterpart = child.hasProperty (idProperty)
                                   ? findChildById (b, child.getProperty (idProperty).toString(), j)
                                   : b.getChild (j);
        if (! counterpart.isValid() || ! treesEquivalent (child, counterpart))
            return false;
    }
    return true;
}

void ZembritProcessor::checkpointUndo (bool userActed)
{
    const auto snapshot = takeUndoSnapshot();

    if (! undoCommitted.isValid())
    {
        undoCommitted = undoLastSeen = snapshot;
        undoParamWatch.clearFlags();
        return;
    }

    // A step is committed only once the state has stopped moving.
    const bool stable = treesEquivalent (snapshot, undoLastSeen);
    undoLastSeen = snapshot;
    if (! stable || treesEquivalent (snapshot, undoCommitted))
        return;

    // Parameters the user did not touch since the last checkpoint (host automation, a host
    // that restores a state) take their new values in the step's before-state as well, so
    // undoing the step leaves them alone.
    auto before = undoCommitted.createCopy();
    for (int j = 0; j < snapshot.getNumChildren(); ++j)
    {
        const auto child = snapshot.getChild (j);
        if (! child.hasProperty (idProperty))
            continue;

        const auto id = child.getProperty (idProperty).toString();
        const auto index = paramIndexById.find (id);
        if (index != paramIndexById.end() && undoParamWatch.isFlagged (index->second))
            continue;

        auto counterpart = findChildById (before, id, j);
        if (counterpart.isValid())
            counterpart.setProperty (valueProperty, child.getProperty (valueProperty), nullptr);
    }
    undoParamWatch.clearFlags();

    if (userActed && ! treesEquivalent (before, snapshot))
    {
        undoHistory.push_back ({ before, snapshot, (juce::int32) selectedSlot() });
        if ((int) undoHistory.size() > maxUndoSteps)
            undoHistory.erase (undoHistory.begin());
    }

    undoCommitted = snapshot;
}

int ZembritProcessor::undo()
{
    // An edit that has not settled yet is committed now, so that it is the one undone.
    undoLastSeen = takeUndoSnapshot();
    checkpointUndo (true);

    if (undoHistory.empty())
        return -1;

    const auto entry = undoHistory.back();
    undoHistory.pop_back();

    // Only what the step changed goes back; later changes of other values stay.
    auto current = buildStateTree();

    auto restoreProperty = [&] (const juce::Identifier& name)
    {
        const auto* was = entry.before.getPropertyPointer (name);
        const auto* became = entry.after.getPropertyPointer (name);
        if (was != nullptr && became != nullptr && *was == *became)
            return;
        if (was != nullptr)
            current.setProperty (name, *was, nullptr);
        else
            current.removeProperty (name, nullptr);
    };

    for (int i = 0; i < entry.before.getNumProperties(); ++i)
        restoreProperty (entry.before.getPropertyName (i));
    for (int i = 0; i < entry.after.getNumProperties(); ++i)
    {
        const auto name = entry.after.getPropertyName (i);
        if (! entry.before.hasProperty (name))
            restoreProperty (name);
    }

    for (int j = 0; j < entry.after.getNumChildren(); ++j)
    {
        const auto after = entry.after.getChild (j);
        const auto id = after.getProperty (idProperty).toString();
        const auto before = findChildById (entry.before, id, j);
        if (! before.isValid() || before.getProperty (valueProperty) == after.getProperty (valueProperty))
            continue;

        auto target = findChildById (current, id, j);
        if (target.isValid())
            target.setProperty (valueProperty, before.getProperty (valueProperty), nullptr);
    }

    // A whole-state load, except that a looper or tape stop the user holds right now keeps
    // going: those controls are left out of every step.
    loadLiveStateTree (current, false);

    undoCommitted = undoLastSeen = takeUndoSnapshot();
    undoParamWatch.clearFlags();
    return entry.selectedSlot;
}
