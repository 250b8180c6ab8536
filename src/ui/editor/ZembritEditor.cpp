#include "ui/editor/ZembritEditor.h"
#include "core/ZembritProcessor.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

namespace
{
constexpr int designWidth = 600;
constexpr int designHeight = 520;
constexpr int defaultWidth = 800;
} // namespace

ZembritEditor::ZembritEditor (ZembritProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    // Every editor makes the shared typefaces anew; a second one replaces the first's, whose
    // fonts already made keep theirs.
    makeEmbeddedTypefaces();
    setLookAndFeel (&lookAndFeel);
    setResizable (true, true);
    setResizeLimits (400, 400 * designHeight / designWidth, 1000, 1000 * designHeight / designWidth);
    getConstrainer()->setFixedAspectRatio ((double) designWidth / designHeight);
    setSize (defaultWidth, defaultWidth * designHeight / designWidth);
}

ZembritEditor::~ZembritEditor()
{
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    // Whether or not another editor is open: its fonts already made keep their typefaces, and
    // it draws new ones with the fallback families until an editor is built again.
    releaseEmbeddedTypefaces();
}

void ZembritEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1d21));
    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.setFont (uiFontBold (getHeight() * 0.06f));
    g.drawText ("ZEMBRIT", getLocalBounds(), juce::Justification::centred);
}
