/*
 * Tests the badge from its parts up to the painted whole: the mask blur against a brute-force
 * mean, the tinting of a mask into an image, which pixels of the lettering image may glow, the
 * painted badge against a plain composite, mouse hits and paint time. The glow level reaches a
 * badge through its "glow" property, which paintBadge sets just before it paints. Each test that
 * builds a badge calls prepareSharedImages beforehand. Pictures are compared with a tolerance per
 * channel, while places that must stay empty are compared exactly.
 */
#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "ui/look/BrandBadge.h"
#include "ui/look/Palette.h"

#include <random>
#include <thread>

TEST (BrandBadge, OneBlurPassIsTheMeanOf43SamplesWithEdgesHeld)
{
    constexpr int n = badgeMaskSize;
    BadgeMask mask ((size_t) (n * n));
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    for (auto& v : mask)
        v = uniform (random);

    for (bool horizontal : { true, false })
    {
        BadgeMask out;
        blurGlowMaskPass (mask, out, horizontal);
        ASSERT_EQ (out.size(), mask.size());
        double worst = 0.0;
        // Every seventh line is tried, but each position along it, so both held ends are covered.
        for (int line = 0; line < n; line += 7)
            for (int i = 0; i < n; ++i)
            {
                double sum = 0.0;
                // 21 samples on either side plus the centre make 43. At i = 0 the indexes -21 to 0
                // all clamp to 0, so the first sample counts 22 times and samples 1 to 21 once
                // each.
                for (int k = i - 21; k <= i + 21; ++k)
                {
                    const int c = juce::jlimit (0, n - 1, k);
                    // For rows, line picks the row and c the column; for columns they swap. The
                    // output is read with the same layout, so a pass that left its result
                    // transposed would fail.
                    sum += mask[(size_t) (horizontal ? line * n + c : c * n + line)];
                }
                const auto got = out[(size_t) (horizontal ? line * n + i : i * n + line)];
                worst = juce::jmax (worst, std::abs (got - sum / 43.0));
            }
        EXPECT_LT (worst, 1e-5) << (horizontal ? "rows" : "columns");
    }

    // The whole blur keeps a flat mask flat and spreads a point over about a Gaussian.
    BadgeMask point ((size_t) (n * n), 0.0f);
    point[(size_t) (256 * n + 256)] = 1.0f;
    const auto blurred = blurGlowMask (point);
    EXPECT_GT (blurred[(size_t) (256 * n + 256)], blurred[(size_t) (256 * n + 276)]);
    EXPECT_GT (blurred[(size_t) (256 * n + 276)], 0.0f);
    // Three radii of 21 reach 63 samples, so 64 is the first offset out of reach. The compare is
    // exact: not even a rounding remainder may be left there.
    EXPECT_EQ (blurred[(size_t) (256 * n + 256 + 64)], 0.0f); // beyond three radii nothing arrives
    // The first and last samples are corners, where the window runs over the edge in both
    // directions. Were the outside counted as zero, they would fall well below 0.25.
    const auto flat = blurGlowMask (BadgeMask ((size_t) (n * n), 0.25f));
    EXPECT_NEAR (flat[0], 0.25f, 1e-5f);
    EXPECT_NEAR (flat[(size_t) (n * n - 1)], 0.25f, 1e-5f);
}

TEST (BrandBadge, GlowImagesTakeTheMaskAsAlpha)
{
    BadgeMask mask ((size_t) (badgeMaskSize * badgeMaskSize), 0.0f);
    mask[0] = 1.0f;
    mask[1] = 0.5f;
    mask[2] = 2.0f; // held to 255
    // The alpha is the mask value times the colour's own alpha: 0.5 x 235 = 117.5 gives 118. The
    // limit applies after that product, since 2.0 x 235 = 470 gives 255, whereas a mask held to 1
    // first would give 235.
    const auto image = makeBadgeGlowImage (mask, withAlphaByte (inkColour(), 235));
    EXPECT_EQ (image.getWidth(), badgeMaskSize);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 235);
    EXPECT_EQ (image.getPixelAt (1, 0).getAlpha(), 118);  // 117.5 rounded
    EXPECT_EQ (image.getPixelAt (2, 0).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (3, 0).getAlpha(), 0);
    EXPECT_NEAR (image.getPixelAt (0, 0).getRed(), inkColour().getRed(), 2); // premultiplied and back
}

TEST (BrandBadge, OnlyTheCentralLetteringGlows)
{
    // The shared images made on a job thread first, as an owner may have them made.
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    std::thread maker ([] { BrandBadge::prepareSharedImages(); });
    // Joined before the next call, so the two calls follow each other and never overlap. The
    // second one shows that a repeated call on another thread is allowed.
    maker.join();
    BrandBadge::prepareSharedImages();
    BrandBadge badge;
    const double built = juce::Time::getMillisecondCounterHiRes() - t0;
    std::cout << "[ figure ] first badge built in " << built << " ms\n";
    const double t1 = juce::Time::getMillisecondCounterHiRes();
    BrandBadge second;
    std::cout << "[ figure ] second badge built in " << juce::Time::getMillisecondCounterHiRes() - t1 << " ms\n";

    int inside = 0, outside = 0;
    for (int i = 0; i < badgeMaskSize; ++i)
        for (int j = 0; j < badgeMaskSize; ++j)
        {
            // Maps the centre of a mask pixel into the logo's 170-unit square; pixel 256 lands at
            // 256.5 x 170 / 512, about 85.17, next to the centre at 85.
            const float u = ((float) j + 0.5f) * 170.0f / 512.0f, v = ((float) i + 0.5f) * 170.0f / 512.0f;
            // The lettering's region is a diamond of half-diagonal 60 around (85, 85), cut at u 40
            // and 130, without two bands 1.2 units high at the rules.
            const bool central = u >= 40.0f && u <= 130.0f && std::abs (u - 85.0f) + std::abs (v - 85.0f) <= 60.0f
                              && std::abs (v - 77.11f) >= 0.6f && std::abs (v - 94.085f) >= 0.6f;
            const int a = badge.textImage.getPixelAt (j, i).getAlpha();
            // Inside, a pixel counts when it is more than half opaque; outside, the faintest trace
            // counts as a fault.
            if (central)
                inside += a > 128 ? 1 : 0;
            else
                outside += a > 0 ? 1 : 0;
        }
    EXPECT_GT (inside, 2000); // the lettering is there
    EXPECT_EQ (outside, 0);   // the frame, its marks and the rules never glow

    // The relief is drawn from the logo's shape: opaque inside the diamond, clear at the corners.
    EXPECT_EQ (badge.layers[2].image.getPixelAt (256, 256).getAlpha(), 255);
    EXPECT_EQ (badge.layers[2].image.getPixelAt (8, 8).getAlpha(), 0);
}

namespace
{
juce::Image paintBadge (BrandBadge& badge, float scale, float glow)
{
    // The property stays on the badge after the call, so each call sets it anew and the order of
    // the cases does not matter.
    badge.getProperties().set ("glow", glow);
    // Rounded up so that the last partly covered pixel is kept: 76 x 5/3 = 126.67 gives 127.
    // manualComposite sizes its image by the same formula, which the comparison relies on.
    juce::Image image (juce::Image::ARGB, (int) std::ceil (76 * scale), (int) std::ceil (76 * scale), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1b1c1d));
    g.addTransform (juce::AffineTransform::scale (scale));
    badge.paintEntireComponent (g, true);
    return image;
}

/** The badge drawn the plain way: each layer, then the glow and the lettering at the given
    opacities, every image stretched onto the component. */
juce::Image manualComposite (const BrandBadge& badge, float scale, float glowOpacity, float textOpacity)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil (76 * scale), (int) std::ceil (76 * scale), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1b1c1d));
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    for (auto& layer : badge.layers)
        g.drawImage (layer.image, { 0.0f, layer.yOffset, 76.0f, 76.0f }, juce::RectanglePlacement::stretchToFit);
    if (glowOpacity > 0.0f)
    {
        // The opacity stays in force for later draws, so it is set again before the lettering, and
        // the layers above are drawn while it is still full.
        g.setOpacity (glowOpacity);
        g.drawImage (badge.glowImage, { 0.0f, 0.0f, 76.0f, 76.0f }, juce::RectanglePlacement::stretchToFit);
        g.setOpacity (textOpacity);
        g.drawImage (badge.textImage, { 0.0f, 0.0f, 76.0f, 76.0f }, juce::RectanglePlacement::stretchToFit);
    }
    return image;
}

// Returns the largest difference in any colour channel. It walks the size of a, so both images
// must be equally large; alpha is not compared, which suffices because both helpers start from an
// opaque fill.
int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()));
        }
    return worst;
}
} // namespace

TEST (BrandBadge, GlowOpacitiesMatchAManualComposite)
{
    struct Case { float glow, glowOpacity, textOpacity; };
    // The expected values fit 0.55 x glow squared for the glow and glow itself for the lettering:
    // 0.5 gives 0.55 x 0.25 = 0.1375 and 0.5. At 0.002 the badge must still look unlit.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f }, { 0.002f, 0.0f, 0.0f }, { 0.5f, 0.1375f, 0.5f }, { 1.0f, 0.55f, 1.0f } };
    BrandBadge::prepareSharedImages();
    BrandBadge badge;
    badge.setSize (76, 76);
    for (float scale : { zbgui::defaultScale, zbgui::largestScale })
        for (auto c : cases)
        {
            SCOPED_TRACE (juce::String (c.glow) + " at scale " + juce::String (scale));
            // For the two unlit cases only the picture is checked, not what the opacity functions
            // return.
            if (c.glow > 0.002f)
            {
                EXPECT_NEAR (BrandBadge::glowOpacity (c.glow), c.glowOpacity, 1e-6f);
                EXPECT_NEAR (BrandBadge::textOpacity (c.glow), c.textOpacity, 1e-6f);
            }
            const auto painted = paintBadge (badge, scale, c.glow);
            const auto expected = manualComposite (badge, scale, c.glowOpacity, c.textOpacity);
            EXPECT_LE (largestDifference (painted, expected), 6);
            // The glow shows: the centre of the lettering is lighter than without it.
            if (c.glow >= 0.5f)
                EXPECT_GT (largestDifference (painted, manualComposite (badge, scale, 0.0f, 0.0f)), 60);
        }
}

TEST (BrandBadge, ClicksInTheDiamondOnly)
{
    zbgui::EditorStandIn editor;
    BrandBadge::prepareSharedImages();
    BrandBadge badge;
    editor.hold (badge, { 517, 252, 76, 76 });
    badge.onClick = editor.log.recorder<> ("click");
    editor.setVisible (true); // hit tests start at a visible parent

    // The corners of its square, outside the diamond, belong to what lies below.
    EXPECT_EQ (editor.getComponentAt (juce::Point<int> (517 + 4, 252 + 4)), &editor);
    // Distances from the centre (38, 38), added over x and y, are 68 and 66 for the two corner
    // points, but 0 and 37 for the two points that hit.
    EXPECT_EQ (editor.getComponentAt (juce::Point<int> (517 + 72, 252 + 70)), &editor);
    EXPECT_EQ (editor.getComponentAt (juce::Point<int> (517 + 38, 252 + 38)), &badge);
    EXPECT_EQ (editor.getComponentAt (juce::Point<int> (517 + 38, 252 + 1)), &badge); // the top point

    zbgui::click (badge, { 38.0f, 38.0f });
    EXPECT_EQ (editor.log.count ("click"), 1);
    // Both ends lie inside the diamond, so only the 14 units of movement can keep this from being
    // a click.
    zbgui::drag (badge, { 30.0f, 38.0f }, { 44.0f, 38.0f });
    EXPECT_EQ (editor.log.count ("click"), 1); // a press that moved is no click
    badge.onClick = nullptr;
    // Nothing is expected afterwards; the click without a callback simply has to return.
    zbgui::click (badge, { 38.0f, 38.0f });
}

TEST (BrandBadge, PaintBudget)
{
    BrandBadge::prepareSharedImages();
    BrandBadge badge;
    badge.setSize (76, 76);
    // A level well above 0.002, so the glow and the lettering are part of the measured paint.
    badge.getProperties().set ("glow", 0.7f);
    const double ms = zbgui::medianPaintMs (badge, zbgui::largestScale, 41);
    std::cout << "[ figure ] badge paint at 5/3: " << ms << " ms\n";
    if (zbgui::paintTimesAreMeaningful()) // with room for a busy machine
        EXPECT_LT (ms, 0.2 * 3.0); // its glow eases every frame
}
