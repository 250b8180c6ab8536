#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool threadIsRealtime = false;
thread_local std::size_t threadRealtimeAllocations = 0;
std::atomic<std::size_t> totalRealtimeAllocations { 0 };
std::atomic<std::size_t> totalRealtimeDeallocations { 0 };

void release (void* p) noexcept
{
    if (p != nullptr && threadIsRealtime)
        totalRealtimeDeallocations.fetch_add (1, std::memory_order_relaxed);
    std::free (p);
}

void noteAllocation() noexcept
{
    if (threadIsRealtime)
    {
        ++threadRealtimeAllocations;
        totalRealtimeAllocations.fetch_add (1, std::memory_order_relaxed);
    }
}

void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
    void* p = nullptr;
    if (posix_memalign (&p, a, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
} // namespace

// Replacements for the global allocation functions of the test binaries.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace zbtest
{
RealtimeScope::RealtimeScope() : startCount (threadRealtimeAllocations)
{
    threadIsRealtime = true;
}

RealtimeScope::~RealtimeScope()
{
    if (active)
    {
        const auto n = release();
        EXPECT_EQ (n, 0u) << "allocations on a real-time thread";
    }
}

std::size_t RealtimeScope::allocations() const { return threadRealtimeAllocations - startCount; }

std::size_t RealtimeScope::release()
{
    threadIsRealtime = false;
    active = false;
    return threadRealtimeAllocations - startCount;
}

std::size_t realtimeAllocationCount() { return totalRealtimeAllocations.load(); }
std::size_t realtimeDeallocationCount() { return totalRealtimeDeallocations.load(); }

void markThreadRealtime (bool isRealtime) { threadIsRealtime = isRealtime; }
} // namespace zbtest
