#include "choc/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace messageloop = choc::messageloop;

namespace
{
    /// Each test owns the loop on its own thread and leaves no dispatcher or queued function behind.
    struct MessageLoop : public ::testing::Test
    {
        void SetUp() override
        {
            messageloop::setDispatcher ({});
            messageloop::initialise();
            messageloop::runPending();
        }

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

    EXPECT_EQ (messageloop::runPending(), 101);
    ASSERT_EQ (ran.size(), 100u);

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (ran[size_t (i)], i);

    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (ran.back(), -1);
    EXPECT_EQ (messageloop::runPending(), 0);
}

TEST_F (MessageLoop, InitialiseMovesTheLoopBetweenThreads)
{
    EXPECT_TRUE (messageloop::isMessageThread());

    bool ranHere = false;
    messageloop::postMessage ([&] { ranHere = messageloop::isMessageThread(); });

    std::thread ([]
    {
        EXPECT_FALSE (messageloop::isMessageThread());
        EXPECT_EQ (messageloop::runPending(), 0); // not the loop's thread: leaves the queue alone
        messageloop::initialise();
        EXPECT_TRUE (messageloop::isMessageThread());
        messageloop::initialise();
        EXPECT_TRUE (messageloop::isMessageThread());
    }).join();

    EXPECT_FALSE (messageloop::isMessageThread());
    EXPECT_EQ (messageloop::runPending(), 0);

    messageloop::initialise();
    EXPECT_TRUE (messageloop::isMessageThread());
    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_TRUE (ranHere);
}

TEST_F (MessageLoop, RunDeliversPostsFromOtherThreadsUntilStopped)
{
    constexpr int numThreads = 4, postsPerThread = 2000;
    std::vector<std::vector<int>> received (numThreads);
    std::atomic<int> offLoopThread { 0 };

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

    messageloop::run();
    coordinator.join();

    EXPECT_EQ (offLoopThread.load(), 0);

    for (auto& list : received)
    {
        ASSERT_EQ (list.size(), size_t (postsPerThread));

        for (int i = 0; i < postsPerThread; ++i)
            EXPECT_EQ (list[size_t (i)], i);
    }

    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (received[0].back(), -1);
}

TEST_F (MessageLoop, DispatcherReceivesQueuedAndLaterPosts)
{
    std::vector<int> ran;
    messageloop::postMessage ([&] { ran.push_back (1); });
    messageloop::postMessage ([&] { ran.push_back (2); });

    std::vector<std::function<void()>> handedOver;
    messageloop::setDispatcher ([&] (std::function<void()> f) { handedOver.push_back (std::move (f)); });

    EXPECT_EQ (handedOver.size(), 2u);

    std::thread ([&] { messageloop::postMessage ([&] { ran.push_back (3); }); }).join();
    ASSERT_EQ (handedOver.size(), 3u);
    EXPECT_EQ (messageloop::runPending(), 0);

    for (auto& f : handedOver)
        f();

    EXPECT_EQ (ran, (std::vector<int> { 1, 2, 3 }));

    // Without a dispatcher, posts queue again.
    messageloop::setDispatcher ({});
    messageloop::postMessage ([&] { ran.push_back (4); });
    EXPECT_EQ (handedOver.size(), 3u);
    EXPECT_EQ (messageloop::runPending(), 1);
    EXPECT_EQ (ran.back(), 4);
}
