#pragma once

#include <juce_core/juce_core.h>

/** The time every timed interface behaviour reads (double clicks, debounces, flashes, rests,
    frame steps). Components hold a pointer to one, the system clock by default; tests hand them
    a ManualClock and advance it, so that no test sleeps. Message thread. */
class UiClock
{
public:
    virtual ~UiClock() = default;
    /** Seconds on a steady clock of arbitrary origin. */
    virtual double nowSeconds() const = 0;
    double nowMs() const { return nowSeconds() * 1000.0; }

    /** The process's steady clock. */
    static UiClock& system();
};

/** A clock that moves only when told to. */
class ManualClock : public UiClock
{
public:
    explicit ManualClock (double startSeconds = 1000.0) : now (startSeconds) {}
    double nowSeconds() const override { return now; }
    void advance (double seconds) { now += seconds; }
    void set (double seconds) { now = seconds; }

private:
    double now;
};
