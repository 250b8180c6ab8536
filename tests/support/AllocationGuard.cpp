#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// The C allocator is interposed too: the framework's HeapBlock (behind AudioBuffer, Array and
// MemoryBlock) calls malloc, calloc, realloc and free directly, never operator new. The hooks
// forward to glibc's own entry points, which need no lookup (dlsym itself may allocate).
// AddressSanitizer and ThreadSanitizer interpose the C allocator themselves, and a second
// interposer would hand their blocks to glibc: in those builds only operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ZB_HOOK_C_ALLOCATOR 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define ZB_HOOK_C_ALLOCATOR 0
 #endif
#endif
#ifndef ZB_HOOK_C_ALLOCATOR
 #if defined(__GLIBC__)
  #define ZB_HOOK_C_ALLOCATOR 1
 #else
  #define ZB_HOOK_C_ALLOCATOR 0
 #endif
#endif

#if ZB_HOOK_C_ALLOCATOR
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}
#endif

namespace
{
// Initial-exec: reaching the flags must never itself allocate (the general model may, on a
// thread's first touch), since the allocator's own hooks read them.
#define ZB_TLS thread_local __attribute__ ((tls_model ("initial-exec")))
ZB_TLS bool threadIsRealtime = false;
ZB_TLS std::size_t threadRealtimeAllocations = 0;
ZB_TLS std::size_t threadRealtimeDeallocations = 0;
#undef ZB_TLS
std::atomic<std::size_t> totalRealtimeAllocations { 0 };
std::atomic<std::size_t> totalRealtimeDeallocations { 0 };

void noteAllocation() noexcept
{
    if (threadIsRealtime)
    {
        ++threadRealtimeAllocations;
        totalRealtimeAllocations.fetch_add (1, std::memory_order_relaxed);
    }
}

void noteDeallocation (void* p) noexcept
{
    if (p != nullptr && threadIsRealtime)
    {
        ++threadRealtimeDeallocations;
        totalRealtimeDeallocations.fetch_add (1, std::memory_order_relaxed);
    }
}

// The allocator underneath, uncounted: operator new and the C hooks each count once.
void* rawMalloc (std::size_t size) noexcept
{
#if ZB_HOOK_C_ALLOCATOR
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* rawAligned (std::size_t alignment, std::size_t size) noexcept
{
#if ZB_HOOK_C_ALLOCATOR
    return __libc_memalign (alignment, size);
#else
    void* p = nullptr;
    return posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
#endif
}

void rawFree (void* p) noexcept
{
#if ZB_HOOK_C_ALLOCATOR
    __libc_free (p);
#else
    std::free (p);
#endif
}

void release (void* p) noexcept
{
    noteDeallocation (p);
    rawFree (p);
}

void* allocate (std::size_t size)
{
    noteAllocation();
    if (void* p = rawMalloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto a = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
    if (void* p = rawAligned (a, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Replacements for the global allocation functions of the test binaries.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawMalloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return rawMalloc (size == 0 ? 1 : size);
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

#if ZB_HOOK_C_ALLOCATOR
// The C allocator of the test binaries: the executable's definitions take the place of the C
// library's for every library loaded with it.
extern "C"
{
void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    // Growing, shrinking, a fresh block (null p) and a free (size 0) all touch the heap.
    if (p == nullptr || size != 0)
        noteAllocation();
    else
        noteDeallocation (p);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    noteDeallocation (p);
    __libc_free (p);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    noteAllocation();
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}
}
#endif

namespace zbtest
{
bool guardCountsCAllocator() noexcept { return ZB_HOOK_C_ALLOCATOR != 0; }

RealtimeScope::RealtimeScope()
    : startCount (threadRealtimeAllocations), startFrees (threadRealtimeDeallocations)
{
    threadIsRealtime = true;
}

RealtimeScope::~RealtimeScope()
{
    if (active)
    {
        const auto frees = threadRealtimeDeallocations - startFrees;
        const auto n = release();
        EXPECT_TRUE (n == 0 && frees == 0) << "heap calls on a real-time thread: " << n << " allocations and "
                                           << frees << " frees";
    }
}

std::size_t RealtimeScope::allocations() const { return threadRealtimeAllocations - startCount; }

std::size_t RealtimeScope::deallocations() const { return threadRealtimeDeallocations - startFrees; }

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
