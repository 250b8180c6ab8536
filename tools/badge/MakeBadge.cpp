// Draws the maker's badge, resources/BrastovelBadge.png: a 2048 x 2048 diamond with its lettering
// in the middle, light on dark, with transparency outside the diamond. The badge component reads
// only the brightness of the red channel and the alpha: dark parts are grey 11 (brightness 0),
// light parts grey 230 (brightness 1). Its glow keeps the light parts inside the central diamond,
// between x 40 and 130 of the 170-unit square, less two thin rules at y 77.11 and 94.085: the
// lettering sits between those rules and the rules themselves never glow.
//
//     zembrit_make_badge OUTFILE [FONTFILE]   (FONTFILE: resources/GeistBlack.ttf)
#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
constexpr int imageSize = 2048;
constexpr float units = 170.0f; // the badge as a 170-unit square
const juce::Colour dark (0xff0b0b0b), light (0xffe6e6e6), mid (0xff7a7a7a), soft (0xffb4b4b4);

juce::Path diamond (float radius, float cx = 85.0f, float cy = 85.0f)
{
    juce::Path p;
    p.startNewSubPath (cx, cy - radius);
    p.lineTo (cx + radius, cy);
    p.lineTo (cx, cy + radius);
    p.lineTo (cx - radius, cy);
    p.closeSubPath();
    return p;
}

/** The text as a path whose capitals span top..bottom, centred on x 85, at most maxWidth wide. */
juce::Path lettering (const juce::Font& font, const juce::String& text, float top, float bottom, float maxWidth,
                      float tracking)
{
    juce::GlyphArrangement ga;
    ga.addLineOfText (font.withExtraKerningFactor (tracking), text, 0.0f, 0.0f);
    juce::Path p;
    ga.createPath (p);
    const auto b = p.getBounds();
    const float scale = juce::jmin ((bottom - top) / b.getHeight(), maxWidth / b.getWidth());
    p.applyTransform (juce::AffineTransform::translation (-b.getCentreX(), -b.getY())
                          .scaled (scale)
                          .translated (85.0f, top + ((bottom - top) - b.getHeight() * scale) / 2.0f));
    return p;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zembrit_make_badge OUTFILE [FONTFILE]\n";
        return 2;
    }
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto out = cwd.getChildFile (juce::String (argv[1]));
    const auto fontFile = cwd.getChildFile (argc > 2 ? juce::String (argv[2]) : juce::String ("resources/GeistBlack.ttf"));

    juce::MemoryBlock fontData;
    if (! fontFile.loadFileAsData (fontData))
    {
        std::cerr << "cannot read " << fontFile.getFullPathName() << "\n";
        return 1;
    }
    const juce::Font font (juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize()));

    juce::Image image (juce::Image::ARGB, imageSize, imageSize, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) imageSize / units));

        // The body, a double frame and a fine inner line.
        g.setColour (dark);
        g.fillPath (diamond (84.0f));
        g.setColour (light);
        g.strokePath (diamond (78.0f), juce::PathStrokeType (2.4f, juce::PathStrokeType::mitered));
        g.setColour (mid);
        g.strokePath (diamond (73.0f), juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered));

        // Small diamonds at the top and bottom points, outside the glowing middle.
        g.setColour (light);
        g.fillPath (diamond (3.2f, 85.0f, 19.0f));
        g.fillPath (diamond (3.2f, 85.0f, 151.0f));
        g.setColour (mid);
        g.fillPath (diamond (1.6f, 85.0f, 28.0f));
        g.fillPath (diamond (1.6f, 85.0f, 142.0f));

        // The two rules that frame the name, clipped to the inner line.
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (diamond (70.0f), {});
            g.setColour (light);
            g.fillRect (juce::Rectangle<float> (0.0f, 77.11f - 0.5f, units, 1.0f));
            g.fillRect (juce::Rectangle<float> (0.0f, 94.085f - 0.5f, units, 1.0f));
        }

        // The name between the rules, and two small lines of words above and below them.
        g.setColour (light);
        g.fillPath (lettering (font, "BRASTOVEL", 80.4f, 90.8f, 86.0f, 0.06f));
        g.setColour (soft);
        g.fillPath (lettering (font, "ELECTRONIC", 69.0f, 73.4f, 44.0f, 0.28f));
        g.fillPath (lettering (font, "INSTRUMENTS", 97.8f, 102.2f, 48.0f, 0.28f));

        // Four small marks on the side points of the frame.
        g.setColour (light);
        g.fillEllipse (85.0f - 58.0f - 1.6f, 85.0f - 1.6f, 3.2f, 3.2f);
        g.fillEllipse (85.0f + 58.0f - 1.6f, 85.0f - 1.6f, 3.2f, 3.2f);
    }

    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }
    stream.flush();
    std::cout << out.getFullPathName() << " " << stream.getPosition() << " bytes\n";
    return 0;
}
