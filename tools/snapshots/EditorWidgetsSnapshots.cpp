/*
 * Builds one component that lays real editor widgets out in a grid, a row for each class and a
 * column for each kind of state, and registers it as a snapshot. row() moves the vertical cursor
 * and cell() places within the row started last, so a row has to be started before its cells.
 * add() makes a widget, gives it those bounds and keeps it alive, and its state is then set
 * through its fields, its setters or a "hover" property. Captions and lit halves are only
 * collected while building; the holder paints them later, beneath the widgets.
 */
#include "core/TextConstants.h"
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/editor/TrackPageWidgets.h"
#include "ui/look/BrastovelLookAndFeel.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

// One sheet of the editor's own widgets in their states (off, on, hovered, armed, dragged), at
// their sizes in the editor, shown twice as large so the small ones can be seen.

namespace
{
using W = ZembritEditorWidgets;

class WidgetSheet : public juce::Component
{
public:
    // The look is set before anything is built, so the widgets find it through their parents from
    // the start. build() has to run before the sizes are set, as it leaves y at the bottom of the
    // last row. The width is fixed at 78 + 5 * 84 = 498 units, which makes the sheet 996 pixels
    // wide at the zoom of 2.
    WidgetSheet()
    {
        setLookAndFeel (&look);
        // The zoom is a transform on the holder alone, so bounds and font heights in here stay in
        // the editor's own units.
        holder.setTransform (juce::AffineTransform::scale (zoom));
        addAndMakeVisible (holder);
        holder.setInterceptsMouseClicks (false, true);
        build();
        holder.setSize (rowLabelWidth + 5 * cellWidth, y + 6);
        setSize ((int) (holder.getWidth() * zoom), (int) (holder.getHeight() * zoom));
    }

    ~WidgetSheet() override
    {
        // The look is a member and goes before the Component base does, so the pointer to it is
        // cleared first.
        setLookAndFeel (nullptr);
    }

private:
    static constexpr float zoom = 2.0f;
    static constexpr int rowLabelWidth = 78, cellWidth = 84, captionHeight = 9;

    // A rowName caption is bold, stronger in colour and set to the left. The centred flag matters
    // only together with rowName: it gives the column heads the bold face in the middle of their
    // column, while state captions are centred either way.
    struct Caption
    {
        juce::Rectangle<int> area;
        juce::String text;
        bool rowName;
        bool centred = false;
    };

    struct Holder : public juce::Component
    {
        std::vector<Caption> captions;
        std::vector<juce::Rectangle<int>> litHalves; // the envelope switch's pill, the editor's painting

        void paint (juce::Graphics& g) override
        {
            // The halves come before the captions, and a parent paints before its children, so
            // each switch draws its words over its lit half.
            for (auto r : litHalves)
            {
                g.setColour (sandColour().interpolatedWith (inkColour(), 0.35f));
                g.fillRoundedRectangle (r.toFloat(), 3.0f);
            }
            for (auto& c : captions)
            {
                g.setFont (c.rowName ? uiFontBold (7.0f) : uiFont (6.5f));
                g.setColour (withAlphaFraction (inkColour(), c.rowName ? 0.85f : 0.5f));
                g.drawText (c.text, c.area, c.rowName && ! c.centred ? juce::Justification::centredLeft : juce::Justification::centred, false);
            }
        }
    };

    // Makes a widget from the arguments after the bounds and hands its ownership to the list. The
    // returned reference stays valid as the list grows, because the list moves only the pointers
    // and not the widgets.
    template <typename T, typename... Args>
    T& add (juce::Rectangle<int> bounds, Args&&... args)
    {
        auto w = std::make_unique<T> (std::forward<Args> (args)...);
        auto& ref = *w;
        w->setBounds (bounds);
        holder.addAndMakeVisible (*w);
        widgets.push_back (std::move (w));
        return ref;
    }

    /** Starts a row of the given height for the widgets of one class. */
    void row (const juce::String& name, int height)
    {
        // Takes the place the last row left and reserves the next one: height, caption and a gap
        // of 6. The first row starts at 14 and is 12 high, so its state captions run from 27 to 36
        // and the next row starts at 41.
        y = nextY;
        rowHeight = height;
        nextY = y + height + captionHeight + 6;
        holder.captions.push_back ({ { 4, y, rowLabelWidth - 6, height }, name, true });
    }

    /** The bounds of a w x h widget in column col of the current row, and its state's caption. */
    juce::Rectangle<int> cell (int col, int w, int h, const juce::String& state, int span = 1)
    {
        // Centres the widget in its columns and in the row's height. A width of 110 in column 1
        // with a span of 2 gives x0 = 78 + 84 = 162 and a width of 168, so the widget starts at
        // 162 + 29 = 191. Each call also adds a caption, so a second widget in the same cell
        // passes an empty state to keep the text from being drawn twice.
        const int x0 = rowLabelWidth + col * cellWidth;
        const int width = span * cellWidth;
        holder.captions.push_back ({ { x0, y + rowHeight + 1, width, captionHeight }, state, false });
        return { x0 + (width - w) / 2, y + (rowHeight - h) / 2, w, h };
    }

    // Stores a fixed hover amount as a component property, so that a state half way through a fade
    // can be held still without a mouse or a timer.
    static void hover (juce::Component& c, float amount) { c.getProperties().set ("hover", amount); }

    void build()
    {
        y = nextY = 8;
        for (int col = 0; col < 5; ++col)
        {
            // These heads are a general guide only; the caption under each widget names its exact
            // state. They take the top 8 units, which is why the rows begin at 14.
            static const char* const names[] = { "off", "on", "hovered", "armed", "dragged" };
            holder.captions.push_back ({ { rowLabelWidth + col * cellWidth, 0, cellWidth, 8 }, names[col], true, true });
        }
        nextY = 14;

        row ("LockDot", 12);
        add<W::LockDot> (cell (0, 12, 12, "idle"), 0);
        hover (add<W::LockDot> (cell (1, 12, 12, "hover 0.5"), 1), 0.5f);
        hover (add<W::LockDot> (cell (2, 12, 12, "hover 1"), 2), 1.0f);
        add<W::LockDot> (cell (3, 12, 12, "armed"), 3).armed = true;

        row ("ConfirmPill", 16);
        {
            // At 110 units the pill is wider than one column of 84, so it spans two.
            auto& pill = add<W::ConfirmPill> (cell (1, 110, 16, "shown", 2));
            pill.setText ("DELETE AUTOMATION?", juce::dontSendNotification);
            pill.setFont (uiFont (9.0f));
            pill.setColour (juce::Label::textColourId, amberColour());
            pill.setJustificationType (juce::Justification::centred);
        }

        row ("DotsIcon", 16);
        add<W::DotsIcon> (cell (0, 16, 16, "idle"));
        hover (add<W::DotsIcon> (cell (2, 16, 16, "hover 1")), 1.0f);

        row ("RandWord", 16);
        auto word = [this] (int col, const char* state, bool active, float h, float fade) {
            auto& w = add<W::RandWord> (cell (col, 58, 16, state));
            w.text = "PATTERN";
            w.textRight = 50.0f;
            w.active = active;
            w.fade = fade;
            hover (w, h);
        };
        word (0, "idle", false, 0.0f, 1.0f);
        word (1, "active", true, 0.0f, 1.0f);
        word (2, "hover 1", false, 1.0f, 1.0f);
        word (4, "fading 0.5", false, 0.0f, 0.5f);

        row ("AudioDragHandle", 20);
        add<W::AudioDragHandle> (cell (0, 20, 20, "idle"));
        hover (add<W::AudioDragHandle> (cell (2, 20, 20, "hover 1")), 1.0f);

        row ("UndoButton", 20);
        // The first button keeps its defaults. The others set the widget's own enabled field,
        // which is separate from the enabled state JUCE keeps for a component.
        add<W::UndoButton> (cell (0, 20, 20, "nothing to undo"));
        add<W::UndoButton> (cell (1, 20, 20, "enabled")).enabled = true;
        {
            auto& u = add<W::UndoButton> (cell (2, 20, 20, "hover 1"));
            u.enabled = true;
            hover (u, 1.0f);
        }

        row ("HoverLabel", 14);
        // The hover amount goes on the linked component and not on the label, so these two cells
        // show the label following its link. The link is an empty component of one unit, and its
        // cell() call is the one that writes the caption.
        for (auto [col, h] : { std::pair<int, float> { 0, 0.0f }, { 2, 1.0f } })
        {
            auto& link = add<juce::Component> (cell (col, 1, 1, h > 0.0f ? "link hover 1" : "link idle"));
            hover (link, h);
            auto& l = add<W::HoverLabel> (cell (col, 62, 14, {}));
            l.text = "SYNTHESIZE";
            l.fontHeight = 10.0f;
            l.justification = juce::Justification::centredLeft;
            l.linked = &link;
        }
        {
            // This component is never linked to the label; its cell() call supplies the caption,
            // and the hover amount is set on the label itself.
            auto& link = add<juce::Component> (cell (3, 1, 1, "no link, hover 1 itself"));
            juce::ignoreUnused (link);
            auto& l = add<W::HoverLabel> (cell (3, 62, 14, {}));
            l.text = "SYNTHESIZE";
            hover (l, 1.0f);
        }

        row ("DetentSlider", 34);
        // The range has to be set before the value, which the slider would otherwise clip to its
        // old range. snapValue() is called by hand because JUCE applies it to dragged values and
        // not to setValue(), so 0.6 shows where a drag would land. The "bipolar" property holds
        // the place of 0 dB along the range: 60 / 66, about 0.91.
        auto knob = [this] (int col, const char* state, double value, float h) {
            auto& k = add<W::DetentSlider> (cell (col, 34, 34, state));
            k.setSliderStyle (juce::Slider::RotaryVerticalDrag);
            k.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            k.setRange (-60.0, 6.0);
            k.setValue (k.snapValue (value, juce::Slider::absoluteDrag), juce::dontSendNotification);
            k.getProperties().set ("bipolar", k.valueToProportionOfLength (0.0));
            hover (k, h);
        };
        knob (0, "-20 dB", -20.0, 0.0f);
        knob (1, "0.6 dB lands on 0", 0.6, 0.0f);
        knob (2, "hover 1", 3.0, 1.0f);
        knob (4, "dragged to 4", 4.0, 1.0f);

        row ("PhaseButton", 14);
        auto phase = [this] (int col, const char* state, bool on, float h) {
            auto& p = add<W::PhaseButton> (cell (col, 60, 14, state));
            p.setToggleState (on, juce::dontSendNotification);
            hover (p, h);
        };
        phase (0, "0 deg", false, 0.0f);
        phase (1, "180 deg", true, 0.0f);
        phase (2, "hover 1", false, 1.0f);
        phase (3, "180, hover 1", true, 1.0f);

        row ("EnvToggle", 16);
        // The hovered argument is the index of a half, with -1 for neither.
        auto env = [this] (int col, const char* state, bool amp, bool pitch, int hovered) {
            auto& t = add<W::EnvToggle> (cell (col, 60, 16, state));
            t.on[0] = amp;
            t.on[1] = pitch;
            t.hovered = hovered;
            // A switch's bounds are already in the holder's coordinates, so they can be painted
            // there as they are. For the second half, i = 1 moves the left edge by 30 and the
            // inset makes it 31, leaving a pill of 28 by 12 units.
            for (int i = 0; i < 2; ++i)
                if (t.on[i])
                    holder.litHalves.push_back (t.getBounds().withWidth (30).withX (t.getX() + 30 * i).reduced (1, 2));
        };
        env (0, "both off", false, false, -1);
        env (1, "both on", true, true, -1);
        env (2, "PITCH hovered", true, false, 1);
        env (3, "AMP only", true, false, -1);

        row ("FxNameButton", 16);
        // This label is never added to the sheet and so is not drawn itself; it only serves as the
        // source the dragged tab points to.
        captionSource.setText ("-6.0 dB", juce::dontSendNotification);
        static const char* const names[] = { "DELAY", "REVERB", "EQ", "DRIVE" }; // left to right
        // Four tabs of 44 units fill the 176 of the area, which is centred over three columns. A
        // selected or hovered index of -1 matches no tab.
        auto tabs = [this] (int col, const char* state, int selected, int hoveredSegment, bool dragged) {
            auto area = cell (col, 176, 16, state, 3);
            for (int s = 0; s < 4; ++s)
            {
                auto& b = add<W::FxNameButton> (area.withWidth (44).withX (area.getX() + 44 * s));
                b.segment = s;
                b.name = names[s];
                b.selected = s == selected;
                // The indices are captured by value because the widget keeps this function long
                // after the loop has ended.
                b.isHovered = [s, hoveredSegment] (const juce::Component&) { return s == hoveredSegment; };
                if (dragged && s == 0)
                    b.source = &captionSource;
            }
        };
        tabs (0, "REVERB open, EQ hovered", 1, 2, false);
        // An empty name continues the class above on a second line.
        row ({}, 16);
        tabs (0, "none open, DELAY knob dragged", -1, -1, true);

        row ("WordButton", 22);
        add<W::WordButton> (cell (0, 22, 22, "idle"));
        add<W::WordButton> (cell (1, 22, 22, "page open")).active = true;
        hover (add<W::WordButton> (cell (2, 22, 22, "hover 1")), 1.0f);

        row ("FxHeader, FxArrow", 17);
        {
            // The 175 units are shared out as 143 for the title and 16 for each arrow, so the
            // right arrow starts at 143 + 16 = 159. The title is 13 high in an area of 17, and
            // moving it down by 2 centres it.
            auto area = cell (0, 175, 17, "title and arrows; right arrow hovered", 3);
            auto& h = add<W::FxHeader> (area.withWidth (143).withHeight (13).translated (0, 2));
            h.title = "TRACK 2 " + zembrit::text::middleDot() + " SNARE";
            add<W::FxArrow> (area.withX (area.getX() + 143).withWidth (16));
            auto& right = add<W::FxArrow> (area.withX (area.getX() + 159).withWidth (16));
            right.pointsLeft = false;
            right.hover = true;
            auto& cut = add<W::FxHeader> (cell (3, 60, 13, "cut title", 2));
            cut.title = "TRACK 8 " + zembrit::text::middleDot() + " A VERY LONG NAME";
        }

        row ("TriggerPad", 36);
        // Pressed and glow are set apart from each other, so a pad that has been let go can still
        // show part of its glow, as the last one does at 0.4.
        auto pad = [this] (int col, const char* state, bool pressed, float glow, float h) {
            auto& p = add<W::TriggerPad> (cell (col, 82, 36, state));
            p.pressed = pressed;
            p.glow = glow;
            hover (p, h);
        };
        pad (0, "idle", false, 0.0f, 0.0f);
        pad (2, "hover 1", false, 0.0f, 1.0f);
        pad (3, "held", true, 1.0f, 1.0f);
        pad (4, "fading 0.4", false, 0.4f, 0.0f);

        row ("TipCard", 66);
        {
            const juce::StringArray lines { "You can generate a new sound for this track",
                                            "from oscillators, noise and envelopes.", "Undo (Ctrl+Z)" };
            // The card is measured from the same lines it is given below, so changing the text
            // resizes it too.
            const auto size = tipCardSize (lines);
            auto& card = add<W::TipCard> (cell (0, size.x, size.y + 3, "shown", 3));
            card.lines = lines;
            card.fade = 1.0f;
            const juce::StringArray one { "Undo (Ctrl+Z)" };
            const auto oneSize = tipCardSize (one);
            auto& rising = add<W::TipCard> (cell (3, oneSize.x, oneSize.y + 3, "fading in 0.5"));
            rising.lines = one;
            rising.fade = 0.5f;
            auto& empty = add<W::TipCard> (cell (4, 18, 21, "no lines"));
            empty.fade = 1.0f;
        }
        // The constructor reads y as the end of the content, so it has to move past the last row
        // here.
        y = nextY;
    }

    // Members are destroyed from the last to the first: the widgets go while the label they point
    // to, their holder and the look still exist. Keep the list below these three.
    BrastovelLookAndFeel look;
    Holder holder;
    juce::Label captionSource;
    std::vector<std::unique_ptr<juce::Component>> widgets;
    int y = 0, nextY = 0, rowHeight = 0;
};
} // namespace

ZEMBRIT_SNAPSHOT ("editor-widgets", "sheet", [] (SnapshotContext&) {
    return std::unique_ptr<juce::Component> (std::make_unique<WidgetSheet>());
});
