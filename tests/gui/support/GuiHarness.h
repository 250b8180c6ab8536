#pragma once

// Test support for the interface: a recording editor stand-in that holds one component over a
// real processor in a temporary home, pictures with pixel probes in design units, synthetic
// mouse and key events, and a manual clock. Components are tested as a user meets them.

#include "core/ZembritProcessor.h"
#include "platform/PlatformFolders.h"
#include "ui/look/UiClock.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zbgui
{
/** The default window's scale (800 px wide) and the largest one (1000 px). */
inline constexpr float defaultScale = 4.0f / 3.0f;
inline constexpr float largestScale = 5.0f / 3.0f;

/** A real processor whose user folders (Documents, application data, temporary files) all lie in
    a fresh temporary folder for as long as it lives. Prepared at 48 kHz, 512-sample blocks. */
class ProcessorHome
{
public:
    ProcessorHome();
    ~ProcessorHome();

    ZembritProcessor& processor() { return *proc; }
    juce::AudioProcessorValueTreeState& parameters();
    const juce::File& root() const { return folder; }

private:
    juce::File folder;
    std::unique_ptr<zembrit::platform::ScopedFolderRedirect> redirect;
    std::unique_ptr<ZembritProcessor> proc;
};

/** One recorded callback: its name and its arguments as vars (ints, doubles, bools, strings). */
struct CallRecord
{
    juce::String name;
    juce::Array<juce::var> args;
};

/** Records every callback a component fires, in order, for tables of expected calls. */
class CallLog
{
public:
    /** A callback that records its arguments under name. Enums and other types convertible to
        int are recorded as ints; juce::String and std::string as strings. */
    template <typename... Args>
    std::function<void (Args...)> recorder (const juce::String& name)
    {
        return [this, name] (Args... args) {
            CallRecord r { name, {} };
            (r.args.add (toVar (args)), ...);
            calls.push_back (std::move (r));
        };
    }

    /** A callback with a result: records like recorder and answers with the value given. Tests
        that echo data back (only where the component's next step depends on it) change the
        answer between steps. */
    template <typename R, typename... Args>
    std::function<R (Args...)> answering (const juce::String& name, std::shared_ptr<R> answer)
    {
        return [this, name, answer] (Args... args) -> R {
            CallRecord r { name, {} };
            (r.args.add (toVar (args)), ...);
            calls.push_back (std::move (r));
            return *answer;
        };
    }

    std::vector<CallRecord> calls;

    int count (const juce::String& name) const;
    /** The last call of that name, or nullptr. */
    const CallRecord* last (const juce::String& name) const;
    /** Every call of that name, in order. */
    std::vector<CallRecord> all (const juce::String& name) const;
    void clear() { calls.clear(); }
    /** One line per call, "name(a, b, c)", for failure messages. */
    juce::String describe() const;

private:
    static juce::var toVar (const juce::String& s) { return s; }
    static juce::var toVar (const std::string& s) { return juce::String (s); }
    static juce::var toVar (const char* s) { return juce::String (s); }
    static juce::var toVar (bool b) { return b; }
    static juce::var toVar (float f) { return (double) f; }
    static juce::var toVar (double d) { return d; }
    static juce::var toVar (juce::int64 v) { return v; }
    static juce::var toVar (const juce::File& f) { return f.getFullPathName(); }
    template <typename T>
    static juce::var toVar (T v) { return (int) v; }
};

/** The recording editor stand-in: a 600 x 520 component (design units) that holds the component
    under test at its editor bounds, over a real processor in a temporary home. It copies no
    editor formula: what it answers is what each test sets. */
class EditorStandIn : public juce::Component
{
public:
    EditorStandIn();
    ~EditorStandIn() override;

    ZembritProcessor& processor() { return home.processor(); }
    juce::AudioProcessorValueTreeState& parameters() { return home.parameters(); }

    /** Adds c as a visible child at its bounds in the editor's design space. */
    void hold (juce::Component& c, juce::Rectangle<int> designBounds);

    CallLog log;
    ManualClock clock;

private:
    ProcessorHome home;
};

// Pictures. Points are in the component's own coordinates (design units).

/** The component painted alone (with its children) into an image at the scale. */
juce::Image snapshot (juce::Component& c, float scale = defaultScale);
/** The pixel under a design point of an image made by snapshot at that scale. */
juce::Colour probe (const juce::Image& image, float scale, juce::Point<float> design);
/** Success when the probed pixel is within tolerance (per channel, 0..255) of expected; on
    failure writes the image as pngName into failureImageFolder() and says where. */
::testing::AssertionResult pixelNear (const juce::Image& image, float scale, juce::Point<float> design,
                                      juce::Colour expected, int tolerance, const juce::String& pngName);
/** Success when the pixel differs from the background colour by more than tolerance: something
    is drawn there. Writes the image on failure as pixelNear does. */
::testing::AssertionResult pixelDiffers (const juce::Image& image, float scale, juce::Point<float> design,
                                         juce::Colour background, int tolerance, const juce::String& pngName);
bool writePng (const juce::Image& image, const juce::File& file);
/** Where failing probes write their pictures: $ZEMBRIT_GUI_FAILURES, else "gui-failures" in the
    current folder. */
juce::File failureImageFolder();
/** The median time in ms of a full paint of the component into an image at the scale, with the
    software renderer (first paint not counted). */
double medianPaintMs (juce::Component& c, float scale, int runs = 15);

// Synthetic input, sent to the component's overrides directly (headless, no listeners run).

juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                             juce::ModifierKeys mods = {}, int clicks = 1, bool dragged = false,
                             juce::Point<float> downPosition = {});
void mouseMove (juce::Component& c, juce::Point<float> p);
void mouseExit (juce::Component& c, juce::Point<float> p);
void mouseDown (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1);
/** A drag event at p, for a press that started at from. */
void mouseDrag (juce::Component& c, juce::Point<float> from, juce::Point<float> p, juce::ModifierKeys mods = {});
void mouseUp (juce::Component& c, juce::Point<float> from, juce::Point<float> p, juce::ModifierKeys mods = {}, int clicks = 1);
/** Down and up at p. */
void click (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {});
/** Down and up, then down (two clicks), double-click, up, at p. */
void doubleClick (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods = {});
/** Down at from, steps drag events along the line, up at to. */
void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 8,
           juce::ModifierKeys mods = {});
void wheel (juce::Component& c, juce::Point<float> p, float deltaY, juce::ModifierKeys mods = {});
bool key (juce::Component& c, const juce::KeyPress& k);

/** Sets the "hover" property that hoverAmount reads (isMouseOver is false headless). */
void setHover (juce::Component& c, float amount);

/** Runs the message loop for ms, so that posted hand-backs and async updates are delivered;
    whatever was posted before the call is delivered first, even when that takes longer. */
void dispatchMessages (int ms = 30);
} // namespace zbgui
