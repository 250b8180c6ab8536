/*
 * Gives GUI tests a processor in a throwaway home, a log of fired callbacks, pictures they can
 * probe and hand-made input events. A component is painted into a software image, and probes turn
 * design units into pixels with the same scale; a failed probe saves its picture for inspection.
 * Input helpers call the component's handlers directly and keep JUCE's global modifier state in
 * step for button presses and moves. Fonts are shared by the whole process, so they are made once
 * for the run and made again when destroying a processor releases them.
 */
#include "gui/support/GuiHarness.h"
#include "support/TestEnvironment.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <atomic>

namespace
{
// Every GUI test draws with the embedded fonts, as the editor makes them when it opens; a test
// of the fallback fonts releases them and makes them again itself.
struct EmbeddedFontsEnvironment : ::testing::Environment
{
    // Runs once before the first test, not before each one.
    void SetUp() override { makeEmbeddedTypefaces(); }
    void TearDown() override { releaseEmbeddedTypefaces(); }
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object, so it is not deleted here; the variable exists only to make the call happen.
[[maybe_unused]] const auto* fontsEnvironment = ::testing::AddGlobalTestEnvironment (new EmbeddedFontsEnvironment());
} // namespace

namespace zbgui
{
// The order matters: the redirect must be in place before the processor is built, so that any user
// folder it looks up already lies in the temporary one.
ProcessorHome::ProcessorHome()
{
    folder = zbtest::makeTemporaryFolder ("gui-home");
    redirect = std::make_unique<zembrit::platform::ScopedFolderRedirect> (folder);
    proc = std::make_unique<ZembritProcessor>();
    // prepareToPlay does not store the rate and block size in the JUCE base class, so they are set
    // first for code that asks the processor for them.
    proc->setRateAndBufferSizeDetails (48000.0, 512);
    proc->prepareToPlay (48000.0, 512);
}

// Undoes the constructor in reverse: the processor goes while its folders are still redirected,
// and the folder is deleted last, when nothing uses it any more.
ProcessorHome::~ProcessorHome()
{
    proc->releaseResources();
    // The last processor of the process releases the shared typefaces, as it must in a host; the
    // tests that follow still draw with the fonts the editor would have made.
    const bool fontsHeld = heldEmbeddedTypefaceCount() > 0;
    proc.reset();
    // Makes the fonts again only if they were there before and this processor was the last holder.
    // A test that released them itself finds them still released.
    if (fontsHeld && heldEmbeddedTypefaceCount() == 0)
        makeEmbeddedTypefaces();
    redirect.reset();
    folder.deleteRecursively();
}

juce::AudioProcessorValueTreeState& ProcessorHome::parameters() { return proc->parameterTree; }

int CallLog::count (const juce::String& name) const
{
    return (int) std::count_if (calls.begin(), calls.end(), [&] (const CallRecord& r) { return r.name == name; });
}

// Searches from the back, so the newest match wins. The pointer leads into calls and becomes
// invalid when another call is recorded or the log is cleared.
const CallRecord* CallLog::last (const juce::String& name) const
{
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

std::vector<CallRecord> CallLog::all (const juce::String& name) const
{
    // Holds copies, so the result stays usable after the log is cleared.
    std::vector<CallRecord> found;
    for (auto& r : calls)
        if (r.name == name)
            found.push_back (r);
    return found;
}

juce::String CallLog::describe() const
{
    juce::String s;
    for (auto& r : calls)
    {
        // Arguments are turned to text one by one and joined, so a call of kind with 3 reads
        // "kind(3)".
        juce::StringArray a;
        for (auto& v : r.args)
            a.add (v.toString());
        s << r.name << "(" << a.joinIntoString (", ") << ")\n";
    }
    // A failure message for an empty log would otherwise end in nothing and look cut off.
    return s.isEmpty() ? juce::String ("(no calls)") : s;
}

EditorStandIn::EditorStandIn()
{
    setSize (600, 520);
}

EditorStandIn::~EditorStandIn()
{
    // Detaches the children without deleting them, since the tests own them, and does it while the
    // log and the processor still exist.
    removeAllChildren();
}

void EditorStandIn::hold (juce::Component& c, juce::Rectangle<int> designBounds)
{
    // Joins the child to this parent first, then places it, so resized runs with the parent
    // already known.
    addAndMakeVisible (c);
    c.setBounds (designBounds);
}

juce::Image snapshot (juce::Component& c, float scale)
{
    // Rounded up so that a partly covered last pixel is kept: 472 at 4/3 is 629.33 and gives 630.
    // At least one pixel, because an image cannot have an empty side.
    const int w = juce::jmax (1, (int) std::ceil (c.getWidth() * scale));
    const int h = juce::jmax (1, (int) std::ceil (c.getHeight() * scale));
    // Cleared to transparent, so pixels the component leaves alone keep alpha 0. The software type
    // fixes the renderer and so keeps colours comparable between machines.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // The true makes JUCE ignore the component's own alpha level, so a faded component is still
    // pictured at full strength.
    c.paintEntireComponent (g, true);
    return image;
}

// Rounds down to the pixel that contains the point: 16.5 at scale 2 reads column 33. Points
// outside the image read the nearest border pixel, so a wrong coordinate gives a colour and no
// error.
juce::Colour probe (const juce::Image& image, float scale, juce::Point<float> design)
{
    const int x = juce::jlimit (0, image.getWidth() - 1, (int) std::floor (design.x * scale));
    const int y = juce::jlimit (0, image.getHeight() - 1, (int) std::floor (design.y * scale));
    return image.getPixelAt (x, y);
}

juce::File failureImageFolder()
{
    auto env = juce::SystemStats::getEnvironmentVariable ("ZEMBRIT_GUI_FAILURES", {});
    if (env.isNotEmpty())
        return juce::File (env);
    return juce::File::getCurrentWorkingDirectory().getChildFile ("gui-failures");
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // A JUCE file stream appends to an existing file, so an older picture has to go first or the
    // new one would be written behind it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

namespace
{
// The largest difference of any one channel, not a sum: (10, 20, 30) against (12, 20, 25) with
// equal alpha gives 5. Alpha counts like the colours.
int channelDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()),
                       std::abs ((int) a.getAlpha() - (int) b.getAlpha()));
}

// Called only once a probe has failed, so passing tests write no files. A later failure with the
// same name replaces the picture.
juce::String savedFailure (const juce::Image& image, const juce::String& pngName)
{
    auto name = pngName.endsWithIgnoreCase (".png") ? pngName : pngName + ".png";
    auto file = failureImageFolder().getChildFile (name);
    return writePng (image, file) ? " (picture: " + file.getFullPathName() + ")"
                                  : juce::String (" (picture could not be written)");
}
} // namespace

::testing::AssertionResult pixelNear (const juce::Image& image, float scale, juce::Point<float> design,
                                      juce::Colour expected, int tolerance, const juce::String& pngName)
{
    auto got = probe (image, scale, design);
    // The limit is inclusive: with a tolerance of 3, a channel that is off by exactly 3 still
    // passes.
    if (channelDistance (got, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel at (" << design.x << ", " << design.y << ") is " << got.toDisplayString (true)
           << ", expected " << expected.toDisplayString (true) << " within " << tolerance
           << savedFailure (image, pngName);
}

::testing::AssertionResult pixelDiffers (const juce::Image& image, float scale, juce::Point<float> design,
                                         juce::Colour background, int tolerance, const juce::String& pngName)
{
    auto got = probe (image, scale, design);
    // Strictly more than the tolerance, the exact opposite of pixelNear, so a pixel cannot count
    // as both near the background and different from it.
    if (channelDistance (got, background) > tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel at (" << design.x << ", " << design.y << ") is " << got.toDisplayString (true)
           << ", the background: nothing drawn there" << savedFailure (image, pngName);
}

double medianPaintMs (juce::Component& c, float scale, int runs)
{
    const int w = juce::jmax (1, (int) std::ceil (c.getWidth() * scale));
    const int h = juce::jmax (1, (int) std::ceil (c.getHeight() * scale));
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    std::vector<double> times;
    // Paints runs + 1 times and drops the first, which also pays for filling glyph and image
    // caches.
    for (int i = 0; i <= runs; ++i)
    {
        // Clearing happens before the clock is read, so it does not count as paint time.
        image.clear (image.getBounds());
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        {
            // The inner block destroys the graphics context before the second clock reading, so
            // work it finishes on destruction is included.
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            c.paintEntireComponent (g, true);
        }
        const double t1 = juce::Time::getMillisecondCounterHiRes();
        if (i > 0)
            times.push_back (t1 - t0);
    }
    std::sort (times.begin(), times.end());
    // With 15 sorted times this is the eighth, so a few slow outliers do not move it. An even
    // count takes the upper of the two middle values, and zero runs give 0.
    return times.empty() ? 0.0 : times[times.size() / 2];
}

juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                             int clicks, bool dragged, juce::Point<float> downPosition)
{
    // The same moment serves as event time and press time, so a component that measures how long
    // the button was held sees zero.
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, downPosition, now, clicks, dragged);
}

namespace
{
juce::ModifierKeys withButton (juce::ModifierKeys mods)
{
    // Plain or keyboard-only modifiers get the left button added; a caller that passes the right
    // button keeps it.
    return mods.isAnyMouseButtonDown() ? mods : mods.withFlags (juce::ModifierKeys::leftButtonModifier);
}
} // namespace

void mouseMove (juce::Component& c, juce::Point<float> p)
{
    // Handlers may read the global modifiers instead of the event, so both must say that no button
    // is down.
    juce::ModifierKeys::currentModifiers = {};
    c.mouseMove (mouseEvent (c, p, {}, 0, false, p));
}

void mouseExit (juce::Component& c, juce::Point<float> p)
{
    juce::ModifierKeys::currentModifiers = {};
    c.mouseExit (mouseEvent (c, p, {}, 0, false, p));
}

void mouseDown (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, int clicks)
{
    auto m = withButton (mods);
    // Set before the handler runs and left in place afterwards, so the button counts as held until
    // mouseUp clears it.
    juce::ModifierKeys::currentModifiers = m;
    c.mouseDown (mouseEvent (c, p, m, clicks, false, p));
}

void mouseDrag (juce::Component& c, juce::Point<float> from, juce::Point<float> p, juce::ModifierKeys mods)
{
    auto m = withButton (mods);
    juce::ModifierKeys::currentModifiers = m;
    // Passes the press position along with the current one, so distances from the drag start come
    // out right.
    c.mouseDrag (mouseEvent (c, p, m, 1, true, from));
}

void mouseUp (juce::Component& c, juce::Point<float> from, juce::Point<float> p, juce::ModifierKeys mods, int clicks)
{
    auto m = withButton (mods);
    // The released button is still in the event's modifiers, as JUCE delivers it, and the global
    // state is cleared only afterwards. The event counts as dragged only if the release point
    // differs from the press point.
    c.mouseUp (mouseEvent (c, p, m, clicks, from != p, from));
    juce::ModifierKeys::currentModifiers = {};
}

void click (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    mouseDown (c, p, mods, 1);
    mouseUp (c, p, p, mods, 1);
}

void doubleClick (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods)
{
    click (c, p, mods);
    mouseDown (c, p, mods, 2);
    // Sent between the second press and its release, the order in which JUCE delivers a
    // double-click.
    c.mouseDoubleClick (mouseEvent (c, p, withButton (mods), 2, false, p));
    mouseUp (c, p, p, mods, 2);
}

void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps, juce::ModifierKeys mods)
{
    mouseDown (c, from, mods, 1);
    // Zero or negative steps become one, which avoids a division by zero and still sends a drag
    // event at the end point.
    steps = juce::jmax (1, steps);
    // Starts at 1, so the first drag event has already moved: from x 0 to 80 in 8 steps gives 10,
    // 20 and so on up to 80.
    for (int i = 1; i <= steps; ++i)
        mouseDrag (c, from, from + (to - from) * ((float) i / (float) steps), mods);
    mouseUp (c, from, to, mods, 1);
}

void wheel (juce::Component& c, juce::Point<float> p, float deltaY, juce::ModifierKeys mods)
{
    juce::MouseWheelDetails details;
    // A plain vertical notch: no sideways part, no smooth scrolling and no inertia, so only deltaY
    // decides what the component does.
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    c.mouseWheelMove (mouseEvent (c, p, mods, 0, false, p), details);
}

// Calls the override directly, so the component needs no keyboard focus. The result tells whether
// it used the key.
bool key (juce::Component& c, const juce::KeyPress& k) { return c.keyPressed (k); }

void setHover (juce::Component& c, float amount)
{
    // Stored as a property because a component without a window cannot have the mouse over it; the
    // repaint makes the new value show.
    c.getProperties().set ("hover", amount);
    c.repaint();
}

void dispatchMessages (int ms)
{
    // Everything posted before this call is delivered first, however long a loaded machine keeps
    // this thread waiting: a marker posted behind it runs last (the queue is first in, first out).
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    const double start = juce::Time::getMillisecondCounterHiRes();
    // Runs the loop in slices of 5 ms until the marker arrives, with ten seconds as the limit so
    // that a blocked queue cannot hang the test run.
    while (! *delivered && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    // Waiting for the marker counts towards ms: if it took 12 of 30 ms, the loop runs for 18 more.
    // When it took longer than ms, nothing is added.
    const double left = (double) ms - (juce::Time::getMillisecondCounterHiRes() - start);
    if (left > 0.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) left);
}
} // namespace zbgui
