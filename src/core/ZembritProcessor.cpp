/*
 * Builds and tears down the plug-in's processor and answers which slots can be heard. Construction
 * fills the sequencer with its default pattern, caches pointers to the raw parameter values, hooks
 * up the undo watcher and starts the loading and rendering threads; destruction detaches the
 * listeners first and then stops both threads. The mute and solo queries read the cached pointers,
 * so they depend on the constructor having filled them. A count shared by all instances decides
 * when the embedded typefaces are released.
 */
#include "core/ZembritProcessor.h"
#include "sound/FmVoice.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/EmbeddedTypefaces.h"

#include <cmath>

std::atomic<int> ZembritProcessor::liveProcessors { 0 };

namespace
{
// Position p here becomes index p in rawSlotParams, so the order must agree with the indices, such
// as rawSolo and rawMute, that readers pass to rawSlotValue.
constexpr const char* rawSlotParamIds[ZembritProcessor::numRawSlotParams] {
    "trimStart", "trimEnd", "pitch", "reverse", "bright", "attack", "decay", "lpCutoff",
    "hpCutoff", "level", "trkPan", "repeat", "tapeStop", "slStretch", "mute", "solo",
    "drive", "delay", "reverb", "eq", "phase", "gate", "sliceMode", "mono", "loopOn",
    "loopStart", "loopEnd", "loopXfade", "loopPing"
};

constexpr const char* rawGlobalParamIds[ZembritProcessor::numRawGlobalParams] {
    "comp", "compOn", "masterDrive", "masterFdbk", "masterBfr"
};
} // namespace

ZembritProcessor::ZembritProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    writeSequencerDefaults();

    for (int s = 0; s < numSlots; ++s)
    {
        // The pointers belong to the parameter tree and stay valid as long as it does. An id the
        // layout lacks yields null here, so each name must match a parameter of every slot.
        for (int p = 0; p < numRawSlotParams; ++p)
            rawSlotParams[s][p] = parameters.getRawParameterValue (zembrit::slotParamId (rawSlotParamIds[p], s));

        // The slice records are built with their defaults; the first start is stored again
        // as the one value every reader relies on.
        slotSlices[(size_t) s].positions[0].store (0.0f);
        resetSlotEnvelopes (s);

        // No step has the number -1, so a fresh slot matches none of the steps 0 to numSteps - 1.
        playingSteps[s] = -1;
        lastTriggeredSteps[s] = -1;
        lastFiredHits[s] = std::numeric_limits<juce::int64>::min();
        slotStatuses[(size_t) s] = 0;
    }

    for (int p = 0; p < numRawGlobalParams; ++p)
        rawGlobalParams[p] = parameters.getRawParameterValue (rawGlobalParamIds[p]);

    bindParameters();

    // The undo watcher hears every parameter; the map finds a tree child's parameter index.
    const auto& params = getParameters();
    // Sizing comes before the listeners are added, because the watcher ignores any index at or
    // above its count.
    undoParamWatch.setCount (params.size());
    for (auto* param : params)
    {
        // checkpointUndo looks ids up here; a parameter missing from the map never counts as
        // touched by the user, so its changes could not be undone.
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            paramIndexById[withId->paramID] = param->getParameterIndex();
        param->addListener (&undoParamWatch);
    }

    // The voices' tables are made on first use; make them here, never on the audio thread.
    fmSineTable();
    fastExp2Steps();

    if (! sampleLoader.isThreadRunning())
        sampleLoader.startThread (juce::Thread::Priority::normal);
    if (! slotRenderer.isThreadRunning())
        slotRenderer.startThread (juce::Thread::Priority::low);

    assignDefaultSamples();

    // Counted last: a constructor that throws gets no destructor call, so the count stays
    // balanced.
    ++liveProcessors;
}

ZembritProcessor::~ZembritProcessor()
{
    for (const auto& row : cacheRows)
        if (row.parameter != nullptr)
            parameters.removeParameterListener (row.parameter->paramID, this);

    for (auto* param : getParameters())
        param->removeListener (&undoParamWatch);

    // Both threads are asked to stop before either is waited for: a load under way ends at its
    // next read while the renderer winds down.
    sampleLoader.signalThreadShouldExit();

    // The renderer sleeps on its wake event, not on the thread's notification.
    slotRenderer.signalThreadShouldExit();
    rendererWakeEvent.signal();
    // The timeout is in milliseconds; JUCE kills a thread by force once it runs out.
    slotRenderer.stopThread (10000);

    sampleLoader.stopThread (15000);

    // With two instances the first destructor takes the count from 2 to 1 and keeps the typefaces;
    // the second reaches 0 and releases them.
    if (--liveProcessors == 0)
        releaseEmbeddedTypefaces();
}

void ZembritProcessor::writeSequencerDefaults()
{
    for (int s = 0; s < numSlots; ++s)
    {
        // Bit n stands for step n: slot 1's 0x44444444 sets bits 2, 6, 10 and so on up to 30.
        activeSteps[(size_t) s] = zembrit::defaultActiveMask (s);
        resetSlotSteps (s);
    }

    const float noLock = zembrit::noLock();
    // These two rows are shared by all slots, so they are cleared here and not in resetSlotSteps,
    // which must leave other slots' sound alone.
    for (int n = 0; n < numSteps; ++n)
    {
        shuffleStepLocks[n] = noLock;
        feedbackStepLocks[n] = noLock;
    }
}

// Leaves the slot's activeSteps mask as it is; a caller that wants other steps on or off stores
// the mask itself.
void ZembritProcessor::resetSlotSteps (int s)
{
    patternLengths[s] = numSteps;

    for (int n = 0; n < numSteps; ++n)
    {
        for (auto& v : stepVelocities[s][n])
            v = 127.0f;
        stepRatchets[s][n] = 1;
        stepGates[s][n] = 1;
        stepPans[s][n] = 0.0f;
        stepCycles[s][n] = 0;
        for (int k = 0; k < numLockKinds; ++k)
            stepLocks[k][s][n] = zembrit::noLock();
        for (int r = 0; r < numEqLockRows; ++r)
            eqStepLocks[s][r][n] = zembrit::noLock();
    }
}

void ZembritProcessor::resetSlotEnvelopes (int slot)
{
    ampEnvelopes[(size_t) slot].reset (1.0f);
    pitchEnvelopes[(size_t) slot].reset (0.0f);
}

//==============================================================================
bool ZembritProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only the output matters: the instrument has no input bus to examine.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* ZembritProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new ZembritEditor (*this);
}

//==============================================================================
bool ZembritProcessor::isSlotSilenced (int slot) const
{
    return isSlotSilenced (slot, anySlotSoloed());
}

// Separate from the per-slot test so that a caller checking many slots can scan the solos once and
// pass the result on.
bool ZembritProcessor::anySlotSoloed() const noexcept
{
    bool anySolo = false;
    for (int s = 0; s < numSlots; ++s)
        anySolo = anySolo || rawSlotValue (s, rawSolo) > 0.5f;
    return anySolo;
}

bool ZembritProcessor::isSlotSilenced (int slot, bool anySolo) const noexcept
{
    // Solo overrides mute: with slot 2 both soloed and muted, slot 2 sounds while an unmuted slot
    // 3 is silenced.
    if (anySolo)
        return rawSlotValue (slot, rawSolo) < 0.5f;
    return rawSlotValue (slot, rawMute) > 0.5f;
}

bool ZembritProcessor::isSlotAudible (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return false;

    // Status and step mask are loaded separately with relaxed order, so the answer may combine
    // values from slightly different moments.
    const int status = slotStatuses[(size_t) slot].load (std::memory_order_relaxed);
    return (status == 1 || status == 2)
        && activeSteps[(size_t) slot].load (std::memory_order_relaxed) != 0
        && ! isSlotSilenced (slot);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZembritProcessor();
}
