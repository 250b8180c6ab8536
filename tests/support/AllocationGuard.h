#pragma once

#include <cstddef>

namespace zbtest
{
/** Marks the current thread as real-time while in scope. Every operator new called on a
    marked thread is counted; the guard fails the test on destruction when any happened.
    Works because the test binaries replace the global allocation functions. */
class RealtimeScope
{
public:
    RealtimeScope();
    ~RealtimeScope();

    /** Allocations made on this thread since the scope began. */
    std::size_t allocations() const;

    /** Ends the scope early without failing; returns the count. */
    std::size_t release();

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;

private:
    std::size_t startCount;
    bool active = true;
};

/** Allocations seen on real-time-marked threads since the process started. */
std::size_t realtimeAllocationCount();

/** Frees (operator delete of a non-null pointer) on real-time-marked threads since the process
    started: a sample buffer whose last reference goes on the audio thread shows up here. */
std::size_t realtimeDeallocationCount();

/** Marks or unmarks the calling thread without checking (for fake audio threads). */
void markThreadRealtime (bool isRealtime);
} // namespace zbtest
