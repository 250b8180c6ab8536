#include "sound/SoundFileLoading.h"
#include "engine/EngineMath.h"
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
    return zembrit::platform::readWholeTextFile (file, maxRecipeFileBytes, text);
}

juce::String lowerExtension (const juce::File& file)
{
    return file.getFileExtension().toLowerCase();
}

bool isUncompressedExtension (const juce::String& ext)
{
    return ext == ".wav" || ext == ".aif" || ext == ".aiff";
}

bool stopAsked (const SoundLoadStop& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

/** How many frames one read or conversion step takes between two looks at the stop request. */
constexpr int stepFrames = 65536;

/** Converts one channel from rate to 48 kHz: above 48 kHz it is low-passed twice at 21.6 kHz
    first; the windowed-sinc interpolator's 100-sample latency is cut off the front. False when
    stopped. */
bool convertChannel (const float* input, int n, double rate, juce::AudioBuffer<float>& out, int channel,
                     const SoundLoadStop& shouldStop)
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

    // In steps, with the same samples as one call: the interpolator keeps its place between
    // calls, and once the input is used up it reads zeros (one zero given as the input).
    const float zero = 0.0f;
    int used = 0;
    for (int done = 0; done < m + latency;)
    {
        if (stopAsked (shouldStop))
            return false;
        const int count = juce::jmin (stepFrames, m + latency - done);
        const bool inputLeft = used < n;
        used += interpolator.process (r, inputLeft ? source.get() + used : &zero, converted.get() + done, count,
                                      inputLeft ? n - used : 1, 0);
        used = inputLeft ? used : n;
        done += count;
    }

    std::copy (converted.get() + latency, converted.get() + latency + m, out.getWritePointer (channel));
    return true;
}

/** Empty when stopped. */
juce::AudioBuffer<float> convertTo48k (const juce::AudioBuffer<float>& audio, double rate, const SoundLoadStop& shouldStop)
{
    const int n = audio.getNumSamples();
    const int m = (int) std::ceil ((double) n / (rate / targetRate));
    juce::AudioBuffer<float> out (audio.getNumChannels(), m);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        if (! convertChannel (audio.getReadPointer (ch), n, rate, out, ch, shouldStop))
            return {};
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

/** The WAV and AIFF readers: they read the data as it lies in the file, so a file shorter
    than the header says is cut, and their frames must fit their read chunk. */
bool isUncompressedReader (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == juce::WavAudioFormat().getFormatName() || name == juce::AiffAudioFormat().getFormatName();
}

SoundLoadResult loadAudioFile (const juce::File& file, double cropStart, const SoundLoadStop& shouldStop)
{
    using namespace zembrit::loadtext;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = openSoundFileReader (file, formats);

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1
        || ! (reader->sampleRate >= minSoundFileRate && reader->sampleRate <= maxSoundFileRate))
        return failure (cantRead, notAudio);

    const auto length = reader->lengthInSamples;
    const double rate = reader->sampleRate;
    const auto fileChannels = (juce::int64) reader->numChannels;
    const bool uncompressed = isUncompressedReader (*reader);
    auto* stream = dynamic_cast<zembrit::platform::RegularFileInputStream*> (reader->input);

    // A header that promises more frames than the file can hold means the file was cut short.
    // The size is the opened file's, which the reads below see.
    if (uncompressed && reader->bitsPerSample > 0 && stream != nullptr)
    {
        const auto bytesPerSample = (juce::int64) (reader->bitsPerSample / 8);
        const auto bytesPerFrame = bytesPerSample * fileChannels;
        if (bytesPerFrame > 0 && length > stream->getTotalLength() / bytesPerFrame)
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

    // Step by step, so that a stop request is seen between reads. Every step moves on by its
    // frames; a step whose bytes the file no longer holds (cut while it was read) ends the load.
    if (stream != nullptr)
        stream->clearShortReads();
    for (juce::int64 done = 0; done < count;)
    {
        if (stopAsked (shouldStop))
            return failure (cantRead, damaged);
        const int frames = (int) juce::jmin ((juce::int64) stepFrames, count - done);
        if (! reader->read (&audio, (int) done, frames, start + done, true, true))
            return failure (cantRead, damaged);
        if (uncompressed && stream != nullptr && stream->shortReads() > 0)
            return failure (incomplete, partMissing);
        done += frames;
    }

    // A sample the engine would take for a blow-up and silence plays as silence: damaged too.
    float peak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* data = audio.getReadPointer (ch);
        for (int i = 0; i < (int) count; ++i)
        {
            if (! (std::abs (data[i]) < zembrit::loudestVoiceSum))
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
        r.audio = convertTo48k (audio, rate, shouldStop);
    }
    catch (const std::bad_alloc&)
    {
        return failure (cantRead, damaged);
    }
    if (r.audio.getNumSamples() == 0)
        return failure (cantRead, damaged); // stopped
    r.sampleRate = targetRate;
    return r;
}

//==============================================================================
// The frames of the framework's WAV and AIFF readers.

constexpr int chunkId (const char (&id)[5]) noexcept
{
    return (int) ((juce::uint32) (juce::uint8) id[0] | ((juce::uint32) (juce::uint8) id[1] << 8)
                  | ((juce::uint32) (juce::uint8) id[2] << 16) | ((juce::uint32) (juce::uint8) id[3] << 24));
}

/** The largest frame size of any "fmt " chunk of a WAV header, worked out as the framework's
    reader does: channels x bits / 8, but bytes a second / rate for a sample size above 64 bits
    (which the reader then reports as a smaller size). -1 when the header cannot be walked. */
juce::int64 wavFrameBytes (juce::InputStream& in)
{
    in.setPosition (0);
    const int first = in.readInt();
    bool rf64 = false;
    juce::uint64 end = 0;
    if (first == chunkId ("RF64"))
    {
        in.skipNextBytes (4);
        rf64 = true;
    }
    else if (first == chunkId ("RIFF"))
    {
        const auto length = (juce::uint64) (juce::uint32) in.readInt();
        end = length + (juce::uint64) in.getPosition();
    }
    else
    {
        return -1;
    }

    const auto riffStart = in.getPosition();
    if (in.readInt() != chunkId ("WAVE"))
        return -1;

    if (rf64)
    {
        if (in.readInt() != chunkId ("ds64"))
            return -1;
        const auto length = (juce::uint32) in.readInt();
        const auto chunkEnd = in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + (juce::uint64) riffStart;
        in.setPosition (chunkEnd);
    }

    juce::int64 largest = -1;
    while ((juce::uint64) in.getPosition() < end && ! in.isExhausted())
    {
        const int type = in.readInt();
        const auto length = (juce::uint32) in.readInt();
        const auto chunkEnd = in.getPosition() + length + (length & 1);

        if (type == chunkId ("fmt "))
        {
            in.skipNextBytes (2);
            const auto channels = (juce::uint64) (unsigned int) in.readShort();
            const int rate = in.readInt();
            const int bytesPerSecond = in.readInt();
            in.skipNextBytes (2);
            const auto bits = (juce::uint64) (unsigned int) (int) in.readShort();
            const auto frame = (bits > 64 && rate != 0) ? (juce::int64) (bytesPerSecond / rate)
                                                        : (juce::int64) (channels * bits / 8);
            largest = juce::jmax (largest, frame);
        }
        else if (chunkEnd <= in.getPosition())
        {
            break;
        }

        in.setPosition (chunkEnd);
    }
    return largest;
}

/** Whether the framework's reader can read every frame of the file it opened: a sample size
    it decodes and a frame that fits its read chunk (else its read loop never ends, or divides
    by a frame of 0 bytes). Other readers step through their data their own way. */
bool readerCanStepThrough (juce::AudioFormatReader& reader, juce::InputStream& stream)
{
    if (! isUncompressedReader (reader))
        return true;

    const auto bits = (juce::int64) reader.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;

    const auto frame = (juce::int64) reader.numChannels * bits / 8;
    if (frame < 1 || frame > largestReadableFrameBytes)
        return false;

    // The WAV reader may have taken its frame size from a field other than the one it reports.
    if (reader.getFormatName() == juce::WavAudioFormat().getFormatName())
    {
        const auto position = stream.getPosition();
        const auto walked = wavFrameBytes (stream);
        stream.setPosition (position);
        return walked >= 1 && walked <= largestReadableFrameBytes;
    }
    return true;
}
} // namespace

RecipeFileReader readRecipeFile = readRecipeWithEngines;

SoundLoadResult loadSoundFile (const juce::File& file, double cropStart, const SoundLoadStop& shouldStop)
{
    if (file.hasFileExtension (".zbdrum"))
        return loadRecipeFile (file);
    return loadAudioFile (file, cropStart, shouldStop);
}

std::unique_ptr<juce::AudioFormatReader> openSoundFileReader (const juce::File& file, juce::AudioFormatManager& formats)
{
    // The formats of the extension first, in the order they were registered; the others only
    // when the extension is one of theirs.
    juce::Array<juce::AudioFormat*> order, others;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
    {
        auto* format = formats.getKnownFormat (i);
        (format->canHandleFile (file) ? order : others).add (format);
    }
    if (order.isEmpty())
        return {};
    order.addArray (others);

    auto stream = zembrit::platform::RegularFileInputStream::open (file);
    if (stream == nullptr)
        return {};

    for (auto* format : order)
    {
        stream->setPosition (0);
        std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.get(), false));
        if (reader == nullptr)
            continue;

        auto* opened = stream.release(); // the reader owns it now
        if (! readerCanStepThrough (*reader, *opened))
            return {};
        return reader;
    }
    return {};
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

    const auto reader = openSoundFileReader (file, formatManager);
    if (reader == nullptr)
        return false;

    const double rate = reader->sampleRate;
    const auto bits = reader->bitsPerSample;
    return (rate == 44100.0 || rate == 48000.0)
        && (bits == 16 || bits == 24)
        && (double) reader->lengthInSamples / rate <= windowSeconds;
}
