#pragma once

// MIDI messages: a message is a run of bytes held by a storage type, either a view of bytes that
// live elsewhere or a short message of up to three bytes held inline.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace choc::midi
{

/// A non-owning view of a message's bytes, valid while they live.
struct MIDIMessageStorageView
{
    const uint8_t* bytes = nullptr;
    size_t length = 0;

    const uint8_t* data() const noexcept { return bytes; }
    size_t size() const noexcept { return length; }
};

/// Up to three message bytes held inline, so that a queue of them never allocates.
struct ShortMessageStorage
{
    static constexpr size_t maxSize = 3;

    uint8_t bytes[maxSize] = {};
    uint8_t length = 0;

    const uint8_t* data() const noexcept { return bytes; }
    size_t size() const noexcept { return length; }
};

template <typename Storage>
struct Message
{
    Message() = default;
    explicit Message (Storage s) noexcept : storage (s) {}

    const uint8_t* data() const noexcept { return storage.data(); }
    size_t size() const noexcept { return storage.size(); }
    bool empty() const noexcept { return size() == 0; }

    /// Byte at `index`, which must be less than size().
    uint8_t operator[] (size_t index) const noexcept { return data()[index]; }

    /// One to three bytes that are not the start of a system-exclusive message.
    bool isShortMessage() const noexcept
    {
        return size() > 0 && size() <= ShortMessageStorage::maxSize && data()[0] != 0xf0;
    }

    /// A view of these bytes, valid while this message lives.
    Message<MIDIMessageStorageView> getView() const noexcept
    {
        return Message<MIDIMessageStorageView> (MIDIMessageStorageView { data(), size() });
    }

    Storage storage;
};

/// A message of up to three bytes held inline.
struct ShortMessage : public Message<ShortMessageStorage>
{
    ShortMessage() = default;

    ShortMessage (uint8_t byte0, uint8_t byte1, uint8_t byte2) noexcept
    {
        storage = { { byte0, byte1, byte2 }, 3 };
    }

    /// Copies `size` bytes; a message longer than three bytes can't be held and gives an empty one.
    ShortMessage (const void* sourceData, size_t sourceSize) noexcept
    {
        if (sourceData != nullptr && sourceSize <= ShortMessageStorage::maxSize)
        {
            std::memcpy (storage.bytes, sourceData, sourceSize);
            storage.length = static_cast<uint8_t> (sourceSize);
        }
    }
};

/// A view of message bytes that live elsewhere.
inline Message<MIDIMessageStorageView> createMessageView (const void* data, size_t size) noexcept
{
    return Message<MIDIMessageStorageView> (MIDIMessageStorageView { static_cast<const uint8_t*> (data), size });
}

} // namespace choc::midi
