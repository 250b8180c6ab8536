#pragma once

#include <juce_core/juce_core.h>

namespace zbgui
{
/** Whether paint times measured in this build say anything about the frame budget: not in a
    debug or sanitizer build, whose times are many times the release build's. Budget tests skip
    their limits there (they still paint, so the sanitizers see the paint code). */
constexpr bool paintTimesAreMeaningful()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || JUCE_DEBUG
    return false;
#else
    return true;
#endif
}
/** How far over its share a measured paint may come before a test fails: the tests run in
    parallel on shared machines, where a paint takes longer than alone. The figures printed
    beside each limit are the ones to compare with the share. */
inline constexpr double busyMachineMargin = 3.0;
} // namespace zbgui
