// Sheets of the look and feel's controls: every knob look and every button style, as the
// editor's window would show them over its dark ground.

#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/BrastovelLookAndFeel.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

namespace
{
// A sheet that owns its controls and their captions. knob() and button() make a control, place it
// and return a reference, so a picture can then set the properties that the look reads while
// drawing.
struct LookSheet : juce::Component
{
    LookSheet (int w, int h)
    {
        setSize (w, h);
        setLookAndFeel (&look);
    }
    // The look is let go before it is destroyed as a member, and the controls are detached before
    // the arrays delete them.
    ~LookSheet() override
    {
        setLookAndFeel (nullptr);
        removeAllChildren();
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff1b1d21));
        for (auto& c : captions)
            drawCaption (g, c.area, c.text, juce::Justification::centredTop);
    }

    // The range comes before the value, so the value is taken as a fraction from 0 to 1. The sheet
    // keeps the slider, and the reference lasts as long as the sheet.
    juce::Slider& knob (juce::Rectangle<int> area, double value, const juce::String& caption)
    {
        auto& s = *sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        s.setRange (0.0, 1.0);
        s.setValue (value, juce::dontSendNotification);
        addAndMakeVisible (s);
        s.setBounds (area);
        caption_ (area, caption);
        return s;
    }
    // The component ID tells the look which button style to draw; an empty one gets the default
    // style.
    juce::TextButton& button (juce::Rectangle<int> area, const juce::String& id, const juce::String& text,
                              bool on, const juce::String& caption)
    {
        auto& b = *buttons.add (new juce::TextButton (text));
        b.setComponentID (id);
        b.setToggleState (on, juce::dontSendNotification);
        addAndMakeVisible (b);
        b.setBounds (area);
        caption_ (area, caption);
        return b;
    }
    void caption_ (juce::Rectangle<int> area, const juce::String& text)
    {
        // The strip is 10 units wider than the control on each side and starts 2 below it. A knob
        // at x = 14 with its bottom at 44 gets a strip from 4 to 58 that starts at 46. Empty text
        // adds nothing, which is how the word knobs go without a caption.
        if (text.isNotEmpty())
            captions.push_back ({ juce::Rectangle<float> ((float) area.getX() - 10.0f, (float) area.getBottom() + 2.0f,
                                                          (float) area.getWidth() + 20.0f, 12.0f), text });
    }

    struct Caption { juce::Rectangle<float> area; juce::String text; };
    // Declared before the controls, so it is destroyed after them.
    BrastovelLookAndFeel look;
    juce::OwnedArray<juce::Slider> sliders;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Component> others;
    std::vector<Caption> captions;
};

ZEMBRIT_SNAPSHOT ("look", "knobs", [] (SnapshotContext&) {
    auto sheet = std::make_unique<LookSheet> (420, 150);
    // Knobs are 34 units wide at steps of 50, so the eighth runs from 364 to 398 and still fits
    // the sheet's 420.
    auto at = [] (int i, int row) { return juce::Rectangle<int> (14 + 50 * i, 10 + 64 * row, 34, 34); };

    sheet->knob (at (0, 0), 0.0, "START");
    sheet->knob (at (1, 0), 0.62, "VALUE");
    sheet->knob (at (2, 0), 1.0, "FULL");
    auto& bipolar = sheet->knob (at (3, 0), 0.3, "BIPOLAR");
    // The value is where the arc's centre lies along the range, so a knob at 0.3 shows the side
    // below the middle.
    bipolar.getProperties().set ("bipolar", 0.5);
    auto& fromEnd = sheet->knob (at (4, 0), 0.4, "FROM END");
    fromEnd.getProperties().set ("fromEnd", true);
    auto& light = sheet->knob (at (5, 0), 0.5, "LIGHT");
    light.getProperties().set ("light", true);
    auto& hover = sheet->knob (at (6, 0), 0.5, "HOVER");
    hover.getProperties().set ("hover", 1.0);
    auto& locked = sheet->knob (at (7, 0), 0.45, "LOCKED");
    // The lock has its own low, high and current values as properties, apart from the slider's
    // value: the knob stands at 0.45 while lockNow is 0.65, so the two can be told apart in the
    // picture.
    locked.getProperties().set ("lockLit", 1.0);
    locked.getProperties().set ("lockBreath", 1.0);
    locked.getProperties().set ("lockLo", 0.2);
    locked.getProperties().set ("lockHi", 0.8);
    locked.getProperties().set ("lockNow", 0.65);

    // A slider with a "word" property is given wide, low bounds in place of the knob's square. The
    // three are stacked 18 units apart, which leaves 4 between them.
    auto& word = sheet->knob ({ 14, 84, 110, 14 }, 0.75, {});
    word.getProperties().set ("word", "STRETCH");
    word.getProperties().set ("hover", 1.0);
    auto& lengthWord = sheet->knob ({ 14, 102, 110, 14 }, 0.25, {});
    lengthWord.getProperties().set ("word", "LENGTH");
    lengthWord.getProperties().set ("hover", 1.0);
    auto& litWord = sheet->knob ({ 14, 120, 110, 14 }, 0.5, {});
    litWord.getProperties().set ("word", "STRETCH");
    litWord.getProperties().set ("lockLit", 1.0);

    // The toggles start at x = 164, to the right of the word sliders, which end at 124.
    auto round = [] (int i) { return juce::Rectangle<int> (164 + 44 * i, 84, 24, 24); };
    sheet->button (round (0), "roundToggle", "", false, "OFF");
    sheet->button (round (1), "roundToggle", "", true, "ON");
    auto& tape = sheet->button (round (2), "roundToggle", "", true, "TAPE");
    tape.getProperties().set ("glyph", "tape");
    // Toggled off while lockNow is 1, so the picture shows a lock value that differs from the
    // button's own state.
    auto& lockedToggle = sheet->button (round (3), "roundToggle", "", false, "LOCKED");
    lockedToggle.getProperties().set ("lockLit", 1.0);
    lockedToggle.getProperties().set ("lockLo", 0.0);
    lockedToggle.getProperties().set ("lockHi", 1.0);
    lockedToggle.getProperties().set ("lockNow", 1.0);
    sheet->button (round (4), "roundSwitch", "", true, "SWITCH");
    return std::unique_ptr<juce::Component> (std::move (sheet));
});

ZEMBRIT_SNAPSHOT ("look", "buttons", [] (SnapshotContext&) {
    auto sheet = std::make_unique<LookSheet> (420, 170);
    sheet->button ({ 10, 10, 60, 20 }, "", "OFF", false, "DEFAULT");
    sheet->button ({ 80, 10, 60, 20 }, "", "ON", true, "ON");
    auto& hovered = sheet->button ({ 150, 10, 60, 20 }, "", "HOVER", false, "HOVER");
    hovered.getProperties().set ("hover", 1.0);
    sheet->button ({ 220, 10, 28, 20 }, "arrow", "<", false, "ARROW");
    sheet->button ({ 254, 10, 28, 20 }, "arrowSmall", ">", false, {});
    sheet->button ({ 296, 10, 50, 20 }, "monoText", "MONO", true, "MONO ON");
    sheet->button ({ 356, 10, 50, 20 }, "monoText", "MONO", false, "OFF");

    sheet->button ({ 10, 52, 80, 20 }, "recText", "", true, "REC ON");
    sheet->button ({ 100, 52, 80, 20 }, "recText", "", false, "REC OFF");
    sheet->button ({ 190, 52, 100, 20 }, "preset", "A PRESET WITH A LONG NAME", false, "PRESET");
    // The hover property is set to 0 here, unlike on the buttons that show the hovered look.
    auto& sample = sheet->button ({ 300, 52, 110, 20 }, "sampleDisplay", "Kick 808 Long Tail.wav", false, "SAMPLE");
    sample.getProperties().set ("hover", 0.0);

    sheet->button ({ 10, 94, 150, 26 }, "instrBtn", "SNARE", false, "INSTRUMENT");
    auto& kick = sheet->button ({ 170, 94, 150, 26 }, "instrBtn", "KICK", false, "HOVER");
    kick.getProperties().set ("hover", 1.0);

    // Made by hand because the sheet has no helper for labels. The labels array takes ownership
    // below, and without that step they would leak, since a parent component doesn't delete its
    // children.
    auto& label = *new juce::Label ({}, "LABEL");
    label.setFont (uiFont (12.0f));
    sheet->addAndMakeVisible (label);
    label.setBounds (330, 94, 40, 14);
    auto& disabled = *new juce::Label ({}, "DISABLED");
    disabled.setFont (uiFont (12.0f));
    disabled.setEnabled (false);
    sheet->addAndMakeVisible (disabled);
    disabled.setBounds (330, 110, 70, 14);
    sheet->labels.add (&label);
    sheet->labels.add (&disabled);

    // The corner gets the sheet as the component to resize and no constrainer, so no size limits
    // apply. It is placed from the sheet's own size and so stays in the bottom right corner if
    // that changes.
    auto& resizer = *new juce::ResizableCornerComponent (sheet.get(), nullptr);
    sheet->addAndMakeVisible (resizer);
    resizer.setBounds (sheet->getWidth() - 24, sheet->getHeight() - 24, 24, 24);
    sheet->others.add (&resizer);
    return std::unique_ptr<juce::Component> (std::move (sheet));
});
} // namespace
