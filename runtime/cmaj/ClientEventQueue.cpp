/*
 * Carries parameter changes and output events from posting threads to one client-event thread that
 * hands them on in paced batches. Both kinds share one InputEventQueue: a parameter change is a
 * value entry with no data, and an output event is an event entry whose data starts with its
 * frame. Each post is followed by a semaphore post that wakes run, which drains the queue through
 * takeBatch, calls `deliver`, then waits `interval` or until stop sets `stopping`. start must come
 * before anything is delivered, and stop is what ends the thread.
 */
#include "cmaj/ClientEventQueue.h"
#include "cmaj/PatchParameter.h"

#include <algorithm>
#include <cstring>

namespace cmaj
{

ClientEventQueue::ClientEventQueue (std::chrono::microseconds intervalToUse) : interval (intervalToUse)
{
    sem_init (&entriesPosted, 0, 0);
}

ClientEventQueue::~ClientEventQueue()
{
    stop();
    sem_destroy (&entriesPosted);
}

void ClientEventQueue::start (std::vector<PatchParameter*> newParameters,
                              EndpointDetailsList newOutputs, DeliverFn newDeliver)
{
    // A second start while the thread runs keeps the first thread's parameters, outputs and
    // deliver function.
    if (thread.joinable())
        return;

    parameters = std::move (newParameters);
    outputs = std::move (newOutputs);
    deliver = std::move (newDeliver);
    stopping = false;
    thread = std::thread ([this] { run(); });
}

void ClientEventQueue::stop()
{
    if (! thread.joinable())
        return;

    {
        std::lock_guard lock (stopLock);
        stopping = true;
    }

    // The notify wakes the thread from its pacing wait, and the semaphore post wakes it from
    // sem_wait, so stop returns whichever wait it is in.
    stopRequested.notify_all();
    sem_post (&entriesPosted);
    thread.join();
    deliver = {};
    parameters.clear();
}

bool ClientEventQueue::postParameterChange (EndpointHandle handle) noexcept
{
    // No data is queued, because takeBatch reads the parameter's current value when it takes the
    // entry.
    if (! queue.postValue (handle, nullptr, 0, 0))
        return false;

    sem_post (&entriesPosted);
    return true;
}

bool ClientEventQueue::postOutputEvent (EndpointHandle handle, uint32_t typeIndex, uint32_t frame,
                                        const void* data, uint32_t size) noexcept
{
    if (size > maxOutputEventSize)
        return false;

    // The frame goes in front of the event's data.
    alignas (16) std::byte entry[sizeof (uint32_t) + maxOutputEventSize];
    std::memcpy (entry, &frame, sizeof (frame));

    if (size != 0)
        std::memcpy (entry + sizeof (frame), data, size);

    if (! queue.postEvent (handle, typeIndex, entry, static_cast<uint32_t> (sizeof (frame) + size)))
        return false;

    sem_post (&entriesPosted);
    return true;
}

void ClientEventQueue::run()
{
    for (;;)
    {
        while (sem_wait (&entriesPosted) != 0)
            {} // interrupted by a signal

        // Each post adds one count, so without this drain ten posts would wake the loop ten times
        // for one batch.
        while (sem_trywait (&entriesPosted) == 0)
            {} // one pass takes everything posted so far

        {
            std::lock_guard lock (stopLock);

            // Checked before draining, so entries still queued at stop stay in the queue.
            if (stopping)
                return;
        }

        auto batch = takeBatch();

        // Nothing to hand on skips the pacing wait too, so the next post is delivered at once.
        if (batch.parameterValues.empty() && batch.outputEvents.empty())
            continue;

        deliver (std::move (batch));

        // What comes meanwhile waits for the next delivery, which takes all of it.
        std::unique_lock lock (stopLock);

        if (stopRequested.wait_for (lock, interval, [this] { return stopping; }))
            return;
    }
}

ClientEventQueue::Batch ClientEventQueue::takeBatch()
{
    Batch batch;

    queue.drain ([&] (const InputEventQueue::Entry& e)
    {
        if (e.isValue)
        {
            for (auto& p : parameters)
            {
                // A value entry whose handle matches no parameter is dropped.
                if (p->endpointHandle == e.handle)
                {
                    batch.parameterValues.emplace_back (p->endpointID, p->takeChangeAnnouncement());
                    break;
                }
            }

            return;
        }

        auto endpoint = std::find_if (outputs.begin(), outputs.end(), [&] (auto& o) { return o.handle == e.handle; });

        // Output events from unknown handles, with a type index out of range or too short to hold
        // the frame are dropped.
        if (endpoint == outputs.end() || e.typeIndexOrFrames >= endpoint->zeroValues.size() || e.size < sizeof (uint32_t))
            return;

        OutputEvent event { 0, endpoint->endpointID, endpoint->zeroValues[e.typeIndexOrFrames] };
        std::memcpy (&event.frame, e.data, sizeof (uint32_t));

        try
        {
            // The data after the frame must be exactly the packed size of that type: an int32
            // event must arrive as 8 bytes.
            if (event.value.getPackedSize() != e.size - sizeof (uint32_t))
                return;

            event.value.readPacked (static_cast<const std::byte*> (e.data) + sizeof (uint32_t));
        }
        catch (const choc::value::Error&) // a type with no packed form
        {
            return;
        }

        batch.outputEvents.push_back (std::move (event));
    });

    return batch;
}

} // namespace cmaj
