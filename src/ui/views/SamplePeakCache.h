#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** What the sample editor's waveform columns are built for: the view's width in design units,
    the visible fraction of the sound, the stretch still to be shown and whether that stretch is
    the transient-keeping kind of the resynthesis. */
struct PeakCacheRequest
{
    int width = 0;
    float viewWidth = 1.0f;
    float displayStretch = 1.0f;
    bool keepTransients = false;
    double sampleRate = 44100.0;
};

/** Builds the columns of minima and maxima (normalised to the sound's peak, min <= 0 <= max)
    for the first numSamples samples of the audio's channels: two columns per pixel over the
    whole sound at the current zoom. A stretch other than 1 is previewed by resampling the
    columns, so that their count never depends on the stretch. Both vectors are left empty for
    an empty sound or a width of 0. Non-finite samples count as silence. Message thread; runs at
    every zoom step, so it is kept to a few passes over the sound. */
void buildPeakCache (const juce::AudioBuffer<float>& audio, int numSamples, const PeakCacheRequest& request,
                     std::vector<float>& minima, std::vector<float>& maxima);
