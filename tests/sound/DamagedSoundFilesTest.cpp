// Damaged and unusual sound files through the real slot loader: every one ends in its status
// within a few seconds and the loader goes on serving other slots; every reader of sound files
// opens the same files; and a processor deleted while its loader reads a long file goes at once.
#include "core/ZembritProcessor.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "sound/SoundTestFiles.h"
#include "sound/WaveformOverview.h"

#include <chrono>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace lt = zembrit::loadtext;

namespace
{
using Bytes = std::vector<juce::uint8>;

void putLittle (Bytes& b, juce::uint32 v, int size)
{
    for (int i = 0; i < size; ++i)
        b.push_back ((juce::uint8) (v >> (8 * i)));
}

void putBig (Bytes& b, juce::uint32 v, int size)
{
    for (int i = size; --i >= 0;)
        b.push_back ((juce::uint8) (v >> (8 * i)));
}

void putId (Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i)
        b.push_back ((juce::uint8) id[i]);
}

/** A plain PCM WAV of frames frames whose header says channels and bits as given (bitsField
    as written; bytesPerSecond 0 means the usual value); the data is a quiet ramp. */
Bytes wavBytes (int channels, int bits, int frames, int bitsField = -1, juce::uint32 bytesPerSecond = 0)
{
    const int rate = 48000;
    const auto frameBytes = (juce::uint32) (channels * bits / 8);
    const auto dataBytes = frameBytes * (juce::uint32) frames;
    Bytes b;
    putId (b, "RIFF");
    putLittle (b, 4 + 8 + 16 + 8 + dataBytes, 4);
    putId (b, "WAVE");
    putId (b, "fmt ");
    putLittle (b, 16, 4);
    putLittle (b, 1, 2);
    putLittle (b, (juce::uint32) channels, 2);
    putLittle (b, (juce::uint32) rate, 4);
    putLittle (b, bytesPerSecond != 0 ? bytesPerSecond : frameBytes * (juce::uint32) rate, 4);
    putLittle (b, frameBytes, 2);
    putLittle (b, (juce::uint32) (bitsField >= 0 ? bitsField : bits), 2);
    putId (b, "data");
    putLittle (b, dataBytes, 4);
    for (juce::uint32 i = 0; i < dataBytes; ++i)
        b.push_back ((juce::uint8) (i % 7 == 1 ? 0x10 : 0));
    return b;
}

/** An AIFF at 48,000 Hz of frames frames with the given channels and bits; a quiet ramp. */
Bytes aiffBytes (int channels, int bits, int frames)
{
    const auto dataBytes = (juce::uint32) ((juce::int64) channels * bits / 8 * frames);
    Bytes b;
    putId (b, "FORM");
    putBig (b, 4 + 8 + 18 + 8 + 8 + dataBytes, 4);
    putId (b, "AIFF");
    putId (b, "COMM");
    putBig (b, 18, 4);
    putBig (b, (juce::uint32) channels, 2);
    putBig (b, (juce::uint32) frames, 4);
    putBig (b, (juce::uint32) bits, 2);
    for (const juce::uint8 byte : { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }) // 48,000 as an 80-bit float
        b.push_back (byte);
    putId (b, "SSND");
    putBig (b, 8 + dataBytes, 4);
    putBig (b, 0, 4);
    putBig (b, 0, 4);
    for (juce::uint32 i = 0; i < dataBytes; ++i)
        b.push_back ((juce::uint8) (i % 7 == 0 ? 0x10 : 0));
    return b;
}

juce::File writeBytes (const juce::File& f, const Bytes& b)
{
    zbtest::writeBytes (f, b.data(), b.size());
    return f;
}

/** A real file of a format under another format's extension: written as kind, then renamed. */
juce::File disguised (const juce::File& folder, const juce::String& name, zbtest::AudioFileKind kind, int bits = 16)
{
    const auto written = folder.getChildFile ("written-" + name + (kind == zbtest::AudioFileKind::flac ? ".flac"
                                                                   : kind == zbtest::AudioFileKind::aiff ? ".aiff" : ".wav"));
    EXPECT_TRUE (zbtest::writeAudioFile (written, kind, 44100.0, 2, bits, 22050, zbtest::sine (330.0, 44100.0)));
    const auto f = folder.getChildFile (name);
    EXPECT_TRUE (written.moveFileTo (f));
    return f;
}

juce::File floatWav (const juce::File& folder, const juce::String& name, float value)
{
    const auto f = folder.getChildFile (name);
    EXPECT_TRUE (zbtest::writeAudioFile (f, zbtest::AudioFileKind::wav, 48000.0, 1, 32, 4800,
                                         [value] (int, juce::int64 i) { return i == 1000 ? value : 0.25f * (float) std::sin (0.05 * (double) i); }));
    return f;
}

juce::File symlink (const juce::File& f, const juce::String& target)
{
    EXPECT_EQ (::symlink (target.toRawUTF8(), f.getFullPathName().toRawUTF8()), 0);
    return f;
}

/** The sound files of the tests, made in the library folder. */
struct DamagedFile
{
    const char* what;
    std::function<juce::File (const juce::File& library)> make;
    int status;            // the slot's status once loaded: 2 ready, 3 missing, 4 failed
    const char* text;      // the slot's status text
};

const std::vector<DamagedFile>& damagedFiles()
{
    static const std::vector<DamagedFile> files {
        { "WAV, 2,881 channels at 16 bits", [] (auto& l) { return writeBytes (l.getChildFile ("c2881.wav"), wavBytes (2881, 16, 8)); }, 4, lt::notAudio },
        { "WAV, 4,000 channels at 16 bits", [] (auto& l) { return writeBytes (l.getChildFile ("c4000.wav"), wavBytes (4000, 16, 8)); }, 4, lt::notAudio },
        { "WAV, 2,000 channels at 24 bits", [] (auto& l) { return writeBytes (l.getChildFile ("c2000.wav"), wavBytes (2000, 24, 8)); }, 4, lt::notAudio },
        { "WAV, 2,880 channels at 16 bits", [] (auto& l) { return writeBytes (l.getChildFile ("c2880.wav"), wavBytes (2880, 16, 200)); }, 2, "" },
        // A sample size field above 64 bits: the reader then takes its frame from the bytes a
        // second (5,999 bytes) and reports 24 bits, which alone would look like 5,760 bytes.
        { "WAV, frame from the bytes a second", [] (auto& l) { return writeBytes (l.getChildFile ("wide.wav"), wavBytes (1920, 24, 8, 0xffff, 48000u * 5999u)); }, 4, lt::notAudio },
        { "WAV, 12-bit samples", [] (auto& l) { return writeBytes (l.getChildFile ("b12.wav"), wavBytes (2, 12, 64)); }, 4, lt::notAudio },
        { "AIFF, 2,881 channels at 16 bits", [] (auto& l) { return writeBytes (l.getChildFile ("c2881.aiff"), aiffBytes (2881, 16, 8)); }, 4, lt::notAudio },
        { "AIFF, 4,000 channels at 16 bits", [] (auto& l) { return writeBytes (l.getChildFile ("c4000.aif"), aiffBytes (4000, 16, 8)); }, 4, lt::notAudio },
        { "AIFF, 2,880 channels at 16 bits", [] (auto& l) { return writeBytes (l.getChildFile ("c2880.aiff"), aiffBytes (2880, 16, 200)); }, 2, "" },
        { "AIFF, 4-bit samples (a frame of no bytes)", [] (auto& l) { return writeBytes (l.getChildFile ("b4.aiff"), aiffBytes (1, 4, 64)); }, 4, lt::notAudio },
        { "a named pipe", [] (auto& l) {
              const auto f = l.getChildFile ("pipe.wav");
              EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
              return f; }, 4, lt::notAudio },
        { "a named pipe named as a recipe", [] (auto& l) {
              const auto f = l.getChildFile ("pipe.zbdrum");
              EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
              return f; }, 4, lt::notRecipe },
        { "a link to a device", [] (auto& l) { return symlink (l.getChildFile ("zero.wav"), "/dev/zero"); }, 4, lt::notAudio },
        // Nothing there is a file: the slot says so as for a file that is gone.
        { "a folder named x.wav", [] (auto& l) { const auto f = l.getChildFile ("x.wav"); f.createDirectory(); return f; }, 3, "" },
        { "a link that loops", [] (auto& l) {
              symlink (l.getChildFile ("loopB.wav"), l.getChildFile ("loopA.wav").getFullPathName());
              return symlink (l.getChildFile ("loopA.wav"), l.getChildFile ("loopB.wav").getFullPathName()); }, 3, "" },
        { "an AIFF named .wav", [] (auto& l) { return disguised (l, "aiff-inside.wav", zbtest::AudioFileKind::aiff); }, 2, "" },
        { "a FLAC named .wav", [] (auto& l) { return disguised (l, "flac-inside.wav", zbtest::AudioFileKind::flac); }, 2, "" },
        { "a WAV named .aiff", [] (auto& l) { return disguised (l, "wav-inside.aiff", zbtest::AudioFileKind::wav); }, 2, "" },
        { "a WAV named .flac", [] (auto& l) { return disguised (l, "wav-inside.flac", zbtest::AudioFileKind::wav); }, 2, "" },
        { "a float WAV holding 1e30", [] (auto& l) { return floatWav (l, "huge.wav", 1.0e30f); }, 4, lt::damaged },
        { "a float WAV holding 64 (where the engine silences)", [] (auto& l) { return floatWav (l, "limit.wav", 64.0f); }, 4, lt::damaged },
        { "a float WAV at +20 dBFS", [] (auto& l) { return floatWav (l, "hot.wav", 10.0f); }, 2, "" },
    };
    return files;
}

class DamagedSoundFiles : public zbtest::RedirectedFolders
{
protected:
    void SetUp() override
    {
        RedirectedFolders::SetUp();
        library = libraryFolder();
        library.createDirectory();
    }

    void TearDown() override
    {
        p.reset();
        RedirectedFolders::TearDown();
    }

    /** Loads source into slot and waits a few seconds at most; false (and the processor left
        behind with its stuck loader, so that the test binary goes on) when the loader hangs. */
    bool loadWithin (int slot, const SampleRef& source, int ms = 5000)
    {
        p->requestSlotLoad (slot, source, true);
        if (p->loaderIdleEvent.wait (ms))
            return true;
        ADD_FAILURE() << "the loader did not finish within " << ms << " ms";
        p.release(); // never deleted: deleting would wait for the stuck thread
        return false;
    }

    juce::File library;
    std::unique_ptr<ZembritProcessor> p;
};
} // namespace

TEST_F (DamagedSoundFiles, EachEndsInItsStatusWithinSecondsAndTheLoaderGoesOn)
{
    p = std::make_unique<ZembritProcessor>();
    ASSERT_TRUE (p->loaderIdleEvent.wait (20000));

    const int slot = 2;
    for (const auto& c : damagedFiles())
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make (library);
        const auto started = std::chrono::steady_clock::now();
        if (! loadWithin (slot, SampleRef::fromFile (file, library, -1.0)))
            return;
        EXPECT_LT (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(), 5.0) << "seconds";
        EXPECT_EQ (p->getSlotStatus (slot), c.status);
        EXPECT_EQ (p->getSlotStatusText (slot), juce::String (c.text));
        EXPECT_EQ (p->getSlotBuffer (slot) != nullptr, c.status == 2);
    }

    // A sound above 0 dBFS stays as loud as it is.
    const auto hot = p->getSlotBuffer (slot);
    ASSERT_NE (hot, nullptr);
    EXPECT_EQ (hot->audio.getMagnitude (0, 0, hot->numSamples), 10.0f);

    // The loader still serves the other slots.
    const auto good = library.getChildFile ("good.wav");
    ASSERT_TRUE (zbtest::writeAudioFile (good, zbtest::AudioFileKind::wav, 44100.0, 1, 16, 4410, zbtest::sine (440.0, 44100.0)));
    ASSERT_TRUE (loadWithin (5, SampleRef::fromFile (good, library, -1.0)));
    EXPECT_EQ (p->getSlotStatus (5), 2);
    ASSERT_NE (p->getSlotBuffer (5), nullptr);
    EXPECT_EQ (p->getSlotBuffer (5)->numSamples, 4410);
}

TEST_F (DamagedSoundFiles, EveryReaderOfSoundFilesOpensTheSameFiles)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    for (const auto& c : damagedFiles())
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make (library);
        const auto loaded = loadSoundFile (file, -1.0);
        const bool headerReadable = c.status == 2 || juce::String (c.text) == lt::damaged;
        EXPECT_EQ (loaded.succeeded(), c.status == 2);
        if (c.status != 2)
        {
            EXPECT_EQ (loaded.detail, c.status == 3 ? juce::String (lt::notAudio) : juce::String (c.text));
        }

        EXPECT_EQ (readWaveformOverview (file).valid, headerReadable);
        juce::AudioBuffer<float> window;
        double rate = 0.0;
        EXPECT_EQ (readAudioWindow (file, 0.0, window, rate), headerReadable);

        // The default-sound test takes 16 and 24-bit WAV and AIFF at 44,100 or 48,000 Hz only,
        // by extension; what it opens is what the loader opens.
        const auto ext = file.getFileExtension().toLowerCase();
        const bool defaultKind = headerReadable && (ext == ".wav" || ext == ".aiff" || ext == ".aif")
                                 && juce::String (c.what).contains ("float") == false;
        EXPECT_EQ (isUsableDefaultSound (file, formats), defaultKind);
    }
}

namespace
{
/** Whether this process holds the file open (the loader reading it). */
bool processHasOpen (const juce::File& file)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFiles))
    {
        char target[4096];
        const auto n = ::readlink (entry.getFile().getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        if (n > 0 && juce::String::fromUTF8 (target, (int) n) == file.getFullPathName())
            return true;
    }
    return false;
}

/** Records what the framework logs, such as a thread killed by force. */
struct LogRecorder : public juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        messages.add (message);
    }

    LogRecorder() { juce::Logger::setCurrentLogger (this); }
    ~LogRecorder() override { juce::Logger::setCurrentLogger (nullptr); }

    bool contains (const juce::String& text)
    {
        const juce::ScopedLock sl (lock);
        return messages.joinIntoString ("\n").contains (text);
    }

    juce::CriticalSection lock;
    juce::StringArray messages;
};
} // namespace

TEST_F (DamagedSoundFiles, DeletingAProcessorWhileItsLoaderReadsALongFileReturnsAtOnce)
{
    // 30 s of stereo at 96 kHz: read, filtered and converted to 48 kHz, about a second of work.
    const auto longFile = library.getChildFile ("long96k.wav");
    ASSERT_TRUE (zbtest::writeAudioFile (longFile, zbtest::AudioFileKind::wav, 96000.0, 2, 24, 30 * 96000,
                                         zbtest::sine (220.0, 96000.0)));

    LogRecorder log;

    p = std::make_unique<ZembritProcessor>();
    ASSERT_TRUE (p->loaderIdleEvent.wait (20000));
    p->requestSlotLoad (1, SampleRef::fromFile (longFile, library, -1.0), true);

    // The reader holds the file open from its first read to the end of the conversion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    bool reading = false;
    while (! reading && std::chrono::steady_clock::now() < deadline && p->getSlotStatus (1) == 1)
        reading = processHasOpen (longFile);
    EXPECT_TRUE (reading) << "the load was never seen under way";

    const auto started = std::chrono::steady_clock::now();
    p.reset();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_LT (std::chrono::duration<double> (took).count(), 1.0) << "seconds to delete the processor";
    EXPECT_FALSE (log.contains ("killing thread by force"));
}
