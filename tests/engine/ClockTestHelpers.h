#pragma once

#include "engine/EngineTestHelpers.h"
#include "support/ProcessorRunner.h"

#include <memory>
#include <vector>

namespace zbtest
{
inline void clearPatterns (ZembritProcessor& p)
{
    for (auto& mask : p.activeSteps)
        mask = 0u;
}

/** A 1 ms click on a track whose 2 kHz high-pass lets every hit die away to silence within a
    few hundred samples, so that hits 2,000 samples apart are told apart. */
inline void giveClick (ZembritProcessor& p, int slot, float value = 0.5f)
{
    setParameter (p, zembrit::slotParamId ("hpCutoff", slot), 2000.0f);
    publishLoadedBuffer (p, slot, constantBuffer (48, value));
}

/** Below this a sample counts as silence: the track filter's states may idle around the
    smallest normal float instead of reaching zero. */
constexpr float inaudible = 1.0e-12f;

inline bool isSound (const juce::AudioBuffer<float>& out, int i)
{
    return std::abs (out.getSample (0, i)) > inaudible || std::abs (out.getSample (1, i)) > inaudible;
}

/** The samples at which hits start, each after at least quietBefore silent samples. A voice's
    first output sample is silent (its start ramp begins at 0), so a hit at sample n is first
    heard at n + 1. */
inline std::vector<int> hitSamples (const juce::AudioBuffer<float>& out, int quietBefore = 400)
{
    std::vector<int> hits;
    int lastSound = -quietBefore - 1;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        if (! isSound (out, i))
            continue;
        if (i - lastSound > quietBefore)
            hits.push_back (i - 1);
        lastSound = i;
    }
    return hits;
}

/** The index of the last sample that is not silent, or -1. */
inline int lastSound (const juce::AudioBuffer<float>& out)
{
    for (int i = out.getNumSamples(); --i >= 0;)
        if (isSound (out, i))
            return i;
    return -1;
}

/** The largest magnitude of the left channel in [from, from + length). */
inline float peak (const juce::AudioBuffer<float>& out, int from, int length)
{
    return out.getMagnitude (0, from, juce::jmin (length, out.getNumSamples() - from));
}

/** A processor at 48 kHz and 120 bpm (24,000 samples per beat) driven like a host, every
    default pattern cleared. */
class ClockFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int samplesPerBeat = 24000;
    static constexpr int samplesPerSixteenth = samplesPerBeat / 4;

    std::unique_ptr<ZembritProcessor> owner = std::make_unique<ZembritProcessor>();
    ZembritProcessor& p = *owner;
    std::unique_ptr<ProcessorRunner> runner;

    void SetUp() override { clearPatterns (p); }

    void TearDown() override { runner.reset(); }

    void set (const char* baseId, int slot, float value) { setParameter (p, zembrit::slotParamId (baseId, slot), value); }
    void setGlobal (const char* id, float value) { setParameter (p, id, value); }

    void setSteps (int slot, juce::uint32 mask) { p.activeSteps[(size_t) slot] = mask; }

    /** Prepares the processor the way a host does. */
    ProcessorRunner& start (int maxBlock = 2048)
    {
        runner = std::make_unique<ProcessorRunner> (p, rate, maxBlock);
        return *runner;
    }

    void giveClick (int slot, float value = 0.5f) { zbtest::giveClick (p, slot, value); }

    std::vector<int> hits (const juce::AudioBuffer<float>& out) const { return hitSamples (out); }
};
} // namespace zbtest
