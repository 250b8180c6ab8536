/*
 * Checks readWaveformOverview, which reduces a sound file to one minimum and maximum per column
 * scaled by the file's peak, and readAudioWindow, which loads up to 30 seconds of it. The tests
 * write small WAV files with known samples, read them back and compare the result with a plain
 * reference computation or with values worked out by hand. A reader held in memory stands in for a
 * file where a read has to fail partway. Other tests cover damaged input, the placing of the
 * window, concurrent reads and stopping early.
 */
#include "sound/SoundTestFiles.h"
#include "sound/WaveformOverview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

using zbtest::AudioFileKind;

namespace
{
constexpr int columns = WaveformOverview::numColumns;
const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

/** The overview straight from its definition: sample p of n lands in column p * 480 / n. */
struct ReferenceOverview
{
    std::vector<float> lo, hi;
    // A column index, not a time; it stays 0 when the samples are all silent.
    int firstLoud = 0;
};

// Needs n above 0 and at least n samples in each channel. All channels fold into the same columns,
// so a column spans the lowest and highest sample of any of them.
ReferenceOverview referenceOverview (const std::vector<std::vector<float>>& samples, juce::int64 n)
{
    ReferenceOverview r;
    // Starting values far outside the test samples, so the first sample in a column replaces both.
    // A column that no sample reaches keeps lo above hi, which is how it is recognised below.
    r.lo.assign (columns, 1.0e9f);
    r.hi.assign (columns, -1.0e9f);
    for (const auto& channel : samples)
        for (juce::int64 p = 0; p < n; ++p)
        {
            // Multiplying before dividing keeps the integer division exact to the column: p = 99
            // of 100 gives 47520 / 100 = 475. As p stays below n, the result stays below the
            // column count.
            const auto c = (size_t) (p * columns / n);
            // A NaN or infinity counts as a sample of 0, so it still marks its column as reached
            // but cannot raise the peak.
            const float s = std::isfinite (channel[(size_t) p]) ? channel[(size_t) p] : 0.0f;
            r.lo[c] = std::min (r.lo[c], s);
            r.hi[c] = std::max (r.hi[c], s);
        }

    float peak = 0.0f;
    for (size_t c = 0; c < (size_t) columns; ++c)
    {
        if (r.lo[c] > r.hi[c])
            r.lo[c] = r.hi[c] = 0.0f;
        // One peak serves both signs and all channels: a highest sample of 0.25 and a lowest of
        // -0.5 give 0.5. This must follow the reset above, or the starting values of an empty
        // column would become the peak.
        peak = std::max ({ peak, r.hi[c], -r.lo[c] });
    }
    // Silence has a peak of 0 and is left as it is, since dividing by it would fill the columns
    // with NaN.
    if (peak > 0.0f)
    {
        for (size_t c = 0; c < (size_t) columns; ++c)
        {
            r.lo[c] /= peak;
            r.hi[c] /= peak;
        }
        // After scaling, at least one column has magnitude 1. If none before the last reaches a
        // tenth, it must be the last, so the search can stop one short.
        r.firstLoud = columns - 1;
        for (int c = 0; c < columns - 1; ++c)
            if (std::max (r.hi[(size_t) c], -r.lo[(size_t) c]) >= 0.1f)
            {
                r.firstLoud = c;
                break;
            }
    }
    return r;
}

/** A reader over samples held in memory that fails every read from failFrom on. */
class MemoryReader : public juce::AudioFormatReader
{
public:
    // The base class gets no stream because the data is in memory. At least one channel is
    // required, and the others should be as long as the first, which sets the length.
    MemoryReader (std::vector<std::vector<float>> s, double rate, juce::int64 failFrom)
        : AudioFormatReader (nullptr, "memory"), samples (std::move (s)), failAt (failFrom)
    {
        sampleRate = rate;
        numChannels = (unsigned int) samples.size();
        lengthInSamples = (juce::int64) samples[0].size();
        bitsPerSample = 32;
        // Tells callers that the int buffers filled by readSamples hold float bit patterns.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int startOffset, juce::int64 start, int num) override
    {
        // A read fails as a whole, before anything is written, if it would go past failAt. With
        // failAt at 70000, a read ending at 70000 succeeds and one ending at 70001 does not.
        if (start + num > failAt)
            return false;
        for (int ch = 0; ch < numDest; ++ch)
            if (dest[ch] != nullptr)
                for (int i = 0; i < num; ++i)
                {
                    const auto p = start + i;
                    // Channels the reader doesn't have and positions past its end are filled with
                    // silence.
                    const float v = ch < (int) samples.size() && p < lengthInSamples ? samples[(size_t) ch][(size_t) p] : 0.0f;
                    // The float's bits are copied unchanged into the int slot; an assignment would
                    // convert 0.5 to 0.
                    std::memcpy (dest[ch] + startOffset + i, &v, sizeof (float));
                }
        return true;
    }

    std::vector<std::vector<float>> samples;
    // Public so that a test can move the limit and reuse the same reader.
    juce::int64 failAt;
};

class WaveformFiles : public zbtest::RedirectedFolders
{
protected:
    /** Writes a 32-bit float WAV holding exactly these samples. */
    juce::File floatWav (const juce::String& name, const std::vector<std::vector<float>>& samples, double rate = 48000.0)
    {
        const auto file = root.getChildFile (name);
        // The outer index of samples is the channel, and all channels must be as long as the
        // first. EXPECT is used because ASSERT needs a function returning void; after a failed
        // write the file is still returned.
        EXPECT_TRUE (zbtest::writeAudioFile (file, AudioFileKind::wav, rate, (int) samples.size(), 32,
                                             (juce::int64) samples[0].size(),
                                             [&] (int ch, juce::int64 i) { return samples[(size_t) ch][(size_t) i]; }));
        return file;
    }

    /** A float WAV whose samples count their position (exact in float), for window starts. */
    juce::File rampWav (const juce::String& name, double rate, juce::int64 n, int channels = 1)
    {
        const auto file = root.getChildFile (name);
        // The second channel is offset by a half, so one sample value tells both its position and
        // its channel: 3.5 is position 3 of channel 1.
        EXPECT_TRUE (zbtest::writeAudioFile (file, AudioFileKind::wav, rate, channels, 32, n,
                                             [] (int ch, juce::int64 i) { return (float) i + (float) ch * 0.5f; }));
        return file;
    }
};

void expectMatches (const WaveformOverview& o, const ReferenceOverview& r, const std::string& what)
{
    // These ASSERTs leave only this helper, not the calling test. They come first because the loop
    // indexes both vectors up to the column count.
    ASSERT_TRUE (o.valid) << what;
    ASSERT_EQ (o.columnMin.size(), (size_t) columns) << what;
    ASSERT_EQ (o.columnMax.size(), (size_t) columns) << what;
    for (size_t c = 0; c < (size_t) columns; ++c)
    {
        EXPECT_FLOAT_EQ (o.columnMin[c], r.lo[c]) << what << " column " << c;
        EXPECT_FLOAT_EQ (o.columnMax[c], r.hi[c]) << what << " column " << c;
    }
}
} // namespace

TEST_F (WaveformFiles, ColumnsMatchTheirDefinitionAcrossLengthsAndBlocks)
{
    // Lengths below, around and well above the column count, and across block boundaries.
    std::mt19937 rng (12);
    for (const juce::int64 n : { 1, 100, 479, 480, 481, 1000, 32768, 70001 })
        for (const int channels : { 1, 2 })
        {
            std::vector<std::vector<float>> s ((size_t) channels, std::vector<float> ((size_t) n));
            for (auto& ch : s)
                for (auto& v : ch)
                    v = ((float) (rng() % 2001) - 1000.0f) / 1250.0f;
            // Very short files keep their few real samples. In longer ones the bad values sit at
            // separate positions, for n = 100 at 33 and 50, and in stereo also in separate
            // channels.
            if (n > 10)
            {
                s[0][(size_t) n / 3] = notANumber;
                s[(size_t) channels - 1][(size_t) n / 2] = -inf;
            }

            const auto what = std::to_string (n) + " x " + std::to_string (channels);
            const auto o = readWaveformOverview (floatWav ("r.wav", s));
            const auto r = referenceOverview (s, n);
            expectMatches (o, r, what);
            EXPECT_DOUBLE_EQ (o.lengthSeconds, (double) n / 48000.0) << what;
            // The time is the start of the loud column: its index times the length of the file,
            // divided by the number of columns.
            EXPECT_DOUBLE_EQ (o.firstLoudSeconds, r.firstLoud * o.lengthSeconds / columns) << what;
        }
}

TEST_F (WaveformFiles, ShortFileLeavesUnhitColumnsEmptyAndBadSamplesOutOfThePeak)
{
    // 100 samples: sample p lands in column p * 4.8, so columns 0, 4, 9, 14, 19, 24, 28 ... .
    std::vector<std::vector<float>> s (1, std::vector<float> (100));
    for (int p = 0; p < 100; ++p)
        s[0][(size_t) p] = (p % 2 == 0 ? 1.0f : -1.0f) * 0.004f * (float) (p + 1);
    s[0][50] = inf;  // column 240
    s[0][51] = notANumber;  // column 244
    s[0][52] = -inf; // column 249

    const auto o = readWaveformOverview (floatWav ("short.wav", s));
    ASSERT_TRUE (o.valid);
    // Samples are 4.8 columns apart, so no two share a column and the count of nonzero columns
    // equals the count of usable samples.
    int hit = 0;
    for (size_t c = 0; c < (size_t) columns; ++c)
        hit += (o.columnMin[c] != 0.0f || o.columnMax[c] != 0.0f) ? 1 : 0;
    EXPECT_EQ (hit, 97) << "one column per sample, none for the three bad ones";

    // The peak is sample 99 (-0.4); the infinities do not count.
    EXPECT_FLOAT_EQ (o.columnMin[475], -1.0f);
    EXPECT_FLOAT_EQ (o.columnMax[0], 0.01f);
    EXPECT_FLOAT_EQ (o.columnMin[4], -0.02f);
    EXPECT_FLOAT_EQ (o.columnMax[9], 0.03f);
    // The first four columns lie between samples and were not reached; the last three were reached
    // only by an infinity or NaN. Both kinds must read exactly 0.
    for (size_t c : { 1u, 2u, 3u, 5u, 240u, 244u, 249u })
    {
        EXPECT_EQ (o.columnMin[c], 0.0f) << c;
        EXPECT_EQ (o.columnMax[c], 0.0f) << c;
    }
    // First loud: the first sample reaching 0.04 of 0.4 is p = 9 (0.04), column 43.
    EXPECT_DOUBLE_EQ (o.firstLoudSeconds, 43 * (100.0 / 48000.0) / columns);
}

TEST_F (WaveformFiles, FirstLoudColumnIsATenthOfThePeak)
{
    // The whole file holds the value quiet, except one column filled with loudValue, which sets
    // the peak.
    struct Case { float quiet; int loudColumn; float loudValue; int expectedColumn; };
    const Case cases[] = {
        { 0.0999f, 200, 1.0f, 200 },   // just under a tenth stays quiet
        { 0.1f, 200, 1.0f, 0 },        // exactly a tenth is loud
        { -0.1f, 200, 1.0f, 0 },       // the negative side counts too
        { 0.05f, 200, -1.0f, 200 },
        { 0.05f, 478, 1.0f, 478 },
        { 0.05f, 479, 1.0f, 479 },     // only the last column is loud
        { 0.0f, 0, 0.0f, 0 },          // silence
    };
    const juce::int64 n = 4800; // ten samples per column
    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> s (1, std::vector<float> ((size_t) n, c.quiet));
        // Fills exactly one column: for column 200 these are samples 2000 to 2009.
        for (int i = 0; i < 10; ++i)
            s[0][(size_t) (c.loudColumn * 10 + i)] = c.loudValue;

        const auto o = readWaveformOverview (floatWav ("loud.wav", s));
        ASSERT_TRUE (o.valid);
        // 4800 samples at 48000 Hz last 0.1 s, so column 200 starts at 200 * 0.1 / 480, about
        // 0.0417 s.
        EXPECT_DOUBLE_EQ (o.firstLoudSeconds, c.expectedColumn * 0.1 / columns) << c.quiet << " " << c.loudColumn;
        if (c.loudValue == 0.0f)
        {
            // A division by the zero peak would leave NaN here, which fails the comparison with 0.
            for (size_t k = 0; k < (size_t) columns; ++k)
                ASSERT_TRUE (o.columnMin[k] == 0.0f && o.columnMax[k] == 0.0f) << "silence stays at 0";
        }
    }
}

TEST_F (WaveformFiles, OnlyTheFirstTwoChannelsAreRead)
{
    struct Case { int channels; int expectedChannels; };
    for (const auto c : { Case { 1, 1 }, Case { 2, 2 }, Case { 6, 2 } })
    {
        // Channels 0 and 1 are quiet and known; the others are loud and must not show.
        const juce::int64 n = 2000;
        std::vector<std::vector<float>> s ((size_t) c.channels, std::vector<float> ((size_t) n, 0.9f));
        // Overwrites the loud fill in the first channel and, where there is one, the second,
        // leaving 0.9 only in channels 2 to 5 of the six-channel file.
        s[0].assign ((size_t) n, 0.25f);
        if (c.channels > 1)
            s[1].assign ((size_t) n, -0.5f);
        const auto file = floatWav ("ch.wav", s, 1000.0);

        const auto o = readWaveformOverview (file);
        ASSERT_TRUE (o.valid) << c.channels;
        // With two channels the peak is 0.5, so 0.25 becomes 0.5 and -0.5 becomes -1. In mono the
        // constant 0.25 is its own peak, so minimum and maximum are both 1. If a 0.9 channel were
        // read, the maximum would be 1 in the six-channel case.
        EXPECT_FLOAT_EQ (o.columnMax[7], c.channels > 1 ? 0.5f : 1.0f) << c.channels;
        EXPECT_FLOAT_EQ (o.columnMin[7], c.channels > 1 ? -1.0f : 1.0f) << c.channels;

        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        // At 1000 Hz the file lasts 2 s, less than a window, so all 2000 samples must come back.
        ASSERT_TRUE (readAudioWindow (file, 0.0, buffer, rate)) << c.channels;
        EXPECT_EQ (rate, 1000.0);
        ASSERT_EQ (buffer.getNumChannels(), c.expectedChannels);
        EXPECT_EQ (buffer.getNumSamples(), 2000);
        EXPECT_EQ (buffer.getSample (0, 1999), 0.25f);
        if (c.expectedChannels > 1)
        {
            EXPECT_EQ (buffer.getSample (1, 0), -0.5f);
        }
    }
}

TEST_F (WaveformFiles, FilesThatCannotBeReadGiveNothing)
{
    const auto good = rampWav ("good.wav", 48000.0, 1000);
    // The content is a valid WAV, so only the extension can be the reason for refusing it.
    const auto wrongExtension = root.getChildFile ("good.txt");
    ASSERT_TRUE (good.copyFileTo (wrongExtension));

    const auto notAudio = root.getChildFile ("text.wav");
    notAudio.replaceWithText ("RIFF? no, just words");
    const auto empty = root.getChildFile ("empty.wav");
    zbtest::writeBytes (empty, "", 0);
    const auto noSamples = rampWav ("nosamples.wav", 48000.0, 0);

    // A damaged header claiming two billion samples a second and four gigabytes of data: the
    // window would be sized from those before a sample is read.
    const auto absurdRate = root.getChildFile ("absurd.wav");
    ASSERT_TRUE (good.copyFileTo (absurdRate));
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (absurdRate.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        auto* end = data + bytes.getSize();
        auto* fmt = std::search (data, end, "fmt ", "fmt " + 4);
        auto* chunk = std::search (data, end, "data", "data" + 4);
        // Makes sure the two fields patched below lie inside the loaded bytes.
        ASSERT_TRUE (fmt + 16 < end && chunk + 8 < end);
        ASSERT_EQ (juce::ByteOrder::littleEndianInt (fmt + 12), 48000u); // after id, size, format, channels
        // WAV numbers are little-endian; the swap keeps the bytes in that order on a big-endian
        // machine.
        const juce::uint32 rate = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 2000000000u);
        // At 4 bytes per mono sample this claims about 1.07 billion samples, although the file
        // holds 1000.
        const juce::uint32 size = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 0xfffff000u);
        std::memcpy (fmt + 12, &rate, 4);
        std::memcpy (chunk + 4, &size, 4);
        zbtest::writeBytes (absurdRate, bytes.getData(), bytes.getSize());

        // The framework still opens it, with those figures.
        juce::WavAudioFormat wav;
        // The reader takes ownership of the released stream, and the flag has it deleted if no
        // reader can be made. Opening it here shows that the refusal tested below comes from the
        // functions under test and not from the WAV format.
        std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (absurdRate.createInputStream().release(), true));
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->sampleRate, 2.0e9);
        EXPECT_GT (r->lengthInSamples, 1000000000);
    }

    struct Case { juce::File file; const char* what; };
    const Case cases[] = {
        { root.getChildFile ("missing.wav"), "missing" },
        { wrongExtension, "an extension no format accepts" },
        { notAudio, "not audio" },
        { empty, "empty file" },
        { noSamples, "no samples" },
        { absurdRate, "absurd rate" },
    };
    for (const auto& c : cases)
    {
        const auto o = readWaveformOverview (c.file);
        EXPECT_FALSE (o.valid) << c.what;
        EXPECT_TRUE (o.columnMin.empty() && o.columnMax.empty()) << c.what;

        // Odd starting values for the buffer size and rate, so that any write to the outputs on
        // failure shows.
        juce::AudioBuffer<float> buffer (1, 7);
        buffer.clear();
        double rate = 123.0;
        EXPECT_FALSE (readAudioWindow (c.file, 0.0, buffer, rate)) << c.what;
        EXPECT_EQ (rate, 123.0) << c.what;
        EXPECT_EQ (buffer.getNumSamples(), 7) << c.what;
    }
}

TEST (WaveformOverview, ReadErrorMidwayMakesTheResultInvalid)
{
    const juce::int64 n = 100000; // four blocks; the third fails
    // The limit falls inside the third block, so the first two are read successfully and their
    // columns must not be passed off as a result.
    MemoryReader reader ({ std::vector<float> ((size_t) n, 0.5f) }, 48000.0, 70000);
    EXPECT_FALSE (zembrit::readWaveformOverview (reader).valid);

    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    // 30 s at 48000 Hz is more than the 100000 samples, so the window covers the whole reader and
    // runs into the failure too.
    EXPECT_FALSE (zembrit::readAudioWindow (reader, 0.0, buffer, rate));

    // The same reader with the failure lifted must now succeed, which shows that nothing else made
    // the earlier reads fail.
    reader.failAt = n;
    EXPECT_TRUE (zembrit::readWaveformOverview (reader).valid);
    EXPECT_TRUE (zembrit::readAudioWindow (reader, 0.0, buffer, rate));
}

TEST_F (WaveformFiles, WindowStartIsRoundedAndKeptInsideTheFile)
{
    // 1,024 Hz keeps every start exact: a window of 30,720 samples in a 40-second file.
    const double rate = 1024.0;
    // 40960 samples less a window of 30720 leave 10240, or 10 s, as the latest possible start.
    const juce::int64 n = 40 * 1024;
    const auto file = rampWav ("ramp.wav", rate, n, 2);

    // The field first is the file position expected at the start of the window, which a ramp file
    // shows directly as the value of sample 0.
    struct Case { double start; juce::int64 first; };
    const Case cases[] = {
        { 0.0, 0 },
        { -3.0, 0 },
        { 2.5 / 1024.0, 3 },          // halves round away from zero
        { 2.4 / 1024.0, 2 },
        { 1.5, 1536 },
        { 10.0, 10240 },              // exactly the last window
        { 15.0, 10240 },              // past it: the last 30 s
        { 1.0e12, 10240 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };
    juce::AudioBuffer<float> buffer;
    for (const auto& c : cases)
    {
        double got = 0.0;
        ASSERT_TRUE (readAudioWindow (file, c.start, buffer, got)) << c.start;
        EXPECT_EQ (got, rate);
        ASSERT_EQ (buffer.getNumChannels(), 2);
        ASSERT_EQ (buffer.getNumSamples(), 30720) << c.start;
        // The first sample of one channel and the last of the other pin down the start, the full
        // length and the channel order. For a start of 3 the last value is 3 + 30719 + 0.5 =
        // 30722.5.
        EXPECT_EQ (buffer.getSample (0, 0), (float) c.first) << c.start;
        EXPECT_EQ (buffer.getSample (1, 30719), (float) (c.first + 30719) + 0.5f) << c.start;
    }

    // A buffer that already fits is filled in place.
    const float* before = buffer.getReadPointer (0);
    double got = 0.0;
    // The loop's last case began at 0, so reading 1024 at the front proves that the kept memory
    // was filled with new samples.
    ASSERT_TRUE (readAudioWindow (file, 1.0, buffer, got));
    EXPECT_EQ (buffer.getReadPointer (0), before);
    EXPECT_EQ (buffer.getSample (0, 0), 1024.0f);

    // A file of at most 30 s is read whole, whatever the start.
    const auto shortFile = rampWav ("ten.wav", rate, 10 * 1024);
    // 4.0 lies inside the file but must still give the samples from 0. The buffer arrives with two
    // channels and 30720 samples and has to take on the smaller shape.
    for (const double start : { -1.0, 0.0, 4.0, 100.0 })
    {
        ASSERT_TRUE (readAudioWindow (shortFile, start, buffer, got)) << start;
        ASSERT_EQ (buffer.getNumChannels(), 1);
        ASSERT_EQ (buffer.getNumSamples(), 10240) << start;
        EXPECT_EQ (buffer.getSample (0, 0), 0.0f) << start;
        EXPECT_EQ (buffer.getSample (0, 10239), 10239.0f) << start;
    }
}

TEST_F (WaveformFiles, WindowIsThirtySecondsAtTheFilesOwnRate)
{
    struct Case { double rate; int window; };
    for (const auto c : { Case { 44100.0, 1323000 }, Case { 48000.0, 1440000 } })
    {
        // One second longer than a window, so a start of 100 s is pulled back to 1 s and the
        // length is the full 30 s.
        const auto n = (juce::int64) (31.0 * c.rate);
        const auto file = root.getChildFile ("long.wav");
        ASSERT_TRUE (zbtest::writeAudioFile (file, AudioFileKind::wav, c.rate, 1, 16, n, zbtest::sine (440.0, c.rate)));

        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        ASSERT_TRUE (readAudioWindow (file, 100.0, buffer, rate));
        EXPECT_EQ (rate, c.rate);
        EXPECT_EQ (buffer.getNumSamples(), c.window);

        const auto o = readWaveformOverview (file);
        ASSERT_TRUE (o.valid);
        EXPECT_DOUBLE_EQ (o.lengthSeconds, 31.0);
        // A column spans 31 / 480 s, about 28 cycles of the 440 Hz sine, so even the first one
        // reaches close to the peak. The same holds for column 100, where both extremes are near 1
        // and -1.
        EXPECT_EQ (o.firstLoudSeconds, 0.0);
        EXPECT_NEAR (o.columnMax[100], 1.0f, 0.01f);
        EXPECT_NEAR (o.columnMin[100], -1.0f, 0.01f);
    }
}

TEST_F (WaveformFiles, SeveralOverviewsRunAtOnceOffTheMessageThread)
{
    const auto file = root.getChildFile ("sine.wav");
    ASSERT_TRUE (zbtest::writeAudioFile (file, AudioFileKind::wav, 48000.0, 2, 24, 200000, zbtest::sine (50.0, 48000.0)));
    const auto expected = readWaveformOverview (file);
    ASSERT_TRUE (expected.valid);

    // Sized before the threads start and not resized afterwards, so the references they hold to
    // its elements stay valid.
    std::vector<WaveformOverview> results (4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back ([&r, file] { r = readWaveformOverview (file); });
    // Joining comes before any result is read; otherwise the comparison would race with the
    // writes.
    for (auto& t : threads)
        t.join();

    for (const auto& r : results)
    {
        ASSERT_TRUE (r.valid);
        // Compared exactly and not within a tolerance, as the same file must give the same values
        // on any thread.
        EXPECT_EQ (r.columnMin, expected.columnMin);
        EXPECT_EQ (r.columnMax, expected.columnMax);
        EXPECT_EQ (r.firstLoudSeconds, expected.firstLoudSeconds);
    }
}

TEST_F (WaveformFiles, AskedToStopTheReadEndsBetweenBlocksWithNothing)
{
    // Ten blocks: the question comes before each one, and a yes ends the read there.
    const auto file = root.getChildFile ("long.wav");
    ASSERT_TRUE (zbtest::writeAudioFile (file, AudioFileKind::wav, 48000.0, 1, 16, 10 * zembrit::overviewBlockSamples,
                                         zbtest::sine (50.0, 48000.0)));
    for (int stopAt : { 1, 4, 11 })
    {
        int asked = 0;
        // The callback counts its calls and says yes from call number stopAt on: with 4, three
        // blocks are read and the fourth question ends it.
        const auto o = readWaveformOverview (file, [&] { return ++asked >= stopAt; });
        // With 11 the answer is no ten times and the read completes, so there must be no further
        // question after the last block.
        EXPECT_EQ (asked, juce::jmin (stopAt, 10)) << stopAt;
        EXPECT_EQ (o.valid, stopAt > 10) << stopAt;
        if (! o.valid)
            EXPECT_TRUE (o.columnMin.empty()) << stopAt;
    }
}
