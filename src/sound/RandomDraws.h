#pragma once

#include <cstdint>

/** The standard 32-bit Mersenne Twister (MT19937): the same outputs as std::mt19937 for
    the same seed, which the standard fixes bit for bit. Written out because the engines
    draw several hundred thousand values per render and the library's version, which
    keeps its state in 64-bit words, takes a large share of a render's time. */
class MersenneTwister
{
public:
    explicit MersenneTwister (std::uint32_t seed) noexcept
    {
        state[0] = seed;
        for (std::uint32_t i = 1; i < n; ++i)
            state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
    }

    std::uint32_t operator()() noexcept
    {
        if (index >= n)
            twist();

        auto y = state[index++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }

private:
    static constexpr std::uint32_t n = 624, m = 397;

    static std::uint32_t mix (std::uint32_t upper, std::uint32_t lower, std::uint32_t far) noexcept
    {
        const auto y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
    }

    void twist() noexcept
    {
        std::uint32_t i = 0;
        for (; i < n - m; ++i)
            state[i] = mix (state[i], state[i + 1], state[i + m]);
        for (; i < n - 1; ++i)
            state[i] = mix (state[i], state[i + 1], state[i + m - n]);
        state[n - 1] = mix (state[n - 1], state[0], state[m - 1]);
        index = 0;
    }

    std::uint32_t state[n];
    std::uint32_t index = n;
};

/** A uniform value in [0, 1) from two consecutive generator outputs a then b: all 32 bits
    of b above the top 21 bits of a. Written out by hand because the standard library's
    distributions give different streams on different library versions. */
inline double randomUniform (MersenneTwister& generator) noexcept
{
    const auto a = (std::uint64_t) generator();
    const auto b = (std::uint64_t) generator();
    return (double) ((b << 21) + (a >> 11)) * 0x1.0p-53;
}

/** A noise value in [-1, 1): 2u - 1. */
inline double randomNoise (MersenneTwister& generator) noexcept
{
    return 2.0 * randomUniform (generator) - 1.0;
}
