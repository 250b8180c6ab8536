#include "gui/support/GuiHarness.h"
#include "ui/jobs/JobRunner.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
/** A gate a job waits at until the test opens it (no test sleeps: the job is held, not timed). */
struct Gate
{
    std::mutex m;
    std::condition_variable cv;
    bool open = false;

    void release()
    {
        {
            std::lock_guard<std::mutex> l (m);
            open = true;
        }
        cv.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [this] { return open; });
    }
};

/** Spins (yielding) until the flag is set or about five seconds pass. */
bool waitFor (const std::atomic<bool>& flag)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! flag.load() && juce::Time::getMillisecondCounter() < end)
        std::this_thread::yield();
    return flag.load();
}

/** A job that waits, polling its flag, until told to stop, then says so. */
JobRunner::Work pollingJob (std::atomic<bool>& started, std::atomic<bool>& stopped, std::atomic<bool>& handedBack)
{
    return [&] (const JobRunner::Token& token) -> std::function<void()> {
        started = true;
        while (! token.shouldStop())
            std::this_thread::yield();
        stopped = true;
        return [&] { handedBack = true; };
    };
}
} // namespace

TEST (JobRunner, HandsBackOnTheMessageThreadOnlyTheNewestRequestOfAChannel)
{
    JobRunner runner (JobRunner::Mode::threads, 2);
    std::vector<juce::String> delivered;
    auto job = [&] (juce::String name, Gate* gate = nullptr) -> JobRunner::Work {
        return [&delivered, name, gate] (const JobRunner::Token&) -> std::function<void()> {
            if (gate != nullptr)
                gate->wait();  // ignores its flag: its result must still be dropped
            return [&delivered, name] {
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                delivered.push_back (name);
            };
        };
    };

    // A slow older request finishes after the newer one.
    Gate slow;
    EXPECT_EQ (runner.submit (1, job ("old", &slow)), 1);
    EXPECT_EQ (runner.submit (1, job ("new")), 2);
    EXPECT_EQ (runner.submit (2, job ("other channel")), 1);
    EXPECT_FALSE (runner.isCurrent (1, 1));
    EXPECT_TRUE (runner.isCurrent (1, 2));
    slow.release();
    ASSERT_TRUE (runner.waitUntilIdle (5000));
    zbgui::dispatchMessages();
    std::sort (delivered.begin(), delivered.end());
    EXPECT_EQ (delivered, (std::vector<juce::String> { "new", "other channel" }));

    // A result already posted is dropped when a newer request comes before it is delivered.
    delivered.clear();
    EXPECT_EQ (runner.submit (1, job ("posted")), 3);
    ASSERT_TRUE (runner.waitUntilIdle (5000));
    Gate held;
    EXPECT_EQ (runner.submit (1, job ("newest", &held)), 4);
    zbgui::dispatchMessages();
    EXPECT_TRUE (delivered.empty());
    held.release();
    ASSERT_TRUE (runner.waitUntilIdle (5000));
    zbgui::dispatchMessages();
    EXPECT_EQ (delivered, (std::vector<juce::String> { "newest" }));

    // A job that throws hands back nothing and the runner goes on.
    delivered.clear();
    runner.submit (3, [] (const JobRunner::Token&) -> std::function<void()> { throw std::runtime_error ("bad file"); });
    runner.submit (2, job ("after the throw"));
    ASSERT_TRUE (runner.waitUntilIdle (5000));
    zbgui::dispatchMessages();
    EXPECT_EQ (delivered, (std::vector<juce::String> { "after the throw" }));
    EXPECT_EQ (runner.activeJobs(), 0);
}

TEST (JobRunner, CancelReachesARunningJobThroughItsFlagAndQueuedJobsNeverRun)
{
    JobRunner runner (JobRunner::Mode::threads, 1);
    std::atomic<bool> started { false }, stopped { false }, handedBack { false };
    std::atomic<int> queuedRuns { 0 };
    auto queued = [&] (const JobRunner::Token&) -> std::function<void()> {
        ++queuedRuns;
        return {};
    };

    const int request = runner.submit (1, pollingJob (started, stopped, handedBack));
    ASSERT_TRUE (waitFor (started));
    runner.submit (2, queued);  // waits behind the running job on the one thread
    runner.submit (3, queued);
    EXPECT_EQ (runner.activeJobs(), 3);

    runner.cancel (2);  // first, while the thread is still held by channel 1
    runner.cancel (1);
    EXPECT_FALSE (runner.isCurrent (1, request));
    ASSERT_TRUE (runner.waitUntilIdle (5000));
    EXPECT_TRUE (stopped.load());
    EXPECT_EQ (queuedRuns.load(), 1);  // channel 3 only
    zbgui::dispatchMessages();
    EXPECT_FALSE (handedBack.load());

    // A cancelled channel takes new requests again.
    std::atomic<bool> s2 { false }, st2 { false }, hb2 { false };
    runner.submit (1, pollingJob (s2, st2, hb2));
    ASSERT_TRUE (waitFor (s2));
    runner.cancelAll();
    ASSERT_TRUE (runner.waitUntilIdle (5000));
    zbgui::dispatchMessages();
    EXPECT_TRUE (st2.load());
    EXPECT_FALSE (hb2.load());
}

TEST (JobRunner, DestructorStopsAWaitingJobJoinsItAndNothingRunsAfter)
{
    for (int threads : { 1, 3 })
    {
        SCOPED_TRACE (threads);
        auto runner = std::make_unique<JobRunner> (JobRunner::Mode::threads, threads);
        std::atomic<bool> started { false }, stopped { false }, handedBack { false };
        std::atomic<int> queuedRuns { 0 };
        runner->submit (1, pollingJob (started, stopped, handedBack));
        ASSERT_TRUE (waitFor (started));
        for (int channel = 2; channel < 8; ++channel)
            runner->submit (channel, [&] (const JobRunner::Token& t) -> std::function<void()> {
                while (! t.shouldStop())
                    std::this_thread::yield();
                ++queuedRuns;
                return [&] { handedBack = true; };
            });

        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        runner.reset();
        const auto ms = juce::Time::getMillisecondCounterHiRes() - t0;

        EXPECT_TRUE (stopped.load());  // ended before the destructor returned
        EXPECT_LT (ms, (double) JobRunner::shutdownWaitMs);
        const int runsAtClose = queuedRuns.load();
        zbgui::dispatchMessages();
        EXPECT_FALSE (handedBack.load());
        EXPECT_EQ (queuedRuns.load(), runsAtClose);
    }
}

TEST (JobRunner, InlineRunsWorkAndHandBackAtOnceOnTheCallingThread)
{
    JobRunner runner (JobRunner::Mode::inlined);
    EXPECT_EQ (runner.getMode(), JobRunner::Mode::inlined);
    const auto caller = std::this_thread::get_id();
    std::vector<int> order;

    for (int i = 1; i <= 3; ++i)
    {
        const int request = runner.submit (5, [&, i] (const JobRunner::Token& t) -> std::function<void()> {
            EXPECT_EQ (std::this_thread::get_id(), caller);
            EXPECT_FALSE (t.shouldStop());
            order.push_back (i * 10);
            return [&, i] { order.push_back (i * 10 + 1); };
        });
        EXPECT_EQ (request, i);
        EXPECT_TRUE (runner.isCurrent (5, request));
        EXPECT_EQ (runner.activeJobs(), 0);
    }
    EXPECT_EQ (order, (std::vector<int> { 10, 11, 20, 21, 30, 31 }));

    // An empty hand-back is allowed; a cancelled channel's request is no longer current.
    EXPECT_EQ (runner.submit (6, [] (const JobRunner::Token&) { return std::function<void()>(); }), 1);
    runner.cancel (6);
    EXPECT_FALSE (runner.isCurrent (6, 1));
    EXPECT_TRUE (runner.waitUntilIdle (0));
}
