#include "ui/look/BrandBadge.h"

#include "BinaryData.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <mutex>

juce::Image makeBadgeGlowImage (const BadgeMask& mask, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, badgeMaskSize, badgeMaskSize, true, juce::NativeImageType());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    const float alpha = (float) colour.getAlpha();
    for (int y = 0; y < badgeMaskSize; ++y)
        for (int x = 0; x < badgeMaskSize; ++x)
        {
            const int a = juce::jmin (juce::roundToInt (alpha * mask[(size_t) (y * badgeMaskSize + x)]), 255);
            if (a > 0)
                pixels.setPixelColour (x, y, colour.withAlpha ((juce::uint8) a));
        }
    return image;
}

void blurGlowMaskPass (const BadgeMask& in, BadgeMask& out, bool horizontal)
{
    constexpr int n = badgeMaskSize, radius = 21, window = 2 * radius + 1;
    out.resize (in.size());
    for (int line = 0; line < n; ++line)
    {
        // Sample i of this line, the nearest edge standing in beyond the ends.
        auto at = [&] (int i) {
            i = juce::jlimit (0, n - 1, i);
            return in[(size_t) (horizontal ? line * n + i : i * n + line)];
        };
        double sum = 0.0;
        for (int i = -radius; i <= radius; ++i)
            sum += at (i);
        for (int i = 0; i < n; ++i)
        {
            out[(size_t) (horizontal ? line * n + i : i * n + line)] = (float) (sum / window);
            sum += at (i + radius + 1) - at (i - radius);
        }
    }
}

BadgeMask blurGlowMask (const BadgeMask& mask)
{
    BadgeMask a = mask, b (mask.size());
    for (int k = 0; k < 3; ++k)
    {
        blurGlowMaskPass (a, b, true);
        std::swap (a, b);
        blurGlowMaskPass (a, b, false);
        std::swap (a, b);
    }
    return a;
}

//==============================================================================
namespace
{
/** The badge's images, built once per process: decoding the logo, the masks and the blur take
    over 100 ms, too long to hold the message thread each time an editor opens. Built by the
    first badge or by prepareSharedImages on any thread, whichever comes first (the other waits);
    released with the framework's other singletons at shutdown. */
struct BadgeArt : juce::DeletedAtShutdown
{
    std::array<BrandBadge::Layer, 6> layers;
    juce::Image textImage, glowImage;

    BadgeArt();
    ~BadgeArt() override { instance = nullptr; }

    static const BadgeArt& get()
    {
        const std::lock_guard<std::mutex> hold (lock);
        if (instance == nullptr)
            instance = new BadgeArt();
        return *instance;
    }
    /** The images when they are made, else null; never makes them. */
    static const BadgeArt* ifMade()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return instance;
    }
    static inline BadgeArt* instance = nullptr;
    static inline std::mutex lock;
};

BadgeArt::BadgeArt()
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::BrastovelBadge_png, BinaryData::BrastovelBadge_pngSize)
                          .rescaled (badgeMaskSize, badgeMaskSize, juce::Graphics::highResamplingQuality);

    constexpr int n = badgeMaskSize;
    BadgeMask shape ((size_t) (n * n), 0.0f), bright ((size_t) (n * n), 0.0f), lettering ((size_t) (n * n), 0.0f);
    if (logo.isValid())
    {
        const juce::Image::BitmapData pixels (logo, juce::Image::BitmapData::readOnly);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                const auto c = pixels.getPixelColour (j, i); // unpremultiplied
                const float a = c.getFloatAlpha();
                const float l = juce::jlimit (0.0f, 1.0f, (c.getFloatRed() - 0.043f) / 0.859f) * a;
                const auto k = (size_t) (i * n + j);
                shape[k] = a;
                bright[k] = l;

                // Only the lettering glows: the bright logo inside the central diamond, between
                // two vertical limits, less two thin rules.
                const float u = ((float) j + 0.5f) * 170.0f / (float) n;
                const float v = ((float) i + 0.5f) * 170.0f / (float) n;
                if (u >= 40.0f && u <= 130.0f && std::abs (v - 77.11f) >= 0.6f && std::abs (v - 94.085f) >= 0.6f
                    && std::abs (u - 85.0f) + std::abs (v - 85.0f) <= 60.0f)
                    lettering[k] = l;
            }
    }

    layers[0] = { makeBadgeGlowImage (shape, withAlphaByte (juce::Colours::white, 18)), 0.7f };
    layers[1] = { makeBadgeGlowImage (shape, withAlphaByte (juce::Colours::black, 115)), -0.5f };
    layers[2] = { makeBadgeGlowImage (shape, darkInkColour()), 0.0f };
    layers[3] = { makeBadgeGlowImage (bright, withAlphaByte (juce::Colours::black, 153)), 0.8f };
    layers[4] = { makeBadgeGlowImage (bright, withAlphaByte (juce::Colours::white, 33)), -0.5f };
    layers[5] = { makeBadgeGlowImage (bright, juce::Colour (0xff2f2f2f)), 0.0f };

    textImage = makeBadgeGlowImage (lettering, withAlphaByte (inkColour(), 235));
    glowImage = makeBadgeGlowImage (blurGlowMask (lettering), withAlphaByte (inkColour(), 235));
}
} // namespace

void BrandBadge::prepareSharedImages()
{
    BadgeArt::get();
}

BrandBadge::BrandBadge()
{
    adoptSharedImages();
}

bool BrandBadge::adoptSharedImages()
{
    if (textImage.isValid())
        return true;
    // Copies of the shared images: they share their pixels, which never change. Until they are
    // made the badge draws nothing, so that building one never holds the message thread.
    const auto* art = BadgeArt::ifMade();
    if (art == nullptr)
        return false;
    layers = art->layers;
    textImage = art->textImage;
    glowImage = art->glowImage;
    prepared = {};
    repaint();
    return true;
}

BrandBadge::~BrandBadge()
{
    onClick = nullptr;
}

float BrandBadge::textOpacity (float glow)
{
    const float c = juce::jlimit (0.0f, 1.0f, glow);
    return c * c * (3.0f - 2.0f * c);
}

float BrandBadge::glowOpacity (float glow)
{
    const float d = textOpacity (glow);
    return 0.55f * d * d;
}

bool BrandBadge::hitTest (int x, int y)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    return std::abs ((float) x - w / 2.0f) + std::abs ((float) y - h / 2.0f) <= w / 2.0f;
}

void BrandBadge::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}

void BrandBadge::prepare (float scale)
{
    prepared.scale = scale;
    const float w = (float) getWidth(), h = (float) getHeight();
    const int width = (int) std::ceil (w * scale) + 1, height = (int) std::ceil (h * scale) + 1;

    auto draw = [&] (juce::Image& into, std::initializer_list<std::pair<const juce::Image*, float>> images) {
        into = juce::Image (juce::Image::ARGB, width, height, true, juce::NativeImageType());
        juce::Graphics g (into);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        for (auto [image, yOffset] : images)
            g.drawImage (*image, juce::Rectangle<float> (0.0f, yOffset, w, h), juce::RectanglePlacement::stretchToFit);
    };
    draw (prepared.relief, { { &layers[0].image, layers[0].yOffset }, { &layers[1].image, layers[1].yOffset },
                             { &layers[2].image, layers[2].yOffset }, { &layers[3].image, layers[3].yOffset },
                             { &layers[4].image, layers[4].yOffset }, { &layers[5].image, layers[5].yOffset } });
    draw (prepared.text, { { &textImage, 0.0f } });
    draw (prepared.glow, { { &glowImage, 0.0f } });
    prepared.size = getLocalBounds().getBottomRight();
}

void BrandBadge::paint (juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0 || ! textImage.isValid())
        return;

    // Drawn at the device scale once: the layers composited over nothing and then drawn are the
    // same as the layers drawn one by one ("over" is associative). Each frame then only copies
    // prepared pixels, at the nearest whole device pixel.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale != prepared.scale || prepared.size != getLocalBounds().getBottomRight())
        prepare (scale);

    const auto toComponent = juce::AffineTransform::scale (1.0f / scale);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.setOpacity (1.0f);
    g.drawImageTransformed (prepared.relief, toComponent);

    const float c = (float) getProperties().getWithDefault ("glow", 0.0f);
    if (c > 0.002f)
    {
        g.setOpacity (glowOpacity (c));
        g.drawImageTransformed (prepared.glow, toComponent);
        g.setOpacity (textOpacity (c));
        g.drawImageTransformed (prepared.text, toComponent);
    }
    g.setOpacity (1.0f);
}
