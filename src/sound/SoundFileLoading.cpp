#include "sound/SoundFileLoading.h"
#include "platform/PlatformFiles.h"
#include "sound/FileFinding.h"
#include "sound/RecipeRenderer.h"
#include "sound/RecipeText.h"
#include "sound/SampleLibrary.h"

#include <cmath>
#include <new>

namespace
{
// Recipes are a few hundred bytes of text; anything far larger is not one and is not read.
constexpr juce::int64 maxRecipeFileBytes = 1024 * 1024;

constexpr double maxSeconds = 600.0;
constexpr double windowSeconds = 30.0;
constexpr double targetRate = 48000.0;

bool readRecipeWithEngines (const juce::String& text, juce::AudioBuffer<float>* audio)
{
    if (audio == nullptr)
    {
        SoundRecipe recipe;
        return parseRecipeText (text, recipe);
    }
    *audio = renderRecipeText (text, 1.0, 0.0);
    return audio->getNumSamples() > 0;
}

SoundLoadResult failure (const char* title, const char* detail)
{
    SoundLoadResult r;
    r.title = title;
    r.detail = detail;
    return r;
}

bool readRecipeText (const juce::File& file, juce::String& text)
{
    if (! zembrit::platform::isExistingFile (file) || file.getSize() > maxRecipeFileBytes)
        return false;
    text = file.loadFileAsString();
    return true;
}

juce::String lowerExtension (const juce::File& file)
{
    return file.getFileExtension().toLowerCase();
}

bool isUncompressedExtension (const juce::String& ext)
{
    return ext == ".wav" || ext == ".aif" || ext == ".aiff";
}

/** Converts one channel from rate to 48 kHz: above 48 kHz it is low-passed twice at 21.6 kHz
    first; the windowed-sinc interpolator's 100-sample latency is cut off the front. */
void convertChannel (const float* input, int n, double rate, juce::AudioBuffer<float>& out, int channel)
{
    const double r = rate / targetRate;
    const int m = (int) std::ceil ((double) n / r);
    const int latency = (int) std::nearbyint (100.0 / r);

    juce::HeapBlock<float, true> source ((size_t) n);
    std::copy (input, input + n, source.get());

    if (r > 1.0)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            juce::IIRFilter filter;
            filter.setCoefficients (juce::IIRCoefficients::makeLowPass (rate, 21600.0));
            filter.processSamples (source.get(), n);
        }
    }

    juce::HeapBlock<float, true> converted ((size_t) (m + latency));
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (r, source.get(), converted.get(), m + latency, n, 0);

    std::copy (converted.get() + latency, converted.get() + latency + m, out.getWritePointer (channel));
}

juce::AudioBuffer<float> convertTo48k (const juce::AudioBuffer<float>& audio, double rate)
{
    const int n = audio.getNumSamples();
    const int m = (int) std::ceil ((double) n / (rate / targetRate));
    juce::AudioBuffer<float> out (audio.getNumChannels(), m);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        convertChannel (audio.getReadPointer (ch), n, rate, out, ch);
    return out;
}

SoundLoadResult loadRecipeFile (const juce::File& file)
{
    SoundLoadResult r;
    juce::AudioBuffer<float> audio;
    if (readRecipeText (file, r.recipeText)
        && readRecipeFile (r.recipeText, &audio)
        && audio.getNumChannels() > 0 && audio.getNumSamples() > 0)
    {
        r.audio = std::move (audio);
        r.sampleRate = targetRate;
        return r;
    }

    r.title = zembrit::loadtext::cantRead;
    r.detail = zembrit::loadtext::notRecipe;
    return r;
}

SoundLoadResult loadAudioFile (const juce::File& file, double cropStart)
{
    using namespace zembrit::loadtext;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1
        || ! (reader->sampleRate >= minSoundFileRate && reader->sampleRate <= maxSoundFileRate))
        return failure (cantRead, notAudio);

    const auto length = reader->lengthInSamples;
    const double rate = reader->sampleRate;
    const auto fileChannels = (juce::int64) reader->numChannels;

    // A header that promises more frames than the file can hold means the file was cut short.
    if (isUncompressedExtension (lowerExtension (file)) && reader->bitsPerSample > 0)
    {
        const auto bytesPerSample = (juce::int64) (reader->bitsPerSample / 8);
        const auto bytesPerFrame = bytesPerSample * fileChannels;
        if (bytesPerFrame > 0 && length > file.getSize() / bytesPerFrame)
            return failure (incomplete, partMissing);
    }

    const double seconds = (double) length / rate;
    if (seconds > maxSeconds)
        return failure (tooLong, maxTenMinutes);

    juce::int64 start = 0, count = length;
    if (seconds > windowSeconds)
    {
        if (! (cropStart >= 0.0) || ! std::isfinite (cropStart))
        {
            auto r = failure (tooLong, "");
            r.tooLong = true;
            r.lengthSeconds = seconds;
            return r;
        }

        count = (juce::int64) (windowSeconds * rate);
        start = std::llround (cropStart * rate);
        if (start > length - count)
            start = length - count;
        if (start < 0)
            start = 0;
    }

    const int channels = (int) juce::jmin (fileChannels, (juce::int64) 2);
    juce::AudioBuffer<float> audio;
    try
    {
        audio.setSize (channels, (int) count);
    }
    catch (const std::bad_alloc&)
    {
        return failure (cantRead, damaged);
    }

    if (! reader->read (&audio, 0, (int) count, start, true, true))
        return failure (cantRead, damaged);

    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = audio.getReadPointer (ch);
        for (int i = 0; i < (int) count; ++i)
        {
            if (! std::isfinite (data[i]))
                return failure (cantRead, damaged);
            peak = juce::jmax (peak, std::abs (data[i]));
        }
    }
    if (peak < 1.0e-6f)
        return failure (silent, noAudio);

    SoundLoadResult r;
    if (rate == 44100.0 || rate == 48000.0)
    {
        r.audio = std::move (audio);
        r.sampleRate = rate;
        return r;
    }

    try
    {
        r.audio = convertTo48k (audio, rate);
    }
    catch (const std::bad_alloc&)
    {
        return failure (cantRead, damaged);
    }
    r.sampleRate = targetRate;
    return r;
}
} // namespace

RecipeFileReader readRecipeFile = readRecipeWithEngines;

SoundLoadResult loadSoundFile (const juce::File& file, double cropStart)
{
    if (file.hasFileExtension (".zbdrum"))
        return loadRecipeFile (file);
    return loadAudioFile (file, cropStart);
}

juce::Array<juce::File> slotFactorySoundFiles (int slot)
{
    juce::Array<juce::File> files;
    const auto folder = slotFactorySoundsFolder (slot);
    if (folder.getFullPathName().isEmpty())
        return files;

    folder.createDirectory();

    // Listed whole and filtered here: wildcards match letter case exactly on this system,
    // and factory files may carry capital extensions.
    for (const auto& entry : zembrit::platform::listEntries (folder))
    {
        const auto ext = lowerExtension (entry);
        if (zembrit::platform::isExistingFile (entry) && (isUncompressedExtension (ext) || ext == ".zbdrum"))
            files.add (entry);
    }

    struct ByPath
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return zembrit::compareIgnoringCase (a.getFullPathName(), b.getFullPathName());
        }
    } order;
    files.sort (order, true);
    return files;
}

bool isUsableDefaultSound (const juce::File& file, juce::AudioFormatManager& formatManager)
{
    const auto ext = lowerExtension (file);

    if (ext == ".zbdrum")
    {
        juce::String text;
        return readRecipeText (file, text) && readRecipeFile (text, nullptr);
    }

    if (! isUncompressedExtension (ext))
        return false;

    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (file));
    if (reader == nullptr)
        return false;

    const double rate = reader->sampleRate;
    const auto bits = reader->bitsPerSample;
    return (rate == 44100.0 || rate == 48000.0)
        && (bits == 16 || bits == 24)
        && (double) reader->lengthInSamples / rate <= windowSeconds;
}
