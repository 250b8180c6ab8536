#pragma once

#include "core/CoreTestHelpers.h"

#include <memory>

namespace zbtest
{
inline juce::MemoryBlock saveState (ZembritProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void loadState (ZembritProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

/** A host state block around the given XML text: magic, length, text, zero byte. */
inline juce::MemoryBlock stateBlock (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.writeString (xmlText);
    out.flush();
    return block;
}

/** The XML text of a state block. */
inline juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    if (block.getSize() < 9)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

/** The state tree of a state block, as a reader sees it (every property text). */
inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
{
    const auto xml = juce::parseXML (xmlTextOf (block));
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

/** Loads a tree written as XML text straight into the processor, as setStateInformation does. */
inline void loadXml (ZembritProcessor& p, const juce::String& xmlText)
{
    loadState (p, stateBlock (xmlText));
}

inline float plainValue (ZembritProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    return param != nullptr ? param->convertFrom0to1 (param->getValue()) : -12345.0f;
}

inline std::unique_ptr<ZembritProcessor> freshProcessor() { return std::make_unique<ZembritProcessor>(); }
} // namespace zbtest
