#include "tools/snapshots/SnapshotRegistry.h"
#include "platform/PlatformFolders.h"
#include "sound/SampleRef.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/Palette.h"

#include <cmath>

// The window while files come in: the crop overlay reading and choosing, the question before a
// sound is replaced, and the status card of a track whose sound is missing, unreadable or
// loading for the first time.

namespace
{
/** The whole window, with its reads done at once so that the picture shows their result. */
class IntakePicture : public juce::Component
{
public:
    IntakePicture (ZembritProcessor& p, const std::function<void (ZembritEditor&, ZembritProcessor&)>& setUp)
    {
        ZembritEditor::Services services;
        services.jobMode = JobRunner::Mode::inlined;
        editor = std::make_unique<ZembritEditor> (p, services);
        editor->setSize (ZembritEditor::designWidth, ZembritEditor::designHeight);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setUp (*editor, p);
    }

    ~IntakePicture() override
    {
        editor.reset();
        makeEmbeddedTypefaces();
    }

private:
    std::unique_ptr<ZembritEditor> editor;
};

juce::File intakeFolder() { return zembrit::platform::documentsFolder().getChildFile ("Snapshot Intake"); }

/** A 16-bit WAV of a drum loop's shape: a pause, then decaying hits every half second. */
juce::File writeLoop (const juce::String& name, double seconds, double silentStart)
{
    const auto file = intakeFolder().getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    constexpr double rate = 8000.0;
    juce::WavAudioFormat wav;
    auto out = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, 1, 16, {}, 0));
    if (writer == nullptr)
        return {};
    out.release();
    const auto total = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (1, total);
    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        const double inBeat = std::fmod (t, 0.5);
        const float level = t < silentStart ? 0.0f : (float) (std::exp (-inBeat * 12.0) * (0.5 + 0.4 * std::sin (t * 0.3)));
        buffer.setSample (0, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * t));
    }
    writer->writeFromAudioSampleBuffer (buffer, 0, total);
    return file;
}

std::unique_ptr<juce::Component> picture (SnapshotContext& c, std::function<void (ZembritEditor&, ZembritProcessor&)> setUp)
{
    return std::make_unique<IntakePicture> (c.processor, setUp);
}

void selectUserTrack (ZembritEditor& e)
{
    e.selectTrack (6);
    e.refreshTrackPage();
}

void showStatus (ZembritEditor& e, ZembritProcessor& p, int status, const juce::String& path, const juce::String& text)
{
    // The last user track: no picture before this one gave it a sound.
    e.selectTrack (7);
    p.loaderIdleEvent.wait (10000);
    {
        const juce::ScopedLock sl (p.loaderLock);
        SampleRef ref;
        ref.path = path;
        p.slotSources[7] = ref;
        p.slotStatusTexts[7] = text;
        p.slotStatuses[7] = status;
    }
    e.refreshSampleName();
    e.updateSampleStatus();
    e.refreshTrackPage();
}
} // namespace

ZEMBRIT_SNAPSHOT ("editor-intake", "crop-reading", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, ZembritProcessor&) {
        selectUserTrack (e);
        e.addFilesToTrack ({ writeLoop ("Long Take.wav", 95.0, 12.0).getFullPathName() });
        // As it looks while the overview is still being read.
        e.cropOverlay.peakMin.clear();
        e.cropOverlay.peakMax.clear();
        e.cropOverlay.durationSeconds = 0.0;
        e.cropOverlay.startSeconds = 0.0;
    });
});

ZEMBRIT_SNAPSHOT ("editor-intake", "crop-choosing", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, ZembritProcessor&) {
        selectUserTrack (e);
        e.addFilesToTrack ({ writeLoop ("Long Take.wav", 95.0, 12.0).getFullPathName() });
    });
});

ZEMBRIT_SNAPSHOT ("editor-intake", "replace-prompt", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, ZembritProcessor&) {
        selectUserTrack (e);
        const auto first = writeLoop ("First.wav", 2.0, 0.0);
        e.addFilesToTrack ({ first.getFullPathName() });
        e.filesDropped ({ writeLoop ("Second.wav", 2.0, 0.0).getFullPathName() }, 300, 300);
    });
});

ZEMBRIT_SNAPSHOT ("editor-intake", "status-missing", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, ZembritProcessor& p) {
        showStatus (e, p, 3, "/home/someone/Music/Sample Packs/Old Drive/Breaks/Amen Break 136bpm.wav", {});
    });
});

ZEMBRIT_SNAPSHOT ("editor-intake", "status-unreadable", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, ZembritProcessor& p) {
        showStatus (e, p, 4, "/home/someone/Music/broken.wav", "The audio data is damaged");
    });
});

ZEMBRIT_SNAPSHOT ("editor-intake", "status-loading", [] (SnapshotContext& c) {
    return picture (c, [] (ZembritEditor& e, ZembritProcessor& p) {
        showStatus (e, p, 1, "/home/someone/Music/Deep Kick.wav", {});
    });
});
