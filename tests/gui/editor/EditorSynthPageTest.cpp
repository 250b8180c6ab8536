/*
 * Drives the synthesize page through its callbacks on a real editor and processor, then checks the
 * slot's source, its trims, the recipe text and the saved files. A test selects a track, opens the
 * page, makes a design or plants one by hand, and ends by cancelling, saving or using it. The
 * fixture's editor runs jobs inline; tests about timing and order reopen it with threads, where a
 * result arrives only once the job has run and messages are dispatched. The last test calls the
 * designer functions directly, with no editor.
 */
#include "gui/support/GuiHarness.h"
#include "sound/FactoryDesignTable.h"
#include "sound/RecipeText.h"
#include "sound/SoundDesigner.h"
#include "sound/SoundRecipe.h"
#include "support/ProcessorRunner.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/Palette.h"

#include <chrono>

// The synthesize page's actions in the real editor: with inline jobs a design lands at once
// (open, make, cancel, use, save); with the real pool, closing the window mid-design stops and
// joins the job.

namespace
{
class EditorSynthPage : public ::testing::Test
{
protected:
    void SetUp() override { open (JobRunner::Mode::inlined); }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }
    void open (JobRunner::Mode mode)
    {
        // The old editor has to go before the new one is built. Assigning over it would construct
        // the second while the first was still attached to the same processor.
        editor.reset();
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = mode;
        // A fixed seed keeps the random designs the same from run to run.
        s.randomSeed = 99;
        editor = std::make_unique<ZembritEditor> (proc(), std::move (s));
    }
    ZembritProcessor& proc() { return home.processor(); }
    ZembritEditor& e() { return *editor; }
    void select (int slot) { setParameterWithGesture (proc().parameterTree, "instrumentType", (float) slot); }
    // Reads the normalised value, 0 to 1, not the parameter's own units. The id is the name plus
    // the track number, so "trimStart" and 0 give "trimStart0".
    float trim (const char* id, int t)
    {
        return proc().parameterTree.getParameter (juce::String (id) + juce::String (t))->getValue();
    }
    void setTrim (const char* id, int t, float normalised)
    {
        proc().parameterTree.getParameter (juce::String (id) + juce::String (t))->setValueNotifyingHost (normalised);
    }
    juce::File kickFolder() const
    {
        return home.root().getChildFile ("Documents/Zembrit Presets/Synthesized/Kick");
    }

    // Declaration order matters: the editor holds a pointer to the clock and works on the
    // processor, so it is declared last and destroyed first.
    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

TEST_F (EditorSynthPage, TracksOpenWithTheirKindAndTheButtonLights)
{
    // A remembered value of -1 means no kind is planted before the page opens; otherwise it is
    // written to synthKindByTrack first. The kind is the one the page must then show.
    struct Case
    {
        int track, remembered, kind;
        bool choosable;
    };
    // Tracks 0 to 5 each open with a set kind and no picker. Track 7 offers the picker and starts
    // at kind 0, unless one is remembered: with 3 planted it opens at 3. The unplanted case runs
    // first because all cases share one editor and the planted kind would stay.
    for (const auto c : { Case { 0, -1, 0, false }, Case { 1, -1, 3, false }, Case { 2, -1, 4, false },
                          Case { 3, -1, 1, false }, Case { 4, -1, 2, false }, Case { 5, -1, 5, false },
                          Case { 7, -1, 0, true }, Case { 7, 3, 3, true } })
    {
        select (c.track);
        if (c.remembered >= 0)
            e().synthKindByTrack[c.track] = c.remembered;
        e().synthButton.onClick();
        EXPECT_EQ (e().synthPage.pageSlot, c.track);
        EXPECT_EQ (e().synthPage.kind, c.kind) << c.track;
        EXPECT_EQ (e().synthPage.showKindPicker, c.choosable);
        EXPECT_TRUE (e().synthButton.active);
        EXPECT_TRUE (e().synthPage.isVisible());
        e().synthButton.onClick();   // a second click cancels
        EXPECT_EQ (e().synthPage.pageSlot, -1);
        EXPECT_FALSE (e().synthButton.active);
        EXPECT_FALSE (e().synthPage.isVisible());
    }
    EXPECT_TRUE (e().synthButton.isVisible());
}

TEST_F (EditorSynthPage, CancelRestoresTheSourceAndTrimsOnlyWhenASoundWasMade)
{
    auto& p = proc();
    select (0);
    // These trims differ from the 0 and 1 that a new design sets, so both the reset and the later
    // restore show up.
    setTrim ("trimStart", 0, 0.2f);
    setTrim ("trimEnd", 0, 0.7f);
    const auto source = p.getSlotSource (0);
    // Taken after the trims are set, so a higher count after the first cancel could only come from
    // opening or cancelling the page.
    const auto requests = p.requestCounters[0];

    // CANCEL at once: nothing is loaded, nothing moves.
    e().openSynthPage();
    e().synthPage.onCancel();
    EXPECT_EQ (p.requestCounters[0], requests);
    EXPECT_FLOAT_EQ (trim ("trimStart", 0), 0.2f);

    // MAKE NEW: the design lands at once with inline jobs, the track plays it from its start.
    e().openSynthPage();
    e().synthPage.onMake (false);
    EXPECT_FALSE (e().synthPage.busy);
    EXPECT_TRUE (e().synthPage.soundName.startsWith ("Syn Kick ")) << e().synthPage.soundName;
    EXPECT_TRUE (p.getSlotSource (0).recipeText.startsWith ("zbdrum 3\n"));
    EXPECT_TRUE (e().synthRecipeText.startsWith ("zbdrum 3\nkind=kick\nname=Syn Kick "));
    EXPECT_GT (e().synthPage.previewLength, 0.0f);
    EXPECT_FLOAT_EQ (trim ("trimStart", 0), 0.0f);
    EXPECT_FLOAT_EQ (trim ("trimEnd", 0), 1.0f);

    // TWEAK varies it.
    const auto first = e().synthRecipeText;
    e().synthPage.onMake (true);
    EXPECT_NE (e().synthRecipeText, first);

    // CANCEL: the old source back, the trims back, not taken for a new sample.
    e().synthPage.onCancel();
    EXPECT_EQ (p.getSlotSource (0), source);
    EXPECT_FLOAT_EQ (trim ("trimStart", 0), 0.2f);
    EXPECT_FLOAT_EQ (trim ("trimEnd", 0), 0.7f);
    EXPECT_FALSE (e().pendingNewSound[0]);
    EXPECT_TRUE (e().synthRecipeText.isEmpty());
}

// Feeds hand-made results straight to applySynthesizedSound, so the late arrival a thread could
// cause is reproduced without one.
TEST_F (EditorSynthPage, ResultsForAClosedPageOrAnotherTrackAreDropped)
{
    auto& p = proc();
    select (1);
    e().openSynthPage();
    const auto source = p.getSlotSource (1);

    ZembritEditor::SynthResult result;
    result.track = 3;
    result.valid = true;
    result.name = "Syn Snare 1000";
    result.text = "zbdrum 3\nkind=snare\nname=Syn Snare 1000\n";
    // No design is running, so the flag is raised by hand. It must stay up after the result for
    // track 3, which shows that a result for another track is ignored entirely and does not even
    // end the wait.
    e().synthPage.busy = true;
    e().applySynthesizedSound (result);
    EXPECT_TRUE (e().synthPage.busy);
    EXPECT_TRUE (e().synthPage.soundName.isEmpty());

    result.track = 1;
    result.valid = false;
    e().applySynthesizedSound (result);   // an invalid design only ends the busy state
    EXPECT_FALSE (e().synthPage.busy);
    EXPECT_EQ (p.getSlotSource (1), source);

    // The result is now valid and for the right track, so the closed page is the only reason left
    // to drop it.
    result.valid = true;
    e().closeSynthPage (true);
    e().applySynthesizedSound (result);
    EXPECT_EQ (p.getSlotSource (1), source);
}

TEST_F (EditorSynthPage, SavingWritesTheRecipeUnderAFreeNameAndAFailureIsShown)
{
    auto& p = proc();
    select (0);
    e().openSynthPage();
    auto recipe = fallbackRecipe (SoundKind::kick, 3);
    recipe.name = "Syn Kick 1234";
    // Planting a recipe with a known name, instead of making a random one, lets the test predict
    // the file names.
    e().synthRecipeText = writeRecipeText (recipe);
    e().synthPage.soundName = recipe.name;

    e().synthPage.onSave();
    // The page is made to look unsaved again. The name is now taken on disk, so the second save
    // must pick "Syn Kick 1234_2" and leave the first file alone.
    e().synthPage.saved = false;
    e().synthPage.onSave();
    const auto one = kickFolder().getChildFile ("Syn Kick 1234.zbdrum");
    const auto two = kickFolder().getChildFile ("Syn Kick 1234_2.zbdrum");
    ASSERT_TRUE (one.existsAsFile());
    ASSERT_TRUE (two.existsAsFile());
    const auto text = one.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("zbdrum 3\r\nkind=kick\r\nname=Syn Kick 1234\r\n"));
    EXPECT_TRUE (text.endsWith ("\r\n"));
    // With the CRLF pairs removed, any line feed still found would be a bare one.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);
    EXPECT_TRUE (e().synthPage.saved);
    EXPECT_EQ (p.getSlotSource (0).path, two.getFullPathName());
    EXPECT_FALSE (e().pendingNewSound[0]);
    // The browser gets the parent of the kind folder, so one entry covers the Kick and FM folders
    // alike.
    EXPECT_TRUE (e().sampleBrowser.savedLists.folders.contains (kickFolder().getParentDirectory().getFullPathName()));
    EXPECT_EQ (e().sampleBrowser.savedLists.recents[0], two.getFullPathName());

    // An FM recipe is version 1.
    auto fm = fallbackRecipe (SoundKind::fm, 1);
    fm.name = "Syn FM 2000";
    e().synthRecipeText = writeRecipeText (fm);
    // The page is still open on the kick track and still shows the kick's name, yet the file lands
    // in FM as "Syn FM 2000". Folder and file name both follow the recipe text.
    e().saveRecipeToLibrary();
    EXPECT_TRUE (kickFolder().getSiblingFile ("FM").getChildFile ("Syn FM 2000.zbdrum").loadFileAsString().startsWith ("zbdrum 1\r\n"));

    // The library folder cannot be written to: the message, and the page as it was.
    kickFolder().getParentDirectory().deleteRecursively();
    // A plain file now has the folder's name, so the Kick folder can't be created inside it. This
    // forces the failure without touching permissions.
    kickFolder().getParentDirectory().replaceWithText ("in the way");
    e().synthRecipeText = writeRecipeText (recipe);
    e().synthPage.saved = false;
    e().synthPage.onSave();
    EXPECT_EQ (e().sampleEditor.flashLines[0], "COULDN'T SAVE IT");
    EXPECT_EQ (e().sampleEditor.flashLines[1], "The library folder can't be written to");
    EXPECT_EQ (e().sampleEditor.flashLines[2], "SYN KICK 1234");
    EXPECT_FALSE (e().synthPage.saved);
    kickFolder().getParentDirectory().deleteFile();
}

TEST_F (EditorSynthPage, MakeNewThenUseGivesTheSlotARecipeThatPlays)
{
    auto& p = proc();
    select (0);
    e().openSynthPage();
    e().synthPage.onMake (false);
    e().synthPage.onUse();
    EXPECT_EQ (e().synthPage.pageSlot, -1);
    ASSERT_TRUE (p.getSlotSource (0).recipeText.isNotEmpty());

    // The loader renders the recipe; then a hit on the slot sounds.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    // The loader works in real time, so the deadline uses the system's counter and not the manual
    // clock. Each wait is limited to 50 ms and the status is read again, so a missed signal costs
    // one short wait.
    while (p.getSlotStatus (0) != 2 && juce::Time::getMillisecondCounterHiRes() < until)
        p.loaderIdleEvent.wait (50);
    ASSERT_EQ (p.getSlotStatus (0), 2);
    ASSERT_NE (p.getSlotBuffer (0), nullptr);

    zbtest::ProcessorRunner runner (p);
    // Only bit 0 is set, which gives track 0 a single active step to play.
    p.activeSteps[0] = 1u;
    const auto out = runner.render (48000, 512);
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.001f);
}

TEST_F (EditorSynthPage, ClosingTheWindowMidDesignStopsAndJoinsTheJob)
{
    open (JobRunner::Mode::threads);
    select (0);
    e().openSynthPage();
    e().synthPage.onMake (false);
    // The job must still be active here, or the time measured below would say nothing about
    // stopping one.
    ASSERT_EQ (e().jobRunner().activeJobs(), 1);
    ASSERT_TRUE (e().synthPage.busy);

    const auto start = std::chrono::steady_clock::now();
    editor.reset();
    const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    // One candidate's render at most is still under way when the flag is raised.
    EXPECT_LT (ms, 150.0);
    std::cout << "[ measured ] closing during a design: " << ms << " ms" << std::endl;
    zbgui::dispatchMessages (20);   // a hand-back posted meanwhile finds no editor
}

TEST_F (EditorSynthPage, WithTheRealPoolAnOlderDesignNeverReplacesANewerOne)
{
    open (JobRunner::Mode::threads);
    select (0);
    e().openSynthPage();
    // Seeded after the page is open, so the two designs take the first and second numbers of this
    // generator.
    e().random.seed (5);
    e().synthPage.onMake (false);
    e().synthPage.busy = false;   // a second design asked for while the first still runs
    e().synthPage.onMake (false);
    // Idle workers only mean the designs are finished; dispatching the messages then delivers the
    // results to the page.
    ASSERT_TRUE (e().jobRunner().waitUntilIdle (20000));
    zbgui::dispatchMessages (50);

    // Replays the same two seeds and designs both sounds directly. Whichever job finished first,
    // the page must show the one from the second seed.
    std::mt19937 seeds (5);
    const auto first = (juce::uint32) seeds();
    const auto second = (juce::uint32) seeds();
    const auto newer = ZembritEditor::synthesizeNewSound (0, SoundKind::kick, second, false, {}, {});
    const auto older = ZembritEditor::synthesizeNewSound (0, SoundKind::kick, first, false, {}, {});
    // Equal names would let the next check pass even if the older design had won.
    ASSERT_NE (newer.name, older.name);
    EXPECT_EQ (e().synthPage.soundName, newer.name);
    EXPECT_EQ (e().synthRecipeText, newer.text);
    EXPECT_FALSE (e().synthPage.busy);
}

TEST (SynthDesignStop, TheDesignerAsksBeforeEachCandidateAndStopsAtOnce)
{
    const auto& table = factoryDesignTable (SoundKind::kick);
    std::mt19937 first (8);
    // Designed without a stop callback, so the tweak below has a valid recipe to start from.
    const auto base = designNewRecipe (table, first, 0.35f, LayerOdds {});
    ASSERT_TRUE (base.isValid());

    // A raised flag before the first candidate: no candidate is made or rendered.
    int asked = 0;
    const auto stopNow = [&asked] { ++asked; return true; };
    std::mt19937 rng (7);
    EXPECT_FALSE (designNewRecipe (table, rng, 0.35f, LayerOdds {}, stopNow).isValid());
    EXPECT_EQ (asked, 1);
    asked = 0;
    // A stopped tweak returns the base's values unchanged, whereas a stopped new design has
    // nothing to fall back on and comes back invalid.
    EXPECT_EQ (tweakRecipe (table, base, rng, 0.15f, stopNow).values, base.values);
    EXPECT_EQ (asked, 1);
}
