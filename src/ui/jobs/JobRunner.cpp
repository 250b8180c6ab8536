#include "ui/jobs/JobRunner.h"

#include <chrono>
#include <map>

struct JobRunner::Entry
{
    int channel = 0;
    int request = 0;
    std::shared_ptr<Token> token;
    Work work;
};

/** Everything the threads and the posted hand-backs share with the runner. A hand-back holds it
    by shared pointer, so it can still look at it after the runner is gone and find it dead. */
struct JobRunner::Shared
{
    struct Channel
    {
        int newest = 0;
        bool cancelled = false;
    };

    mutable std::mutex lock;
    std::condition_variable wake;  // a queued job or the stop
    std::condition_variable idle;  // the last job ended
    std::deque<Entry> queue;
    std::vector<std::pair<int, std::shared_ptr<Token>>> running;  // channel, token
    std::map<int, Channel> channels;
    bool stopping = false;
    bool alive = true;

    bool isCurrentLocked (int channel, int request) const
    {
        auto it = channels.find (channel);
        return alive && it != channels.end() && it->second.newest == request && ! it->second.cancelled;
    }

    /** Cancels the channel's queued and running jobs; hands back the queued ones so that their
        work is destroyed outside the lock. */
    void cancelChannelLocked (int channel, std::deque<Entry>& removed)
    {
        for (auto it = queue.begin(); it != queue.end();)
        {
            if (it->channel == channel)
            {
                it->token->cancelled.store (true, std::memory_order_relaxed);
                removed.push_back (std::move (*it));
                it = queue.erase (it);
            }
            else
            {
                ++it;
            }
        }
        for (auto& r : running)
            if (r.first == channel)
                r.second->cancelled.store (true, std::memory_order_relaxed);
    }

    void cancelEverythingLocked (std::deque<Entry>& removed)
    {
        for (auto& e : queue)
            e.token->cancelled.store (true, std::memory_order_relaxed);
        for (auto& e : queue)
            removed.push_back (std::move (e));
        queue.clear();
        for (auto& r : running)
            r.second->cancelled.store (true, std::memory_order_relaxed);
        for (auto& c : channels)
            c.second.cancelled = true;
    }
};

namespace
{
/** Runs a job's work; a job that throws hands back nothing instead of ending the thread. */
std::function<void()> runWork (const JobRunner::Work& work, const JobRunner::Token& token)
{
    if (token.shouldStop())
        return {};
    try
    {
        return work (token);
    }
    catch (...)
    {
        DBG ("JobRunner: a job threw; its result is dropped");
        return {};
    }
}
} // namespace

JobRunner::JobRunner (Mode m, int threadCount)
    : mode (m), shared (std::make_shared<Shared>())
{
    if (mode == Mode::threads)
    {
        threadCount = juce::jlimit (1, 8, threadCount);
        threads.reserve ((size_t) threadCount);
        for (int i = 0; i < threadCount; ++i)
            threads.emplace_back ([this] { threadLoop(); });
    }
}

JobRunner::~JobRunner()
{
    std::deque<Entry> removed;
    {
        std::lock_guard<std::mutex> l (shared->lock);
        shared->alive = false;
        shared->stopping = true;
        shared->cancelEverythingLocked (removed);
    }
    shared->wake.notify_all();
    removed.clear();

    // Every job polls its flag, so the wait normally ends at once; a job that does not is
    // reported, and still joined: a thread is never left running after its owner.
    if (! waitUntilIdle (shutdownWaitMs))
    {
        DBG ("JobRunner: " << activeJobs() << " job(s) still running after " << shutdownWaitMs
                           << " ms; joining them");
    }

    for (auto& t : threads)
        if (t.joinable())
            t.join();
}

int JobRunner::submit (int channel, Work work)
{
    auto token = std::make_shared<Token>();
    std::deque<Entry> removed;
    int request = 0;
    {
        std::lock_guard<std::mutex> l (shared->lock);
        shared->cancelChannelLocked (channel, removed);
        auto& c = shared->channels[channel];
        request = ++c.newest;
        c.cancelled = ! shared->alive;

        if (mode == Mode::threads)
        {
            if (shared->stopping)
                return request;  // the runner is going: nothing new starts
            shared->queue.push_back ({ channel, request, token, std::move (work) });
        }
    }
    removed.clear();

    if (mode == Mode::threads)
    {
        shared->wake.notify_one();
        return request;
    }

    // Inline: the work and its hand-back run here, under the same staleness rule.
    auto result = runWork (work, *token);
    work = nullptr;
    if (result && ! token->shouldStop() && isCurrent (channel, request))
        result();
    return request;
}

void JobRunner::cancel (int channel)
{
    std::deque<Entry> removed;
    {
        std::lock_guard<std::mutex> l (shared->lock);
        shared->cancelChannelLocked (channel, removed);
        auto it = shared->channels.find (channel);
        if (it != shared->channels.end())
            it->second.cancelled = true;
    }
    shared->idle.notify_all();
}

void JobRunner::cancelAll()
{
    std::deque<Entry> removed;
    {
        std::lock_guard<std::mutex> l (shared->lock);
        shared->cancelEverythingLocked (removed);
    }
    shared->idle.notify_all();
}

bool JobRunner::isCurrent (int channel, int request) const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return shared->isCurrentLocked (channel, request);
}

int JobRunner::activeJobs() const
{
    std::lock_guard<std::mutex> l (shared->lock);
    return (int) (shared->queue.size() + shared->running.size());
}

bool JobRunner::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> l (shared->lock);
    return shared->idle.wait_for (l, std::chrono::milliseconds (juce::jmax (0, timeoutMs)),
                                  [this] { return shared->queue.empty() && shared->running.empty(); });
}

void JobRunner::threadLoop()
{
    // The thread holds its own reference: the runner's pointer is not touched once it joins.
    auto state = shared;

    for (;;)
    {
        Entry entry;
        {
            std::unique_lock<std::mutex> l (state->lock);
            state->wake.wait (l, [&] { return state->stopping || ! state->queue.empty(); });
            if (state->queue.empty())
                return;  // stopping, and nothing left (a stop empties the queue)
            entry = std::move (state->queue.front());
            state->queue.pop_front();
            state->running.emplace_back (entry.channel, entry.token);
        }

        auto result = runWork (entry.work, *entry.token);
        entry.work = nullptr;

        bool deliver = false;
        {
            std::lock_guard<std::mutex> l (state->lock);
            deliver = result && ! entry.token->shouldStop() && state->isCurrentLocked (entry.channel, entry.request);
        }

        if (deliver)
        {
            // Checked again on the message thread: a newer request or the runner's end may come
            // between here and the delivery.
            auto weak = std::weak_ptr<Shared> (state);
            const int channel = entry.channel, request = entry.request;
            auto token = entry.token;
            juce::MessageManager::callAsync ([weak, channel, request, token, r = std::move (result)] {
                auto s = weak.lock();
                if (s == nullptr || token->shouldStop())
                    return;
                bool current;
                {
                    std::lock_guard<std::mutex> l (s->lock);
                    current = s->isCurrentLocked (channel, request);
                }
                if (current)
                    r();
            });
        }
        // An undelivered result is destroyed here, on this thread, outside the lock.
        result = nullptr;

        // The job counts as running until its hand-back is posted, so that a wait for idle
        // also covers the posting.
        {
            std::lock_guard<std::mutex> l (state->lock);
            auto& running = state->running;
            for (auto it = running.begin(); it != running.end(); ++it)
            {
                if (it->second == entry.token)
                {
                    running.erase (it);
                    break;
                }
            }
            if (running.empty() && state->queue.empty())
                state->idle.notify_all();
        }
    }
}
