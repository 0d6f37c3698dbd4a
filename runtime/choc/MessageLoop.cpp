#include "choc/MessageLoop.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace choc::messageloop
{

namespace
{
    /// A queue entry: a posted function, or (when empty) the point at which run() stops.
    using Entry = std::function<void()>;
    using Dispatcher = std::function<void (std::function<void()>)>;

    struct Loop
    {
        std::mutex lock;
        std::recursive_mutex dispatchLock; // keeps dispatched functions in posting order
        std::condition_variable entryAdded;
        std::deque<Entry> queue;
        Dispatcher dispatcher;
        std::thread::id thread;
        bool hasThread = false;
    };

    Loop& getLoop()
    {
        static Loop loop;
        return loop;
    }

    /// Takes the oldest entry; returns false when the queue is empty.
    bool popFront (Loop& loop, Entry& entry)
    {
        std::lock_guard<std::mutex> guard (loop.lock);

        if (loop.queue.empty())
            return false;

        entry = std::move (loop.queue.front());
        loop.queue.pop_front();
        return true;
    }
}

void initialise()
{
    auto& loop = getLoop();
    std::lock_guard<std::mutex> guard (loop.lock);
    loop.thread = std::this_thread::get_id();
    loop.hasThread = true;
}

bool isMessageThread()
{
    auto& loop = getLoop();
    std::lock_guard<std::mutex> guard (loop.lock);
    return loop.hasThread && loop.thread == std::this_thread::get_id();
}

void postMessage (std::function<void()> function)
{
    if (! function)
        return;

    auto& loop = getLoop();
    std::lock_guard<std::recursive_mutex> dispatching (loop.dispatchLock);
    Dispatcher dispatcher;

    {
        std::lock_guard<std::mutex> guard (loop.lock);

        if (! loop.dispatcher)
        {
            loop.queue.push_back (std::move (function));
            loop.entryAdded.notify_all();
            return;
        }

        dispatcher = loop.dispatcher;
    }

    dispatcher (std::move (function));
}

void setDispatcher (Dispatcher newDispatcher)
{
    auto& loop = getLoop();
    std::lock_guard<std::recursive_mutex> dispatching (loop.dispatchLock);
    std::deque<Entry> queued;

    {
        std::lock_guard<std::mutex> guard (loop.lock);
        loop.dispatcher = newDispatcher;

        if (newDispatcher)
            queued.swap (loop.queue);
    }

    for (auto& entry : queued)
        if (entry)
            newDispatcher (std::move (entry));
}

int runPending()
{
    if (! isMessageThread())
        return 0;

    auto& loop = getLoop();
    size_t numQueued;

    {
        std::lock_guard<std::mutex> guard (loop.lock);
        numQueued = loop.queue.size();
    }

    int numRun = 0;
    Entry entry;

    for (size_t i = 0; i < numQueued && popFront (loop, entry); ++i)
    {
        if (entry)
        {
            entry();
            ++numRun;
        }
    }

    return numRun;
}

void run()
{
    if (! isMessageThread())
        return;

    auto& loop = getLoop();

    for (;;)
    {
        Entry entry;

        {
            std::unique_lock<std::mutex> guard (loop.lock);
            loop.entryAdded.wait (guard, [&] { return ! loop.queue.empty(); });
            entry = std::move (loop.queue.front());
            loop.queue.pop_front();
        }

        if (! entry)
            return;

        entry();
    }
}

void stop()
{
    auto& loop = getLoop();
    std::lock_guard<std::mutex> guard (loop.lock);
    loop.queue.push_back ({});
    loop.entryAdded.notify_all();
}

} // namespace choc::messageloop
