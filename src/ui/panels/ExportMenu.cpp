/*
 * Shows a popup with three rows, the shown track, the master mix and all audible tracks, that can
 * be dragged out as WAV files. Opening goes through refresh(), which snapshots the processor's
 * settings, fills in the row texts and submits a render job. The job writes its files into a
 * temporary folder and returns a function that passes their paths to deliverExportFiles(). Only
 * then do the rows become draggable. A job number, raised by each refresh, keeps the results of an
 * older job out of a newer menu.
 */
#include "ui/panels/ExportMenu.h"

#include "core/TextConstants.h"
#include "core/ZembritProcessor.h"
#include "engine/LoopRender.h"
#include "platform/PlatformFolders.h"
#include "ui/jobs/JobRunner.h"
#include "ui/look/DrawingFunctions.h"
#include "ui/look/InstrumentTabs.h"
#include "ui/look/Palette.h"
#include "ui/panels/PresetMenu.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** An output stream on a file descriptor this code opened itself: the framework's file stream
    opens by name and appends to what it finds, which is what the export must not do. Buffered;
    the WAV writer seeks back to finish its header. */
class DescriptorOutputStream : public juce::OutputStream
{
public:
    // Takes over the descriptor: the destructor closes it, so the caller must not.
    explicit DescriptorOutputStream (int descriptor) : fd (descriptor) { buffer.ensureSize (bufferSize); }
    ~DescriptorOutputStream() override
    {
        // Must come before the close, or the bytes still in the buffer would be lost.
        flushBuffer();
        if (fd >= 0)
            ::close (fd);
    }

    // Once set, the failure flag is never cleared, so one check after the last write covers the
    // whole file.
    bool failed() const noexcept { return failure; }

    void flush() override { flushBuffer(); }

    bool setPosition (juce::int64 newPosition) override
    {
        // The buffered bytes belong at the old position, so they go out before the seek. Either
        // step failing marks the stream as failed for good.
        if (! flushBuffer() || ::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return (failure = true, false);
        position = newPosition;
        return true;
    }

    // position is the file offset where the buffer begins. With 16384 bytes written out and 100
    // waiting, the stream stands at 16484.
    juce::int64 getPosition() override { return position + (juce::int64) used; }

    bool write (const void* data, size_t size) override
    {
        if (failure)
            return false;
        // With 16000 bytes waiting, a write of 1000 would pass 16384, so the buffer is emptied
        // first and the new bytes start it afresh.
        if (used + size > bufferSize && ! flushBuffer())
            return false;
        // A block at least as large as the buffer goes straight to the file. The buffer is empty
        // at this point, so the byte order is kept.
        if (size >= bufferSize)
            return writeAll (data, size) && (position += (juce::int64) size, true);
        std::memcpy (static_cast<char*> (buffer.getData()) + used, data, size);
        used += size;
        return true;
    }

private:
    static constexpr size_t bufferSize = 16384;

    bool writeAll (const void* data, size_t size)
    {
        auto* p = static_cast<const char*> (data);
        while (size > 0)
        {
            // The system may accept fewer bytes than asked or be interrupted by a signal, so the
            // loop advances by what was taken and retries after EINTR. A result of 0 counts as
            // failure, which keeps the loop from spinning without progress.
            const auto n = ::write (fd, p, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return (failure = true, false);
            p += n;
            size -= (size_t) n;
        }
        return true;
    }

    bool flushBuffer()
    {
        // With nothing to write it still reports an earlier failure, so a flush cannot hide one.
        if (used == 0)
            return ! failure;
        const bool ok = writeAll (buffer.getData(), used);
        // The buffer is emptied even when the write failed; the failure flag then makes write()
        // refuse more data.
        position += (juce::int64) used;
        used = 0;
        return ok;
    }

    int fd;
    juce::MemoryBlock buffer;
    size_t used = 0;
    juce::int64 position = 0;
    bool failure = false;
};

// Uses the tab's place on screen, counted from 1, not the slot index: a slot in third place gives
// "03". The leading zero keeps the files in tab order when sorted by name.
juce::String twoDigitTabNumber (int slot)
{
    return juce::String (InstrumentTabs::positionOfSlot (slot) + 1).paddedLeft ('0', 2);
}

juce::String tabNumber (int slot)
{
    return slotNumberText (slot);
}
} // namespace

// A strict less-than, as std::sort requires, so exports follow the order of the tabs and not that
// of the slots.
bool exportSlotOrder (int a, int b)
{
    return InstrumentTabs::positionOfSlot (a) < InstrumentTabs::positionOfSlot (b);
}

// The name is exact to the second, so two jobs begun within one second share a folder. Dots stand
// between the time's parts because a colon is not usable in file names everywhere. Returns an
// empty File when there is no temporary folder.
juce::File exportFolderFor (const juce::Time& startTime)
{
    const auto temp = zembrit::platform::temporaryFolder();
    if (temp == juce::File())
        return {};
    return temp.getChildFile ("Zembrit Export " + startTime.formatted ("%Y-%m-%d %H.%M.%S"));
}

// Writes a stereo 32-bit WAV and returns its full path, or an empty string on any failure.
juce::String writeLoopWav (const juce::File& folder, const juce::String& name, const juce::String& bpmText,
                           const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // Also catches a folder that could not be created earlier, since the job does not check that
    // itself. The writer is opened for two channels, so the buffer must have at least two.
    if (folder == juce::File() || ! folder.isDirectory() || folder.isSymbolicLink() || buffer.getNumChannels() < 2)
        return {};
    // The name can contain a slot's own name, so characters that are illegal in a file name, path
    // separators among them, are removed.
    const auto file = folder.getChildFile (juce::File::createLegalFileName (name + " " + bpmText + ".wav"));
    const auto path = file.getFullPathName();

    // A file or a link already there (a job earlier in the same second, or someone's link) is
    // removed, not followed; then the file is made new, and opening fails rather than follow a
    // link that appeared in between.
    if (::unlink (path.toRawUTF8()) != 0 && errno != ENOENT)
        return {};
    // O_EXCL makes the call fail if the name exists again after the unlink. Mode 0600 lets only
    // the current user read and write the file.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    auto stream = std::make_unique<DescriptorOutputStream> (fd);
    // Kept because ownership passes to the writer, while the stream's failure flag is still needed
    // after the samples are written.
    auto* streamPointer = stream.get();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, juce::AudioChannelSet::stereo(), 32, {}, 0));
    if (writer == nullptr)
    {
        // A failed createWriterFor leaves the stream with the caller. Releasing it closes the
        // descriptor before the file is deleted.
        stream.reset();
        file.deleteFile();
        return {};
    }
    stream.release(); // the writer owns it now

    bool ok = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    // The flush pushes buffered bytes out before failed() is asked; a full disk may show up only
    // then.
    ok = ok && writer->flush();
    ok = ok && ! streamPointer->failed();
    writer.reset(); // finishes the header and closes the file
    if (! ok)
    {
        // Removes the partial file, so a path is handed out only for a file whose writes
        // succeeded.
        file.deleteFile();
        return {};
    }
    return path;
}

juce::String renderTrackToFile (const ZembritProcessor& processor, const ExportMenu::Job& job, int slot,
                                const juce::File& folder, const juce::String& bpmText, const std::atomic<bool>* cancel)
{
    juce::AudioBuffer<float> buffer;
    // Renders a list of one slot, hence its address and a count of 1. For a slot named "Kick" in
    // third place at 120 bpm the file becomes "Zembrit 03 Kick 120bpm.wav".
    if (! renderLoop (processor, &slot, 1, false, job.tempo, job.sampleRate, buffer, cancel))
        return {};
    return writeLoopWav (folder, "Zembrit " + twoDigitTabNumber (slot) + " " + job.names[(size_t) slot], bpmText,
                         buffer, job.sampleRate);
}

//==============================================================================
ExportMenu::ExportMenu()
{
    // Needed for keyPressed() to receive the Escape key that closes the popup.
    setWantsKeyboardFocus (true);
    startExternalDrag = [this] (const juce::StringArray& files) {
        // Without a window there is nothing to drag from.
        return getPeer() != nullptr && juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, this, nullptr);
    };
}

ExportMenu::~ExportMenu()
{
    // The job stops within a block of its render; whatever it would hand back is dropped.
    if (jobs != nullptr)
        jobs->cancel (jobChannel);
}

// Repeats the card's origin and width that refresh() sets, 358, 30 and 236, so the two must change
// together. Row 1 starts at 30 + 28 + 28 = 86.
juce::Rectangle<float> ExportMenu::rowBounds (int row)
{
    return { 358.0f + 4.0f, 30.0f + 28.0f + 28.0f * (float) row, 236.0f - 8.0f, 28.0f };
}

// Top and left edges are inclusive, bottom and right exclusive, so a point on a border belongs to
// one row only. The title strip and the margins give -1.
int ExportMenu::rowAt (juce::Point<float> p) const
{
    for (int a = 0; a < 3; ++a)
    {
        const float top = card.getY() + 28.0f + 28.0f * (float) a;
        if (p.x >= card.getX() + 4.0f && p.x < card.getRight() - 4.0f && p.y >= top && p.y < top + 28.0f)
            return a;
    }
    return -1;
}

// Rebuilds the menu from the processor's present state, shows it and starts a new render. The
// older job is cancelled first, and without a processor nothing happens at all.
void ExportMenu::refresh()
{
    if (processor == nullptr)
        return;
    auto& p = *processor;
    if (jobs != nullptr)
        jobs->cancel (jobChannel);

    job = {};
    // The tempo is stored in hundredths: 12850 means 128.5 bpm. Zero or less falls back to 120,
    // and an unset sample rate to 44100.
    const double tempo = p.tempoTimes100.load() / 100.0;
    job.tempo = tempo > 0.0 ? tempo : 120.0;
    job.sampleRate = p.getSampleRate() > 0.0 ? p.getSampleRate() : 44100.0;
    job.shownSlot = juce::jlimit (0, 7, p.selectedSlot());
    for (int s = 0; s < 8; ++s)
    {
        job.names[(size_t) s] = p.getSlotName (s);
        const int status = p.getSlotStatus (s);
        // A slot counts as audible only with status 1 or 2, at least one active step and no
        // silencing. This list feeds both the mix and the row of all tracks.
        if ((status == 1 || status == 2) && p.activeSteps[(size_t) s].load() != 0 && ! p.isSlotSilenced (s))
            job.audibleSlots.add (s);
    }
    std::sort (job.audibleSlots.begin(), job.audibleSlots.end(), exportSlotOrder);

    int maxSteps = 0;
    for (int s : job.audibleSlots)
        maxSteps = juce::jmax (maxSteps, p.patternLengthWithCycles (s));

    const int s = job.shownSlot;
    const int len = p.patternLengths[s].load();
    const int c = p.cycleProduct (s);
    juce::String shownDetail;
    // A length of 16 with 3 cycles makes 48 steps, and both numbers are shown. A length of 64 with
    // 16 cycles would make 1024, above 512, so the processor's own total is shown and marked as
    // capped.
    if (len * c <= 512)
        shownDetail = c < 2 ? juce::String (len) + " STEPS"
                            : juce::String (len) + zembrit::text::spacedTimes() + juce::String (c) + " CYCLES";
    else
        shownDetail = juce::String (p.patternLengthWithCycles (s)) + " STEPS" + zembrit::text::spacedMiddleDot() + "CAPPED";

    rows[0].title = "TRACK " + tabNumber (s) + zembrit::text::spacedMiddleDot() + job.names[(size_t) s];
    // The first matching reason wins. Silencing is not tested, so a muted track that is being
    // shown can still be exported by itself.
    const int status = p.getSlotStatus (s);
    if (status == 0)
        rows[0].detail = "NO SAMPLE", rows[0].enabled = false;
    else if (status == 3 || status == 4)
        rows[0].detail = "SAMPLE NOT FOUND", rows[0].enabled = false;
    else if (p.activeSteps[(size_t) s].load() == 0)
        rows[0].detail = "NO STEPS", rows[0].enabled = false;
    else
        rows[0].detail = shownDetail, rows[0].enabled = true;

    const int audible = job.audibleSlots.size();
    rows[1].title = "MASTER MIX";
    rows[1].detail = audible > 0 ? juce::String (maxSteps) + " STEPS" : juce::String ("NOTHING PLAYS");
    rows[1].enabled = audible > 0;
    rows[2].title = "ALL TRACKS";
    rows[2].detail = juce::String (audible) + (audible == 1 ? " FILE" : " FILES");
    rows[2].enabled = audible > 0;

    // The old files and the ready flag go before the new job starts, so a drag cannot pick up
    // loops from the previous state.
    for (auto& r : rows)
        r.files.clear();
    ready = false;
    const int k = ++jobNumber;
    card = { 358.0f, 30.0f, 236.0f, 120.0f };
    hoverRow = pressedRow = -1;

    // Visible first: a component that is not showing cannot take the keyboard focus.
    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
    repaint();

    // Without a job runner the menu still opens, but its rows never become ready.
    if (jobs == nullptr)
        return;

    // The job works from its own copy of the snapshot and reads the processor, which outlives
    // every editor; it hands its files back only to this menu, only while k is its newest job.
    juce::Component::SafePointer<ExportMenu> safe (this);
    const auto* proc = processor;
    const auto snapshot = job;
    const auto startTime = juce::Time::getCurrentTime();
    // The work inside uses only copied values and the processor; the menu is touched only by the
    // function it returns.
    jobs->submit (jobChannel, [safe, proc, snapshot, startTime, k] (const JobRunner::Token& token) -> std::function<void()> {
        const auto* cancel = &token.cancelled;
        const auto folder = exportFolderFor (startTime);
        if (folder != juce::File())
            folder.createDirectory(); // a failure makes every file fail
        // Rounded for the file names only, so 127.6 reads "128bpm"; the render uses the exact
        // tempo.
        const auto bpmText = juce::String (juce::roundToInt (snapshot.tempo)) + "bpm";

        juce::StringArray shown, mix, all;
        juce::String shownPath;
        for (int slot : snapshot.audibleSlots)
        {
            // An empty function delivers nothing, so a stopped job leaves the rows as they are.
            if (token.shouldStop())
                return {};
            const auto path = renderTrackToFile (*proc, snapshot, slot, folder, bpmText, cancel);
            // A track that fails is left out and the others carry on.
            if (path.isNotEmpty())
                all.add (path);
            // Reuses the file just made, so a shown track that is audible need not be rendered
            // twice.
            if (slot == snapshot.shownSlot)
                shownPath = path;
        }
        // The shown track is rendered even when it is not audible.
        if (shownPath.isEmpty() && ! token.shouldStop())
            shownPath = renderTrackToFile (*proc, snapshot, snapshot.shownSlot, folder, bpmText, cancel);
        if (shownPath.isNotEmpty())
            shown.add (shownPath);
        if (! snapshot.audibleSlots.isEmpty() && ! token.shouldStop())
        {
            juce::AudioBuffer<float> buffer;
            if (renderLoop (*proc, snapshot.audibleSlots.begin(), snapshot.audibleSlots.size(), true, snapshot.tempo,
                            snapshot.sampleRate, buffer, cancel))
            {
                const auto path = writeLoopWav (folder, "Zembrit MASTER", bpmText, buffer, snapshot.sampleRate);
                if (path.isNotEmpty())
                    mix.add (path);
            }
        }
        // The files are copied into the function, and the safe pointer turns null if the menu has
        // been deleted in the meantime.
        return [safe, k, shown, mix, all] {
            if (auto* menu = safe.getComponent())
                menu->deliverExportFiles (k, shown, mix, all);
        };
    });
}

void ExportMenu::deliverExportFiles (int k, const juce::StringArray& shownTrack, const juce::StringArray& mix,
                                     const juce::StringArray& allTracks)
{
    // A job that was already finishing when refresh() ran again carries an older number and is
    // dropped here.
    if (k != jobNumber.load())
        return;
    rows[0].files = shownTrack;
    rows[1].files = mix;
    rows[2].files = allTracks;
    // Set even if some lists are empty after failures; mouseDrag() then starts nothing for those
    // rows.
    ready = true;
    repaint();
}

void ExportMenu::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.position);
    if (row != hoverRow)
    {
        hoverRow = row;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ExportMenu::mouseExit (const juce::MouseEvent&)
{
    if (hoverRow != -1)
    {
        hoverRow = -1;
        repaint();
    }
}

void ExportMenu::mouseDown (const juce::MouseEvent& e)
{
    pressedRow = rowAt (e.position);
    if (! card.contains (e.position))
        setVisible (false); // the job keeps running
}

void ExportMenu::mouseDrag (const juce::MouseEvent& e)
{
    // The pointer must travel more than 3 pixels, so a plain click with a little jitter does not
    // start a drag.
    if (pressedRow < 0 || e.getDistanceFromDragStart() <= 3 || ! ready || ! rows[(size_t) pressedRow].enabled)
        return;
    // A copy, so the list stays intact if the rows are refilled while the drag is running.
    const auto files = rows[(size_t) pressedRow].files;
    pressedRow = -1; // one press starts at most one drag
    if (! files.isEmpty() && startExternalDrag)
        startExternalDrag (files);
}

void ExportMenu::mouseUp (const juce::MouseEvent&)
{
    pressedRow = -1;
}

bool ExportMenu::keyPressed (const juce::KeyPress& key)
{
    return hidePopupOnEscape (*this, key);
}

void ExportMenu::paint (juce::Graphics& g)
{
    drawPopupCard (g, card);
    g.setFont (uiFont (9.0f));
    g.setColour (juce::Colour (0x8cdddddd));
    g.drawText ("Drag a row into your DAW to export loops",
                juce::Rectangle<float> (card.getX() + 26.0f, card.getY() + 10.0f, card.getWidth() - 30.0f, 18.0f),
                juce::Justification::centredLeft, false);

    for (int a = 0; a < 3; ++a)
    {
        const auto& row = rows[(size_t) a];
        // The same two conditions that mouseDrag() tests, so the highlight and the grip dots
        // appear only on rows that can be dragged.
        const bool draggable = row.enabled && ready;
        // Must match the arithmetic in rowAt(), or the row lit would not be the one under the
        // pointer.
        const float top = card.getY() + 28.0f + 28.0f * (float) a;
        const juce::Rectangle<float> area (card.getX() + 4.0f, top, card.getWidth() - 8.0f, 28.0f);
        drawMenuRow (g, area, row.title, a == hoverRow && draggable ? 1.0f : 0.0f, false, row.enabled, 76.0f);

        g.setFont (uiFont (9.0f));
        g.setColour (withAlphaFraction (inkColour(), row.enabled ? 0.55f : 0.35f));
        // While the job runs, an enabled row shows the rendering text in place of its detail; a
        // disabled row shows its reason at once.
        g.drawText (row.enabled && ! ready ? zembrit::text::renderingRows() : row.detail,
                    juce::Rectangle<float> (card.getRight() - 100.0f, top, 72.0f, 28.0f),
                    juce::Justification::centredRight, false);

        if (draggable)
        {
            g.setColour (withAlphaFraction (inkColour(), a == hoverRow ? 0.9f : 0.4f));
            // Two columns of three dots, 4 units apart, form the grip at the right edge.
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 3; ++j)
                    g.fillEllipse (card.getRight() - 21.0f + 4.0f * (float) i, top + 9.0f + 4.0f * (float) j, 2.0f, 2.0f);
        }
    }
}
