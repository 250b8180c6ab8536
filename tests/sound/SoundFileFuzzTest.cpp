/*
 * Loads damaged, cut and random audio files and checks that each load either gives finite audio at
 * 44.1 or 48 kHz or fails with a known message and no audio. makeSeeds writes small valid files
 * and returns their bytes, and the test builds broken variants from them. Each variant is written
 * to disk, loaded without and with a crop start, passed to isUsableDefaultSound and then deleted.
 * The random generator has a fixed seed, and a case's file name holds its index, so a failure
 * message points to its input.
 */
#include "sound/SoundFileLoading.h"
#include "sound/SoundTestFiles.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>

namespace lt = zembrit::loadtext;

namespace
{
// The extension includes the dot and is not owned, so it must point to text that outlives the
// seed, such as a string literal.
struct Seed
{
    const char* extension;
    juce::MemoryBlock bytes;
};

/** Small valid files of every format the loader opens, as byte blocks to damage. */
std::vector<Seed> makeSeeds (const juce::File& folder)
{
    struct Spec { const char* name; zbtest::AudioFileKind kind; double rate; int channels; int bits; };
    const Spec specs[] = {
        { "s16.wav", zbtest::AudioFileKind::wav, 44100, 2, 16 },
        { "s24.wav", zbtest::AudioFileKind::wav, 96000, 1, 24 },
        { "s32.wav", zbtest::AudioFileKind::wav, 22050, 2, 32 },
        { "s16.aiff", zbtest::AudioFileKind::aiff, 48000, 2, 16 },
        { "s24.aif", zbtest::AudioFileKind::aiff, 44100, 1, 24 },
        { "s16.flac", zbtest::AudioFileKind::flac, 48000, 2, 16 },
    };

    std::vector<Seed> seeds;
    for (const auto& s : specs)
    {
        const auto f = folder.getChildFile (s.name);
        const auto rate = s.rate;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so needs a void
        // function.
        EXPECT_TRUE (zbtest::writeAudioFile (f, s.kind, s.rate, s.channels, s.bits, 2000, zbtest::sine (440, rate)));
        Seed seed { nullptr, {} };
        // Points into the string literal itself, so it stays valid after specs is gone: "s16.wav"
        // gives ".wav".
        seed.extension = std::strchr (s.name, '.');
        f.loadFileAsData (seed.bytes);
        seeds.push_back (std::move (seed));
    }

    // Ogg Vorbis through the framework's own encoder.
    const auto ogg = folder.getChildFile ("s.ogg");
    {
        juce::OggVorbisAudioFormat format;
        auto stream = std::make_unique<juce::FileOutputStream> (ogg);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100, 2, 16, {}, 0));
        if (writer != nullptr)
        {
            // The writer takes the stream over only when it was created. Had creation failed, the
            // unique_ptr would still free the stream. The writer is destroyed at the end of this
            // block, which finishes the file before its bytes are read below.
            stream.release(); // the writer owns it now
            juce::AudioBuffer<float> b (2, 4000);
            for (int i = 0; i < 4000; ++i)
            {
                b.setSample (0, i, 0.3f * (float) std::sin (i * 0.06));
                b.setSample (1, i, 0.2f);
            }
            writer->writeFromAudioSampleBuffer (b, 0, 4000);
        }
    }
    Seed oggSeed { ".ogg", {} };
    ogg.loadFileAsData (oggSeed.bytes);
    // Without an Ogg file the six other seeds remain, which is the minimum the test asks for.
    if (oggSeed.bytes.getSize() > 0)
        seeds.push_back (std::move (oggSeed));
    return seeds;
}

// Title and detail must match as a pair, so a known title with the wrong detail counts as unknown.
bool isKnownMessage (const SoundLoadResult& r)
{
    const std::pair<const char*, const char*> known[] = {
        { lt::cantRead, lt::notAudio }, { lt::cantRead, lt::damaged }, { lt::incomplete, lt::partMissing },
        { lt::tooLong, lt::maxTenMinutes }, { lt::tooLong, "" }, { lt::silent, lt::noAudio },
    };
    for (const auto& k : known)
        if (r.title == k.first && r.detail == k.second)
            return true;
    return false;
}
} // namespace

class SoundFileFuzz : public zbtest::RedirectedFolders {};

TEST_F (SoundFileFuzz, DamagedAndRandomFilesEachGetAMessage)
{
    const auto seeds = makeSeeds (folder ("seeds"));
    ASSERT_GE (seeds.size(), 6u);

    std::mt19937 rng (0x5eed2bu);
    // An empty range gives 0 instead of a division by zero.
    auto below = [&rng] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (rng() % n); };

    std::vector<std::pair<juce::String, juce::MemoryBlock>> inputs;
    const char* extensions[] = { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".WAV" };

    // Random bytes under every audio extension.
    for (auto* ext : extensions)
        for (size_t size : { 0u, 1u, 4u, 12u, 44u, 100u, 1000u, 6000u })
        {
            juce::MemoryBlock b (size);
            for (size_t i = 0; i < size; ++i)
                b[i] = (char) rng();
            inputs.emplace_back (ext, std::move (b));
        }

    for (const auto& seed : seeds)
    {
        const auto size = seed.bytes.getSize();

        // Cut short, often inside the header.
        for (int n = 0; n < 24; ++n)
        {
            // Twelve cuts keep 0 to 95 bytes and twelve fall anywhere in the file. A cut to 0
            // bytes leaves an empty file.
            const size_t keep = n < 12 ? below (96) : below (size);
            inputs.emplace_back (seed.extension, juce::MemoryBlock (seed.bytes.getData(), keep));
        }

        // A few bytes overwritten, mostly in the header.
        for (int n = 0; n < 40; ++n)
        {
            juce::MemoryBlock b (seed.bytes);
            const int hits = 1 + (int) below (8);
            // Even rounds hit the first 128 bytes, odd rounds the whole file.
            for (int h = 0; h < hits; ++h)
                b[n % 2 == 0 ? below (juce::jmin ((size_t) 128, size)) : below (size)] = (char) rng();
            inputs.emplace_back (seed.extension, std::move (b));
        }

        // A valid header followed by noise.
        juce::MemoryBlock noisy (seed.bytes);
        for (size_t i = 64; i < noisy.getSize(); ++i)
            noisy[i] = (char) rng();
        inputs.emplace_back (seed.extension, std::move (noisy));
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto folderForCases = folder ("cases");
    int loaded = 0, refused = 0;

    for (size_t n = 0; n < inputs.size(); ++n)
    {
        const auto& [ext, bytes] = inputs[n];
        const auto file = folderForCases.getChildFile ("case" + juce::String ((int) n) + ext);
        zbtest::writeBytes (file, bytes.getData(), bytes.getSize());

        // The seeds last under 0.1 s, so the crop start can matter only where damage makes a file
        // claim to be much longer.
        for (double crop : { -1.0, 3.0 })
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto r = loadSoundFile (file, crop);
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0) << file.getFileName();

            if (r.succeeded())
            {
                ++loaded;
                EXPECT_TRUE (r.sampleRate == 44100.0 || r.sampleRate == 48000.0) << file.getFileName();
                EXPECT_GE (r.audio.getNumChannels(), 1);
                EXPECT_LE (r.audio.getNumChannels(), 2);
                EXPECT_GT (r.audio.getNumSamples(), 0);
                for (int ch = 0; ch < r.audio.getNumChannels(); ++ch)
                    for (int i = 0; i < r.audio.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (r.audio.getSample (ch, i))) << file.getFileName();
            }
            else
            {
                ++refused;
                EXPECT_TRUE (isKnownMessage (r)) << file.getFileName() << ": " << r.title << " / " << r.detail;
                EXPECT_EQ (r.audio.getNumSamples(), 0) << file.getFileName();
                // The flag is set only for the refusal that a crop could lift. The ten-minute
                // refusal has the same title but a detail text, and leaves it false.
                EXPECT_EQ (r.tooLong, r.title == lt::tooLong && r.detail.isEmpty());
            }
        }
        isUsableDefaultSound (file, formats); // must not crash or hang either
        file.deleteFile();
    }

    // The 48 purely random inputs, loaded twice each, give at most 96 refusals, so passing 100
    // needs refusals among the damaged seeds too.
    EXPECT_GT (refused, 100);
    EXPECT_GT (loaded, 0) << "some damage leaves a playable file";
}
