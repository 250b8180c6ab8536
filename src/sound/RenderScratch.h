#pragma once

#include "sound/ResynthesisAnalysis.h"

#include <cstddef>
#include <vector>

namespace zembrit::resynth
{
/** The sound-length arrays of a render, kept by the thread that renders from one render to
    the next: fresh memory costs a page fault on its first touch, which for a sound of some
    seconds adds up to a good part of the render. Freed when the thread ends, and after any
    render that left more than keptBytesLimit of them. Each array belongs to one stage. */
struct RenderScratch
{
    static constexpr size_t keptBytesLimit = (size_t) 64 << 20;

    std::vector<float> mono;
    std::vector<double> sumsFull, sumsHigh; // the onset tests' running sums of squares
    std::vector<double> weights;
    TimeMap map;

    size_t bytesHeld() const noexcept;
    void releaseIfOverLimit();
};

/** This thread's scratch. */
RenderScratch& renderScratch();

/** stretchWeights into `weights` (resized to numSamples, every value written). */
void stretchWeightsInto (const float* mono, int numSamples, const std::vector<int>& onsets, double sampleRate,
                         std::vector<double>& weights);

/** buildTimeMap into `map`, reusing its arrays; all three cleared when the render's cancel
    check reports true. */
void buildTimeMapInto (const std::vector<double>& weights, const std::vector<int>& onsets, int numSamples,
                       double stretch, TimeMap& map);
} // namespace zembrit::resynth
