/*
 * Packs each posted event or value into a byte ring as a 16-byte header followed by its data
 * padded to 16 bytes. Writers take the spin lock, check the free space against the reader's
 * position, and publish a new write position with a release store once the bytes are in place.
 * When an entry would run past the end of the storage, a filler header takes the rest of the
 * storage and the entry starts at index 0. readEntryAt walks the same layout for drain and skips a
 * filler by jumping to the next wrap.
 */
#include "cmaj/InputEventQueue.h"

#include <cstring>

namespace cmaj
{

namespace
{
    struct EntryHeader
    {
        EndpointHandle handle;
        uint32_t flags;
        uint32_t typeIndexOrFrames;
        uint32_t size;
    };

    static_assert (sizeof (EntryHeader) == 16);

    constexpr uint32_t valueFlag = 1, fillerFlag = 2;

    // Pads a data size to the next multiple of 16: 0 stays 0, 5 becomes 16, 16 stays 16, 17
    // becomes 32. Every entry is therefore a multiple of 16 bytes, as is the capacity.
    constexpr uint64_t roundUp (uint64_t n)   { return (n + 15u) & ~uint64_t (15); }
}

InputEventQueue::InputEventQueue() : storage (new std::byte[capacity]) {}
InputEventQueue::~InputEventQueue() = default;

bool InputEventQueue::postEvent (EndpointHandle handle, uint32_t typeIndex, const void* data, uint32_t size) noexcept
{
    return post (false, handle, typeIndex, data, size);
}

bool InputEventQueue::postValue (EndpointHandle handle, const void* data, uint32_t size, uint32_t framesToReachValue) noexcept
{
    return post (true, handle, framesToReachValue, data, size);
}

bool InputEventQueue::post (bool isValue, EndpointHandle handle, uint32_t typeIndexOrFrames, const void* data, uint32_t size) noexcept
{
    auto entrySize = sizeof (EntryHeader) + roundUp (size);

    // An entry bigger than the whole storage could never fit, so it is refused before the lock is
    // taken.
    if (entrySize > capacity)
        return false;

    while (writerLock.test_and_set (std::memory_order_acquire))
        {} // only other writers hold this, each for a few copies

    auto write = writePosition.load (std::memory_order_relaxed);
    // The positions never wrap, so write minus read is the number of bytes in use, filler
    // included.
    auto freeSpace = capacity - (write - readPosition.load (std::memory_order_acquire));
    auto index = write % capacity;
    auto spaceToEnd = capacity - index;
    // Every index is a multiple of 16, so the remaining space always holds a filler header. For
    // example, index 65520 leaves 16 bytes, and a 32-byte entry then needs 16 bytes of filler plus
    // 32 bytes, all of which must be free.
    auto filler = entrySize > spaceToEnd ? spaceToEnd : 0;
    bool accepted = filler + entrySize <= freeSpace;

    if (accepted)
    {
        if (filler != 0)
        {
            EntryHeader fillerHeader { 0, fillerFlag, 0, 0 };
            std::memcpy (storage.get() + index, &fillerHeader, sizeof (fillerHeader));
            index = 0;
        }

        EntryHeader header { handle, isValue ? valueFlag : 0, typeIndexOrFrames, size };
        std::memcpy (storage.get() + index, &header, sizeof (header));

        if (size != 0)
            std::memcpy (storage.get() + index + sizeof (header), data, size);

        // The release store makes the header and data visible to the reader before the reader sees
        // the new position.
        writePosition.store (write + filler + entrySize, std::memory_order_release);
    }

    writerLock.clear (std::memory_order_release);
    return accepted;
}

bool InputEventQueue::readEntryAt (uint64_t& position, Entry& entry) const noexcept
{
    auto index = position % capacity;
    EntryHeader header;
    std::memcpy (&header, storage.get() + index, sizeof (header));

    if ((header.flags & fillerFlag) != 0)
    {
        // Moves to the next multiple of the capacity, which is storage index 0.
        position += capacity - index;
        return false;
    }

    entry.isValue = (header.flags & valueFlag) != 0;
    entry.handle = header.handle;
    entry.typeIndexOrFrames = header.typeIndexOrFrames;
    entry.data = storage.get() + index + sizeof (header);
    entry.size = header.size;
    position += sizeof (EntryHeader) + roundUp (header.size);
    return true;
}

bool InputEventQueue::isEmpty() const noexcept
{
    return readPosition.load (std::memory_order_acquire) == writePosition.load (std::memory_order_acquire);
}

} // namespace cmaj
