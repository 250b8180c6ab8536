#pragma once

#include <cstddef>

namespace zbtest
{
/** Marks the current thread as real-time while in scope. Every allocation (operator new, and
    malloc, calloc, realloc, posix_memalign, aligned_alloc and memalign) and every free
    (operator delete or free of a non-null pointer) on a marked thread is counted; the guard
    fails the test on destruction when any happened. Works because the test binaries replace
    the global allocation functions and the C allocator. Under AddressSanitizer and
    ThreadSanitizer, which interpose the C allocator themselves, only operator new and delete
    are counted (see guardCountsCAllocator). */
class RealtimeScope
{
public:
    RealtimeScope();
    ~RealtimeScope();

    /** Allocations made on this thread since the scope began. */
    std::size_t allocations() const;

    /** Frees made on this thread since the scope began. */
    std::size_t deallocations() const;

    /** Ends the scope early without failing; returns the count of allocations. */
    std::size_t release();

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;

private:
    std::size_t startCount;
    std::size_t startFrees;
    bool active = true;
};

/** Allocations seen on real-time-marked threads since the process started. */
std::size_t realtimeAllocationCount();

/** Frees (operator delete or free of a non-null pointer) on real-time-marked threads since the
    process started: a sample buffer whose last reference goes on the audio thread shows up here. */
std::size_t realtimeDeallocationCount();

/** False in the sanitizer builds, where malloc and its kin are not counted. */
bool guardCountsCAllocator() noexcept;

/** Marks or unmarks the calling thread without checking (for fake audio threads). */
void markThreadRealtime (bool isRealtime);
} // namespace zbtest
