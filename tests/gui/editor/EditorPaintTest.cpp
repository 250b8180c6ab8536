#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/AnimatedBackdrop.h"
#include "ui/look/MetalTexture.h"
#include "ui/look/Palette.h"

// The window's own painting: the ground with its embedded texture, the panels and the rim.

namespace
{
class EditorPaint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZembritEditor::Services s;
        s.clock = &clock;
        s.jobMode = JobRunner::Mode::inlined;
        editor = std::make_unique<ZembritEditor> (home.processor(), std::move (s));
    }
    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }
    ZembritEditor& e() { return *editor; }

    /** Only the window's own paint, without its children. */
    juce::Image paintAlone()
    {
        juce::Image image (juce::Image::ARGB, e().getWidth(), e().getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        e().paint (g);
        return image;
    }

    ManualClock clock;
    zbgui::ProcessorHome home;
    std::unique_ptr<ZembritEditor> editor;
};
} // namespace

TEST (MetalTexture, TheEmbeddedJpegDecodesWithTheSystemLibrary)
{
    ASSERT_GT (metalTextureSize(), 1000);
    const auto* bytes = static_cast<const juce::uint8*> (metalTextureData());
    EXPECT_EQ (bytes[0], 0xff);
    EXPECT_EQ (bytes[1], 0xd8); // a JPEG's start-of-image mark

    juce::JPEGImageFormat jpeg;
    juce::MemoryInputStream in (metalTextureData(), (size_t) metalTextureSize(), false);
    ASSERT_TRUE (jpeg.canUnderstand (in));
    const auto image = metalTexture();
    ASSERT_TRUE (image.isValid()) << "the build does not link a JPEG decoder";
    EXPECT_EQ (image.getWidth() * 520, image.getHeight() * 600); // the window's proportions
    EXPECT_GE (image.getWidth(), 1000);                           // no upscaling at the largest window
    // Decoded once: the cache hands the same image back.
    EXPECT_EQ (metalTexture().getPixelData(), image.getPixelData());
}

TEST_F (EditorPaint, TheGroundShowsTheTextureOverTheGradient)
{
    e().setSize (1000, 866);
    const auto image = paintAlone();
    // Above the panels, beside the tabs: the gradient alone would give the same colour for
    // twelve rows; the metal's strokes make them differ.
    std::set<juce::uint32> colours;
    for (int y = 60; y < 72; ++y)
        colours.insert (image.getPixelAt (500, y).getARGB());
    EXPECT_GT (colours.size(), 3u);
    const auto ground = image.getPixelAt (500, 66);
    EXPECT_LT (ground.getBrightness(), 0.25f);
    EXPECT_EQ (ground.getAlpha(), 255);
}

TEST_F (EditorPaint, BeforeTheFirstFrameTheRimShowsItsPhaseZeroPicture)
{
    ASSERT_FALSE (e().backdrop.rendered);
    paintAlone();
    ASSERT_TRUE (e().backdrop.rendered);
    AnimatedBackdrop reference;
    reference.updateFields (0.0);
    reference.render();
    for (const auto& p : reference.rimPixels)
        ASSERT_EQ (e().backdrop.image.getPixelAt (p.x, p.y), reference.image.getPixelAt (p.x, p.y)) << p.x << ", " << p.y;
}

TEST_F (EditorPaint, EverySizeTheWindowAllowsPaintsTheRimAndThePanels)
{
    for (const auto size : { juce::Point<int> (400, 346), juce::Point<int> (800, 693), juce::Point<int> (1000, 866) })
    {
        e().setSize (size.x, size.y);
        const float sx = (float) size.x / 600.0f;
        const auto image = zbgui::snapshot (e(), 1.0f);
        ASSERT_EQ (image.getWidth(), size.x);
        // The left rim, halfway down: lit metal, far brighter than the ground beside it.
        const auto rim = zbgui::probe (image, sx, { 1.0f, 300.0f });
        const auto ground = zbgui::probe (image, sx, { 4.5f, 300.0f });
        EXPECT_GT (rim.getBrightness(), ground.getBrightness() + 0.1f) << size.x;
    }
}

TEST_F (EditorPaint, TheTabPanelsTopCornerIsSquareOverTheFirstTabAndRoundElsewhere)
{
    // The panel's outline runs through its corner only where the corner is square.
    auto cornerAt = [this] (int slot) {
        home.processor().parameterTree.getParameter ("instrumentType")->setValueNotifyingHost (
            home.processor().parameterTree.getParameter ("instrumentType")->convertTo0to1 ((float) slot));
        return zbgui::probe (paintAlone(), (float) e().getWidth() / 600.0f, { 5.8f, 50.0f });
    };
    e().setSize (1000, 866);
    const auto square = cornerAt (0);   // slot 0 sits on the first tab
    const auto round = cornerAt (4);    // slot 4 on the fifth
    EXPECT_GT (std::abs (square.getBrightness() - round.getBrightness()), 0.01f)
        << square.toString() << " " << round.toString();
}

TEST_F (EditorPaint, TheFullPaintStaysWithinItsBudget)
{
    e().setSize (800, 693);
    const double ms = zbgui::medianPaintMs (e(), 1.0f, 9);
    RecordProperty ("paint800ms", juce::String (ms, 2).toStdString());
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (ms, 30.0); // generous here; the benchmark holds the real figure
}
