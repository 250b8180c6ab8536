#pragma once

#include <atomic>
#include <cstdint>

namespace zembrit
{
/** A value shared between the message, audio and background threads that is read and
    written as a whole with no ordering needs: a relaxed atomic that reads and assigns like
    the plain value, so the sequencer arrays stay readable while staying race-free.

    The exchange is sequentially consistent: it is how the message thread's panels and state
    reader store the fields of records that the audio thread reads while they change. */
template <typename T>
struct Relaxed
{
    Relaxed() noexcept = default;
    Relaxed (T initial) noexcept : value (initial) {}
    Relaxed (const Relaxed& other) noexcept : value (other.load()) {}

    Relaxed& operator= (T newValue) noexcept { store (newValue); return *this; }
    Relaxed& operator= (const Relaxed& other) noexcept { store (other.load()); return *this; }

    operator T() const noexcept { return load(); }

    T load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }
    T exchange (T newValue) noexcept { return value.exchange (newValue, std::memory_order_seq_cst); }

    std::atomic<T> value {};
};

/** A version counter that readers compare with the last value they saw. The writer changes
    the record it guards first and increments the counter last, with a read-modify-write, so
    a reader that loads the new count (acquire) also sees the change it announces. Wraps as a
    32-bit signed integer. */
struct ChangeCounter
{
    ChangeCounter() noexcept = default;
    explicit ChangeCounter (std::int32_t initial) noexcept : value (initial) {}
    ChangeCounter (const ChangeCounter& other) noexcept : value (other.get()) {}
    ChangeCounter& operator= (const ChangeCounter& other) noexcept
    {
        value.store (other.get(), std::memory_order_release);
        return *this;
    }

    std::int32_t get() const noexcept { return value.load (std::memory_order_acquire); }
    operator std::int32_t() const noexcept { return get(); }

    /** Returns the new count. */
    std::int32_t increment() noexcept
    {
        const auto previous = value.fetch_add (1, std::memory_order_seq_cst);
        return (std::int32_t) ((std::uint32_t) previous + 1u);
    }

    std::atomic<std::int32_t> value { 0 };
};

static_assert (std::atomic<float>::is_always_lock_free, "the audio thread needs lock-free floats");
static_assert (std::atomic<double>::is_always_lock_free, "the audio thread needs lock-free doubles");
static_assert (std::atomic<std::int64_t>::is_always_lock_free, "the audio thread needs lock-free 64-bit words");
} // namespace zembrit
