/*
 * Exercises InputEventQueue, which stores events and values posted under an endpoint handle in
 * storage of fixed capacity and hands them back in order through drain. drainAll copies each entry
 * into a Received and checks that every payload starts on a 16-byte boundary. The tests cover
 * wrapping past the end of the storage, refusal when full with recovery after draining, and
 * several writers racing against one reader.
 */
#include "cmaj/InputEventQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace
{
    struct Received
    {
        bool isValue;
        cmaj::EndpointHandle handle;
        uint32_t number;
        std::vector<uint8_t> data;
    };

    std::vector<Received> drainAll (cmaj::InputEventQueue& queue)
    {
        std::vector<Received> result;

        queue.drain ([&] (const cmaj::InputEventQueue::Entry& e)
        {
            EXPECT_EQ (reinterpret_cast<uintptr_t> (e.data) % 16, 0u);
            auto* bytes = static_cast<const uint8_t*> (e.data);
            // number holds typeIndexOrFrames: 3 for the events posted below, 64 for the values.
            result.push_back ({ e.isValue, e.handle, e.typeIndexOrFrames, std::vector<uint8_t> (bytes, bytes + e.size) });
        });

        return result;
    }
}

TEST (InputEventQueue, DeliversEntriesInOrderAcrossTheEndOfItsStorage)
{
    cmaj::InputEventQueue queue;
    uint32_t next = 0, expected = 0;

    // Entries of 48 bytes don't divide the storage, so every lap ends with a filler.
    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 1000; ++i, ++next)
        {
            uint8_t data[20];
            // Each payload is filled with the low 8 bits of its counter, so a misplaced entry
            // shows in its bytes.
            std::memset (data, static_cast<int> (next & 0xff), sizeof (data));
            // Even counters post an event with number 3, odd ones a value with 64, so both kinds
            // share each lap.
            ASSERT_TRUE (next % 2 == 0 ? queue.postEvent (next, 3, data, sizeof (data))
                                       : queue.postValue (next, data, sizeof (data), 64));
        }

        for (auto& r : drainAll (queue))
        {
            EXPECT_EQ (r.handle, expected);
            EXPECT_EQ (r.isValue, expected % 2 == 1);
            EXPECT_EQ (r.number, expected % 2 == 0 ? 3u : 64u);
            EXPECT_EQ (r.data, std::vector<uint8_t> (20, static_cast<uint8_t> (expected & 0xff)));
            ++expected;
        }
    }

    EXPECT_EQ (expected, next);
    EXPECT_TRUE (queue.isEmpty());
}

TEST (InputEventQueue, RefusesWhatDoesNotFitAndRecoversAfterDraining)
{
    cmaj::InputEventQueue queue;
    float value = 1.0f;
    size_t accepted = 0;

    while (queue.postEvent (2, 0, &value, sizeof (value)))
        ++accepted;

    // The test expects each 4-byte event to take 32 bytes of storage.
    EXPECT_EQ (accepted, cmaj::InputEventQueue::capacity / 32);
    // Once full, a value of the same size is refused as well.
    EXPECT_FALSE (queue.postValue (2, &value, sizeof (value), 0));
    EXPECT_EQ (drainAll (queue).size(), accepted);
    EXPECT_TRUE (queue.postEvent (2, 0, &value, sizeof (value)));

    std::vector<uint8_t> tooLarge (cmaj::InputEventQueue::capacity);
    // A payload as large as the whole capacity can never fit and is refused.
    EXPECT_FALSE (queue.postEvent (2, 0, tooLarge.data(), static_cast<uint32_t> (tooLarge.size())));
}

TEST (InputEventQueue, WritersOnSeveralThreadsKeepTheirOwnOrder)
{
    cmaj::InputEventQueue queue;
    // Four writers each post 1 to 20000 under their own index as handle.
    constexpr uint32_t numWriters = 4, perWriter = 20000;
    std::vector<uint32_t> lastSeen (numWriters, 0);
    std::atomic<bool> writing { true };
    size_t received = 0;

    std::vector<std::thread> writers;

    for (uint32_t w = 0; w < numWriters; ++w)
        writers.emplace_back ([&queue, w]
        {
            // i only advances when the post is accepted, so a full queue makes the writer retry
            // the same number.
            for (uint32_t i = 1; i <= perWriter;)
                if (queue.postEvent (w, 0, &i, sizeof (i)))
                    ++i;
        });

    std::thread reader ([&]
    {
        auto readSome = [&]
        {
            queue.drain ([&] (const cmaj::InputEventQueue::Entry& e)
            {
                uint32_t n;
                std::memcpy (&n, e.data, sizeof (n));
                // Numbers under each handle rise by exactly one, so each writer's order is kept
                // and none is lost or repeated; lastSeen starts at 0, so the first expected is 1.
                EXPECT_EQ (n, lastSeen[e.handle] + 1);
                lastSeen[e.handle] = n;
                ++received;
            });
        };

        while (writing)
            readSome();

        // One more drain after the writers have finished picks up whatever remained.
        readSome();
    });

    for (auto& t : writers)
        t.join();

    writing = false;
    reader.join();

    EXPECT_EQ (received, size_t (numWriters) * perWriter);
}
