#include "engine/LoopRender.h"

#include <cmath>

namespace
{
constexpr double sampleTailCapSeconds = 30.0;
constexpr double delayTailCapSeconds = 60.0;
constexpr double masterFeedbackTailSeconds = 2.0;

/** The buffer the slot would play now: its rendered sound when made from its current source. */
ZembritProcessor::SampleBuffer::Ptr currentSlotBuffer (const ZembritProcessor& p, int slot)
{
    const auto s = (size_t) slot;
    const juce::SpinLock::ScopedLockType sl (const_cast<ZembritProcessor&> (p).bufferLock);
    const auto& loaded = p.loadedBuffers[s];
    const bool renderedIsCurrent = p.renderedBuffers[s] != nullptr && loaded != nullptr
                                && p.renderedFrom[s] == loaded.get();
    return renderedIsCurrent ? p.renderedBuffers[s] : loaded;
}

bool anyLockAbove (const ZembritProcessor& p, StepLockKind kind, int slot, float limit)
{
    for (int j = 0; j < ZembritProcessor::numSteps; ++j)
        if (p.stepLocks[(int) kind][slot][j].load() > limit) // a NaN (no lock) compares false
            return true;
    return false;
}
} // namespace

double loopSlotTailSeconds (const ZembritProcessor& p, int slot, double tempo)
{
    double tail = 0.0;

    if (auto buffer = currentSlotBuffer (p, slot); buffer != nullptr && buffer->numSamples > 0 && buffer->sampleRate > 0.0)
        tail = juce::jmin (sampleTailCapSeconds, 4.0 * buffer->numSamples / buffer->sampleRate);

    const auto& delay = p.delayBlocks[(size_t) slot];
    if (p.rawSlotParameter (slot, ZembritProcessor::rawDelay) > 0.0f || anyLockAbove (p, StepLockKind::delay, slot, 0.0f))
    {
        double time = delay.sync.load() ? delay.divisionFactor.load() * 60.0 / juce::jlimit (20.0, 999.0, tempo)
                                        : delay.timeMs.load() / 1000.0;
        const double fb = delay.feedback.load();
        if (fb > 0.0)
            time *= 1.0 - std::log (1000.0) / std::log (juce::jmin (fb, 0.999));
        tail = juce::jmax (tail, juce::jmin (time, delayTailCapSeconds));
    }

    const auto& reverb = p.reverbBlocks[(size_t) slot];
    if (p.rawSlotParameter (slot, ZembritProcessor::rawReverb) > 0.0f || anyLockAbove (p, StepLockKind::reverb, slot, 0.0f))
        tail = juce::jmax (tail, 0.1 * std::pow (70.0, juce::jlimit (0.0, 1.0, (double) reverb.size.load()))
                                     + reverb.preDelayMs.load() / 1000.0);
    return tail;
}

bool planLoopRender (const ZembritProcessor& p, const int* slots, int count, bool includeMaster, double tempo,
                     double sampleRate, LoopRenderPlan& plan)
{
    plan = {};
    // A host may report any tempo; the render holds it to the range hosts offer, so that the
    // loop's length in samples stays bounded.
    plan.tempo = std::isfinite (tempo) ? juce::jlimit (20.0, 999.0, tempo) : 120.0;
    if (slots == nullptr || count <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return false;

    plan.stepSamples = 60.0 / plan.tempo / 4.0 * sampleRate;

    plan.loopSteps = 1;
    for (int k = 0; k < count; ++k)
    {
        const int slot = slots[k];
        if (! juce::isPositiveAndBelow (slot, ZembritProcessor::numSlots))
            continue;
        plan.loopSteps = juce::jmax (plan.loopSteps, p.patternLengthWithCycles (slot)); // at most 512
        plan.tailSeconds = juce::jmax (plan.tailSeconds, loopSlotTailSeconds (p, slot, plan.tempo));
    }

    const auto* masterFeedback = p.parameters.getRawParameterValue ("masterFdbk");
    if (includeMaster && masterFeedback != nullptr && masterFeedback->load() > 0.0f)
        plan.tailSeconds += masterFeedbackTailSeconds;

    plan.loopLength = juce::jmax (1, (int) (plan.loopSteps * plan.stepSamples));
    plan.repeats = (int) std::ceil (plan.tailSeconds * sampleRate / plan.loopLength);
    plan.totalLength = (juce::int64) plan.loopLength * (plan.repeats + 1);
    plan.keptStart = (juce::int64) plan.loopLength * plan.repeats;
    return plan.totalLength <= maxLoopRenderSamples;
}
