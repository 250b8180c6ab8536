#include "platform/ExternalLauncher.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace zembrit::platform
{
namespace
{
/** The programs started and not yet seen to end: kept so that each is reaped once it exits
    instead of lingering as a zombie for the life of the host. */
struct StartedPrograms
{
    std::mutex lock;
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;

    void reapFinishedLocked()
    {
        processes.erase (std::remove_if (processes.begin(), processes.end(),
                                         [] (const auto& p) { return ! p->isRunning(); }),
                         processes.end());
    }
};

StartedPrograms& startedPrograms()
{
    static StartedPrograms programs;
    return programs;
}

/** The program a first argument names: itself when it holds a "/", else the first executable
    of that name in the search path. */
juce::File findProgram (const juce::String& name)
{
    if (name.containsChar ('/'))
        return juce::File::isAbsolutePath (name) ? juce::File (name) : juce::File();

    auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin");
    for (auto& folder : juce::StringArray::fromTokens (path, ":", ""))
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        auto candidate = juce::File (folder).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ExternalLauncher& realLauncher()
{
    static ExternalLauncher launcher;
    return launcher;
}

std::atomic<ExternalLauncher*> installed { nullptr };
} // namespace

bool ExternalLauncher::launch (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    // Each argument reaches the program as it stands (no shell, no word splitting, no quotes
    // taken off); the framework leaves out empty arguments, so none is passed.
    for (auto& a : arguments)
        if (a.isEmpty())
            return false;

    auto program = findProgram (arguments[0]);
    if (program == juce::File() || ! program.existsAsFile())
        return false;

    auto args = arguments;
    args.set (0, program.getFullPathName());

    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (args, 0))
        return false;

    auto& programs = startedPrograms();
    std::lock_guard<std::mutex> l (programs.lock);
    programs.reapFinishedLocked();
    programs.processes.push_back (std::move (process));
    return true;
}

bool ExternalLauncher::waitForStartedPrograms (int timeoutMs)
{
    auto& programs = startedPrograms();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    std::lock_guard<std::mutex> l (programs.lock);
    for (auto& p : programs.processes)
    {
        const auto now = juce::Time::getMillisecondCounter();
        p->waitForProcessToFinish ((int) (end > now ? end - now : 0));
    }
    programs.reapFinishedLocked();
    return programs.processes.empty();
}

bool ExternalLauncher::openUrl (const juce::String& address)
{
    if (address.trim().isEmpty())
        return false;
    return launch ({ "xdg-open", address });
}

bool ExternalLauncher::revealInFileManager (const juce::File& fileOrFolder)
{
    if (fileOrFolder == juce::File())
        return false;
    // The file manager is shown the folder: xdg-open would open a file itself in its program.
    auto folder = fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory();
    return openFolder (folder);
}

bool ExternalLauncher::openFolder (const juce::File& folder)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return false;
    return launch ({ "xdg-open", folder.getFullPathName() });
}

ExternalLauncher& ExternalLauncher::current()
{
    auto* l = installed.load();
    return l != nullptr ? *l : realLauncher();
}

ExternalLauncher::ScopedOverride::ScopedOverride (ExternalLauncher& replacement)
    : previous (installed.exchange (&replacement))
{
}

ExternalLauncher::ScopedOverride::~ScopedOverride()
{
    installed.store (previous);
}
} // namespace zembrit::platform
