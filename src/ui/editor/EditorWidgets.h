#pragma once

#include "core/ZembritProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editor's own small widgets, which nothing else in the system uses. The editor makes each
    of them one of its nested names (`using LockDot = ZembritEditorWidgets::LockDot;`), so they
    are written here, away from the window's own code, and need none of it.

    Every widget is a plain component owned by the editor as a member. It draws from values the
    editor sets (followed by a repaint by whoever set them) and from its "hover" property, which
    the editor's frame update eases: a widget only reads it. A click is reported through a
    function member, which does nothing while it is empty. Sizes are design units. Message thread.

    This header holds the header row, dice row and lock-dot group; the track page and effects
    header group is in TrackPageWidgets.h. */
struct ZembritEditorWidgets
{
    // Header, dice row and lock dots.
    class BackgroundCatcher;
    class LockDot;
    class ConfirmPill;
    class DotsIcon;
    class RandWord;
    class AudioDragHandle;
    class UndoButton;
    class HoverLabel;
    class UserInputWatch;

    // Track page and effects header (TrackPageWidgets.h).
    class DetentSlider;
    class PhaseButton;
    class EnvToggle;
    class FxNameButton;
    class WordButton;
    class TipCard;
    class FxHeader;
    class FxArrow;
    class PressOpens;
    class TriggerPad;
};

/** The played length of a sample buffer in seconds: its samples over its rate, over its stretch
    (a stretch below 0.01, or none at all, counts as 0.01); 0 when the rate is not above 0 or
    there is no buffer. */
double bufferSeconds (const ZembritProcessor::SampleBuffer& buffer);
double bufferSeconds (const ZembritProcessor::SampleBuffer* buffer);

/** The whole surface behind every control: a press on empty surface reports itself. */
class ZembritEditorWidgets::BackgroundCatcher : public juce::Component
{
public:
    BackgroundCatcher() = default;
    ~BackgroundCatcher() override = default;

    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundCatcher)
};

/** The small amber dot beside a lockable control that has locks; hovered or armed it becomes a
    cross. A press hands the dot itself to the editor, which arms it or clears the locks. */
class ZembritEditorWidgets::LockDot : public juce::Component
{
public:
    explicit LockDot (int lockKind) : index (lockKind) {}
    ~LockDot() override = default;

    const int index; // the lock kind 0..15
    bool armed = false;
    std::function<void (LockDot&)> onClick;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockDot)
};

/** A label on a dark pill with an amber rim: the question before locks are cleared. The text is
    drawn by the look and feel as every label's is. */
class ZembritEditorWidgets::ConfirmPill : public juce::Label
{
public:
    ConfirmPill() = default;
    ~ConfirmPill() override = default;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmPill)
};

/** The dice: a die's five face that throws a random pattern when pressed. */
class ZembritEditorWidgets::DotsIcon : public juce::Component
{
public:
    DotsIcon() = default;
    ~DotsIcon() override = default;

    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DotsIcon)
};

/** One of the dice's target words ("PATTERN", "NOTES"), right-aligned at textRight. The editor
    keeps whether it is the active target, its fade and where its text ends. */
class ZembritEditorWidgets::RandWord : public juce::Component
{
public:
    RandWord() = default;
    ~RandWord() override = default;

    juce::String text;
    bool active = false;
    float fade = 0.0f;
    float textRight = 0.0f;
    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandWord)
};

/** The export icon of the header, a box with an arrow leaving it; a press opens or closes the
    export menu. */
class ZembritEditorWidgets::AudioDragHandle : public juce::Component
{
public:
    AudioDragHandle() = default;
    ~AudioDragHandle() override = default;

    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDragHandle)
};

/** The undo arrow of the header. Unlike the other icons it acts on the release, and only while
    there is something to undo and the release lies inside it. */
class ZembritEditorWidgets::UndoButton : public juce::Component
{
public:
    UndoButton() = default;
    ~UndoButton() override = default;

    std::function<void()> onClick;
    bool enabled = false; // kept by the editor's timer from the undo history

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoButton)
};

/** A caption that lights up with the hover of the control it is linked to; without a link it
    never shows. Clicks pass through it. */
class ZembritEditorWidgets::HoverLabel : public juce::Component
{
public:
    HoverLabel();
    ~HoverLabel() override = default;

    juce::String text;
    juce::Component* linked = nullptr;
    float fontHeight = 12.0f;
    juce::Justification justification = juce::Justification::centredRight;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoverLabel)
};

/** Watches the mouse everywhere on the desktop (one global listener per editor) to stamp the
    time of the user's last input, which tells the editor's timer whether a change it sees came
    from the user. Events in a window that holds another plug-in's editor are not ours: a host
    that shows several plug-ins in one process sends them all to every global listener. Moves
    stamp nothing; they only refresh the cursor, which a host may have changed under us.

    It needs only the editor component (whose top-level window it compares with the event's, at
    the time of each event, since a host may re-parent the editor after it is built) and the
    editor's time stamp. It registers in its constructor and leaves in its destructor, so the
    editor declares it last: built last, gone first. */
class ZembritEditorWidgets::UserInputWatch : public juce::MouseListener
{
public:
    UserInputWatch (juce::Component& editorComponent, double& lastInputMs);
    ~UserInputWatch() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    /** True when the event happened in another window that holds a plug-in editor: the window
        is one, or holds one at most three levels below it. */
    bool belongsToAnotherPlugin (const juce::MouseEvent&) const;

private:
    void stamp();
    static void refreshCursor (const juce::MouseEvent&);

    juce::Component& editor;
    double& lastInputMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserInputWatch)
};
