#pragma once

#include <juce_core/juce_core.h>

/** A slot's sound source: an audio file (full path, path relative to the library folder,
    size, optional crop start) or a sound recipe text. */
struct SampleRef
{
    juce::String path;
    juce::String rel;
    juce::int64 size = 0;
    double cropStart = -1.0; // seconds into the file; -1 = no crop
    juce::String recipeText;

    bool isEmpty() const { return path.isEmpty() && rel.isEmpty() && recipeText.isEmpty(); }

    bool operator== (const SampleRef& other) const;
    bool operator!= (const SampleRef& other) const { return ! operator== (other); }
};
