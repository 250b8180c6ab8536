// Writes resources/MetalTexture.jpg, the brushed-metal ground the editor lays faintly under its
// panels. Seeded: every run writes the same file, so the committed image can be checked by
// running this again. Built only when asked for by name (zembrit_make_metal_texture).
//
//   zembrit_make_metal_texture [output.jpg]

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
constexpr int width = 1200, height = 1040;
constexpr juce::int64 seed = 0x5a3b17;

/** Long horizontal strokes: each row is white noise smeared along x by a running average whose
    length varies by row, over a row brightness that drifts slowly down the sheet. */
juce::Image makeTexture()
{
    juce::Random random (seed);
    std::vector<float> level ((size_t) (width * height), 0.0f);

    float rowDrift = 0.0f;
    std::vector<float> noise ((size_t) width * 3);
    for (int y = 0; y < height; ++y)
    {
        rowDrift = 0.97f * rowDrift + 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        const float rowTone = 0.5f + 0.9f * rowDrift + 0.05f * (random.nextFloat() - 0.5f);
        const int smear = 12 + random.nextInt (60);
        for (auto& n : noise)
            n = random.nextFloat() - 0.5f;

        // Running mean over `smear` samples, taken from the middle third so the row wraps softly.
        double acc = 0.0;
        for (int i = 0; i < smear; ++i)
            acc += noise[(size_t) (width - smear + i)];
        for (int x = 0; x < width; ++x)
        {
            acc += noise[(size_t) (width + x)] - noise[(size_t) (width + x - smear)];
            const float stroke = (float) (acc / std::sqrt ((double) smear));
            const float grain = 0.12f * (noise[(size_t) (x + 2 * width) % noise.size()]);
            level[(size_t) (y * width + x)] = rowTone + 0.35f * stroke + grain;
        }
    }

    // A few long scratches at shallow angles.
    for (int s = 0; s < 140; ++s)
    {
        const float x0 = random.nextFloat() * width, y0 = random.nextFloat() * height;
        const float length = 80.0f + random.nextFloat() * 500.0f;
        const float slope = (random.nextFloat() - 0.5f) * 0.02f;
        const float depth = (random.nextFloat() - 0.4f) * 0.5f;
        for (int i = 0; i < (int) length; ++i)
        {
            const int x = ((int) (x0 + (float) i) % width + width) % width;
            const int y = (int) (y0 + slope * (float) i);
            if (y >= 0 && y < height)
                level[(size_t) (y * width + x)] += depth * std::sin (juce::MathConstants<float>::pi * (float) i / length);
        }
    }

    juce::Image image (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const float v = juce::jlimit (0.0f, 1.0f, 0.42f + 0.38f * (level[(size_t) (y * width + x)] - 0.5f));
            const auto grey = (juce::uint8) juce::roundToInt (v * 255.0f);
            // A cold steel tint: blue a touch above red.
            data.setPixelColour (x, y, juce::Colour ((juce::uint8) juce::jmax (0, grey - 4), grey,
                                                     (juce::uint8) juce::jmin (255, grey + 5)));
        }
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::File out (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                   : juce::File::getCurrentWorkingDirectory().getChildFile ("resources/MetalTexture.jpg"));
    const auto image = makeTexture();

    juce::MemoryOutputStream bytes;
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (0.92f);
    if (! jpeg.writeImageToStream (image, bytes))
    {
        std::cerr << "could not encode the texture\n";
        return 1;
    }
    out.getParentDirectory().createDirectory();
    if (! out.replaceWithData (bytes.getData(), bytes.getDataSize()))
    {
        std::cerr << "could not write " << out.getFullPathName() << "\n";
        return 1;
    }
    std::cout << out.getFullPathName() << ": " << bytes.getDataSize() << " bytes\n";
    return 0;
}
