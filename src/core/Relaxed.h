#pragma once

#include <atomic>

namespace zembrit
{
/** A value shared between the message, audio and background threads that is read and
    written as a whole with no ordering needs: a relaxed atomic that reads and assigns like
    the plain value, so the sequencer arrays stay readable while staying race-free. */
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
    T exchange (T newValue) noexcept { return value.exchange (newValue, std::memory_order_acq_rel); }

    std::atomic<T> value {};
};

static_assert (std::atomic<float>::is_always_lock_free, "the audio thread needs lock-free floats");
} // namespace zembrit
