#include "gui/support/GuiHarness.h"

namespace
{
// A tiny widget: red left half, blue right half brightened by hover; reports presses, drags,
// wheel turns and keys through callbacks, as the real views do.
struct Tiny : juce::Component
{
    std::function<void (float, float, bool)> onPress;
    std::function<void (float, float)> onDrag;
    std::function<void (float, float, int)> onRelease;
    std::function<void (float)> onWheel;
    std::function<void (int)> onKey;

    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::red);
        g.fillRect (0.0f, 0.0f, getWidth() * 0.5f, (float) getHeight());
        // Hover is read as a component property, so a widget without it paints as if hover were 0.
        auto hover = (float) getProperties().getWithDefault ("hover", 0.0);
        g.setColour (juce::Colour (0xff0000ff).interpolatedWith (juce::Colours::white, hover));
        g.fillRect (getWidth() * 0.5f, 0.0f, getWidth() * 0.5f, (float) getHeight());
    }
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (onPress) onPress (e.position.x, e.position.y, e.mods.isShiftDown());
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (onDrag) onDrag (e.position.x, e.position.y);
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (onRelease) onRelease (e.position.x, e.position.y, e.getNumberOfClicks());
    }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override
    {
        if (onWheel) onWheel (w.deltaY);
    }
    bool keyPressed (const juce::KeyPress& k) override
    {
        if (onKey) onKey (k.getKeyCode());
        // Each key is reported as used, whether or not a callback is set.
        return true;
    }
};
} // namespace

TEST (GuiHarness, PicturesAreInDesignUnitsAtTheScale)
{
    Tiny t;
    t.setSize (30, 10);
    auto image = zbgui::snapshot (t, zbgui::defaultScale);
    // 30 units become 40 pixels, and 10 units become 14 because the fraction of a pixel is rounded
    // up.
    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_EQ (image.getHeight(), 14);
    EXPECT_TRUE (zbgui::pixelNear (image, zbgui::defaultScale, { 5, 5 }, juce::Colours::red, 0, "tiny-left"));
    EXPECT_TRUE (zbgui::pixelNear (image, zbgui::defaultScale, { 25, 5 }, juce::Colour (0xff0000ff), 0, "tiny-right"));
    EXPECT_TRUE (zbgui::pixelDiffers (image, zbgui::defaultScale, { 5, 5 }, juce::Colours::transparentBlack, 10, "tiny-drawn"));

    zbgui::setHover (t, 1.0f);
    // A picture is a still, so the hover change shows only in a new one. Full hover turns the blue
    // half white.
    image = zbgui::snapshot (t, 2.0f);
    EXPECT_EQ (image.getWidth(), 60);
    EXPECT_TRUE (zbgui::pixelNear (image, 2.0f, { 25, 5 }, juce::Colours::white, 1, "tiny-hover"));
}

TEST (GuiHarness, AFailingProbeSavesItsPicture)
{
    Tiny t;
    t.setSize (20, 20);
    auto image = zbgui::snapshot (t, 1.0f);
    auto file = zbgui::failureImageFolder().getChildFile ("harness-self-test.png");
    // A picture left by an earlier run would make the existence check pass without the probe
    // writing anything.
    file.deleteFile();
    // The point is red and green is asked for. The result is kept, not asserted, so this wanted
    // failure does not fail the test.
    auto result = zbgui::pixelNear (image, 1.0f, { 2, 2 }, juce::Colours::green, 0, "harness-self-test");
    EXPECT_FALSE (result);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (juce::String (result.message()).contains (file.getFullPathName()));
    file.deleteFile();
}

TEST (GuiHarness, SyntheticInputReachesTheComponentAndIsRecorded)
{
    zbgui::EditorStandIn editor;
    Tiny t;
    editor.hold (t, { 10, 20, 40, 30 });
    EXPECT_EQ (t.getBounds(), juce::Rectangle<int> (10, 20, 40, 30));
    EXPECT_TRUE (t.isVisible());

    // The template arguments match each callback's signature, and become the args read back by
    // index below.
    t.onPress = editor.log.recorder<float, float, bool> ("press");
    t.onDrag = editor.log.recorder<float, float> ("drag");
    t.onRelease = editor.log.recorder<float, float, int> ("release");
    t.onWheel = editor.log.recorder<float> ("wheel");
    t.onKey = editor.log.recorder<int> ("key");

    zbgui::click (t, { 3, 4 }, juce::ModifierKeys::shiftModifier);
    zbgui::drag (t, { 0, 0 }, { 8, 4 }, 4);
    zbgui::doubleClick (t, { 1, 1 });
    zbgui::wheel (t, { 1, 1 }, -0.25f);
    zbgui::key (t, juce::KeyPress (juce::KeyPress::leftKey));

    // One press from the click, one from the drag and two from the double click. The assertion
    // stops the test before the indexing below.
    ASSERT_EQ (editor.log.count ("press"), 4) << editor.log.describe();
    EXPECT_EQ ((double) editor.log.all ("press")[0].args[0], 3.0);
    EXPECT_TRUE ((bool) editor.log.all ("press")[0].args[2]);
    // The second press is the drag's: the click's shift must not carry over.
    EXPECT_FALSE ((bool) editor.log.all ("press")[1].args[2]);
    ASSERT_EQ (editor.log.count ("drag"), 4);
    EXPECT_EQ ((double) editor.log.last ("drag")->args[0], 8.0);
    // Four moves from 0 to 8 land on x = 2, 4, 6 and 8, so index 1 holds 4.
    EXPECT_EQ ((double) editor.log.all ("drag")[1].args[0], 4.0);
    EXPECT_EQ ((int) editor.log.last ("release")->args[2], 2);
    EXPECT_EQ ((double) editor.log.last ("wheel")->args[0], -0.25);
    EXPECT_EQ ((int) editor.log.last ("key")->args[0], juce::KeyPress::leftKey);
    // The current modifiers are global in JUCE, so a button left down would leak into later tests.
    EXPECT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
}

TEST (GuiHarness, TheStandInHoldsARealProcessorInATemporaryHome)
{
    zbgui::EditorStandIn editor;
    EXPECT_EQ (editor.getWidth(), 600);
    EXPECT_EQ (editor.getHeight(), 520);
    EXPECT_NE (editor.parameters().getParameter ("masterVolume"), nullptr);
    // The documents folder has to resolve inside the temporary home, or tests would work on the
    // user's own files.
    auto docs = zembrit::platform::documentsFolder();
    EXPECT_TRUE (docs.getFullPathName().contains ("gui-home")) << docs.getFullPathName();

    // The pointer is shared with the recorder, so changing the value changes the next answer
    // without making a new callback.
    auto answer = std::make_shared<int> (7);
    auto ask = editor.log.answering<int, int> ("ask", answer);
    EXPECT_EQ (ask (1), 7);
    *answer = 9;
    EXPECT_EQ (ask (2), 9);
    EXPECT_EQ (editor.log.count ("ask"), 2);
}

TEST (GuiHarness, PostedWorkIsDeliveredAndTheClockMovesOnlyWhenTold)
{
    bool delivered = false;
    juce::MessageManager::callAsync ([&] { delivered = true; });
    // The posted lambda refers to a local, so it has to run before the test returns.
    zbgui::dispatchMessages (20);
    EXPECT_TRUE (delivered);

    ManualClock clock (5.0);
    EXPECT_EQ (clock.nowSeconds(), 5.0);
    clock.advance (0.25);
    EXPECT_EQ (clock.nowMs(), 5250.0);
}

TEST (GuiHarness, PaintTimeIsMeasured)
{
    Tiny t;
    t.setSize (60, 60);
    auto ms = zbgui::medianPaintMs (t, zbgui::largestScale, 5);
    // The limits are wide: they show that a plausible time comes back, not that a budget is met.
    EXPECT_GE (ms, 0.0);
    EXPECT_LT (ms, 50.0);
}
