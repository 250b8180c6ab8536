// zembrit-snapshots OUTDIR [name-filter]: paints every registered panel state alone at the
// default window's scale and writes it as OUTDIR/<panel>-<state>.png. Prints one line per picture,
// "<file> <width> <height>", so that a check can compare the files with what was meant. Runs
// headless, in a temporary home: it never reads or writes the user's own files.

#include "platform/PlatformFolders.h"
#include "tools/snapshots/SnapshotRegistry.h"
#include "ui/look/BrandBadge.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

std::vector<SnapshotEntry>& snapshotEntries()
{
    static std::vector<SnapshotEntry> entries;
    return entries;
}

namespace
{
constexpr float snapshotScale = 4.0f / 3.0f;

bool writePicture (juce::Component& c, const juce::File& file, int& w, int& h)
{
    w = juce::jmax (1, (int) std::ceil (c.getWidth() * snapshotScale));
    h = juce::jmax (1, (int) std::ceil (c.getHeight() * snapshotScale));
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // Panels sit on the editor's dark ground; many draw no background of their own.
        g.fillAll (juce::Colour (0xff1b1d21));
        g.addTransform (juce::AffineTransform::scale (snapshotScale));
        c.paintEntireComponent (g, true);
    }
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

int run (const juce::File& outDir, const juce::String& filter)
{
    auto& entries = snapshotEntries();
    std::sort (entries.begin(), entries.end(), [] (const SnapshotEntry& a, const SnapshotEntry& b) {
        return (a.panel + "-" + a.state) < (b.panel + "-" + b.state);
    });
    if (! outDir.createDirectory())
    {
        std::cerr << "cannot make " << outDir.getFullPathName() << "\n";
        return 1;
    }

    // The fonts the editor makes when it opens, and the badge's images, which the editor has
    // made on a job: every picture shows the badge as the window does once they are there.
    makeEmbeddedTypefaces();
    BrandBadge::prepareSharedImages();
    int failures = 0, written = 0;
    for (auto& e : entries)
    {
        auto name = e.panel + "-" + e.state;
        if (filter.isNotEmpty() && ! name.containsIgnoreCase (filter))
            continue;
        // Each picture gets a processor of its own, with its default sounds loaded, so that what
        // one picture does to its processor (a preset, a designed sound) never shows in the next.
        ZembritProcessor processor;
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        processor.loaderIdleEvent.wait (10000);
        ManualClock clock;
        SnapshotContext context { processor, processor.parameterTree, clock };

        auto component = e.make (context);
        int w = 0, h = 0;
        auto file = outDir.getChildFile (name + ".png");
        if (component == nullptr || component->getWidth() <= 0 || component->getHeight() <= 0
            || ! writePicture (*component, file, w, h))
        {
            std::cerr << "failed: " << name << "\n";
            ++failures;
            component.reset();
            processor.releaseResources();
            continue;
        }
        std::cout << file.getFileName() << " " << w << " " << h << "\n";
        ++written;
        component.reset();
        processor.releaseResources();
    }
    releaseEmbeddedTypefaces();
    if (written == 0 && failures == 0)
        std::cerr << "no picture matched\n";
    return failures > 0 || written == 0 ? 1 : 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zembrit-snapshots OUTDIR [name-filter]\n";
        return 2;
    }
    const juce::File outDir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1]));
    const juce::String filter = argc > 2 ? juce::String (argv[2]) : juce::String();

    char pattern[] = "/tmp/zembrit-snapshots-XXXXXX";
    const char* made = mkdtemp (pattern);
    if (made == nullptr)
        return 2;
    const juce::File home (juce::String { made });

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        zembrit::platform::ScopedFolderRedirect redirect (home);
        result = run (outDir, filter);
    }
    home.deleteRecursively();
    return result;
}
