/*
 * Drives the small editor widgets directly, without a window: synthetic mouse events go in, and
 * the tests read back callbacks, public state and rendered pixels. A factory builds a widget by
 * name with its click counted, so one table can state the click rule of many widgets, while a call
 * log checks the order of callbacks where that matters. Mouse buttons live in JUCE's global
 * modifier state, which tests that press must put back so that nothing leaks into the next one.
 * The input watch has its own fixture of real processors, editors and nested windows, whose member
 * order decides a safe teardown. The last tests cover painting into tiny areas, the played length
 * of a buffer and the time painting takes.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "ui/editor/TrackPageWidgets.h"
#include "ui/look/BrastovelLookAndFeel.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <iostream>

// The editor's own small widgets, met as a user meets them: presses and releases in, callbacks
// and pixels out. Their hover is the "hover" property the editor eases (the mouse is never over
// anything without a window), and the audition pad's timer is stepped by hand.

namespace
{
using W = ZembritEditorWidgets;

/** A widget (or a listener on a control) with its one click callback counted. */
struct Clickable
{
    std::unique_ptr<juce::Component> component;
    std::unique_ptr<juce::MouseListener> listener; // set when the events go to a listener
    // Shared because the callbacks hold their own copy of the pointer. A Clickable is returned by
    // value, and a plain int inside it would leave the callbacks counting at the address of the
    // old object.
    std::shared_ptr<int> count = std::make_shared<int> (0);

    int fired() const { return *count; }
    void reset() { *count = 0; }

    // PressOpens is only a listener, so it has no component to receive events; its events go to
    // the listener while the component merely supplies their coordinates. The other widgets handle
    // their own mouse events.
    juce::MouseListener& target() { return listener != nullptr ? *listener : *component; }
};

// The reference is taken before the pointer is moved into c. Moving a unique_ptr leaves the object
// where it is, so the caller can go on setting callbacks through the reference while c owns the
// widget.
template <typename T>
T& make (Clickable& c)
{
    auto w = std::make_unique<T>();
    auto& ref = *w;
    c.component = std::move (w);
    return ref;
}

// Builds the named widget with its one callback wired to the counter. The name has to match a
// branch below: an unknown one leaves the component null, and the setSize at the end dereferences
// it.
Clickable clickable (const juce::String& widget)
{
    Clickable c;
    // The outer lambda refers to c and is used only inside this function. The callback it returns
    // copies the shared pointer instead, so it stays valid once c has been returned.
    auto count = [&c] { return [n = c.count] { ++*n; }; };
    if (widget == "BackgroundCatcher")      make<W::BackgroundCatcher> (c).onClick = count();
    else if (widget == "DotsIcon")          make<W::DotsIcon> (c).onClick = count();
    else if (widget == "RandWord")          make<W::RandWord> (c).onClick = count();
    else if (widget == "AudioDragHandle")   make<W::AudioDragHandle> (c).onClick = count();
    else if (widget == "FxArrow")           make<W::FxArrow> (c).onClick = count();
    else if (widget == "FxNameButton")      make<W::FxNameButton> (c).onClick = count();
    else if (widget == "WordButton")        make<W::WordButton> (c).onClick = count();
    else if (widget == "TriggerPad")        make<W::TriggerPad> (c).onPress = count();
    else if (widget == "UndoButton" || widget == "UndoButton disabled")
    {
        auto& u = make<W::UndoButton> (c);
        u.onClick = count();
        u.enabled = widget == "UndoButton";
    }
    else if (widget == "LockDot")
    {
        // A LockDot needs an index to be built and its callback receives the dot, so neither make
        // nor the argument-free counter fits it.
        auto dot = std::make_unique<W::LockDot> (5);
        dot->onClick = [n = c.count] (W::LockDot&) { ++*n; };
        c.component = std::move (dot);
    }
    else if (widget == "PressOpens")
    {
        // Any component would do to carry the events. The slider is never sent a press here;
        // target() picks the listener.
        c.component = std::make_unique<juce::Slider>();
        auto opener = std::make_unique<W::PressOpens>();
        opener->onPress = count();
        c.listener = std::move (opener);
    }
    // The click rules depend on this size: 10, 10 is the middle, and a coordinate of 20 is the
    // first one outside.
    c.component->setSize (20, 20);
    return c;
}

// True if at least one pixel matches in all four channels, with a difference equal to the
// tolerance still accepted. Alpha counts too, so a faint edge pixel of the right hue does not pass
// for solid ink.
bool hasPixelNear (const juce::Image& image, juce::Colour expected, int tolerance)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getAlpha() - expected.getAlpha()) <= tolerance
                && std::abs (p.getRed() - expected.getRed()) <= tolerance
                && std::abs (p.getGreen() - expected.getGreen()) <= tolerance
                && std::abs (p.getBlue() - expected.getBlue()) <= tolerance)
                return true;
        }
    return false;
}

// Looks at alpha alone: a pixel of whatever colour counts as blank while it is fully transparent.
bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Writes the log as one line in call order, such as "toggle(0,1) view(0)". A call without
// arguments gets no brackets, so a press followed by a release reads "press release". Comparing
// the whole string checks names, arguments, order and the absence of further calls at once.
juce::String callsOf (const zbgui::CallLog& log)
{
    juce::StringArray calls;
    for (auto& r : log.calls)
    {
        juce::StringArray args;
        for (auto& a : r.args)
            args.add (a.toString());
        calls.add (r.name + (args.isEmpty() ? juce::String() : "(" + args.joinIntoString (",") + ")"));
    }
    return calls.joinIntoString (" ");
}

/** Every mouse button let go, whatever a test left behind. */
struct ButtonsUp
{
    // The modifiers are one static value for the whole process. Resetting them in a destructor
    // also covers a test that returns early on a failed ASSERT.
    ~ButtonsUp() { juce::ModifierKeys::currentModifiers = {}; }
};
} // namespace

// Click rules ------------------------------------------------------------------------------------

TEST (EditorWidgetClicks, EachWidgetFiresOnItsOwnEventOnly)
{
    ButtonsUp up;
    struct Case
    {
        const char* widget;
        int onPress, onReleaseInside, onReleaseOutside;
    };
    // The columns are the counts expected after one press, after one release inside, and after
    // four releases outside taken together. Widgets that act on the press must stay silent on the
    // release, or one click would count twice.
    const Case cases[] = {
        { "BackgroundCatcher", 1, 0, 0 },
        { "LockDot", 1, 0, 0 },
        { "DotsIcon", 1, 0, 0 },
        { "RandWord", 1, 0, 0 },
        { "AudioDragHandle", 1, 0, 0 },
        { "FxArrow", 1, 0, 0 },
        { "PressOpens", 1, 0, 0 },
        { "TriggerPad", 1, 0, 0 },
        { "UndoButton", 0, 1, 0 },
        { "UndoButton disabled", 0, 0, 0 },
        { "FxNameButton", 0, 1, 0 },
        { "WordButton", 0, 1, 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.widget);
        auto w = clickable (c.widget);
        auto& comp = *w.component;
        const juce::Point<float> inside { 10.0f, 10.0f };

        // The handlers are called directly, with the count reset between steps, so that each
        // number belongs to one kind of event.
        w.target().mouseDown (zbgui::mouseEvent (comp, inside, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (w.fired(), c.onPress);
        w.reset();
        w.target().mouseUp (zbgui::mouseEvent (comp, inside, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (w.fired(), c.onReleaseInside);
        // The four outside releases share one count. Among them, x -0.5 lies just beyond the left
        // edge; cut down to an integer it would become 0 and look like a position inside.
        w.reset();
        // Inside ends before the width and height: their own coordinates are outside.
        for (auto outside : { juce::Point<float> { 20.0f, 10.0f }, { 10.0f, 20.0f }, { -0.5f, 10.0f }, { 10.0f, -1.0f } })
            w.target().mouseUp (zbgui::mouseEvent (comp, outside, juce::ModifierKeys::leftButtonModifier, 1, true, inside));
        EXPECT_EQ (w.fired(), c.onReleaseOutside);
    }
}

TEST (EditorWidgetClicks, PressesTakeAnyButtonAndEmptyCallbacksDoNothing)
{
    ButtonsUp up;
    for (auto* widget : { "BackgroundCatcher", "DotsIcon", "RandWord", "AudioDragHandle", "LockDot" })
    {
        SCOPED_TRACE (widget);
        auto w = clickable (widget);
        w.target().mouseDown (zbgui::mouseEvent (*w.component, { 3.0f, 3.0f }, juce::ModifierKeys::rightButtonModifier));
        w.target().mouseDown (zbgui::mouseEvent (*w.component, { 3.0f, 3.0f }, juce::ModifierKeys::middleButtonModifier));
        // One for the right button and one for the middle: these widgets do not ask which button
        // was pressed.
        EXPECT_EQ (w.fired(), 2);
    }

    // No callbacks set: every event is a no-op.
    W::BackgroundCatcher catcher;
    W::LockDot dot (0);
    W::UndoButton undo;
    // Enabled on purpose, because a disabled undo button ignores the click and would never reach
    // its empty callback.
    undo.enabled = true;
    W::FxNameButton tab;
    W::TriggerPad pad;
    for (juce::Component* c : std::initializer_list<juce::Component*> { &catcher, &dot, &undo, &tab, &pad })
    {
        c->setSize (20, 20);
        zbgui::click (*c, { 10.0f, 10.0f });
    }
    // The click's release has to clear the pressed state even though no onRelease is set.
    EXPECT_FALSE (pad.pressed);
}

TEST (EditorWidgetClicks, ALockDotHandsOverItselfAndKeepsItsKind)
{
    W::LockDot a (3), b (12);
    // Stores the address as well as the index, since a single handler serves several dots and has
    // to tell which one was pressed. Pressing b before a makes the order visible: 12, then 3.
    std::vector<std::pair<W::LockDot*, int>> seen;
    for (auto* d : { &a, &b })
    {
        d->setSize (10, 10);
        d->onClick = [&seen] (W::LockDot& dot) { seen.emplace_back (&dot, dot.index); };
    }
    zbgui::mouseDown (b, { 5.0f, 5.0f });
    zbgui::mouseDown (a, { 5.0f, 5.0f });
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0], std::make_pair (&b, 12));
    EXPECT_EQ (seen[1], std::make_pair (&a, 3));
    EXPECT_FALSE (a.armed); // arming is the editor's answer, not the dot's
    juce::ModifierKeys::currentModifiers = {};
}

// The envelope switch ----------------------------------------------------------------------------

TEST (EditorEnvToggle, AClickTurnsOnSelectsOrTurnsOffByTheHalfsState)
{
    // The rule behind the table: a click on a half that is off turns it on and selects it; on a
    // half that is on but not selected, it only selects; on the selected half, it turns it off and
    // leaves none selected, -1. For example, with both on and 0 selected, x 10 gives toggle(0,0)
    // and then view(-1).
    struct Case
    {
        const char* name;
        bool ampOn, pitchOn;
        int selected;
        float x;
        bool ampAfter, pitchAfter;
        int selectedAfter;
        const char* calls;
    };
    // 61 units wide: the right half starts at the integer half, 30.
    const Case cases[] = {
        { "off half: on and selected", false, true, -1, 10.0f, true, true, 0, "toggle(0,1) view(0)" },
        { "off right half", true, false, 0, 45.0f, true, true, 1, "toggle(1,1) view(1)" },
        { "selected half: off, none selected", true, true, 0, 10.0f, false, true, -1, "toggle(0,0) view(-1)" },
        { "selected right half", true, true, 1, 30.0f, true, false, -1, "toggle(1,0) view(-1)" },
        { "other half while on: selected only", true, true, 0, 30.0f, true, true, 1, "view(1)" },
        { "left of the integer half", true, true, 1, 29.9f, true, true, 0, "view(0)" },
        { "none selected, both on", true, true, -1, 50.0f, true, true, 1, "view(1)" },
        { "both off", false, false, -1, 50.0f, false, true, 1, "toggle(1,1) view(1)" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the toggle so that it outlives the callbacks writing into it.
        zbgui::CallLog log;
        juce::Component parent;
        W::EnvToggle t;
        parent.setSize (100, 40);
        parent.addAndMakeVisible (t);
        // The offset of 10 makes the toggle's own coordinates differ from its parent's. The click
        // at 29.9 belongs to the left half, but in the parent it is 39.9 and would land in the
        // right one. The odd width matters too: with a half of 30.5, the click at 30.0 would go
        // left instead of right.
        t.setBounds (10, 10, 61, 14);
        t.on[0] = c.ampOn;
        t.on[1] = c.pitchOn;
        t.selected = c.selected;
        t.onToggle = log.recorder<int, bool> ("toggle");
        t.onViewChange = log.recorder<int> ("view");
        zbgui::mouseDown (t, { c.x, 7.0f });
        EXPECT_EQ (t.on[0], c.ampAfter);
        EXPECT_EQ (t.on[1], c.pitchAfter);
        EXPECT_EQ (t.selected, c.selectedAfter);
        // The state changes are checked above; the string adds that toggle comes before view, and
        // that merely selecting a half reports no toggle.
        EXPECT_EQ (callsOf (log), c.calls);
    }
    juce::ModifierKeys::currentModifiers = {};
}

TEST (EditorEnvToggle, TheHoveredHalfFollowsTheMouseAndLeavesWithIt)
{
    W::EnvToggle t;
    t.setSize (60, 14);
    zbgui::mouseMove (t, { 5.0f, 7.0f });
    EXPECT_EQ (t.hovered, 0);
    // The boundary follows the click rule: with a width of 60, x 30 already belongs to the right
    // half. Leaving sets -1, which stands for no half.
    zbgui::mouseMove (t, { 30.0f, 7.0f });
    EXPECT_EQ (t.hovered, 1);
    zbgui::mouseExit (t, { 70.0f, 7.0f });
    EXPECT_EQ (t.hovered, -1);
}

// The LEVEL knob's detent ------------------------------------------------------------------------

TEST (EditorDetentSlider, ValuesWithinOneOfZeroLandOnZero)
{
    W::DetentSlider knob;
    // The limit is strict: 0.99 and -0.99 become 0, while exactly 1.0 and -1.0 pass through
    // unchanged, as do values further out.
    const std::pair<double, double> cases[] = {
        { 0.6, 0.0 }, { -0.9, 0.0 }, { 0.99, 0.0 }, { -0.99, 0.0 }, { 0.0, 0.0 },
        { 1.0, 1.0 }, { -1.0, -1.0 }, { 4.5, 4.5 }, { -30.0, -30.0 },
    };
    // The detent must not depend on the drag mode. The values are compared exactly, because a
    // snapped value is a true zero and the others are returned untouched.
    for (auto [in, out] : cases)
        for (auto mode : { juce::Slider::absoluteDrag, juce::Slider::velocityDrag, juce::Slider::notDragging })
            EXPECT_EQ (knob.snapValue (in, mode), out) << in;
}

TEST (EditorDetentSlider, ADragEndingNearZeroLandsOnZero)
{
    ButtonsUp up;
    W::DetentSlider knob;
    // A linear style is needed because getPositionOfValue gives a usable mouse position only for
    // linear sliders, not for rotary ones.
    knob.setSliderStyle (juce::Slider::LinearHorizontal);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange (-60.0, 6.0);
    knob.setSize (200, 20);
    knob.setValue (-20.0);

    // Turns a value into the point on the track where the mouse has to be, at half the height of
    // 20.
    const auto at = [&knob] (double v) { return juce::Point<float> (knob.getPositionOfValue (v), 10.0f); };
    // Ends at 0.6, inside the detent, so the result is exactly zero. The second drag starts from
    // that zero and shows that the knob can leave it again.
    zbgui::drag (knob, at (-20.0), at (0.6));
    EXPECT_EQ (knob.getValue(), 0.0);
    zbgui::drag (knob, at (0.0), at (3.0));
    // The range of 66 spread over at most 200 pixels makes one pixel worth at least 0.33, so the
    // tolerance allows for about one pixel of rounding.
    EXPECT_NEAR (knob.getValue(), 3.0, 0.4);
}

// The audition pad -------------------------------------------------------------------------------

TEST (EditorTriggerPad, HitsOnlyThePadAndItsCaptionStrip)
{
    W::TriggerPad pad;
    pad.setSize (82, 36); // its size in the editor: centre x 41, caption strip from y 24
    struct Case
    {
        const char* where;
        int x, y;
        bool hit;
    };
    // The pad covers x from 41 - 13 = 28 up to but not including 41 + 13 = 54, above y 24. From y
    // 24 down, the caption strip takes the full width. So x 2 misses at y 23 and would hit one row
    // lower.
    const Case cases[] = {
        { "pad centre", 41, 11, true },
        { "pad's right edge (w/2 + 13) is outside", 54, 10, false },
        { "pad's left edge (w/2 - 13)", 28, 10, true },
        { "pad's last row", 41, 23, true },
        { "beside the pad", 2, 10, false },
        { "beside the pad, right", 70, 20, false },
        { "beside the pad, just above the strip", 2, 23, false },
        { "caption strip's left end", 0, 24, true },
        { "caption strip's right end", 81, 35, true },
    };
    for (auto& c : cases)
        EXPECT_EQ (pad.hitTest (c.x, c.y), c.hit) << c.where;
}

TEST (EditorTriggerPad, APressHoldsTheGlowAndASecondPressReleasesFirst)
{
    ButtonsUp up;
    zbgui::CallLog log;
    W::TriggerPad pad;
    pad.setSize (82, 36);
    pad.onPress = log.recorder<> ("press");
    pad.onRelease = log.recorder<> ("release");
    EXPECT_EQ (pad.getTitle(), "Audition");

    // A press sets the glow to full and starts a 16 ms timer, which serves two ends: it watches
    // for a release the pad never received, and it fades the glow after the release.
    zbgui::mouseDown (pad, { 41.0f, 11.0f });
    EXPECT_TRUE (pad.pressed);
    EXPECT_EQ (pad.glow, 1.0f);
    EXPECT_TRUE (pad.isTimerRunning());
    EXPECT_EQ (pad.getTimerInterval(), 16);

    // Ticks are called by hand so that the result does not depend on a message loop or on real
    // time. While a button is down they must neither release the pad nor dim it.
    for (int i = 0; i < 5; ++i)
        pad.timerCallback(); // the button is still down
    EXPECT_TRUE (pad.pressed);
    EXPECT_EQ (pad.glow, 1.0f);

    // A second press without a release in between first lets go of the one being held, so that
    // every press is matched by a release before the next begins.
    zbgui::mouseDown (pad, { 41.0f, 11.0f });
    EXPECT_EQ (callsOf (log), "press release press");

    log.clear();
    zbgui::mouseUp (pad, { 41.0f, 11.0f }, { 41.0f, 11.0f });
    EXPECT_EQ (callsOf (log), "release");
    EXPECT_FALSE (pad.pressed);
    // The timer must survive the release, because the fade has yet to run; it stops itself once
    // the glow has reached rest.
    EXPECT_TRUE (pad.isTimerRunning());
    zbgui::mouseUp (pad, { 41.0f, 11.0f }, { 41.0f, 11.0f });
    // Calling release on a pad that is not pressed does nothing, so different paths may end the
    // same press without reporting it twice.
    pad.release();
    EXPECT_EQ (callsOf (log), "release"); // nothing to let go twice
}

TEST (EditorTriggerPad, ALostReleaseIsFoundAtTheNextTickAndTheGlowDecaysToRest)
{
    ButtonsUp up;
    zbgui::CallLog log;
    W::TriggerPad pad;
    pad.setSize (82, 36);
    pad.onPress = log.recorder<> ("press");
    pad.onRelease = log.recorder<> ("release");

    zbgui::mouseDown (pad, { 41.0f, 11.0f });
    // The button was let go outside the window: the pad never saw the release.
    juce::ModifierKeys::currentModifiers = {};
    // The tick finds no button down in the global modifiers, releases the pad and takes the first
    // step of the fade in the same call, which is why the count below starts at one.
    pad.timerCallback();
    EXPECT_EQ (callsOf (log), "press release");
    EXPECT_FALSE (pad.pressed);

    // Glow 0.88^n after n ticks (the releasing tick is the first); it stops once below 0.01.
    int ticks = 1;
    // Must ascend, as the loop only ever ticks forward. The last entry is the edge: 0.88^36 is
    // about 0.01003, just above the limit, so the timer is still running there.
    const int checks[] = { 1, 2, 10, 20, 36 };
    for (int n : checks)
    {
        while (ticks < n)
        {
            pad.timerCallback();
            ++ticks;
        }
        EXPECT_NEAR (pad.glow, std::pow (0.88, n), 1.0e-5) << n << " ticks";
        EXPECT_TRUE (pad.isTimerRunning()) << n << " ticks";
    }
    pad.timerCallback(); // the 37th: 0.88^37 < 0.01
    // Exactly zero: 0.88^37 is about 0.0088, and the pad drops that remainder instead of keeping
    // it when the timer stops.
    EXPECT_EQ (pad.glow, 0.0f);
    EXPECT_FALSE (pad.isTimerRunning());
    // The remaining ticks of the fade must not report the lost release again.
    EXPECT_EQ (log.count ("release"), 1);

    // Any of the three buttons held keeps the pad pressed.
    for (auto button : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                         juce::ModifierKeys::middleButtonModifier })
    {
        zbgui::mouseDown (pad, { 41.0f, 11.0f });
        // Replaces whatever the simulated press left in the global state with the one button under
        // test. Shift alone, set afterwards, is a modifier but not a button, so it does not keep
        // the pad pressed.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (button);
        pad.timerCallback();
        EXPECT_TRUE (pad.pressed) << button;
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
        pad.timerCallback();
        EXPECT_FALSE (pad.pressed) << button;
    }
}

// The input watch --------------------------------------------------------------------------------

namespace
{
struct InputWatchFixture : ::testing::Test
{
    // Each editor, and the last processor, releases the shared typefaces when it goes; the other
    // tests draw with them, so they are made again once everything here has gone.
    struct FontsMadeAgain
    {
        // Members are destroyed in reverse order of declaration. As the first member this one goes
        // last, after the editors and both processors.
        ~FontsMadeAgain() { makeEmbeddedTypefaces(); }
    } fontsMadeAgain;

    // Declared ahead of the editors, so each processor outlives the editors made from it. Several
    // editors share the second processor; for the watch they are all foreign.
    zbgui::ProcessorHome ours, theirs;
    std::unique_ptr<juce::AudioProcessorEditor> ourEditor { ours.processor().createEditor() };
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor { theirs.processor().createEditor() };
    std::unique_ptr<juce::AudioProcessorEditor> looseEditor { theirs.processor().createEditor() };

    juce::Component ourWindow, otherWindow, otherWindowStrip, hostWindow, hostButton;
    // The first element of each array is the window. The editor under deep[2] is three levels
    // below deep[0], and the one under deeper[3] is four levels below deeper[0].
    juce::Component deep[4], deeper[4]; // an editor three and four levels below a window
    std::unique_ptr<juce::AudioProcessorEditor> deepEditor { theirs.processor().createEditor() };
    std::unique_ptr<juce::AudioProcessorEditor> deeperEditor { theirs.processor().createEditor() };

    // A value the millisecond counter never returns, so it marks that nothing was stamped. It has
    // to precede the watcher, which is given it to write the time of input into.
    double lastInputMs = -1.0e9;
    std::unique_ptr<W::UserInputWatch> watcher = std::make_unique<W::UserInputWatch> (*ourEditor, lastInputMs);
    // A shorthand for the tests; it dangles once the destructor has reset the watcher, so nothing
    // may use it after that.
    W::UserInputWatch& watch = *watcher;

    // The loose editor is left out deliberately: with no parent, it is its own top-level
    // component.
    InputWatchFixture()
    {
        ourWindow.addAndMakeVisible (*ourEditor);
        otherWindow.addAndMakeVisible (*otherEditor);
        otherWindow.addAndMakeVisible (otherWindowStrip);
        hostWindow.addAndMakeVisible (hostButton);
        deep[0].addAndMakeVisible (deep[1]);
        deep[1].addAndMakeVisible (deep[2]);
        deep[2].addAndMakeVisible (*deepEditor);
        deeper[0].addAndMakeVisible (deeper[1]);
        deeper[1].addAndMakeVisible (deeper[2]);
        deeper[2].addAndMakeVisible (deeper[3]);
        deeper[3].addAndMakeVisible (*deeperEditor);
    }

    ~InputWatchFixture() override
    {
        // The watcher was built on our editor, so it has to go while that editor still exists.
        watcher.reset(); // first of all, as in the editor
        for (auto* e : { &ourEditor, &otherEditor, &looseEditor, &deepEditor, &deeperEditor })
        {
            // The windows are still alive at this point, so each editor is taken out of its parent
            // before it is deleted. The loose editor has no parent, hence the check.
            if (auto* p = (*e)->getParentComponent())
                p->removeChildComponent (e->get());
            e->reset();
        }
    }

    /** Whether the event kind in c stamped the time of input. */
    bool stamps (const juce::String& kind, juce::Component& c)
    {
        // Starting from the marker each time lets one call be judged apart from earlier ones. The
        // exact comparison further down is sound because the marker is assigned, never calculated.
        // A kind that matches no branch sends nothing and reads as false.
        lastInputMs = -1.0e9;
        const double before = juce::Time::getMillisecondCounterHiRes();
        const auto e = zbgui::mouseEvent (c, { 1.0f, 1.0f }, juce::ModifierKeys::leftButtonModifier);
        if (kind == "down") watch.mouseDown (e);
        else if (kind == "up") watch.mouseUp (e);
        else if (kind == "drag") watch.mouseDrag (e);
        else if (kind == "wheel") watch.mouseWheelMove (e, {});
        else if (kind == "move") watch.mouseMove (e);
        else if (kind == "enter") watch.mouseEnter (e);
        if (lastInputMs == -1.0e9)
            return false;
        // The stamp has to lie between a reading taken before the event and one taken now, which
        // shows it is the current time on the same clock.
        EXPECT_GE (lastInputMs, before);
        EXPECT_LE (lastInputMs, juce::Time::getMillisecondCounterHiRes());
        return true;
    }
};
} // namespace

TEST_F (InputWatchFixture, InputInAnotherPluginsWindowStampsNothing)
{
    ButtonsUp up;
    struct Case
    {
        const char* where;
        juce::Component* c;
        bool stamps;
    };
    // What decides is the top-level window of the component, not the component itself. The last
    // row shows it: the foreign editor is only three levels below deeper[1] but four below its
    // window deeper[0], beyond the depth searched, so the input counts. Under deep[0] it is three
    // levels down and is found. A window holding no editor counts as the host's own.
    const Case cases[] = {
        { "our own editor", ourEditor.get(), true },
        { "our window", &ourWindow, true },
        { "a plain host window", &hostButton, true },
        { "a window with no parent", &hostWindow, true },
        { "the other plug-in's editor", otherEditor.get(), false },
        { "beside the other editor, in its window", &otherWindowStrip, false },
        { "an editor that is its own window", looseEditor.get(), false },
        { "a window with an editor three levels down", &deep[1], false },
        { "a window with an editor four levels down", &deeper[1], true },
    };
    for (auto& c : cases)
        for (auto* kind : { "down", "up", "drag", "wheel" })
            EXPECT_EQ (stamps (kind, *c.c), c.stamps) << c.where << ", " << kind;
}

TEST_F (InputWatchFixture, MovesOnlyRefreshTheCursor)
{
    // The cast gives the braced list a single element type; without it the editor pointer and the
    // component pointers could not be deduced together.
    for (juce::Component* c : { (juce::Component*) ourEditor.get(), &hostButton, &ourWindow, &otherWindowStrip })
        for (auto* kind : { "move", "enter" })
            EXPECT_FALSE (stamps (kind, *c)) << kind;
}

TEST_F (InputWatchFixture, AHostThatReparentsTheEditorLaterIsFollowed)
{
    // Built before the host put it in a window, the editor then moves into another one.
    juce::Component laterWindow;
    // The fixture has already placed the editor in ourWindow, and the watch was created before
    // that. The watch must therefore look up the parents at the time of the event, not remember
    // them.
    ourWindow.removeChildComponent (ourEditor.get());
    laterWindow.addAndMakeVisible (*ourEditor);
    EXPECT_TRUE (stamps ("down", laterWindow));
    EXPECT_TRUE (stamps ("down", ourWindow)); // the old window holds no editor now
    // laterWindow is local and ends before the fixture does, so the editor is taken out first and
    // has no parent when the fixture's destructor asks for one.
    laterWindow.removeChildComponent (ourEditor.get());
}

// Colours and text -------------------------------------------------------------------------------

TEST (EditorWidgetPaint, ALockDotIsADotThenACrossThenAFullCross)
{
    // The alphas are fractions of 255: 0.55 gives 140 and 0.85 gives 217. Armed outranks hover, so
    // the cross is opaque with or without the mouse.
    struct Case
    {
        const char* state;
        float hover;
        bool armed;
        int centreAlpha;
    };
    // The centre lies on the dot and on both strokes of the cross.
    const Case cases[] = {
        { "idle: the dot", 0.0f, false, 140 },      // amber at 0.55
        { "hovered: the cross", 1.0f, false, 217 }, // amber at 0.85
        { "armed: the full cross", 0.0f, true, 255 },
        { "armed while hovered", 1.0f, true, 255 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        W::LockDot dot (0);
        dot.setSize (12, 12);
        dot.armed = c.armed;
        zbgui::setHover (dot, c.hover);
        const auto image = zbgui::snapshot (dot, 4.0f);
        const auto centre = zbgui::probe (image, 4.0f, { 6.1f, 6.1f });
        EXPECT_NEAR (centre.getAlpha(), c.centreAlpha, 2);
        // The measured alpha is put into the expected colour, because its strength has just been
        // checked; what remains to compare here is the amber hue.
        EXPECT_TRUE (zbgui::pixelNear (image, 4.0f, { 6.1f, 6.1f }, amberColour().withAlpha (centre.getAlpha()), 3, "lock-dot.png"));
        // The cross's arm reaches beyond the dot.
        EXPECT_EQ (zbgui::probe (image, 4.0f, { 8.7f, 8.7f }).getAlpha() > 0, c.hover > 0.0f || c.armed);
    }
}

TEST (EditorWidgetPaint, ANameTabShowsItsKnobsValueInTheActiveColour)
{
    juce::Label caption;
    caption.setText ("DELAY", juce::dontSendNotification);
    W::FxNameButton tab;
    tab.setSize (44, 14);
    // Equal to the caption's text, which means the knob is at rest and the word keeps its resting
    // colour. Once the caption reads something else, the tab takes over that text and the active
    // colour.
    tab.name = "DELAY";
    tab.source = &caption;
    const auto valueInk = juce::Colour (0xffedddbc);

    EXPECT_FALSE (hasPixelNear (zbgui::snapshot (tab, 4.0f), valueInk, 12));
    caption.setText ("-6.0 dB", juce::dontSendNotification); // what the dragged knob's caption shows
    EXPECT_EQ (tab.shownText(), "-6.0 dB");
    EXPECT_TRUE (hasPixelNear (zbgui::snapshot (tab, 4.0f), valueInk, 12));

    // Without a caption to read, the tab falls back to its own name.
    tab.source = nullptr;
    EXPECT_EQ (tab.shownText(), "DELAY");

    // The hover seam brightens the resting word to opaque.
    const auto hoveredInk = sandColour().interpolatedWith (inkColour(), 0.35f).interpolatedWith (brightInkColour(), 0.45f);
    EXPECT_FALSE (hasPixelNear (zbgui::snapshot (tab, 4.0f), hoveredInk, 12));
    // Here the hover comes from a function the tab asks about itself, not from the eased property
    // the other widgets use.
    tab.isHovered = [] (const juce::Component&) { return true; };
    EXPECT_TRUE (hasPixelNear (zbgui::snapshot (tab, 4.0f), hoveredInk, 12));
}

TEST (EditorWidgetPaint, TheFourNameTabsDrawTheirSlicesOfOneOutline)
{
    struct Case
    {
        int segment;
        bool leftEdge, rightEdge; // a vertical line at x 0.5 / 43.5
    };
    // Segment 1 draws the outline from x -43.5: only a divider at 0 and no right edge.
    const Case cases[] = { { 0, true, false }, { 1, true, false }, { 2, true, false }, { 3, true, true } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.segment);
        W::FxNameButton tab;
        tab.setSize (44, 14);
        tab.segment = c.segment;
        const auto image = zbgui::snapshot (tab, 4.0f);
        EXPECT_GT (zbgui::probe (image, 4.0f, { 20.0f, 0.5f }).getAlpha(), 0); // the top line runs across
        EXPECT_EQ (zbgui::probe (image, 4.0f, { 0.5f, 7.0f }).getAlpha() > 0, c.leftEdge);
        EXPECT_EQ (zbgui::probe (image, 4.0f, { 43.5f, 7.0f }).getAlpha() > 0, c.rightEdge);
        EXPECT_EQ (zbgui::probe (image, 4.0f, { 3.0f, 7.0f }).getAlpha(), 0); // no fill unless selected

        tab.selected = true;
        const auto lit = zbgui::snapshot (tab, 4.0f);
        EXPECT_TRUE (zbgui::pixelNear (lit, 4.0f, { 3.0f, 7.0f }, sandColour().interpolatedWith (inkColour(), 0.35f), 2,
                                       "name-tab-selected.png"));
    }
}

TEST (EditorWidgetPaint, ATipCardWithNoLinesStillDrawsItsCardAndShadow)
{
    W::TipCard card;
    // Larger than an empty card needs, so that there is room to look for the shadow below it and
    // for stray pixels to its right.
    card.setSize (40, 30);
    EXPECT_TRUE (isBlank (zbgui::snapshot (card, 2.0f))); // fade 0
    card.fade = 1.0f;
    const auto size = tipCardSize ({});
    const auto image = zbgui::snapshot (card, 2.0f);
    EXPECT_TRUE (zbgui::pixelNear (image, 2.0f, { size.x / 2.0f, size.y / 2.0f },
                                   withAlphaFraction (inkColour(), 0.9f), 3, "tip-card-empty.png"));
    // The shadow shows below the card, nothing lies beyond the card's size.
    EXPECT_GT (zbgui::probe (image, 2.0f, { size.x / 2.0f, (float) size.y + 0.2f }).getAlpha(), 0);
    EXPECT_EQ (zbgui::probe (image, 2.0f, { (float) size.x + 1.0f, size.y / 2.0f }).getAlpha(), 0);
    // Both start as true so that the getter has to write false; an untouched variable would fail
    // the check.
    bool intercepts = true, children = true;
    card.getInterceptsMouseClicks (intercepts, children);
    EXPECT_FALSE (intercepts || children); // clicks pass through to what lies below
}

TEST (EditorWidgetPaint, ACaptionLightsOnlyWithItsLinkedControl)
{
    W::DotsIcon dice;
    W::HoverLabel caption;
    caption.setSize (90, 14);
    caption.text = "RANDOM PATTERN";
    zbgui::setHover (caption, 1.0f); // its own hover means nothing
    EXPECT_TRUE (isBlank (zbgui::snapshot (caption, 2.0f)));

    // The caption only points at the control and does not own it; declaring the dice first keeps
    // the pointer valid for the caption's whole life.
    caption.linked = &dice;
    zbgui::setHover (dice, 0.0f);
    EXPECT_TRUE (isBlank (zbgui::snapshot (caption, 2.0f)));
    zbgui::setHover (dice, 1.0f);
    EXPECT_TRUE (hasPixelNear (zbgui::snapshot (caption, 4.0f), withAlphaFraction (inkColour(), 0.86f), 12));

    bool intercepts = true, children = true;
    caption.getInterceptsMouseClicks (intercepts, children);
    EXPECT_FALSE (intercepts);
    EXPECT_FALSE (children);
}

TEST (EditorWidgetPaint, ThePhaseSwitchIsTealWhileInverted)
{
    W::PhaseButton phase;
    phase.setSize (80, 14);
    // The circle's left side, on the stroke.
    EXPECT_TRUE (zbgui::pixelNear (zbgui::snapshot (phase, 4.0f), 4.0f, { 0.6f, 7.0f }, brightInkColour(), 3, "phase-off.png"));
    phase.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (zbgui::pixelNear (zbgui::snapshot (phase, 4.0f), 4.0f, { 0.6f, 7.0f }, accentColour(), 3, "phase-on.png"));
}

// Bad input --------------------------------------------------------------------------------------

TEST (EditorWidgetPaint, EveryWidgetPaintsIntoTinyAndSmallAreas)
{
    // The look, the caption and the linked icon are declared before the widgets that point at
    // them, so they are destroyed after them.
    BrastovelLookAndFeel look;
    juce::Label caption;
    caption.setText ("12 ms", juce::dontSendNotification);
    W::DotsIcon link;
    zbgui::setHover (link, 1.0f);

    std::vector<std::unique_ptr<juce::Component>> widgets;
    // Accepts a pointer to any of the widget types and converts it to the common base, so one loop
    // can paint them all.
    auto add = [&widgets] (auto w) { widgets.push_back (std::move (w)); };
    add (std::make_unique<W::BackgroundCatcher>());
    {
        auto d = std::make_unique<W::LockDot> (15);
        d->armed = true;
        add (std::move (d));
    }
    {
        auto p = std::make_unique<W::ConfirmPill>();
        p->setText ("DELETE AUTOMATION?", juce::dontSendNotification);
        add (std::move (p));
    }
    add (std::make_unique<W::DotsIcon>());
    {
        auto r = std::make_unique<W::RandWord>();
        r->text = "PATTERN";
        r->fade = 1.0f;
        r->textRight = 40.0f;
        add (std::move (r));
    }
    add (std::make_unique<W::AudioDragHandle>());
    {
        auto u = std::make_unique<W::UndoButton>();
        u->enabled = true;
        add (std::move (u));
    }
    {
        auto l = std::make_unique<W::HoverLabel>();
        l->text = "EXPORT LOOPS";
        l->linked = &link;
        add (std::move (l));
    }
    {
        auto s = std::make_unique<W::DetentSlider>();
        s->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        s->setRange (-60.0, 6.0);
        add (std::move (s));
    }
    {
        auto p = std::make_unique<W::PhaseButton>();
        p->setToggleState (true, juce::dontSendNotification);
        add (std::move (p));
    }
    {
        auto t = std::make_unique<W::EnvToggle>();
        t->on[1] = false;
        t->selected = 0;
        t->hovered = 1;
        add (std::move (t));
    }
    // One tab per position in the row, with segment 1 selected and segment 2 showing a knob's
    // value, so the states are spread over the segments.
    for (int segment = 0; segment < 4; ++segment)
    {
        auto b = std::make_unique<W::FxNameButton>();
        b->name = "REVERB";
        b->segment = segment;
        b->selected = segment == 1;
        b->source = segment == 2 ? &caption : nullptr;
        add (std::move (b));
    }
    {
        auto w = std::make_unique<W::WordButton>();
        w->active = true;
        add (std::move (w));
    }
    {
        auto t = std::make_unique<W::TipCard>();
        t->lines = { "Undo (Ctrl+Z)", "A second line" };
        t->fade = 0.6f;
        add (std::move (t));
    }
    {
        auto h = std::make_unique<W::FxHeader>();
        h->title = "TRACK 2 SNARE WITH A LONG NAME";
        add (std::move (h));
    }
    {
        auto a = std::make_unique<W::FxArrow>();
        a->pointsLeft = false;
        a->hover = true;
        add (std::move (a));
    }
    {
        auto p = std::make_unique<W::TriggerPad>();
        p->pressed = true;
        p->glow = 0.5f;
        add (std::move (p));
    }

    for (auto& w : widgets)
    {
        w->setLookAndFeel (&look);
        zbgui::setHover (*w, 1.0f);
        // Getting through the painting without a crash is the real check. At size 0 the harness
        // still returns an image one pixel wide, which is where the lower bound of 1 comes from.
        for (int size : { 0, 2, 16 })
        {
            w->setSize (size, size);
            const auto image = zbgui::snapshot (*w, 1.0f);
            EXPECT_EQ (image.getWidth(), juce::jmax (1, size));
        }
        // Icons below 3 units have no room and draw nothing.
        if (dynamic_cast<W::AudioDragHandle*> (w.get()) != nullptr || dynamic_cast<W::UndoButton*> (w.get()) != nullptr)
        {
            w->setSize (2, 2);
            EXPECT_TRUE (isBlank (zbgui::snapshot (*w, 4.0f)));
            w->setSize (16, 16);
            EXPECT_FALSE (isBlank (zbgui::snapshot (*w, 4.0f)));
        }
        // Detached before the look is destroyed, since JUCE expects no component to be using a
        // look and feel that goes away.
        w->setLookAndFeel (nullptr);
    }
}

// The played length of a buffer -----------------------------------------------------------------

TEST (EditorBufferSeconds, SamplesOverRateOverStretch)
{
    struct Case
    {
        int samples;
        double rate, stretch, seconds;
    };
    // The length is samples / rate / stretch, with the stretch held at 0.01 or more. So 4800
    // samples at 48000 are 0.1 s, and a stretch of 0 makes that 0.1 / 0.01 = 10 s. A rate that is
    // zero, negative or not a number gives 0 instead of a division.
    const Case cases[] = {
        { 48000, 48000.0, 1.0, 1.0 },
        { 48000, 48000.0, 2.0, 0.5 },
        { 44100, 44100.0, 0.5, 2.0 },
        { 4800, 48000.0, 0.0, 10.0 },   // stretch 0 counts as 0.01
        { 4800, 48000.0, -3.0, 10.0 },  // so does a negative one
        { 4800, 48000.0, 0.005, 10.0 }, // and one below the floor
        { 4800, 48000.0, std::nan (""), 10.0 },
        { 48000, 0.0, 1.0, 0.0 },       // rate 0 gives 0
        { 48000, -44100.0, 1.0, 0.0 },
        { 48000, std::nan (""), 1.0, 0.0 },
        { 0, 48000.0, 1.0, 0.0 },
    };
    for (auto& c : cases)
    {
        // Only the three numbers are filled in; the calculation needs no audio data.
        ZembritProcessor::SampleBuffer b;
        b.numSamples = c.samples;
        b.sampleRate = c.rate;
        b.stretch = c.stretch;
        EXPECT_NEAR (bufferSeconds (b), c.seconds, 1.0e-12) << c.samples << " / " << c.rate << " / " << c.stretch;
        // The pointer overload must agree exactly, and it adds one case of its own: null means no
        // sound and gives 0.
        EXPECT_EQ (bufferSeconds (&b), bufferSeconds (b));
    }
    EXPECT_EQ (bufferSeconds (nullptr), 0.0);
}

// Paint cost -------------------------------------------------------------------------------------

TEST (EditorWidgetPaint, TheWidgetsPaintWithinTheShareOfTheAreaTheyCover)
{
    // Each at its size in the editor, in its busiest state, at the largest window's scale.
    BrastovelLookAndFeel look;
    juce::Label caption;
    caption.setText ("-6.0 dB", juce::dontSendNotification);

    W::LockDot dot (0);
    dot.setSize (12, 12);
    zbgui::setHover (dot, 0.5f);
    W::ConfirmPill pill;
    pill.setText ("DELETE AUTOMATION?", juce::dontSendNotification);
    pill.setFont (uiFont (9.0f));
    pill.setSize (110, 16);
    W::DotsIcon dice;
    dice.setSize (16, 16);
    zbgui::setHover (dice, 1.0f);
    W::RandWord word;
    word.text = "PATTERN";
    word.fade = 1.0f;
    word.textRight = 42.0f;
    word.setSize (58, 16);
    W::AudioDragHandle handle;
    handle.setSize (20, 20);
    W::UndoButton undo;
    undo.enabled = true;
    undo.setSize (20, 20);
    W::HoverLabel exportCaption;
    exportCaption.text = "EXPORT LOOPS";
    exportCaption.linked = &dice;
    exportCaption.setSize (140, 20);
    W::PhaseButton phase;
    phase.setSize (86, 14);
    zbgui::setHover (phase, 1.0f);
    W::EnvToggle env;
    env.on[1] = false;
    env.hovered = 1;
    env.setSize (70, 16);
    W::FxNameButton tab;
    tab.selected = true;
    tab.segment = 1;
    tab.name = "REVERB";
    tab.setSize (44, 16);
    W::FxNameButton dragged;
    dragged.name = "DELAY";
    dragged.source = &caption;
    dragged.setSize (44, 16);
    W::WordButton synth;
    synth.active = true;
    synth.setSize (22, 22);
    W::FxHeader header;
    header.title = "TRACK 2 SNARE";
    header.setSize (143, 13);
    W::FxArrow arrow;
    arrow.hover = true;
    arrow.setSize (16, 17);
    W::TriggerPad pad;
    pad.setSize (82, 36);
    pad.pressed = true;
    pad.glow = 1.0f;
    W::TipCard card;
    card.lines = { "With RECORD on and the sequencer playing,", "turning a knob or dragging a trim handle",
                   "records that action onto the step that's playing." };
    card.fade = 1.0f;
    const auto size = tipCardSize (card.lines);
    // Three units more than the card's own height, because the shadow is drawn below it and has to
    // be part of the measured paint.
    card.setSize (size.x, size.y + 3);

    struct Item
    {
        juce::Component* c;
        int count; // how many the editor holds
    };
    // The counts weigh both the time and the allowance, so a cheap widget that appears often, like
    // the sixteen lock dots, carries its full weight in the totals.
    const Item items[] = { { &dot, 16 }, { &pill, 1 }, { &dice, 1 }, { &word, 2 }, { &handle, 1 }, { &undo, 1 },
                           { &exportCaption, 3 }, { &phase, 1 }, { &env, 1 }, { &tab, 2 }, { &dragged, 2 },
                           { &synth, 1 }, { &header, 1 }, { &arrow, 2 }, { &pad, 1 }, { &card, 1 } };
    double totalMs = 0.0, totalShare = 0.0;
    for (auto& item : items)
    {
        item.c->setLookAndFeel (&look);
        // The median of 31 paints keeps a few interrupted ones from distorting the result.
        const double ms = zbgui::medianPaintMs (*item.c, zbgui::largestScale, 31);
        // The allowance is 10 ms for an area of 600 x 520, shared out by size. The pad's 82 x 36 =
        // 2952 of 312000 square units gives about 0.095 ms; a lock dot's 144 gives about 0.005.
        const double share = 10.0 * item.c->getWidth() * item.c->getHeight() / (600.0 * 520.0);
        std::cout << item.c->getWidth() << " x " << item.c->getHeight() << ": " << ms << " ms, share " << share << " ms\n";
        totalMs += ms * item.count;
        totalShare += share * item.count;
        item.c->setLookAndFeel (nullptr);
    }
    std::cout << "all of them: " << totalMs << " ms of a " << totalShare << " ms share\n";
    // The figures are printed in any case, but the limits apply only where the harness says that
    // timings can be relied on.
    if (zbgui::paintTimesAreMeaningful())
    {
        // The smallest ones cost what any path costs whatever its size: they count together.
        // On a quiet machine all of them take about 0.5 ms of their 1.3 ms and the pad 0.05 of
        // its 0.095; the limits leave room for a busy one.
        EXPECT_LT (totalMs, 3.0 * totalShare);
        // The pad is also held to three times its own share, about 0.28 ms, so that cheap widgets
        // cannot hide its cost in the total.
        EXPECT_LT (zbgui::medianPaintMs (pad, zbgui::largestScale, 31), 3.0 * 10.0 * 82 * 36 / (600.0 * 520.0));
    }
}
