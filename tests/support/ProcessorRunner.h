#pragma once

#include "core/ZembritProcessor.h"
#include "support/FakePlayHead.h"

#include <functional>
#include <vector>

namespace zbtest
{
/** Drives a real processor the way a host does: prepare, then blocks of chosen sizes with the
    fake play-head advancing between them; the rendered output is kept. */
class ProcessorRunner
{
public:
    explicit ProcessorRunner (ZembritProcessor& p, double sampleRate = 48000.0, int maxBlock = 512);
    ~ProcessorRunner();

    /** Renders numSamples in blocks of blockSize (the last one shorter). */
    juce::AudioBuffer<float> render (int numSamples, int blockSize);

    /** Renders blocks whose sizes cycle through the list. */
    juce::AudioBuffer<float> render (int numSamples, const std::vector<int>& blockSizes);

    /** MIDI for the next block only. */
    juce::MidiBuffer nextMidi;

    /** Called before each block with the block's first output sample index. */
    std::function<void (juce::int64 firstSample, int blockSize)> beforeBlock;

    /** Run every block with the calling thread marked real-time. */
    bool guardAllocations = false;

    FakePlayHead playHead;
    ZembritProcessor& processor;

private:
    juce::AudioBuffer<float> blockBuffer;
    juce::int64 renderedSamples = 0;
};
} // namespace zbtest
