// The block renderers of the voices against the per-sample reference: every kind of voice, from
// a start inside a block to its end, must give the same samples within float rounding and end
// on the same sample.
#include "engine/EngineTestHelpers.h"
#include "engine/VoiceRenderReference.h"

#include <cmath>
#include <functional>
#include <random>

namespace
{
using namespace zbtest;

// Shared by both tests below. The sample buffers have a rate of 44100 against the engine's 48000,
// so even an unpitched voice advances 0.91875 samples at a time and reads between samples.
struct VoiceBlockRender : public EngineFixture
{
    /** Noise shaped by a slow sine, so that every read position gives a different value. */
    static Buffer::Ptr texturedBuffer (int channels, int length)
    {
        // The fixed seed gives the same buffer in each run, so a reported sample number can be
        // found again. Scaled noise within 0.25 and a sine of 0.4 keep the values below 0.65, and
        // the sine's phase differs by channel.
        std::mt19937 generator (11);
        std::vector<float> noise ((size_t) (channels * length));
        for (auto& x : noise)
            x = (float) (generator() / 4294967296.0 - 0.5);
        return makeBuffer (channels, length, 44100.0, [&noise, length] (int c, int i)
        {
            return noise[(size_t) (c * length + i)] * 0.5f + 0.4f * (float) std::sin (0.003 * i + c);
        });
    }
};

TEST_F (VoiceBlockRender, EveryKindOfVoiceMatchesThePerSampleReference)
{
    const int slot = 2;
    auto mono = texturedBuffer (1, 30000);
    auto stereo = texturedBuffer (2, 30000);
    FmSettings fmSettings;
    fmSettings.index[1] = 2.0;
    fmSettings.drop = 1.0;
    fmSettings.click = 0.3;
    fmSettings.coreWidth = 0.4;
    auto fm = realtimeFmBuffer (fmSettings, rate);

    // Changes the slot's envelopes on the processor. They reach voices only through the
    // syncEnvelopeCopies() call that follows a scene's setUp.
    auto envelopes = [this]
    {
        zbtest::setEnvelopePoints (p.ampEnvelopes[slot], { { 0.0f, 0.2f }, { 0.3f, 1.0f }, { 1.0f, 0.1f } });
        zbtest::setEnvelopePoints (p.pitchEnvelopes[slot], { { 0.0f, 0.4f }, { 0.2f, -0.1f }, { 1.0f, 0.0f } });
    };
    // Divides the buffer into four equal slices. In a 30000-sample buffer the second slice, used
    // by the slice scenes, runs from sample 7500 to 15000.
    auto slices = [this] (float fadeIn, float fadeOut)
    {
        set ("sliceMode", slot, 1.0f);
        auto& s = p.slotSlices[slot];
        s.count = 4;
        for (int i = 0; i < 4; ++i)
        {
            s.positions[i] = 0.25f * (float) i;
            s.fadeIn[i] = fadeIn;
            s.fadeOut[i] = fadeOut;
        }
    };

    // buffer is a plain pointer: the mono, stereo and fm references above keep the buffers alive
    // while the scenes run.
    struct Scene
    {
        const char* name;
        Buffer* buffer;
        std::function<void()> setUp;
        TriggerInfo info;
    };
    TriggerInfo gated;
    gated.gated = true;
    gated.lengthSamples = 7000;
    TriggerInfo secondSlice;
    secondSlice.slice = 1;

    const Scene scenes[] {
        { "plain", mono.get(), [] {}, {} },
        { "pitched stereo", stereo.get(), [&] { set ("pitch", slot, 7.3f); }, {} },
        { "reversed with attack and decay", stereo.get(), [&] { set ("reverse", slot, 1.0f); set ("attack", slot, 0.3f); set ("decay", slot, 0.6f); }, {} },
        { "short decay", stereo.get(), [&] { set ("decay", slot, 0.15f); set ("pitch", slot, 3.0f); }, {} },
        { "slice without fades", mono.get(), [&] { slices (0.0f, 0.0f); set ("decay", slot, 0.7f); }, secondSlice },
        { "trimmed with end fade", mono.get(), [&] { set ("trimStart", slot, 0.1f); set ("trimEnd", slot, 0.6f); set ("decay", slot, 0.9f); }, {} },
        { "gated", stereo.get(), [] {}, gated },
        { "envelopes", mono.get(), envelopes, {} },
        { "reversed envelopes", stereo.get(), [&] { envelopes(); set ("reverse", slot, 1.0f); set ("pitch", slot, -5.0f); }, {} },
        { "crossfaded loop", stereo.get(), [&] { set ("loopOn", slot, 1.0f); set ("loopStart", slot, 0.2f); set ("loopEnd", slot, 0.3f); set ("loopXfade", slot, 0.5f); }, {} },
        { "ping-pong loop", mono.get(), [&] { set ("loopOn", slot, 1.0f); set ("loopStart", slot, 0.1f); set ("loopEnd", slot, 0.15f); set ("loopPing", slot, 1.0f); }, {} },
        { "slice with fades", mono.get(), [&] { slices (0.2f, 0.3f); }, secondSlice },
        { "stretched slice", stereo.get(), [&] { slices (0.0f, 0.0f); set ("slStretch", slot, 0.6f); }, secondSlice },
        { "fm", fm.get(), [] {}, {} },
        { "fm with envelopes and gate", fm.get(), [&] { envelopes(); set ("attack", slot, 0.2f); }, gated },
    };

    // 40000 is 625 blocks of 64. The loop below renders full blocks without a remainder, so
    // another length must stay a multiple of 64 or the last block would write past the end. An
    // unpitched voice needs about 32650 samples, so its ending falls inside. Offset 17 makes the
    // first run start in the middle of a block.
    constexpr int length = 40000, offset = 17;
    for (const auto& scene : scenes)
    {
        SCOPED_TRACE (scene.name);
        // Scenes set only what they need, so parameters and envelopes go back to their defaults
        // first. Slice positions are not reset; each slice scene writes its own through slices().
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (param->getDefaultValue());
        p.ampEnvelopes[slot].reset (1.0f);
        p.ampEnvelopes[slot].changeCounter.increment();
        p.pitchEnvelopes[slot].reset (0.0f);
        p.pitchEnvelopes[slot].changeCounter.increment();
        scene.setUp();
        p.syncEnvelopeCopies();

        SlotVoice block;
        ASSERT_TRUE (startVoice (p, block, slot, -1, scene.buffer, rate, 0.8f, scene.info, offset, 0));
        // Copied after the start and before any rendering, so both renderers begin from the same
        // state and a difference can come only from the rendering. What is changed on one voice
        // afterwards must be changed on the other, as with the tape stop.
        SlotVoice reference = block;
        if (std::string (scene.name) == "gated")
            reference.tapeStopLength = block.tapeStopLength = 9000; // a tape stop under the gate

        Stereo a { std::vector<float> (length), std::vector<float> (length) };
        Stereo b = a;
        for (int done = 0; done < length; done += 64)
        {
            renderVoice (block, scene.buffer, a.left.data() + done, a.right.data() + done, 64);
            referenceRenderVoice (reference, scene.buffer, b.left.data() + done, b.right.data() + done, 64);
        }

        float peak = 0.0f;
        for (auto x : b.left)
            peak = std::max (peak, std::abs (x));
        // Two silent outputs would agree perfectly, so the scene has to be audible. The peak also
        // scales the allowed error: at a peak of 0.5 it is 5e-7.
        ASSERT_GT (peak, 0.01f);
        EXPECT_EQ (soundingLength (a.left), soundingLength (b.left));
        EXPECT_EQ (block.active, reference.active);
        int worst = 0;
        float worstError = 0.0f;
        for (size_t i = 0; i < (size_t) length; ++i)
        {
            const float e = std::max (std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]));
            if (e > worstError)
            {
                worstError = e;
                worst = (int) i;
            }
        }
        EXPECT_LE (worstError, 1.0e-6f * peak) << "at sample " << worst;
    }
}
} // namespace

namespace
{
TEST_F (VoiceBlockRender, ABankOfFmAndSampleVoicesMatchesEachVoiceAlone)
{
    // FM voices starting at different samples of different blocks (so that some runs line up
    // and some do not), one ending under a gate, beside sample voices: the bank gives what
    // each voice rendered on its own by the per-sample form gives, summed.
    const int slot = 4;
    // FM voices and sample voices share one bank here, so no single buffer fits them all; each
    // reference voice is rendered with the buffer it carries.
    FmSettings fmSettings;
    fmSettings.index[1] = 1.5;
    fmSettings.decay = 0.3;
    auto fm = realtimeFmBuffer (fmSettings, rate);
    auto sample = texturedBuffer (2, 20000);

    SlotVoiceBank bank;
    for (auto& v : bank)
        v = newSlotVoice();
    SlotVoice reference[ZembritProcessor::voicesPerSlot];

    constexpr int length = 30000, blockSize = 128;
    Stereo a { std::vector<float> (length), std::vector<float> (length) };
    // The reference is summed in double, so that adding up to twelve voices brings in almost no
    // rounding of its own.
    std::vector<double> sumLeft (length, 0.0), sumRight (length, 0.0);

    struct Start { int block, offset; bool isFm; int gate; };
    // At block 3 two voices start together and a third one sample later; at block 5 four start
    // together. That covers FM runs that line up exactly and runs that miss by a single sample.
    const Start starts[] { { 0, 0, true, -1 }, { 0, 0, true, -1 }, { 0, 37, true, 3000 }, { 1, 0, false, -1 },
                           { 3, 100, true, -1 }, { 3, 100, true, -1 }, { 3, 101, true, -1 }, { 5, 0, true, -1 },
                           { 5, 0, true, -1 }, { 5, 0, true, -1 }, { 5, 0, true, -1 }, { 5, 64, false, -1 } };
    int used = 0;
    for (int block = 0; block * blockSize < length; ++block)
    {
        for (const auto& s : starts)
            if (s.block == block)
            {
                TriggerInfo info;
                if (s.gate > 0)
                {
                    info.gated = true;
                    info.lengthSamples = s.gate;
                }
                // Set before each start, so voices in one bank run at different pitches: 0 for the
                // first, 0.7 for the second, 7.7 for the twelfth. Velocity rises with the index as
                // well, so voices swapped or rendered twice would change the sum.
                set ("pitch", slot, 0.7f * (float) used);
                ASSERT_TRUE (startVoice (p, bank[used], slot, -1, s.isFm ? fm.get() : sample.get(), rate,
                                         0.5f + 0.03f * (float) used, info, s.offset, used));
                // As above, the copy is taken before the voice's first block. used is also the
                // start order and the index shared by bank and reference.
                reference[used] = bank[used];
                ++used;
            }

        const int done = block * blockSize;
        // 30000 is not a multiple of 128: after 234 full blocks the last one has 48 samples, so
        // the bank is also tested on a short block.
        const int n = juce::jmin (blockSize, length - done);
        renderVoiceBank (bank, ZembritProcessor::voicesPerSlot, nullptr, a.left.data() + done, a.right.data() + done, n);
        for (int v = 0; v < used; ++v)
        {
            // Fresh zeroed buffers for each voice and block keep one voice's output out of the
            // next one's.
            std::vector<float> l ((size_t) n), r ((size_t) n);
            referenceRenderVoice (reference[v], reference[v].buffer, l.data(), r.data(), n);
            for (int i = 0; i < n; ++i)
            {
                sumLeft[(size_t) (done + i)] += l[(size_t) i];
                sumRight[(size_t) (done + i)] += r[(size_t) i];
            }
        }
    }

    float peak = 0.0f, worst = 0.0f;
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        peak = std::max (peak, (float) std::abs (sumLeft[i]));
        worst = std::max ({ worst, std::abs (a.left[i] - (float) sumLeft[i]), std::abs (a.right[i] - (float) sumRight[i]) });
    }
    // Equal sums could hide a voice that fell silent but was never marked as ended, or the
    // reverse, so the active flags are compared too.
    for (int v = 0; v < used; ++v)
        EXPECT_EQ (bank[v].active, reference[v].active) << v;
    EXPECT_GT (peak, 0.05f);
    EXPECT_LE (worst, 1.0e-6f * peak);
}
} // namespace
