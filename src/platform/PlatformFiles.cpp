#include "platform/PlatformFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zembrit::platform
{
namespace
{
bool writeAll (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto n = ::write (fd, data, numBytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        numBytes -= (size_t) n;
    }
    return true;
}

bool entryExists (const char* path)
{
    struct stat info {};
    return ::lstat (path, &info) == 0;
}

/** Moves temp to target unless target exists. The kernel's no-replace rename where the file
    system has it, else a hard link (which fails on an existing name too) and the temporary
    name's removal; where neither exists (some FAT and network mounts) a plain rename after a
    look, whose only race is with another instance writing the same bytes. */
NewFileResult moveIntoPlace (const char* temp, const char* target)
{
    if (::renameat2 (AT_FDCWD, temp, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
        return NewFileResult::written;
    if (errno == EEXIST)
        return NewFileResult::alreadyThere;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return NewFileResult::failed;

    if (::link (temp, target) == 0)
    {
        ::unlink (temp);
        return NewFileResult::written;
    }
    if (errno == EEXIST)
        return NewFileResult::alreadyThere;
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        return NewFileResult::failed;

    if (entryExists (target))
        return NewFileResult::alreadyThere;
    return ::rename (temp, target) == 0 ? NewFileResult::written : NewFileResult::failed;
}
} // namespace

NewFileResult writeNewFile (const juce::File& target, const void* data, size_t numBytes)
{
    const auto path = target.getFullPathName();
    if (path.isEmpty() || target.getFileName().isEmpty())
        return NewFileResult::failed;
    if (entryExists (path.toRawUTF8()))
        return NewFileResult::alreadyThere;

    // Hidden and without the target's extension, so that no folder listing of sounds takes a
    // temporary file for one.
    auto tempPath = target.getParentDirectory().getChildFile ("." + target.getFileName() + ".XXXXXX")
                        .getFullPathName().toStdString();
    const int fd = ::mkostemp (tempPath.data(), O_CLOEXEC);
    if (fd < 0)
        return NewFileResult::failed;

    const bool whole = writeAll (fd, static_cast<const char*> (data), numBytes) && ::fchmod (fd, 0644) == 0;
    if (::close (fd) != 0 || ! whole)
    {
        ::unlink (tempPath.c_str());
        return NewFileResult::failed;
    }

    const auto result = moveIntoPlace (tempPath.c_str(), path.toRawUTF8());
    if (result != NewFileResult::written)
        ::unlink (tempPath.c_str());
    return result;
}

bool isAbsolutePath (const juce::String& path)
{
    const auto first = path[0];
    return first == '/' || first == '\\' || (path.length() > 1 && path[1] == ':');
}

juce::File fileFromPath (const juce::String& path)
{
    if (! path.startsWithChar ('/'))
        return {};
    return juce::File (path);
}

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    const auto base = folder.getFullPathName();
    if (base.isEmpty() || name.isEmpty() || name.containsChar ('/'))
        return {};

    // Built as text rather than with getChildFile, which would read a leading "~" as the home
    // folder and "." parts as steps.
    return juce::File (base.endsWithChar ('/') ? base + name : base + "/" + name);
}

bool pathExists (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.exists();
}

bool isExistingFile (const juce::File& f)
{
    return f.getFullPathName().isNotEmpty() && f.existsAsFile();
}

juce::int64 fileSize (const juce::File& f)
{
    return isExistingFile (f) ? f.getSize() : 0;
}

juce::Array<juce::File> listEntries (const juce::File& folder)
{
    juce::Array<juce::File> entries;
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return entries;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        entries.add (entry.getFile());
    return entries;
}

std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& f)
{
    const auto path = f.getFullPathName();
    if (path.isEmpty())
        return {};

    // A look at the path first, so that a device is never opened at all (opening some has
    // effects of its own); then the same test on what the open gave.
    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    int fd = -1;
    do
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return {};
    }

    // Reads of a regular file wait for the disk whatever the flag; cleared all the same.
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags >= 0)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (fd, (juce::int64) info.st_size));
}

RegularFileInputStream::~RegularFileInputStream()
{
    if (fd >= 0)
        ::close (fd);
}

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || destBuffer == nullptr)
        return 0;

    auto* out = static_cast<char*> (destBuffer);
    int total = 0;

    // The read ends early only at the end of the file or on an error, never on a short read
    // from the system that more calls would complete.
    while (total < maxBytesToRead)
    {
        const auto got = ::pread (fd, out + total, (size_t) (maxBytesToRead - total), (off_t) (position + total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += (int) got;
    }

    if (total < maxBytesToRead && position + total < length)
        ++shortReadCount;

    position += total;
    return total;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    position = juce::jmax ((juce::int64) 0, newPosition);
    return true;
}

bool isRegularFile (const juce::File& f)
{
    const auto path = f.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool readWholeTextFile (const juce::File& f, juce::int64 maxBytes, juce::String& text)
{
    text = {};
    const auto in = RegularFileInputStream::open (f);
    if (in == nullptr)
        return false;

    // Read from the open file until it ends; asking the path for the length could see a newer,
    // shorter file put in its place meanwhile.
    juce::MemoryBlock data;
    char chunk[16384];
    for (;;)
    {
        const int got = in->read (chunk, (int) sizeof (chunk));
        if (got <= 0)
            break;
        if ((juce::int64) data.getSize() + got > maxBytes)
            return false;
        data.append (chunk, (size_t) got);
    }

    text = juce::String::createStringFromData (data.getData(), (int) data.getSize());
    return true;
}
} // namespace zembrit::platform
