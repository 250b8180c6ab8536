// The host's calls around the audio callback: preparation for any sample rate and block size,
// longer host blocks than prepared, the release of the voices, and the bus layouts.
#include "ClockTestHelpers.h"

using namespace zbtest;

namespace
{
/** Every slot with a tone and a busy pattern, every effect and the master bus on. */
void configureEverything (ZembritProcessor& p)
{
    for (int s = 0; s < ZembritProcessor::numSlots; ++s)
    {
        // Slot 0 takes sineBuffer (12000, 200.0) and slot 1 sineBuffer (15000, 350.0), so no two
        // slots carry the same buffer.
        publishLoadedBuffer (p, s, sineBuffer (12000 + 3000 * s, 200.0 + 150.0 * s));
        // Every even bit is set, so the hits fall two steps apart; the release test below counts
        // on this to get new voices soon.
        p.activeSteps[(size_t) s] = 0x55555555u;
        for (const char* id : { "eq", "drive", "delay", "reverb" })
            setParameter (p, zembrit::slotParamId (id, s), 0.6f);
        p.driveBlocks[(size_t) s].sidechain = 0.7f;
    }
    setParameter (p, "compOn", 1.0f);
    setParameter (p, "comp", 0.6f);
    setParameter (p, "masterFdbk", 0.5f);
    setParameter (p, "masterDrive", 0.5f);
}

// Stops at the first NaN or infinity. Silence and an empty buffer pass as well, so a true result
// alone does not show that something played.
bool allFinite (const juce::AudioBuffer<float>& out)
{
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (! std::isfinite (out.getSample (ch, i)))
                return false;
    return true;
}

// Counts over slotVoices alone; previewVoice is not among them and has to be checked by itself.
int soundingVoices (const ZembritProcessor& p)
{
    int count = 0;
    for (const auto& voices : p.slotVoices)
        for (const auto& v : voices)
            count += v.active ? 1 : 0;
    return count;
}
} // namespace

TEST (Preparation, EveryRateAndBlockSizePlaysAndLongerHostBlocksAreServed)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int blockSize : { 1, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize));
            ZembritProcessor p;
            configureEverything (p);
            ProcessorRunner runner (p, rate, blockSize);

            // Four seconds per ring, 176400 samples at 44100 Hz, whatever the block size.
            EXPECT_EQ (p.looperRings[0].getNumSamples(), (int) (4.0 * rate));
            EXPECT_EQ (p.slotSum.getNumSamples(), blockSize);
            EXPECT_EQ (p.kickEnvelopeDb.getNumSamples(), blockSize);
            EXPECT_EQ (p.masterGainRampCapacity, blockSize);
            EXPECT_FLOAT_EQ (p.analyserRing.sampleRate.load(), (float) rate);

            // A quarter of a second in the prepared size, then blocks the host did not announce.
            const int length = (int) (rate / 4.0);
            const auto out = runner.render (length, blockSize);
            EXPECT_TRUE (allFinite (out));
            // A silent render is finite too; the level shows that the slots really played.
            EXPECT_GT (out.getMagnitude (0, length), 0.01f);

            // With a block size of 64 the list asks for a block of 165 samples, so the gain ramp,
            // prepared for 64, has to grow to at least 165.
            const auto longer = runner.render (3 * blockSize + 100, std::vector<int> { 2 * blockSize + 37, blockSize });
            EXPECT_TRUE (allFinite (longer));
            EXPECT_GE (p.masterGainRampCapacity, 2 * blockSize + 37);
        }
}

TEST (Preparation, PrepareAndReleaseSilenceTheSlotsButNotThePreview)
{
    ZembritProcessor p;
    configureEverything (p);
    ProcessorRunner runner (p, 48000.0, 512);
    // The two renders below take 4096 + 12288 = 16384 samples, far fewer than the 96000 here, so
    // the preview should not run out before the last check.
    p.setPreviewBuffer (constantBuffer (96000, 0.25f));
    runner.render (4096, 512);
    // Without a sounding voice before the release, the zero after it would prove nothing.
    ASSERT_GT (soundingVoices (p), 0);
    ASSERT_TRUE (p.previewVoice.active);

    p.releaseResources();
    EXPECT_EQ (soundingVoices (p), 0);
    EXPECT_TRUE (p.previewVoice.active);

    runner.render (12288, 512); // past the next hit, two sixteenths on
    ASSERT_GT (soundingVoices (p), 0);
    // Prepared again while voices sound, at a new rate and block size and with no release just
    // before.
    p.prepareToPlay (96000.0, 256);
    EXPECT_EQ (soundingVoices (p), 0);
    EXPECT_TRUE (p.previewVoice.active);
    EXPECT_EQ (p.getLatencySamples(), 0);
}

TEST (Preparation, OnlyAStereoOutputIsAccepted)
{
    ZembritProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        juce::Array<Set> inputs, outputs;
        bool accepted;
    };
    // The first two cases differ only in the input bus, which must not matter. An empty output
    // list and a single disabled output bus are separate ways to have no output, and both are
    // refused.
    const Case cases[] {
        { "stereo", {}, { Set::stereo() }, true },
        { "stereo with a stereo input asked for", { Set::stereo() }, { Set::stereo() }, true },
        { "mono", {}, { Set::mono() }, false },
        { "no output", {}, {}, false },
        { "disabled output", {}, { Set::disabled() }, false },
        { "5.1", {}, { Set::create5point1() }, false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}
