#pragma once

// The client events of one performer: parameter changes and output events, posted from any
// thread (the audio thread included) and handed, in batches, to a thread of their own, which
// turns them into page messages and output-event values for the message thread.
//
// Posting never waits and allocates nothing: entries go into a fixed-size queue (a writer's spin
// lock guards only other writers) and the client-event thread is woken through a semaphore. A
// parameter has at most one entry queued at a time, and the thread reads its value when it takes
// the entry, so a burst of automation costs one message with the latest value.
//
// Each delivery costs a page a script and a redraw, which costs its browser far more than the
// change itself, so the thread paces them: the first change after a quiet spell is handed over at
// once, and after each delivery the thread waits `interval` before it hands over what has come
// since. A lone change thus shows at once, a parameter that the host automates every audio block
// moves at a steady `interval` rate, and the last value of every change always follows.

#include "cmaj/EndpointDetails.h"
#include "cmaj/InputEventQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace cmaj
{

struct PatchParameter;

class ClientEventQueue
{
public:
    /// The pace of a continuous stream of changes: 15 deliveries a second, which still reads as
    /// motion, at a quarter of the cost of one per display frame.
    static constexpr auto defaultInterval = std::chrono::microseconds (66667);
    /// The largest output event (its packed data) that is passed on; larger ones are dropped.
    static constexpr uint32_t maxOutputEventSize = 1008;

    /// `interval`: the least time between two deliveries (see above).
    explicit ClientEventQueue (std::chrono::microseconds interval = defaultInterval);
    /// Stops the thread.
    ~ClientEventQueue();

    ClientEventQueue (const ClientEventQueue&) = delete;
    ClientEventQueue& operator= (const ClientEventQueue&) = delete;

    /// An output event as the client-event thread hands it on.
    struct OutputEvent
    {
        uint32_t frame;
        std::string endpointID;
        choc::value::Value value;
    };

    /// What the thread hands over at once: the parameters that changed (each with its value when it
    /// was taken) in the order of their first change, and the output events in order.
    struct Batch
    {
        std::vector<std::pair<std::string, float>> parameterValues;
        std::vector<OutputEvent> outputEvents;
    };

    using DeliverFn = std::function<void (Batch&&)>;

    /// Starts the client-event thread, which calls `deliver` with each batch (on that thread).
    /// `parameters` and `outputs` tell it what the posted handles stand for; the parameters must
    /// outlive the thread. Entries posted before the start are delivered first. Does nothing when
    /// it is running already.
    void start (std::vector<PatchParameter*> parameters, EndpointDetailsList outputs, DeliverFn deliver);
    /// Stops and joins the thread; entries still queued stay queued. Not from the thread itself.
    void stop();

    /// Announces that this parameter changed (PatchParameter calls it after each change). Any
    /// thread; never waits, allocates nothing. False when the queue had no room.
    bool postParameterChange (EndpointHandle) noexcept;
    /// Queues an event that the engine emitted on an output event endpoint (packed data of the
    /// endpoint's data type at `typeIndex`). Any thread; never waits, allocates nothing.
    bool postOutputEvent (EndpointHandle, uint32_t typeIndex, uint32_t frame, const void* data, uint32_t size) noexcept;

private:
    void run();
    Batch takeBatch();

    const std::chrono::microseconds interval;
    InputEventQueue queue;
    sem_t entriesPosted;

    std::vector<PatchParameter*> parameters;
    EndpointDetailsList outputs;
    DeliverFn deliver;

    std::thread thread;
    std::mutex stopLock;
    std::condition_variable stopRequested;
    bool stopping = false;
};

} // namespace cmaj
