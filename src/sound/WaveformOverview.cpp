#include "sound/WaveformOverview.h"
#include "sound/SoundFileLoading.h"

#include <cmath>
#include <memory>

namespace
{
/** A damaged header can claim any rate, and the window's buffer is sized from it before a
    sample is read, so the rates the slot loader refuses are refused here too: such a file could
    never become a slot's sound anyway. */
bool isUsable (const juce::AudioFormatReader& reader)
{
    return reader.lengthInSamples > 0 && reader.numChannels >= 1
        && reader.sampleRate >= minSoundFileRate && reader.sampleRate <= maxSoundFileRate;
}

/** The basic formats' reader of the file, opened as the slot loader opens it. */
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = openSoundFileReader (file, formats);
    if (reader == nullptr || ! isUsable (*reader))
        return {};
    return reader;
}
} // namespace

namespace zembrit
{
WaveformOverview readWaveformOverview (juce::AudioFormatReader& reader, const std::function<bool()>& shouldStop)
{
    WaveformOverview result;
    if (! isUsable (reader))
        return result;

    constexpr int columns = WaveformOverview::numColumns;
    result.columnMin.assign ((size_t) columns, 1.0e9f);
    result.columnMax.assign ((size_t) columns, -1.0e9f);

    const juce::int64 n = reader.lengthInSamples;
    const int channels = juce::jmin ((int) reader.numChannels, 2);
    juce::AudioBuffer<float> block (channels, (int) juce::jmin (n, (juce::int64) overviewBlockSamples));

    for (juce::int64 pos = 0; pos < n; pos += overviewBlockSamples)
    {
        if (shouldStop && shouldStop())
            return {};
        const int count = (int) juce::jmin ((juce::int64) overviewBlockSamples, n - pos);
        if (! reader.read (block.getArrayOfWritePointers(), channels, pos, count))
            return result;

        // Sample p falls into column p * 480 / n; walk the block in runs of one column each.
        const juce::int64 end = pos + count;
        for (juce::int64 p = pos; p < end;)
        {
            const auto column = (int) ((p * columns) / n);
            const juce::int64 nextColumnStart = ((juce::int64) (column + 1) * n + columns - 1) / columns;
            const juce::int64 runEnd = juce::jmin (end, nextColumnStart);

            float lo = result.columnMin[(size_t) column];
            float hi = result.columnMax[(size_t) column];
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* data = block.getReadPointer (ch);
                for (auto q = (int) (p - pos); q < (int) (runEnd - pos); ++q)
                {
                    const float s = std::isfinite (data[q]) ? data[q] : 0.0f;
                    lo = s < lo ? s : lo;
                    hi = s > hi ? s : hi;
                }
            }
            result.columnMin[(size_t) column] = lo;
            result.columnMax[(size_t) column] = hi;
            p = runEnd;
        }
    }

    float peak = 0.0f;
    for (int c = 0; c < columns; ++c)
    {
        auto& lo = result.columnMin[(size_t) c];
        auto& hi = result.columnMax[(size_t) c];
        if (lo > hi) // no sample fell here: a file shorter than the columns
            lo = hi = 0.0f;
        peak = juce::jmax (peak, hi, -lo);
    }

    int firstLoud = 0;
    if (peak > 0.0f)
    {
        for (int c = 0; c < columns; ++c)
        {
            result.columnMin[(size_t) c] /= peak;
            result.columnMax[(size_t) c] /= peak;
        }

        // A tenth of the peak (-20 dB); the last column is where the search gives up.
        firstLoud = columns - 1;
        for (int c = 0; c < columns - 1; ++c)
        {
            if (juce::jmax (result.columnMax[(size_t) c], -result.columnMin[(size_t) c]) >= 0.1f)
            {
                firstLoud = c;
                break;
            }
        }
    }

    result.lengthSeconds = (double) n / reader.sampleRate;
    result.firstLoudSeconds = firstLoud * result.lengthSeconds / columns;
    result.valid = true;
    return result;
}

bool readAudioWindow (juce::AudioFormatReader& reader, double start, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    if (! isUsable (reader))
        return false;

    const double rate = reader.sampleRate;
    sampleRate = rate;

    const juce::int64 n = reader.lengthInSamples;
    const auto window = (juce::int64) (rate * audioWindowSeconds);
    const juce::int64 latestStart = juce::jmax (n - window, (juce::int64) 0);

    // Rounded half away from zero; a start past the end gives the last window, and a negative
    // (or not-a-number) start the first.
    const double wanted = rate * start;
    juce::int64 windowStart = 0;
    if (wanted >= (double) latestStart)
        windowStart = latestStart;
    else if (wanted >= 0.0)
        windowStart = juce::jmin ((juce::int64) std::llround (wanted), latestStart);

    const juce::int64 count = juce::jmin (n - windowStart, window);
    const int channels = juce::jmin ((int) reader.numChannels, 2);
    if (count <= 0 || count > std::numeric_limits<int>::max())
        return false;

    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != (int) count)
        buffer.setSize (channels, (int) count);

    return reader.read (buffer.getArrayOfWritePointers(), channels, windowStart, (int) count);
}
} // namespace zembrit

WaveformOverview readWaveformOverview (const juce::File& file, const std::function<bool()>& shouldStop)
{
    const auto reader = openReader (file);
    return reader != nullptr ? zembrit::readWaveformOverview (*reader, shouldStop) : WaveformOverview();
}

bool readAudioWindow (const juce::File& file, double start, juce::AudioBuffer<float>& buffer, double& sampleRate)
{
    const auto reader = openReader (file);
    return reader != nullptr && zembrit::readAudioWindow (*reader, start, buffer, sampleRate);
}
