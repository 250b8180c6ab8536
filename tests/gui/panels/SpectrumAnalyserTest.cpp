#include "gui/support/GuiHarness.h"
#include "gui/support/PaintBudget.h"

#include "engine/AnalyserRing.h"
#include "ui/panels/SpectrumAnalyser.h"

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

namespace
{
// The drawer's equaliser area: 168 units wide, so 169 columns.
const juce::Rectangle<float> area { 12.0f, 18.0f, 168.0f, 44.0f };
constexpr double frame = 1.0 / 60.0;

/** The whole ring holds a sine of the amplitude, k cycles per 4096 samples (the centre of bin
    k), at the ring's rate. */
void writeSine (AnalyserRing& ring, double cyclesPer4096, float amplitude = 1.0f, int writeIndex = 0)
{
    for (int i = 0; i < AnalyserRing::size; ++i)
        ring.samples[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * cyclesPer4096 * i / 4096.0);
    ring.writeIndex = writeIndex;
}

/** The column that shows a frequency in a display of the area's width. */
int columnOf (double hz)
{
    return juce::roundToInt (area.getWidth() * std::log (hz / 20.0) / std::log (1000.0));
}

double binCentreHz (int bin, double rate = 48000.0) { return bin * rate / 4096.0; }

/** 3 dB per octave above 1 kHz: what the display adds to a flat spectrum. */
double tiltDb (double hz) { return 3.0 * std::log2 (hz / 1000.0); }

float loudest (const std::vector<float>& bins) { return *std::max_element (bins.begin(), bins.end()); }
} // namespace

TEST (SpectrumAnalyser, AFullScaleSineReadsItsLevelPlusTheTiltInItsColumn)
{
    struct Case
    {
        int bin;
        double expectedDb, toleranceDb;
    };
    // Bin 85 is 996.1 Hz (no tilt), bin 341 is 3996.1 Hz (+6 dB); bin 4 (46.9 Hz) lies where a
    // column is narrower than a bin, so its level is read between the bins around it.
    const Case cases[] = {
        { 85, 0.0, 0.1 },
        { 341, 6.0, 0.15 },
        { 4, tiltDb (binCentreHz (4)), 0.6 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.bin);
        AnalyserRing ring;
        writeSine (ring, c.bin);
        SpectrumAnalyser analyser;
        EXPECT_TRUE (analyser.update (ring, area, frame));
        EXPECT_TRUE (analyser.active);

        const int column = columnOf (binCentreHz (c.bin));
        EXPECT_NEAR (analyser.bins[(size_t) column], c.expectedDb, c.toleranceDb);

        // The peak is the sine's own: a column two octaves away is far below it.
        const int away = columnOf (binCentreHz (c.bin) * (c.bin > 100 ? 0.25 : 4.0));
        EXPECT_LT (analyser.bins[(size_t) away], analyser.bins[(size_t) column] - 30.0f);
    }
}

TEST (SpectrumAnalyser, ReadsTheNewest4096SamplesWhereverTheWriteIndexIs)
{
    // The older half of the ring holds noise-free silence, the newer half the sine: only the
    // newer half may show.
    for (const int writeIndex : { 0, 1234, 8191 })
    {
        SCOPED_TRACE (writeIndex);
        AnalyserRing ring;
        for (int k = 0; k < 4096; ++k)
        {
            ring.samples[(writeIndex + 4096 + k) % 8192] = (float) std::sin (juce::MathConstants<double>::twoPi * 85.0 * k / 4096.0);
            ring.samples[(writeIndex + k) % 8192] = 0.0f;
        }
        ring.writeIndex = writeIndex;
        SpectrumAnalyser analyser;
        analyser.update (ring, area, frame);
        EXPECT_NEAR (analyser.bins[(size_t) columnOf (binCentreHz (85))], 0.0, 0.1);
    }
}

TEST (SpectrumAnalyser, LevelsFallAt40DbASecondAndUpdateAsksForOneMoreFrameAfterTheLast)
{
    AnalyserRing ring;
    writeSine (ring, 85);
    SpectrumAnalyser analyser;
    analyser.update (ring, area, frame);
    const int column = columnOf (binCentreHz (85));
    const float peak = analyser.bins[(size_t) column];
    const float loudestColumn = loudest (analyser.bins);

    ring.clearSamples();

    // One long frame falls 4 dB, not 20.
    analyser.update (ring, area, 0.5);
    EXPECT_NEAR (analyser.bins[(size_t) column], peak - 4.0f, 1e-3);

    // Then 40 dB per second at 60 Hz.
    analyser.update (ring, area, frame);
    EXPECT_NEAR (analyser.bins[(size_t) column], peak - 4.0f - 40.0f / 60.0f, 1e-3);

    int frames = 2, trueAfterInactive = 0;
    bool returned = true;
    while (returned && frames < 1000)
    {
        returned = analyser.update (ring, area, frame);
        ++frames;
        if (returned && ! analyser.active)
            ++trueAfterInactive;
    }
    EXPECT_EQ (trueAfterInactive, 1) << "the frame after the last audible one repaints once";
    EXPECT_FALSE (analyser.active);
    EXPECT_LE (loudest (analyser.bins), SpectrumAnalyser::silentDb);
    // The loudest column falls to -78 dB at 40 dB/s after the first two frames.
    const double framesToSilence = 2 + (loudestColumn - 4.0 - 40.0 / 60.0 - SpectrumAnalyser::silentDb) / (40.0 / 60.0);
    EXPECT_NEAR (frames, framesToSilence, 2.0);

    EXPECT_FALSE (analyser.update (ring, area, frame));
}

TEST (SpectrumAnalyser, ASampleRateBelow8kHzIsReadAs8kHz)
{
    // 100 cycles per 4096 samples: 195.3 Hz at 8 kHz.
    auto binsAt = [] (float rate) {
        AnalyserRing ring;
        ring.sampleRate = rate;
        writeSine (ring, 100.0);
        SpectrumAnalyser analyser;
        analyser.update (ring, area, frame);
        return analyser.bins;
    };

    const auto at8k = binsAt (8000.0f);
    EXPECT_NEAR (at8k[(size_t) columnOf (binCentreHz (100, 8000.0))], tiltDb (binCentreHz (100, 8000.0)), 0.2);
    for (const float rate : { 0.0f, -48000.0f, 4000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        EXPECT_EQ (binsAt (rate), at8k);
    }
}

TEST (SpectrumAnalyser, WideningKeepsTheOldColumnsAndAddsNewOnesAtMinus79)
{
    AnalyserRing ring;
    writeSine (ring, 85);
    SpectrumAnalyser analyser;
    analyser.update (ring, area, frame);
    ASSERT_EQ (analyser.bins.size(), 169u);
    const auto before = analyser.bins;

    // Silence and no time passing: old columns keep their levels.
    ring.clearSamples();
    analyser.update (ring, area.withWidth (200.0f), 0.0);
    ASSERT_EQ (analyser.bins.size(), 201u);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ (analyser.bins[i], before[i]) << i;
    for (size_t i = before.size(); i < analyser.bins.size(); ++i)
        EXPECT_EQ (analyser.bins[i], -79.0f) << i;

    // Emptied by the editor's reset: the next update starts every column at -79 again.
    analyser.clear();
    EXPECT_FALSE (analyser.active);
    analyser.update (ring, area, 0.0);
    EXPECT_EQ (analyser.bins, std::vector<float> (169, -79.0f));
    EXPECT_FALSE (analyser.active);
}

TEST (SpectrumAnalyser, BadRingContentsGiveNoNaNAndStayInTheRing)
{
    struct Case
    {
        const char* name;
        std::function<void (AnalyserRing&)> spoil;
    };
    const Case cases[] = {
        { "NaN and infinities among the samples", [] (AnalyserRing& r) {
              r.samples[100] = std::numeric_limits<float>::quiet_NaN();
              r.samples[5000] = std::numeric_limits<float>::infinity();
              r.samples[7000] = -std::numeric_limits<float>::infinity(); } },
        { "huge samples", [] (AnalyserRing& r) { r.samples[4200] = 3.0e38f; } },
        { "write index below the ring", [] (AnalyserRing& r) { r.writeIndex = -5; } },
        { "write index beyond the ring", [] (AnalyserRing& r) { r.writeIndex = 100000; } },
        { "infinite sample rate", [] (AnalyserRing& r) { r.sampleRate = std::numeric_limits<float>::infinity(); } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AnalyserRing ring;
        writeSine (ring, 85);
        c.spoil (ring);
        SpectrumAnalyser analyser;
        for (const double dt : { frame, std::numeric_limits<double>::quiet_NaN(), -1.0 })
        {
            analyser.update (ring, area, dt);
            for (auto b : analyser.bins)
                ASSERT_FALSE (std::isnan (b));
        }
    }

    // A display of no width still has its one column.
    AnalyserRing ring;
    SpectrumAnalyser analyser;
    analyser.update (ring, area.withWidth (0.0f), frame);
    ASSERT_EQ (analyser.bins.size(), 1u);
    EXPECT_FALSE (std::isnan (analyser.bins[0]));
}

TEST (SpectrumAnalyser, ReadsTheRingWhileTheAudioThreadWritesIt)
{
    // The ring is read without a lock; its relaxed atomics keep this free of data races.
    AnalyserRing ring;
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        float block[256];
        double phase = 0.0;
        while (! stop.load())
        {
            for (auto& s : block)
            {
                s = (float) std::sin (phase);
                phase += juce::MathConstants<double>::twoPi * 1000.0 / 48000.0;
            }
            pushAnalyserSamples (ring, block, block, 256);
        }
    });

    SpectrumAnalyser analyser;
    for (int i = 0; i < 50; ++i)
    {
        analyser.update (ring, area, frame);
        for (auto b : analyser.bins)
            ASSERT_FALSE (std::isnan (b));
    }
    stop = true;
    audio.join();
}

TEST (SpectrumAnalyser, TheEditorWatchesTheShowingDisplaysSourceAndEmptiesBothOnAChange)
{
    EXPECT_EQ (watchedAnalyserSource (true, 3, false), 3);
    EXPECT_EQ (watchedAnalyserSource (true, 5, true), 5);
    EXPECT_EQ (watchedAnalyserSource (false, 5, true), AnalyserRing::masterSource);
    EXPECT_EQ (watchedAnalyserSource (false, 5, false), AnalyserRing::noSource);

    AnalyserRing ring;
    writeSine (ring, 85, 1.0f, 77);
    SpectrumAnalyser drawer, master;
    drawer.update (ring, area, frame);
    master.update (ring, area, frame);

    EXPECT_TRUE (followAnalyserSource (ring, 2, drawer, master));
    EXPECT_EQ (ring.source.load(), 2);
    EXPECT_EQ (ring.writeIndex.load(), 77) << "the audio thread's place is kept";
    for (auto& s : ring.samples)
        ASSERT_EQ (s.load(), 0.0f);
    EXPECT_TRUE (drawer.bins.empty());
    EXPECT_TRUE (master.bins.empty());
    EXPECT_FALSE (drawer.active || master.active);

    writeSine (ring, 85);
    EXPECT_FALSE (followAnalyserSource (ring, 2, drawer, master)) << "the same source changes nothing";
    EXPECT_EQ (ring.samples[1].load(), (float) std::sin (juce::MathConstants<double>::twoPi * 85.0 / 4096.0));

    juce::Component panel;
    panel.setBounds (0, 0, 192, 86);
    EXPECT_TRUE (updateAnalyserDisplay (drawer, ring, panel, area, frame));
    EXPECT_TRUE (drawer.active);
}

TEST (SpectrumAnalyser, AnUpdateOfAFullRingCostsAboutOnePercentOfAFrame)
{
    AnalyserRing ring;
    juce::Random random (7);
    for (auto& s : ring.samples)
        s = random.nextFloat() * 2.0f - 1.0f;

    SpectrumAnalyser analyser;
    analyser.update (ring, area, frame);
    std::vector<double> times;
    for (int i = 0; i < 201; ++i)
    {
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        analyser.update (ring, area, frame);
        times.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
    }
    std::sort (times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::cout << "[ figure   ] SpectrumAnalyser::update, 169 columns: " << median << " ms median, "
              << median / (1000.0 / 60.0) * 100.0 << " % of a 60 Hz frame, " << median / 33.0 * 100.0
              << " % of the 33 ms tick\n";
    if (zbgui::paintTimesAreMeaningful())
        EXPECT_LT (median, 0.2);
}
