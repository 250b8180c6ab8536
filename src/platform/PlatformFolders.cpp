/*
 * Resolves the instrument's folders, either from the system or below one redirect root shared by
 * the whole process. Lookups copy that root under a lock, and an empty root means no redirect. The
 * simple getters only return a path, while temporaryFolder also creates and checks folders and
 * driveRoots lists directories. ScopedFolderRedirect swaps the root and later restores the one it
 * found, so nested redirects must end in reverse order.
 */
#include "platform/PlatformFolders.h"
#include "platform/PlatformFiles.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrit::platform
{
namespace
{
// Built on first use, so a redirect made during static initialisation still finds a constructed
// lock.
juce::CriticalSection& redirectLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::File& redirectRoot()
{
    static juce::File root;
    return root;
}

// Returns a copy, made while the lock is held, so callers can go on using the path after it is
// released.
juce::File currentRedirect()
{
    const juce::ScopedLock sl (redirectLock());
    return redirectRoot();
}

// With a redirect to /tmp/t, the name "Music" gives /tmp/t/Music and a null name gives /tmp/t
// itself.
juce::File special (juce::File::SpecialLocationType type, const char* redirectedName)
{
    const auto root = currentRedirect();
    if (root != juce::File())
        return redirectedName == nullptr ? root : root.getChildFile (redirectedName);
    return juce::File::getSpecialLocation (type);
}

/** Makes (or accepts) one level of the private temporary folder: a real folder, not a link,
    owned by this user and closed to everyone else. */
bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName().toRawUTF8();
    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return false;

    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link fails S_ISDIR even when it points to a
    // folder.
    if (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid())
        return false;

    // A folder that already existed may be too open: 0755 & 077 is 055, so it is tightened to
    // 0700.
    if ((info.st_mode & 077) != 0 && ::chmod (path, 0700) != 0)
        return false;
    return true;
}

// Goes depth first, adding each folder before its own subfolders. On reaching the count limit or
// the deadline it keeps what it has, so the result can be partial.
void addSubfolders (const juce::File& folder, int depth, double deadline, juce::Array<juce::File>& out)
{
    if (depth <= 0 || out.size() >= maxDriveRoots || ! folder.isDirectory())
        return;

    auto children = folder.findChildFiles (juce::File::findDirectories, false, "*");
    children.sort();

    for (const auto& child : children)
    {
        if (out.size() >= maxDriveRoots || juce::Time::getMillisecondCounterHiRes() > deadline)
            return;
        out.add (child);
        addSubfolders (child, depth - 1, deadline, out);
    }
}
} // namespace

juce::File homeFolder()            { return special (juce::File::userHomeDirectory, nullptr); }
juce::File documentsFolder()       { return special (juce::File::userDocumentsDirectory, "Documents"); }
juce::File applicationDataFolder() { return special (juce::File::userApplicationDataDirectory, ".config"); }
juce::File musicFolder()           { return special (juce::File::userMusicDirectory, "Music"); }
juce::File desktopFolder()         { return special (juce::File::userDesktopDirectory, "Desktop"); }

juce::File temporaryFolder()
{
    juce::File cache;
    const auto root = currentRedirect();
    if (root != juce::File())
    {
        cache = root.getChildFile (".cache");
    }
    else
    {
        const char* xdg = std::getenv ("XDG_CACHE_HOME");
        const juce::String xdgPath = xdg != nullptr ? juce::String (juce::CharPointer_UTF8 (xdg)) : juce::String();
        // Only an absolute XDG_CACHE_HOME counts; unset, empty or relative values such as "cache"
        // fall back to ~/.cache.
        cache = xdgPath.startsWithChar ('/') ? juce::File (xdgPath) : homeFolder().getChildFile (".cache");
    }

    if (cache.getFullPathName().isEmpty() || ! cache.createDirectory())
        return {};

    const auto own = cache.getChildFile ("Zembrit");
    const auto temp = own.getChildFile ("Temp");
    // mkdir makes one level at a time, so the outer folder has to exist and pass its checks first.
    if (! makePrivateFolder (own) || ! makePrivateFolder (temp))
        return {};
    return temp;
}

juce::Array<juce::File> driveRoots()
{
    const auto root = currentRedirect();
    const juce::File bases[] = {
        root != juce::File() ? root.getChildFile ("media") : juce::File ("/media"),
        root != juce::File() ? root.getChildFile ("run/media") : juce::File ("/run/media"),
        root != juce::File() ? root.getChildFile ("mnt") : juce::File ("/mnt"),
    };

    // /media/<volume>, /media/<user>/<volume>, /run/media/<user>/<volume>, /mnt/<volume>.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + driveRootListingMs;
    // One list and one deadline serve all three bases, so a crowded /media leaves less room and
    // time for /mnt.
    juce::Array<juce::File> roots;
    for (const auto& base : bases)
        addSubfolders (base, 2, deadline, roots);
    return roots;
}

ScopedFolderRedirect::ScopedFolderRedirect (const juce::File& r) : root (r)
{
    const juce::ScopedLock sl (redirectLock());
    previous = redirectRoot();
    redirectRoot() = root;
}

ScopedFolderRedirect::~ScopedFolderRedirect()
{
    const juce::ScopedLock sl (redirectLock());
    redirectRoot() = previous;
}
} // namespace zembrit::platform
