#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"
#include "gui/support/OnScreen.h"

#include "core/TextConstants.h"
#include "engine/EngineTestHelpers.h"
#include "engine/LoopRender.h"
#include "ui/jobs/JobRunner.h"
#include "ui/look/Palette.h"
#include "ui/panels/ExportMenu.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace zbtest;

namespace
{
// The menu over the whole design space, on the stand-in's real processor, its job runner
// inline (the job runs inside refresh) unless a test needs threads.
struct ExportFixture : ::testing::Test
{
    zbgui::EditorStandIn editor;
    std::unique_ptr<JobRunner> runner = std::make_unique<JobRunner> (JobRunner::Mode::inlined);
    std::unique_ptr<ExportMenu> menu;
    std::vector<juce::StringArray> drags;

    ExportFixture()
    {
        auto& p = editor.processor();
        p.loaderIdleEvent.wait (10000);
        for (int s = 0; s < 8; ++s)
        {
            p.activeSteps[(size_t) s] = 0;
            p.slotStatuses[(size_t) s] = 0;
            p.setPatternLength (s, 16);
            for (int j = 0; j < 32; ++j)
                p.stepCycles[s][j] = 0;
        }
        makeMenu();
    }

    void makeMenu()
    {
        menu = std::make_unique<ExportMenu>();
        editor.hold (*menu, { 0, 0, 600, 520 });
        menu->setVisible (false);
        menu->processor = &editor.processor();
        menu->jobs = runner.get();
        menu->startExternalDrag = [this] (const juce::StringArray& files) { drags.push_back (files); return true; };
    }

    /** A new menu on a runner with threads (the menu goes before its runner). */
    void useThreads()
    {
        menu.reset();
        runner = std::make_unique<JobRunner> (JobRunner::Mode::threads);
        makeMenu();
    }

    /** A slot with a short tone, ready, playing the steps of the mask. */
    void sound (int slot, juce::uint32 steps, int status = 2)
    {
        auto& p = editor.processor();
        publishLoadedBuffer (p, slot, sineBuffer (2400, 200.0 + 100.0 * slot));
        p.slotStatuses[(size_t) slot] = status;
        p.activeSteps[(size_t) slot] = steps;
    }

    void show (int slot) { setParameter (editor.processor(), "instrumentType", (float) slot); }

    juce::StringArray details() const
    {
        return { menu->rows[0].detail, menu->rows[1].detail, menu->rows[2].detail };
    }
};

juce::String names (const juce::StringArray& paths)
{
    juce::StringArray out;
    for (auto& p : paths)
        out.add (juce::File (p).getFileName());
    return out.joinIntoString (" | ");
}
} // namespace

TEST_F (ExportFixture, RowTextsAndEnableRules)
{
    auto& p = editor.processor();
    const auto times = zembrit::text::spacedTimes(), dot = zembrit::text::spacedMiddleDot();

    // Nothing audible: the mix and all-tracks rows are off; the shown row says why.
    show (3);
    menu->refresh();
    EXPECT_TRUE (menu->isVisible());
    EXPECT_EQ (menu->rows[0].title, "TRACK 2" + dot + "Snare");
    EXPECT_EQ (details(), juce::StringArray ({ "NO SAMPLE", "NOTHING PLAYS", "0 FILES" }));
    EXPECT_FALSE (menu->rows[0].enabled || menu->rows[1].enabled || menu->rows[2].enabled);

    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        juce::StringArray details;
        bool enabled0, enabled12;
    };
    const Case cases[] = {
        { "a sample but no steps", [&] { sound (3, 0); }, { "NO STEPS", "NOTHING PLAYS", "0 FILES" }, false, false },
        { "a missing sample", [&] { sound (3, 0x0101u, 3); }, { "SAMPLE NOT FOUND", "NOTHING PLAYS", "0 FILES" }, false, false },
        { "a failed sample", [&] { sound (3, 0x0101u, 4); }, { "SAMPLE NOT FOUND", "NOTHING PLAYS", "0 FILES" }, false, false },
        { "exactly one audible slot", [&] { sound (3, 0x0101u); }, { "16 STEPS", "16 STEPS", "1 FILE" }, true, true },
        { "a loading slot counts as audible", [&] { sound (3, 0x0101u, 1); sound (0, 1u); p.setPatternLength (0, 24); },
          { "16 STEPS", "24 STEPS", "2 FILES" }, true, true },
        { "a muted shown slot still exports its own row", [&] {
              sound (3, 0x0101u); sound (1, 1u); setParameter (p, zembrit::slotParamId ("mute", 3), 1.0f); },
          { "16 STEPS", "16 STEPS", "1 FILE" }, true, true },
        { "cycle lengths 2 and 3", [&] { sound (3, 0x0101u); p.stepCycles[3][1] = (2 << 8) | 1; p.stepCycles[3][5] = (3 << 8) | 2; },
          { "16" + times + "6 CYCLES", "96 STEPS", "1 FILE" }, true, true },
        { "32 x 20 is capped", [&] { sound (3, 0x0101u); p.setPatternLength (3, 32); p.stepCycles[3][1] = (4 << 8) | 1; p.stepCycles[3][5] = (5 << 8) | 2; },
          { "512 STEPS" + dot + "CAPPED", "512 STEPS", "1 FILE" }, true, true },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int s = 0; s < 8; ++s)
        {
            p.activeSteps[(size_t) s] = 0;
            p.slotStatuses[(size_t) s] = 0;
            p.setPatternLength (s, 16);
            for (int j = 0; j < 32; ++j)
                p.stepCycles[s][j] = 0;
            setParameter (p, zembrit::slotParamId ("mute", s), 0.0f);
        }
        c.setUp();
        menu->refresh();
        EXPECT_EQ (details(), c.details);
        EXPECT_EQ (menu->rows[0].enabled, c.enabled0);
        EXPECT_EQ (menu->rows[1].enabled, c.enabled12);
        EXPECT_EQ (menu->rows[2].enabled, c.enabled12);
    }
}

TEST_F (ExportFixture, FileNamesFolderAndTheWavFormat)
{
    auto& p = editor.processor();
    p.setSlotName (6, "A/B");
    sound (6, 0x1111u);
    sound (0, 0x0101u);
    sound (5, 0x0001u);
    setParameter (p, zembrit::slotParamId ("mute", 5), 1.0f); // silenced: not in the mix or the files
    show (6);

    const auto before = juce::Time::getCurrentTime();
    menu->refresh(); // inline: rendered and delivered before it returns
    ASSERT_TRUE (menu->ready);
    EXPECT_EQ (names (menu->rows[0].files), "Zembrit 07 AB 120bpm.wav");
    EXPECT_EQ (names (menu->rows[1].files), "Zembrit MASTER 120bpm.wav");
    EXPECT_EQ (names (menu->rows[2].files), "Zembrit 01 Kick 120bpm.wav | Zembrit 07 AB 120bpm.wav"); // tab order

    // The folder: "Zembrit Export " and the start time, in the private temporary folder.
    const auto folder = juce::File (menu->rows[1].files[0]).getParentDirectory();
    EXPECT_EQ (folder.getParentDirectory(), zembrit::platform::temporaryFolder());
    EXPECT_TRUE (folder.getFileName().startsWith ("Zembrit Export "));
    const auto stamp = folder.getFileName().fromFirstOccurrenceOf ("Zembrit Export ", false, false);
    EXPECT_TRUE (stamp == before.formatted ("%Y-%m-%d %H.%M.%S")
                 || stamp == juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H.%M.%S")) << stamp;

    // The header read back: stereo, 32-bit float, the processor's rate, one loop long, the samples
    // the loop render gives.
    juce::AudioBuffer<float> expected;
    const int kick = 0;
    ASSERT_TRUE (renderLoop (p, &kick, 1, false, 120.0, 48000.0, expected));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (menu->rows[2].files[0])), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    ASSERT_EQ (reader->lengthInSamples, (juce::int64) expected.getNumSamples());
    EXPECT_TRUE (reader->metadataValues.getAllKeys().isEmpty());
    juce::AudioBuffer<float> read (2, expected.getNumSamples());
    reader->read (&read, 0, read.getNumSamples(), 0, true, true);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < read.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (read.getSample (ch, i) - expected.getSample (ch, i)));
    EXPECT_EQ (worst, 0.0f);
    EXPECT_GT (expected.getMagnitude (0, expected.getNumSamples()), 0.01f);

    // The tempo is rounded in every name; a second job in the same second replaces the files.
    p.tempoTimes100 = 9960;
    menu->refresh();
    EXPECT_EQ (names (menu->rows[0].files), "Zembrit 07 AB 100bpm.wav");
    EXPECT_EQ (names (menu->rows[1].files), "Zembrit MASTER 100bpm.wav");
}

TEST_F (ExportFixture, AFileOrLinkAtATargetIsReplacedNotFollowed)
{
    const auto folder = zembrit::platform::temporaryFolder().getChildFile ("Zembrit Export test");
    ASSERT_TRUE (folder.createDirectory());
    const auto outside = editor.processor().getSampleRate() > 0 ? folder.getParentDirectory().getChildFile ("precious.txt") : juce::File();
    ASSERT_TRUE (outside.replaceWithText ("keep me"));
    juce::AudioBuffer<float> loop (2, 480);
    loop.clear();
    loop.setSample (0, 10, 0.5f);

    // A link at the target: the link goes, a new file takes its place, the linked file stays.
    const auto target = folder.getChildFile ("Zembrit 01 Kick 120bpm.wav");
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (writeLoopWav (folder, "Zembrit 01 Kick", "120bpm", loop, 48000.0), target.getFullPathName());
    EXPECT_FALSE (target.isSymbolicLink());
    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    const auto size = target.getSize();
    EXPECT_GT (size, 480 * 8);

    // A file already there (the same job name in the same second) is made anew, never appended.
    EXPECT_EQ (writeLoopWav (folder, "Zembrit 01 Kick", "120bpm", loop, 48000.0), target.getFullPathName());
    EXPECT_EQ (target.getSize(), size);
    struct stat info {};
    ASSERT_EQ (::lstat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // What cannot be written leaves no path: a folder in the way, or no folder at all.
    ASSERT_TRUE (folder.getChildFile ("Zembrit MASTER 120bpm.wav").createDirectory());
    EXPECT_EQ (writeLoopWav (folder, "Zembrit MASTER", "120bpm", loop, 48000.0), "");
    EXPECT_EQ (writeLoopWav (folder.getChildFile ("missing"), "Zembrit MASTER", "120bpm", loop, 48000.0), "");
    EXPECT_EQ (juce::File::createLegalFileName ("Zembrit 07 A/B 120bpm.wav"), "Zembrit 07 AB 120bpm.wav");
}

TEST_F (ExportFixture, StaleJobsAndAGoneMenuDeliverNothing)
{
    useThreads();
    sound (0, 0x0101u);
    show (0);

    // A second refresh drops the first job: only the newest files arrive.
    menu->refresh();
    const int first = menu->jobNumber.load();
    editor.processor().tempoTimes100 = 9000;
    menu->refresh();
    EXPECT_EQ (menu->jobNumber.load(), first + 1);
    ASSERT_TRUE (runner->waitUntilIdle (20000));
    zbgui::dispatchMessages (50);
    ASSERT_TRUE (menu->ready);
    EXPECT_EQ (names (menu->rows[1].files), "Zembrit MASTER 90bpm.wav");

    // A delivery of an older job is dropped by its number.
    menu->deliverExportFiles (first, { "old" }, { "old" }, { "old" });
    EXPECT_EQ (names (menu->rows[1].files), "Zembrit MASTER 90bpm.wav");

    // Destroying the menu while its job runs: nothing arrives and nothing breaks.
    menu->refresh();
    menu.reset();
    ASSERT_TRUE (runner->waitUntilIdle (20000));
    zbgui::dispatchMessages (50);
}

TEST_F (ExportFixture, ALongRenderStopsPromptlyForARefreshOrTheEnd)
{
    useThreads();
    auto& p = editor.processor();
    for (int s : { 0, 3, 1, 2 })
    {
        sound (s, 0x55555555u);
        p.setPatternLength (s, 32);
        p.stepCycles[s][0] = (8 << 8) | 1;
        p.stepCycles[s][1] = (3 << 8) | 1; // 32 x 24 steps, capped at 512
    }
    p.tempoTimes100 = 6000; // 60 bpm: 128 s of loop
    show (3);

    const auto temp = zembrit::platform::temporaryFolder();
    auto waitUntilUnderWay = [&] {
        // Without sleeping: the job makes its folder just before its first render.
        const double start = juce::Time::getMillisecondCounterHiRes();
        while (temp.findChildFiles (juce::File::findDirectories, false, "Zembrit Export *").isEmpty()
               && juce::Time::getMillisecondCounterHiRes() - start < 5000)
            std::this_thread::yield();
    };
    auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // A refresh while the first job renders: it returns at once, and the first job ends within
    // a few ms while the new one goes on.
    menu->refresh();
    EXPECT_EQ (menu->rows[1].detail, "512 STEPS");
    waitUntilUnderWay();
    double t0 = now();
    menu->refresh();
    const double refreshMs = now() - t0;
    while (runner->activeJobs() > 1 && now() - t0 < 5000)
        std::this_thread::yield();
    const double firstStoppedMs = now() - t0;
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (refreshMs, 50.0);
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (firstStoppedMs, 50.0);

    // The editor closes while a job renders.
    menu.reset();
    ASSERT_TRUE (runner->waitUntilIdle (1000));
    makeMenu();
    for (auto& f : temp.findChildFiles (juce::File::findDirectories, false, "Zembrit Export *"))
        f.deleteRecursively();
    menu->refresh();
    waitUntilUnderWay();
    ASSERT_EQ (runner->activeJobs(), 1);
    t0 = now();
    menu.reset();
    EXPECT_TRUE (runner->waitUntilIdle (1000));
    const double closedMs = now() - t0;
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (closedMs, 50.0);
    std::cout << "[ figure ] 512-step export at 60 bpm: refresh " << refreshMs << " ms, old job gone after "
              << firstStoppedMs << " ms, job gone " << closedMs << " ms after the menu\n";
}

TEST_F (ExportFixture, DragsHoverAndKeys)
{
    sound (0, 0x0101u);
    sound (3, 0x0101u);
    show (0);
    useThreads();
    menu->refresh();

    // Before the files arrive nothing can be dragged and no row lights.
    const auto row = [] (int a) { return ExportMenu::rowBounds (a).getCentre(); };
    zbgui::drag (*menu, row (2), row (2) + juce::Point<float> (0.0f, 20.0f));
    EXPECT_TRUE (drags.empty());

    ASSERT_TRUE (runner->waitUntilIdle (20000));
    zbgui::dispatchMessages (50);
    ASSERT_TRUE (menu->ready);

    // A drag of more than three units starts one external drag of the row's files.
    zbgui::mouseDown (*menu, row (2));
    zbgui::mouseDrag (*menu, row (2), row (2) + juce::Point<float> (3.0f, 0.0f));
    EXPECT_TRUE (drags.empty());
    zbgui::mouseDrag (*menu, row (2), row (2) + juce::Point<float> (4.0f, 0.0f));
    zbgui::mouseDrag (*menu, row (2), row (2) + juce::Point<float> (30.0f, 0.0f));
    zbgui::mouseUp (*menu, row (2), row (2) + juce::Point<float> (30.0f, 0.0f));
    ASSERT_EQ (drags.size(), 1u);
    EXPECT_EQ (drags[0], menu->rows[2].files);
    EXPECT_EQ (drags[0].size(), 2);
    EXPECT_TRUE (menu->isVisible()); // the menu stays open

    zbgui::drag (*menu, row (0), row (0) + juce::Point<float> (0.0f, 40.0f));
    ASSERT_EQ (drags.size(), 2u);
    EXPECT_EQ (drags[1], menu->rows[0].files);

    // Hover lights only rows that can be dragged; the title and the gaps are no rows.
    zbgui::mouseMove (*menu, row (1));
    EXPECT_EQ (menu->hoverRow, 1);
    zbgui::mouseMove (*menu, { 360.0f, 70.0f });
    EXPECT_EQ (menu->hoverRow, -1);
    EXPECT_EQ (menu->rowAt ({ 362.0f, 58.0f }), 0);
    EXPECT_EQ (menu->rowAt ({ 589.9f, 141.9f }), 2);
    EXPECT_EQ (menu->rowAt ({ 590.0f, 100.0f }), -1);
    EXPECT_EQ (menu->rowAt ({ 400.0f, 142.0f }), -1);

    // A press outside the card hides the menu; Escape does too.
    zbgui::click (*menu, { 100.0f, 300.0f });
    EXPECT_FALSE (menu->isVisible());
    menu->refresh();
    EXPECT_TRUE (zbgui::key (*menu, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (menu->isVisible());
    ASSERT_TRUE (runner->waitUntilIdle (20000));
}

TEST_F (ExportFixture, GripsShowOnceReadyAndPaintBudget)
{
    sound (0, 0x0101u);
    show (0);
    useThreads();
    menu->refresh();
    const float scale = zbgui::defaultScale;
    const juce::Point<float> grip (594.0f - 21.0f + 1.0f, 58.0f + 9.0f + 1.0f);
    const auto ground = juce::Colours::black.overlaidWith (cardColour());
    auto picture = [&] {
        juce::Image image (juce::Image::ARGB, 800, 694, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (scale));
        menu->paintEntireComponent (g, true);
        return image;
    };
    EXPECT_TRUE (zbgui::pixelNear (picture(), scale, grip, ground, 6, "export-menu-rendering"));

    const double ms = zbgui::medianPaintMs (*menu, zbgui::largestScale, 21);
    ASSERT_TRUE (runner->waitUntilIdle (20000));
    zbgui::dispatchMessages (50);
    ASSERT_TRUE (menu->ready);
    EXPECT_TRUE (zbgui::pixelDiffers (picture(), scale, grip, ground, 20, "export-menu-ready"));

    // The card is 236 x 120 of the 600 x 520 space: a share of 0.9 ms.
    std::cout << "[ figure ] export menu paint at 5/3: " << ms << " ms\n";
    if (zbgui::paintTimesAreMeaningful()) // with room for a busy machine
        EXPECT_LT (ms, 0.9 * 3.0);
}

TEST_F (ExportFixture, RenderTimeOfAFourBarLoopSet)
{
    // Eight tracks of four bars (32 steps on two cycles) with delay and reverb sends, at 120 bpm:
    // the job renders every track alone and the mix with the master chain.
    auto& p = editor.processor();
    for (int s = 0; s < 8; ++s)
    {
        sound (s, 0x11111111u << (s % 4));
        p.setPatternLength (s, 32);
        p.stepCycles[s][0] = (2 << 8) | 1;
        setParameter (p, zembrit::slotParamId ("delay", s), 0.3f);
        setParameter (p, zembrit::slotParamId ("reverb", s), 0.3f);
    }
    show (0);
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    menu->refresh();
    const double ms = juce::Time::getMillisecondCounterHiRes() - t0;
    ASSERT_TRUE (menu->ready);
    EXPECT_EQ (menu->rows[2].files.size(), 8);
    EXPECT_EQ (menu->rows[1].detail, "64 STEPS");
    std::cout << "[ figure ] a 4-bar loop set (8 tracks and the mix) rendered and written in " << ms << " ms\n";
}

TEST (ExportMenuOnScreen, ADragOnAWindowStartsTheExternalDragOfTheRowsFiles)
{
    if (! zbgui::screenAvailable())
        GTEST_SKIP() << "no X display: run through scripts/test.sh, which starts Xvfb";

    zbgui::EditorStandIn editor;
    JobRunner runner (JobRunner::Mode::inlined);
    ExportMenu menu;
    editor.hold (menu, { 0, 0, 600, 520 });
    menu.processor = &editor.processor();
    menu.jobs = &runner;
    auto& p = editor.processor();
    p.loaderIdleEvent.wait (10000);
    for (int s = 0; s < 8; ++s)
        p.activeSteps[(size_t) s] = 0;
    publishLoadedBuffer (p, 0, sineBuffer (2400, 220.0));
    p.slotStatuses[0] = 2;
    p.activeSteps[0] = 0x0101u;
    p.setPatternLength (0, 16);
    setParameter (p, "instrumentType", 0.0f);

    editor.setVisible (true);
    editor.addToDesktop (0);
    ASSERT_NE (menu.getPeer(), nullptr);
    menu.refresh();
    ASSERT_TRUE (menu.ready);

    // The menu's own hook, watched: it hands the row's paths to the framework's external drag.
    std::vector<juce::StringArray> asked;
    bool started = false;
    auto real = menu.startExternalDrag;
    menu.startExternalDrag = [&] (const juce::StringArray& files) {
        asked.push_back (files);
        return started = real (files);
    };
    const auto from = ExportMenu::rowBounds (1).getCentre();
    zbgui::mouseDown (menu, from);
    zbgui::mouseDrag (menu, from, from + juce::Point<float> (12.0f, 0.0f));
    zbgui::mouseUp (menu, from, from + juce::Point<float> (12.0f, 0.0f));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0], menu.rows[1].files);
    EXPECT_TRUE (juce::File (asked[0][0]).existsAsFile());
    EXPECT_TRUE (started); // XDND took the pointer for the drag
    zbgui::dispatchMessages (20);
    editor.removeFromDesktop();
}
