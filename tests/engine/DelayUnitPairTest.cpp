// Two slots' delays run together must give, bit for bit, what each gives alone.
#include "engine/DelayUnit.h"

#include "EngineTestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** One unit's run: its settings, its send (loud noise bursts with silent gaps, so that the
    saturator's follower and the rest test both act) and where its block lengths go. */
struct Side
{
    DelaySettings settings;
    int channels = 2;
    std::vector<float> input[2];
    float sendScale = 1.0f;
};

Side makeSide (bool sync, float divisionOrMs, float feedback, float hp, float lp, int channels, std::uint32_t seed,
               int length)
{
    Side s;
    s.settings.sync = sync;
    s.settings.divisionFactor = divisionOrMs;
    s.settings.timeMs = divisionOrMs;
    s.settings.feedback = feedback;
    s.settings.hpHz = hp;
    s.settings.lpHz = lp;
    s.channels = channels;
    for (int c = 0; c < 2; ++c)
    {
        s.input[c] = enginetest::noise (length, seed + (std::uint32_t) c);
        for (int i = 0; i < length; ++i)
        {
            // Bursts of a fifth of a second, every other one silent, the loud ones loud enough
            // for the follower to tame them.
            const bool on = (i / 9600) % 2 == 0 || i > length - 4000;
            s.input[c][(size_t) i] *= on ? 1.6f : 0.0f;
        }
    }
    return s;
}

/** Runs the two units block by block, alone or together, and returns both outputs. */
void run (const Side& a, const Side& b, bool together, std::vector<float> (&outA)[2], std::vector<float> (&outB)[2])
{
    auto unitA = std::make_unique<DelayUnit>();
    auto unitB = std::make_unique<DelayUnit>();
    unitA->prepare (rate, 0.0f, 120.0);
    unitB->prepare (rate, 0.0f, 120.0);

    const int length = (int) a.input[0].size();
    for (int c = 0; c < 2; ++c)
    {
        outA[c].assign ((size_t) length, 0.0f);
        outB[c].assign ((size_t) length, 0.0f);
    }

    juce::AudioBuffer<float> bufferA (a.channels, 4096), bufferB (b.channels, 4096);
    DelaySettings settingsA = a.settings, settingsB = b.settings;
    const int lengths[] { 64, 64, 37, 128, 1, 64, 200, 64 };
    double bpm = 120.0;

    for (int position = 0, k = 0; position < length; ++k)
    {
        const int n = std::min (lengths[k % 8], length - position);
        bufferA.setSize (a.channels, n, false, false, true);
        bufferB.setSize (b.channels, n, false, false, true);
        for (int c = 0; c < a.channels; ++c)
            bufferA.copyFrom (c, 0, a.input[c].data() + position, n);
        for (int c = 0; c < b.channels; ++c)
            bufferB.copyFrom (c, 0, b.input[c].data() + position, n);

        // The tempo and the times move now and then, so that the time ramps glide.
        if (k % 300 == 150)
        {
            bpm = bpm == 120.0 ? 97.0 : 120.0;
            settingsA.timeMs = settingsA.timeMs == a.settings.timeMs ? 0.7f * a.settings.timeMs : a.settings.timeMs;
            settingsB.feedback = settingsB.feedback == b.settings.feedback ? 0.9f : b.settings.feedback;
        }

        if (together)
        {
            DelayUnit::processPair (*unitA, bufferA, settingsA, *unitB, bufferB, settingsB, 1.0f, bpm);
        }
        else
        {
            unitA->process (bufferA, 1.0f, bpm, settingsA);
            unitB->process (bufferB, 1.0f, bpm, settingsB);
        }

        for (int c = 0; c < a.channels; ++c)
            std::memcpy (outA[c].data() + position, bufferA.getReadPointer (c), sizeof (float) * (size_t) n);
        for (int c = 0; c < b.channels; ++c)
            std::memcpy (outB[c].data() + position, bufferB.getReadPointer (c), sizeof (float) * (size_t) n);
        position += n;
    }
}
} // namespace

TEST (DelayUnitPair, TwoUnitsTogetherGiveTheBitsOfEachAlone)
{
    const int length = 96000;
    struct Case
    {
        const char* name;
        Side a, b;
    };
    const Case cases[] {
        { "stereo synced beside stereo free",
          makeSide (true, 0.75f, 0.52f, 100.0f, 6000.0f, 2, 11, length),
          makeSide (false, 180.0f, 0.8f, 300.0f, 3000.0f, 2, 21, length) },
        { "mono beside stereo",
          makeSide (false, 90.0f, 0.3f, 60.0f, 9000.0f, 1, 31, length),
          makeSide (true, 0.25f, 0.95f, 100.0f, 6000.0f, 2, 41, length) },
        { "stereo beside mono, the mono one silent to its rest",
          makeSide (true, 0.5f, 0.6f, 150.0f, 5000.0f, 2, 51, length),
          makeSide (false, 40.0f, 0.0f, 100.0f, 6000.0f, 1, 61, length) },
    };

    for (const auto& test : cases)
    {
        Side a = test.a, b = test.b;
        if (std::strstr (test.name, "silent") != nullptr)
            for (auto& channel : b.input)
                std::fill (channel.begin() + 20000, channel.end() - 4000, 0.0f);

        std::vector<float> aloneA[2], aloneB[2], togetherA[2], togetherB[2];
        run (a, b, false, aloneA, aloneB);
        run (a, b, true, togetherA, togetherB);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (enginetest::sameBits (aloneA[c], togetherA[c])) << test.name << ", first unit, channel " << c;
            EXPECT_TRUE (enginetest::sameBits (aloneB[c], togetherB[c])) << test.name << ", second unit, channel " << c;
        }
        EXPECT_GT (enginetest::rms (aloneA[0], 0, length), 0.01) << test.name;
        EXPECT_GT (enginetest::rms (aloneB[0], 0, length), 0.01) << test.name;
    }
}
