// The whole processor's output pinned to the bits it gave before the idle units learnt to skip
// their work: 12 s of the busy kit (every unit working) and of the plain kit (most units with
// nothing to do, voices converting the rate), live in blocks of 64, 512 and 37 samples. Any
// skipping that changes one bit of either fails here.
#include "support/ProcessorRunner.h"
#include "support/ReferenceKits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace
{
std::uint64_t hashOf (const juce::AudioBuffer<float>& b)
{
    std::uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = b.getSample (c, i);
            std::uint32_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            for (int k = 0; k < 4; ++k)
            {
                h ^= (bits >> (8 * k)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

struct Pin
{
    bool busy;
    int blockSize;
    std::uint64_t hash;
};

constexpr Pin pins[] {
    { true, 64, 0x4e7350e22346985aull },
    { true, 512, 0x9fa4f5279ab8d980ull },
    { true, 37, 0x3f540255b87bb1ecull },
    { false, 64, 0xec293c3e8ab0704full },
    { false, 512, 0xe5a5e5462ffd7d8full },
    { false, 37, 0xaf0266224c021643ull },
};
} // namespace

TEST (KitOutputPinned, TwelveSecondsKeepTheirBits)
{
    for (const auto& pin : pins)
    {
        SCOPED_TRACE (juce::String (pin.busy ? "busy" : "plain") + " kit, blocks of " + juce::String (pin.blockSize));
        auto processor = std::make_unique<ZembritProcessor>();
        if (pin.busy)
            zbkits::configureBusyKit (*processor, 1);
        else
            zbkits::configurePlainKit (*processor);

        zbtest::ProcessorRunner runner (*processor, 48000.0, 512);
        const auto out = runner.render (12 * 48000, pin.blockSize);
        const auto h = hashOf (out);
        EXPECT_EQ (h, pin.hash) << "0x" << std::hex << h;
        EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.05f);
    }
}
