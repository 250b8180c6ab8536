// Cost of live FM voices in one audio block (512 samples at 48 kHz), as a share of the
// block's deadline: the oversampled FM voice is the most expensive voice the instrument
// plays, and a slot can hold 32 of them.
#include "BenchSupport.h"

#include "sound/FmVoice.h"
#include "sound/RecipeRenderer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** A stereo voice with every part in use: three modulators, feedback, click, drive. */
FmSettings fullVoice (int algo)
{
    FmSettings s;
    s.enabled = true;
    s.pitch = 90.0;
    s.drop = 2.0;
    s.modDrop = 0.5;
    s.algo = algo;
    s.ratio[1] = 1.5; s.ratio[2] = 2.7; s.ratio[3] = 3.9;
    s.index[1] = 4.0; s.index[2] = 2.5; s.index[3] = 1.5;
    s.decayTime[1] = 0.3; s.decayTime[2] = 0.5; s.decayTime[3] = 0.2;
    s.indexSus = 0.2;
    s.feedback = 1.0;
    s.decay = 2.0;
    s.click = 0.5;
    s.drive = 0.4;
    s.lp = 12000.0;
    s.coreWidth = 0.5;
    s.seed = 17.0f;
    return s;
}

/** The FM recipe every row of which sits at its default: mono, one modulator. */
FmSettings typicalVoice()
{
    auto r = fallbackRecipe (SoundKind::fm, 1);
    return fmSettingsFromRecipe (r);
}

struct VoiceSet
{
    std::vector<FmVoice> voices;
    std::vector<FmVoice*> pointers;
    std::vector<std::vector<double>> left, right, pitch;
    std::vector<double*> leftPointers, rightPointers;
    std::vector<const double*> pitchPointers;

    explicit VoiceSet (int count)
        : voices ((size_t) count), left ((size_t) count, std::vector<double> (blockSize)),
          right ((size_t) count, std::vector<double> (blockSize)), pitch ((size_t) count, std::vector<double> (blockSize))
    {
        for (int i = 0; i < count; ++i)
        {
            pointers.push_back (&voices[(size_t) i]);
            leftPointers.push_back (left[(size_t) i].data());
            rightPointers.push_back (right[(size_t) i].data());
            pitchPointers.push_back (pitch[(size_t) i].data());
        }
    }

    void start (const FmSettings& s)
    {
        // Different notes and velocities, as a slot's voices have.
        for (size_t i = 0; i < voices.size(); ++i)
            voices[i].start (s, rate, 0.1 * (double) i, 0.0, 1.0, 1.0 - 0.01 * (double) i, 0.0);
    }
};

void renderTogether (benchmark::State& state, const FmSettings& settings)
{
    VoiceSet set ((int) state.range (0));
    int block = 0;
    for (auto _ : state)
    {
        // Restarted now and then, so that the voices stay in their loud, busy part.
        if (block++ % 64 == 0)
            set.start (settings);
        FmVoice::renderVoices (set.pointers.data(), (int) set.voices.size(), set.pitchPointers.data(),
                               set.leftPointers.data(), set.rightPointers.data(), blockSize);
        benchmark::DoNotOptimize (set.left[0].data());
    }
    zbbench::reportRealtime (state, blockSize / rate);
}

void fmVoicesFull (benchmark::State& state) { renderTogether (state, fullVoice ((int) state.range (1))); }
void fmVoicesTypical (benchmark::State& state) { renderTogether (state, typicalVoice()); }

/** The same full voices, each rendered on its own: what running them side by side saves. */
void fmVoicesFullOneByOne (benchmark::State& state)
{
    VoiceSet set ((int) state.range (0));
    const auto settings = fullVoice ((int) state.range (1));
    int block = 0;
    for (auto _ : state)
    {
        if (block++ % 64 == 0)
            set.start (settings);
        for (size_t i = 0; i < set.voices.size(); ++i)
            set.voices[i].renderBlock (set.pitch[i].data(), set.left[i].data(), set.right[i].data(), blockSize);
        benchmark::DoNotOptimize (set.left[0].data());
    }
    zbbench::reportRealtime (state, blockSize / rate);
}
} // namespace

BENCHMARK (fmVoicesFull)->ArgsProduct ({ { 1, 32 }, { 0, 1, 2, 3 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (fmVoicesFullOneByOne)->Args ({ 32, 2 })->Unit (benchmark::kMicrosecond);
// 4 and 5: the overlapping notes of the busy kit's FM slot.
BENCHMARK (fmVoicesTypical)->Arg (1)->Arg (4)->Arg (5)->Arg (8)->Arg (32)->Unit (benchmark::kMicrosecond);
