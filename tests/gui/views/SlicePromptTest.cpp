#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "ui/look/Palette.h"
#include "ui/views/SlicePrompt.h"

namespace
{
struct SlicePromptFixture : ::testing::Test
{
    // Declared before the prompt, so the prompt is destroyed first, while the editor that holds it
    // still exists.
    zbgui::EditorStandIn editor;
    SlicePrompt prompt;

    SlicePromptFixture()
    {
        editor.hold (prompt, { 116, 218, 472, 116 });
        prompt.onSliceConfirm = editor.log.recorder<int> ("confirm");
        prompt.onSliceLeave = editor.log.recorder<int> ("leave");
        prompt.onFilesConfirm = editor.log.recorder<int> ("files");
        prompt.detail = "THE CURRENT SAMPLE WILL BE DISCARDED";
    }
};

enum Event { firstAnswer, secondAnswer, cardText, outside, returnKey, escapeKey, shiftEscape };
} // namespace

TEST_F (SlicePromptFixture, EveryKindAnswersEveryEvent)
{
    // An empty call means that no callback may fire, and kindAfter 0 that the card has closed.
    // Accepting kind 1 leads to kind 2 without a call, because the confirmation waits for the
    // timer.
    struct Case { int kind; Event event; int kindAfter; const char* call; bool keyUsed; };
    const Case cases[] = {
        { 1, firstAnswer, 2, "", false }, { 1, secondAnswer, 0, "", false }, { 1, cardText, 2, "", false },
        { 1, outside, 0, "", false }, { 1, returnKey, 2, "", true }, { 1, escapeKey, 0, "", true }, { 1, shiftEscape, 1, "", false },
        { 3, firstAnswer, 0, "leave", false }, { 3, secondAnswer, 0, "", false }, { 3, cardText, 3, "", false },
        { 3, outside, 0, "", false }, { 3, returnKey, 0, "leave", true }, { 3, escapeKey, 0, "", true }, { 3, shiftEscape, 3, "", false },
        { 4, firstAnswer, 0, "files", false }, { 4, secondAnswer, 0, "", false }, { 4, cardText, 4, "", false },
        { 4, outside, 0, "", false }, { 4, returnKey, 0, "files", true }, { 4, escapeKey, 0, "", true }, { 4, shiftEscape, 4, "", false },
        { 2, firstAnswer, 2, "", false }, { 2, outside, 2, "", false }, { 2, returnKey, 2, "", true }, { 2, escapeKey, 2, "", false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("kind ") + juce::String (c.kind) + " event " + juce::String ((int) c.event));
        editor.log.clear();
        // Kind 2 is reached as a user would, by showing kind 1 and pressing return. The 5 is the
        // number that a callback must hand back.
        prompt.show (c.kind == 2 ? 1 : c.kind, 5);
        if (c.kind == 2)
            zbgui::key (prompt, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_EQ (prompt.kind, c.kind);
        // Read before the event, which may close the card.
        const auto card = prompt.cardBounds();
        bool used = false;
        switch (c.event)
        {
            case firstAnswer: zbgui::click (prompt, prompt.answerBounds (0).getCentre()); break;
            case secondAnswer: zbgui::click (prompt, prompt.answerBounds (1).getCentre()); break;
            case cardText: zbgui::click (prompt, { card.getCentreX(), card.getY() + 10.0f }); break;
            case outside: zbgui::click (prompt, { 3.0f, 3.0f }); break;
            case returnKey: used = zbgui::key (prompt, juce::KeyPress (juce::KeyPress::returnKey)); break;
            case escapeKey: used = zbgui::key (prompt, juce::KeyPress (juce::KeyPress::escapeKey)); break;
            case shiftEscape: used = zbgui::key (prompt, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)); break;
        }
        EXPECT_EQ (prompt.kind, c.kindAfter);
        EXPECT_EQ (prompt.isVisible(), c.kindAfter != 0);
        EXPECT_EQ (used, c.keyUsed);
        if (*c.call == 0)
            EXPECT_TRUE (editor.log.calls.empty()) << editor.log.describe();
        else
        {
            ASSERT_EQ (editor.log.calls.size(), 1u);
            EXPECT_EQ (editor.log.calls[0].name, c.call);
            EXPECT_EQ ((int) editor.log.calls[0].args[0], 5);
        }
        prompt.dismiss();
    }
}

TEST_F (SlicePromptFixture, CalculatingConfirmsOnTheSixtiethTickAfterClosing)
{
    // Both start at the opposite of what is expected, so a callback that never ran cannot pass.
    int kindSeen = -1;
    bool visibleSeen = true;
    prompt.onSliceConfirm = [&] (int slot) {
        kindSeen = prompt.kind;
        visibleSeen = prompt.isVisible();
        editor.log.recorder<int> ("confirm") (slot);
        prompt.show (3, slot); // a callback may open the card again
    };
    prompt.show (1, 2);
    zbgui::click (prompt, prompt.answerBounds (0).getCentre());
    ASSERT_EQ (prompt.kind, 2);
    // The ticks are called by hand, so the test does not depend on real time. After these 59 the
    // card must still be up.
    for (int tick = 1; tick < 60; ++tick)
        prompt.timerCallback();
    EXPECT_EQ (prompt.kind, 2);
    EXPECT_EQ (editor.log.count ("confirm"), 0);
    prompt.timerCallback();
    EXPECT_EQ (editor.log.count ("confirm"), 1);
    // The card is already closed when the callback runs. Closing it afterwards would wipe out the
    // card that the callback opens, and the kind below would not be 3.
    EXPECT_EQ (kindSeen, 0);
    EXPECT_FALSE (visibleSeen);
    EXPECT_EQ (prompt.kind, 3);
    EXPECT_TRUE (prompt.isTimerRunning());
    prompt.dismiss();
    EXPECT_FALSE (prompt.isTimerRunning());
}

TEST_F (SlicePromptFixture, CardsAreSizedByKindAndText)
{
    struct Case { int kind; bool hint; float height; };
    for (auto c : { Case { 1, false, 84.0f }, Case { 2, false, 26.0f }, Case { 3, false, 58.0f }, Case { 4, false, 58.0f }, Case { 4, true, 96.0f } })
    {
        prompt.showBarsHint = c.hint;
        prompt.show (c.kind == 2 ? 1 : c.kind, 0);
        if (c.kind == 2)
            zbgui::key (prompt, juce::KeyPress (juce::KeyPress::returnKey));
        auto card = prompt.cardBounds();
        EXPECT_EQ (card.getHeight(), c.height) << c.kind;
        EXPECT_GE (card.getWidth(), 190.0f);
        // The left edge is centred in the prompt's 472 px and rounded to a whole pixel: a card at
        // the minimum width of 190 would start at (472 - 190) / 2 = 141.
        EXPECT_EQ (card.getX(), (float) juce::roundToInt ((472.0f - card.getWidth()) / 2.0f));
        prompt.dismiss();
    }

    // Four copies make the text wider than the minimum card, so that the width follows the text
    // plus 28 px.
    prompt.detail = juce::String::repeatedString ("THE CURRENT SAMPLE WILL BE DISCARDED ", 4).trim();
    prompt.showBarsHint = false;
    prompt.show (4, 0);
    EXPECT_EQ (prompt.cardBounds().getWidth(), std::ceil (textWidth (uiFont (9.0f), prompt.detail)) + 28.0f);

    // Answers: measured widths, 10 apart, the pair centred on the card.
    const auto f10 = uiFont (10.0f);
    const float a = std::ceil (textWidth (f10, "REPLACE")), b = std::ceil (textWidth (f10, "KEEP"));
    auto first = prompt.answerBounds (0), second = prompt.answerBounds (1);
    EXPECT_EQ (first.getWidth(), a + 10.0f);
    EXPECT_EQ (second.getWidth(), b + 10.0f);
    EXPECT_EQ (second.getX() - first.getRight(), 10.0f);
    EXPECT_NEAR ((first.getX() + second.getRight()) / 2.0f, prompt.cardBounds().getCentreX(), 0.5f);
    EXPECT_EQ (first.getBottom(), prompt.cardBounds().getBottom() - 6.0f);
}

TEST_F (SlicePromptFixture, TheFirstAnswerIsDrawnAsTheDefault)
{
    prompt.show (4, 1);
    const float scale = 2.0f;
    const auto ink = sandColour().interpolatedWith (inkColour(), 0.35f);
    auto image = zbgui::snapshot (prompt, scale);
    // One px in from the corner, to sample the answer's fill and not its text.
    auto corner = [] (juce::Rectangle<float> r) { return r.getTopLeft() + juce::Point<float> (1.0f, 1.0f); };
    EXPECT_TRUE (zbgui::pixelNear (image, scale, corner (prompt.answerBounds (0)), ink, 2, "slice-prompt-default"));
    // Only one answer is highlighted at a time: hovering the second takes the highlight from the
    // first, which then turns dark.
    zbgui::mouseMove (prompt, prompt.answerBounds (1).getCentre());
    image = zbgui::snapshot (prompt, scale);
    EXPECT_TRUE (zbgui::pixelNear (image, scale, corner (prompt.answerBounds (1)), ink, 2, "slice-prompt-hover"));
    EXPECT_TRUE (zbgui::pixelNear (image, scale, corner (prompt.answerBounds (0)), juce::Colour (0xff0e0e0e), 2, "slice-prompt-other"));
}

TEST_F (SlicePromptFixture, APaintFitsItsShareOfTheFrame)
{
    prompt.showBarsHint = true;
    prompt.show (4, 1);
    const double ms = zbgui::medianPaintMs (prompt, zbgui::largestScale, 15);
    RecordProperty ("paintMs", juce::String (ms, 3).toStdString());
    // The limit counts only where the harness calls timings meaningful; elsewhere the time is just
    // recorded.
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, 2.0 * 3.0); // it dims the whole sample view: that area's share
}
