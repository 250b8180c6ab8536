#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>

class JobRunner;
class ZembritProcessor;

/** The popup card that turns the pattern into WAV files to drag into the host: the shown track,
    the master mix, and every audible track as files of their own. Each opening renders all of
    them into a new time-stamped folder of the private temporary folder, as one job on the shared
    job runner; a newer opening or the menu's end cancels the job, whose render then stops within
    a block. The component covers the design space and draws only its card. */
class ExportMenu : public juce::Component
{
public:
    struct Row
    {
        juce::String title;
        juce::String detail;
        bool enabled = false;
        juce::StringArray files;  // full paths, once rendered
    };

    struct Job
    {
        double tempo = 120.0;
        double sampleRate = 44100.0;
        int shownSlot = 0;
        juce::Array<int> audibleSlots;  // in tab order
        std::array<juce::String, 8> names;
    };

    ExportMenu();
    ~ExportMenu() override;

    ZembritProcessor* processor = nullptr;  // not owned; set by the owner
    JobRunner* jobs = nullptr;              // not owned; the editor's job runner
    std::array<Row, 3> rows;                // 0 the shown track, 1 the master mix, 2 all tracks
    Job job;
    juce::Rectangle<float> card { 358.0f, 30.0f, 236.0f, 120.0f };
    int hoverRow = -1, pressedRow = -1;
    bool ready = false;
    std::atomic<int> jobNumber { 0 };

    /** Starts the drag of a row's files out to other applications; true when it started. By
        default the framework's external drag, which needs a window and a call from inside the
        mouse drag (XDND on Linux); tests put a recorder here. */
    std::function<bool (const juce::StringArray& files)> startExternalDrag;

    /** Restarts the job from the processor's current state and shows the menu. */
    void refresh();
    /** Row 0..2 under a point, -1 for none. */
    int rowAt (juce::Point<float> p) const;
    /** The message-thread hand-over of a job's files; dropped unless k is the current job. */
    void deliverExportFiles (int k, const juce::StringArray& shownTrack, const juce::StringArray& mix,
                             const juce::StringArray& allTracks);

    /** The job runner's channel of the loop export. */
    static constexpr int jobChannel = 23;
    static juce::Rectangle<float> rowBounds (int row);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportMenu)
};

/** True when slot a's tab number is smaller than slot b's. */
bool exportSlotOrder (int a, int b);

/** The export folder for a job started at a time: "Zembrit Export " and the local time as
    "%Y-%m-%d %H.%M.%S", inside the private temporary folder. */
juce::File exportFolderFor (const juce::Time& startTime);

/** Writes a stereo WAV of 32-bit float samples named name + " " + bpmText + ".wav" (made a legal
    file name) into folder. Whatever stood at that path is removed first, a link included (the
    link, never what it points to), and the file is created new, so a second job in the same
    second never appends to the first one's file. The full path, or empty when it failed. */
juce::String writeLoopWav (const juce::File& folder, const juce::String& name, const juce::String& bpmText,
                           const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Renders one slot alone, without the master chain, and writes its track file; empty when the
    render or the writing failed or cancel was set. */
juce::String renderTrackToFile (const ZembritProcessor& processor, const ExportMenu::Job& job, int slot,
                                const juce::File& folder, const juce::String& bpmText,
                                const std::atomic<bool>* cancel);
