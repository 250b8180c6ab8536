// The editor's own drawing, under every child: the dark textured ground, the drop-shadowed
// panels that hold the tabs, the sample view, the knob row and the sliding page panel, the page
// picker's row frames, the knob-row dividers and the thin animated rim around the window's edge.
// Also the About card's two callbacks.
//
// All but the ground is drawn in design units. The rim is the backdrop's cached image: paint
// renders it only once, before the first frame; afterwards only the frame update renders it.

#include "core/ZembritProcessor.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/MetalTexture.h"
#include "ui/look/Palette.h"

namespace
{
juce::Colour white (float alpha) { return juce::Colours::white.withAlpha (alpha); }
juce::Colour whiteByte (int alpha) { return juce::Colour ((juce::uint8) 255, (juce::uint8) 255, (juce::uint8) 255, (juce::uint8) alpha); }
juce::Colour blackByte (int alpha) { return juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 0, (juce::uint8) alpha); }

/** Sand mixed 35 % toward the ink: the picker's SAMPLE frame and the envelope switch's tint. */
juce::Colour mixedSand() { return juce::Colour (0xffe8d4a8).interpolatedWith (juce::Colour (0xffdddddd), 0.35f); }

juce::ColourGradient vertical (juce::Colour top, float y1, juce::Colour bottom, float y2)
{
    return juce::ColourGradient (top, 0.0f, y1, bottom, 0.0f, y2, false);
}

/** A drop shadow in three layers under a shape: each grown copy, moved down, with the shape
    itself cut out, so only what lies outside the panel darkens. */
void paintPanelShadow (juce::Graphics& g, const juce::Path& shape, const std::function<juce::Path (float grow)>& grown)
{
    struct Layer { float grow, alpha, drop; };
    static const Layer layers[] = { { 4.0f, 0.05f, 2.0f }, { 2.5f, 0.09f, 1.5f }, { 1.2f, 0.16f, 0.8f } };
    for (const auto& layer : layers)
    {
        auto p = grown (layer.grow);
        p.applyTransform (juce::AffineTransform::translation (0.0f, layer.drop));
        p.addPath (shape);
        p.setUsingNonZeroWinding (false);
        g.setColour (juce::Colours::black.withAlpha (layer.alpha));
        g.fillPath (p);
    }
}

juce::Path roundedPanel (juce::Rectangle<float> r, float radius, bool topLeft, bool topRight)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius, topLeft, topRight, true, true);
    return p;
}
} // namespace

void ZembritEditor::strokeEditorOutline (juce::Graphics& g, float inset, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.drawRoundedRectangle (inset, inset, (float) designWidth - 2.0f * inset, (float) designHeight - 2.0f * inset,
                            juce::jmax (16.0f - inset, 0.0f), thickness);
}

juce::Path ZembritEditor::sampleRecessShape (float i) const
{
    const auto view = sampleEditor.getBounds().toFloat();
    const juce::Rectangle<float> rect (10.0f, view.getY(), view.getRight() - 10.0f, view.getHeight());
    const float L = rect.getX() + i, T = rect.getY() + i, R = rect.getRight() - i, B = rect.getBottom() - i;
    const float r = juce::jmax (8.5f - i, 0.0f);

    juce::Path p;
    if (! envToggle.isVisible())
    {
        p.addRoundedRectangle (L, T, R - L, B - T, r);
        return p;
    }

    // The envelope switch hangs below the panel's right end as a tab of the same recess.
    const auto tab = envToggle.getBounds().toFloat();
    const float tabBottom = tab.getBottom() - i, tabLeft = tab.getX() + i;
    const float rt = juce::jmax (5.5f - i, 0.0f);
    p.startNewSubPath (L + r, T);
    p.lineTo (R - r, T);
    p.quadraticTo (R, T, R, T + r);
    p.lineTo (R, tabBottom - rt);
    p.quadraticTo (R, tabBottom, R - rt, tabBottom);
    p.lineTo (tabLeft + rt, tabBottom);
    p.quadraticTo (tabLeft, tabBottom, tabLeft, tabBottom - rt);
    p.lineTo (tabLeft, B);
    p.lineTo (L + r, B);
    p.quadraticTo (L, B, L, B - r);
    p.lineTo (L, T + r);
    p.quadraticTo (L, T, L + r, T);
    p.closeSubPath();
    return p;
}

void ZembritEditor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;

    // The layers that change only with the window's size, the selected tab and the knob row's
    // arrangement (the ground, the tab panel, the knob-row panel and its dividers) are drawn
    // into one image at the window's pixel size and blitted; the rest is drawn every time. The
    // cached layers and the others do not overlap, so the order between them does not show.
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    auto* p = findProcessor();
    const int slot = p != nullptr ? p->selectedSlot() : 0;
    const int position = juce::isPositiveAndBelow (slot, 8) ? InstrumentTabs::positionOfSlot (slot) : 0;
    {
        const int iw = juce::roundToInt ((float) w * scale), ih = juce::roundToInt ((float) h * scale);
        const GroundKey key { iw, ih, position, looperControlsShown, instrumentTabs.getX(),
                              panelRects[1], panelRects[3], panelRects[4], panelRects[5] };
        if (! groundImage.isValid() || ! (key == groundKey))
        {
            groundKey = key;
            groundImage = juce::Image (juce::Image::RGB, iw, ih, false, juce::SoftwareImageType());
            juce::Graphics ig (groundImage);
            paintStaticLayers (ig, iw, ih, position);
        }
        g.drawImage (groundImage, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h));
    }

    // Design units from here on.
    juce::Graphics::ScopedSaveState designUnits (g);
    g.addTransform (juce::AffineTransform::scale ((float) w / (float) designWidth, (float) h / (float) designHeight));

    // 5. The sample panel, with the envelope switch's tab below its right end while it shows.
    {
        const auto view = sampleEditor.getBounds().toFloat();
        const bool toggleShown = envToggle.isVisible();
        const auto toggle = envToggle.getBounds().toFloat();
        const float shadeBottom = toggleShown ? toggle.getBottom() : view.getBottom();
        const juce::Rectangle<float> shading (10.0f, view.getY(), view.getRight() - 10.0f, shadeBottom - view.getY());
        const auto inner = sampleRecessShape (2.5f);
        paintRecessedPanel (g, sampleRecessShape (0.0f), sampleRecessShape (0.5f), shading, &inner);

        if (toggleShown)
        {
            const float panelBottom = view.getBottom();
            const float middle = (float) juce::roundToInt (toggle.getWidth() / 2.0f) + toggle.getX() - 0.5f;
            if (envToggle.on[0] || envToggle.on[1])
            {
                juce::Graphics::ScopedSaveState tint (g);
                g.reduceClipRegion (sampleRecessShape (3.0f));
                g.setColour (mixedSand().withMultipliedAlpha (envToggle.getAlpha()));
                const float y = panelBottom - 2.0f, hgt = toggle.getBottom() - y;
                if (envToggle.on[0])
                    g.fillRect (juce::Rectangle<float> (toggle.getX(), y, middle - 0.5f - toggle.getX(), hgt));
                if (envToggle.on[1])
                    g.fillRect (juce::Rectangle<float> (middle + 0.5f, y, toggle.getRight() - middle - 0.5f, hgt));
            }
            g.setColour (dimSandColour());
            g.fillRect (juce::Rectangle<float> (toggle.getX() + 3.0f, panelBottom - 3.0f, view.getRight() - 3.0f - toggle.getX() - 3.0f, 1.0f));
            g.fillRect (juce::Rectangle<float> (middle, panelBottom - 2.0f, 1.0f, toggle.getHeight() - 1.0f));
        }
    }

    // 7. The page panel joined to the picker's column, and the picker's row frames.
    {
        const auto P = modePickerRect;
        const float left = (1.0f - panelOpen) * 200.0f + panelRects[2].getX();
        const float H = panelHeight >= 0.0f ? panelHeight : panelTargetHeight();
        const float bottom = P.getY() + juce::jmax (P.getHeight() + (H - P.getHeight()) * panelOpen, P.getHeight());
        juce::Path s0, s05, s25;
        makeNotchedPanelPath (s25, left, P, P.getBottom(), bottom, 2.5f);
        makeNotchedPanelPath (s05, left, P, P.getBottom(), bottom, 0.5f);
        makeNotchedPanelPath (s0, left, P, P.getBottom(), bottom, 0.0f);
        const float areaX = juce::jmin (P.getX() - 5.0f, left);
        const float areaBottom = juce::jmax (bottom, P.getY() + 96.0f);
        paintRecessedPanel (g, s0, s05, { areaX, P.getY(), P.getRight() - areaX, areaBottom - P.getY() }, &s25);

        const juce::Colour rowColours[] = { mixedSand(), juce::Colour (0xff3aaebf), juce::Colour (0xffffa000), juce::Colour (0xffff3d5a) };
        static constexpr int rowOfPage[] = { 0, 2, 1, 3 };
        const int page = juce::jlimit (0, 3, modePicker.currentPage);
        for (int i = 0; i < 4; ++i)
        {
            const float rowTop = P.getY() + 24.0f * (float) i + (i == 0 ? 3.0f : 1.0f);
            const float rowBottom = i == 3 ? P.getY() + 93.0f : P.getY() + 24.0f * (float) (i + 1);
            g.setColour (rowColours[i].withAlpha (rowOfPage[page] == i ? 0.9f : 0.35f));
            g.drawRoundedRectangle (P.getX() + 1.5f, rowTop + 3.5f, juce::jmax (P.getWidth() - 8.0f, 0.0f),
                                    juce::jmax (rowBottom - rowTop - 7.0f, 0.0f), 2.0f, 1.0f);
        }
        g.setColour (dimSandColour());
        for (int j = 1; j <= 3; ++j)
            g.fillRect (juce::Rectangle<float> (P.getX() - 2.0f, P.getY() + 24.0f * (float) j, P.getWidth() - 1.0f, 1.0f));
        if (left < P.getX() - 5.5f)
            g.fillRect (juce::Rectangle<float> (P.getX() - 3.0f, P.getY() + 3.0f, 1.0f, 90.0f));
    }

    // 9. The rim: the backdrop's image inside a 2-unit ring, then three hairlines one physical
    //    pixel wide. Before the first frame the rim shows its phase-0 picture.
    if (! backdrop.rendered)
    {
        backdrop.updateFields (0.0);
        backdrop.render();
        backdrop.rendered = true;
    }
    {
        juce::Graphics::ScopedSaveState ring (g);
        juce::Path band;
        band.addRoundedRectangle (0.0f, 0.0f, 600.0f, 520.0f, 16.0f);
        band.addRoundedRectangle (2.0f, 2.0f, 596.0f, 516.0f, 14.0f);
        band.setUsingNonZeroWinding (false);
        g.reduceClipRegion (band);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (backdrop.image, juce::Rectangle<float> (0.0f, 0.0f, 600.0f, 520.0f));
    }
    const float px = 1.0f / juce::jmax (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f);
    strokeEditorOutline (g, px / 2.0f, whiteByte (56), px);
    strokeEditorOutline (g, 2.0f - px / 2.0f, whiteByte (41), px);
    strokeEditorOutline (g, 2.0f + px / 2.0f, blackByte (217), px);
}

void ZembritEditor::paintStaticLayers (juce::Graphics& g, int w, int h, int position)
{
    // 1. The ground: a dark vertical gradient with the metal texture over it at 0.2, placed
    //    centred and filling the window. A texture that cannot be decoded leaves the gradient.
    g.setGradientFill (vertical (juce::Colour (0xff131416), 0.0f, juce::Colour (0xff0b0b0d), (float) h));
    g.fillAll();
    const auto texture = metalTexture();
    if (texture.isValid())
    {
        g.setOpacity (0.2f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (texture, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                     juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        g.setOpacity (1.0f);
    }

    // 2. Design units from here on.
    juce::Graphics::ScopedSaveState designUnits (g);
    g.addTransform (juce::AffineTransform::scale ((float) w / (float) designWidth, (float) h / (float) designHeight));

    // 3. The selected tab, which the panel below opens into.
    const float tabsX = (float) instrumentTabs.getX();
    const int leftEdge = juce::roundToInt ((float) position * 588.0f / 8.0f);
    const float tabLeft = (float) leftEdge + tabsX;
    const float tabRight = (float) juce::jmax (juce::roundToInt ((float) (position + 1) * 588.0f / 8.0f), leftEdge) + tabsX;
    const bool roundTopLeft = position != 0, roundTopRight = position != 7;

    // 4. The tab panel, from the upper panel's top to the lower panel's bottom.
    {
        const auto& upper = panelRects[3];
        const float top = upper.getY(), bottom = panelRects[4].getBottom();
        const juce::Rectangle<float> rect (upper.getX(), top, upper.getWidth(), bottom - top);
        const auto shape = roundedPanel (rect, 11.0f, roundTopLeft, roundTopRight);
        paintPanelShadow (g, shape, [&] (float grow) { return roundedPanel (rect.expanded (grow), 11.0f + grow, roundTopLeft, roundTopRight); });

        auto ground = [] (float y) { return 22.0f - 9.0f * y / 520.0f; };
        const float fillAlpha = (ground (top) - ground (bottom)) / (255.0f - ground (bottom));
        g.setGradientFill (vertical (white (0.0f), top, white (fillAlpha), bottom));
        g.fillPath (shape);
        g.setGradientFill (vertical (whiteByte (9), top, whiteByte (0), top + juce::jmin (0.6f * rect.getHeight(), 60.0f)));
        g.fillPath (shape);

        juce::Graphics::ScopedSaveState opening (g);
        g.excludeClipRegion (juce::Rectangle<float> (tabLeft + 1.0f, top - 2.0f, tabRight - tabLeft - 2.0f, 3.0f).toNearestInt());
        g.setColour (blackByte (153));
        g.strokePath (roundedPanel (rect.expanded (0.5f), 11.5f, roundTopLeft, roundTopRight), juce::PathStrokeType (1.0f));
        g.setGradientFill (vertical (whiteByte (33), top, whiteByte (5), bottom));
        g.strokePath (roundedPanel (rect.reduced (0.5f), 10.5f, roundTopLeft, roundTopRight), juce::PathStrokeType (1.0f));
    }

    // 6. The knob-row panel, its lower corners cut.
    {
        const auto rect = panelRects[5];
        juce::Path shape;
        makePanelPath (22.0f, shape, rect);
        paintPanelShadow (g, shape, [&] (float grow) {
            juce::Path grownShape;
            makePanelPath (22.0f, grownShape, rect.expanded (grow));
            return grownShape;
        });
        g.setGradientFill (vertical (white (0.03f), rect.getY(), white (0.0f), rect.getY() + juce::jmin (0.6f * rect.getHeight(), 60.0f)));
        g.fillPath (shape);
        juce::Path outer, innerRim;
        makePanelPath (22.0f, outer, rect.expanded (0.5f));
        makePanelPath (22.0f, innerRim, rect.reduced (0.5f));
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.strokePath (outer, juce::PathStrokeType (1.0f));
        g.setGradientFill (vertical (white (0.13f), rect.getY(), white (0.02f), rect.getBottom()));
        g.strokePath (innerRim, juce::PathStrokeType (1.0f));
    }

    // 8. The knob row's dividers, only in its first arrangement.
    if (! looperControlsShown)
    {
        const auto& row = panelRects[1];
        const float y1 = row.getY() + 10.0f, y2 = row.getBottom() - 10.0f;
        juce::ColourGradient divider (white (0.0f), 0.0f, y1, white (0.0f), 0.0f, y2, false);
        divider.addColour (0.5, whiteByte (26));
        g.setGradientFill (divider);
        for (const float x : { 160.5f, 302.5f, 390.5f })
            g.fillRect (juce::Rectangle<float> (x - 0.5f, y1, 1.0f, y2 - y1));
    }

}

void ZembritEditor::showAboutScreen()
{
    if (aboutScreen.getParentComponent() != this)
        addChildComponent (aboutScreen);
    aboutScreen.setBounds (getLocalBounds());
    aboutScreen.setVisible (true);
    aboutScreen.toFront (false);
}

void ZembritEditor::hideAboutScreen()
{
    aboutScreen.setVisible (false);
}

void ZembritEditor::wirePainting()
{
    header.onTitleClick = [this] { showAboutScreen(); };
    aboutScreen.onClose = [this] { hideAboutScreen(); };
}
