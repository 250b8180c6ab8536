#pragma once

#include <juce_core/juce_core.h>

/** Linux stand-ins for the shell folders the instrument asks for: the user's home, Documents,
    Music, Desktop and application-data folders, a private temporary folder and the places where
    removable and mounted drives appear. Every function can be pointed at one temporary folder
    with ScopedFolderRedirect, so tests never touch the real user's files. */
namespace zembrit::platform
{
/** The user's home folder. */
juce::File homeFolder();

/** Documents (XDG's documents folder, normally ~/Documents). */
juce::File documentsFolder();

/** Application data (~/.config). */
juce::File applicationDataFolder();

juce::File musicFolder();
juce::File desktopFolder();

/** A per-user folder for temporary files, created on first use with mode 0700 and checked to be
    a real folder owned by this user (not a link someone else planted). Never the shared /tmp,
    where predictable names can be taken over. An empty path when no such folder can be made. */
juce::File temporaryFolder();

/** The folders that stand in for "every drive root": the mount points found at most two levels
    below /media, /run/media and /mnt, sorted by name within each level. The listing stops after
    maxDriveRoots folders or driveRootListingMs, so a hanging network mount cannot hold the
    caller; the file system root itself is never walked. */
juce::Array<juce::File> driveRoots();

constexpr int maxDriveRoots = 64;
constexpr double driveRootListingMs = 250.0;

/** For tests: while one exists, every folder above lives inside root (home = root, Documents =
    root/Documents, application data = root/.config, Music, Desktop, temporary files under
    root/.cache, drive roots below root/media, root/run/media and root/mnt). Redirects nest; the
    previous one comes back when the inner one is destroyed. */
class ScopedFolderRedirect
{
public:
    explicit ScopedFolderRedirect (const juce::File& root);
    ~ScopedFolderRedirect();

    const juce::File& getRoot() const { return root; }

private:
    juce::File root, previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedFolderRedirect)
};
} // namespace zembrit::platform
