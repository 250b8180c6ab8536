#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zbtest
{
/** A host transport for tests: tempo, position in beats, playing. `advance` moves it on by a
    block the way a host does between two audio callbacks. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
    bool hasPosition = true;
    juce::int64 samplePosition = 0;
    double sampleRate = 48000.0;
    int numerator = 4, denominator = 4;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double) samplePosition / sampleRate);
        return info;
    }

    void advance (int numSamples)
    {
        if (! playing)
            return;
        samplePosition += numSamples;
        ppq += numSamples / sampleRate * bpm / 60.0;
    }
};
} // namespace zbtest
