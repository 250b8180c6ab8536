// Keys that reach the window: undo, mute by tab number, track and page stepping, copy and
// paste of selected steps, stepping through slices and clearing selected steps. Keys are told
// apart by the framework's KeyPress constants, which differ between platforms, never by
// numbers. Some hosts pass no keys to a plug-in window at all; everything here is also
// reachable with the mouse.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"

#include <cmath>

namespace
{
/** The tab position 0..7 of a digit key "1".."8" or number-pad 1..8; -1 for any other key. */
int tabPositionOfKey (int keyCode)
{
    // Digit characters have consecutive codes, so the subtraction gives the position directly: '1'
    // gives 0 and '8' gives 7. The digits 0 and 9 fail the range test and end at -1.
    if (keyCode >= '1' && keyCode <= '8')
        return keyCode - '1';
    // Relies on the pad codes following numberPad0 in steps of one: pad 3 matches at n = 3 and
    // returns 2.
    for (int n = 1; n <= 8; ++n)
        if (keyCode == juce::KeyPress::numberPad0 + n)
            return n - 1;
    return -1;
}

bool isLetter (int keyCode, char upper)
{
    // Accepts the key code in either case; upper must be a capital. For 'Z' the second test is 90
    // - 65 + 97 = 122, which is 'z'.
    return keyCode == upper || keyCode == upper - 'A' + 'a';
}

bool isLeftOrRight (int keyCode)
{
    return keyCode == juce::KeyPress::leftKey || keyCode == juce::KeyPress::rightKey;
}

/** The page picker's rows from top to bottom: SAMPLE, RESYNTHESIS, EFFECTS, MASTER. */
constexpr int pageOfRow[4] = { 0, 2, 1, 3 };
// Inverse of pageOfRow, so the two must change together. They hold the same numbers because the
// mapping only swaps 1 and 2.
constexpr int rowOfPage[4] = { 0, 2, 1, 3 };
} // namespace

// Returns true when the key is used up; false lets the framework offer it to the parent component.
// The tests run in order: the Ctrl block returns on every path, so the arrow and delete tests
// after it only see keys pressed without Ctrl.
bool ZembritEditor::keyPressed (const juce::KeyPress& key)
{
    lastInputMs = clock().nowMs();

    const int code = key.getKeyCode();
    const auto mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    auto* p = findProcessor();

    if (ctrl && ! shift && isLetter (code, 'Z'))
    {
        if (onHandOff)
            onHandOff ("undoLastChange", 0, 0);
        undoLastChange();
        return true;
    }

    if (! shift && ! ctrl && ! alt)
    {
        // A digit with no onMuteToggle handler set is not used up; it falls through to the tests
        // below and ends in false.
        const int position = tabPositionOfKey (code);
        if (position >= 0 && instrumentTabs.onMuteToggle)
        {
            // Tabs are not in slot order, so the position has to be translated: key "2" is
            // position 1 and mutes slot 3, while key "3" is position 2 and mutes slot 1.
            static constexpr int slotAtPosition[8] = { 0, 3, 1, 2, 4, 5, 6, 7 };
            instrumentTabs.onMuteToggle (slotAtPosition[position]);
            instrumentTabs.repaint();
            return true;
        }
    }

    if (ctrl)
    {
        if (isLeftOrRight (code))
        {
            if (p == nullptr || ! instrumentTabs.onSelect)
                return false;
            const int offset = code == juce::KeyPress::leftKey ? -1 : 1;
            instrumentTabs.onSelect (slotTypeAtOffset (p->selectedSlot(), offset));
            return true;
        }
        if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
        {
            const int row = rowOfPage[juce::jlimit (0, 3, (int) pageMode)];
            // Steps through rows rather than page numbers, and wraps at both ends. Adding 3 modulo
            // 4 moves up one row without going negative: from row 0, up gives 3. From page 2,
            // which is row 1, down gives row 2, which is page 1.
            const int next = (row + (code == juce::KeyPress::downKey ? 1 : 3)) % 4;
            setPageMode (pageOfRow[next]);
            return true;
        }
        // Without a selection Ctrl+C and Ctrl+V stay unused and return false below.
        if (selectedSteps != 0 && (isLetter (code, 'C') || isLetter (code, 'V')))
        {
            if (p == nullptr)
                return false;
            return isLetter (code, 'C') ? copySelectedSteps() : pasteSteps();
        }
        return false;
    }

    if (! shift && ! alt && isLeftOrRight (code))
        return stepSlicesByKey (code == juce::KeyPress::leftKey ? -1 : 1);

    if (! shift && ! alt && (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey))
        return clearSelectedSteps();

    return false;
}

// Replaces the clipboard with the selected steps of the current track. Each entry keeps its
// distance from the lowest selected step, so gaps survive: steps 4, 5 and 8 are stored with
// offsets 0, 1 and 4. With nothing selected the old clipboard is kept.
bool ZembritEditor::copySelectedSteps()
{
    auto* p = findProcessor();
    if (p == nullptr || selectedSteps == 0)
        return false;
    const int t = p->selectedSlot();
    stepClipboard.clear();
    const int lowest = lowestStepOf (selectedSteps);
    for (int i = lowest; i < ZembritProcessor::numSteps; ++i)
        if ((selectedSteps & (1u << i)) != 0)
            stepClipboard.push_back ({ i - lowest, p->readStep (t, i) });
    return true;
}

// A single copied step fills every selected step; a longer copy is laid out from the lowest
// selected step and ignores which others are selected.
bool ZembritEditor::pasteSteps()
{
    auto* p = findProcessor();
    if (p == nullptr || selectedSteps == 0)
        return false;
    // The key still counts as used when there is nothing to paste, and no step is touched.
    if (stepClipboard.empty())
        return true;
    const int t = p->selectedSlot();

    // A step record carries the shuffle and feedback locks of its step number, which every
    // track shares: pasted whole, a paste on one track would rewrite them for all. The
    // destination keeps its own, as moving and copying a step does.
    auto pasteInto = [p, t] (int step, StepData data) {
        data.shuffleLock = p->shuffleStepLocks[step].load();
        data.feedbackLock = p->feedbackStepLocks[step].load();
        p->writeStep (t, step, data);
    };

    if (stepClipboard.size() == 1)
    {
        for (int i = 0; i < ZembritProcessor::numSteps; ++i)
            if ((selectedSteps & (1u << i)) != 0)
                pasteInto (i, stepClipboard.front().step);
    }
    else
    {
        const int lowest = lowestStepOf (selectedSteps);
        for (const auto& entry : stepClipboard)
        {
            // Entries that would land past the last step are dropped, not wrapped to the start.
            // Offsets 0, 1 and 4 pasted at the second-to-last step write only the first two.
            const int step = lowest + entry.offset;
            if (juce::isPositiveAndBelow (step, ZembritProcessor::numSteps))
                pasteInto (step, entry.step);
        }
    }
    // A pasted pattern is the user's: moved markers no longer lay the slices out anew.
    if (isSliceMode (t))
        autoMapped[(size_t) t] = false;

    pushStepGridPattern();
    refreshStepPans();
    refreshStepLocks();
    refreshLockMarks();
    setStepSelection (selectedSteps, anchorStep);
    refreshLockDots();
    refreshTrackPage();
    stepGrid.repaint();
    return true;
}

// Switches the selected steps off, removes their locks and then drops the selection. Returns false
// with no selection, so the key passes on.
bool ZembritEditor::clearSelectedSteps()
{
    auto* p = findProcessor();
    if (p == nullptr || selectedSteps == 0)
        return false;
    const int t = p->selectedSlot();
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < ZembritProcessor::numSteps; ++i)
    {
        if ((selectedSteps & (1u << i)) == 0)
            continue;
        p->clearStepLocks (t, i);
        if (juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
            p->stepCycles[t][i] = 0;
        // NaN is the mark for "no lock"; zero would be a real locked value. These two rows have no
        // track index, so clearing them takes effect on all tracks.
        p->shuffleStepLocks[i] = none;
        p->feedbackStepLocks[i] = none;
        // This call is given the step number counted from 1, unlike the lock calls above, which
        // take the index from 0.
        p->setStepActive (i + 1, false);
    }
    if (isSliceMode (t))
        autoMapped[(size_t) t] = false;

    stepGrid.setActiveSteps (p->getActiveSteps());
    refreshLockMarks();
    refreshStepLocks();
    setStepSelection (0, -1);
    refreshLockDots();
    refreshTrackPage();
    return true;
}

// With steps selected, moves the slice lock of each selected step that is switched on; otherwise
// moves the track's current slice. Returns false when the track is not in slice mode, so the arrow
// key stays free.
bool ZembritEditor::stepSlicesByKey (int direction)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return false;
    const int t = p->selectedSlot();
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots) || ! isSliceMode (t))
        return false;
    // The highest slice index. A count of 0 is treated as one slice, so the result is never below
    // 0 and the clamp always has a valid range.
    const int maxSlice = juce::jmin (juce::jmax (p->slotSlices[(size_t) t].count.load(), 1), SlotSlices::maxSlices) - 1;
    auto clampSlice = [maxSlice] (int s) { return s < 0 ? 0 : juce::jmin (s, maxSlice); };

    if (selectedSteps != 0)
    {
        const auto active = p->activeSteps[(size_t) t].load (std::memory_order_relaxed);
        int shown = -1, firstChanged = -1;
        for (int i = 0; i < ZembritProcessor::numSteps; ++i)
        {
            if ((selectedSteps & active & (1u << i)) == 0)
                continue;
            const float lock = p->stepLocks[(int) StepLockKind::slice][t][i].load();
            // A step without a lock counts from slice 0: right gives 1, or 0 if there is only one
            // slice, and left gives -1, clamped to 0. A lock of 3 moves to 4 or 2.
            const int s = clampSlice (std::isnan (lock) ? direction : direction + (int) std::lround (lock));
            setStepSliceIndex (t, i, s);
            if (firstChanged < 0)
                firstChanged = s;
            if (i == anchorStep)
                shown = s;
        }
        if (firstChanged >= 0)
        {
            // The anchor step may be switched off and so skipped above; the first changed step is
            // then heard and shown instead.
            if (shown < 0)
                shown = firstChanged;
            autoMapped[(size_t) t] = false;
            p->requestSliceAudition (t, shown);
            if (onHandOff)
                onHandOff ("showSlice", t, shown);
            showSlice (t, shown);
            refreshLockMarks();
            refreshLockDots();
            refreshTrackPage();
        }
        return true;
    }

    const int current = currentSlice[(size_t) t];
    // A negative current slice means none chosen yet, so either arrow starts at slice 0. Both ends
    // stop rather than wrap.
    const int slice = (current < 0 || current + direction < 0) ? 0 : juce::jmin (current + direction, maxSlice);
    currentSlice[(size_t) t] = slice;
    // Packs track and slice into one value for a single atomic store: track 2, slice 5 becomes
    // 517. The slice is capped at 255 so that it cannot spill into the track part.
    p->sliceAuditionRequest.store (t * 256 + juce::jmin (slice, 255));
    if (onHandOff)
        onHandOff ("showSlice", t, slice);
    showSlice (t, slice);
    refreshTrackPage();
    return true;
}
