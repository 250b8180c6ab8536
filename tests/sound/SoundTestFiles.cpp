/*
 * Makes the files that sound tests read: audio computed sample by sample from a generator, raw
 * bytes, and files cut short. Each function works straight on the disk and keeps no state, so a
 * test can write a file first and then damage it.
 */
#include "sound/SoundTestFiles.h"

#include <cmath>
#include <unistd.h>

namespace zbtest
{
bool writeAudioFile (const juce::File& file, AudioFileKind kind, double rate, int channels, int bits,
                     juce::int64 numSamples, const SampleGenerator& generator)
{
    std::unique_ptr<juce::AudioFormat> format;
    switch (kind)
    {
        case AudioFileKind::wav:  format = std::make_unique<juce::WavAudioFormat>(); break;
        case AudioFileKind::aiff: format = std::make_unique<juce::AiffAudioFormat>(); break;
        case AudioFileKind::flac: format = std::make_unique<juce::FlacAudioFormat>(); break;
    }

    // FileOutputStream opens an existing file at its end, so old content would stay in front of
    // the new.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    // The writer takes the stream only on success. Until the null check has passed, the unique_ptr
    // must keep it so that a failure still frees it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    constexpr int block = 65536;
    juce::AudioBuffer<float> buffer (channels, block);
    for (juce::int64 done = 0; done < numSamples;)
    {
        // The minimum is taken in 64 bits before narrowing. 100000 samples give blocks of 65536
        // and 34464.
        const int n = (int) juce::jmin ((juce::int64) block, numSamples - done);
        // Within a block one channel is filled completely before the next, so a generator must
        // depend on its arguments, not on call order.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, generator (ch, done + i));
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
        done += n;
    }
    return true;
}

SampleGenerator sine (double freq, double rate, float amp)
{
    // Captures by value, since the function outlives this call.
    return [=] (int, juce::int64 i) {
        return amp * (float) std::sin (juce::MathConstants<double>::twoPi * freq * (double) i / rate);
    };
}

void writeBytes (const juce::File& file, const void* data, size_t size)
{
    file.deleteFile();
    if (size == 0)
        file.create(); // replaceWithData deletes the file for no bytes
    else
        file.replaceWithData (data, size);
}

void truncateFile (const juce::File& file, juce::int64 newSize)
{
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) newSize), 0);
}
} // namespace zbtest
