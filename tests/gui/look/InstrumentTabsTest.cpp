#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "core/TextConstants.h"
#include "ui/look/InstrumentTabs.h"
#include "ui/look/Palette.h"
#include "ui/look/UserSettings.h"

namespace
{
// The row as the editor places it, with its hint beside it in the same parent; every callback
// recorded. The settings file lives in the stand-in's temporary home.
struct TabsFixture : ::testing::Test
{
    // Declared first and therefore destroyed last: the row holds a pointer to this editor's clock,
    // and its callbacks record into this editor's log.
    zbgui::EditorStandIn editor;
    std::unique_ptr<InstrumentTabs> tabs;
    TabHint hintCaption;

    TabsFixture() { build(); }

    // Runs again in the middle of a test to get a row that reads the settings file anew. Names,
    // current slot and mute or solo state start over with it, while the file, the clock and the
    // log carry on.
    void build()
    {
        tabs = std::make_unique<InstrumentTabs>();
        editor.hold (*tabs, { 6, 34, 588, 16 });
        // addChildComponent leaves the caption hidden, so the first thing that can show it is the
        // row itself.
        editor.addChildComponent (hintCaption);
        tabs->hint = &hintCaption;
        tabs->clock = &editor.clock;
        tabs->onSelect = editor.log.recorder<int> ("select");
        tabs->onDismiss = editor.log.recorder<> ("dismiss");
        tabs->onRename = editor.log.recorder<int, juce::String> ("rename");
        tabs->onMuteToggle = editor.log.recorder<int> ("mute");
        tabs->onSoloToggle = editor.log.recorder<int> ("solo");
        // Slots 6 and 7 share the name "User", which is why an unchanged rename later reports
        // "User" for either.
        const char* defaults[] = { "Kick", "Closed HH", "Open HH", "Snare", "Clap", "FM", "User", "User" };
        for (int s = 0; s < 8; ++s)
            tabs->names[(size_t) s] = defaults[s];
    }

    // Goes from slot to place first, because the two orders differ: slot 3 sits second, between
    // the edges 74 and 147, so its centre is at about x 110. The y of 8 is half the row's height.
    static juce::Point<float> centreOf (int slot)
    {
        const int p = InstrumentTabs::positionOfSlot (slot);
        return { (InstrumentTabs::tabLeft (p) + InstrumentTabs::tabRight (p)) / 2.0f, 8.0f };
    }

    void clickSlot (int slot, bool right = false)
    {
        zbgui::click (*tabs, centreOf (slot), right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                                    : juce::ModifierKeys());
    }

    // Turns the log into text such as "mute 6, solo 2, mute 6". An empty log gives an empty
    // string, which is how the tests state that nothing was called.
    juce::String calls() const
    {
        juce::StringArray out;
        for (auto& c : editor.log.calls)
        {
            juce::StringArray args;
            for (auto& a : c.args)
                args.add (a.toString());
            out.add (c.name + (args.isEmpty() ? juce::String() : " " + args.joinIntoString (" ")));
        }
        return out.joinIntoString (", ");
    }

    juce::File settings() const { return userSettingsFile(); }
};

// A juce::String built straight from a char pointer expects plain ASCII, so text with umlauts has
// to be marked as UTF-8.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }
} // namespace

TEST (InstrumentTabsFunctions, DisplayOrderPositionsAndHintTexts)
{
    // Edges 0, 74, 147, 221, 294, 368, 441, 515, 588; display order 0, 3, 1, 2, 4, 5, 6, 7.
    const std::pair<float, int> atX[] = { { -0.1f, -1 }, { 0.0f, 0 }, { 73.9f, 0 }, { 74.0f, 3 }, { 146.9f, 3 },
                                          { 147.0f, 1 }, { 221.0f, 2 }, { 294.0f, 4 }, { 367.9f, 4 },
                                          { 368.0f, 5 }, { 441.0f, 6 }, { 514.9f, 6 }, { 515.0f, 7 },
                                          { 587.9f, 7 }, { 588.0f, -1 } };
    // A tab owns its left edge but not its right one: 73.9 is still slot 0, while 74.0 is already
    // slot 3. Left of 0 and from 588 on there is no tab, given as -1.
    for (auto [x, slot] : atX)
        EXPECT_EQ (slotTypeAtTabX (x), slot) << "x " << x;

    // The number shown is the place in the row counted from 1, not the slot: slot 3 stands second
    // and reads "2", slot 1 stands third and reads "3".
    const char* numbers[] = { "1", "3", "4", "2", "5", "6", "7", "8" };
    for (int s = 0; s < 8; ++s)
        EXPECT_EQ (slotNumberText (s), numbers[s]) << "slot " << s;

    struct Step { int slot, offset, expected; };
    // Offsets walk along the display order and wrap at both ends. Slot 5 is at place 5, so 3
    // further is place 8, which wraps to place 0 and slot 0. A step of -8 is one full round and
    // ends where it began.
    const Step steps[] = { { 0, 1, 3 }, { 3, 1, 1 }, { 1, 1, 2 }, { 7, 1, 0 }, { 0, -1, 7 }, { 1, -1, 3 },
                           { 2, -8, 2 }, { 5, 3, 0 }, { 4, 0, 4 } };
    for (auto s : steps)
        EXPECT_EQ (slotTypeAtOffset (s.slot, s.offset), s.expected) << s.slot << " + " << s.offset;

    const auto dot = "  " + zembrit::text::middleDot() + "  ";
    struct Hint { int bits; bool rename; juce::String text; };
    // The bits mark gestures already used: 1 mute, 2 solo, 4 rename. A used gesture drops out of
    // the text, so 5 (mute and rename) leaves the solo part alone. The bool says whether the tab
    // can be renamed; without it, 3 leaves nothing to say.
    const Hint hints[] = { { 0, true, "CLICK: MUTE" + dot + "RIGHT-CLICK: SOLO" + dot + "DOUBLE-CLICK: RENAME" },
                           { 0, false, "CLICK: MUTE" + dot + "RIGHT-CLICK: SOLO" },
                           { 1, true, "RIGHT-CLICK: SOLO" + dot + "DOUBLE-CLICK: RENAME" },
                           { 5, true, "RIGHT-CLICK: SOLO" },
                           { 3, false, "" },
                           { 3, true, "DOUBLE-CLICK: RENAME" },
                           { 7, true, "" } };
    for (auto& h : hints)
        EXPECT_EQ (tabHintText (h.bits, h.rename), h.text) << h.bits << " " << h.rename;
}

TEST_F (TabsFixture, ClickSequencesOnTheClock)
{
    // Each case starts with slot 0 current, 10 s after the previous click. A step is a slot
    // (100 = outside every tab), whether it is a right click, and the time since the last step.
    struct Click { int slot; bool right; double after; };
    struct Case
    {
        const char* what;
        int current;
        std::vector<Click> clicks;
        const char* expected;
        int renaming;
    };
    // A click on the current tab mutes, one on another tab selects. As onSelect just records, the
    // current slot stays put, so two quick clicks on slot 5 select twice. On slots 6 and 7 a
    // second click inside the time window opens the rename: on the current tab it first sends a
    // second mute to cancel the first, on another tab it sends nothing more. In the case with a
    // right click between, the two left clicks are 0.1 + 0.1 = 0.2 s apart and still count as a
    // double click.
    const Case cases[] = {
        { "select another tab", 0, { { 3, false, 0 } }, "select 3", -1 },
        { "click the current tab", 0, { { 0, false, 0 } }, "mute 0", -1 },
        { "two quick clicks on slot 0..5 are two plain clicks", 0, { { 0, false, 0 }, { 0, false, 0.1 } }, "mute 0, mute 0", -1 },
        { "two quick clicks on another kick-to-FM tab", 0, { { 5, false, 0 }, { 5, false, 0.1 } }, "select 5, select 5", -1 },
        { "double click on the current user tab undoes its mute", 6, { { 6, false, 0 }, { 6, false, 0.2 } }, "mute 6, mute 6", 6 },
        { "double click on another user tab renames without a mute", 0, { { 7, false, 0 }, { 7, false, 0.34 } }, "select 7", 7 },
        { "0.35 s apart or more is two plain clicks", 7, { { 7, false, 0 }, { 7, false, 0.3501 } }, "mute 7, mute 7", -1 },
        { "a right click solos and never selects", 0, { { 4, true, 0 } }, "solo 4", -1 },
        { "a right click between two clicks breaks nothing of the timing", 6, { { 6, false, 0 }, { 2, true, 0.1 }, { 6, false, 0.1 } }, "mute 6, solo 2, mute 6", 6 },
        { "a click outside every tab dismisses", 0, { { 100, false, 0 } }, "dismiss", -1 },
        { "a click beside the row commits the rename", 6, { { 6, false, 0 }, { 6, false, 0.1 }, { 100, false, 0.1 } }, "mute 6, mute 6, rename 6 User, dismiss", -1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.log.clear();
        // Closes a rename the previous case may have left open, without committing it. The log is
        // cleared once more afterwards, so nothing from this closing counts towards the new case.
        tabs->endRename (false);
        editor.log.clear();
        tabs->currentSlot = c.current;
        // Far beyond the double-click time. Neighbouring cases use the same slot, slot 7 for
        // example, and without the pause the first click here could pair with the last one there.
        editor.clock.advance (10.0);
        for (auto& k : c.clicks)
        {
            editor.clock.advance (k.after);
            // The row is 588 wide, so x 590 is past its right end. The click is still delivered to
            // the row, which has to notice by itself that no tab was hit.
            if (k.slot == 100)
                zbgui::click (*tabs, { 590.0f, 8.0f });
            else
                clickSlot (k.slot, k.right);
        }
        EXPECT_EQ (calls(), c.expected);
        EXPECT_EQ (tabs->renamingSlot, c.renaming);
        // The name field's visibility and renamingSlot must agree: -1 goes with a hidden field, a
        // slot number with a visible one.
        EXPECT_EQ (tabs->renameEditor.isVisible(), c.renaming >= 0);
    }
}

TEST_F (TabsFixture, RenameInPlace)
{
    tabs->currentSlot = 6;
    tabs->names[6] = "Perc";
    clickSlot (6);
    // Well inside the double-click time, so the next click opens the rename.
    editor.clock.advance (0.1);
    clickSlot (6);
    ASSERT_EQ (tabs->renamingSlot, 6);
    EXPECT_EQ (tabs->renameEditor.getText(), "Perc");
    const int p = InstrumentTabs::positionOfSlot (6);
    const int x0 = (int) InstrumentTabs::tabLeft (p), w = (int) InstrumentTabs::tabRight (p) - x0;
    // The field leaves 19 units free at the left of the tab, where the number is, and 2 at the
    // right: 19 + (w - 21) = w - 2. With the edges 441 and 515 that is x 460 and width 53.
    EXPECT_EQ (tabs->renameEditor.getBounds(), juce::Rectangle<int> (x0 + 19, 1, w - 21, 14));

    // At most 14 characters of any kind; non-ASCII characters are kept.
    tabs->renameEditor.selectAll();
    // The selection makes the insertion replace "Perc". The literal is split after \xb6 because
    // the following "c" would otherwise be read as another hex digit.
    tabs->renameEditor.insertTextAtCaret (utf8 ("Gl\xc3\xb6""ckchen-Sch\xc3\xa4ler-Nummer"));
    // "Glöckchen-Schä" is 14 characters but 16 bytes in UTF-8, so a limit counted in bytes would
    // cut it earlier.
    EXPECT_EQ (tabs->renameEditor.getText(), utf8 ("Gl\xc3\xb6""ckchen-Sch\xc3\xa4"));

    // A click on the edited tab belongs to the name editor; a click on another tab commits first.
    editor.log.clear();
    clickSlot (6);
    EXPECT_EQ (calls(), "");
    clickSlot (1);
    // The rename must arrive before the select, so that a listener stores the name while the old
    // tab is still the current one.
    EXPECT_EQ (calls(), utf8 ("rename 6 Gl\xc3\xb6""ckchen-Sch\xc3\xa4, select 1"));
    EXPECT_FALSE (tabs->renameEditor.isVisible());

    // Escape leaves the name as it was; Return commits.
    tabs->currentSlot = 7;
    editor.clock.advance (1.0);
    clickSlot (7);
    editor.clock.advance (0.1);
    clickSlot (7);
    ASSERT_EQ (tabs->renamingSlot, 7);
    editor.log.clear();
    // Nothing is selected by hand here. The later commit of plain "Cowbell", not "UserCowbell",
    // shows that an opening field has its whole text selected, so typing replaces the name.
    tabs->renameEditor.insertTextAtCaret ("Cowbell");
    zbgui::key (tabs->renameEditor, juce::KeyPress (juce::KeyPress::escapeKey));
    zbgui::dispatchMessages (10); // the editor posts its keys to itself
    EXPECT_EQ (tabs->renamingSlot, -1);
    EXPECT_EQ (calls(), "");

    // The last click was on this same tab 0.1 s into the test's clock, so a pause beyond the
    // double-click time lets a new pair begin.
    editor.clock.advance (1.0);
    clickSlot (7);
    editor.clock.advance (0.1);
    clickSlot (7);
    editor.log.clear();
    tabs->renameEditor.insertTextAtCaret ("Cowbell");
    zbgui::key (tabs->renameEditor, juce::KeyPress (juce::KeyPress::returnKey));
    zbgui::dispatchMessages (10);
    EXPECT_EQ (calls(), "rename 7 Cowbell");

    // A right click ends an open rename with a commit first.
    editor.clock.advance (1.0);
    clickSlot (7);
    editor.clock.advance (0.1);
    clickSlot (7);
    editor.log.clear();
    clickSlot (2, true);
    // The name is "User" again despite the earlier commit of "Cowbell": the row reports a new name
    // but does not store it, and this test's callback does not write it back.
    EXPECT_EQ (calls(), "rename 7 User, solo 2");
}

TEST_F (TabsFixture, TheSettingsFileRemembersTheGestures)
{
    const auto file = settings();
    // The case below is about creating the folder too, so the test is pointless if an earlier run
    // left one behind.
    ASSERT_FALSE (file.getParentDirectory().exists());

    // The first solo ever writes the file, folder and all.
    clickSlot (3, true);
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZembritSettings");
    EXPECT_EQ (xml->getStringAttribute ("tabGesturesUsed"), "2");
    // Read as raw text because a parsed document no longer shows its header or line endings.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));

    // Mute and rename add their bits; a used bit writes nothing again.
    tabs->currentSlot = 6;
    clickSlot (6);
    editor.clock.advance (0.1);
    clickSlot (6);
    // The second click adds rename (4) to mute (1) and the earlier solo (2), which makes 7.
    EXPECT_EQ (juce::XmlDocument::parse (file)->getIntAttribute ("tabGesturesUsed"), 7);
    // Removing the file makes a needless write visible: solo is already marked as used, so the
    // file must not come back.
    file.deleteFile();
    clickSlot (3, true);
    EXPECT_FALSE (file.exists());

    // Another document's content stays: its root name, attributes and children.
    file.replaceWithText ("<Other keep=\"yes\"><Child a=\"1\"/></Other>");
    build();
    // A readable document without the attribute counts as nothing used.
    EXPECT_EQ (tabs->gesturesUsed, 0);
    clickSlot (3, true);
    xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Other");
    EXPECT_EQ (xml->getStringAttribute ("keep"), "yes");
    ASSERT_NE (xml->getChildByName ("Child"), nullptr);
    EXPECT_EQ (xml->getIntAttribute ("tabGesturesUsed"), 2);
    build();
    EXPECT_EQ (tabs->gesturesUsed, 2);

    // A malformed file reads as nothing used; writing over it makes a new document.
    file.replaceWithText ("<ZembritSettings tabGesturesUsed=\"5\"><Child></ZembritSettings>");
    build();
    // The broken text does hold a readable-looking 5, but none of it is taken over.
    EXPECT_EQ (tabs->gesturesUsed, 0);
    clickSlot (1, true);
    // Solo alone gives 2; a 7 here would mean that the 5 from the broken file had been mixed in.
    EXPECT_EQ (juce::XmlDocument::parse (file)->getIntAttribute ("tabGesturesUsed"), 2);

    // A failed write is silent: the bit stays set in memory.
    file.deleteFile();
    file.getParentDirectory().deleteRecursively();
    // A plain file under the folder's name keeps the folder from being created, so the click below
    // cannot store its bit.
    file.getParentDirectory().getParentDirectory().getChildFile ("Zembrit").replaceWithText ("not a folder");
    build();
    editor.log.clear();
    // A newly built row has slot 0 as its current one, so this click is a mute and sets bit 1.
    clickSlot (0);
    EXPECT_EQ (calls(), "mute 0");
    EXPECT_EQ (tabs->gesturesUsed, 1);
    EXPECT_FALSE (file.exists());
}

TEST_F (TabsFixture, TheHintFollowsTheRestingMouse)
{
    // One mouse move, then frames of 1/60 s until the given time has passed. The hint counts the
    // time handed to tick(), so the editor's clock does not need to advance.
    auto restOn = [this] (int slot, float seconds) {
        zbgui::mouseMove (*tabs, centreOf (slot));
        for (float t = 0.0f; t < seconds; t += 1.0f / 60.0f)
            tabs->tick (1.0f / 60.0f);
    };

    restOn (0, 0.7f);
    EXPECT_FALSE (hintCaption.isVisible());
    // 20 frames add a third of a second. The hint therefore appears somewhere between 0.7 s and
    // about 1.03 s of rest, and by then it is almost fully faded in.
    for (int i = 0; i < 20; ++i)
        tabs->tick (1.0f / 60.0f);
    ASSERT_TRUE (hintCaption.isVisible());
    // Slots 0 to 5 cannot be renamed, hence false; slot 7 further down gets the longer text.
    EXPECT_EQ (hintCaption.text, tabHintText (0, false));
    EXPECT_GT (hintCaption.fade, 0.9f);
    // The caption is as wide as its text, rounded up, plus 16 units of room. It lies in the
    // parent's coordinates: the row ends at 34 + 16 = 50, and 3 more give the y of 53.
    const int w = (int) std::ceil (textWidth (uiFont (9.0f), hintCaption.text)) + 16;
    EXPECT_EQ (hintCaption.getBounds(), juce::Rectangle<int> (8, 53, w, 16)); // clamped at the left

    restOn (7, 1.0f);
    EXPECT_EQ (hintCaption.text, tabHintText (0, true));
    EXPECT_EQ (hintCaption.getRight(), 592); // clamped at the right

    // A held button fades it out; the release restarts the rest.
    zbgui::mouseDown (*tabs, centreOf (7));
    for (int i = 0; i < 30; ++i)
        tabs->tick (1.0f / 60.0f);
    EXPECT_FALSE (hintCaption.isVisible());
    EXPECT_EQ (hintCaption.text, tabHintText (0, true)); // a fading hint keeps its text

    // Small moves do not restart the rest; a move of three units does.
    tabs->gesturesUsed = 3;
    // Rest time and button state are set directly, so that the next part starts as if the mouse
    // had just arrived with no button down.
    tabs->hoverTime = 0.0f;
    tabs->pressed = false;
    restOn (4, 1.0f);
    EXPECT_FALSE (hintCaption.isVisible()); // slots 0..5 have nothing left to say
    restOn (6, 0.5f);
    zbgui::mouseMove (*tabs, centreOf (6) + juce::Point<float> (2.0f, 0.0f));
    // 0.5 s before the small move and 0.4 s after it make 0.9 s, enough for the hint. Had the move
    // restarted the count, 0.4 s would be too short, as 0.7 s was above.
    for (int i = 0; i < 24; ++i)
        tabs->tick (1.0f / 60.0f);
    EXPECT_TRUE (hintCaption.isVisible());
    EXPECT_EQ (hintCaption.text, "DOUBLE-CLICK: RENAME");
    // 3 units on from the last point, which was 2 right of the centre. The 20 frames after it are
    // long enough to fade the hint out but too short to bring it back.
    zbgui::mouseMove (*tabs, centreOf (6) + juce::Point<float> (5.0f, 0.0f));
    for (int i = 0; i < 20; ++i)
        tabs->tick (1.0f / 60.0f);
    EXPECT_FALSE (hintCaption.isVisible());

    tabs->gesturesUsed = 7;
    // With every gesture used even a tab that can be renamed has no text, so no length of rest
    // shows a hint.
    restOn (6, 2.0f);
    EXPECT_FALSE (hintCaption.isVisible());
}

TEST_F (TabsFixture, StateColoursAndMarks)
{
    const float scale = zbgui::defaultScale;
    // Repeats the row's own layout to find a number box. Box and name are centred together, taking
    // 15 units plus the width of the upper-case name, so the box moves with each name. A name
    // longer than w - 21 is shortened first and has to be measured in that form.
    auto boxCentre = [this] (int slot) {
        const int p = InstrumentTabs::positionOfSlot (slot);
        const float x0 = InstrumentTabs::tabLeft (p), w = InstrumentTabs::tabRight (p) - x0;
        const float tw = textWidth (uiFont (10.0f), fitWithEllipsis (uiFont (10.0f), tabs->names[(size_t) slot].toUpperCase(), w - 21.0f));
        const float bx = x0 + ((w - 15.0f) - tw) / 2.0f;
        return juce::Point<float> (bx + 1.6f, 8.0f); // inside the box, clear of its number
    };
    // The picture below starts black, so a translucent colour is expected as its mix with black.
    auto over = [] (juce::Colour top) { return juce::Colours::black.overlaidWith (top); };
    // Paints the row into an image of its own at the test scale. The transform lets the row draw
    // in its usual units, and pixelNear gets the same scale to turn units back into pixels.
    auto picture = [&] {
        juce::Image image (juce::Image::ARGB, (int) (588 * scale), (int) (16 * scale), true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (scale));
        tabs->paintEntireComponent (g, true);
        return image;
    };

    tabs->currentSlot = 3;
    tabs->problem[1] = true;
    auto image = picture();
    EXPECT_TRUE (zbgui::pixelNear (image, scale, boxCentre (3), amberColour(), 8, "tabs-current"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, boxCentre (0), over (withAlphaFraction (inkColour(), 0.72f)), 8, "tabs-plain"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, boxCentre (1), over (withAlphaFraction (juce::Colour (0xffff637b), 0.72f)), 8, "tabs-problem"));

    // With slot 2 soloed every other tab is grey; a tab both muted and soloed is accent, unstruck.
    tabs->soloed[2] = true;
    tabs->muted[2] = true;
    tabs->muted[4] = true;
    image = picture();
    EXPECT_TRUE (zbgui::pixelNear (image, scale, boxCentre (2), accentColour(), 8, "tabs-solo"));
    // Solo elsewhere outranks being current: slot 3 loses its amber, though its grey is opaque
    // while the other tabs have theirs at 0.7.
    EXPECT_TRUE (zbgui::pixelNear (image, scale, boxCentre (3), over (juce::Colour (0xff6e6e6e)), 8, "tabs-solo"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, boxCentre (5), over (withAlphaFraction (juce::Colour (0xff6e6e6e), 0.7f)), 8, "tabs-solo"));

    // The strike-through of a muted name, only without solo.
    auto strikeAt = [&] (int slot) { return boxCentre (slot) + juce::Point<float> (12.8f, 0.0f); };
    // The point is 1.6 + 12.8 = 14.4 units from the box's left edge, just short of the name at 15,
    // so it meets the line and not a letter.
    EXPECT_TRUE (zbgui::pixelDiffers (image, scale, strikeAt (4), juce::Colours::black, 20, "tabs-strike"));
    EXPECT_FALSE (zbgui::pixelDiffers (image, scale, strikeAt (2), juce::Colours::black, 60, "tabs-no-strike"));

    // A trigger flash lights the number box toward white.
    tabs->soloed = {};
    tabs->muted = {};
    tabs->flash[0] = 1.0f;
    image = picture();
    // A full flash moves the box 85 % of the way from its resting colour to near-white. Solo and
    // mute were reset before, since they would change that resting colour.
    EXPECT_TRUE (zbgui::pixelNear (image, scale, boxCentre (0),
                                   over (withAlphaFraction (inkColour(), 0.72f)).interpolatedWith (juce::Colour (0xffececec), 0.85f), 12, "tabs-flash"));
}

TEST_F (TabsFixture, PaintBudget)
{
    // Current, flashing, hovered, muted and problem tabs together, so that the measured paint goes
    // through many of the row's drawing paths.
    tabs->currentSlot = 3;
    tabs->flash = { 1.0f, 0.5f, 0, 0, 0.2f, 0, 0, 0 };
    tabs->hoverGlow[4] = 0.6f;
    tabs->muted[5] = true;
    tabs->problem[6] = true;
    // The median of 41 paints, so a few slow ones on a busy machine do not decide the result.
    const double ms = zbgui::medianPaintMs (*tabs, zbgui::largestScale, 41);
    std::cout << "[ figure ] tabs paint at 5/3: " << ms << " ms\n";
    if (zbgui::paintTimesAreMeaningful()) // with room for a busy machine
        EXPECT_LT (ms, 0.3 * 3.0);
}
