#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** The one runner of the interface's slow work: browser listings and folder tests, decodes of
    chosen files, overview reads, sound designs, loop renders. Jobs run on a small pool of joinable
    threads (or inline, for tests); each job polls its cancel flag; its result is handed back on
    the message thread only while it is still the newest request of its channel and the runner
    still exists. The destructor cancels every job and joins the threads: no job is detached and
    nothing of a job runs after its owner is gone. */
class JobRunner
{
public:
    /** What a job sees: a cancel flag to poll between its steps. */
    class Token
    {
    public:
        bool shouldStop() const noexcept { return cancelled.load (std::memory_order_relaxed); }
        std::atomic<bool> cancelled { false };
    };

    /** A job's work, run off the message thread. It returns what to do with the result on the
        message thread (may be empty), or nothing once it sees the cancel flag. The work never
        waits for the message thread (the destructor joins it from there), and what it returns
        reaches components through SafePointers or the runner's owner, which outlives its runner. */
    using Work = std::function<std::function<void()> (const Token&)>;

    enum class Mode
    {
        threads,  // a pool of joinable threads; results posted to the message thread
        inlined   // tests: the work and its hand-back run at once in submit()
    };

    explicit JobRunner (Mode mode = Mode::threads, int threadCount = 2);
    ~JobRunner();

    /** Starts a job on a channel (a small number chosen by the caller, one per kind of request).
        Any older job of the same channel is cancelled and its result dropped. Returns the job's
        request number (increasing per channel, from 1). */
    int submit (int channel, Work work);

    /** Cancels the jobs of a channel (queued ones never run); their results are dropped. */
    void cancel (int channel);
    void cancelAll();

    /** True while request is the newest of its channel and was not cancelled. */
    bool isCurrent (int channel, int request) const;

    /** Jobs queued or running. */
    int activeJobs() const;

    /** Waits up to timeoutMs for every job to finish and post its hand-back (not for the hand-backs
        to be delivered). True when idle. */
    bool waitUntilIdle (int timeoutMs);

    /** How long the destructor waits for cancelled jobs before it reports them; it then joins
        anyway, since a job that polls its flag always ends. */
    static constexpr int shutdownWaitMs = 2000;

    Mode getMode() const noexcept { return mode; }

private:
    struct Entry;
    struct Shared;
    void threadLoop();

    const Mode mode;
    std::shared_ptr<Shared> shared;
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (JobRunner)
};
