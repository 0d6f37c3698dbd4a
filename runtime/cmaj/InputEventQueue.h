#pragma once

// The fixed-size queue that carries events and values for a performer's input endpoints from any
// thread to the audio thread. The client-event queue uses one the other way round, from the audio
// thread (and any other) to its own thread.
//
// Writers are serialised by a spin lock that only ever guards other writers: a writer never waits
// for the reader, and the reader takes no lock at all. A write that finds too little room is
// refused. Nothing here allocates after construction.

#include "cmaj/EndpointHandle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace cmaj
{

class InputEventQueue
{
public:
    /// Bytes of storage; every entry takes a 16-byte header plus its data rounded up to
    /// 16 bytes, so a queue holds 2048 events of up to 16 bytes.
    static constexpr uint32_t capacity = 65536;

    InputEventQueue();
    ~InputEventQueue();

    InputEventQueue (const InputEventQueue&) = delete;
    InputEventQueue& operator= (const InputEventQueue&) = delete;

    /// Queues an event for an event endpoint. Any thread; false when there's no room.
    bool postEvent (EndpointHandle, uint32_t typeIndex, const void* data, uint32_t size) noexcept;
    /// Queues a new value for a value endpoint, reached over `framesToReachValue` frames.
    bool postValue (EndpointHandle, const void* data, uint32_t size, uint32_t framesToReachValue) noexcept;

    /// One queued entry. `data` is 16-byte aligned and valid only during the handler's call.
    struct Entry
    {
        bool isValue;
        EndpointHandle handle;
        uint32_t typeIndexOrFrames;  ///< the type index of an event, or the frames to reach a value
        const void* data;
        uint32_t size;
    };

    /// Hands every queued entry to `handler`, in posting order, and removes it. Reader thread only
    /// (one at a time). Entries posted while this runs may be handed over now or on the next call.
    template <typename Handler>
    void drain (Handler&& handler) noexcept (noexcept (handler (std::declval<const Entry&>())))
    {
        auto end = writePosition.load (std::memory_order_acquire);
        auto pos = readPosition.load (std::memory_order_relaxed);

        while (pos != end)
        {
            Entry entry;
            auto next = pos;
            bool isEntry = readEntryAt (next, entry); // false for the filler at the end of the storage

            // The entry is removed even when the handler throws, so a bad entry can't come back.
            struct RemoveEntry
            {
                ~RemoveEntry() { queue.readPosition.store (position, std::memory_order_release); }
                InputEventQueue& queue;
                uint64_t position;
            } removeEntry { *this, next };

            if (isEntry)
                handler (static_cast<const Entry&> (entry));

            pos = next;
        }
    }

    /// Whether nothing is queued (a snapshot).
    bool isEmpty() const noexcept;

private:
    bool post (bool isValue, EndpointHandle, uint32_t typeIndexOrFrames, const void* data, uint32_t size) noexcept;
    /// Reads the entry at `position` and moves `position` past it.
    bool readEntryAt (uint64_t& position, Entry&) const noexcept;

    std::unique_ptr<std::byte[]> storage;
    // Positions count bytes from the start and never wrap; the storage index is position % capacity.
    std::atomic<uint64_t> readPosition { 0 }, writePosition { 0 };
    std::atomic_flag writerLock = ATOMIC_FLAG_INIT;
};

} // namespace cmaj
