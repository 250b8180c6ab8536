#pragma once

#include <cstddef>
#include <vector>

/** A short allpass that smears a signal in time without colouring it: the delay's and the
    reverb's diffusers. The ring is sized in prepare only. */
struct AllpassDiffuser
{
    std::vector<float> ring;
    int length = 1;
    int position = 0;

    /** Sizes the ring to the nearest whole number of samples (at least 1) and clears it. */
    void prepare (double milliseconds, double sampleRate);
    void clear() noexcept;

    inline float process (float x, float gain) noexcept
    {
        const auto d = ring[(std::size_t) position];
        const auto w = x + gain * d;
        ring[(std::size_t) position] = w;

        if (++position >= length)
            position = 0;

        return d - gain * w;
    }
};
