#pragma once

#include <juce_core/juce_core.h>

/** Everything the instrument starts outside itself (the About card's web address, showing a file
    in the file manager, opening the presets folder) goes through here: an argument list run with
    ChildProcess, never through a shell, so no file name can change what runs. Tests replace the
    launcher with a recorder, so CI starts nothing. */
namespace zembrit::platform
{
class ExternalLauncher
{
public:
    virtual ~ExternalLauncher() = default;

    /** Starts the program named by the first argument with the rest as its arguments, without
        waiting for it. False when it could not be started. */
    virtual bool launch (const juce::StringArray& arguments);

    /** Opens an address in the default web browser ("xdg-open" address). */
    bool openUrl (const juce::String& address);
    /** Shows a folder, or the folder holding a file, in the file manager ("xdg-open" folder). */
    bool revealInFileManager (const juce::File& fileOrFolder);
    /** Opens a folder in the file manager. */
    bool openFolder (const juce::File& folder);

    /** Waits up to timeoutMs for the programs started so far to end, and reaps them. True when
        none is left running. */
    static bool waitForStartedPrograms (int timeoutMs);

    /** The launcher in use: the real one unless a test installed another. */
    static ExternalLauncher& current();
    /** Installs a launcher for the lifetime of the returned scope (tests). */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (ExternalLauncher& replacement);
        ~ScopedOverride();

    private:
        ExternalLauncher* previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
    };
};

/** A launcher that records what it was asked to start and starts nothing. */
class RecordingLauncher : public ExternalLauncher
{
public:
    bool launch (const juce::StringArray& arguments) override
    {
        launched.add (arguments);
        return true;
    }
    juce::Array<juce::StringArray> launched;
};
} // namespace zembrit::platform
