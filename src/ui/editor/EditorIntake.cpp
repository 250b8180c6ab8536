// How files become a track's sound from the window: the drop target (what it accepts, the drop
// hint, the question before a sound is replaced), adding a batch of files, the crop overlay for
// files longer than 30 s (a queue, an overview read, a playing preview of the chosen window) and
// the one end of every road, assignSourceToTrack and requestTrackLoad.
//
// No file is decoded on the message thread. Each read (the files of a drop, a browsed file, the
// overview, the preview window, the accepted crop's check) is a job on the window's runner whose
// verdict comes back on the message thread, in the order the steps need it; a newer request of
// the same kind cancels the older one, whose result never arrives. A read that comes back for a
// track that is no longer selected is dropped, as the tick drops a crop whose track changed:
// nothing lands on a track the user did not drop it on.

#include "core/ZembritProcessor.h"
#include "platform/PlatformFolders.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/DrawingFunctions.h"

namespace
{
juce::String slotParameterId (const char* base, int slot) { return juce::String (base) + juce::String (slot); }

/** The name a message shows for a file: without its extension, in capitals. */
juce::String shownNameOf (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension().toUpperCase();
}

bool startsWithFactoryFolder (const SampleRef& ref) { return ref.rel.startsWith ("Factory Sounds/"); }

/** A path that names a place by itself: one that starts at the root or with a drive letter. */
bool isAbsoluteSamplePath (const juce::String& path)
{
    return path.startsWithChar ('/') || path.startsWithChar ('\\')
        || (path.length() >= 2 && juce::CharacterFunctions::isLetter (path[0]) && path[1] == ':');
}

/** Reads a file as the loader would and keeps only the verdict; the audio is thrown away. */
ZembritEditor::FileVerdict readVerdict (const juce::String& path, double cropStart, const JobRunner::Token& token)
{
    const auto result = loadSoundFile (juce::File (path), cropStart, [&token] { return token.shouldStop(); });
    return { path, result.title, result.detail, result.tooLong };
}
} // namespace

//==============================================================================
const juce::String& ZembritEditor::acceptedFileWildcards()
{
    // Built once per process: it needs a format manager, and a drag asks at every move.
    static const juce::String list = [] {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return formats.getWildcardForAllFormats() + ";*.zbdrum";
    }();
    return list;
}

bool ZembritEditor::matchesAcceptedWildcard (const juce::String& fileName)
{
    static const juce::StringArray wildcards = [] {
        auto parts = juce::StringArray::fromTokens (acceptedFileWildcards(), ";", {});
        parts.trim();
        parts.removeEmptyStrings();
        return parts;
    }();
    for (const auto& w : wildcards)
        if (fileName.matchesWildcard (w, true))
            return true;
    return false;
}

bool ZembritEditor::isAcceptedDropFile (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;
    const juce::File file (path);
    if (! file.existsAsFile())
        return false;

    // The export menu renders its loops into "Zembrit Export ..." directly inside the private
    // temporary folder; dropping one back would load the window's own output.
    const auto parent = file.getParentDirectory();
    if (parent.getFileName().startsWith ("Zembrit Export "))
    {
        const auto temp = zembrit::platform::temporaryFolder();
        if (temp != juce::File()
            && parent.getParentDirectory().getFullPathName().equalsIgnoreCase (temp.getFullPathName()))
            return false;
    }
    return matchesAcceptedWildcard (file.getFileName());
}

bool ZembritEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isAcceptedDropFile (f))
            return true;
    return false;
}

void ZembritEditor::fileDragEnter (const juce::StringArray&, int, int)
{
    if (auto* p = findProcessor())
        sampleEditor.setDropHint (true, trackLabel (p->selectedSlot()));
}

void ZembritEditor::fileDragExit (const juce::StringArray&)
{
    sampleEditor.setDropHint (false, {});
}

void ZembritEditor::filesDropped (const juce::StringArray& files, int, int)
{
    lastInputMs = juce::Time::getMillisecondCounterHiRes();
    sampleEditor.setDropHint (false, {});

    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    bool anyAccepted = false;
    for (const auto& f : files)
        anyAccepted = anyAccepted || isAcceptedDropFile (f);

    if (anyAccepted && ! p->getSlotSource (t).isEmpty())
    {
        droppedFiles = files;
        if (pageMode != 0)
            setPageMode (0);
        slicePrompt.detail = readParameter (p->parameterTree, slotParameterId ("resynth", t)) > 0.5f
                               ? "THE CURRENT SAMPLE AND ITS RESYNTHESIS WILL BE LOST"
                               : "THE CURRENT SAMPLE WILL BE DISCARDED";
        slicePrompt.showBarsHint = isSliceMode (t);
        slicePrompt.show (4, t);
        // The card waits until the sliding page has shut; the frame update shows it then.
        if (panelOpen > 0.0f)
            slicePrompt.setVisible (false);
        return;
    }
    addFilesToTrack (files);
}

//==============================================================================
void ZembritEditor::addFilesToTrack (const juce::StringArray& files)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();

    juce::StringArray accepted;
    for (const auto& f : files)
        if (isAcceptedDropFile (f))
            accepted.add (f);

    ++fileReadsStarted;
    jobs->submit (fileReadChannel, [this, t, accepted] (const JobRunner::Token& token) -> std::function<void()> {
        std::vector<FileVerdict> verdicts;
        for (const auto& path : accepted)
        {
            if (token.shouldStop())
                return {};
            verdicts.push_back (readVerdict (path, -1.0, token));
        }
        if (token.shouldStop())
            return {};
        return [this, t, verdicts = std::move (verdicts)] { filesRead (t, verdicts); };
    });
}

void ZembritEditor::filesRead (int t, const std::vector<FileVerdict>& verdicts)
{
    auto* p = findProcessor();
    if (p == nullptr || p->selectedSlot() != t)
        return;

    bool chosen = false;
    SampleRef reference;
    juce::StringArray failedNames;
    juce::String firstTitle, firstDetail;
    for (const auto& v : verdicts)
    {
        if (v.title.isNotEmpty() && v.tooLong)
        {
            pendingFiles.add (v.path);
        }
        else if (v.title.isNotEmpty())
        {
            failedNames.add (juce::File (v.path).getFileNameWithoutExtension());
            if (failedNames.size() == 1)
            {
                firstTitle = v.title;
                firstDetail = v.detail;
            }
        }
        else
        {
            const auto ref = SampleRef::fromFile (juce::File (v.path), libraryFolder(), -1.0);
            if (! chosen)
            {
                reference = ref;
                chosen = true;
            }
            else if (! startsWithFactoryFolder (ref))
            {
                addToSampleLibrary (t, ref);
            }
        }
    }

    if (chosen)
        assignSourceToTrack (reference);

    if (failedNames.size() == 1)
        sampleEditor.flashMessage (firstTitle, firstDetail, failedNames[0].toUpperCase());
    else if (failedNames.size() >= 2)
        sampleEditor.flashMessage (juce::String (failedNames.size()) + " FILES NOT ADDED", firstDetail,
                                   failedNames.joinIntoString (", ").toUpperCase());

    if (cropFile.isEmpty())
        readNextPendingFile();
}

//==============================================================================
void ZembritEditor::assignSourceToTrack (const SampleRef& reference)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    const int t = p->selectedSlot();
    // A sound the user brings in over the synthesize page is kept as USE keeps a design: a
    // later CANCEL would otherwise put the sound from before the page over it.
    if (synthPage.pageSlot == t)
        closeSynthPage (true);
    if (! startsWithFactoryFolder (reference))
        addToSampleLibrary (t, reference);
    resetResynthParameters (t);
    requestTrackLoad (*p, t, reference);
    resetTrim (t);
    ensureFactoryFolders();
    refreshSampleName();
    if (isAbsoluteSamplePath (reference.path))
    {
        sampleBrowser.savedLists.addRecent (reference.path);
        sampleBrowser.setCurrentFile (reference.path);
    }
}

void ZembritEditor::resetResynthParameters (int track)
{
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    for (auto* base : { "resynth", "bodyAir", "snap", "density", "formant" })
    {
        if (auto* param = p->parameterTree.getParameter (slotParameterId (base, track)))
        {
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->getDefaultValue());
            param->endChangeGesture();
        }
    }
    resynthBox.repaint();
}

void ZembritEditor::requestTrackLoad (ZembritProcessor& proc, int t, const SampleRef& reference)
{
    if (! juce::isPositiveAndBelow (t, ZembritProcessor::numSlots))
        return;
    {
        // Held only here: the marks keep the buffer's serial, never the buffer.
        const auto before = proc.getSlotBuffer (t);
        pendingChromatic[(size_t) t] = before != nullptr && before->realtimeFm ? 1 : 2;
        pendingGateCheck[(size_t) t] = true;
        pendingNewSound[(size_t) t] = true;
        bufferAtLoadRequest[(size_t) t] = before != nullptr ? before->serial : 0;
    }
    proc.slotSlices[(size_t) t].sensitivity.exchange (0.5f);
    proc.slotSlices[(size_t) t].groove.exchange (1.0f);
    proc.requestSlotLoad (t, reference, true);
}

void ZembritEditor::ensureFactoryFolders()
{
    for (int slot = 0; slot < ZembritProcessor::numSlots; ++slot)
    {
        const auto folder = slotFactorySoundsFolder (slot);
        if (folder != juce::File())
            folder.createDirectory();  // a failure leaves the arrows nothing to step through
    }
    refreshSampleName();
}

//==============================================================================
void ZembritEditor::readNextPendingFile()
{
    auto* p = findProcessor();
    // One crop at a time: while a file is shown or an accepted one is checked, the queue waits.
    if (p == nullptr || pendingFiles.isEmpty() || cropFile.isNotEmpty() || cropCheckPending)
        return;

    cropFile = pendingFiles[0];
    pendingFiles.remove (0);
    cropTrack = p->selectedSlot();

    if (cropOverlay.getParentComponent() == nullptr)
    {
        content.addChildComponent (cropOverlay);
        cropOverlay.setBounds (0, 0, designWidth, designHeight);
    }
    cropOverlay.fileLabel = shownNameOf (cropFile);
    cropOverlay.trackName = trackLabel (cropTrack);
    cropOverlay.peakMin.clear();
    cropOverlay.peakMax.clear();
    cropOverlay.durationSeconds = 0.0;
    cropOverlay.startSeconds = 0.0;
    cropOverlay.boxDragging = false;
    cropOverlay.setVisible (true);
    cropOverlay.toFront (false);
    cropOverlay.grabKeyboardFocus();
    cropOverlay.repaint();

    const int request = ++cropRequest;
    const auto path = cropFile;
    jobs->submit (overviewChannel, [this, path, request] (const JobRunner::Token& token) -> std::function<void()> {
        // The read stops between blocks once the crop is cancelled or the window closes.
        auto overview = readWaveformOverview (juce::File (path), [&token] { return token.shouldStop(); });
        if (token.shouldStop())
            return {};
        return [this, request, overview = std::move (overview)] {
            if (request == cropRequest)
                fileDecoded (overview);
        };
    });
}

void ZembritEditor::fileDecoded (const WaveformOverview& overview)
{
    if (overview.valid)
    {
        const double length = overview.lengthSeconds;
        const double latest = juce::jmax (length - 30.0, 0.0);
        const double start = juce::jmax (0.0, juce::jmin (latest, overview.firstLoudSeconds));
        cropOverlay.peakMin = overview.columnMin;
        cropOverlay.peakMax = overview.columnMax;
        cropOverlay.durationSeconds = length;
        cropOverlay.startSeconds = start;
        cropOverlay.repaint();
        previewCrop (start);
        return;
    }

    sampleEditor.flashMessage (zembrit::loadtext::cantRead, zembrit::loadtext::notAudio, shownNameOf (cropFile));
    cropOverlay.close();
    cropFile = {};
    readNextPendingFile();
}

void ZembritEditor::previewCrop (double startSeconds)
{
    if (findProcessor() == nullptr || cropFile.isEmpty())
        return;
    const auto path = cropFile;
    const int request = cropRequest;
    jobs->submit (previewChannel, [this, path, request, startSeconds] (const JobRunner::Token& token) -> std::function<void()> {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (! readAudioWindow (juce::File (path), startSeconds, audio, rate) || audio.getNumSamples() < 1
            || token.shouldStop())
            return {};
        ZembritProcessor::SampleBuffer::Ptr buffer (new ZembritProcessor::SampleBuffer());
        buffer->numChannels = audio.getNumChannels();
        buffer->numSamples = audio.getNumSamples();
        buffer->sourceSamples = audio.getNumSamples();
        buffer->sampleRate = rate;
        buffer->audio = std::move (audio);
        return [this, path, request, buffer] {
            // A preview for a crop that has been cancelled or replaced meanwhile stays silent.
            if (request != cropRequest || path != cropFile)
                return;
            if (auto* p = findProcessor())
                p->setPreviewBuffer (buffer);
        };
    });
}

void ZembritEditor::finishCrop (bool accept)
{
    auto* p = findProcessor();
    if (p == nullptr || cropFile.isEmpty())
        return;

    if (accept)
    {
        const double start = cropOverlay.startSeconds;
        const auto path = cropFile;
        const int track = cropTrack;
        cropOverlay.close();
        cropFile = {};
        jobs->cancel (previewChannel);  // a window still being read is not wanted; one playing plays on
        cropCheckPending = true;
        jobs->submit (cropCheckChannel, [this, path, start, track] (const JobRunner::Token& token) -> std::function<void()> {
            auto verdict = readVerdict (path, start, token);
            if (token.shouldStop())
                return {};
            return [this, path, start, track, verdict] { cropChecked (track, path, start, verdict); };
        });
        return;
    }

    p->stopPreview();
    ++cropRequest;
    jobs->cancel (overviewChannel);
    jobs->cancel (previewChannel);
    cropOverlay.close();
    cropFile = {};
    readNextPendingFile();
}

void ZembritEditor::cropChecked (int track, const juce::String& path, double start, const FileVerdict& verdict)
{
    cropCheckPending = false;
    auto* p = findProcessor();
    if (p == nullptr)
        return;
    // Another track was chosen while the crop was checked: as the tick does for a shown crop,
    // the crop and the whole queue go, and nothing lands on the newly selected track.
    if (p->selectedSlot() != track)
    {
        pendingFiles.clear();
        return;
    }
    if (verdict.title.isNotEmpty())
        sampleEditor.flashMessage (verdict.title, verdict.detail, shownNameOf (path));
    else
        assignSourceToTrack (SampleRef::fromFile (juce::File (path), libraryFolder(), start));
    readNextPendingFile();
}

void ZembritEditor::cancelPendingCrop()
{
    pendingFiles.clear();
    if (cropFile.isEmpty())
        return;
    if (auto* p = findProcessor())
        p->stopPreview();
    ++cropRequest;
    jobs->cancel (overviewChannel);
    jobs->cancel (previewChannel);
    cropOverlay.close();
    cropFile = {};
}

void ZembritEditor::wireIntake()
{
    cropOverlay.onStartChange = [this] (double start) { previewCrop (start); };
    cropOverlay.onAccept = [this] (double) { finishCrop (true); };
    cropOverlay.onCancel = [this] { finishCrop (false); };
}
