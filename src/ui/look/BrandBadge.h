#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/** A 512 x 512 mask of values 0..1, row by row (index = row * 512 + column). */
using BadgeMask = std::vector<float>;
constexpr int badgeMaskSize = 512;

/** A 512 x 512 image of the colour whose alpha is the colour's alpha times the mask value. */
juce::Image makeBadgeGlowImage (const BadgeMask& mask, juce::Colour colour);
/** One blur pass: every sample becomes the mean of the 43 samples around it along its row
    (horizontal) or column, positions outside the mask taking the nearest edge's value. */
void blurGlowMaskPass (const BadgeMask& in, BadgeMask& out, bool horizontal);
/** Three horizontal and vertical pass pairs: close to a Gaussian blur of the mask. */
BadgeMask blurGlowMask (const BadgeMask& mask);

/** The maker's badge: the embedded logo drawn as an embossed relief of six layers, with a soft
    glow over its central lettering that the editor fades through the component property "glow".
    Its hit area is the diamond inscribed in the component. */
class BrandBadge : public juce::Component
{
public:
    BrandBadge();
    ~BrandBadge() override;

    std::function<void()> onClick;

    struct Layer
    {
        juce::Image image;
        float yOffset = 0.0f;
    };
    std::array<Layer, 6> layers;
    juce::Image textImage;  // the central lettering, sharp
    juce::Image glowImage;  // the central lettering, blurred

    /** Builds the images every badge shares, once per process; callable from any thread, so an
        owner can have them made on a job before its first badge is built (which then takes
        them at once). Decoding the 2048-pixel logo is most of the work, about 100 ms. A badge
        built before they are made draws nothing until adoptSharedImages. */
    static void prepareSharedImages();
    /** Takes the shared images once they are made (a badge built before draws nothing); true
        when the badge has them. */
    bool adoptSharedImages();

    /** The opacities of the glow and of the lettering for a "glow" value. */
    static float glowOpacity (float glow);
    static float textOpacity (float glow);

    void mouseUp (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

private:
    // The six layers composited, and the lettering and its glow, at the size the badge was last
    // painted in device pixels: the images never change, so a frame draws three images at their
    // own size instead of resampling eight large ones.
    struct Prepared
    {
        float scale = 0.0f;
        juce::Point<int> size;
        juce::Image relief, text, glow;
    } prepared;
    void prepare (float scale);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrandBadge)
};
