#pragma once

// Probes shared by the lower-page panel tests: which text a panel drew into a box (compared with
// the same text drawn by the one font function, never with pixel widths), and a parameter
// listener that counts gestures.

#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace zbgui
{
/** How well the ink inside rect of a snapshot matches the text drawn alone with the font and
    justification at the same scale: the share of inked pixels that both have (1 = the same
    text, near 0 = nothing alike). Only useful where nothing else is drawn inside rect. */
inline float textMatch (const juce::Image& image, float scale, juce::Rectangle<float> rect, const juce::String& text,
                        const juce::Font& font, juce::Justification justification)
{
    juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (reference);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, rect, justification, false);
    }

    // Inked: at least half as opaque as the most opaque pixel of the box, so that text drawn at
    // a low alpha compares with the opaque reference.
    const auto box = (rect * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    auto inkedMask = [&box] (const juce::Image& im) {
        int most = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                most = juce::jmax (most, (int) im.getPixelAt (x, y).getAlpha());
        std::vector<bool> mask;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                mask.push_back (most > 0 && im.getPixelAt (x, y).getAlpha() * 2 >= most);
        return mask;
    };
    const auto drawn = inkedMask (image), expected = inkedMask (reference);
    int both = 0, either = 0;
    for (size_t i = 0; i < drawn.size(); ++i)
    {
        both += drawn[i] && expected[i];
        either += drawn[i] || expected[i];
    }
    return either == 0 ? 1.0f : (float) both / (float) either;
}

/** Counts every gesture begin and end and every value change of the parameters it listens to,
    by parameter id. */
struct GestureTally : juce::AudioProcessorParameter::Listener
{
    explicit GestureTally (juce::AudioProcessorValueTreeState& tree) : tree (tree) {}

    ~GestureTally() override
    {
        for (auto* p : watched)
            p->removeListener (this);
    }

    void watch (const juce::StringArray& ids)
    {
        for (auto& id : ids)
            if (auto* p = tree.getParameter (id))
            {
                p->addListener (this);
                watched.add (p);
            }
    }

    void parameterValueChanged (int index, float) override { ++changes[idOf (index)]; }
    void parameterGestureChanged (int index, bool starting) override
    {
        ++(starting ? begins : ends)[idOf (index)];
        open[idOf (index)] += starting ? 1 : -1;
    }

    int openGestures() const
    {
        int n = 0;
        for (auto& [id, count] : open)
            n += count;
        return n;
    }

    void clear()
    {
        begins.clear();
        ends.clear();
        changes.clear();
        open.clear();
    }

    std::map<juce::String, int> begins, ends, changes, open;

private:
    juce::String idOf (int index) const
    {
        for (auto* p : watched)
            if (p->getParameterIndex() == index)
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                    return withId->paramID;
        return "?";
    }

    juce::AudioProcessorValueTreeState& tree;
    juce::Array<juce::AudioProcessorParameter*> watched;
};

/** Counts a component's repaint requests: the framework hands every repaint of a component with
    a cached image to that image first, peer or no peer. Install it with
    setCachedComponentImage (the component owns it) and take it away again before painting:
    nothing is painted through it. */
struct RepaintTally : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++whole; return false; }
    bool invalidate (const juce::Rectangle<int>& area) override { areas.push_back (area); return false; }
    void releaseResources() override {}

    int count() const { return whole + (int) areas.size(); }
    void clear() { whole = 0; areas.clear(); }

    int whole = 0;
    std::vector<juce::Rectangle<int>> areas;
};

/** The median time in ms of painting only the design-unit area of the component (what a repaint
    of that area costs), into an image of the whole component at the scale. */
inline double medianClippedPaintMs (juce::Component& c, juce::Rectangle<int> area, float scale, int runs = 15)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil (c.getWidth() * scale)),
                       juce::jmax (1, (int) std::ceil (c.getHeight() * scale)), true, juce::SoftwareImageType());
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i)
    {
        image.clear (image.getBounds());
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (area);
            c.paintEntireComponent (g, true);
        }
        const double t1 = juce::Time::getMillisecondCounterHiRes();
        if (i > 0)
            times.push_back (t1 - t0);
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace zbgui
