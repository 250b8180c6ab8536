#pragma once

// A real editor on a real processor in a redirected home, with generated sound files, for the
// tests of how files reach a track and what the window says about them.

#include "engine/EngineTestHelpers.h"
#include "gui/support/GuiHarness.h"
#include "sound/SampleLibrary.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/EmbeddedTypefaces.h"
#include "ui/look/Palette.h"

#include <cmath>
#include <functional>

namespace zbgui
{
class IntakeFixture : public ::testing::Test
{
protected:
    static constexpr int userSlot = 6;  // "7 User": no factory folder, empty at start

    void SetUp() override
    {
        // The construction's default sounds are served before a test changes any source.
        proc().loaderIdleEvent.wait (10000);
        reopen (JobRunner::Mode::inlined);
    }

    void TearDown() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

    /** A new window with its file dialog behind the recording seam. */
    void reopen (JobRunner::Mode mode)
    {
        editor.reset();
        ZembritEditor::Services services;
        services.clock = &clock;
        services.jobMode = mode;
        services.launchChooser = [this] (juce::FileChooser&, int flags, std::function<void (const juce::FileChooser&)> done) {
            chooserFlags = flags;
            ++chooserLaunches;
            chooserDone = std::move (done);
        };
        editor = std::make_unique<ZembritEditor> (proc(), services);
        editor->setSize (600, 520);
    }

    ZembritProcessor& proc() { return home.processor(); }
    const juce::File& root() const { return home.root(); }

    void setParameter (const juce::String& id, float value)
    {
        auto* p = home.parameters().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    float parameter (const juce::String& id) { return readParameter (home.parameters(), id); }
    float defaultOf (const juce::String& id)
    {
        auto* p = home.parameters().getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getDefaultValue()) : NAN;
    }

    /** A 16-bit WAV file of the length, by default a quiet 220 Hz sine. */
    static juce::File writeWav (const juce::File& file, double seconds, double rate = 48000.0,
                                std::function<float (double)> sample = {}, int channels = 1)
    {
        if (! sample)
            sample = [] (double t) { return 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t); };
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::WavAudioFormat wav;
        auto out = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (out.get(), rate, (unsigned int) channels, 16, {}, 0));
        if (writer == nullptr)
            return {};
        out.release();
        const auto total = (juce::int64) std::llround (seconds * rate);
        constexpr int blockSize = 65536;
        juce::AudioBuffer<float> block (channels, blockSize);
        for (juce::int64 pos = 0; pos < total; pos += blockSize)
        {
            const int n = (int) juce::jmin ((juce::int64) blockSize, total - pos);
            for (int i = 0; i < n; ++i)
            {
                const float v = sample ((double) (pos + i) / rate);
                for (int ch = 0; ch < channels; ++ch)
                    block.setSample (ch, i, v);
            }
            writer->writeFromAudioSampleBuffer (block, 0, n);
        }
        return file;
    }

    static juce::File writeText (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    int requestCount (int slot)
    {
        const juce::ScopedLock sl (proc().loaderLock);
        return (int) proc().requestCounters[(size_t) slot];
    }

    static bool historyHolds (int slot, const juce::File& file)
    {
        const auto library = loadSampleLibrary();
        for (const auto& ref : library.entries[(size_t) slot])
            if (ref.path == file.getFullPathName())
                return true;
        return false;
    }

    ZembritProcessor::SampleBuffer::Ptr preview()
    {
        const juce::SpinLock::ScopedLockType sl (proc().bufferLock);
        return proc().currentPreview;
    }
    double previewSeconds()
    {
        auto b = preview();
        return b != nullptr ? b->numSamples / b->sampleRate : 0.0;
    }
    juce::uint64 previewSerial()
    {
        auto b = preview();
        return b != nullptr ? b->serial : 0;
    }

    /** Delivers the message loop's hand-backs until the condition holds (10 s at most). */
    static bool deliverUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 2000; ++i)
        {
            if (condition())
                return true;
            dispatchMessages (5);
        }
        return condition();
    }

    /** Sets what the loader would have published for a slot, for the status texts. */
    void pokeSlot (int slot, const SampleRef& source, int status, const juce::String& text = {})
    {
        const juce::ScopedLock sl (proc().loaderLock);
        proc().slotSources[(size_t) slot] = source;
        proc().slotStatusTexts[(size_t) slot] = text;
        proc().slotStatuses[(size_t) slot] = status;
    }

    ProcessorHome home;
    ManualClock clock { 1000.0 };
    std::unique_ptr<ZembritEditor> editor;
    int chooserFlags = 0, chooserLaunches = 0;
    std::function<void (const juce::FileChooser&)> chooserDone;
};
} // namespace zbgui
