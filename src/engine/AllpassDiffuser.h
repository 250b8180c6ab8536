#pragma once

#include "core/CpuFeatures.h"
#include "engine/WideMath.h"

#include <cstddef>
#include <xmmintrin.h>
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

    /** process() over a run of samples in place. The ring is longer than one sample, so within
        a stretch that does not wrap every sample reads a value written before the run began:
        the stretch is a plain loop the compiler can vectorise. */
    inline void processBlock (float* x, int count, float gain) noexcept
    {
        // The processor, the ring and its place asked for once: the wide call between the
        // stretches would otherwise have them read again each time.
        const bool wide = zembrit::processorHasAvx2();
        float* const data = ring.data();
        const int size = length;
        int at = position;

        while (count > 0)
        {
            const int n = count < size - at ? count : size - at;
            float* r = data + at;

            // A stretch never reaches past the ring's end, so its samples do not depend on each
            // other: eight at a time where the processor has AVX2, then four, then the rest.
            const auto g = _mm_set1_ps (gain);
            int j = wide ? zembrit::widemath::allpassStretchAvx2 (r, x, n, gain) : 0;

            for (; j + 4 <= n; j += 4)
            {
                const auto d = _mm_loadu_ps (r + j);
                const auto w = _mm_add_ps (_mm_loadu_ps (x + j), _mm_mul_ps (g, d));
                _mm_storeu_ps (r + j, w);
                _mm_storeu_ps (x + j, _mm_sub_ps (d, _mm_mul_ps (g, w)));
            }

            for (; j < n; ++j)
            {
                const auto d = r[j];
                const auto w = x[j] + gain * d;
                r[j] = w;
                x[j] = d - gain * w;
            }

            at += n;
            if (at >= size)
                at = 0;
            x += n;
            count -= n;
        }

        position = at;
    }
};

/** Each channel's run through its four diffusers in turn: the same bits as each diffuser's own
    processBlock, in one wide call where wide is set (and the build has that code), which spares
    a call and a look at the processor for every stretch of every diffuser. */
inline void processDiffuserChains (AllpassDiffuser (&chains)[2][4], float* const* channels, int channelCount,
                                   int count, float gain, bool wide) noexcept
{
    if (wide)
    {
        zembrit::widemath::DiffuserChains pass;
        pass.length = count;
        pass.channelCount = channelCount;
        pass.gain = gain;

        for (int c = 0; c < channelCount; ++c)
        {
            pass.channels[c] = channels[c];

            for (int d = 0; d < 4; ++d)
            {
                pass.rings[c][d] = chains[c][d].ring.data();
                pass.ringLengths[c][d] = chains[c][d].length;
                pass.positions[c][d] = chains[c][d].position;
            }
        }

        if (zembrit::widemath::diffuserChainsAvx2 (pass))
        {
            for (int c = 0; c < channelCount; ++c)
                for (int d = 0; d < 4; ++d)
                    chains[c][d].position = pass.positions[c][d];
            return;
        }
    }

    for (int c = 0; c < channelCount; ++c)
        for (auto& d : chains[c])
            d.processBlock (channels[c], count, gain);
}
