#pragma once

#include <cstddef>
#include <limits>

namespace zembrit
{
/** The lock values that a chain stage takes over at given sample offsets of one block:
    one entry per sixteenth that falls into the block, NaN for "no lock" (a plain step gives
    NaN everywhere). A fixed-size record, so the audio thread fills it without allocating. */
template <std::size_t numValues>
struct StepLockEvents
{
    static constexpr int capacity = 64;

    struct Event
    {
        int offset = 0;
        float values[numValues] {};
    };

    Event events[capacity];
    int count = 0;

    void clear() noexcept { count = 0; }

    /** Adds an event; returns false (and drops it) when the block already has 64. */
    bool add (int offset, const float (&values)[numValues]) noexcept
    {
        if (count >= capacity)
            return false;

        auto& e = events[count++];
        e.offset = offset;

        for (std::size_t i = 0; i < numValues; ++i)
            e.values[i] = values[i];

        return true;
    }

    /** Adds an event that releases every lock, as a step played without its locks does. */
    bool addWithoutLocks (int offset) noexcept
    {
        float none[numValues];

        for (auto& v : none)
            v = std::numeric_limits<float>::quiet_NaN();

        return add (offset, none);
    }

    /** Stable sort by offset: events at the same offset keep the order in which they came. */
    void sortByOffset() noexcept
    {
        for (int i = 1; i < count; ++i)
        {
            const auto e = events[i];
            int j = i;

            for (; j > 0 && events[j - 1].offset > e.offset; --j)
                events[j] = events[j - 1];

            events[j] = e;
        }
    }
};
} // namespace zembrit
