#pragma once

namespace zembrit::widemath
{
/** The tanh of EngineMath's fastTanhBlock over the first multiple of eight samples, eight at a
    time in AVX registers: the same float operations lane by lane, so the same bits. Returns
    how many samples it did (none where the build has no such path); the caller does the rest
    with fastTanhBlock. */
int tanhBlockAvx2 (float* x, int count) noexcept;

/** expOfFloats from EngineMath over the first multiple of eight values, from source into
    destination; the same bits. Returns how many it did. */
int expBlockAvx2 (const float* source, float* destination, int count) noexcept;
} // namespace zembrit::widemath
