/*
 * Checks sound file loading, the factory sound listing, the test for usable default sounds and the
 * processor's choice of defaults, using real files written below the fixture's root folder. The
 * fixture's write and sineFile generate the audio, and zeroCrossings, peakIndex and expectFailure
 * judge what comes back. Recipe text goes through the global readRecipeFile, which
 * ScopedRecipeReader replaces for one scope and then puts back, so tests that need a known
 * rendering do not depend on the real engines. The last test needs its files on disk before the
 * processor is constructed, and reads the slot sources under the loader's lock.
 */
#include "core/ZembritProcessor.h"
#include "sound/SampleLibrary.h"
#include "sound/SoundFileLoading.h"
#include "sound/SoundTestFiles.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

using zbtest::AudioFileKind;
namespace lt = zembrit::loadtext;

namespace
{
/** Stands in for the recipe code: texts that start with "zbdrum" are recipes and render to a
    short click; "zbdrum silent" parses but renders nothing. */
bool fakeRecipeReader (const juce::String& text, juce::AudioBuffer<float>* audio)
{
    if (! text.startsWith ("zbdrum"))
        return false;
    // A null buffer asks for parsing alone. The silent text leaves the buffer as the caller passed
    // it and still returns true, which separates "parsed" from "rendered something".
    if (audio != nullptr && ! text.startsWith ("zbdrum silent"))
    {
        audio->setSize (1, 480);
        // setSize does not promise zeroed samples, so the buffer is cleared before the single
        // click sample is set.
        audio->clear();
        audio->setSample (0, 0, 0.5f);
    }
    return true;
}

// Swaps the global reader and restores it on destruction, so a failed ASSERT that leaves the test
// early cannot leak the fake into later tests. The old reader is saved in the initialiser list,
// before the body overwrites it.
struct ScopedRecipeReader
{
    explicit ScopedRecipeReader (RecipeFileReader r) : previous (readRecipeFile) { readRecipeFile = r; }
    ~ScopedRecipeReader() { readRecipeFile = previous; }
    RecipeFileReader previous;
};

// Checks what all failures share: the message, no audio and a rate of 0. tooLong, lengthSeconds
// and recipeText differ between failures, so the tests check those themselves.
void expectFailure (const SoundLoadResult& r, const char* title, const char* detail, const char* what)
{
    EXPECT_EQ (r.title, title) << what;
    EXPECT_EQ (r.detail, detail) << what;
    EXPECT_FALSE (r.succeeded()) << what;
    EXPECT_EQ (r.audio.getNumSamples(), 0) << what;
    EXPECT_EQ (r.sampleRate, 0.0) << what;
}

// Counts sign changes in both directions on channel 0, between samples from and to - 1. Zero
// counts as positive, so a sample that is exactly 0 does not add a crossing of its own. The range
// must lie inside the buffer.
int zeroCrossings (const juce::AudioBuffer<float>& b, int from, int to)
{
    int n = 0;
    for (int i = from + 1; i < to; ++i)
        if ((b.getSample (0, i - 1) < 0.0f) != (b.getSample (0, i) < 0.0f))
            ++n;
    return n;
}

// Index of the largest absolute value on channel 0. Equal peaks give the first one, and an empty
// buffer gives 0.
int peakIndex (const juce::AudioBuffer<float>& b)
{
    int best = 0;
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
            best = i;
    return best;
}

zbtest::SampleGenerator constant (float v) { return [=] (int, juce::int64) { return v; }; }
} // namespace

class SoundFiles : public zbtest::RedirectedFolders
{
protected:
    // The length is rounded, not cut, so a product of seconds and rate that lands just below a
    // whole number still gives the full count. The file is returned even when writing failed; the
    // test then goes on with the failure recorded.
    juce::File write (const juce::String& name, AudioFileKind kind, double rate, int channels, int bits,
                      double seconds, const zbtest::SampleGenerator& gen)
    {
        const auto f = root.getChildFile (name);
        EXPECT_TRUE (zbtest::writeAudioFile (f, kind, rate, channels, bits, (juce::int64) std::llround (seconds * rate), gen)) << name;
        return f;
    }

    // A mono 1 kHz sine, which lies below half the rate for all the rates used here, the lowest
    // being 22050 Hz.
    juce::File sineFile (const juce::String& name, AudioFileKind kind, double rate, double seconds = 1.0, int bits = 16)
    {
        return write (name, kind, rate, 1, bits, seconds, zbtest::sine (1000.0, rate));
    }
};

TEST_F (SoundFiles, KeepsOrConvertsTheRate)
{
    struct Case { const char* name; AudioFileKind kind; double rate; double expectedRate; };
    // 44100 and 48000 Hz pass through unchanged, and the other rates, higher or lower, come out at
    // 48000 Hz.
    const Case cases[] = {
        { "a44.wav", AudioFileKind::wav, 44100, 44100 },
        { "a48.wav", AudioFileKind::wav, 48000, 48000 },
        { "a96.wav", AudioFileKind::wav, 96000, 48000 },
        { "a22.wav", AudioFileKind::wav, 22050, 48000 },
        { "a88.aiff", AudioFileKind::aiff, 88200, 48000 },
        { "a44.aif", AudioFileKind::aiff, 44100, 44100 },
        { "a48.flac", AudioFileKind::flac, 48000, 48000 },
        { "a32.flac", AudioFileKind::flac, 32000, 48000 },
    };
    for (const auto& c : cases)
    {
        const auto r = loadSoundFile (sineFile (c.name, c.kind, c.rate), -1.0);
        ASSERT_TRUE (r.succeeded()) << c.name << ": " << r.title << " " << r.detail;
        EXPECT_EQ (r.sampleRate, c.expectedRate) << c.name;
        EXPECT_EQ (r.audio.getNumChannels(), 1) << c.name;
        EXPECT_NEAR (r.audio.getNumSamples(), c.expectedRate, 1.0) << c.name << ": one second of audio";
        EXPECT_TRUE (r.recipeText.isEmpty());

        // One second of a 1 kHz sine, whatever the conversion, away from the edges.
        const int q = r.audio.getNumSamples() / 4;
        // The middle half holds 500 periods with two sign changes each, hence 1000. A wrong
        // conversion ratio would shift this count even if the length were right.
        EXPECT_NEAR (zeroCrossings (r.audio, q, 3 * q), 1000, 3) << c.name;
        EXPECT_NEAR (r.audio.getMagnitude (0, q, 2 * q), 0.5f, 0.02f) << c.name;
    }
}

TEST_F (SoundFiles, ConversionKeepsTimingAndFiltersOnlyAbove48k)
{
    // A click lands where its time says: the interpolator's latency is removed.
    struct Click { double rate; juce::int64 at; int expected; };
    // The expected index is the click's time at 48 kHz: 4800 / 96000 = 0.05 s gives 2400, while
    // 2205 / 22050 and 19200 / 192000 are both 0.1 s and give 4800.
    for (const auto& c : { Click { 96000, 4800, 2400 }, Click { 22050, 2205, 4800 }, Click { 192000, 19200, 4800 } })
    {
        const auto f = write ("click.wav", AudioFileKind::wav, c.rate, 1, 24, 0.5,
                              [&] (int, juce::int64 i) { return i == c.at ? 0.9f : 0.0f; });
        const auto r = loadSoundFile (f, -1.0);
        ASSERT_TRUE (r.succeeded());
        EXPECT_NEAR (peakIndex (r.audio), c.expected, 1) << c.rate;
    }

    // Above 48 kHz a tone beyond the new Nyquist limit is filtered before it can fold back.
    const auto high = loadSoundFile (write ("high.wav", AudioFileKind::wav, 96000, 1, 24, 1.0, zbtest::sine (30000, 96000)), -1.0);
    ASSERT_TRUE (high.succeeded());
    // Unfiltered, 30 kHz would fold to 48 - 30 = 18 kHz at full level. At most a quarter of the
    // 0.5 amplitude, 0.125, may remain. The range leaves out 0.1 s at each end, where the tone
    // starts and stops.
    EXPECT_LT (high.audio.getMagnitude (0, 4800, 38400), 0.5f * 0.25f);

    // Below 48 kHz nothing is filtered: a 10 kHz tone near the file's own limit keeps its level.
    const auto low = loadSoundFile (write ("low.wav", AudioFileKind::wav, 22050, 1, 24, 1.0, zbtest::sine (10000, 22050)), -1.0);
    ASSERT_TRUE (low.succeeded());
    EXPECT_NEAR (low.audio.getMagnitude (0, 4800, 38400), 0.5f, 0.03f);
}

TEST_F (SoundFiles, LongFilesAreRefusedOrCropped)
{
    const auto f31 = sineFile ("31s.wav", AudioFileKind::wav, 44100, 31.0);
    const auto refused = loadSoundFile (f31, -1.0);
    expectFailure (refused, lt::tooLong, "", "31 s without crop");
    // An empty detail together with tooLong marks a file that would load with a crop start. Its
    // length is reported only in this refusal; a successful load leaves lengthSeconds at 0.
    EXPECT_TRUE (refused.tooLong);
    EXPECT_NEAR (refused.lengthSeconds, 31.0, 1e-9);

    // Every sample holds its own index, so the window shows where it was read from.
    const double rate = 44100;
    // The divisor is 2 to the power 22. The highest index, 2645999, is below it, so every value
    // stays under 1 and fits a float's 24-bit significand exactly. Multiplying by the divisor
    // gives the index back without error.
    const auto f60 = write ("60s.wav", AudioFileKind::wav, rate, 1, 32, 60.0,
                            [] (int, juce::int64 i) { return (float) ((double) i / 4194304.0); });
    struct Case { double crop; juce::int64 firstIndex; };
    // The start is rounded to a sample, so 10.00001 s, or 441000.441 samples, gives 441000. It is
    // also limited so that 30 s remain: 2646000 - 1323000 = 1323000 is the latest start, which 50
    // s and the huge value both reach.
    for (const auto& c : { Case { 10.0, 441000 }, Case { 10.00001, 441000 }, Case { 50.0, 1323000 }, Case { 0.0, 0 }, Case { 1.0e9, 1323000 } })
    {
        const auto r = loadSoundFile (f60, c.crop);
        ASSERT_TRUE (r.succeeded()) << c.crop << ": " << r.title;
        EXPECT_FALSE (r.tooLong);
        EXPECT_EQ (r.lengthSeconds, 0.0);
        ASSERT_EQ (r.audio.getNumSamples(), 1323000) << c.crop;
        EXPECT_EQ ((juce::int64) std::llround (r.audio.getSample (0, 0) * 4194304.0), c.firstIndex) << c.crop;
        // The last sample shows that the window is one unbroken run of the file.
        EXPECT_EQ ((juce::int64) std::llround (r.audio.getSample (0, 1322999) * 4194304.0), c.firstIndex + 1322999) << c.crop;
    }

    // A crop start means nothing for a file within the window.
    const auto shortFile = sineFile ("2s.wav", AudioFileKind::wav, 44100, 2.0);
    const auto whole = loadSoundFile (shortFile, 1.0);
    ASSERT_TRUE (whole.succeeded());
    EXPECT_EQ (whole.audio.getNumSamples(), 88200);

    // A low rate and 8 bits keep ten minutes of audio below 5 MB on disk.
    const auto f601 = write ("601s.wav", AudioFileKind::wav, 8000, 1, 8, 601.0, constant (0.5f));
    for (double crop : { -1.0, 10.0 })
    {
        // A crop start does not lift this limit, so both calls give the same refusal.
        const auto r = loadSoundFile (f601, crop);
        expectFailure (r, lt::tooLong, lt::maxTenMinutes, "601 s");
        EXPECT_FALSE (r.tooLong);
    }
}

TEST_F (SoundFiles, KeepsAtMostTwoChannels)
{
    // Each channel has its own level, 0.1 for the first, 0.2 for the second and so on, so the
    // magnitudes show that a six-channel file keeps its first two channels and that nothing is
    // mixed in.
    const auto gen = [] (int ch, juce::int64 i) { return 0.1f * (float) (ch + 1) * (float) std::sin ((double) i * 0.05); };
    struct Case { int channels; int expected; };
    for (const auto& c : { Case { 1, 1 }, Case { 2, 2 }, Case { 6, 2 } })
    {
        const auto r = loadSoundFile (write ("ch.wav", AudioFileKind::wav, 48000, c.channels, 16, 0.2, gen), -1.0);
        ASSERT_TRUE (r.succeeded()) << c.channels;
        ASSERT_EQ (r.audio.getNumChannels(), c.expected) << c.channels;
        for (int ch = 0; ch < c.expected; ++ch)
            EXPECT_NEAR (r.audio.getMagnitude (ch, 0, r.audio.getNumSamples()), 0.1f * (float) (ch + 1), 0.002f) << c.channels;
    }
}

TEST_F (SoundFiles, IncompleteDamagedAndSilentFiles)
{
    for (auto kind : { AudioFileKind::wav, AudioFileKind::aiff })
    {
        const auto f = write (kind == AudioFileKind::wav ? "cut.wav" : "cut.aiff", kind, 44100, 2, 16, 1.0, zbtest::sine (440, 44100));
        // One second of 16-bit stereo needs 176400 data bytes, so this cut leaves the header whole
        // while the data ends early.
        zbtest::truncateFile (f, 100000);
        expectFailure (loadSoundFile (f, -1.0), lt::incomplete, lt::partMissing, "truncated");
    }

    const auto flac = write ("cut.flac", AudioFileKind::flac, 44100, 2, 16, 1.0, zbtest::sine (440, 44100));
    zbtest::truncateFile (flac, flac.getSize() / 2);
    // Only the title is ruled out. Whether the cut file loads or fails in another way is left
    // open.
    EXPECT_NE (loadSoundFile (flac, -1.0).title, lt::incomplete) << "compressed files are not size-tested";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The bad value sits on the second channel at sample 100, so a check of the first channel or
    // the first sample alone would miss it. The 32-bit files can carry it because they hold
    // floats.
    for (float bad : { nan, inf, -inf })
    {
        const auto f = write ("bad.wav", AudioFileKind::wav, 48000, 2, 32,
                              0.1, [=] (int ch, juce::int64 i) { return ch == 1 && i == 100 ? bad : 0.25f; });
        expectFailure (loadSoundFile (f, -1.0), lt::cantRead, lt::damaged, "non-finite sample");
    }

    expectFailure (loadSoundFile (write ("zero.wav", AudioFileKind::wav, 44100, 1, 16, 0.5, constant (0.0f)), -1.0),
                   lt::silent, lt::noAudio, "zeros");
    expectFailure (loadSoundFile (write ("quiet.wav", AudioFileKind::wav, 44100, 1, 32, 0.5, constant (9.0e-7f)), -1.0),
                   lt::silent, lt::noAudio, "below 1e-6");
    // Just above the silence limit of 1e-6, where 9.0e-7 is just below it.
    EXPECT_TRUE (loadSoundFile (write ("faint.wav", AudioFileKind::wav, 44100, 1, 32, 0.5, constant (2.0e-6f)), -1.0).succeeded());
}

TEST_F (SoundFiles, UnreadableFiles)
{
    const auto text = root.getChildFile ("notes.wav");
    text.replaceWithText ("this is not audio at all, just some text in a file");
    expectFailure (loadSoundFile (text, -1.0), lt::cantRead, lt::notAudio, "text as .wav");

    const auto empty = root.getChildFile ("empty.aiff");
    empty.create();
    expectFailure (loadSoundFile (empty, -1.0), lt::cantRead, lt::notAudio, "empty file");

    expectFailure (loadSoundFile (root.getChildFile ("missing.wav"), -1.0), lt::cantRead, lt::notAudio, "missing");

    const auto wav = sineFile ("real.wav", AudioFileKind::wav, 44100);
    const auto renamed = root.getChildFile ("real.txt");
    wav.copyFileTo (renamed);
    // The content is a valid WAV copy, so the extension alone causes the refusal.
    expectFailure (loadSoundFile (renamed, -1.0), lt::cantRead, lt::notAudio, "unknown extension");

    // No samples: a valid header with an empty data chunk.
    expectFailure (loadSoundFile (write ("nodata.wav", AudioFileKind::wav, 44100, 1, 16, 0.0, constant (0)), -1.0),
                   lt::cantRead, lt::notAudio, "no samples");

    const auto upper = sineFile ("LOUD.WAV", AudioFileKind::wav, 44100);
    EXPECT_TRUE (loadSoundFile (upper, -1.0).succeeded()) << "capital extension";
}

TEST_F (SoundFiles, RatesOutsideTheSaneRangeAreRefused)
{
    // A header's rate field rewritten in place: the data stays a valid 16-bit mono stream.
    for (juce::uint32 rate : { 1u, 999u, 800000u, 0xffffffffu })
    {
        const auto f = sineFile ("rate.wav", AudioFileKind::wav, 44100, 0.1);
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        const auto* text = static_cast<const char*> (bytes.getData());
        const auto fmt = std::search (text, text + bytes.getSize(), "fmt ", "fmt " + 4) - text;
        // When the chunk is not found, the search returns the end of the data and this stops the
        // test before the write below leaves the block.
        ASSERT_LT (fmt + 16, (long) bytes.getSize());
        // The rate follows the 4-byte chunk name, the 4-byte chunk size and two 2-byte fields, the
        // format and the channel count, which makes 12 bytes.
        auto* field = static_cast<juce::uint8*> (bytes.getData()) + fmt + 12; // the sample rate
        // WAV fields are little-endian: 999 is 0x03e7 and is written as e7 03 00 00.
        for (int i = 0; i < 4; ++i)
            field[i] = (juce::uint8) ((rate >> (8 * i)) & 0xff);
        zbtest::writeBytes (f, bytes.getData(), bytes.getSize());
        expectFailure (loadSoundFile (f, -1.0), lt::cantRead, lt::notAudio, juce::String (rate).toRawUTF8());
    }
}

TEST_F (SoundFiles, RecipeFiles)
{
    const juce::String text = "zbdrum 3\nkind=kick\nname=Thump\n";
    const auto recipe = root.getChildFile ("Thump.zbdrum");
    // The line ending is given because the default would write "\r\n", and recipeText is compared
    // with the original text below.
    recipe.replaceWithText (text, false, false, "\n");
    const auto upper = root.getChildFile ("LOUD.ZBDRUM");
    upper.replaceWithText (text, false, false, "\n");
    const auto wrong = root.getChildFile ("wrong.zbdrum");
    wrong.replaceWithText ("drum 3\nkind=kick\n", false, false, "\n");

    // Rendered by the recipe engines, whatever the extension's letter case; the crop is ignored.
    for (const auto& f : { recipe, upper })
    {
        const auto r = loadSoundFile (f, 5.0);
        ASSERT_TRUE (r.succeeded()) << r.title;
        EXPECT_EQ (r.sampleRate, 48000.0);
        EXPECT_GT (r.audio.getNumSamples(), 4800);
        EXPECT_GT (r.audio.getMagnitude (0, r.audio.getNumSamples()), 0.5f);
        EXPECT_EQ (r.recipeText, text);
    }

    // Stays in place to the end of the test. The same files now give exactly 480 samples, which
    // shows that loading goes through the replaceable reader.
    ScopedRecipeReader fake (fakeRecipeReader);
    for (const auto& f : { recipe, upper })
    {
        const auto r = loadSoundFile (f, 5.0);
        ASSERT_TRUE (r.succeeded());
        EXPECT_EQ (r.sampleRate, 48000.0);
        EXPECT_EQ (r.audio.getNumSamples(), 480);
        EXPECT_EQ (r.recipeText, text);
    }

    const auto bad = loadSoundFile (wrong, -1.0);
    expectFailure (bad, lt::cantRead, lt::notRecipe, "wrong header");
    // The text comes back even when it is refused.
    EXPECT_EQ (bad.recipeText, "drum 3\nkind=kick\n");

    const auto silent = root.getChildFile ("silent.zbdrum");
    silent.replaceWithText ("zbdrum silent");
    // A recipe that parses but renders no samples gets the same message as one that does not
    // parse.
    expectFailure (loadSoundFile (silent, -1.0), lt::cantRead, lt::notRecipe, "renders nothing");
}

TEST_F (SoundFiles, ResultsMove)
{
    auto r = loadSoundFile (sineFile ("m.wav", AudioFileKind::wav, 48000), -1.0);
    const auto* data = r.audio.getReadPointer (0);
    SoundLoadResult moved;
    moved = std::move (r);
    // An unchanged sample pointer proves that the buffer changed hands. r is not used after this.
    EXPECT_EQ (moved.audio.getReadPointer (0), data) << "the samples are moved, not copied";
    EXPECT_EQ (moved.sampleRate, 48000.0);
}

//==============================================================================
TEST_F (SoundFiles, FactoryFolderListing)
{
    const auto kicks = slotFactorySoundsFolder (0);
    EXPECT_TRUE (slotFactorySoundFiles (0).isEmpty());
    EXPECT_TRUE (kicks.isDirectory()) << "the folder is made when missing";

    // These files are empty, so the listing can go by name alone. FLAC is left out of it, although
    // loadSoundFile opens FLAC files.
    for (auto* name : { "b.wav", "A.WAV", "c.aif", "d.AIFF", "e.zbdrum", "f.flac", "g.txt", "noext" })
        kicks.getChildFile (name).create();
    // A folder with an audio extension and a file inside a subfolder must both stay out of the
    // list.
    kicks.getChildFile ("h.wav").createDirectory();
    kicks.getChildFile ("Sub/i.wav").create();

    juce::StringArray names;
    for (const auto& f : slotFactorySoundFiles (0))
        names.add (f.getFileName());
    EXPECT_EQ (names, (juce::StringArray { "A.WAV", "b.wav", "c.aif", "d.AIFF", "e.zbdrum" }));

    EXPECT_TRUE (slotFactorySoundFiles (6).isEmpty());
    // Asking for a slot without factory sounds must not create a folder for it.
    EXPECT_FALSE (libraryFolder().getChildFile ("Factory Sounds").getChildFile ("User").exists());
}

TEST_F (SoundFiles, UsableDefaultSounds)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Case { const char* name; AudioFileKind kind; double rate; int bits; double seconds; bool usable; };
    // Stricter than loadSoundFile: WAV or AIFF, 16 or 24 bits, 44.1 or 48 kHz and at most 30 s,
    // with exactly 30 s still allowed. Each refused case breaks one of these rules.
    const Case cases[] = {
        { "ok16.wav", AudioFileKind::wav, 44100, 16, 0.5, true },
        { "OK24.WAV", AudioFileKind::wav, 48000, 24, 0.5, true },
        { "ok.aif", AudioFileKind::aiff, 44100, 16, 0.5, true },
        { "OK.AIFF", AudioFileKind::aiff, 48000, 24, 0.5, true },
        { "float.wav", AudioFileKind::wav, 44100, 32, 0.5, false },
        { "eight.wav", AudioFileKind::wav, 44100, 8, 0.5, false },
        { "rate.wav", AudioFileKind::wav, 96000, 16, 0.5, false },
        { "rate22.wav", AudioFileKind::wav, 22050, 16, 0.5, false },
        { "long.wav", AudioFileKind::wav, 44100, 16, 30.5, false },
        { "edge.wav", AudioFileKind::wav, 44100, 16, 30.0, true },
        { "flac.flac", AudioFileKind::flac, 44100, 16, 0.5, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isUsableDefaultSound (sineFile (c.name, c.kind, c.rate, c.seconds, c.bits), formats), c.usable) << c.name;

    const auto recipe = root.getChildFile ("r.ZBDRUM");
    recipe.replaceWithText ("zbdrum silent");
    EXPECT_FALSE (isUsableDefaultSound (recipe, formats)) << "no recipe code linked";
    {
        ScopedRecipeReader fake (fakeRecipeReader);
        // The text renders no audio, yet it counts as usable here, while loadSoundFile refuses it.
        EXPECT_TRUE (isUsableDefaultSound (recipe, formats)) << "parsed, not rendered";
    }
    EXPECT_FALSE (isUsableDefaultSound (root.getChildFile ("missing.wav"), formats));
    EXPECT_FALSE (isUsableDefaultSound (root.getChildFile ("noext"), formats));
}

TEST_F (SoundFiles, EmptySlotsGetTheirFirstUsableFactorySound)
{
    const auto kicks = slotFactorySoundsFolder (0);
    // Sorts first but holds 32-bit samples, so the choice must pass over it to "B Kick.WAV" and
    // stop there, before "c Kick.wav".
    write ("Documents/Zembrit Presets/Factory Sounds/Kick/a float.wav", AudioFileKind::wav, 44100, 1, 32, 0.2, zbtest::sine (100, 44100));
    write ("Documents/Zembrit Presets/Factory Sounds/Kick/B Kick.WAV", AudioFileKind::wav, 44100, 1, 16, 0.2, zbtest::sine (100, 44100));
    write ("Documents/Zembrit Presets/Factory Sounds/Kick/c Kick.wav", AudioFileKind::wav, 44100, 1, 16, 0.2, zbtest::sine (100, 44100));
    write ("Documents/Zembrit Presets/Factory Sounds/Snare/s.wav", AudioFileKind::wav, 44100, 1, 16, 0.2, zbtest::sine (200, 44100));

    ZembritProcessor p;
    // The loader chooses the default sounds.
    auto sourceOf = [&p] (int slot) {
        // Waits up to 20 s for the loader to go idle, since the sources are set on its side. The
        // slot's source is then copied while the lock is held, so the caller can read it after the
        // lock is gone.
        EXPECT_TRUE (p.loaderIdleEvent.wait (20000));
        const juce::ScopedLock sl (p.loaderLock);
        return p.slotSources[(size_t) slot];
    };

    const auto kick = sourceOf (0);
    EXPECT_EQ (kick.path, kicks.getChildFile ("B Kick.WAV").getFullPathName());
    EXPECT_EQ (kick.rel, "Factory Sounds/Kick/B Kick.WAV");
    EXPECT_GT (kick.size, 0);
    // -1 means no crop start, as in the calls to loadSoundFile.
    EXPECT_EQ (kick.cropStart, -1.0);
    EXPECT_EQ (sourceOf (3).rel, "Factory Sounds/Snare/s.wav");
    // Slots without a usable factory file stay empty.
    for (int s : { 1, 2, 4, 5, 6, 7 })
        EXPECT_TRUE (sourceOf (s).isEmpty()) << s;

    // A slot whose state names a source keeps it.
    SampleRef own;
    own.path = "/somewhere/else.wav";
    // The state must name the source before the defaults are assigned again. Slot 0 already holds
    // "B Kick.WAV", so finding the new path there shows that the state wins over both the old
    // source and the factory sound, even though nothing here creates a file at that path.
    writeSlotSourceToState (own, p.parameters.state, 0);
    p.assignDefaultSamples();
    EXPECT_EQ (sourceOf (0).path, own.path);
    EXPECT_EQ (sourceOf (3).rel, "Factory Sounds/Snare/s.wav");
}
