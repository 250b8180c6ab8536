#pragma once

#include "core/AnalyserRing.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The live spectrum behind an equaliser curve: once a display frame it turns the newest 4096
    samples of the processor's analyser ring into one level in dB per pixel column of the
    display, rising at once and falling at 40 dB per second. The effects drawer and the master
    page each own one. Message thread only; construction and a change of the display's width
    are its only allocations.

    The ring is read while the audio thread writes it, through its relaxed atomics and without a
    lock: a read that mixes two audio blocks disturbs one frame of the display and nothing
    else. */
class SpectrumAnalyser
{
public:
    static constexpr int order = 12;
    static constexpr int fftSize = 1 << order; // 4096
    static constexpr int numMagnitudes = fftSize / 2 + 1;
    /** Levels at or below this are not drawn. */
    static constexpr float silentDb = -78.0f;
    /** Where a newly added column starts. */
    static constexpr float startDb = -79.0f;

    SpectrumAnalyser();

    /** Refreshes the bins for a display of the area's width after a frame of dt seconds; true
        when the display must be repainted (also on the frame after the last audible one, so
        that it can empty). */
    bool update (const AnalyserRing& ring, juce::Rectangle<float> area, double dt);

    /** What the editor does when the watched source changes: no bins, not active. */
    void clear() noexcept;

    /** One level in dB per pixel column; empty until the first update. */
    std::vector<float> bins;
    /** Some column is above -78 dB after the last update. */
    bool active = false;

private:
    juce::dsp::FFT fft { order };
    const int size = fftSize;
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, false };
    std::vector<float> work;
};

/** The bins as a filled area over the display: -78 dB on the bottom edge, -12 dB on the top. */
void drawSpectrum (juce::Graphics& g, juce::Rectangle<float> area, const std::vector<float>& bins, float alpha);

//==============================================================================
// The editor's per-frame step for the two analysers.

/** The source the ring should watch: the selected slot while the drawer shows its EQ page, else
    the master bus while the master page shows, else none. */
int watchedAnalyserSource (bool drawerEqPageShowing, int selectedSlot, bool masterPageShowing) noexcept;

/** When the ring watches another source than this one: sets it, zeroes the samples and empties
    both analysers. True when it switched (the editor then repaints both panels). */
bool followAnalyserSource (AnalyserRing& ring, int source, SpectrumAnalyser& drawerAnalyser,
                           SpectrumAnalyser& masterAnalyser);

/** Updates the showing display's analyser for its equaliser area (in the panel's coordinates)
    and, when it asks for it, repaints that area grown by 2 on every side. dt is the frame time,
    at most 0.1 s. Returns what update returned. */
bool updateAnalyserDisplay (SpectrumAnalyser& analyser, const AnalyserRing& ring, juce::Component& panel,
                            juce::Rectangle<float> area, double dt);
