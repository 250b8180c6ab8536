// The allocation guard sees every allocator the audio thread could reach: the framework's
// buffers allocate with malloc and realloc, not with operator new.
#include "support/AllocationGuard.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdlib>
#include <memory>

namespace
{
/** Calls through a volatile pointer, so that the compiler cannot fold an allocation and its
    free away. */
template <typename F>
F opaque (F f)
{
    volatile F v = f;
    return v;
}
} // namespace

TEST (AllocationGuard, GrowingAnAudioBufferInARealtimeScopeFails)
{
    if (! zbtest::guardCountsCAllocator())
        GTEST_SKIP() << "a sanitizer owns the C allocator in this build";

    juce::AudioBuffer<float> buffer (2, 64);
    EXPECT_NONFATAL_FAILURE (
        {
            const zbtest::RealtimeScope realtime;
            buffer.setSize (2, 4096, true, false, true);
        },
        "heap calls on a real-time thread");
    EXPECT_EQ (buffer.getNumSamples(), 4096);

    // The same buffer, now large enough, is sized down and back up without a heap call.
    {
        const zbtest::RealtimeScope realtime;
        buffer.setSize (2, 512, false, false, true);
        buffer.setSize (2, 4096, false, false, true);
    }
}

TEST (AllocationGuard, CountsEachCAllocatorEntryAndFree)
{
    if (! zbtest::guardCountsCAllocator())
        GTEST_SKIP() << "a sanitizer owns the C allocator in this build";

    struct Case
    {
        const char* name;
        void* (*make)();
    };
    const Case cases[] {
        { "malloc", [] { return opaque (&std::malloc) (32); } },
        { "calloc", [] { return opaque (&std::calloc) (4, 8); } },
        { "realloc of null", [] { return opaque (&std::realloc) (nullptr, 32); } },
        { "aligned_alloc", [] { return opaque (&aligned_alloc) (64, 128); } },
        { "posix_memalign", []
          {
              void* p = nullptr;
              return opaque (&posix_memalign) (&p, 64, 128) == 0 ? p : nullptr;
          } },
    };

    for (const auto& c : cases)
    {
        zbtest::RealtimeScope realtime;
        void* p = c.make();
        ASSERT_NE (p, nullptr) << c.name;
        void* grown = opaque (&std::realloc) (p, 4096);
        ASSERT_NE (grown, nullptr) << c.name;
        opaque (&std::free) (grown);
        EXPECT_EQ (realtime.allocations(), 2u) << c.name << " then realloc";
        EXPECT_EQ (realtime.deallocations(), 1u) << c.name << " freed";
        realtime.release();
    }

    // A free of a block made elsewhere fails the scope as well, as does operator delete.
    void* madeOutside = opaque (&std::malloc) (16);
    auto* objectOutside = new int (3);
    EXPECT_NONFATAL_FAILURE (
        {
            const zbtest::RealtimeScope realtime;
            opaque (&std::free) (madeOutside);
        },
        "0 allocations and 1 frees");
    EXPECT_NONFATAL_FAILURE (
        {
            const zbtest::RealtimeScope realtime;
            delete objectOutside;
        },
        "0 allocations and 1 frees");
}

TEST (AllocationGuard, OtherThreadsAreNotCounted)
{
    const auto before = zbtest::realtimeAllocationCount();
    auto* p = opaque (&std::malloc) (100);
    auto block = std::make_unique<char[]> (100);
    opaque (&std::free) (p);
    EXPECT_EQ (zbtest::realtimeAllocationCount(), before);
}
