/*
 * Keeps one process-wide Loop: a mutex-guarded queue of posted functions, an eventfd that wakes a
 * sleeping run(), and a map of descriptor watches. postMessage() queues a function and signals the
 * eventfd, or, once a dispatcher is set, hands the function straight to it; setDispatcher()
 * flushes the queue into the new dispatcher. run() and runPending() poll the watched descriptors
 * themselves unless a host watcher with both functions is set, in which case each watch is
 * registered with the host through a closure that looks the callback up by descriptor. run() and
 * runPending() do nothing until initialise() has been called on that thread.
 */
#include "choc/MessageLoop.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace choc::messageloop
{

namespace
{
    /// A queue entry: a posted function, or (when empty) the point at which run() stops.
    using Entry = std::function<void()>;
    using Dispatcher = std::function<void (std::function<void()>)>;
    using SharedCallback = std::shared_ptr<std::function<void()>>;

    struct Loop
    {
        // The counter starts at zero and reads never block, so draining after a wake-up that was
        // already consumed is harmless. One read resets the counter to zero, so any number of
        // wake() calls collapse into a single wake-up.
        Loop() : wakeUp (eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

        std::mutex lock;
        // Recursive, so that a dispatcher that runs a function at once can post again on the same
        // thread without deadlocking.
        std::recursive_mutex dispatchLock; // keeps dispatched functions in posting order
        std::deque<Entry> queue;
        Dispatcher dispatcher;
        std::thread::id thread;
        bool hasThread = false;

        /// Readable while the queue may have gained entries; run() sleeps on it and the watches.
        const int wakeUp;
        // Shared pointers let callWatch copy a callback out under the lock and call it after
        // releasing the lock; if the watch is replaced meanwhile, the old function stays alive
        // until that call returns.
        std::map<int, SharedCallback> watches;
        FileDescriptorWatcher watcher;

        void wake()
        {
            uint64_t one = 1;
            // When the counter is already near its limit the non-blocking write fails, but the
            // descriptor is readable then anyway, so no wake-up is lost.
            [[maybe_unused]] auto written = ::write (wakeUp, &one, sizeof (one));
        }

        void drainWakeUp()
        {
            uint64_t count;
            [[maybe_unused]] auto bytesRead = ::read (wakeUp, &count, sizeof (count));
        }
    };

    Loop& getLoop()
    {
        // Built on first use, and that first construction is thread-safe.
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

    bool hasHostWatcher (const FileDescriptorWatcher& watcher)
    {
        // A watcher that has only one of the two functions counts as none, and the loop keeps
        // polling the descriptors itself.
        return watcher.watch && watcher.unwatch;
    }

    /// What a host watcher calls: the watch's current function, so that a replaced or ended
    /// watch never runs an old one.
    std::function<void()> callWatch (int fileDescriptor)
    {
        return [fileDescriptor]
        {
            auto& loop = getLoop();
            SharedCallback callback;

            {
                std::lock_guard<std::mutex> guard (loop.lock);
                auto found = loop.watches.find (fileDescriptor);

                if (found != loop.watches.end())
                    callback = found->second;
            }

            if (callback)
                (*callback)();
        };
    }

    /// Waits up to the timeout (-1: for ever) for the wake-up or a watched descriptor, and calls
    /// the functions of the descriptors that became readable. Returns how many it called.
    int dispatchReadyDescriptors (Loop& loop, int timeoutMilliseconds)
    {
        // Slot 0 is always the wake-up descriptor, which is why the loop below starts at 1.
        std::vector<pollfd> descriptors { { loop.wakeUp, POLLIN, 0 } };

        {
            std::lock_guard<std::mutex> guard (loop.lock);

            // With a host watcher the host calls the watch functions; polling them here too would
            // call each one twice.
            if (! hasHostWatcher (loop.watcher))
                for (auto& watch : loop.watches)
                    descriptors.push_back ({ watch.first, POLLIN, 0 });
        }

        // A timeout (0) and an error such as an interrupted poll both return here without calling
        // anything.
        if (::poll (descriptors.data(), descriptors.size(), timeoutMilliseconds) <= 0)
            return 0;

        if (descriptors[0].revents != 0)
            loop.drainWakeUp();

        int numCalled = 0;

        for (size_t i = 1; i < descriptors.size(); ++i)
        {
            if (descriptors[i].revents != 0)
            {
                // Looks the watch up again rather than trusting the snapshot, so a watch that an
                // earlier callback in this loop removed or replaced runs its current function or
                // nothing at all.
                callWatch (descriptors[i].fd)();
                ++numCalled;
            }
        }

        return numCalled;
    }
}

void initialise()
{
    auto& loop = getLoop();
    std::lock_guard<std::mutex> guard (loop.lock);
    // A call from another thread overwrites the id, which moves the loop to that thread.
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

        // Without a dispatcher the function waits in the queue, and wake() rouses a run() that is
        // asleep in poll().
        if (! loop.dispatcher)
        {
            loop.queue.push_back (std::move (function));
            loop.wake();
            return;
        }

        dispatcher = loop.dispatcher;
    }

    // Called outside loop.lock, so a dispatcher that runs the function at once may post, watch or
    // unwatch without deadlocking on the non-recursive mutex; dispatchLock stays held until it
    // returns.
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

        // Clearing the dispatcher leaves the queue where it is, and later posts queue up again.
        if (newDispatcher)
            queued.swap (loop.queue);
    }

    // dispatchLock is still held here, so a concurrent postMessage waits and its function reaches
    // the dispatcher after every flushed one. Empty stop() markers are dropped rather than passed
    // on.
    for (auto& entry : queued)
        if (entry)
            newDispatcher (std::move (entry));
}

void watchFileDescriptor (int fileDescriptor, std::function<void()> onReadable)
{
    auto& loop = getLoop();
    FileDescriptorWatcher watcher;
    bool replaced;

    {
        std::lock_guard<std::mutex> guard (loop.lock);
        auto& watch = loop.watches[fileDescriptor];
        // operator[] inserts a null slot for a new descriptor, so a non-null slot means this call
        // replaces an existing watch.
        replaced = watch != nullptr;
        watch = std::make_shared<std::function<void()>> (std::move (onReadable));
        watcher = loop.watcher;
        loop.wake(); // a run() asleep in poll() takes the new descriptor in
    }

    if (hasHostWatcher (watcher))
    {
        // Removes the host's old registration first, so the host never holds two registrations for
        // one descriptor.
        if (replaced)
            watcher.unwatch (fileDescriptor);

        watcher.watch (fileDescriptor, callWatch (fileDescriptor));
    }
}

void unwatchFileDescriptor (int fileDescriptor)
{
    auto& loop = getLoop();
    FileDescriptorWatcher watcher;

    {
        std::lock_guard<std::mutex> guard (loop.lock);

        // An unknown descriptor erases nothing, and the host watcher is not called.
        if (loop.watches.erase (fileDescriptor) == 0)
            return;

        watcher = loop.watcher;
    }

    if (hasHostWatcher (watcher))
        watcher.unwatch (fileDescriptor);
}

void setFileDescriptorWatcher (FileDescriptorWatcher newWatcher)
{
    auto& loop = getLoop();
    FileDescriptorWatcher oldWatcher;
    std::vector<int> watched;

    {
        std::lock_guard<std::mutex> guard (loop.lock);
        oldWatcher = std::exchange (loop.watcher, newWatcher);

        for (auto& watch : loop.watches)
            watched.push_back (watch.first);

        // Wakes a run() asleep in poll() so that it rebuilds its descriptor set: it drops watches
        // the host now owns, or takes them back.
        loop.wake();
    }

    // Each watch moves from the old watcher to the new one outside the lock, so host functions may
    // call back into this module.
    for (auto fileDescriptor : watched)
    {
        if (hasHostWatcher (oldWatcher))
            oldWatcher.unwatch (fileDescriptor);

        if (hasHostWatcher (newWatcher))
            newWatcher.watch (fileDescriptor, callWatch (fileDescriptor));
    }
}

int runPending()
{
    if (! isMessageThread())
        return 0;

    auto& loop = getLoop();
    int numRun = dispatchReadyDescriptors (loop, 0);
    size_t numQueued;

    {
        std::lock_guard<std::mutex> guard (loop.lock);
        // Takes the count once, so functions posted while these run wait for the next call. A
        // stop() marker counts toward this number but is neither run nor counted in the result.
        numQueued = loop.queue.size();
    }

    Entry entry;

    // popFront also ends the loop early if the queue empties sooner, for instance when
    // setDispatcher() has moved the entries out.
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

        // Empties the queue before sleeping; an empty entry is stop()'s marker and ends run().
        while (popFront (loop, entry))
        {
            if (! entry)
                return;

            entry();
        }

        // With -1 this sleeps until a wake-up or a readable watched descriptor, then loops back to
        // the queue.
        dispatchReadyDescriptors (loop, -1);
    }
}

void stop()
{
    auto& loop = getLoop();
    std::lock_guard<std::mutex> guard (loop.lock);
    // The empty marker goes behind everything posted so far, so run() returns only once those
    // functions have run.
    loop.queue.push_back ({});
    loop.wake();
}

} // namespace choc::messageloop
