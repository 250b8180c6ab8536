#include "core/ZembritProcessor.h"
#include "sound/FmVoice.h"
#include "ui/editor/ZembritEditor.h"
#include "ui/look/EmbeddedTypefaces.h"

#include <cmath>

std::atomic<int> ZembritProcessor::liveProcessors { 0 };

namespace
{
constexpr juce::uint32 defaultActiveMasks[ZembritProcessor::numSlots] {
    0x11111111u, 0x44444444u, 0u, 0x10101010u, 0u, 0u, 0u, 0u
};

constexpr const char* rawSlotParamIds[ZembritProcessor::numRawSlotParams] {
    "trimStart", "trimEnd", "pitch", "reverse", "bright", "attack", "decay", "lpCutoff",
    "hpCutoff", "level", "trkPan", "repeat", "tapeStop", "slStretch", "mute", "solo",
    "drive", "delay", "reverb", "eq", "phase", "gate", "sliceMode", "mono", "loopOn",
    "loopStart", "loopEnd", "loopXfade", "loopPing"
};

constexpr const char* rawGlobalParamIds[ZembritProcessor::numRawGlobalParams] {
    "comp", "compOn", "masterDrive", "masterFdbk", "masterBfr"
};

constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" little-endian
} // namespace

ZembritProcessor::ZembritProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Parameters", createParameterLayout())
{
    writeSequencerDefaults();

    for (int s = 0; s < numSlots; ++s)
    {
        for (int p = 0; p < numRawSlotParams; ++p)
            rawSlotParams[s][p] = parameters.getRawParameterValue (zembrit::slotParamId (rawSlotParamIds[p], s));

        // The slice records are built with their defaults; the first start is stored again
        // as the one value every reader relies on.
        slotSlices[(size_t) s].positions[0].store (0.0f);
        resetSlotEnvelopes (s);

        playingSteps[s] = -1;
        lastTriggeredSteps[s] = -1;
        lastFiredHits[s] = std::numeric_limits<juce::int64>::min();
        loadStatus[(size_t) s] = 0;
    }

    for (int p = 0; p < numRawGlobalParams; ++p)
        rawGlobalParams[p] = parameters.getRawParameterValue (rawGlobalParamIds[p]);

    bindParameters();

    // The FM voices' sine table is made on first use; make it here, never on the audio thread.
    fmSineTable();

    ++liveProcessors;

    if (! sampleLoader.isThreadRunning())
        sampleLoader.startThread (juce::Thread::Priority::normal);
    if (! slotRenderer.isThreadRunning())
        slotRenderer.startThread (juce::Thread::Priority::low);

    assignDefaultSamples();
}

ZembritProcessor::~ZembritProcessor()
{
    for (const auto& row : cacheRows)
        if (row.parameter != nullptr)
            parameters.removeParameterListener (row.parameter->paramID, this);

    // The renderer sleeps on its wake event, not on the thread's notification.
    slotRenderer.signalThreadShouldExit();
    rendererWake.signal();
    slotRenderer.stopThread (10000);

    sampleLoader.stopThread (15000);

    if (--liveProcessors == 0)
        releaseEmbeddedTypefaces();
}

void ZembritProcessor::writeSequencerDefaults()
{
    const float noLock = std::numeric_limits<float>::quiet_NaN();

    for (int s = 0; s < numSlots; ++s)
    {
        activeSteps[(size_t) s] = defaultActiveMasks[s];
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
                stepLocks[k][s][n] = noLock;
            for (int r = 0; r < numEqLockRows; ++r)
                eqStepLocks[s][r][n] = noLock;
        }
    }

    for (int n = 0; n < numSteps; ++n)
    {
        shuffleStepLocks[n] = noLock;
        feedbackStepLocks[n] = noLock;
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
    return new ZembritEditor (*this);
}

//==============================================================================
void ZembritProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto xml = parameters.copyState().createXml();
    const auto text = xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : juce::String();

    destData.reset();
    juce::MemoryOutputStream out (destData, false);
    out.writeInt ((int) stateMagic);
    out.writeInt (0);
    out.writeString (text);
    out.flush();

    // The length counts the XML text without its closing zero byte.
    const auto length = (juce::uint32) (destData.getSize() - 9);
    auto* bytes = static_cast<juce::uint8*> (destData.getData());
    bytes[4] = (juce::uint8) (length & 0xff);
    bytes[5] = (juce::uint8) ((length >> 8) & 0xff);
    bytes[6] = (juce::uint8) ((length >> 16) & 0xff);
    bytes[7] = (juce::uint8) ((length >> 24) & 0xff);
}

void ZembritProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return;

    const auto* bytes = static_cast<const juce::uint8*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return;

    const auto storedLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (storedLength < 1)
        return;

    const auto available = (size_t) juce::jmin ((juce::int64) storedLength, (juce::int64) sizeInBytes - 8);
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    const auto textLength = (size_t) (std::find (text, text + available, '\0') - text);

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) textLength));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    parameters.replaceState (tree);
}

//==============================================================================
bool ZembritProcessor::isSlotSilenced (int slot) const
{
    bool anySolo = false;
    for (int s = 0; s < numSlots; ++s)
        anySolo = anySolo || rawSlotValue (s, rawSolo) > 0.5f;

    if (anySolo)
        return rawSlotValue (slot, rawSolo) < 0.5f;
    return rawSlotValue (slot, rawMute) > 0.5f;
}

bool ZembritProcessor::isSlotAudible (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, numSlots))
        return false;

    const int status = loadStatus[(size_t) slot].load (std::memory_order_relaxed);
    return (status == 1 || status == 2)
        && activeSteps[(size_t) slot].load (std::memory_order_relaxed) != 0
        && ! isSlotSilenced (slot);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZembritProcessor();
}
