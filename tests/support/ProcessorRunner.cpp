/*
 * Plays a processor block by block as a host would, gathering each block from one scratch buffer
 * into the returned stereo audio; transport and sample count carry on from one render call to the
 * next.
 */
#include "support/ProcessorRunner.h"
#include "support/AllocationGuard.h"

namespace zbtest
{
ProcessorRunner::ProcessorRunner (ZembritProcessor& p, double sampleRate, int maxBlock)
    : processor (p)
{
    playHead.sampleRate = sampleRate;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    processor.prepareToPlay (sampleRate, maxBlock);
    blockBuffer.setSize (2, maxBlock);
}

ProcessorRunner::~ProcessorRunner()
{
    processor.releaseResources();
    // The play head dies with this runner, so the processor must not keep its address.
    processor.setPlayHead (nullptr);
}

juce::AudioBuffer<float> ProcessorRunner::render (int numSamples, int blockSize)
{
    return render (numSamples, std::vector<int> { blockSize });
}

juce::AudioBuffer<float> ProcessorRunner::render (int numSamples, const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();

    int done = 0;
    size_t nextSize = 0;
    while (done < numSamples)
    {
        // For 1000 samples and sizes 512 and 64, the blocks are 512, 64 and 424.
        const int size = juce::jmin (blockSizes[nextSize++ % blockSizes.size()], numSamples - done);
        if (size > blockBuffer.getNumSamples())
            blockBuffer.setSize (2, size, false, false, true);

        // Runs before nextMidi is taken, so the callback can still add events for this block.
        if (beforeBlock)
            beforeBlock (renderedSamples, size);

        juce::AudioBuffer<float> block (blockBuffer.getArrayOfWritePointers(), 2, size);
        block.clear();
        juce::MidiBuffer midi;
        midi.swapWith (nextMidi);

        {
            std::unique_ptr<RealtimeScope> guard;
            // The guard's own heap block is allocated before its constructor marks the thread and
            // freed after its destructor unmarks it, so neither counts.
            if (guardAllocations)
                guard = std::make_unique<RealtimeScope>();
            processor.processBlock (block, midi);
        }

        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, done, block, c, 0, size);

        playHead.advance (size);
        renderedSamples += size;
        done += size;
    }
    return out;
}
} // namespace zbtest
