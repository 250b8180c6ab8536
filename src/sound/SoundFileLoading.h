#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

/** What loading a sound file gave: audio at its rate, or a message (a title in capitals with an
    optional sentence) saying why not. Moved, never copied. */
struct SoundLoadResult
{
    juce::AudioBuffer<float> audio;   // 1 or 2 channels; empty on failure
    double sampleRate = 0.0;          // 0 when nothing loaded
    juce::String title;               // empty on success
    juce::String detail;
    bool tooLong = false;             // longer than 30 s and no crop start given
    double lengthSeconds = 0.0;       // set together with tooLong
    juce::String recipeText;          // the whole text of a recipe file, also when it fails

    SoundLoadResult() = default;
    SoundLoadResult (SoundLoadResult&&) noexcept = default;
    SoundLoadResult& operator= (SoundLoadResult&&) noexcept = default;
    ~SoundLoadResult() = default;
    SoundLoadResult (const SoundLoadResult&) = delete;
    SoundLoadResult& operator= (const SoundLoadResult&) = delete;

    bool succeeded() const { return title.isEmpty(); }
};

/** The messages of sound file loading, shared with the editor and the slot status. */
namespace zembrit::loadtext
{
inline const char* const cantRead        = "CAN'T READ THIS FILE";
inline const char* const notRecipe       = "Not a sound recipe this version knows";
inline const char* const notAudio        = "Not an audio format this system can open";
inline const char* const incomplete      = "FILE IS INCOMPLETE";
inline const char* const partMissing     = "Part of the audio is missing";
inline const char* const tooLong         = "SAMPLE TOO LONG";
inline const char* const maxTenMinutes   = "Max 10 minutes to choose from";
inline const char* const damaged         = "The audio data is damaged";
inline const char* const silent          = "SAMPLE IS SILENT";
inline const char* const noAudio         = "This file contains no audio";
} // namespace zembrit::loadtext

/** The one link from sound file loading to the recipe code. Given a recipe file's text: with
    audio null, says whether the text parses as a recipe; with audio set, renders it at
    48,000 Hz with stretch 1 and no pitch into *audio and says whether that gave samples.
    Tests may swap it. */
using RecipeFileReader = bool (*) (const juce::String& text, juce::AudioBuffer<float>* audio);
extern RecipeFileReader readRecipeFile;

/** Asked between the reads and conversion steps of a load: true stops it (the result is then a
    failure that no one should publish). Empty: never stop. */
using SoundLoadStop = std::function<bool()>;

/** Reads a sound file for a slot: a ".zbdrum" recipe is rendered; an audio file is read (at
    most 30 s of it, from cropStart seconds when the file is longer; a negative cropStart means
    none), checked, and converted to 48,000 Hz unless it is at 44,100 or 48,000 Hz. Samples the
    engine would silence as a blow-up (zembrit::loudestVoiceSum and above) count as damaged, as NaN
    and infinite ones do. Never throws. */
SoundLoadResult loadSoundFile (const juce::File& file, double cropStart, const SoundLoadStop& shouldStop = {});

/** The one way every reader of sound files opens one (the slot loader, the waveform overview
    and the audio window, the default-sound test), so that they never disagree:
    - only a regular file, opened without ever waiting (a named pipe, a device, a folder or a
      looping link is refused);
    - the formats whose extension the file has are tried first; when none of them reads it and
      its extension names a registered format, every other registered format is tried on the
      same file (a real AIFF or FLAC named ".wav"); an extension no format has is refused;
    - a WAV or AIFF header whose frames the framework's reader cannot step through (a frame
      larger than its read chunk, as a header with thousands of channels claims, or a sample
      size it does not decode) is refused, as reading it would never end.
    Null when no format opens the file. */
std::unique_ptr<juce::AudioFormatReader> openSoundFileReader (const juce::File& file, juce::AudioFormatManager& formats);

/** The largest frame the framework's WAV and AIFF readers can read: they step through the data
    in chunks of this many bytes, whole frames at a time, and a larger frame never moves on. */
constexpr int largestReadableFrameBytes = 480 * 3 * 4;

/** The audio and recipe files directly in the slot's factory folder (created when missing),
    extensions in any letter case, sorted by full path ignoring case. Empty for slots above 5. */
juce::Array<juce::File> slotFactorySoundFiles (int slot);

/** Whether file may serve as an empty slot's default sound: a recipe that parses, or a WAV or
    AIFF file at 44,100 or 48,000 Hz, 16 or 24 bit, at most 30 s long. */
bool isUsableDefaultSound (const juce::File& file, juce::AudioFormatManager& formatManager);

/** The range of file rates accepted. A damaged header can claim any rate: 30 s at the claimed
    rate is what gets allocated before the first sample is read, and the conversion to 48 kHz
    makes 100 x 48,000 / rate samples of latency, so rates far outside what audio files use are
    refused as unreadable. */
constexpr double minSoundFileRate = 1000.0;
constexpr double maxSoundFileRate = 768000.0;
