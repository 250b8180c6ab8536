#pragma once

#include "ui/look/TabHint.h"
#include "ui/look/UiClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The tab of the slot at a row x (x0 <= x < x1 of its tab), -1 outside every tab. */
int slotTypeAtTabX (float x);
/** The tab number (display position + 1) of a slot, as text. */
juce::String slotNumberText (int slot);
/** The slot offset tabs away from slot in display order, wrapping; offset >= -8. */
int slotTypeAtOffset (int slot, int offset);
/** The gestures whose bit is not set yet, in the hint's words; empty when all are used. */
juce::String tabHintText (int bits, bool renameAllowed);

/** The row of eight slot tabs under the header. It draws each slot in display order with its
    tab number and name, and turns clicks into the slot gestures: a click on another tab selects
    it, a click on the current tab mutes it, a right click solos, and a double click on one of the
    two user tabs renames it in place. It never reads the processor: the owner keeps the state
    members up to date, calls tick once per frame and fills the callbacks. */
class InstrumentTabs : public juce::Component
{
public:
    InstrumentTabs();
    ~InstrumentTabs() override;

    std::function<void (int slot)> onSelect;
    std::function<void()> onDismiss;
    std::function<void (int slot, juce::String name)> onRename;
    std::function<void (int slot)> onMuteToggle;
    std::function<void (int slot)> onSoloToggle;

    TabHint* hint = nullptr;          // not owned; the owner adds it to the same parent
    int currentSlot = 0;              // owner
    int hoveredSlot = -1;
    int renamingSlot = -1;
    std::array<float, 8> hoverGlow {};
    std::array<float, 8> flash {};    // the owner sets 1 when the slot fires a voice
    std::array<juce::String, 8> names;
    std::array<bool, 8> problem {};   // owner: the slot's sound is missing or failed
    std::array<bool, 8> muted {};     // owner
    std::array<bool, 8> soloed {};    // owner
    juce::TextEditor renameEditor;
    int lastClickSlot = -1;
    double lastClickTime = 0.0;
    bool lastClickWasOnCurrent = false;
    int gesturesUsed = 0;             // 1 mute, 2 solo, 4 rename; read from the settings file
    int hintSlot = -1;
    float hintFade = 0.0f;
    float hoverTime = 0.0f;
    bool pressed = false;
    int lastMouseX = -100, lastMouseY = -100;

    /** The clock double clicks are timed by; tests hand in a manual one. */
    UiClock* clock = &UiClock::system();

    /** Per-frame easing and hint logic; true when anything changed. */
    bool tick (float dt);
    void showHint (int slot, const juce::String& text);
    void markGestureUsed (int bit);
    void endRename (bool commit);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Display order: position p shows slot displayOrder[p]. */
    static constexpr std::array<int, 8> displayOrder { 0, 3, 1, 2, 4, 5, 6, 7 };
    /** The display position of a slot. */
    static int positionOfSlot (int slot);
    /** The left and right edges of the tab at a position. */
    static float tabLeft (int position);
    static float tabRight (int position) { return tabLeft (position + 1); }
    static constexpr float rowWidth = 588.0f;
    static constexpr double doubleClickSeconds = 0.35;
    static constexpr float hintRestSeconds = 0.8f;
    static constexpr int maxNameLength = 14;

private:
    void commitTabRename();
    void cancelTabRename();

    // The fitted name of each slot and its width, kept until the name or the width changes:
    // measuring text is the costliest part of a paint, and the tabs repaint on every trigger.
    struct FittedName
    {
        juce::String source, text;
        float available = -1.0f, width = 0.0f;
    };
    std::array<FittedName, 8> fitted;
    const FittedName& fittedName (int slot, float available);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentTabs)
};
