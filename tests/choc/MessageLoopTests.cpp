/*
 * Tests the process-wide choc::messageloop. initialise makes the calling thread the loop thread,
 * postMessage queues functions from any thread, and runPending or run executes them on that thread
 * only. A dispatcher set with setDispatcher receives posted functions in place of the queue, and
 * watched file descriptors call back either from the loop or, once a host watcher is set, through
 * the host. Because this state is global, the fixture resets it before and after each test.
 */
#include "choc/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include <unistd.h>

namespace messageloop = choc::messageloop;

namespace
{
    /// Each test owns the loop on its own thread and leaves no dispatcher or queued function behind.
    struct MessageLoop : public ::testing::Test
    {
        // Clears any dispatcher first so runPending drains the loop's own queue, then claims the
        // loop for this thread and runs anything an earlier test left behind.
        void SetUp() override
        {
            messageloop::setDispatcher ({});
            messageloop::initialise();
            messageloop::runPending();
        }

        // Repeats the reset so no function posted here, which may capture this test's locals, runs
        // during the next test.
        void TearDown() override
        {
            messageloop::setDispatcher ({});
            messageloop::initialise();
            messageloop::runPending();
        }
    };
}

TEST_F (MessageLoop, RunsPostedFunctionsInOrder)
{
    std::vector<int> ran;

    for (int i = 0; i < 100; ++i)
        messageloop::postMessage ([&ran, i] { ran.push_back (i); });

    // A function posted while running waits for the next round.
    messageloop::postMessage ([&ran] { messageloop::postMessage ([&ran] { ran.push_back (-1); }); });

    // 101 counts the hundred posts plus the one that posts again; the function it posts is queued
    // behind this round, so ran holds only 100 entries here.
    EXPECT_EQ (messageloop::runPending(), 101);
    ASSERT_EQ (ran.size(), 100u);

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (ran[size_t (i)], i);

    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (ran.back(), -1);
    // Once both rounds have run, the queue is empty.
    EXPECT_EQ (messageloop::runPending(), 0);
}

TEST_F (MessageLoop, InitialiseMovesTheLoopBetweenThreads)
{
    EXPECT_TRUE (messageloop::isMessageThread());

    bool ranHere = false;
    // Queued before the loop leaves this thread; it must still be waiting when the loop comes
    // back.
    messageloop::postMessage ([&] { ranHere = messageloop::isMessageThread(); });

    std::thread ([]
    {
        EXPECT_FALSE (messageloop::isMessageThread());
        EXPECT_EQ (messageloop::runPending(), 0); // not the loop's thread: leaves the queue alone
        // This thread takes over the loop.
        messageloop::initialise();
        EXPECT_TRUE (messageloop::isMessageThread());
        // Calling initialise again on the loop thread keeps the loop there.
        messageloop::initialise();
        EXPECT_TRUE (messageloop::isMessageThread());
    }).join();

    // The other thread claimed the loop, so this one lost it and cannot drain the queue, which
    // still holds the function posted above.
    EXPECT_FALSE (messageloop::isMessageThread());
    EXPECT_EQ (messageloop::runPending(), 0);

    messageloop::initialise();
    EXPECT_TRUE (messageloop::isMessageThread());
    // The function posted before the move survives it and runs here, on the loop thread again.
    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_TRUE (ranHere);
}

TEST_F (MessageLoop, RunDeliversPostsFromOtherThreadsUntilStopped)
{
    // Each posted function appends to its own thread's list and runs only on the loop thread, so
    // each list is touched by one thread.
    constexpr int numThreads = 4, postsPerThread = 2000;
    std::vector<std::vector<int>> received (numThreads);
    std::atomic<int> offLoopThread { 0 };

    // Posts from four threads, then stops the loop while the main thread is blocked in run().
    std::thread coordinator ([&]
    {
        std::vector<std::thread> posters;

        for (int t = 0; t < numThreads; ++t)
            posters.emplace_back ([&, t]
            {
                for (int i = 0; i < postsPerThread; ++i)
                    messageloop::postMessage ([&, t, i]
                    {
                        if (! messageloop::isMessageThread())
                            ++offLoopThread;

                        received[size_t (t)].push_back (i);
                    });
            });

        for (auto& p : posters)
            p.join();

        messageloop::stop();
        messageloop::postMessage ([&] { received[0].push_back (-1); }); // after the stop: stays queued
    });

    // Blocks on this thread, the loop thread since SetUp, until the coordinator calls stop().
    messageloop::run();
    coordinator.join();

    EXPECT_EQ (offLoopThread.load(), 0);

    for (auto& list : received)
    {
        // Each poster's functions arrive complete and in the order that thread posted them.
        ASSERT_EQ (list.size(), size_t (postsPerThread));

        for (int i = 0; i < postsPerThread; ++i)
            EXPECT_EQ (list[size_t (i)], i);
    }

    // Only the function posted after stop() is left.
    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (received[0].back(), -1);
}

TEST_F (MessageLoop, DispatcherReceivesQueuedAndLaterPosts)
{
    std::vector<int> ran;
    messageloop::postMessage ([&] { ran.push_back (1); });
    messageloop::postMessage ([&] { ran.push_back (2); });

    std::vector<std::function<void()>> handedOver;
    // Setting a dispatcher hands it the two functions already queued, in order.
    messageloop::setDispatcher ([&] (std::function<void()> f) { handedOver.push_back (std::move (f)); });

    EXPECT_EQ (handedOver.size(), 2u);

    std::thread ([&] { messageloop::postMessage ([&] { ran.push_back (3); }); }).join();
    ASSERT_EQ (handedOver.size(), 3u);
    // Posts from another thread also go to the dispatcher, leaving the queue empty.
    EXPECT_EQ (messageloop::runPending(), 0);

    for (auto& f : handedOver)
        f();

    // The dispatcher only holds the functions; calling them runs them in post order.
    EXPECT_EQ (ran, (std::vector<int> { 1, 2, 3 }));

    // Without a dispatcher, posts queue again.
    messageloop::setDispatcher ({});
    messageloop::postMessage ([&] { ran.push_back (4); });
    EXPECT_EQ (handedOver.size(), 3u);
    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (ran.back(), 4);
}

namespace
{
    // Wraps a POSIX pipe: ends[0] is the read end and ends[1] the write end; write and read move
    // one byte each, and both ends are closed on destruction.
    struct Pipe
    {
        Pipe()    { EXPECT_EQ (::pipe (ends), 0); }
        ~Pipe()   { ::close (ends[0]); ::close (ends[1]); }

        void write()   { EXPECT_EQ (::write (ends[1], "x", 1), 1); }
        void read()    { char c; EXPECT_EQ (::read (ends[0], &c, 1), 1); }

        int ends[2];
    };
}

TEST_F (MessageLoop, WatchedDescriptorsCallBackOnTheLoopThread)
{
    Pipe pipe;
    int calls = 0;
    // The callback takes the byte out of the pipe so it is empty again before the next check.
    messageloop::watchFileDescriptor (pipe.ends[0], [&] { pipe.read(); ++calls; });

    // Nothing has been written yet, so the watch does not fire.
    EXPECT_EQ (messageloop::runPending(), 0);
    pipe.write();
    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (calls, 1);
    // After the read, the watch stays quiet until new data arrives.
    EXPECT_EQ (messageloop::runPending(), 0);

    // run() sleeps until either a descriptor or a post wakes it.
    std::thread writer ([&]
    {
        // The first sleep lets run() start waiting; the write then calls the watch once and the
        // post stops the loop, so calls ends at 2.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        pipe.write();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        messageloop::postMessage ([] { messageloop::stop(); });
    });

    messageloop::run();
    writer.join();
    EXPECT_EQ (calls, 2);

    // A watch that ends is not called again, even with data waiting.
    messageloop::unwatchFileDescriptor (pipe.ends[0]);
    pipe.write();
    EXPECT_EQ (messageloop::runPending(), 0);
    EXPECT_EQ (calls, 2);
}

TEST_F (MessageLoop, AHostWatcherTakesOverTheWatches)
{
    Pipe pipe;
    int calls = 0;
    messageloop::watchFileDescriptor (pipe.ends[0], [&] { pipe.read(); ++calls; });

    std::map<int, std::function<void()>> hostWatches;
    // The watcher takes one function to add a watch and one to remove it; the test keeps them in
    // hostWatches by descriptor.
    messageloop::setFileDescriptorWatcher ({ [&] (int fd, std::function<void()> f) { hostWatches[fd] = std::move (f); },
                                             [&] (int fd) { hostWatches.erase (fd); } });

    // The existing watch moved over: the host calls it, the loop no longer polls it.
    ASSERT_EQ (hostWatches.count (pipe.ends[0]), 1u);
    pipe.write();
    // Data is waiting, but the loop no longer polls this descriptor, so only the host's stored
    // function calls back.
    EXPECT_EQ (messageloop::runPending(), 0);
    hostWatches[pipe.ends[0]]();
    EXPECT_EQ (calls, 1);

    // A replaced watch calls its new function only.
    int newCalls = 0;
    // Watching the same descriptor again replaces the host's stored function.
    messageloop::watchFileDescriptor (pipe.ends[0], [&] { pipe.read(); ++newCalls; });
    pipe.write();
    hostWatches[pipe.ends[0]]();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (newCalls, 1);

    // Without the host watcher the loop polls it again.
    messageloop::setFileDescriptorWatcher ({});
    // Clearing the watcher removes every watch from the host and hands them back to the loop.
    EXPECT_TRUE (hostWatches.empty());
    pipe.write();
    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (newCalls, 2);

    // Ends the watch so no callback outlives the pipe and the locals it captures; TearDown does
    // not remove watches.
    messageloop::unwatchFileDescriptor (pipe.ends[0]);
}
