#pragma once

namespace zembrit
{
/** Whether the processor runs AVX2 code, asked once: the wide paths are chosen at run time, so
    the build's baseline stays SSE2. */
inline bool processorHasAvx2() noexcept
{
   #if defined(__GNUC__) && defined(__x86_64__)
    static const bool has = __builtin_cpu_supports ("avx2") != 0;
    return has;
   #else
    return false;
   #endif
}
} // namespace zembrit
