#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Linux stand-ins for the file tests and path rules of the instrument's file handling. Saved
    states and presets may come from Windows, so Windows path forms are recognised as absolute
    even though they can never name a file here. */
namespace zembrit::platform
{
/** True for a path that starts with "/" or "\" or whose second character is ":" (a drive). */
bool isAbsolutePath (const juce::String& path);

/** The file that a stored full path names on this system: only a path starting with "/" names
    one. Anything else (a Windows path, a relative text, "~" forms) gives an empty file, so a
    foreign path is never read relative to the current working folder or the home folder. */
juce::File fileFromPath (const juce::String& path);

/** The entry called name inside folder, with the name taken literally: no "~" expansion, no
    "." or ".." handling. A name that is empty or holds "/" gives an empty file. */
juce::File childFile (const juce::File& folder, const juce::String& name);

/** A file or folder exists at the path. */
bool pathExists (const juce::File& f);

/** Something exists at the path and it is not a folder. */
bool isExistingFile (const juce::File& f);

/** The file's size in bytes; 0 when it cannot be read or is a folder. */
juce::int64 fileSize (const juce::File& f);

/** The files and folders directly inside folder, hidden ones included, in the order the file
    system lists them. */
juce::Array<juce::File> listEntries (const juce::File& folder);

/** A regular file open for reading. Opening never waits: the path is opened without blocking
    and checked on the open descriptor, so a named pipe (whose open would wait for a writer), a
    device, a folder or a path that loops is refused, also when it is swapped in between a look
    at the path and the open. Seekable, as the audio format readers need; its length is the
    size the file had when it was opened. */
class RegularFileInputStream : public juce::InputStream
{
public:
    /** Null when the path names no regular file or it cannot be opened. */
    static std::unique_ptr<RegularFileInputStream> open (const juce::File& f);
    ~RegularFileInputStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** Reads since the last clearShortReads that gave fewer bytes than asked for although
        they started inside the opened length: the file became shorter or failed to read. */
    int shortReads() const noexcept { return shortReadCount; }
    void clearShortReads() noexcept { shortReadCount = 0; }

    RegularFileInputStream (const RegularFileInputStream&) = delete;
    RegularFileInputStream& operator= (const RegularFileInputStream&) = delete;

private:
    RegularFileInputStream (int descriptor, juce::int64 size) noexcept : fd (descriptor), length (size) {}

    int fd = -1;
    juce::int64 length = 0;
    juce::int64 position = 0;
    int shortReadCount = 0;
};

/** Something at the path is a regular file (symbolic links followed). */
bool isRegularFile (const juce::File& f);

/** Reads the whole file as text (UTF-8, or UTF-16 with its byte-order mark) into text. Unlike
    the framework's file-to-string reading, which stops at the size the path has when the read
    begins, it reads the opened file to its end, so a file replaced by a rename while it is read
    gives the old content whole, never a cut one. Only a regular file is read. False (text
    empty) when the file cannot be opened or holds more than maxBytes. */
bool readWholeTextFile (const juce::File& f, juce::int64 maxBytes, juce::String& text);

/** What writeNewFile did. */
enum class NewFileResult
{
    written,      // the file is there now, whole, with the given bytes
    alreadyThere, // something was at the path already; it is left exactly as it was
    failed        // nothing was written (the folder is missing or not writable, the disk full)
};

/** Creates target with the given bytes unless something (a file, a folder, a link) is already
    at its path. The bytes go to a temporary file beside the target, which is then moved to the
    target's name by a move that refuses to replace an existing entry, so a reader, another
    writer of the same file or a process killed halfway never sees a part of the file and never
    loses one that was there. The folder must exist. */
NewFileResult writeNewFile (const juce::File& target, const void* data, size_t numBytes);

/** The platform's own path separator, used where a path is written the platform's way. */
inline juce::juce_wchar pathSeparator() { return juce::File::getSeparatorChar(); }
} // namespace zembrit::platform
