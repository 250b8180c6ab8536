#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

/** A whole audio file reduced to 480 columns of lowest and highest sample, normalised to the
    file's peak, with its length and the time where it first gets loud. Plain data. */
struct WaveformOverview
{
    static constexpr int numColumns = 480;

    std::vector<float> columnMin;    // numColumns values within -1..1 once valid
    std::vector<float> columnMax;
    double lengthSeconds = 0.0;
    double firstLoudSeconds = 0.0;   // start of the first column reaching a tenth of the peak
    bool valid = false;              // the whole file was read
};

/** Reads the whole file once, one block at a time (memory stays at one block whatever the
    length), into an overview. A file that openSoundFileReader does not open with the basic
    formats, an empty one, a rate the slot loader
    refuses (minSoundFileRate .. maxSoundFileRate) or a read error gives valid false. Touches only objects it makes, so it may run on any thread, several at once.
    shouldStop is asked between blocks; true ends the read at once with valid false, so a
    long file's read never outlives the one who asked for it. */
WaveformOverview readWaveformOverview (const juce::File& file, const std::function<bool()>& shouldStop = {});

/** Reads the 30-second window starting at start seconds (clamped so that it lies inside the
    file; a shorter file is read whole) into buffer, at most two channels, at the file's own rate,
    which is written to sampleRate. The buffer is resized only when its size differs. False when
    the file cannot be opened or has such a rate (buffer and rate untouched) or the read fails. */
bool readAudioWindow (const juce::File& file, double start, juce::AudioBuffer<float>& buffer, double& sampleRate);

namespace zembrit
{
constexpr int overviewBlockSamples = 32768;
constexpr double audioWindowSeconds = 30.0;

/** The two readers above on an open reader, for readers that do not come from a file. */
WaveformOverview readWaveformOverview (juce::AudioFormatReader& reader, const std::function<bool()>& shouldStop = {});
bool readAudioWindow (juce::AudioFormatReader& reader, double start, juce::AudioBuffer<float>& buffer, double& sampleRate);
} // namespace zembrit
