#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <atomic>
#include <chrono>
#include <thread>

// Editors come and go while the processor stays (a host closes and reopens the window, or shows
// two): each editor makes the shared typefaces and releases them when it goes, so a font made
// while another editor was open must keep its own typeface. Editors are never put on the desktop.

namespace
{
/** White text in the font on black, the way a panel draws a caption. */
juce::Image textPicture (const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 320, 64, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText ("ZEMBRIT 808", image.getBounds(), juce::Justification::centred);
    return image;
}

int inkedPixels (const juce::Image& image, juce::Colour ground, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            auto p = image.getPixelAt (x, y);
            if (std::abs ((int) p.getRed() - (int) ground.getRed()) > tolerance
                || std::abs ((int) p.getGreen() - (int) ground.getGreen()) > tolerance
                || std::abs ((int) p.getBlue() - (int) ground.getBlue()) > tolerance)
                ++n;
        }
    return n;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The placeholder's ground, read from its corner: what the window paints where nothing is. */
juce::Colour groundOf (const juce::Image& image) { return image.getPixelAt (1, 1); }

class EditorLife : public ::testing::Test
{
protected:
    // The other GUI tests draw with the typefaces made once at start; an editor's close empties
    // the shared references, so they are made again afterwards.
    void TearDown() override { makeEmbeddedTypefaces(); }
};
} // namespace

TEST_F (EditorLife, AFontMadeBeforeAnEditorClosesStillDrawsTheSame)
{
    struct Case
    {
        const char* name;
        bool fontAfterSecondOpens;  // made from the second editor's typefaces, else the first's
        bool closeFirst;            // the first editor closes, else the second
    } cases[] = {
        { "first's font, first closes", false, true },
        { "first's font, second closes", false, false },
        { "second's font, first closes", true, true },
        { "second's font, second closes", true, false },
    };

    zbgui::ProcessorHome home;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        releaseEmbeddedTypefaces();
        auto first = std::make_unique<ZembritEditor> (home.processor());
        auto font = uiFontBold (40.0f);
        auto second = std::make_unique<ZembritEditor> (home.processor());
        if (c.fontAfterSecondOpens)
            font = uiFontBold (40.0f);
        ASSERT_NE (font.getTypefacePtr(), nullptr);
        const auto faceName = font.getTypefacePtr()->getName();
        const auto before = textPicture (font);
        ASSERT_GT (inkedPixels (before, juce::Colours::black, 40), 300);

        (c.closeFirst ? first : second).reset();
        EXPECT_EQ (heldEmbeddedTypefaceCount(), 0) << "an editor's close releases the shared typefaces";

        const auto after = textPicture (font);
        EXPECT_EQ (font.getTypefacePtr()->getName(), faceName);
        EXPECT_TRUE (samePixels (before, after)) << "the font made earlier draws differently after the close";

        // The editor still open paints on, in whatever its fonts now are.
        auto& open = c.closeFirst ? *second : *first;
        const auto window = zbgui::snapshot (open, 1.0f);
        EXPECT_GT (inkedPixels (window, groundOf (window), 40), 100);
        first.reset();
        second.reset();
    }
}

TEST_F (EditorLife, TwentyOpenAndCloseCyclesOnTwoProcessorsAreClean)
{
    zbgui::ProcessorHome homeA, homeB;
    auto staying = std::make_unique<ZembritEditor> (homeB.processor());
    const auto earlyFont = uiFont (24.0f);
    const auto earlyText = textPicture (earlyFont);

    for (int cycle = 0; cycle < 20; ++cycle)
    {
        SCOPED_TRACE (cycle);
        auto& home = cycle % 2 == 0 ? homeA : homeB;
        auto editor = std::make_unique<ZembritEditor> (home.processor());
        EXPECT_EQ (heldEmbeddedTypefaceCount(), 5);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 693);
        const auto picture = zbgui::snapshot (*editor, 1.0f);
        EXPECT_GT (inkedPixels (picture, groundOf (picture), 40), 100);

        // A background job is still waiting when the window closes: it is stopped and joined.
        auto running = std::make_shared<std::atomic<int>> (0);
        auto started = std::make_shared<juce::WaitableEvent>();
        editor->jobRunner().submit (1, [running, started] (const JobRunner::Token& token) -> std::function<void()> {
            ++*running;
            started->signal();
            while (! token.shouldStop())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            --*running;
            return {};
        });
        ASSERT_TRUE (started->wait (5000));
        editor.reset();
        EXPECT_EQ (running->load(), 0) << "a job outlived its window";

        // Each processor plays on without its window.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        home.processor().processBlock (buffer, midi);

        const auto window = zbgui::snapshot (*staying, 1.0f);
        EXPECT_GT (inkedPixels (window, groundOf (window), 40), 100) << "the other editor stopped painting";
        EXPECT_TRUE (samePixels (textPicture (earlyFont), earlyText));
    }
    staying.reset();
    EXPECT_EQ (heldEmbeddedTypefaceCount(), 0);
}

// The whole window, repainted on every 33 ms tick, must fit 10 ms in the largest window and
// 8 ms in the default one on the software renderer. The editor does not place its children yet,
// so the test puts the panels and controls there are where the window shows them, the cycle box
// and the synthesize page shown too, for a load at least as heavy as the real one.
void placeAsShown (ZembritEditor& e)
{
    e.sampleButton.setBounds (28, 50, 132, 22);
    e.samplePrev.setBounds (10, 50, 18, 22);
    e.sampleNext.setBounds (160, 50, 18, 22);
    e.presetPrev.setBounds (310, 4, 18, 24);
    e.presetButton.setBounds (328, 4, 128, 24);
    e.presetNext.setBounds (456, 4, 18, 24);
    e.samplePageHolder.setBounds (10, 72, 43, 116);
    e.modeSquares.setBounds (0, 0, 39, 116);
    e.infoStrip.setBounds (61, 75, 413, 12);
    e.sampleEditor.setBounds (53, 72, 429, 116);
    {
        // Two seconds of a decaying noisy tone, as a loaded loop shows.
        ZembritProcessor::SampleBuffer::Ptr b = new ZembritProcessor::SampleBuffer();
        const int rate = 48000, length = 2 * rate;
        b->audio.setSize (2, length);
        juce::Random random (7);
        for (int i = 0; i < length; ++i)
        {
            const float t = (float) (i % (rate / 2)) / (float) rate;
            const float v = std::exp (-t * 9.0f) * (random.nextFloat() * 2.0f - 1.0f);
            b->audio.setSample (0, i, v);
            b->audio.setSample (1, i, 0.9f * v);
        }
        b->sampleRate = rate;
        b->numChannels = 2;
        b->numSamples = length;
        b->sourceSamples = length;
        e.sampleEditor.shownBuffer = b;
        e.sampleEditor.peakSource = b;
        e.sampleEditor.rebuildPeaks();
    }
    e.synthPage.setBounds (53, 72, 429, 116);
    e.synthPage.pageSlot = 0;
    e.synthPage.setVisible (true);
    e.cycleBox.setBounds (110, 188, 192, 66);
    e.cycleBox.setVisible (true);
    e.attackKnob.setBounds (16, 206, 86, 14);
    e.decayKnob.setBounds (16, 222, 86, 14);
    e.stretchKnob.setBounds (16, 238, 86, 14);
    e.pitchKnob.setBounds (32, 264, 40, 40);
    e.reverseButton.setBounds (92, 264, 40, 40);
    e.pitchLabel.setBounds (22, 304, 60, 14);
    e.reverseLabel.setBounds (82, 304, 60, 14);
    const int centres[] = { 204, 258, 346, 413 };
    juce::Slider* knobs[] = { &e.hpKnob, &e.lpKnob, &e.shuffleKnob, &e.panKnob };
    juce::Label* labels[] = { &e.hpLabel, &e.lpLabel, &e.shuffleLabel, &e.panLabel };
    for (int i = 0; i < 4; ++i)
    {
        knobs[i]->setBounds (centres[i] - 17, 267, 34, 34);
        labels[i]->setBounds (centres[i] - 30, 304, 60, 14);
        labels[i]->setText ("KNOB", juce::dontSendNotification);
    }
    e.header.setBounds (0, 0, 600, 32);
    e.levelMeter.setBounds (100, 14, 48, 4);
    e.levelMeter.level = 0.7f;
    e.instrumentTabs.setBounds (6, 34, 588, 16);
    e.modePicker.setBounds (508, 72, 82, 96);
    e.brandBadge.setBounds (517, 252, 76, 76);
    e.stepGrid.setBounds (4, 338, 592, 112);
    e.recordButton.setBounds (18, 470, 76, 16);
    e.midiActionBar.setBounds (0, 450, 600, 64);
}

TEST_F (EditorLife, AFullRepaintOfTheWindowFitsTheFrameBudget)
{
    zbgui::ProcessorHome home;
    ZembritEditor editor (home.processor());
    placeAsShown (editor);
    struct Case
    {
        int width, height;
        double budgetMs;
    } cases[] = { { 1000, 866, 10.0 }, { 800, 693, 8.0 } };

    // The sample page, then the MASTER page slid open over it, the heaviest of the pages.
    for (const bool masterOpen : { false, true })
    {
        if (masterOpen)
        {
            editor.panelClip.setBounds (0, 0, 504, 520);
            editor.panelStrip.setBounds (0, 0, 600, 520);
            editor.masterPage.setBounds (0, 0, 600, 520);
            editor.masterBox.setBounds (308, 72, 192, 172);
            editor.masterPage.setVisible (true);
        }
        // ZEMBRIT_GUI_PICTURES names a folder for a picture of the measured window.
        if (auto folder = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_PICTURES", {}); folder.isNotEmpty())
            zbgui::writePng (zbgui::snapshot (editor, 1.0f),
                             juce::File (folder).getChildFile (masterOpen ? "editor-placed-master.png" : "editor-placed.png"));

        for (auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.width) + (masterOpen ? " master" : " sample"));
            editor.setSize (c.width, c.height);
            ASSERT_EQ (editor.getWidth(), c.width);
            const double ms = zbgui::medianPaintMs (editor, 1.0f, 15);
            const auto name = std::string (masterOpen ? "paintMsMaster" : "paintMs") + std::to_string (c.width);
            RecordProperty (name, juce::String (ms, 3).toStdString());
            std::cout << "full window paint " << c.width << " x " << c.height << (masterOpen ? ", master page: " : ": ")
                      << ms << " ms\n";
            if (zbgui::paintTimesAreMeaningful())
            {
                EXPECT_LT (ms, c.budgetMs);
            }
        }
        editor.setSize (800, 693);
    }
}
